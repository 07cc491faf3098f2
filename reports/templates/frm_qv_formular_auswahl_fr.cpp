/*
 * Lets the user pick a report template from a folder tree and returns its path in ChosenPath.
 * SelectReportTemplate is the entry and needs RootFolder set beforehand; it fills the top level,
 * tries to preselect a name and runs the dialog. Subfolders are read only when opened: each starts
 * with a placeholder child, which tvFormuExpanding has replaced by the real content. tvFormuChange
 * keeps the OK button and ChosenPath in step with the current node.
 */
#include "reports/templates/frm_qv_formular_auswahl_fr.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_qv_formular_auswahl_fr.h"

namespace kx {

namespace {

constexpr int kImageRole = Qt::UserRole;
// The file name with its extension, kept apart because the visible caption drops it. Folder nodes
// don't have it.
constexpr int kFileRole = Qt::UserRole + 1;

const QString kPlaceholder = QStringLiteral("kein Formular installiert");

// Without a parent the node becomes a top-level entry of the tree. The image number is stored as
// data because the event handlers tell folders, templates and placeholders apart by it;
// placeholders get no icon.
QTreeWidgetItem* MakeNode(QTreeWidgetItem* parent, QTreeWidget* tree, const QString& text, int image) {
    auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, text);
    node->setData(0, kImageRole, image);
    const QStyle* style = QApplication::style();
    if (image == TfrmQVFormularAuswahlFR::imgFolder) node->setIcon(0, style->standardIcon(QStyle::SP_DirIcon));
    if (image == TfrmQVFormularAuswahlFR::imgTemplate) node->setIcon(0, style->standardIcon(QStyle::SP_FileIcon));
    return node;
}

// The caption of a template file: its name without the extension.
// Names in case-insensitive order; names equal but for case in a fixed order.
QStringList SortedNames(QStringList names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // The second comparison settles names that differ only in case: "liste", "Akte", "Liste"
        // become "Akte", "Liste", "liste" whatever order the folder listing had.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QString TemplateCaption(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Cuts at the last dot only, so "Liste.alt.kxr" becomes "Liste.alt". With the dot at index 0
    // the name is kept whole, as the caption would otherwise be empty.
    return dot > 0 ? fileName.left(dot) : fileName;
}

}  // namespace

TfrmQVFormularAuswahlFR::TfrmQVFormularAuswahlFR(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVFormularAuswahlFR>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->tvFormu, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { tvFormuExpanding(node); });
    connect(ui_->tvFormu, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node, QTreeWidgetItem*) { tvFormuChange(node); });
}

TfrmQVFormularAuswahlFR::~TfrmQVFormularAuswahlFR() = default;

int TfrmQVFormularAuswahlFR::ImageOf(const QTreeWidgetItem* node) {
    return node != nullptr ? node->data(0, kImageRole).toInt() : -1;
}

bool TfrmQVFormularAuswahlFR::SelectReportTemplate(const QString& presetName) {
    ui_->btOK->setEnabled(false);
    PresetName = presetName;
    // A missing folder is reported, but the dialog opens all the same.
    if (!QFileInfo(NativePath(RootFolder)).isDir()) {
        Ui().Beep();
        Ui().MessageBox(QStringLiteral("Fehler 202:\rDer ausgewählte Formularordner wurde nicht gefunden.\rBitte "
                                       "kontrollieren Sie die Eintragungen unter \"Programmeinstellungen\" oder die "
                                       "Netzwerkverbindung."),
                        QVProg != nullptr ? QVProg->ProductName : windowTitle(), UiIcon::Error);
    }
    try {
        FillRoot();
        QTreeWidget* tree = ui_->tvFormu;
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
            QTreeWidgetItem* node = *it;
            // Compares captions exactly, so a template is preset without its extension. The search
            // goes on after a match: if a folder and a template at the top level are both called
            // "Liste", the template, which comes after the folders, ends up selected.
            if (node->text(0) != PresetName) continue;
            tree->setCurrentItem(node);
            if (node->childCount() > 0) node->setExpanded(true);
        }
    } catch (...) {
        // The preselection is a convenience; the user can still choose.
    }
    ui_->tvFormu->setFocus();
    // Accepting without a template counts as cancelled. The path is emptied then, so a caller
    // can't pick up one from a selection that was given up.
    if (Ui().ExecDialog(*this) != QDialog::Accepted || ChosenPath.isEmpty()) {
        ChosenPath.clear();
        return false;
    }
    return true;
}

void TfrmQVFormularAuswahlFR::AddFolderContent(QTreeWidgetItem* parent, const QString& folder, int placeholderImage) {
    const QDir dir(NativePath(folder));
    QTreeWidget* tree = ui_->tvFormu;
    const QStringList folders = SortedNames(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden));
    for (const QString& name : folders) {
        QTreeWidgetItem* node = MakeNode(parent, tree, name, imgFolder);
        // A node without children shows no expander. This child supplies one without reading the
        // subfolder from disk yet.
        MakeNode(node, tree, kPlaceholder, placeholderImage);
    }
    // Hidden folders are listed above, hidden files are not. Folders are added first and so stand
    // before the templates.
    const QStringList files = SortedNames(dir.entryList({QStringLiteral("*.kxr")}, QDir::Files));
    for (const QString& name : files) {
        QTreeWidgetItem* node = MakeNode(parent, tree, TemplateCaption(name), imgTemplate);
        node->setData(0, kFileRole, name);
    }
}

void TfrmQVFormularAuswahlFR::FillRoot() {
    RootFolder = WithTrailingBackslash(RootFolder);
    // Clearing and refilling would otherwise send current-item changes to tvFormuChange in the
    // middle of the rebuild. As that handler stays silent, button and path are reset by hand
    // below.
    const QSignalBlocker quiet(ui_->tvFormu);
    ui_->tvFormu->clear();
    ui_->btOK->setEnabled(false);
    ChosenPath.clear();
    // QDir takes an empty path as the current directory, so without this return the program's
    // working folder could be listed.
    if (RootFolder.isEmpty()) return;
    AddFolderContent(nullptr, RootFolder, imgEmptyFolder);
}

void TfrmQVFormularAuswahlFR::FillFolder(QTreeWidgetItem* node) {
    if (node == nullptr) return;
    const QSignalBlocker quiet(ui_->tvFormu);
    // The content is read anew at each opening, so files added meanwhile appear after closing and
    // reopening the folder. The first time, this removes the placeholder.
    qDeleteAll(node->takeChildren());
    AddFolderContent(node, BuildNodePath(node), imgPlaceholder);
    // An empty folder keeps a child, and with it the expander, so it can be opened again later and
    // reread.
    if (node->childCount() == 0) MakeNode(node, ui_->tvFormu, kPlaceholder, imgEmptyFolder);
}

QString TfrmQVFormularAuswahlFR::BuildNodePath(const QTreeWidgetItem* node) const {
    QStringList parts;
    // Walks up to the top level and puts each caption in front: the node "Klasse 5" inside
    // "Listen" gives "Listen/Klasse 5" after the root. This suits folder nodes, whose caption is
    // the real name; template captions lack the extension.
    for (const QTreeWidgetItem* n = node; n != nullptr; n = n->parent()) parts.prepend(n->text(0));
    return WithTrailingBackslash(RootFolder) + parts.join(QLatin1Char('/'));
}

void TfrmQVFormularAuswahlFR::tvFormuExpanding(QTreeWidgetItem* node) {
    if (ImageOf(node) == imgFolder) FillFolder(node);
}

void TfrmQVFormularAuswahlFR::tvFormuChange(QTreeWidgetItem* node) {
    if (ImageOf(node) != imgTemplate) {
        ui_->btOK->setEnabled(false);
        ChosenPath.clear();
        // Selecting a folder also opens it, which fires itemExpanded and so loads its content
        // through tvFormuExpanding.
        if (node != nullptr && ImageOf(node) == imgFolder && !node->isExpanded()) node->setExpanded(true);
        return;
    }
    ui_->btOK->setEnabled(true);
    // Top-level templates lie directly in the root; others get the path of the folder node above
    // them. The file name then comes from the node's data and not from its caption.
    const QString folder = node->parent() != nullptr ? BuildNodePath(node->parent()) : RootFolder;
    ChosenPath = JoinPath(folder, node->data(0, kFileRole).toString());
}

void TfrmQVFormularAuswahlFR::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Preselecting a node can scroll the tree down, so the list is brought back to its first entry
    // when the window appears.
    if (ui_->tvFormu->topLevelItemCount() > 0) ui_->tvFormu->scrollToItem(ui_->tvFormu->topLevelItem(0));
}

}  // namespace kx

/*
 * Lets the user pick a letter template from a folder tree and leaves the choice in SelectedPath.
 * RootFolder and Extension have to be set before SelectLetterTemplate, which fills the first level
 * and runs the dialog. Deeper levels are read from disk when a folder is opened. Selecting a node
 * runs ChooseNode, which sets the path, the OK button and the preview; previewEnabled_ switches
 * this off while the tree is being rebuilt.
 */
#include "documents/letters/frm_wp_text_formularsammlung.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "documents/letters/frm_wp_text_briefkopf.h"
#include "documents/letters/form_tool_window.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "ui_frm_wp_text_formularsammlung.h"

namespace kx {

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
const char kEmptySheetText[] = "Leeres Blatt";

// Without a parent the node goes to the top level of the tree. Kind and path are stored in the
// item itself, and ExpandNode and ChooseNode work from these alone.
QTreeWidgetItem* MakeNode(QTreeWidgetItem* parent, QTreeWidget* tree, const QString& text, int kind,
                          const QString& path) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, text);
    node->setData(0, kKindRole, kind);
    node->setData(0, kPathRole, path);
    return node;
}

}  // namespace

TfrmWPTextFormularsammlung::TfrmWPTextFormularsammlung(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmWPTextFormularsammlung>()) {
    ui_->setupUi(this);
    ui_->wptVorschau->SetDocument(&preview_);
    ui_->wptVorschau->setFocusPolicy(Qt::NoFocus);
    ui_->wptVorschau->setReadOnly(true);
    ui_->wptVorschau->SetMarkersVisible(false);
    QTreeWidget* tree = ui_->tvFormulare;
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { ExpandNode(node); });
    // The signal also comes from setCurrentItem, so choosing a node in code and by hand takes the
    // same path.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { ChooseNode(node); });
    // A double click on a folder must not close the form; ChooseNode has disabled OK for it.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ui_->btOK->isEnabled()) accept();
    });
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
    connect(ui_->btLeeresBlatt, &QPushButton::clicked, this, [this] {
        SelectedPath = QStringLiteral("Neu");
        accept();
    });
    connect(ui_->btBriefkopfBerarbeiten, &QToolButton::clicked, this, [this] { btBriefkopfBerarbeitenClick(); });
}

// The preview document is a member and is destroyed before the child widgets, so the editor has to
// let go of it first.
TfrmWPTextFormularsammlung::~TfrmWPTextFormularsammlung() { ui_->wptVorschau->SetDocument(nullptr); }

QCheckBox* TfrmWPTextFormularsammlung::cbFormularkopf() const { return ui_->cbFormularkopf; }
TWPEditor* TfrmWPTextFormularsammlung::Preview() const { return ui_->wptVorschau; }
// isHidden reports the widget's own state, so the answer is right even while the dialog itself is
// not on screen; isVisible would be false then.
bool TfrmWPTextFormularsammlung::PreviewShown() const { return !ui_->wptVorschau->isHidden(); }

bool TfrmWPTextFormularsammlung::SelectLetterTemplate() {
    setWindowTitle(QStringLiteral(" Vorlagensammlung"));
    ui_->btOK->setEnabled(false);
    BuildFirstLevel();
    QTreeWidget* tree = ui_->tvFormulare;
    if (tree->topLevelItemCount() > 0) {
        // Runs ChooseNode through the signal: a template in first place enables OK and is
        // previewed, a folder leaves OK disabled.
        tree->setCurrentItem(tree->topLevelItem(0));
        tree->scrollToItem(tree->topLevelItem(0));
    }
    tree->setFocus();
    const bool ok = Ui().ExecDialog(*this) == QDialog::Accepted;
    if (!ok) SelectedPath.clear();
    return ok;
}

void TfrmWPTextFormularsammlung::AddEntries(QTreeWidgetItem* parent, const QString& folder, bool topLevel) {
    const QDir dir(NativePath(folder));
    // Hidden and system files are listed too. QDir compares name filters without regard to case by
    // default.
    const QStringList files = dir.entryList({QStringLiteral("*.") + Extension},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // The folder is left out on the first level only; one of that name further down is listed.
    if (topLevel)
        folders.removeIf([](const QString& f) { return f.toUpper() == QLatin1String("ANPASSEN"); });
    auto addFiles = [&] {
        for (const QString& f : files) MakeNode(parent, ui_->tvFormulare, QFileInfo(f).completeBaseName(), kFile, dir.filePath(f));
    };
    // The first level lists the templates first, a folder its folders first.
    if (topLevel) addFiles();
    for (const QString& f : folders) {
        QTreeWidgetItem* node = MakeNode(parent, ui_->tvFormulare, f, kFolder, dir.filePath(f));
        MakeNode(node, ui_->tvFormulare, QString::fromLatin1(kEmptySheetText), kEmptySheet, QString());
    }
    if (!topLevel) addFiles();
}

void TfrmWPTextFormularsammlung::BuildFirstLevel() {
    // Clearing and filling the tree can change the current item, and ChooseNode must not react to
    // these passing states.
    previewEnabled_ = false;
    ui_->tvFormulare->clear();
    AddEntries(nullptr, RootFolder, true);
    previewEnabled_ = true;
}

void TfrmWPTextFormularsammlung::ExpandNode(QTreeWidgetItem* node) {
    if (node == nullptr || node->data(0, kKindRole).toInt() != kFolder) return;
    // The old value is restored instead of a plain true, so a call made while the preview is
    // switched off leaves it off.
    const bool wasEnabled = previewEnabled_;
    previewEnabled_ = false;
    // takeChildren only detaches the nodes; they have to be deleted here. Opening a folder again
    // therefore reads its current content.
    qDeleteAll(node->takeChildren());
    AddEntries(node, node->data(0, kPathRole).toString(), false);
    previewEnabled_ = wasEnabled;
}

void TfrmWPTextFormularsammlung::ChooseNode(QTreeWidgetItem* node) {
    // The node is null when the tree loses its current item, for instance when it is emptied.
    if (!previewEnabled_ || node == nullptr) return;
    switch (node->data(0, kKindRole).toInt()) {
    case kFile:
        ui_->btOK->setEnabled(true);
        SelectedPath = node->data(0, kPathRole).toString();
        ShowPreview(SelectedPath, false);
        break;
    case kEmptySheet:
        ui_->btOK->setEnabled(true);
        SelectedPath = QStringLiteral("Neu");
        break;
    default:
        ui_->btOK->setEnabled(false);
        HidePreview();
        break;
    }
}

void TfrmWPTextFormularsammlung::ShowPreview(const QString& file, bool withLetterhead) {
    WPClearDocument(preview_);
    if (file.isEmpty() || !QFileInfo(NativePath(file)).isFile()) {
        ui_->wptVorschau->SetDocument(&preview_);
        HidePreview();
        return;
    }
    if (!WPLoadFile(preview_, NativePath(file))) WPClearDocument(preview_);
    // The letterhead goes in after the load and only into the preview's document; the template
    // file is not changed.
    if (withLetterhead) SetFirstPageHeaderText(preview_, LoadLetterheadText(LetterheadFileName()));
    ui_->wptVorschau->SetDocument(&preview_);
    ui_->wptVorschau->setToolTip(QStringLiteral("Vorschau: ") + QFileInfo(file).fileName());
    ui_->wptVorschau->show();
}

void TfrmWPTextFormularsammlung::HidePreview() { ui_->wptVorschau->hide(); }

void TfrmWPTextFormularsammlung::btBriefkopfBerarbeitenClick() {
    // The password is asked for only when the program object exists; a refusal ends here without
    // any change.
    if (QVProg == nullptr || !QVProg->CheckAdminPassword()) return;
    {
        TfrmWPTextBriefkopf editor(this);
        editor.EditLetterhead();
    }
    // The letterhead file is read again, so a version just saved shows at once. "Neu" is no path
    // and is passed as empty, which hides the preview.
    ShowPreview(SelectedPath == QLatin1String("Neu") ? QString() : SelectedPath, ui_->cbFormularkopf->isChecked());
}

}  // namespace kx

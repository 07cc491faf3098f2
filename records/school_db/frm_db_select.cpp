/*
 * Lists the school folders of one data folder and lets the user choose one. FillDatabaseTree reads
 * the folders into the tree, and the tree's selection signal leads to tvFormuChanging, which keeps
 * the chosen name and the enabled state of OK and the menu actions in step. Execute lists, shows
 * the dialog and drops the name unless it was accepted. SetDataFolder has to come first, since
 * without a folder the listing stays empty.
 */
#include "records/school_db/frm_db_select.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/school_tables.h"
#include "ui_frm_db_select.h"

namespace kx {

namespace {

// Comparing in upper case makes the spelling irrelevant: "Backup" and "backup" both become
// "BACKUP" and are left out.
bool IsSchoolFolderName(const QString& name) {
    if (name.startsWith(QLatin1Char('_'))) return false;
    const QString upper = name.toUpper();
    return upper != QLatin1String("BACKUP") && upper != QLatin1String("FORMULARE");
}

}  // namespace

TfrmDBSelect::TfrmDBSelect(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmDBSelect>()) {
    ui_->setupUi(this);
    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    popupMenu_->addAction(ui_->mnuNew);
    popupMenu_->addAction(ui_->mnuSelect);
    popupMenu_->addAction(ui_->mnuDelete);

    // An empty selection is passed on as nullptr, which clears the chosen name and disables OK.
    connect(ui_->tvFormu, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = ui_->tvFormu->selectedItems();
        tvFormuChanging(selected.isEmpty() ? nullptr : selected.first());
    });
    connect(ui_->tvFormu, &QTreeWidget::itemDoubleClicked, this, [this] { tvFormuDblClick(); });
    // For a scroll area such as the tree, Qt reports the position in viewport coordinates, so the
    // viewport has to do the mapping.
    connect(ui_->tvFormu, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popupMenu_->popup(ui_->tvFormu->viewport()->mapToGlobal(pos)); });
    connect(ui_->mnuSelect, &QAction::triggered, this, [this] { tvFormuDblClick(); });
    connect(ui_->btNew, &QPushButton::clicked, this, [this] { btNewClick(); });
    connect(ui_->mnuNew, &QAction::triggered, this, [this] { btNewClick(); });
    connect(ui_->mnuDelete, &QAction::triggered, this, [this] { mnuDeleteClick(); });
    connect(ui_->btHelp, &QPushButton::clicked, this, [this] { btHelpClick(); });
    // Sets the state for "nothing chosen" before the first listing.
    tvFormuChanging(nullptr);
}

TfrmDBSelect::~TfrmDBSelect() = default;

// mnuDeleteClick appends the school name directly to this path and relies on the trailing
// separator.
void TfrmDBSelect::SetDataFolder(const QString& folder) { dataFolder_ = WithTrailingBackslash(folder); }

QString TfrmDBSelect::ProductName() const {
    return QVProg != nullptr ? QVProg->ProductName : BuildVersionInfo().ProductName;
}

void TfrmDBSelect::FillDatabaseTree() {
    folderNames_.clear();
    ui_->tvFormu->clear();
    // A QDir with an empty path stands for the working directory, so nothing is read until a
    // folder is set.
    if (!dataFolder_.isEmpty()) {
        // Hidden folders are not listed, as the system's own folder search
        // leaves them out.
        const QDir dir(NativePath(dataFolder_));
        folderNames_ = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(folderNames_.begin(), folderNames_.end(), SchoolNameLess);
    }
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const QString& name : folderNames_) {
        if (!IsSchoolFolderName(name)) continue;
        auto* node = new QTreeWidgetItem(ui_->tvFormu, QStringList{name});
        node->setIcon(0, icon);
    }
    // Making the node current also selects it, and the selection signal then sets the chosen name
    // and enables OK.
    if (ui_->tvFormu->topLevelItemCount() >= 2) ui_->tvFormu->setCurrentItem(ui_->tvFormu->topLevelItem(0));
}

bool TfrmDBSelect::Execute() {
    ui_->btOK->setEnabled(false);
    FillDatabaseTree();
    // Tree nodes are counted, not folderNames_, so a data folder that holds nothing but "Backup"
    // still gets the sample school. This is tried once; if the list is still empty, the dialog
    // opens without entries.
    if (ui_->tvFormu->topLevelItemCount() == 0 && OnUnpackSampleSchool) {
        OnUnpackSampleSchool();
        FillDatabaseTree();
    }
    ui_->tvFormu->expandAll();
    if (QTreeWidgetItem* first = ui_->tvFormu->topLevelItem(0)) ui_->tvFormu->scrollToItem(first);
    ui_->tvFormu->setFocus();
    const bool ok = Ui().ExecDialog(*this) == QDialog::Accepted && !chosenName_.isEmpty();
    // Selecting a node already sets the name, so it must be cleared on cancel or ChosenName would
    // report a school the user did not confirm.
    if (!ok) chosenName_.clear();
    return ok;
}

void TfrmDBSelect::tvFormuChanging(QTreeWidgetItem* node) {
    chosenName_ = node != nullptr ? node->text(0) : QString();
    const bool chosen = !chosenName_.isEmpty();
    ui_->btOK->setEnabled(chosen);
    ui_->mnuSelect->setEnabled(chosen);
    ui_->mnuDelete->setEnabled(chosen);
}

void TfrmDBSelect::tvFormuDblClick() {
    // The state of OK stands for "a school is chosen", so neither the double click nor the menu
    // can accept without a name.
    if (ui_->btOK->isEnabled()) accept();
}

void TfrmDBSelect::btNewClick() {
    // The empty string means no preset name. When no school was created, the list and its
    // selection stay as they are.
    if (OnCreateSchoolDatabase && OnCreateSchoolDatabase(QString())) {
        FillDatabaseTree();
        ui_->tvFormu->expandAll();
    }
    ui_->tvFormu->setFocus();
}

void TfrmDBSelect::mnuDeleteClick() {
    Ui().MessageBox(QStringLiteral("Datenbank löschen:\nLöschen Sie im Explorer den entsprechenden Datenordner.\n\n") +
                        dataFolder_ + chosenName_,
                    ProductName());
}

void TfrmDBSelect::btHelpClick() {
    TaskDialogSpec spec;
    spec.title = ProductName();
    spec.instruction = QStringLiteral("Aktueller Datenordner");
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    // The text is shown as HTML, so a folder such as "A&B" has to be escaped to appear as it is.
    spec.content = QStringLiteral("<B>") + dataFolder_.toHtmlEscaped() + QStringLiteral("</B><BR><BR>") +
                   QStringLiteral("In diesem Ordner werden die Datenbankdateien auf der Festplatte gespeichert.<BR><BR>") +
                   QStringLiteral("Über \"Datei>Datensicherung>Speichern\" können Sie bei Bedarf einen anderen "
                                  "Datenordner festlegen.");
    Ui().TaskDialog(spec);
}

}  // namespace kx

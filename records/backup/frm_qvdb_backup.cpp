/*
 * Runs the modal database administration: it shows the pages that fit the current school and
 * folders, turns button clicks into calls on the data module, the program object and the backup
 * functions, and reports the results. ShowDatabaseAdmin sets up pages and controls, switches the
 * session off and runs the dialog; a guard object stores the folder choice and switches the
 * session on again however the dialog ends. In between, handlers that need the session activate it
 * through AddSessionPasswords. The radio buttons hold the folder choice until
 * ApplyDataFolderChoice copies it to TQVProg, from where the tree and the folder texts are built.
 * Backup and restore share one cancel flag, which the Cancel button sets and Progress reads while
 * it pumps events.
 */
#include "records/backup/frm_qvdb_backup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "core/helpers/file_helpers.h"
#include "core/program/qv_password_set_frm.h"
#include "core/settings/program_settings.h"
#include "core/program/qvprog.h"
#include "engine/base/locales.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/backup/backup.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_tables.h"
#include "ui_frm_qvdb_backup.h"

namespace kx {

namespace {

// Folders of the data folder that hold no school.
bool IsSchoolFolderName(const QString& name) {
    // Hidden folders are listed by FillDatabaseTree too, so names with a leading dot or underscore
    // have to be dropped here.
    if (name.startsWith(QLatin1Char('_')) || name.startsWith(QLatin1Char('.'))) return false;
    // Upper case makes the comparison independent of spelling: "Backup" becomes "BACKUP" and is
    // rejected, while "Backup2" differs from all three names and counts as a school.
    // btBackupDirOpenClick falls back to a "Backup/" folder inside the data folder, which must not
    // be offered for repair or deletion.
    const QString upper = name.toUpper();
    return upper != QLatin1String("BACKUP") && upper != QLatin1String("FORMULARE") && upper != QLatin1String("PDF");
}

// School names are folder names and may contain "&"; the task dialogs' texts carry tags such as
// <b> and <br>, so names, paths and error texts are escaped before they are joined in.
QString Html(const QString& text) { return text.toHtmlEscaped(); }

// The text cut in the middle to the edit's width.
QString Shortened(const QLineEdit& edit, const QString& text) {
    // Leaves 8 pixels for the frame and never goes below 40: an edit 200 wide gives 192, one 30
    // wide gives 40 instead of 22. The shortened text is for display only and must not be read
    // back as a path.
    const int width = std::max(edit.width() - 8, 40);
    return edit.fontMetrics().elidedText(text, Qt::ElideMiddle, width);
}

}  // namespace

TfrmQVDBBackup::TfrmQVDBBackup(TdmData& dataModule, QWidget* parent)
    : QDialog(parent), dm_(dataModule), ui_(std::make_unique<Ui::TfrmQVDBBackup>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("TfrmQVDBBackup"));

    // With Qt::ActionsContextMenu the edit builds its context menu from its own actions, so adding
    // the action is enough and no menu object is needed.
    pmnuDataDirADelete_ = new QAction(QStringLiteral("Eintrag löschen"), this);
    pmnuDataDirADelete_->setObjectName(QStringLiteral("pmnuDataDirADelete"));
    ui_->edDataDir->addAction(pmnuDataDirADelete_);
    ui_->edDataDir->setContextMenuPolicy(Qt::ActionsContextMenu);
    pmnuBackupDirDelete_ = new QAction(QStringLiteral("Eintrag löschen"), this);
    pmnuBackupDirDelete_->setObjectName(QStringLiteral("pmnuBackupDirDelete"));
    ui_->eBackupDir->addAction(pmnuBackupDirDelete_);
    ui_->eBackupDir->setContextMenuPolicy(Qt::ActionsContextMenu);

    // The two labels have no clicked signal; eventFilter turns a mouse release on them into a
    // click.
    ui_->lbDataBaseName->installEventFilter(this);
    ui_->lbSichernDatenbank->installEventFilter(this);

    connect(ui_->btBackup, &QPushButton::clicked, this, [this] { btBackupClick(); });
    connect(ui_->btDataRestore, &QPushButton::clicked, this, [this] { btDataRestoreClick(); });
    // The signal carries no item, so the selection is read back; an emptied selection arrives as
    // nullptr, which makes tvFormuChanging clear the chosen school and disable both buttons.
    connect(ui_->tvFormu, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = ui_->tvFormu->selectedItems();
        tvFormuChanging(selected.isEmpty() ? nullptr : selected.first());
    });
    connect(ui_->btDBRepair, &QPushButton::clicked, this, [this] { btDBRepairClick(); });
    connect(ui_->btDBDelete, &QPushButton::clicked, this, [this] { btDBDeleteClick(); });
    connect(ui_->btDBKennwortChange, &QPushButton::clicked, this, [this] { btDBKennwortChangeClick(); });
    connect(ui_->btDBKennwortDelete, &QPushButton::clicked, this, [this] { btDBKennwortDeleteClick(); });
    connect(ui_->btDatenordner, &QPushButton::clicked, this, [this] { btDatenordnerClick(); });
    connect(ui_->btHelp, &QPushButton::clicked, this, [this] { btHelpClick(); });
    // F1 runs the dialog's help as its button does.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setObjectName(QStringLiteral("scHilfe"));
    connect(help, &QShortcut::activated, this, [this] { btHelpClick(); });
    connect(ui_->btDataDirOpen, &QPushButton::clicked, this, [this] { btDataDirOpenClick(); });
    connect(ui_->btBackupDirOpen, &QPushButton::clicked, this, [this] { btBackupDirOpenClick(); });
    connect(ui_->btBackupDir, &QPushButton::clicked, this, [this] { btBackupDirSelectClick(); });
    connect(ui_->btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] { accept(); });
    // currentChanged also fires when code hides the current tab or switches pages. Without the
    // check, ShowFolders hiding a page would start pgc1Change, which calls ShowFolders again.
    connect(ui_->pgc1, &QTabWidget::currentChanged, this, [this] {
        if (!settingPages_) pgc1Change();
    });
    connect(pmnuDataDirADelete_, &QAction::triggered, this, [this] { pmnuDataDirADeleteClick(); });
    connect(pmnuBackupDirDelete_, &QAction::triggered, this, [this] { pmnuBackupDirDeleteClick(); });

    // Both sets of progress controls start hidden, one call for the backup page and one for the
    // restore page.
    ShowProgress(false, false);
    ShowProgress(false, true);
}

// Defined here and not in the header because unique_ptr needs the complete Ui class to delete it,
// and the header only declares that class.
TfrmQVDBBackup::~TfrmQVDBBackup() = default;

TQVProg& TfrmQVDBBackup::Prog() const { return dm_.Prog(); }

// Returning true consumes the release, so the label itself does not see it. Other events and other
// widgets go to QDialog unchanged.
bool TfrmQVDBBackup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui_->lbDataBaseName) {
            lbDataBaseNameClick();
            return true;
        }
        if (watched == ui_->lbSichernDatenbank) {
            lbSichernDatenbankClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- pages ----------------------------------------------------------------------------

void TfrmQVDBBackup::SetPageVisible(QWidget* page, bool visible) {
    // The old value is kept and put back instead of plain false, so that a call made while the
    // flag is already set does not lift the guard too early.
    const bool wasSetting = settingPages_;
    settingPages_ = true;
    ui_->pgc1->setTabVisible(ui_->pgc1->indexOf(page), visible);
    // A lone page shows no tab.
    int shown = 0;
    // Counted after the change, so the page just shown or hidden is included. With one page left
    // the tab bar disappears; with two or more it returns.
    for (int i = 0; i < ui_->pgc1->count(); ++i) shown += ui_->pgc1->isTabVisible(i) ? 1 : 0;
    ui_->pgc1->tabBar()->setVisible(shown > 1);
    settingPages_ = wasSetting;
}

bool TfrmQVDBBackup::PageVisible(QWidget* page) const { return ui_->pgc1->isTabVisible(ui_->pgc1->indexOf(page)); }

void TfrmQVDBBackup::SetCurrentPage(QWidget* page) {
    // A hidden page is never made current. With neither a school name nor write access, the
    // restore page asked for by ShowDatabaseAdmin is hidden, and the call leaves the current page
    // as it is.
    if (!PageVisible(page)) return;
    const bool wasSetting = settingPages_;
    settingPages_ = true;
    ui_->pgc1->setCurrentWidget(page);
    settingPages_ = wasSetting;
}

bool TfrmQVDBBackup::ShowDatabaseAdmin() {
    TQVProg& p = Prog();
    // 1.
    cancel_ = false;
    // Loaded from the program here and written back only after the dialog was accepted.
    ui_->cbAutoBackup->setChecked(p.AutoBackup);
    // 2.
    const bool named = !DatabaseName.isEmpty();
    // All pages are shown first and then taken away case by case, since an earlier run or
    // ShowFolders may have hidden some. This is the one place that makes pages visible again.
    for (QWidget* page : {ui_->tbsSave, ui_->tbsRestore, ui_->tbsRepair, ui_->tbsPassword, ui_->tbsSpeichern})
        SetPageVisible(page, true);
    SetPageVisible(ui_->tbsSave, named);
    SetPageVisible(ui_->tbsPassword, named);
    if (p.ReadOnly) {
        SetPageVisible(ui_->tbsPassword, false);
        SetPageVisible(ui_->tbsRestore, false);
        // The tree fill below disables the button as well; what keeps it disabled once a school is
        // chosen is the ReadOnly test in tvFormuChanging.
        ui_->btDBDelete->setEnabled(false);
    }
    SetCurrentPage(named ? ui_->tbsSave : ui_->tbsRestore);
    // 3.
    const std::initializer_list<QWidget*> folderControls = {ui_->rbDDCodeS,     ui_->rbDDCodeE, ui_->rbDDCodeA,
                                                            ui_->btDatenordner, ui_->edDataDir, ui_->btBackupDir,
                                                            ui_->eBackupDir};
    // In a portable installation the other three radio buttons are disabled, so rbDDCodeP stays
    // checked and DataFolderOfChoice keeps returning the program folder's "Daten/".
    if (p.Portable) {
        setWindowTitle(QStringLiteral(" ") + p.ProductName + QStringLiteral("  (P) - Datensicherung"));
        ui_->rbDDCodeP->setChecked(true);
        for (QWidget* control : folderControls) control->setEnabled(false);
    } else {
        setWindowTitle(QStringLiteral(" ") + p.ProductName + QStringLiteral(" - Datensicherung"));
        ui_->rbDDCodeS->setText(ui_->rbDDCodeS->text() + QStringLiteral("   (empfohlen)"));
        for (QWidget* control : folderControls) control->setEnabled(true);
        // "S", an empty mode and any unknown value end in the last branch and check the default
        // folder.
        if (p.DataFolderMode == QLatin1String("A"))
            ui_->rbDDCodeA->setChecked(true);
        else if (p.DataFolderMode == QLatin1String("P"))
            ui_->rbDDCodeP->setChecked(true);
        else if (p.DataFolderMode == QLatin1String("E"))
            ui_->rbDDCodeE->setChecked(true);
        else
            ui_->rbDDCodeS->setChecked(true);
    }
    // 4.
    FillDatabaseTree();
    // Has to follow the page setup above: it takes away the pages whose folder is missing, and
    // showing all pages afterwards would bring them back.
    ShowFolders();
    // Comes after the loop that enabled the folder controls, which would otherwise undo it. A
    // documents path of fewer than two characters counts as not available.
    if (GetMyDocumentsFolder().size() < 2) ui_->rbDDCodeE->setEnabled(false);
    // 5. The session stays inactive while the dialog is shown, also when
    //    it ends by an error.
    try {
        dm_.Session.SetActive(false);
    } catch (const std::exception&) {
        // a session that cannot stop keeps serving
    }
    int result = QDialog::Rejected;
    {
        // The destructor runs when the block is left, after a normal end as well as during an
        // exception, so the caller gets the session back in either case.
        struct Reactivate {
            TfrmQVDBBackup& form;
            // The folder choice is stored before the session is activated, and this happens for a
            // rejected dialog too. Each call has its own try block: a failure in the first must
            // not skip the second, and an exception leaving a destructor would end the program.
            ~Reactivate() {
                try {
                    form.ApplyDataFolderChoice();
                } catch (...) {
                }
                try {
                    form.dm_.Session.SetActive(true);
                } catch (...) {
                }
            }
        } reactivate{*this};
        result = Ui().ExecDialog(*this);
    }
    // 6.
    if (result != QDialog::Accepted) return false;
    ApplyDataFolderChoice();
    // Unlike the folder choice, which the guard has stored already, the automatic backup setting
    // is taken over only on acceptance.
    p.AutoBackup = ui_->cbAutoBackup->isChecked();
    return true;
}

void TfrmQVDBBackup::ShowFolders() {
    TQVProg& p = Prog();
    // The edit shows the user's own folder, which may be empty in the other modes, while the
    // tooltip gives the full path of the data folder in use.
    ui_->edDataDir->setText(Shortened(*ui_->edDataDir, p.CustomDataFolder));
    ui_->edDataDir->setToolTip(p.GetDataFolder());
    ui_->eBackupDir->setText(Shortened(*ui_->eBackupDir, p.BackupFolder()));
    ui_->eBackupDir->setToolTip(p.BackupFolder());
    ui_->lbSichernDatenbank->setText(QStringLiteral("Datenbank:  ") + DatabaseName);
    ui_->lbDataBaseName->setText(p.GetDataFolder() + DatabaseName);
    ui_->lbDataBaseNamePW->setText(DatabaseName);
    const QString dataFolder = p.GetDataFolder();
    // Pages are only hidden here, never shown again. A folder that appears while the dialog is
    // open therefore does not bring its pages back before the next ShowDatabaseAdmin.
    if (dataFolder.isEmpty() || !QFileInfo(dataFolder).isDir()) {
        for (QWidget* page : {ui_->tbsSave, ui_->tbsRestore, ui_->tbsRepair, ui_->tbsPassword})
            SetPageVisible(page, false);
    }
    // The school name is appended directly, so the data folder has to end with a separator.
    if (DatabaseName.isEmpty() || !QFileInfo(dataFolder + DatabaseName).isDir()) {
        SetPageVisible(ui_->tbsSave, false);
        SetPageVisible(ui_->tbsPassword, false);
    }
}

QString TfrmQVDBBackup::DataFolderOfChoice(QString* mode) const {
    const TQVProg& p = Prog();
    // Works out the folder and its mode letter from the radio buttons without changing the
    // program's settings; mode must point to a string. The letter follows the button even when the
    // folder falls back to the default: rbDDCodeE without a documents folder gives mode "E" with
    // the default data folder.
    if (ui_->rbDDCodeA->isChecked()) {
        *mode = QStringLiteral("A");
        return p.CustomDataFolder.isEmpty() ? p.GetDefaultDataFolder() : WithTrailingBackslash(p.CustomDataFolder);
    }
    if (ui_->rbDDCodeP->isChecked()) {
        *mode = QStringLiteral("P");
        return p.GetExeFolder() + QStringLiteral("Daten/");
    }
    if (ui_->rbDDCodeE->isChecked()) {
        *mode = QStringLiteral("E");
        const QString documents = GetMyDocumentsFolder();
        // With the documents folder "D:/Docs" and a product named "X", the result is the folder
        // "X/" below "D:/Docs". Without a documents folder nothing is appended to the default.
        return documents.isEmpty() ? p.GetDefaultDataFolder()
                                   : WithTrailingBackslash(documents) + p.ProductName + QLatin1Char('/');
    }
    // The default folder is stored as an empty mode, which ShowDatabaseAdmin maps to rbDDCodeS
    // again.
    mode->clear();
    return WithTrailingBackslash(p.GetDefaultDataFolder());
}

void TfrmQVDBBackup::ApplyDataFolderChoice() {
    QString mode;
    const QString folder = DataFolderOfChoice(&mode);
    TQVProg& p = Prog();
    p.DataFolderMode = mode;
    p.DataFolder = folder;
    // Creates the folder as a side effect of every call, thus also on a mere page change. The path
    // has been stored by then, whether or not the folder can be created.
    EnsureDirectory(folder);
}

void TfrmQVDBBackup::pgc1Change() {
    // The choice is stored first, because the tree and the folder texts below are built from the
    // program's data folder and not from the radio buttons.
    ApplyDataFolderChoice();
    if (ui_->pgc1->currentWidget() == ui_->tbsRepair) FillDatabaseTree();
    ShowFolders();
}

void TfrmQVDBBackup::FillDatabaseTree() {
    QTreeWidget& tree = *ui_->tvFormu;
    {
        // Clearing a tree with a selection would emit itemSelectionChanged and run tvFormuChanging
        // in the middle of the rebuild.
        const QSignalBlocker quiet(&tree);
        tree.clear();
    }
    QStringList names;
    const QString dataFolder = Prog().GetDataFolder();
    // An empty data folder path must not reach QDir, which would take it for the current directory
    // and list unrelated folders as schools.
    if (!dataFolder.isEmpty()) names = QDir(dataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    std::sort(names.begin(), names.end(), SchoolNameLess);
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    {
        const QSignalBlocker quiet(&tree);
        for (const QString& name : names) {
            if (!IsSchoolFolderName(name)) continue;
            auto* node = new QTreeWidgetItem(&tree, QStringList{name});
            node->setIcon(0, icon);
        }
        // Nothing is preselected: the user has to pick a school before repair or delete becomes
        // available.
        tree.setCurrentItem(nullptr);
        tree.clearSelection();
    }
    // The signals were blocked during the rebuild, so tvFormuChanging did not run and the choice
    // and both buttons are reset by hand. Otherwise the commands could still aim at a school of
    // the previous list.
    chosenSchool_.clear();
    ui_->btDBRepair->setEnabled(false);
    ui_->btDBDelete->setEnabled(false);
}

QStringList TfrmQVDBBackup::ListedSchools() const {
    QStringList names;
    for (int i = 0; i < ui_->tvFormu->topLevelItemCount(); ++i) names << ui_->tvFormu->topLevelItem(i)->text(0);
    return names;
}

void TfrmQVDBBackup::tvFormuChanging(QTreeWidgetItem* node) {
    chosenSchool_ = node != nullptr ? node->text(0) : QString();
    ui_->btDBRepair->setEnabled(!chosenSchool_.isEmpty());
    // Deleting needs a chosen school and write access; repairing needs only the chosen school.
    ui_->btDBDelete->setEnabled(ui_->btDBRepair->isEnabled() && !Prog().ReadOnly);
}

// ---- backup and restore -------------------------------------------------------------

void TfrmQVDBBackup::ShowProgress(bool running, bool restore) {
    // The controls ending in W belong to the restore page, those ending in S to the backup page.
    // Cancel and OK serve both, so they change in either case: while work runs, Cancel is visible
    // and the dialog cannot be accepted with OK.
    if (restore) {
        ui_->lbFortschrittW->setVisible(running);
        ui_->gFileW->setVisible(running);
        ui_->gOverallW->setVisible(running);
        ui_->btDataRestore->setEnabled(!running);
    } else {
        ui_->lbFortschrittS->setVisible(running);
        ui_->gFileS->setVisible(running);
        ui_->gOverallS->setVisible(running);
        ui_->btBackup->setEnabled(!running);
    }
    ui_->btCancel->setVisible(running);
    ui_->btnOK->setEnabled(!running);
}

bool TfrmQVDBBackup::Progress(int done, int total) {
    // Rounded to the nearest whole number: 2 of 3 gives 66.67 and shows 67. A total of zero counts
    // as finished and shows 100, which also avoids a division by zero.
    const int percent = total > 0 ? static_cast<int>(std::lround(100.0 * done / total)) : 100;
    for (QProgressBar* bar : {ui_->gFileS, ui_->gOverallS, ui_->gFileW, ui_->gOverallW}) bar->setValue(percent);
    // The work runs on the user interface thread, so a click on Cancel is delivered only here. It
    // sets cancel_, and the false returned below reports it to the running backup or restore.
    // Other events are handled here as well, which is why ShowProgress disables the start button
    // and OK.
    QCoreApplication::processEvents();
    return !cancel_;
}

void TfrmQVDBBackup::btBackupClick() {
    // The flag keeps its value after a cancelled run; without the reset the next backup would be
    // reported as cancelled at its first progress call.
    cancel_ = false;
    ShowProgress(true, false);
    // Puts the controls back when the function is left, also by an exception; otherwise OK and the
    // backup button would stay disabled.
    struct Restore {
        TfrmQVDBBackup& form;
        ~Restore() { form.ShowProgress(false, false); }
    } restore{*this};
    // The open school is saved and flushed by the backup itself.
    BackupDatabaseToZip(Prog(), [this](int done, int total) { return Progress(done, total); });
}

void TfrmQVDBBackup::btDataRestoreClick() {
    cancel_ = false;
    ShowProgress(true, true);
    {
        // The inner block ends the progress display before the tree is filled again. The refill is
        // needed because a restore can change the school folders; an exception from the restore
        // skips it, but the controls are still put back.
        struct Restore {
            TfrmQVDBBackup& form;
            ~Restore() { form.ShowProgress(false, true); }
        } restore{*this};
        RestoreDatabaseFromZip(Prog(), [this](int done, int total) { return Progress(done, total); });
    }
    // 11.
    FillDatabaseTree();
}

// ---- repair and delete ----------------------------------------------------------------

void TfrmQVDBBackup::AddSessionPasswords() {
    TQVProg& p = Prog();
    // The dialog runs with an inactive session, so every command that works on tables comes
    // through here first. Empty passwords are left out, and the others are handed over as cp1252
    // bytes.
    dm_.Session.SetActive(true);
    if (!p.TablePassword.isEmpty()) dm_.Session.AddPassword(QStringToCp1252(p.TablePassword));
    if (!p.DatabasePassword.isEmpty()) dm_.Session.AddPassword(QStringToCp1252(p.DatabasePassword));
}

void TfrmQVDBBackup::btDBRepairClick() {
    TQVProg& p = Prog();
    // A copy, so the repair keeps its target even if the selection in the tree changes meanwhile.
    const QString school = chosenSchool_;
    if (school.isEmpty()) return;
    // 1.
    Ui().Beep();
    TaskDialogSpec ask;
    ask.title = QStringLiteral(" ") + p.ProductName;
    ask.icon = UiIcon::Question;
    ask.instruction = QStringLiteral("Datenbank reparieren?");
    ask.content = QStringLiteral("<b>Datenbank: ") + Html(school) + QStringLiteral("</b><br><br>") +
                  QStringLiteral("Die Reparaturfunktion kann Fehler in den Datenbankdateien reparieren oder nach "
                                 "Programmupdates erforderliche Änderungen vornehmen.<br><br>") +
                  QStringLiteral("Sie können diese Reparaturfunktion jederzeit ausführen und beliebig oft "
                                 "wiederholen.<br><br>") +
                  QStringLiteral("Bei großen Datenbanken kann der Vorgang einige Minuten dauern.");
    ask.buttons = {{100, QStringLiteral("Reparaturfunktion starten"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    // The harmless button is the default, and every answer other than 100 ends the command,
    // including closing the question.
    ask.defaultButton = 101;
    if (Ui().TaskDialog(ask) != 100) return;
    // 2.
    const QString folder = p.GetDataFolder() + school;
    QStringList failures;  // "<step>: <error>" of every step that failed
    SchoolRepairReport report;  // the records of each table, before and after
    {
        // Repair, delete and OK stay disabled during the three steps, so that neither a second run
        // nor the end of the dialog can come in between.
        ui_->btDBRepair->setEnabled(false);
        ui_->btDBDelete->setEnabled(false);
        ui_->btnOK->setEnabled(false);
        // Runs after the last step or on an exception. The wait display is closed inside a try
        // block, so a failure there neither leaves the destructor nor keeps the buttons disabled.
        struct Restore {
            TfrmQVDBBackup& form;
            ~Restore() {
                try {
                    form.Prog().HideWaitInfo();
                } catch (...) {
                }
                form.ui_->btDBRepair->setEnabled(true);
                form.ui_->btDBDelete->setEnabled(!form.Prog().ReadOnly);
                form.ui_->btnOK->setEnabled(true);
            }
        } restore{*this};
        // 3. One step's error does not stop the next one.
        auto step = [&](int number, const std::function<void()>& work) {
            const QString text = QStringLiteral("Datenbankreparatur: Schritt %1 von 3").arg(number);
            p.ShowWaitInfo(text);
            // Activating the session lies inside the try block, so its failure is recorded as a
            // failure of this step and the next step tries again. The step text, for example
            // "Datenbankreparatur: Schritt 2 von 3", doubles as the start of the failure line.
            try {
                AddSessionPasswords();
                work();
            } catch (const std::exception& e) {
                failures << text + QStringLiteral(": ") + MessageBytesToQString(e.what());
            }
        };
        // What the first pass leaves unsound the second may mend: the
        // second pass decides.
        auto repair = [&](bool decides) {
            // The context is fetched anew for each pass, while both passes write into the same
            // report.
            SchoolDatabaseContext context = dm_.SchoolContext();
            try {
                // A result of false becomes an exception, so that step records it. It is not a
                // SchoolRepairError: the catch below lets it through even in the first pass, and a
                // missing student table is thus listed for step 1 and step 2. The umlauts are
                // written as single cp1252 bytes.
                if (!RepairSchoolDatabase(context, folder, &report))
                    throw std::runtime_error("Die Datenbank enth\xE4lt keine Sch\xFClertabelle");
            } catch (const SchoolRepairError&) {
                if (decides) throw;
            }
        };
        step(1, [&] { repair(false); });
        step(2, [&] { repair(true); });
        step(3, [&] {
            // Optimising comes before counting, so the counts describe the final tables. If it
            // throws, the count is skipped and step 3 appears among the failures.
            dm_.OptimizeSchoolDatabase(folder);
            SchoolDatabaseContext context = dm_.SchoolContext();
            CountRepairedTables(context, folder, report);
        });
    }
    // What could not be kept is named table by table: the dialog never
    // calls such a database simply repaired.
    const QString losses = report.DescribeLosses();
    // 5.
    if (dm_.SignalSound) dm_.SignalSound();
    TaskDialogSpec done;
    done.title = p.ProductName;
    done.commonButtons = ubOk;
    // Failures outrank losses. No failed step but lost records gives the warning, neither gives
    // the plain success message, and any failed step gives the error text, which then names the
    // losses too.
    if (failures.isEmpty() && !losses.isEmpty()) {
        done.icon = UiIcon::Warning;
        done.instruction = QStringLiteral("Datenbankreparatur: Datensätze verloren");
        // The losses are escaped before their line breaks become <br>; in the other order the
        // inserted tags would be escaped and shown as text.
        done.content = QStringLiteral("Die Datenbank <i>") + Html(school) +
                       QStringLiteral("</i> wurde repariert und neu geordnet, aber nicht alle Datensätze konnten "
                                      "erhalten werden:<br><br>") +
                       Html(losses).replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                       QStringLiteral("<br><br>Stellen Sie die Schule, wenn möglich, aus einer Datensicherung "
                                      "wieder her (Seite \"Wiederherstellen\").<br><br>") +
                       QStringLiteral("Beenden Sie jetzt das Programm und starten Sie es anschließend neu.");
    } else if (failures.isEmpty()) {
        done.icon = UiIcon::Information;
        done.instruction = QStringLiteral("Datenbankreparatur durchgeführt");
        done.content = QStringLiteral("Soweit möglich, wurde die Datenbank <i>") + Html(school) +
                       QStringLiteral("</i> repariert und neu geordnet.<br><br>") +
                       QStringLiteral("Beenden Sie jetzt das Programm und starten Sie es anschließend neu.");
    } else {
        QStringList lines;
        for (const QString& failure : failures) lines << Html(failure);
        done.icon = UiIcon::Error;
        done.instruction = QStringLiteral("Datenbankreparatur fehlgeschlagen");
        done.content = QStringLiteral("Die Datenbank <i>") + Html(school) +
                       QStringLiteral("</i> konnte nicht vollständig repariert werden.<br><br>") +
                       lines.join(QStringLiteral("<br>")) + QStringLiteral("<br><br>") +
                       (losses.isEmpty() ? QString()
                                         : Html(losses).replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                                               QStringLiteral("<br><br>")) +
                       QStringLiteral("Beenden Sie jetzt das Programm und starten Sie es anschließend neu.");
    }
    Ui().TaskDialog(done);
}

void TfrmQVDBBackup::btDBDeleteClick() {
    TQVProg& p = Prog();
    const QString school = chosenSchool_;
    if (school.isEmpty()) return;
    // 1.
    if (!p.CheckAdminPassword()) return;
    // The program's own school is opened again when the dialog closes: it
    // counts as in use and is never deleted.
    const bool inUse = !DatabaseName.isEmpty() && school.compare(DatabaseName, Qt::CaseInsensitive) == 0;
    bool deleted = false;
    if (!inUse) {
        // 2.
        TaskDialogSpec ask;
        ask.title = p.ProductName;
        ask.icon = UiIcon::Question;
        ask.instruction = QStringLiteral("Datenbank löschen?");
        ask.content = QStringLiteral("Die Datenbank <b>") + Html(school) +
                      QStringLiteral("</b> wird komplett gelöscht.<br><br>") +
                      QStringLiteral("(Dieser Vorgang kann nicht rückgängig gemacht werden.)");
        ask.buttons = {{100, QStringLiteral("Datenbank löschen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
        ask.defaultButton = 101;
        if (Ui().TaskDialog(ask) != 100) return;
        // 3.
        deleted = DeleteFolderTree(p.GetDataFolder() + school);
    }
    // Reached for a school in use and for a deletion that failed. A cancelled question has
    // returned before and shows no message.
    if (!deleted) {
        TaskDialogSpec failed;
        failed.title = p.ProductName;
        failed.icon = UiIcon::Information;
        failed.commonButtons = ubOk;
        failed.instruction = QStringLiteral("Datenbank konnte nicht gelöscht werden");
        failed.content = QStringLiteral("Die Datenbank <b>") + Html(school) +
                         QStringLiteral("</b> konnte nicht vollständig gelöscht werden,") +
                         QStringLiteral("da sie gerade verwendet wird oder keine Berechtigung zum Löschen von "
                                        "Dateien vorhanden sind.<br><br>") +
                         QStringLiteral("Beenden Sie das Programm und löschen Sie den Datenordner im "
                                        "Dateimanager.");
        Ui().TaskDialog(failed);
        // Opens the data folder for the manual deletion the message suggests. The handler asks for
        // the administrator password again and first stores the current folder choice.
        btDataDirOpenClick();
    }
    // 4.
    FillDatabaseTree();
}

// ---- password -------------------------------------------------------------------------

void TfrmQVDBBackup::btDBKennwortChangeClick() {
    TQVProg& p = Prog();
    if (!p.CheckAdminPassword() || DatabaseName.isEmpty()) return;
    QString typed;
    {
        // The block limits the life of the password form: the typed text is copied, the form's own
        // copy is cleared, and the form is gone before the database is touched. Cancelling returns
        // with the old password in place.
        TQVPasswordSetFRM form(this);
        form.SetNote(DatabasePasswordScopeText());
        if (!form.Execute()) return;
        typed = form.Password();
        form.ClearPassword();
    }
    // The order matters: the school is closed first, then the session is activated with the
    // passwords known so far. TQVProg still holds the old database password at this point, and it
    // is replaced only after the change succeeded.
    dm_.CloseSchoolDatabase();
    AddSessionPasswords();
    // The session needs the derived form, which is what the data module
    // keeps: the school then opens again without a second prompt.
    if (dm_.ChangeDatabasePassword(typed))
        p.DatabasePassword = Cp1252ToQString(FirstDerivedPassword(QStringToCp1252(typed)));
}

void TfrmQVDBBackup::btDBKennwortDeleteClick() {
    TQVProg& p = Prog();
    if (!p.CheckAdminPassword()) return;
    TaskDialogSpec ask;
    ask.title = p.ProductName;
    ask.icon = UiIcon::Question;
    ask.instruction = QStringLiteral("Datenbankkennwort löschen?");
    ask.content = QStringLiteral("Anschließend können Sie die Datenbank wieder ohne Kennwort öffnen.");
    ask.buttons = {{100, QStringLiteral("Kennwort löschen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    ask.defaultButton = 101;
    if (Ui().TaskDialog(ask) != 100) return;
    // Same order as in btDBKennwortChangeClick: close the school, give the session the present
    // passwords, then change.
    dm_.CloseSchoolDatabase();
    AddSessionPasswords();
    dm_.ChangeDatabasePassword(QString());
}

// ---- folders --------------------------------------------------------------------------

void TfrmQVDBBackup::btDatenordnerClick() {
    const QString chosen = BrowseForFolder(ShellFolder::Desktop, QStringLiteral("Datenordner auswählen"), QString());
    if (chosen.isEmpty()) return;
    TQVProg& p = Prog();
    // The radio button has to follow the new mode. The next ApplyDataFolderChoice, on a page
    // change or when the dialog closes, reads the buttons and would otherwise put the previous
    // folder back.
    ui_->rbDDCodeA->setChecked(true);
    p.DataFolderMode = QStringLiteral("A");
    p.CustomDataFolder = WithTrailingBackslash(chosen);
    // Both pages act on the open school, which belongs to the folder used so far; they stay hidden
    // until the dialog is set up again.
    SetPageVisible(ui_->tbsSave, false);
    SetPageVisible(ui_->tbsPassword, false);
    // The settings first: they make the chosen folder the data folder, so
    // the repair page lists (and deletes in) that folder, not the old one.
    SaveProgramSettings();
    LoadProgramSettings();
    FillDatabaseTree();
    ShowFolders();
}

void TfrmQVDBBackup::pmnuDataDirADeleteClick() {
    ui_->edDataDir->clear();
    // With its path removed, mode "A" has no folder of its own, so the choice moves to the
    // default. The program's mode and data folder follow only with the next ApplyDataFolderChoice.
    ui_->rbDDCodeS->setChecked(true);
    Prog().CustomDataFolder.clear();
    ShowFolders();
}

void TfrmQVDBBackup::btBackupDirSelectClick() {
    const QString chosen =
        Ui().ChooseFolder(QStringLiteral("Standard-Sicherungsordner festlegen"), Prog().BackupFolder());
    // An empty answer means the choice was cancelled and keeps the present backup folder; removing
    // it is left to pmnuBackupDirDeleteClick.
    if (!chosen.isEmpty()) Prog().SetBackupFolder(chosen);
    ShowFolders();
}

void TfrmQVDBBackup::pmnuBackupDirDeleteClick() {
    ui_->eBackupDir->clear();
    Prog().SetBackupFolder(QString());
    // Reads the folder back from the program, so the edit shows what BackupFolder now returns and
    // not simply the cleared text.
    ShowFolders();
}

void TfrmQVDBBackup::OpenFolder(const QString& folder) {
    // The path is passed twice: plain, and as Windows Explorer arguments, where the quotes keep a
    // path with spaces together.
    OpenWithShell(folder, QStringLiteral("/n,/e, \"") + folder + QLatin1Char('"'));
}

void TfrmQVDBBackup::btDataDirOpenClick() {
    if (!Prog().CheckAdminPassword()) return;
    // Stores and creates the folder of the checked radio button first, so a choice made a moment
    // ago is the one that opens. lbDataBaseNameClick opens the data folder without this step.
    ApplyDataFolderChoice();
    OpenFolder(Prog().GetDataFolder());
}

void TfrmQVDBBackup::lbDataBaseNameClick() {
    if (!Prog().CheckAdminPassword()) return;
    OpenFolder(Prog().GetDataFolder());
}

void TfrmQVDBBackup::btBackupDirOpenClick() {
    if (!Prog().CheckAdminPassword()) return;
    QString folder = Prog().BackupFolder();
    // Without a usable backup folder, the "Backup/" folder inside the data folder is opened
    // instead.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = Prog().GetDataFolder() + QStringLiteral("Backup/");
    OpenFolder(folder);
}

void TfrmQVDBBackup::lbSichernDatenbankClick() {
    // Shows the full path only and opens nothing, hence no administrator password is asked for,
    // unlike in the handlers that open a folder.
    Ui().MessageBox(Prog().GetDataFolder() + DatabaseName, Prog().ProductName);
}

void TfrmQVDBBackup::btHelpClick() {
    const TQVProg& p = Prog();
    const QString documents = GetMyDocumentsFolder();
    TaskDialogSpec spec;
    spec.title = p.ProductName;
    spec.instruction = QStringLiteral("Datenordner auswählen");
    spec.commonButtons = ubOk;
    spec.icon = UiIcon::Information;
    // The paths shown are worked out for this computer at the time of the call and escaped, since
    // the surrounding text is markup.
    spec.content =
        QStringLiteral("Hier können Sie festlegen in welchem Ordner die Datenbankdateien gespeichert werden.<BR><BR>"
                       "<B>Standardordner (empfohlen)</B><BR>") +
        Html(p.GetDefaultDataFolder()) + QStringLiteral("<BR><BR><B>Programmordner</B><BR>") +
        Html(p.GetExeFolder() + QStringLiteral("Daten/")) +
        QStringLiteral(" (nicht bei Festplatteninstallation verwenden)<BR><BR><B>Eigene Dateien</B><BR>") +
        Html(WithTrailingBackslash(documents) + p.ProductName) +
        QStringLiteral("<BR><BR><B>Anderer Ordner</B><BR>ein beliebiger anderer Ordner<BR><BR>") +
        QStringLiteral("Normalerweise sollten Sie den vom Programm vorgegebenen persönlichen Standardordner "
                       "verwenden.<BR><BR>") +
        QStringLiteral("<B>Wichtig</B><BR>") +
        QStringLiteral("Alle Benutzer benötigen Zugriffsrechte für den ausgwählten Ordner, um Daten speichern zu "
                       "können.") +
        QStringLiteral(" Wenn Sie unter Windows mit eingschränkten Benutzerrechten arbeiten, sollten Sie den "
                       "Standardordner verwenden") +
        QStringLiteral(" oder vom Administrator entsprechende Berechtigungen einrichten lassen.");
    Ui().TaskDialog(spec);
}

// ---- entry point ------------------------------------------------------------------------

bool ShowDatabaseAdmin(TdmData& dataModule) {
    // The active window becomes the parent, so the dialog is modal to the window the command came
    // from.
    TfrmQVDBBackup form(dataModule, QApplication::activeWindow());
    // Has to be set before the dialog runs: the name decides which pages appear and which school
    // btDBDeleteClick refuses to delete.
    form.DatabaseName = dataModule.Prog().DatabaseName;
    return form.ShowDatabaseAdmin();
}

}  // namespace kx

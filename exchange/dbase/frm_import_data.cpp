/*
 * Runs the dBase import dialog: the handlers collect a file, a class and a picture folder in
 * members, and the import click checks the rights, runs the import, reopens the school and shows
 * the counts. The run happens inside one call on the window's own thread, so its progress callback
 * has to pump the event loop. That makes the dialog reachable in mid-run, which is why running_,
 * the disabled controls and the application-wide event filter belong together. The filter and the
 * callback share escape_: the filter sets it, the callback reports it back to stop the run.
 */
#include "exchange/dbase/frm_import_data.h"

#include <vector>

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "core/helpers/file_helpers.h"
#include "core/helpers/windows_folders.h"
#include "core/program/qvprog.h"
#include "exchange/dbase/frm_dbase_language.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_import_data.h"

namespace kx {

QString DbfImportSummary(int inserted, int updated, int skipped, bool abandoned) {
    // The counts are ignored for an abandoned run, since none of its records were kept.
    if (abandoned)
        return QStringLiteral("Datenimport abgebrochen:\r\n\r\nEs wurden keine Daten übernommen.\r\n");
    return QStringLiteral("Datenimport abgeschlossen:\r\n\r\n") + QString::number(inserted) +
           QStringLiteral("  Datensätze eingefügt\r\n") + QString::number(updated) +
           QStringLiteral("  Datensätze aktualisiert\r\n") + QString::number(skipped) +
           QStringLiteral("  unbrauchbare Datensätze ausgelassen\r\n");
}

TfrmImportData::TfrmImportData(TdmData& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), ui_(std::make_unique<Ui::TfrmImportData>()) {
    ui_->setupUi(this);
    connect(ui_->btImportFile, &QPushButton::clicked, this, [this] { btImportFileClick(); });
    connect(ui_->btSelSibankBilderordner, &QPushButton::clicked, this, [this] { btSelSibankBilderordnerClick(); });
    connect(ui_->btImport, &QPushButton::clicked, this, [this] { btImportClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmImportData::~TfrmImportData() {
    if (running_) qApp->removeEventFilter(this);
}

bool TfrmImportData::Execute() {
    // The folder is worked out again at each opening, so one picked in an earlier session of the
    // window does not carry over.
    SibankFolder = WithTrailingBackslash(
        LocalWindowsFolder(QString::fromLatin1(kSibankPictureFolder), dm_.Prog().GetProgramIniFileName()));
    ui_->cbEmptyTable->setChecked(false);
    // Emptying the pupil table is on offer only when there are pupils to delete.
    ui_->cbEmptyTable->setEnabled(QVDBStatus.PupilCount > 0);
    FileName.clear();
    FileFolder.clear();
    ui_->lbDateiname->clear();
    ui_->btImport->setEnabled(false);
    const int result = Ui().ExecDialog(*this);
    // Moving to the first record is a courtesy to the caller; a failure here must not hide how the
    // dialog was closed.
    try {
        if (dm_.tbDaten.Active()) dm_.tbDaten.First();
    } catch (const std::exception&) {
    }
    return result == QDialog::Accepted;
}

void TfrmImportData::btImportFileClick() {
    // The button goes off before the file dialog opens and comes back only with a chosen file, so
    // a cancelled choice leaves no import to start.
    ui_->btImport->setEnabled(false);
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Datenimport dBase-IV-Datei");
    spec.folder = FileFolder;
    spec.filter = QStringLiteral("dBase IV (*.dbf *.DBF)");
    spec.defaultSuffix = QStringLiteral("dbf");
    const QString chosen = Ui().OpenFileName(spec);
    if (chosen.isEmpty()) {
        FileName.clear();
    } else {
        FileName = NativePath(chosen);
        // The folder outlives a cancelled choice, which clears FileName alone, so the next file
        // dialog opens where the last file was found.
        FileFolder = QFileInfo(FileName).absolutePath();
        ui_->btImport->setEnabled(true);
    }
    ui_->lbDateiname->setText(QFileInfo(FileName).fileName());
    if (!FileName.isEmpty() && QFileInfo(FileName).isFile()) FillClassList();
}

void TfrmImportData::FillClassList() {
    ui_->cbKlasse->clear();
    ui_->cbKlasse->addItems(DbfClassList(FileName));
    ui_->cbKlasse->setCurrentIndex(0);
}

void TfrmImportData::btSelSibankBilderordnerClick() {
    const QString folder = Ui().ChooseFolder(QStringLiteral("Sibank-Bilderordner auswählen"), SibankFolder);
    // A cancelled choice keeps the folder that was set before.
    if (folder.isEmpty()) return;
    SibankFolder = WithTrailingBackslash(NativePath(folder));
    Ui().MessageBox(QStringLiteral("Die Schülerfotos werden im Ordner \"") + SibankFolder +
                        QStringLiteral("\" gesucht."),
                    dm_.Prog().ProductName);
}

void TfrmImportData::btImportClick() {
    TQVProg& prog = dm_.Prog();
    // 1. The import changes the school: the administrator gate and the
    // read-only guard first.
    if (!prog.CheckAdminPassword()) return;
    if (prog.ReadOnly) {
        Ui().MessageBox(QStringLiteral("Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit nicht möglich."),
                        prog.ProductName, UiIcon::Warning);
        return;
    }
    // 2.
    ClassFilter = ui_->cbKlasse->currentText();
    // Reset before the try block, so a failure ahead of ImportDbfFile shows zeros and not the
    // counts of the previous run.
    Inserted = Updated = Skipped = 0;
    Abandoned = false;
    try {
        // 3. Never reached through the window: the box is hidden.
        if (ui_->cbEmptyTable->isChecked()) {
            Ui().Beep();
            if (Ui().Confirm(QStringLiteral("Möchten Sie alle bereits in Kladdix vorhandenen Daten vor dem Einlesen "
                                            "wirklich löschen?"),
                             QStringLiteral("Kladdix")))
                dm_.EmptySchuelerTable();
        }
        // 4.
        dm_.OpenSchoolDatabase();
        if (QVDBStatus.DatabaseOpen) dm_.SetPupilFilter(QString());
        // 5.
        if (QVDBStatus.DatabaseOpen && QFileInfo(FileName).isFile()) ImportDbfFile();
    } catch (const std::exception&) {
        // A failure at this point shows no text of its own; the flag makes the closing message say
        // that the import was abandoned.
        Abandoned = true;
    }
    // 6.
    ui_->cbEmptyTable->setEnabled(true);
    // Stands outside the first try block so that the school is reopened after a failed run too,
    // and has its own so that an error while reopening still lets the closing message appear.
    try {
        dm_.CloseSchoolDatabase();
        dm_.OpenSchoolDatabase();
        if (dm_.tbDaten.Active()) dm_.tbDaten.First();
    } catch (const std::exception&) {
    }
    Ui().Beep();
    Ui().MessageBox(DbfImportSummary(Inserted, Updated, Skipped, Abandoned), prog.ProductName);
}

void TfrmImportData::ImportDbfFile() {
    HourglassCursor hourglass;
    Inserted = Updated = Skipped = 0;
    TfrmdBaseLanguage language(this);
    language.Execute();

    DbfImportOptions options;
    options.fileName = FileName;
    // Any text other than "OEM" is read as ANSI.
    options.encoding = language.Language() == QLatin1String("OEM") ? kxdbase::TDbfTextEncoding::Oem
                                                                   : kxdbase::TDbfTextEncoding::Ansi;
    options.classFilter = ClassFilter;
    options.photos = ui_->cbFotoSibank->isChecked();
    options.photoFolder = SibankFolder;

    // The title bar shows the progress name during the run, so the old title is kept for
    // restoring.
    const QString caption = windowTitle();
    // An Escape left over from an earlier run would stop this one at its first progress report.
    escape_ = false;
    running_ = true;
    // While the run goes on, nothing of the dialog can start another run or
    // close it (which would reopen the school inside the running import);
    // the event filter lets only Escape through.
    const std::vector<QWidget*> controls = {ui_->btImport, ui_->btImportFile, ui_->btSelSibankBilderordner,
                                            ui_->btClose, ui_->cbKlasse, ui_->cbFotoSibank, ui_->cbEmptyTable};
    // The state of each control is remembered because not all were enabled: a cbEmptyTable that
    // was off before the run must be off again afterwards.
    std::vector<bool> enabled;
    for (QWidget* w : controls) {
        enabled.push_back(w->isEnabled());
        w->setEnabled(false);
    }
    qApp->installEventFilter(this);
    const DbfImportResult result = RunDbfImport(
        options, dm_.Prog().SessionName, dm_.Prog().EngineDatabaseName,
        [this](int done, const QString& name) {
            ui_->pbImport->setValue(done);
            setWindowTitle(name);
            // Delivers waiting events, so the bar is repainted and a key press gets to
            // eventFilter. Without it escape_ could not change during the run.
            QCoreApplication::processEvents();
            return !escape_;
        },
        [this](int records) {
            // A Qt progress bar whose range is 0 to 0 shows a busy animation, so a file without
            // records gets a maximum of 1.
            ui_->pbImport->setMaximum(std::max(records, 1));
            ui_->pbImport->setValue(0);
            ui_->pbImport->setVisible(true);
        });
    qApp->removeEventFilter(this);
    running_ = false;
    for (std::size_t i = 0; i < controls.size(); ++i) controls[i]->setEnabled(enabled[i]);
    ui_->pbImport->setVisible(false);
    setWindowTitle(caption);

    Skipped = result.skipped;
    Inserted = result.inserted;
    Updated = result.updated;
    // Stopped and failed runs count alike as abandoned; the extra error box below depends on the
    // error text alone.
    Abandoned = !result.completed;
    if (!result.error.isEmpty())
        Ui().MessageBox(QStringLiteral("Fehler beim Einlesen der Daten.\r\n\r\n") + result.error, dm_.Prog().ProductName,
                        UiIcon::Error);
}

// Installed on the application object, it sees the events of all its widgets. Escape is noted and
// swallowed like the other keys, because QDialog would otherwise close on it. Painting and timers
// take the default branch and go on, which keeps the progress visible.
bool TfrmImportData::eventFilter(QObject* watched, QEvent* event) {
    if (running_) {
        switch (event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) escape_ = true;
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::Close:
                return true;  // no input reaches the program mid-run
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmImportData::Running() const { return running_; }

}  // namespace kx

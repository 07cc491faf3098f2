#include "records/backup/backup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/helpers/file_helpers.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/seams/main_commands.h"
#include "platform/archive/zip_archive.h"
#include "platform/system/clock.h"
#include "platform/system/desktop.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/backup/db_admin.h"
#include "ui_backup_dialog.h"

namespace kx {

namespace {

QString TimeStamp(double now, const QString& format) { return FromDateTimeValue(now).toString(format); }

// The files of the school folder, mask by mask in the fixed order; names
// relative to the school folder. Links are neither stored nor followed.
QStringList CollectBackupFiles(const QString& schoolFolder) {
    QStringList files;
    const QDir root(schoolFolder);
    if (!root.exists()) return files;
    for (const QString& mask : BackupFileMasks()) {
        QStringList found;
        QDirIterator it(schoolFolder, {mask}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = root.relativeFilePath(path);
            if (!files.contains(relative) && !found.contains(relative)) found << relative;
        }
        found.sort();
        files << found;
    }
    return files;
}

bool RemoveFile(const QString& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path.toStdString()), ec);
    return !ec;
}

void ShowUnusableArchive(const TQVProg& prog) {
    Ui().MessageBox(QStringLiteral("Die ausgewählte Sicherungsdatei enhält keine verwendbaren Daten."),
                    prog.ProductName, UiIcon::Warning);
}

void ShowRestoreResult(const TQVProg& prog, bool done, const QString& dataFolder) {
    TaskDialogSpec spec;
    spec.title = prog.ProductName;
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    if (!done) {
        spec.instruction = QStringLiteral("Wiederherstellung abgebrochen");
        spec.content = QStringLiteral(
            "Die Datensicherung wurde nicht vollständig wiederhergstellt und kann nicht verwendet werden.");
    } else {
        spec.instruction = QStringLiteral("Wiederherstellung durchgeführt");
        spec.content = QStringLiteral(
                           "Dateien wurden aus der ausgewählten Sicherungsdatei eingelesen und die betreffende "
                           "Datenbank im aktuellen Datenordner wiederhergestellt.<br><br>Über <i>Datei>Datenbank "
                           "auswählen</i>  können Sie jetzt die Datenbank auswählen und öffnen.<br><br>Datenordner:"
                           "<br><br>") +
                       dataFolder;
    }
    Ui().TaskDialog(spec);
}

// The school folder all entries of the archive lie in, or empty (with the
// reason) when an entry is unsafe or lies elsewhere.
QString ArchiveSchoolName(const ZipReader& reader, QString* why) {
    const QList<ZipEntryInfo> entries = reader.Entries();
    if (entries.isEmpty()) return {};
    const QStringList refusals = reader.Refusals();
    if (!refusals.isEmpty()) {
        *why = refusals.first();
        return {};
    }
    const QString first = SafeEntryPath(entries.first().name);
    const QString name = first.section(QLatin1Char('/'), 0, 0);
    if (name.isEmpty()) return {};
    for (const ZipEntryInfo& entry : entries) {
        const QString path = SafeEntryPath(entry.name);
        if (!path.startsWith(name + QLatin1Char('/'))) {
            *why = entry.name + QStringLiteral(": außerhalb des Ordners ") + name;
            return {};
        }
    }
    return name;
}

}  // namespace

const QStringList& BackupFileMasks() {
    static const QStringList masks = {
        QStringLiteral("*.dat"), QStringLiteral("*.blb"), QStringLiteral("*.idx"), QStringLiteral("*.xml"),
        QStringLiteral("*.ini"), QStringLiteral("*.kxr"), QStringLiteral("*.frm"), QStringLiteral("*.doc"),
        QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.wmf"), QStringLiteral("*.txt"),
        QStringLiteral("*.rtf"), QStringLiteral("*.tbs"), QStringLiteral("*.xqv"), QStringLiteral("*.wjz"),
        QStringLiteral("*.wjl"), QStringLiteral("*.wjk"), QStringLiteral("*.pdf")};
    return masks;
}

QString ProposedZipBackupName(const QString& filePrefix, const QString& databaseName, double now) {
    return filePrefix + databaseName + QLatin1Char('_') + TimeStamp(now, QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".zip");
}

QString ZipBackupFolder(const TQVProg& prog) {
    const QString folder = prog.BackupFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return WithTrailingBackslash(folder);
    return WithTrailingBackslash(prog.GetDataFolder()) + QStringLiteral("Backup/");
}

ZipBackupResult WriteZipBackup(const QString& dataFolder, const QString& databaseName, const QString& comment,
                               const QString& targetFile, bool testArchive, const ZipBackupProgress& progress) {
    ZipBackupResult result;
    const QString schoolFolder = WithTrailingBackslash(dataFolder) + databaseName;
    const QString partFile = targetFile + QStringLiteral(".part");
    RemoveFile(partFile);
    int stored = 0;
    try {
        const QStringList files = CollectBackupFiles(schoolFolder);
        const int total = static_cast<int>(files.size());
        {
            ZipWriter writer(partFile);
            writer.SetComment(comment);
            for (const QString& relative : files) {
                if (progress && !progress(stored, total)) return result;  // the writer discards the archive
                const QString source = schoolFolder + QLatin1Char('/') + relative;
                if (!QFileInfo::exists(source)) continue;
                writer.AddFile(databaseName + QLatin1Char('/') + relative, source);
                ++stored;
            }
            if (progress && !progress(stored, total)) return result;
            if (stored == 0) return result;
            writer.Close();
        }
        if (testArchive) {
            ZipReader reader(partFile);
            if (!reader.Test()) {
                result.damaged = true;
                RemoveFile(partFile);
                return result;
            }
        }
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(partFile.toStdString()),
                                std::filesystem::path(targetFile.toStdString()), ec);
        if (ec) {
            result.error = QString::fromStdString(ec.message());
            RemoveFile(partFile);
            return result;
        }
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
        RemoveFile(partFile);
        return result;
    }
    result.completed = true;
    result.fileCount = stored;
    return result;
}

void ShowZipBackupResult(const TQVProg& prog, const ZipBackupResult& result, const QString& targetFile) {
    TaskDialogSpec spec;
    spec.title = prog.ProductName;
    spec.commonButtons = ubOk;
    if (!result.completed) {
        spec.icon = UiIcon::Warning;
        spec.instruction = QStringLiteral("Fehler: Datensicherung abgebrochen");
        spec.content = QStringLiteral(
            "Die Datensicherung wurde abgebrochen. Es wurde keine vollständige Sicherungsdatei erstellt.<br><br>Bitte "
            "wiederholen Sie den Vorgang oder öffnen Sie den Datenordner im Windows-Explorer und sichern Sie die "
            "Dateien von Hand");
    } else {
        const QFileInfo info(targetFile);
        spec.icon = UiIcon::Information;
        spec.instruction = QStringLiteral("Datensicherung durchgeführt");
        spec.content = QStringLiteral("Eine Sicherungsdatei mit dem Namen<br><br><b>") + info.fileName() +
                       QStringLiteral("</b><br><br>") +
                       QStringLiteral("wurde in folgendem Ordner gespeichert:<br><br><b>") +
                       WithTrailingBackslash(info.absolutePath()) + QStringLiteral("</b><br><br>") +
                       QStringLiteral("(Die Sicherungsdatei enthält ") + QString::number(result.fileCount) +
                       QStringLiteral(" Einzeldateien)");
    }
    Ui().TaskDialog(spec);
}

void SaveOpenSchoolBeforeBackup() {
    TdmData* dm = dmDataOrNull();
    if (dm == nullptr || !dm->DatabaseOpen()) return;
    try {
        if (dm->tbDaten.Active()) dm->tbDaten.CheckBrowseMode();
    } catch (const std::exception&) {
        // the table's own error handlers have told the user
    }
    try {
        SaveSchoolSettings();
    } catch (const std::exception&) {
    }
    dm->FlushAllTables();
}

bool BackupDatabaseToZip(TQVProg& prog, const ZipBackupProgress& progress) {
    // 1.
    const QString folder = ZipBackupFolder(prog);
    EnsureDirectory(folder);
    // 3.
    FileDialogSpec save;
    save.caption = QStringLiteral("Sicherungsdatei speichern unter");
    save.folder = folder + ProposedZipBackupName(prog.FilePrefix, prog.DatabaseName, CurrentClock().Now());
    save.defaultSuffix = QStringLiteral("zip");
    save.filter = QStringLiteral("QVS Sicherungsdatei (*.zip)");
    const QString target = Ui().SaveFileName(save);
    if (target.isEmpty()) return false;
    // 4.-8.
    SaveOpenSchoolBeforeBackup();
    const QString dataFolder = prog.GetDataFolder();
    prog.ShowWaitInfo(QStringLiteral("Sicherungsdatei wird geprüft"));
    ZipBackupResult result;
    try {
        result = WriteZipBackup(dataFolder, prog.DatabaseName, prog.ProductTag, target, true, progress);
    } catch (...) {
        prog.HideWaitInfo();
        throw;
    }
    prog.HideWaitInfo();
    if (result.damaged)
        Ui().MessageBox(QStringLiteral("Die Sicherungsdatei enthält fehlerhafte Dateien"), prog.ProductName,
                        UiIcon::Error);
    // 9.-10.
    ShowZipBackupResult(prog, result, target);
    if (!result.completed && prog.CheckAdminPassword()) Desktop().OpenUrl(QUrl::fromLocalFile(dataFolder));
    return result.completed;
}

bool RestoreDatabaseFromZip(TQVProg& prog, const ZipBackupProgress& progress) {
    // 1.
    if (!prog.CheckAdminPassword()) return false;
    const QString dataFolder = WithTrailingBackslash(prog.GetDataFolder());
    // 2.
    QString folder = prog.BackupFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = dataFolder + QStringLiteral("Backup/");
        if (!QFileInfo(folder).isDir()) folder = dataFolder + QStringLiteral("_Backup/");
    }
    // 3.
    FileDialogSpec open;
    open.caption = QStringLiteral("QVS Sicherungsdatei auswählen");
    open.folder = folder;
    open.filter = QStringLiteral(
        "QVS Sicherungsdatei (*.qvz *.zip *.bkp);;QVS Sicherungsdatei (*.zip);;QVS Sicherungsdatei (*.qvz);;"
        "QVS Sicherungsdatei (*.bkp)");
    const QString file = Ui().OpenFileName(open);
    if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
    // 4.
    if (QFileInfo(file).suffix().toUpper() == QLatin1String("BKP")) return RestoreSchoolDatabase(prog, file);
    // 5.
    try {
        QVOptions().Close();
    } catch (const std::exception&) {
        // no settings store open
    }
    std::unique_ptr<ZipReader> reader;
    try {
        reader = std::make_unique<ZipReader>(file);
    } catch (const ZipError&) {
        ShowUnusableArchive(prog);
        return false;
    }
    QString why;
    const QString name = ArchiveSchoolName(*reader, &why);
    if (name.isEmpty()) {
        if (why.isEmpty()) {
            ShowUnusableArchive(prog);
        } else {
            Ui().MessageBox(QStringLiteral("Die ausgewählte Sicherungsdatei enthält unzulässige Einträge und wird "
                                           "nicht wiederhergestellt.\n\n") +
                                why,
                            prog.ProductName, UiIcon::Error);
        }
        return false;
    }
    // 6.
    TaskDialogSpec ask;
    ask.title = prog.ProductName;
    ask.icon = UiIcon::Warning;
    ask.instruction = QStringLiteral("Datenbank aus Sicherungsdatei wiederherstellen?");
    ask.content = QStringLiteral("Die ausgewählte Sicherungsdatei \"") + file +
                  QStringLiteral("\" enthält die Datenbank mit dem Namen:<BR><BR><B>") + name +
                  QStringLiteral("</B><BR><BR>") +
                  QStringLiteral("Möchten Sie diese Datenbank im aktuellen Datenordner wiederherstellen?<BR><BR>") +
                  QStringLiteral("<B>") + dataFolder + QStringLiteral("</B><BR><BR>") +
                  QStringLiteral("Die Datenbank wird aus der Sicherungsdatei ausgelesen und in den Datenordner "
                                 "kopiert.<BR><BR>") +
                  QStringLiteral("Falls im Datenordner bereits eine Datenbank mit dem gleichen Namen vorhanden ist, "
                                 "wird diese gelöscht und durch die Version aus der Sicherungsdatei ersetzt.");
    ask.buttons = {{100, QStringLiteral("Datenbank wiederherstellen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    ask.defaultButton = 101;
    if (Ui().TaskDialog(ask) != 100) return false;
    // 7.
    if (reader->Comment() != prog.ProductTag) {
        TaskDialogSpec refuse;
        refuse.title = QStringLiteral("Hinweis");
        refuse.instruction = QStringLiteral("Zurückholen nicht möglich");
        refuse.content = QStringLiteral(
            "Die ausgewählte Sicherungsdatei enthält keine gültigen Daten, oder wurde mit einer anderen "
            "Programmversion erstellt.");
        refuse.icon = UiIcon::Information;
        refuse.commonButtons = ubOk;
        Ui().TaskDialog(refuse);
        return false;
    }
    // 8.-9. Unpacked beside the school folder first; the old folder is
    // renamed only once the new one is complete.
    bool done = false;
    {
        EnsureDirectory(dataFolder);
        QTemporaryDir unpacked(dataFolder + QStringLiteral(".restore-XXXXXX"));
        const QString schoolFolder = dataFolder + name;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            if (unpacked.isValid() && (!progress || progress(0, 1))) {
                reader->ExtractAll(unpacked.path());
                reader.reset();
                const QString fresh = unpacked.path() + QLatin1Char('/') + name;
                if (QFileInfo(fresh).isDir() && (!progress || progress(1, 1))) {
                    QString oldFolder;
                    bool moved = true;
                    if (QFileInfo::exists(schoolFolder)) {
                        oldFolder = schoolFolder + QStringLiteral("_Alt_") +
                                    TimeStamp(CurrentClock().Now(), QStringLiteral("yyyyMMdd_HHmm"));
                        moved = !QFileInfo::exists(oldFolder) && QDir().rename(schoolFolder, oldFolder);
                    }
                    if (moved) {
                        done = QDir().rename(fresh, schoolFolder);
                        if (!done && !oldFolder.isEmpty()) QDir().rename(oldFolder, schoolFolder);
                    }
                }
            }
        } catch (const std::exception&) {
            done = false;
        }
        QApplication::restoreOverrideCursor();
    }
    // 10.
    ShowRestoreResult(prog, done, dataFolder);
    return done;
}

// ---- the backup dialog ------------------------------------------------------------

TfrmQVDirBackupZIP::TfrmQVDirBackupZIP(TQVProg& prog, QWidget* parent)
    : QDialog(parent), prog_(prog), ui_(std::make_unique<Ui::TfrmQVDirBackupZIP>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("TfrmQVDirBackupZIP"));
    ShowProgress(false);
    connect(ui_->btBackup, &QPushButton::clicked, this, [this] { btBackupClick(); });
    connect(ui_->btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] { accept(); });
}

TfrmQVDirBackupZIP::~TfrmQVDirBackupZIP() = default;

bool TfrmQVDirBackupZIP::Execute() {
    cancel_ = false;
    setWindowTitle(QStringLiteral(" ") + prog_.ProductName + QStringLiteral(" - Datensicherung"));
    ui_->lbDataBaseName->setText(DatabaseName);
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

void TfrmQVDirBackupZIP::ShowProgress(bool running) {
    ui_->lbFortschritt->setVisible(running);
    ui_->gOverallS->setVisible(running);
    ui_->gFileS->setVisible(running);
    ui_->btCancel->setVisible(running);
    ui_->btBackup->setEnabled(!running);
    ui_->btnOK->setEnabled(!running);
}

bool TfrmQVDirBackupZIP::Progress(int done, int total) {
    const int percent = total > 0 ? static_cast<int>(std::lround(100.0 * done / total)) : 100;
    ui_->gOverallS->setValue(percent);
    ui_->gFileS->setValue(percent);
    QCoreApplication::processEvents();
    return !cancel_;
}

void TfrmQVDirBackupZIP::btBackupClick() {
    // 1.-2.
    backupFolder_ = prog_.BackupFolder();
    if (backupFolder_.isEmpty() || !QFileInfo(backupFolder_).isDir())
        backupFolder_ = WithTrailingBackslash(BaseFolder) + QStringLiteral("Backup/");
    EnsureDirectory(backupFolder_);
    cancel_ = false;
    storedCount_ = 0;
    // 3.
    FileDialogSpec save;
    save.caption = QStringLiteral("QVS Sicherungsdatei speichern unter");
    save.folder = backupFolder_ + ProposedZipBackupName(prog_.FilePrefix, DatabaseName, CurrentClock().Now());
    save.defaultSuffix = QStringLiteral("zip");
    save.filter = QStringLiteral("QVS Sicherungsdatei (*.zip)");
    const QString target = Ui().SaveFileName(save);
    if (target.isEmpty()) return;
    backupFileName_ = target;
    // 4.-8.
    SaveOpenSchoolBeforeBackup();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowProgress(true);
    const ZipBackupResult result = WriteZipBackup(BaseFolder, DatabaseName, ArchiveComment, target, false,
                                                  [this](int done, int total) { return Progress(done, total); });
    ShowProgress(false);
    QApplication::restoreOverrideCursor();
    storedCount_ = result.fileCount;
    // 9.-10.
    ShowZipBackupResult(prog_, result, target);
    accept();
}

bool ZipBackupServices::TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                                   const QString& archiveComment) {
    TfrmQVDirBackupZIP form(prog_);
    form.ArchiveComment = archiveComment;
    form.BaseFolder = dataFolder;
    form.DatabaseName = databaseName;
    return form.Execute();
}

// ---- installation ------------------------------------------------------------------------

namespace {
TdmData* installedAdmin = nullptr;
}  // namespace

void InstallBackupServices(TdmData& dm) {
    InstallDatabaseAdmin(dm);
    installedAdmin = &dm;
}

void UninstallBackupServices() {
    if (installedAdmin != nullptr) installedAdmin->DatabaseAdminDialog = nullptr;
    installedAdmin = nullptr;
}

void InstallBackupCommands(TMainCommands& commands, TdmData& dm, QWidget*) {
    for (const char* name : {"btDatensicherung", "mnuDatensicherung"})
        commands.Register(QString::fromLatin1(name), [&dm] { dm.RunDatabaseAdmin(); });
}

}  // namespace kx

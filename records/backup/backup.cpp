/*
 * Writes a school's folder into a ZIP backup and brings schools back from ZIP files or from the
 * database engine's own backup files. Work is done beside the goal and moved into place last: a
 * backup grows as a ".part" file and is renamed once complete, a restore fills a temporary folder
 * inside the data folder, has its tables checked there and is then swapped in by renaming. An
 * existing school of the same name is kept under a new name. The end of the code hooks the ZIP
 * backup and the database administration into the rest of the program.
 */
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
#include <cstdint>
#include <limits>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/helpers/file_helpers.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/helpers/text_helpers.h"
#include "core/program/qvprog.h"
#include "core/seams/main_commands.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "platform/text/cp1252_codec.h"
#include "records/school_db/school_tables.h"
#include "platform/archive/zip_archive.h"
#include "platform/system/clock.h"
#include "platform/system/desktop.h"
#include "platform/ui/user_interface.h"
#include "records/backup/frm_qv_dir_backup_zip.h"
#include "records/backup/frm_qvdb_backup.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_names.h"

namespace kx {

namespace {

// With "yyyyMMdd_HHmm" the stamps sort by time as plain text but are only exact to the minute, so
// two made within one minute are equal.
QString TimeStamp(double now, const QString& format) { return FromDateTimeValue(now).toString(format); }

// The files of the school folder, mask by mask in the fixed order; names
// relative to the school folder. Links are neither stored nor followed.
QStringList CollectBackupFiles(const QString& schoolFolder) {
    // A missing school folder gives an empty list, which WriteZipBackup turns into an incomplete
    // result.
    QStringList files;
    const QDir root(schoolFolder);
    if (!root.exists()) return files;
    for (const QString& mask : BackupFileMasks()) {
        QStringList found;
        // Without QDir::CaseSensitive the masks ignore case, so "SCHUELER.DAT" is found by
        // "*.dat". Subfolders are searched as well.
        QDirIterator it(schoolFolder, {mask}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = root.relativeFilePath(path);
            // A file that matches more than one mask is listed once, under the first of them; a
            // second copy would put the same entry into the archive twice.
            if (!files.contains(relative) && !found.contains(relative)) found << relative;
        }
        // The iterator promises no order, so each mask's files are sorted to give the archive a
        // stable one.
        found.sort();
        files << found;
    }
    return files;
}

// A file that does not exist is no error and gives true. With the error code passed in, a failure
// is reported by the result and not thrown.
bool RemoveFile(const QString& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path.toStdString()), ec);
    return !ec;
}

void ShowUnusableArchive(const TQVProg& prog) {
    Ui().MessageBox(QStringLiteral("Die ausgewählte Sicherungsdatei enthält keine verwendbaren Daten."),
                    prog.ProductName, UiIcon::Warning);
}

void ShowRestoreResult(const TQVProg& prog, bool done, const QString& dataFolder, const QString& cause) {
    TaskDialogSpec spec;
    spec.title = prog.ProductName;
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    // A restore the user cancelled arrives here with done false and an empty cause; the paragraph
    // with the cause is then left out.
    if (!done) {
        spec.instruction = QStringLiteral("Wiederherstellung abgebrochen");
        spec.content = QStringLiteral(
            "Die Datensicherung wurde nicht vollständig wiederhergstellt und kann nicht verwendet werden.");
        // The content is HTML. The cause is escaped first and its line breaks are turned into tags
        // afterwards; the other way round the tags themselves would be escaped.
        if (!cause.isEmpty())
            spec.content += QStringLiteral("<br><br>Ursache:<br>") + cause.toHtmlEscaped().replace(
                                QLatin1Char('\n'), QStringLiteral("<br>"));
        spec.content += QStringLiteral("<br><br>Die vorhandene Datenbank wurde nicht verändert.");
    } else {
        spec.instruction = QStringLiteral("Wiederherstellung durchgeführt");
        spec.content = QStringLiteral(
                           "Dateien wurden aus der ausgewählten Sicherungsdatei eingelesen und die betreffende "
                           "Datenbank im aktuellen Datenordner wiederhergestellt.<br><br>Über <i>Datei>Schule "
                           "öffnen</i> können Sie jetzt die Datenbank auswählen und öffnen.<br><br>Datenordner:"
                           "<br><br>") +
                       dataFolder;
    }
    Ui().TaskDialog(spec);
}

// The school folder all entries of the archive lie in, or empty (with the
// reason) when an entry is unsafe or lies elsewhere.
QString ArchiveSchoolName(const ZipReader& reader, QString* why) {
    const QList<ZipEntryInfo> entries = reader.Entries();
    // An empty result with *why untouched means "no usable data"; with *why filled the caller
    // shows that reason instead.
    if (entries.isEmpty()) return {};
    const QStringList refusals = reader.Refusals();
    if (!refusals.isEmpty()) {
        *why = refusals.first();
        return {};
    }
    // The first entry decides the name: "Schule1/schueler.dat" gives "Schule1", and the other
    // entries are then measured against it.
    const QString first = SafeEntryPath(entries.first().name);
    const QString name = first.section(QLatin1Char('/'), 0, 0);
    if (name.isEmpty()) return {};
    for (const ZipEntryInfo& entry : entries) {
        const QString path = SafeEntryPath(entry.name);
        // The slash belongs to the comparison: with the name "Schule1" an entry "Schule10/x.dat"
        // would otherwise pass as lying in the same folder.
        if (!path.startsWith(name + QLatin1Char('/'))) {
            *why = entry.name + QStringLiteral(": außerhalb des Ordners ") + name;
            return {};
        }
    }
    return name;
}

// A school name of a backup that the data folder cannot take (school_names.h);
// nothing has changed when this is shown.
void ShowRefusedSchoolName(const TQVProg& prog, const QString& name, const QString& refusal) {
    Ui().MessageBox(QStringLiteral("Die Datenbank \"%1\" der Sicherungsdatei wird nicht wiederhergestellt:\n\n")
                            .arg(name) +
                        refusal + QStringLiteral("\n\nDer Datenordner bleibt unverändert."),
                    prog.ProductName, UiIcon::Error);
}

// The cause of a failed restore, shown with the result.
QString Cause(const std::exception& e) { return Cp1252ToQString(e.what()); }

// Checks a restored school folder in a session of its own that holds the
// table passwords known to the program; empty when the tables are sound,
// else the faults. The session is gone (and with it every file handle on
// the folder) when this returns.
QString CheckRestoredTables(const TQVProg& prog, const QString& folder) {
    // Declared outside the inner block so that the faults outlive the session that found them.
    std::vector<SchoolTableFault> faults;
    {
        kxdb::TKXDBSession session;
        session.SetSessionName("Wiederherstellung");
        session.SetActive(true);
        const SchoolPasswordSettings& pw = SchoolPasswords();
        // The passwords are added before the checks open tables. Tables may carry the plain table
        // password or the one with the suffix, and the program's own database password is added
        // when it is set.
        session.AddPassword(pw.tablePassword);
        session.AddPassword(pw.tablePassword + pw.firstSuffix);
        if (!prog.DatabasePassword.isEmpty()) session.AddPassword(QStringToCp1252(prog.DatabasePassword));
        SchoolDatabaseContext context;
        context.session = &session;
        faults = CheckSchoolTables(context, folder);
        // A table of another program under a school table's name would
        // only show when the restored school is opened.
        for (SchoolTableFault& fault : CheckSchoolTableLayouts(context, folder)) {
            // A table the first check has already faulted is not added again by the layout check,
            // so the first cause is the one the user reads.
            const bool known = std::any_of(faults.begin(), faults.end(),
                                           [&](const SchoolTableFault& f) { return f.table == fault.table; });
            if (!known) faults.push_back(std::move(fault));
        }
    }
    return DescribeSchoolTableFaults(faults);
}

// Moves the restored folder fresh to schoolFolder. An existing school
// folder is first renamed to "<name>_Alt_<stamp>" (a free name: "_2", "_3"
// ... appended when needed) and renamed back when the move fails. Empty on
// success, else the cause; the school folder is then as it was.
QString SwapInRestoredSchool(const QString& fresh, const QString& schoolFolder) {
    // What the program's sessions keep on the old folder (its lock file
    // among it) is let go first: it would stay bound to the renamed folder
    // and leave the restored school without its lock file, read-only.
    ReleaseSchoolFolder(schoolFolder);
    // Stays empty when there is no school of this name; further down that means there is nothing
    // to rename back.
    QString oldFolder;
    // exists() follows links and reports a link with a missing target as absent, though its name
    // is taken; isSymLink catches that case.
    if (QFileInfo::exists(schoolFolder) || QFileInfo(schoolFolder).isSymLink()) {
        const QString base =
            schoolFolder + QStringLiteral("_Alt_") + TimeStamp(CurrentClock().Now(), QStringLiteral("yyyyMMdd_HHmm"));
        oldFolder = base;
        // If "X_Alt_<stamp>" is taken, "X_Alt_<stamp>_2" is tried, then "_3" and so on until a
        // name is free. A second restore within the same minute needs this.
        for (int n = 2; QFileInfo::exists(oldFolder) || QFileInfo(oldFolder).isSymLink(); ++n)
            oldFolder = base + QLatin1Char('_') + QString::number(n);
        // When this rename fails nothing has been moved yet; the fresh copy still lies in the
        // caller's working folder and goes with it.
        if (!QDir().rename(schoolFolder, oldFolder))
            return QStringLiteral("Der vorhandene Ordner %1 kann nicht umbenannt werden (wird er noch verwendet?)")
                .arg(QDir::toNativeSeparators(schoolFolder));
    }
    // Both callers keep fresh in a working folder inside the data folder, so this is a rename
    // beside the goal and not a copy that could stop halfway.
    if (QDir().rename(fresh, schoolFolder)) return {};
    if (!oldFolder.isEmpty()) QDir().rename(oldFolder, schoolFolder);
    return QStringLiteral("Die wiederhergestellte Datenbank kann nicht nach %1 verschoben werden")
        .arg(QDir::toNativeSeparators(schoolFolder));
}

// What the restore's question says happens to a school of the same name:
// it is kept under the name SwapInRestoredSchool gives it, and the program
// still offers it as a school.
QString KeptSchoolText(const QString& name) {
    const QString kept =
        name + QStringLiteral("_Alt_") + TimeStamp(CurrentClock().Now(), QStringLiteral("yyyyMMdd_HHmm"));
    return QStringLiteral("Falls im Datenordner bereits eine Datenbank mit dem gleichen Namen vorhanden ist, wird "
                          "sie nicht gelöscht: Sie wird in <B>") +
           kept.toHtmlEscaped() +
           QStringLiteral("</B> umbenannt und bleibt unter diesem Namen im Datenordner erhalten (auch unter "
                          "<i>Datei>Schule öffnen</i>). An ihre Stelle tritt die Datenbank aus der "
                          "Sicherungsdatei.");
}

// The pupil table's data file among the entries below the school folder.
bool HasPupilTable(const ZipReader& reader, const QString& name) {
    // The file must lie directly in the school folder: "Schule1/Schueler.DAT" counts,
    // "Schule1/Backup/schueler.dat" does not.
    const QString wanted = name + QStringLiteral("/schueler.dat");
    for (const ZipEntryInfo& entry : reader.Entries())
        if (!entry.isFolder && SafeEntryPath(entry.name).compare(wanted, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// One set of limits for the whole process, created on first use; RestoreLimits hands out a
// reference to it.
RestoreSettings& RestoreSettingsStore() {
    static RestoreSettings settings;
    return settings;
}

}  // namespace

const RestoreSettings& RestoreLimits() { return RestoreSettingsStore(); }

// Holds from the next UnpackedSizeLimit call on, and shows through references got earlier from
// RestoreLimits.
void SetRestoreLimits(const RestoreSettings& settings) { RestoreSettingsStore() = settings; }

// The limit grows with the archive but does not fall below minimumBytes. With sizeFactor 10 and
// minimumBytes 1000, an archive of 50 bytes may unpack to 1000 bytes and one of 300 bytes to 3000.
std::uint64_t UnpackedSizeLimit(std::uint64_t archiveBytes) {
    const RestoreSettings& s = RestoreLimits();
    const std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
    // Dividing first finds an overflow before it happens; the product then stays at the largest
    // value. The test for 0 keeps the division legal, and a factor of 0 leaves minimumBytes alone
    // as the limit.
    const std::uint64_t scaled =
        s.sizeFactor != 0 && archiveBytes > cap / s.sizeFactor ? cap : archiveBytes * s.sizeFactor;
    return std::max(scaled, s.minimumBytes);
}

// This list decides what a ZIP backup contains: a file in the school folder whose ending is not
// named here is left out without notice. A new kind of school file must be added. The order of the
// masks is also the order of the files in the archive.
const QStringList& BackupFileMasks() {
    static const QStringList masks = {
        QStringLiteral("*.dat"), QStringLiteral("*.blb"), QStringLiteral("*.idx"), QStringLiteral("*.xml"),
        QStringLiteral("*.ini"), QStringLiteral("*.kxr"), QStringLiteral("*.frm"), QStringLiteral("*.doc"),
        QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.wmf"), QStringLiteral("*.txt"),
        QStringLiteral("*.rtf"), QStringLiteral("*.tbs"), QStringLiteral("*.xqv"), QStringLiteral("*.wjz"),
        QStringLiteral("*.wjl"), QStringLiteral("*.wjk"), QStringLiteral("*.pdf")};
    return masks;
}

// The prefix "A_" and the database "Schule1" give "A_Schule1_<stamp>.zip". This is a proposal for
// the save dialog; the user may change it.
QString ProposedZipBackupName(const QString& filePrefix, const QString& databaseName, double now) {
    return filePrefix + databaseName + QLatin1Char('_') + TimeStamp(now, QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".zip");
}

// The configured folder counts only when it exists. The fallback below the data folder may still
// be missing; BackupDatabaseToZip creates it before the dialog opens.
QString ZipBackupFolder(const TQVProg& prog) {
    const QString folder = prog.BackupFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return WithTrailingBackslash(folder);
    return WithTrailingBackslash(prog.GetDataFolder()) + QStringLiteral("Backup/");
}

ZipBackupResult WriteZipBackup(const QString& dataFolder, const QString& databaseName, const QString& comment,
                               const QString& targetFile, bool testArchive, const ZipBackupProgress& progress) {
    // completed is set at the very end, so each earlier return, be it a cancel, an empty folder, a
    // damaged archive or an error, reports an unfinished backup.
    ZipBackupResult result;
    const QString schoolFolder = WithTrailingBackslash(dataFolder) + databaseName;
    const QString partFile = targetFile + QStringLiteral(".part");
    // Clears away a part file that an interrupted earlier run may have left.
    RemoveFile(partFile);
    int stored = 0;
    try {
        const QStringList files = CollectBackupFiles(schoolFolder);
        const int total = static_cast<int>(files.size());
        {
            // The writer lives in a block of its own, so that it is gone before the archive is
            // opened for the test and renamed.
            ZipWriter writer(partFile);
            writer.SetComment(comment);
            for (const QString& relative : files) {
                // Asked before each file with the number stored so far; false cancels. An empty
                // progress function means the backup cannot be cancelled.
                if (progress && !progress(stored, total)) return result;  // the writer discards the archive
                const QString source = schoolFolder + QLatin1Char('/') + relative;
                // A file listed a moment ago may have disappeared since; it is passed over and not
                // counted, so stored can stay below total.
                if (!QFileInfo::exists(source)) continue;
                writer.AddFile(databaseName + QLatin1Char('/') + relative, source);
                ++stored;
            }
            // The last chance to cancel, and the call that reports the final count.
            if (progress && !progress(stored, total)) return result;
            // Without a single file no archive is kept, and error stays empty.
            if (stored == 0) return result;
            // Closing makes the archive final; the returns above leave the block without it and so
            // give the archive up.
            writer.Close();
        }
        if (testArchive) {
            ZipReader reader(partFile);
            if (!reader.Test()) {
                // Kept apart from error because BackupDatabaseToZip shows a message of its own for
                // a damaged archive.
                result.damaged = true;
                RemoveFile(partFile);
                return result;
            }
        }
        // Until this rename an older backup of the same name is untouched, and the rename replaces
        // it. The target name thus never stands for a half-written archive.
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

// Shown after success and failure alike. The text is HTML, and the success text takes name and
// folder from targetFile, which by then exists.
void ShowZipBackupResult(const TQVProg& prog, const ZipBackupResult& result, const QString& targetFile) {
    TaskDialogSpec spec;
    spec.title = prog.ProductName;
    spec.commonButtons = ubOk;
    // One text serves a cancel, an empty school folder, a damaged archive and a write error.
    if (!result.completed) {
        spec.icon = UiIcon::Warning;
        spec.instruction = QStringLiteral("Fehler: Datensicherung abgebrochen");
        spec.content = QStringLiteral(
            "Die Datensicherung wurde abgebrochen. Es wurde keine vollständige Sicherungsdatei erstellt.<br><br>Bitte "
            "wiederholen Sie den Vorgang oder öffnen Sie den Datenordner im Dateimanager und sichern Sie die "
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

// Returns true only when the archive was written, tested and given its final name. Cancelling the
// file dialog returns before the open school is saved and without a result message.
bool BackupDatabaseToZip(TQVProg& prog, const ZipBackupProgress& progress) {
    // 1.
    const QString folder = ZipBackupFolder(prog);
    EnsureDirectory(folder);
    // 3.
    FileDialogSpec save;
    save.caption = QStringLiteral("Sicherungsdatei speichern unter");
    // The spec's folder carries the proposed file name as well, so the dialog opens with the name
    // filled in.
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
        // The product tag becomes the archive's comment. RestoreDatabaseFromZip compares it with
        // the running program's tag and refuses archives with another one, so the two places must
        // use the same value.
        result = WriteZipBackup(dataFolder, prog.DatabaseName, prog.ProductTag, target, true, progress);
    } catch (...) {
        // WriteZipBackup turns standard exceptions raised while it writes into result.error;
        // whatever else gets out passes here, and the wait window must not stay open behind it.
        prog.HideWaitInfo();
        throw;
    }
    prog.HideWaitInfo();
    if (result.damaged)
        Ui().MessageBox(QStringLiteral("Die Sicherungsdatei enthält fehlerhafte Dateien"), prog.ProductName,
                        UiIcon::Error);
    // 9.-10.
    ShowZipBackupResult(prog, result, target);
    // The failure text advises copying the files by hand; after the admin password the data folder
    // is opened for that.
    if (!result.completed && prog.CheckAdminPassword()) Desktop().OpenUrl(QUrl::fromLocalFile(dataFolder));
    return result.completed;
}

// Restores in the order choose, inspect, ask, unpack, check, swap. The data folder is not written
// to before the user has agreed and the archive's comment has been compared. True means that the
// school now lies in the data folder; a refusal, a cancel and a failure all give false.
bool RestoreDatabaseFromZip(TQVProg& prog, const ZipBackupProgress& progress) {
    // 1.
    if (!prog.CheckAdminPassword()) return false;
    const QString dataFolder = WithTrailingBackslash(prog.GetDataFolder());
    // 2.
    QString folder = prog.BackupFolder();
    // These are just starting points for the file dialog, so the last one, "_Backup/", is taken
    // without checking that it exists.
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
    // Held by pointer so that the archive can be closed right after unpacking, before the tables
    // are checked.
    std::unique_ptr<ZipReader> reader;
    try {
        reader = std::make_unique<ZipReader>(file);
    } catch (const ZipError&) {
        ShowUnusableArchive(prog);
        return false;
    }
    QString why;
    QString name = ArchiveSchoolName(*reader, &why);
    // Without the pupil table (only folders, say, or only "Backup/") the
    // archive holds no school.
    if (!name.isEmpty() && !HasPupilTable(*reader, name)) name.clear();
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
    // The name follows the rules of a new school; a school of exactly this
    // name is replaced.
    if (const QString refusal = SchoolNameRefusal(dataFolder, name, SchoolNameUse::Restore); !refusal.isEmpty()) {
        ShowRefusedSchoolName(prog, name, refusal);
        return false;
    }
    // The unpacked size is checked against the limit before anything is
    // written (the sizes the archive states; the extraction holds every
    // entry to its stated size).
    {
        // The sum stops at the largest 64-bit value. Plain addition would wrap round on huge
        // stated sizes and could end as a small number below the limit.
        std::uint64_t unpacked = 0;
        for (const ZipEntryInfo& entry : reader->Entries())
            unpacked = entry.size > std::numeric_limits<std::uint64_t>::max() - unpacked
                           ? std::numeric_limits<std::uint64_t>::max()
                           : unpacked + entry.size;
        const std::uint64_t limit = UnpackedSizeLimit(static_cast<std::uint64_t>(QFileInfo(file).size()));
        if (unpacked > limit) {
            // Rounds up to whole megabytes: 1 byte shows as 1, 1048576 bytes as 1 and 1048577
            // bytes as 2.
            const auto mb = [](std::uint64_t bytes) { return QString::number((bytes + (1u << 20) - 1) >> 20); };
            Ui().MessageBox(QStringLiteral("Die ausgewählte Sicherungsdatei wird nicht wiederhergestellt: entpackt "
                                           "wäre sie %1 MB groß, erlaubt sind höchstens %2 MB.")
                                .arg(mb(unpacked), mb(limit)),
                            prog.ProductName, UiIcon::Error);
            return false;
        }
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
                  KeptSchoolText(name);
    ask.buttons = {{100, QStringLiteral("Datenbank wiederherstellen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    // The default button is the cancelling one, and any answer other than 100 ends the restore,
    // closing the question included.
    ask.defaultButton = 101;
    if (Ui().TaskDialog(ask) != 100) return false;
    // 7.
    if (reader->Comment() != prog.ProductTag) {
        // The comment must equal the product tag BackupDatabaseToZip writes; a ZIP file packed by
        // other means is refused here although it can be read and holds a pupil table.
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
    // 8.-9. Unpacked beside the school folder first and checked there; the
    // old folder is renamed only once the new one opens and verifies.
    bool done = false;
    // While done is false an empty cause stands for a cancel and a filled one for a failure.
    QString cause;
    {
        EnsureDirectory(dataFolder);
        // Lies inside the data folder so that the checked school can be renamed into place on the
        // same file system. The folder is removed at the end of this block with whatever is left
        // in it, after a failure the rejected copy.
        QTemporaryDir unpacked(dataFolder + QStringLiteral(".restore-XXXXXX"));
        const QString schoolFolder = dataFolder + name;
        // The cursor is set and restored around the try block; a standard exception is caught in
        // between, so the restore below is still reached.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            if (!unpacked.isValid()) {
                cause = QStringLiteral("Im Datenordner kann kein Arbeitsordner angelegt werden");
            } else if (!progress || progress(0, 1)) {
                reader->ExtractAll(unpacked.path());
                // Closes the archive; nothing after this point may use reader.
                reader.reset();
                const QString fresh = unpacked.path() + QLatin1Char('/') + name;
                // Checked while still in the working folder: a faulty copy ends here, and the
                // present school has not been touched.
                cause = CheckRestoredTables(prog, fresh);
                // The second call of progress is the last point at which the user can cancel,
                // since the swap follows at once.
                if (cause.isEmpty() && (!progress || progress(1, 1))) {
                    cause = SwapInRestoredSchool(fresh, schoolFolder);
                    done = cause.isEmpty();
                }
            }
        } catch (const std::exception& e) {
            cause = Cause(e);
            done = false;
        }
        QApplication::restoreOverrideCursor();
    }
    // 10.
    ShowRestoreResult(prog, done, dataFolder, cause);
    return done;
}

// Restores from the engine's own backup format, which RestoreDatabaseFromZip hands over for the
// suffix "bkp". The same database component is used twice: first to read the backup's description
// and table list, then, pointed at another folder, to restore. It must be closed in between. Name
// rules, question, check and swap match the ZIP restore.
bool RestoreSchoolDatabase(TQVProg& prog, const QString& fileName) {
    // 1.
    if (!QFileInfo(fileName).isFile()) return false;
    const QString dataFolder = WithTrailingBackslash(prog.GetDataFolder());
    // 2.
    kxdb::TKXDBDatabase db(nullptr);
    std::string description;
    double created = 0;
    std::vector<std::string> tables;
    // Stays false when the component throws as well as when it reports failure, so both end in the
    // same message.
    bool readable = false;
    // The information is read in a private folder, so that nothing lands in
    // the data folder before the user agreed.
    QTemporaryDir infoFolder;
    try {
        db.SetDatabaseName("DBRestore");
        db.SetDirectory(infoFolder.path().toStdString());
        db.Open();
        readable = db.GetBackupInfo(fileName.toStdString(), description, created, tables);
        db.Close();
    } catch (const std::exception&) {
        readable = false;
    }
    if (!readable) {
        // The failed attempt may have left the database open; an error while closing it adds
        // nothing to what the user is told next.
        try {
            db.Close();
        } catch (const std::exception&) {
        }
        Ui().MessageBox(QStringLiteral("Die ausgewählte Datensicherung enthält keine verwendbaren Daten"),
                        prog.ProductName, UiIcon::Warning);
        return false;
    }
    // A backup without the pupil table holds no school.
    if (std::none_of(tables.begin(), tables.end(), [](const std::string& t) {
            // The table list comes from the backup, where the name may be written in any case.
            return QString::fromLatin1(t.c_str()).compare(QStringLiteral("schueler"), Qt::CaseInsensitive) == 0;
        })) {
        Ui().MessageBox(QStringLiteral("Die ausgewählte Datensicherung enthält keine verwendbaren Daten"),
                        prog.ProductName, UiIcon::Warning);
        return false;
    }
    // 3. The name comes from the file: it stays one plain folder name inside
    // the data folder.
    QString name = MakeSafeFileName(ExtractField(QString::fromStdString(description), QLatin1Char('#'), 1).trimmed(),
                                    false);
    // A name that is empty, a dot name or contains a separator would not lead to a folder of its
    // own: ".." would point to the parent of the data folder. The fixed name is used instead and
    // still has to pass the name rules below.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        name = QStringLiteral("Wiederherstellung");
    if (const QString refusal = SchoolNameRefusal(dataFolder, name, SchoolNameUse::Restore); !refusal.isEmpty()) {
        ShowRefusedSchoolName(prog, name, refusal);
        return false;
    }
    const QString schoolFolder = dataFolder + name;
    // The user agrees first; an existing folder is kept under another name.
    TaskDialogSpec ask;
    ask.title = prog.ProductName;
    ask.icon = UiIcon::Warning;
    ask.instruction = QStringLiteral("Datenbank aus Sicherungsdatei wiederherstellen?");
    ask.content = QStringLiteral("Die ausgewählte Sicherungsdatei \"") + fileName +
                  QStringLiteral("\" enthält die Datenbank mit dem Namen:<BR><BR><B>") + name +
                  QStringLiteral("</B><BR><BR>Möchten Sie diese Datenbank im aktuellen Datenordner "
                                 "wiederherstellen?<BR><BR><B>") +
                  dataFolder + QStringLiteral("</B><BR><BR>") + KeptSchoolText(name);
    ask.buttons = {{100, QStringLiteral("Datenbank wiederherstellen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    // Cancelling is the default here too; the ids 100 and 101 mean the same as in the ZIP restore.
    ask.defaultButton = 101;
    if (Ui().TaskDialog(ask) != 100) return false;
    // 4. Restored into a working folder beside the school, checked there,
    // and only then moved into place; a failure leaves the school as it was.
    bool ok = false;
    QString cause;
    prog.ShowWaitInfo(QStringLiteral("Wiederherstellung der Datenbank"));
    {
        QTemporaryDir work(dataFolder + QStringLiteral(".restore-XXXXXX"));
        // The subfolder carries the school's name, so it can be moved as a whole while the working
        // folder around it stays behind to be removed.
        const QString fresh = work.path() + QLatin1Char('/') + name;
        try {
            if (!work.isValid() || !EnsureDirectory(fresh)) {
                cause = QStringLiteral("Im Datenordner kann kein Arbeitsordner angelegt werden");
            } else {
                // db was closed after reading the information, so it can be given the new folder
                // and opened again.
                db.SetDirectory(fresh.toStdString());
                db.Open();
                // Restores the tables GetBackupInfo listed, which is the complete list of the
                // backup. False without an exception is given a cause of its own, because the
                // message below shows it.
                ok = db.Restore(fileName.toStdString(), tables);
                if (!ok) cause = QStringLiteral("Die Sicherungsdatei ist beschädigt oder unvollständig");
            }
        } catch (const std::exception& e) {
            ok = false;
            cause = Cause(e);
        }
        // Closed whether or not the restore worked, and before check and swap: the check opens the
        // tables in its own session, and the folder is about to be renamed.
        try {
            db.Close();
        } catch (const std::exception&) {
        }
        if (ok) {
            cause = CheckRestoredTables(prog, fresh);
            if (cause.isEmpty()) cause = SwapInRestoredSchool(fresh, schoolFolder);
            // From here on the cause decides: a fault found in the tables or a failed swap turns a
            // successful restore into a failure.
            ok = cause.isEmpty();
        }
    }
    prog.HideWaitInfo();
    // Success is reported by the return value alone; here, unlike after a ZIP restore, no message
    // follows it.
    if (!ok)
        Ui().MessageBox(QStringLiteral("Fehler beim Wiederherstellen der Datenbank\n\n") + cause +
                            QStringLiteral("\n\nDie vorhandene Datenbank wurde nicht verändert."),
                        prog.ProductName, UiIcon::Error);
    return ok;
}

bool ZipBackupServices::TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                                   const QString& archiveComment) {
    // The form is told what to back up through its fields, which must be set before Execute runs
    // it.
    TfrmQVDirBackupZIP form(prog_);
    form.ArchiveComment = archiveComment;
    form.BaseFolder = dataFolder;
    form.DatabaseName = databaseName;
    return form.Execute();
}

bool ZipBackupServices::SchoolYearBackup_Execute(const QString& dataFolder, const QString& databaseName,
                                                 const QString& archiveComment) {
    TfrmQVDirBackupZIP form(prog_);
    form.ArchiveComment = archiveComment;
    form.BaseFolder = dataFolder;
    form.DatabaseName = databaseName;
    // The one difference from the ordinary backup above: the form is told that the occasion is the
    // change of school year.
    form.SetOccasion(TfrmQVDirBackupZIP::Occasion::SchoolYear);
    return form.Execute();
}

// ---- installation ----------------------------------------------------------------

namespace {

// The ZIP backup services while InstallBackupServices keeps them installed,
// and the services they took the place of.
struct InstalledBackups {
    // Null while nothing is installed from here; UninstallBackupServices uses that as its test.
    std::unique_ptr<ZipBackupServices> services;
    BackupServices* previous = nullptr;
};

InstalledBackups& Installed() {
    // One shared state for installing and uninstalling, created on first use.
    static InstalledBackups installed;
    return installed;
}

}  // namespace

// Can be called repeatedly. The administration dialog is set in any case, even when other backup
// services stay in charge.
void InstallBackupServices(TdmData& dm) {
    dm.DatabaseAdminDialog = [](TdmData& module) { ShowDatabaseAdmin(module); };
    // Without this a second call would find the services of the first one as "previous", take them
    // for someone else's and give up its own.
    UninstallBackupServices();
    // The ZIP backup takes the place of the stand-in; backup services that
    // were installed before (a test's, say) stay in charge.
    InstalledBackups& installed = Installed();
    installed.services = std::make_unique<ZipBackupServices>(dm.Prog());
    // The services are put in place first, because the call that sets them is also the one that
    // tells what was there before.
    installed.previous = SetBackupServices(installed.services.get());
    if (installed.previous != nullptr) {
        // Others were there first: they are put back before the new object is destroyed, so the
        // program does not keep a pointer to it. The state is then that of nothing installed.
        SetBackupServices(installed.previous);
        installed.services.reset();
        installed.previous = nullptr;
    }
}

void UninstallBackupServices() {
    InstalledBackups& installed = Installed();
    // Makes the call harmless when nothing was installed or other services were left in charge.
    if (!installed.services) return;
    // The pointer is replaced before the services are destroyed; in the other order it would point
    // to a dead object in between.
    SetBackupServices(installed.previous);
    installed.services.reset();
    installed.previous = nullptr;
}

// Both command names run the same action. The handlers hold dm by reference, so the data module
// must live as long as the commands can be called.
void InstallBackupCommands(TMainCommands& commands, TdmData& dm, QWidget* /*window*/) {
    for (const char* name : {"btDatensicherung", "mnuDatensicherung"})
        commands.Register(QString::fromLatin1(name), [&dm] { dm.RunDatabaseAdmin(); });
}

}  // namespace kx

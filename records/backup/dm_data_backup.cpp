// The engine backups of a school: TdmData::BackupSchoolDatabase (before an
// online update) and RestoreSchoolDatabase (the administration's restore of
// a ".bkp" file).
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <exception>
#include <string>
#include <vector>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/helpers/text_helpers.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "records/backup/backup.h"
#include "records/school_db/dm_data.h"

namespace kx {

namespace {

// Writes and restores the engine backups, with the backup's description text as the link between
// the two directions. BackupSchoolDatabase puts the school's name before a "#" in that text, and
// RestoreSchoolDatabase takes the target folder's name from the same place. The backup stores the
// fixed table list below, while the restore uses the list that GetBackupInfo reads from the file.
// Exceptions from the engine are caught around the calls and become a false flag, so a failed
// backup or restore ends in a message box.
const std::vector<std::string>& EngineBackupTables() {
    static const std::vector<std::string> tables = {"Einstellungen", "Schueler", "Zeugnisdaten", "Dokumente",
                                                    "Fehlzeiten"};
    return tables;
}

// The format is Qt's and case matters: "MM" is the month, "mm" the minute. Each call reads the
// clock again, so two stamps of one backup can differ by a minute.
QString Stamp(const QString& format) { return FromDateTimeValue(CurrentClock().Now()).toString(format); }

}  // namespace

// Works without asking the user and returns nothing: a failure shows only as a message box, and
// without a school name it ends silently.
void TdmData::BackupSchoolDatabase() {
    // 1.
    if (Prog().DatabaseName.isEmpty()) return;
    // 2.
    QString folder = WithTrailingBackslash(Prog().BackupFolder());
    if (folder.isEmpty()) folder = WithTrailingBackslash(Prog().GetDataFolder() + QStringLiteral("_Backup"));
    EnsureDirectory(folder);
    // 3.
    if (!QFileInfo(folder).isDir()) {
        // The folder itself is tested after EnsureDirectory, so a path that is really a file also
        // ends here.
        Ui().MessageBox(QStringLiteral("Datenbanksicherung konnte nicht angelegt werden"), Prog().ProductName,
                        UiIcon::Error);
        return;
    }
    SaveOpenSchoolBeforeBackup();
    // For the school "Muster" on 5 March 2024 at 14:07 this gives "KDX1Muster_20240305-1407.bkp".
    const QString file = folder + QStringLiteral("KDX1") + Prog().DatabaseName + QLatin1Char('_') +
                         Stamp(QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral(".bkp");
    // RestoreSchoolDatabase cuts this text at "#" and trims the part before it, so the name must
    // stay first and the separator must not change.
    const QString description = Prog().DatabaseName + QStringLiteral(" # Datenbanksicherung ") +
                                Stamp(QStringLiteral("dd.MM.yyyy HH:mm"));
    Prog().ShowWaitInfo(QStringLiteral("Automatische Datenbanksicherung"));
    bool ok = false;
    try {
        // Without a connection Backup is not called and ok stays false, which leads to the same
        // message as a failed backup.
        ok = DataBase.Connected() &&
             DataBase.Backup(file.toStdString(), description.toStdString(), 9, EngineBackupTables());
    } catch (const std::exception&) {
        ok = false;
    }
    Prog().HideWaitInfo();
    if (!ok)
        Ui().MessageBox(QStringLiteral("Fehler beim Anlegen der Datenbanksicherung"), Prog().ProductName,
                        UiIcon::Error);
}

// The open db object is used twice: first in a temporary folder to read the backup's information,
// then, after the user's consent, in the school folder for the restore itself. False covers
// refusal by the user as well as failure.
bool RestoreSchoolDatabase(TQVProg& prog, const QString& fileName) {
    // 1.
    if (!QFileInfo(fileName).isFile()) return false;
    const QString dataFolder = WithTrailingBackslash(prog.GetDataFolder());
    // 2.
    kxdb::TKXDBDatabase db(nullptr);
    std::string description;
    double created = 0;
    std::vector<std::string> tables;
    bool readable = false;
    // The information is read in a private folder, so that nothing lands in
    // the data folder before the user agreed.
    QTemporaryDir infoFolder;
    try {
        db.SetDatabaseName("DBRestore");
        db.SetDirectory(infoFolder.path().toStdString());
        db.Open();
        // Fills description, which yields the folder name, and tables, which is handed to Restore
        // further down.
        readable = db.GetBackupInfo(fileName.toStdString(), description, created, tables);
        db.Close();
    } catch (const std::exception&) {
        readable = false;
    }
    if (!readable) {
        // An exception may have skipped the Close above, so it is called here again; an error from
        // closing adds nothing to the message that follows.
        try {
            db.Close();
        } catch (const std::exception&) {
        }
        Ui().MessageBox(QStringLiteral("Die ausgewählte Datensicherung enthält keine verwendbaren Daten"),
                        prog.ProductName, UiIcon::Warning);
        return false;
    }
    // 3. The name comes from the file: it stays one plain folder name inside
    // the data folder.
    QString name = MakeSafeFileName(ExtractField(QString::fromStdString(description), QLatin1Char('#'), 1).trimmed(),
                                    false);
    // An empty name or "." would make schoolFolder the data folder itself and ".." its parent, and
    // the rename below would then hit that folder. A separator would lead into another folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        name = QStringLiteral("Wiederherstellung");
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
                  dataFolder +
                  QStringLiteral("</B><BR><BR>Falls im Datenordner bereits eine Datenbank mit dem gleichen Namen "
                                 "vorhanden ist, wird sie in <B>") +
                  name + QStringLiteral("_Alt_...</B> umbenannt.");
    ask.buttons = {{100, QStringLiteral("Datenbank wiederherstellen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    ask.defaultButton = 101;
    // Only button 100 goes on; every other answer counts as a refusal, and nothing in the data
    // folder has changed by then.
    if (Ui().TaskDialog(ask) != 100) return false;
    if (QFileInfo::exists(schoolFolder)) {
        const QString oldFolder = schoolFolder + QStringLiteral("_Alt_") + Stamp(QStringLiteral("yyyyMMdd_HHmm"));
        // "Muster" becomes, say, "Muster_Alt_20240305_1407". The stamp ends at the minute, so a
        // second restore within the same minute can find that name taken; it is then refused and
        // the earlier copy stays untouched.
        if (QFileInfo::exists(oldFolder) || !QDir().rename(schoolFolder, oldFolder)) {
            Ui().MessageBox(QStringLiteral("Fehler beim Wiederherstellen der Datenbank"), prog.ProductName,
                            UiIcon::Error);
            return false;
        }
    }
    // 4.
    bool ok = false;
    prog.ShowWaitInfo(QStringLiteral("Wiederherstellung der Datenbank"));
    try {
        // db was closed after reading the information and is now pointed away from the temporary
        // folder. The school folder has to exist before Open is called.
        db.SetDirectory(schoolFolder.toStdString());
        ok = EnsureDirectory(schoolFolder);
        if (ok) {
            db.Open();
            ok = db.Restore(fileName.toStdString(), tables);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    // Closes after success and failure alike. The separate try keeps an error in Close from
    // skipping HideWaitInfo or changing ok.
    try {
        db.Close();
    } catch (const std::exception&) {
    }
    prog.HideWaitInfo();
    if (!ok)
        Ui().MessageBox(QStringLiteral("Fehler beim Wiederherstellen der Datenbank"), prog.ProductName,
                        UiIcon::Error);
    return ok;
}

}  // namespace kx

// kladdix-admin: the school databases of a data folder from the command line.
//
//   kladdix-admin [-d ORDNER] [-p] BEFEHL [ARGUMENTE]
//
// Commands: create, info, repair, optimise, passwd, sample, admin-password,
// start-password (see Usage()). Passwords are read from standard input
// without echo, never taken from the command line, and never printed.
//
// Exit codes: 0 done; 1 the command failed (the reason on standard error);
// 2 wrong call (the usage on standard error); 3 a repair that could not keep
// every record (the tables and numbers on standard error).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "engine/base/errors.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/archive/zip_archive.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/sample_school.h"
#include "records/school_db/school_names.h"
#include "records/school_db/school_tables.h"

namespace {

// The command methods return kExitOk, kExitFailed or kExitRecordsLost themselves, while kExitUsage
// comes only from main's UsageError handler. Calling scripts can branch on these numbers, which
// the usage text also states, so both have to change together.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRecordsLost = 3;

// A wrong call: the text, then the usage.
struct UsageError {
    // Printed by main behind the program name, followed by the whole usage, and ends with
    // kExitUsage.
    QString text;
};
// A command that could not be done.
struct Failure {
    // Printed by main without the usage. Neither this struct nor UsageError derives from
    // std::exception, so the general handler in main would not take them and each needs a handler
    // of its own.
    QString text;
};

// Writes the text in the locale's encoding by its byte count, so a "%" in a school name or message
// is never read as a format. The flush makes a prompt visible before the read that follows it and
// keeps the order right when both streams go to one terminal.
void Print(FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

void Usage() {
    Print(stderr, QStringLiteral(
        "Aufruf: kladdix-admin [-d ORDNER] [-p] BEFEHL [ARGUMENTE]\n"
        "\n"
        "Befehle:\n"
        "  create NAME [STARTWERT]  neue Schule NAME anlegen; der erste Schüler erhält\n"
        "                           die Nummer STARTWERT (Vorgabe: 1)\n"
        "  info SCHULE              Tabellen, Versionen, Datensätze, Verschlüsselung\n"
        "  repair SCHULE            Tabellen reparieren, auf den aktuellen Stand bringen\n"
        "                           und optimieren\n"
        "  optimise SCHULE          Tabellen kompakt neu schreiben\n"
        "  passwd SCHULE            Datenbankkennwort der Schülertabelle ändern\n"
        "                           (leer: kein eigenes Kennwort)\n"
        "  sample                   die Musterschule in den Datenordner entpacken\n"
        "  admin-password           Administratorkennwort der Installation setzen\n"
        "  start-password           Programmstart-Kennwort der Installation setzen\n"
        "                           (leere Eingabe: kein Kennwort)\n"
        "\n"
        "Optionen:\n"
        "  -d, --datenordner ORDNER  Datenordner (Vorgabe: der des Programms)\n"
        "  -p, --kennwort            das bisherige Datenbankkennwort abfragen\n"
        "\n"
        "Kennwörter werden von der Standardeingabe gelesen, ohne Anzeige.\n"
        "Rückgabewerte: 0 erledigt, 1 fehlgeschlagen, 2 falscher Aufruf,\n"
        "3 repariert, aber nicht alle Datensätze erhalten (welche: auf der Fehlerausgabe).\n"));
}

// Messages of the shared routines go to standard error; nothing is asked.
class ConsoleUiServices : public kx::UiServices {
public:
    // The message is printed and counts as acknowledged, so a shared routine that shows one goes
    // on without waiting.
    int MessageBox(const QString& text, const QString&, kx::UiIcon, unsigned) override {
        Print(stderr, text + QLatin1Char('\n'));
        return kx::mrOk;
    }
    // The question is printed but always answered with no: a shared routine that needs consent
    // does not get it here.
    bool Confirm(const QString& text, const QString&) override {
        Print(stderr, text + QLatin1Char('\n'));
        return false;
    }
    // Only the instruction of the dialog is printed, and the answer is cancel, the counterpart of
    // the no given by Confirm.
    int TaskDialog(const kx::TaskDialogSpec& spec) override {
        Print(stderr, spec.instruction + QLatin1Char('\n'));
        return kx::mrCancel;
    }
    // No password is given to a shared routine that asks. Database passwords come in through
    // PrepareSession instead, so a locked table calls for -p.
    std::optional<QString> AskPassword(const kx::PasswordPromptSpec&) override { return std::nullopt; }
    QString OpenFileName(const kx::FileDialogSpec&) override { return {}; }
    QStringList OpenFileNames(const kx::FileDialogSpec&) override { return {}; }
    QString SaveFileName(const kx::FileDialogSpec&) override { return {}; }
    QString ChooseFolder(const QString&, const QString&) override { return {}; }
    void Beep() override {}
};

// One line from standard input; on a terminal without echo.
QString ReadSecret(const QString& prompt) {
    // Decides between two modes: on a terminal there is a prompt and the echo goes off; piped or
    // redirected input is read as it is, with no prompt.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        Print(stderr, prompt);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo bit is cleared. Line editing stays on, so backspace still works while
        // typing.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH throws away input typed before this moment, so stray keys pressed earlier do
        // not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        // The old settings return before the check for missing input below can throw; otherwise
        // the shell would be left without echo.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the line break is written here to keep the next
        // output off the prompt's line.
        Print(stderr, QStringLiteral("\n"));
    }
    // End of input and an empty line differ: a bare Enter yields an empty password, which callers
    // treat as "none", while input that ends with nothing read is a failure.
    if (!got && line.empty()) throw Failure{QStringLiteral("Keine Eingabe für das Kennwort")};
    // Piped text with Windows line ends leaves a carriage return behind: "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
}

// A new password: on a terminal typed twice.
QString ReadNewSecret(const QString& what) {
    const QString first = ReadSecret(what + QStringLiteral(": "));
    if (isatty(STDIN_FILENO) != 0 && ReadSecret(what + QStringLiteral(" wiederholen: ")) != first)
        throw Failure{QStringLiteral("Die beiden Eingaben stimmen nicht überein; nichts wurde geändert")};
    return first;
}

// A password as the engine's bytes. A character without a Windows-1252 byte
// would silently become another one: such a password is refused.
std::string PasswordBytes(const QString& text) {
    // The report collects what the conversion could not map. The euro sign has a Windows-1252 byte
    // and passes; "Ł" has none, and the password is refused before anything is written.
    kx::Cp1252Report report;
    std::string bytes = kx::QStringToCp1252(text, &report);
    if (!report.Clean())
        throw Failure{QStringLiteral("Das Kennwort enthält Zeichen, die die Datenbank nicht speichern kann (%1); "
                                     "nichts wurde geändert")
                          .arg(report.Describe())};
    return bytes;
}

// The school folder of a name in the data folder. Only a plain folder name
// is taken: no path, no "..".
QString SchoolFolder(const QString& dataFolder, const QString& name) {
    // Both separators are refused on every platform, and a leading dot rules out hidden folders as
    // well. "Schule.2" passes; "../x" and ".alt" are wrong calls and end with exit code 2.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.')))
        throw UsageError{QStringLiteral("Ungültiger Schulname \"%1\": erwartet wird der Name eines Ordners im "
                                        "Datenordner").arg(name)};
    // Only joins the path. Whether the folder must exist or must not is left to ExistingSchool and
    // Create.
    return QDir(dataFolder).filePath(name);
}

QString ExistingSchool(const QString& dataFolder, const QString& name) {
    const QString folder = SchoolFolder(dataFolder, name);
    // Checks for a folder, not for tables in it, so Optimise and ChangePassword still probe for
    // the pupil table. A missing school is a Failure (exit code 1), unlike a malformed name (exit
    // code 2).
    if (!QFileInfo(folder).isDir())
        throw Failure{QStringLiteral("Die Schule \"%1\" gibt es im Datenordner %2 nicht")
                          .arg(name, QDir::toNativeSeparators(dataFolder))};
    return folder;
}

// The table objects take the folder as a std::string in native form; the shared kx routines are
// handed the QString folder itself.
std::string EnginePath(const QString& folder) { return kx::NativePath(folder).toStdString(); }

// Carries out one command on the data folder. Run checks the argument count and picks the method;
// the school commands then resolve the folder, call PrepareSession and hand context_ to the shared
// database routines. context_ points at session_ inside the same object, so a copied or moved
// Admin would leave that pointer aimed at the old one.
class Admin {
public:
    Admin(QString dataFolder, bool askPassword) : dataFolder_(std::move(dataFolder)), askPassword_(askPassword) {}

    int Run(const QStringList& args) {
        // value(0) gives an empty string when there are no arguments, which falls through every
        // comparison to the "Kein Befehl" error at the end.
        const QString command = args.value(0);
        const QStringList rest = args.mid(1);
        // Has to run before rest[0] is read, since indexing an empty list is not allowed. "create
        // A 5 6" leaves three arguments, exceeds the maximum of two and becomes a wrong call.
        auto expect = [&](int min, int max) {
            if (rest.size() < min || rest.size() > max)
                throw UsageError{QStringLiteral("Falsche Zahl von Argumenten für \"%1\"").arg(command)};
        };
        if (command == QLatin1String("create")) {
            expect(1, 2);
            // A missing second argument arrives as an empty string, which Create takes as the
            // default start number 1.
            return Create(rest[0], rest.value(1));
        }
        if (command == QLatin1String("info")) {
            expect(1, 1);
            return Info(rest[0]);
        }
        if (command == QLatin1String("repair")) {
            expect(1, 1);
            return Repair(rest[0]);
        }
        if (command == QLatin1String("optimise") || command == QLatin1String("optimize")) {
            expect(1, 1);
            return Optimise(rest[0]);
        }
        if (command == QLatin1String("passwd")) {
            expect(1, 1);
            return ChangePassword(rest[0]);
        }
        if (command == QLatin1String("sample")) {
            // This command and the two installation passwords do without PrepareSession, so -p has
            // no effect on them and asks nothing.
            expect(0, 0);
            kx::UnpackSampleSchoolInto(dataFolder_);
            Print(stdout, QStringLiteral("Die Musterschule wurde nach %1 entpackt.\n")
                              .arg(QDir::toNativeSeparators(QDir(dataFolder_).filePath(
                                  QString::fromLatin1(kx::kSampleSchoolName)))));
            return kExitOk;
        }
        if (command == QLatin1String("admin-password") || command == QLatin1String("start-password")) {
            expect(0, 0);
            return InstallationPassword(command == QLatin1String("admin-password")
                                            ? kx::InstallationPassword::Admin
                                            : kx::InstallationPassword::ProgramStart);
        }
        if (command.isEmpty()) throw UsageError{QStringLiteral("Kein Befehl angegeben")};
        throw UsageError{QStringLiteral("Unbekannter Befehl \"%1\"").arg(command)};
    }

private:
    // The session of the tool with every password a school table may carry
    // that is known here: the table password and, with -p, the typed
    // database password in its three forms.
    void PrepareSession() {
        // Info and the probes bind their table objects to this session by its name; that is how
        // the passwords added below reach them.
        session_.SetSessionName("Verwaltung");
        session_.SetActive(true);
        const kx::SchoolPasswordSettings& pw = kx::SchoolPasswords();
        session_.AddPassword(pw.tablePassword);
        // A second call would not ask again once a non-empty password has been typed.
        if (askPassword_ && databasePassword_.empty()) {
            const std::string typed = PasswordBytes(ReadSecret(QStringLiteral("Bisheriges Datenbankkennwort: ")));
            // A bare Enter adds nothing and leaves databasePassword_ empty, the same state as
            // without -p.
            if (!typed.empty()) {
                session_.AddPassword(typed);
                session_.AddPassword(typed + pw.firstSuffix);
                session_.AddPassword(typed + pw.secondSuffix);
                // The form with the first suffix is kept because it is the one ChangePassword puts
                // on the pupil table.
                databasePassword_ = typed + pw.firstSuffix;
            }
        }
        // The shared routines work through context_, so PrepareSession has to come before any call
        // that is passed it.
        context_.session = &session_;
        context_.databasePassword = databasePassword_;
    }

    int Create(const QString& name, const QString& startText) {
        const QString folder = SchoolFolder(dataFolder_, name);
        // The rules of the program's new-school dialog.
        const QString refusal = kx::SchoolNameRefusal(dataFolder_, name, kx::SchoolNameUse::NewSchool);
        if (!refusal.isEmpty()) throw Failure{refusal + QStringLiteral(" Nichts wurde geändert.")};
        std::int32_t start = 1;
        if (!startText.isEmpty()) {
            bool ok = false;
            // toInt reports failure for text such as "12a" and for numbers beyond the int range
            // such as 99999999999; "0" converts but fails the lower bound.
            start = startText.toInt(&ok);
            if (!ok || start < 1) throw UsageError{QStringLiteral("Der Startwert muss eine ganze Zahl ab 1 sein")};
        }
        // exists() follows links and is false for a link whose target is gone, so isSymLink() is
        // needed to refuse that name too.
        if (QFileInfo(folder).exists() || QFileInfo(folder).isSymLink())
            throw Failure{QStringLiteral("Die Schule \"%1\" gibt es bereits; nichts wurde geändert").arg(name)};
        if (!QDir().mkpath(folder))
            throw Failure{QStringLiteral("Der Ordner %1 kann nicht angelegt werden")
                              .arg(QDir::toNativeSeparators(folder))};
        try {
            // Stands inside the try block so that a failed password entry also removes the new
            // folder.
            PrepareSession();
            kx::CreateSchoolTables(folder);
            // The start number goes to the pupil table alone; the other two tables get 0.
            kx::AlterSchoolTable(context_, folder, "schueler.dat", "", "", start);
            kx::AlterSchoolTable(context_, folder, "zeugnisdaten.dat", "", "", 0);
            kx::AlterSchoolTable(context_, folder, "dokumente.dat", "", "", 0);
        } catch (...) {
            // Nothing half-made stays behind.
            QDir(folder).removeRecursively();
            // Passed on so that main prints the reason and chooses the exit code.
            throw;
        }
        Print(stdout, QStringLiteral("Die Schule \"%1\" wurde angelegt (%2).\n")
                          .arg(name, QDir::toNativeSeparators(folder)));
        return kExitOk;
    }

    int Info(const QString& name) {
        const QString folder = ExistingSchool(dataFolder_, name);
        PrepareSession();
        Print(stdout, QStringLiteral("Schule: %1\nOrdner: %2\n").arg(name, QDir::toNativeSeparators(folder)));
        bool unreadable = false;
        for (const char* table : {"schueler", "fehlzeiten", "dokumente", "zeugnisdaten", "einstellungen"}) {
            kxdb::TKXDBTable t;
            t.SetSessionName(session_.SessionName());
            t.SetDatabaseName(EnginePath(folder));
            t.SetTableName(table);
            // The width of -14 pads the name on the right to 14 characters, so the columns line
            // up: "schueler" gets six spaces.
            QString line = QStringLiteral("%1").arg(QString::fromLatin1(table), -14);
            // A missing table is only listed as such and does not change the exit code.
            if (!t.Exists()) {
                Print(stdout, line + QStringLiteral("fehlt\n"));
                continue;
            }
            try {
                const std::string format = t.GetTableVersion();
                line += QStringLiteral("Format %1  Version %2.%3  verschlüsselt: %4")
                            .arg(format.empty() ? QStringLiteral("alt") : QString::fromStdString(format))
                            .arg(t.GetUserMajorVersion())
                            .arg(t.GetUserMinorVersion())
                            .arg(t.GetEncrypted() ? QStringLiteral("ja") : QStringLiteral("nein"));
                // The versions and the encryption flag are read before opening; the record count
                // is asked of the open table.
                t.Open();
                line += QStringLiteral("  Datensätze: %1").arg(t.RecordCount());
                t.Close();
            } catch (const kxdb::EKXDBEngineError& e) {
                // Only the engine's "not enough rights" error is taken as a foreign password.
                // Other engine errors end the listing and reach main.
                if (e.ErrorCode() != kxdb::KXDB_NOTSUFFTABLERIGHTS) throw;
                line += QStringLiteral("verschlüsselt: ja  Datensätze: ? (anderes Kennwort, siehe -p)");
                // The loop goes on, so the remaining tables are still listed, but the command ends
                // with kExitFailed.
                unreadable = true;
            }
            Print(stdout, line + QLatin1Char('\n'));
        }
        return unreadable ? kExitFailed : kExitOk;
    }

    // Every table is counted before and after: a repair that could not keep
    // every record says so, table by table, and ends with kExitRecordsLost.
    int Repair(const QString& name) {
        const QString folder = ExistingSchool(dataFolder_, name);
        PrepareSession();
        // One report serves both passes and the final count, so the losses described at the end
        // cover the whole run.
        kx::SchoolRepairReport report;
        QString failure;
        // As the program's administration does: twice, then compact. What the
        // first pass could not mend the second may; the second one decides.
        for (int step = 1; step <= 2; ++step) {
            Print(stdout, QStringLiteral("Reparatur: Schritt %1 von 3\n").arg(step));
            try {
                // A false result ends the command at once, with no second pass and no closing
                // message from here.
                if (!kx::RepairSchoolDatabase(context_, folder, &report)) return kExitFailed;
            } catch (const kx::SchoolRepairError& e) {
                // An error in pass 1 is dropped and pass 2 still runs. If pass 1 throws and pass 2
                // succeeds, failure stays empty and step 3 follows; if pass 2 throws, its text is
                // the one reported.
                if (step == 2) failure = kx::Cp1252ToQString(e.what());
            }
        }
        if (failure.isEmpty()) {
            Print(stdout, QStringLiteral("Reparatur: Schritt 3 von 3\n"));
            kx::OptimizeSchoolDatabase(context_, folder);
            // Counted after the compact rewrite, so the comparison also covers records that step
            // might drop.
            kx::CountRepairedTables(context_, folder, report);
        }
        // Taken before the failure is thrown so that its message can include the losses known so
        // far.
        const QString losses = report.DescribeLosses();
        if (!failure.isEmpty())
            throw Failure{QStringLiteral("Die Datenbank \"%1\" konnte nicht repariert werden.\n%2%3")
                              .arg(name, failure, losses.isEmpty() ? QString() : QLatin1Char('\n') + losses)};
        // Reached only when the second pass succeeded. A failed repair ends with exit code 1 even
        // if records were lost; code 3 means the tables were repaired but are incomplete.
        if (report.RecordsLost()) {
            Print(stderr, QStringLiteral("kladdix-admin: Die Datenbank \"%1\" wurde repariert, aber nicht alle "
                                         "Datensätze konnten erhalten werden:\n%2\n"
                                         "Stellen Sie die Schule, wenn möglich, aus einer Datensicherung wieder "
                                         "her.\n")
                              .arg(name, losses));
            return kExitRecordsLost;
        }
        Print(stdout, QStringLiteral("Die Datenbank wurde repariert; alle Datensätze wurden erhalten.\n"));
        return kExitOk;
    }

    int Optimise(const QString& name) {
        const QString folder = ExistingSchool(dataFolder_, name);
        PrepareSession();
        {
            // The inner block ends the probe's life before the rewrite starts, so no table object
            // of this method is still attached to the file.
            kxdb::TKXDBTable probe;
            probe.SetSessionName(session_.SessionName());
            probe.SetDatabaseName(EnginePath(folder));
            probe.SetTableName("schueler.dat");
            if (!probe.Exists()) throw Failure{QStringLiteral("Die Schule hat keine Schülertabelle")};
        }
        kx::OptimizeSchoolDatabase(context_, folder);
        Print(stdout, QStringLiteral("Die Datenbank wurde optimiert.\n"));
        return kExitOk;
    }

    // Re-keys the pupil table as the program's password change does: the
    // first derived form of the new password, or the table password when
    // the input is empty; the other tables keep the table password.
    int ChangePassword(const QString& name) {
        const QString folder = ExistingSchool(dataFolder_, name);
        PrepareSession();
        {
            kxdb::TKXDBTable probe;
            probe.SetSessionName(session_.SessionName());
            probe.SetDatabaseName(EnginePath(folder));
            probe.SetTableName("schueler.dat");
            if (!probe.Exists()) throw Failure{QStringLiteral("Die Schule hat keine Schülertabelle")};
            try {
                // The description itself is not used. Reading it makes the engine apply the
                // session's passwords, so a wrong old password shows up before the user types a
                // new one.
                probe.GetDescription();
            } catch (const kxdb::EKXDBEngineError& e) {
                // Only the rights error becomes the hint about -p; others keep their own text and
                // go on to main.
                if (e.ErrorCode() != kxdb::KXDB_NOTSUFFTABLERIGHTS) throw;
                throw Failure{QStringLiteral("Die Schülertabelle ist mit einem anderen Kennwort verschlüsselt; "
                                             "geben Sie es mit -p an. Nichts wurde geändert")};
            }
        }
        const std::string typed = PasswordBytes(ReadNewSecret(QStringLiteral("Neues Datenbankkennwort")));
        const kx::SchoolPasswordSettings& pw = kx::SchoolPasswords();
        // Follows the same rule as PrepareSession, so the password typed here opens the table
        // later with -p. With input "abc" the table gets "abc" plus the first suffix; with empty
        // input it gets the table password, which every session holds, and -p is no longer needed.
        const std::string password = typed.empty() ? pw.tablePassword : typed + pw.firstSuffix;
        kx::AlterSchoolTable(context_, folder, "schueler.dat", "Kladdix", password, 0);
        Print(stdout, QStringLiteral("Das Datenbankkennwort wurde geändert.\n"));
        return kExitOk;
    }

    // Stores only the salted hash, in the installation's store of the
    // program "kladdix" beside this tool.
    int InstallationPassword(kx::InstallationPassword which) {
        const QString what = which == kx::InstallationPassword::Admin ? QStringLiteral("Administratorkennwort")
                                                                      : QStringLiteral("Programmstart-Kennwort");
        const QString typed = ReadNewSecret(QStringLiteral("Neues ") + what);
        // Built with the path of "kladdix" in this tool's folder, not with the tool's own file
        // name, so the password lands in the store that the program itself reads. main uses the
        // same path to find the default data folder.
        kx::TQVProg prog(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kladdix")));
        prog.WriteInstallationPassword(which, typed);
        // An empty entry is reported as removed, anything else as set.
        Print(stdout, typed.isEmpty() ? what + QStringLiteral(" entfernt.\n") : what + QStringLiteral(" gesetzt.\n"));
        return kExitOk;
    }

    QString dataFolder_;
    bool askPassword_;
    // Empty without -p or after an empty entry; otherwise the typed password with the first
    // suffix, in Windows-1252 bytes.
    std::string databasePassword_;
    // Declared before context_, which holds a pointer to it, so it is destroyed after it.
    kxdb::TKXDBSession session_;
    kx::SchoolDatabaseContext context_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVS Kladdix"));
    ConsoleUiServices ui;
    // Installs the console services for the rest of main. It is declared after ui and so is
    // released first, while the object it refers to still exists.
    kx::ScopedUiServices uiGuard(ui);

    // Drops the program's own name.
    QStringList args = QCoreApplication::arguments().mid(1);
    QString dataFolder;
    bool askPassword = false;
    try {
        // Options count only in front of the command. In "info -p Schule" the loop stops at
        // "info", and "-p" becomes a surplus argument that Run refuses.
        while (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))) {
            const QString option = args.takeFirst();
            if (option == QLatin1String("-d") || option == QLatin1String("--datenordner") ||
                option == QLatin1String("--data-folder")) {
                if (args.isEmpty() || args.first().isEmpty())
                    throw UsageError{QStringLiteral("%1 erwartet einen Ordner").arg(option)};
                // When the option is given twice, the last folder wins.
                dataFolder = args.takeFirst();
            } else if (option == QLatin1String("-p") || option == QLatin1String("--kennwort") ||
                       option == QLatin1String("--password")) {
                askPassword = true;
            } else if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
                Usage();
                return kExitOk;
            } else {
                throw UsageError{QStringLiteral("Unbekannte Option \"%1\"").arg(option)};
            }
        }
        // Without -d, the program object is made just long enough to ask it for its data folder.
        if (dataFolder.isEmpty()) {
            // The program's default data folder.
            kx::TQVProg prog(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kladdix")));
            dataFolder = prog.GetDataFolder();
        }
        int rc = kExitFailed;
        {
            // A relative folder is resolved against the current directory, so messages show the
            // full path. The block destroys admin, and its session with it, before the engine is
            // finalised below.
            Admin admin(QDir(dataFolder).absolutePath(), askPassword);
            rc = admin.Run(args);
        }
        kxdb::FinalizeEngineComponents();
        return rc;
    } catch (const UsageError& e) {
        Print(stderr, QStringLiteral("kladdix-admin: ") + e.text + QStringLiteral("\n\n"));
        Usage();
        return kExitUsage;
    } catch (const Failure& e) {
        // This and the following handlers fall through to the shared end of main, which finalises
        // the engine and returns kExitFailed.
        Print(stderr, QStringLiteral("kladdix-admin: ") + e.text + QLatin1Char('\n'));
    } catch (const kx::SchoolSchemaError& e) {
        // Schema and engine errors carry Windows-1252 text and need this conversion, so they are
        // caught ahead of the general handler, which reads its text as UTF-8.
        Print(stderr, QStringLiteral("kladdix-admin: ") + kx::Cp1252ToQString(e.what()) + QLatin1Char('\n'));
    } catch (const kxdb::EKXDBEngineError& e) {
        Print(stderr, QStringLiteral("kladdix-admin: Datenbankfehler: ") + kx::Cp1252ToQString(e.what()) +
                          QLatin1Char('\n'));
    } catch (const std::exception& e) {
        Print(stderr, QStringLiteral("kladdix-admin: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'));
    }
    // Stack unwinding has already destroyed admin and its session by the time a handler runs, so
    // the order is the same as on the successful path.
    kxdb::FinalizeEngineComponents();
    return kExitFailed;
}

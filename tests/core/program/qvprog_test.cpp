/*
 * Checks the program object against fakes: password hashes, the password gates, messages, folders,
 * backup on exit, window placement, prompts and desktop calls. The fixture gives a test its own
 * program folder, settings key, scripted user and fake desktop. A test queues the user's answers
 * first, then calls the program object and compares the result with the calls the script recorded.
 * Answers nobody asked for stay in PendingAnswers, which is why many tests end by expecting 0.
 * Whether the program is portable is settled by setup.ini at construction, so that file must be
 * written before Make.
 */
#include "core/program/qvprog.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/program/frm_qv_wait_info.h"
#include "core/program/password_hash.h"
#include "core/seams/backup_services.h"
#include "core/seams/exchange_services.h"
#include "core/seams/report_services.h"
#include "core/seams/seam_calls.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/desktop.h"
#include "support_app/scripted_ui_services.h"
#include "support/temp_dir.h"

namespace kx {
namespace {
namespace qvprog_test {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Makes missing parent folders first, so callers can name a file in a folder that does not exist
// yet. A failed ASSERT leaves only this helper: the test is marked as failed, but its body runs
// on. The file is closed on return, so the code under test sees the full content.
void WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

// A file that cannot be opened gives the same empty result as an empty file. A check that some
// text is absent therefore proves nothing until the bytes are known not to be empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Cheap hashes for tests; the program's own use the default count.
QString TestHash(const QString& password) { return HashPassword(password, kPasswordHashMinIterations); }

// A program folder of its own, a settings key of its own, the scripted user
// and a fake desktop for every test.
class ProgramObjectTest : public ::testing::Test {
protected:
    // The order of the members matters, since they are built from top to bottom and destroyed in
    // reverse. The folder exists before the paths made from it, and each guard follows the fakes
    // it installs, so it is gone before they are.
    kxtest::TempDir tmp;
    QString exeFolder = Q(tmp.path()) + QStringLiteral("/Programm/");
    QString exeFile = exeFolder + QStringLiteral("kladdix");
    // Derived from the running test's name, so WaitWindow gets a key ending in Test-WaitWindow and
    // no two tests of the fixture share settings. Slashes in a test name become underscores so
    // that they do not end up in the key.
    QString key = QStringLiteral("Software\\Quivel Software\\Test-") +
                  QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                      .replace(QLatin1Char('/'), QLatin1Char('_'));
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
    FakeDesktopServices desktop;
    FakeTrash trash;
    FakeSoundPlayer sound;
    // Not an administrator unless a test changes the flag, as the update parameter table does for
    // each row.
    FakeAdminCheck admin{false};
    ScopedDesktop desktopGuard{&desktop, &trash, &sound, &admin};

    ProgramObjectTest() { QDir().mkpath(exeFolder); }
    // The settings file lies outside the temporary folder, so it has to be removed separately.
    ~ProgramObjectTest() override { QFile::remove(InstallationSettings(key).FileName()); }

    // Call it before the program object is made: the constructor reads the file, and an object
    // that already exists keeps its mode. Passing another value or file name covers the cases that
    // must not count as portable and the upper-case spelling.
    void MakePortable(const QByteArray& pv = "1", const QString& name = QStringLiteral("setup.ini")) {
        WriteText(exeFolder + name, "[SETUP]\r\nPV=" + pv + "\r\n");
    }

    // The constructor sets the product's own settings key, so the test's key replaces it straight
    // away. Everything read or written through the object from then on stays within this test.
    std::unique_ptr<TQVProg> Make() {
        auto prog = std::make_unique<TQVProg>(exeFile);
        prog->RegistryKey = key;
        return prog;
    }

    // The UI calls of one kind, as seen so far.
    std::size_t Count(UiCallKind kind) const { return ui.CallsOf(kind).size(); }
};

// ---- password hashes -------------------------------------------------------

TEST(PasswordHash, VerifyTable) {
    // One stored hash serves all rows. The wrong entries differ from it by case, a trailing space,
    // a missing end, being empty, or a spelled-out umlaut, so neither trimming nor case folding
    // nor transliteration may creep into the comparison.
    const QString stored = TestHash(QStringLiteral("Schul-Büro 7"));
    const struct {
        const char* typed;
        bool matches;
    } cases[] = {
        {"Schul-Büro 7", true},  {"schul-büro 7", false}, {"Schul-Büro 7 ", false},
        {"Schul-Büro", false},   {"", false},             {"Schul-Buero 7", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerifyPassword(QString::fromUtf8(c.typed), stored), c.matches) << c.typed;
}

// Two hashes of one password must differ and both must still verify, which works only if the salt
// travels inside the stored text.
TEST(PasswordHash, SaltedAndWithoutClearText) {
    const QString a = TestHash(QStringLiteral("geheim"));
    const QString b = TestHash(QStringLiteral("geheim"));
    EXPECT_NE(a, b) << "same password, same hash: no salt";
    EXPECT_TRUE(IsPasswordHash(a));
    EXPECT_FALSE(a.contains(QStringLiteral("geheim")));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("geheim"), a));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("geheim"), b));
    // The program's own count works as well.
    const QString full = HashPassword(QStringLiteral("geheim"));
    // The iteration count is part of the stored text, so hashes made with the low test count and
    // with the default count can be verified side by side.
    EXPECT_TRUE(full.startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(kPasswordHashIterations)));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("geheim"), full));
    // An empty password gives an empty text instead of a hash, and an empty text is what the gates
    // take as "no password set".
    EXPECT_TRUE(HashPassword(QString()).isEmpty());
}

// Starts from a valid hash and spoils one part at a time, so each entry is refused for its own
// reason.
TEST(PasswordHash, DamagedHashesMatchNothing) {
    const QString good = TestHash(QStringLiteral("x"));
    // The stored text has four parts split by "$": the scheme name, the iteration count, the salt
    // and the hash. The damaged entries reuse parts 2 and 3 where those are meant to stay valid.
    const QStringList parts = good.split(QLatin1Char('$'));
    const QString damaged[] = {
        QString(),
        QStringLiteral("x"),                                           // a clear password is no hash
        QStringLiteral("pbkdf2-sha1$1000$") + parts[2] + QLatin1Char('$') + parts[3],
        QStringLiteral("pbkdf2-sha256$10$") + parts[2] + QLatin1Char('$') + parts[3],   // too few rounds
        QStringLiteral("pbkdf2-sha256$abc$") + parts[2] + QLatin1Char('$') + parts[3],
        QStringLiteral("pbkdf2-sha256$1000$") + parts[2] + QStringLiteral("$AAAA"),    // short hash
        QStringLiteral("pbkdf2-sha256$1000$!!$") + parts[3],                           // bad base64
        good + QStringLiteral("$"),
    };
    // Both functions are asked, because the program uses IsPasswordHash to tell a clear text from
    // a hash. Damaged text must not pass there, and it must not match the right password "x"
    // either.
    for (const QString& d : damaged) {
        EXPECT_FALSE(IsPasswordHash(d)) << d.toStdString();
        EXPECT_FALSE(VerifyPassword(QStringLiteral("x"), d)) << d.toStdString();
    }
    // A count that is too low is refused when hashing as well as when verifying, so no hash can be
    // made that would later match nothing.
    EXPECT_THROW(HashPassword(QStringLiteral("x"), 10), std::invalid_argument);
}

// ---- the administrator gate ------------------------------------------------

// One run of gates: what the user types at each prompt (nullptr: closes the
// prompt) and what each gate answers.
struct GateCase {
    const char* name;
    const char* adminPassword;  // empty: none set
    // One entry for each prompt that is expected, in order. An empty text is typed and confirmed,
    // which is not the same as closing the prompt.
    std::vector<const char*> typed;
    // One entry for each call of the gate. There may be more gates than prompts, because a gate
    // passed once does not ask again.
    std::vector<bool> results;
    int prompts;
    // The number of wrong answers. It is compared with the warnings and with the beeps, since each
    // warning comes with one beep.
    int messages510;
};

// Take the row "wrong, then the next gate asks again": "admin!" fails gate 1 with a warning,
// "Admin!" passes gate 2, and gate 3 passes without asking. That makes two prompts, one warning
// and the results false, true, true.
TEST_F(ProgramObjectTest, AdministratorGateTable) {
    const GateCase cases[] = {
        {"no password: no prompt", "", {}, {true, true, true}, 0, 0},
        {"right once: no further prompt", "Admin!", {"Admin!"}, {true, true, true}, 1, 0},
        {"wrong, then the next gate asks again", "Admin!", {"admin!", "Admin!"}, {false, true, true}, 2, 1},
        {"wrong twice", "Admin!", {"x", ""}, {false, false}, 2, 2},
        {"closed prompt counts as wrong", "Admin!", {nullptr, "Admin!"}, {false, true}, 2, 1},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A script of its own for each row, so the counts below start at zero and do not include
        // earlier rows.
        ScriptedUiServices gateUi;
        ScopedUiServices guard(gateUi);
        auto prog = Make();
        // An empty password is stored as it is and not hashed, because the empty text is what
        // switches the gate off.
        prog->AdminPassword = *c.adminPassword ? TestHash(QString::fromUtf8(c.adminPassword)) : QString();
        for (const char* t : c.typed) {
            if (t == nullptr)
                gateUi.CancelPassword(QStringLiteral("Administratorkennwort"));
            else
                gateUi.AnswerPassword(QString::fromUtf8(t), QStringLiteral("Administratorkennwort"));
            // Each wrong or closed prompt is followed by a warning that needs an answer, so that
            // answer is queued right behind it. The comparison is exact, so "admin!" counts as
            // wrong for "Admin!".
            if (t == nullptr || QString::fromUtf8(t) != QString::fromUtf8(c.adminPassword))
                gateUi.AnswerTaskDialog(mrOk, QStringLiteral("Kennwort ungültig"));
        }
        std::vector<bool> results;
        // The calls follow each other on one program object, because what is tested is the memory
        // of an earlier success.
        for (std::size_t i = 0; i < c.results.size(); ++i) results.push_back(prog->CheckAdminPassword());
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(gateUi.CallsOf(UiCallKind::Password).size(), static_cast<std::size_t>(c.prompts));
        EXPECT_EQ(gateUi.CallsOf(UiCallKind::TaskDialog).size(), static_cast<std::size_t>(c.messages510));
        EXPECT_EQ(gateUi.CallsOf(UiCallKind::Beep).size(), static_cast<std::size_t>(c.messages510));
        // Together these two show that the script fitted exactly: no answer was left over and no
        // prompt came without one.
        EXPECT_EQ(gateUi.PendingAnswers(), 0u);
        EXPECT_TRUE(gateUi.Failures().isEmpty()) << gateUi.Failures().join(QLatin1Char('\n')).toStdString();
        // The gate keeps the hash it matched, never what was typed.
        for (const char* t : c.typed) {
            // Closed prompts have no text to look for, and an empty text is contained in every
            // string, so both are skipped.
            if (t != nullptr && *t) {
                EXPECT_FALSE(prog->EnteredAdminPassword.contains(QString::fromUtf8(t)));
            }
        }
        // The remembered value is compared only where a password is set and the last gate passed.
        if (c.results.back() && *c.adminPassword) {
            EXPECT_EQ(prog->EnteredAdminPassword, prog->AdminPassword);
        }
    }
}

// A password handed in as clear text still works, and the gate then replaces it in the object by a
// hash. The remembered entry has to be that same new hash, or the second call would ask again.
TEST_F(ProgramObjectTest, GateHashesAClearPasswordHandedIn) {
    auto prog = Make();
    prog->AdminPassword = QStringLiteral("AltesKlartext");  // from an older school table
    ui.AnswerPassword(QStringLiteral("AltesKlartext"));
    EXPECT_TRUE(prog->CheckAdminPassword());
    EXPECT_TRUE(IsPasswordHash(prog->AdminPassword));
    EXPECT_FALSE(prog->AdminPassword.contains(QStringLiteral("AltesKlartext")));
    EXPECT_EQ(prog->EnteredAdminPassword, prog->AdminPassword);
    EXPECT_TRUE(prog->CheckAdminPassword()) << "asked once only";
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 1u);
}

// A passed gate is remembered by the hash it matched and not by a simple flag. When another school
// brings another hash the two no longer agree, so the gate asks again and the first school's
// password is refused.
TEST_F(ProgramObjectTest, GateAsksAgainForAnotherSchoolsPassword) {
    auto prog = Make();
    prog->AdminPassword = TestHash(QStringLiteral("Schule A"));
    ui.AnswerPassword(QStringLiteral("Schule A"));
    ASSERT_TRUE(prog->CheckAdminPassword());
    prog->AdminPassword = TestHash(QStringLiteral("Schule B"));  // another school opened
    ui.AnswerPassword(QStringLiteral("Schule A")).AnswerTaskDialog(mrOk, QStringLiteral("Kennwort ungültig"));
    EXPECT_FALSE(prog->CheckAdminPassword());
    ui.AnswerPassword(QStringLiteral("Schule B"));
    EXPECT_TRUE(prog->CheckAdminPassword());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// ---- program-start password --------------------------------------------------

TEST_F(ProgramObjectTest, ProgramPasswordTable) {
    const struct {
        const char* name;
        const char* stored;  // empty: none
        // Here an empty text stands for a closed prompt, unlike in the administrator table, where
        // it is typed and a null pointer closes the prompt.
        const char* typed;   // nullptr: no prompt expected; "" closes it
        bool allowed;
    } cases[] = {
        {"none set: no prompt", "", nullptr, true},
        {"right", "Start#1", "Start#1", true},
        {"wrong", "Start#1", "start#1", false},
        {"closed prompt", "Start#1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUiServices startUi;
        ScopedUiServices guard(startUi);
        auto prog = Make();
        // Stored through the program object, so the check works on what was really saved. An empty
        // text stores no password, and the first row then runs without a prompt.
        prog->WriteInstallationPassword(InstallationPassword::ProgramStart, QString::fromUtf8(c.stored));
        if (c.typed != nullptr) {
            if (*c.typed)
                startUi.AnswerPassword(QString::fromUtf8(c.typed), QStringLiteral("Programmkennwort"));
            else
                startUi.CancelPassword(QStringLiteral("Programmkennwort"));
        }
        // A refusal ends with a message box. Its answer must be queued before the check, because
        // the box opens during the call.
        if (!c.allowed) startUi.AnswerMessage(mrOk);
        EXPECT_EQ(prog->CheckProgramPassword(), c.allowed);
        EXPECT_EQ(startUi.PendingAnswers(), 0u);
        EXPECT_TRUE(startUi.Failures().isEmpty()) << startUi.Failures().join(QLatin1Char('\n')).toStdString();
        const auto messages = startUi.CallsOf(UiCallKind::MessageBox);
        if (!c.allowed) {
            // Stops the test if the count is wrong, since the next line reads the first element.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, QStringLiteral("Sie haben ein ungültiges Kennwort eingegeben\n"
                                                       "und dürfen das Programm nicht verwenden."));
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(ProgramObjectTest, RefusedStartPasswordEndsTheProgramObjectScope) {
    // The scope reads the product's own key; a portable installation keeps
    // its passwords in its INI file, which belongs to this test alone.
    MakePortable();
    {
        // Made without Make, so it uses the key the scope will use. It is destroyed before the
        // scope creates its own program object, which then has to find the password in the file.
        auto prog = std::make_unique<TQVProg>(exeFile);
        prog->WriteInstallationPassword(InstallationPassword::ProgramStart, QStringLiteral("Start#1"));
    }
    ui.AnswerPassword(QStringLiteral("falsch")).AnswerMessage(mrOk, QStringLiteral("ungültiges Kennwort"));
    {
        ProgramObjectScope scope(exeFile);
        EXPECT_FALSE(scope.StartAllowed());
        // The global pointer is set even when the start is refused, and it stays valid until the
        // scope ends.
        ASSERT_NE(QVProg, nullptr);
        EXPECT_TRUE(QVProg->Portable);
    }
    // The scope clears the global pointer when it ends, so the next one starts from nothing.
    EXPECT_EQ(QVProg, nullptr);
    ui.AnswerPassword(QStringLiteral("Start#1"));
    {
        ProgramObjectScope scope(exeFile);
        EXPECT_TRUE(scope.StartAllowed());
    }
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// Both kinds of storage go through the same three steps: write and read back, replace a value
// entered by hand, and clear. No step may ask the user anything, which the last line of the test
// checks.
TEST_F(ProgramObjectTest, NoClearPasswordInTheSettings) {
    // Standard installation: the settings file; portable: the INI beside the
    // program. Both get hashes only, and a clear value put in by hand is
    // replaced by its hash when read.
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "standard");
        if (portable) MakePortable();
        auto prog = Make();
        ASSERT_EQ(prog->Portable, portable);
        // The file that is searched for clear text. It differs by mode, so it is chosen after the
        // mode has been confirmed.
        const QString store = portable ? prog->GetProgramIniFileName() : InstallationSettings(key).FileName();
        prog->WriteInstallationPassword(InstallationPassword::Admin, QStringLiteral("AdminGeheim"));
        prog->WriteInstallationPassword(InstallationPassword::ProgramStart, QStringLiteral("StartGeheim"));
        QByteArray bytes = ReadAll(store);
        // Needed before the searches below: a wrong file name would give empty bytes, and those
        // contain no password either.
        ASSERT_FALSE(bytes.isEmpty()) << store.toStdString();
        EXPECT_FALSE(bytes.contains("AdminGeheim"));
        EXPECT_FALSE(bytes.contains("StartGeheim"));

        // Drops nothing on the way: the hashes that come back from the file must still verify the
        // passwords that were written.
        prog->ReadInstallationPasswords();
        EXPECT_TRUE(VerifyPassword(QStringLiteral("AdminGeheim"), prog->AdminPassword));
        EXPECT_TRUE(VerifyPassword(QStringLiteral("StartGeheim"), prog->ProgramPassword));

        // By hand, in clear.
        if (portable) {
            // The INI file is changed in memory first and reaches the disk only with Save, so the
            // result of Save is checked before the program reads the file.
            IniFile ini(store);
            ini.WriteString(QStringLiteral("Sicherheit"), QStringLiteral("PWAdmin"), QStringLiteral("VonHand"));
            ASSERT_TRUE(ini.Save());
        } else {
            InstallationSettings(key).WriteString(QStringLiteral("Sicherheit"), QStringLiteral("PWAdmin"),
                                                  QStringLiteral("VonHand"));
        }
        prog->ReadInstallationPasswords();
        EXPECT_TRUE(IsPasswordHash(prog->AdminPassword));
        EXPECT_TRUE(VerifyPassword(QStringLiteral("VonHand"), prog->AdminPassword));
        // Reading also writes: the hash must replace the clear value in the file itself and not
        // just in the object.
        EXPECT_FALSE(ReadAll(store).contains("VonHand"));

        // Cleared: no value left, no gate.
        prog->WriteInstallationPassword(InstallationPassword::Admin, QString());
        prog->ReadInstallationPasswords();
        EXPECT_TRUE(prog->AdminPassword.isEmpty());
        EXPECT_TRUE(prog->CheckAdminPassword());
        QFile::remove(exeFolder + QStringLiteral("setup.ini"));
    }
    EXPECT_TRUE(ui.Calls().empty());
}

// ---- after-update parameter ------------------------------------------------------

TEST_F(ProgramObjectTest, UpdateParameterTable) {
    const struct {
        bool administrator;
        QStringList arguments;
        bool ends;
    } cases[] = {
        {true, {QStringLiteral("kladdix"), QStringLiteral("UPDATE")}, true},
        {true, {QStringLiteral("kladdix"), QStringLiteral("/UPDATE")}, true},
        {true, {QStringLiteral("kladdix"), QStringLiteral("update")}, false},
        {true, {QStringLiteral("kladdix")}, false},
        {true, {QStringLiteral("kladdix"), QStringLiteral("-x"), QStringLiteral("UPDATE")}, false},
        {false, {QStringLiteral("kladdix"), QStringLiteral("UPDATE")}, false},
        {false, {QStringLiteral("kladdix"), QStringLiteral("/UPDATE")}, false},
        {false, {QStringLiteral("kladdix"), QStringLiteral("update")}, false},
    };
    // One object serves all rows, so the administrator check has to be made at each call and not
    // once at creation.
    auto prog = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE((c.administrator ? "admin " : "user ") + c.arguments.join(QLatin1Char(' ')).toStdString());
        admin.admin = c.administrator;
        ScriptedUiServices updateUi;
        ScopedUiServices guard(updateUi);
        // Only a row that ends the program shows a message, so only such a row gets an answer
        // queued.
        if (c.ends) updateUi.AnswerMessage(mrOk);
        EXPECT_EQ(prog->HandleUpdateParameter(c.arguments), c.ends);
        const auto messages = updateUi.CallsOf(UiCallKind::MessageBox);
        // Also covers the rows that go on: they must stay silent. Stopping here keeps the access
        // to the first message valid.
        ASSERT_EQ(messages.size(), c.ends ? 1u : 0u);
        if (c.ends) {
            EXPECT_EQ(messages[0].text,
                      QStringLiteral("Programmversion ") + prog->ProductVersion +
                          QStringLiteral(" wurde installiert.\n\nKlicken Sie auf OK, um den Vorgang abzuschließen\n"
                                         "und starten Sie dann das Progamm unter Ihrem gewohnten "
                                         "Windows-Benutzerkonto neu."));
        }
    }
}

// ---- numbered messages -------------------------------------------------------------

TEST_F(ProgramObjectTest, NumberedMessageTable) {
    auto prog = Make();
    // Written without a slash at the end. Message 201 must still show the folder with one, as its
    // row in the table expects.
    prog->DataFolder = QStringLiteral("/srv/schule/Daten");
    const struct {
        // Four numbers have a text. The others, among them 0, a negative one and 511 right beside
        // a known number, must do nothing at all.
        int number;
        const char* instruction;  // nullptr: nothing shown, no beep
        const char* contentPart;
    } cases[] = {
        {111, "Datenbankupdate erforderlich", "Je nach Datenmenge kann der Vorgang mehrere Minuten dauern."},
        {112, "Datenbankupdate ausgeführt", "Das automatische Datenbankupdate wurde ausgeführt."},
        {201, "Datenordner kann nicht angelegt werden (Fehler 201)",
         "Der ausgewählte Datenordner \"/srv/schule/Daten/\" kann nicht angelegt werden"},
        {510, "Kennwort ungültig", "Sie haben ein ungültiges Administratorkennwort eingegeben"},
        {300, nullptr, nullptr},
        {0, nullptr, nullptr},
        {-1, nullptr, nullptr},
        {511, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ScriptedUiServices msgUi;
        ScopedUiServices guard(msgUi);
        if (c.instruction != nullptr) msgUi.AnswerTaskDialog(mrOk);
        prog->ShowNumberedMessage(c.number);
        if (c.instruction == nullptr) {
            EXPECT_TRUE(msgUi.Calls().empty());
            continue;
        }
        // Exactly two calls, a beep and then the dialog. The check stops the test before the list
        // is read by index.
        ASSERT_EQ(msgUi.Calls().size(), 2u);
        EXPECT_EQ(msgUi.Calls()[0].kind, UiCallKind::Beep) << "the beep comes first";
        const UiCall& dialog = msgUi.Calls()[1];
        EXPECT_EQ(dialog.kind, UiCallKind::TaskDialog);
        EXPECT_EQ(dialog.caption, QStringLiteral("QVS Kladdix"));
        EXPECT_EQ(dialog.instruction, QString::fromUtf8(c.instruction));
        EXPECT_TRUE(dialog.content.contains(QString::fromUtf8(c.contentPart))) << dialog.content.toStdString();
        EXPECT_EQ(dialog.icon, UiIcon::Warning);
        EXPECT_EQ(dialog.buttons, static_cast<unsigned>(ubOk));
    }
}

// ---- folders -----------------------------------------------------------------------

TEST_F(ProgramObjectTest, CreationAndDefaultDataFolder) {
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const struct {
        const char* name;
        const char* setupName;  // nullptr: no setup.ini
        const char* pv;
        bool portable;
    } cases[] = {
        {"no setup.ini", nullptr, "", false},
        {"PV=1", "setup.ini", "1", true},
        {"PV=0", "setup.ini", "0", false},
        {"PV=2", "setup.ini", "2", false},
        {"upper-case file name", "SETUP.INI", "1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the program folder so that the setup file of an earlier row cannot decide this
        // one.
        QDir(exeFolder).removeRecursively();
        QDir().mkpath(exeFolder);
        if (c.setupName != nullptr) MakePortable(c.pv, QString::fromLatin1(c.setupName));
        // Built directly and not with Make, because Make would replace the settings key that is
        // checked below.
        TQVProg prog(exeFile);
        EXPECT_EQ(prog.Portable, c.portable);
        EXPECT_EQ(prog.ProductName, QStringLiteral("QVS Kladdix"));
        EXPECT_EQ(prog.RegistryKey, QStringLiteral("Software\\Quivel Software\\QVS Kladdix"));
        EXPECT_EQ(prog.ProductTag, QStringLiteral("QVSDaten"));
        EXPECT_EQ(prog.FilePrefix, QStringLiteral("QVS_"));
        EXPECT_TRUE(prog.BackupFolder().isEmpty());
        EXPECT_FALSE(prog.ReadOnly);
        EXPECT_EQ(prog.GetExeFolder(), exeFolder);
        EXPECT_EQ(prog.GetProgramIniFileName(), exeFolder + QStringLiteral("kladdix.ini"));
        // A portable program keeps its data beside the executable, a standard one in the user's
        // general data location.
        const QString expected = c.portable ? exeFolder + QStringLiteral("Daten/")
                                            : appData + QStringLiteral("/Quivel Software/QVS Kladdix/");
        EXPECT_EQ(prog.DataFolder, expected);
        EXPECT_EQ(prog.GetDefaultDataFolder(), expected);
        // Checked for the portable case only. The standard folder lies outside the test's own
        // folder and may already exist.
        EXPECT_FALSE(prog.Portable && QFileInfo::exists(prog.DataFolder)) << "creation makes no data folder";
    }
}

// A folder is stored with forward slashes and one slash at the end, so "/srv/sicherung" becomes
// "/srv/sicherung/". An empty folder stays empty and must not turn into "/", which would name the
// root.
TEST_F(ProgramObjectTest, BackupFolderAndIniName) {
    auto prog = Make();
    prog->SetBackupFolder(QStringLiteral("/srv/sicherung"));
    EXPECT_EQ(prog->BackupFolder(), QStringLiteral("/srv/sicherung/"));
    prog->SetBackupFolder(QStringLiteral("C:\\Sicherung\\"));
    EXPECT_EQ(prog->BackupFolder(), QStringLiteral("C:/Sicherung/"));
    prog->SetBackupFolder(QString());
    EXPECT_TRUE(prog->BackupFolder().isEmpty());
    // Only the last extension is replaced: "kladdix.2.exe" gives "kladdix.2.ini", and the part
    // ".2" stays.
    TQVProg withExtension(exeFolder + QStringLiteral("kladdix.2.exe"));
    EXPECT_EQ(withExtension.GetProgramIniFileName(), exeFolder + QStringLiteral("kladdix.2.ini"));
}

TEST_F(ProgramObjectTest, EnsureDataFolder) {
    auto prog = Make();
    // Neither "neu" nor "Daten" exists yet, so the missing parent has to be made as well.
    prog->DataFolder = Q(tmp.path()) + QStringLiteral("/neu/Daten/");
    EXPECT_TRUE(prog->EnsureDataFolder());
    EXPECT_TRUE(QFileInfo(prog->DataFolder).isDir());
    EXPECT_TRUE(ui.Calls().empty());

    // Below a file nothing can be made: message 201 naming the folder.
    WriteText(Q(tmp.path()) + QStringLiteral("/datei"), "x");
    prog->DataFolder = Q(tmp.path()) + QStringLiteral("/datei/Daten");
    // The answer fits only a dialog whose text names the folder with its closing slash, although
    // it was set without one.
    ui.AnswerTaskDialog(mrOk, QStringLiteral("/datei/Daten/"));
    EXPECT_FALSE(prog->EnsureDataFolder());
    EXPECT_EQ(Count(UiCallKind::Beep), 1u);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(ProgramObjectTest, TempFolderIsPrivateAndRemovedWithoutFollowingLinks) {
    // Lies outside the program's temporary folder and is reached from there only through a link.
    // Its file shows afterwards whether the removal went through that link.
    const QString outside = Q(tmp.path()) + QStringLiteral("/draussen");
    WriteText(outside + QStringLiteral("/bleibt.txt"), "bleibt");
    QString temp;
    {
        // The inner block ends the life of the program object, and with it the folder has to go.
        // The path is copied out first because it is needed afterwards.
        auto prog = Make();
        temp = prog->TempFolder;
        ASSERT_FALSE(temp.isEmpty());
        EXPECT_TRUE(temp.endsWith(QStringLiteral("/QVS Kladdix")));
        EXPECT_FALSE(temp.startsWith(Q(tmp.path())));
        struct stat st {};
        // Uses lstat, which looks at the entry itself: a link to some folder would fail the
        // directory check that stat would pass.
        ASSERT_EQ(lstat(QFile::encodeName(temp).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Only the owner may read, write or enter the folder, and the owner has to be the user
        // running the test.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        // A file inside a subfolder, so the removal has to work through more than one level.
        WriteText(temp + QStringLiteral("/arbeit/brief.txt"), "x");
        ASSERT_TRUE(QFile::link(outside, temp + QStringLiteral("/verweis")));
    }
    // The folder is gone with its subfolder and the link, while the file behind the link still has
    // its content.
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(ReadAll(outside + QStringLiteral("/bleibt.txt")), QByteArray("bleibt"));
}

// ---- backup on exit -----------------------------------------------------------------

class RecordingBackups : public BackupServices {
public:
    // Opens no dialog: it notes the three arguments as one list and gives the answer the test has
    // chosen, where false stands for a dialog not ended with OK.
    bool TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                    const QString& archiveComment) override {
        calls << QStringList{dataFolder, databaseName, archiveComment};
        return answer;
    }
    QList<QStringList> calls;
    bool answer = true;
};

// Backup is offered only for a writable school that is selected, with no administrator password
// and an existing data folder. Each other row breaks one of these conditions and expects the
// program to end without a dialog. Only an offered dialog that is not confirmed keeps the program
// from going on.
TEST_F(ProgramObjectTest, BackupOnExitTable) {
    const QString data = Q(tmp.path()) + QStringLiteral("/Daten/");
    QDir().mkpath(data + QStringLiteral("Grundschule"));
    const struct {
        const char* name;
        bool readOnly;
        const char* database;
        bool adminPassword;
        bool dataFolderExists;
        bool dialogAnswer;
        // Whether the dialog is expected at all, kept apart from the result: going on can mean a
        // confirmed backup or none offered.
        bool offered;
        bool goOn;
    } cases[] = {
        {"offered, OK", false, "Grundschule", false, true, true, true, true},
        {"offered, closed otherwise", false, "Grundschule", false, true, false, true, false},
        {"read-only school", true, "Grundschule", false, true, false, false, true},
        {"no school selected", false, "", false, true, false, false, true},
        {"administrator password set", false, "Grundschule", true, true, false, false, true},
        {"data folder missing", false, "Grundschule", false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBackups backups;
        // In the rows without an offer the answer is false, so a dialog opened by mistake would
        // also change the result.
        backups.answer = c.dialogAnswer;
        BackupServices* previous = SetBackupServices(&backups);
        auto prog = Make();
        prog->DataFolder = c.dataFolderExists ? data : Q(tmp.path()) + QStringLiteral("/fehlt/");
        prog->DatabaseName = QString::fromUtf8(c.database);
        prog->ReadOnly = c.readOnly;
        prog->AdminPassword = c.adminPassword ? TestHash(QStringLiteral("a")) : QString();
        // Differs from the tag a new object starts with, so the recorded comment shows that the
        // current value is passed on.
        prog->ProductTag = QStringLiteral("ZIDoderezirorazur");
        EXPECT_EQ(prog->BackupOnExit(), c.goOn);
        // Put back before the first ASSERT. A failure there leaves the function and destroys the
        // recorder, and the global services must not point to it by then.
        SetBackupServices(previous);
        ASSERT_EQ(backups.calls.size(), c.offered ? 1 : 0);
        if (c.offered) {
            EXPECT_EQ(backups.calls[0],
                      (QStringList{data, QStringLiteral("Grundschule"), QStringLiteral("ZIDoderezirorazur")}));
        }
    }
    EXPECT_TRUE(ui.Calls().empty());
}

// ---- window placement ----------------------------------------------------------------

class PlacementTest : public ProgramObjectTest {
protected:
    QWidget form;
    // Builds on the key of the base class, which is complete before this member is set up.
    QString viewKey = key + QStringLiteral("\\Ansicht");
    // The object name is the name under which a placement is stored, so a form needs one before it
    // is saved or restored.
    PlacementTest() { form.setObjectName(QStringLiteral("TfrmMain")); }
};

// What links a stored placement to a window is the object name, not the window itself: a second
// widget with the same name takes over the geometry of the first.
TEST_F(PlacementTest, RoundTrip) {
    auto prog = Make();
    form.setGeometry(120, 90, 400, 300);
    prog->SaveWindowPlacement(form, viewKey);
    EXPECT_TRUE(InstallationSettings(viewKey).ValueExists(QString(), QStringLiteral("TfrmMain")));

    QWidget other;
    other.setObjectName(QStringLiteral("TfrmMain"));
    // Differs from the saved geometry in all four numbers, so a restore that did nothing would be
    // noticed.
    other.setGeometry(10, 10, 200, 150);
    prog->RestoreWindowPlacement(other, viewKey);
    EXPECT_EQ(other.geometry(), QRect(120, 90, 400, 300));

    // Another form's name finds nothing and keeps its own placement.
    QWidget third;
    third.setObjectName(QStringLiteral("TfrmDatenblatt"));
    third.setGeometry(30, 40, 200, 150);
    prog->RestoreWindowPlacement(third, viewKey);
    EXPECT_EQ(third.geometry(), QRect(30, 40, 200, 150));
}

TEST_F(PlacementTest, ScreenClampTable) {
    // Read from the screen at run time, so the rows hold for any screen size the test runs on.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const int w = screen.width(), h = screen.height();
    const struct {
        const char* name;
        QRect before;
        QRect after;
    } cases[] = {
        {"inside", {50, 60, 300, 200}, {50, 60, 300, 200}},
        {"left beyond the screen width", {w + 10, 60, 300, 200}, {0, 60, 300, 200}},
        {"left below 0", {-40, 60, 300, 200}, {0, 60, 300, 200}},
        {"top beyond the screen height", {50, h + 5, 300, 200}, {50, 0, 300, 200}},
        {"top below 0", {50, -3, 300, 200}, {50, 0, 300, 200}},
        {"wider than the screen", {50, 60, w + 100, 200}, {0, 0, w, 200}},
    };
    auto prog = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No value stored under this name: only the clamps act.
        QWidget direct;
        direct.setObjectName(QStringLiteral("TfrmOhneWert"));
        direct.setGeometry(c.before);
        prog->RestoreWindowPlacement(direct, viewKey);
        EXPECT_EQ(direct.geometry(), c.after);
    }
    // Portable: the clamps are not applied either.
    MakePortable();
    auto portable = Make();
    ASSERT_TRUE(portable->Portable);
    QWidget wide;
    wide.setObjectName(QStringLiteral("TfrmMain"));
    // Breaks two limits at once, the position and the width, and still has to come back unchanged.
    wide.setGeometry(w + 10, 60, w + 100, 200);
    portable->RestoreWindowPlacement(wide, viewKey);
    EXPECT_EQ(wide.geometry(), QRect(w + 10, 60, w + 100, 200));
}

// The standard run comes first so that a placement really exists. Otherwise a portable program
// that reads the settings could not be told from one that does not.
TEST_F(PlacementTest, PortableWritesAndReadsNothing) {
    auto standard = Make();
    form.setGeometry(100, 100, 300, 200);
    standard->SaveWindowPlacement(form, viewKey);
    MakePortable();
    auto prog = Make();
    ASSERT_TRUE(prog->Portable);
    QWidget other;
    other.setObjectName(QStringLiteral("TfrmAndere"));
    other.setGeometry(50, 60, 300, 200);
    prog->SaveWindowPlacement(other, viewKey);
    EXPECT_FALSE(InstallationSettings(viewKey).ValueExists(QString(), QStringLiteral("TfrmAndere")));
    // The stored placement of the standard run is not applied.
    form.setGeometry(10, 20, 300, 200);
    prog->RestoreWindowPlacement(form, viewKey);
    EXPECT_EQ(form.geometry(), QRect(10, 20, 300, 200));
    // The placement must not go to the portable INI file instead.
    EXPECT_FALSE(QFileInfo::exists(prog->GetProgramIniFileName()));
}

// ---- prompts and windows -------------------------------------------------------------

TEST_F(ProgramObjectTest, DatabaseAndExchangeFilePrompts) {
    auto prog = Make();
    // The database prompt: caption, title line and the bare file name.
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("TfrmQVPasswordGetDB"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("QVS Kladdix"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lbTitel"))->text(), QStringLiteral("Schule Nord"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lbDatei"))->text(), QStringLiteral("schueler.dat"));
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("edKennwort"));
        EXPECT_TRUE(edit->text().isEmpty());
        edit->setText(QStringLiteral("tabelle"));
        return static_cast<int>(QDialog::Accepted);
    });
    EXPECT_EQ(prog->AskDatabasePassword(QStringLiteral("Schule Nord"), QStringLiteral("/srv/Daten/Nord/schueler.dat")),
              QStringLiteral("tabelle"));
    ui.CancelPassword(QStringLiteral("Datenbankkennwort"));
    // A closed database prompt gives an empty text, the same as an empty entry. The prompt for
    // exchange files below keeps the two apart.
    EXPECT_TRUE(prog->AskDatabasePassword(QString(), QStringLiteral("x.dat")).isEmpty());

    // Exchange files: an empty SQLite file opens without a key; a file that
    // is no plain database, and a missing one, ask.
    const QString plain = Q(tmp.path()) + QStringLiteral("/leer.qvsdat");
    const QString sealed = Q(tmp.path()) + QStringLiteral("/verschluesselt.qvsdat");
    WriteText(plain, QByteArray());
    // A page of equal bytes has no SQLite header, so the file cannot be read as a plain database.
    WriteText(sealed, QByteArray(4096, '\x5a'));
    // The result has three meanings: an empty text opens the file without a key, any other text is
    // the key, and no value at all means the user cancelled.
    EXPECT_EQ(prog->GetSQLiteFilePassword(plain), std::optional<QString>(QString()));
    // The one prompt counted here is the cancelled database prompt from above. Opening the plain
    // file must not add another.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Password).size() == 1u) << "no prompt for a plain file";
    ui.AnswerPassword(QStringLiteral("austausch"), QStringLiteral("verschluesselt.qvsdat"));
    EXPECT_EQ(prog->GetSQLiteFilePassword(sealed), std::optional<QString>(QStringLiteral("austausch")));
    // A cancel is told apart from every text: also from one that reads like
    // a cancel, and from an empty one.
    ui.AnswerPassword(QStringLiteral("***Cancel***"), QStringLiteral("verschluesselt.qvsdat"));
    EXPECT_EQ(prog->GetSQLiteFilePassword(sealed), std::optional<QString>(QStringLiteral("***Cancel***")));
    ui.AnswerPassword(QString(), QStringLiteral("verschluesselt.qvsdat"));
    EXPECT_EQ(prog->GetSQLiteFilePassword(sealed), std::optional<QString>(QString()));
    ui.CancelPassword(QStringLiteral("Dateikennwort"));
    EXPECT_EQ(prog->GetSQLiteFilePassword(sealed), std::nullopt);
    ui.CancelPassword(QStringLiteral("fehlt.qvsdat"));
    EXPECT_EQ(prog->GetSQLiteFilePassword(Q(tmp.path()) + QStringLiteral("/fehlt.qvsdat")), std::nullopt);
    // SQLite normally creates a file that is missing when it is opened, so testing a path must not
    // leave an empty database there.
    EXPECT_FALSE(QFileInfo::exists(Q(tmp.path()) + QStringLiteral("/fehlt.qvsdat"))) << "the probe made a file";
    // Testing the file with and without a password must not change a byte of it.
    EXPECT_EQ(ReadAll(sealed), QByteArray(4096, '\x5a'));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// The program object keeps at most one wait window. Showing a second text changes the window that
// is already open, and hiding closes it and clears the pointer.
TEST_F(ProgramObjectTest, WaitWindow) {
    auto prog = Make();
    EXPECT_EQ(prog->WaitInfo(), nullptr);
    prog->HideWaitInfo();  // nothing shown: nothing happens
    prog->ShowWaitInfo(QStringLiteral("Programm wird beendet"));
    // A QPointer turns null when its object is deleted, so the test can see that the window is
    // gone without touching freed memory.
    QPointer<TfrmQVWaitInfo> first = prog->WaitInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->Message(), QStringLiteral("Programm wird beendet"));
    EXPECT_EQ(first->size(), QSize(326, 98));
    prog->ShowWaitInfo(QStringLiteral("Daten werden gelesen"));
    EXPECT_EQ(prog->WaitInfo(), first.data()) << "one wait window";
    EXPECT_EQ(first->Message(), QStringLiteral("Daten werden gelesen"));
    prog->HideWaitInfo();
    EXPECT_EQ(prog->WaitInfo(), nullptr);
    EXPECT_TRUE(first.isNull()) << "closing frees the window";
    prog->ShowWaitInfo(QStringLiteral("wieder"));
    // Left open on purpose of the script's last check: a wait window is no prompt, so the scripted
    // user records nothing for it.
    EXPECT_NE(prog->WaitInfo(), nullptr);
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(ProgramObjectTest, ProgramInfoShowsPortableMark) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable);
        auto prog = Make();
        // Set directly on the object, without a setup file, because only the version line is
        // tested here.
        prog->Portable = portable;
        prog->ProductVersion = QStringLiteral("2.4.1");
        // Both runs share one script, so each queues its own dialog. The mark "(P)" follows the
        // version only in portable mode.
        ui.AnswerDialog([portable](QDialog& d) {
            EXPECT_EQ(d.objectName(), QStringLiteral("TfrmQVPInfoFRM"));
            EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lbTitel"))->text(), QStringLiteral("QVS Kladdix"));
            EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lbVersion"))->text(),
                      portable ? QStringLiteral("Version 2.4.1 (P)") : QStringLiteral("Version 2.4.1"));
            return static_cast<int>(QDialog::Accepted);
        });
        prog->ShowProgramInfo(QString());
    }
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(ProgramObjectTest, OpenUrlHandsAddressesAndFilesToTheDesktop) {
    auto prog = Make();
    prog->OpenUrl(QStringLiteral("https://www.example.org/hilfe"));
    prog->OpenUrl(QStringLiteral("/srv/Daten/brief 1.pdf"));
    // A drive letter with a colon reads like a URL scheme, so this path must be recognised as a
    // file before it is taken for an address. Only that it is local is checked here.
    prog->OpenUrl(QStringLiteral("C:\\Daten\\brief.pdf"));
    ASSERT_EQ(desktop.opened.size(), 3);
    EXPECT_EQ(desktop.opened[0], QUrl(QStringLiteral("https://www.example.org/hilfe")));
    EXPECT_EQ(desktop.opened[1], QUrl::fromLocalFile(QStringLiteral("/srv/Daten/brief 1.pdf")));
    EXPECT_TRUE(desktop.opened[2].isLocalFile());
}

TEST_F(ProgramObjectTest, DesktopShortcut) {
    auto prog = Make();
    const QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_FALSE(desktopFolder.isEmpty());
    // The test deletes the desktop folder with all its content further down. If the system names
    // the home folder as the desktop, it has to stop here.
    ASSERT_NE(QDir(desktopFolder), QDir(QDir::homePath()));
    // A desktop as a new user has it: whatever an earlier test left there
    // (a "Quivel Software" sub-folder takes the shortcut) is gone.
    QFile::remove(desktopFolder);
    QDir(desktopFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(desktopFolder));
    const QString link = desktopFolder + QStringLiteral("/QVS Kladdix.desktop");
    ui.AnswerTaskDialog(mrOk, QStringLiteral("Programmsymbol angelegt"));
    prog->CreateDesktopShortcut();
    // The shortcut must start this test's executable, so its full path has to be in the file.
    EXPECT_TRUE(ReadAll(link).contains(exeFile.toUtf8())) << link.toStdString();
    const auto dialogs = ui.CallsOf(UiCallKind::TaskDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].content.contains(QStringLiteral("<b>QVS Kladdix</b>")));
    QFile::remove(link);

    // A desktop that is a file: the shortcut helper reports, then "Fehler".
    QDir(desktopFolder).removeRecursively();
    // A file where the folder should be makes creating the shortcut fail, whatever rights the user
    // running the test has.
    WriteText(desktopFolder, "kein Ordner");
    // Two windows follow each other, first a message box and then a task dialog, so the answers
    // are queued in that order.
    ui.AnswerMessage(mrOk).AnswerTaskDialog(mrOk, QStringLiteral("Programmsymbol auf dem Desktop konnte nicht"));
    prog->CreateDesktopShortcut();
    QFile::remove(desktopFolder);
    // Gives later tests a desktop folder again after the file has been removed.
    QDir().mkpath(desktopFolder);
    EXPECT_EQ(ui.CallsOf(UiCallKind::TaskDialog).back().instruction, QStringLiteral("Fehler"));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// ---- services of later parts -------------------------------------------------------------

TEST_F(ProgramObjectTest, StandInsRecordTheCallAndSayNotYet) {
    // The list of recorded calls is shared by the whole process, so calls of earlier tests must go
    // before the entries are counted.
    ClearSeamCalls();
    ui.AnswerMessage(mrOk, QStringLiteral("noch nicht verfügbar"));
    Reports().RunPrintListByCaption(QStringLiteral("Klassenliste"), 1);
    // Starts with a text so that the test can see the call empty it when no template was chosen.
    QString chosen = QStringLiteral("alt");
    ui.AnswerMessage(mrOk, QStringLiteral("noch nicht verfügbar"));
    EXPECT_FALSE(Reports().TfrmQVFormularAuswahlFR_SelectReportTemplate(QStringLiteral("/f/Schuelerlisten"), chosen));
    EXPECT_TRUE(chosen.isEmpty());
    Exchange().CreateTdmQVSDatenaustausch(QStringLiteral("Session_1"), QStringLiteral("DB_1"));
    ASSERT_EQ(SeamCalls().size(), 3u);
    EXPECT_EQ(SeamCalls()[0].function, QStringLiteral("RunPrintListByCaption"));
    // Arguments are recorded as texts, so the number 1 appears as "1".
    EXPECT_EQ(SeamCalls()[0].arguments, (QStringList{QStringLiteral("Klassenliste"), QStringLiteral("1")}));
    EXPECT_EQ(SeamCalls()[2].function, QStringLiteral("TdmQVSDatenaustausch.Create"));
    EXPECT_EQ(SeamCalls()[2].arguments, (QStringList{QStringLiteral("Session_1"), QStringLiteral("DB_1")}));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // Three calls were recorded but only two messages shown.
    EXPECT_EQ(Count(UiCallKind::MessageBox), 2u) << "creating the module is only recorded";
}

}  // namespace qvprog_test
}  // namespace
}  // namespace kx

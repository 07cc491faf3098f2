// The old report-card text files: the signatures and their block layouts,
// and whole runs through the main window's command "btImportZeugnis" (the
// question, the administrator gate and read-only guard of its row, the open
// dialog, the import and its closing message). Files are written by the
// test in Windows-1252 with CR LF.
#include "exchange/report_card_text/report_card_text.h"

#include <QFile>

#include "core/program/password_hash.h"
#include "core/seams/main_commands.h"
#include "records/dm_data_fixture.h"
#include "records/main_window/main_command_table.h"

namespace kxtest {
namespace {

// One pupil's block: surname, first name, birth date, birth place, sex.
using Block = std::vector<QString>;

// A report-card file: signature, class, the header lines up to line S, the
// blocks each filled up to the block length; extra lines are appended as
// they are (a block cut short).
void WriteReportCard(const QString& path, const QString& signature, const QString& klasse,
                     const std::vector<Block>& blocks, int firstLine, int blockLength,
                     const QStringList& extra = {}) {
    QStringList lines = {signature, klasse};
    while (lines.size() < firstLine + 1) lines << QStringLiteral("Kopf %1").arg(lines.size());
    for (const Block& b : blocks) {
        // Positions past the given fields get "Note 5", "Note 6" and so on, so a block comes out
        // at exactly blockLength lines. A shorter one would shift the start of the next pupil.
        for (int i = 0; i < blockLength; ++i)
            lines << (i < int(b.size()) ? b[std::size_t(i)] : QStringLiteral("Note %1").arg(i));
    }
    lines << extra;
    // The file closes when f goes out of scope at the end of this helper, so its content is on
    // disk before a test starts the import.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The last line ends in CR LF too. The conversion goes to single bytes, so a letter without a
    // Windows-1252 code is already replaced in the file, before the import sees it.
    for (const QString& l : lines) f.write(QByteArray::fromStdString(kx::QStringToCp1252(l)) + "\r\n");
}

// Fixture for runs through the command table. Tests build a school with MakeSchool, open it, write
// a file and call Run; the user's answers are queued in ui beforehand, because the command asks
// for them while it runs.
class ReportCardTest : public DataModuleFixture {
protected:
    // The base class goes first, as the two installs below use prog and dm. The policy ties the
    // commands to the program's state, which is how ReadOnly and AdminPassword set on prog later
    // reach the import command.
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::InstallCommandPolicy(commands, kx::ProgramCommandCallbacks(*prog));
        kx::InstallReportCardTextCommands(commands, *dm);
    }
    // A dialog that did not fit the queued answers is recorded in ui and fails the test here, even
    // when its own expectations held. It is read before the base class tears down.
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        DataModuleFixture::TearDown();
    }

    // The command with "Ja", the file chosen; returns the closing message.
    QString Run(const QString& file) {
        // The answers are queued in the order in which the command needs them: question, file,
        // closing message. Files that are refused also end in one message, so the same three
        // answers serve them.
        ui.AnswerConfirm(true, QStringLiteral("Möchten Sie wirklich Schülerdaten aus QVS Zensaro 4 einfügen?"));
        ui.AnswerOpenFile(file);
        ui.AnswerMessage(kx::mrOk);
        EXPECT_TRUE(commands.Run(QStringLiteral("btImportZeugnis")));
        // The calls pile up over the whole test, so the last message box belongs to this run, also
        // when a test calls Run twice. Without a message box the result is an empty string.
        const auto messages = ui.CallsOf(kx::UiCallKind::MessageBox);
        return messages.empty() ? QString() : messages.back().text;
    }

    // Gives one string per pupil with these ten columns joined by "|". The text is in Windows-1252
    // bytes, so an expected "Ö" has to be written as \xD6.
    std::vector<std::string> Pupils() {
        return Rows({"Name", "Vorname", "Geburtsdatum", "Geburtsort", "Geschlecht", "Klasse", "Stufe", "ZugangStufe",
                     "Schulform", "Einschuldatum"});
    }

    // GoogleTest builds a new fixture object for each test, so commands installed by one test do
    // not carry over to the next.
    kx::TMainCommands commands;
};

TEST(ReportCardFormat, GradeFromTheClassNamesFirstTwoOrFirstCharacter) {
    // Two leading digits win, so "10b" gives 10 and not 1. In "4a" the first two characters are no
    // number, so the first alone counts and gives 4. Without a digit in front, as in "a4" or "E1",
    // and for an empty name the grade is 0.
    const struct {
        const char* klasse;
        int grade;
    } cases[] = {{"4a", 4}, {"10b", 10}, {"13", 13}, {"7", 7}, {"a4", 0}, {"", 0}, {"E1", 0}};
    for (const auto& c : cases) EXPECT_EQ(kx::GradeFromClassName(QString::fromLatin1(c.klasse)), c.grade) << c.klasse;
}

TEST(ReportCardFormat, EachSignatureGivesItsSchoolFormAndBlockLayout) {
    // The column first is the index of the last header line and length is the distance between two
    // pupils. For zOS-V3 with 20 and 275 the pupils start at indexes 21 and 296.
    const struct {
        const char* signature;
        const char* form;
        int first;
        int length;
    } cases[] = {
        {"z12-V3", "GS", 15, 275},   {"z34-V3", "GS", 15, 255},   {"zOS-V3", "OS", 20, 275},
        {"zHS-V2", "HS", 15, 130},   {"zRS-V2", "RS", 15, 130},   {"zGY-V2", "GY", 15, 150},
        {"zSoS1-V3", "S-LH", 15, 275}, {"zSoS5-V3", "S-LH", 15, 255}, {"zSoS7-V3", "S-LH", 15, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        // Two pupils: the second block starts L lines after the first, at S + 1.
        QStringList lines = {QString::fromLatin1(c.signature), QStringLiteral("3b")};
        while (lines.size() < c.first + 1) lines << QString();
        // The second pupil is what proves the length: with a wrong one the parser would take a
        // filler "x" or some other line for the name.
        for (const char* who : {"Erste", "Zweite"}) {
            lines << QString::fromLatin1(who) << QStringLiteral("Vorname") << QStringLiteral("01.02.2015")
                  << QStringLiteral("Ort") << QStringLiteral("m");
            // Five lines of the block are already written, so counting from 5 fills it to exactly
            // c.length lines.
            for (int i = 5; i < c.length; ++i) lines << QStringLiteral("x");
        }
        const kx::ReportCardContent content = kx::ParseReportCardLines(lines);
        // This has to stop the test, since the next line reads through the pointer, and an unknown
        // signature gives nullptr.
        ASSERT_NE(content.signature, nullptr);
        EXPECT_STREQ(content.signature->schoolForm, c.form);
        ASSERT_EQ(content.pupils.size(), 2u);
        EXPECT_EQ(content.pupils[0].name, "Erste");
        EXPECT_EQ(content.pupils[1].name, "Zweite");
        EXPECT_EQ(content.grade, 3);
        // The lines end exactly with the second block, so nothing is left over that could count as
        // a cut block.
        EXPECT_EQ(content.truncatedBlocks, 0);
    }
    // Exact and case-sensitive.
    for (const char* other : {"zhs-V2", "zHS-V2 ", "zHS-V3", ""})
        EXPECT_EQ(kx::FindReportCardSignature(QString::fromLatin1(other)), nullptr) << other;
}

// The numbers in the name are indexes from 0: the header ends at index 15, the blocks start at 16
// and at 16 + 130 = 146. The remainder starts at 276 and has 5 + 35 = 40 lines, fewer than 130, so
// it counts as unusable although its five fields are complete.
TEST_F(ReportCardTest, AHauptschuleFileGivesThePupilsOfLines16And146AndSkipsATruncatedBlock) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("8b.zhs"));
    WriteReportCard(file, QStringLiteral("zHS-V2"), QStringLiteral("8b"),
                    {{QStringLiteral("Özdemir"), QStringLiteral("Ayşe"), QStringLiteral("05.03.2010"),
                      QStringLiteral("Celle"), QStringLiteral("w")},
                     {QStringLiteral("Brandt"), QStringLiteral("Jonas"), QStringLiteral("17.11.2009"),
                      QStringLiteral("Peine"), QStringLiteral("m")}},
                    15, 130,
                    // A third block of only 40 lines.
                    QStringList{QStringLiteral("Rest"), QStringLiteral("Ria"), QStringLiteral("01.01.2010"),
                                QStringLiteral("Uelzen"), QStringLiteral("w")} +
                        QStringList(35, QStringLiteral("x")));
    const QString message = Run(file);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Soweit möglich wurden die Schülerdaten aus der Zeugnisdatei "
                                                  "importiert.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("2  Schüler eingefügt\r\n0  Schüler aktualisiert\r\n"
                                                "1  unbrauchbare Datensätze ausgelassen")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Zeile 277: unvollständiger Schülerblock")));
    // "ş" has no Windows-1252 letter: it is stored as "s".
    EXPECT_EQ(Pupils(), (std::vector<std::string>{
                            "\xD6zdemir|Ayse|05.03.2010|Celle|W|8b|8|8|HS|10.03.2024",
                            "Brandt|Jonas|17.11.2009|Peine|M|8b|8|8|HS|10.03.2024",
                        }));
}

// The stored pupil is spelled differently in upper and lower case but has the same birth date, so
// the import has to find the pupil, take over the file's spelling and class, and leave the
// enrolment date alone.
TEST_F(ReportCardTest, ASecondImportUpdatesThePupilsAndKeepsTheirEnrolmentDate) {
    MakeSchool({{"LANGE", "7a", 0, 0, 7, {{"Vorname", "lea"}, {"Telefon1", "0511 123"}}}});
    {
        // The dates are set through a table of its own in an inner scope, so it is gone again
        // before Open() opens the school for the main window.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.Edit();
        // The same day as in the file's first block, so that name, first name and birth date
        // agree.
        t.FieldByName("Geburtsdatum").SetAsDateTime(Day(2011, 6, 1));
        // Differs from the test clock's day, so an enrolment date overwritten by the import would
        // show up in the rows below.
        t.FieldByName("Einschuldatum").SetAsDateTime(Day(2017, 8, 1));
        t.Post();
    }
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("8a.zs7"));
    // Sex lines "" and "M": "W" and "M".
    WriteReportCard(file, QStringLiteral("zSoS7-V3"), QStringLiteral("8a"),
                    {{QStringLiteral("Lange"), QStringLiteral("Lea"), QStringLiteral("01.06.2011"),
                      QStringLiteral("Hameln"), QString()},
                     {QStringLiteral("Neu"), QStringLiteral("Nils"), QStringLiteral("02.02.2011"),
                      QStringLiteral("Hameln"), QStringLiteral("M")}},
                    15, 130);
    EXPECT_TRUE(Run(file).contains(QStringLiteral("1  Schüler eingefügt\r\n1  Schüler aktualisiert")));
    // With the clock moved on, a second import that set the enrolment date again would give the
    // new day. The pupil added by the first run has to keep that run's day, and both pupils now
    // count as updated.
    clock.Set(Day(2024, 9, 2));
    EXPECT_TRUE(Run(file).contains(QStringLiteral("0  Schüler eingefügt\r\n2  Schüler aktualisiert")));
    EXPECT_EQ(Pupils(), (std::vector<std::string>{
                            "Lange|Lea|01.06.2011|Hameln|W|8a|8|8|S-LH|01.08.2017",
                            "Neu|Nils|02.02.2011|Hameln|M|8a|8|8|S-LH|10.03.2024",
                        }));
    // A column the file does not carry stays as it was.
    EXPECT_EQ(Column("schueler", "Telefon1"), (std::vector<std::string>{"0511 123", ""}));
    // The main window's table shows the new pupil.
    EXPECT_EQ(dm->tbDaten.RecordCount(), 2);
}

TEST_F(ReportCardTest, AFileWithoutSignatureOrAPupilWithoutBirthDateAddsNobodyFromIt) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString other = temp.FilePath(QStringLiteral("liste.zgy"));
    // Apart from the signature this is the zGY layout with a complete pupil, so the refusal can
    // only come from the first line.
    WriteReportCard(other, QStringLiteral("Klassenliste"), QStringLiteral("5a"),
                    {{QStringLiteral("Kurz"), QStringLiteral("Kai"), QStringLiteral("01.01.2013"), QString(),
                      QStringLiteral("m")}},
                    15, 150);
    EXPECT_EQ(Run(other), QStringLiteral("Sie haben keine gültige Zeugnisdatei ausgewählt."));
    EXPECT_TRUE(Pupils().empty());

    const QString file = temp.FilePath(QStringLiteral("5a.zgy"));
    // The first pupil's birth date is a word instead of a date. Only that block is left out, and
    // the next one is still read from its own place.
    WriteReportCard(file, QStringLiteral("zGY-V2"), QStringLiteral("5a"),
                    {{QStringLiteral("Ohne"), QStringLiteral("Datum"), QStringLiteral("unbekannt"), QString(),
                      QStringLiteral("m")},
                     {QStringLiteral("Mit"), QStringLiteral("Datum"), QStringLiteral("03.04.2013"), QString(),
                      QStringLiteral("m")}},
                    15, 150);
    const QString message = Run(file);
    EXPECT_TRUE(message.contains(QStringLiteral("1  Schüler eingefügt"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Zeile 17 (Ohne, Datum): kein Geburtsdatum"))) << message.toStdString();
    EXPECT_EQ(Column("schueler", "Name"), (std::vector<std::string>{"Mit"}));
    // A file too short for one block imports nobody but still closes with the message.
    const QString shortFile = temp.FilePath(QStringLiteral("kurz.zgy"));
    // Only the 16 header lines are written. The signature is valid, so this is no refusal but an
    // import with zero pupils.
    WriteReportCard(shortFile, QStringLiteral("zGY-V2"), QStringLiteral("5a"), {}, 15, 150);
    EXPECT_TRUE(Run(shortFile).contains(QStringLiteral("0  Schüler eingefügt")));
}

TEST_F(ReportCardTest, LargeFilesAreRefusedBySignatureOrSizeWithoutBeingReadWhole) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    // 20 MB of line breaks: no signature in the first line.
    const QString newlines = temp.FilePath(QStringLiteral("leer.zgy"));
    {
        QFile f(newlines);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Twenty chunks of 1 MB are also above the size bound. That the message is still the one
        // about an invalid file shows that the signature is judged before the size.
        const QByteArray chunk(1024 * 1024, '\n');
        for (int i = 0; i < 20; ++i) f.write(chunk);
    }
    EXPECT_EQ(Run(newlines), QStringLiteral("Sie haben keine gültige Zeugnisdatei ausgewählt."));
    // A signature, then more than the bound.
    const QString big = temp.FilePath(QStringLiteral("gross.zgy"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zGY-V2\r\n5a\r\n");
        // Stretches the file to one byte above the bound, the smallest size that must be refused.
        // The signature written before stays in front, so the size alone decides.
        ASSERT_TRUE(f.resize(kx::kMaxReportCardFileBytes + 1));
    }
    const QString message = Run(big);
    EXPECT_TRUE(message.contains(QStringLiteral("größer als 8 MB"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Es wurden keine Daten übernommen."))) << message.toStdString();
    EXPECT_TRUE(Pupils().empty());
}

// Three refusals in a row in one school, and ui keeps count over all of them. The file itself is
// valid, so an import that got past a refusal would add its pupil.
TEST_F(ReportCardTest, NoOrAReadOnlySchoolOrARefusedAdministratorChangeNothing) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("4a.z34"));
    WriteReportCard(file, QStringLiteral("z34-V3"), QStringLiteral("4a"),
                    {{QStringLiteral("Kurz"), QStringLiteral("Kai"), QStringLiteral("01.01.2015"), QString(),
                      QStringLiteral("m")}},
                    15, 255);
    // "Nein": no file is asked for.
    ui.AnswerConfirm(false, QStringLiteral("Zensaro 4"));
    commands.Run(QStringLiteral("btImportZeugnis"));
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::OpenFile).empty());
    // Read-only: the guard's message, no question.
    prog->ReadOnly = true;
    ui.AnswerMessage(kx::mrOk, QString::fromUtf16(kx::kReadOnlyMessage));
    commands.Run(QStringLiteral("btImportZeugnis"));
    // Taken back so that the next refusal comes from the administrator gate alone and not from the
    // read-only guard.
    prog->ReadOnly = false;
    // An administrator password that is not typed.
    prog->AdminPassword = kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
    ui.CancelPassword();
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Kennwort ungültig"));
    commands.Run(QStringLiteral("btImportZeugnis"));
    // The one question is that of the first run. The read-only guard and the administrator gate
    // both stop the command before it asks.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Confirm).size(), 1u);
    EXPECT_TRUE(Pupils().empty());
    // No answer is left over, so the guard's message, the password prompt and the message after it
    // did appear.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace
}  // namespace kxtest

// The text-module library: its file (value types, damaged and hostile
// files, the sample for a new file), merging and export, sorting and subject
// areas, code expansion and the placeholder substitution.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <map>
#include <tuple>

#include "core/domain/domain_unit.h"
#include "core/domain/faecher.h"
#include "core/domain/qvkollegion.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "documents/text_modules/text_modules.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/value_stream.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace text_modules_test {

// Gives an empty array when the file cannot be opened, so absent and empty files look alike; tests
// that care ask QFileInfo::exists.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content, as WriteOnly truncates. A failed ASSERT leaves this helper but not
// the calling test.
void WriteBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A stream of text modules as another program may write it.
QByteArray ModuleStream(const std::vector<std::array<QString, 3>>& modules, const QString& formatId = "Textbausteine - V1") {
    TValueWriter w;
    w.WriteString(formatId);
    w.WriteListBegin();
    for (const auto& [code, text, area] : modules) {
        // Six values make up a module, in this fixed order: code, text, subject area, rating,
        // Reserve1, Reserve2. The reader in the round trip test walks them the same way.
        w.WriteString(code);
        w.WriteString(text);
        w.WriteString(area);
        w.WriteInteger(0);
        w.WriteInteger(0);
        w.WriteInteger(0);
    }
    w.WriteListEnd();
    w.WriteString("ENDE");
    return w.Data();
}

// Gives each test an empty private folder and scripted answers for messages and questions. Tests
// usually save through one library and load through a second one on the same path, so that the
// file is what gets compared.
class TextModuleLibraryTest : public ::testing::Test {
protected:
    QString File(const QString& name = "textbausteine.tbs") const { return temp.FilePath(name); }
    // Sets the path and reads nothing; the library is empty until LoadFromFile or AddOrUpdate
    // fills it.
    TQVTextbausteine Library(const QString& name = "textbausteine.tbs") const {
        TQVTextbausteine lib;
        lib.FileName = File(name);
        return lib;
    }

    PrivateTempDir temp;
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
};

// --- The file.

TEST_F(TextModuleLibraryTest, ThreeHundredModulesRoundTripWithTheirValueTypes) {
    TQVTextbausteine lib = Library();
    for (int i = 0; i < 300; ++i) {
        TQVTextbaustein m;
        // Zero-padded to three digits, for example TB007, so each of the 300 codes is distinct.
        m.Kuerzel = QString("TB%1").arg(i, 3, 10, QChar('0'));
        // Texts from 250 to 259 characters: plain ones cross the 255/256
        // byte boundary, others hold umlauts and the euro sign.
        QString text = QString(250 + i % 10, QChar('a'));
        if (i % 3 == 1) text.replace(0, 3, QString::fromUtf8("Äöß"));
        if (i % 3 == 2) text.replace(0, 7, QString::fromUtf8("10 € für"));
        m.Text = text;
        m.Fachbereich = i % 2 ? QString::fromUtf8("Förder") : QString("AV");
        m.Wertung = i % 10;
        // The values are picked by size: 5 fits a signed byte, -200 needs two bytes, and 70000 is
        // beyond 32767 and needs four. Module 0 has both large ones.
        m.Reserve1 = i % 7 == 0 ? -200 : 5;
        m.Reserve2 = i % 11 == 0 ? 70000 : 0;
        // Set on each module so that the check after loading proves the mark is not stored.
        m.Markiert = true;
        lib.Append(m);
    }
    ASSERT_TRUE(lib.SaveToFile());

    TQVTextbausteine back = Library();
    ASSERT_TRUE(back.LoadFromFile());
    ASSERT_EQ(back.Count(), 300);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // Comparing by index also shows that neither saving nor loading sorts the modules.
        EXPECT_EQ(back.Item(i).Kuerzel, lib.Item(i).Kuerzel);
        EXPECT_EQ(back.Item(i).Text, lib.Item(i).Text);
        EXPECT_EQ(back.Item(i).Fachbereich, lib.Item(i).Fachbereich);
        EXPECT_EQ(back.Item(i).Wertung, lib.Item(i).Wertung);
        EXPECT_EQ(back.Item(i).Reserve1, lib.Item(i).Reserve1);
        EXPECT_EQ(back.Item(i).Reserve2, lib.Item(i).Reserve2);
        EXPECT_FALSE(back.Item(i).Markiert);
    }
    // Loading rebuilds the subject areas in the order of first appearance: module 0 has AV, module
    // 1 has Förder.
    EXPECT_EQ(back.Fachbereiche, QStringList({"AV", QString::fromUtf8("Förder")}));

    // The value types in the file: walk it as a plain value stream.
    TValueReader r(FileBytes(File()));
    EXPECT_EQ(r.ReadValue().Text(), "Textbausteine - V1");
    r.ReadListBegin();
    std::map<int, std::pair<TVclType, TVclType>> seen;  // text length -> text type, area type
    for (int i = 0; i < 300; ++i) {
        // Skips the code. The reads have no names to go by, so one too many or too few shifts
        // everything after it.
        r.ReadValue();
        const TVclValue text = r.ReadValue();
        const TVclValue area = r.ReadValue();
        const TVclValue rating = r.ReadValue();
        const TVclValue reserve1 = r.ReadValue();
        const TVclValue reserve2 = r.ReadValue();
        EXPECT_EQ(rating.type, TVclType::Int8);
        EXPECT_EQ(reserve1.type, i % 7 == 0 ? TVclType::Int16 : TVclType::Int8);
        EXPECT_EQ(reserve2.type, i % 11 == 0 ? TVclType::Int32 : TVclType::Int8);
        // The umlaut in Förder calls for UTF-8; the plain AV stays a short string.
        EXPECT_EQ(area.type, i % 2 ? TVclType::Utf8String : TVclType::String);
        // Special characters decide first, then the length. Module 15 has 255 plain characters and
        // is still a String, module 6 has 256 and becomes an LString, and module 1 holds umlauts
        // and is a Utf8String at any length.
        const TVclType expected = i % 3 != 0                ? TVclType::Utf8String
                                  : text.bytes.size() <= 255 ? TVclType::String
                                                             : TVclType::LString;
        EXPECT_EQ(text.type, expected) << i;
    }
    r.ReadListEnd();
    EXPECT_EQ(r.ReadValue().Text(), "ENDE");
    EXPECT_TRUE(r.AtEnd());
    // A load without trouble shows the user nothing.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox).empty());
}

TEST_F(TextModuleLibraryTest, ReadsWideStringsAndAcceptsAnyClosingString) {
    TValueWriter w;
    w.WriteString("Textbausteine - V1");
    w.WriteListBegin();
    TVclValue wide;
    // The type is set by hand and passed through WriteValue, since the files this library saves
    // hold no wide strings in the round trip above.
    wide.type = TVclType::WString;
    const QString text = QString::fromUtf8("Schüler mit 5 €");
    // The length is in bytes, two for each UTF-16 unit: the 15 characters here make 30 bytes.
    wide.bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    w.WriteString("W1");
    w.WriteValue(wide);
    w.WriteString("SV");
    w.WriteInteger(3);
    w.WriteInteger(0);
    w.WriteInteger(0);
    w.WriteListEnd();
    // The end of the stream needs a string, but its wording is not compared.
    w.WriteString("SCHLUSS");
    WriteBytes(File(), w.Data());

    TQVTextbausteine lib = Library();
    ASSERT_TRUE(lib.LoadFromFile());
    ASSERT_EQ(lib.Count(), 1);
    EXPECT_EQ(lib.GetText("W1"), text);
    EXPECT_EQ(lib.Item(0).Wertung, 3);
}

TEST_F(TextModuleLibraryTest, DamagedForeignAndHostileFilesAreRefusedWhole) {
    const QByteArray good = ModuleStream({{"AV1", "Gut.", "AV"}, {"AV2", "Schlecht.", "AV"}});
    QByteArray hugeLength = ModuleStream({{"AV1", QString(300, 'x'), "AV"}});
    // The 300-byte text is a type-12 string: its length field claims 2 GB.
    const qsizetype at = hugeLength.indexOf(char(12), 20);
    ASSERT_GT(at, 0);
    // Overwrites just the four length bytes behind the type byte; the 300 characters stay, so the
    // file is far shorter than it claims.
    hugeLength.replace(at + 1, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray hugeWide = good;
    // A short string has a type and a length byte before its characters, so two back from AV1 is
    // where the first module begins. A wide string with an enormous length now stands there.
    hugeWide.insert(good.indexOf("AV1") - 2, QByteArray("\x12\xff\xff\xff\xff", 5));
    QByteArray wrongType = good;
    // Only the type byte changes, so the bytes that follow no longer fit what is announced.
    wrongType[good.indexOf("Gut.") - 2] = char(2);  // a number where the text stands
    // Each case breaks the stream at another point: the format id, the end, a length, a type, or
    // everything. "no list end" cuts three bytes before ENDE, which takes away that string's type
    // and length bytes and the list end in front of them.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"foreign format", ModuleStream({{"AV1", "Gut.", "AV"}}, "Textbausteine - V2")},
        {"cut short", good.left(good.size() - 8)},
        {"no list end", good.left(good.indexOf("ENDE") - 3)},
        {"huge length field", hugeLength},
        {"huge wide string", hugeWide},
        {"number where a text stands", wrongType},
        {"empty file", QByteArray()},
        {"unknown value type", QByteArray("\x06\x12Textbausteine - V1\x01\x40", 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(File(), c.bytes);
        // Queued anew for each case, since every refusal shows one message; the check on pending
        // answers below proves that it came.
        ui.AnswerMessage(mrOk, QString::fromUtf8("weil sie beschädigt ist oder ein ungültige Format hat"));
        TQVTextbausteine lib = Library();
        // A module from before the load must be gone as well: a refused file leaves an empty
        // library, neither the old content nor the part read so far.
        lib.Append({false, "OLD", "alt", "", 0, 0, 0});
        EXPECT_FALSE(lib.LoadFromFile());
        EXPECT_EQ(lib.Count(), 0);
        EXPECT_EQ(lib.DamagedFile(), File());
        // Refusing a file must not alter it, or the user would lose the chance to rescue it.
        EXPECT_EQ(FileBytes(File()), c.bytes);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(TextModuleLibraryTest, ADamagedFileSurvivesALaterSave) {
    // 30 bytes end inside the first module's text: 20 for the format id, 1 for the list begin, 5
    // for the code, 2 in front of the text and then "Gu" of "Gut.".
    const QByteArray damaged = ModuleStream({{"AV1", "Gut.", "AV"}}).left(30);
    WriteBytes(File(), damaged);
    TQVTextbausteine lib = Library();
    ui.AnswerMessage(mrOk, QString::fromUtf8("beschädigt"));
    ASSERT_FALSE(lib.LoadFromFile());
    // The refused load left the library empty, so a save without a question would replace the
    // damaged file with this one module.
    lib.AddOrUpdate("N1", "Neu.", 0, "");

    // Declined: the damaged file stays as it is.
    ui.AnswerConfirm(false, "konnte beim Öffnen nicht gelesen werden");
    // The refusal is reported as false, and the library still remembers the damage, which is why
    // the next save asks again.
    EXPECT_FALSE(lib.SaveToFile());
    EXPECT_EQ(FileBytes(File()), damaged);
    EXPECT_FALSE(QFileInfo::exists(File("textbausteine.bak")));

    // Confirmed: the old file is kept beside the new one, and the next save
    // asks no more.
    ui.AnswerConfirm(true, "textbausteine.bak");
    EXPECT_TRUE(lib.SaveToFile());
    EXPECT_EQ(FileBytes(File("textbausteine.bak")), damaged);
    // Once the backup is made the path is forgotten; the second save below has no answer queued
    // and must get by without one.
    EXPECT_TRUE(lib.DamagedFile().isEmpty());
    EXPECT_TRUE(lib.SaveToFile());
    TQVTextbausteine back = Library();
    ASSERT_TRUE(back.LoadFromFile());
    EXPECT_EQ(back.GetText("N1"), "Neu.");
    EXPECT_TRUE(ui.Failures().isEmpty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(TextModuleLibraryTest, SaveDropsDeletedModulesAndReportsAFileThatCannotBeMade) {
    TQVTextbausteine lib = Library();
    lib.AddOrUpdate("A", "eins", 0, "AV");
    // Deletion is marked through the subject area: a module with this value is left out when the
    // library is saved.
    lib.AddOrUpdate("B", "zwei", 0, TQVTextbausteine::kDeleted);
    ASSERT_TRUE(lib.SaveToFile());
    TQVTextbausteine back = Library();
    back.LoadFromFile();
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Item(0).Kuerzel, "A");

    // A file that cannot be made (its folder is a file): the error reaches
    // the caller.
    WriteBytes(File("datei"), "x");
    TQVTextbausteine elsewhere;
    // The path treats a plain file as a folder, so neither the folder nor the file can be made.
    elsewhere.FileName = File("datei") + "/textbausteine.tbs";
    // Unlike a declined question, which returns false, this failure is thrown.
    EXPECT_THROW(elsewhere.SaveToFile(), TextModuleFileError);
}

TEST_F(TextModuleLibraryTest, ANewFileIsMadeFromTheSampleBesideTheProgram) {
    TQVProg prog(temp.FilePath("programm/kladdix"));
    QDir().mkpath(temp.FilePath("programm"));
    TQVProg* previous = QVProg;
    // The library looks for the sample beside the program that this global names. It points at a
    // local object here, so the previous value has to be put back before the test ends.
    QVProg = &prog;

    // Without the sample nothing is written.
    TQVTextbausteine lib = Library("schule/textbausteine.tbs");
    // A file that does not exist counts as a successful load of nothing, not as damage.
    EXPECT_TRUE(lib.LoadFromFile());
    EXPECT_EQ(lib.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(File("schule/textbausteine.tbs")));

    WriteBytes(temp.FilePath("programm/Mustertextbausteine.tbs"),
               ModuleStream({{"SV1", "Sozial.", "SV"}, {"AV1", "Arbeit.", "AV"}, {"LEER", "  ", "AV"}}));
    EXPECT_TRUE(lib.LoadFromFile());
    // The sample has three modules; LEER has a text of blanks only and is passed over.
    ASSERT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.Item(0).Kuerzel, "AV1");  // merged, then sorted
    EXPECT_EQ(lib.Fachbereiche, QStringList({"AV", "SV"}));
    // Loading from the sample also saved the result, in a folder the test itself does not create.
    TQVTextbausteine back = Library("schule/textbausteine.tbs");
    ASSERT_TRUE(back.LoadFromFile());
    EXPECT_EQ(back.Count(), 2);
    QVProg = previous;
}

// --- Merging and export.

TEST_F(TextModuleLibraryTest, ImportCountsNewAndUpdatedModules) {
    TQVTextbausteine lib = Library();
    // Two starting points for the merge: AV1 has a text, while AV2 exists with an empty one.
    lib.AddOrUpdate("AV1", "alt", 2, "AV");
    lib.AddOrUpdate("AV2", "", 0, "AV");
    lib.Item(0).Reserve1 = 9;
    // An import does nothing unless the library's own file exists, as the last case below shows.
    ASSERT_TRUE(lib.SaveToFile());
    const QString other = File("andere.tbs");
    WriteBytes(other, ModuleStream({{"AV1", "neu", "SV"}, {"AV2", "gefüllt", "AV"}, {"NEU", "ganz neu", "NEU"},
                                    {"LEER", "   ", "AV"}, {"AV3", "", "AV"}}));

    ui.AnswerMessage(mrOk, "2  neue(r) Textbaustein(e) eingefügt\r\n1  vorhandene(r) Textbaustein(e) aktualisiert");
    const TextModuleImportCounts counts = lib.ImportFromFile(other, true);
    // NEU is new, and AV2 counts as new too because its text was empty. AV1 had a text and is the
    // one update. LEER and AV3 bring no text and are skipped, so three modules remain: AV1, AV2
    // and NEU.
    EXPECT_EQ(counts.added, 2);
    EXPECT_EQ(counts.updated, 1);
    EXPECT_EQ(lib.Count(), 3);
    EXPECT_EQ(lib.GetText("AV1"), "neu");
    EXPECT_EQ(lib.Item(lib.IndexOfCode("AV1")).Fachbereich, "SV");
    // Text and subject area come from the other file, but Reserve1 keeps its own 9 although the
    // other file says 0.
    EXPECT_EQ(lib.Item(lib.IndexOfCode("AV1")).Reserve1, 9);
    EXPECT_EQ(lib.GetText("AV2"), QString::fromUtf8("gefüllt"));
    EXPECT_FALSE(lib.ContainsCode("LEER"));
    EXPECT_EQ(ui.CallsOf(UiCallKind::Beep).size(), 1u);

    // A foreign file merges nothing; without the own file nothing happens.
    WriteBytes(other, ModuleStream({{"X", "x", "X"}}, "Fremd"));
    ui.AnswerMessage(mrOk, QString::fromUtf8("ungültiges Format der Textbausteindatei"));
    EXPECT_EQ(lib.ImportFromFile(other, true).added, 0);
    EXPECT_FALSE(lib.ContainsCode("X"));
    // This library was never saved, so it has no file; the import returns without merging, and no
    // message is scripted for it.
    TQVTextbausteine noFile = Library("fehlt.tbs");
    WriteBytes(other, ModuleStream({{"X", "x", "X"}}));
    EXPECT_EQ(noFile.ImportFromFile(other, true).added, 0);
    EXPECT_EQ(noFile.Count(), 0);
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(TextModuleLibraryTest, ExportWritesTheMatchingModulesOnly) {
    TQVTextbausteine lib = Library();
    lib.AddOrUpdate("A1", "a1", 1, "AV");
    lib.AddOrUpdate("A2", "a2", 2, "AV");
    lib.AddOrUpdate("S1", "s1", 1, "SV");
    lib.AddOrUpdate("a3", "a3", 1, "av");
    // Item 2 is S1, the one marked module.
    lib.Item(2).Markiert = true;
    // A rating of 0 takes any rating, and <alle> in either case takes any area. A named area is
    // compared with case, so AV leaves out a3, whose area is "av". The conditions add up: AV and
    // marked together match nothing.
    const struct {
        QString area;
        int rating;
        bool marked;
        QStringList codes;  // empty: no file
    } cases[] = {
        {"<ALLE>", 0, false, {"A1", "A2", "S1", "a3"}},
        {"AV", 0, false, {"A1", "A2"}},
        {"<alle>", 1, false, {"A1", "S1", "a3"}},
        {"<alle>", 0, true, {"S1"}},
        {"AV", 0, true, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area.toStdString() + " " + std::to_string(c.rating));
        // A separate file for each case, so that one left by an earlier case cannot upset the
        // check that none was written.
        const QString path = File(QString("export%1.tbs").arg(n++));
        // Without a match the export returns false and makes no file, rather than an empty one.
        EXPECT_EQ(lib.ExportSelection(c.area, c.rating, c.marked, path), !c.codes.isEmpty());
        if (c.codes.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        TQVTextbausteine back;
        back.FileName = path;
        ASSERT_TRUE(back.LoadFromFile());
        QStringList codes;
        for (int i = 0; i < back.Count(); ++i) codes << back.Item(i).Kuerzel;
        EXPECT_EQ(codes, c.codes);
    }
}

// --- Order and subject areas.

TEST_F(TextModuleLibraryTest, SortsByAreaRatingAndCodeAsBytes) {
    TQVTextbausteine lib = Library();
    // x and y show that the rating outranks the code: y with rating 1 comes before x with rating
    // 2.
    for (const auto& [code, area, rating] : std::vector<std::tuple<QString, QString, int>>{
             {"b", "SV", 1}, {"a", "SV", 1}, {"Z", "SV", 1}, {"x", "AV", 2}, {"y", "AV", 1}, {"c", "", 0},
             {"d", QString::fromUtf8("Ärger"), 0}, {"e", "av", 0}})
        lib.AddOrUpdate(code, code, rating, area);
    lib.Sort();
    QStringList codes;
    for (int i = 0; i < lib.Count(); ++i) codes << lib.Item(i).Kuerzel;
    // "" < "AV" < "SV" < "av" < "Ä" in Windows-1252 bytes; within an area
    // the rating, then the code with case ("Z" before "a").
    EXPECT_EQ(codes, QStringList({"c", "y", "x", "Z", "a", "b", "e", "d"}));
}

TEST_F(TextModuleLibraryTest, SubjectAreasAreRebuiltRenamedAndDeleted) {
    TQVTextbausteine lib = Library();
    lib.AddOrUpdate("1", "t", 0, "SV");
    lib.AddOrUpdate("2", "t", 3, "AV");
    lib.AddOrUpdate("3", "t", 0, "sv");
    lib.AddOrUpdate("4", "t", 0, "");
    lib.AddOrUpdate("5", "t", 3, "AV");
    lib.RebuildFachbereiche();
    // The list leaves out the empty area and ignores case: "sv" is covered by the "SV" that came
    // first.
    EXPECT_EQ(lib.Fachbereiche, QStringList({"SV", "AV"}));

    // An empty new name changes nothing.
    lib.RenameFachbereich("SV", "");
    EXPECT_EQ(lib.Item(0).Fachbereich, "SV");
    lib.RenameFachbereich("SV", "Sozial");
    EXPECT_EQ(lib.Item(0).Fachbereich, "Sozial");
    // Renaming compares with case, so module 3 keeps "sv". With "SV" gone, nothing covers it any
    // more and it gets its own entry in the list.
    EXPECT_EQ(lib.Item(2).Fachbereich, "sv");
    EXPECT_EQ(lib.Fachbereiche, QStringList({"Sozial", "AV", "sv"}));

    lib.FilterFachbereich = "AV";
    lib.FilterWertung = 3;
    ASSERT_TRUE(lib.SaveToFile());
    // Removes modules 2 and 5 and leaves three. The filter stood on the deleted area and is reset
    // together with its rating, since it would otherwise match nothing.
    lib.DeleteFachbereich("AV");
    EXPECT_EQ(lib.Count(), 3);
    EXPECT_FALSE(lib.ContainsCode("2"));
    EXPECT_TRUE(lib.FilterFachbereich.isEmpty());
    EXPECT_EQ(lib.FilterWertung, 0);
    TQVTextbausteine back = Library();
    back.LoadFromFile();
    // Five modules were saved before the deletion and three are read now, so DeleteFachbereich
    // itself saves.
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back.Fachbereiche, QStringList({"Sozial", "sv"}));
}

// --- Expansion and substitution.

TEST_F(TextModuleLibraryTest, CodesExpandJoinedByBlanks) {
    TQVTextbausteine lib = Library();
    lib.AddOrUpdate("AV1", "Erster.", 0, "");
    lib.AddOrUpdate("AV2", "Zweiter.", 0, "");
    // Each plus becomes one blank, and an unknown code becomes an empty text that keeps its
    // blanks. That is why AV1+XX+AV2 has two blanks in the middle and XX+AV1 starts with one.
    // Codes are matched with case, so av1 finds nothing.
    const std::pair<QString, QString> cases[] = {
        {"AV1+XX+AV2", "Erster.  Zweiter."},
        {"AV1", "Erster."},
        {"XX+AV1", " Erster."},
        {"AV1+", "Erster. "},
        {"", ""},
        {"av1", ""},
    };
    for (const auto& [codes, text] : cases) EXPECT_EQ(lib.ExpandCodes(codes), text) << codes.toStdString();
}

// Fills the pupil and the school that the placeholders draw on and fixes today's date. The members
// are constructed before SetUp runs, so the domain objects exist when it writes to them; a test
// then changes just the values it is about.
class TextModuleSubstitution : public ::testing::Test {
protected:
    void SetUp() override {
        pupil().Vorname = "Max";
        pupil().Name = "Muster";
        pupil().Geschlecht = "M";
        pupil().Stufe = 4;
        pupil().Klasse = "4a";
        pupil().Geburtsdatum = kxplatform::EncodeDate(2015, 3, 5);
        // A date of 0 stands for no date and gives an empty text, not a day in 1899.
        pupil().Zugangdatum = 0;
        QVSchule().Schulname1 = "Grundschule";
        QVSchule().Schulname3 = "am Park";
        QVSchule().Schuljahr = "2023/2024";
        QVSchule().Halbjahr = 2;
        QVSchule().Zeugniskonferenz = kxplatform::EncodeDate(2024, 6, 20);
        // The entry holds both forms of the occupation, split by a slash; the pupil's sex picks
        // one.
        CodeList("F-Ausbildungsberuf")->Add("BAE", QString::fromUtf8("Bäcker/Bäckerin"));
    }
    static TQVSchueler& pupil() { return QVSchueler(); }
    static QString S(const QString& text) { return TQVTextbausteine::SubstitutePlaceholders(text); }

    FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};
    // Refers to clock, so it has to be declared after it.
    ScopedClock clockGuard{clock};
    DomainUnitScope domain;
};

TEST_F(TextModuleSubstitution, PlaceholdersTakeThePupilsSchoolsAndTodaysValues) {
    const QString sentence = QString::fromUtf8("<Schülervornames> Arbeitsverhalten verdient besondere Anerkennung.");
    // The genitive goes by the last letter, whatever its case: s, x and z take an apostrophe,
    // other names an s. An empty name still gets the s.
    const struct {
        QString first;
        QString expected;
    } names[] = {
        {"Max", QString::fromUtf8("Max’ Arbeitsverhalten")},
        {"Anna", "Annas Arbeitsverhalten"},
        {"Fritz", QString::fromUtf8("Fritz’ Arbeitsverhalten")},
        {"JONAS", QString::fromUtf8("JONAS’ Arbeitsverhalten")},
        {"", "s Arbeitsverhalten"},
    };
    for (const auto& c : names) {
        pupil().Vorname = c.first;
        EXPECT_TRUE(S(sentence).startsWith(c.expected)) << S(sentence).toStdString();
    }
    // The right quotation mark is the Windows-1252 character 0x92.
    pupil().Vorname = "Max";
    // Checked as a byte, since a plain apostrophe would look much the same in a failed comparison.
    EXPECT_EQ(QStringToCp1252(S(QString::fromUtf8("<Schülervornames>"))), std::string("Max\x92"));

    pupil().Geschlecht = "W";
    pupil().Name = "Schulz";
    // Values that are not set give empty texts, so the sentence around them stays. The new grade
    // is 4 + 1 = 5 under both names. In the last row CR LF shrinks to a CR while a lone LF is
    // kept.
    const std::pair<const char*, const char*> table[] = {
        {"<Schülername>, <Schülervorname>", "Schulz, Max"},
        {"<Schülernames> Heft", "Schulz’ Heft"},
        {"<SchülerGeburtsdatum> (<SchülerGeburtsjahr>)", "05.03.2015 (2015)"},
        {"seit <SchülerZugangdatum>.", "seit ."},
        {"<SchülerZugangjahr>|<SchülerEinschuldatum>|<PSGeburtsdatum>|<PSName>", "|||"},
        {"Klasse <SchülerKlasse>, Stufe <SchülerStufe> nach <SchülerNeueStufe> und <NeueStufe>",
         "Klasse 4a, Stufe 4 nach 5 und 5"},
        {"<Schulname1> <Schulname3>", "Grundschule am Park"},
        {"<Schuljahr>, <Halbjahr>. Halbjahr", "2023/2024, 2. Halbjahr"},
        {"<Konferenzdatum> = <DatumZeugniskonferenz>", "20.06.2024 = 20.06.2024"},
        {"<Tag>, <Datum>, <Monat> <Jahr>", "Sonntag, 10.03.2024, März 2024"},
        {"Zeile 1\r\nZeile 2\nZeile 3", "Zeile 1\rZeile 2\nZeile 3"},
    };
    for (const auto& [text, expected] : table)
        EXPECT_EQ(S(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    // The pupil holds the code, which is looked up in the list from SetUp; "W" takes the form
    // behind the slash.
    pupil().Ausbildungsberuf = "BAE";
    EXPECT_EQ(S(QString::fromUtf8("<SchülerAusbildungsberuf>")), QString::fromUtf8("Bäckerin"));
    pupil().Geschlecht = "M";
    EXPECT_EQ(S(QString::fromUtf8("<SchülerAusbildungsberuf>")), QString::fromUtf8("Bäcker"));
}

TEST_F(TextModuleSubstitution, WordPairsFollowThePupilsSex) {
    // M in either case takes the first word; W and an empty sex take the second. A stray > before
    // the first < leaves the text unchanged, as does a pair that is not closed. With <Foo> in
    // front, the second word drops everything from the first < on, which leaves "sie", while the
    // first word keeps " und er".
    const struct {
        const char* sex;
        const char* text;
        const char* expected;
    } cases[] = {
        {"M", "<Er/Sie> lernt.", "Er lernt."},
        {"m", "<Er/Sie> lernt.", "Er lernt."},
        {"W", "<Er/Sie> lernt.", "Sie lernt."},
        {"", "<Er/Sie> lernt.", "Sie lernt."},
        {"W", "<Er/Sie> und <Sein/Ihr> Heft, <Er/Sie>", "Sie und Ihr Heft, Sie"},
        {"W", "a > b und <er/sie>", "a > b und <er/sie>"},
        {"W", "<Foo> und <er/sie>", "sie"},
        {"M", "<Foo> und <er/sie>", " und er"},
        {"W", "offen <er/sie", "offen <er/sie"},
    };
    for (const auto& c : cases) {
        pupil().Geschlecht = c.sex;
        EXPECT_EQ(S(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.sex << " " << c.text;
    }
}

TEST_F(TextModuleSubstitution, ExpandAndSubstituteWorkTogether) {
    // Needs no file name, as nothing is loaded or saved.
    TQVTextbausteine lib;
    lib.AddOrUpdate("V1", QString::fromUtf8("<Schülervorname> wird versetzt."), 0, "VV");
    lib.AddOrUpdate("V2", QString::fromUtf8("<Er/Sie> kommt in Klasse <SchülerNeueStufe>."), 0, "VV");
    // The codes are expanded first and the placeholders replaced in the joined text: M gives "Er",
    // and grade 4 gives 5.
    EXPECT_EQ(lib.ExpandAndSubstitute("V1+V2"), "Max wird versetzt. Er kommt in Klasse 5.");
}

}  // namespace text_modules_test
}  // namespace
}  // namespace kx

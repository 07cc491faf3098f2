// The settings store over `einstellungen`: the table it creates, values of
// each type kept across a reopen, located (case-blind) against SQL (exact)
// look-ups, counting and deleting by category, the list loaders, and the
// seeding from a built-in default list.
#include <QStringList>
#include <string>
#include <vector>

#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "core/seams/selection_dialogs.h"
#include "platform/dataset/db_variant.h"
#include "settings_fixture.h"

using kx::TQVOptions;

namespace {
namespace qvoptions_test {

// Adds a view of the raw rows to the shared fixture, so that a test can check what the store wrote
// and not only what its getters answer.
class OptionsTest : public kxtest::SettingsFixture {
protected:
    // The engine classes take the folder as bytes in the file system's encoding. Each query and
    // table a test opens beside the store uses this value, so that they meet in the same `school`
    // folder.
    std::string DatabaseBytes() const { return QFile::encodeName(school).toStdString(); }

    // Every row as "Kategorie|Name|Typ|VS|VI|Statistik|Aktiv", in ID order.
    std::vector<std::string> Rows() {
        // A query of its own rather than the store's table: the result shows what SQL finds in the
        // table, and the store's cursor is not used for it.
        kxdb::TKXDBQuery q;
        q.SetDatabaseName(DatabaseBytes());
        // The order by ID makes the vector comparable as a whole; without it the sequence of rows
        // would be left to the engine.
        q.SetSQL("SELECT ID, Kategorie, Name, Typ, VS, VI, Statistik, Aktiv FROM einstellungen ORDER BY ID");
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            // Field 0 is the ID, needed for the order only, so the loop starts at 1. Empty fields
            // keep their separator: a string row ends in "|||" because VI, Statistik and Aktiv are
            // all empty.
            for (int i = 1; i < q.FieldCount(); ++i) row += (i > 1 ? "|" : "") + q.Fields()[i].AsString();
            out.push_back(row);
        }
        q.Close();
        return out;
    }
};

TEST_F(OptionsTest, CreatesTheTableWithItsLayoutAndTheGivenVersions) {
    Open();
    // The store lets go of its table first, so the layout below is read through a table object
    // that owes nothing to the store.
    options->Close();
    kxdb::TKXDBTable t;
    t.SetDatabaseName(DatabaseBytes());
    t.SetTableName("einstellungen");
    EXPECT_EQ(t.GetDescription(), "QVS Einstellungen");
    EXPECT_EQ(t.GetUserMajorVersion(), 1);
    EXPECT_EQ(t.GetUserMinorVersion(), 36);
    EXPECT_FALSE(t.GetEncrypted());
    t.Open();
    std::string names;
    // One joined string checks the number, the spelling and the order of the columns at once.
    for (int i = 0; i < t.FieldCount(); ++i) names += (i ? "," : "") + t.Fields()[i].FieldName();
    EXPECT_EQ(names, "ID,ParentID,Nr,Kategorie,Name,Typ,Pos,Statistik,Aktiv,Standard,Feldname,VS,VI,VF,VB,VDT,VTXT,VBLB");
    EXPECT_EQ(t.FieldByName("Kategorie").Size(), 40);
    EXPECT_EQ(t.FieldByName("Name").Size(), 150);
    EXPECT_EQ(t.FieldByName("VS").Size(), 250);
}

TEST_F(OptionsTest, WithoutAFolderTheTableGoesBelowTheDefaultDataFolder) {
    // A store apart from the fixture's `options`, since this test passes an empty folder itself.
    TQVOptions store;
    ASSERT_TRUE(store.OpenSettingsTable("", 1, 0));
    store.Close();
    // "Einstellungen.db" is a folder that holds the table's files. The name is appended without a
    // separator, so the default data folder has to end in one.
    const QString folder = prog->GetDefaultDataFolder() + "Einstellungen.db";
    EXPECT_FALSE(QDir(folder).entryList(QDir::Files).isEmpty()) << folder.toStdString();
    // Clears the folder so that no table is left over for a later run. The check above is an
    // EXPECT, not an ASSERT, so this line is reached even when it fails.
    QDir(folder).removeRecursively();
}

// The expected rows also fix the Typ codes: 0 for a string, 1 for an integer, 2 for a bool and 4
// for a date. Bool and date rows leave both VS and VI empty, as their values go to other columns.
TEST_F(OptionsTest, EachTypeIsKeptAcrossCloseAndReopenInItsOwnColumn) {
    Open();
    // The umlaut goes in as Unicode and comes back the same, while Rows() shows it as the single
    // byte \xfc, the form the engine hands out.
    options->SetString("SCHULE", "Ort", "Münster");
    options->SetBool("PROGRAMM", "Sound", true);
    options->SetDateTime("TERMINE-2023-2", "Zeugnisausgabe", 45127.0);
    options->SetInteger("SCHULE", "StufeBis", 13);
    EXPECT_TRUE(options->Close());
    Open();
    // Each default here differs from the stored value, so a look-up that missed the row could not
    // pass by accident.
    EXPECT_EQ(options->GetString("SCHULE", "Ort", "x"), "Münster");
    EXPECT_TRUE(options->GetBool("PROGRAMM", "Sound", false));
    EXPECT_EQ(options->GetDateTime("TERMINE-2023-2", "Zeugnisausgabe", -1), 45127.0);
    EXPECT_EQ(options->GetInteger("SCHULE", "StufeBis", 0), 13);
    // Missing keys give the default.
    EXPECT_EQ(options->GetString("SCHULE", "Fehlt", "vorgabe"), "vorgabe");
    EXPECT_TRUE(options->GetBool("SCHULE", "Fehlt", true));
    EXPECT_EQ(options->GetDateTime("SCHULE", "Fehlt", 7.0), 7.0);
    EXPECT_EQ(options->GetInteger("SCHULE", "Fehlt", 42), 42);
    // The type is recorded with each row.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"SCHULE|Ort|0|M\xfcnster|||",
                                                "PROGRAMM|Sound|2||||",
                                                "TERMINE-2023-2|Zeugnisausgabe|4||||",
                                                "SCHULE|StufeBis|1||13||"}));
}

TEST_F(OptionsTest, EmptyBoolAndDateReadAsFalseAndZero) {
    Open();
    // This creates the row with a value in VS only. The row is then found, so the default no
    // longer counts: the empty bool column reads as false although true was offered, and the empty
    // date as 0 although 5 was.
    options->SetString("X", "Y", "text only");
    EXPECT_FALSE(options->GetBool("X", "Y", true));
    EXPECT_EQ(options->GetDateTime("X", "Y", 5.0), 0.0);
}

// GetString goes by the located look-up, GetInteger and FindID by SQL. The same key in another
// spelling can therefore give a text and yet no integer and no ID.
TEST_F(OptionsTest, LocatedLookUpIgnoresCaseWhileSqlLookUpIsExact) {
    Open();
    options->SetString("SCHULE", "Ort", "Musterhausen");
    options->SetInteger("SCHULE", "StufeVon", 5);
    EXPECT_EQ(options->GetString("Schule", "ort", ""), "Musterhausen");
    EXPECT_EQ(options->GetInteger("Schule", "StufeVon", -1), -1);
    EXPECT_EQ(options->GetInteger("SCHULE", "StufeVon", -1), 5);
    // -1 means no row, for the very entry that GetString has just found under a different
    // spelling.
    EXPECT_EQ(options->FindID("Schule", "Ort"), -1);
    EXPECT_GE(options->FindID("SCHULE", "Ort"), 0);
}

TEST_F(OptionsTest, SetStringKeepsTheRowAndTakesTheGivenSpelling) {
    Open();
    options->SetString("SCHULE", "Ort", "Alt");
    const int id = options->FindID("SCHULE", "Ort");
    // SetString finds the row case-blind and writes Kategorie and Name along with the value. The
    // ID stays, but an exact look-up for the old spelling now misses.
    options->SetString("Schule", "ORT", "Neu");
    EXPECT_EQ(options->FindID("Schule", "ORT"), id);
    EXPECT_EQ(options->FindID("SCHULE", "Ort"), -1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Schule|ORT|0|Neu|||"}));
}

// Unlike SetString, SetInteger searches exactly. The second call with the same spelling overwrites
// 1 with 2; "Schule" matches nothing and becomes a row of its own.
TEST_F(OptionsTest, SetIntegerUpdatesTheExactRowAndAddsOneForAnotherSpelling) {
    Open();
    options->SetInteger("SCHULE", "Halbjahr", 1);
    options->SetInteger("SCHULE", "Halbjahr", 2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"SCHULE|Halbjahr|1||2||"}));
    options->SetInteger("Schule", "Halbjahr", 1);
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(OptionsTest, SettersOnAReadOnlyOrHeldRowAnswerFalseAndKeepTheValue) {
    Open();
    ASSERT_TRUE(options->SetString("SCHULE", "Ort", "Musterhausen"));
    ASSERT_TRUE(options->SetInteger("SCHULE", "StufeBis", 10));

    // Another session keeps the row in edit.
    {
        // The second session stands for another workplace, so its row lock counts against the
        // store. The table joins it through the session name, which must be the same in both.
        kxdb::TKXDBSession session;
        session.SetSessionName("Zweiter Platz");
        session.SetActive(true);
        kxdb::TKXDBTable other;
        other.SetSessionName("Zweiter Platz");
        other.SetDatabaseName(DatabaseBytes());
        other.SetTableName("einstellungen");
        other.Open();
        ASSERT_TRUE(other.Locate("Kategorie;Name", {kxplatform::TVariant(std::string("SCHULE")),
                                                    kxplatform::TVariant(std::string("Ort"))},
                                 {}));
        // Edit holds the row until Cancel, so the store's attempt in between has to be refused.
        // Cancel gives the row back without writing anything.
        other.Edit();
        EXPECT_FALSE(options->SetString("SCHULE", "Ort", "Anderswo"));
        other.Cancel();
        other.Close();
        session.SetActive(false);
    }
    EXPECT_EQ(options->GetString("SCHULE", "Ort", ""), "Musterhausen");
    // Once the row is free again, it takes the value.
    EXPECT_TRUE(options->SetString("SCHULE", "Ort", "Anderswo"));

    // The table's files made read-only (a locked school folder).
    options->Close();
    // Permissions are checked when a file is opened, which is why the store is closed before this
    // loop and opened again after it.
    for (const QString& f : QDir(school).entryList(QDir::Files))
        QFile::setPermissions(school + "/" + f, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // Gives the write permission back when the test ends, even if an ASSERT leaves it early, so
    // the fixture does not tear down over read-only files.
    struct Unlock {
        QString folder;
        ~Unlock() {
            for (const QString& f : QDir(folder).entryList(QDir::Files))
                QFile::setPermissions(folder + "/" + f, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    } unlock{school};
    Open();
    EXPECT_FALSE(options->SetString("SCHULE", "Ort", "Dritter Ort"));
    // No row exists yet for this key or the next, so these two calls cover a refused new row,
    // while SetString and SetInteger cover a refused change to an existing one.
    EXPECT_FALSE(options->SetBool("PROGRAMM", "Sound", false));
    EXPECT_FALSE(options->SetDateTime("TERMINE-2023-2", "Zeugnisausgabe", 45127.0));
    EXPECT_FALSE(options->SetInteger("SCHULE", "StufeBis", 13));
    // Reading still works on the read-only table and gives the last values that were accepted.
    EXPECT_EQ(options->GetString("SCHULE", "Ort", ""), "Anderswo");
    EXPECT_EQ(options->GetInteger("SCHULE", "StufeBis", 0), 10);
    // The store tells nobody: its caller does, once.
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(OptionsTest, ClosedStoreAndClosedSchoolKeepDefaults) {
    // This store is never opened: its setters must do nothing and its getters must hand back the
    // default.
    TQVOptions closed;
    closed.SetString("A", "B", "x");
    closed.SetInteger("A", "C", 1);
    EXPECT_EQ(closed.GetString("A", "B", "d"), "d");
    EXPECT_EQ(closed.GetInteger("A", "C", 9), 9);
    EXPECT_EQ(closed.FindID("A", "B"), -1);

    Open();
    options->SetInteger("A", "C", 3);
    status.open = false;  // no school open: integers neither read nor written
    EXPECT_EQ(options->GetInteger("A", "C", 9), 9);
    // With no school open this write is dropped, so the value found after reopening is still 3 and
    // not 4.
    options->SetInteger("A", "C", 4);
    status.open = true;
    EXPECT_EQ(options->GetInteger("A", "C", 9), 3);
    // The connection is a second condition beside the open school; if either is missing, an
    // integer reads as its default.
    status.connected = false;
    EXPECT_EQ(options->GetInteger("A", "C", 9), 9);
    status.connected = true;
    // Closing ends it all.
    options->Close();
    options->SetString("A", "B", "x");
    EXPECT_EQ(options->GetString("A", "B", "d"), "d");
    EXPECT_EQ(options->GetInteger("A", "C", 9), 9);
}

TEST_F(OptionsTest, FindIdWarnsAboutDuplicatesAndAnswersTheFirst) {
    Open();
    // The duplicates are appended straight to the table, because a second SetString with the same
    // key would only update the first row.
    auto& t = options->Table();
    for (const char* vs : {"eins", "zwei"}) {
        t.Append();
        t.FieldByName("Kategorie").SetAsString("DOPPELT");
        t.FieldByName("Name").SetAsString("Key");
        t.FieldByName("VS").SetAsString(vs);
        t.Post();
    }
    // The answer is laid in before the call that raises the message. No failures and no pending
    // answers afterwards show that this message came and no unexpected one did.
    ui.AnswerMessage(kx::mrOk, "Unklare Datenauswahl 2");
    const int id = options->FindID("DOPPELT", "Key");
    EXPECT_GE(id, 0);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // The located operations work on the first row found.
    EXPECT_EQ(options->GetString("DOPPELT", "Key", ""), "eins");
}

TEST_F(OptionsTest, CountAndDeleteGoByTheExactCategoryOrEverything) {
    Open();
    options->SetString("FACH-PF", "DE", "Deutsch");
    options->SetString("FACH-PF", "MA", "Mathematik");
    // Differs from the two rows above in case only and must be neither counted nor deleted with
    // them.
    options->SetString("Fach-PF", "EN", "Englisch");
    options->SetString("O'Brien", "X", "quoted");
    EXPECT_EQ(options->CountEntries("FACH-PF"), 2);
    EXPECT_EQ(options->CountEntries("O'Brien"), 1);
    // "<ALLE>" stands for every category and not for one of that name: two in FACH-PF, one in
    // Fach-PF and one in O'Brien make 4.
    EXPECT_EQ(options->CountEntries("<ALLE>"), 4);
    // Pasted into the SQL text, this value would make the condition true for every row and give 4.
    // The 0 shows that it is compared as a plain category name.
    EXPECT_EQ(options->CountEntries("' OR ''='"), 0);

    options->DeleteCategory("FACH-PF");
    EXPECT_EQ(options->CountEntries("FACH-PF"), 0);
    EXPECT_EQ(options->CountEntries("<ALLE>"), 2);
    // The store's own table sees the deletion.
    EXPECT_EQ(options->GetString("FACH-PF", "DE", "weg"), "weg");
    EXPECT_EQ(options->GetString("Fach-PF", "EN", ""), "Englisch");
    options->DeleteCategory("<ALLE>");
    EXPECT_EQ(options->CountEntries("<ALLE>"), 0);
}

TEST_F(OptionsTest, ListLoadersFollowNrThenNameAndTheLeadingEntry) {
    Open();
    auto& t = options->Table();
    struct Row {
        int nr;
        const char* name;
        const char* vs;
    };
    // The rows go in out of order, so the expected lists can only come from sorting: Nr 1 gives Z,
    // the two rows with Nr 2 follow by name as A and B, and the row without a name has Nr 3.
    for (const Row& r : {Row{2, "B", "Beta"}, Row{1, "Z", "Zeta"}, Row{2, "A", "Alpha"}, Row{3, "", "ohne Code"}}) {
        t.Append();
        t.FieldByName("Kategorie").SetAsString("KURS");
        t.FieldByName("Nr").SetAsInteger(r.nr);
        t.FieldByName("Name").SetAsString(r.name);
        t.FieldByName("VS").SetAsString(r.vs);
        t.Post();
    }
    options->SetString("ANDERS", "Q", "nicht dabei");

    // The old entry must be gone after loading: the loader replaces the list and does not add to
    // it.
    QStringList list{"alt"};
    ASSERT_TRUE(options->LoadListNames(list, "KURS", ""));
    EXPECT_EQ(list, (QStringList{"", "Z", "A", "B"}));
    // An empty third argument puts an empty entry first, this marker puts none, and other text
    // becomes the first entry itself. The row without a name is left out in each case.
    ASSERT_TRUE(options->LoadListNames(list, "KURS", "<Kein Leerstring>"));
    EXPECT_EQ(list, (QStringList{"Z", "A", "B"}));
    ASSERT_TRUE(options->LoadListNames(list, "KURS", "(alle)"));
    EXPECT_EQ(list.first(), "(alle)");
    // Pairs have no leading entry, and here the row without a name is kept, as "=ohne Code".
    ASSERT_TRUE(options->LoadListPairs(list, "KURS"));
    EXPECT_EQ(list, (QStringList{"Z=Zeta", "A=Alpha", "B=Beta", "=ohne Code"}));
}

// One input line with the parts expected from it. A maxLength of 0 leaves the code uncut.
struct LineCase {
    const char* line;
    int maxLength;
    const char* code;
    const char* text;
    int statistik;
    bool usable;
};

TEST(DefaultListLineTest, ParsesCodeTextAndStatisticsCode) {
    // The first "=" ends the code, so "Abc=Text=mehr" keeps "Text=mehr" as its text. A line
    // without "=" is all code. A tab in the code becomes ";", surrounding quotes go, and a part
    // after "#" that is no number counts as 0. A line is usable only if both code and text are
    // there.
    const LineCase cases[] = {
        {"D=Deutschland#000", 0, "D", "Deutschland", 0, true},
        {"RK=Katholisch#3", 0, "RK", "Katholisch", 3, true},
        {"USA=USA#368", 0, "USA", "USA", 368, true},
        {"[Faecher]", 0, "[Faecher]", "", 0, false},
        {"\"EV\"=\"Evangelisch\"#1", 0, "EV", "Evangelisch", 1, true},
        {"IS=Islam", 0, "IS", "Islam", 0, true},
        {"X=Text#kein", 0, "X", "Text", 0, true},
        {"A\tB=Tab", 0, "A;B", "Tab", 0, true},
        {"=OhneCode#5", 0, "", "OhneCode", 5, false},
        {"LEER=", 0, "LEER", "", 0, false},
        {"LANGCODE=Langer Code", 4, "LANG", "Langer Code", 0, true},
        {"Abc=Text=mehr", 0, "Abc", "Text=mehr", 0, true},
    };
    for (const LineCase& c : cases) {
        const kx::DefaultListLine l = kx::ParseDefaultListLine(QString::fromUtf8(c.line), c.maxLength);
        EXPECT_EQ(l.code, QString::fromUtf8(c.code)) << c.line;
        EXPECT_EQ(l.text, QString::fromUtf8(c.text)) << c.line;
        EXPECT_EQ(l.statistik, c.statistik) << c.line;
        EXPECT_EQ(l.Usable(), c.usable) << c.line;
    }
}

TEST_F(OptionsTest, SeedingWritesTheUsableLinesOfAnEmptyCategoryOnly) {
    Open();
    // Seeded rows differ from those of the setters: Typ stays empty, the text goes to VS, the
    // number after "#" to Statistik, and Aktiv is set to True.
    options->SeedListFromResource("TXT_PruefListe", "STAAT", 0);
    // "USA=USA#368": a text equal to its code is kept.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"STAAT|USA||USA||368|True", "STAAT|D||Deutschland||0|True",
                                                "STAAT|RK||Katholisch||3|True",
                                                "STAAT|A||\xd6sterreich||151|True", "STAAT|EV||Evangelisch||1|True",
                                                "STAAT|LANGCODE||Langer Code||0|True"}));
    // The category has rows now: a second seeding changes nothing.
    options->Table().Locate("Name", {kxplatform::TVariant("D")}, {});
    options->SetString("STAAT", "D", "geändert");
    // The changed text would be lost, or the count would go beyond 6, if seeding did not stop at a
    // category that already has rows.
    options->SeedListFromResource("TXT_PruefListe", "STAAT", 0);
    EXPECT_EQ(options->GetString("STAAT", "D", ""), "geändert");
    EXPECT_EQ(options->CountEntries("STAAT"), 6);
    // Codes cut to the maximal length.
    options->SeedListFromResource("TXT_PruefListe", "KURZ", 2);
    QStringList codes;
    options->LoadListNames(codes, "KURZ", "<Kein Leerstring>");
    // "LANGCODE" cut to two characters is "LA".
    EXPECT_TRUE(codes.contains("LA"));
    EXPECT_FALSE(codes.contains("LANGCODE"));
    // A missing resource seeds nothing.
    options->SeedListFromResource("TXT_GibtEsNicht", "NICHTS", 0);
    EXPECT_EQ(options->CountEntries("NICHTS"), 0);
}

TEST_F(OptionsTest, OpeningFailsCleanlyWhenTheFolderOrTheTableCannotBeUsed) {
    // A file where the folder should be: no folder, no message.
    const QString blocked = temp.FilePath("Datei");
    {
        // A plain file already bears the name, so the folder cannot be created there.
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TQVOptions a;
    EXPECT_FALSE(a.OpenSettingsTable(blocked, 1, 0));
    EXPECT_TRUE(ui.Calls().empty());
    // A damaged table: the message that it cannot be read (not that it
    // could not be made), and the store stays closed.
    const QString broken = temp.FilePath("Kaputt");
    // Makes a sound table first, so that there are real files to damage.
    Open(broken);
    options.reset();
    // The store goes first, as its table belongs to the engine, and then the engine itself. The
    // files are thus overwritten while nobody holds them, and the next open has to read them
    // afresh.
    kxdb::FinalizeEngineComponents();
    const QStringList files = QDir(broken).entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile f(broken + "/" + name);
        // Truncate drops the old content, header included, so that only the short text below
        // remains.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("kein Tabellenkopf");
    }
    ui.AnswerMessage(kx::mrOk, QString::fromUtf8(kx::kSettingsUnreadable));
    TQVOptions b;
    EXPECT_FALSE(b.OpenSettingsTable(broken, 1, 0));
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(b.GetString("A", "B", "d"), "d");
}

TEST_F(OptionsTest, PrintingPreviewsOnlyWhenThereIsSomethingOtherThanDatei) {
    Open();
    options->SetString("DATEI", "Programm", "QVS Kladdix");
    // The same category in another case. With only these two rows, neither the print of everything
    // nor that of KURS has anything to show, so the exclusion must ignore case.
    options->SetString("Datei", "PWAdmin", "geheim");
    options->PrintSettings("");
    options->PrintSettings("KURS");
    EXPECT_TRUE(reports.shown.empty());
    options->SetString("KURS", "B", "B-Kurs");
    // Stored after B but expected before it: the report is sorted and does not follow the order of
    // entry.
    options->SetString("KURS", "A", "A-Kurs");
    options->SetString("SCHULE", "Ort", "Seedorf");
    options->PrintSettings("KURS");
    options->PrintSettings("");
    // Asking for DATEI by name opens no preview either, so the three calls leave two reports.
    options->PrintSettings("DATEI");
    ASSERT_EQ(reports.shown.size(), 2u);
    EXPECT_EQ(reports.shown[0], (QStringList{"KURS/A-Kurs", "KURS/B-Kurs"}));
    EXPECT_EQ(reports.shown[1], (QStringList{"KURS/A-Kurs", "KURS/B-Kurs", "SCHULE/Seedorf"}));
}

TEST_F(OptionsTest, ListDialogsAreReachedThroughTheirSeam) {
    struct Dialogs : kx::SelectionListDialogs {
        QString SelectFromList(const QString& category, const QString& current, bool multiple) override {
            return category + "|" + current + (multiple ? "|mehrere" : "|eins");
        }
        void EditList(const QString& category, const QString& caption) override { edited << category + "|" + caption; }
        QStringList edited;
    } dialogs;
    // The seam keeps a pointer to an object on this test's stack. The earlier pointer must be put
    // back before the function ends, or the seam would point to a destroyed object.
    kx::SelectionListDialogs* previous = kx::SetSelectionListDialogs(&dialogs);
    Open();
    EXPECT_EQ(options->SelectFromList("FACH-FS", "EN,FR", true), "FACH-FS|EN,FR|mehrere");
    options->EditList("KURS", "Kurse");
    EXPECT_EQ(dialogs.edited, QStringList{"KURS|Kurse"});
    kx::SetSelectionListDialogs(previous);
    // Without the dialogs: the notice, and the selection stays.
    ui.AnswerMessage(kx::mrOk, "noch nicht");
    // The current selection comes back unchanged, so a caller can store the result without losing
    // its value.
    EXPECT_EQ(options->SelectFromList("FACH-FS", "EN", false), "EN");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace qvoptions_test
}  // namespace

// The record editor's list tabs on their own, each inside a plain page
// widget: the absences of the pupil in the period (list, counts, sums,
// deleting) and the pupil file (list, counts, type icons, the buttons that
// go to the pupil file services). A school written by the test, the fixed
// clock (10 March 2024: period 1.8.2023 .. 31.7.2024) and a scripted user.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>

#include "core/seams/letter_services.h"
#include "records/dm_data_fixture.h"
#include "records/editor/record_tabs.h"
#include "records/school_db/pupil_file_entries.h"
#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"
#include "support/child_process.h"

using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace record_tabs_test {

// The pupil file services as the test sees them: every call written down.
class RecordingLetters : public kx::PlaceholderLetterServices {
public:
    // Writes the method name and its arguments as one string, so a test can compare calls, order
    // and arguments with a single list. Nothing is deleted here, so the row stays in the table.
    void TQVAkte_DeleteEntry(int id) override { calls << QStringLiteral("DeleteEntry %1").arg(id); }
    void TQVAkte_EditNote(int id) override { calls << QStringLiteral("EditNote %1").arg(id); }
    // The ID is part of the returned text, which lets a test see that the text handed on to the
    // letter editor belongs to the chosen entry.
    QString TQVAkte_GetEntryText(int id) override {
        calls << QStringLiteral("GetEntryText %1").arg(id);
        return QStringLiteral("Text %1").arg(id);
    }
    void TQVAkte_OpenEntryFile(int id) override { calls << QStringLiteral("OpenEntryFile %1").arg(id); }
    void TQVAkte_ShowPictureEntry(int id) override { calls << QStringLiteral("ShowPictureEntry %1").arg(id); }
    void TfrmWPDBText_EditStoredDocument(const QString& text, int id) override {
        calls << QStringLiteral("EditStoredDocument %1 %2").arg(text).arg(id);
    }
    // Stores no row and answers with a fixed ID. The written call shows what the tab filled in: a
    // new entry comes with entry ID -1.
    int TQVAkte_SaveEntry(const kx::PupilFileEntry& e) override {
        calls << QStringLiteral("SaveEntry %1 %2 %3").arg(e.entryId).arg(e.pupilId).arg(e.filePath);
        return 99;
    }
    int TQVAkte_SaveEntryAndConfirm(const kx::PupilFileEntry& e) override {
        calls << QStringLiteral("SaveEntryAndConfirm %1 %2 %3").arg(e.entryId).arg(e.pupilId).arg(e.filePath);
        return 99;
    }
    // The bool is written as a number, so true stands as "1" at the end of the string.
    void TQVAkte_ShowNotesWindow(int pupilId, bool single) override {
        calls << QStringLiteral("ShowNotesWindow %1 %2").arg(pupilId).arg(single);
    }
    // Grows over the whole test; steps that compare the list exactly clear it first.
    QStringList calls;
};

// One row for WriteAbsences. The counts have defaults, so a short list fills them from the left:
// {day, 0, 5} sets ftgUE to 5 and leaves the rest at 0 and the code empty.
struct Absence {
    double day;
    double ftgE = 0, ftgUE = 0, fstE = 0, fstUE = 0;
    std::string code = {};
};

// One row for WriteDocuments. The type is the text stored in "Typ"; the tab picks both the icon
// and the service for opening by it.
struct Document {
    double day;
    std::string type;
    std::string title;
};

// Every test starts with two pupils, ids[0] "Albers" and ids[1] "Bauer", and with the recording
// services installed. The usual order is to write rows, call Open(), build the tab in the page and
// then call Load with a pupil ID.
class RecordTabsTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        // The services are one setting for the whole program, so the one found here is kept for
        // TearDown.
        previousLetters = kx::SetLetterServices(&letters);
        ids = MakeSchool({{"Albers", "5a", Day(2020, 8, 1)}, {"Bauer", "5a", Day(2020, 8, 1)}});
    }
    void TearDown() override {
        // Must happen before the fixture is destroyed: letters is a member of it, and the program
        // would otherwise keep a pointer to a dead object.
        kx::SetLetterServices(previousLetters);
        DataModuleFixture::TearDown();
    }

    // Appends the rows through a table of its own and not through the data module, so it can run
    // before Open().
    void WriteAbsences(int pupil, const std::vector<Absence>& rows) {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten");
        t.Open();
        for (const Absence& a : rows) {
            t.Append();
            t.FieldByName("SchuelerID").SetAsInteger(pupil);
            t.FieldByName("Datum").SetAsDateTime(a.day);
            t.FieldByName("FTG_E").SetAsFloat(a.ftgE);
            t.FieldByName("FTG_UE").SetAsFloat(a.ftgUE);
            t.FieldByName("FST_E").SetAsFloat(a.fstE);
            t.FieldByName("FST_UE").SetAsFloat(a.fstUE);
            t.FieldByName("Grund_K").SetAsString(a.code);
            t.Post();
        }
    }

    // Returns the new IDs in the order of docs, not in the order of the grid. Tests need this to
    // tell which ID a grid row must carry.
    std::vector<int> WriteDocuments(int pupil, const std::vector<Document>& docs) {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente");
        t.Open();
        std::vector<int> out;
        for (const Document& d : docs) {
            t.Append();
            t.FieldByName("SID").SetAsInteger(pupil);
            t.FieldByName("DatumE").SetAsDateTime(d.day);
            t.FieldByName("Typ").SetAsString(d.type);
            t.FieldByName("Bezeichnung").SetAsString(d.title);
            t.Post();
            // Read after Post, while the table still stands on the row just written.
            out.push_back(t.FieldByName("ID").AsInteger());
        }
        return out;
    }

    // Searches by object name below the shared page, so a tab built in another parent widget is
    // not found with it. A missing widget is reported by name.
    template <typename T>
    T* Child(const char* name) {
        T* w = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Text(const char* label) { return Child<QLabel>(label)->text(); }
    // The visible column texts of a grid, row by row, joined by "|".
    static QStringList Rows(const QTableWidget* grid, std::vector<int> columns) {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            // A cell without an item counts as empty text, so a blank row read over four columns
            // gives "|||".
            for (int c : columns) cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // The tabs reach this object through the program-wide setting, so it has to live as long as it
    // is installed there.
    RecordingLetters letters;
    kx::LetterServices* previousLetters = nullptr;
    std::vector<int> ids;
    // Parent of the tab's widgets. Tabs are locals of the test body and so go before the page
    // does. The page is never shown, which is why tests ask isHidden() and not isVisible().
    QWidget page;
};

// ---- absences ------------------------------------------------------------------------------

TEST_F(RecordTabsTest, AbsencesOfThePeriodIncludeItsFirstAndLastDayAndSumUp) {
    // The rows on both sides of the period carry counts of their own, so a bound that is off by
    // one day changes the sums as well as the number of rows.
    WriteAbsences(ids[0], {{Day(2023, 7, 31), 4},               // the day before the period
                           {Day(2023, 8, 1), 2, 0, 0, 0, "K"},  // first day
                           {Day(2024, 1, 15), 1, 0, 3, 2, "KR"},
                           {Day(2024, 7, 31), 0, 2, 0, 0, "u"},  // last day
                           {Day(2024, 8, 1), 0, 5}});           // the day after
    // Lies inside the period but belongs to the other pupil; counted by mistake, it would turn the
    // first sum into "12 (10/2)".
    WriteAbsences(ids[1], {{Day(2024, 1, 16), 7}});
    ASSERT_TRUE(Open());
    kx::TRecordAbsencesTab tab(*dm, &page);
    // The period is already set by the constructor, before Load, from the school year of the fixed
    // clock.
    EXPECT_EQ(tab.DateFrom(), Day(2023, 8, 1));
    EXPECT_EQ(tab.DateTo(), Day(2024, 7, 31));
    tab.Load(ids[0]);

    EXPECT_EQ(Text("lbFehlzeiten"), "3 Schulversäumnisse");
    // Total, then the two parts: FTG_E gives 2 + 1 + 0 = 3 and FTG_UE gives 0 + 0 + 2 = 2. With
    // 31.07.2023 included it would read "9 (7/2)".
    EXPECT_EQ(Text("lbFTG"), "5 (3/2)");
    EXPECT_EQ(Text("lbFST"), "5 (3/2)");
    QTableWidget* grid = tab.Grid();
    ASSERT_EQ(grid->rowCount(), 3);
    // Newest first; counts of 0 empty; the whole reason code looked up.
    EXPECT_EQ(Rows(grid, {2, 3, 4, 5, 6}), QStringList({"|2|||beurlaubt", "1||3|2|KR", "2||||krank"}));
    // Compares just the end of the cell, two blanks and the date, and leaves open what stands
    // before it.
    EXPECT_TRUE(grid->item(0, 1)->text().endsWith("  31.07.2024")) << grid->item(0, 1)->text().toStdString();
    EXPECT_TRUE(grid->item(2, 1)->text().endsWith("  01.08.2023"));
    EXPECT_TRUE(grid->isColumnHidden(0));
    EXPECT_FALSE(Child<QPushButton>("btFehlzeitenDel")->isHidden());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// The sample school as a user opens it: the absences of the pupil with the
// most entries stand by date, newest first, all of them in a period that
// spans them.
TEST_F(RecordTabsTest, TheSampleSchoolsAbsencesStandByDateNewestFirst) {
    // Has to come before the table is bound below, since that reads the unpacked files.
    kx::UnpackSampleSchoolInto(prog->DataFolder);
    const QString sample = QString::fromLatin1(kx::kSampleSchoolName);
    // Pupil ID to number of rows, counted straight from the table, so the expected values do not
    // depend on the tab under test.
    std::map<int, int> perPupil;
    // Start values beyond any real day number, so the first row replaces both.
    double first = 1e9, last = 0;
    {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten", sample);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            ++perPupil[t.FieldByName("SchuelerID").AsInteger()];
            first = std::min(first, t.FieldByName("Datum").AsDateTime());
            last = std::max(last, t.FieldByName("Datum").AsDateTime());
        }
        t.Close();
    }
    ASSERT_FALSE(perPupil.empty());
    // With equal counts max_element takes the first, which in this map is the lowest pupil ID, so
    // the choice is the same in each run.
    const auto most = std::max_element(perPupil.begin(), perPupil.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_GE(most->second, 3) << "the sample school has a pupil with several absences";
    ASSERT_TRUE(Open(sample));
    kx::TRecordAbsencesTab tab(*dm, &page);
    // Day 0 of the stored date numbers: 45292 days later is 1 January 2024. The cast below drops a
    // time of day, if there is one.
    const QDate zero(1899, 12, 30);
    // The range covers the whole table and not just this pupil's rows, so the grid must show
    // exactly the number counted above.
    Child<QDateEdit>("eDatumVon")->setDate(zero.addDays(static_cast<qint64>(first)));
    Child<QDateEdit>("eDatumBis")->setDate(zero.addDays(static_cast<qint64>(last)));
    tab.Load(most->first);
    QTableWidget* grid = tab.Grid();
    ASSERT_EQ(grid->rowCount(), most->second);
    QDate before;
    for (int r = 0; r < grid->rowCount(); ++r) {
        // "dd.MM.yyyy" is ten characters long, so the last ten are the date, whatever precedes it.
        const QDate day = QDate::fromString(grid->item(r, 1)->text().right(10), QStringLiteral("dd.MM.yyyy"));
        SCOPED_TRACE(grid->item(r, 1)->text().toStdString());
        ASSERT_TRUE(day.isValid());
        // The first row has nothing to be compared with. Equal days are allowed, as a pupil can
        // have two entries for one day.
        if (before.isValid()) {
            EXPECT_LE(day, before);
        }
        before = day;
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(RecordTabsTest, APupilWithoutAbsencesShowsTheEmptyStateAndZeroSums) {
    // Gives the table a row of the other pupil, so the empty state comes from the choice of pupil
    // and not from an empty table.
    WriteAbsences(ids[1], {{Day(2024, 1, 16), 7}});
    ASSERT_TRUE(Open());
    kx::TRecordAbsencesTab tab(*dm, &page);
    tab.Load(ids[0]);
    EXPECT_EQ(Text("lbFehlzeiten"), "Keine Schulversäumnisse");
    EXPECT_EQ(Text("lbFTG"), "0 (0/0)");
    EXPECT_EQ(Text("lbFST"), "0 (0/0)");
    // An empty list keeps one blank row, so a row count of 1 does not prove an entry; the label
    // and the hidden button tell the two apart.
    ASSERT_EQ(tab.Grid()->rowCount(), 1);
    EXPECT_EQ(Rows(tab.Grid(), {0, 1, 2, 6}), QStringList({"|||"}));
    EXPECT_TRUE(Child<QPushButton>("btFehlzeitenDel")->isHidden());
}

TEST_F(RecordTabsTest, ChangingThePeriodReadsTheListAgain) {
    WriteAbsences(ids[0], {{Day(2023, 9, 1), 1}, {Day(2024, 2, 1), 0, 1}});
    ASSERT_TRUE(Open());
    kx::TRecordAbsencesTab tab(*dm, &page);
    tab.Load(ids[0]);
    EXPECT_EQ(Text("lbFehlzeiten"), "2 Schulversäumnisse");
    // No Load follows: the date change alone makes the tab read again. From 1 January just the row
    // of 1 February is left, with its FTG_UE of 1.
    Child<QDateEdit>("eDatumVon")->setDate(QDate(2024, 1, 1));
    EXPECT_EQ(Text("lbFehlzeiten"), "1 Schulversäumnis");
    EXPECT_EQ(Text("lbFTG"), "1 (0/1)");
    // The editor's reset to the school year of a day.
    tab.SetPeriodForDay(Day(2022, 12, 24));
    // 24 December 2022 lies after 1 August, so its school year starts in the same calendar year.
    // For a day in March it starts the year before, as with the fixed clock.
    EXPECT_EQ(tab.DateFrom(), Day(2022, 8, 1));
    EXPECT_EQ(tab.DateTo(), Day(2023, 7, 31));
}

TEST_F(RecordTabsTest, DeletingAnAbsenceAsksAndRemovesOnlyTheSelectedRowWhenConfirmed) {
    WriteAbsences(ids[0], {{Day(2023, 9, 1), 1}, {Day(2024, 2, 1), 0, 1}});
    ASSERT_TRUE(Open());
    kx::TRecordAbsencesTab tab(*dm, &page);
    int shown = 0;
    // Stands in for the editor, which is told about a change and loads the pupil again.
    tab.RecordChanged = [&] {
        ++shown;
        tab.Load(ids[0]);
    };
    tab.Load(ids[0]);
    tab.Grid()->setCurrentCell(0, 1);  // 01.02.2024

    // Answers are laid down before the click, because the dialog runs inside it. Button 101 keeps
    // the row, button 100 deletes it.
    ui.AnswerTaskDialog(101, QStringLiteral("Eintrag aus Fehlzeitenliste löschen?"));
    Child<QPushButton>("btFehlzeitenDel")->click();
    EXPECT_EQ(Column("fehlzeiten", "SchuelerID").size(), 2u);
    const kx::UiCall question = ui.CallsOf(kx::UiCallKind::TaskDialog).back();
    EXPECT_TRUE(question.content.contains("01.02.2024</b> wird aus der Datenbank gelöscht"))
        << question.content.toStdString();
    EXPECT_EQ(question.customIds, std::vector<int>({100, 101}));

    // The callback has filled the grid anew, so the row is chosen again instead of relying on the
    // earlier selection.
    tab.Grid()->setCurrentCell(0, 1);
    ui.AnswerTaskDialog(100, QStringLiteral("Eintrag aus Fehlzeitenliste löschen?"));
    Child<QPushButton>("btFehlzeitenDel")->click();
    EXPECT_EQ(Column("fehlzeiten", "Datum"), std::vector<std::string>({"01.09.2023"}));
    // One call for each press of the button: the refused deletion reports back as well as the
    // confirmed one.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Text("lbFehlzeiten"), "1 Schulversäumnis");
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(RecordTabsTest, AHiddenListIsNotReadAndAnUnreadableTableGivesError301) {
    ASSERT_TRUE(Open());
    kx::TRecordAbsencesTab tab(*dm, &page);
    // Hiding the tab's own widget is what counts. The page is not shown in the other tests either,
    // and there Load does read.
    tab.Widget()->hide();
    tab.Load(ids[0]);
    // Still blank, not even the text for no absences, which shows that Load stopped before it
    // touched the labels.
    EXPECT_EQ(Text("lbFehlzeiten"), "");
    tab.Widget()->show();

    // Removed after Open(), so the school itself opens normally and the failure arises in the
    // tab's own reading.
    ASSERT_TRUE(QFile::remove(SchoolFolder() + "/fehlzeiten.dat"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler 301: Fehlzeiten konnte nicht gelesen werden."));
    tab.Load(ids[0]);
    // The prepared answer has been used up, so the message really appeared.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- pupil file ----------------------------------------------------------------------------

TEST_F(RecordTabsTest, TheFileCountNamesNoneOneOrManyEntries) {
    struct Case {
        int entries;
        const char* text;
        bool buttons;
    };
    const Case cases[] = {{0, "Kein Eintrag in Schülerakte vorhanden", false},
                          {1, "1 Eintrag in Schülerakte", true},
                          {3, "3 Einträge in Schülerakte", true}};
    // Numbers the names "Kind0" to "Kind2". Each case gets a new pupil, so the documents of
    // earlier cases do not count.
    int pupil = 0;
    for (const Case& c : cases) {
        std::vector<Document> docs;
        for (int i = 0; i < c.entries; ++i) docs.push_back({Day(2024, 1, 10 + i), "PDF", "Zeugnis"});
        const int id = AddPupils({{"Kind" + std::to_string(pupil++), "6b", Day(2020, 8, 1)}})[0];
        WriteDocuments(id, docs);
        // The school is opened in the first round only; the later rounds add their pupil and
        // documents while it is open.
        if (!dm->tbDaten.Active()) {
            ASSERT_TRUE(Open());
        }
        // A page for each round, so findChild cannot return widgets of an earlier one. Declared
        // before the tab, it also outlives it.
        QWidget own;
        kx::TRecordFileTab tab(*dm, &own);
        tab.Load(id);
        EXPECT_EQ(own.findChild<QLabel*>("lbAkteAnzahl")->text(), c.text);
        EXPECT_EQ(!own.findChild<QPushButton*>("btAkteAnzeigen")->isHidden(), c.buttons) << c.entries;
        EXPECT_EQ(!own.findChild<QPushButton*>("btAkteDelete")->isHidden(), c.buttons) << c.entries;
        // No entries still give one blank row, hence at least 1.
        EXPECT_EQ(tab.Grid()->rowCount(), std::max(1, c.entries));
    }
}

TEST_F(RecordTabsTest, TheFileListShowsDateAndTitleNewestFirstWithTypeIconsAndTheDocId) {
    // The title is split after \xE4 because the compiler would otherwise read the following "c" as
    // another hex digit. The stored byte must come out as "ä" in the grid.
    const std::vector<int> doc = WriteDocuments(ids[0], {{Day(2023, 9, 1), "NOTIZ", "Gespr\xE4" "ch"},
                                                         {Day(2024, 2, 1), "PDF", "Attest"},
                                                         {Day(2024, 1, 5), "PNG", "Foto"},
                                                         {Day(2023, 10, 1), "JPEG", "Scan"}});
    WriteDocuments(ids[1], {{Day(2024, 1, 1), "DOC", "Fremd"}});
    ASSERT_TRUE(Open());
    kx::TRecordFileTab tab(*dm, &page);
    tab.Load(ids[0]);
    QTableWidget* grid = tab.Grid();
    EXPECT_TRUE(grid->isColumnHidden(0));
    EXPECT_TRUE(grid->isColumnHidden(1));
    EXPECT_EQ(Rows(grid, {2, 3}),
              QStringList({"01.02.2024|Attest", "05.01.2024|Foto", "01.10.2023|Scan", "01.09.2023|Gespräch"}));
    QStringList kinds;
    // The kind is kept as data on the date cell, so the test can compare names instead of
    // pictures.
    for (int r = 0; r < grid->rowCount(); ++r) kinds << grid->item(r, 2)->data(kx::TRecordFileTab::IconKindRole).toString();
    // The PNG row has an empty kind while the JPEG row has "picture"; a type without an icon kind
    // is still listed.
    EXPECT_EQ(kinds, QStringList({"pdf", "", "picture", "note"}));
    EXPECT_EQ(Text("lbDocID"), "");
    // The label stays empty after Load until a row is selected. Row 0 is the newest entry, written
    // second, hence doc[1].
    grid->setCurrentCell(0, 3);
    EXPECT_EQ(Text("lbDocID"), QStringLiteral("DID %1 PDF").arg(doc[1]));
}

TEST_F(RecordTabsTest, ShowingAnEntryGoesToTheServiceOfItsType) {
    // The dates fall from entry to entry, so here grid row n is doc[n].
    const std::vector<int> doc = WriteDocuments(ids[0], {{Day(2024, 5, 1), "PDF", "Attest"},
                                                         {Day(2024, 4, 1), "PNG", "Foto"},
                                                         {Day(2024, 3, 1), "NOTIZ", "Notiz"},
                                                         {Day(2024, 2, 1), "TXT", "Brief"},
                                                         {Day(2024, 1, 1), "DOC", "Antrag"}});
    ASSERT_TRUE(Open());
    kx::TRecordFileTab tab(*dm, &page);
    int asked = 0;
    // Returning true lets the entry open; the counter shows that the question comes before each
    // opening.
    tab.AskSaveChanges = [&] {
        ++asked;
        return true;
    };
    tab.Load(ids[0]);
    const QString expected[] = {QStringLiteral("OpenEntryFile %1").arg(doc[0]),
                                QStringLiteral("ShowPictureEntry %1").arg(doc[1]),
                                QStringLiteral("EditNote %1").arg(doc[2]),
                                QStringLiteral("GetEntryText %1").arg(doc[3]),
                                QStringLiteral("OpenEntryFile %1").arg(doc[4])};
    for (int row = 0; row < 5; ++row) {
        letters.calls.clear();
        tab.Grid()->setCurrentCell(row, 3);
        Child<QPushButton>("btAkteAnzeigen")->click();
        // Stops here if nothing was called, since front() needs a list that is not empty.
        ASSERT_FALSE(letters.calls.isEmpty()) << row;
        // Compares the first call alone, because the text entry causes two; the full pair is
        // checked further down.
        EXPECT_EQ(letters.calls.front(), expected[row]);
    }
    EXPECT_EQ(asked, 5);

    // The stored text goes to the letter editor with the entry's ID.
    letters.calls.clear();
    tab.Grid()->setCurrentCell(3, 3);
    Child<QPushButton>("btAkteAnzeigen")->click();
    // Both places of %1 get the same ID: with ID 4 the second call reads "EditStoredDocument Text
    // 4 4", the text fetched just before and then the entry.
    EXPECT_EQ(letters.calls, QStringList({QStringLiteral("GetEntryText %1").arg(doc[3]),
                                          QStringLiteral("EditStoredDocument Text %1 %1").arg(doc[3])}));

    // A cancelled save question opens nothing.
    tab.AskSaveChanges = [] { return false; };
    letters.calls.clear();
    // Row 3 is still selected from the step before, so the missing calls come from the refused
    // question and not from a missing selection.
    Child<QPushButton>("btAkteAnzeigen")->click();
    EXPECT_TRUE(letters.calls.isEmpty());
}

TEST_F(RecordTabsTest, DeletingAFileEntryNeedsTheFirstButton) {
    const std::vector<int> doc = WriteDocuments(ids[0], {{Day(2024, 5, 1), "PDF", "Attest"}});
    ASSERT_TRUE(Open());
    kx::TRecordFileTab tab(*dm, &page);
    tab.Load(ids[0]);
    tab.Grid()->setCurrentCell(0, 3);
    ui.AnswerTaskDialog(101, QStringLiteral("Eintrag aus Schülerakte löschen?"));
    Child<QPushButton>("btAkteDelete")->click();
    EXPECT_TRUE(letters.calls.isEmpty());
    tab.Grid()->setCurrentCell(0, 3);
    // Matches the body of the question this time, which must name the ID of the selected entry.
    ui.AnswerTaskDialog(100, QStringLiteral("Das Dokument <b>DID %1</b> wird aus der Datenbank gelöscht").arg(doc[0]));
    Child<QPushButton>("btAkteDelete")->click();
    EXPECT_EQ(letters.calls, QStringList({QStringLiteral("DeleteEntry %1").arg(doc[0])}));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(RecordTabsTest, DeletingAFileEntryRemovesExactlyThatRowAndShowsAFailure) {
    const std::vector<int> own = WriteDocuments(ids[0], {{Day(2024, 5, 1), "PDF", "Attest"},
                                                         {Day(2024, 4, 1), "PDF", "Zeugnis"}});
    // Same day, type and title as own[0], so the ID alone tells the two rows apart.
    const std::vector<int> other = WriteDocuments(ids[1], {{Day(2024, 5, 1), "PDF", "Attest"}});
    ASSERT_TRUE(Open());
    // The program's own pupil-file deletions in place of the recording ones.
    kx::TPupilFileEntries entries(*dm);
    kx::SetLetterServices(&entries);
    kx::TRecordFileTab tab(*dm, &page);
    tab.Load(ids[0]);
    tab.Grid()->setCurrentCell(0, 3);  // the newest: "Attest"
    ui.AnswerTaskDialog(100, QStringLiteral("DID %1").arg(own[0]));
    Child<QPushButton>("btAkteDelete")->click();
    // The outer parentheses are needed: the macro would take the comma inside the braces as the
    // start of another argument.
    EXPECT_EQ(Column("dokumente", "ID"), (std::vector<std::string>{std::to_string(own[1]), std::to_string(other[0])}));
    // RecordChanged is not set in this test, so the tab itself has brought the grid up to date.
    EXPECT_EQ(tab.Grid()->rowCount(), 1);

    // A row another computer holds: the failure is shown, the row stays.
    {
        // The lock is held by a separate process, as it would be by another computer working on
        // the same school.
        kxtest::ChildProcess holder("pupillock_helper", {SchoolPath(), kx::SchoolPasswords().tablePassword});
        // Waits for the answer, so the row is surely locked before the button is pressed.
        ASSERT_EQ(holder.Ask("lockrow dokumente.dat " + std::to_string(own[1])), "OK");
        tab.Grid()->setCurrentCell(0, 3);
        ui.AnswerTaskDialog(100, QStringLiteral("DID %1").arg(own[1]));
        // Second answer for the same click: first the question is confirmed, then the failure
        // message is closed.
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Dokument konnte nicht gelöscht werden."));
        Child<QPushButton>("btAkteDelete")->click();
        holder.SendLine("quit");
        EXPECT_EQ(holder.Wait(), 0);
    }
    EXPECT_EQ(Column("dokumente", "ID"), (std::vector<std::string>{std::to_string(own[1]), std::to_string(other[0])}));
    // entries is a local object and dies before TearDown runs, so the recording services are put
    // back here.
    kx::SetLetterServices(&letters);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(RecordTabsTest, NewEntriesFromFilesDropsAndNotesCarryThePupil) {
    ASSERT_TRUE(Open());
    kx::TRecordFileTab tab(*dm, &page);
    int shown = 0;
    tab.RecordChanged = [&] { ++shown; };
    tab.Load(ids[1]);
    const int id = ids[1];

    ui.AnswerOpenFile(QStringLiteral("/tmp/bild.jpg"));
    Child<QPushButton>("btAkteBild")->click();
    // An empty path stands for a closed chooser: no entry may be saved and RecordChanged may not
    // be called.
    ui.AnswerOpenFile(QString());  // cancelled
    Child<QPushButton>("btAkteDatei")->click();
    ui.AnswerOpenFile(QStringLiteral("/tmp/antrag.pdf"));
    Child<QPushButton>("btAkteDatei")->click();
    EXPECT_TRUE(tab.DropFile(QStringLiteral("/tmp/drop.txt")));
    Child<QPushButton>("btAkteNotizen")->click();
    // The three files come with entry ID -1 and the loaded pupil. A chosen file goes to SaveEntry,
    // a dropped one to SaveEntryAndConfirm.
    EXPECT_EQ(letters.calls, QStringList({QStringLiteral("SaveEntry -1 %1 /tmp/bild.jpg").arg(id),
                                          QStringLiteral("SaveEntry -1 %1 /tmp/antrag.pdf").arg(id),
                                          QStringLiteral("SaveEntryAndConfirm -1 %1 /tmp/drop.txt").arg(id),
                                          QStringLiteral("ShowNotesWindow %1 1").arg(id)}));
    // Picture, file, drop and notes make four; the cancelled chooser adds none, though it is among
    // the three choosers below.
    EXPECT_EQ(shown, 4);
    const std::vector<kx::UiCall> choosers = ui.CallsOf(kx::UiCallKind::OpenFile);
    ASSERT_EQ(choosers.size(), 3u);
    EXPECT_EQ(choosers[0].caption, "Bilddatei auswählen");
    EXPECT_EQ(choosers[1].caption, "Datei auswählen");

    // A read-only school takes no dropped file.
    letters.calls.clear();
    // Set after the tab was built and loaded, so the drop has to look at the setting at that
    // moment.
    prog->ReadOnly = true;
    EXPECT_FALSE(tab.DropFile(QStringLiteral("/tmp/drop.txt")));
    EXPECT_TRUE(letters.calls.isEmpty());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(RecordTabsTest, TheInstalledFactoriesMakeBothTabsInTheGivenPage) {
    // Fills the program-wide factories, which are emptied again at the end so that later tests in
    // the same run do not find them.
    kx::InstallRecordListTabs();
    ASSERT_TRUE(kx::SideViews().MakeAbsencesTab);
    ASSERT_TRUE(kx::SideViews().MakePupilFileTab);
    QWidget first, second;
    std::unique_ptr<kx::PupilListTab> absences = kx::SideViews().MakeAbsencesTab(*dm, &first);
    std::unique_ptr<kx::PupilListTab> file = kx::SideViews().MakePupilFileTab(*dm, &second);
    EXPECT_EQ(absences->Widget()->parentWidget(), &first);
    EXPECT_NE(first.findChild<QTableWidget*>("sgFehlzeiten"), nullptr);
    EXPECT_NE(second.findChild<QTableWidget*>("sgAkte"), nullptr);
    // The school is writable here; the absences list refuses files in any case.
    EXPECT_FALSE(absences->DropFile(QStringLiteral("/tmp/x.pdf")));
    // The page outlives the tab object: its pickers no longer reach it.
    absences.reset();
    auto* from = first.findChild<QDateEdit*>("eDatumVon");
    ASSERT_NE(from, nullptr);
    // Enter and a new date would both make a living tab read again. No value is compared
    // afterwards: the test passes if these events do not reach the destroyed object.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &enter);
    from->setDate(QDate(2024, 1, 1));
    kx::SideViews().MakeAbsencesTab = nullptr;
    kx::SideViews().MakePupilFileTab = nullptr;
}

}  // namespace record_tabs_test
}  // namespace

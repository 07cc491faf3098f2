// The drawn class lists on a fixture school: the class choice and the
// statement, one page block per class with its row slots, the class-book
// register, the grade lists' numbering, shading and headings, and the
// absence sheet.
#include <QComboBox>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "records/dm_data_fixture.h"
#include "records/selection/class_chooser_answer.h"
#include "reports/drawn/class_lists.h"
#include "reports/drawn/drawn_lists.h"
#include "reports/drawn/drawn_test_support.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {
namespace {
namespace class_lists_test {

using kxtest::AnswerPreview;
using kxtest::ArialText;
using kxtest::Day;
using kxtest::FixturePupil;
using kxtest::Lines;
using kxtest::PageOf;
using kxtest::SeenPreview;

// choice: a class, "" for all, "M*" for the marked pupils, "-1" to cancel.
void AnswerClass(ScriptedUiServices& ui, const QString& choice, const QString& caption) {
    // The choice is captured by value because the answer runs later, when the form opens its
    // dialog and this function has long returned.
    ui.AnswerDialog(
        [choice](QDialog& dialog) { return kxtest::ChooseClass(dialog, choice); },
        caption);
}

// Prints class lists from a school of made-up pupils. A test collects pupils with AddClass, writes
// and opens the school with OpenSchool, and then calls Print for as many lists as it needs. The
// data module, the scripted ui and the opened school come from the base fixture.
class DrawnClassLists : public kxtest::DataModuleFixture {
protected:
    // The base fixture is set up first and torn down last, so the page hooks are installed and
    // removed while its ui and data are there.
    void SetUp() override {
        DataModuleFixture::SetUp();
        InstallDrawnPages();
    }
    void TearDown() override {
        UninstallDrawnPages();
        // Has to run before the base TearDown, while the scripted ui still holds the results of
        // this test.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        DataModuleFixture::TearDown();
    }
    // count pupils "<klasse>-01" ... of the class, alternately M and W.
    static void AddClass(std::vector<FixturePupil>& pupils, const std::string& klasse, int count) {
        for (int i = 1; i <= count; ++i) {
            // The leading zero makes the order by name equal to the order by number: "5a-02" sorts
            // before "5a-10". This holds up to 99 pupils.
            const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
            // Odd numbers are boys, so an odd count has one boy more: 41 pupils are 21 boys and 20
            // girls.
            pupils.push_back({klasse + "-" + n, klasse, Day(2020, 8, 1), 0, 1,
                              {{"Vorname", "V" + n}, {"Geschlecht", i % 2 ? "M" : "W"}, {"Telefon1", "0511-" + n}}});
        }
    }
    // The files must be written before Open() reads them. The school's name and year are set
    // afterwards, as headings show them. The method returns void because ASSERT_TRUE requires it.
    void OpenSchool(const std::vector<FixturePupil>& pupils) {
        MakeSchool(pupils);
        ASSERT_TRUE(Open());
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        QVSchule().Schuljahr = QStringLiteral("2023/2024");
    }
    // The class choice is queued before the preview because the form asks for the class first. The
    // caption is that of the choice dialog, which may differ from the name of the list.
    std::shared_ptr<SeenPreview> Print(const QString& name, const QString& choice, const QString& caption) {
        AnswerClass(ui, choice, caption);
        auto seen = std::make_shared<SeenPreview>();
        AnswerPreview(ui, seen);
        ShowDrawnForm(name);
        return seen;
    }
};

// The name under which the register is opened, and also its status text. Its class choice dialog
// has the shorter caption "Schülerverzeichnis".
const QString kRegister = QStringLiteral("Schülerverzeichnis für Klassenbuch");

// The register's name rows on a page.
int RegisterRows(const QString& page) { return Lines(page, {QStringLiteral("text - at 20.00,"), QStringLiteral("10pt")}).size(); }

// Compares the statement line by line, without a database. The same order of class, sex and name
// holds in each case, and the page breaks and the boys-first rows of the lists rest on it.
TEST_F(DrawnClassLists, StatementFollowsTheChoice) {
    // A pupil counts as present from the entry date on, that day included, and a missing date
    // counts as already entered.
    const std::string present = "((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL))";
    // The leaving date itself no longer counts as present: it has to lie after the key date or be
    // missing.
    const std::string notLeft = "AND ((Abgangdatum>'2024-03-10') OR (Abgangdatum IS NULL))";
    const std::string select = "SELECT Name, Vorname, Geschlecht, Klasse, Telefon1, Telefon2";
    const std::string from = "FROM \"schueler.dat\" WHERE";
    const std::string order = "ORDER BY Klasse,Geschlecht,Name,Vorname";
    struct Case {
        QString choice;
        bool withId;
        std::vector<std::string> lines;
    };
    // The choice decides the filter. A class is matched as a prefix, with a quote in its name
    // doubled so that it cannot end the string; no choice leaves the class filter out. Newcomers
    // are picked by entry date alone, marked pupils by their mark alone, and only that case asks
    // for the ID column.
    const std::vector<Case> cases = {
        {QString(), false, {select, from, present, notLeft, order}},
        {QStringLiteral("5a"), false, {select, from, "Klasse LIKE '5a%' AND", present, notLeft, order}},
        {QStringLiteral("O'Neil"), false, {select, from, "Klasse LIKE 'O''Neil%' AND", present, notLeft, order}},
        {QStringLiteral("<Zugänger>"), false, {select, from, "(Zugangdatum>'2024-03-10')", order}},
        {QStringLiteral("M*"), true,
         {"SELECT ID, Name, Vorname, Geschlecht, Klasse, Telefon1, Telefon2", from, "(M0=True)", order}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawnClassListStatement(c.choice, Day(2024, 3, 10), c.withId), c.lines) << c.choice.toStdString();
}

// With 41 pupils the last one alone needs a second page, which must repeat the class heading.
TEST_F(DrawnClassLists, ARegisterPageHoldsFortyPupils) {
    std::vector<FixturePupil> pupils;
    AddClass(pupils, "5a", 41);
    OpenSchool(pupils);
    const auto seen = Print(kRegister, QStringLiteral("5a"), QStringLiteral("Schülerverzeichnis"));
    ASSERT_EQ(seen->pages, 2);
    EXPECT_EQ(seen->status1, QStringLiteral(" Schülerverzeichnis für Klassenbuch"));
    EXPECT_TRUE(seen->dump.contains(QStringLiteral("page 2 A4 portrait")));
    const QString title = ArialText(10, 10, QStringLiteral("left"), 10, false, QStringLiteral("Schülerverzeichnis Klasse 5a"));
    EXPECT_TRUE(PageOf(seen->dump, 1).contains(title));
    EXPECT_TRUE(PageOf(seen->dump, 2).contains(title));
    EXPECT_EQ(RegisterRows(PageOf(seen->dump, 1)), 40);
    EXPECT_EQ(RegisterRows(PageOf(seen->dump, 2)), 1);
    // The page: the school's name, 20 silver bands, the numbers 1 to 40.
    const QString page1 = PageOf(seen->dump, 1);
    EXPECT_TRUE(page1.contains(ArialText(200, 10, QStringLiteral("right"), 8, false, QStringLiteral("Grundschule Am Bach"))));
    // Half of the 40 rows are shaded.
    EXPECT_EQ(Lines(page1, {QStringLiteral("brush=#c0c0c0")}).size(), 20);
    // The 40 row numbers are centred at x 13 in 9pt; two further texts on the page share that
    // place and size, hence the addition.
    EXPECT_EQ(Lines(page1, {QStringLiteral("at 13.00,"), QStringLiteral("anchor=centre"), QStringLiteral("9pt")}).size(), 40 + 2);
    EXPECT_TRUE(page1.contains(QStringLiteral("\"Telefon für Notfälle\"")));
    // Within the class: boys first, each by name; phone numbers after three blanks.
    const QStringList rows = Lines(page1, {QStringLiteral("text - at 20.00,"), QStringLiteral("10pt")});
    EXPECT_TRUE(rows.first().endsWith(QStringLiteral("\"5a-01, V01\"")));
    // Counted from 0, row 21 is the first after the 21 boys, so the girls begin there with number
    // 02.
    EXPECT_TRUE(rows[21].endsWith(QStringLiteral("\"5a-02, V02\""))) << rows[21].toStdString();
    EXPECT_EQ(Lines(page1, {QStringLiteral("\"0511-01   \"")}).size(), 1);
    // All 21 boys fit on the first page, since they come before the girls; the pupil left for page
    // 2 is a girl.
    EXPECT_EQ(Lines(page1, {QStringLiteral("at 128.00,"), QStringLiteral("anchor=right"), QStringLiteral("\"M\"")}).size(), 21);
    // Qy is closed afterwards.
    EXPECT_FALSE(dm->Qy.Active());
}

// Exactly 40 pupils must not leave an empty page behind them: the break for a full page and the
// break for the new class may not both take effect. Two classes therefore give two pages.
TEST_F(DrawnClassLists, AFullPageIsFollowedDirectlyByTheNextClass) {
    std::vector<FixturePupil> pupils;
    AddClass(pupils, "1a", 40);
    AddClass(pupils, "1b", 2);
    OpenSchool(pupils);
    const auto seen = Print(kRegister, QString(), QStringLiteral("Schülerverzeichnis"));
    ASSERT_EQ(seen->pages, 2);
    EXPECT_EQ(RegisterRows(PageOf(seen->dump, 1)), 40);
    EXPECT_EQ(RegisterRows(PageOf(seen->dump, 2)), 2);
    EXPECT_TRUE(PageOf(seen->dump, 2).contains(QStringLiteral("\"Schülerverzeichnis Klasse 1b\"")));
    EXPECT_EQ(seen->status0, QStringLiteral("Seite 1 von 2"));
}

// A page holds 18 pupils, so the 19 of class 3a take two pages and the single pupil of 3b starts a
// third.
TEST_F(DrawnClassLists, GradeListNumbersRunOnAcrossTheClassPages) {
    std::vector<FixturePupil> pupils;
    AddClass(pupils, "3a", 19);
    AddClass(pupils, "3b", 1);
    OpenSchool(pupils);
    const auto seen = Print(QStringLiteral("Zensurenliste GS NI"), QString(), QStringLiteral("Zensurenliste GS NI"));
    ASSERT_EQ(seen->pages, 3);
    // The school year in the heading comes from QVSchule(), separated from the class by two
    // blanks.
    const QString title = ArialText(20, 10, QStringLiteral("left"), 10, false, QStringLiteral("Zensurenliste Klasse 3a  2023/2024"));
    EXPECT_TRUE(PageOf(seen->dump, 1).contains(title));
    EXPECT_TRUE(PageOf(seen->dump, 2).contains(title));
    EXPECT_EQ(Lines(PageOf(seen->dump, 1), {QStringLiteral("at 23.00,"), QStringLiteral("8pt \"18\"")}).size(), 1);
    // The height 45.2 is that of the first slot, so number 19 continues at the top of the new page
    // and does not start again at 1.
    EXPECT_EQ(Lines(PageOf(seen->dump, 2), {QStringLiteral("at 23.00,45.2"), QStringLiteral("8pt \"19\"")}).size(), 1);
    // The next class starts at 1 again.
    EXPECT_EQ(Lines(PageOf(seen->dump, 3), {QStringLiteral("at 23.00,45.2"), QStringLiteral("8pt \"1\"")}).size(), 1);
    // Portrait: 17 thin grade-column lines; headings rotated; class teacher.
    const QString page1 = PageOf(seen->dump, 1);
    // The first and last headings below stand at x 91 and 193, 17 steps of 6 mm apart: 18 columns
    // with 17 lines between them.
    EXPECT_EQ(Lines(page1, {QStringLiteral(",15.00 to "), QStringLiteral(",275.00 pen=0.20")}).size(), 17);
    EXPECT_TRUE(page1.contains(ArialText(91, 35, QStringLiteral("left"), 9, false, QStringLiteral("Deutsch"), true)));
    EXPECT_TRUE(page1.contains(ArialText(193, 35, QStringLiteral("left"), 9, false, QStringLiteral("Versetzung"), true)));
    EXPECT_TRUE(page1.contains(ArialText(98, 10, QStringLiteral("left"), 8, false, QStringLiteral("Klassenlehrer/in:"))));
    EXPECT_TRUE(page1.contains(ArialText(20, 276, QStringLiteral("left"), 6, false, QStringLiteral("QVS Kladdix: Zensurenliste GS NI"))));
    // Shading: the last 1.2 cm of line "1" of each of the 18 slots.
    EXPECT_EQ(Lines(page1, {QStringLiteral("rect - box 186.00,"), QStringLiteral("x6.61"), QStringLiteral("brush=#c0c0c0")}).size(), 18);
}

// Each pupil takes three lines of 5.67 mm. The page is drawn with all its 10 slots even though the
// class has only three pupils, so the counts below are per slot and not per pupil.
TEST_F(DrawnClassLists, SecondaryListShadesTheVLineAndTheLastColumns) {
    std::vector<FixturePupil> pupils;
    AddClass(pupils, "8a", 3);
    OpenSchool(pupils);
    const auto seen = Print(QStringLiteral("Zensurenliste HS NI"), QStringLiteral("8a"), QStringLiteral("Zensurenliste HS NI"));
    ASSERT_EQ(seen->pages, 1);
    const QString& d = seen->dump;
    EXPECT_TRUE(d.contains(QStringLiteral("page 1 A4 landscape")));
    // The band of the first slot runs the full width of the grade columns, 33 * 6 = 198 mm, from x
    // 85 to 283.
    EXPECT_EQ(Lines(d, {QStringLiteral("rect - box 85.00,25.00 198.00x5.67"), QStringLiteral("brush=#c0c0c0")}).size(), 1);
    // The last two columns, 12 mm wide, end at the same x 283 and are shaded over two line
    // heights, 2 * 5.67 = 11.33 mm.
    EXPECT_EQ(Lines(d, {QStringLiteral("rect - box 271.00,25.00 12.00x11.33"), QStringLiteral("brush=#c0c0c0")}).size(), 1);
    // Two shaded boxes in each of the 10 slots.
    EXPECT_EQ(Lines(d, {QStringLiteral("brush=#c0c0c0")}).size(), 20);
    // 33 columns: 32 thin lines; 32 headings (one column is left empty,
    // the next ones keep their places).
    EXPECT_EQ(Lines(d, {QStringLiteral(",15.00 to "), QStringLiteral(",195.00 pen=0.20")}).size(), 32);
    EXPECT_EQ(Lines(d, {QStringLiteral("rotated"), QStringLiteral("9pt")}).size(), 32);
    // The heading stands in column 28: 86 + 27 * 6 = 248. Closing up the empty column would move
    // it 6 mm to the left.
    EXPECT_TRUE(d.contains(ArialText(248, 23, QStringLiteral("left"), 9, false, QStringLiteral("AV"), true)));
    // Three lines per pupil: "V", "1", "2"; the sex in the first line.
    EXPECT_EQ(Lines(d, {QStringLiteral("at 84.00,"), QStringLiteral("anchor=right"), QStringLiteral("\"V\"")}).size(), 10);
    EXPECT_TRUE(d.contains(ArialText(16, 26, QStringLiteral("left"), 8, false, QStringLiteral("M"))));
    EXPECT_TRUE(d.contains(ArialText(23, 37, QStringLiteral("left"), 9, false, QStringLiteral("8a-01, V01"))));
}

// There are always 31 day columns, since the sheet is not tied to a month.
TEST_F(DrawnClassLists, AbsenceSheetHasThirtyOneDayColumns) {
    std::vector<FixturePupil> pupils;
    AddClass(pupils, "5a", 2);
    OpenSchool(pupils);
    const auto seen = Print(QStringLiteral("Versäumnisliste (Fehltage)"), QStringLiteral("5a"),
                            QStringLiteral("Versäumnisliste (Fehltage)"));
    ASSERT_EQ(seen->pages, 1);
    const QString& d = seen->dump;
    EXPECT_TRUE(d.contains(QStringLiteral("page 1 A4 landscape")));
    for (int n = 1; n <= 31; ++n) {
        // Day n begins at 95 + 5n, so day 1 at 100 and day 31 at 250 mm. The positions are whole
        // numbers, which is why ".00" can simply be appended.
        const QString x = QString::number(95 + 5 * n) + QStringLiteral(".00");
        EXPECT_EQ(Lines(d, {QStringLiteral("line - at ") + x + QStringLiteral(",25.00 to ") + x + QStringLiteral(",197.00")}).size(), 1) << n;
        // The number is centred in its 5 mm column, half a column to the right of its line: 102.5
        // for day 1.
        EXPECT_TRUE(d.contains(ArialText(97.5 + 5 * n, 26, QStringLiteral("centre"), 9, false, QString::number(n)))) << n;
    }
    EXPECT_EQ(Lines(d, {QStringLiteral("9pt \"32\"")}).size(), 0);
    EXPECT_TRUE(d.contains(ArialText(20, 10, QStringLiteral("left"), 10, false, QStringLiteral("Fehltage Klasse 5a"))));
    EXPECT_TRUE(d.contains(ArialText(257, 29.5, QStringLiteral("left"), 9, false, QStringLiteral("Summe"), true)));
    EXPECT_EQ(Lines(d, {QStringLiteral("line - at 20.00,"), QStringLiteral("to 280.00,")}).size(), 32 + 1);
    // Rows: the name and the pupil's number.
    EXPECT_TRUE(d.contains(ArialText(23, 31.5, QStringLiteral("left"), 10, false, QStringLiteral("5a-01, V01"))));
    // The pupil's number is right-aligned at x 99, 1 mm before the line of the first day column.
    EXPECT_EQ(Lines(d, {QStringLiteral("at 99.00,31.50 anchor=right"), QStringLiteral("8pt")}).size(), 1);
}

TEST_F(DrawnClassLists, NewcomersAndMarkedPupils) {
    std::vector<FixturePupil> pupils;
    AddClass(pupils, "2a", 2);
    // Entry on 1 April 2024 lies after the fixture's today, so this pupil is a newcomer and not
    // yet present. The same school thus gives one row for the newcomers and two for class 2a,
    // without Nina.
    pupils.push_back({"Neu", "2a", Day(2024, 4, 1), 0, 2, {{"Vorname", "Nina"}, {"Geschlecht", "W"}}});
    OpenSchool(pupils);
    const auto newcomers = Print(kRegister, QStringLiteral("<Zugänger>"), QStringLiteral("Schülerverzeichnis"));
    EXPECT_EQ(RegisterRows(newcomers->dump), 1);
    EXPECT_TRUE(newcomers->dump.contains(QStringLiteral("\"Neu, Nina\"")));
    const auto present = Print(kRegister, QStringLiteral("2a"), QStringLiteral("Schülerverzeichnis"));
    EXPECT_EQ(RegisterRows(present->dump), 2);
}

// A cancelled class choice prints nothing, and no pupils is said in a
// message: no preview opens, not even an empty one.
TEST_F(DrawnClassLists, CancelOrNoPupilsShowsNoPreview) {
    std::vector<FixturePupil> pupils;
    AddClass(pupils, "2a", 2);
    OpenSchool(pupils);
    // Covers the register, a general list, a state list and the absence sheet.
    for (const char* name : {"Schülerverzeichnis für Klassenbuch", "allgemeine Zensurenliste A (Halbjahr)",
                             "Zensurenliste GS NI", "Versäumnisliste (Fehltage)"}) {
        SCOPED_TRACE(name);
        // The caption is left empty because each of the four dialogs has its own.
        AnswerClass(ui, QStringLiteral("-1"), QString());
        ShowDrawnForm(QString::fromUtf8(name));
        EXPECT_EQ(frmQVGmPreview, nullptr);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // A cancel is silent. The message is kept for a choice that was made but matches nobody.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox).empty());

    // None of the fixture's pupils carries a mark, so the choice of marked pupils comes back
    // empty.
    AnswerClass(ui, QStringLiteral("M*"), QStringLiteral("Zensurenliste A (Halbjahr)"));
    ui.AnswerMessage(mrOk, QStringLiteral("Keine passenden Schüler gefunden"));
    ShowDrawnForm(QStringLiteral("allgemeine Zensurenliste A (Halbjahr)"));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // A class with pupils prints as before.
    const auto present = Print(kRegister, QStringLiteral("2a"), QStringLiteral("Schülerverzeichnis"));
    EXPECT_EQ(RegisterRows(present->dump), 2);
}

// The choice dialog, the status text and the list name are given separately because they differ
// for some lists, such as "SOS 5-6", "SOS 5/6" and "GS SOS 5-6".
TEST_F(DrawnClassLists, EveryListHasItsPaperTitleAndRowsPerPage) {
    std::vector<FixturePupil> pupils;
    // 37 is one more than 36, which 12, 18 and 36 divide evenly, so a list with that many slots
    // needs an extra page. Two pages mean 19 to 36 slots on each, three mean 13 to 18, four mean
    // 10 to 12.
    AddClass(pupils, "6a", 37);
    OpenSchool(pupils);
    struct Case {
        const char* name;
        const char* caption;
        const char* title;
        const char* orientation;
        int pages;
    };
    for (const Case& c : {
             Case{"allgemeine Zensurenliste A (Halbjahr)", "Zensurenliste A (Halbjahr)", "Zensurenliste A (Halbjahr)", "portrait", 2},
             Case{"allgemeine Zensurenliste A (Schuljahr)", "Zensurenliste A (Schuljahr)", "Zensurenliste A (Schuljahr)", "portrait", 3},
             Case{"allgemeine Zensurenliste B (Halbjahr)", "Zensurenliste B (Halbjahr)", "Zensurenliste B (Halbjahr)", "landscape", 2},
             Case{"allgemeine Zensurenliste B (Schuljahr)", "Zensurenliste B (Schuljahr)", "Zensurenliste B (Schuljahr)", "landscape", 4},
             Case{"Zensurenliste OS NI", "Zensurenliste OS NI", "Zensurenliste OS NI", "portrait", 3},
             Case{"Zensurenliste SOS 5-6 NI", "Zensurenliste SOS 5/6 NI", "Zensurenliste GS SOS 5-6", "portrait", 3},
             Case{"Zensurenliste SOS 7-10 NI", "Zensurenliste SOS 7-10 NI", "Zensurenliste GS SOS 7-10 NI", "landscape", 4},
             Case{"Versäumnisliste (Fehltage)", "Versäumnisliste (Fehltage)", "Versäumnisliste (Fehltage)", "landscape", 2},
         }) {
        const auto seen = Print(QString::fromUtf8(c.name), QStringLiteral("6a"), QString::fromUtf8(c.caption));
        EXPECT_EQ(seen->pages, c.pages) << c.name;
        // The status text starts with a blank before the title.
        EXPECT_EQ(seen->status1, QStringLiteral(" ") + QString::fromUtf8(c.title)) << c.name;
        EXPECT_TRUE(seen->dump.contains(QStringLiteral("page 1 A4 ") + QString::fromLatin1(c.orientation))) << c.name;
    }
}

}  // namespace class_lists_test
}  // namespace
}  // namespace kx

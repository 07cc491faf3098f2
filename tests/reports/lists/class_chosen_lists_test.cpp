// The routine of the class-chosen lists, run through the list dispatcher on
// a school written by the test: the statement for each kind of choice, one
// class group per class with its own pages, the marked pupils as one group
// "Schüler", the class of the main window's filter preset in the chooser,
// and the ways a run ends without output.
#include "reports/lists/class_chosen_fixture.h"

#include "reports/list_forms/class_page_layout.h"
#include "reports/list_forms/list_form.h"
#include "reports/lists/list_routines.h"

namespace class_chosen_lists_test {

using kxtest::Day;
using kxtest::PageTexts;

// The caption has to be one of the dispatcher's own table, because a routine registered under any
// other caption is not run.
const QString kTestCaption = QStringLiteral("Klassenliste A");

// A class-page list as the class lists print it: one class per page block
// under "Klasse  5a", boys and girls numbered apart.
class TestClassForm : public kx::TListForm {
public:
    // The rows go on to the base form, whose report QR must exist before the layout is built on
    // it. The counter is a member, so it is constructed before this body passes it on.
    explicit TestClassForm(kxplatform::TDataSet* rows) : kx::TListForm(rows) {
        SetPupilListPage(QR);
        kx::BuildClassPageLayout(QR, counter);
    }
    kx::TRowCounter counter;
};

// The default group ByChoice lets the choice decide the grouping, so marked pupils come as one
// group; Keep leaves the form's class breaks in force. A new row is built on each call, so a test
// can change its copy freely.
kx::TClassChosenList TestRow(kx::TClassChosenGroup group = kx::TClassChosenGroup::ByChoice) {
    kx::TClassChosenList row;
    row.caption = kTestCaption;
    row.chooserTitle = QStringLiteral("Testliste");
    row.form = [](kxplatform::TDataSet* rows) { return std::make_unique<TestClassForm>(rows); };
    // The trailing blank is carried into the statement unchanged; the expected lines of the
    // statement test have it too.
    row.select = QStringLiteral("SELECT * ");
    row.from = kx::TClassChosenFrom::Table;
    // Klasse comes first so that the rows of a class lie together and each class gives one group.
    // Geschlecht before the name puts M ahead of W, which is needed for numbering boys and girls
    // apart.
    row.order = QStringLiteral("ORDER BY Klasse,Geschlecht,Name,Vorname");
    row.group = group;
    return row;
}

// The base fixture's TearDown also fails a test when an answer queued for a dialog or message was
// not used, so the tests below queue just what a run should ask.
class ClassChosenLists : public kxtest::ClassChosenFixture {
protected:
    // Classes 5a, 5b, 5c with two pupils each, 6a with one, and a pupil who
    // leaves class "5" just before the reference date (so "5" is in the
    // class pick list of today, 10 March 2024).
    std::vector<int> FiveClasses() {
        // One entry date for everybody, years before the reference date: nobody here counts as a
        // newcomer, and only an exit date can make a pupil absent.
        const double in = Day(2020, 8, 1);
        // The returned ids follow the order of these rows: ids[0] is Adam, ids[6] Graf, ids[7]
        // Horn. A 0 as the exit date means none. Horn's exit on 31 July fails the condition
        // Abgangdatum>'2024-08-01', so a choice of "5" finds six pupils, not seven.
        return School({
            {"Adam", "5a", in, 0, 5, {{"Vorname", "Tom"}, {"Geschlecht", "M"}}},
            {"Berg", "5a", in, 0, 5, {{"Vorname", "Ida"}, {"Geschlecht", "W"}}},
            {"Cramer", "5b", in, 0, 5, {{"Vorname", "Jan"}, {"Geschlecht", "M"}}},
            {"Dorn", "5b", in, 0, 5, {{"Vorname", "Eva"}, {"Geschlecht", "W"}}},
            {"Ebert", "5c", in, 0, 5, {{"Vorname", "Ole"}, {"Geschlecht", "M"}}},
            {"Fink", "5c", in, 0, 5, {{"Vorname", "Lea"}, {"Geschlecht", "W"}}},
            {"Graf", "6a", in, 0, 6, {{"Vorname", "Max"}, {"Geschlecht", "M"}}},
            {"Horn", "5", in, Day(2024, 7, 31), 5, {{"Vorname", "Udo"}, {"Geschlecht", "M"}}},
        });
    }
};

// ---- the statement --------------------------------------------------------------------------

TEST_F(ClassChosenLists, TheStatementFollowsTheChoiceLineByLine) {
    const QString from = QStringLiteral("2024-08-01");
    // A pupil without an entry date counts as present, hence the IS NULL branch.
    const QString present =
        QStringLiteral("((Zugangdatum<='") + from + QStringLiteral("') OR (Zugangdatum IS NULL))");
    // The comparison is strict: someone whose exit date is the reference date itself is already
    // gone.
    const QString notGone = QStringLiteral("AND ((Abgangdatum>'") + from + QStringLiteral("') OR (Abgangdatum IS NULL))");
    const QString order = QStringLiteral("ORDER BY Name,Vorname");
    // A class and the choice of all add both presence lines; newcomers and marked pupils have a
    // single condition of their own and no presence lines. The class line ends in AND because the
    // presence condition always follows it, while the from line already ends in WHERE.
    const struct {
        const char* choice;
        kx::TClassChosenFrom from;
        QStringList lines;
    } cases[] = {
        {"5", kx::TClassChosenFrom::Table,
         {"SELECT * ", "FROM schueler WHERE", "Klasse LIKE '5%' AND", present, notGone, order}},
        {"", kx::TClassChosenFrom::File, {"SELECT * ", "FROM \"schueler.dat\" WHERE", present, notGone, order}},
        {"<Zugänger>", kx::TClassChosenFrom::File,
         {"SELECT * ", "FROM \"schueler.dat\" WHERE", "(Zugangdatum>'2024-08-01')", order}},
        {"M*", kx::TClassChosenFrom::Table, {"SELECT * ", "FROM schueler WHERE", "(M0=True)", order}},
        // A class name is a text literal, its quote doubled.
        {"5'a", kx::TClassChosenFrom::Table,
         {"SELECT * ", "FROM schueler WHERE", "Klasse LIKE '5''a%' AND", present, notGone, order}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        EXPECT_EQ(kx::ClassChosenStatement(QStringLiteral("SELECT * "), c.from, QString::fromUtf8(c.choice),
                                           kxtest::kClassChosenRef, order),
                  c.lines);
    }
}

// The test before compares text only. Here the engine has to accept each of the four choices with
// both forms of the from line, eight statements in all; the rows they give are not looked at.
TEST_F(ClassChosenLists, EveryKindOfChoiceRunsOnTheSchool) {
    FiveClasses();
    for (const char* choice : {"5", "", "<Zugänger>", "M*"})
        for (auto from : {kx::TClassChosenFrom::Table, kx::TClassChosenFrom::File}) {
            SCOPED_TRACE(choice);
            // Constructing the statement closes the shared query and empties its SQL, so no lines
            // of the previous combination remain.
            kx::TListStatement statement(dm->Qy);
            statement.Add(kx::ClassChosenStatement(TestRow().select, from, QString::fromUtf8(choice),
                                                   kxtest::kClassChosenRef, TestRow().order));
            EXPECT_NO_THROW(statement.Open());
            dm->Qy.Close();
        }
}

// ---- the run --------------------------------------------------------------------------------

TEST_F(ClassChosenLists, AClassChoiceGivesEachClassBeginningWithItItsOwnPages) {
    FiveClasses();
    // The row has to be added before the run: the fixture's SetUp empties the class-chosen lists
    // and the dispatcher's routines.
    kx::AddClassChosenList(TestRow());
    const kx::reports::PageStore store = Previewed(kTestCaption, QStringLiteral("5"));
    EXPECT_EQ(chooserTitle, "Testliste");
    // An ASSERT, since the loop below relies on exactly three pages.
    ASSERT_EQ(store.PageCount(), 3);
    const QStringList titles{"Klasse  5a", "Klasse  5b", "Klasse  5c"};
    const QStringList names{"Adam, Tom|Berg, Ida", "Cramer, Jan|Dorn, Eva", "Ebert, Ole|Fink, Lea"};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(PageTexts(store, page, "lbKlasse"), QStringList{titles[page - 1]});
        // The control prints "Name, Vorname" once per pupil; joining with '|' checks the pupils
        // and their order in one string. On page 1 Adam (M) comes before Berg (W).
        EXPECT_EQ(PageTexts(store, page, "QRDBText3").join('|'), names[page - 1]);
    }
    // The pupil who left class "5" before the reference date is not listed.
    EXPECT_EQ(QueryColumn("Klasse"), (QStringList{"5a", "5a", "5b", "5b", "5c", "5c"}));
}

TEST_F(ClassChosenLists, TheMarkedPupilsAreOneGroupUnderSchueler) {
    const auto ids = FiveClasses();
    Mark(ids[0]);  // 5a
    Mark(ids[6]);  // 6a
    Mark(ids[7]);  // left class 5: marked pupils need not be present
    kx::AddClassChosenList(TestRow());
    const kx::reports::PageStore store = Previewed(kTestCaption, QStringLiteral("M*"));
    ASSERT_EQ(store.PageCount(), 1);
    EXPECT_EQ(PageTexts(store, 1, "lbKlasse"), QStringList{"Schüler"});
    // One group does not change the sorting: the rows are still ordered by Klasse, so Horn of "5"
    // precedes Adam of "5a" and Graf of "6a".
    EXPECT_EQ(PageTexts(store, 1, "QRDBText3").join('|'), "Horn, Udo|Adam, Tom|Graf, Max");
}

// The same choice as in the test before, but with Keep: the pupils of 5a and 6a are split over two
// pages and the class titles stay.
TEST_F(ClassChosenLists, ARowThatKeepsItsGroupingKeepsTheClassBreaksForTheMarkedPupils) {
    const auto ids = FiveClasses();
    Mark(ids[0]);
    Mark(ids[6]);
    kx::AddClassChosenList(TestRow(kx::TClassChosenGroup::Keep));
    const kx::reports::PageStore store = Previewed(kTestCaption, QStringLiteral("M*"));
    ASSERT_EQ(store.PageCount(), 2);
    EXPECT_EQ(PageTexts(store, 1, "lbKlasse"), QStringList{"Klasse  5a"});
    EXPECT_EQ(PageTexts(store, 2, "lbKlasse"), QStringList{"Klasse  6a"});
}

TEST_F(ClassChosenLists, TheChooserComesUpWithTheClassOfTheFilter) {
    FiveClasses();
    kx::AddClassChosenList(TestRow());
    const struct {
        const char* filter;
        const char* preset;
    } cases[] = {{"5b", "5b"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        kx::FilterKlasse = QString::fromUtf8(c.filter);
        // A value that neither case expects. If the chooser did not come up, the "?" would remain
        // and the comparison would fail instead of passing on a value left from the case before.
        chooserPreset = QStringLiteral("?");
        // Cancelling is enough here, as the fixture notes the preset before it looks at the
        // choice, and no preview has to be answered.
        AnswerClass(QStringLiteral("-1"));
        kx::RunPrintListByCaption(kTestCaption, 1);
        EXPECT_EQ(chooserPreset, QString::fromUtf8(c.preset));
    }
}

TEST_F(ClassChosenLists, CancelledChoiceOrPreparationEndsWithoutOutputOrMessage) {
    FiveClasses();
    kx::TClassChosenList row = TestRow();
    QStringList prepared;
    bool goOn = false;
    // Both variables are captured by reference, so the row already added sees goOn change later in
    // the test. TearDown empties the lists, so the routine cannot be run once these locals are
    // gone.
    row.prepare = [&](const QString& choice) {
        prepared << choice;
        return goOn;
    };
    kx::AddClassChosenList(row);

    // A cancelled chooser ends the run before prepare is asked, so nothing is noted.
    AnswerClass(QStringLiteral("-1"));
    kx::RunPrintListByCaption(kTestCaption, 0);
    EXPECT_TRUE(prepared.isEmpty());

    // This time prepare is asked, with the class as chosen, and returns false. The shared query is
    // then still closed, and no form reaches the preview or the printer.
    AnswerClass(QStringLiteral("5a"));
    kx::RunPrintListByCaption(kTestCaption, 0);
    EXPECT_EQ(prepared, QStringList{"5a"});
    EXPECT_FALSE(dm->Qy.Active());

    EXPECT_EQ(previews, 0);
    EXPECT_TRUE(printers.Jobs().empty());
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());

    // Prepared and confirmed: printed at once without the preview flag.
    goOn = true;
    AnswerClass(QStringLiteral("5a"));
    kx::RunPrintListByCaption(kTestCaption, 0);
    EXPECT_EQ(printers.Jobs().size(), 1u);
}

TEST_F(ClassChosenLists, NoMatchingPupilIsToldAndNoFormIsMade) {
    FiveClasses();
    kx::TClassChosenList row = TestRow();
    int setUps = 0;
    // setUp is handed the form, so a count of zero shows that the run ended before a form was set
    // up.
    row.setUp = [&](kx::TListForm&, const QString&) { ++setUps; };
    kx::AddClassChosenList(row);
    // The entry is taken from the chooser's pick list. All pupils entered in 2020 and none after 1
    // August 2024, so the statement is valid but gives no rows.
    AnswerClass(QStringLiteral("<Zugänger>"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine passenden Schüler gefunden"));
    kx::RunPrintListByCaption(kTestCaption, 1);
    EXPECT_EQ(setUps, 0);
    EXPECT_EQ(previews, 0);
}

TEST_F(ClassChosenLists, ARowAddedAgainReplacesTheFirstAndIsRunByTheDispatcher) {
    FiveClasses();
    kx::AddClassChosenList(TestRow());
    kx::TClassChosenList second = TestRow();
    // Only the title differs between the two rows, so the title the chooser shows tells which of
    // them was run.
    second.chooserTitle = QStringLiteral("Zweite");
    kx::AddClassChosenList(second);
    // A single caption shows that the second row took the first one's place and was not put beside
    // it.
    EXPECT_EQ(kx::ClassChosenListCaptions(), QStringList{kTestCaption});
    AnswerClass(QStringLiteral("-1"));
    kx::RunPrintListByCaption(kTestCaption, 1);
    EXPECT_EQ(chooserTitle, "Zweite");
}

}  // namespace class_chosen_lists_test

// What the list routines share, run on a school written by the test: the
// presence condition, the class choices of each kind of list as statement
// lines, and the two shapes of a list run as the dispatcher starts them.
#include <memory>
#include <stdexcept>

#include "engine/components/query_component.h"
#include "records/dm_data_fixture.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/lists/list_routines.h"

namespace {
namespace list_routines_test {

using kxtest::Day;

// 1 August 2024, the reference date of these tests.
const double kD = Day(2024, 8, 1);

// The pupils lie on both sides of each date limit, so that a changed comparison (< for <=, say)
// alters the names a test expects. The tests work on the shared query dm->Qy.
class ListRoutinesTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        kxtest::DataModuleFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before the school is written.
        if (HasFatalFailure()) return;
        // The fields are name, class, entry date and exit date; a missing exit date means the
        // pupil has not left. Present on 1 August 2024 are Albers, Berg, Claus, Dorn, Gold and
        // Hahn; Ernst enters too late and Fuchs is already gone.
        MakeSchool({
            {"Albers", "5a", Day(2020, 8, 1)},                   // marked
            {"Berg", "5b", Day(2020, 8, 1)},
            {"Claus", "5a1", Day(2020, 8, 1)},
            {"Dorn", "6a", Day(2024, 8, 1)},                     // entered on the day
            {"Ernst", "5a", Day(2024, 9, 1)},                    // enters later
            {"Fuchs", "5a", Day(2020, 8, 1), Day(2024, 8, 1)},   // left on the day
            {"Gold", "5a", Day(2020, 8, 1), Day(2024, 8, 2)},    // leaves the day after
            {"Hahn", "6a", 0},                                   // no entry date: present
        });
        // The mark is written straight into the table file, which is closed again before the data
        // module opens the school.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        // The first record is Albers, the first pupil written above; the M0 choices below expect
        // that name alone.
        t.First();
        t.Edit();
        t.FieldByName("M0").SetAsBoolean(true);
        t.Post();
        t.Close();
        ASSERT_TRUE(Open());
        // Each test registers the routines it needs, so none that were registered earlier may take
        // part.
        kx::ClearPrintListRoutines();
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        // An answer still waiting means that an expected dialog or message did not come.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        kx::ClearPrintListRoutines();
        kxtest::DataModuleFixture::TearDown();
    }

    // The names the statement selects, in name order.
    QStringList Names(const QString& fromLine, const QStringList& classLines) {
        // The caller's from line and class lines must fit together: a from line ending in WHERE
        // needs lines that begin with a bare condition, one with a complete condition needs lines
        // that begin with AND.
        kx::TListStatement statement(dm->Qy);
        statement.Add(QStringLiteral("SELECT Name")).Add(fromLine).Add(classLines).Add(QStringLiteral("ORDER BY Name"));
        statement.Open();
        QStringList out;
        for (dm->Qy.First(); !dm->Qy.Eof(); dm->Qy.Next())
            out << QString::fromStdString(dm->Qy.FieldByName("Name").AsString());
        dm->Qy.Close();
        return out;
    }
};

// The flag tells whether the lines open the condition with WHERE (true) or continue one with AND
// (false); the rest of the text is the same.
TEST_F(ListRoutinesTest, PresenceLinesKeepThePupilsPresentOnTheDay) {
    EXPECT_EQ(kx::PresenceLines(kD, true),
              QStringList({"WHERE ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))",
                           "AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))"}));
    EXPECT_EQ(kx::PresenceLines(kD, false),
              QStringList({"AND ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))",
                           "AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))"}));
    // Dorn, who enters on the day, counts because of <=. Fuchs, who leaves on the day, does not
    // because of the strict >, while Gold, leaving a day later, still does. Hahn is kept by the IS
    // NULL branch.
    const QStringList present = {"Albers", "Berg", "Claus", "Dorn", "Gold", "Hahn"};
    // The grid's filter, the statistics window and the lists share the rule.
    EXPECT_EQ(kx::PresenceLines(kD, false).join(QLatin1Char(' ')),
              QStringLiteral("AND ") + kx::PresentPupilsCondition(kD));
    // Both forms of the from line name the same table.
    EXPECT_EQ(Names(QStringLiteral("FROM schueler"), kx::PresenceLines(kD, true)), present);
    EXPECT_EQ(Names(QStringLiteral("FROM \"schueler.dat\""), kx::PresenceLines(kD, true)), present);
    // This from line has its WHERE already, so the presence lines must be asked for with false.
    EXPECT_EQ(Names(QStringLiteral("FROM \"schueler.dat\" WHERE Name IS NOT NULL"), kx::PresenceLines(kD, false)),
              present);
}

TEST_F(ListRoutinesTest, TheStatementFillsTheSharedQueryLineByLine) {
    // The query is opened with another statement first; otherwise the checks for a closed query
    // and empty SQL would prove nothing.
    dm->Qy.SetSQL(std::string("SELECT * FROM schueler"));
    dm->Qy.Open();
    kx::TListStatement statement(dm->Qy);
    EXPECT_FALSE(dm->Qy.Active()) << "closed before the new statement";
    EXPECT_TRUE(dm->Qy.SQL().empty());
    statement.Add(QStringLiteral("SELECT Name, Fahrschüler")).FromPupils().Presence(kD, true);
    statement.Open();
    EXPECT_TRUE(dm->Qy.Active());
    // Four lines: SELECT, FROM and the two of the presence condition. The ASSERT guards the
    // indexing that follows.
    ASSERT_EQ(dm->Qy.SQL().size(), 4u);
    // The ü is the single byte FC, not the two bytes of UTF-8. The escape ends before the "l",
    // which is no hexadecimal digit.
    EXPECT_EQ(dm->Qy.SQL()[0], "SELECT Name, Fahrsch\xFCler") << "engine text, one line a piece";
    EXPECT_EQ(dm->Qy.SQL()[1], "FROM schueler");
    EXPECT_EQ(dm->Qy.SQL()[2], "WHERE ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))");
    EXPECT_EQ(dm->Qy.RecordCount(), 6);
    // The literal comes with its enclosing quotes, and a quote inside is doubled, so it can be put
    // into a condition as it is.
    EXPECT_EQ(kx::SqlTextLiteral(QStringLiteral("O'Brien")), "'O''Brien'");
}

// The class choices of each kind of list, as lines and as the pupils they
// select on 1 August 2024.
TEST_F(ListRoutinesTest, ClassChoicesOfEachKindOfList) {
    // Without a leading AND, for the class lists: there the condition follows either WHERE
    // directly or a class line that ends in AND.
    const QString present1 = QStringLiteral("((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))");
    const QString presentAnd = QStringLiteral("AND ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))");
    const QString gone = QStringLiteral("AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");
    using Lines = std::function<QStringList(const QString&)>;
    const Lines classLists = [](const QString& c) { return kx::ClassListClassLines(c, kD); };
    const Lines subjects = [](const QString& c) { return kx::SubjectListClassLines(c, kD); };
    const Lines birthdays = [](const QString& c) { return kx::BirthdayCalendarClassLines(c, kD); };
    // The absence lists take no date: a class choice there also selects pupils who have left or
    // not yet entered.
    const Lines absences = [](const QString& c) { return kx::AbsenceListClassLines(c); };
    const Lines dialog = [](const QString& c) { return kx::ClassDialogClassLines(c, kD); };
    // It ends in an open WHERE, so the class lists have to supply at least one condition for every
    // choice.
    const QString opening = QStringLiteral("FROM \"schueler.dat\" WHERE");
    // The condition is already complete, so lines beginning with AND can follow, or none at all,
    // as for the empty choice of the absence lists.
    const QString where = QStringLiteral("FROM \"schueler.dat\" WHERE Name IS NOT NULL");
    // The kinds differ in ways the names show. For "5a", LIKE '5a%' also finds Claus of 5a1, while
    // = finds Albers and Gold only. For "<Zugänger>", the dialog's >= takes in Dorn, who enters on
    // the day; the > of the other lists leaves Ernst alone. The marked pupils are "M*", "<M>" or
    // "<m>", depending on the list.
    const struct {
        const char* family;
        Lines lines;
        QString from;
        const char* choice;
        QStringList expected;
        QStringList names;
    } cases[] = {
        {"class lists", classLists, opening, "5a", {"Klasse LIKE '5a%' AND", present1, gone}, {"Albers", "Claus", "Gold"}},
        {"class lists", classLists, opening, "", {present1, gone}, {"Albers", "Berg", "Claus", "Dorn", "Gold", "Hahn"}},
        {"class lists", classLists, opening, "<Zugänger>", {"(Zugangdatum>'2024-08-01')"}, {"Ernst"}},
        {"class lists", classLists, opening, "M*", {"(M0=True)"}, {"Albers"}},
        {"class lists", classLists, opening, "5'a", {"Klasse LIKE '5''a%' AND", present1, gone}, {}},
        {"subject lists", subjects, where, "5a", {"AND Klasse='5a'", presentAnd, gone}, {"Albers", "Gold"}},
        // All classes: the present pupils only, as in every other list.
        {"subject lists", subjects, where, "<Alle>", {presentAnd, gone},
         {"Albers", "Berg", "Claus", "Dorn", "Gold", "Hahn"}},
        {"subject lists", subjects, where, "<M>", {"AND M0=True"}, {"Albers"}},
        {"birthday calendar", birthdays, where, "<Alle>", {presentAnd, gone},
         {"Albers", "Berg", "Claus", "Dorn", "Gold", "Hahn"}},
        {"birthday calendar", birthdays, where, "6a", {"AND Klasse='6a'", presentAnd, gone}, {"Dorn", "Hahn"}},
        {"birthday calendar", birthdays, where, "<Zugänger>", {"AND (Zugangdatum>'2024-08-01')"}, {"Ernst"}},
        {"birthday calendar", birthdays, where, "<M>", {"AND (M0=True)"}, {"Albers"}},
        {"absence lists", absences, where, "5a", {"AND Klasse LIKE '5a%'"},
         {"Albers", "Claus", "Ernst", "Fuchs", "Gold"}},
        {"absence lists", absences, where, "", {}, {"Albers", "Berg", "Claus", "Dorn", "Ernst", "Fuchs", "Gold", "Hahn"}},
        {"absence lists", absences, where, "<M>", {"AND (M0=True)"}, {"Albers"}},
        {"class-list dialog", dialog, where, "5a", {"AND (Klasse= '5a')", presentAnd, gone}, {"Albers", "Gold"}},
        {"class-list dialog", dialog, where, "<alle>", {presentAnd, gone},
         {"Albers", "Berg", "Claus", "Dorn", "Gold", "Hahn"}},
        {"class-list dialog", dialog, where, "<alle getrennt>", {presentAnd, gone},
         {"Albers", "Berg", "Claus", "Dorn", "Gold", "Hahn"}},
        {"class-list dialog", dialog, where, "<Zugänger>", {"AND (Zugangdatum>='2024-08-01')"}, {"Dorn", "Ernst"}},
        {"class-list dialog", dialog, where, "<Abgänger>", {"AND (Abgangdatum<='2024-08-01')"}, {"Fuchs"}},
        {"class-list dialog", dialog, where, "<m>", {"AND (M0=True)"}, {"Albers"}},
    };
    for (const auto& c : cases) {
        // The family is part of the trace because the same choice occurs under several kinds of
        // list.
        SCOPED_TRACE(std::string(c.family) + " / " + c.choice);
        const QStringList lines = c.lines(QString::fromUtf8(c.choice));
        EXPECT_EQ(lines, c.expected);
        // The lines just compared are also run, so an expected text that is well spelled but
        // selects the wrong pupils is noticed.
        EXPECT_EQ(Names(c.from, lines), c.names);
    }
}

// A banded list form that tells what happened to it.
struct FormLog {
    // The counts are kept outside the form because the tests read them after the form has been
    // destroyed.
    int created = 0;
    int released = 0;
    QStringList shown;
};

// It stands in for a real form so that the run can be followed without a report or a printer. The
// log is held by reference and must outlive the form, as the destructor still writes to it.
class FakeListForm : public kx::TBandedListForm {
public:
    FakeListForm(FormLog& log, bool failInPreview, bool busy) : log_(log), fail_(failInPreview), busy_(busy) {
        ++log_.created;
    }
    // Counting here also covers a form destroyed while an exception passes through the run.
    ~FakeListForm() override { ++log_.released; }
    bool ReportBusy() const override { return busy_; }
    void Preview() override {
        // Noted before the throw, so that the failing case still shows that the preview was
        // reached, and with which title.
        log_.shown << QStringLiteral("Vorschau ") + title;
        if (fail_) throw std::runtime_error("Drucker nicht bereit");
    }
    void Print() override { log_.shown << QStringLiteral("Druck ") + title; }
    // Filled by the set-up callback of the run. As Preview and Print add it to their entry, the
    // log also proves that the set-up came before the output.
    QString title;

private:
    FormLog& log_;
    bool fail_;
    bool busy_;
};

TEST_F(ListRoutinesTest, ABandedListRunsInThePreviewOrOnThePrinterAndIsReleased) {
    // Each row names one way a run can end. With no rows the user is told and no form is created.
    // A busy report is created and released, but neither shown nor printed, and no message
    // appears. A failure in the preview reaches the caller as an exception. Except in the case
    // without rows, the query stays open.
    const struct {
        const char* name;
        int preview;
        const char* klasse;
        bool fail;
        bool busy;
        bool throws;
        int created;
        QStringList shown;
        bool queryOpen;
        const char* message;
    } cases[] = {
        {"preview", 1, "5a", false, false, false, 1, {"Vorschau Klasse 5a"}, true, nullptr},
        {"printer", 0, "5a", false, false, false, 1, {"Druck Klasse 5a"}, true, nullptr},
        {"no rows", 1, "9z", false, false, false, 0, {}, false, "Keine passenden Schüler gefunden"},
        {"busy report", 1, "5a", false, true, false, 1, {}, true, nullptr},
        {"fails in the preview", 1, "5a", true, false, true, 1, {"Vorschau Klasse 5a"}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormLog log;
        const QString klasse = QString::fromUtf8(c.klasse);
        // Registering under the same caption replaces the routine of the case before, which refers
        // to that case's own log and class.
        kx::RegisterPrintListRoutine(QStringLiteral("Klassenliste A"), [&] {
            QStringList statement = {QStringLiteral("SELECT *"), QStringLiteral("FROM \"schueler.dat\" WHERE")};
            statement << kx::ClassListClassLines(klasse, kD) << QStringLiteral("ORDER BY Klasse,Geschlecht,Name,Vorname");
            kx::RunBandedList(
                *dm, statement, [&] { return std::make_unique<FakeListForm>(log, c.fail, c.busy); },
                [&](kx::TBandedListForm& form) {
                    // The cast holds because the factory above makes nothing but FakeListForm.
                    static_cast<FakeListForm&>(form).title = QStringLiteral("Klasse ") + klasse;
                });
        });
        // Only the case without rows queues an answer; the check for pending answers at the end of
        // the loop then proves that the message was shown.
        if (c.message != nullptr) ui.AnswerMessage(kx::mrOk, QString::fromUtf8(c.message));
        bool threw = false;
        // The dispatcher lets the error through, so it has to be caught here for the checks on the
        // form and the query to run.
        try {
            kx::RunPrintListByCaption(QStringLiteral("Klassenliste A"), static_cast<unsigned char>(c.preview));
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(log.created, c.created);
        EXPECT_EQ(log.released, c.created) << "released also after a failure";
        EXPECT_EQ(log.shown, c.shown);
        EXPECT_EQ(dm->Qy.Active(), c.queryOpen) << "the rows stay for the caller";
        if (c.queryOpen) {
            // Albers, Claus and Gold: the prefix "5a" takes in 5a1, and the presence condition
            // drops Ernst and Fuchs.
            EXPECT_EQ(dm->Qy.RecordCount(), 3);
        }
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
}

TEST_F(ListRoutinesTest, AStatementTheEngineRefusesCreatesNoForm) {
    FormLog log;
    // The statement is opened before the form is made, so the unknown column ends the run with the
    // factory not yet called. The set-up callback is optional and left out here.
    EXPECT_ANY_THROW(kx::RunBandedList(
        *dm, {QStringLiteral("SELECT Keinefeld FROM schueler")},
        [&] { return std::make_unique<FakeListForm>(log, false, false); }));
    EXPECT_EQ(log.created, 0);
    // A banded list leaves the error to its caller and shows no message of its own, unlike the
    // template list in the next test.
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(ListRoutinesTest, ATemplateListShowsItsPreviewWhateverTheFlag) {
    // A null klasse stands for a statement with an unknown column. It is told like an empty
    // result, with the text for no data, and no exception leaves the run.
    const struct {
        const char* name;
        const char* klasse;
        unsigned char flag;
        QString emptyText;
        int previews;
        const char* message;
    } cases[] = {
        {"rows, flag 0", "5a", 0, kx::kNoMatchingData, 1, nullptr},
        {"rows, flag 1", "5a", 1, kx::kNoMatchingData, 1, nullptr},
        {"no rows", "9z", 1, kx::kNoMatchingData, 0, "Keine zur Auswahl passenden Daten vorhanden."},
        {"no rows, own text", "9z", 1, QStringLiteral("Keine passenden Daten vorhanden."), 0,
         "Keine passenden Daten vorhanden."},
        {"the engine refuses the statement", nullptr, 1, kx::kNoMatchingData, 0,
         "Keine zur Auswahl passenden Daten vorhanden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int previews = 0;
        kx::RegisterPrintListRoutine(QStringLiteral("Übersicht Schulversäumnisse Klassen/Gruppen"), [&] {
            QStringList statement = {QStringLiteral("SELECT *"), QStringLiteral("FROM \"schueler.dat\" WHERE ID>0")};
            // Only the last case takes the other branch; "5a" gives rows and "9z" a valid
            // statement without any.
            if (c.klasse != nullptr)
                statement << kx::AbsenceListClassLines(QString::fromUtf8(c.klasse));
            else
                statement << QStringLiteral("AND Fehltage>0");  // no such column
            // The preview is a plain callback here, so counting its calls is enough. The flag
            // plays no part: 0 and 1 both lead to one preview.
            kx::RunTemplateList(*dm, statement, [&] { ++previews; }, c.emptyText);
        });
        if (c.message != nullptr) ui.AnswerMessage(kx::mrOk, QString::fromUtf8(c.message));
        kx::RunPrintListByCaption(QStringLiteral("Übersicht Schulversäumnisse Klassen/Gruppen"), c.flag);
        EXPECT_EQ(previews, c.previews);
        // The query stays open only when the preview was shown; after an empty or refused
        // statement it is closed.
        EXPECT_EQ(dm->Qy.Active(), c.previews > 0);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
}

}  // namespace list_routines_test
}  // namespace

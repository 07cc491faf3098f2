// The statistics window: every page over a fixture school with known counts,
// per class and for the whole school; the reference date; the count columns
// that must agree with M + W; the first-name page; the overview chart; the
// izn-stabil button; printing; the window's start and end.
#include <QAbstractItemModel>
#include <QAction>
#include <QBarSet>
#include <QChartView>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QApplication>
#include <QDir>
#include <QTreeWidget>
#include <QValueAxis>
#include <algorithm>
#include <variant>

#include "core/seams/exchange_services.h"
#include "core/seams/report_services.h"
#include "records/dm_data_fixture.h"
#include "records/main_window/frm_main.h"
#include "platform/ui/screen_fit.h"
#include "records/statistics/frm_statistik.h"
#include "records/statistics/statistics.h"

using kxtest::Day;

namespace {
namespace frm_statistik_test {

// A value of a fixture pupil's column.
using Value = std::variant<std::string, bool, double>;
using Cells = std::vector<std::pair<std::string, Value>>;

// One fixture pupil as WritePupils stores it. The named members are columns that every pupil gets;
// more holds the columns that differ from pupil to pupil, and a column missing there is left
// untouched in the new record, which is how the tests get empty topics.
struct Pupil {
    std::string vorname;
    std::string klasse;
    std::string schulform;
    std::string geschlecht;
    int birthYear;
    Cells more;
    // Long before the tests' usual reference date of 10 March 2024, so a pupil counts as present
    // unless the fixture gives another entry date, as it does for Jan.
    double zugang = Day(2020, 8, 1);
    // Zero means no leaving date: WritePupils then leaves Abgangdatum unwritten instead of storing
    // a zero date.
    double abgang = 0;
};

// Every topic of the pages set, for the pupils that must never be counted.
const Cells kEverything = {
    {"Staat", std::string("D")},          {"Religion", std::string("EV")},
    {"Relikurs", std::string("EV")},      {"Ort", std::string("Adorf")},
    {"Fahrsch\xFCler", true},             {"Linie", std::string("L1")},
    {"Haltestelle", std::string("Markt")}, {"Betreuungsgruppe", std::string("B1")},
    {"Muttersprache", std::string("pl")}, {"AuF\xF6", std::string("1")},
    {"NV", true},                         {"Beurlaubt", true},
    {"Schulempfehlung", std::string("GY")}, {"Abschluss", std::string("HSA")},
    {"Abgangschule", std::string("RS Adorf")}, {"Zugangschule", std::string("Kita Sonne")},
    {"LMATeilnahme", true},               {"LMAZahlung", 1.0},
    {"LMAEntgelt", 20.0},                 {"Nichtschwimmer", true},
    {"Schulessen", true},                 {"Ganztagsschule", true}};

// Nine pupils present on 10 March 2024 in 1a and 2a (GS) and 5a (HS); four
// boys, five girls; two named Anna. Ida has left, Jan enters in August.
// Empty topics on purpose: Clara has no nationality, no place and no payment
// kind, Emil no religion and a cleared NV flag.
const std::vector<Pupil> kPupils = {
    {"Anna", "1a", "GS", "W", 2017,
     {{"Staat", std::string("D")}, {"Religion", std::string("EV")}, {"Relikurs", std::string("EV")},
      {"Ort", std::string("Adorf")}, {"Fahrsch\xFCler", true}, {"Linie", std::string("L1")},
      {"Haltestelle", std::string("Markt")}, {"Betreuungsgruppe", std::string("B1")},
      {"Zugangschule", std::string("Kita Sonne")}, {"LMATeilnahme", true}, {"LMAZahlung", 1.0},
      {"LMAEntgelt", 20.0}, {"Nichtschwimmer", true}, {"Schulessen", true}, {"Ganztagsschule", true}}},
    {"Ben", "1a", "GS", "M", 2017,
     {{"Staat", std::string("D")}, {"Religion", std::string("RK")}, {"Relikurs", std::string("RK")},
      {"Ort", std::string("Adorf")}, {"Ortsteil", std::string("Nord")}, {"Fahrsch\xFCler", true},
      {"Linie", std::string("L1")}, {"Haltestelle", std::string("Markt")}, {"Betreuungsgruppe", std::string("B1")},
      {"Zugangschule", std::string("Kita Sonne")}, {"LMATeilnahme", true}, {"LMAZahlung", 1.0},
      {"LMAEntgelt", 20.0}, {"Schulessen", true}}},
    {"Clara", "1a", "GS", "W", 2016,
     {{"Religion", std::string("EV")}, {"Fahrsch\xFCler", true}, {"Linie", std::string("L2")},
      {"Haltestelle", std::string("Bahnhof")}, {"Muttersprache", std::string("pl")}, {"AuF\xF6", std::string("1")},
      {"LMATeilnahme", true}}},
    {"Dora", "2a", "GS", "W", 2016,
     {{"Staat", std::string("D")}, {"Religion", std::string("IS")}, {"Ort", std::string("Bdorf")},
      {"Betreuungsgruppe", std::string("B2")}, {"NV", true}, {"Nichtschwimmer", true}, {"Ganztagsschule", true}}},
    {"Emil", "2a", "GS", "M", 2015,
     {{"Staat", std::string("D")}, {"Ort", std::string("Bdorf")}, {"Beurlaubt", true}}},
    {"Finn", "5a", "HS", "M", 2012,
     {{"Staat", std::string("TR")}, {"Religion", std::string("IS")}, {"Ort", std::string("Adorf")},
      {"Fahrsch\xFCler", true}, {"Linie", std::string("L1")}, {"Haltestelle", std::string("Markt")},
      {"Muttersprache", std::string("tr")}, {"Schulempfehlung", std::string("RS")},
      {"Zugangschule", std::string("GS Adorf")}, {"LMATeilnahme", true}, {"LMAZahlung", 2.0},
      {"LMAEntgelt", 35.5}, {"Ganztagsschule", true}}},
    {"Gerd", "5a", "HS", "M", 2012,
     {{"Staat", std::string("D")}, {"Religion", std::string("EV")}, {"Ort", std::string("Adorf")},
      {"AuF\xF6", std::string("2")}, {"Beurlaubt", true}, {"NV", false}, {"Schulempfehlung", std::string("GY")},
      {"Abgangschule", std::string("IGS Cdorf")}, {"Zugangschule", std::string("GS Adorf")},
      {"Ganztagsschule", true}}},
    {"Hanna", "5a", "HS", "W", 2013,
     {{"Staat", std::string("TR")}, {"Religion", std::string("SO")}, {"Ort", std::string("Cdorf")},
      {"Muttersprache", std::string("tr")}, {"AuF\xF6", std::string("0")}, {"Abschluss", std::string("HSA")},
      {"Zugangschule", std::string("GS Bdorf")}, {"Nichtschwimmer", true}}},
    {"Anna", "5a", "HS", "W", 2012,
     {{"Staat", std::string("D")}, {"Religion", std::string("RK")}, {"Ort", std::string("Cdorf")},
      {"Schulempfehlung", std::string("GY")}}},
    {"Ida", "1a", "GS", "W", 2016, kEverything, Day(2020, 8, 1), Day(2023, 7, 31)},
    {"Jan", "5a", "HS", "M", 2012, kEverything, Day(2024, 8, 1)},
};

// One row of the grid: title -> text.
using Row = std::map<QString, QString>;

// Stands in for the exchange module while the izn-stabil button is tested. Everything is a no-op
// except the IZN export, which only counts its runs, so the test can tell one call from none or
// two.
class FakeExchange : public kx::ExchangeServices {
public:
    void CreateTdmQVSDatenaustausch(const QString&, const QString&) override {}
    void FreeTdmQVSDatenaustausch() override {}
    void TfrmDatenexport_Execute() override {}
    void TfrmDatenimport_Execute() override {}
    void TfrmExportIZN_Execute() override { ++iznRuns; }
    int iznRuns = 0;
};

// Stands in for printing: it plays the list-choosing dialog and records what would have been
// printed. With choose set the dialog confirms "Klassenliste", otherwise it acts as cancelled.
class FakeReports : public kx::ReportServices {
public:
    void PrintTextbookLendingList(const QString&) override {}
    // Keeps caption and preview flag as a pair, so a test can check that both reach the print run
    // just as the dialog handed them out.
    void RunPrintListByCaption(const QString& caption, int preview) override {
        printed.push_back({caption, preview});
    }
    // The preselected caption is noted before the choice is looked at, so cancelled dialogs show
    // up in preselected too. On cancel the two output parameters stay as the caller passed them.
    bool TDBPrintFRM_Execute(const QString& preselectCaption, QString& chosenCaption, int& preview) override {
        preselected << preselectCaption;
        if (!choose) return false;
        chosenCaption = QStringLiteral("Klassenliste");
        preview = 1;
        return true;
    }
    void TfrmPreviewFR_DesignTemplateFile(const QString&) override {}
    bool TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery&) override { return false; }
    bool TfrmQVFormularAuswahlFR_SelectReportTemplate(const QString&, QString&) override { return false; }
    bool choose = true;
    QStringList preselected;
    std::vector<std::pair<QString, int>> printed;
};

class StatistikFormTest : public kxtest::DataModuleFixture {
protected:
    // Builds the school before the window. The tables must exist before pupils are written, and
    // the pupils before the absences, because AddDay needs the record IDs that WritePupils
    // collects in ids.
    void SetUp() override {
        kxtest::DataModuleFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here; otherwise the steps below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        QDir().mkpath(SchoolFolder());
        kx::CreateSchoolTables(SchoolFolder());
        WritePupils();
        // The indexes into ids follow the order of kPupils: 0 is Anna of 1a, 1 is Ben, 5 is Finn.
        // A pupil inserted further up in kPupils shifts them, here and in the religion test.
        AddDay(ids[0], Day(2024, 1, 10));  // Anna 1a, twice in this school year
        AddDay(ids[0], Day(2024, 2, 5));
        AddDay(ids[5], Day(2023, 9, 4));   // Finn 5a
        AddDay(ids[1], Day(2023, 5, 2));   // Ben, the year before: not counted
        ASSERT_TRUE(Open());
        // The reference date is a global that the tests change, so each test sets it anew. On this
        // day Ida has already left and Jan has not yet come, which gives the nine pupils the
        // expected counts rest on.
        kx::ReferenceDate = Day(2024, 3, 10);
        form = std::make_unique<kx::TfrmStatistik>(*dm);
    }
    void TearDown() override {
        // The window was built on the data module, so it goes first, while the module is still
        // there.
        form.reset();
        kxtest::DataModuleFixture::TearDown();
    }

    // Writes kPupils in order and collects the new record IDs, so that ids[i] belongs to
    // kPupils[i].
    void WritePupils() {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (const Pupil& p : kPupils) {
            t.Append();
            t.FieldByName("Name").SetAsString("Muster");
            t.FieldByName("Vorname").SetAsString(p.vorname);
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("Schulform").SetAsString(p.schulform);
            t.FieldByName("Geschlecht").SetAsString(p.geschlecht);
            // Every birthday is 1 May; only the year varies, and only the year is looked at, by
            // the page that groups by Geburtsjahr.
            t.FieldByName("Geburtsdatum").SetAsDateTime(Day(p.birthYear, 5, 1));
            t.FieldByName("Zugangdatum").SetAsDateTime(p.zugang);
            if (p.abgang > 0) t.FieldByName("Abgangdatum").SetAsDateTime(p.abgang);
            for (const auto& [column, value] : p.more) {
                kxplatform::TField& f = t.FieldByName(column);
                // The variant holds exactly one type, so just one of these three setters runs. A
                // bool false is written as false, which differs from a column not listed at all:
                // Gerd's NV is false, Emil's stays empty.
                if (auto* s = std::get_if<std::string>(&value)) f.SetAsString(*s);
                if (auto* b = std::get_if<bool>(&value)) f.SetAsBoolean(*b);
                if (auto* n = std::get_if<double>(&value)) f.SetAsFloat(*n);
            }
            t.Post();
            // The ID is not set here but given by the table, so it is read back from the record
            // just posted.
            ids.push_back(t.FieldByName("ID").AsInteger());
        }
    }

    // One excused day of absence, written as the absence entry writes it.
    void AddDay(int pupilId, double day) {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten");
        t.Open();
        t.Append();
        t.FieldByName("SchuelerID").SetAsInteger(pupilId);
        t.FieldByName("Datum").SetAsDateTime(day);
        // The four absence counts are all written, zeros included. One excused day per record
        // gives Anna's class an FTG of 2 from her two days in the school year, and the HS row an
        // FTGE of 1 from Finn's single day.
        t.FieldByName("FTG_E").SetAsFloat(1);
        t.FieldByName("FTG_UE").SetAsFloat(0);
        t.FieldByName("FST_E").SetAsFloat(0);
        t.FieldByName("FST_UE").SetAsFloat(0);
        t.Post();
    }

    // Finds a widget of the window by object name and type. A miss is reported with EXPECT because
    // ASSERT cannot be used in a function that returns a value; the caller then gets a null
    // pointer.
    template <typename T>
    T* Child(const char* name) const {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Chooses a page in the tree as the user does.
    void ShowPage(const QString& page) {
        auto* tree = Child<QTreeWidget>("tvFormu");
        const auto found = tree->findItems(page, Qt::MatchExactly);
        // Exactly one node may carry the name, since the code below takes the first. The assertion
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(found.size(), 1) << page.toStdString();
        // Setting the item that is already current emits no change signal, so the page would not
        // run again. Tests that alter data and show the same page once more depend on this branch.
        if (tree->currentItem() == found.first()) {
            form->RunStatisticsPage(page);  // as a click on the node shown
        } else {
            tree->setCurrentItem(found.first());
        }
    }
    // Switches the mode by checking the wanted button. An auto-exclusive radio button cannot be
    // switched off with setChecked(false), so per-class mode is reached by checking its partner.
    // Checking a button that is already on emits nothing and so runs no page.
    void WholeSchool(bool on) {
        Child<QRadioButton>(on ? "rbSchule" : "rbSortGruppen")->setChecked(true);
    }

    // The grid's rows, every one read.
    std::vector<Row> GridRows() const {
        // Reads from the model and not from the view, so hidden columns are in the rows as well.
        // The checks of M + W on the first-name page need that, since both columns are hidden
        // there.
        auto* grid = form->findChild<QTableView*>(QStringLiteral("dbg"));
        QAbstractItemModel* m = grid->model();
        while (m->canFetchMore({})) m->fetchMore({});
        // The loop above matters because a model may load its rows in portions; without it
        // rowCount() could give only the first portion and the row counts would be wrong.
        std::vector<Row> rows;
        for (int r = 0; r < m->rowCount(); ++r) {
            // Keyed by column title, so titles have to be unique within a page; of two equal ones
            // only the later column's text would be kept.
            Row row;
            for (int c = 0; c < m->columnCount(); ++c)
                row[m->headerData(c, Qt::Horizontal).toString()] = m->index(r, c).data().toString();
            rows.push_back(row);
        }
        return rows;
    }
    // Lists the titles in model order, hidden columns included, so a position in this list is also
    // the column number in the view.
    QStringList Titles() const {
        QAbstractItemModel* m = form->findChild<QTableView*>(QStringLiteral("dbg"))->model();
        QStringList titles;
        for (int c = 0; c < m->columnCount(); ++c) titles << m->headerData(c, Qt::Horizontal).toString();
        return titles;
    }
    bool ColumnHidden(const QString& title) const {
        const int c = static_cast<int>(Titles().indexOf(title));
        // For an unknown title the index is -1; this reports it by name, so the failure isn't
        // mistaken for a wrong visibility.
        EXPECT_GE(c, 0) << title.toStdString();
        return form->findChild<QTableView*>(QStringLiteral("dbg"))->isColumnHidden(c);
    }

    std::vector<int> ids;
    std::unique_ptr<kx::TfrmStatistik> form;
};

// The rows of a grid that have all the given texts.
std::vector<Row> Matching(const std::vector<Row>& rows, const std::vector<std::pair<QString, QString>>& match) {
    // Collects all matching rows, not just the first, so that callers can insist on exactly one.
    // An empty match list lets every row through.
    std::vector<Row> out;
    for (const Row& row : rows) {
        bool all = true;
        for (const auto& [title, text] : match) {
            // A title the row does not have counts as no match; find() also avoids the exception
            // that at() would throw.
            auto it = row.find(title);
            all = all && it != row.end() && it->second == text;
        }
        if (all) out.push_back(row);
    }
    return out;
}

double Number(const QString& text) {
    QString t = text;
    if (t.contains(QLatin1Char(','))) {  // German: 1.234,5
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    return t.toDouble();
}

// ---- the pages -------------------------------------------------------------------------------

struct Check {
    // Pairs of column title and cell text that must all hold. An empty text is a condition of its
    // own: {"Ort", ""} picks the group of pupils without a place.
    std::vector<std::pair<QString, QString>> match;  // picks one row
    QString column;
    // Either a number or a text such as "HSA"; ExpectCheck tells the two apart.
    QString expected;
};

// What one page must show in both modes: the number of rows, plus one cell picked out of them per
// mode.
struct PageCase {
    QString page;
    int classRows;
    Check byClass;
    int schoolRows;
    Check bySchool;
    QString countColumn;  // must equal M + W in every row (empty: no such column)
};

const QString S = QStringLiteral("Schüler");

// The entries stand in the order of the window's tree, which the first test compares with them.
// Counts follow from the nine pupils present. Staaten, for instance: 1a has D and empty (Clara),
// 2a has D, 5a has TR and D, so 5 rows per class; by school form GS has D and empty, HS has TR and
// D, so 4. A change to kPupils means working these out again.
const std::vector<PageCase> kPages = {
    {"Übersicht", 3, {{{"Klasse", "5a"}}, S, "4"}, 2, {{{"Schulform", "GS"}}, S, "5"}, S},
    {"Staaten", 5, {{{"Klasse", "1a"}, {"Staatsangehörigkeit", ""}}, S, "1"}, 4,
     {{{"Schulform", "HS"}, {"Staatsangehörigkeit", "TR"}}, S, "2"}, S},
    {"Religion", 8, {{{"Klasse", "2a"}, {"Religion", ""}}, S, "1"}, 8,
     {{{"Schulform", "GS"}, {"Religion", "EV"}}, S, "2"}, S},
    {"Rel-Unt.", 5, {{{"Klasse", "2a"}, {"Relgionsunterricht", ""}}, S, "2"}, 4,
     {{{"Schulform", "GS"}, {"Relgionsunterricht", ""}}, S, "3"}, S},
    {"Jahrgänge", 6, {{{"Klasse", "5a"}, {"Geburtsjahr", "2012"}}, S, "3"}, 5,
     {{{"Schulform", "GS"}, {"Geburtsjahr", "2016"}}, S, "2"}, S},
    {"Orte", 6, {{{"Klasse", "1a"}, {"Ort", ""}}, S, "1"}, 6, {{{"Schulform", "HS"}, {"Ort", "Cdorf"}}, S, "2"}, S},
    {"Fahrschüler", 3, {{{"Linie", "L2"}}, S, "1"}, 3, {{{"Schulform", "GS"}, {"Linie", "L1"}}, S, "2"}, S},
    {"B-Gruppen", 2, {{{"Klasse", "1a"}}, S, "2"}, 2, {{{"Betreuungsgruppe", "B2"}}, S, "1"}, S},
    {"Herkunftssprache", 2, {{{"Herkunftssprache", "tr"}}, "W", "1"}, 2, {{{"Schulform", "GS"}}, "Herkunftssprache", "pl"},
     S},
    // The code "0" is left out; pupils without a code form a group of their own.
    {"AuFö", 5, {{{"Klasse", "5a"}, {"AuFö", "2"}}, S, "1"}, 4, {{{"Schulform", "HS"}, {"AuFö", ""}}, S, "2"}, S},
    {"Nicht versetzt", 1, {{{"Klasse", "2a"}}, "Nicht_versetzt", "1"}, 1, {{{"Schulform", "GS"}}, "W", "1"},
     "Nicht_versetzt"},
    {"Beurlaubt", 2, {{{"Klasse", "2a"}}, "Beurlaubt", "1"}, 2, {{{"Schulform", "HS"}}, "Beurlaubt", "1"},
     "Beurlaubt"},
    {"Schulempfehlung", 2, {{{"Schulempfehlung", "GY"}}, S, "2"}, 2, {{{"Schulempfehlung", "RS"}}, "M", "1"}, S},
    {"Abschlüsse", 1, {{{"Klasse", "5a"}}, "Abschluss", "HSA"}, 1, {{{"Schulform", "HS"}}, S, "1"}, S},
    {"Abgangschulen", 1, {{{"Klasse", "5a"}}, "Abgangschule", "IGS Cdorf"}, 1, {{{"Schulform", "HS"}}, "M", "1"}, S},
    {"Zugangschulen", 3, {{{"Zugangschule", "Kita Sonne"}}, S, "2"}, 3, {{{"Zugangschule", "GS Adorf"}}, S, "2"}, S},
    {"Fehlzeiten", 2, {{{"Klasse", "1a"}}, "FTG", "2"}, 2, {{{"Schulform", "HS"}}, "FTGE", "1"}, ""},
    {"Lernmittelausleihe", 3, {{{"Klasse", "1a"}, {"LMA_Zahlung", ""}}, "LMA_Teilnehmer", "1"}, 3,
     {{{"Schulform", "GS"}, {"LMA_Zahlung", "1"}}, "LMA_Teilnehmer", "2"}, "LMA_Teilnehmer"},
    {"Vornamen", 8, {{{"Vorname", "Anna"}}, S, "2"}, 8, {{{"Vorname", "Anna"}}, S, "2"}, S},
    {"Nichtschwimmer", 3, {{{"Klasse", "2a"}}, "Nichtschwimmer", "1"}, 2, {{{"Schulform", "GS"}}, "Nichtschwimmer", "2"},
     "Nichtschwimmer"},
    {"Schulessen", 1, {{{"Klasse", "1a"}}, "Schulessen", "2"}, 1, {{{"Schulform", "GS"}}, "M", "1"}, "Schulessen"},
    {"Ganztagsschule", 3, {{{"Klasse", "5a"}}, "Ganztagsschule", "2"}, 2, {{{"Schulform", "GS"}}, "Ganztagsschule", "2"},
     "Ganztagsschule"},
};

// Finds the one row the check describes and compares a single cell of it. A failing ASSERT ends
// only this helper, so the calling test goes on to its other pages.
void ExpectCheck(const std::vector<Row>& rows, const Check& check, const QString& where) {
    const std::vector<Row> found = Matching(rows, check.match);
    ASSERT_EQ(found.size(), 1u) << where.toStdString();
    auto it = found.front().find(check.column);
    ASSERT_NE(it, found.front().end()) << where.toStdString() << " has no column " << check.column.toStdString();
    // Compared as numbers first, so the way a count is formatted does not matter.
    EXPECT_EQ(Number(it->second), Number(check.expected))
        << where.toStdString() << " " << check.column.toStdString() << " = " << it->second.toStdString();
    // An expected text such as "pl" reads as 0, and so does any other non-numeric cell, so the
    // comparison above proves nothing for it. In that case, and for an expected "0", the texts
    // themselves must be equal.
    if (Number(check.expected) == 0) {
        EXPECT_EQ(it->second, check.expected) << where.toStdString();
    }
}

void ExpectCountsAgree(const std::vector<Row>& rows, const QString& countColumn, const QString& where) {
    // The absence page counts days, not pupils, and has no column to hold against M + W.
    if (countColumn.isEmpty()) return;
    for (const Row& row : rows)
        EXPECT_EQ(Number(row.at(countColumn)), Number(row.at("M")) + Number(row.at("W"))) << where.toStdString();
}

// Both the tree and StatisticsPageNames() must give the same names in the same order as kPages.
// Tests that walk through either list therefore cover the same pages.
TEST_F(StatistikFormTest, TheTreeHoldsTheTwentyTwoPagesInOrder) {
    auto* tree = Child<QTreeWidget>("tvFormu");
    QStringList pages;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) pages << tree->topLevelItem(i)->text(0);
    QStringList expected;
    for (const PageCase& c : kPages) expected << c.page;
    EXPECT_EQ(pages, expected);
    EXPECT_EQ(kx::StatisticsPageNames(), expected);
}

// Runs each page per class and then for the whole school, checking title, row count, one known
// cell and the agreement of the count with M + W.
TEST_F(StatistikFormTest, EveryPageGivesItsRowsPerClassAndForTheWholeSchool) {
    form->Prepare();
    for (const PageCase& c : kPages) {
        // The mode is set back before the page is chosen, because the previous round ended in
        // whole-school mode.
        WholeSchool(false);
        ShowPage(c.page);
        EXPECT_EQ(form->CurrentPage(), c.page);
        EXPECT_EQ(Child<QLabel>("lbProgName")->text(), "Statistik  (" + c.page + ")");
        std::vector<Row> rows = GridRows();
        EXPECT_EQ(static_cast<int>(rows.size()), c.classRows) << c.page.toStdString() << " per class";
        ExpectCheck(rows, c.byClass, c.page + " per class");
        ExpectCountsAgree(rows, c.countColumn, c.page + " per class");

        // No page is chosen after this switch: changing the mode alone has to run the current page
        // again, or the rows read next would still be those per class.
        WholeSchool(true);
        rows = GridRows();
        EXPECT_EQ(static_cast<int>(rows.size()), c.schoolRows) << c.page.toStdString() << " whole school";
        ExpectCheck(rows, c.bySchool, c.page + " whole school");
        ExpectCountsAgree(rows, c.countColumn, c.page + " whole school");
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// Under every page's grid a totals row adds up each counting column over all
// the page's rows, per class and for the whole school; grouping columns (a
// class, a year of birth, a payment kind) get no sum, the first visible one
// says "Summe", and the row's columns stand under the grid's.
TEST_F(StatistikFormTest, TheTotalsRowSumsEveryCountingColumnOfThePage) {
    form->Prepare();
    form->resize(1000, 700);
    // The window has to be really shown here, since isVisible() is false for a child of a hidden
    // window and the column widths are compared as laid out.
    form->show();
    auto* totals = Child<QTableWidget>("sgSumme");
    ASSERT_NE(totals, nullptr);
    auto* grid = Child<QTableView>("dbg");
    for (const PageCase& c : kPages) {
        for (const bool school : {false, true}) {
            WholeSchool(school);
            ShowPage(c.page);
            // Lets pending layout and resize events run before the widths of the grid and the
            // totals row are compared.
            QApplication::processEvents();
            const std::string where = c.page.toStdString() + (school ? " whole school" : " per class");
            SCOPED_TRACE(where);
            const std::vector<Row> rows = GridRows();
            const QStringList titles = Titles();
            ASSERT_TRUE(totals->isVisible());
            // The totals row has a cell for each model column, hidden ones too, so one index
            // serves both tables in the loop below.
            ASSERT_EQ(totals->columnCount(), titles.size());
            bool captionSeen = false;
            int summedColumns = 0;
            for (int col = 0; col < titles.size(); ++col) {
                const QString title = titles[col];
                // A cell without an item counts as empty text, so a grouping column may have
                // either.
                const QString shown = totals->item(0, col) != nullptr ? totals->item(0, col)->text() : QString();
                EXPECT_EQ(totals->isColumnHidden(col), grid->isColumnHidden(col)) << title.toStdString();
                if (!grid->isColumnHidden(col)) {
                    EXPECT_EQ(totals->columnWidth(col), grid->columnWidth(col)) << title.toStdString();
                }
                // Titles whose columns must carry a sum. A new counting column on a page has to be
                // added here, or the test takes it for a grouping column and expects its total to
                // be empty.
                static const QStringList kCounting = {S,           "M",          "W",           "Deutsch",
                                                      "EV",        "RK",         "IS",          "SO", "ohne",
                                                      "Nicht_versetzt", "Beurlaubt", "Nichtschwimmer", "Schulessen",
                                                      "Ganztagsschule", "LMA_Teilnehmer", "LMA_Entgelt"};
                // The absence columns are recognised by their prefixes instead of being listed.
                // Everything left over is a grouping column, among them numeric ones such as
                // Geburtsjahr and LMA_Zahlung, whose sum would mean nothing.
                const bool grouping = !kCounting.contains(title) && !title.startsWith(u"FTG") &&
                                      !title.startsWith(u"FST") && !title.startsWith(u"VSP");
                if (grouping) {
                    // The caption may appear once per page; every other grouping column must stay
                    // empty.
                    if (shown == u"Summe") {
                        EXPECT_FALSE(captionSeen);
                        captionSeen = true;
                    } else {
                        EXPECT_EQ(shown, QString()) << title.toStdString();
                    }
                    continue;
                }
                ++summedColumns;
                double sum = 0;
                // Adds up the rows as displayed, so the total has to agree with what the user
                // sees: on the overview per class, 3 + 2 + 4 gives 9 pupils.
                for (const Row& row : rows) sum += Number(row.at(title));
                // Compared without a tolerance. That works because the fixture's amounts, 20 and
                // 35.5, have exact binary forms; an amount such as 0.1 could differ in the last
                // digit.
                EXPECT_EQ(Number(shown), sum) << title.toStdString() << " shows " << shown.toStdString();
            }
            EXPECT_TRUE(captionSeen);
            // Guards the test itself: a page with only grouping columns would otherwise pass
            // without a single sum being checked.
            EXPECT_GE(summedColumns, 1);
        }
    }
    WholeSchool(false);
    ShowPage(QStringLiteral("Übersicht"));
    QApplication::processEvents();
    // A picture of the window for a look by eye.
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Saving a picture does not create folders, so the folder has to be there first.
    QDir().mkpath(shots);
    EXPECT_TRUE(form->grab().save(shots + QStringLiteral("/statistik.png")));
    form->hide();
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(StatistikFormTest, TheSchoolModeHidesTheClassColumnButTheFirstNamePageKeepsItsCount) {
    form->Prepare();
    WholeSchool(true);
    ShowPage("Staaten");
    // The class column stays in the model in whole-school mode and is only hidden, so the order of
    // the columns is the same in both modes.
    EXPECT_EQ(Titles().mid(0, 4), QStringList({"Schulform", "Klasse", "Staatsangehörigkeit", S}));
    EXPECT_TRUE(ColumnHidden("Klasse"));
    EXPECT_FALSE(ColumnHidden("Schulform"));
    // Switching back must show the column again without the page being chosen anew.
    WholeSchool(false);
    EXPECT_FALSE(ColumnHidden("Klasse"));
}

TEST_F(StatistikFormTest, ColumnsShowTheirWholeTitlesAndNumbersLineUpRight) {
    form->Prepare();
    for (const char* page : {"Übersicht", "Staaten", "Vornamen", "Fehlzeiten"}) {
        ShowPage(QString::fromUtf8(page));
        auto* grid = Child<QTableView>("dbg");
        QAbstractItemModel* m = grid->model();
        while (m->canFetchMore({})) m->fetchMore({});
        // Without rows the loops below would check no cell at all and the test would pass for
        // nothing.
        ASSERT_GT(m->rowCount(), 0) << page;
        for (int c = 0; c < m->columnCount(); ++c) {
            if (grid->isColumnHidden(c)) continue;
            const QString title = m->headerData(c, Qt::Horizontal).toString();
            // The header's size hint is the width its title needs, so a narrower column would cut
            // the title off.
            EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << page << " " << title.toStdString();
            for (int r = 0; r < m->rowCount(); ++r) {
                const QString text = m->index(r, c).data().toString();
                bool number = false;
                text.toDouble(&number);
                const auto align = m->index(r, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
                // A number may be centred instead; if it is not, it has to stand on the right.
                if (number && !(align & Qt::AlignHCenter)) {
                    EXPECT_TRUE(align & Qt::AlignRight) << page << " " << title.toStdString() << " " << text.toStdString();
                }
                // Texts such as "1a" do not parse as a number and must not be set to the right.
                // Empty cells are left out, since their alignment cannot be seen.
                if (!number && !text.isEmpty()) {
                    EXPECT_FALSE(align & Qt::AlignRight) << page << " " << title.toStdString();
                }
            }
        }
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(StatistikFormTest, FirstNamesAreGroupedInBothModesWithoutTheSexColumns) {
    form->Prepare();
    // The page has no class or school form to group by, so both modes must give the same columns
    // and the same names.
    for (bool whole : {false, true}) {
        WholeSchool(whole);
        ShowPage("Vornamen");
        EXPECT_EQ(Titles(), QStringList({"Vorname", S, "M", "W"}));
        // M and W are still delivered by the query, which lets the count be checked against them,
        // but the user sees only the name and the total.
        EXPECT_TRUE(ColumnHidden("M"));
        EXPECT_TRUE(ColumnHidden("W"));
        EXPECT_FALSE(ColumnHidden(S));
        const std::vector<Row> rows = GridRows();
        ASSERT_FALSE(rows.empty());
        // The most frequent name first; each name once.
        EXPECT_EQ(rows.front().at("Vorname"), "Anna");
        EXPECT_EQ(Number(rows.front().at(S)), 2);
        QStringList names;
        for (const Row& r : rows) names << r.at("Vorname");
        names.removeDuplicates();
        // Nine pupils are present and two of them are called Anna, so 8 different names remain.
        EXPECT_EQ(names.size(), 8);
        // Ida left in July 2023 and Jan enters in August 2024, so neither belongs to the reference
        // date in March 2024.
        EXPECT_FALSE(names.contains("Ida"));
        EXPECT_FALSE(names.contains("Jan"));
    }
}

// Every pupil in exactly one religion column: EV, RK and IS by their codes,
// "SO" every other religion, "ohne" none (empty, "--", "O"); "DE" is German.
TEST_F(StatistikFormTest, TheReligionColumnsOfTheOverviewAddUpToThePupils) {
    // Changes one column of one stored pupil. ASSERT can be used inside because the lambda returns
    // nothing; it keeps the edit from hitting another record when the ID is not found.
    auto set = [this](int id, const char* column, const char* value) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        ASSERT_TRUE(t.Locate("ID", {kxplatform::TVariant(id)}, {}));
        t.Edit();
        t.FieldByName(column).SetAsString(value);
        t.Post();
    };
    set(ids[6], "Religion", "O");   // Gerd 5a
    set(ids[8], "Religion", "--");  // Anna 5a
    set(ids[7], "Staat", "DE");     // Hanna 5a
    // Called after the edits, so the first page run already reads the changed pupils.
    form->Prepare();
    // Class 5a traced: Finn is IS, Gerd's "O" and Anna's "--" both go to ohne, Hanna is SO, which
    // makes 1 + 1 + 2 = 4 pupils. German are Gerd and Anna with "D" and Hanna with "DE", so 3;
    // only Finn is not. The HS row repeats these figures because 5a is the only HS class.
    const struct {
        bool whole;
        const char* column;
        const char* group;
        const char* counts[7];  // Schüler, Deutsch, EV, RK, IS, SO, ohne
    } cases[] = {
        {false, "Klasse", "1a", {"3", "2", "2", "1", "0", "0", "0"}},
        {false, "Klasse", "2a", {"2", "2", "0", "0", "1", "0", "1"}},
        {false, "Klasse", "5a", {"4", "3", "0", "0", "1", "1", "2"}},
        {true, "Schulform", "GS", {"5", "4", "2", "1", "1", "0", "1"}},
        {true, "Schulform", "HS", {"4", "3", "0", "0", "1", "1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        WholeSchool(c.whole);
        ShowPage("Übersicht");
        const std::vector<Row> rows = Matching(GridRows(), {{c.column, c.group}});
        ASSERT_EQ(rows.size(), 1u);
        const QStringList columns = {S, "Deutsch", "EV", "RK", "IS", "SO", "ohne"};
        for (int i = 0; i < columns.size(); ++i)
            EXPECT_EQ(Number(rows[0].at(columns[i])), Number(c.counts[i])) << columns[i].toStdString();
        // If a religion code fell into two columns or into none, this sum would no longer equal
        // the number of pupils.
        double religions = 0;
        for (const char* column : {"EV", "RK", "IS", "SO", "ohne"}) religions += Number(rows[0].at(column));
        EXPECT_EQ(religions, Number(rows[0].at(S)));
    }
}

// ---- the reference date ----------------------------------------------------------------------

TEST_F(StatistikFormTest, ADateBeforeEveryEntryEmptiesEveryPageButTheAbsences) {
    form->Prepare();
    // All fixture pupils with an entry date come in August 2020 or later, so nobody is present on
    // this day.
    Child<QDateEdit>("dtStichtag")->setDate(QDate(2019, 1, 1));
    // The global follows the date edit at once, with no button to confirm it.
    EXPECT_EQ(kx::ReferenceDate, Day(2019, 1, 1));
    for (bool whole : {false, true}) {
        WholeSchool(whole);
        for (const QString& page : kx::StatisticsPageNames()) {
            ShowPage(page);
            const std::size_t rows = GridRows().size();
            // The rows left are 1a and 5a per class, and GS and HS for the whole school: the
            // groups of Anna and Finn, who have absences in the school year.
            if (page == u"Fehlzeiten") {
                EXPECT_EQ(rows, 2u) << "absences follow the school year of today";
            } else {
                EXPECT_EQ(rows, 0u) << page.toStdString();
            }
        }
    }
}

// Moves the date around Ida's last day and Jan's first. No page is chosen after a change of date,
// so the change alone has to run the current page again.
TEST_F(StatistikFormTest, TheDateDecidesWhoIsPresent) {
    form->Prepare();
    ShowPage("Übersicht");
    auto* date = Child<QDateEdit>("dtStichtag");
    // Ida is still there before her last day.
    date->setDate(QDate(2023, 7, 30));
    // Anna, Ben and Clara, plus Ida, whose leaving date is the following day, make 4.
    EXPECT_EQ(Number(Matching(GridRows(), {{"Klasse", "1a"}}).at(0).at(S)), 4);
    // Jan is there from his first day on.
    date->setDate(QDate(2024, 8, 1));
    // Finn, Gerd, Hanna and the second Anna, plus Jan, make 5: the day of entry itself already
    // counts as present.
    EXPECT_EQ(Number(Matching(GridRows(), {{"Klasse", "5a"}}).at(0).at(S)), 5);
    EXPECT_EQ(kx::ReferenceDate, Day(2024, 8, 1));
}

TEST_F(StatistikFormTest, APupilWithoutEntryDateIsCounted) {
    form->Prepare();
    ShowPage("Übersicht");
    // The count before the new pupil is added; the check further down then needs no fixed number.
    const double before = Number(Matching(GridRows(), {{"Klasse", "5a"}}).at(0).at(S));
    {
        // Opened in a block of its own, so the table object is gone before the page reads the
        // pupils again.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString("Ohne");
        t.FieldByName("Klasse").SetAsString("5a");
        // The other pupils of 5a are HS. The test still expects the row found for 5a to include
        // this pupil.
        t.FieldByName("Schulform").SetAsString("GS");
        t.FieldByName("Geschlecht").SetAsString("M");
        t.FieldByName("Fahrsch\xFCler").SetAsBoolean(true);
        // No other pupil rides line L9, so a row with it can only come from this record.
        t.FieldByName("Linie").SetAsString("L9");
        t.Post();
    }
    // The overview is already the current page, so this takes ShowPage's branch that runs the page
    // directly; the new pupil would not show otherwise.
    ShowPage("Übersicht");
    EXPECT_EQ(Number(Matching(GridRows(), {{"Klasse", "5a"}}).at(0).at(S)), before + 1);
    // A page with a condition of its own before the entry date.
    ShowPage("Fahrschüler");
    EXPECT_EQ(Matching(GridRows(), {{"Klasse", "5a"}, {"Linie", "L9"}}).size(), 1u);
}

TEST_F(StatistikFormTest, APupilOnLeaveWithNVClearedIsCounted) {
    // Emil's NV is empty (cleared by the deletion of old data), Gerd's false.
    form->Prepare();
    // An empty NV is the trap here: in SQL a comparison with NULL is not true, so a condition that
    // only compares NV with false would lose Emil, and class 2a with him.
    ShowPage("Beurlaubt");
    const std::vector<Row> rows = GridRows();
    // Emil and Gerd give one row each. Ida and Jan are marked as on leave too, but are not present
    // on the reference date.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Matching(rows, {{"Klasse", "2a"}, {"Beurlaubt", "1"}, {"M", "1"}}).size(), 1u);
    EXPECT_EQ(Matching(rows, {{"Klasse", "5a"}, {"Beurlaubt", "1"}, {"M", "1"}}).size(), 1u);
}

// ---- the chart -------------------------------------------------------------------------------

TEST_F(StatistikFormTest, TheOverviewChartStacksTheBoysAndGirlsOfEachClass) {
    form->Prepare();
    auto* chart = Child<QChartView>("Chart");
    // Prepare() leaves the overview as the current page, so the chart can be checked without
    // choosing anything.
    ASSERT_EQ(form->CurrentPage(), "Übersicht");
    // The window is not shown in this test, so isVisible() would be false for every child;
    // isHidden() tells whether the chart itself was hidden.
    EXPECT_FALSE(chart->isHidden());
    EXPECT_EQ(form->Series1()->label(), "Jungen");
    EXPECT_EQ(form->Series2()->label(), "Mädchen");

    const std::vector<Row> rows = GridRows();
    ASSERT_EQ(rows.size(), 3u);
    // One bar position per class row. The counts are asserted before the loop, which reads all
    // three lists by the same index.
    ASSERT_EQ(form->Series1()->count(), 3);
    ASSERT_EQ(form->Series2()->count(), 3);
    ASSERT_EQ(form->ChartCategories().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(form->ChartCategories()[i], row.at("Klasse"));
        EXPECT_EQ(form->Series1()->at(i), Number(row.at("M"))) << i;
        EXPECT_EQ(form->Series2()->at(i), Number(row.at("W"))) << i;
    }
    EXPECT_EQ(form->ChartCategories(), QStringList({"1a", "2a", "5a"}));
    EXPECT_EQ(form->Series1()->at(2), 2);  // Finn, Gerd
    EXPECT_EQ(form->Series2()->at(0), 2);  // Anna, Clara

    // A later date: the bars follow (Jan joins 5a), without doubling.
    Child<QDateEdit>("dtStichtag")->setDate(QDate(2024, 8, 1));
    // Still three classes. Six would mean that the new bars were appended to the old ones instead
    // of replacing them.
    ASSERT_EQ(form->Series1()->count(), 3);
    EXPECT_EQ(form->Series1()->at(2), 3);

    // The count axis has whole-number ticks from 0, its top a tick at or
    // above the highest bar.
    ASSERT_EQ(chart->chart()->axes(Qt::Vertical).size(), 1);
    auto* axis = qobject_cast<QValueAxis*>(chart->chart()->axes(Qt::Vertical).first());
    ASSERT_NE(axis, nullptr);
    double highest = 0;
    // The bars are stacked, so the height of a class is boys plus girls: 3 for 1a, 2 for 2a, and 3
    // + 2 = 5 for 5a once Jan has joined.
    for (int i = 0; i < 3; ++i) highest = std::max(highest, form->Series1()->at(i) + form->Series2()->at(i));
    EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(axis->tickAnchor(), 0);
    // With a highest bar of 5, a tick at every whole number is wanted, so the axis runs from 0 to
    // 5 and ends exactly on a tick.
    EXPECT_EQ(axis->tickInterval(), 1);
    EXPECT_EQ(axis->min(), 0);
    EXPECT_EQ(axis->max(), highest);

    // The chart belongs to the overview per class alone. It goes away in whole-school mode, comes
    // back with the class mode, and is hidden again on another page even though the mode stays per
    // class.
    WholeSchool(true);
    EXPECT_TRUE(chart->isHidden());
    WholeSchool(false);
    EXPECT_FALSE(chart->isHidden());
    ShowPage("Staaten");
    EXPECT_TRUE(chart->isHidden());
}

// ---- buttons ---------------------------------------------------------------------------------

TEST_F(StatistikFormTest, OnlyLowerSaxonSchoolsGetTheIznButtonWhichRunsTheExportAndTheOverview) {
    // The lower-case "ni" is in the list because only the exact code "NI" may bring the button up.
    for (const char* state : {"", "NW", "BY", "ni"}) {
        kx::QVSchule().Bundesland = QString::fromLatin1(state);
        // A fresh window for each state, looked at right after construction: the button's
        // visibility has to be settled by the constructor, before Prepare() runs.
        kx::TfrmStatistik other(*dm);
        EXPECT_TRUE(other.findChild<QPushButton*>("btExportIZN")->isHidden()) << state;
    }
    kx::QVSchule().Bundesland = QStringLiteral("NI");
    kx::TfrmStatistik lowerSaxony(*dm);
    auto* button = lowerSaxony.findChild<QPushButton*>("btExportIZN");
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), "izn-stabil");

    FakeExchange exchange;
    // Setting the fake returns the service installed before, which is put back after the click,
    // because the fake is a local object and ends with this test.
    kx::ExchangeServices* previous = kx::SetExchangeServices(&exchange);
    lowerSaxony.Prepare();
    // Another page is chosen first, so the jump to the overview after the export can be told from
    // a window that simply stayed where it was.
    lowerSaxony.findChild<QTreeWidget*>("tvFormu")->setCurrentItem(
        lowerSaxony.findChild<QTreeWidget*>("tvFormu")->findItems("Orte", Qt::MatchExactly).first());
    ASSERT_EQ(lowerSaxony.CurrentPage(), "Orte");
    button->click();
    kx::SetExchangeServices(previous);
    EXPECT_EQ(exchange.iznRuns, 1);
    EXPECT_EQ(lowerSaxony.CurrentPage(), "Übersicht");
    // The overview was really run after the export, not just named as the current page, so its
    // query is open.
    EXPECT_TRUE(dm->Qy.Active());
}

TEST_F(StatistikFormTest, PrintingOffersTheClassOverviewAndRunsTheChosenList) {
    FakeReports reports;
    kx::ReportServices* previous = kx::SetReportServices(&reports);
    form->Prepare();
    Child<QPushButton>("btPrint")->click();
    // The second click meets a cancelled dialog: it is offered the same list, which makes two
    // entries in preselected, but nothing more is printed.
    reports.choose = false;
    Child<QPushButton>("btPrint")->click();
    kx::SetReportServices(previous);
    EXPECT_EQ(reports.preselected, QStringList({"Klassenübersicht", "Klassenübersicht"}));
    ASSERT_EQ(reports.printed.size(), 1u);
    EXPECT_EQ(reports.printed[0].first, "Klassenliste");
    EXPECT_EQ(reports.printed[0].second, 1);
}

// ---- start and end ---------------------------------------------------------------------------

TEST_F(StatistikFormTest, TheDateChosenStaysInForceAfterTheWindowClosesAndTheQueryIsClosed) {
    kx::QVSchule().Gruppenbezeichnung = QStringLiteral("Klassen");
    // Set after SetUp has already built the window. The dialog must show this date, so the window
    // has to take it over when it opens, not when it is constructed; the group name set above
    // works the same way.
    kx::ReferenceDate = Day(2023, 6, 1);
    // Registered before Execute(), which does not return until the dialog has been closed. The
    // expectations inside run while the window is open.
    ui.AnswerDialog([](QDialog& d) {
        auto* date = d.findChild<QDateEdit*>("dtStichtag");
        EXPECT_EQ(date->date(), QDate(2023, 6, 1));
        EXPECT_EQ(d.findChild<QRadioButton*>("rbSortGruppen")->text(), " sortiert nach Klassen");
        EXPECT_TRUE(d.findChild<QRadioButton*>("rbSortGruppen")->isChecked());
        EXPECT_TRUE(d.windowTitle().endsWith(" - Statistik - [Schule]")) << d.windowTitle().toStdString();
        EXPECT_EQ(static_cast<kx::TfrmStatistik&>(d).CurrentPage(), "Übersicht");
        date->setDate(QDate(2023, 1, 15));
        d.findChild<QPushButton*>("btClose")->click();
        // The close button has already ended the dialog, so its own result is handed back instead
        // of a new one.
        return d.result();
    });
    EXPECT_TRUE(form->Execute());
    EXPECT_EQ(kx::ReferenceDate, Day(2023, 1, 15));
    EXPECT_FALSE(dm->Qy.Active());
    // The date chosen in the window reaches the filter for current pupils, so it stays in force
    // beyond the statistics, written as year, month and day in quotes.
    EXPECT_TRUE(kx::QVDBStatus.CurrentPupilsFilter().contains("'2023-01-15'"));
    // Shows that the prepared answer was used up, which means that the checks inside the lambda
    // did run.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(StatistikFormTest, AnUnknownPageLeavesTheQueryClosedAndAFailingOneIsReported) {
    form->Prepare();
    // Makes sure that a query is open beforehand; finding it closed after the unknown page would
    // otherwise prove nothing.
    ASSERT_TRUE(dm->Qy.Active());
    form->RunStatisticsPage("Gibt es nicht");
    EXPECT_FALSE(dm->Qy.Active());
    EXPECT_TRUE(GridRows().empty());

    // The school's folder gone: the page cannot be read.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // The database is closed before its folder is removed, because files still held open may
    // refuse deletion on some systems.
    ASSERT_TRUE(QDir(SchoolFolder()).removeRecursively());
    // The expected message is announced before the page is run; the check for pending answers at
    // the end then shows that it really appeared.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler 301:"));
    form->RunStatisticsPage("Fehlzeiten");
    EXPECT_FALSE(dm->Qy.Active());
    EXPECT_TRUE(GridRows().empty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(StatistikFormTest, TheMainWindowCommandOpensTheWindow) {
    kx::TfrmMain window;
    kx::InstallStatisticsCommands(window.Commands(), *dm, window);
    // Away from the screen's corner, so the offset can be checked: 210 + 50 gives the 260 and 120
    // + 50 the 170 used below.
    window.move(210, 120);
    QString shown;
    ui.AnswerDialog([&shown, &window](QDialog& d) {
        shown = d.objectName();
        EXPECT_EQ(d.parentWidget(), &window);
        // 50 pixels right of and below the main window's corner, as far as
        // the screen has room for the window, its title bar and frame.
        const QRect area = d.screen()->availableGeometry();
        // QRect::right() is the last pixel inside, so 1 is added: an area starting at 0 and 1920
        // wide has right() 1919. Taking off the window's width and the frame on both sides leaves
        // the furthest x at which it still fits.
        const int right = area.right() + 1 - 2 * kx::kFrameRoom - d.width();
        // The same for the height, where the title bar takes the place of the upper frame.
        const int bottom = area.bottom() + 1 - kx::kTitleBarRoom - kx::kFrameRoom - d.height();
        // The smaller value wins, so the window moves left or up on a small screen instead of
        // running off it.
        EXPECT_EQ(d.pos(), QPoint(std::min(260, right), std::min(170, bottom)));
        // Moving back must not push the window past the left or upper edge either.
        EXPECT_GE(d.pos().x(), area.left());
        EXPECT_GE(d.pos().y(), area.top());
        return static_cast<int>(kx::mrOk);
    });
    window.findChild<QAction*>("btStatistik")->trigger();
    EXPECT_EQ(shown, "TfrmStatistik");
    EXPECT_FALSE(dm->Qy.Active());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- the column layouts ----------------------------------------------------------------------

TEST(StatisticsColumnLayoutTest, WidthsAndHiddenColumnsOfThePages) {
    struct Case {
        QString page;
        bool whole;
        QStringList fields;
        std::vector<int> widths;  // -1: hidden
    };
    // "X" takes the place of the column a page groups by. The same six fields with different pages
    // show that a width depends on the page: the Schüler column is 60 wide for Staaten and 140 for
    // Orte.
    const QStringList six = {"Schulform", "Klasse", "X", "Schüler", "M", "W"};
    const std::vector<Case> cases = {
        {"Staaten", false, six, {60, 60, 120, 60, 60, 60}},
        {"Staaten", true, six, {60, -1, 120, 60, 60, 60}},
        {"Übersicht", false, six, {60, 60, 60, 60, 60, 60}},
        {"Übersicht", true, six, {60, -1, 60, 60, 60, 60}},
        {"Orte", false, six, {60, 60, 140, 140, 60, 60}},
        {"Fahrschüler", true, six, {60, -1, 140, 140, 60, 60}},
        {"Fehlzeiten", false, six, {80, 100, 120, 60, 60, 60}},
        {"Fehlzeiten", true, six, {80, -1, 120, 60, 60, 60}},
        {"Lernmittelausleihe", false, six, {60, 60, 100, 100, 80, 80}},
        {"Vornamen", true, {"Vorname", "Schüler", "M", "W"}, {200, 80, -1, -1}},
    };
    for (const Case& c : cases) {
        const auto layout = kx::StatisticsColumnLayout(c.page, c.whole, c.fields);
        std::vector<int> widths;
        // Width and visibility are folded into one number, so a single comparison covers a whole
        // layout. The width kept for a hidden column is not looked at.
        for (const kx::StatisticsColumn& col : layout) widths.push_back(col.hidden ? -1 : col.width);
        EXPECT_EQ(widths, c.widths) << c.page.toStdString() << (c.whole ? " whole school" : " per class");
    }
}

}  // namespace frm_statistik_test
}  // namespace

// The fixed pupil lists, the group lists, the newcomer and leaver lists and
// the statistics lists as the list dispatcher runs them on a school written
// by the test: their statements, who they list, and what their pages say
// (read from the printed PDF by pdftotext, or from the list preview's pages).
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/reports/font_map.h"
#include "platform/reports/printer_service.h"
#include "records/dm_data_fixture.h"
#include "reports/lists/fixed_lists.h"
#include "reports/lists/frm_date_select.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/lists/list_routines.h"
#include "reports/lists/statistics_lists.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "reports/previews/qvqr_preview.h"

namespace banded_lists_test {

using kx::reports::PagePrimitive;
using kx::reports::PageStore;
using kx::reports::PrimitiveKind;
using kxtest::Day;

// The reference date of these tests and the day they run on.
const double kRef = Day(2024, 8, 1);
// Lies 35 days after the reference date, so a title for the reference date is not marked as a
// forecast. A stamp such as "Stand: 05.09.2024" shows which of the two dates a page printed.
const double kToday = Day(2024, 9, 5);

// pdftotext's text of a PDF, its runs of blanks made one blank.
QString PdfText(const QString& file) {
    // The last argument "-" sends the text to standard output, where it is read back without a
    // second file. The -layout option keeps the columns of the page side by side, so a row of a
    // list stays one line of text.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    // False when the program cannot be started as well as after 30 seconds. The marker text keeps
    // a failed conversion apart from the empty string that Printed() returns when no job was made.
    if (!p.waitForFinished(30000)) return QStringLiteral("<pdftotext failed>");
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Column gaps come out as runs of blanks of varying length, so they are shortened before any
    // comparison. Line ends are left alone: a searched phrase has to stand on one printed line.
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return text;
}

// The texts of the named controls on a page (from 1), in printing order.
QStringList Texts(const PageStore& store, int page, const QString& name) {
    QStringList out;
    // Pages count from 1 here and from 0 in the store. An empty store, as Previewed() returns when
    // no preview opened, gives an empty list instead of an access past the end, and the comparison
    // then fails with a readable difference.
    if (page < 1 || page > store.PageCount()) return out;
    for (const PagePrimitive& p : store.PageAt(page - 1).Primitives())
        if (p.kind == PrimitiveKind::Text && p.objectName == name) out << p.text;
    return out;
}

// Base of the tests in this file: a data module on a school the test writes, a fixed clock, one
// fake A4 printer and a dispatcher that knows the banded lists. Tests call School() first and then
// Printed() or Previewed().
class BandedListRoutines : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        kxtest::DataModuleFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this one has to look
        // for it and stop before it works on a half-built fixture.
        if (HasFatalFailure()) return;
        // The fraction is a time of day: 0.4 of 24 hours is 09:36. The clock therefore does not
        // stand exactly on midnight, and the dates on the pages have to come out right all the
        // same.
        clock.Set(kToday + 0.4);
        printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
        printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
        // The service is global. The one replaced here is kept so that TearDown can put it back.
        previousPrinters = kx::reports::SetPrinterService(&printers);
        kx::InstallBandPreviewInterface();
        // Clearing first makes the table hold just the lists registered on the next line, whatever
        // ran before in the same process.
        kx::ClearPrintListRoutines();
        kx::RegisterBandedPrintLists(&kx::RegisterPrintListRoutine);
    }
    void TearDown() override {
        // Checked before the base class takes its part down. A remaining answer means that a
        // dialog or message the test prepared for never appeared, so a test need not check that
        // itself.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        kx::ClearPrintListRoutines();
        kx::UninstallBandPreviewInterface();
        // The fake printer is a member of the fixture and is destroyed with it. Without this step
        // the global service would point to a dead object in the next test.
        kx::reports::SetPrinterService(previousPrinters);
        kxtest::DataModuleFixture::TearDown();
    }

    // Opens the school with the pupils; the reference date is kRef.
    std::vector<int> School(const std::vector<kxtest::FixturePupil>& pupils) {
        // The ids come back in the order of the pupils passed in, so ids[0] belongs to the first
        // one. The tests rely on this when they edit records afterwards.
        std::vector<int> ids = MakeSchool(pupils);
        // EXPECT, not ASSERT: a function that returns a value cannot use the fatal form, which
        // returns without one.
        EXPECT_TRUE(Open());
        kx::ReferenceDate = kRef;
        kx::QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        kx::QVSchule().Schulnummer = QStringLiteral("12345");
        return ids;
    }

    // Changes the pupil's record.
    void Edit(int id, const std::function<void(kxdb::TKXDBTable&)>& change) { EditPupil(id, change); }
    void Flag(int id, const char* column) {
        Edit(id, [column](kxdb::TKXDBTable& t) { t.FieldByName(column).SetAsBoolean(true); });
    }

    // The list printed straight to the printer, as pdftotext reads it;
    // empty when nothing was printed.
    QString Printed(const QString& caption) {
        // Whether something was printed is told by the number of jobs before and after the run.
        // The second argument 0 of the dispatcher call prints directly; Previewed() passes 1.
        const std::size_t before = printers.Jobs().size();
        kx::RunPrintListByCaption(caption, 0);
        if (printers.Jobs().size() == before) return {};
        // Kept as a member so that a test can check the job's name after the call. A run that
        // prints nothing leaves the job of the previous run here.
        lastJob = printers.Jobs().back();
        return PdfText(lastJob.fileName);
    }

    // The list in the list preview: its pages.
    PageStore Previewed(const QString& caption) {
        // Filled from inside the dialog answer, which is why the lambda holds it by reference. If
        // no preview opens it stays empty, and the unused answer is reported in TearDown.
        PageStore seen;
        ui.AnswerDialog(
            [&seen](QDialog& d) {
                auto* form = dynamic_cast<kx::TfrmQVQRPreview*>(&d);
                // The pages are copied while the form is still open, since they belong to it. The
                // copy can be examined after the dialog has closed.
                if (form != nullptr && form->Pages() != nullptr) seen = *form->Pages();
                return static_cast<int>(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVQRPreview"));
        kx::RunPrintListByCaption(caption, 1);
        return seen;
    }

    // Has to stand before the printer service: members are initialised in the order of
    // declaration, and the service takes its folder from this one. In the reverse order of
    // destruction the folder also outlives the service.
    QTemporaryDir jobs;
    kx::reports::FakePrinterService printers{jobs.path()};
    kx::reports::PrinterService* previousPrinters = nullptr;
    kx::reports::FakePrinterService::Job lastJob;
};

using P = kxtest::FixturePupil;

// ---- statements ---------------------------------------------------------------------------

TEST_F(BandedListRoutines, EachCaptionHasItsStatementLineByLine) {
    // The presence rule as literal SQL. The day of entry counts as present (<=), the day of
    // leaving does not (>), and a missing date on either side means present. The condition occurs
    // with WHERE when it comes first and with AND when a group condition stands before it.
    const QString present1 = QStringLiteral("WHERE ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))");
    const QString presentAnd = QStringLiteral("AND ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))");
    const QString gone = QStringLiteral("AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");
    // The lines are compared one by one, including trailing blanks such as the one after "SELECT
    // *" and the commas that open a line. A change in how a statement is split therefore fails
    // here even if the SQL means the same.
    const struct {
        const char* caption;
        QStringList lines;
    } cases[] = {
        {"Schülerliste Förderunterricht",
         {"SELECT * ", "FROM schueler", "WHERE (FUnterricht<>'')", presentAnd, gone,
          "ORDER BY Stufe,Klasse,Name,Vorname"}},
        {"Schülerliste nach Namen",
         {"SELECT * ", "FROM \"schueler.dat\"", present1, gone, "ORDER BY Geschlecht,Name,Vorname"}},
        {"Schülerliste nach Wohnort",
         {"SELECT Name,Vorname,Schulform,Klasse,SNR,ID,Strasse,(Ort ||' '|| Ortsteil) AS Ort", "FROM schueler",
          present1, gone, "ORDER BY Ort,Strasse,Name,Vorname"}},
        {"Schülerliste Aussiedler",
         {"SELECT ID,Name,Vorname,Stufe,Klasse ", "FROM \"schueler.dat\"", present1, gone, "AND (Aussiedler=True)",
          "ORDER BY Stufe,Klasse,Name,Vorname"}},
        {"Teilnehmerliste Lernmittelausleihe",
         {"SELECT ID,Name,Vorname,Klasse,Stufe,LMATeilnahme,LMAZahlung,LMAPaket,LMAEntgelt,LMABezahlt ",
          "FROM schueler", "WHERE (LMATeilnahme=True)", presentAnd, gone, "ORDER BY Stufe,Klasse,Name,Vorname"}},
        {"Schülerliste Fahrschüler",
         {"SELECT * ", "FROM schueler", "WHERE (Fahrschüler=True)", presentAnd, gone,
          "ORDER BY Linie,Haltestelle,Name,Vorname"}},
        {"Geburtsmonate",
         {"SELECT Extract(Month FROM Geburtsdatum) As Geburtsmonat, Count(ID) AS Schüler",
          ",SUM(CASE WHEN Geschlecht IN ('M') THEN 1 ELSE 0 END) AS M",
          ",SUM(CASE WHEN Geschlecht IN ('W') THEN 1 ELSE 0 END) AS W", "FROM schueler", present1,
          gone, "GROUP BY Geburtsmonat", "ORDER BY Geburtsmonat"}},
        {"Anzahl Schullaufbahnempfehlungen",
         {"SELECT Stufe,Schulform,Klasse, Count(ID) AS Schüler", ",SUM(OCCURS('HS' IN Schulempfehlung)) AS HS",
          ",SUM(OCCURS('RS' IN Schulempfehlung)) AS RS", ",SUM(OCCURS('GY' IN Schulempfehlung)) AS GY",
          ",SUM(OCCURS('GE' IN Schulempfehlung)) AS GE", "FROM schueler", present1, gone,
          "AND (Schulempfehlung IS Not Null)", "GROUP BY Stufe,Klasse", "ORDER BY Schulform,Stufe,Klasse"}},
        {"Vornamen",
         {"SELECT Geschlecht,Vorname,Count(ID) AS Schüler", "FROM schueler", present1, gone,
          "GROUP BY Geschlecht,Vorname",
          "ORDER BY Geschlecht,Schüler DESC,Vorname"}},
    };
    for (const auto& c : cases) {
        const QString caption = QString::fromUtf8(c.caption);
        SCOPED_TRACE(c.caption);
        // The fixed lists and the statistics lists build their statements in separate functions,
        // so the caption decides which one is asked.
        const QStringList lines = kx::FixedListCaptions().contains(caption)
                                      ? kx::FixedListStatement(caption, kRef)
                                      : kx::StatisticsListStatement(caption, kRef);
        EXPECT_EQ(lines, c.lines);
    }
    // The class statistics count nationality, religion, course and support
    // in this order, and the class overview reads the pupil file.
    const QStringList a = kx::StatisticsListStatement(QStringLiteral("Statistik A"), kRef);
    // Codes are counted by exact membership: "D" (and "DE" of earlier
    // imports) is German, "DK" and "MD" are not.
    ASSERT_EQ(a.size(), 26);
    // The fixed positions below depend on the line count asserted above; it stops the test before
    // an index could run past the end.
    EXPECT_EQ(a[3], ",SUM(CASE WHEN Staat IN ('D','DE') THEN 1 ELSE 0 END) AS Deutsch");
    // Here the null case comes first and gives 0, while in the "ohne" column it gives 1. A pupil
    // with null, '' , '--' or 'O' is thus counted in "ohne" and not in "SO", and a code outside
    // both lists is counted in "SO" only.
    EXPECT_EQ(a[7], ",SUM(CASE WHEN Religion IS NULL THEN 0 WHEN Religion IN ('EV','RK','IS','','--','O') THEN 0 "
                    "ELSE 1 END) AS SO");
    EXPECT_EQ(a[8], ",SUM(CASE WHEN Religion IS NULL THEN 1 WHEN Religion IN ('','--','O') THEN 1 ELSE 0 END) AS ohne");
    EXPECT_EQ(a[11], ",SUM(CASE WHEN Relikurs IN ('EU') THEN 1 ELSE 0 END) AS TEU");
    // The course list differs from the religion list: it names 'EU' and leaves out 'IS'. A course
    // 'IS' therefore counts as 1 in this column, whereas a religion 'IS' counts as 0 in "SO".
    EXPECT_EQ(a[12], ",SUM(CASE WHEN Relikurs IS NULL THEN 0 WHEN Relikurs IN ('EV','RK','EU','','--','O') THEN 0 "
                     "ELSE 1 END) AS TAND");
    EXPECT_EQ(a[20], ",SUM(OCCURS('7' IN AuFö)) AS A7");
    EXPECT_EQ(a[21], "FROM schueler");
    EXPECT_EQ(kx::StatisticsListStatement(QStringLiteral("Klassenübersicht"), kRef)[14], "FROM \"schueler.dat\"");
    // A caption the fixed lists do not know gives an empty statement and no error. The next test
    // uses this to decide when to ask the statistics lists.
    EXPECT_TRUE(kx::FixedListStatement(QStringLiteral("Vornamen"), kRef).isEmpty());
}

// The comparison with literal text cannot tell whether the database accepts the SQL, so each
// statement is opened here on a real school. One pupil is enough, as only the running matters and
// not the result.
TEST_F(BandedListRoutines, EveryStatementRunsOnTheSchool) {
    School({{"Albers", "5a", Day(2020, 8, 1)}});
    QStringList captions = kx::FixedListCaptions();
    captions << kx::StatisticsListCaptions();
    // Guards the loop: with captions lost from either list the test would otherwise pass on fewer
    // statements.
    ASSERT_EQ(captions.size(), 22);
    for (const QString& caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        QStringList lines = kx::FixedListStatement(caption, kRef);
        if (lines.isEmpty()) lines = kx::StatisticsListStatement(caption, kRef);
        kx::TListStatement statement(dm->Qy);
        statement.Add(lines);
        EXPECT_NO_THROW(statement.Open());
        // The query is the data module's own and is used again in the next round, so it is closed
        // before new lines go in.
        dm->Qy.Close();
    }
}

// ---- the pupil lists --------------------------------------------------------------------------

TEST_F(BandedListRoutines, TheNameListKeepsThePupilsPresentOnTheReferenceDate) {
    // The five pupils stand on both sides of each date limit. With the reference date 1 August, an
    // entry on that day is in, a leaving date of that day is out, and a leaving date of 2 August
    // is still in.
    const auto ids = School({
        {"Albers", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Tom"}, {"Geschlecht", "M"}, {"Schulform", "GS"}}},
        {"Berg", "5b", kRef, 0, 5, {{"Vorname", "Ida"}, {"Geschlecht", "W"}}},       // entered on the day
        {"Claus", "5a", Day(2020, 8, 1), kRef, 5, {{"Vorname", "Jan"}}},             // left on the day
        {"Dorn", "5a", 0, 0, 5, {{"Vorname", "Eva"}, {"Geschlecht", "W"}}},          // no entry date
        {"Ernst", "6a", Day(2020, 8, 1), Day(2024, 8, 2), 6, {{"Vorname", "Ole"}}},  // leaves the day after
    });
    const QString text = Printed(QStringLiteral("Schülerliste nach Namen"));
    EXPECT_EQ(lastJob.name, "Kladdix Liste");
    EXPECT_TRUE(text.contains(QStringLiteral("Albers, Tom")));
    EXPECT_TRUE(text.contains(QStringLiteral("Berg, Ida")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ernst, Ole")));
    EXPECT_FALSE(text.contains(QStringLiteral("Claus")));
    // No entry date: present, as in the pupil grid and the statistics window.
    EXPECT_TRUE(text.contains(QStringLiteral("Dorn, Eva")));
    // Boys first, then every other value under "Mädchen"; a pupil without
    // sex value among them.
    EXPECT_LT(text.indexOf(QStringLiteral("Jungen")), text.indexOf(QStringLiteral("Albers")));
    // The order in the text stands for the grouping: a name belongs to the heading before it.
    // Ernst has no value for Geschlecht and still has to come after this heading.
    EXPECT_LT(text.indexOf(QStringLiteral("Mädchen")), text.indexOf(QStringLiteral("Berg")));
    EXPECT_LT(text.indexOf(QStringLiteral("Mädchen")), text.indexOf(QStringLiteral("Ernst")));
    for (const char* fixed :
         {"Schülerliste", "nach Namen", "Grundschule Am Bach", "Schulnummer: 12345", "Seite 1", "Schüler-Nr."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(fixed))) << fixed;
    // This list carries no date stamp, unlike the list of the Fahrschüler, which is checked for
    // "Stand: 05.09.2024" further down.
    EXPECT_FALSE(text.contains(QStringLiteral("Stand:")));
    (void)ids;
}

// The only pupil leaves on the reference date itself and so is no longer present. One fixed list
// and one statistics list are run, because both kinds have to stop with the message before a print
// job is made.
TEST_F(BandedListRoutines, NoPupilPresentGivesTheMessageAndNoList) {
    School({{"Claus", "5a", Day(2020, 8, 1), kRef}});
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine passenden Schüler gefunden"));
    EXPECT_TRUE(Printed(QStringLiteral("Schülerliste nach Klassen")).isEmpty());
    // An answer serves one message only, so the second run needs its own. If either run stayed
    // silent, TearDown would find an answer left over.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine passenden Schüler gefunden"));
    EXPECT_TRUE(Printed(QStringLiteral("Vornamen")).isEmpty());
    EXPECT_TRUE(printers.Jobs().empty());
}

TEST_F(BandedListRoutines, ThePlaceListJoinsTownAndDistrict) {
    // The streets are chosen against the districts: "Am Hof 2" sorts before "Weg 1", yet Berg has
    // to come second. That holds only if the joined text, "Celle Altencelle" before "Celle Boye",
    // is the first sort key and not the town alone.
    School({
        {"Albers", "5a", Day(2020, 8, 1), 0, 5, {{"Ort", "Celle"}, {"Ortsteil", "Altencelle"}, {"Strasse", "Weg 1"}}},
        {"Berg", "5b", Day(2020, 8, 1), 0, 5, {{"Ort", "Celle"}, {"Ortsteil", "Boye"}, {"Strasse", "Am Hof 2"}}},
    });
    const QString text = Printed(QStringLiteral("Schülerliste nach Wohnort"));
    EXPECT_TRUE(text.contains(QStringLiteral("nach Wohnorten")));
    // The three comparisons chain into one order: first place, its pupil, second place, its pupil.
    // Each place thus stands as a heading above its own pupil.
    EXPECT_LT(text.indexOf(QStringLiteral("Celle Altencelle")), text.indexOf(QStringLiteral("Albers")));
    EXPECT_LT(text.indexOf(QStringLiteral("Albers")), text.indexOf(QStringLiteral("Celle Boye")));
    EXPECT_LT(text.indexOf(QStringLiteral("Celle Boye")), text.indexOf(QStringLiteral("Berg")));
}

// ---- the group lists ----------------------------------------------------------------------------

// Three pupils present and one who left on the reference date, with every
// group flag set.
class GroupLists : public BandedListRoutines {
protected:
    void SetUp() override {
        BandedListRoutines::SetUp();
        if (HasFatalFailure()) return;
        // Albers has nearly every group value but the nationality "D", so the list of foreigners
        // must skip him. Berg has no nationality and is expected in that list. Dorn matches many
        // groups and can be kept out only by his leaving date.
        ids = School({
            {"Albers",
             "5a",
             Day(2020, 8, 1),
             0,
             5,
             {{"Vorname", "Tom"},
              {"Geschlecht", "M"},
              {"Staat", "D"},
              {"Religion", "EV"},
              {"Relikurs", "EU"},
              {"Betreuungsgruppe", "A"},
              {"FUnterricht", "Lesen"},
              {"Linie", "Linie 3"},
              {"Haltestelle", "Markt"},
              {"Wiederholungen", "1"},
              {"EB1Vorname", "Eva"},
              {"EB1Name", "Albers"},
              {"Strasse", "Weg 1"},
              {"Ort", "Celle"},
              {"Telefon1", "0511"}}},
            {"Berg",
             "5b",
             Day(2020, 8, 1),
             0,
             5,
             {{"Vorname", "Ida"}, {"Geschlecht", "W"}, {"Religion", "RK"}, {"Haltestelle", "Kirche"}}},
            {"Claus",
             "6a",
             Day(2020, 8, 1),
             0,
             6,
             {{"Vorname", "Jan"}, {"Geschlecht", "M"}, {"Staat", "TR"}, {"Religion", "IS"}, {"Betreuungsgruppe", "B"}}},
            {"Dorn",
             "6a",
             Day(2020, 8, 1),
             kRef,
             6,
             {{"Vorname", "Ole"}, {"Staat", "TR"}, {"Betreuungsgruppe", "A"}, {"FUnterricht", "Mathe"}}},
        });
        // The column name holds its umlaut as the single byte FC, since the tables take one-byte
        // text, while the captions in this file are UTF-8. The flags are set for one pupil present
        // and for Dorn, so that a list that forgot the date condition would show him.
        for (const char* flag : {"Fahrsch\xFC"
                                 "ler",
                                 "NV", "Nichtschwimmer", "Schulessen"}) {
            Flag(ids[0], flag);
            Flag(ids[3], flag);
        }
        Flag(ids[1],
             "Fahrsch\xFC"
             "ler");
        Flag(ids[1], "Aussiedler");
        Flag(ids[3], "Aussiedler");
    }
    std::vector<int> ids;
};

TEST_F(GroupLists, EachListPrintsItsGroupAndOnlyItsPupilsPresent) {
    // "listed" and "absent" are searched in the whole text of the printout, and "texts" holds
    // headings and captions. "absent" may also hold words that are not names: "Schuljahr" must be
    // missing from one list, and "Mathe" is the support group of the pupil who has left.
    const struct {
        const char* caption;
        QStringList listed;
        QStringList absent;
        QStringList texts;
    } cases[] = {
        {"Schülerliste Ausländer",
         {"Berg, Ida", "Claus, Jan"},
         {"Albers", "Dorn"},
         {"Ausländer", "Klasse 5b", "Klasse 6a", "Schuljahr 2024/2025", "Zugang D", "Seite 1"}},
        {"Schülerliste Aussiedler", {"Berg, Ida"}, {"Albers", "Claus", "Dorn"}, {"Aussiedler", "Klasse 5b"}},
        {"Schülerliste Religion",
         {"Albers, Tom", "Berg, Ida", "Claus, Jan"},
         {"Dorn"},
         {"Religion", "Rel-Unterricht", "Klasse 5a"}},
        {"Schülerliste Fahrschüler",
         {"Albers, Tom", "Berg, Ida"},
         {"Claus", "Dorn", "Schuljahr"},
         {"Fahrschüler", "<keine Angabe>", "Linie 3", "Markt", "Kirche", "Stand: 05.09.2024"}},
        {"Schülerliste Betreuungsgruppen nach Gruppen",
         {"Albers, Tom", "Claus, Jan"},
         {"Berg", "Dorn"},
         {"Betreuungsgruppen", "Gruppe A", "Gruppe B"}},
        {"Schülerliste Betreuungsgruppen nach Klassen",
         {"Albers, Tom", "Claus, Jan"},
         {"Berg", "Dorn"},
         {"Klasse 5a", "Klasse 6a"}},
        {"Schülerliste Förderunterricht",
         {"Albers, Tom", "Lesen"},
         {"Berg", "Claus", "Dorn", "Mathe"},
         {"Förderunterricht", "Fördergruppe(n)"}},
        {"Schülerliste Wiederholer", {"Albers, Tom"}, {"Berg", "Claus", "Dorn"}, {"Nicht versetzt", "Geburtsdatum"}},
        {"Schülerliste Nichtschwimmer", {"Albers, Tom"}, {"Berg", "Claus", "Dorn"}, {"Nichtschwimmer", "Klasse 5a"}},
        {"Teilnehmerliste Schulessen",
         {"Albers, Tom"},
         {"Berg", "Claus", "Dorn"},
         {"Teilnehmer Schulessen", "Anschrift / Erz.Ber.", "Eva Albers", "Weg 1, Celle Tel. 0511"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString text = Printed(QString::fromUtf8(c.caption));
        // Fatal on purpose: in an empty text every check for an absent name would pass and hide
        // that the list was not printed. It ends the whole test, so later captions are then not
        // run.
        ASSERT_FALSE(text.isEmpty());
        for (const QString& t : c.listed) EXPECT_TRUE(text.contains(t)) << t.toStdString();
        for (const QString& t : c.absent) EXPECT_FALSE(text.contains(t)) << t.toStdString();
        // Phrases such as "Weg 1, Celle Tel. 0511" match only because PdfText() has made each gap
        // a single blank. "<keine Angabe>" comes from Berg, who has a Haltestelle but no Linie.
        for (const QString& t : c.texts) EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Grundschule Am Bach")));
        EXPECT_FALSE(text.contains(QStringLiteral("Schulnummer"))) << "the group lists leave the number out";
    }
}

TEST_F(GroupLists, TheSchoolMealAddressGrowsWithItsTextAndTheRuleBelowMovesWithIt) {
    // Only Albers appears in this list, so lengthening his street and town changes the single
    // entry on the page.
    Edit(ids[0], [](kxdb::TKXDBTable& t) {
        t.FieldByName("Strasse").SetAsString("Am langen Hohlweg hinter der Ziegelei 12");
        // The literal is split after the byte DF because a hexadecimal escape takes in every hex
        // digit that follows. Unsplit, the "e" of the next syllable would become part of the
        // escape.
        t.FieldByName("Ort").SetAsString("Gro\xDF" "enkneten-Ahlhorn bei Wildeshausen");
    });
    // The preview is used here and not the PDF, because the test needs the position and height of
    // each control, which the extracted text does not give.
    const PageStore pages = Previewed(QStringLiteral("Teilnehmerliste Schulessen"));
    ASSERT_EQ(pages.PageCount(), 1);
    std::vector<PagePrimitive> address, rule;
    for (const PagePrimitive& p : pages.PageAt(0).Primitives()) {
        if (p.objectName == QLatin1String("QRDBText1")) address.push_back(p);
        if (p.objectName == QLatin1String("QRShapeUnten")) rule.push_back(p);
    }
    ASSERT_EQ(address.size(), 1u);
    // The entry's own rule is the first one under its top (the page has others).
    std::erase_if(rule, [&](const PagePrimitive& p) { return p.y <= address[0].y; });
    ASSERT_FALSE(rule.empty());
    // Lays the text out again from the printed element itself. The height on the page must equal
    // the height this layout needs, which shows that the field was stretched to its text and not
    // by a fixed amount.
    const kx::reports::TextLayoutMm layout = kx::reports::LayoutText(address[0]);
    ASSERT_GE(layout.lines.size(), 3u) << "the guardians' line and the address wrapped into two";
    EXPECT_EQ(layout.lines[0].text, QStringLiteral("Eva Albers"));
    EXPECT_NEAR(address[0].height, layout.box.height(), 0.01);
    EXPECT_GT(address[0].height, 9.0) << "taller than the control as made";
    // As made, the rule lies 0.1 mm above the bottom of the address field.
    EXPECT_NEAR(rule[0].y, address[0].y + address[0].height - 0.1, 0.01) << "the rule moved down with the entry";
}

TEST_F(BandedListRoutines, TheLendingListCountsItsParticipantsAndSumsTheirFees) {
    const auto ids = School({
        {"Albers", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Tom"}}},
        {"Berg", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Ida"}}},
        {"Claus", "6a", Day(2020, 8, 1), 0, 6, {{"Vorname", "Jan"}}},
        {"Dorn", "6a", Day(2020, 8, 1), 0, 6, {{"Vorname", "Ole"}}},  // not taking part
    });
    // The amounts are in ten-thousandths: 125000 is 12,50 and 72500 is 7,25, together 19,75. The 0
    // tests a participant without a fee. The 990000 belongs to Dorn, who does not take part, and
    // would show in the sum at once if he were counted.
    const std::int64_t fees[] = {125000, 0, 72500, 990000};
    for (int i = 0; i < 4; ++i)
        Edit(ids[static_cast<std::size_t>(i)], [&](kxdb::TKXDBTable& t) {
            t.FieldByName("LMATeilnahme").SetAsBoolean(i < 3);
            t.FieldByName("LMAEntgelt").SetAsCurrency(fees[i]);
            t.FieldByName("LMABezahlt").SetAsBoolean(i == 0);
        });
    const QString text = Printed(QStringLiteral("Teilnehmerliste Lernmittelausleihe"));
    EXPECT_EQ(lastJob.name, "QVS Kladdix");
    // In the PDF text the wide gaps of this line have become single blanks. The preview check
    // below sees the same line with its original spacing.
    EXPECT_TRUE(text.contains(QStringLiteral("Anzahl Teilnehmer: 3 Summe Entgelt: 19,75 €"))) << text.toStdString();
    // The row carries the pupil's id with an "S" in front, right after the name, so the expected
    // text is built from the id the school gave out.
    EXPECT_TRUE(text.contains(QStringLiteral("Albers, Tom S%1").arg(ids[0])));
    EXPECT_FALSE(text.contains(QStringLiteral("Dorn")));

    // The paid box holds "X" for the one who paid, nothing for the others;
    // a second run (printing from the preview) sums from 0 again.
    const PageStore pages = Previewed(QStringLiteral("Teilnehmerliste Lernmittelausleihe"));
    // One text for each of the three participants, in the order of the names. The empty ones must
    // be present as elements of their own, otherwise the list would be shorter.
    EXPECT_EQ(Texts(pages, 1, QStringLiteral("QRDBText8")), (QStringList{"X", "", ""}));
    EXPECT_EQ(Texts(pages, 1, QStringLiteral("lbSumme")),
              QStringList{QStringLiteral("Anzahl Teilnehmer:  3       Summe Entgelt:  19,75 €")});
}

// ---- newcomers and leavers ---------------------------------------------------------------------

TEST_F(BandedListRoutines, TheDateDialogOffersTheCurrentHalfYearAndCancelPrintsNothing) {
    // The pupil would be a newcomer in some of the offered periods, so an empty result comes from
    // the cancelled dialog and not from a lack of pupils.
    School({{"Albers", "5a", Day(2024, 9, 1)}});
    // The offered period runs from the start of the half-year, 1 August or 1 February, to today.
    // On 15 January the start lies in the previous calendar year, and on 1 August itself both ends
    // are the same day.
    const struct {
        double today;
        const char* caption;
        const char* schoolLabel;
        QDate from;
        QDate to;
    } cases[] = {
        {Day(2025, 1, 15), "Liste Zugänge", "von Schule", QDate(2024, 8, 1), QDate(2025, 1, 15)},
        {Day(2025, 3, 3), "Liste Abgänge", "nach Schule", QDate(2025, 2, 1), QDate(2025, 3, 3)},
        {Day(2024, 8, 1), "Liste Zugänge", "von Schule", QDate(2024, 8, 1), QDate(2024, 8, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        clock.Set(c.today + 0.5);
        QString title, label;
        QDate from, to;
        // The fields are read while the dialog is open and compared after it has closed, so a
        // failed check cannot leave the dialog unanswered.
        ui.AnswerDialog(
            [&](QDialog& d) {
                title = d.findChild<QLabel*>(QStringLiteral("lbTitle"))->text();
                // Qt marks a shortcut letter in a label with an ampersand. It is taken out so that
                // the comparison covers only the words.
                label = d.findChild<QLabel*>(QStringLiteral("lbSchule"))->text().remove(QLatin1Char('&'));
                from = d.findChild<QDateEdit*>(QStringLiteral("Anfangsdatum"))->date();
                to = d.findChild<QDateEdit*>(QStringLiteral("Enddatum"))->date();
                return static_cast<int>(QDialog::Rejected);
            },
            QStringLiteral("TfrmDateSelect"));
        EXPECT_TRUE(Printed(QString::fromUtf8(c.caption)).isEmpty());
        EXPECT_EQ(title, QString::fromUtf8(c.caption));
        EXPECT_EQ(label, QString::fromUtf8(c.schoolLabel));
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
    }
    EXPECT_TRUE(printers.Jobs().empty());
    // Cancelling is kept apart from an empty result: there the user gets a message that no pupil
    // was found, here none may appear.
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
}

// The user sets the period and types or picks the school, then presses OK.
std::function<int(QDialog&)> ChooseInDateDialog(QDate from, QDate to, const QString& school,
                                                QStringList* offered = nullptr) {
    // Captured by value, because the dialog opens only after this function has returned. The
    // pointer is copied too, but not the list behind it, so the caller's list has to live until
    // the dialog has been answered.
    return [=](QDialog& d) {
        d.findChild<QDateEdit*>(QStringLiteral("Anfangsdatum"))->setDate(from);
        d.findChild<QDateEdit*>(QStringLiteral("Enddatum"))->setDate(to);
        auto* combo = d.findChild<QComboBox*>(QStringLiteral("eAbgangschule"));
        if (offered != nullptr)
            for (int i = 0; i < combo->count(); ++i) *offered << combo->itemText(i);
        // Sets the text of the box and not an index, so a test can enter a name whether or not it
        // is offered. An empty string stands for no restriction to a school.
        combo->setEditText(school);
        return static_cast<int>(QDialog::Accepted);
    };
}

TEST_F(BandedListRoutines, TheNewcomersOfOneSchoolLeaveOutThoseOfAnother) {
    // Each pupil differs from the listed ones in one respect that matters: Claus in the school,
    // Dorn in the school and without a date, Ernst only without a date, and Fuchs by an entry one
    // day before the period starts.
    School({
        {"Albers", "1a", Day(2024, 9, 2), 0, 1, {{"Vorname", "Tom"}, {"Zugangschule", "GS Nord"}}},
        {"Berg", "1a", Day(2024, 9, 2), 0, 1, {{"Vorname", "Ida"}, {"Zugangschule", "GS Nord"}}},
        {"Claus",
         "1b",
         Day(2024, 9, 3),
         0,
         1,
         {{"Vorname", "Jan"},
          {"Zugangschule",
           "GS S\xFC"
           "d"}}},
        {"Dorn",
         "1b",
         0,
         0,
         1,
         {{"Vorname", "Ole"},
          {"Zugangschule",
           "GS S\xFC"
           "d"}}},                                                                                   // no entry date
        {"Ernst", "1b", 0, 0, 1, {{"Vorname", "Eva"}, {"Zugangschule", "GS Nord"}}},                 // no entry date
        {"Fuchs", "2a", Day(2024, 7, 31), 0, 2, {{"Vorname", "Kai"}, {"Zugangschule", "GS Nord"}}},  // before
    });
    ui.AnswerDialog(ChooseInDateDialog(QDate(2024, 8, 1), QDate(2025, 1, 15), QStringLiteral("GS Nord")),
                    QStringLiteral("TfrmDateSelect"));
    // Ernst is expected although he has no entry date, because the school matches. Dorn also has
    // none but comes from another school: the missing date replaces the check of the period, not
    // that of the school.
    const QString text = Printed(QStringLiteral("Liste Zugänge"));
    EXPECT_EQ(lastJob.name, "Klassenliste");
    for (const char* listed : {"Albers, Tom", "Berg, Ida", "Ernst, Eva", "Zugänge",
                               "01.08.2024 - 15.01.2025 von GS Nord", "02.09.2024", "Zugang von"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(listed))) << listed << "\n" << text.toStdString();
    for (const char* absent : {"Claus", "Dorn", "Fuchs"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
    // Two newcomers of one day stand under one date.
    EXPECT_EQ(text.count(QStringLiteral("02.09.2024")), 1);

    // Without a school every newcomer of the period and every pupil without
    // entry date.
    ui.AnswerDialog(ChooseInDateDialog(QDate(2024, 8, 1), QDate(2025, 1, 15), QString()),
                    QStringLiteral("TfrmDateSelect"));
    const QString all = Printed(QStringLiteral("Liste Zugänge"));
    for (const char* listed : {"Albers", "Berg", "Claus", "Dorn", "Ernst"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(listed))) << listed;
    EXPECT_FALSE(all.contains(QStringLiteral("Fuchs")));
    // "von GS" occurs only in a title that names a school. The column heading "Zugang von" is not
    // followed by a name on its line.
    EXPECT_FALSE(all.contains(QStringLiteral("von GS")));
}

TEST_F(BandedListRoutines, ALeaverOnTheLastDayOfThePeriodIsListed) {
    // Two pupils leave on 31 July and one the day before, which separates the single-day run from
    // the longer period. Dorn has no leaving date and must stay out, unlike a newcomer without an
    // entry date.
    School({
        {"Albers", "4a", Day(2020, 8, 1), Day(2024, 7, 31), 4, {{"Vorname", "Tom"}, {"Abgangschule", "Realschule"}}},
        {"Berg", "4a", Day(2020, 8, 1), Day(2024, 7, 30), 4, {{"Vorname", "Ida"}, {"Abgangschule", "Realschule"}}},
        {"Claus", "4b", Day(2020, 8, 1), Day(2024, 7, 31), 4, {{"Vorname", "Jan"}, {"Abgangschule", "Gymnasium"}}},
        {"Dorn", "4b", Day(2020, 8, 1), 0, 4, {{"Vorname", "Ole"}}},
    });
    // A single day: the title shows that day once.
    QStringList offered;
    ui.AnswerDialog(ChooseInDateDialog(QDate(2024, 7, 31), QDate(2024, 7, 31), QString(), &offered),
                    QStringLiteral("TfrmDateSelect"));
    const QString day = Printed(QStringLiteral("Liste Abgänge"));
    // The schools offered are gathered from the pupils' own records; these two names are entered
    // nowhere else in the test.
    EXPECT_TRUE(offered.contains(QStringLiteral("Realschule")) && offered.contains(QStringLiteral("Gymnasium")));
    for (const char* listed : {"Albers, Tom", "Claus, Jan", "Abgänge", "Abgang nach", "31.07.2024"})
        EXPECT_TRUE(day.contains(QString::fromUtf8(listed))) << listed;
    EXPECT_FALSE(day.contains(QStringLiteral("Berg")));
    EXPECT_FALSE(day.contains(QStringLiteral("Dorn")));
    // The dash with blanks stands between the two dates of a period. Its absence shows that the
    // title does not read "31.07.2024 - 31.07.2024".
    EXPECT_FALSE(day.contains(QStringLiteral(" - ")));

    // To one school, up to the last day of the school year.
    ui.AnswerDialog(ChooseInDateDialog(QDate(2024, 2, 1), QDate(2024, 7, 31), QStringLiteral("Realschule")),
                    QStringLiteral("TfrmDateSelect"));
    // Both ends of the period are included: Albers left on the last day and Berg one day earlier.
    // Claus left on the last day as well but to the other school.
    const QString school = Printed(QStringLiteral("Liste Abgänge"));
    EXPECT_TRUE(school.contains(QStringLiteral("01.02.2024 - 31.07.2024 nach Realschule")));
    EXPECT_TRUE(school.contains(QStringLiteral("Albers, Tom")));
    EXPECT_TRUE(school.contains(QStringLiteral("Berg, Ida")));
    EXPECT_FALSE(school.contains(QStringLiteral("Claus")));
}

TEST_F(BandedListRoutines, ASchoolNameIsQuotedIntoTheStatement) {
    // An apostrophe inside an SQL string is written twice. Left single, it would end the string
    // after "St. Ann" and the rest would be read as SQL. Start and end are the same day here, so
    // both limits are inclusive.
    const QStringList lines = kx::MovementStatement(kx::Movement::Leavers, kRef, kRef, QStringLiteral("St. Ann's"));
    EXPECT_EQ(lines, (QStringList{"SELECT * ", "FROM schueler WHERE", "(Abgangschule='St. Ann''s') AND",
                                  "(Abgangdatum>='2024-08-01') AND (Abgangdatum<='2024-08-01')",
                                  "ORDER BY Abgangdatum,Abgangschule,Name,Vorname"}));
    // The line opens three brackets and closes two, so the condition goes on in the next line. The
    // statement for leavers closes its date condition in the same line.
    EXPECT_EQ(kx::MovementStatement(kx::Movement::Newcomers, kRef, Day(2024, 9, 1), QStringLiteral("GS"))[3],
              "((Zugangdatum>='2024-08-01') AND (Zugangdatum<='2024-09-01')");
}

// ---- statistics -------------------------------------------------------------------------------

// Two school forms: GS with the classes 1a (20 pupils) and 1b (25), HS with
// 5a (2 pupils).
class StatisticsLists : public BandedListRoutines {
protected:
    // The figures expected in the two tests that follow are counted from these loops; changing a
    // limit here means working them out again.
    void SetUp() override {
        BandedListRoutines::SetUp();
        if (HasFatalFailure()) return;
        std::vector<P> pupils;
        auto add = [&pupils](const char* klasse, int stufe, const char* form, const char* sex, const char* staat,
                             const char* religion, const char* course) {
            // The names run from P100 upwards. Starting at 100 gives them all three digits, so
            // they sort in the order in which they were added.
            pupils.push_back({"P" + std::to_string(pupils.size() + 100),
                              klasse,
                              Day(2020, 8, 1),
                              0,
                              stufe,
                              {{"Schulform", form},
                               {"Geschlecht", sex},
                               {"Staat", staat},
                               {"Religion", religion},
                               {"Relikurs", course}}});
        };
        // Gives class 1a 12 boys and 8 girls, 5 EV and 15 RK, and 2 in the course EU.
        for (int i = 0; i < 20; ++i)
            add("1a", 1, "GS", i < 12 ? "M" : "W", "D", i < 5 ? "EV" : "RK", i < 2 ? "EU" : "RK");
        // Gives class 1b 10 boys and 15 girls, with 3 pupils of nationality TR. Together with 1a
        // the form GS has 45 pupils, of them 22 boys and 23 girls.
        for (int i = 0; i < 25; ++i) add("1b", 1, "GS", i < 10 ? "M" : "W", i < 3 ? "TR" : "D", "RK", "RK");
        add("5a", 5, "HS", "M", "D", "RK", "RK");
        add("5a", 5, "HS", "W", "D", "RK", "RK");
        School(pupils);
    }
};

TEST_F(StatisticsLists, TheClassStatisticsSumEachSchoolFormAndPrintDashesForZero) {
    const PageStore pages = Previewed(QStringLiteral("Statistik A"));
    ASSERT_EQ(pages.PageCount(), 1);
    EXPECT_EQ(Texts(pages, 1, QStringLiteral("lbTitle2")), QStringList{"Schülerzahlen am 01.08.2024"});
    // Two school forms, each printed once, although the form GS has two classes.
    EXPECT_EQ(Texts(pages, 1, QStringLiteral("QRExpr1")), (QStringList{"GS", "HS"}));
    EXPECT_EQ(Texts(pages, 1, QStringLiteral("QRDBText3")), (QStringList{"20", "25", "2"}));
    // A control of the class rows is printed three times, for 1a, 1b and 5a. A control of the sum
    // row is printed twice, once for each school form. For the boys this gives 12, 10 and 1, and
    // the sums 12 + 10 = 22 and 1.
    const struct {
        const char* control;
        QStringList texts;
    } cases[] = {
        {"QRDBText4", {"12", "10", "1"}},   // boys
        {"QRLabel15", {"-", "3", "-"}},     // foreign
        {"QRDBText17", {"5", "-", "-"}},    // EV
        {"QRDBText18", {"15", "25", "2"}},  // RK
        {"QRDBText24", {"2", "-", "-"}},    // course EU
        {"QRDBText33", {"-", "-", "-"}},    // resettlers: no such column
        {"QRExprSumme", {"45", "2"}},       // pupils of the school form
        {"lbSum1", {"22", "1"}},            // boys
        {"lbSum2", {"23", "1"}},            // girls
        {"lbSum4", {"3", "-"}},             // foreign
        {"lbSum5", {"5", "-"}},             // EV
        {"lbSum12", {"2", "-"}},            // TEU
        {"lbSum14", {"-", "-"}},            // resettlers
    };
    for (const auto& c : cases) EXPECT_EQ(Texts(pages, 1, QString::fromLatin1(c.control)), c.texts) << c.control;

    // A reference date after today marks the title as a forecast.
    kx::ReferenceDate = Day(2024, 9, 10);
    // 10 September lies after the test's today, 5 September. The reference date is changed without
    // opening the school again, so the list has to read it at the moment it runs.
    EXPECT_EQ(Texts(Previewed(QStringLiteral("Statistik A")), 1, QStringLiteral("lbTitle2")),
              QStringList{"Schülerzahlen am 10.09.2024 (Vorschau)"});
}

TEST_F(StatisticsLists, TheClassOverviewNumbersTheClassesAndLeavesZerosEmpty) {
    const PageStore pages = Previewed(QStringLiteral("Klassenübersicht"));
    ASSERT_EQ(pages.PageCount(), 1);
    // The class numbers start again at "1." with each school form. A zero is printed as an empty
    // text, not as the dash of "Statistik A", but the control is still printed, so the lists keep
    // one entry for each row.
    const struct {
        const char* control;
        QStringList texts;
    } cases[] = {
        {"QRLabel1", {"Schülerzahlen am 01.08.2024"}},  // the reference date, not today
        {"lbTitle1", {"Klassenübersicht"}},
        {"QRSysData3", {"1.", "2.", "1."}},
        {"lbGES", {"20", "25", "2"}},
        {"lbAUSL", {"", "3", ""}},
        {"lbEV", {"5", "", ""}},
        {"lbSumGES", {"45", "2"}},
        {"lbSumW", {"23", "1"}},
        {"lbSumAUSL", {"3", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(Texts(pages, 1, QString::fromLatin1(c.control)), c.texts) << c.control;
    // The same list is run again, this time to the printer, so the job name and the text of the
    // PDF are covered besides the preview.
    const QString text = Printed(QStringLiteral("Klassenübersicht"));
    EXPECT_EQ(lastJob.name, "Liste");
    EXPECT_TRUE(text.contains(QStringLiteral("Summe")));
    EXPECT_TRUE(text.contains(QStringLiteral("Grundschule Am Bach")));
}

TEST_F(BandedListRoutines, TheCountsByValue) {
    auto pupil = [](const char* name, const char* vorname, const char* sex, const char* staat) {
        return P{name, "5a", Day(2020, 8, 1),
                 0,    5,    {{"Vorname", vorname}, {"Geschlecht", sex}, {"Staat", staat}, {"Schulform", "GS"}}};
    };
    const auto ids =
        School({pupil("Albers", "Tom", "M", "D"), pupil("Berg", "Ida", "W", ""), pupil("Claus", "Tom", "M", "TR"),
                pupil("Dorn", "Max", "M", "D"), pupil("Ernst", "Tom", "M", "D")});
    // In the order of the ids. Three birthdays fall in March, two of them in 2014 and one in 2015,
    // so the months are counted across the years while the year list has to separate them.
    const double born[] = {Day(2014, 3, 5), Day(2014, 12, 1), Day(2015, 3, 20), Day(2014, 3, 11), Day(2014, 7, 1)};
    for (std::size_t i = 0; i < ids.size(); ++i)
        Edit(ids[i], [&](kxdb::TKXDBTable& t) { t.FieldByName("Geburtsdatum").SetAsDateTime(born[i]); });

    PageStore months = Previewed(QStringLiteral("Geburtsmonate"));
    // The order is that of the calendar, not of the alphabet, in which "Dezember" would come
    // first. Months without a birthday have no row.
    EXPECT_EQ(Texts(months, 1, QStringLiteral("QRDBText2")), (QStringList{"März", "Juli", "Dezember"}));
    // Boys before the slash, girls after it. March has Albers, Claus and Dorn, hence "3 / 0";
    // December has only Berg, hence "0 / 1".
    EXPECT_EQ(Texts(months, 1, QStringLiteral("QRDBText1")), (QStringList{"3 / 0", "1 / 0", "0 / 1"}));
    EXPECT_EQ(Texts(months, 1, QStringLiteral("lbTitle2")), QStringList{"Geburtsmonate der Schüler am 01.08.2024"});

    PageStore years = Previewed(QStringLiteral("Geburtsjahrgänge"));
    EXPECT_EQ(Texts(years, 1, QStringLiteral("QRExpr1")), QStringList{"Klasse 5a"});
    EXPECT_EQ(Texts(years, 1, QStringLiteral("QRDBText2")), (QStringList{"2014", "2015"}));
    // 2014 has Albers, Berg, Dorn and Ernst; 2015 has only Claus.
    EXPECT_EQ(Texts(years, 1, QStringLiteral("QRDBText3")), (QStringList{"4", "1"}));

    PageStore states = Previewed(QStringLiteral("Staatsangehörigkeiten"));
    // The pupils without a nationality are a group of their own and are
    // counted like the others.
    EXPECT_EQ(Texts(states, 1, QStringLiteral("QRDBText3")), (QStringList{"1", "3", "1"}));
    // The question marks are escaped because two of them followed by ">" form a trigraph, which a
    // compiler that supports trigraphs would turn into a brace.
    EXPECT_EQ(Texts(states, 1, QStringLiteral("QRDBText2")), (QStringList{"<\?\?\?>", "D", "TR"}));
    EXPECT_EQ(Texts(states, 1, QStringLiteral("QRDBText1")), (QStringList{"0 / 1", "3 / 0", "1 / 0"}));
    EXPECT_EQ(Texts(states, 1, QStringLiteral("lbTitle2")), QStringList{"Staatsangehörigkeiten am 01.08.2024"});

    PageStore names = Previewed(QStringLiteral("Vornamen"));
    EXPECT_EQ(Texts(names, 1, QStringLiteral("QRExpr1")), (QStringList{"Jungen", "Mädchen"}));
    // Sorted by sex first and then by falling count, so "Ida" comes last although it stands before
    // "Max" in the alphabet.
    EXPECT_EQ(Texts(names, 1, QStringLiteral("QRDBText2")), (QStringList{"Tom", "Max", "Ida"}));
    // The name Tom is shared by Albers, Claus and Ernst, who have different nationalities and
    // birth years. Only the sex and the first name form the group.
    EXPECT_EQ(Texts(names, 1, QStringLiteral("QRDBText1")), (QStringList{"3x", "1x", "1x"}));
    EXPECT_EQ(Texts(names, 1, QStringLiteral("lbTitle2")), QStringList{"Häufigkeit der Schülervornamen am 01.08.2024"});
}

// Every banded list of the chooser prints pages that pdftotext reads.
TEST_F(GroupLists, EveryListPrintsReadablePages) {
    // The fixture leaves out a few values that some lists select by, such as taking part in the
    // lending and a Schulempfehlung. Without them those lists would find no pupil and print
    // nothing.
    Edit(ids[0], [](kxdb::TKXDBTable& t) {
        t.FieldByName("LMATeilnahme").SetAsBoolean(true);
        t.FieldByName("Schulempfehlung").SetAsString("RS");
        t.FieldByName("Schulform").SetAsString("GS");
    });
    QStringList captions = kx::FixedListCaptions();
    captions << kx::StatisticsListCaptions();
    for (const QString& caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        const QString text = Printed(caption);
        // Empty either when no job was made or when the pages hold no readable text. The two texts
        // checked next come from the head and the foot of the page, so both bands have to be
        // printed.
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_TRUE(text.contains(QStringLiteral("Grundschule Am Bach")));
        EXPECT_TRUE(text.contains(QStringLiteral("Kladdix"))) << "the footer line";
    }
}

}  // namespace banded_lists_test

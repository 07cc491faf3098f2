// The absence lists on the whole program: their four statements over the
// absences and pupils of a period, the period dialog from the chooser, the
// period title, Cancel and a damaged absences table, and the absence
// recording forms through the class-list dialog.
#include <QCheckBox>
#include <QDateEdit>
#include <QRadioButton>

#include "core/seams/report_services.h"
#include "reports/lists/absence_lists.h"
#include "reports/lists/list_routines.h"
#include "tests/reports/lists/template_lists_fixture.h"

namespace kxtest {
namespace {
namespace absence_lists_test {

using kx::TAbsenceList;

// Dates travel as the number EncodeDate returns, the form in which the statement and title
// functions take the period.
double AbsenceDay(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

// Sets up absences on both sides of the period's limits, from 1 February to 31 July 2025, so that
// an error of one day at either end changes the expected rows.
class AbsenceListsTest : public TemplateListsTest {
protected:
    void SetUp() override {
        TemplateListsTest::SetUp();
        // A fatal assertion in the base set-up just returns from that function, so without this
        // check the code below would run on a database that is not ready.
        if (HasFatalFailure()) return;
        // Albers is the marked pupil: M0 is set for this row alone, and the cases with "<M>" or
        // rbMark expect Albers and nobody else.
        const int albers = Change("Albers", {{"Geschlecht", "M"}, {"M0", "1"}});
        const int berg = Change("Berg", {{"Geschlecht", "W"}});
        const int claus = Change("Claus", {{"Geschlecht", "M"}});
        AddAbsence(albers, AbsenceDay(2025, 2, 1), 1);
        // With the day before this gives Albers 1 + 1.5 = 2.5, printed as "2,5" in the sums. The
        // absence on 1 February lies on the first day of the period, so both limits count as
        // inside.
        AddAbsence(albers, AbsenceDay(2025, 7, 31), 1.5);  // the last day of the period
        // The last argument ends up in FSTUE: the 3 in the expected rows for Berg and class 5b.
        AddAbsence(berg, AbsenceDay(2025, 3, 15), 1, 3);
        AddAbsence(claus, AbsenceDay(2025, 8, 1), 1);      // after the period
        AddAbsence(claus, AbsenceDay(2025, 1, 31), 1);     // before it
    }

    // Each row of the statement as the columns joined by "|".
    QStringList Rows(const QStringList& statement, const std::vector<const char*>& columns) {
        // Runs the statement on the shared query and reads just the requested columns, so a case
        // need not spell out the full row.
        kx::TListStatement(DM().Qy).Add(statement).Open();
        QStringList out;
        for (DM().Qy.First(); !DM().Qy.Eof(); DM().Qy.Next()) {
            QStringList row;
            for (const char* c : columns) row << QString::fromStdString(DM().Qy.FieldByName(c).AsString());
            out << row.join(QLatin1Char('|'));
        }
        // Closed again so that the next case starts with a free query.
        DM().Qy.Close();
        return out;
    }
    // Static, so that handlers without a capture can call it too. The dates are the same period
    // that the statement test passes as from and to.
    static int DialogAnswer(QDialog& d, const char* radio, bool separated = false) {
        Control<QDateEdit>(d, "eDatumVon").setDate(QDate(2025, 2, 1));
        Control<QDateEdit>(d, "eDatumBis").setDate(QDate(2025, 7, 31));
        Control<QRadioButton>(d, radio).setChecked(true);
        Control<QCheckBox>(d, "cbMW").setChecked(separated);
        return int(QDialog::Accepted);
    }
};

TEST_F(AbsenceListsTest, TheFourStatementsSumOrListThePeriodsAbsences) {
    const double from = AbsenceDay(2025, 2, 1);
    const double to = AbsenceDay(2025, 7, 31);
    // Compared line by line because the text itself matters: "5" turns into a prefix search, LIKE
    // '5%', and the last argument puts s.Geschlecht between class and name in the ORDER BY.
    EXPECT_EQ(kx::AbsenceListStatement(TAbsenceList::Klassen, from, to, QStringLiteral("5"), true),
              QStringList({"SELECT", "SUM(f.FTG_E) AS FTGE, SUM(f.FTG_UE) AS FTGUE",
                           ",SUM(f.FST_E) AS FSTE, SUM(f.FST_UE) AS FSTUE", ",SUM(f.VSP_E) AS VSPE, SUM(f.VSP_UE) AS VSPUE",
                           ",f.SchuelerID, s.Klasse,s.Name,s.Vorname,s.Geschlecht, s.Stufe, s.Schulform",
                           "FROM fehlzeiten f, schueler s", "WHERE (f.Datum>='2025-02-01') AND (f.Datum <='2025-07-31')",
                           "AND (s.ID=f.SchuelerID)", "AND Klasse LIKE '5%'", "GROUP BY f.SchuelerID",
                           "ORDER BY s.Klasse,s.Geschlecht,s.Name,s.Vorname"}));
    // Each case names the columns it checks, and rows holds the expected values joined by "|".
    // Claus appears nowhere, since both absences lie one day outside the period; for the same
    // reason class 6a has no row in the school list.
    const struct {
        const char* name;
        TAbsenceList list;
        const char* klasse;
        bool separated;
        std::vector<const char*> columns;
        QStringList rows;
    } cases[] = {
        {"school: one row per class", TAbsenceList::Schule, "", false, {"Klasse", "FTGE", "FSTUE"}, {"5a|2,5|0", "5b|1|3"}},
        {"classes 5: classes beginning with 5", TAbsenceList::Klassen, "5", false, {"Name", "FTGE"}, {"Albers|2,5", "Berg|1"}},
        {"classes: the marked pupils", TAbsenceList::Klassen, "<M>", false, {"Name", "FTGE"}, {"Albers|2,5"}},
        {"by pupil", TAbsenceList::Schueler, "", false, {"Name", "Datum"},
         {"Albers|01.02.2025", "Albers|31.07.2025", "Berg|15.03.2025"}},
        {"by date, boys and girls separated", TAbsenceList::Datum, "", true, {"Name", "Datum"},
         {"Albers|01.02.2025", "Albers|31.07.2025", "Berg|15.03.2025"}},
        {"by date in class 5b", TAbsenceList::Datum, "5b", false, {"Name", "FSTUE"}, {"Berg|3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rows(kx::AbsenceListStatement(c.list, from, to, QString::fromUtf8(c.klasse), c.separated), c.columns),
                  c.rows);
    }
    // The title writes day and month without leading zeros, unlike the dates in the rows.
    EXPECT_EQ(kx::AbsencePeriodTitle(from, to), "Zeitraum:  1.2.2025 - 31.7.2025");
}

TEST_F(AbsenceListsTest, AListChosenInTheChooserAsksThePeriodAndShowsItsTemplate) {
    // Each case gives the caption picked in the chooser, the dialog's title, the button to select,
    // the expected template, and texts that must or must not appear. The "3,5" of the school list
    // is the total over its classes, 2.5 + 1.
    const struct {
        const char* caption;
        const char* title;
        const char* radio;
        const char* resource;
        QStringList shown;
        QStringList notShown;
    } cases[] = {
        {"Liste Schulversäumnisse nach Datum", "Schulversäumnisse Liste", "rbAlle", "KXR_Fehlzeiten_Datum",
         {"Zeitraum:  1.2.2025 - 31.7.2025", "Klasse 5a", "Albers, Kim", "Berg, Kim", "Sa 01.02.2025"}, {"Claus, Kim"}},
        {"Liste Schulversäumnisse nach Schülern", "Schulversäumnisse Liste", "rbMark", "KXR_Fehlzeiten_Schueler",
         {"Albers, Kim  (5a)", "Do 31.07.2025"}, {"Berg, Kim  (5b)"}},
        {"Übersicht Schulversäumnisse Klassen/Gruppen", "Schulversäumnisse Klasse", "rbAlle", "KXR_Fehlzeiten_Klasse",
         {"Klasse 5b", "Berg", "2,5"}, {"Claus"}},
        {"Anzahl Schulversäumnisse", "Schulversäumnisse Schule", "rbAlle", "KXR_Fehlzeiten_Schule", {"5a", "5b", "3,5"}, {"6a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        QString title;
        QString klasse;
        bool classEnabled = true;
        // Reads the controls while the dialog is open and stores them in locals of the loop body,
        // to be checked once the run has ended.
        ui.AnswerDialog([&](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmPrintFehlzeiten");
            title = Control<QLabel>(d, "lbFormular").text();
            klasse = Control<QComboBox>(d, "cbKlassen").currentText();
            classEnabled = Control<QRadioButton>(d, "rbKlasse").isEnabled();
            // Where absences are entered: the record editor's window and tab.
            EXPECT_EQ(Control<QLabel>(d, "lbHinweis").text(),
                      QStringLiteral("Einträge unter:\nDatenblatt Schüler, Registerkarte \"Fehlzeiten\""));
            return DialogAnswer(d, c.radio);
        });
        // Shared, because the template handler fills it later, during the run, while the test
        // keeps its own hold on it for the checks.
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen);
        // Runs the period dialog and then the template; both answers are registered by now.
        kx::Reports().RunPrintListByCaption(QString::fromUtf8(c.caption), 1);
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        // The school list covers all classes, so its dialog offers no choice of a single class.
        EXPECT_EQ(classEnabled, QString::fromUtf8(c.resource) != "KXR_Fehlzeiten_Schule");
        // Stops here if no template came up, since the checks below would otherwise read an empty
        // record.
        ASSERT_TRUE(seen->shown);
        EXPECT_EQ(seen->path, QString::fromUtf8(c.resource));
        EXPECT_EQ(seen->dataMode, 3);
        const QString all = seen->Joined();
        for (const QString& text : c.shown) EXPECT_TRUE(all.contains(text)) << text.toStdString() << "\n" << all.toStdString();
        for (const QString& text : c.notShown) EXPECT_FALSE(all.contains(text)) << text.toStdString();
        // The period is also left in the shared report selection as the title.
        EXPECT_EQ(kx::ReportSelection().Titel, "Zeitraum:  1.2.2025 - 31.7.2025");
    }
}

TEST_F(AbsenceListsTest, CancelEndsWithoutOutputAndADamagedTableShowsTheEnginesMessage) {
    // Part one: the period dialog is cancelled, and the run has to end without a message.
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); });
    kx::Reports().RunPrintListByCaption(QStringLiteral("Liste Schulversäumnisse nach Datum"), 1);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty()) << "no \"no data\" after Cancel";

    // A period without absences.
    ui.AnswerDialog([](QDialog& d) {
        Control<QDateEdit>(d, "eDatumVon").setDate(QDate(2026, 2, 1));
        Control<QDateEdit>(d, "eDatumBis").setDate(QDate(2026, 7, 31));
        return int(QDialog::Accepted);
    });
    // Part two expects exactly this message, because no absence in the set-up falls into 2026.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."));
    kx::Reports().RunPrintListByCaption(QStringLiteral("Übersicht Schulversäumnisse Schule"), 1);

    // The absences table is gone.
    for (const char* ext : {".dat", ".idx", ".blb"}) QFile::remove(SchoolFolder() + QStringLiteral("fehlzeiten") + ext);
    ui.AnswerDialog([](QDialog& d) { return DialogAnswer(d, "rbAlle"); });
    // Registered without a text, because the wording comes from the database engine; the checks
    // below just require that it is not empty and not the "no data" message.
    ui.AnswerMessage(kx::mrOk);
    kx::Reports().RunPrintListByCaption(QStringLiteral("Übersicht Schulversäumnisse Schule"), 1);
    const auto messages = ui.CallsOf(kx::UiCallKind::MessageBox);
    // One message from the empty period and one from the missing table; the cancelled run added
    // none.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages.back().text, "Keine zur Auswahl passenden Daten vorhanden.");
    EXPECT_FALSE(messages.back().text.isEmpty());
    // The failed run must not leave the shared query open for whatever uses it next.
    EXPECT_FALSE(DM().Qy.Active());
}

TEST_F(AbsenceListsTest, TheRecordingFormsRunOverTheClassListDialogsPupils) {
    for (const char* caption : {"Erfassungsbogen Fehlzeiten Monat (Vordruck)", "Erfassungsbogen Fehlzeiten Schuljahr (Vordruck)"}) {
        SCOPED_TRACE(caption);
        // Two dialogs follow each other: the chooser, where the caption is picked and printed, and
        // then the class-list dialog answered below.
        ui.AnswerDialog(PickAndPrint(QString::fromUtf8(caption)));
        QString title;
        ui.AnswerDialog([&](QDialog& d) {
            title = Control<QLabel>(d, "lbFormular").text();
            Choose(d, "cbKlasse", QStringLiteral("6a"));
            return int(QDialog::Accepted);
        });
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen);
        ASSERT_TRUE(Run("btDrucken"));
        EXPECT_TRUE(title.startsWith(QStringLiteral("Erfassungsbogen Fehlzeiten"))) << title.toStdString();
        ASSERT_TRUE(seen->shown);
        // These forms run with data mode 1, while the absence lists above run with 3.
        EXPECT_EQ(seen->dataMode, 1);
        // The forms list the pupils of the chosen class, whatever their absences: Claus has none
        // inside the period and the set-up gives Dorn none, yet both appear. Albers is in 5a and
        // stays out.
        EXPECT_TRUE(seen->texts.contains(QStringLiteral("Claus, Kim"))) << seen->Joined().toStdString();
        EXPECT_TRUE(seen->texts.contains(QStringLiteral("Dorn, Kim")));
        EXPECT_FALSE(seen->texts.contains(QStringLiteral("Albers, Kim")));
        EXPECT_EQ(kx::ReportSelection().Klasse, "6a");
    }
}

}  // namespace absence_lists_test
}  // namespace
}  // namespace kxtest

// The participant, subject and birthday lists on the whole program: their
// statements over the school, the dialogs and input boxes reached from the
// chooser, the titles the templates print and the empty results.
#include "core/seams/report_services.h"
#include "core/settings/qvoptions.h"
#include "reports/drawn/drawn_test_support.h"
#include "reports/lists/list_routines.h"
#include "reports/lists/participant_lists.h"
#include "tests/reports/lists/template_lists_fixture.h"

namespace kxtest {
namespace {
namespace participant_lists_test {

// Holds the participant, subject and birthday lists to one small school, first as SQL and then as
// printed output. The fixture gives four pupils groups, marks, numbers and birth dates chosen so
// that each filter and each order yields a different set of names. The first test passes this day
// to the statement builders directly and runs what they return. The later tests queue answers for
// dialogs, input boxes and messages, start a list, and then read what the template answer
// recorded. Answers have to be queued before the run, in the order in which the program asks.
const double kParticipantDay = kxplatform::EncodeDate(2024, 8, 1);

class ParticipantListsTest : public TemplateListsTest {
protected:
    // The base class builds the school first. A failed ASSERT there only leaves the base method,
    // so the check stops this one from changing pupils that may not exist.
    void SetUp() override {
        TemplateListsTest::SetUp();
        if (HasFatalFailure()) return;
        // The blank in "CH, SP" is deliberate: the statement must remove it before it compares
        // whole codes.
        Change("Albers", {{"Geschlecht", "M"}, {"AG", "CH, SP"}, {"SNR", "2"}, {"Geburtsdatum", "05.03.2014"}});
        // MCH ends in CH, so a plain substring search for CH would wrongly find Berg. M0 is the
        // mark that the choice "<M>" selects.
        Change("Berg", {{"Geschlecht", "W"}, {"AG", "MCH"}, {"SNR", "3"}, {"M0", "1"}, {"Geburtsdatum", "24.12.2013"}});
        Change("Claus", {{"Geschlecht", "M"}, {"AG", "CH"}, {"SNR", "1"}, {"Geburtsdatum", "01.03.2014"}});
        // Dorn is marked but left in 2023. She therefore tells lists that look only at the mark
        // from lists that take present pupils.
        Change("Dorn", {{"Geschlecht", "W"}, {"M0", "1"}, {"Abgangdatum", "31.07.2023"}, {"Geburtsdatum", "10.10.2012"}});
        ASSERT_TRUE(kx::QVOptions().ReplaceList(QStringLiteral("FACH-AG"),
                                                {{QStringLiteral("CH"), QStringLiteral("Chor")},
                                                 {QStringLiteral("MCH"), QStringLiteral("Mädchenchor")}}));
        // This is global state, so it is set for each test; otherwise the order one test leaves
        // behind would decide the next one's result.
        kx::SortIndexName = QStringLiteral("ixName");
    }
    // Returns the names in the statement's own order, so one comparison checks both selection and
    // sorting. It uses the data module's shared query and closes it again for the next statement.
    QStringList Names(const QStringList& statement) {
        kx::TListStatement(DM().Qy).Add(statement).Open();
        QStringList out;
        for (DM().Qy.First(); !DM().Qy.Eof(); DM().Qy.Next())
            out << QString::fromStdString(DM().Qy.FieldByName("Name").AsString());
        DM().Qy.Close();
        return out;
    }
    // The fixture names in the order the texts show them.
    static QStringList Shown(const SeenTemplate& seen) {
        // The outer loop runs over the texts, so the result follows the printed order and not the
        // order of the name array. A name that starts two texts is listed twice, which makes a
        // pupil printed twice fail the comparison.
        QStringList out;
        for (const QString& text : seen.texts)
            for (const char* name : {"Albers", "Berg", "Claus", "Dorn"})
                if (text.startsWith(QString::fromLatin1(name))) out << QString::fromLatin1(name);
        return out;
    }
};

TEST_F(ParticipantListsTest, TheStatementsSelectTheirPupils) {
    // Entry on the day itself counts as present, leaving on that day does not. The commas around
    // both sides make the group match whole: "CH, SP" becomes ",CH,SP," and contains ",CH,", while
    // ",MCH," does not.
    EXPECT_EQ(kx::ParticipantListStatement(QStringLiteral("AG"), QStringLiteral("CH"), QStringLiteral("5a"),
                                           QStringLiteral("Nur Jungen"), QStringLiteral("ixKlasse"), kParticipantDay),
              QStringList({"SELECT *", "FROM \"schueler.dat\"", "WHERE ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))",
                           "AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))",
                           "AND (OCCURS(',CH,' IN (',' || REPLACE(' ' WITH '' IN AG) || ',')) >0)", "AND Klasse='5a'",
                           "AND Geschlecht='M'", "ORDER BY Klasse,Name,Vorname"}));
    using S = std::function<QStringList()>;
    // The statements are wrapped in lambdas so that each is built inside the loop, under its own
    // trace. By SNR Claus (1) comes before Albers (2), the reverse of the name order. In the
    // birthday order 1 March, 5 March and 24 December give Claus, Albers, Berg, whatever the birth
    // year. "<M>" replaces the presence test, which is why Dorn appears there.
    const struct {
        const char* name;
        S statement;
        QStringList names;
    } cases[] = {
        {"group CH, not inside MCH", [] { return kx::ParticipantListStatement("AG", "CH", "<Alle>", "<Alle>", "ixName", kParticipantDay); },
         {"Albers", "Claus"}},
        {"group MCH", [] { return kx::ParticipantListStatement("AG", "MCH", "<Alle>", "<Alle>", "ixName", kParticipantDay); }, {"Berg"}},
        {"group CH in class 6a", [] { return kx::ParticipantListStatement("AG", "CH", "6a", "<Alle>", "ixName", kParticipantDay); },
         {"Claus"}},
        {"group CH, girls", [] { return kx::ParticipantListStatement("AG", "CH", "<Alle>", "Nur Mädchen", "ixName", kParticipantDay); },
         {}},
        {"another sort index: by SNR", [] { return kx::ParticipantListStatement("AG", "CH", "", "", "ixPLZ", kParticipantDay); },
         {"Claus", "Albers"}},
        {"subjects: marked girls of every class, present or not",
         [] { return kx::SubjectListStatement("<M>", "Nur Mädchen", kParticipantDay); }, {"Berg", "Dorn"}},
        {"subjects: <Alle> takes the present pupils, no leaver",
         [] { return kx::SubjectListStatement("<Alle>", "<Alle>", kParticipantDay); }, {"Albers", "Berg", "Claus"}},
        {"subjects: a class and boys", [] { return kx::SubjectListStatement("5a", "Nur Jungen", kParticipantDay); }, {"Albers"}},
        {"birthdays: present pupils by month and day", [] { return kx::BirthdayCalendarStatement(2024, "", kParticipantDay); },
         {"Claus", "Albers", "Berg"}},
        {"birthdays: marked", [] { return kx::BirthdayCalendarStatement(2024, "<M>", kParticipantDay); }, {"Dorn", "Berg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Names(c.statement()), c.names);
    }
    EXPECT_EQ(kx::ParticipantOrderLine(QStringLiteral("ixGeschlecht")), "ORDER BY Geschlecht,Name,Vorname,Klasse");
    // Text that is not wholly a number falls back to the given year; the leading 1990 is not
    // picked out of "1990x".
    EXPECT_EQ(kx::CalendarYearOf(QStringLiteral("1990x"), 2024), 2024);
    EXPECT_EQ(kx::CalendarYearOf(QStringLiteral("1990"), 2024), 1990);
}

TEST_F(ParticipantListsTest, AWorkingGroupsParticipantsFromTheChooser) {
    // Under this index the list has to come out by SNR, so a list that ignored the grid's index
    // and sorted by name would show Albers first.
    kx::SortIndexName = QStringLiteral("ixPLZ");  // the main grid sorted by another index
    QStringList groups;
    ui.AnswerDialog(PickAndPrint(QStringLiteral("Teilnehmerliste AG/Gruppen/Projekte")));
    // Second answer in the queue: it runs after the chooser's, when the list opens its own dialog.
    // It changes nothing, so the printout below shows what the defaults give.
    ui.AnswerDialog([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TfrmTeilnehmerAuswahl");
        EXPECT_EQ(Control<QLabel>(d, "lbFormular").text(), "Teilnehmer AG/Gruppe/Projekt");
        QComboBox& box = Control<QComboBox>(d, "cbAuswahl");
        for (int i = 0; i < box.count(); ++i) groups << box.itemText(i);
        EXPECT_EQ(Control<QComboBox>(d, "cbKlassen").currentText(), "<Alle>");
        return int(QDialog::Accepted);
    });
    // Shared between the test and the queued template answer, which fills it during the run.
    auto seen = std::make_shared<SeenTemplate>();
    AnswerTemplate(seen);
    EXPECT_TRUE(Run("btDrucken"));
    // The box shows code and text joined by "=", in the order of the FACH-AG list. SP, which only
    // Albers' record names, is not offered.
    EXPECT_EQ(groups, QStringList({"CH=Chor", "MCH=Mädchenchor"}));
    ASSERT_TRUE(seen->shown);
    // The address box was left as it came, and the form with addresses was chosen.
    EXPECT_EQ(seen->path, "KXR_Teilnehmerliste_Gruppen_Anschrift");
    EXPECT_TRUE(seen->texts.contains(QStringLiteral("Teilnehmer Chor  (CH)"))) << seen->Joined().toStdString();
    EXPECT_EQ(Shown(*seen), QStringList({"Claus", "Albers"})) << "by SNR, without the MCH pupil";

    // Without address, girls only of the remedial group: none; Cancel: nothing.
    ui.AnswerDialog([&](QDialog& d) {
        Control<QCheckBox>(d, "cbAnschrift").setChecked(false);
        // The only girl in a choir group is Berg, and she is in MCH, so CH with girls only is
        // empty and the message must appear.
        Choose(d, "cbGeschlecht", QStringLiteral("Nur Mädchen"));
        return int(QDialog::Accepted);
    });
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."));
    // Starts the list by its caption without the chooser, so only the list's own dialog and
    // message need answers.
    kx::Reports().RunPrintListByCaption(QStringLiteral("Teilnehmerliste AG/Gruppen/Projekte"), 1);
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); });
    kx::Reports().RunPrintListByCaption(QStringLiteral("Teilnehmerliste AG/Gruppen/Projekte"), 1);
    // The one message belongs to the empty girls' list; the cancelled run added none.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 1u);
}

// A category without groups opens no empty choice: the list says which
// groups are missing and where they are entered.
TEST_F(ParticipantListsTest, AParticipantListWithoutGroupsSaysWhereToEnterThem) {
    const struct {
        const char* caption;
        const char* entry;
    } cases[] = {
        {"Teilnehmerliste Förderunterricht", "Förderunterricht"},
        {"Teilnehmerliste Ganztagsangebote", "Ganztagsangebote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // Both places marked %1 are filled by the single arg call, so the category's name stands
        // in the first sentence and in the hint.
        const QString text = QStringLiteral("Für \"%1\" sind keine Gruppen eingetragen.\r"
                                            "Tragen Sie die Gruppen unter \"Start\" > \"Schuldaten\", "
                                            "Seite \"Auswahldaten\", bei \"%1\" ein.")
                                 .arg(QString::fromUtf8(c.entry));
        ui.AnswerDialog(PickAndPrint(QString::fromUtf8(c.caption))).AnswerMessage(kx::mrOk, text);
        EXPECT_TRUE(Run("btDrucken"));
        // Chooser and message were both used up, so the run went from one straight to the other.
        EXPECT_EQ(ui.PendingAnswers(), 0u) << "no group choice opened";
    }
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Dialog).size(), 2u) << "the chooser alone, twice";
    // Once the groups are entered, the choice offers them.
    ASSERT_TRUE(kx::QVOptions().ReplaceList(QStringLiteral("FACH-GTA"),
                                            {{QStringLiteral("HA"), QStringLiteral("Hausaufgabenhilfe")}}));
    QStringList groups;
    ui.AnswerDialog([&](QDialog& d) {
        QComboBox& box = Control<QComboBox>(d, "cbAuswahl");
        for (int i = 0; i < box.count(); ++i) groups << box.itemText(i);
        // Cancelling is enough here: the items were read while the dialog was open, and nothing
        // needs to be printed.
        return int(QDialog::Rejected);
    });
    kx::Reports().RunPrintListByCaption(QStringLiteral("Teilnehmerliste Ganztagsangebote"), 1);
    EXPECT_EQ(groups, QStringList({"HA=Hausaufgabenhilfe"}));
}

TEST_F(ParticipantListsTest, SubjectListsByClassAndSex) {
    // The two cases differ in whom they admit. "<M>" goes by the mark alone and keeps Dorn, while
    // "<Alle>" applies the presence test and drops her.
    const struct {
        const char* caption;
        const char* klasse;
        const char* sex;
        const char* resource;
        QStringList names;
    } cases[] = {
        {"Unterricht Wahlfächer (WPF, WF, AG)", "<M>", "Nur Mädchen", "KXR_Belegung_Wahlfaecher", {"Berg", "Dorn"}},
        // Dorn has left: not on the list of all classes.
        {"Unterricht Religionsunterricht (RE) und Sprachen (HS, FS)", "<Alle>", "<Alle>", "KXR_Belegung_REundSprachen",
         {"Albers", "Berg", "Claus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ui.AnswerDialog([&](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmPrintTeilnehmerlisteWFRESprachen");
            // Visibility is asked relative to the dialog, so the answer does not depend on the
            // dialog itself being on screen. The subject lists have no group to choose.
            EXPECT_FALSE(Control<QComboBox>(d, "cbAuswahl").isVisibleTo(&d));
            Choose(d, "cbKlassen", QString::fromUtf8(c.klasse));
            Choose(d, "cbGeschlecht", QString::fromUtf8(c.sex));
            return int(QDialog::Accepted);
        });
        // A new record for each case, so that a list which fails to open cannot pass on the
        // previous case's texts.
        auto seen = std::make_shared<SeenTemplate>();
        AnswerTemplate(seen);
        kx::Reports().RunPrintListByCaption(QString::fromUtf8(c.caption), 1);
        ASSERT_TRUE(seen->shown);
        EXPECT_EQ(seen->path, QString::fromUtf8(c.resource));
        EXPECT_TRUE(seen->texts.contains(QString::fromUtf8(c.caption))) << seen->Joined().toStdString();
        EXPECT_EQ(Shown(*seen), c.names);
    }
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); });
    kx::Reports().RunPrintListByCaption(QStringLiteral("Unterricht Wahlfächer (WPF, WF, AG)"), 1);
    // The count covers the whole test: neither the two printed lists nor the cancelled one raised
    // a message.
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty()) << "Cancel prints nothing";
}

TEST_F(ParticipantListsTest, TheBirthdayCalendarAsksTheYearAndTheClass) {
    auto shownYear = std::make_shared<QString>();
    // The typed "1990x" is no year, so the calendar is expected for 2024. The last argument
    // receives the text the box was preset with.
    AnswerInput(ui, QStringLiteral("1990x"), QStringLiteral("Kalenderjahr"), shownYear);
    AnswerInput(ui, QStringLiteral("<alle>"));
    auto seen = std::make_shared<SeenTemplate>();
    AnswerTemplate(seen);
    kx::Reports().RunPrintListByCaption(QStringLiteral("Geburtstagskalender"), 1);
    EXPECT_EQ(*shownYear, "2024");
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->dataMode, 4);
    const QString all = seen->Joined();
    EXPECT_TRUE(all.contains(QStringLiteral("Geburtstagskalender 2024"))) << all.toStdString();
    // The ages are those reached in the calendar year: Claus, born 2014, turns 10 in 2024, and
    // Berg, born in December 2013, turns 11. "24." is the day of Berg's birthday.
    for (const char* text : {"März", "Dezember", "Claus, Kim", "wird 10 Jahre", "wird 11 Jahre", "24."})
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(all.contains(QStringLiteral("Dorn"))) << "left before the reference date";
    // The typed "<alle>" is stored as an empty class, not as the literal text.
    EXPECT_EQ(kx::ReportSelection().Klasse, "");

    // No pupil of the class; Cancel at either box ends without output.
    AnswerInput(ui, QStringLiteral("2025"));
    AnswerInput(ui, QStringLiteral("9z"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine passenden Daten vorhanden."));
    kx::Reports().RunPrintListByCaption(QStringLiteral("Geburtstagskalender"), 1);
    // The year is kept in the selection even though class 9z produced no list.
    EXPECT_EQ(kx::ReportSelection().Jahr, 2025);
    // Cancel at the year box; the class box must not follow, since no answer is queued for it. The
    // next run cancels at the second box instead.
    CancelInput(ui);
    kx::Reports().RunPrintListByCaption(QStringLiteral("Geburtstagskalender"), 1);
    AnswerInput(ui, QStringLiteral("2025"));
    CancelInput(ui);
    kx::Reports().RunPrintListByCaption(QStringLiteral("Geburtstagskalender"), 1);
    // Only the empty class 9z gave a message; neither cancelled run did.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 1u);
}

}  // namespace participant_lists_test
}  // namespace
}  // namespace kxtest

// The list dispatcher on the whole program: a caption chosen in the main
// window's "Drucken" (or passed by a window) runs the routine registered
// under it with the preview flag; captions without a routine tell the user.
#include <QComboBox>

#include "core/seams/report_services.h"
#include "reports/drawn/drawn_test_support.h"
#include "reports/print_program_fixture.h"

namespace {

using kxtest::PrintProgramTest;

class ListDispatcherTest : public PrintProgramTest {};

TEST_F(ListDispatcherTest, EveryCaptionOfTheTableRunsItsOwnRoutineWithTheFlag) {
    RecordEveryRoutine();
    const QStringList& captions = kx::PrintListCaptions();
    // The 69 lists and forms the program names, then the 15 drawn forms
    // without a caption of their own.
    ASSERT_EQ(captions.size(), 84);
    // The table's first, some inner and last captions, in their order.
    EXPECT_EQ(captions.first(), "Schülerliste nach Namen");
    EXPECT_EQ(captions.at(14), "Klassenliste A");
    EXPECT_EQ(captions.at(50), "Anzahl Schulversäumnisse");
    EXPECT_EQ(captions.at(68), "Schülerverzeichnis für Klassenbuch");
    EXPECT_EQ(captions.at(69), "Jahreskalender");
    EXPECT_EQ(captions.last(), "Versäumnisliste (Fehltage)");
    int flag = 0;
    for (const QString& caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        ran.clear();
        kx::Reports().RunPrintListByCaption(caption, flag);
        EXPECT_EQ(ran, QStringList{QStringLiteral("%1 %2").arg(caption).arg(flag)});
        flag = 1 - flag;
    }
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(ListDispatcherTest, AListChosenInTheMainWindowRunsWithThePreview) {
    RecordEveryRoutine();
    for (const char* caption : {"Schülerliste nach Namen", "Liste Abgänge", "Vornamen", "Geburtstagskalender"}) {
        ui.AnswerDialog(PickAndPrint(QString::fromUtf8(caption)));
        EXPECT_TRUE(Run("btDrucken"));
    }
    EXPECT_EQ(ran, QStringList({"Schülerliste nach Namen 1", "Liste Abgänge 1", "Vornamen 1", "Geburtstagskalender 1"}));
}

TEST_F(ListDispatcherTest, CaptionsOutsideTheTable) {
    RecordEveryRoutine();
    const struct {
        const char* caption;
        int preview;
        const char* runs;  // "" nothing
    } cases[] = {
        {"Klassenliste A", 0, "Klassenliste A 0"},  // passed by a caller as well
        {"Klassenliste A.kxr", 1, "template [Klassenliste A.kxr] [] 1"},
        {"Zeugnis.kxr.alt", 0, "template [Zeugnis.kxr.alt] [] 0"},  // ".kxr" anywhere
        {"Erfassungsbogen Fehlzeiten Monat (Vordruck)", 1, "Erfassungsbogen Fehlzeiten Monat (Vordruck) 1"},
        {"Schülerliste nach Namen ", 1, ""},  // a trailing blank
        {"schülerliste nach namen", 1, ""},   // compared with case
        {"Liste.KXR", 1, "template [Liste.KXR] [] 1"},  // the extension in any case
        {"Klassenliste A.Kxr", 0, "template [Klassenliste A.Kxr] [] 0"},
        {"Liste KXR", 1, ""},  // no dot
        {"Unbekannte Liste", 1, ""},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ran.clear();
        kx::Reports().RunPrintListByCaption(QString::fromUtf8(c.caption), c.preview);
        EXPECT_EQ(ran, *c.runs ? QStringList{QString::fromUtf8(c.runs)} : QStringList());
    }
    EXPECT_TRUE(ui.Calls().empty()) << "captions that run nothing report nothing";
}

TEST_F(ListDispatcherTest, SharedAndBuiltInRoutinesWithoutTheirOwn) {
    // Only the school's absence overview and the template run are there.
    kx::RegisterPrintListRoutine(QStringLiteral("Übersicht Schulversäumnisse Schule"),
                                 [this] { ran << QStringLiteral("Fehlzeiten Schule %1").arg(kx::PrintPreviewFlag); });
    kx::RegisterPrintTemplateForSelection([this](const QString& file, const QString& resource) {
        ran << QStringLiteral("template [%1] [%2]").arg(file, resource);
    });
    for (const char* caption : {"Anzahl Schulversäumnisse", "Erfassungsbogen Fehlzeiten Monat (Vordruck)",
                                "Erfassungsbogen Fehlzeiten Schuljahr (Vordruck)"})
        kx::Reports().RunPrintListByCaption(QString::fromUtf8(caption), 1);
    EXPECT_EQ(ran, QStringList({"Fehlzeiten Schule 1", "template [] [KXR_Erfassungsbogen_Fehlzeiten_Monat]",
                                "template [] [KXR_Erfassungsbogen_Fehlzeiten_Schuljahr]"}));
}

TEST_F(ListDispatcherTest, AListWithoutItsRoutineSaysSoOnce) {
    // The lists as they are before any feature registered its routine.
    kx::ClearPrintListRoutines();
    const struct {
        const char* caption;
        const char* notice;
    } cases[] = {
        {"Schülerliste nach Namen", "Die Liste \"Schülerliste nach Namen\" ist in dieser Version noch nicht verfügbar."},
        {"Erfassungsbogen Fehlzeiten Schuljahr (Vordruck)",
         "Die Liste \"Erfassungsbogen Fehlzeiten Schuljahr (Vordruck)\" ist in dieser Version noch nicht verfügbar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ui.AnswerDialog(PickAndPrint(QString::fromUtf8(c.caption))).AnswerMessage(kx::mrOk, QString::fromUtf8(c.notice));
        EXPECT_TRUE(Run("btDrucken"));
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    WriteForms(QStringLiteral("Schuelerlisten"), {QStringLiteral("Klassenliste A.kxr")});
    ui.AnswerDialog(PickAndPrint(QStringLiteral("Klassenliste A")))
        .AnswerMessage(kx::mrOk, QStringLiteral("Das Formular \"Klassenliste A.kxr\" ist in dieser Version noch nicht "
                                                "verfügbar."));
    EXPECT_TRUE(Run("btDrucken"));
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 3u);
}

TEST_F(ListDispatcherTest, AFailingListShowsItsErrorAndTheProgramGoesOn) {
    kx::RegisterPrintListRoutine(QStringLiteral("Vornamen"),
                                 [] { throw std::runtime_error("Spalte Vornamen nicht gefunden"); });
    ui.AnswerDialog(PickAndPrint(QStringLiteral("Vornamen")))
        .AnswerMessage(kx::mrOk, QStringLiteral("Spalte Vornamen nicht gefunden"));
    EXPECT_TRUE(Run("btDrucken"));
    // The next list runs as usual.
    RecordEveryRoutine();
    ui.AnswerDialog(PickAndPrint(QStringLiteral("Vornamen")));
    EXPECT_TRUE(Run("btDrucken"));
    EXPECT_EQ(ran, QStringList({"Vornamen 1"}));
}

TEST_F(ListDispatcherTest, TheProgramStartsWithTheDrawnFormsInTheTable) {
    // Registered by the program's start, not by the test: the school-year
    // calendar asks its year and opens the drawn-page preview.
    kxtest::AnswerInput(ui, QStringLiteral("2024"));
    auto seen = std::make_shared<kxtest::SeenPreview>();
    kxtest::AnswerPreview(ui, seen);
    kx::Reports().RunPrintListByCaption(QStringLiteral("Kalender Schuljahr"), 1);
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->pages, 1);
    EXPECT_TRUE(seen->dump.contains(QStringLiteral("Schuljahr 2024/2025"))) << seen->dump.left(400).toStdString();
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 0u);
}

TEST_F(ListDispatcherTest, RegisteringOutsideTheTableRunsNothing) {
    bool ran = false;
    kx::RegisterPrintListRoutine(QStringLiteral("Meine Liste"), [&] { ran = true; });
    kx::Reports().RunPrintListByCaption(QStringLiteral("Meine Liste"), 1);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(kx::IsPrintListCaption(QStringLiteral("Meine Liste")));
    EXPECT_TRUE(ui.Calls().empty());
}

// The class of the main window's filter presets the class lists: a filter by
// class sets it, any other filter empties it.
TEST_F(ListDispatcherTest, TheFilterClassFollowsTheMainWindowsFilter) {
    const auto filterBy = [this](const char* klasse) {
        ui.AnswerDialog([klasse](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmDBFilter");
            auto* box = d.findChild<QComboBox*>(QStringLiteral("cbFilterKlasse"));
            box->setCurrentText(QString::fromUtf8(klasse));
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(Run("btFilter"));
    };
    EXPECT_EQ(kx::FilterKlasse, "");
    filterBy("6a");
    EXPECT_EQ(kx::FilterKlasse, "6a");
    EXPECT_EQ(DM().tbDaten.RecordCount(), 2) << "the filter is in force";
    filterBy("<alle aktiven>");
    EXPECT_EQ(kx::FilterKlasse, "");
    filterBy("5");
    EXPECT_EQ(kx::FilterKlasse, "5");
    // A cancelled filter dialog changes nothing.
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_TRUE(Run("btFilter"));
    EXPECT_EQ(kx::FilterKlasse, "5");
    // Back to the current pupils: no class filter.
    EXPECT_TRUE(Run("btFilterRechts"));
    EXPECT_EQ(kx::FilterKlasse, "");
    filterBy("<M>");
    EXPECT_EQ(kx::FilterKlasse, "");
}

}  // namespace

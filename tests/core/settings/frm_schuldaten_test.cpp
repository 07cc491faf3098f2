// The school master data dialog: controls filled from and written back into
// the school's master data and settings, the head of school split into
// salutation and name, the grade range, the term dates of a chosen period
// (stored on a change of period and on OK, quick date entry, emptied
// cells), cancel, the list buttons, printing, and the administrator
// password (never shown, kept as a hash, removed only behind the gate).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/helpers/dates.h"
#include "core/settings/frm_schuldaten.h"
#include "core/program/password_hash.h"
#include "core/domain/qvzeugnis.h"
#include "core/seams/selection_dialogs.h"
#include "core/dialogs_fixture.h"

namespace {
namespace frm_schuldaten_test {

using kxplatform::EncodeDate;

// Runs the school dialog against a known school in the second half of 2023/2024. The scripted
// answers in ui, the program object and the recorded reports are inherited from the base fixture.
class SchuldatenTest : public kxtest::DialogsFixture {
protected:
    void SetUp() override {
        DialogsFixture::SetUp();
        kx::CreateQVZeugnis();
        // Clears what quick date entry keeps beyond one dialog, so that a date typed in one test
        // cannot influence the next.
        kx::ResetRememberedQuickDate();
        kx::TQVSchule& s = kx::QVSchule();
        s.Schuljahr = "2023/2024";
        // These values are set in memory only. Nothing is written to the settings here, which lets
        // the cancel tests recognise an unwanted save by a key that suddenly exists.
        s.Halbjahr = 2;
        s.Schulname1 = "Schule am Deich";
        s.Ort = "Seedorf";
        s.Bundesland = "NI";
        s.StufeVon = 1;
        s.StufeBis = 4;
        s.LeitungName = "Frau Beck";
    }
    void TearDown() override {
        // Undone in reverse order of SetUp, before the base class takes down its own part.
        kx::FreeQVZeugnis();
        DialogsFixture::TearDown();
    }
    // Stores a date of the period as the dialog reads it.
    void StoreDate(const QString& category, const QString& key, double date) {
        // Writes to the settings store alone and leaves QVSchule() as it is, so a test can also
        // prepare a period the school is not in.
        kx::QVOptions().SetDateTime(category, key, date);
    }
    // The default of -1 separates a date that was never stored from an emptied one, which is
    // stored as 0.0.
    double StoredDate(const QString& category, const QString& key) {
        return kx::QVOptions().GetDateTime(category, key, -1);
    }
    // Queues the work as the scripted answer first and opens the dialog afterwards. The work runs
    // while the dialog is open, then OK or Cancel is clicked. Since everything is over when this
    // returns, callers may capture their locals by reference.
    void RunDialog(std::function<void(QDialog&)> work, bool ok = true) {
        ui.AnswerDialog(
            [work, ok](QDialog& d) {
                work(d);
                Child<QPushButton>(d, ok ? "btnOK" : "btnCancel").click();
                // click() runs the button's handler before it returns, so the result is already
                // set here.
                return d.result();
            },
            " Schuldaten");
        kx::ShowSchuldatenDialog();
        // Without this check a dialog that never opened would go unnoticed, as the expectations
        // inside work would simply not run.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
};

// ---- master data ------------------------------------------------------------------

TEST_F(SchuldatenTest, HeadOfSchoolIsSplitAndJoinedAgain) {
    // The stored and the saved text can differ although nobody edits anything, hence a column for
    // each.
    struct Case {
        const char* stored;
        const char* salutation;  // shown in cbLeitung
        const char* name;        // shown in edLeitungName
        const char* saved;       // after OK without changes
    };
    // A salutation counts only as a word of its own: a name that merely begins with "Herr" stays
    // whole. Joining puts a blank between the two parts even if the salutation is empty, so a bare
    // name comes back with a leading blank.
    const Case cases[] = {
        {"Herr Muster", "Herr", "Muster", "Herr Muster"},
        {"Frau Dr. Beck", "Frau", "Dr. Beck", "Frau Dr. Beck"},
        {"Muster", "", "Muster", " Muster"},
        {"Herrmann", "", "Herrmann", " Herrmann"},
    };
    for (const Case& c : cases) {
        kx::QVSchule().LeitungName = c.stored;
        RunDialog([&c](QDialog& d) {
            EXPECT_EQ(Child<QComboBox>(d, "cbLeitung").currentText(), c.salutation) << c.stored;
            EXPECT_EQ(Child<QLineEdit>(d, "edLeitungName").text(), c.name) << c.stored;
        });
        EXPECT_EQ(kx::QVSchule().LeitungName, c.saved);
        // OK has to update the object in memory and the settings store; "?" would show that the
        // key was not written.
        EXPECT_EQ(kx::QVOptions().GetString("SCHULE", "LeitungName", "?"), c.saved);
    }
    // Choosing a salutation for a bare name.
    kx::QVSchule().LeitungName = "Muster";
    RunDialog([](QDialog& d) { Child<QComboBox>(d, "cbLeitung").setCurrentText("Herr"); });
    EXPECT_EQ(kx::QVSchule().LeitungName, "Herr Muster");
}

TEST_F(SchuldatenTest, GradeRangeThatIsNoNumberBecomesOneAndThirteen) {
    struct Case {
        const char* von;
        const char* bis;
        int expectVon;
        int expectBis;
    };
    // Each end falls back by itself. In the last row " 7 " is read as 7 in spite of its blanks,
    // while "x9" is no number and becomes 13.
    const Case cases[] = {{"fünf", "", 1, 13}, {"5", "10", 5, 10}, {" 7 ", "x9", 7, 13}};
    for (const Case& c : cases) {
        RunDialog([&c](QDialog& d) {
            Child<QLineEdit>(d, "edStufeVon").setText(QString::fromUtf8(c.von));
            Child<QLineEdit>(d, "edStufeBis").setText(c.bis);
        });
        EXPECT_EQ(kx::QVSchule().StufeVon, c.expectVon) << c.von;
        EXPECT_EQ(kx::QVSchule().StufeBis, c.expectBis) << c.bis;
        EXPECT_EQ(kx::QVOptions().GetInteger("SCHULE", "StufeVon", -1), c.expectVon);
        EXPECT_EQ(kx::QVOptions().GetInteger("SCHULE", "StufeBis", -1), c.expectBis);
    }
}

TEST_F(SchuldatenTest, ControlsShowAndWriteBackTheMasterData) {
    kx::TQVSchule& s = kx::QVSchule();
    s.Strasse = "Deichweg 1";
    // The school keeps this text with CR LF, the edit control returns plain LF. The dialog has to
    // convert in both directions, as the check after OK shows.
    s.BriefPostanschrift = "Schule am Deich\r\nPostfach 12";
    s.Gruppenbezeichnung = "Lerngruppe";
    // The controls count from 1 and the list from 0: ZF6 shows element 5, "Foto", and ZF1 writes
    // element 0.
    kx::ProgramWide().ExtraFieldCaptions = {"Bus", "F2", "F3", "F4", "F5", "Foto"};
    RunDialog([](QDialog& d) {
        EXPECT_EQ(Child<QLineEdit>(d, "edName1").text(), "Schule am Deich");
        EXPECT_EQ(Child<QLineEdit>(d, "edstrasse").text(), "Deichweg 1");
        EXPECT_EQ(Child<QComboBox>(d, "cbBundesland").currentText(), "NI");
        EXPECT_EQ(Child<QLabel>(d, "lbLand").text(), "Niedersachsen");
        EXPECT_EQ(Child<QComboBox>(d, "cbGruppenbezeichnung").currentText(), "Lerngruppe");
        EXPECT_EQ(Child<QPlainTextEdit>(d, "edPostanschrift").toPlainText(), "Schule am Deich\nPostfach 12");
        EXPECT_EQ(Child<QLineEdit>(d, "ZF6").text(), "Foto");
        Child<QLineEdit>(d, "edname2").setText("Grundschule");
        Child<QLineEdit>(d, "eIBAN").setText("DE02 1234");
        Child<QLineEdit>(d, "edBezReg").setText("Landesschulbehörde");
        Child<QComboBox>(d, "cbBundesland").setCurrentText("HB");
        // The label follows the combo box at once, before OK.
        EXPECT_EQ(Child<QLabel>(d, "lbLand").text(), kx::GetBundeslandName("HB"));
        Child<QComboBox>(d, "cbBriefUnterschrift").setCurrentText("Die Rektorin");
        Child<QPlainTextEdit>(d, "edPostanschrift").setPlainText("Postfach 12\n27000 Seedorf");
        Child<QLineEdit>(d, "ZF1").setText("Schulbus");
    });
    EXPECT_EQ(s.Schulname2, "Grundschule");
    EXPECT_EQ(s.KontoIBAN, "DE02 1234");
    EXPECT_EQ(s.Bundesland, "HB");
    EXPECT_EQ(s.BriefUnterschrift, "Die Rektorin");
    EXPECT_EQ(s.BriefPostanschrift, "Postfach 12\r\n27000 Seedorf");
    // A control nobody touched writes back the value it was filled with.
    EXPECT_EQ(s.Strasse, "Deichweg 1");
    EXPECT_EQ(kx::ProgramWide().ExtraFieldCaptions[0], "Schulbus");
    // Saved with the school settings.
    EXPECT_EQ(kx::QVOptions().GetString("SCHULE", "Schulname2", "?"), "Grundschule");
    // The key in the store is not named after the control or the field; renaming it would lose the
    // value in existing schools.
    EXPECT_EQ(kx::QVOptions().GetString(QString::fromUtf8("SCHULE"), QString::fromUtf8("Aufsichtsbehörde"), "?"),
              QString::fromUtf8("Landesschulbehörde"));
    // Bank details and extra field captions have categories of their own beside SCHULE, and the
    // caption keys count from 1.
    EXPECT_EQ(kx::QVOptions().GetString("KONTO", "IBAN", "?"), "DE02 1234");
    EXPECT_EQ(kx::QVOptions().GetString("ZUSATZFELD", "Zusatzfeld1", "?"), "Schulbus");
}

TEST_F(SchuldatenTest, CancelWritesNothingBack) {
    RunDialog(
        [](QDialog& d) {
            Child<QLineEdit>(d, "edName1").setText("Andere Schule");
            Child<QLineEdit>(d, "ZF2").setText("anders");
        },
        false);
    EXPECT_EQ(kx::QVSchule().Schulname1, "Schule am Deich");
    EXPECT_EQ(kx::ProgramWide().ExtraFieldCaptions[1], "F2");
    // The default comes back because the key was never written; the school's name was only in
    // memory.
    EXPECT_EQ(kx::QVOptions().GetString("SCHULE", "Schulname1", "nichts"), "nichts");
}

// ---- term dates ------------------------------------------------------------------

TEST_F(SchuldatenTest, ChosenPeriodIsStoredAndBecomesCurrent) {
    // The category consists of the first year of the school year and the half-year: 2023/2024 in
    // its second half gives TERMINE-2023-2.
    StoreDate("TERMINE-2023-2", "Zeugnisausgabe", EncodeDate(2024, 7, 3));
    StoreDate("TERMINE-2024-2", "Einschulung", EncodeDate(2024, 8, 17));
    RunDialog([](QDialog& d) {
        // The rows used below are 0 first school day, 1 last school day, 4 Einschulung, 5
        // Zeugniskonferenz and 6 Zeugnisausgabe.
        auto& grid = Child<QTableWidget>(d, "sgTermine");
        auto& year = Child<QComboBox>(d, "eSchuljahr");
        auto& half = Child<QComboBox>(d, "eHalbjahr");
        // The current period with its dates; labels in column 0.
        EXPECT_EQ(year.currentText(), "2023/2024");
        EXPECT_EQ(half.currentText(), "2. Halbjahr");
        // ASSERT leaves only this lambda. RunDialog still clicks the button afterwards, so the
        // dialog does not stay open.
        ASSERT_EQ(grid.rowCount(), 7);
        EXPECT_EQ(Cell(grid, 0, 0), "Erster Schultag HJ");
        EXPECT_EQ(Cell(grid, 6, 0), "Zeugnisausgabe");
        EXPECT_EQ(Cell(grid, 6, 1), "03.07.2024");
        // The label column is read-only; only the dates in column 1 can be typed.
        EXPECT_FALSE(grid.item(6, 0)->flags() & Qt::ItemIsEditable);
        // The years run from 1999/2000 to three years ahead (2027/2028).
        EXPECT_EQ(year.itemText(0), "1999/2000");
        EXPECT_EQ(year.itemText(year.count() - 1), "2027/2028");

        // A change of year stores the grid under the old period and fills it from the new one. Row
        // 6 turns empty because TERMINE-2024-2 holds no such date yet.
        year.setCurrentText("2024/2025");
        EXPECT_EQ(Cell(grid, 4, 1), "17.08.2024");
        EXPECT_EQ(Cell(grid, 6, 1), "");
        // Goes through the first half-year and back, which stores empty dates under
        // TERMINE-2024-1. The dates below are typed after the last change of period, so it is OK
        // that stores them.
        half.setCurrentIndex(0);
        half.setCurrentIndex(1);
        // The forms give 3 February, 16 July, 1 July and 15 July 2025; the two-digit year 25 is
        // read as 2025. Row 4 is not touched and keeps the 17.08.2024 loaded from the store.
        SetCell(grid, 0, 1, "03.02.2025");  // full date
        SetCell(grid, 1, 1, "16072025");    // ddmmyyyy
        SetCell(grid, 5, 1, "1,7,25");      // "," as "."
        SetCell(grid, 6, 1, "150725");      // ddmmyy
    });
    const kx::TQVSchule& s = kx::QVSchule();
    EXPECT_EQ(s.Schuljahr, "2024/2025");
    EXPECT_EQ(s.Halbjahr, 2);
    EXPECT_EQ(s.ErsterSchultagHJ, EncodeDate(2025, 2, 3));
    EXPECT_EQ(s.LetzterSchultagHJ, EncodeDate(2025, 7, 16));
    EXPECT_EQ(s.Einschulung, EncodeDate(2024, 8, 17));
    EXPECT_EQ(s.Zeugniskonferenz, EncodeDate(2025, 7, 1));
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2025, 7, 15));
    EXPECT_EQ(StoredDate("TERMINE-2024-2", "ErsterSchultagHJ"), EncodeDate(2025, 2, 3));
    EXPECT_EQ(StoredDate("TERMINE-2024-2", "Zeugnisausgabe"), EncodeDate(2025, 7, 15));
    EXPECT_EQ(kx::QVOptions().GetString("SCHULE", "Schuljahr", "?"), "2024/2025");
    EXPECT_EQ(kx::QVOptions().GetInteger("SCHULE", "Halbjahr", -1), 2);
    // The periods passed on the way keep what they showed.
    EXPECT_EQ(StoredDate("TERMINE-2023-2", "Zeugnisausgabe"), EncodeDate(2024, 7, 3));
    // The result is 0.0 and not -1: the period was passed through, and its empty cells were stored
    // as empty dates.
    EXPECT_EQ(StoredDate("TERMINE-2024-1", "Einschulung"), 0.0);
    // The report-card context gets place and dates of issue.
    EXPECT_EQ(kx::QVZeugnis().Ausstellungsort, "Seedorf");
    // The date of issue is taken from Zeugnisausgabe, the conference date from Zeugniskonferenz
    // and the place from the school's Ort.
    EXPECT_EQ(kx::QVZeugnis().Ausstellungsdatum, EncodeDate(2025, 7, 15));
    EXPECT_EQ(kx::QVZeugnis().Konferenzdatum, EncodeDate(2025, 7, 1));
}

TEST_F(SchuldatenTest, NewPeriodKeepsItsOwnPeriodTexts) {
    // The texts of 2023/2024 H2 are loaded; 2024/2025 H2 has texts of its
    // own, which the save after OK must not overwrite with the old ones.
    kx::TQVSchule& s = kx::QVSchule();
    s.Elternsprechtag = "Mo 5.2.";
    s.SLEDatumASAusgabe = "1.3.2024";
    kx::QVOptions().SetString("TERMINE-2023-2", "Elternsprechtag", "Mo 5.2.");
    kx::QVOptions().SetString("TERMINE-2024-2", "Elternsprechtag", "Di 4.2.");
    kx::QVOptions().SetString("SLE-2024-2", "ASAusgabe", "3.3.2025");
    // Only the year changes, the half-year stays 2, so the move is from TERMINE-2023-2 to
    // TERMINE-2024-2.
    RunDialog([](QDialog& d) { Child<QComboBox>(d, "eSchuljahr").setCurrentText("2024/2025"); });
    // The new period's texts must be loaded before the school is saved. In the other order "Mo
    // 5.2." would still be in memory and would be written over "Di 4.2.".
    EXPECT_EQ(s.Elternsprechtag, "Di 4.2.");
    EXPECT_EQ(s.SLEDatumASAusgabe, "3.3.2025");
    EXPECT_EQ(kx::QVOptions().GetString("TERMINE-2024-2", "Elternsprechtag", "?"), "Di 4.2.");
    EXPECT_EQ(kx::QVOptions().GetString("SLE-2024-2", "ASAusgabe", "?"), "3.3.2025");
    EXPECT_EQ(kx::QVOptions().GetString("TERMINE-2023-2", "Elternsprechtag", "?"), "Mo 5.2.");
}

TEST_F(SchuldatenTest, EmptiedDateCellGivesEmptyMergeVariables) {
    kx::TQVSchule& s = kx::QVSchule();
    // The dates are set in memory and in the store, so that a deletion reaching only one of the
    // two is noticed.
    s.Zeugnisausgabe = EncodeDate(2024, 7, 3);
    s.Zeugniskonferenz = EncodeDate(2024, 6, 27);
    s.Einschulung = EncodeDate(2023, 8, 19);
    StoreDate("TERMINE-2023-2", "Zeugnisausgabe", s.Zeugnisausgabe);
    StoreDate("TERMINE-2023-2", "Zeugniskonferenz", s.Zeugniskonferenz);
    StoreDate("TERMINE-2023-2", "Einschulung", s.Einschulung);
    RunDialog([](QDialog& d) {
        auto& grid = Child<QTableWidget>(d, "sgTermine");
        // All three ways of deleting work on the current cell, so each is preceded by choosing its
        // row.
        grid.setCurrentCell(6, 1);
        Press(grid, Qt::Key_Delete);           // the Delete key
        grid.setCurrentCell(5, 1);
        Child<QPushButton>(d, "btTerminDelete").click();  // "-"
        grid.setCurrentCell(4, 1);
        d.findChild<QAction*>("actDatumLoeschen")->trigger();  // "Datum Löschen"
        EXPECT_EQ(Cell(grid, 4, 1), "");
        // Deleting empties the date and leaves the row's label alone.
        EXPECT_EQ(Cell(grid, 4, 0), "Einschulung");
    });
    EXPECT_EQ(s.Zeugnisausgabe, 0.0);
    EXPECT_EQ(s.Einschulung, 0.0);
    // An emptied date has to give an empty text in a letter, neither the "x" passed along nor a
    // formatted zero date.
    for (const char* name : {"DatZeugnisausgabe", "DatZeugniskonferenz", "DatEinschulung"})
        EXPECT_EQ(s.GetVariable(name, "x", "\n"), "") << name;
    EXPECT_EQ(StoredDate("TERMINE-2023-2", "Zeugnisausgabe"), 0.0);
    // The report-card context is refreshed on OK as well and must not keep the old date of issue.
    EXPECT_EQ(kx::QVZeugnis().Ausstellungsdatum, 0.0);
}

TEST_F(SchuldatenTest, CancelKeepsTheStartPeriodButDatesStoredOnTheWayStay) {
    kx::QVSchule().Zeugnisausgabe = EncodeDate(2024, 7, 3);
    StoreDate("TERMINE-2023-2", "Zeugnisausgabe", EncodeDate(2024, 7, 3));
    RunDialog(
        [](QDialog& d) {
            auto& grid = Child<QTableWidget>(d, "sgTermine");
            // The change of year below stores this date under 2023/2024. The second date is stored
            // under 2022/2023 in the same way by the next change. Cancel does not undo either of
            // them.
            SetCell(grid, 6, 1, "04.07.2024");
            Child<QComboBox>(d, "eSchuljahr").setCurrentText("2022/2023");
            SetCell(grid, 6, 1, "01.07.2023");
            Child<QComboBox>(d, "eSchuljahr").setCurrentText("2021/2022");
        },
        false);
    const kx::TQVSchule& s = kx::QVSchule();
    EXPECT_EQ(s.Schuljahr, "2023/2024");
    EXPECT_EQ(s.Halbjahr, 2);
    // Cancel returns to the starting period but takes its dates as they are now stored: 4 July,
    // not the 3 July that was in memory before.
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2024, 7, 4));
    EXPECT_EQ(StoredDate("TERMINE-2023-2", "Zeugnisausgabe"), EncodeDate(2024, 7, 4));
    EXPECT_EQ(StoredDate("TERMINE-2022-2", "Zeugnisausgabe"), EncodeDate(2023, 7, 1));
    // The master data, the current school year among them, are not saved on Cancel.
    EXPECT_EQ(kx::QVOptions().GetString("SCHULE", "Schuljahr", "nichts"), "nichts");
}

// ---- buttons ------------------------------------------------------------------------

TEST_F(SchuldatenTest, ListButtonsOpenTheirListsAndDruckenPrintsTheSettings) {
    // Takes the place of the list dialogs and notes category and caption of each list opened, so
    // no window has to be answered.
    struct Dialogs : kx::SelectionListDialogs {
        QString SelectFromList(const QString&, const QString& current, bool) override { return current; }
        void EditList(const QString& category, const QString& caption) override { edited << category + "|" + caption; }
        QStringList edited;
    } dialogs;
    // The installed object lives on this test's stack, so the previous one must be put back before
    // the test ends.
    kx::SelectionListDialogs* previous = kx::SetSelectionListDialogs(&dialogs);
    // Button, then category and caption. The captions are compared letter by letter, in the
    // spelling the program shows.
    const std::pair<const char*, const char*> buttons[] = {
        {"btPF", "FACH-PF|Pflichfächer"},
        {"btWPF", "FACH-WPF|Wahlfpflichtfächer"},
        {"btWF", "FACH-WF|Wahlfächer"},
        {"btHS", "FACH-HS|Herkunftsprachen"},
        {"btFS", "FACH-FS|Fremdsprachen"},
        {"btRE", "FACH-RE|Religionsunterricht"},
        {"btFGruppen", "FACH-AG|AG/Gruppen/Projekte"},
        {"btFUnterricht", "FACH-FU|Förderunterricht"},
        {"btAbschluesse", "ABSCHLUSS|Schulabschlüsse"},
        {"btGanztagsangebote", "FACH-GTA|Ganztagsangebote"},
        {"btKurse", "KURS|Fachleistungskurse"},
        {"btREL", "RELIGION|Religionen"},
        {"btStaat", "STAAT|Staaten"},
        {"btProfil", "PROFIL|Profile"},
        {"btLehrer", "LEHRER|Klassenlehrer"},
        {"btBetreuer", "BETREUER|Betreuer"},
        {"btSchulform", "SCHULFORM|Schulformen"},
    };
    // One entry that belongs in the printout and one that must stay out of it: DATEI is also the
    // category that holds the administrator password.
    kx::QVOptions().SetString("KURS", "A", "A-Kurs");
    kx::QVOptions().SetString("DATEI", "Programm", "geheim");
    RunDialog([&](QDialog& d) {
        for (const auto& [button, expected] : buttons) {
            Child<QPushButton>(d, button).click();
            // value() gives an empty text for an index out of range, so a first button that does
            // nothing fails the comparison instead of crashing. A later one would leave the
            // previous button's entry at the end, which differs too.
            EXPECT_EQ(dialogs.edited.value(dialogs.edited.size() - 1), QString::fromUtf8(expected)) << button;
        }
        Child<QPushButton>(d, "btPrintEinstellungen").click();
    }, false);
    kx::SetSelectionListDialogs(previous);
    EXPECT_EQ(dialogs.edited.size(), 17);
    ASSERT_EQ(reports.shown.size(), 1u);
    // Exactly one line, with category and text; nothing of DATEI appears.
    EXPECT_EQ(reports.shown[0], QStringList{"KURS/A-Kurs"});
}

// ---- administrator password ---------------------------------------------------------

TEST_F(SchuldatenTest, TypedPasswordIsStoredAsHashAndEmptyKeepsTheOldOne) {
    const QString old = kx::HashPassword("alt", 1000);
    // The program object holds the hash, not the typed text.
    prog->AdminPassword = old;
    // An empty edit keeps the password; the edit never shows it.
    RunDialog([](QDialog& d) {
        auto& edit = Child<QLineEdit>(d, "edPWAdmin");
        EXPECT_EQ(edit.text(), "");
        EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    });
    // An empty edit means "no change". Since the edit never shows the password, OK without typing
    // must not remove it.
    EXPECT_EQ(prog->AdminPassword, old);
    EXPECT_EQ(kx::QVOptions().GetString("DATEI", "PWAdmin", "?"), old);

    RunDialog([](QDialog& d) { Child<QLineEdit>(d, "edPWAdmin").setText("neu"); });
    // The typed text is nowhere to be found again, so it is checked against the hash.
    EXPECT_TRUE(kx::VerifyPassword("neu", prog->AdminPassword));
    const QString stored = kx::QVOptions().GetString("DATEI", "PWAdmin", "?");
    EXPECT_EQ(stored, prog->AdminPassword);
    EXPECT_NE(stored, "neu");
    EXPECT_TRUE(kx::IsPasswordHash(stored));
}

TEST_F(SchuldatenTest, RemovingThePasswordNeedsTheTickAndTheGate) {
    const QString old = kx::HashPassword("alt", 1000);
    prog->AdminPassword = old;
    // Starts without an entered password, so that the gate has to ask.
    prog->EnteredAdminPassword.clear();
    // A wrong password at the gate keeps it.
    ui.AnswerDialog(
        [](QDialog& d) {
            // RunDialog cannot be used here: the password prompt and the message come up while OK
            // is handled, and their answers have to be queued before the dialog opens.
            Child<QCheckBox>(d, "cbPWAdminEntfernen").setChecked(true);
            Child<QPushButton>(d, "btnOK").click();
            return d.result();
        },
        " Schuldaten");
    ui.AnswerPassword("falsch", "Administratorkennwort");
    // The refusal is reported in a message of its own, which needs an answer too.
    ui.AnswerTaskDialog(kx::mrOk);
    kx::ShowSchuldatenDialog();
    EXPECT_EQ(prog->AdminPassword, old);
    EXPECT_EQ(kx::QVOptions().GetString("DATEI", "PWAdmin", "?"), old);

    // The right one removes it.
    ui.AnswerDialog(
        [](QDialog& d) {
            // The tick of the refused attempt is not remembered.
            EXPECT_FALSE(Child<QCheckBox>(d, "cbPWAdminEntfernen").isChecked());
            Child<QCheckBox>(d, "cbPWAdminEntfernen").setChecked(true);
            Child<QPushButton>(d, "btnOK").click();
            return d.result();
        },
        " Schuldaten");
    ui.AnswerPassword("alt", "Administratorkennwort");
    kx::ShowSchuldatenDialog();
    EXPECT_EQ(prog->AdminPassword, "");
    // The removed password is stored as an empty text; "?" would mean that there is no entry.
    EXPECT_EQ(kx::QVOptions().GetString("DATEI", "PWAdmin", "?"), "");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace frm_schuldaten_test
}  // namespace

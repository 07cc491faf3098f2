// The notes window, opened as the record editor opens it (through the
// letters' services on the installed pupil file), on a school written by
// the test.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/helpers/dates.h"
#include "documents/pupil_file/frm_akte_notizen.h"
#include "notes_window_fixture.h"
#include "tests/exchange/spreadsheet/spreadsheet_fixture.h"

using kxtest::Day;

namespace {
namespace notes_window_test {

using kx::TfrmAkteNotizen;

// Opens the notes window through the services and lets each test act in it. Most checks of stored
// rows follow after the window has closed.
class NotesWindowTest : public kxtest::NotesWindowFixture {
protected:
    // Opens the notes window on the first pupil and runs the action in it.
    void WithNotes(std::function<void(TfrmAkteNotizen&)> action, bool singlePupil = true,
                   int result = QDialog::Accepted) {
        // The answer is registered before the service call, since the window is created and
        // answered within it. The result parameter is what the window's dialog returns; it is
        // Accepted unless a test passes another.
        ui.AnswerDialog(
            [action, result](QDialog& d) {
                action(static_cast<TfrmAkteNotizen&>(d));
                return result;
            },
            QStringLiteral("TfrmAkteNotizen"));
        kx::Letters().TQVAkte_ShowNotesWindow(ids[0], singlePupil);
    }
    static QTableWidget& Table(TfrmAkteNotizen& w) { return *Child<QTableWidget>(w, "sgNotizen"); }
    // A missing item counts as an empty string, so the list has one element per row and front() is
    // the top row of a table that is not empty.
    static QStringList Column(TfrmAkteNotizen& w, int column) {
        QStringList out;
        for (int r = 0; r < Table(w).rowCount(); ++r)
            out << (Table(w).item(r, column) ? Table(w).item(r, column)->text() : QString());
        return out;
    }
    // Types into a cell as the table's editor leaves it.
    static void Edit(TfrmAkteNotizen& w, int row, int column, const QString& text) {
        // Changing the text of an item sends the table's change signal, just as a finished edit
        // does, and that is how the window learns of unsaved changes. The cell must already have
        // an item.
        Table(w).item(row, column)->setText(text);
    }
    static void Choose(QComboBox* box, const QString& text) {
        const int at = box->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        box->setCurrentIndex(at);
        // Qt sends activated for a user's choice but not for setCurrentIndex, so the helper sends
        // it itself.
        emit box->activated(at);
    }
};

// ---- loading ---------------------------------------------------------------------------------

TEST_F(NotesWindowTest, OpensOnThePupilsNotesNewestFirst) {
    // Four entries, of which two should appear: the letter is dropped by its type, the last note
    // by its pupil.
    AddEntry({ids[0], "NOTIZ", "Erster Anruf", "Eltern", 0, Day(2024, 1, 5)});
    AddEntry({ids[0], "NOTIZ", "Zweiter Anruf", "", 0, Day(2024, 2, 5)});
    AddEntry({ids[0], "XQT", "Brief", "Eltern", 0, Day(2024, 2, 6)});
    AddEntry({ids[1], "NOTIZ", "Bernds Notiz", "", 0, Day(2024, 2, 7)});
    // Texts copied out of the window, because its labels cannot be read once WithNotes has
    // returned.
    QString caption, header, clock;
    WithNotes([&](TfrmAkteNotizen& w) {
        caption = w.windowTitle();
        header = Child<QLabel>(w, "lbSchueler")->text();
        clock = Child<QLabel>(w, "lbDatumZeit")->text();
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colNotiz), QStringList({"Zweiter Anruf", "Erster Anruf"}));
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colDatum), QStringList({"05.02.2024", "05.01.2024"}));
        // The ID column is hidden from the user but still filled; Column reads it to find the
        // stored row that belongs to a table row.
        EXPECT_TRUE(Table(w).isColumnHidden(TfrmAkteNotizen::colID));
        // Loading fills the cells as well, but this must not count as an edit.
        EXPECT_FALSE(Child<QPushButton>(w, "btSpeichern")->isEnabled());
        // Sorting by category puts the notes without one first.
        Child<QRadioButton>(w, "rbKategorie")->click();
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colKategorie), QStringList({"", "Eltern"}));
    });
    EXPECT_EQ(caption, " Schülerakte");
    EXPECT_EQ(header, "Notizen zu Anna Adam   5a");
    // The expected line is built from the program's clock, not from the computer's time.
    EXPECT_EQ(clock, TfrmAkteNotizen::ClockLine(kx::CurrentClock().Now()));
    // Dates are numbers of days and the fraction is the time of day, so 0.5 is 12:00. Day and
    // month have no leading zeros in this line, unlike in the date column.
    EXPECT_EQ(TfrmAkteNotizen::ClockLine(Day(2024, 3, 10) + 0.5), "Sonntag  10.3.2024     12:00 Uhr");
}

// ---- saving from the table ---------------------------------------------------------------------

TEST_F(NotesWindowTest, ANewNoteAtTheTopIsSavedWithItsCategoryAsTitle) {
    // This note brings the category "Eltern" into the list that LoadCategories reads, so that it
    // can be chosen in the window.
    AddEntry({ids[0], "NOTIZ", "Alt", "Eltern", 0, Day(2024, 1, 5)});
    File().LoadCategories();
    int newId = -1;
    WithNotes([&](TfrmAkteNotizen& w) {
        // Chosen before the new row is made, since the row takes its category from the current
        // filter.
        Choose(Child<QComboBox>(w, "cbKategorie"), QStringLiteral("Eltern"));
        Child<QPushButton>(w, "btNeu")->click();
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colDatum).front(), "10.03.2024");
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colKategorie).front(), "Eltern");
        // Adding a row already counts as a change, before any text is typed.
        EXPECT_TRUE(Child<QPushButton>(w, "btSpeichern")->isEnabled());
        // The blanks around the text are there on purpose: the stored note must come out as
        // "Mutter rief an" without them.
        Edit(w, 0, TfrmAkteNotizen::colNotiz, QStringLiteral("  Mutter rief an  "));
        Child<QPushButton>(w, "btSpeichern")->click();
        EXPECT_FALSE(w.TableChanged());
        // Saving writes the new ID into the row, and the test uses it to find the record.
        newId = Column(w, TfrmAkteNotizen::colID).front().toInt();
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colNotiz).size(), 2);
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colNotiz).front().trimmed(), "Mutter rief an")
            << "the new note stays at the top until the table is read again";
    });
    const kxtest::PupilFileRow row = RowOf(newId);
    // The title is made of "Notiz" and the category.
    EXPECT_EQ(row.bezeichnung, "Notiz Eltern");
    EXPECT_EQ(row.typ, "NOTIZ");
    EXPECT_EQ(row.kategorie, "Eltern");
    EXPECT_EQ(row.daten, "Mutter rief an");
    EXPECT_EQ(row.sid, ids[0]);
    EXPECT_EQ(row.datumE, Day(2024, 3, 10));
    // A new note starts without a follow-up status and without a reminder date.
    EXPECT_EQ(row.status, 0);
    EXPECT_EQ(row.datumV, 0.0);
}

// Checks two kinds of rows that must not reach the database: one with nothing but blanks, and one
// deleted before it was saved.
TEST_F(NotesWindowTest, RowsWithoutTextAreNotSavedAndNewRowsAreDeletedFromTheTableOnly) {
    const int kept = AddEntry({ids[0], "NOTIZ", "Bleibt", "", 0, Day(2024, 1, 5)});
    AddEntry({ids[1], "NOTIZ", "Andere", "", 0, Day(2024, 1, 5)});
    WithNotes([&](TfrmAkteNotizen& w) {
        // A row of blanks: handled, not saved, unmarked.
        w.NewNote();
        Edit(w, 0, TfrmAkteNotizen::colNotiz, QStringLiteral("    "));
        // The result counts the rows that were handled, not those that were stored. The blank row
        // gives 1 although no record is written.
        EXPECT_EQ(w.SaveChangedNotes(), 1);
        // An ID of -1 marks a row that has no record yet.
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colID).front(), "-1");
        EXPECT_FALSE(w.TableChanged());
        EXPECT_EQ(w.SaveChangedNotes(), 0) << "nothing is marked any more";

        // A new row deleted before it was saved.
        w.NewNote();
        Edit(w, 0, TfrmAkteNotizen::colNotiz, QStringLiteral("doch nicht"));
        Table(w).setCurrentCell(0, TfrmAkteNotizen::colNotiz);
        // The question names the ID of the row, which is still -1 here.
        ui.AnswerTaskDialog(100, QStringLiteral("Möchsten Sie die ausgewählte Notiz \"-1\" löschen?"));
        Child<QPushButton>(w, "btLoeschen")->click();
        // The kept note and the blank row from the first part remain; the row just deleted was the
        // third.
        EXPECT_EQ(Table(w).rowCount(), 2);
    });
    // The two entries made at the start are still the only records, so neither new row left a
    // trace.
    ASSERT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Rows().front().id, kept);
    EXPECT_EQ(Rows().back().daten, "Andere");
}

// Saving from the table rewrites text, date and title. Status and reminder date must survive
// although the test edits neither.
TEST_F(NotesWindowTest, EditingANoteInTheTableKeepsItsFollowUpAndReminder) {
    const int id = AddEntry({ids[0], "NOTIZ", "Rueckruf", "Eltern", 1, Day(2024, 1, 5), Day(2024, 4, 1), "Telefonat"});
    WithNotes([&](TfrmAkteNotizen& w) {
        Edit(w, 0, TfrmAkteNotizen::colNotiz, QStringLiteral("Rueckruf erledigt"));
        // An incomplete date is completed on saving: "2023" is stored as 01.01.2023.
        Edit(w, 0, TfrmAkteNotizen::colDatum, QStringLiteral("2023"));
        Child<QPushButton>(w, "btSpeichern")->click();
    });
    const kxtest::PupilFileRow row = RowOf(id);
    EXPECT_EQ(row.daten, "Rueckruf erledigt");
    EXPECT_EQ(row.status, 1);
    EXPECT_EQ(row.datumV, Day(2024, 4, 1));
    EXPECT_EQ(row.datumE, Day(2023, 1, 1)) << "a year alone is its 1 January";
    // The former title "Telefonat" is replaced by the one formed from the category.
    EXPECT_EQ(row.bezeichnung, "Notiz Eltern");
}

TEST_F(NotesWindowTest, TheDatePromptChangesAndSavesTheNotesDate) {
    const int id = AddEntry({ids[0], "NOTIZ", "Termin", "", 1, Day(2024, 1, 5), Day(2024, 4, 1)});
    QString preset;
    WithNotes([&](TfrmAkteNotizen& w) {
        // The date prompt works on the current row, so a row is selected first.
        Table(w).setCurrentCell(0, TfrmAkteNotizen::colNotiz);
        ui.AnswerDialog(
            [&preset](QDialog& d) {
                auto* edit = d.findChild<QLineEdit*>(QStringLiteral("edDatum"));
                // Read before the field is overwritten, to see which date the window put in.
                preset = edit->text();
                edit->setText(QStringLiteral("01.02.2024"));
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmNotizDatum"));
        w.Action("mnuDatum")->trigger();
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colDatum), QStringList({"01.02.2024"}));
        // Unlike an edit in a cell, a date from the prompt needs no click on the save button.
        EXPECT_FALSE(w.TableChanged()) << "saved at once";
        // Cancelled: nothing changes.
        ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); }, QStringLiteral("TfrmNotizDatum"));
        // A double click in the date column is the second way to the prompt. This time it is
        // cancelled, and the date set before has to stay.
        emit Table(w).cellDoubleClicked(0, TfrmAkteNotizen::colDatum);
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colDatum), QStringList({"01.02.2024"}));
    });
    EXPECT_EQ(preset, "05.01.2024");
    const kxtest::PupilFileRow row = RowOf(id);
    EXPECT_EQ(row.datumE, Day(2024, 2, 1));
    // Changing the date must leave the status and the reminder date of the record alone.
    EXPECT_EQ(row.status, 1);
    EXPECT_EQ(row.datumV, Day(2024, 4, 1));
}

// Closes the window twice with the same unsaved edit: answer 101 keeps it open with the edit in
// place, answer 100 saves and closes it.
TEST_F(NotesWindowTest, ClosingWithUnsavedChangesAsksAndCancelKeepsTheEdits) {
    const int id = AddEntry({ids[0], "NOTIZ", "Alt", "", 0, Day(2024, 1, 5)});
    WithNotes([&](TfrmAkteNotizen& w) {
        Edit(w, 0, TfrmAkteNotizen::colNotiz, QStringLiteral("Neu"));
        ui.AnswerTaskDialog(101, QStringLiteral("Möchten Sie die geänderten Notizen speichern?"));
        Child<QPushButton>(w, "btSchliessen")->click();
        EXPECT_EQ(w.result(), 0) << "still open";
        EXPECT_TRUE(w.TableChanged());
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colNotiz), QStringList({"Neu"}));
        // The record is read while the window is still open, to show that the cancelled closing
        // wrote nothing.
        EXPECT_EQ(RowOf(id).daten, "Alt");
        ui.AnswerTaskDialog(100, QStringLiteral("Änderungen speichern?"));
        Child<QPushButton>(w, "btSchliessen")->click();
        // The second click closes the window with Accepted, and the text is stored by then.
        EXPECT_EQ(w.result(), int(QDialog::Accepted));
    });
    EXPECT_EQ(RowOf(id).daten, "Neu");
}

// ---- deleting ------------------------------------------------------------------------------------

TEST_F(NotesWindowTest, DeletingAllNotesLeavesDocumentsScansAndOtherPupils) {
    // Two notes of the first pupil are to go. The letter, the scan and the other pupil's note are
    // there to show that both the type and the pupil limit the deletion.
    AddEntry({ids[0], "NOTIZ", "eins", "", 0, Day(2024, 1, 5)});
    AddEntry({ids[0], "NOTIZ", "zwei", "Eltern", 0, Day(2024, 1, 6)});
    AddEntry({ids[0], "XQT", "Brief", "", 0, Day(2024, 1, 7)});
    AddEntry({ids[0], "TIF", "II*", "", 0, Day(2024, 1, 8)});
    AddEntry({ids[1], "NOTIZ", "Bernd", "", 0, Day(2024, 1, 9)});
    WithNotes([&](TfrmAkteNotizen& w) {
        ui.AnswerTaskDialog(101, QStringLiteral("Möchten Sie alle Notizen zu Anna Adam löschen?"));
        w.Action("mnuAlleLoeschen")->trigger();
        // Checked between the two attempts, so that a deletion despite the cancel is not hidden by
        // the second one.
        EXPECT_EQ(Table(w).rowCount(), 2) << "cancelled";
        ui.AnswerTaskDialog(100, QStringLiteral("Alle Notizen löschen?"));
        w.Action("mnuAlleLoeschen")->trigger();
        EXPECT_EQ(Table(w).rowCount(), 0);
    });
    std::vector<std::string> left;
    // Type and text in one string make a wrongly deleted entry easy to spot in a failure message.
    for (const kxtest::PupilFileRow& r : Rows()) left.push_back(r.typ + " " + r.daten);
    EXPECT_EQ(left, (std::vector<std::string>{"XQT Brief", "TIF II*", "NOTIZ Bernd"}));
}

// ---- filter and pupils -----------------------------------------------------------------------------

TEST_F(NotesWindowTest, TheCategoryFilterIsKeptForTheNextOpening) {
    AddEntry({ids[0], "NOTIZ", "eins", "Eltern", 0, Day(2024, 1, 5)});
    AddEntry({ids[0], "NOTIZ", "zwei", "Schulweg", 0, Day(2024, 1, 6)});
    File().LoadCategories();
    WithNotes([&](TfrmAkteNotizen& w) {
        Choose(Child<QComboBox>(w, "cbKategorie"), QStringLiteral("Schulweg"));
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colNotiz), QStringList({"zwei"}));
    });
    WithNotes([&](TfrmAkteNotizen& w) {
        EXPECT_EQ(Child<QComboBox>(w, "cbKategorie")->currentText(), "Schulweg");
        EXPECT_EQ(Column(w, TfrmAkteNotizen::colNotiz), QStringList({"zwei"}));
        // Takes the filter off again, which brings back both notes and clears the stored choice.
        Choose(Child<QComboBox>(w, "cbKategorie"), QStringLiteral("<alle Kategorien>"));
        EXPECT_EQ(Table(w).rowCount(), 2);
    });
    // "All categories" is kept as an empty text, not as the entry shown in the box.
    EXPECT_EQ(File().CategoryFilter, QString());
}

TEST_F(NotesWindowTest, WithTheSinglePupilFlagTheWindowStaysOnThePupil) {
    // The note belongs to the second pupil, so it would show up in the table if the window moved
    // on by mistake.
    AddEntry({ids[1], "NOTIZ", "Bernds Notiz", "", 0, Day(2024, 1, 5)});
    WithNotes(
        [&](TfrmAkteNotizen& w) {
            // isVisibleTo asks whether a button would show if the window did, so the check holds
            // even while the window itself is not on screen.
            for (const char* name : {"btVorheriger", "btNaechster", "btSuchen"})
                EXPECT_FALSE(Child<QPushButton>(w, name)->isVisibleTo(&w)) << name;
            // Called directly, past the hidden buttons: the methods themselves must refuse to
            // leave the pupil.
            w.NextPupil();
            w.SearchPupil();
            EXPECT_EQ(w.PupilId(), ids[0]);
            EXPECT_EQ(Table(w).rowCount(), 0);
        },
        true);
    // The current record of the pupil table has not moved either.
    EXPECT_EQ(dm->tbDaten.FieldByName("ID").AsInteger(), ids[0]);
    // Without the flag the next pupil is one click away.
    WithNotes(
        [&](TfrmAkteNotizen& w) {
            EXPECT_FALSE(Child<QPushButton>(w, "btVorheriger")->isVisibleTo(&w)) << "at the first pupil";
            ASSERT_TRUE(Child<QPushButton>(w, "btNaechster")->isVisibleTo(&w));
            // Moving on changes the pupil, reloads the notes and updates the buttons, so the next
            // button disappears at the last pupil.
            Child<QPushButton>(w, "btNaechster")->click();
            EXPECT_EQ(w.PupilId(), ids[1]);
            EXPECT_EQ(Column(w, TfrmAkteNotizen::colNotiz), QStringList({"Bernds Notiz"}));
            EXPECT_FALSE(Child<QPushButton>(w, "btNaechster")->isVisibleTo(&w)) << "at the last pupil";
        },
        false);
}

// ---- export and reports -------------------------------------------------------------------------------

TEST_F(NotesWindowTest, AllNotesAsAnXlsSheetReadByXlrd) {
    // Longer than the 255 characters that a text cell can hold in old XLS versions, so a cut would
    // be noticed.
    const QString longText = QString(QStringLiteral("Lang ")).repeated(80);  // 400 characters
    AddEntry({ids[0], "NOTIZ", longText.toStdString(), "Eltern", 0, Day(2024, 1, 5)});
    AddEntry({ids[0], "NOTIZ", "kurz", "", 0, Day(2024, 2, 5)});
    const QString xls = temp.FilePath(QStringLiteral("Notizen Adam Anna.xls"));
    WithNotes([&](TfrmAkteNotizen& w) {
        ui.AnswerSaveFile(xls);
        w.Action("mnuExcel")->trigger();
    });
    const kx::UiCall save = ui.CallsOf(kx::UiCallKind::SaveFile).front();
    // The dialog has to propose a name made of "Notizen", surname and first name; the folder in
    // front of it may vary.
    EXPECT_TRUE(save.folder.endsWith(QStringLiteral("/Notizen Adam Anna.xls"))) << save.folder.toStdString();
    EXPECT_EQ(save.caption, "Notizen speichern unter...");
    const QJsonObject sheet = kxtest::XlrdSheet(xls, QStringLiteral("Notizen"));
    const QJsonArray rows = sheet.value(QStringLiteral("cells")).toArray();
    // One heading row and the two notes.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(kxtest::JsonTexts(rows[0]), QStringList({"Nr.", "Datum", "Notiz", "Kategorie"}));
    // The first column is skipped because its number is not fixed. The note without a category has
    // an empty last cell.
    EXPECT_EQ(kxtest::JsonTexts(rows[1]).mid(1), QStringList({"05.02.2024", "kurz", ""}));
    EXPECT_EQ(kxtest::JsonTexts(rows[2])[2], longText);
    // The text ends with a blank: 80 times the five characters of "Lang " make 400, so a trimmed
    // cell would have 399.
    EXPECT_EQ(kxtest::JsonTexts(rows[2])[2].size(), 400);
}

TEST_F(NotesWindowTest, TheSingleNoteAndTheListOfNotesPrintAsPdf) {
    AddEntry({ids[0], "NOTIZ", "Mutter rief wegen Klassenfahrt an", "Eltern", 0, Day(2024, 1, 5), 0, "Notiz Eltern"});
    AddEntry({ids[0], "NOTIZ", "Fahrrad im Schulhof", "Schulweg", 0, Day(2024, 2, 5), 0, "Notiz Schulweg"});
    AddEntry({ids[1], "NOTIZ", "Bernds Sache", "", 0, Day(2024, 2, 6)});
    QString single, list;
    WithNotes([&](TfrmAkteNotizen& w) {
        // Row 1 is the older note of 05.01., since the table begins with the newest.
        Table(w).setCurrentCell(1, TfrmAkteNotizen::colNotiz);
        single = AnswerPreviewAsPdf(QStringLiteral("notiz.pdf"));
        w.Action("mnuDruckenNotiz")->trigger();
        // Each preview gets its own answer and file, registered right before its menu action, so
        // the two reports cannot overwrite each other.
        list = AnswerPreviewAsPdf(QStringLiteral("liste.pdf"));
        w.Action("mnuDruckenListe")->trigger();
    });
    const QString one = PdfText(single);
    EXPECT_TRUE(one.contains(QStringLiteral("Akteneintrag-Nr. "))) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral("Mutter rief wegen Klassenfahrt an"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral("Adam, Anna"))) << one.toStdString();
    // The single report must contain the selected note alone, although the table shows two.
    EXPECT_FALSE(one.contains(QStringLiteral("Fahrrad")));
    const QString all = PdfText(list);
    EXPECT_TRUE(all.contains(QStringLiteral("Notizen"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Fahrrad im Schulhof"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Mutter rief wegen Klassenfahrt an")));
    EXPECT_FALSE(all.contains(QStringLiteral("Bernds Sache")));
    // Compares where the words stand in the text: the note of 05.02. has to come before the one of
    // 05.01.
    EXPECT_LT(all.indexOf(QStringLiteral("Fahrrad")), all.indexOf(QStringLiteral("Mutter"))) << "newest first";
}

TEST_F(NotesWindowTest, HelpShowsTheInformationText) {
    QString caption;
    WithNotes([&](TfrmAkteNotizen& w) {
        // The help window opens on top of the notes window, so its answer is registered from
        // inside the action.
        ui.AnswerDialog(
            [&caption](QDialog& d) {
                caption = d.windowTitle();
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmQVRTFMessageWP"));
        Child<QPushButton>(w, "btHilfe")->click();
    });
    // Checks just the end of the caption, so the part before it may change without breaking the
    // test.
    EXPECT_TRUE(caption.endsWith(QStringLiteral(" Hilfe"))) << caption.toStdString();
}

}  // namespace notes_window_test
}  // namespace

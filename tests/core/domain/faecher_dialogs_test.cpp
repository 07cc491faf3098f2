// The dialogs of the code lists: the check-list over a TQVFaecher (list
// order, single choice, "{EMPTY}", cancel) and the editor (trimmed codes and
// texts, the first of a repeated code kept, empty codes dropped, saved to
// the INI file on OK, untouched on cancel, "Tabelle drucken").
#include <QFile>

#include "core/domain/frm_faecherliste_bearbeiten.h"
#include "core/seams/grid_print.h"
#include "core/seams/seam_calls.h"
#include "core/dialogs_fixture.h"
#include "platform/settings/ini_file.h"

namespace {
namespace faecher_dialogs_test {

// Gives the tests three subjects in a known order, a text form for comparing a list, and a
// scripted user for the chooser. Setting up and closing the settings store stays with
// DialogsFixture.
class FaecherDialogsTest : public kxtest::DialogsFixture {
protected:
    // The codes go in as DE, MA, EN, which is not alphabetical. An expected "DE,MA,EN" therefore
    // shows list order and not a sort.
    static kx::TQVFaecher& Subjects(kx::TQVFaecher& list) {
        list.Add("DE", "Deutsch");
        list.Add("MA", "Mathematik");
        list.Add("EN", "Englisch");
        return list;
    }
    static QStringList Codes(const kx::TQVFaecher& list) {
        QStringList pairs;
        for (int i = 0; i < list.Count(); ++i) pairs << list.Item(i).Kuerzel + "=" + list.Item(i).Name;
        return pairs;
    }
    // Builds an answer that presses an optional button by its object name, then btOK, and hands
    // back the dialog's result. The lambda keeps the pointer and not the text, so the name must
    // live until the dialog has run; string literals do. A misspelt name makes Child throw.
    static std::function<int(QDialog&)> ClickOk(const char* first = nullptr) {
        return [first](QDialog& d) {
            if (first != nullptr) Child<QPushButton>(d, first).click();
            Child<QPushButton>(d, "btOK").click();
            return d.result();
        };
    }
};

TEST_F(FaecherDialogsTest, ChooserAnswersInListOrder) {
    kx::TQVFaecher list("F-PF");
    Subjects(list);
    struct Case {
        const char* current;
        bool single;
        const char* button;
        const char* expected;
    };
    // The order of the codes handed in does not count: "MA,DE" comes back as "DE,MA". With single
    // choice the same text gives just "DE", the first ticked row in list order. If nothing is
    // ticked on OK the answer is an empty text, as long as the list itself has entries.
    const Case cases[] = {
        {"MA,DE", false, nullptr, "DE,MA"},
        {"MA,DE", true, nullptr, "DE"},
        {"EN", false, "btAuswahlAlle", "DE,MA,EN"},
        {"EN,MA", false, "btAuswahlKeiner", ""},
        {"de", false, nullptr, ""},  // codes compare with case
    };
    for (const Case& c : cases) {
        // The answer has to be in place before SelectFromList, which runs the dialog and returns
        // after it has closed.
        ui.AnswerDialog(ClickOk(c.button), "Auswahl ankreuzen und ENTER drücken");
        EXPECT_EQ(kx::TQVFaecher::SelectFromList(list, c.current, c.single), c.expected) << c.current;
    }
    // Cancel gives the text handed in; an empty list "{EMPTY}" on OK.
    ui.AnswerDialog([](QDialog& d) {
        // The ticks are cleared before Escape, so an answer built from the grid would be empty. XX
        // is not in the list and still comes back: on cancel the text is not filtered either.
        Child<QPushButton>(d, "btAuswahlKeiner").click();
        Press(d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_EQ(kx::TQVFaecher::SelectFromList(list, "MA,XX", false), "MA,XX");
    kx::TQVFaecher empty("F-AG");
    ui.AnswerDialog(ClickOk());
    EXPECT_EQ(kx::TQVFaecher::SelectFromList(empty, "MA", false), "{EMPTY}");
}

TEST_F(FaecherDialogsTest, SingleChoiceDisablesAllAndDoubleClickConfirmsOneRow) {
    kx::TQVFaecher list("F-FU");
    Subjects(list);
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_FALSE(Child<QPushButton>(d, "btAuswahlAlle").isEnabled());
        auto& sg = Child<QTableWidget>(d, "sg");
        // Single choice does not thin out what was handed in: DE and MA both open ticked.
        EXPECT_TRUE(Checked(sg, 0));
        EXPECT_TRUE(Checked(sg, 1));
        // The signal is emitted directly for row 2, which is EN. The double click leaves that row
        // as the sole choice and also confirms, so btOK is not pressed here.
        emit sg.cellDoubleClicked(2, 1);
        EXPECT_FALSE(Checked(sg, 0));
        EXPECT_FALSE(Checked(sg, 1));
        return d.result();
    });
    EXPECT_EQ(kx::TQVFaecher::SelectFromList(list, "DE,MA", true), "EN");
}

TEST_F(FaecherDialogsTest, EditorKeepsTheFirstDuplicateTrimsAndSaves) {
    const QString ini = temp.FilePath("faecher.ini");
    kx::TQVFaecher list("Fehlzeiten-Grund");
    list.SetIniFile(ini);
    Subjects(list);
    ui.AnswerDialog(
        [](QDialog& d) {
            auto& grid = Child<QTableWidget>(d, "sgDaten");
            EXPECT_EQ(grid.rowCount(), 3);
            EXPECT_EQ(Cell(grid, 1, 1), "MA");
            // Row 2 held EN and becomes a second DE. On OK the DE of row 0 wins, so both EN and
            // "Deutsch 2" are gone from the result.
            SetCell(grid, 2, 1, "DE");          // a second DE
            SetCell(grid, 2, 2, "Deutsch 2");
            grid.setCurrentCell(2, 1);
            Child<QPushButton>(d, "btAdd").click();
            SetCell(grid, 3, 1, "  KU ");
            SetCell(grid, 3, 2, " Kunst  ");
            Child<QPushButton>(d, "btAdd").click();
            // This row has a text but no code, and is dropped on OK.
            SetCell(grid, 4, 2, "ohne Kuerzel");
            Child<QPushButton>(d, "btnOK").click();
            return d.result();
        },
        " Gründe");
    EXPECT_TRUE(list.EditList("Gründe"));
    EXPECT_EQ(Codes(list), (QStringList{"DE=Deutsch", "MA=Mathematik", "KU=Kunst"}));
    // One beep for the whole edit, although both a repeated code and an empty one were entered.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Beep).size(), 1u);
    // Saved to the list's section of its INI file.
    EXPECT_EQ(kx::IniFile(ini).SectionLines("Fehlzeiten-Grund"),
              (QStringList{"DE=Deutsch", "MA=Mathematik", "KU=Kunst"}));
}

TEST_F(FaecherDialogsTest, EditorCancelLeavesListAndFileAlone) {
    const QString ini = temp.FilePath("faecher.ini");
    kx::TQVFaecher list("F-WF");
    list.SetIniFile(ini);
    Subjects(list);
    ui.AnswerDialog([](QDialog& d) {
        auto& grid = Child<QTableWidget>(d, "sgDaten");
        grid.setCurrentCell(0, 1);
        // Deleting takes the row out of the grid at once, while the list keeps its three entries
        // until OK.
        Child<QPushButton>(d, "btDelete").click();
        EXPECT_EQ(grid.rowCount(), 2);
        Child<QPushButton>(d, "btnCancel").click();
        return d.result();
    });
    EXPECT_FALSE(list.EditList("Wahlfächer"));
    EXPECT_EQ(Codes(list), (QStringList{"DE=Deutsch", "MA=Mathematik", "EN=Englisch"}));
    // The INI file did not exist before, so its absence shows that cancel writes nothing.
    EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(FaecherDialogsTest, DeletingTheLastRowEmptiesItAndPrintingHandsOverTheTable) {
    kx::TQVFaecher list("F-AG");
    list.Add("AG1", "Chor");
    kx::TfrmFaecherlisteBearbeiten form;
    // The form works on the caller's list through a pointer, and Fill comes after it is set. The
    // list is declared before the form and so outlives it.
    form.List = &list;
    form.Fill("AGs");
    auto& grid = Child<QTableWidget>(form, "sgDaten");
    grid.setCurrentCell(0, 1);
    form.DeleteRow();
    // The grid does not shrink to zero rows: the last one is blanked and stays, ready to be typed
    // into.
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(Cell(grid, 0, 1), "");
    SetCell(grid, 0, 1, "AG2");
    SetCell(grid, 0, 2, "Theater");

    // Keeps a copy of the print job, so that it can be examined after printing has returned.
    struct Printer : kx::GridPrinter {
        void PrintGrid(const kx::GridPrintJob& job) override { jobs.push_back(job); }
        std::vector<kx::GridPrintJob> jobs;
    } printer;
    // The former printer is put back right after the print. The local one must not stay registered
    // past its life, and the last part of the test needs the state without it.
    kx::GridPrinter* previous = kx::SetGridPrinter(&printer);
    form.findChild<QAction*>("actTabelleDrucken")->trigger();
    kx::SetGridPrinter(previous);
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0].jobName, "Datentabelle");
    EXPECT_EQ(printer.jobs[0].title, "Schuldaten");
    ASSERT_EQ(printer.jobs[0].rows.size(), 1u);
    // The job shows what stands in the grid, with the blank leading column, although OK was not
    // pressed for AG2.
    EXPECT_EQ(printer.jobs[0].rows[0], (QStringList{"", "AG2", "Theater"}));

    // Without a printer: the notice, and the call is recorded.
    kx::ClearSeamCalls();
    ui.AnswerMessage(kx::mrOk, "noch nicht");
    form.PrintTable();
    ASSERT_EQ(kx::SeamCalls().size(), 1u);
    EXPECT_EQ(kx::SeamCalls()[0].function, "PrintGrid");
}

}  // namespace faecher_dialogs_test
}  // namespace

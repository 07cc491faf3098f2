// The selection-list dialogs over the settings table: the chooser (rows in
// list order, preselection, single and multiple choice, "{EMPTY}" for an
// empty list, the old list on cancel) and the editor (saving replaces the
// category with the non-empty codes numbered by grid row, "Schließen" and
// Escape confirm, closing otherwise saves nothing, "Komplette Liste löschen",
// "Liste drucken" saving first), reached through TQVOptions.
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>

#include "core/settings/frm_dlg_auswahldaten_kx_db_edit.h"
#include "core/settings/frm_dlg_auswahldaten_kx_db_select.h"
#include "core/settings/selection_list_dialogs.h"
#include "core/dialogs_fixture.h"

namespace {
namespace selection_list_dialogs_test {

using kxtest::ListRow;

class SelectionListDialogsTest : public kxtest::DialogsFixture {
protected:
    void SetUp() override {
        DialogsFixture::SetUp();
        previousDialogs = kx::SetSelectionListDialogs(&dialogs);
    }
    void TearDown() override {
        kx::SetSelectionListDialogs(previousDialogs);
        DialogsFixture::TearDown();
    }
    // Nationalities whose list order differs from code order.
    void AddStaaten() {
        AddListRows("STAAT", {{"TR", "Tuerkei", 1, 0}, {"D", "Deutschland", 2, 0}, {"PL", "Polen", 3, 0}});
    }

    kx::KxDbSelectionListDialogs dialogs;
    kx::SelectionListDialogs* previousDialogs = nullptr;
};

// ---- chooser ------------------------------------------------------------------

TEST_F(SelectionListDialogsTest, EmptyCategoryAnswersEmptyMarkerOnOkAndOldListOnEscape) {
    ui.AnswerDialog([](QDialog& d) {
        // No rows: "alle" and "kein" are not offered.
        EXPECT_EQ(Child<QTableWidget>(d, "sg").rowCount(), 0);
        EXPECT_TRUE(Child<QPushButton>(d, "btAuswahlAlle").isHidden());
        EXPECT_TRUE(Child<QPushButton>(d, "btAuswahlKeiner").isHidden());
        Child<QPushButton>(d, "btOK").click();
        return d.result();
    });
    EXPECT_EQ(kx::QVOptions().SelectFromList("LEER", "A,B", true), "{EMPTY}");

    ui.AnswerDialog([](QDialog& d) {
        Press(d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_EQ(kx::QVOptions().SelectFromList("LEER", "A,B", true), "A,B");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(SelectionListDialogsTest, SingleChoiceReturnsTheFirstCheckedCodeInGridOrder) {
    AddStaaten();
    ui.AnswerDialog(
        [](QDialog& d) {
            auto& sg = Child<QTableWidget>(d, "sg");
            EXPECT_EQ(Cell(sg, 0, 1), "TR");
            // Both preselected codes are checked; the row of the last item
            // (TR) is current.
            EXPECT_TRUE(Checked(sg, 0));
            EXPECT_TRUE(Checked(sg, 1));
            EXPECT_FALSE(Checked(sg, 2));
            EXPECT_EQ(sg.currentRow(), 0);
            EXPECT_FALSE(Child<QPushButton>(d, "btAuswahlAlle").isEnabled());
            Child<QPushButton>(d, "btOK").click();
            return d.result();
        },
        "Auswahl STAAT  (Ankreuzen u. ENTER drücken)");
    EXPECT_EQ(kx::QVOptions().SelectFromList("STAAT", "D,TR", false), "TR");
}

TEST_F(SelectionListDialogsTest, SingleChoiceClickLeavesOnlyTheClickedRowChecked) {
    AddStaaten();
    ui.AnswerDialog([](QDialog& d) {
        auto& sg = Child<QTableWidget>(d, "sg");
        Tick(sg, 2);
        EXPECT_FALSE(Checked(sg, 0));
        EXPECT_FALSE(Checked(sg, 1));
        EXPECT_TRUE(Checked(sg, 2));
        Child<QPushButton>(d, "btOK").click();
        return d.result();
    });
    EXPECT_EQ(kx::QVOptions().SelectFromList("STAAT", "D,TR", false), "PL");

    // A double click checks the row alone and confirms.
    ui.AnswerDialog([](QDialog& d) {
        emit Child<QTableWidget>(d, "sg").cellDoubleClicked(1, 2);
        return d.result();
    });
    EXPECT_EQ(kx::QVOptions().SelectFromList("STAAT", "TR,PL", false), "D");
}

TEST_F(SelectionListDialogsTest, MultipleChoiceAnswersInListOrder) {
    AddStaaten();
    struct Case {
        const char* current;
        const char* button;  // clicked before OK, or nullptr
        const char* expected;
    };
    const Case cases[] = {
        {"PL,TR", nullptr, "TR,PL"},        // list order, not the order given
        {"D,XX", nullptr, "D"},             // unknown codes are ignored
        {"", "btAuswahlAlle", "TR,D,PL"},   // "alle"
        {"TR,D", "btAuswahlKeiner", ""},    // "kein"
    };
    for (const Case& c : cases) {
        ui.AnswerDialog([&c](QDialog& d) {
            if (c.button != nullptr) Child<QPushButton>(d, c.button).click();
            Child<QPushButton>(d, "btOK").click();
            return d.result();
        });
        EXPECT_EQ(kx::QVOptions().SelectFromList("STAAT", c.current, true), c.expected) << c.current;
    }
}

TEST_F(SelectionListDialogsTest, EnterConfirmsAndCheckedRowsAreMarked) {
    AddStaaten();
    ui.AnswerDialog([](QDialog& d) {
        d.show();
        auto& sg = Child<QTableWidget>(d, "sg");
        Tick(sg, 2);
        EXPECT_EQ(sg.item(2, 1)->background().color(), QColor(Qt::yellow));
        EXPECT_TRUE(sg.item(2, 2)->font().bold());
        EXPECT_FALSE(sg.item(0, 1)->font().bold());
        Press(sg, Qt::Key_Return);
        d.hide();
        return d.result();
    });
    EXPECT_EQ(kx::QVOptions().SelectFromList("STAAT", "", true), "PL");
}

TEST_F(SelectionListDialogsTest, CategoryWithQuoteIsReadAsText) {
    AddListRows("O'LISTE", {{"A", "Eins", 1, 0}});
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(Child<QTableWidget>(d, "sg").rowCount(), 1);
        Child<QPushButton>(d, "btAuswahlAlle").click();
        Child<QPushButton>(d, "btOK").click();
        return d.result();
    });
    EXPECT_EQ(kx::QVOptions().SelectFromList("O'LISTE", "", true), "A");
}

// ---- editor -----------------------------------------------------------------------

TEST_F(SelectionListDialogsTest, SavedListDropsEmptyCodesAndKeepsGridRowsAsNr) {
    AddListRows("KURS", {{"A", "A-Kurs", 1, 4}, {"B", "B-Kurs", 2, 0}});
    ui.AnswerDialog([](QDialog& d) {
        auto& grid = Child<QTableWidget>(d, "sgDaten");
        auto& save = Child<QPushButton>(d, "btSpeichern");
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_FALSE(save.isEnabled());
        // "+" below the first row: an empty row second, given only a text;
        // "+" below B (now third): a fourth row for C.
        grid.setCurrentCell(0, 1);
        Child<QPushButton>(d, "btAdd").click();
        EXPECT_TRUE(save.isEnabled());
        SetCell(grid, 1, 2, "nur Text");
        grid.setCurrentCell(2, 1);
        Child<QPushButton>(d, "btAdd").click();
        SetCell(grid, 3, 1, "C");
        SetCell(grid, 3, 2, "C-Kurs");
        Child<QPushButton>(d, "btSchliessen").click();
        return d.result();
    });
    kx::QVOptions().EditList("KURS", "Fachleistungskurse");
    // The row without a code is dropped; Nr keeps the grid positions.
    const std::vector<ListRow> expected = {{"A", "A-Kurs", 1, 0}, {"B", "B-Kurs", 3, 0}, {"C", "C-Kurs", 4, 0}};
    EXPECT_EQ(StoredRows("KURS"), expected);
}

TEST_F(SelectionListDialogsTest, ClosingTheWindowSavesNothingEscapeSaves) {
    AddListRows("KURS", {{"A", "A-Kurs", 1, 0}});
    ui.AnswerDialog([](QDialog& d) {
        SetCell(Child<QTableWidget>(d, "sgDaten"), 0, 2, "geändert");
        d.reject();  // the window's close box
        return d.result();
    });
    kx::QVOptions().EditList("KURS", "Kurse");
    EXPECT_EQ(StoredRows("KURS"), (std::vector<ListRow>{{"A", "A-Kurs", 1, 0}}));

    ui.AnswerDialog([](QDialog& d) {
        SetCell(Child<QTableWidget>(d, "sgDaten"), 0, 2, "Grundkurs");
        Press(d, Qt::Key_Escape);
        return d.result();
    });
    kx::TfrmDLGAuswahldatenKxDbEdit form;
    EXPECT_TRUE(form.Execute("KURS", "Kurse"));
    EXPECT_EQ(StoredRows("KURS"), (std::vector<ListRow>{{"A", "Grundkurs", 1, 0}}));
}

TEST_F(SelectionListDialogsTest, DeletingTheWholeListLeavesTheCategoryEmpty) {
    AddListRows("KURS", {{"A", "A-Kurs", 1, 0}, {"B", "B-Kurs", 2, 0}});
    AddListRows("PROFIL", {{"P", "Profil", 1, 0}});
    ui.AnswerDialog([this](QDialog& d) {
        auto& grid = Child<QTableWidget>(d, "sgDaten");
        // Refused first: the grid stays.
        ui.AnswerConfirm(false, "Möchten Sie die komplette Liste löschen?");
        d.findChild<QAction*>("actListeLoeschen")->trigger();
        EXPECT_EQ(grid.rowCount(), 2);
        ui.AnswerConfirm(true, "Auswahldaten");
        d.findChild<QAction*>("actListeLoeschen")->trigger();
        EXPECT_EQ(grid.rowCount(), 1);
        EXPECT_EQ(Cell(grid, 0, 1), "");
        // Nothing is gone before the list is saved.
        EXPECT_EQ(StoredRows("KURS").size(), 2u);
        Child<QPushButton>(d, "btSchliessen").click();
        return d.result();
    });
    kx::QVOptions().EditList("KURS", "Kurse");
    EXPECT_TRUE(StoredRows("KURS").empty());
    EXPECT_EQ(StoredRows("PROFIL").size(), 1u);
}

TEST_F(SelectionListDialogsTest, PrintingSavesAnUnchangedListFirst) {
    // Stored with gaps in Nr and statistics keys: the save renumbers the
    // rows by grid position and empties the columns the editor does not
    // show.
    AddListRows("RELIGION", {{"EV", "evangelisch", 5, 11}, {"RK", "katholisch", 9, 12}});
    ui.AnswerDialog([](QDialog& d) {
        d.findChild<QAction*>("actListeDrucken")->trigger();
        EXPECT_FALSE(Child<QPushButton>(d, "btSpeichern").isEnabled());
        d.reject();
        return d.result();
    });
    kx::QVOptions().EditList("RELIGION", "Religionen");
    const std::vector<ListRow> expected = {{"EV", "evangelisch", 1, 0}, {"RK", "katholisch", 2, 0}};
    EXPECT_EQ(StoredRows("RELIGION"), expected);
    ASSERT_EQ(reports.shown.size(), 1u);
    EXPECT_EQ(reports.shown[0], (QStringList{"RELIGION/evangelisch", "RELIGION/katholisch"}));
}

TEST_F(SelectionListDialogsTest, RowEditingSortingAndTheLastRow) {
    kx::TfrmDLGAuswahldatenKxDbEdit form;
    form.Fill("LEHRER", "Klassenlehrer");
    auto& grid = Child<QTableWidget>(form, "sgDaten");
    // An empty list still shows one data row; "-" on it empties it.
    ASSERT_EQ(grid.rowCount(), 1);
    SetCell(grid, 0, 1, "X");
    grid.setCurrentCell(0, 1);
    form.DeleteRow();
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(Cell(grid, 0, 1), "");

    SetCell(grid, 0, 1, "MUE");
    SetCell(grid, 0, 2, "Zander");
    form.AddRow();
    SetCell(grid, 1, 1, "ABE");
    SetCell(grid, 1, 2, "Yilmaz");
    form.AddRow();
    SetCell(grid, 2, 1, "KLE");
    SetCell(grid, 2, 2, "Albers");
    form.findChild<QAction*>("actSortKuerzel")->trigger();
    EXPECT_EQ(form.Rows()[0][0], "ABE");
    EXPECT_EQ(form.Rows()[2][0], "MUE");
    form.findChild<QAction*>("actSortBezeichnung")->trigger();
    EXPECT_EQ(form.Rows()[0][1], "Albers");
    EXPECT_EQ(form.Rows()[2][1], "Zander");
    grid.setCurrentCell(0, 1);
    form.DeleteRow();
    EXPECT_EQ(form.Rows().size(), 2u);
    EXPECT_EQ(form.Rows()[0][0], "ABE");
    EXPECT_TRUE(form.Modified());
    form.SaveList();
    EXPECT_FALSE(form.Modified());
    EXPECT_EQ(StoredRows("LEHRER"), (std::vector<ListRow>{{"ABE", "Yilmaz", 1, 0}, {"MUE", "Zander", 2, 0}}));
}

TEST_F(SelectionListDialogsTest, MovedRowsAreSavedInTheOrderShown) {
    AddListRows("BETREUER", {{"A", "Anna", 1, 0}, {"B", "Bert", 2, 0}, {"C", "Carl", 3, 0}});
    kx::TfrmDLGAuswahldatenKxDbEdit form;
    form.Fill("BETREUER", "Betreuer");
    auto& grid = Child<QTableWidget>(form, "sgDaten");
    grid.verticalHeader()->moveSection(2, 0);
    EXPECT_TRUE(form.Modified());
    QCoreApplication::processEvents();
    form.SaveList();
    EXPECT_EQ(StoredRows("BETREUER"),
              (std::vector<ListRow>{{"C", "Carl", 1, 0}, {"A", "Anna", 2, 0}, {"B", "Bert", 3, 0}}));
}

}  // namespace selection_list_dialogs_test
}  // namespace

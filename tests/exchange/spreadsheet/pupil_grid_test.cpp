// The pupil entry grid: typing rules through the grid's own editor, paste
// and copy through the Qt clipboard, the menu's functions, XLS save and
// read, and "Übernehmen" into the open school with its protocol.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "exchange/exchange_file/pupil_import.h"
#include "exchange/spreadsheet/frm_import_schueler_tabelle.h"
#include "exchange/spreadsheet/pupil_grid.h"
#include "platform/xls/xls_workbook.h"
#include "spreadsheet_fixture.h"

using kx::TfrmImportSchuelerTabelle;
using kxtest::Day;
using kxtest::JsonTexts;
using kxtest::XlrdSheet;

namespace {
namespace pupil_grid_test {

// Each test works by queueing first and acting second: answers for the questions and dialogs go
// into ui, then a key, click or menu action runs the code, which takes the answers while it is
// still running. When the action returns, everything can be checked at once. PendingAnswers() at 0
// shows that each queued question was really asked. An answer queued after the action would come
// too late.
class PupilGridTest : public kxtest::SpreadsheetFixture {
protected:
    // The form was built on *dm, so it has to go before the base class takes its own things down.
    // The fault hook is reached without an object and outlives a test; left set, it would throw in
    // the next test that takes rows over.
    void TearDown() override {
        form.reset();
        kx::TPupilImport::FaultBeforeStore() = nullptr;
        SpreadsheetFixture::TearDown();
    }

    // The form is built on first use, so a derived SetUp() can open a school before it exists.
    // After form.reset() the next call builds a new one with an empty grid, which the XLS round
    // trip relies on. It is shown because focus and key events are meant for visible widgets.
    TfrmImportSchuelerTabelle& Form() {
        if (!form) {
            form = std::make_unique<TfrmImportSchuelerTabelle>(*dm);
            form->show();
        }
        return *form;
    }
    // The grid belongs to the form, so a reference from here is void after form.reset() and has to
    // be fetched again.
    QTableWidget& Grid() { return *Form().findChild<QTableWidget*>(QStringLiteral("SG")); }

    // Types into the cell through the grid's editor and leaves it with
    // Enter.
    void Type(int row, int column, const QString& text) {
        QTableWidget& grid = Grid();
        const QModelIndex index = grid.model()->index(row, column);
        grid.setCurrentCell(row, column);
        // edit() opens the delegate's editor and indexWidget() returns the open one. If the cell
        // refuses to be edited there is none, and the assertion ends this helper, though not the
        // calling test.
        grid.edit(index);
        auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(index));
        ASSERT_NE(editor, nullptr) << row << "/" << column;
        // The text is set in one go, not key by key. Only Enter is a real key event, so committing
        // the value and moving on run as they do for a user.
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Qt disposes of a closed editor with deleteLater(), which waits for the event loop. No
        // loop runs here, so the deletion is forced; otherwise old editors would pile up beside
        // the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString Cell(int row, int column) { return Form().CellText(row, column); }

    // trigger() returns after the connected code has run, so the answers an action needs must be
    // queued before this call, and its result can be checked right after it.
    void Menu(const char* action) {
        QAction* a = Form().findChild<QMenu*>(QStringLiteral("pmnuSG"))->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    void Click(const char* button) { Form().findChild<QPushButton*>(QString::fromLatin1(button))->click(); }

    // Writes from column 0 to the right without opening an editor, so neither Enter nor the
    // carrying of the class comes into play. Cells beyond the end of the list keep what they had.
    void FillRow(int row, const QStringList& cells) {
        for (int c = 0; c < cells.size(); ++c) Form().SetCellText(row, c, cells[c]);
    }

    // "Übernehmen" answered with 100; the result dialog's message and
    // protocol.
    std::pair<QString, QStringList> TakeOver() {
        std::pair<QString, QStringList> shown;
        // Two windows follow one another during the single click below: the question, then the
        // result dialog. Both answers are therefore queued before the click.
        ui.AnswerTaskDialog(100, QStringLiteral("Schülerdaten übernehmen?"));
        ui.AnswerDialog(
            [&shown](QDialog& d) {
                // The dialog is read inside the callback, while it is open. Capturing shown by
                // reference is sound because the click returns before this method does.
                shown.first = d.findChild<QLabel*>(QStringLiteral("lbMeldung"))->text();
                auto* list = d.findChild<QListWidget*>(QStringLiteral("lbProtokoll"));
                for (int i = 0; i < list->count(); ++i) shown.second << list->item(i)->text();
                return static_cast<int>(QDialog::Accepted);
            },
            QStringLiteral("TfrmImportMessage"));
        Click("btnOK");
        // A take-over that stops early would leave the result dialog's answer in the queue and
        // fail here, instead of only returning empty texts.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        return shown;
    }

    std::unique_ptr<TfrmImportSchuelerTabelle> form;
};

TEST_F(PupilGridTest, GridHasItsColumnsRowsCaptionsAndMenu) {
    QTableWidget& grid = Grid();
    EXPECT_EQ(grid.columnCount(), 17);
    EXPECT_EQ(grid.rowCount() + 1, 500);  // the caption row is the header
    // Captions() keeps the line break as <br>, while the header item below shows the same kind of
    // caption with a newline. Both forms have to be kept in step.
    EXPECT_EQ(Form().Captions()[5], QStringLiteral("Geschlecht *<br>(m oder w)"));
    EXPECT_EQ(grid.horizontalHeaderItem(6)->text(), QStringLiteral("Geburtsdatum *\n(TT.MM.JJJJ)"));
    QStringList entries;
    for (QAction* a : Form().GridMenu().actions()) entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Klasse des 1. Schülers für alle eintragen", "Daten aus Zwischenablage einfügen",
                                    "Daten in Zwischenablage kopieren", "-", "Excel-Tabelle speichern...",
                                    "Excel-Tabelle einlesen..."}));
    // The centred columns are 0, 1, 2, 5, 8, 9 and 10; column 7, for example, must answer false.
    // Naming the column in the output tells which one differs.
    for (int c = 0; c < 17; ++c)
        EXPECT_EQ(kx::PupilGridColumnCentred(c), c <= 2 || c == 5 || (c >= 8 && c <= 10)) << c;
}

TEST_F(PupilGridTest, ExecuteShowsTheTwoLineCaptionsInATallCaptionRow) {
    // The checks sit in the callback because Execute() does not return before the dialog is
    // closed. The two-line header texts need the minimum height tested here.
    ui.AnswerDialog(
        [](QDialog& d) {
            auto* grid = d.findChild<QTableWidget*>(QStringLiteral("SG"));
            EXPECT_GE(grid->horizontalHeader()->minimumHeight(), 50);
            EXPECT_EQ(grid->horizontalHeaderItem(5)->text(), QStringLiteral("Geschlecht *\n(m oder w)"));
            EXPECT_EQ(d.windowTitle(), QStringLiteral(" Schülerdaten aus Tabelle einfügen"));
            return static_cast<int>(QDialog::Accepted);
        },
        QStringLiteral("TfrmImportSchuelerTabelle"));
    Form().Execute();
    // Without this the test could pass with no dialog shown, since the expectations in the
    // callback would never have run.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(PupilGridTest, TypedCellsFollowTheRulesOfTheirColumn) {
    struct Case {
        int column;
        QString typed;
        QString kept;
    };
    // Column 5 reduces an entry to M or W: "männlich" and "Junge" give M, and even "x" ends as W.
    // Column 6 completes dates: "1203" is day and month and gets the year 2024, "150610" has a
    // two-digit year and becomes 2010, and commas count as dots. "abc" is no date and leaves the
    // cell empty. Column 7 takes the text as typed.
    const Case cases[] = {
        {5, "w", "W"},          {5, "männlich", "M"}, {5, "Junge", "M"},  {5, "x", "W"},
        {5, "m", "M"},          {6, "1203", "12.03.2024"}, {6, "01,02,2015", "01.02.2015"},
        {6, "150610", "15.06.2010"}, {6, "abc", ""},   {7, "Hannover", "Hannover"},
    };
    int row = 0;
    // Each case gets a row of its own, so a cell left empty cannot be confused with the result of
    // the case before.
    for (const Case& c : cases) {
        Type(row, c.column, c.typed);
        EXPECT_EQ(Cell(row, c.column), c.kept) << c.typed.toStdString();
        ++row;
    }
}

TEST_F(PupilGridTest, EnterMovesOnAndTheTypedClassIsCarriedToEachNewSurname) {
    Type(0, 0, QStringLiteral("GS"));
    EXPECT_EQ(Grid().currentColumn(), 1);  // Enter went to the next cell
    Type(0, 1, QStringLiteral("3"));
    Type(0, 2, QStringLiteral("3b"));
    Type(0, 3, QStringLiteral("Abel"));
    Type(1, 3, QStringLiteral("Berg"));
    // Row 2 is skipped on purpose: the class must reach row 3 although the row directly above is
    // empty.
    Type(3, 3, QStringLiteral("Cem"));
    for (int r : {1, 3})
        EXPECT_EQ((QStringList{Cell(r, 0), Cell(r, 1), Cell(r, 2)}), (QStringList{"GS", "3", "3b"})) << r;
    EXPECT_EQ(Cell(2, 2), QString());  // no surname, nothing carried
    // A new class is carried from then on; an empty surname carries nothing.
    Type(4, 2, QStringLiteral("4a"));
    Type(5, 3, QStringLiteral("Dorn"));
    // Row 4 got only a class, no school type. Row 5 still receives "GS", so the three values are
    // remembered one by one from what was last typed and not copied from the row above.
    EXPECT_EQ(Cell(5, 2), QStringLiteral("4a"));
    EXPECT_EQ(Cell(5, 0), QStringLiteral("GS"));
    Type(6, 3, QString());
    EXPECT_EQ(Cell(6, 2), QString());
}

TEST_F(PupilGridTest, RowsAreAddedAtTheEndAndInsertedAndDeleted) {
    QTableWidget& grid = Grid();
    const int rows = grid.rowCount();
    // The key events below go to the grid itself and not to an editor, so it takes the focus
    // first.
    grid.setFocus();
    // The current cell is in the last row, index rows - 1. Down has nowhere to go and appends a
    // row, whose index is the old row count.
    grid.setCurrentCell(rows - 1, 0);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.rowCount(), rows + 1);
    EXPECT_EQ(grid.currentRow(), rows);
    Form().SetCellText(1, 3, QStringLiteral("Zwei"));
    grid.setCurrentCell(1, 0);
    // Ctrl+Insert puts an empty row at the current position and pushes the rest down: "Zwei" moves
    // from row 1 to row 2.
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(Cell(1, 3), QString());
    EXPECT_EQ(Cell(2, 3), QStringLiteral("Zwei"));
    EXPECT_EQ(grid.rowCount(), rows + 2);
    grid.setCurrentCell(1, 0);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Cell(1, 3), QStringLiteral("Zwei"));
    // Ctrl+Delete took away the inserted row, so only the one added with Down is left over the
    // starting count.
    EXPECT_EQ(grid.rowCount(), rows + 1);
}

TEST_F(PupilGridTest, PastedRowsLandAtTheCurrentCellWithSexAndDatesTidied) {
    // The four lines differ in length and date form. The last one starts with a quoted cell that
    // holds a line break, which must stay inside the cell and not begin a new row.
    QApplication::clipboard()->setText(QStringLiteral(
        "Abel\tAnna\tw\t0102\tHannover\r\n"
        "Berg\tBen\tm\t03.04.2013\r\n"
        "Cem\tCan\tmännlich\t2013-04-03\r\n"
        "\"Dorn\nvon\"\tDana\tW\t1\tx\ty\tz\tzu viel\tzu viel\tzu viel\tzu viel\tzu viel\tzu viel\tzu viel\tzu viel\r\n"));
    // Pasting from column 3 puts the first field under the surname, the third on column 5 and the
    // fourth on column 6, so sex and date fall where their rules apply: "0102" becomes 01.02.2024.
    Grid().setCurrentCell(2, 3);
    ui.AnswerTaskDialog(100, QStringLiteral("Schülerdaten aus der Zwischenablage einfügen?"));
    Click("btImportClipboard");
    EXPECT_EQ(Cell(2, 3), QStringLiteral("Abel"));
    EXPECT_EQ(Cell(2, 5), QStringLiteral("W"));
    EXPECT_EQ(Cell(2, 6), QStringLiteral("01.02.2024"));
    EXPECT_EQ(Cell(2, 7), QStringLiteral("Hannover"));
    EXPECT_EQ(Cell(3, 5), QStringLiteral("M"));
    EXPECT_EQ(Cell(3, 6), QStringLiteral("03.04.2013"));
    EXPECT_EQ(Cell(4, 5), QStringLiteral("M"));
    EXPECT_EQ(Cell(4, 6), QStringLiteral("2013-04-03"));  // unreadable: kept for the user to mend
    EXPECT_EQ(Cell(5, 3), QStringLiteral("Dorn\nvon"));
    // The line has 15 fields starting at column 3, so they would reach column 17. Column 16 is the
    // last one and takes the seventh "zu viel"; the eighth is dropped without adding a column.
    EXPECT_EQ(Cell(5, 16), QStringLiteral("zu viel"));  // beyond the last column: left out
    // Cells to the left of the starting column are not touched, and pasted surnames bring no class
    // with them here.
    EXPECT_EQ(Cell(2, 2), QString());

    // Cancelled: the grid stays.
    QApplication::clipboard()->setText(QStringLiteral("X\tY"));
    Grid().setCurrentCell(2, 3);
    // 101 is the answer that declines, 100 the one that goes ahead. This also runs the paste from
    // the menu, where the first half used the button.
    ui.AnswerTaskDialog(101);
    Menu("mnuEinfuegen");
    EXPECT_EQ(Cell(2, 3), QStringLiteral("Abel"));
}

TEST_F(PupilGridTest, SelectedCellsAreCopiedAsTabSeparatedText) {
    FillRow(0, {"GS", "1", "1a", "Abel", "Anna"});
    FillRow(1, {"GS", "1", "1a", "Berg", "Ben\tB."});
    // The range is top, left, bottom, right: rows 0 to 1, columns 2 to 4. The filled columns 0 and
    // 1 must therefore be missing from the text.
    Grid().setRangeSelected(QTableWidgetSelectionRange(0, 2, 1, 4), true);
    Menu("mnuKopieren");
    // Only the cell with a tab of its own is quoted; unquoted, "Ben\tB." would come back as two
    // cells. The last row ends with a line break too.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1a\tAbel\tAnna\r\n1a\tBerg\t\"Ben\tB.\"\r\n"));
    // What is copied pastes back the same.
    EXPECT_EQ(kx::ParseTabText(QApplication::clipboard()->text()),
              (std::vector<QStringList>{{"1a", "Abel", "Anna"}, {"1a", "Berg", "Ben\tB."}}));
}

TEST_F(PupilGridTest, ClassOfTheFirstPupilGoesToEveryRowWithASurname) {
    // Row 0 is the source. Row 1 already has another class and is overwritten, row 3 has none and
    // is filled, and row 2 has only a forename and must stay empty.
    FillRow(0, {"RS", "7", "7c", "Abel"});
    FillRow(1, {"GS", "1", "1a", "Berg"});
    FillRow(3, {"", "", "", "Cem"});
    Form().SetCellText(2, 4, QStringLiteral("ohne Namen"));
    // First the question is declined, and row 1 must still show "1a". Only then does the same
    // action run with consent.
    ui.AnswerTaskDialog(101);
    Menu("mnuKlasseFuerAlle");
    EXPECT_EQ(Cell(1, 2), QStringLiteral("1a"));
    ui.AnswerTaskDialog(100, QStringLiteral("Schulform, Stufe und Klasse für alle eintragen"));
    Menu("mnuKlasseFuerAlle");
    for (int r : {1, 3})
        EXPECT_EQ((QStringList{Cell(r, 0), Cell(r, 1), Cell(r, 2)}), (QStringList{"RS", "7", "7c"})) << r;
    EXPECT_EQ(Cell(2, 2), QString());
}

TEST_F(PupilGridTest, HelpExplainsTheWindow) {
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schnelleingabe Schülerdaten"));
    Click("btHelp");
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::TaskDialog).back().icon, kx::UiIcon::Information);
}

TEST_F(PupilGridTest, AGridSavedAsXlsReadsBackUnchanged) {
    // 400 letters check that a long text is neither cut on writing nor on reading.
    const QString longText(400, QLatin1Char('L'));
    FillRow(0, {"GS", "1", "1a", "Abel", "Anna", "W", "01.02.2015", longText});
    // Row 498 is the last data row. With nothing in between, it also proves that empty rows keep
    // their place and that short rows come back in full width.
    FillRow(498, {"", "", "", "Zeh", "Zoe", "W", "2005", "", "", "", "", "Straße 1"});
    // The contents are taken now because the form, and the grid with it, is dropped before the
    // file is read back.
    const std::vector<QStringList> before = Form().DataRows();
    const QString file = temp.FilePath(QStringLiteral("Schülertabelle.xls"));
    ui.AnswerSaveFile(file);
    Menu("mnuXlsSpeichern");
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::SaveFile).back().folder.endsWith(QStringLiteral("Schülertabelle.xls")));

    // A reader from another library checks the file first; a mistake made alike in writing and
    // reading would cancel itself out in the round trip below. Sheet row 0 holds the captions, so
    // grid row 0 is sheet row 1.
    const QJsonObject sheet = XlrdSheet(file, QStringLiteral("Schüler"));
    EXPECT_EQ(JsonTexts(sheet["cells"].toArray()[0]), kx::PupilGridCaptions());
    EXPECT_EQ(JsonTexts(sheet["cells"].toArray()[1]).value(7), longText);

    // Into a fresh grid: every cell as it was.
    form.reset();
    // Row 10 is empty in the saved grid. Reading must clear this cell, or the comparison with the
    // old contents fails.
    Form().SetCellText(10, 3, QStringLiteral("wird geleert"));
    ui.AnswerOpenFile(file);
    Menu("mnuXlsEinlesen");
    EXPECT_EQ(Form().DataRows(), before);
    EXPECT_EQ(Form().Captions(), kx::PupilGridCaptions());
}

TEST_F(PupilGridTest, ASheetWiderAndLongerThanTheGridIsCutToIt) {
    kx::TXlsSheet sheet;
    sheet.name = QStringLiteral("Schüler");
    for (int r = 0; r < 600; ++r) {
        QStringList row;
        // Every cell names its own place as row:column, so a shift shows in the expected text
        // itself.
        for (int c = 0; c < 20; ++c) row << QStringLiteral("%1:%2").arg(r).arg(c);
        sheet.rows.push_back(row);
    }
    const QString file = temp.FilePath(QStringLiteral("breit.xls"));
    kx::WriteXlsWorkbook(file, {sheet});
    ui.AnswerOpenFile(file);
    Menu("mnuXlsEinlesen");
    EXPECT_EQ(Grid().columnCount(), 17);
    EXPECT_EQ(Grid().rowCount(), 499);
    EXPECT_EQ(Form().Captions()[16], QStringLiteral("0:16"));  // the first sheet row is the caption row
    EXPECT_EQ(Cell(0, 0), QStringLiteral("1:0"));
    // Sheet row 0 went to the captions, so grid row r shows sheet row r + 1 and the last one, 498,
    // shows 499. Sheet rows 500 to 599 and columns 17 to 19 are left out.
    EXPECT_EQ(Cell(498, 16), QStringLiteral("499:16"));
}

TEST_F(PupilGridTest, AnUnreadableFileIsToldAndTheGridStays) {
    const QString good = temp.FilePath(QStringLiteral("gut.xls"));
    kx::TXlsSheet sheet;
    sheet.name = QStringLiteral("Schüler");
    for (int r = 0; r < 300; ++r) sheet.rows.push_back({QStringLiteral("Zeile %1").arg(r)});
    kx::WriteXlsWorkbook(good, {sheet});
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = temp.FilePath(QStringLiteral("kaputt.xls"));
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The first two thirds are kept, so the file begins like a proper workbook and breaks off
    // later on.
    out.write(bytes.left(bytes.size() * 2 / 3));
    out.close();

    // The second file is a complete workbook, but its only sheet has another name than the grid
    // looks for. Both failures must end in the same message.
    kx::TXlsSheet other;
    other.name = QStringLiteral("Andere");
    other.rows.push_back({QStringLiteral("x")});
    const QString wrongSheet = temp.FilePath(QStringLiteral("andere.xls"));
    kx::WriteXlsWorkbook(wrongSheet, {other});

    // This row is the witness: the grid may be emptied only once a file has been read
    // successfully.
    FillRow(0, {"GS", "1", "1a", "Abel"});
    for (const QString& file : {cut, wrongSheet}) {
        ui.AnswerOpenFile(file);
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Daten konnten nicht eingelesen werden."));
        Menu("mnuXlsEinlesen");
        EXPECT_EQ(Cell(0, 3), QStringLiteral("Abel")) << file.toStdString();
    }
}

// ---- "Übernehmen" -------------------------------------------------------------------

class PupilGridTakeOverTest : public PupilGridTest {
protected:
    // Opens a school with one pupil whose fields are filled well beyond what the rows supply, so a
    // take-over that wipes untouched fields is noticed. The base class goes first, as it prepares
    // what Start() works with. The form comes later, on first use.
    void SetUp() override {
        PupilGridTest::SetUp();
        ids = Start({{"Müller", "Max", Day(2012, 5, 6),
                      {{"Klasse", "6a"}, {"Linie", "L7"}, {"Haltestelle", "Markt"}, {"Fremdsprachen", "E F"},
                       {"Klassenlehrer", "Kuhn"}, {"Strasse", "Alter Weg 1"}, {"Staat", "TR"}, {"Religion", "IS"}},
                      {},
                      {{"Fahrschüler", true}},
                      {{"Stufe", 6}}}});
    }
    std::vector<int> ids;
};

TEST_F(PupilGridTakeOverTest, RowsAreInsertedOrUpdatedWithCountsAndProtocol) {
    FillRow(0, {"GS", "x", "1a", "Neu", "Nina", "W", "2005", "Celle", "", "RK", "42", "Weg 2", "", "", "0511", "", ""});
    // The pupil is found although "MÜLLER" and "max" differ in case from the stored name. The
    // row's own spelling is then stored.
    FillRow(1, {"", "", "7b", "MÜLLER", "max", "M", "06.05.2012", "", "", "", "", "", "", "", "0172 9"});
    FillRow(2, {"", "", "", "Eins", "Erika", "W", "1"});           // birth date "1": passed over
    FillRow(3, {"", "", "", "Ohne", "Geschlecht", "", "01.01.2015"});  // no sex: passed over
    FillRow(4, {"", "", "", "", "Vorname", "W", "01.01.2015"});          // no surname: passed over

    const auto [message, protocol] = TakeOver();
    EXPECT_EQ(message, QStringLiteral("Datenübernahme aufgeführt.\n\nSchüler eingefügt: 1\nSchüler aktualisiert: 1"));
    // Two lines for each row taken over, in grid order and with the forename first. The three rows
    // passed over leave neither a line nor a count.
    EXPECT_EQ(protocol, (QStringList{"Nina Neu:", "  - Schülerdaten neu eingefügt", "max MÜLLER:",
                                     "  - Schülerdaten aktualisiert"}));

    // The found pupil: the row's cells, and everything else as it was.
    EXPECT_EQ(Values("Name"), (std::vector<QString>{"MÜLLER", "Neu"}));
    EXPECT_EQ(Values("Klasse")[0], QStringLiteral("7b"));
    EXPECT_EQ(Values("Telefon1")[0], QStringLiteral("0172 9"));
    // An empty cell leaves the field of a found pupil alone: the row has no Stufe and the 6 stays,
    // while the filled class cell replaced 6a with 7b.
    EXPECT_EQ(Values("Stufe")[0], QStringLiteral("6"));
    EXPECT_EQ(Values("Linie")[0], QStringLiteral("L7"));
    EXPECT_EQ(Values("Haltestelle")[0], QStringLiteral("Markt"));
    EXPECT_EQ(Values("Fremdsprachen")[0], QStringLiteral("E F"));
    EXPECT_EQ(Values("Klassenlehrer")[0], QStringLiteral("Kuhn"));
    EXPECT_EQ(Values("Strasse")[0], QStringLiteral("Alter Weg 1"));
    EXPECT_EQ(Values("Staat")[0], QStringLiteral("TR"));
    EXPECT_EQ(Values("Religion")[0], QStringLiteral("IS"));

    // The new pupil: defaults, then every cell of the row.
    EXPECT_EQ(Values("Geburtsdatum")[1], QStringLiteral("01.01.2005"));
    EXPECT_EQ(Values("Geschlecht")[1], QStringLiteral("W"));
    EXPECT_EQ(Values("Stufe")[1], QStringLiteral("0"));  // "x" is no number
    EXPECT_EQ(Values("Klasse")[1], QStringLiteral("1a"));
    EXPECT_EQ(Values("SNR")[1], QStringLiteral("42"));
    EXPECT_EQ(Values("Religion")[1], QStringLiteral("RK"));
    // For a new pupil an empty cell does count, unlike for a found one.
    EXPECT_EQ(Values("Staat")[1], QStringLiteral("NULL"));  // the empty cell empties the default "D"
    EXPECT_EQ(Values("Abschluss")[1], QStringLiteral("---"));
    EXPECT_EQ(Values("Zugangdatum")[1], QStringLiteral("10.03.2024"));  // the day the school was opened
    EXPECT_EQ(Values("ZugangStufe")[1], QStringLiteral("1"));
    EXPECT_EQ(Values("LMAZahlung")[1], QStringLiteral("100"));

    // The main window's table shows the new pupil.
    EXPECT_EQ(dm->tbDaten.RecordCount(), 2);
}

TEST_F(PupilGridTakeOverTest, NothingIsWrittenWhenTheQuestionIsCancelledOrTheSchoolIsProtected) {
    // The same row is offered three times, with a different obstacle each time. The single look at
    // the names at the end covers all three attempts.
    FillRow(0, {"", "", "", "Neu", "Nina", "W", "01.01.2015"});
    ui.AnswerTaskDialog(101, QStringLiteral("Schülerdaten übernehmen?"));
    Click("btnOK");

    prog->ReadOnly = true;
    // The question is answered with yes, so here it is the write protection that stops the
    // take-over, after the question.
    ui.AnswerTaskDialog(100);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("schreibgeschützt"));
    Click("btnOK");
    // Protection is lifted again so that the password is the only obstacle in the third attempt.
    prog->ReadOnly = false;

    prog->AdminPassword = QStringLiteral("geheim");
    ui.AnswerTaskDialog(100);
    ui.CancelPassword();
    ui.AnswerTaskDialog(kx::mrOk);  // the refusal
    Click("btnOK");

    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(Values("Name"), (std::vector<QString>{"Müller"}));
}

TEST_F(PupilGridTakeOverTest, AnEngineErrorInARowWritesNothingAtAll) {
    FillRow(0, {"", "", "", "Neu", "Nina", "W", "01.01.2015"});
    FillRow(1, {"", "", "", "Müller", "Max", "M", "06.05.2012", "", "", "", "", "Neuer Weg"});
    // The fault comes just before the second row is stored, when the new pupil of the first row
    // has already been dealt with. One row inserts and the other updates, so undoing both kinds of
    // change is tested.
    kx::TPupilImport::FaultBeforeStore() = [](int n) {
        if (n == 2) throw std::runtime_error("Datei gesperrt");
    };
    ui.AnswerTaskDialog(100);
    // The message has to name the row at which it failed, counted from 1: grid row 1 is "Zeile 2".
    ui.AnswerMessage(kx::mrOk, QStringLiteral("(Zeile 2)"));
    Click("btnOK");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // "Neu" must be gone although its own row was in order: all rows are stored or none.
    EXPECT_EQ(Values("Name"), (std::vector<QString>{"Müller"}));
    EXPECT_EQ(Values("Strasse"), (std::vector<QString>{"Alter Weg 1"}));
}

TEST_F(PupilGridTakeOverTest, ARowFromAnXlsSheetIsTakenOverLikeATypedOne) {
    kx::TXlsSheet sheet;
    sheet.name = QStringLiteral("Schüler");
    sheet.rows.push_back(kx::PupilGridCaptions());
    // "weiblich" and "2011" come from a file and never pass through the cell editor, yet must end
    // up as W and 01.01.2011 in the school.
    sheet.rows.push_back({"GY", "5", "5c", "Öz", "Şule", "weiblich", "2011"});
    const QString file = temp.FilePath(QStringLiteral("liste.xls"));
    kx::WriteXlsWorkbook(file, {sheet});
    ui.AnswerOpenFile(file);
    Menu("mnuXlsEinlesen");
    const auto [message, protocol] = TakeOver();
    EXPECT_TRUE(message.endsWith(QStringLiteral("Schüler eingefügt: 1\nSchüler aktualisiert: 0")));
    EXPECT_EQ(Values("Vorname")[1], QStringLiteral("Sule"));  // no byte for "Ş": its letter, and counted
    EXPECT_EQ(Values("Geschlecht")[1], QStringLiteral("W"));
    EXPECT_EQ(Values("Geburtsdatum")[1], QStringLiteral("01.01.2011"));
    // The count is 1 because "Ö" has a byte in Windows-1252 and "Ş" has not. The note stands in
    // the last line of the protocol.
    EXPECT_TRUE(protocol.last().contains(QStringLiteral("1 Zeichen wurden ersetzt"))) << protocol.join('|').toStdString();
}

}  // namespace pupil_grid_test
}  // namespace

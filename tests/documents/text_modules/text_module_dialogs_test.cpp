// The text-module dialogs as a writer uses them: the edit dialog (code keys,
// variables menu, font size, code collisions), the code dialog with its
// separators, and the selection list (reload, filters, check column, double
// click and Enter, its place on screen); the chosen text reaches the editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "core/domain/domain_unit.h"
#include "core/domain/qvschueler.h"
#include "documents/text_modules/frm_tb_edit_ex.h"
#include "documents/text_modules/frm_tb_select.h"
#include "documents/text_modules/text_modules.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/ui/screen_fit.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace text_module_dialogs_test {

// Finds a control by its object name. A missing control throws, because a function returning a
// reference cannot leave through a fatal gtest assertion and there would be nothing to refer to.
template <typename T>
T& TbChild(QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *child;
}

// Types the text key by key (also letters that QTest's key table lacks).
void TypeKeys(QWidget& widget, const QString& text) {
    for (QChar c : text) {
        // Only ASCII characters get a real key code. An "ä" is sent as Key_unknown, and the
        // receiver has to take the character from the event's text.
        const int key = c.unicode() < 128 ? QKeySequence(QString(c)).operator[](0).key() : int(Qt::Key_unknown);
        // No modifier is sent, not even for capitals, since the text already carries the right
        // case.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QApplication::sendEvent(&widget, &release);
    }
}

// A plain editor with a caret, as the letter editor is one.
class CaretEditor : public TextModuleTarget {
public:
    // insertPlainText works at the editor's current cursor and would replace a selection.
    void InsertTextAtCaret(const QString& text) override { edit.insertPlainText(text); }
    QPlainTextEdit edit;
};

// Provides a library of four modules in two areas, saved to a temporary file, a girl named Lena as
// the current pupil, and scripted answers for the dialogs. A test queues its answer first and then
// calls the library method that opens the dialog; the handler checks the controls, and the test
// checks the library afterwards.
class TextModuleDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These two fields feed the placeholders: the first name turns <Schülervorname> into
        // "Lena", and "W" turns <Er/Sie> into "Sie".
        QVSchueler().Vorname = "Lena";
        QVSchueler().Geschlecht = "W";
        lib.FileName = temp.FilePath("textbausteine.tbs");
        lib.AddOrUpdate("AV1", QString::fromUtf8("<Schülervorname> arbeitet gut."), 1, "AV");
        lib.AddOrUpdate("AV2", QString::fromUtf8("<Er/Sie> arbeitet ordentlich."), 2, "AV");
        lib.AddOrUpdate("SV1", "Sozial vorbildlich.", 1, "SV");
        lib.AddOrUpdate("SV3", "Sozial befriedigend.", 3, "SV");
        // Runs after the modules have been added, so that the list of areas reflects them.
        lib.RebuildFachbereiche();
        // The selection dialog reads the library from its file, so the modules must be on disk. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(lib.SaveToFile());
        // The selection's last position is kept beyond the single dialog, so an earlier test could
        // otherwise decide where this one opens.
        TfrmTBSelect::ForgetBounds();
    }

    FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};
    // Each guard stands after the object it refers to, so it is released before that object is
    // destroyed.
    ScopedClock clockGuard{clock};
    DomainUnitScope domain;
    PrivateTempDir temp;
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
    TQVTextbausteine lib;
};

// --- The edit dialog.

TEST_F(TextModuleDialogsTest, CodeFieldTakesOnlyLettersDigitsAndUnderscore) {
    ui.AnswerDialog([](QDialog& d) {
        auto& code = TbChild<QLineEdit>(d, "edCode");
        TypeKeys(code, QString::fromUtf8("A+B C_1,ä.Ü-ß/x"));
        // Plus, blank, comma, dot, hyphen and slash are dropped. Umlauts and ß count as letters,
        // and the case stays as typed.
        EXPECT_EQ(code.text(), QString::fromUtf8("ABC_1äÜßx"));
        // Editing keys must get through the filter although they are not code characters.
        QTest::keyClick(&code, Qt::Key_Backspace);
        EXPECT_EQ(code.text(), QString::fromUtf8("ABC_1äÜß"));
        QTest::keyClick(&code, Qt::Key_Home);
        QTest::keyClick(&code, Qt::Key_Delete);
        EXPECT_EQ(code.text(), QString::fromUtf8("BC_1äÜß"));
        // Pasted text keeps the code's characters only.
        code.selectAll();
        // insert sends no key presses, so a check on keys alone would let the blank and the plus
        // through. "P 1+2" is cut down to "P12" after the edit.
        code.insert("P 1+2");
        emit code.textEdited(code.text());
        EXPECT_EQ(code.text(), "P12");
        return int(QDialog::Rejected);
    });
    // Cancelling makes EditNew return false.
    EXPECT_FALSE(lib.EditNew("", "", "", 0, false));
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(TextModuleDialogsTest, NewModuleIsSavedWithVariablesAndReplacesTheSameCode) {
    ui.AnswerDialog(
        [](QDialog& d) {
            auto& ok = TbChild<QPushButton>(d, "btnOK");
            EXPECT_FALSE(ok.isEnabled());
            QTest::keyClicks(&TbChild<QLineEdit>(d, "edCode"), "AV1");
            auto& text = TbChild<QPlainTextEdit>(d, "edText");
            QTest::keyClicks(&text, "Neu: ");
            EXPECT_TRUE(ok.isEnabled());
            // The variables menu inserts at the caret.
            QAction* pair = nullptr;
            // The search covers nested children too, so the menu need not be opened to reach its
            // action.
            for (QAction* a : d.findChildren<QAction*>())
                if (a->text() == "<Er/Sie>") pair = a;
            EXPECT_NE(pair, nullptr);
            if (pair != nullptr) pair->trigger();
            EXPECT_EQ(text.toPlainText(), "Neu: <Er/Sie>");
            // "VV" is not among the existing areas; the box accepts free text, and saving adds the
            // new area to the library's list.
            TbChild<QComboBox>(d, "cbBereich").setEditText("VV");
            TbChild<QComboBox>(d, "cbTBWertung").setCurrentIndex(4);
            ok.click();
            // Returning the dialog's own result lets a refused OK come out as a failed EditNew.
            return d.result();
        },
        "Neuen Textbaustein anlegen");
    EXPECT_TRUE(lib.EditNew("", "", "AV", 0, false));
    // The code AV1 was taken, so its module was replaced and the count stays at four.
    EXPECT_EQ(lib.Count(), 4);
    EXPECT_EQ(lib.GetText("AV1"), "Neu: <Er/Sie>");
    EXPECT_EQ(lib.Item(lib.IndexOfCode("AV1")).Fachbereich, "VV");
    EXPECT_EQ(lib.Item(lib.IndexOfCode("AV1")).Wertung, 4);
    EXPECT_TRUE(lib.Fachbereiche.contains("VV"));
    // Saving moves both filters to the new module's area and rating, away from the "AV" passed in.
    EXPECT_EQ(lib.FilterFachbereich, "VV");
    EXPECT_EQ(lib.FilterWertung, 4);

    // A copy with a fixed code: area and rating hidden, the text changed.
    ui.AnswerDialog(
        [](QDialog& d) {
            EXPECT_TRUE(TbChild<QLineEdit>(d, "edCode").isReadOnly());
            EXPECT_TRUE(TbChild<QComboBox>(d, "cbBereich").isHidden());
            TbChild<QPlainTextEdit>(d, "edText").setPlainText("Fest.");
            TbChild<QPushButton>(d, "btnOK").click();
            return d.result();
        },
        QString::fromUtf8("Textbaustein ändern"));
    // The last argument fixes the code. The passed text "alt" is only the starting text, which the
    // script replaces, and the hidden area keeps the passed value "SV".
    EXPECT_TRUE(lib.EditNew("SV3", "alt", "SV", 3, true));
    EXPECT_EQ(lib.GetText("SV3"), "Fest.");
    EXPECT_EQ(lib.Item(lib.IndexOfCode("SV3")).Fachbereich, "SV");
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(TextModuleDialogsTest, AChangedCodeThatAnotherModuleHoldsKeepsTheDialogOpen) {
    const int index = lib.IndexOfCode("AV2");
    ui.AnswerDialog([this](QDialog& d) {
        auto& code = TbChild<QLineEdit>(d, "edCode");
        EXPECT_EQ(code.text(), "AV2");
        code.setText("SV1");
        // The answer is queued inside the handler, just before the click that raises the message.
        ui.AnswerMessage(mrOk, QString::fromUtf8("Es ist bereits ein anderer Baustein mit dem Kürzel \"SV1\" vorhanden."));
        TbChild<QPushButton>(d, "btnOK").click();
        // The refused save leaves the dialog open, so the same handler can correct the code and
        // try again.
        EXPECT_NE(d.result(), int(QDialog::Accepted));
        // Its own code saves.
        code.setText("AV2");
        TbChild<QPlainTextEdit>(d, "edText").setPlainText(QString::fromUtf8("Geändert."));
        TbChild<QPushButton>(d, "btnOK").click();
        return d.result();
    });
    EXPECT_TRUE(lib.EditAt(index));
    EXPECT_EQ(lib.GetText("AV2"), QString::fromUtf8("Geändert."));
    // The failed attempt must not have touched the module that owns the code.
    EXPECT_EQ(lib.GetText("SV1"), "Sozial vorbildlich.");
    EXPECT_FALSE(lib.EditAt(-1));
    EXPECT_TRUE(ui.Failures().isEmpty());
    // No answer left over proves that the collision message really appeared.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(TextModuleDialogsTest, FontSizeIsRememberedFrom11To29) {
    // Each pair holds the size chosen and the size shown at the next opening. The edges 11 and 29
    // are kept, while 8 and 30 fall back to 10. The cases build on one another: after 15 was
    // remembered, 30 gives 10 and not 15 again.
    const std::pair<int, int> cases[] = {{15, 15}, {30, 10}, {11, 11}, {29, 29}, {8, 10}};
    for (const auto& [chosen, next] : cases) {
        // The init-capture makes a plain copy, since structured bindings cannot be captured by
        // name before C++20.
        ui.AnswerDialog([chosen = chosen](QDialog& d) {
            TbChild<QSpinBox>(d, "eFontSize").setValue(chosen);
            // The chosen size applies to the text at once, even when it will not be remembered.
            EXPECT_EQ(TbChild<QPlainTextEdit>(d, "edText").font().pointSize(), chosen);
            // The size is kept although the dialog is cancelled.
            return int(QDialog::Rejected);
        });
        lib.EditAt(0);
        int shown = 0;
        ui.AnswerDialog([&shown](QDialog& d) {
            shown = TbChild<QSpinBox>(d, "eFontSize").value();
            return int(QDialog::Rejected);
        });
        lib.EditAt(0);
        EXPECT_EQ(shown, next) << chosen;
    }
}

// --- Insertion by code.

TEST_F(TextModuleDialogsTest, TypedCodesAreJoinedByPlusAndInsertedAtTheCaret) {
    CaretEditor editor;
    editor.edit.setPlainText("Anfang. Ende.");
    QTextCursor caret = editor.edit.textCursor();
    // "Anfang. " is eight characters long, so position 8 lies directly before "Ende.".
    caret.setPosition(8);
    // textCursor() returns a copy; moving it has no effect until it is set back.
    editor.edit.setTextCursor(caret);
    ui.AnswerDialog(
        [](QDialog& d) {
            auto& code = TbChild<QLineEdit>(d, "edTBCode");
            EXPECT_FALSE(TbChild<QPushButton>(d, "btnOK").isEnabled());
            // The blank and the comma both turn into a plus while typing.
            QTest::keyClicks(&code, "AV1 AV2,SV3");
            EXPECT_EQ(code.text(), "AV1+AV2+SV3");
            EXPECT_TRUE(TbChild<QPushButton>(d, "btnOK").isEnabled());
            QTest::keyClick(&code, Qt::Key_Return);
            return d.result();
        },
        "Textbaustein einfügen");
    // The old values show whether the call really overwrites the result.
    TTBCodeText result{"alt", "alt"};
    EXPECT_TRUE(lib.InsertByCode(result, &editor));
    EXPECT_EQ(result.Code, "AV1+AV2+SV3");
    // The modules are joined with one blank, in the order of the codes, and the placeholders are
    // filled in for Lena.
    EXPECT_EQ(result.Text, "Lena arbeitet gut. Sie arbeitet ordentlich. Sozial befriedigend.");
    // No blank follows the last module, so the inserted text runs straight into "Ende.".
    EXPECT_EQ(editor.edit.toPlainText(),
              "Anfang. Lena arbeitet gut. Sie arbeitet ordentlich. Sozial befriedigend.Ende.");

    // Every separator character becomes "+"; cancelling gives nothing.
    ui.AnswerDialog([](QDialog& d) {
        auto& code = TbChild<QLineEdit>(d, "edTBCode");
        // Fourteen separators lie between the letters and give fourteen plus signs: repeated
        // separators are not merged, and lower case is kept.
        QTest::keyClicks(&code, "a!\"#$%&'()*,-./b");
        EXPECT_EQ(code.text(), "a++++++++++++++b");
        return int(QDialog::Rejected);
    });
    // The result still holds the codes from the first call, so the checks below show that
    // cancelling empties it.
    EXPECT_FALSE(lib.InsertByCode(result, &editor));
    EXPECT_TRUE(result.Code.isEmpty());
    EXPECT_TRUE(result.Text.isEmpty());
    EXPECT_TRUE(ui.Failures().isEmpty());
}

// --- Insertion from the list.

TEST_F(TextModuleDialogsTest, CheckedRowsAndTheDoubleClickedOneAreInsertedInGridOrder) {
    // Unsaved changes are gone: the dialog reloads the file.
    lib.AddOrUpdate("XX", "nicht gespeichert", 0, "AV");
    CaretEditor editor;
    ui.AnswerDialog(
        [](QDialog& d) {
            auto& grid = TbChild<QTableWidget>(d, "sgTB");
            // Four rows and not five, since XX was never written to the file.
            EXPECT_EQ(grid.rowCount(), 4);
            EXPECT_EQ(grid.item(0, 1)->text(), "AV1");
            // Column 0 holds the check box, 1 the code, 2 the text, and 3 the area and rating
            // joined by a dot.
            EXPECT_EQ(grid.item(0, 3)->text(), "AV.1");
            // The rows are checked from the bottom up, so only grid order can produce AV1+AV2+SV3
            // below.
            grid.item(3, 0)->setCheckState(Qt::Checked);
            grid.item(0, 0)->setCheckState(Qt::Checked);
            // The double click adds row 1 without a check mark and accepts the dialog.
            emit grid.cellDoubleClicked(1, 2);
            return d.result();
        },
        "Textbausteine einfügen");
    TTBCodeText result;
    EXPECT_TRUE(lib.InsertFromList(true, result, &editor));
    EXPECT_EQ(result.Code, "AV1+AV2+SV3");
    EXPECT_EQ(result.Text, "Lena arbeitet gut. Sie arbeitet ordentlich. Sozial befriedigend.");
    EXPECT_EQ(editor.edit.toPlainText(), result.Text);
    // The reload acts on the library itself, so the unsaved module is gone from there as well.
    EXPECT_FALSE(lib.ContainsCode("XX"));

    // Without substitution the placeholders stay; Enter takes the current row.
    ui.AnswerDialog([](QDialog& d) {
        auto& grid = TbChild<QTableWidget>(d, "sgTB");
        grid.setCurrentCell(1, 1);
        // With nothing checked, Enter takes the current row, here AV2.
        QTest::keyClick(&grid, Qt::Key_Return);
        return d.result();
    });
    // No editor is passed; the chosen text still arrives in result.
    EXPECT_TRUE(lib.InsertFromList(false, result));
    EXPECT_EQ(result.Code, "AV2");
    EXPECT_EQ(result.Text, "<Er/Sie> arbeitet ordentlich.");

    // Nothing checked: nothing inserted.
    ui.AnswerDialog([](QDialog& d) {
        // OK without a check mark does not fall back on a current row, unlike Enter: the call
        // returns false and the result is emptied.
        TbChild<QPushButton>(d, "btOK").click();
        return d.result();
    });
    EXPECT_FALSE(lib.InsertFromList(true, result, &editor));
    EXPECT_TRUE(result.Code.isEmpty());
    EXPECT_TRUE(ui.Failures().isEmpty());
}

// The insert list keeps its rows at one or two text lines like the
// library's table: a long module is cut after two lines and shows whole in
// its tooltip.
TEST_F(TextModuleDialogsTest, TheInsertListKeepsLongModulesAtTwoLines) {
    // Twelve repeats of 40 characters make 480, far more than two lines at the width set below.
    // The blank at the end must survive saving and loading too, as the cell is compared with the
    // whole text.
    const QString longText = QString(QStringLiteral("Arbeitet sorgfältig und ausdauernd mit. ")).repeated(12);
    lib.AddOrUpdate("LANG", longText, 2, "AV");
    ASSERT_TRUE(lib.SaveToFile());
    ui.AnswerDialog(
        [&longText](QDialog& d) {
            // A fixed size and a processed show event let the layout settle before row heights are
            // measured.
            d.resize(700, 500);
            d.show();
            QApplication::processEvents();
            auto& grid = TbChild<QTableWidget>(d, "sgTB");
            const QFontMetrics fm(grid.font());
            bool seen = false;
            for (int row = 0; row < grid.rowCount(); ++row) {
                // Twelve pixels are allowed on top of the two text lines.
                EXPECT_LE(grid.rowHeight(row), 2 * fm.lineSpacing() + 12) << row;
                // The cell keeps the full text; only its display is limited by the row height.
                if (grid.item(row, 2)->text() == longText) {
                    seen = true;
                    EXPECT_EQ(grid.item(row, 2)->toolTip(), longText);
                }
            }
            // Without this check the loop would also pass if the long module were not in the list
            // at all.
            EXPECT_TRUE(seen);
            d.hide();
            return int(QDialog::Rejected);
        },
        "Textbausteine einfügen");
    TTBCodeText result;
    EXPECT_FALSE(lib.InsertFromList(true, result));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join('\n').toStdString();
}

TEST_F(TextModuleDialogsTest, FiltersNarrowTheListAndAreShared) {
    // The dialog works on the library's own filter fields, so a filter set beforehand applies on
    // opening, and changes made in the dialog can be read here at once.
    lib.FilterFachbereich = "SV";
    ui.AnswerDialog([this](QDialog& d) {
        auto& grid = TbChild<QTableWidget>(d, "sgTB");
        auto& area = TbChild<QComboBox>(d, "cbBereich");
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_EQ(area.currentText(), "SV");
        // The label turns red while an area filter is active and goes back to black once it is
        // lifted.
        EXPECT_EQ(TbChild<QWidget>(d, "lbBereich").palette().color(QPalette::WindowText), QColor(Qt::red));
        // A digit key sets the rating filter: the area shows its rating.
        QTest::keyClick(&grid, Qt::Key_3);
        EXPECT_EQ(lib.FilterWertung, 3);
        EXPECT_EQ(grid.rowCount(), 1);
        EXPECT_EQ(grid.item(0, 3)->text(), "SV.3");
        EXPECT_EQ(TbChild<QSpinBox>(d, "eTBWertung").value(), 3);
        // Rating 0 means no rating filter, so both SV rows return.
        TbChild<QSpinBox>(d, "eTBWertung").setValue(0);
        EXPECT_EQ(grid.rowCount(), 2);
        // "<alle>" lifts the area filter.
        area.setCurrentIndex(0);
        // Setting the index from code does not emit activated, which Qt reserves for a choice made
        // by the user.
        emit area.activated(0);
        EXPECT_TRUE(lib.FilterFachbereich.isEmpty());
        EXPECT_EQ(grid.rowCount(), 4);
        EXPECT_EQ(TbChild<QWidget>(d, "lbBereich").palette().color(QPalette::WindowText), QColor(Qt::black));
        // An area typed and confirmed with Enter.
        area.setEditText("AV");
        // In an editable combo box the keys go to the inner line edit, so Enter is sent there.
        QTest::keyClick(area.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(lib.FilterFachbereich, "AV");
        EXPECT_EQ(grid.rowCount(), 2);
        ui.AnswerTaskDialog(mrOk, QString::fromUtf8("Textbausteine aus Liste auswählen"));
        TbChild<QPushButton>(d, "btHelp").click();
        return int(QDialog::Rejected);
    });
    TTBCodeText result;
    EXPECT_FALSE(lib.InsertFromList(true, result));
    // The filter stays as set although the dialog was cancelled.
    EXPECT_EQ(lib.FilterFachbereich, "AV");
    EXPECT_TRUE(ui.Failures().isEmpty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(TextModuleDialogsTest, TheSelectionReopensWhereItWasClosed) {
    QRect first;
    ui.AnswerDialog([&first](QDialog& d) {
        // The default place is noted before the move, because the comparison below needs it
        // untouched.
        first = d.geometry();
        d.setGeometry(40, 50, 700, 450);
        // The place is remembered even when the dialog is cancelled.
        return int(QDialog::Rejected);
    });
    TTBCodeText result;
    lib.InsertFromList(true, result);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(first.top(), screen.top());
    // By default the dialog sits in the top right corner: its top is level with the screen, and
    // its right edge plus the room for the window frame ends 5 pixels before the screen's. On a
    // screen 1920 wide, right() is 1919 and that sum is 1914.
    EXPECT_EQ(first.right() + kFrameRoom, screen.right() - 5);

    QRect second;
    ui.AnswerDialog([&second](QDialog& d) {
        second = d.geometry();
        return int(QDialog::Rejected);
    });
    lib.InsertFromList(true, result);
    EXPECT_EQ(second, QRect(40, 50, 700, 450));
}

}  // namespace text_module_dialogs_test
}  // namespace
}  // namespace kx

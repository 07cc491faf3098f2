// The template form editor's table commands and its further insert and view
// items, driven through the window's menu items: a row deleted and cells
// merged in the sample school's accident form survive saving and opening
// again (native format and RTF), the items work only in a table and undo
// takes a command back; the "Textfeld" items, "Feld...", "&Linie",
// "Datei..." and the zoom items.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QInputDialog>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextTable>

#include "documents/letters/form_editor_control.h"
#include "documents/letters/form_tools.h"
#include "documents/letters/frm_qvwp_formular_edit.h"
#include "platform/system/private_temp.h"
#include "platform/wordproc/kxtext_format.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_formats.h"
#include "support_app/scripted_ui_services.h"

namespace {
namespace form_editor_tables_test {

using kx::TWPDocument;
using kx::TWPParagraph;

// KX_TEST_SOURCE_DIR is set at build time and the sample lies beside that folder, hence the "..".
// The path leads to the real sample, so a test that may write works on a copy.
QString SampleForm() {
    return QStringLiteral(KX_TEST_SOURCE_DIR) +
           QStringLiteral("/../resources/musterformulare/Briefe und Drucksachen/Unfallmeldung/Unfallanzeige Schüler.xqv");
}

// Only direct children of the root frame are looked at and the first table wins; a document
// without one gives nullptr. The document owns the table, so the pointer is fetched again after a
// command that may have replaced or removed it.
QTextTable* ViewTable(kx::TFormEditorControl* editor) {
    for (QTextFrame* f : editor->document()->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) return t;
    return nullptr;
}

// The model's counterpart of ViewTable: the first top-level paragraph of type WPPAR_Table, or
// nullptr. The pointer is borrowed from doc.body and lives no longer than that entry.
const TWPParagraph* ModelTable(const TWPDocument& doc) {
    for (const auto& p : doc.body)
        if (p->type == kx::WPPAR_Table) return p.get();
    return nullptr;
}

// Each row's cells as "text/width".
QStringList Cells(const TWPParagraph& table) {
    // Rows are the children of the table paragraph and cells the children of a row. An empty cell
    // of 2000 twips gives "/2000", one without a width attribute ends in "/-".
    QStringList rows;
    for (const auto& row : table.children) {
        QStringList cells;
        for (const auto& cell : row->children) {
            int w = 0;
            QString text = cell->Text();
            // A cell can hold its text itself or in child paragraphs. Both are joined with blanks,
            // and line feeds become blanks below, so "a1" and "b1" in one merged cell read "a1 b1"
            // however they are stored.
            for (const auto& child : cell->children) text += QLatin1Char(' ') + child->Text();
            cells << text.replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('/') +
                         (cell->attrs.Get(kx::WPAT_COLWIDTH, w) ? QString::number(w) : QStringLiteral("-"));
        }
        rows << cells.join(QLatin1Char(' '));
    }
    return rows;
}

// Gives each test its own folder and a scripted user in place of real dialogs. The guard is
// declared after ui and so is destroyed before it; forms are locals of the test bodies and are
// gone before either.
class FormEditorTablesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to an invalid
    // folder.
    void SetUp() override { ASSERT_TRUE(temp.IsValid()); }
    void TearDown() override {
        // An answer that is still queued means that an expected dialog did not appear, so each
        // test must use up the answers it scripts.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // Saves the document and returns its full path for LoadFile. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    QString Write(const QString& name, const TWPDocument& doc) {
        const QString path = temp.FilePath(name);
        EXPECT_TRUE(kx::WPSaveFile(doc, path));
        return path;
    }

    // Row and column count from 0. The new cursor has no selection, so the next command sees a
    // caret in one cell only. A failed ASSERT leaves this helper but not the calling test.
    static void CaretInCell(kx::TfrmQVWPFormularEdit& form, int row, int column) {
        QTextTable* t = ViewTable(form.Editor());
        ASSERT_NE(t, nullptr);
        form.Editor()->setTextCursor(t->cellAt(row, column).firstCursorPosition());
    }

    // Runs a command by its item name without opening a menu. A command that shows a dialog runs
    // it inside trigger(), so the answer has to be queued before this call.
    static void Trigger(kx::TfrmQVWPFormularEdit& form, const char* name) {
        QAction* a = form.Command(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }

    // Gives nullptr both for an unknown command and for one without a submenu; the tests assert on
    // the result before using it.
    static QMenu* Menu(kx::TfrmQVWPFormularEdit& form, const char* name) {
        QAction* a = form.Command(QString::fromLatin1(name));
        return a != nullptr ? a->menu() : nullptr;
    }

    kx::PrivateTempDir temp;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices guard{ui};
};

TEST_F(FormEditorTablesTest, TheSampleAccidentFormKeepsADeletedRowAndMergedCellsWhenSavedAndOpenedAgain) {
    const QString sample = temp.FilePath(QStringLiteral("Unfallanzeige.xqv"));
    // The copy keeps the sample itself untouched. Both passes load this copy and save under
    // another name, so the second pass starts from the same content as the first.
    ASSERT_TRUE(QFile::copy(SampleForm(), sample)) << SampleForm().toStdString();
    for (const char* extension : {"xqv", "rtf"}) {
        SCOPED_TRACE(extension);
        kx::TfrmQVWPFormularEdit form;
        form.LoadFile(sample);
        ASSERT_TRUE(kx::WPPlainText(form.Document()).startsWith(QStringLiteral("Unfallanzeige für Schülerinnen und Schüler")));
        kx::TFormEditorControl* editor = form.Editor();

        // A table of three by three at the end of the form ...
        QTextCursor end = editor->textCursor();
        // The caret goes behind the last text so that the new table follows the form's own
        // content.
        end.movePosition(QTextCursor::End);
        editor->setTextCursor(end);
        ui.AnswerDialog(
            [](QDialog& d) {
                d.findChild<QSpinBox*>(QStringLiteral("spColumns"))->setValue(3);
                d.findChild<QSpinBox*>(QStringLiteral("spRows"))->setValue(3);
                return int(QDialog::Accepted);
            },
            QStringLiteral("TWPTableDialog"));
        Trigger(form, "mnuTabelleEinfuegen");
        // ViewTable takes the first table in the view, so the checks below rely on the form
        // showing no other table ahead of the new one.
        QTextTable* table = ViewTable(editor);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rows(), 3);
        editor->setFocus();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                CaretInCell(form, r, c);
                // Column letter plus row number from 1: r = 2, c = 1 types "b3". The texts show
                // later which row went and which cells merged.
                QTest::keyClicks(editor, QString(QChar(u'a' + c)) + QString::number(r + 1));
            }
        // ... loses its middle row (undone once and done again) ...
        CaretInCell(form, 1, 1);
        // Row 1 is the one with a2, b2 and c2, so a1 to c1 and a3 to c3 remain.
        Trigger(form, "mnuZeilenLoeschen");
        EXPECT_EQ(table->rows(), 2);
        // The table pointer taken before the deletion is still read here, so deleting and undoing
        // must work on the same table object instead of building a new one.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(table->rows(), 3);
        // The caret is set again so that the second deletion hits the middle row wherever undo has
        // left the caret.
        CaretInCell(form, 1, 1);
        Trigger(form, "mnuZeilenLoeschen");
        // ... and its first two cells become one.
        CaretInCell(form, 0, 0);
        // With a caret and no selection the cell is merged with its right neighbour, here a1 with
        // b1.
        Trigger(form, "mnuZellenVerbinden");
        EXPECT_TRUE(form.Modified());

        const QString saved = temp.FilePath(QStringLiteral("Unfallanzeige mit Tabelle.") + QString::fromLatin1(extension));
        // Makes sure that the file read back below was written by this save.
        QFile::remove(saved);
        ui.AnswerSaveFile(saved);
        Trigger(form, "mnuSpeichernUnter");
        EXPECT_FALSE(form.Modified());

        kx::TfrmQVWPFormularEdit reopened;
        // A second form knows only what is in the file, so the checks below cannot be met by state
        // left in the first one.
        reopened.LoadFile(saved);
        EXPECT_EQ(reopened.FileName(), QFileInfo(saved).absoluteFilePath());
        EXPECT_TRUE(kx::WPPlainText(reopened.Document()).contains(QStringLiteral("Unterschrift der Schulleitung")));
        const TWPParagraph* back = ModelTable(reopened.Document());
        ASSERT_NE(back, nullptr);
        // The new table is 17 cm wide in three equal columns. That is about 9638 twips, so integer
        // division gives 3212 for a column, and the merged cell is the sum of two columns, 6424,
        // not two thirds of the full width.
        const int third = kx::FormCmToTwips(17.0) / 3;
        EXPECT_EQ(Cells(*back), (QStringList{QStringLiteral("a1 b1/%1 c1/%2").arg(2 * third).arg(third),
                                             QStringLiteral("a3/%1 b3/%1 c3/%1").arg(third)}));
        // Shown as a table again, the merged cell spans two columns.
        QTextTable* shown = ViewTable(reopened.Editor());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->cellAt(0, 0).columnSpan(), 2);
    }
}

// A round trip through the view without any edit: the bytes on disk are the reference, so a lost
// attribute or a changed width in either table would show.
TEST_F(FormEditorTablesTest, TheWizardsTablesAreShownAsTablesAndWrittenBackAsTheyCame) {
    // The tables of the tick-field and grade wizards (title rows, row
    // heights, shading, styles, fields in the cells), saved before tables
    // were shown as tables, open as tables and are saved unchanged.
    TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Zeugnis"), 0);
    kx::TickTableOptions tick;
    tick.rows = 3;
    doc.body.push_back(kx::MakeTickFieldTable(doc, tick));
    kx::GradeTableOptions grades;
    grades.subjects = 4;
    // The line definitions are made for the same number of subjects as set above; the two counts
    // belong together.
    grades.lines = kx::DefaultGradeTableLines(4);
    doc.body.push_back(kx::MakeGradeTable(doc, grades));
    // A Qt text document always has a block behind a table. The closing paragraph gives the model
    // one as well.
    doc.AddParagraph(kx::WPPAR_P);
    const QString file = Write(QStringLiteral("Zeugnis.wjz"), doc);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(file);
    int tables = 0;
    for (QTextFrame* frame : form.Editor()->document()->rootFrame()->childFrames())
        tables += qobject_cast<QTextTable*>(frame) != nullptr;
    EXPECT_EQ(tables, 2);
    // SaveToData is compared byte for byte with the file, which is stricter than comparing texts
    // or cells.
    EXPECT_EQ(form.Editor()->SaveToData(), original);
    EXPECT_FALSE(form.Modified());
}

// Checks the captions in menu order, then the commands outside and inside a table. The later steps
// build on each other, so their order matters.
TEST_F(FormEditorTablesTest, TheTableMenuOffersItsItemsAndTheyWorkOnlyInATable) {
    TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Vor der Tabelle"), 0);
    doc.body.push_back(kx::WPMakeTable(2, 2, 4000));
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Danach"), 0);
    const QString file = Write(QStringLiteral("Liste.xqv"), doc);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(file);
    QMenu* tables = Menu(form, "mnuTabellen");
    ASSERT_NE(tables, nullptr);
    QStringList captions;
    for (QAction* a : tables->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Tabelle einfügen..."), QStringLiteral("Zeilen einfügen"),
                                     QStringLiteral("Spalten einfügen"), QStringLiteral("Zeilen löschen"),
                                     QStringLiteral("Spalten löschen"), QStringLiteral("Zellen teilen"),
                                     QStringLiteral("Zellen verbinden"), QStringLiteral("Zellen vertikal verbinden"),
                                     QStringLiteral("Tabelleneigenschaften..."), QStringLiteral("&Gitterlinien anzeigen")}));

    // Outside the table the items are disabled and change nothing.
    Q_EMIT tables->aboutToShow();
    // The caret has not been moved since loading and stands in the paragraph before the table. The
    // items' state is read after aboutToShow, which the test emits itself because the menu is
    // never popped up.
    EXPECT_FALSE(form.Command(QStringLiteral("mnuZeilenLoeschen"))->isEnabled());
    // The commands are triggered directly, past the menu, so the form has to stay unchanged even
    // when a disabled item is called.
    for (const char* name : {"mnuZeilenLoeschen", "mnuSpaltenLoeschen", "mnuZellenVerbinden", "mnuZellenTeilen"})
        Trigger(form, name);
    EXPECT_FALSE(form.Modified());
    EXPECT_EQ(ViewTable(form.Editor())->rows(), 2);

    CaretInCell(form, 0, 0);
    Q_EMIT tables->aboutToShow();
    EXPECT_TRUE(form.Command(QStringLiteral("mnuZeilenLoeschen"))->isEnabled());
    // No table goes into a table.
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Accepted); }, QStringLiteral("TWPTableDialog"));
    // The table dialog is still shown and confirmed; the refusal is a message, and the form stays
    // unmodified.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("In eine Tabelle kann keine weitere Tabelle eingefügt werden."));
    Trigger(form, "mnuTabelleEinfuegen");
    EXPECT_FALSE(form.Modified());
    // Each step works on the table the one before has left: 2x2 becomes 3x2, 3x3, 3x2 again, then
    // 3x3 by the split. The vertical merge keeps 3x3, since merged cells still count as rows and
    // columns of the grid.
    const struct {
        const char* item;
        int column;  // of the caret, in row 0
        int rows, columns;
    } steps[] = {
        {"mnuZeilenEinfuegen", 0, 3, 2}, {"mnuSpaltenEinfuegen", 0, 3, 3}, {"mnuSpaltenLoeschen", 0, 3, 2},
        // The first cell split in two: the cells below it span both halves.
        {"mnuZellenTeilen", 0, 3, 3},
        // The cell below the last one is as wide, so the two merge.
        {"mnuZellenVertikalVerbinden", 2, 3, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.item);
        CaretInCell(form, 0, s.column);
        Trigger(form, s.item);
        // Fetched anew in each step, so it does not matter whether a command edits the table or
        // replaces it.
        QTextTable* t = ViewTable(form.Editor());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows(), s.rows);
        EXPECT_EQ(t->columns(), s.columns);
    }
    // The split made columns 0 and 1 out of the old first column, so the unsplit cell in row 1
    // spans both. The old second column is now column 2, where the merge joined rows 0 and 1.
    EXPECT_EQ(ViewTable(form.Editor())->cellAt(1, 0).columnSpan(), 2);
    EXPECT_EQ(ViewTable(form.Editor())->cellAt(0, 2).rowSpan(), 2);
    EXPECT_TRUE(form.Modified());
    // Two rows are deleted at once when selected; the text around the table stays.
    QTextTable* t = ViewTable(form.Editor());
    // The selection runs from row 0 to row 2 and so touches all three rows. Deleting them removes
    // the table itself, and ViewTable finds none.
    QTextCursor c = t->cellAt(0, 0).firstCursorPosition();
    c.setPosition(t->cellAt(2, 2).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    form.Editor()->setTextCursor(c);
    Trigger(form, "mnuZeilenLoeschen");
    EXPECT_EQ(ViewTable(form.Editor()), nullptr);
    // Edits made in the view are carried over to the model here; Document() is read after it.
    form.Editor()->ApplyToModel();
    EXPECT_EQ(kx::WPPlainText(form.Document()), QStringLiteral("Vor der Tabelle\r\nDanach"));
}

// The width applies to the caret's cell alone, not to the whole column: row 0 stays 5 + 5 cm while
// row 1 becomes 5 + 7 cm.
TEST_F(FormEditorTablesTest, TablePropertiesChangeTheColumnOfTheCaretsCellInATableShownAsATable) {
    TWPDocument doc;
    doc.body.push_back(kx::WPMakeTable(2, 2, kx::FormCmToTwips(10)));
    doc.AddParagraph(kx::WPPAR_P);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(Write(QStringLiteral("Eigenschaften.xqv"), doc));
    CaretInCell(form, 1, 1);
    QString shownWidth;
    ui.AnswerDialog(
        [&shownWidth](QDialog& d) {
            auto* width = d.findChild<QLineEdit*>(QStringLiteral("edSpaltenbreite"));
            // The value is kept and compared after the command. A table of 10 cm with two columns
            // has to show 5,0, with a decimal comma.
            shownWidth = width->text();
            width->setText(QStringLiteral("7,0"));
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmQVWPTTabelleneigenschaften"));
    Trigger(form, "mnuTabelleneigenschaften");
    EXPECT_EQ(shownWidth, QStringLiteral("5,0"));
    // Half of the converted 10 cm, not a converted 5 cm, so that rounding matches the way the
    // table was divided.
    const int five = kx::FormCmToTwips(10) / 2, seven = kx::FormCmToTwips(7.0);
    form.Editor()->ApplyToModel();
    const TWPParagraph* table = ModelTable(form.Document());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Cells(*table), (QStringList{QStringLiteral("/%1 /%1").arg(five), QStringLiteral("/%1 /%2").arg(five).arg(seven)}));
    EXPECT_TRUE(form.Modified());
    // Still a table in the view, now of three columns (the edges of both rows).
    QTextTable* t = ViewTable(form.Editor());
    ASSERT_NE(t, nullptr);
    // The cell edges lie at 5 and 10 cm in row 0 and at 5 and 12 cm in row 1. Together that makes
    // the columns 0-5, 5-10 and 10-12.
    EXPECT_EQ(t->columns(), 3);
}

TEST_F(FormEditorTablesTest, ADataFieldGoesIntoTheCellOfTheCaret) {
    TWPDocument doc;
    doc.body.push_back(kx::WPMakeTable(2, 2, 4000));
    doc.AddParagraph(kx::WPPAR_P);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(Write(QStringLiteral("Felder.xqv"), doc));
    CaretInCell(form, 1, 0);
    form.findChild<QToolButton*>(QStringLiteral("btDatenfeld"))->click();
    // The field window is not modal: click() returns with it open, so it is found as a child of
    // the form and operated directly, without a scripted answer.
    auto* window = form.findChild<QDialog*>(QStringLiteral("TfrmWPDatenfeld"));
    ASSERT_NE(window, nullptr);
    window->findChild<QComboBox*>(QStringLiteral("cbFeldname"))->setCurrentText(QStringLiteral("Klasse"));
    window->findChild<QPushButton*>(QStringLiteral("btEinfuegen"))->click();
    window->hide();
    form.Editor()->ApplyToModel();
    const TWPParagraph* table = ModelTable(form.Document());
    ASSERT_NE(table, nullptr);
    // Row 1, cell 0 of the model, the same cell the caret was put in.
    const TWPParagraph& cell = *table->children[1]->children[0];
    // One inserted field takes two objects in the cell. The first carries the name, which has
    // gained "@schueler" over the text entered.
    ASSERT_EQ(cell.objects.size(), 2u);
    EXPECT_EQ(cell.objects[0].type, kx::WPOBJ_MergeField);
    EXPECT_EQ(cell.objects[0].name, QStringLiteral("Klasse@schueler"));
    EXPECT_TRUE(form.Modified());
    // Shown again as a table, with the field in its cell.
    QTextTable* t = ViewTable(form.Editor());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(QTextCursor(t->cellAt(1, 0).firstCursorPosition()).block().text(), QStringLiteral("[Klasse@schueler]"));
}

TEST_F(FormEditorTablesTest, TheTextFieldItemsInsertTheirTextObjectsAndFeldAsksForTheName) {
    TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Seite "), 0);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(Write(QStringLiteral("Fuss.xqv"), doc));
    QMenu* textField = Menu(form, "mnuTextfeld");
    ASSERT_NE(textField, nullptr);
    EXPECT_EQ(textField->title(), QStringLiteral("&Textfeld"));
    // Caption and name of the inserted object, in menu order; the loop below uses the index for
    // both.
    const std::pair<const char*, const char*> items[] = {
        {"Seitennummer", "PAGE"},     {"Seitenzahl", "NUMPAGES"}, {"Wortzahl", "WORTZAHL"},
        {"Dateiname", "DATEINAME"},   {"Uhrzeit", "ZEIT"},        {"Datum kurz", "DATUM"},
        {"Datum lang", "DATUM_LANG"}, {"Jahr", "JAHR"},           {"Monat", "MONAT"},
        {"Wochentag", "WOCHENTAG"},   {"Schuljahr", "SCHULJAHR"}, {"Halbjahr", "HALBJAHR"},
        {"Halbjahr12", "HALBJAHR12"}};
    QStringList expected;
    const QList<QAction*> actions = textField->actions();
    // Thirteen fixed items and "Feld..." at the end. The assertion also protects the indexing in
    // the loop.
    ASSERT_EQ(actions.size(), 14);
    for (size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(actions[static_cast<qsizetype>(i)]->text(), QString::fromUtf8(items[i].first));
        QTextCursor c = form.Editor()->textCursor();
        // Each object goes behind the one before, so the order of the names in the paragraph can
        // be compared with the order of the clicks.
        c.movePosition(QTextCursor::End);
        form.Editor()->setTextCursor(c);
        actions[static_cast<qsizetype>(i)]->trigger();
        expected << QString::fromLatin1(items[i].second);
    }
    EXPECT_EQ(actions.back()->text(), QStringLiteral("Feld..."));
    // "Feld..." inserts an object of the name typed, none without a name.
    for (const char* typed : {"Klassenlehrer", ""}) {
        ui.AnswerDialog(
            [typed](QDialog& d) {
                // The cast to a reference throws when the dialog is of another type, so a wrong
                // dialog cannot pass unnoticed.
                auto& box = dynamic_cast<QInputDialog&>(d);
                EXPECT_EQ(box.windowTitle(), QStringLiteral("Textfeld einfügen"));
                EXPECT_EQ(box.labelText(), QStringLiteral("Feldname"));
                box.setTextValue(QString::fromLatin1(typed));
                return int(QDialog::Accepted);
            },
            QStringLiteral("InputBox"));
        actions.back()->trigger();
    }
    // Added once although "Feld..." ran twice: the empty name must leave no object behind.
    expected << QStringLiteral("Klassenlehrer");
    form.Editor()->ApplyToModel();
    QStringList names;
    for (const kx::TWPTextObject& o : form.Document().body.front()->objects) {
        EXPECT_EQ(o.type, kx::WPOBJ_TextObject);
        names << o.name;
    }
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(form.Modified());
}

TEST_F(FormEditorTablesTest, LinieAddsAHorizontalLineInANewParagraphAfterTheCaretsOne) {
    TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Erste Zeile"), 0);
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Zweite Zeile"), 0);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(Write(QStringLiteral("Linie.xqv"), doc));
    QAction* line = form.Command(QStringLiteral("mnuLinie"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("&Linie"));
    EXPECT_EQ(line->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QTextCursor c = form.Editor()->textCursor();
    // A caret in the middle of a word shows that the line does not split the paragraph: "Erste
    // Zeile" stays whole and the line gets a paragraph of its own after it.
    c.setPosition(3);  // inside "Erste"
    form.Editor()->setTextCursor(c);
    line->trigger();
    form.Editor()->ApplyToModel();
    const auto& body = form.Document().body;
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0]->Text(), QStringLiteral("Erste Zeile"));
    ASSERT_EQ(body[1]->objects.size(), 1u);
    EXPECT_EQ(body[1]->objects.front().type, kx::WPOBJ_HorizontalLine);
    EXPECT_EQ(body[2]->Text(), QStringLiteral("Zweite Zeile"));
    EXPECT_TRUE(form.Modified());
}

TEST_F(FormEditorTablesTest, DateiAddsTheChosenFileAsANewSectionAndAnUnreadableOneIsReported) {
    TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Formular"), 0);
    TWPDocument other;
    // The attachment differs from the main form in page orientation, which the form has to keep in
    // a section of its own.
    other.pageFormat.landscape = true;
    other.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Anlage"), 0);
    const QString attachment = Write(QStringLiteral("Anlage.xqt"), other);
    kx::TfrmQVWPFormularEdit form;
    form.LoadFile(Write(QStringLiteral("Haupt.xqv"), doc));
    ui.AnswerOpenFile(attachment);
    Trigger(form, "mnuDatei");
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::OpenFile).back().caption, QStringLiteral("Dokument einfügen"));
    // Read without ApplyToModel: the inserted file is in the model as soon as the command returns.
    EXPECT_EQ(kx::WPPlainText(form.Document()), QStringLiteral("Formular\r\nAnlage"));
    EXPECT_EQ(form.Document().sections.size(), 1u);
    EXPECT_TRUE(form.Modified());
    // Inserting a file must not change which file the form belongs to, or the next save would go
    // to the attachment.
    EXPECT_EQ(form.FileName(), QFileInfo(temp.FilePath(QStringLiteral("Haupt.xqv"))).absoluteFilePath());

    // This file was never written, so reading it fails; the message appears and the text stays as
    // it was after the first insertion.
    ui.AnswerOpenFile(temp.FilePath(QStringLiteral("fehlt.xqt")));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Datei konnte nicht gelesen werden."));
    Trigger(form, "mnuDatei");
    EXPECT_EQ(kx::WPPlainText(form.Document()), QStringLiteral("Formular\r\nAnlage"));
}

TEST_F(FormEditorTablesTest, TheZoomItemsChangeTheViewScaleAndNotTheForm) {
    TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Zeugnisliste"), 0);
    doc.body.push_back(kx::WPMakeTable(2, 2, 4000));
    doc.AddParagraph(kx::WPPAR_P);
    const QString file = Write(QStringLiteral("Zoom.xqv"), doc);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    kx::TfrmQVWPFormularEdit form;
    // A fixed window size, since two of the zoom items fit the page to the window.
    form.resize(900, 700);
    form.LoadFile(file);
    kx::TFormEditorControl* editor = form.Editor();
    // The reference width, taken before the first zoom command; the calculation below treats it as
    // the width at 100 %.
    const double column100 = ViewTable(editor)->format().columnWidthConstraints().value(0).rawValue();
    QMenu* view = Menu(form, "mnuAnsicht");
    ASSERT_NE(view, nullptr);
    QStringList captions;
    for (QAction* a : view->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Seitenbreite"), QStringLiteral("ganze Seite"), QStringLiteral("75 %"),
                                     QStringLiteral("100 %"), QStringLiteral("200 %")}));
    const struct {
        const char* item;
        int zoom;  // 0: fitted to the window
        Qt::ScrollBarPolicy horizontal, vertical;
    } cases[] = {
        {"mnuZoom200", 200, Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded},
        {"mnuZoom75", 75, Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded},
        {"mnuZoomBreite", 0, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded},
        {"mnuZoomSeite", 0, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
        {"mnuZoom100", 100, Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded},
    };
    // Each case starts at the scale the one before has left, while the widths are always compared
    // with the first one, so an error that adds up from zoom to zoom would show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        Trigger(form, c.item);
        // The fitted scales depend on the window, so no fixed number is expected for them; the
        // width check below then uses the scale the editor reports.
        if (c.zoom > 0) {
            EXPECT_EQ(editor->Zoom(), c.zoom);
        }
        EXPECT_EQ(editor->horizontalScrollBarPolicy(), c.horizontal);
        EXPECT_EQ(editor->verticalScrollBarPolicy(), c.vertical);
        QTextTable* t = ViewTable(editor);
        ASSERT_NE(t, nullptr);
        // At 200 the column must be twice as wide as the reference, at 75 three quarters of it.
        // The tolerance only covers floating-point rounding.
        EXPECT_NEAR(t->format().columnWidthConstraints().value(0).rawValue(), column100 * editor->Zoom() / 100.0, 0.01);
        EXPECT_FALSE(form.Modified());
        // The scaled widths belong to the view alone. Saving at a scale other than 100 must still
        // give the bytes of the file.
        EXPECT_EQ(editor->SaveToData(), original);
    }
}

}  // namespace form_editor_tables_test
}  // namespace

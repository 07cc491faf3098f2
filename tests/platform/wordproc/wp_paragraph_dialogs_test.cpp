// The numbering, border, tab and style dialogs, run from the editor
// control on its selection: the model changes as the widgets say, survives
// a round trip through the native format, and stays as it was when a value
// is refused (with a German message) or the dialog is cancelled.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "platform/wordproc/kxtext_format.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_layout.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
// Named, so that the helpers do not meet those of other tests in a batched build.
namespace wp_paragraph_dialogs_test {

// A widget that is not found is reported with its name, and nullptr is returned. Type and Click
// test for that; the direct calls in the lambdas do not.
template <typename T>
T* Child(QDialog& dialog, const char* name) {
    T* w = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Replaces the whole text at once, so a value is checked as it stands and not key by key.
void Type(QDialog& dialog, const char* name, const QString& text) {
    if (auto* edit = Child<QLineEdit>(dialog, name)) edit->setText(text);
}

void Click(QDialog& dialog, const char* name) {
    if (auto* b = Child<QPushButton>(dialog, name)) b->click();
}

int Accepted() { return static_cast<int>(QDialog::Accepted); }

// A document of plain paragraphs, shown in the editor with every paragraph
// selected.
struct Fixture {
    // Makes one body paragraph for each line. While there are only such paragraphs, the block
    // number in the editor equals the index in doc.body; a table ends this, since its cells are
    // blocks of their own.
    explicit Fixture(const QStringList& lines) {
        for (const QString& line : lines) doc.AddParagraph(WPPAR_P)->AppendText(line, 0);
        editor.SetDocument(&doc);
        SelectAll();
    }
    // A new cursor stands at position 0, so moving it to the end with the anchor kept selects
    // everything. It must be called again after SetDocument, which shows the document anew.
    void SelectAll() {
        QTextCursor c(editor.document());
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        editor.setTextCursor(c);
    }
    // Takes the editor's block number and not the index in doc.body. With a table in the document
    // the two differ: block 1 is then its first cell when one paragraph stands before it.
    void CaretInParagraph(int block) {
        QTextCursor c(editor.document()->findBlockByNumber(block));
        editor.setTextCursor(c);
    }
    // The document as the editor saves it, read back.
    std::unique_ptr<TWPDocument> RoundTrip() {
        // Saving and loading again gives a document that shares nothing with doc, so the checks on
        // it see just what the native format carries.
        auto back = std::make_unique<TWPDocument>();
        EXPECT_TRUE(KxTextLoad(*back, editor.SaveToData()));
        return back;
    }
    QString FirstPageText() {
        // The layout reads the model, so the editor's content has to be brought there first.
        editor.ApplyToModel();
        const TWPLayout layout(doc);
        return layout.Page(0).Text();
    }
    void ExpectNoFailures() {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // The order is deliberate in effect: the scope ends before the scripted services are
    // destroyed, and the editor is destroyed while its document still exists.
    TWPDocument doc;
    TWPEditor editor;
    ScriptedUiServices ui;
    ScopedUiServices scope{ui};
};

// ---- numbering --------------------------------------------------------------------

TEST(WPNumberingDialog, NumbersAndBulletsCountFromTheStartValueAndSurviveTheNativeFormat) {
    struct Case {
        // kind and format are combo box indexes. Kind 0 is no numbering, 1 a bullet, 2 a number
        // and 3 an outline level, as the tests below use them.
        int kind, format, start;
        const char* before;
        const char* after;
        const char* first;
        const char* second;
    };
    // The start values sit where a format changes its length. Arabic 9 is followed by 10, Roman 4
    // is IV and then V, and the letter count 26 is z and goes on with aa.
    const Case cases[] = {
        {2, 0, 1, "", ".", "1. Erster", "2. Zweiter"},
        {2, 0, 9, "", ")", "9) Erster", "10) Zweiter"},
        {2, 1, 4, "", ".", "IV. Erster", "V. Zweiter"},
        {2, 4, 26, "(", ")", "(z) Erster", "(aa) Zweiter"},
        {1, 0, 1, "", "", "\u2022 Erster", "\u2022 Zweiter"},
        {1, 1, 1, "", "", "\u2013 Erster", "\u2013 Zweiter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first));
        Fixture f({QStringLiteral("Erster"), QStringLiteral("Zweiter")});
        f.ui.AnswerDialog([&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Nummerierung und Aufzählung"));
            Child<QComboBox>(d, "cbKind")->setCurrentIndex(c.kind);
            Child<QComboBox>(d, "cbFormat")->setCurrentIndex(c.format);
            // Start value and surrounding text are entered for numbers only; the bullet cases
            // expect just the bullet and a space.
            if (c.kind == 2) {
                Child<QSpinBox>(d, "spStart")->setValue(c.start);
                Type(d, "edBefore", QString::fromUtf8(c.before));
                Type(d, "edAfter", QString::fromUtf8(c.after));
            }
            Type(d, "edIndent", QStringLiteral("1"));
            return Accepted();
        });
        ASSERT_TRUE(f.editor.ExecuteNumberingDialog());
        f.ExpectNoFailures();
        const QStringList lines = f.FirstPageText().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QString::fromUtf8(c.first));
        EXPECT_EQ(lines[1], QString::fromUtf8(c.second));
        // One style shared by both paragraphs, with a hanging indent of 1 cm.
        ASSERT_EQ(f.doc.numberStyles.size(), 1u);
        int v = 0;
        EXPECT_TRUE(f.doc.body[1]->attrs.Get(WPAT_NumberStyle, v));
        EXPECT_EQ(v, f.doc.numberStyles[0].id);
        EXPECT_TRUE(f.doc.body[1]->attrs.Get(WPAT_IndentLeft, v));
        // 1 cm is 567 twips.
        EXPECT_EQ(v, 567);

        const auto back = f.RoundTrip();
        const TWPLayout layout(*back);
        // Compares the text including the numbers, so a start value or format lost in the file
        // would show here.
        EXPECT_EQ(layout.Page(0).Text(), f.FirstPageText());
    }
}

TEST(WPNumberingDialog, ShowsTheNumberingOfTheCaretsParagraphAndRemovesIt) {
    Fixture f({QStringLiteral("Eins"), QStringLiteral("Zwei")});
    f.ui.AnswerDialog([](QDialog& d) {
        Child<QComboBox>(d, "cbKind")->setCurrentIndex(2);
        Child<QComboBox>(d, "cbFormat")->setCurrentIndex(3);
        // The format with index 3 counts in capital letters, so a start at 3 gives "C." for the
        // first paragraph.
        Child<QSpinBox>(d, "spStart")->setValue(3);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteNumberingDialog());
    // The same numbering chosen again for a new paragraph uses the style
    // again, so the list goes on.
    f.CaretInParagraph(1);
    // The dialog opens with the settings of the paragraph at the caret, here the second one. The
    // first block selected both paragraphs, so it has the same style with start value 3, and the
    // full stop is the default that was left in place. Kind 0 then takes the numbering away from
    // this paragraph alone.
    f.ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(Child<QComboBox>(d, "cbKind")->currentIndex(), 2);
        EXPECT_EQ(Child<QComboBox>(d, "cbFormat")->currentIndex(), 3);
        EXPECT_EQ(Child<QSpinBox>(d, "spStart")->value(), 3);
        EXPECT_EQ(Child<QLineEdit>(d, "edAfter")->text(), QStringLiteral("."));
        Child<QComboBox>(d, "cbKind")->setCurrentIndex(0);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteNumberingDialog());
    f.ExpectNoFailures();
    EXPECT_EQ(f.FirstPageText(), QStringLiteral("C. Eins\nZwei"));
    EXPECT_FALSE(f.doc.body[1]->attrs.Has(WPAT_NumberStyle));
    EXPECT_FALSE(f.doc.body[1]->attrs.Has(WPAT_IndentLeft));  // nor its hanging indent
    EXPECT_EQ(f.doc.numberStyles.size(), 1u);  // the style stays
}

TEST(WPNumberingDialog, ATableInTheSelectionIsLeftOutAndATableAloneOpensNoDialog) {
    Fixture f({QStringLiteral("Eins"), QStringLiteral("Zwei")});
    // The body is changed behind the editor's back, so the document is set again and the selection
    // made anew; the old cursor belongs to the earlier content.
    f.doc.body.insert(f.doc.body.begin() + 1, WPMakeTable(1, 2, 2000));
    f.editor.SetDocument(&f.doc);
    f.SelectAll();
    f.ui.AnswerDialog([](QDialog& d) {
        Child<QComboBox>(d, "cbKind")->setCurrentIndex(2);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteNumberingDialog());
    f.editor.ApplyToModel();
    EXPECT_TRUE(f.doc.body[0]->attrs.Has(WPAT_NumberStyle));
    EXPECT_FALSE(f.doc.body[1]->attrs.Has(WPAT_NumberStyle));
    EXPECT_TRUE(f.doc.body[2]->attrs.Has(WPAT_NumberStyle));
    // Block 0 is "Eins", so block 1 lies in the first cell of the table. Neither dialog has a
    // paragraph to work on there, and both calls return false without asking anything.
    f.CaretInParagraph(1);
    EXPECT_FALSE(f.editor.ExecuteNumberingDialog());  // no answer scripted: no dialog
    EXPECT_FALSE(f.editor.ExecuteTabsDialog());
    f.ExpectNoFailures();
}

TEST(WPNumberingDialog, OutlineLevelsUseAGroupThatSurvivesTheNativeFormat) {
    Fixture f({QStringLiteral("Kapitel"), QStringLiteral("Abschnitt")});
    f.CaretInParagraph(0);
    f.ui.AnswerDialog([](QDialog& d) {
        // Index 3 is the outline numbering, where the level and not a start value decides which
        // style of the group is used.
        Child<QComboBox>(d, "cbKind")->setCurrentIndex(3);
        Child<QSpinBox>(d, "spLevel")->setValue(1);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteNumberingDialog());
    f.CaretInParagraph(1);
    f.ui.AnswerDialog([](QDialog& d) {
        Child<QComboBox>(d, "cbKind")->setCurrentIndex(3);
        Child<QSpinBox>(d, "spLevel")->setValue(2);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteNumberingDialog());
    f.ExpectNoFailures();
    // The first call creates the styles for all nine levels. The second finds that group and takes
    // level 2 from it; a second group would bring the count to 18.
    ASSERT_EQ(f.doc.numberStyles.size(), 9u);  // one group of nine levels, not two
    const auto back = f.RoundTrip();
    ASSERT_EQ(back->numberStyles.size(), 9u);
    int id = 0, level = 0;
    ASSERT_TRUE(back->body[1]->attrs.Get(WPAT_NumberStyle, id));
    const TWPNumberStyle* style = back->NumberStyleById(id);
    ASSERT_NE(style, nullptr);
    // A group number above 0 is what ties the levels together, so it has to come back from the
    // file along with the level.
    EXPECT_GT(style->group, 0);
    EXPECT_EQ(style->level, 2);
    // The paragraph stores its level as well, in attribute 32, and it must agree with the level of
    // the style.
    EXPECT_TRUE(back->body[1]->attrs.Get(32, level));
    EXPECT_EQ(level, 2);
}

TEST(WPNumberingDialog, RefusedValuesAndCancelLeaveTheDocumentAsItWas) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    // One value that is no number, one that is a length above the maximum, and a text of 41
    // characters where 40 are allowed.
    const Case cases[] = {
        {"edIndent", "weit", "\"weit\" ist keine gültige Länge in cm."},
        {"edIndent", "11", "Der Einzug darf höchstens"},
        {"edAfter", "12345678901234567890123456789012345678901", "höchstens 40 Zeichen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f({QStringLiteral("Eins")});
        // The saved bytes serve as the reference. Comparing them afterwards covers the whole
        // document, including a number style left behind in the list, which a look at the
        // paragraph alone would not find.
        const QByteArray before = f.editor.SaveToData();
        f.ui.AnswerDialog([&](QDialog& d) {
              Child<QComboBox>(d, "cbKind")->setCurrentIndex(2);
              Type(d, c.field, QString::fromUtf8(c.text));
              return Accepted();
          })
            .AnswerMessage(mrOk, QString::fromUtf8(c.message))
            .AnswerDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
        EXPECT_FALSE(f.editor.ExecuteNumberingDialog());
        f.ExpectNoFailures();
        EXPECT_EQ(f.editor.SaveToData(), before);
    }
}

// ---- the page, paragraph and header dialogs from the editor ---------------------------

TEST(WPEditorDialogs, ThePageParagraphAndHeaderDialogsChangeTheModelTheEditorShows) {
    Fixture f({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei")});
    // An attribute that none of the three dialogs offers. It has to come through all of them
    // unchanged, as the check near the end shows.
    f.doc.body[1]->attrs.Set(215, 7);
    f.editor.SetDocument(&f.doc);
    // The first two paragraphs take the alignment and the indent.
    QTextCursor c(f.editor.document());
    // "Eins" takes positions 0 to 3 and the paragraph break 4, so 1 to 7 selects "ins", the break
    // and "Zw". A paragraph touched only in part still takes the whole paragraph formatting.
    c.setPosition(1);
    c.setPosition(7, QTextCursor::KeepAnchor);
    f.editor.setTextCursor(c);
    // The answers must stand in the order of the calls below. The names given with them say which
    // dialog each one is meant for, so a mixed-up order is noticed.
    f.ui.AnswerDialog([](QDialog& d) {
          Child<QComboBox>(d, "cbAlignment")->setCurrentIndex(1);
          Type(d, "edIndentLeft", QStringLiteral("2"));
          return Accepted();
      }, QStringLiteral("TWPParagraphDialog"))
        .AnswerDialog([](QDialog& d) {
            Child<QComboBox>(d, "cbOrientation")->setCurrentIndex(1);
            return Accepted();
        }, QStringLiteral("TWPPageDialog"))
        .AnswerDialog([](QDialog& d) {
            Child<QPlainTextEdit>(d, "edText")->setPlainText(QStringLiteral("Briefkopf"));
            return Accepted();
        }, QStringLiteral("TWPHeaderFooterDialog"));
    ASSERT_TRUE(f.editor.ExecuteParagraphDialog());
    ASSERT_TRUE(f.editor.ExecutePageDialog());
    ASSERT_TRUE(f.editor.ExecuteHeaderFooterDialog());
    f.ExpectNoFailures();
    // The selection must be the same after three dialogs, although the model was changed and shown
    // again each time. U+2029 is how Qt returns a paragraph break in selected text.
    EXPECT_EQ(f.editor.textCursor().selectedText(), QStringLiteral("ins\u2029Zw"));
    const auto back = f.RoundTrip();
    int v = 0;
    // Attribute 29 is the alignment, and 2 cm are 1134 twips. The third paragraph lay outside the
    // selection and must have no alignment of its own.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(back->body[static_cast<size_t>(i)]->attrs.Get(29, v) && v == 1) << i;
        EXPECT_TRUE(back->body[static_cast<size_t>(i)]->attrs.Get(WPAT_IndentLeft, v) && v == 1134) << i;
    }
    EXPECT_FALSE(back->body[2]->attrs.Has(29));
    EXPECT_TRUE(back->body[1]->attrs.Get(215, v) && v == 7);  // kept
    EXPECT_TRUE(back->pageFormat.landscape);
    ASSERT_EQ(back->elements.size(), 1u);
    EXPECT_EQ(back->elements[0]->paragraphs[0]->Text(), QStringLiteral("Briefkopf"));
}

// ---- borders and shading ------------------------------------------------------------

int LinesOnPage(TWPDocument& doc) {
    // Borders appear in the layout as line items, so their number on the first page tells how many
    // sides are drawn without looking at attributes.
    int n = 0;
    const TWPLayout layout(doc);
    for (const TWPLayoutItem& it : layout.Page(0).items) n += it.kind == TWPLayoutItem::Line ? 1 : 0;
    return n;
}

TEST(WPBordersDialog, SidesWidthColourAndShadingOfAParagraphAreDrawnAndKept) {
    Fixture f({QStringLiteral("Umrandet")});
    f.ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Rahmen und Schattierung"));
        // Two sides out of four, so that the count of two lines below also shows that the others
        // stay off.
        Child<QCheckBox>(d, "chLeft")->setChecked(true);
        Child<QCheckBox>(d, "chBottom")->setChecked(true);
        Type(d, "edWidth", QStringLiteral("0,1"));
        Type(d, "edColor", QStringLiteral("#ff0000"));
        Child<QSpinBox>(d, "spShading")->setValue(20);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteBordersDialog());
    f.ExpectNoFailures();
    f.editor.ApplyToModel();
    // The pointers refer to items owned by the layout, which therefore has to live as long as this
    // list is used.
    std::vector<const TWPLayoutItem*> lines;
    TWPLayout layout(f.doc);
    for (const TWPLayoutItem& it : layout.Page(0).items)
        if (it.kind == TWPLayoutItem::Line) lines.push_back(&it);
    ASSERT_EQ(lines.size(), 2u);
    for (const TWPLayoutItem* l : lines) {
        // 0.1 cm are 56.7 twips, rounded to 57.
        EXPECT_EQ(l->penWidth, 57);
        EXPECT_EQ(l->color, QColor(255, 0, 0));
    }
    bool shaded = false;
    // A shading of 20 percent leaves 80 percent white, a grey of 0.8 in all three channels.
    for (const TWPLayoutItem& it : layout.Page(0).items)
        shaded = shaded || (it.kind == TWPLayoutItem::Rect && it.fill == QColor::fromRgbF(0.8, 0.8, 0.8));
    EXPECT_TRUE(shaded);

    const auto back = f.RoundTrip();
    EXPECT_EQ(back->body[0]->attrs, f.doc.body[0]->attrs);
    EXPECT_EQ(LinesOnPage(*back), 2);
    // The dialog shows what the paragraph has.
    f.ui.AnswerDialog([](QDialog& d) {
        EXPECT_TRUE(Child<QCheckBox>(d, "chLeft")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(d, "chTop")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(d, "edWidth")->text(), QStringLiteral("0,10"));
        EXPECT_EQ(Child<QLineEdit>(d, "edColor")->text(), QStringLiteral("#ff0000"));
        EXPECT_EQ(Child<QSpinBox>(d, "spShading")->value(), 20);
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_FALSE(f.editor.ExecuteBordersDialog());
    f.ExpectNoFailures();
}

TEST(WPBordersDialog, ATableLosesItsGridWhenEverySideIsSwitchedOff) {
    Fixture f({QStringLiteral("Davor")});
    f.doc.body.push_back(WPMakeTable(2, 2, 4536));
    f.editor.SetDocument(&f.doc);
    // Makes sure that the new table has a grid at all; without this, zero lines at the end would
    // prove nothing.
    ASSERT_GT(LinesOnPage(f.doc), 0);
    // The caret goes into the first cell, and the dialog then works on the whole table.
    f.CaretInParagraph(1);
    f.ui.AnswerDialog([](QDialog& d) {
        // Each side must first be shown as switched on, since the grid comes with the table,
        // before it is switched off.
        for (const char* side : {"chLeft", "chTop", "chRight", "chBottom"}) {
            EXPECT_TRUE(Child<QCheckBox>(d, side)->isChecked()) << side;
            Child<QCheckBox>(d, side)->setChecked(false);
        }
        Child<QSpinBox>(d, "spShading")->setValue(10);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteBordersDialog());
    f.ExpectNoFailures();
    f.editor.ApplyToModel();
    EXPECT_EQ(LinesOnPage(f.doc), 0);
    const auto back = f.RoundTrip();
    EXPECT_EQ(LinesOnPage(*back), 0);
    int v = 0;
    // The last cell of the second row, the one farthest from the caret. Finding the shading in
    // attribute 52 here shows that it was given to cells beyond the current one.
    EXPECT_TRUE(back->body[1]->children[1]->children[1]->attrs.Get(52, v));
    EXPECT_EQ(v, 10);
}

TEST(WPBordersDialog, RefusedValuesLeaveTheParagraphAsItWas) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    // A width of 0 is a valid length but below the minimum. "#12" has too few digits for a colour,
    // and the other text is no colour name.
    const Case cases[] = {
        {"edWidth", "0", "Die Linienbreite muss zwischen 0,01 und 0,50 cm liegen."},
        {"edWidth", "dick", "\"dick\" ist keine gültige Länge in cm."},
        {"edColor", "himmelblau-ish", "ist keine gültige Farbe"},
        {"edFill", "#12", "ist keine gültige Farbe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f({QStringLiteral("Text")});
        const QByteArray before = f.editor.SaveToData();
        f.ui.AnswerDialog([&](QDialog& d) {
              // Gives the dialog a real change to apply, so that unchanged bytes afterwards show
              // that the refusal held back the valid part too.
              Child<QCheckBox>(d, "chTop")->setChecked(true);
              Type(d, c.field, QString::fromUtf8(c.text));
              return Accepted();
          })
            .AnswerMessage(mrOk, QString::fromUtf8(c.message))
            .AnswerDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
        EXPECT_FALSE(f.editor.ExecuteBordersDialog());
        f.ExpectNoFailures();
        EXPECT_EQ(f.editor.SaveToData(), before);
    }
}

// ---- tabs ---------------------------------------------------------------------------

TEST(WPTabsDialog, StopsAreSetChangedAndDeletedAndGoToEverySelectedParagraph) {
    Fixture f({QStringLiteral("Name\tBetrag"), QStringLiteral("Summe\t12,50")});
    f.ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Tabulatoren"));
        struct Set {
            const char* position;
            int kind, fill;
        };
        // Entered out of order and in different notations. "6 cm" and "6,0" are the same position,
        // so the last entry replaces the third one with another kind and fill character.
        const Set sets[] = {{"10", 3, 1}, {"2,5", 0, 0}, {"6 cm", 1, 0}, {"15", 2, 2}, {"6,0", 2, 3}};
        for (const Set& s : sets) {
            Type(d, "edPosition", QString::fromUtf8(s.position));
            Child<QComboBox>(d, "cbKind")->setCurrentIndex(s.kind);
            Child<QComboBox>(d, "cbFill")->setCurrentIndex(s.fill);
            Click(d, "btSet");
        }
        auto* list = Child<QListWidget>(d, "lbTabs");
        EXPECT_EQ(list->count(), 4);  // 6 cm was changed, not added
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("6,00 cm  Zentriert, Linie"));
        // The list is sorted by position: 2,5, then 6, 10 and 15 cm, so row 3 is the last stop
        // although it was not entered last.
        list->setCurrentRow(3);  // 15 cm
        Click(d, "btDelete");
        Type(d, "edDefault", QStringLiteral("1,5"));
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteTabsDialog());
    f.ExpectNoFailures();
    // In twips, 2.5 cm are 1417, 6 cm are 3402 and 10 cm are 5669. The middle stop has the kind
    // and fill of the second entry at 6 cm.
    const std::vector<TWPTabStop> expected = {
        {1417, TWPTabKind::Left, 0, 0}, {3402, TWPTabKind::Center, 3, 0}, {5669, TWPTabKind::Decimal, 1, 0}};
    f.editor.ApplyToModel();
    EXPECT_EQ(f.doc.body[0]->attrs.tabs, expected);
    EXPECT_EQ(f.doc.body[1]->attrs.tabs, expected);
    // The default distance belongs to the page format and not to a paragraph: 1.5 cm are 850
    // twips.
    EXPECT_EQ(f.doc.pageFormat.deftabstop, 850);
    const auto back = f.RoundTrip();
    EXPECT_EQ(back->body[1]->attrs.tabs, expected);
    EXPECT_EQ(back->pageFormat.deftabstop, 850);

    // "Alle löschen", then cancel: nothing changes.
    f.ui.AnswerDialog([](QDialog& d) {
        // Three stops are shown, the ones that were kept above. The list in the dialog empties at
        // once, but the paragraphs must not change until it is accepted.
        EXPECT_EQ(Child<QListWidget>(d, "lbTabs")->count(), 3);
        Click(d, "btDeleteAll");
        EXPECT_EQ(Child<QListWidget>(d, "lbTabs")->count(), 0);
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_FALSE(f.editor.ExecuteTabsDialog());
    f.ExpectNoFailures();
    EXPECT_EQ(f.doc.body[0]->attrs.tabs, expected);
    // The same click, now accepted: an empty list is a valid result and removes the stops.
    f.ui.AnswerDialog([](QDialog& d) {
        Click(d, "btDeleteAll");
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteTabsDialog());
    f.editor.ApplyToModel();
    EXPECT_TRUE(f.doc.body[0]->attrs.tabs.empty());
}

TEST(WPTabsDialog, PositionsThatAreNoLengthOrOutOfRangeAreRefusedInGerman) {
    struct Case {
        const char* position;
        const char* message;
    };
    // A negative number is refused as no length, while 60 is a length outside the range, and so
    // the two get different messages.
    const Case cases[] = {
        {"links", "\"links\" ist keine gültige Länge in cm."},
        {"-1", "\"-1\" ist keine gültige Länge in cm."},
        {"60", "Die Position muss zwischen 0 und 57,80 cm liegen."},
        {"", "\"\" ist keine gültige Länge in cm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Fixture f({QStringLiteral("Text")});
        // Unlike the dialogs above, this one checks when btSet is clicked and not on accepting.
        // The message is therefore answered while the lambda still runs, no second dialog follows,
        // and the call returns true.
        f.ui.AnswerDialog([&](QDialog& d) {
              Type(d, "edPosition", QString::fromUtf8(c.position));
              Click(d, "btSet");
              EXPECT_EQ(Child<QListWidget>(d, "lbTabs")->count(), 0);
              return Accepted();
          })
            .AnswerMessage(mrOk, QString::fromUtf8(c.message));
        // The refusal came while the dialog was open; OK keeps no stop.
        EXPECT_TRUE(f.editor.ExecuteTabsDialog());
        f.ExpectNoFailures();
        f.editor.ApplyToModel();
        EXPECT_TRUE(f.doc.body[0]->attrs.tabs.empty());
    }
}

// ---- styles -------------------------------------------------------------------------

TEST(WPStylesDialog, ANewStyleIsEditedAndGivenToTheSelectionAndKeptInTheNativeFormat) {
    Fixture f({QStringLiteral("Titel"), QStringLiteral("Text")});
    TWPParStyle standard;
    standard.name = QStringLiteral("Standard");
    // Font sizes are stored in hundredths of a point: 1100 are 11 points, and the 16 typed later
    // is expected as 1600.
    standard.attrs.Set(WPAT_CharFontSize, 1100);
    f.doc.parStyles.push_back(standard);
    // Set again after adding the style, so that the editor works with the changed document.
    f.editor.SetDocument(&f.doc);
    f.CaretInParagraph(0);
    f.ui
        .AnswerDialog([](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Stilvorlagen"));
            EXPECT_EQ(Child<QListWidget>(d, "lbStyles")->count(), 1);
            Click(d, "btNew");
            Type(d, "edName", QStringLiteral("Überschrift"));
            auto* base = Child<QComboBox>(d, "cbBase");
            base->setCurrentIndex(base->findText(QStringLiteral("Standard")));
            auto* next = Child<QComboBox>(d, "cbNext");
            next->setCurrentIndex(next->findText(QStringLiteral("Standard")));
            Click(d, "btParagraph");
            Click(d, "btCharacter");
            // Applying gives the style to the selection and ends the dialog by itself. Its own
            // result is returned, so the script does not put another one in its place.
            Click(d, "btApply");
            return d.result();
        })
        .AnswerDialog([](QDialog& d) {
            Type(d, "edSpaceAfter", QStringLiteral("0,5"));
            return Accepted();
        }, QStringLiteral("TWPParagraphDialog"))
        .AnswerDialog([](QDialog& d) {
            Type(d, "edSize", QStringLiteral("16"));
            Child<QCheckBox>(d, "chBold")->setChecked(true);
            return Accepted();
        }, QStringLiteral("TWPCharacterDialog"));
    ASSERT_TRUE(f.editor.ExecuteStylesDialog());
    f.ExpectNoFailures();

    const auto back = f.RoundTrip();
    // Looked up by name, as the position in the list is not part of what the test promises. The
    // base is stored as an index and the next style as a name.
    const int index = back->ParStyleIndex(QStringLiteral("Überschrift"));
    ASSERT_GE(index, 0);
    const TWPParStyle& s = back->parStyles[static_cast<size_t>(index)];
    ASSERT_GE(s.base, 0);
    EXPECT_EQ(back->parStyles[static_cast<size_t>(s.base)].name, QStringLiteral("Standard"));
    EXPECT_EQ(s.next, QStringLiteral("Standard"));
    int v = 0;
    EXPECT_TRUE(s.attrs.Get(21, v));
    // 0.5 cm are 283 twips; attribute 21 is the space after the paragraph.
    EXPECT_EQ(v, 283);
    EXPECT_TRUE(s.attrs.Get(WPAT_CharFontSize, v));
    EXPECT_EQ(v, 1600);
    EXPECT_EQ(back->body[0]->style, index);
    EXPECT_EQ(back->body[1]->style, -1);  // only the selection took it
    // Resolves the look of the first character through its paragraph's style, which shows that the
    // values are not only stored but take effect in the text.
    const TWPCharStyle shown = WPResolveCharStyle(*back, back->body[0].get(), back->body[0]->chars[0].charSet);
    EXPECT_TRUE(shown.bold);
    EXPECT_DOUBLE_EQ(shown.points, 16);
}

TEST(WPStylesDialog, DeletingAStyleMovesItsUsersToItsBase) {
    Fixture f({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    for (const char* name : {"Grund", "Mitte", "Oben"}) {
        TWPParStyle s;
        s.name = QString::fromLatin1(name);
        // The size is read before the style is added, so each style builds on the one before it:
        // -1 for "Grund", which means no base, then 0 and 1.
        s.base = static_cast<int>(f.doc.parStyles.size()) - 1;
        s.attrs.Set(20, 100 * static_cast<int>(f.doc.parStyles.size() + 1));
        f.doc.parStyles.push_back(s);
    }
    f.doc.body[0]->style = 0;
    f.doc.body[1]->style = 1;
    f.doc.body[2]->style = 2;
    TWPCharSet set;
    // A character set can refer to a paragraph style by index too, so this reference has to be
    // moved along with the others.
    set.baseStyle = 2;
    f.doc.body[2]->chars[0].charSet = f.doc.CharSetIndex(set);
    f.editor.SetDocument(&f.doc);
    f.CaretInParagraph(1);
    // Deleting "Mitte" at index 1 moves "Oben" from 2 to 1. References to 1 must go to the base at
    // 0, and references to 2 must be lowered by one; an index left at 2 would point past the end
    // of the list.
    f.ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(Child<QLineEdit>(d, "edName")->text(), QStringLiteral("Mitte"));  // the caret's style
        Click(d, "btDelete");
        EXPECT_EQ(Child<QListWidget>(d, "lbStyles")->count(), 2);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteStylesDialog());
    f.ExpectNoFailures();
    const auto back = f.RoundTrip();
    ASSERT_EQ(back->parStyles.size(), 2u);
    // The checks go by name, so they hold whatever indexes the styles have after loading.
    const int grund = back->ParStyleIndex(QStringLiteral("Grund")), oben = back->ParStyleIndex(QStringLiteral("Oben"));
    EXPECT_EQ(back->parStyles[static_cast<size_t>(oben)].base, grund);
    EXPECT_EQ(back->body[0]->style, grund);
    EXPECT_EQ(back->body[1]->style, grund);
    EXPECT_EQ(back->body[2]->style, oben);
    EXPECT_EQ(back->charSets[static_cast<size_t>(back->body[2]->chars[0].charSet)].baseStyle, oben);
}

TEST(WPStylesDialog, NamesThatClashAndBasesThatCircleAreRefusedAndCancelKeepsAll) {
    struct Case {
        const char* what;
        std::function<void(QDialog&)> act;
        // nullptr marks the case that is cancelled and not refused; it gets no message and no
        // second dialog.
        const char* message;
    };
    // The dialog starts on "Eins", the style of the paragraph at the caret. Renaming it to "ZWEI"
    // clashes with "Zwei", as names are compared without regard to case. Choosing "Zwei" as its
    // base closes a circle, since "Zwei" already builds on "Eins".
    const Case cases[] = {
        {"empty name", [](QDialog& d) { Type(d, "edName", QStringLiteral("  ")); },
         "Bitte geben Sie jeder Vorlage einen Namen."},
        {"repeated name", [](QDialog& d) { Type(d, "edName", QStringLiteral("ZWEI")); },
         "gibt es zweimal."},
        {"circle",
         [](QDialog& d) {
             auto* base = Child<QComboBox>(d, "cbBase");
             base->setCurrentIndex(base->findText(QStringLiteral("Zwei")));
         },
         "kann nicht auf sich selbst aufbauen"},
        {"cancel", [](QDialog& d) { Click(d, "btDelete"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f({QStringLiteral("Text")});
        TWPParStyle one, two;
        one.name = QStringLiteral("Eins");
        two.name = QStringLiteral("Zwei");
        two.base = 0;
        f.doc.parStyles = {one, two};
        f.doc.body[0]->style = 0;
        f.editor.SetDocument(&f.doc);
        // Taken after the styles were added, so it includes both of them and the paragraph's link
        // to the first.
        const QByteArray before = f.editor.SaveToData();
        f.ui.AnswerDialog([&](QDialog& d) {
            c.act(d);
            return c.message ? Accepted() : static_cast<int>(QDialog::Rejected);
        });
        // Only a refusal brings a message and the dialog back. Scripting these answers for the
        // cancelled case would leave them unused and fail the check on pending answers.
        if (c.message)
            f.ui.AnswerMessage(mrOk, QString::fromUtf8(c.message))
                .AnswerDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
        EXPECT_FALSE(f.editor.ExecuteStylesDialog());
        f.ExpectNoFailures();
        EXPECT_EQ(f.editor.SaveToData(), before);
    }
}

}  // namespace wp_paragraph_dialogs_test
}  // namespace kx

namespace kx {
namespace wp_paragraph_dialogs_test {

TEST(WPEditorDialogs, ATableWithALineBreakInACellStaysOneTableThroughADialog) {
    Fixture f({QStringLiteral("Davor"), QStringLiteral("Danach")});
    auto table = WPMakeTable(1, 2, 3000);
    // The line feed stands inside one cell. The test makes sure that it is not taken for the end
    // of a paragraph or of the table when the editor's text is turned back into the model.
    table->children[0]->children[0]->AppendText(QStringLiteral("Zeile 1\nZeile 2"), 0);
    f.doc.body.insert(f.doc.body.begin() + 1, std::move(table));
    f.editor.SetDocument(&f.doc);
    // The cells come before the last paragraph as blocks of their own, so its number is taken from
    // the end of the document and not from its place in the body.
    f.CaretInParagraph(f.editor.document()->blockCount() - 1);
    f.ui.AnswerDialog([](QDialog& d) {
        Child<QCheckBox>(d, "chTop")->setChecked(true);
        return Accepted();
    });
    ASSERT_TRUE(f.editor.ExecuteBordersDialog());
    f.ExpectNoFailures();
    const auto back = f.RoundTrip();
    // Three elements as before: paragraph, table, paragraph. If the line break had split the
    // table, there would be more of them and the last checks would meet the wrong one.
    ASSERT_EQ(back->body.size(), 3u);
    EXPECT_EQ(back->body[1]->type, WPPAR_Table);
    // The upper border is attribute 61, and it must be on the paragraph that held the caret.
    EXPECT_TRUE(back->body[2]->attrs.Has(61));
    EXPECT_EQ(back->body[2]->Text(), QStringLiteral("Danach"));
}

}  // namespace wp_paragraph_dialogs_test
}  // namespace kx

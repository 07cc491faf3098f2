// The word processor's dialogs: values shown and read in centimetres,
// typing errors named in German with the model unchanged, and other
// attributes of a paragraph kept.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_language.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {

// Finds the field by its object name and replaces its whole content, as if the user had typed the
// text anew. A missing field fails the test, but ASSERT_NE only leaves this helper: the calling
// test runs on with the field unchanged.
void Type(QDialog& dialog, const char* name, const QString& text) {
    auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
}

TEST(WPDialogs, ThePageDialogWorksInCentimetresAndRefusesMarginsWithoutRoom) {
    TWPPageDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Seite einrichten"));
    TWPPageFormat format;
    // The unchanged format goes in as twips and comes out as centimetres with a comma and two
    // decimals: 1440 twips / 1440 * 2.54 gives "2,54".
    dialog.Fill(format);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edPaperWidth"))->text(), QStringLiteral("21,00"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edMarginLeft"))->text(), QStringLiteral("2,54"));

    // One decimal is enough on input. 3.5 cm * 1440 / 2.54 is 1984.25 twips, which is stored as
    // the whole number 1984.
    Type(dialog, "edMarginLeft", QStringLiteral("3,5"));
    dialog.findChild<QComboBox*>(QStringLiteral("cbOrientation"))->setCurrentIndex(1);
    QString error;
    ASSERT_TRUE(dialog.Collect(format, &error)) << error.toStdString();
    EXPECT_EQ(format.margl, 1984);
    EXPECT_TRUE(format.landscape);
    EXPECT_GT(format.paperw, format.paperh);

    // The last accepted values serve twice: each case below starts from them, and a refused
    // Collect has to leave the format equal to them.
    const TWPPageFormat before = format;
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    // The first two entries are no usable length, one being a word and one negative. The third is
    // a valid length that fails only together with the left margin: 28 cm and 3.5 cm make 31.5 cm
    // before there is room for text.
    const Case cases[] = {
        {"edMarginTop", "zwei", "\"zwei\" ist keine gültige Länge in cm."},
        {"edMarginRight", "-1", "\"-1\" ist keine gültige Länge in cm."},
        {"edMarginRight", "28", "Die Ränder lassen keinen Platz für den Text."},
    };
    for (const Case& c : cases) {
        // Refilling puts the fields back to good values. Otherwise "zwei" would still stand in the
        // top margin when the right margin is tried, and the message could be about the wrong
        // field.
        dialog.Fill(before);
        Type(dialog, c.field, QString::fromUtf8(c.text));
        EXPECT_FALSE(dialog.Collect(format, &error)) << c.field;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.message))) << error.toStdString();
        EXPECT_EQ(format, before);
    }
}

TEST(WPDialogs, TheParagraphDialogSetsIndentsAndKeepsOtherAttributes) {
    TWPParagraph p;
    // 215 stands for an attribute that the test never edits, so it must come through unchanged. 17
    // is what the dialog shows as the left indent: 567 twips appear as "1,00" cm.
    p.attrs.Set(215, 4);
    p.attrs.Set(17, 567);
    ScriptedUiServices ui;
    ScopedUiServices scope(ui);
    // The answer has to be registered before Execute, because the dialog exists only while Execute
    // runs. The lambda plays the user, and its return value is the result with which the dialog
    // closes.
    ui.AnswerDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edIndentLeft"))->text(), QStringLiteral("1,00"));
        Type(dialog, "edIndentFirst", QStringLiteral("0,5"));
        // The unit may be written behind the number. 0.2 cm is 113.39 twips, so 113 is expected
        // below.
        Type(dialog, "edSpaceAfter", QStringLiteral("0,2 cm"));
        dialog.findChild<QComboBox*>(QStringLiteral("cbAlignment"))->setCurrentIndex(3);
        dialog.findChild<QCheckBox*>(QStringLiteral("chKeepNext"))->setChecked(true);
        return static_cast<int>(QDialog::Accepted);
    });
    ASSERT_TRUE(TWPParagraphDialog::Execute(p));
    // The variable is shared by the reads that follow, so the result of each Get is checked too; a
    // value left from the read before could otherwise pass for the new one.
    int v = 0;
    EXPECT_TRUE(p.attrs.Get(215, v));
    EXPECT_EQ(v, 4);
    // 0.5 cm is 283.46 twips, stored as 283.
    EXPECT_TRUE(p.attrs.Get(19, v));
    EXPECT_EQ(v, 283);
    EXPECT_TRUE(p.attrs.Get(21, v));
    EXPECT_EQ(v, 113);
    EXPECT_TRUE(p.attrs.Get(29, v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(p.attrs.Get(94, v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(p.attrs.Has(93));  // unchanged defaults are not added
    EXPECT_FALSE(p.attrs.Has(22));

    // A first line left of the margin is refused with a message; cancel
    // leaves the paragraph as it was.
    const TWPAttrList before = p.attrs;
    // Three answers are used up in this order: the dialog is accepted with a bad value, the
    // message about it is confirmed, and the dialog that comes up again is cancelled. With the
    // left indent of 1 cm, a first line of -2 cm would start 1 cm left of the margin.
    ui.AnswerDialog([](QDialog& dialog) {
          Type(dialog, "edIndentFirst", QStringLiteral("-2"));
          return static_cast<int>(QDialog::Accepted);
      })
        .AnswerMessage(mrOk, QStringLiteral("links vom Rand"))
        .AnswerDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    EXPECT_FALSE(TWPParagraphDialog::Execute(p));
    EXPECT_EQ(p.attrs, before);
    // Collects what went against the script in both Execute calls, so a message that was not
    // expected is reported here with its text.
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
}

TEST(WPDialogs, TheCharacterDialogReadsSizeAndColour) {
    TWPCharacterDialog dialog;
    TWPCharStyle style;
    dialog.Fill(style);
    Type(dialog, "edSize", QStringLiteral("12,5"));
    Type(dialog, "edColor", QStringLiteral("#FF0000"));
    dialog.findChild<QCheckBox*>(QStringLiteral("chBold"))->setChecked(true);
    QString error;
    ASSERT_TRUE(dialog.Collect(style, &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(style.points, 12.5);
    EXPECT_TRUE(style.bold);
    EXPECT_TRUE(style.hasColor);
    // The red part lies in the lowest byte, the reverse of the order in the typed text: "#FF0000"
    // becomes 0x0000FF.
    EXPECT_EQ(style.color, 0x0000FFu);
    // Colour and bold still hold good values, so the size alone causes the refusal, and 12.5 from
    // the earlier Collect has to survive it.
    Type(dialog, "edSize", QStringLiteral("groß"));
    EXPECT_FALSE(dialog.Collect(style, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("kein gültiger Schriftgrad")));
    EXPECT_DOUBLE_EQ(style.points, 12.5);
}

TEST(WPDialogs, TheTableDialogMakesAnEvenBorderedTable) {
    TWPTableDialog dialog;
    // The order here is columns, rows, width, and Collect uses the same one, while WPMakeTable
    // below takes the rows first. As they are plain ints, the compiler does not notice a swap.
    dialog.Fill(3, 2, 9072);
    int columns = 0, rows = 0, width = 0;
    QString error;
    ASSERT_TRUE(dialog.Collect(columns, rows, width, &error));
    EXPECT_EQ(columns, 3);
    auto table = WPMakeTable(rows, columns, width);
    ASSERT_EQ(table->children.size(), 2u);
    ASSERT_EQ(table->children[0]->children.size(), 3u);
    int v = 0;
    EXPECT_TRUE(table->children[1]->children[2]->attrs.Get(176, v));
    // The width passes through centimetres and may lose a twip: 9072 twips are 16.002 cm, and
    // 16.00 cm read back are 9071. The cell is therefore compared with a third of the collected
    // width, not of 9072.
    EXPECT_NEAR(width, 9072, 1);
    EXPECT_EQ(v, width / 3);
    // 1 cm is about 567 twips, which leaves some 189 for each of the three columns. That is
    // refused, and the message names the number of columns.
    Type(dialog, "edWidth", QStringLiteral("1"));
    EXPECT_FALSE(dialog.Collect(columns, rows, width, &error));
    EXPECT_EQ(error, QStringLiteral("Die Tabelle ist für 3 Spalten zu schmal."));
}

TEST(WPDialogs, TheHeaderFooterDialogEditsTheTextOfARange) {
    TWPDocument doc;
    // The pointer is used only to set up the footer. After Collect the checks go through
    // doc.elements again, since the paragraphs may have been replaced by then.
    TWPParagraph* old = doc.AddElement(TWPElementKind::Footer, TWPRange::OnAllPages)->AddParagraph();
    old->attrs.Set(29, 1);
    old->AppendText(QStringLiteral("Alte Fußzeile"), 0);
    TWPHeaderFooterDialog dialog;
    dialog.Fill(doc, TWPElementKind::Footer, TWPRange::OnAllPages);
    auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Alte Fußzeile"));
    // Each line of the text becomes a paragraph, so the line break makes two of them, while the
    // existing footer is changed in place of a second one being added.
    text->setPlainText(QStringLiteral("Schule am See\nTelefon 123"));
    QString error;
    ASSERT_TRUE(dialog.Collect(doc, &error));
    ASSERT_EQ(doc.elements.size(), 1u);
    ASSERT_EQ(doc.elements[0]->paragraphs.size(), 2u);
    EXPECT_EQ(doc.elements[0]->paragraphs[1]->Text(), QStringLiteral("Telefon 123"));
    int v = 0;
    EXPECT_TRUE(doc.elements[0]->paragraphs[0]->attrs.Get(29, v));  // centred as before

    // A first-page header is added beside it; an emptied text removes it again.
    dialog.findChild<QComboBox*>(QStringLiteral("cbKind"))->setCurrentIndex(0);
    // Choosing another kind or range loads the text stored for that choice. There is no header for
    // the first page yet, so the field becomes empty, and the next Collect writes to the new
    // choice.
    dialog.findChild<QComboBox*>(QStringLiteral("cbRange"))->setCurrentIndex(1);
    EXPECT_TRUE(text->toPlainText().isEmpty());
    text->setPlainText(QStringLiteral("Briefkopf"));
    ASSERT_TRUE(dialog.Collect(doc, &error));
    ASSERT_EQ(doc.elements.size(), 2u);
    EXPECT_EQ(doc.elements[1]->kind, TWPElementKind::Header);
    EXPECT_EQ(doc.elements[1]->range, TWPRange::OnFirstPage);
    text->clear();
    ASSERT_TRUE(dialog.Collect(doc, &error));
    EXPECT_EQ(doc.elements.size(), 1u);
}

}  // namespace
}  // namespace kx

// The editor control's text objects take the room of their display text,
// so the mouse finds them where they are drawn; the names of fields and
// objects under a position; and the ruler with the page's margins and the
// caret's indents.
#include <QApplication>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_ruler.h"
#include "platform/wordproc/wp_test_fields.h"

namespace kx {
namespace {

// The ruler test sets these two indents by number. The first line's indent is counted from the
// left indent, not from the margin, and may be negative.
constexpr int kAtIndentRight = 18, kAtIndentFirst = 19;

TWPTextObject TextObject(const QString& name, const QString& params = {}) {
    TWPTextObject o;
    o.type = WPOBJ_TextObject;
    o.name = name;
    o.params = params;
    return o;
}

void AddObject(TWPParagraph& p, const TWPTextObject& o) {
    // The object goes into the list first because its character refers to it by index: the first
    // object gets 0, the second 1. In the other order the index would be one too low.
    p.objects.push_back(o);
    p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
}

// "Ja: " + the object "BOX" + " Ende" in a shown editor whose objects named
// "BOX" show "[X]".
class ObjectEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // The text fixes the positions that the tests use: "Ja: " takes 0 to 3, the object 4, and
        // " Ende" 5 to 9. The object counts as one position, however long its shown text is.
        TWPParagraph* p = doc.AddParagraph(WPPAR_P);
        p->AppendText(QStringLiteral("Ja: "), 0);
        AddObject(*p, TextObject(QStringLiteral("BOX")));
        p->AppendText(QStringLiteral(" Ende"), 0);
        // Returning false means that the callback has no text for this object. It is set before
        // the document, so the text is at hand when the view is built.
        editor.SetTextObjectText([](const TWPTextObject& o, QString& text) {
            if (o.name != QLatin1String("BOX")) return false;
            text = QStringLiteral("[X]");
            return true;
        });
        editor.SetDocument(&doc);
        editor.resize(600, 300);
        editor.show();
        // Lets the events of showing and resizing be handled, so that the caret rectangles read
        // afterwards belong to the final layout.
        QApplication::processEvents();
    }
    // The x of the caret before the position.
    int X(int position) {
        QTextCursor c(editor.document());
        c.setPosition(position);
        return editor.cursorRect(c).x();
    }
    // A point halfway between the carets before and after the character, at the height of the
    // line. Both carets must be on the same line, and position + 1 must still exist in the
    // document.
    QPoint Middle(int position) {
        QTextCursor c(editor.document());
        c.setPosition(position);
        const QRect r = editor.cursorRect(c);
        return {(X(position) + X(position + 1)) / 2, r.center().y()};
    }

    // The document is declared before the editor and so destroyed after it. The editor works with
    // a pointer to it, so this order has to stay.
    TWPDocument doc;
    TWPEditor editor;
};

TEST_F(ObjectEditor, ATextObjectTakesTheWidthOfItsTextAndIsFoundWhereItIsDrawn) {
    const int at = 4;
    ASSERT_NE(editor.ObjectAt(at), nullptr);
    EXPECT_EQ(editor.ObjectText(at), QStringLiteral("[X]"));
    QTextCursor c(editor.document());
    // charFormat() gives the format of the character before the cursor, so the cursor has to stand
    // behind the object to get the object's own font.
    c.setPosition(at + 1);
    const QFontMetricsF metrics(c.charFormat().font());
    const double expected = metrics.horizontalAdvance(QStringLiteral("[X]"));
    // Caret positions are whole pixels while the text width is a fraction, hence the tolerance of
    // two pixels. The next check rules out that both widths are merely close to zero.
    EXPECT_NEAR(X(at + 1) - X(at), expected, 2.0);
    EXPECT_GT(X(at + 1) - X(at), 5);
    // Inside the drawn text: the object; on the letters beside it: those.
    EXPECT_EQ(editor.CharacterAt(Middle(at)), at);
    // One pixel inside the left and the right edge still counts as the object, so the whole drawn
    // text can be clicked and not just its middle.
    EXPECT_EQ(editor.CharacterAt(QPoint(X(at) + 1, Middle(at).y())), at);
    EXPECT_EQ(editor.CharacterAt(QPoint(X(at + 1) - 1, Middle(at).y())), at);
    EXPECT_EQ(editor.CharacterAt(Middle(at - 2)), at - 2);
    EXPECT_EQ(editor.CharacterAt(Middle(at + 2)), at + 2);
    // Position 6 is the "E" of "Ende". A character was found there, but it is no object, and
    // ObjectAt answers with null.
    EXPECT_EQ(editor.ObjectAt(editor.CharacterAt(Middle(at + 2))), nullptr);
    // Far right of the line's end there is no character.
    EXPECT_EQ(editor.CharacterAt(QPoint(590, Middle(at).y())), -1);
}

TEST_F(ObjectEditor, AChangedObjectTakesTheRoomOfItsNewTextAndReachesTheModel) {
    const int at = 4;
    const int before = X(at + 1) - X(at);
    // The text now depends on the parameters. They are still empty at this point, so the object
    // keeps showing "[X]" until they are changed below.
    editor.SetTextObjectText([](const TWPTextObject& o, QString& text) {
        text = o.params == QLatin1String("lang") ? QStringLiteral("[ganz langer Text]") : QStringLiteral("[X]");
        return true;
    });
    TWPTextObject* o = editor.ObjectAt(at);
    ASSERT_NE(o, nullptr);
    // The flag is cleared first, so that a set flag later can only come from the change to the
    // object.
    editor.document()->setModified(false);
    // Writing through the pointer does not tell the editor anything. ObjectChanged has to follow,
    // or the view would keep the old text and width.
    o->params = QStringLiteral("lang");
    editor.ObjectChanged(at);
    QApplication::processEvents();
    // The new text has 18 characters against 3 before, so more than three times the width is a
    // safe bound whatever the font.
    EXPECT_GT(X(at + 1) - X(at), 3 * before);
    EXPECT_TRUE(editor.document()->isModified());
    editor.ApplyToModel();
    ASSERT_EQ(doc.body.front()->objects.size(), 1u);
    EXPECT_EQ(doc.body.front()->objects.front().params, QStringLiteral("lang"));
    // Text() leaves objects out, so the space before the object and the one after it now stand
    // side by side.
    EXPECT_EQ(doc.body.front()->Text(), QStringLiteral("Ja:  Ende"));
}

TEST(WPEditorObjects, WithoutATextOnlyPageNumbersAreShown) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    AddObject(*p, TextObject(QStringLiteral("PAGE")));
    AddObject(*p, TextObject(QStringLiteral("UNBEKANNT")));
    TWPEditor editor;
    editor.SetDocument(&doc);
    // No callback is set here. The editor then has its own sign for PAGE, and an unknown name
    // gives an empty string. The test only asks for texts, so the editor need not be shown.
    EXPECT_EQ(editor.ObjectText(0), QStringLiteral("#"));
    EXPECT_EQ(editor.ObjectText(1), QString());
}

TEST(WPEditorObjects, TheNameUnderAPositionIsTheFieldsOrTheObjects) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    p->AppendText(QStringLiteral("An "), 0);                                  // 0..2
    AddTestField(*p, QStringLiteral("Vorname@schueler"), 1, QStringLiteral("Anna"));  // 3 [ 4..7 8 ]
    p->AppendText(QStringLiteral(" "), 0);                                    // 9
    AddObject(*p, TextObject(QStringLiteral("ANKREUZFELD")));                  // 10
    p->AppendText(QStringLiteral(" "), 0);                                    // 11
    AddTestField(*p, QStringLiteral("Feld"), 2, QStringLiteral("frei"));             // 12 [ 13..16 17 ]
    TWPEditor editor;
    editor.SetDocument(&doc);
    // The markers at 3 and 8 belong to the field just as its content does. -1, which CharacterAt
    // returns where there is no character, gives an empty name, so the two calls can be chained
    // without a check between them.
    const struct {
        int position;
        const char* name;
    } cases[] = {{1, ""}, {3, "Vorname@schueler"}, {5, "Vorname@schueler"}, {8, "Vorname@schueler"},
                 {9, ""}, {10, "ANKREUZFELD"}, {14, "Feld"}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(editor.FieldNameAt(c.position), QString::fromUtf8(c.name)) << c.position;
    // What spelling skips: the markers and data of fields and the objects,
    // not what the user fills into "Feld".
    EXPECT_FALSE(editor.InFieldOrObject(0, 2));
    // The arguments are a start and a length: 4, 4 covers "Anna" at 4 to 7. The same span in
    // "Feld", 13 to 16, does not count, as the two fields were added with different kinds, 1 and
    // 2.
    EXPECT_TRUE(editor.InFieldOrObject(4, 4));
    EXPECT_TRUE(editor.InFieldOrObject(10, 1));
    EXPECT_FALSE(editor.InFieldOrObject(13, 4));
    // The range holds the start marker at 12 and the first letter at 13. Touching a marker is
    // enough, even if the rest could be checked.
    EXPECT_TRUE(editor.InFieldOrObject(12, 2));
}

TEST(WPEditorRuler, TheRulerShowsTheMarginsAndTheIndentsOfTheCaretsParagraph) {
    TWPDocument doc;
    doc.pageFormat.margl = 1134;
    doc.pageFormat.margr = 567;
    doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("ohne Einzug"), 0);
    TWPParagraph* indented = doc.AddParagraph(WPPAR_P);
    indented->AppendText(QStringLiteral("eingerückt"), 0);
    indented->attrs.Set(WPAT_IndentLeft, 720);
    indented->attrs.Set(kAtIndentFirst, -360);
    indented->attrs.Set(kAtIndentRight, 284);
    TWPEditor editor;
    editor.SetDocument(&doc);
    editor.resize(600, 300);
    // A child widget reports itself as visible only when its window is shown, so the checks of
    // isVisible() need this.
    editor.show();
    EXPECT_FALSE(editor.RulerVisible());
    // The ruler takes its room from the top of the viewport. The old position is kept to show that
    // hiding the ruler gives the room back in full.
    const int topWithout = editor.viewport()->geometry().top();
    editor.SetRulerVisible(true);
    ASSERT_NE(editor.Ruler(), nullptr);
    EXPECT_TRUE(editor.Ruler()->isVisible());
    EXPECT_GT(editor.viewport()->geometry().top(), topWithout);
    // The caret is in the first paragraph, which has no indents, so the indent marks lie on the
    // margins: 1134 on the left and 11906 - 567 = 11339 on the right.
    EXPECT_EQ(editor.Ruler()->Marks(), (TWPRulerMarks{11906, 1134, 11906 - 567, 1134, 1134, 11906 - 567}));
    QTextCursor c(editor.document());
    c.setPosition(editor.document()->findBlockByNumber(1).position() + 2);
    editor.setTextCursor(c);
    EXPECT_EQ(editor.Ruler()->Marks(),
              (TWPRulerMarks{11906, 1134, 11906 - 567, 1134 + 720, 1134 + 360, 11906 - 567 - 284}));
    editor.SetRulerVisible(false);
    EXPECT_FALSE(editor.Ruler()->isVisible());
    EXPECT_EQ(editor.viewport()->geometry().top(), topWithout);
}

}  // namespace
}  // namespace kx

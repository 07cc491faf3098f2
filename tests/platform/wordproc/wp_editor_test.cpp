// The editor control: what the view does not show survives an edit, and
// protection lets only fields change, with Tab moving from field to field.
#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QLineEdit>
#include <QKeyEvent>
#include <QDialog>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "platform/wordproc/kxtext_format.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_test_fields.h"
#include "platform/ui/user_interface.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace wp_editor_test {

// An id set on the paragraph below with the value 1. The test needs only that the pair comes back
// from the saved file.
constexpr int kAtUnknown = 215;
// Id of a character attribute that must stay on the text when the editor changes another property
// of the same characters.
constexpr int kAtCharHighlight = 12;

// Each call adds one field as a pair of objects sharing the pair number, so the tests expect 2
// objects for one field and 4 for two. Pair numbers within a document have to differ.
void AddField(TWPParagraph& p, const QString& name, int pair) { AddTestField(p, name, pair); }

// Saves a model to bytes, loads them into the editor, edits by key and by cursor, then saves and
// reads the result into a second document. The checks look only at that second document, so
// nothing can pass merely because it was still in memory.
TEST(WPEditor, AnEditedDocumentKeepsWhatTheViewDoesNotShow) {
    TWPDocument doc;
    doc.AddElement(TWPElementKind::Footer, TWPRange::OnAllPages)->AddParagraph()->AppendText(QStringLiteral("Fuß"), 0);
    TWPCharSet marked;
    marked.attrs.Set(kAtCharHighlight, 3);
    // Gives the index of the set in doc.charSets; characters store this index, not the set itself.
    const int set = doc.CharSetIndex(marked);
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    p->attrs.Set(kAtUnknown, 1);
    p->mode = 0x2000;
    p->AppendText(QStringLiteral("Hallo Welt"), set);
    TWPTextObject foreign;
    foreign.type = WPOBJ_Custom;
    foreign.objClass = QStringLiteral("TWPOFremd");
    foreign.name = QStringLiteral("Geheim");
    foreign.params = QStringLiteral("x=1");
    p->objects.push_back(foreign);
    // The last value is an index into p->objects, so the object has to be pushed before its anchor
    // character. The anchor adds nothing to Text(), which is why the text expected later runs
    // straight from "Welt" to "!".
    p->chars.push_back({7, set, false, 0});
    p->AppendText(QStringLiteral("!"), set);
    const QByteArray file = KxTextSave(doc);

    TWPEditor editor;
    ASSERT_TRUE(editor.LoadFromData(file));
    editor.setFocus();
    // Typed at the start of the text, this moves everything behind it by four: "Welt" goes from
    // 6..10 to 10..14, the range selected below.
    QTest::keyClicks(&editor, QStringLiteral("Neu "));
    // "Welt" made bold in the control.
    QTextCursor c(editor.document());
    c.setPosition(10);
    c.setPosition(14, QTextCursor::KeepAnchor);
    ASSERT_EQ(c.selectedText(), QStringLiteral("Welt"));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // A merge changes only the weight and leaves the other properties of the run in place.
    // setCharFormat would replace them all, and with them whatever ties the run to its old set.
    c.mergeCharFormat(bold);

    TWPDocument back;
    // No format is named for the load, so the reader has to recognise the saved data by its
    // content.
    ASSERT_TRUE(WPLoad(back, editor.SaveToData(QStringLiteral("KXTEXT"))));
    ASSERT_EQ(back.body.size(), 1u);
    const TWPParagraph& q = *back.body[0];
    EXPECT_EQ(q.Text(), QStringLiteral("Neu Hallo Welt!"));
    int v = 0;
    EXPECT_TRUE(q.attrs.Get(kAtUnknown, v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(q.mode, 0x2000u);
    ASSERT_EQ(q.objects.size(), 1u);
    EXPECT_EQ(q.objects[0].objClass, QStringLiteral("TWPOFremd"));
    EXPECT_EQ(q.objects[0].params, QStringLiteral("x=1"));
    EXPECT_EQ(q.objects[0].name, QStringLiteral("Geheim"));
    // The bold word keeps the highlight of its old set; the others are not bold.
    const TWPChar& w = q.chars[10];
    // No anchor stands before "Welt", so index 10 in chars is the same "W" as cursor position 10.
    // Index 6, used further down, is an "l" of "Hallo", which was never selected.
    EXPECT_TRUE(back.charSets[static_cast<size_t>(w.charSet)].attrs.Get(kAtCharHighlight, v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(WPResolveCharStyle(back, &q, w.charSet).bold);
    EXPECT_FALSE(WPResolveCharStyle(back, &q, q.chars[6].charSet).bold);
    EXPECT_TRUE(back.charSets[static_cast<size_t>(q.chars[6].charSet)].attrs.Get(kAtCharHighlight, v));
    ASSERT_EQ(back.elements.size(), 1u);
    EXPECT_EQ(back.elements[0]->paragraphs[0]->Text(), QStringLiteral("Fuß"));
}

// Fixture with one paragraph, shown as "Liebe [Name], Ihr Kind [Kind]." and protected. Each marker
// takes one position in the view: "[" is at 6, "Name" at 7 to 10, "]" at 11, and the second field
// opens at 23. The caret positions in the tests are counted from this text, so a change to it
// moves them all.
class ProtectedEditor : public ::testing::Test {
protected:
    void SetUp() override {
        TWPParagraph* p = doc.AddParagraph(WPPAR_P);
        p->AppendText(QStringLiteral("Liebe "), 0);
        AddField(*p, QStringLiteral("Name"), 1);
        p->AppendText(QStringLiteral(", Ihr Kind "), 0);
        AddField(*p, QStringLiteral("Kind"), 2);
        p->AppendText(QStringLiteral("."), 0);
        // The editor works on this document through the pointer. Edits show in the view at once,
        // and the tests call ApplyToModel before they look at doc.
        editor.SetDocument(&doc);
        editor.SetProtected(true);
        // Drop asks the editor where a text position lies on screen, so the control needs a size
        // and a layout.
        editor.resize(600, 300);
        editor.show();
        editor.setFocus();
    }
    // The text of the view, brackets included. TWPParagraph::Text() gives the model's text without
    // them, so the two differ by one character for each marker.
    QString Text() const { return editor.toPlainText(); }
    // textCursor() returns a copy, so moving it does nothing until it is set back. Moving without
    // KeepAnchor also drops any selection.
    void CaretTo(int pos) {
        QTextCursor c = editor.textCursor();
        c.setPosition(pos);
        editor.setTextCursor(c);
    }
    // Plays a whole drag at a text position: enter, move and drop, in the order Qt delivers them.
    // The events go to the viewport because cursorRect gives its point in viewport coordinates.
    void Drop(int pos, const QString& text) {
        QTextCursor c(editor.document());
        c.setPosition(pos);
        const QPoint at = editor.cursorRect(c).center();
        auto* mime = new QMimeData;
        mime->setText(text);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.viewport(), &drop);
        // The drag events only point to the data and do not own it. sendEvent returns once an
        // event has been handled, so nothing uses the data any more here.
        delete mime;
    }

    // Declared before the editor so that it is destroyed after it; the editor holds a pointer to
    // this document.
    TWPDocument doc;
    TWPEditor editor;
};

// The caret starts at 0, outside both fields, where the current field name is empty. Tab goes to
// Name, then Kind, then round to Name again, and Shift+Tab from the first field goes round to the
// last.
TEST_F(ProtectedEditor, TabMovesFromFieldToFieldAndBack) {
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));
    EXPECT_EQ(editor.FieldCount(), 2);
    EXPECT_TRUE(editor.CurrentFieldName().isEmpty());
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.CurrentFieldName(), QStringLiteral("Name"));
    // Six characters of "Liebe " and the marker at 6 put the caret at 7, directly behind the
    // opening bracket and before the "N".
    EXPECT_EQ(editor.textCursor().position(), 7);
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.CurrentFieldName(), QStringLiteral("Kind"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.CurrentFieldName(), QStringLiteral("Name"));
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, so sending Key_Tab with Shift would
    // not be the same event.
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editor.CurrentFieldName(), QStringLiteral("Kind"));
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));  // Tab inserted nothing
}

TEST_F(ProtectedEditor, TypingOutsideAFieldIsRefusedInsideItIsTaken) {
    // Position 2 lies in "Liebe ", outside both fields. Typing, deleting to either side and
    // splitting the paragraph are tried in turn, since each is a different kind of edit.
    CaretTo(2);
    QTest::keyClicks(&editor, QStringLiteral("xy"));
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClick(&editor, Qt::Key_Delete);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));
    // Deleting a field's marker is refused too.
    CaretTo(7);
    // At 7 the caret is inside the field, where typing is allowed, but Backspace would take away
    // the "[" at 6. The caret's place alone therefore does not decide; the range to be removed
    // counts as well.
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));

    CaretTo(0);
    QTest::keyClick(&editor, Qt::Key_Tab);
    QTest::keyClicks(&editor, QStringLiteral("Frau "));
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Frau Name], Ihr Kind [Kind]."));
    // Writes the view back into doc; the checks on the body below read the result of this call.
    editor.ApplyToModel();
    ASSERT_EQ(doc.body.size(), 1u);
    EXPECT_EQ(doc.body[0]->objects.size(), 4u);  // both fields still whole
    // Typed right after the opening marker, the text is the field's, not
    // part of the marker.
    EXPECT_EQ(doc.body[0]->Text(), QStringLiteral("Liebe Frau Name, Ihr Kind Kind."));
}

TEST_F(ProtectedEditor, PasteAndDropOutsideAFieldAreRefused) {
    QApplication::clipboard()->setText(QStringLiteral("EINGEFÜGT"));
    CaretTo(3);
    editor.paste();
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));
    Drop(3, QStringLiteral("FALLEN"));
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));

    // Position 8 is between the "N" and "ame", so the pasted word lands inside the field's text.
    CaretTo(8);
    editor.paste();
    EXPECT_TRUE(Text().contains(QStringLiteral("[NEINGEFÜGTame]"))) << Text().toStdString();
    // The paste has moved the second field, so its place is looked up again: nine more characters
    // take its "[" from 23 to 32. Two further is behind the "K", which gives "[KXind]".
    Drop(static_cast<int>(Text().indexOf(QStringLiteral("[Kind]"))) + 2, QStringLiteral("X"));
    EXPECT_TRUE(Text().contains(QStringLiteral("[KXind]"))) << Text().toStdString();

    // Without protection the same paste is taken.
    editor.SetProtected(false);
    CaretTo(0);
    editor.paste();
    EXPECT_TRUE(Text().startsWith(QStringLiteral("EINGEFÜGTLiebe"))) << Text().toStdString();
}

// A text module goes in as one insertion: its lines become paragraphs,
// its characters stay as they are (straight quotes too), one undo takes it
// all back, and where the letter may not change nothing goes in.
TEST_F(ProtectedEditor, InsertedTextGoesInWholeAsOneStep) {
    // Takes the place of the real user interface while scope lives, so a message is answered by
    // the test and does not wait for a user. Answers have to be queued before the call that opens
    // the message.
    ScriptedUiServices ui;
    ScopedUiServices scope(ui);
    CaretTo(2);
    ui.AnswerMessage(mrOk, QStringLiteral("An dieser Stelle kann nichts eingefügt werden."));
    // Refusal shows in three ways: the return value is false, the queued message appears, and the
    // text stays the same.
    EXPECT_FALSE(editor.InsertText(QStringLiteral("nein")));
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));

    CaretTo(8);
    ASSERT_TRUE(editor.InsertText(QStringLiteral("\"Max\" 'M'")));
    EXPECT_EQ(Text(), QStringLiteral("Liebe [N\"Max\" 'M'ame], Ihr Kind [Kind]."));
    // One undo has to take back all nine inserted characters, not just the last one.
    editor.document()->undo();
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));

    editor.SetProtected(false);
    QTextCursor end = editor.textCursor();
    end.movePosition(QTextCursor::End);
    editor.setTextCursor(end);
    const int blocks = editor.document()->blockCount();
    // Holds each kind of line end once: CR LF, CR alone and LF alone. CR LF must count as one
    // break, so four lines add three blocks. The first line continues the caret's paragraph, so
    // the model ends with 1 + 3 = 4 paragraphs.
    ASSERT_TRUE(editor.InsertText(QStringLiteral(" Erste Zeile \"A\"\r\nZweite\rDritte\nVierte")));
    EXPECT_EQ(editor.document()->blockCount(), blocks + 3);
    editor.ApplyToModel();
    ASSERT_EQ(doc.body.size(), 4u);
    EXPECT_EQ(doc.body[0]->Text(), QStringLiteral("Liebe Name, Ihr Kind Kind. Erste Zeile \"A\""));
    EXPECT_EQ(doc.body[3]->Text(), QStringLiteral("Vierte"));
    EXPECT_EQ(doc.body[3]->type, WPPAR_P) << "new paragraphs are of the caret's kind";
    // ApplyToModel ran in between and must leave the undo history alone: a single undo still
    // removes all four lines.
    editor.document()->undo();
    EXPECT_EQ(Text(), QStringLiteral("Liebe [Name], Ihr Kind [Kind]."));
    EXPECT_EQ(editor.document()->blockCount(), blocks);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// Merge fields left open (the ends written at the text's end, oldest first)
// are read back whole, each end finding its own opener.
TEST(WPEditor, MergeFieldsLeftOpenAreReadBackWithTheirEnds) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    // Fifty openers with pair numbers 1 to 50, each followed by an "x" and none given a closing
    // object, so the ends read back must have been added on the way through the file.
    for (int i = 1; i <= 50; ++i) {
        TWPTextObject field;
        field.type = WPOBJ_MergeField;
        field.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
        field.pairNumber = i;
        field.name = QStringLiteral("F%1").arg(i);
        // Pushed before its anchor is built, because the anchor stores the object's index, which
        // is size() - 1 after the push.
        p->objects.push_back(field);
        TWPChar anchor;
        anchor.code = 1;
        anchor.object = static_cast<int>(p->objects.size()) - 1;
        p->chars.push_back(anchor);
        p->AppendText(QStringLiteral("x"), 0);
    }
    AddField(*p, QStringLiteral("Zu"), 99);  // one closed field among them
    const QByteArray text = WPSave(doc, u"KXTEXT");
    TWPDocument back;
    ASSERT_TRUE(WPLoad(back, text, u"KXTEXT"));
    ASSERT_FALSE(back.body.empty());
    int openers = 0, closers = 0;
    std::vector<int> closed;
    for (const auto& par : back.body)
        for (const TWPTextObject& o : par->objects) {
            if (o.Opening()) ++openers;
            if (o.Closing()) {
                ++closers;
                closed.push_back(o.pairNumber);
            }
        }
    // Fifty fields left open and one that was closed from the start make 51 of each.
    EXPECT_EQ(openers, 51);
    EXPECT_EQ(closers, 51);
    // The order in which the ends appear is not checked. Sorted, the numbers are 1 to 50 and then
    // 99, so index 0 holds 1, index 49 holds 50 and the last holds 99.
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed.front(), 1);
    EXPECT_EQ(closed[49], 50);
    EXPECT_EQ(closed.back(), 99);
}

TEST(WPEditor, MarkersCanBeHiddenAndCountsFollowTheText) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    p->AppendText(QStringLiteral("Ein Brief an "), 0);
    AddField(*p, QStringLiteral("Name"), 1);
    doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("zweite Zeile"), 0);
    TWPEditor editor;
    editor.SetDocument(&doc);
    // Ein, Brief, an, Name, zweite and Zeile: the brackets do not count as words and do not split
    // the name off as something else.
    EXPECT_EQ(editor.WordCount(), 6);
    EXPECT_EQ(editor.PageCount(), 1);
    // Looks through the first block for a run whose whole text is "[", so it finds the marker only
    // while the marker is a fragment of its own. If there is none, the colour returned is invalid.
    auto markerColor = [&] {
        for (auto it = editor.document()->begin().begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == QLatin1String("[")) return it.fragment().charFormat().foreground().color();
        return QColor();
    };
    EXPECT_EQ(markerColor(), QColor(0, 0, 200));
    editor.SetMarkersVisible(false);
    // Hiding makes the marker fully transparent and does not remove it, so it still takes its
    // position in the view.
    EXPECT_EQ(markerColor().alpha(), 0);
    // Hidden markers stay in the model.
    editor.ApplyToModel();
    EXPECT_EQ(doc.body[0]->objects.size(), 2u);
    // Returns the number of replacements. They are made in the view, so ApplyToModel has to run
    // again before the model shows them.
    EXPECT_EQ(editor.ReplaceAll(QStringLiteral("Zeile"), QStringLiteral("Reihe")), 1);
    editor.ApplyToModel();
    EXPECT_EQ(doc.body[1]->Text(), QStringLiteral("zweite Reihe"));
}

// What the control writes back into the model is in the model's units at
// every zoom: a word made bold keeps its 11 pt (1100 hundredths), a word set
// to 14 pt in the character dialog stores 1400, and nothing else moves.
TEST(WPEditor, CharacterFormatWrittenBackKeepsTheModelsSizeAtEveryZoom) {
    ScriptedUiServices ui;
    ScopedUiServices scope(ui);
    // At 37 % a size of 11 pt becomes 4.07 pt and at 75 % 8.25 pt, so a size taken back from the
    // zoomed view, or rounded there, would show as a wrong value in the model.
    for (const int zoom : {37, 75, 100, 150, 200}) {
        for (const bool dialog : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom << (dialog ? ", dialog 14 pt" : ", bold"));
            TWPDocument doc;
            doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Eins Zwei Drei"), 0);
            TWPEditor editor;
            editor.SetDocument(&doc);
            editor.SetZoom(zoom);
            QTextCursor c(editor.document());
            c.setPosition(5);
            c.setPosition(9, QTextCursor::KeepAnchor);
            ASSERT_EQ(c.selectedText(), QStringLiteral("Zwei"));
            editor.setTextCursor(c);
            if (dialog) {
                // Queued before the dialog is opened. The function gets the running dialog, fills
                // in the size field by its object name and returns the dialog's result.
                ui.AnswerDialog(
                    [](QDialog& d) {
                        d.findChild<QLineEdit*>(QStringLiteral("edSize"))->setText(QStringLiteral("14"));
                        return int(QDialog::Accepted);
                    },
                    QStringLiteral("TWPCharacterDialog"));
                ASSERT_TRUE(editor.ExecuteCharacterDialog());
            } else {
                ASSERT_TRUE(editor.ToggleCharStyle(TWPEditor::TCharToggle::Bold));
            }
            editor.ApplyToModel();
            const TWPParagraph& p = *doc.body.front();
            ASSERT_EQ(p.Text(), QStringLiteral("Eins Zwei Drei"));
            // Index 5 is the "Z" of the changed word and index 0 the "E" of the first. Index 10,
            // checked below, is the "D" of "Drei", so the text on both sides of the selection is
            // covered.
            const int word = p.chars[5].charSet, plain = p.chars[0].charSet;
            int size = 0;
            // The word's set has to carry a size of its own in both runs, also when only bold was
            // switched.
            ASSERT_TRUE(doc.charSets[static_cast<size_t>(word)].attrs.Get(WPAT_CharFontSize, size));
            EXPECT_EQ(size, dialog ? 1400 : 1100);
            EXPECT_EQ(WPResolveCharStyle(doc, &p, word).bold, !dialog);
            EXPECT_DOUBLE_EQ(WPResolveCharStyle(doc, &p, plain).points, 11);
            EXPECT_EQ(p.chars[10].charSet, plain);
            // Shown again at 100 %: the word at its size, the rest unchanged.
            editor.SetZoom(100);
            // charFormat() describes the character before the cursor, so position 6 gives the
            // format of the "Z" at index 5.
            QTextCursor at(editor.document());
            at.setPosition(6);
            EXPECT_DOUBLE_EQ(at.charFormat().fontPointSize(), dialog ? 14 : 11);
        }
    }
}

// Ctrl+B, Ctrl+I and Ctrl+U format the selection in the control itself.
TEST(WPEditor, CtrlBIAndUFormatTheSelection) {
    TWPDocument doc;
    doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Eins Zwei"), 0);
    TWPEditor editor;
    editor.SetDocument(&doc);
    QTextCursor c(editor.document());
    c.setPosition(5);
    c.setPosition(9, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    for (const int key : {Qt::Key_B, Qt::Key_I, Qt::Key_U}) {
        // Carries the control character a keyboard sends with the key: 2 for B, 9 for I, 21 for U.
        // Code 9 is a tab, so an editor that inserted the event's text would replace the
        // selection, which the check of the text below would show.
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(key - Qt::Key_A + 1)));
        // Sent straight to the editor, without Qt's shortcut handling, so the control's own key
        // handling has to do the work.
        QCoreApplication::sendEvent(&editor, &press);
    }
    editor.ApplyToModel();
    const TWPParagraph& p = *doc.body.front();
    EXPECT_EQ(p.Text(), QStringLiteral("Eins Zwei"));
    // The selection stays in place over the three keys, so all three styles add up on the same
    // word.
    const TWPCharStyle word = WPResolveCharStyle(doc, &p, p.chars[6].charSet);
    EXPECT_TRUE(word.bold && word.italic && word.underline);
    EXPECT_DOUBLE_EQ(word.points, 11);
    EXPECT_FALSE(WPResolveCharStyle(doc, &p, p.chars[0].charSet).bold);
}

// A paragraph of many runs (merge fields left open, alternating formats) is
// shown whole and comes back unchanged.
TEST(WPEditor, AParagraphOfManyRunsIsShownWholeAndComesBackUnchanged) {
    TWPDocument doc;
    TWPCharSet bold;
    // The comparison at the end counts a character as bold before if it uses this set, and after
    // if its resolved style is bold. It relies on these two attributes giving a bold style.
    bold.attrs.Set(6, 1);
    bold.attrs.Set(7, 1);
    const int boldSet = doc.CharSetIndex(bold);
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    // Each round shows as "[", "a", "b" and a space, four positions. The 3000 ends added by the
    // reader bring that to five a field, and characterCount() adds one for the end of the block:
    // 15001. Only odd rounds are bold, so neighbouring runs never merge into one.
    for (int i = 0; i < 3000; ++i) {
        TWPTextObject field;
        field.type = WPOBJ_MergeField;
        field.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
        field.pairNumber = i + 1;
        field.name = QStringLiteral("Feld");
        p->objects.push_back(field);
        p->chars.push_back({1, 0, false, static_cast<int>(p->objects.size()) - 1});
        p->AppendText(QStringLiteral("ab"), i % 2 ? boldSet : 0);
        p->AppendText(QStringLiteral(" "), 0);
    }
    const QByteArray file = KxTextSave(doc);
    TWPDocument shown;
    TWPEditor editor;
    // Attached before loading, so LoadFromData fills shown, which is then compared with the
    // original.
    editor.SetDocument(&shown);
    ASSERT_TRUE(editor.LoadFromData(file));
    EXPECT_EQ(editor.document()->blockCount(), 1);
    // Each field shows its opening marker before its text, and the end the
    // reader gives it at the paragraph's end.
    EXPECT_EQ(editor.document()->characterCount(), 3000 * 5 + 1);
    QTextCursor at(editor.document());
    // The first field takes positions 0 to 3, the second field's "[" is at 4 and its "a" at 5. The
    // format at 6 is that of the "a", which is bold because round 1 is odd.
    at.setPosition(4 + 2);  // in the second field's text
    EXPECT_GE(at.charFormat().fontWeight(), QFont::Bold);
    editor.ApplyToModel();
    // The text and each character's weight come back.
    const TWPParagraph& back = *shown.body.front();
    ASSERT_EQ(back.Text(), p->Text());
    // One entry for each text character, 9000 on each side. Anchors are left out, since the loaded
    // paragraph has 3000 closing ones that the original lacks. The loaded side asks for the
    // resolved style because set numbers need not match between two documents.
    std::vector<bool> before, after;
    for (const TWPChar& c : p->chars)
        if (c.object < 0) before.push_back(c.charSet == boldSet);
    for (const TWPChar& c : back.chars)
        if (c.object < 0) after.push_back(WPResolveCharStyle(shown, &back, c.charSet).bold);
    EXPECT_EQ(after, before);
}

}  // namespace wp_editor_test
}  // namespace
}  // namespace kx

/*
 * Connects the text objects of a document to the editor control that draws them. ShowTextObjects
 * installs a callback that computes each text on demand, ClickTextObjectAt turns a point into a
 * character position and toggles the object there, and the hint functions turn field names into
 * status texts.
 */
#include "documents/letters/text_object_view.h"

#include <QPoint>

#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_editor.h"

namespace kx {

namespace {
// Counting the words reads the whole text: only for the object that shows them.
bool ShowsWordCount(const TWPTextObject& object) {
    return object.name.trimmed().compare(QLatin1String("WORTZAHL"), Qt::CaseInsensitive) == 0;
}
}  // namespace

void ShowTextObjects(TWPEditor& editor, std::function<TextObjectContext()> context) {
    // The callback outlives this call: it holds the editor by reference and owns the context
    // function, so whatever that function refers to must live as long.
    editor.SetTextObjectText([&editor, context = std::move(context)](const TWPTextObject& object, QString& text) {
        TextObjectContext c = context ? context() : TextObjectContext{};
        if (ShowsWordCount(object)) c.wordCount = editor.WordCount();
        return TextObjectDisplayText(object, c, text);
    });
}

bool ClickTextObjectAt(TWPEditor& editor, const QPoint& viewportPos) {
    const int at = editor.CharacterAt(viewportPos);
    TWPTextObject* object = editor.ObjectAt(at);
    if (object == nullptr || !ClickTextObject(*object)) return false;
    // Reported only after a real change; a click on any other object leaves the editor alone.
    editor.ObjectChanged(at);
    return true;
}

QString MouseFieldHint(const TWPEditor& editor, const QPoint& viewportPos) {
    const QString name = editor.FieldNameAt(editor.CharacterAt(viewportPos));
    return name.isEmpty() ? QString() : QStringLiteral("Maus über Datenfeld  ") + name;
}

QString CursorFieldHint(const TWPEditor& editor) {
    const QString name = editor.CurrentFieldName();
    return name.isEmpty() ? QString() : QStringLiteral("Cursor in Datenfeld  ") + name;
}

QString FieldHint(const QString& mouseHint, const TWPEditor& editor) {
    return mouseHint.isEmpty() ? CursorFieldHint(editor) : mouseHint;
}

}  // namespace kx

#include "documents/letters/text_object_view.h"

#include <QPoint>

#include "platform/wordproc/wp_editor.h"

namespace kx {

void ShowTextObjects(TWPEditor& editor, std::function<TextObjectContext()> context) {
    editor.SetTextObjectText([context = std::move(context)](const TWPTextObject& object, QString& text) {
        return TextObjectDisplayText(object, context ? context() : TextObjectContext{}, text);
    });
}

bool ClickTextObjectAt(TWPEditor& editor, const QPoint& viewportPos) {
    const int at = editor.CharacterAt(viewportPos);
    TWPTextObject* object = editor.ObjectAt(at);
    if (object == nullptr || !ClickTextObject(*object)) return false;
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

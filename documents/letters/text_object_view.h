#pragma once
// Text objects and fields in the editors' word-processor control: the text
// objects drawn with their display text (so they take their room and the
// mouse finds them), a click on a tick field or check box, and the field
// hints of the status bar. The letter editor and the template form editor
// share them.
#include <QString>
#include <functional>

#include "documents/letters/text_objects.h"

class QPoint;

namespace kx {

class TWPEditor;

// The editor draws its text objects with TextObjectDisplayText in the
// context the function gives at the time (the words are counted only for
// "WORTZAHL").
void ShowTextObjects(TWPEditor& editor, std::function<TextObjectContext()> context);
// A click at the point of the viewport: the tick field or check box drawn
// there changes its state (ClickTextObject); true when one did.
bool ClickTextObjectAt(TWPEditor& editor, const QPoint& viewportPos);
// "Maus über Datenfeld  " + name while the point is over a merge field or
// text object; empty otherwise.
QString MouseFieldHint(const TWPEditor& editor, const QPoint& viewportPos);
// "Cursor in Datenfeld  " + name while the caret is in a merge field; empty
// otherwise.
QString CursorFieldHint(const TWPEditor& editor);
// The hint panel: the mouse's hint before the caret's.
QString FieldHint(const QString& mouseHint, const TWPEditor& editor);

}  // namespace kx

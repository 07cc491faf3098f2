#pragma once
// The input box of the drawn forms: a caption, one prompt line and an edit
// preset with a default (the edit is "edValue", the prompt "lbPrompt"). It
// runs through the UI services, so tests answer it like any form.
#include <QString>

namespace kx {

// True with the typed text in value when confirmed; false when cancelled
// (value unchanged).
bool DrawnInputBox(const QString& caption, const QString& prompt, QString& value);

}  // namespace kx

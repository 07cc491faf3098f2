/*
 * Holds the one shared tool set, built on first call.
 */
#include "documents/letters/letter_editor_tools.h"

namespace kx {

LetterEditorTools& FormTools() {
    static LetterEditorTools tools;
    return tools;
}

}  // namespace kx

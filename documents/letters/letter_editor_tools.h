#pragma once
// The form tools the letter editor's insert items open: the field and
// tick-field tool windows, the table wizards and the table properties. The
// form tools fill these entries when they are installed; an entry left
// empty makes the editor say that the item is not there yet. Each entry
// works on the word-processor control of the editor that calls it; `owner`
// is that editor's window (parent of the dialogs, keeper of the non-modal
// tool windows).
#include <functional>

class QWidget;

namespace kx {

class TWPEditor;

using LetterEditorTool = std::function<void(QWidget* owner, TWPEditor* editor)>;

struct LetterEditorTools {
    // Non-modal tool windows, made on first use per owner and kept until the
    // owner closes; shown again or brought to the front on later calls.
    LetterEditorTool ShowDataFieldDialog;   // "Datenfeld..." and btDatenfeld
    LetterEditorTool ShowTickFieldDialog;   // "Ankreuzfeld..."
    LetterEditorTool ShowFormFieldDialog;   // the form editor's "Formularfeld..."
    // Modal dialogs and wizards.
    LetterEditorTool InsertGradeTable;      // "Tabelle mit Zensurenfelder einfügen..."
    LetterEditorTool InsertTickFieldTable;  // "Tabelle mit Ankreuzfeldern einfügen...."
    LetterEditorTool EditTableProperties;   // pop-up "Tabelleneigenschaften..."
    LetterEditorTool EditDocumentVariable;
    LetterEditorTool InsertChoiceText;
    LetterEditorTool EditParagraphControl;
    LetterEditorTool EditFormBackground;
};

// The program's one set of form tools (all entries empty until installed).
LetterEditorTools& FormTools();

}  // namespace kx

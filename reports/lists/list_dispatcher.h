#pragma once
// The list dispatcher: turns a caption chosen in the print chooser (or passed
// by another window) into the run of one list routine. The captions and their
// order are fixed here; the features that build the lists register their
// routine under its caption (RegisterPrintListRoutine), usually from the
// composition root. A caption of the table without a routine tells the user
// that the list is not available yet.
#include <QString>
#include <QStringList>
#include <functional>

namespace kx {

using TPrintListRoutine = std::function<void()>;

// Non-zero: banded lists open in the list preview; zero: they print at once.
// Set on every dispatcher call; read by the banded list routines.
extern unsigned char PrintPreviewFlag;

// The dispatcher's captions in the order they are compared: the lists,
// forms and drawn pages the program names, then the drawn forms that have
// no caption of their own, each by its name.
const QStringList& PrintListCaptions();
// Whether choosing the caption runs something: a routine registered under
// it, the routine it shares, or the template run for its built-in template.
bool HasPrintListRoutine(const QString& caption);
// The captions of the table that run something, in the table's order.
QStringList RegisteredPrintListCaptions();

// Registers the routine of a caption of the table (exact, with case); a
// second registration replaces the first. A caption outside the table is
// ignored (IsPrintListCaption tells beforehand) and never run.
bool IsPrintListCaption(const QString& caption);
void RegisterPrintListRoutine(const QString& caption, TPrintListRoutine routine);
// Removes every registered routine and the template run (the program's
// start state).
void ClearPrintListRoutines();

// A template report for the current selection: a template file (a ".kxr"
// caption) or, with an empty file, a built-in template by its resource name.
// The dispatcher runs it for ".kxr" captions and for the two absence
// recording forms; until one is registered, those show the not-yet notice.
using TPrintTemplateForSelection = std::function<void(const QString& templateFile, const QString& resourceName)>;
void RegisterPrintTemplateForSelection(TPrintTemplateForSelection routine);

// Stores the flag in PrintPreviewFlag, then runs the routine of the first
// equal caption of the table. Otherwise a caption containing ".kxr" (in any
// case) runs the template file of that name; any other caption does nothing.
void RunPrintListByCaption(const QString& caption, unsigned char previewFlag);

}  // namespace kx

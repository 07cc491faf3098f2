#pragma once
// Merge fields of letters, certificates and templates: what a field shows
// after the merge for the current pupil.
//
// A field's name is "field@source" (a data field), "Feld" (a form field the
// user fills on screen, never touched by the merge) or a date name ("Datum",
// "Jahr", "Monat", "Tag"). Sources, compared exactly:
//   "schule"    the school's master data    QVSchule().GetVariable
//   "schueler"  the current pupil           QVSchueler().GetVariable
//   "zeugnis"   the report-card context     QVZeugnis().GetVariable
//   "brief"     the letter values           QVBrief().GetVariable
// A source this program does not supply, and a name a source does not know,
// keep the field's text; an error empties the field. Dates come from the
// program clock.
#include <QString>
#include <functional>

namespace kx {

class TWPDocument;

// The new text of the merge field of this name that shows currentText now.
QString LetterMergeFieldValue(const QString& fieldName, const QString& currentText);

// Gives every merge field of the document (body, headers, footers, tables)
// the text the callback returns for its name and current text; protection
// does not apply. The field's new text takes the character attributes of
// its first character (else of its opening marker). The number of fields.
using MergeValueFunction = std::function<QString(const QString& name, const QString& currentText)>;
int MergeDocumentFields(TWPDocument& doc, const MergeValueFunction& value);
// The same with LetterMergeFieldValue: the letter editor's merge.
int MergeLetterFields(TWPDocument& doc);

}  // namespace kx

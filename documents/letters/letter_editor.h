#pragma once
// What the letter editor (TfrmWPDBText) decides without widgets: the save
// format by the file's extension, the typed double quote, and the pupil a
// stored document belongs to.
#include <QChar>
#include <QString>
#include <QStringList>
#include <string>

namespace kx {

class TdmData;
class TWPDocument;

// The save format of a file name by its extension in upper case: ".RTF"
// "RTF", ".HTM" and ".HTML" "HTML", ".TXT" "ANSI", anything else "KXTEXT".
QString SaveFormatForFileName(const QString& fileName);
// The character a typed '"' becomes after the text before the caret in its
// paragraph: „ (132) after nothing, a tab, a line break, a blank or a
// no-break space, else ” (148).
QChar SmartQuoteFor(const QString& before);

// The texts of the document's form fields (merge fields named "Feld", which
// the user fills on screen and no merge touches), body, headers and footers,
// in document order. The document is only read.
QStringList FormFieldTexts(TWPDocument& doc);
// The form fields that still show a text of the template (placeholders):
// those whose text is not blank and one of the placeholders, each named
// once, in document order. A blank field is left for the pen.
QStringList UnfilledFormFields(TWPDocument& doc, const QStringList& placeholders);

// The pupil column of the pupil-file entry with this ID.
std::string StoredDocumentPupilStatement(const std::string& keyColumn, int entryId);
// The ID of the pupil the entry belongs to; 0 when there is no such entry
// or it cannot be read.
int StoredDocumentPupil(TdmData& dm, int entryId);
// The title ("Bezeichnung") of the entry; empty when it cannot be read.
QString StoredDocumentTitle(TdmData& dm, int entryId);

}  // namespace kx

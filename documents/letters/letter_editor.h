#pragma once
// What the letter editor (TfrmWPDBText) decides without widgets: the save
// format by the file's extension, the typed double quote, and the pupil a
// stored document belongs to.
#include <QChar>
#include <QString>
#include <string>

namespace kx {

class TdmData;

// The save format of a file name by its extension in upper case: ".RTF"
// "RTF", ".HTM" and ".HTML" "HTML", ".TXT" "ANSI", anything else "KXTEXT".
QString SaveFormatForFileName(const QString& fileName);
// The character a typed '"' becomes after the text before the caret in its
// paragraph: „ (132) after nothing, a tab, a line break, a blank or a
// no-break space, else ” (148).
QChar SmartQuoteFor(const QString& before);

// The pupil column of the pupil-file entry with this ID.
std::string StoredDocumentPupilStatement(const std::string& keyColumn, int entryId);
// The ID of the pupil the entry belongs to; 0 when there is no such entry
// or it cannot be read.
int StoredDocumentPupil(TdmData& dm, int entryId);
// The title ("Bezeichnung") of the entry; empty when it cannot be read.
QString StoredDocumentTitle(TdmData& dm, int entryId);

}  // namespace kx

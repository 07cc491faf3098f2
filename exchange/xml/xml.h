#pragma once
// XML exchange of pupil data, as functions on the open school of the data
// module:
//
//   ExportSchuelerXml    the pupil XML file ("Schuelerdaten.xml") of the
//                        pupils in the main window's current view;
//   ImportSchuelerXml    the same file read back: pupils inserted or updated;
//   ImportDanisXml       the pupil export of the administration program
//                        DANIS (root "danis");
//   ImportFehlzeitenXml  an absence file (root "QVS-Schulversaeumnisse").
//
// The pupil XML file (one format for writer and reader):
//   <?xml version="1.0" encoding="utf-8"?>
//   <QVS-Schule>
//   	<Programm>product name</Programm>
//   	<Programmversion>version</Programmversion>
//   	<Schule/>
//   	<Schueler>
//   		<Schuelerdaten ID="17" SNR="17">
//   			<SNR>17</SNR> ... the elements of PupilXmlElements(), in order ...
//   		</Schuelerdaten>
//   	</Schueler>
//   </QVS-Schule>
// One element per line, one tab per level, empty elements in their short
// form. Value forms: texts as they are (escaped); integers in decimal digits
// (missing: 0); flags "true"/"false" (missing: "false"); the two text flags
// "True", "False" or empty; dates "yyyy-mm-ddT00:00:00Z" from the stored day
// itself, whatever the time zone (missing: day 0, "1899-12-30"); the fee as
// a decimal with "." and at most 6 significant digits; career record and
// photo in Base64, lines of 76 characters each on its own indented line, and
// only when the column holds a byte.
//
// Every import:
//   1. refuses a file with a document type declaration (no DTD is read and
//      no entity is expanded), a file larger than MaxXmlFileBytes, more than
//      MaxXmlEntries entries, and a Base64 value beyond MaxXmlBase64Chars;
//      decodes the text in the encoding it is written in (a byte-order mark
//      or "<" in 16 or 32 bits: UTF-16 or UTF-32; else the encoding of an
//      8-bit file's "<?xml ...?>": UTF-8, ISO-8859-1, ISO-8859-15 or
//      Windows-1252, UTF-8 without one and for an 8-bit file that declares
//      UTF-16) and refuses, naming the line, a file with a byte that is not
//      valid in that encoding, and one that declares another encoding;
//   2. looks pupils up by surname, first name and birth date (texts without
//      regard to case) in the whole pupil table, not in the main window's
//      filtered view, so that nobody is added twice;
//   3. runs in one transaction: a pupil is stored with career record and
//      photo in one post; a row whose values cannot be read is skipped with
//      its reason while the others are kept; an error of the engine ends the
//      import and leaves the school as it was;
//   4. ends with a dialog that counts inserted, updated and skipped rows and
//      the characters without a Windows-1252 byte (replaced by their nearest
//      letter).
// A file that is no well-formed XML, or that cannot be read, is told to the
// user; nothing is written then.
#include <QString>
#include <vector>

namespace kx {

class TdmData;

// Bounds of what an import reads.
// The parsed tree takes about 18 times the file's size: 64 MB (some
// thousand pupils with photos) stays near 1 GB.
inline constexpr qint64 MaxXmlFileBytes = 64LL * 1024 * 1024;
inline constexpr int MaxXmlEntries = 200000;
// The largest count (days, hours, late arrivals) of one absence entry.
inline constexpr int kMaxAbsenceCount = 1000;
inline constexpr int MaxXmlBase64Chars = 64 * 1024 * 1024;

// What an import did.
struct TXmlImportResult {
    bool completed = false;  // the file was read and its rows committed
    int inserted = 0;        // pupils (absences for the absence file)
    int updated = 0;
    int skipped = 0;         // rows not taken, each with its reason
    int replaced = 0;        // characters replaced by their nearest letter
    int unknownPupils = 0;   // absence file: pupils the school does not have
};

// ---- the pupil XML file -------------------------------------------------------

// Save dialog ("Schuelerdaten.xml" in the personal documents folder), then
// ExportSchuelerXmlTo. Nothing unless a school is open.
void ExportSchuelerXml(TdmData& dm);
// Writes the file (a complete file replaces an existing one; a failure
// leaves the old one), plays the signal and shows where it went. False
// when nothing was written.
bool ExportSchuelerXmlTo(TdmData& dm, const QString& fileName);
// Reads the file into the open school. Nothing without an open school or
// with an empty name.
TXmlImportResult ImportSchuelerXml(TdmData& dm, const QString& fileName);

// The pupil table's columns the file carries (Windows-1252 names), in the
// order of their elements, and whether the reader takes each back (the
// record key ID is written, never read).
struct PupilXmlCarried {
    const char* column;
    bool readBack;
};
std::vector<PupilXmlCarried> PupilXmlColumns();

// ---- the readers of other programs' files ----------------------------------------

TXmlImportResult ImportDanisXml(TdmData& dm, const QString& fileName);
TXmlImportResult ImportFehlzeitenXml(TdmData& dm, const QString& fileName);

// ---- value forms --------------------------------------------------------------------

// "yyyy-mm-ddT00:00:00Z" of the day (whole days; day 0 for a missing date).
QString XmlDateText(double day);
// A date written "yyyy-mm-dd", optionally followed by "Thh:mm:ss" (the time
// is taken when the text is longer than 16 characters; anything after the
// seconds is ignored): the date-time value, or 0 when the text does not fit.
double XmlDateValue(const QString& text);
// The short school year of "2007/2008": "07/08" (characters 3-4 and 8-9).
QString ShortSchoolYear(const QString& schoolYear);

}  // namespace kx

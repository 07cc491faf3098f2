#pragma once
// Spreadsheet files in the old Excel format (".xls", BIFF8), as the office's
// spreadsheet programs read and write them.
//
// Writing (WriteXlsWorkbook) is ours: one compound file holding one stream
// "Workbook" with, in this order,
//   1. the globals: BOF, CODEPAGE 1200 (texts in UTF-16), WINDOW1, four
//      fonts (Arial 10), the cell formats (XF: 15 style records, the plain
//      cell format 15, 16 shaded silver, 17 centred, 18 silver and centred),
//      the style "Normal", one BOUNDSHEET per sheet (it carries the offset of
//      the sheet's BOF, patched once the sheet is placed), the shared string
//      table SST (texts longer than a record continue in CONTINUE records)
//      with its EXTSST index, EOF;
//   2. per sheet: BOF, DEFCOLWIDTH, COLINFO per column, DIMENSIONS, ROW per
//      row that has cells or a height of its own, LABELSST per non-empty
//      cell, WINDOW2, EOF.
// Every cell is a text. The stream is padded to 4096 bytes, so that it never
// lies in the compound file's mini stream; the file is written under a
// temporary name and renamed over the target only when complete.
//
// Reading (ReadXlsSheet) goes through libfreexl. Before the library sees the
// file, the compound-file header is checked against the file's size, and
// the sheet's dimensions against the caller's limits; a damaged or
// oversized file is refused with TXlsError, never read half. (libfreexl
// reads a text that spans at most two records, about 16,000 Latin-1 or
// 8,000 other characters; a file with a longer text is refused.)
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace kx {

class TXlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One sheet to write. Rows are lists of cell texts (shorter rows leave the
// rest empty); empty texts are not written.
struct TXlsSheet {
    QString name;                       // at most 31 characters, no []:*?/\ (replaced by "_")
    std::vector<QStringList> rows;
    std::map<int, int> rowHeights;      // row -> height in pixels (96 per inch)
    std::vector<int> columnWidths;      // pixels per column; 0 or missing: sized to content
    std::set<int> shadedRows;           // rows filled silver
    std::set<int> centredColumns;       // columns whose cells are centred
    int columnPadding = 4;              // pixels added to a width sized to content
};

// Width in pixels of a column sized to its content: the longest text line
// of the column at Arial 10 plus the padding.
int XlsContentWidth(const TXlsSheet& sheet, int column);

// Writes the sheets as one workbook; an existing file is replaced. Throws
// TXlsError (German text) when the file cannot be written or the workbook
// would exceed what the format holds (65,536 rows, 256 columns, 32,767
// characters a cell).
void WriteXlsWorkbook(const QString& fileName, const std::vector<TXlsSheet>& sheets);

// How dates of a sheet read as text ("dd.mm.yyyy" pattern letters d, m, y).
struct TXlsReadOptions {
    QString dateFormat = QStringLiteral("dd.mm.yyyy");
    int maxRows = 65536;    // rows beyond are not read
    int maxColumns = 256;   // columns beyond are not read
    qint64 maxFileSize = 64ll * 1024 * 1024;
};

// The names of the sheets of the file, in order. Throws TXlsError.
QStringList XlsSheetNames(const QString& fileName);

// The cells of the sheet named sheetName (compared without regard to case)
// as texts, row by row; numbers in their shortest form, dates in the date
// format. Throws TXlsError when the file cannot be read, is damaged, or has
// no such sheet.
std::vector<QStringList> ReadXlsSheet(const QString& fileName, const QString& sheetName,
                                      const TXlsReadOptions& options = {});

}  // namespace kx

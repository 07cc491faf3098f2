/*
 * Writes tables as Excel workbooks in the BIFF8 format and reads a sheet of such a file back as
 * text. For writing, WorkbookStream builds the whole record stream in memory, CompoundFile wraps
 * it in sectors, and only then is the target file touched. For reading, CheckFile walks the file's
 * structure first; after that libfreexl opens it once for names and sizes and once more for the
 * cells. Sizes and positions depend on each other throughout, so the order in which bytes are
 * appended is part of the format. Failures leave as TXlsError with a German message for the user.
 */
#include "platform/xls/xls_workbook.h"

#include <freexl.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>
#include <string>

namespace kx {

namespace {

// ---- little-endian bytes ----------------------------------------------------------

void PutU8(std::string& out, unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); }
void PutU16(std::string& out, unsigned v) {
    PutU8(out, v);
    PutU8(out, v >> 8);
}
void PutU32(std::string& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}
// Overwrites four bytes that are already in out, so the place must have been filled before. It
// serves values known only later, such as the position of a sheet inside the stream.
void PatchU32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The caller must have made sure that four bytes follow "at". The bytes 78 56 34 12 give
// 0x12345678; without the cast to unsigned char, a byte from 0x80 up could be sign-extended and
// spoil the higher bits.
std::uint32_t GetU32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
unsigned GetU16(const QByteArray& b, int at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
}

void PutUtf16(std::string& out, const QString& text) {
    for (QChar c : text) PutU16(out, c.unicode());
}

// ---- BIFF8 records ----------------------------------------------------------------

enum : unsigned {
    kBOF = 0x0809,
    kEOF = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXF = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSST = 0x00FC,
    kContinue = 0x003C,
    kExtSST = 0x00FF,
    kDefColWidth = 0x0055,
    kColInfo = 0x007D,
    kDimensions = 0x0200,
    kRow = 0x0208,
    kLabelSST = 0x00FD,
    kWindow2 = 0x023E,
};

constexpr std::size_t kMaxRecordData = 8224;
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr int kMaxCellChars = 32767;
constexpr int kPixelsPerChar = 7;  // the width of "0" in Arial 10 at 96 dpi

// Each record starts with four bytes: type and data length, two bytes each. The length is not
// checked here, so callers must keep the data within kMaxRecordData; only the shared strings can
// grow beyond it, and StringTable::Write splits them.
void Record(std::string& out, unsigned type, const std::string& data) {
    PutU16(out, type);
    PutU16(out, static_cast<unsigned>(data.size()));
    out += data;
}

// The kind tells the two sorts of substream apart: 0x0005 opens the workbook globals, 0x0010 a
// worksheet. The leading 0x0600 is the version for BIFF8, the same value CheckWorkbookStream looks
// for when it picks the text layout.
std::string Bof(unsigned kind) {
    std::string d;
    PutU16(d, 0x0600);
    PutU16(d, kind);
    PutU16(d, 0x0DBB);
    PutU16(d, 0x07CC);
    PutU32(d, 0);
    PutU32(d, 6);
    return d;
}

// The cell formats written after the 15 style records.
enum XfIndex : unsigned { kXfPlain = 15, kXfShaded = 16, kXfCentred = 17, kXfShadedCentred = 18 };

// The fields add up to the fixed 20 bytes of a BIFF8 XF record, so none may be dropped or change
// its width. Cells don't carry these settings themselves; they name a record by its position among
// all XF records.
std::string Xf(bool style, bool shaded, bool centred) {
    std::string d;
    PutU16(d, 0);                          // font 0
    PutU16(d, 0);                          // format "General"
    PutU16(d, style ? 0xFFF5 : 0x0001);    // locked; style: parent 0xFFF
    PutU8(d, (centred ? 2 : 0) | 0x20);    // horizontal, vertical bottom
    PutU8(d, 0);                           // rotation
    PutU8(d, 0);                           // indent
    PutU8(d, style ? 0x00 : 0xF8);         // attributes in use
    PutU32(d, 0);                          // no borders
    PutU32(d, shaded ? (1u << 26) : 0u);   // pattern: solid when shaded
    PutU16(d, (shaded ? 0x16 : 0x40) | (0x41 << 7));  // silver on the window colour
    return d;
}

std::string Font() {
    std::string d;
    PutU16(d, 200);     // 10 points
    PutU16(d, 0);
    PutU16(d, 0x7FFF);  // automatic colour
    PutU16(d, 400);     // normal weight
    PutU16(d, 0);
    PutU8(d, 0);
    PutU8(d, 0);
    PutU8(d, 0);
    PutU8(d, 0);
    const QString name = QStringLiteral("Arial");
    PutU8(d, static_cast<unsigned>(name.size()));
    PutU8(d, 0);
    d += name.toLatin1().toStdString();
    return d;
}

// Replaces the characters Excel forbids in sheet names and cuts to its limit of 31: "Ein/Aus"
// becomes "Ein_Aus". The test for a blank name comes last, so that a name left with nothing but
// spaces after the cut also gets its number, "Tabelle1" for index 0.
QString SheetName(const QString& wanted, int index) {
    QString name = wanted;
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    name = name.left(31);
    if (name.trimmed().isEmpty()) name = QStringLiteral("Tabelle%1").arg(index + 1);
    return name;
}

// The shared strings, split into the SST record and its CONTINUE records,
// with the position of every eighth (or dsst-th) string for EXTSST.
struct StringTable {
    std::vector<QString> strings;
    std::map<QString, std::uint32_t> index;
    std::uint32_t total = 0;

    // Counts every use but stores each text once. Three cells with "Ja" raise total by 3 and
    // strings by 1, and all three get the same number. That number is the position in strings, so
    // entries must never be reordered or removed once handed out.
    std::uint32_t Add(const QString& s) {
        ++total;
        auto it = index.find(s);
        if (it != index.end()) return it->second;
        const auto i = static_cast<std::uint32_t>(strings.size());
        strings.push_back(s);
        index.emplace(s, i);
        return i;
    }

    // Appends SST, CONTINUE and EXTSST records to out.
    void Write(std::string& out) const {
        std::vector<std::string> chunks;
        std::string cur;
        PutU32(cur, total);
        PutU32(cur, static_cast<std::uint32_t>(strings.size()));
        // The step grows with the table so that there are at most 128 marks: 2000 strings give
        // 2000 / 128 + 1 = 16 and thus 125 marks. At eight bytes a mark plus two for the step,
        // EXTSST stays far below the limit of one record.
        const std::uint32_t dsst = std::max<std::uint32_t>(8, static_cast<std::uint32_t>(strings.size()) / 128 + 1);
        struct Mark {
            std::size_t chunk;
            std::size_t offset;
        };
        std::vector<Mark> marks;
        auto flush = [&] {
            chunks.push_back(cur);
            cur.clear();
        };
        for (std::size_t i = 0; i < strings.size(); ++i) {
            const QString& s = strings[i];
            // Texts of Latin-1 characters take one byte a character, others
            // two (UTF-16), in every part of the text.
            const bool wide = std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0xFF; });
            const std::size_t width = wide ? 2 : 1;
            // A text's header and first character never part.
            if (cur.size() + 3 + width > kMaxRecordData) flush();
            // The mark is taken after a possible flush, so it names the chunk and offset where the
            // string's header really lands.
            if (i % dsst == 0) marks.push_back({chunks.size(), cur.size()});
            PutU16(cur, static_cast<unsigned>(s.size()));
            PutU8(cur, wide ? 0x01 : 0x00);
            int done = 0;
            while (done < s.size()) {
                // Room is counted in whole characters, so a two-byte character is never split.
                // With 3 bytes left, a wide text puts one character there; the next round finds
                // room 0 and closes the record one byte short of the limit.
                std::size_t room = (kMaxRecordData - cur.size()) / width;
                if (room == 0) {
                    flush();
                    PutU8(cur, wide ? 0x01 : 0x00);  // how the rest continues
                    room = (kMaxRecordData - 1) / width;
                }
                const int n = std::min<int>(static_cast<int>(room), static_cast<int>(s.size()) - done);
                if (wide)
                    PutUtf16(cur, s.mid(done, n));
                else
                    cur += s.mid(done, n).toLatin1().toStdString();
                done += n;
            }
        }
        flush();
        const std::size_t sstStart = out.size();
        std::vector<std::size_t> chunkStart;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            chunkStart.push_back(out.size());
            Record(out, k == 0 ? kSST : kContinue, chunks[k]);
        }
        (void)sstStart;
        std::string ext;
        PutU16(ext, dsst);
        for (const Mark& m : marks) {
            // The first number is the string's position in the whole stream, the second its
            // distance from the start of its record; both include the record's four header bytes.
            // The first string sits behind the two counters at offset 8, so its second number is
            // 12. Since the first number counts from the start of out, out must hold the stream
            // from its beginning.
            PutU32(ext, static_cast<std::uint32_t>(chunkStart[m.chunk] + 4 + m.offset));
            PutU16(ext, static_cast<unsigned>(4 + m.offset));
            PutU16(ext, 0);
        }
        if (ext.size() <= kMaxRecordData) Record(out, kExtSST, ext);
    }
};

// What the first pass over a sheet finds out and both later parts need: the cleaned name for the
// globals, and the extent of the sheet as counts, one more than the last index.
struct PreparedSheet {
    QString name;
    int rowCount = 0;
    int columnCount = 0;
};

// Runs before anything of the sheet is converted. A row's columns are counted with its empty
// cells, so a row of 300 empty entries is refused too. Exactly 65536 rows, 256 columns and 32767
// characters still pass.
void CheckSheet(const TXlsSheet& sheet) {
    if (static_cast<int>(sheet.rows.size()) > kMaxRows)
        throw TXlsError("Die Tabelle hat mehr als 65536 Zeilen und kann nicht als Excel-Datei gespeichert werden.");
    for (const QStringList& row : sheet.rows) {
        if (row.size() > kMaxColumns)
            throw TXlsError("Die Tabelle hat mehr als 256 Spalten und kann nicht als Excel-Datei gespeichert werden.");
        for (const QString& cell : row)
            if (cell.size() > kMaxCellChars)
                throw TXlsError("Ein Eintrag der Tabelle ist länger als 32767 Zeichen und kann nicht als "
                                "Excel-Datei gespeichert werden.");
    }
}

// Works in passes because of the file's order: the shared strings stand in the globals, ahead of
// all sheets, so every cell has to be collected before the first sheet can be written. The globals
// then go out with empty sheet positions, and each position is filled in when its sheet begins.
std::string WorkbookStream(const std::vector<TXlsSheet>& sheets) {
    StringTable sst;
    // Cell references per sheet: (row, column, string index).
    struct CellRef {
        int row;
        int column;
        std::uint32_t string;
    };
    std::vector<std::vector<CellRef>> cells(sheets.size());
    std::vector<PreparedSheet> prepared(sheets.size());
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        CheckSheet(sheets[s]);
        prepared[s].name = SheetName(sheets[s].name, static_cast<int>(s));
        for (int r = 0; r < static_cast<int>(sheets[s].rows.size()); ++r) {
            const QStringList& row = sheets[s].rows[r];
            prepared[s].columnCount = std::max(prepared[s].columnCount, static_cast<int>(row.size()));
            for (int c = 0; c < row.size(); ++c) {
                if (row[c].isEmpty()) continue;
                cells[s].push_back({r, c, sst.Add(row[c])});
                // Rows are visited in ascending order, so the last assignment wins, and rows
                // without text at the end don't count. Empty cells get no record at all.
                prepared[s].rowCount = r + 1;
            }
        }
        for (const auto& [row, height] : sheets[s].rowHeights) {
            (void)height;
            // A row with a height of its own extends the sheet even without text; row numbers
            // outside the format are ignored. Shading alone doesn't extend it.
            if (row >= 0 && row < kMaxRows) prepared[s].rowCount = std::max(prepared[s].rowCount, row + 1);
        }
        prepared[s].columnCount = std::max(prepared[s].columnCount, static_cast<int>(sheets[s].columnWidths.size()));
        // CheckSheet looks at the rows only, so a longer list of column widths is cut to the
        // format's limit here.
        prepared[s].columnCount = std::min(prepared[s].columnCount, kMaxColumns);
    }

    // 1. The globals.
    std::string out;
    Record(out, kBOF, Bof(0x0005));
    {
        std::string d;
        PutU16(d, 1200);
        Record(out, kCodepage, d);
    }
    {
        std::string d;
        for (unsigned v : {0u, 0u, 0x4000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u}) PutU16(d, v);
        Record(out, kWindow1, d);
    }
    for (int i = 0; i < 4; ++i) Record(out, kFont, Font());
    for (int i = 0; i < 15; ++i) Record(out, kXF, Xf(true, false, false));
    // These four must follow in the order of XfIndex. The 15 style records before them take the
    // numbers 0 to 14, so the plain cell format becomes 15 and the shaded, centred one 18. A
    // record added in front would shift every cell to another format.
    Record(out, kXF, Xf(false, false, false));
    Record(out, kXF, Xf(false, true, false));
    Record(out, kXF, Xf(false, false, true));
    Record(out, kXF, Xf(false, true, true));
    {
        std::string d;
        PutU16(d, 0x8000);
        PutU8(d, 0);
        PutU8(d, 0xFF);
        Record(out, kStyle, d);
    }
    std::vector<std::size_t> boundSheetOffsets;
    for (const PreparedSheet& p : prepared) {
        std::string d;
        PutU32(d, 0);  // patched below
        PutU16(d, 0);  // visible worksheet
        // The length is a single byte counted in characters, not bytes; SheetName keeps it at 31
        // or below. The option byte after it announces two bytes a character, whatever the name
        // contains.
        PutU8(d, static_cast<unsigned>(p.name.size()));
        PutU8(d, 0x01);
        PutUtf16(d, p.name);
        // Must be taken before the record is appended: the size of out is then the record's start,
        // and the position field is the first thing after the four header bytes.
        boundSheetOffsets.push_back(out.size() + 4);
        Record(out, kBoundSheet, d);
    }
    sst.Write(out);
    Record(out, kEOF, {});

    // 2. The sheets.
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const TXlsSheet& sheet = sheets[s];
        const PreparedSheet& p = prepared[s];
        // The stored position is that of the sheet's BOF record, counted from the start of the
        // stream, so nothing may be appended between this line and the next.
        PatchU32(out, boundSheetOffsets[s], static_cast<std::uint32_t>(out.size()));
        Record(out, kBOF, Bof(0x0010));
        {
            std::string d;
            PutU16(d, 8);
            Record(out, kDefColWidth, d);
        }
        for (int c = 0; c < p.columnCount; ++c) {
            // A missing width, or one of zero or less, means the column is measured from its
            // texts. The file wants 1/256 of a character: 70 pixels give 70 * 256 / 7 = 2560, ten
            // characters. The clamp keeps the result between 1 and 255 characters.
            int px = c < static_cast<int>(sheet.columnWidths.size()) ? sheet.columnWidths[c] : 0;
            if (px <= 0) px = XlsContentWidth(sheet, c);
            const int units = std::clamp(px * 256 / kPixelsPerChar, 256, 255 * 256);
            std::string d;
            PutU16(d, c);
            PutU16(d, c);
            PutU16(d, units);
            PutU16(d, sheet.centredColumns.count(c) ? kXfCentred : kXfPlain);
            PutU16(d, 0x0002);  // width set by the writer
            PutU16(d, 0);
            Record(out, kColInfo, d);
        }
        {
            std::string d;
            PutU32(d, 0);
            // Both ends are exclusive: a sheet whose last cell is in row index 2 and column index
            // 4 stores 3 and 5, with 0 as the first row and column.
            PutU32(d, static_cast<std::uint32_t>(p.rowCount));
            PutU16(d, 0);
            PutU16(d, static_cast<unsigned>(p.columnCount));
            PutU16(d, 0);
            Record(out, kDimensions, d);
        }
        // ROW records of the rows with cells or a height of their own.
        std::vector<int> lastColumn(p.rowCount, -1);
        // A row without cells keeps -1, so adding 1 later gives 0 as its end column. The first
        // pass made rowCount large enough for every collected cell, which keeps the index in
        // range.
        for (const CellRef& c : cells[s]) lastColumn[c.row] = std::max(lastColumn[c.row], c.column);
        for (int r = 0; r < p.rowCount; ++r) {
            const auto height = sheet.rowHeights.find(r);
            const bool shaded = sheet.shadedRows.count(r) > 0;
            if (lastColumn[r] < 0 && height == sheet.rowHeights.end() && !shaded) continue;
            std::string d;
            PutU16(d, r);
            PutU16(d, 0);
            // A shaded row reaches across all columns of the sheet, even where its cells are
            // empty.
            PutU16(d, static_cast<unsigned>(std::max(lastColumn[r] + 1, shaded ? p.columnCount : 0)));
            // Heights arrive in pixels and are stored in twips, 15 to a pixel at 96 dpi: 20 pixels
            // become 300. Rows without a height of their own get 255, which is 17 pixels.
            const int twips = height != sheet.rowHeights.end() ? std::clamp(height->second * 15, 1, 8190) : 255;
            PutU16(d, static_cast<unsigned>(twips));
            PutU16(d, 0);
            PutU16(d, 0);
            // 0x40 marks a height set by hand. 0x80 says that the row has a format, whose number
            // goes into the upper 16 bits; this colours the cells that have no record. A shaded
            // row with its own height ends up as 0x001001C0.
            std::uint32_t flags = 0x100;
            if (height != sheet.rowHeights.end()) flags |= 0x40;
            if (shaded) flags |= 0x80 | (static_cast<std::uint32_t>(kXfShaded) << 16);
            PutU32(d, flags);
            Record(out, kRow, d);
        }
        // Each text goes out as a number into the shared strings, in the row and column order of
        // the first pass. A cell's own format replaces those of its row and column, so shading and
        // centring have to be combined here again for every cell.
        for (const CellRef& c : cells[s]) {
            const bool shaded = sheet.shadedRows.count(c.row) > 0;
            const bool centred = sheet.centredColumns.count(c.column) > 0;
            std::string d;
            PutU16(d, c.row);
            PutU16(d, c.column);
            PutU16(d, shaded ? (centred ? kXfShadedCentred : kXfShaded) : (centred ? kXfCentred : kXfPlain));
            PutU32(d, c.string);
            Record(out, kLabelSST, d);
        }
        {
            std::string d;
            // Only the first sheet gets the two extra bits 0x0600, which mark it as selected and
            // shown when the workbook opens.
            PutU16(d, s == 0 ? 0x06B6 : 0x00B6);
            PutU16(d, 0);
            PutU16(d, 0);
            PutU16(d, 0x40);
            PutU16(d, 0);
            PutU16(d, 0);
            PutU16(d, 0);
            PutU32(d, 0);
            Record(out, kWindow2, d);
        }
        Record(out, kEOF, {});
    }
    return out;
}

// ---- the compound file ---------------------------------------------------------------

constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kSector = 512;
const char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};

// The entry is exactly 128 bytes, with the start sector at offset 116 and the size at 120, where
// TCompoundFile reads them. The name length counts bytes including the closing zero: "Workbook"
// stores (8 + 1) * 2 = 18. A name may have at most 31 characters, since the field is cut at 64
// bytes. An empty name makes an unused entry.
std::string DirectoryEntry(const QString& name, unsigned type, std::uint32_t child, std::uint32_t start,
                           std::uint32_t size) {
    std::string d;
    PutUtf16(d, name);
    d.resize(64, '\0');
    PutU16(d, name.isEmpty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    PutU8(d, type);
    PutU8(d, 1);  // black
    PutU32(d, kNoStream);
    PutU32(d, kNoStream);
    PutU32(d, child);
    d.append(16, '\0');  // CLSID
    PutU32(d, 0);        // state bits
    d.append(16, '\0');  // times
    PutU32(d, start);
    PutU32(d, size);
    PutU32(d, 0);
    return d;
}

// Lays the file out as header, stream, one directory sector and FAT. Streams below 4096 bytes
// would belong in the mini stream; padding with zeros to that size avoids having one. The padded
// size is also the one stored in the directory.
std::string CompoundFile(std::string stream) {
    if (stream.size() < 4096) stream.resize(4096, '\0');
    if (stream.size() % kSector) stream.resize((stream.size() / kSector + 1) * kSector, '\0');
    const std::uint32_t streamSectors = static_cast<std::uint32_t>(stream.size() / kSector);
    // The FAT needs entries for its own sectors too, so its size is found by trying. A sector
    // holds 128 entries: with 127 stream sectors, one FAT sector would have to cover 127 + 1 + 1 =
    // 129, so it takes two.
    std::uint32_t fatSectors = 1;
    while (streamSectors + 1 + fatSectors > fatSectors * (kSector / 4)) ++fatSectors;
    // The header has room for 109 FAT positions, and no DIFAT sectors are written for more. That
    // covers 109 * 128 = 13952 sectors, about 7 MB.
    if (fatSectors > 109) throw TXlsError("Die Tabelle ist zu groß für eine Excel-Datei.");
    const std::uint32_t dirSector = streamSectors;
    const std::uint32_t firstFat = dirSector + 1;

    std::string header;
    header.append(kSignature, 8);
    header.append(16, '\0');
    PutU16(header, 0x003E);
    PutU16(header, 0x0003);
    PutU16(header, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 for 512 bytes and 6 for the 64 bytes of a mini
    // sector. The fields sit at fixed offsets that TCompoundFile reads back, and the whole header
    // must come to 512 bytes.
    PutU16(header, 9);
    PutU16(header, 6);
    header.append(6, '\0');
    PutU32(header, 0);
    PutU32(header, fatSectors);
    PutU32(header, dirSector);
    PutU32(header, 0);
    PutU32(header, 4096);
    PutU32(header, kEndOfChain);
    PutU32(header, 0);
    PutU32(header, kEndOfChain);
    PutU32(header, 0);
    for (std::uint32_t i = 0; i < 109; ++i) PutU32(header, i < fatSectors ? firstFat + i : kFreeSect);

    std::string directory;
    // The root points to entry 1, the workbook, as its only child. It has no mini stream, hence
    // size 0 and no start sector. The two unused entries fill the sector, four times 128 bytes.
    directory += DirectoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    directory += DirectoryEntry(QStringLiteral("Workbook"), 2, kNoStream, 0, static_cast<std::uint32_t>(stream.size()));
    directory += DirectoryEntry(QString(), 0, kNoStream, 0, 0);
    directory += DirectoryEntry(QString(), 0, kNoStream, 0, 0);

    std::string fat;
    // The entries have to follow the order in which the sectors are joined at the end. A stream of
    // 4096 bytes takes sectors 0 to 7, so entries 0 to 6 point to the next one and entry 7 ends
    // the chain; entry 8 is the directory, entry 9 the FAT itself, and the other 118 are free.
    for (std::uint32_t i = 0; i < streamSectors; ++i) PutU32(fat, i + 1 < streamSectors ? i + 1 : kEndOfChain);
    PutU32(fat, kEndOfChain);
    for (std::uint32_t i = 0; i < fatSectors; ++i) PutU32(fat, kFatSect);
    while (fat.size() < fatSectors * kSector) PutU32(fat, kFreeSect);

    return header + stream + directory + fat;
}

}  // namespace

// Measures the longest line, not the whole text: "Ab\nCdef" counts four characters, 28 pixels plus
// the padding. Rows too short for the column are skipped, and a column without text gets the
// padding alone. The column must not be negative.
int XlsContentWidth(const TXlsSheet& sheet, int column) {
    int chars = 0;
    for (const QStringList& row : sheet.rows) {
        if (column >= row.size()) continue;
        for (const QString& line : row[column].split(QLatin1Char('\n')))
            chars = std::max(chars, static_cast<int>(line.size()));
    }
    return chars * kPixelsPerChar + sheet.columnPadding;
}

void WriteXlsWorkbook(const QString& fileName, const std::vector<TXlsSheet>& sheets) {
    if (sheets.empty()) throw TXlsError("Eine Excel-Datei braucht mindestens eine Tabelle.");
    // Everything that can be refused about the tables is refused here, before the file is opened.
    // QSaveFile then replaces an existing file only at commit, so after a failure the old one is
    // still there.
    const std::string bytes = CompoundFile(WorkbookStream(sheets));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit())
        throw TXlsError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.")
                            .arg(QFileInfo(fileName).fileName())
                            .toStdString());
}

// ---- reading -----------------------------------------------------------------------

namespace {

// ---- the check before libfreexl sees a file -------------------------------------
//
// libfreexl trusts the lengths in a file: a text whose length does not fit
// its record makes it read beyond its buffers. So the file is walked here
// first, with every offset checked: the compound file (header, FAT with its
// DIFAT, directory, mini stream) down to the workbook stream, then the
// stream's records, and in them every text the library converts: the shared
// strings (SST with its CONTINUE records), LABEL, RSTRING, STRING, FORMAT,
// FONT and BOUNDSHEET. A file that breaks one of them is refused whole.

[[noreturn]] void Damaged() { throw TXlsError("Die Excel-Datei ist beschädigt."); }

unsigned U8At(const QByteArray& b, qint64 at) { return static_cast<unsigned char>(b[static_cast<qsizetype>(at)]); }

// The constructor checks the header and loads the FAT, the directory and, if there is one, the
// mini stream; WorkbookStreams then follows the chains of the wanted entries. The object keeps
// only a reference to the file's bytes, so they must outlive it.
class TCompoundFile {
public:
    TCompoundFile(const QByteArray& file) : file_(file) {
        const QByteArray& h = file_;
        if (h.size() < static_cast<qsizetype>(kSector) * 2 || !h.startsWith(QByteArray(kSignature, 8)))
            throw TXlsError("Die Datei ist keine Excel-Datei.");
        const unsigned shift = GetU16(h, 30);
        if (shift != 9 && shift != 12) Damaged();
        sector_ = qint64(1) << shift;
        const unsigned miniShift = GetU16(h, 32);
        if (miniShift != 6) Damaged();
        miniSector_ = 64;
        // The header takes up one full sector, also with 4096-byte sectors, and the rest must be
        // whole sectors. The division therefore leaves no remainder, and every number below
        // sectors_ names a sector that lies completely in the file.
        if ((file_.size() - sector_) % sector_ != 0) Damaged();
        sectors_ = static_cast<std::uint32_t>((file_.size() - sector_) / sector_);
        const std::uint32_t fatSectors = GetU32(h, 44);
        const std::uint32_t dirSector = GetU32(h, 48);
        miniCutoff_ = GetU32(h, 56);
        const std::uint32_t miniFatStart = GetU32(h, 60);
        const std::uint32_t miniFatSectors = GetU32(h, 64);
        std::uint32_t difat = GetU32(h, 68);
        const std::uint32_t difatSectors = GetU32(h, 72);
        // These counts come from the file and steer the loops and the memory reserved below, so
        // each is held against the number of sectors that exist.
        if (fatSectors == 0 || fatSectors > sectors_ || dirSector >= sectors_ || difatSectors > sectors_ ||
            miniFatSectors > sectors_)
            Damaged();
        // The FAT: its first 109 sectors are named in the header, the rest
        // in the DIFAT chain.
        std::vector<std::uint32_t> fatAt;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fatSectors, 109); ++i) fatAt.push_back(GetU32(h, 76 + 4 * static_cast<int>(i)));
        const std::uint32_t perSector = static_cast<std::uint32_t>(sector_ / 4);
        // A DIFAT sector lists FAT positions and gives the next DIFAT sector in its last entry, so
        // a 512-byte sector holds 127 of them. With 300 FAT sectors, 109 come from the header, 127
        // from the first DIFAT sector and 64 from the second. The announced number of DIFAT
        // sectors also bounds the walk should the chain loop.
        for (std::uint32_t d = 0; fatAt.size() < fatSectors; ++d) {
            if (d >= difatSectors || difat >= sectors_) Damaged();
            for (std::uint32_t i = 0; i + 1 < perSector && fatAt.size() < fatSectors; ++i)
                fatAt.push_back(U32(Offset(difat) + 4 * i));
            difat = U32(Offset(difat) + 4 * (perSector - 1));
        }
        fat_.reserve(static_cast<std::size_t>(fatSectors) * perSector);
        for (std::uint32_t at : fatAt) {
            if (at >= sectors_) Damaged();
            for (std::uint32_t i = 0; i < perSector; ++i) fat_.push_back(U32(Offset(at) + 4 * i));
        }
        // The size of the directory is stored nowhere that is read here, so the chain is followed
        // to its end mark. At least the root entry must be there.
        directory_ = Chain(fat_, dirSector, sector_, std::nullopt);
        if (directory_.size() < 128) Damaged();
        // The root entry holds the mini stream.
        const std::uint32_t rootStart = U32In(directory_, 116);
        const std::uint32_t rootSize = U32In(directory_, 120);
        if (rootSize > 0) {
            miniStream_ = Chain(fat_, rootStart, sector_, rootSize);
            // Without a mini FAT the table stays empty, and the first step of any chain through it
            // counts as damage.
            if (miniFatSectors > 0) {
                const QByteArray miniFat = Chain(fat_, miniFatStart, sector_, std::nullopt);
                for (qsizetype i = 0; i + 4 <= miniFat.size(); i += 4) miniFat_.push_back(U32In(miniFat, i));
            }
        }
    }

    // The streams named like the workbook ("Workbook", or "Book" in older
    // files), without regard to case.
    std::vector<QByteArray> WorkbookStreams() const {
        std::vector<QByteArray> out;
        for (qsizetype at = 0; at + 128 <= directory_.size(); at += 128) {
            // Every entry's name (the library converts them all) fits its
            // 64 bytes.
            const unsigned nameBytes = GetU16(directory_, static_cast<int>(at + 64));
            if (nameBytes > 64 || nameBytes % 2 != 0) Damaged();
            if (U8At(directory_, at + 66) != 2 || nameBytes < 2) continue;  // a stream
            QString name;
            // Stops before the closing zero: 18 bytes give the eight characters of "Workbook".
            for (unsigned i = 0; i + 2 < nameBytes; i += 2)
                name += QChar(static_cast<char16_t>(GetU16(directory_, static_cast<int>(at + i))));
            if (name.compare(QStringLiteral("Workbook"), Qt::CaseInsensitive) != 0 &&
                name.compare(QStringLiteral("Book"), Qt::CaseInsensitive) != 0)
                continue;
            const std::uint32_t start = U32In(directory_, at + 116);
            const std::uint32_t size = U32In(directory_, at + 120);
            // The size decides where a stream lives. With the usual limit of 4096, a stream of
            // 3000 bytes is put together from 47 mini sectors of 64 bytes, while one of 4096 bytes
            // lies in ordinary sectors.
            if (size < miniCutoff_) {
                if (miniStream_.isEmpty()) Damaged();
                out.push_back(Chain(miniFat_, start, miniSector_, size, &miniStream_));
            } else {
                out.push_back(Chain(fat_, start, sector_, size));
            }
        }
        return out;
    }

private:
    // Sector 0 begins after the header, hence the 1 added. The number isn't checked here; callers
    // compare it with sectors_ first.
    qint64 Offset(std::uint32_t sector) const { return (static_cast<qint64>(sector) + 1) * sector_; }
    std::uint32_t U32(qint64 at) const { return GetU32(file_, static_cast<int>(at)); }
    static std::uint32_t U32In(const QByteArray& b, qsizetype at) {
        if (at + 4 > b.size()) Damaged();
        return GetU32(b, static_cast<int>(at));
    }

    // The bytes of a chain of sectors (of the file, or of the mini stream
    // when from is given); size: the stream's size, which the chain must
    // hold. A chain that leaves the file or loops is damage.
    QByteArray Chain(const std::vector<std::uint32_t>& table, std::uint32_t start, qint64 sectorSize,
                     std::optional<std::uint32_t> size, const QByteArray* from = nullptr) const {
        const QByteArray& source = from != nullptr ? *from : file_;
        // Sectors of the file start behind the header, those of the mini stream at its first byte.
        const qint64 base = from != nullptr ? 0 : sectorSize;
        QByteArray out;
        std::uint32_t at = start;
        std::size_t steps = 0;
        while (at != kEndOfChain) {
            // A chain can visit each entry of the table once at most, so more steps than entries
            // mean a loop. The marks for free and FAT sectors are larger than any table and fail
            // the first test.
            if (at >= table.size() || ++steps > table.size()) Damaged();
            const qint64 offset = base + static_cast<qint64>(at) * sectorSize;
            if (offset + sectorSize > source.size()) Damaged();
            out.append(source.constData() + offset, static_cast<qsizetype>(sectorSize));
            // Once the size is reached the rest of the chain is not followed. What the last sector
            // holds beyond the size is cut off below.
            if (size && out.size() >= static_cast<qint64>(*size)) break;
            at = table[at];
        }
        if (size) {
            if (out.size() < static_cast<qint64>(*size)) Damaged();
            out.truncate(static_cast<qsizetype>(*size));
        }
        return out;
    }

    const QByteArray& file_;
    qint64 sector_ = 512;
    qint64 miniSector_ = 64;
    std::uint32_t sectors_ = 0;
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    QByteArray directory_;
    QByteArray miniStream_;
};

// libfreexl keeps a shared string in one piece only when it spans at most
// two records (the SST or a CONTINUE and the next CONTINUE).
constexpr int kMaxRecordsOfAString = 2;

// Kept apart from Damaged because a sound file can end here too: a text of 20,000 one-byte
// characters is allowed in a cell but needs at least three records of 8224 bytes.
[[noreturn]] void TooLong() {
    throw TXlsError(
        "Die Excel-Datei enthält einen Text, der zu lang ist, um gelesen zu werden (höchstens etwa 8.000 "
        "Zeichen je Zelle). Bitte kürzen Sie den Text oder speichern Sie die Tabelle in einem anderen Format.");
}

// The shared strings: the SST record and its CONTINUE records, in order.
// Returns the number of strings.
std::uint32_t CheckSharedStrings(const std::vector<QByteArrayView>& records) {
    if (records.empty() || records[0].size() < 8) Damaged();
    const auto u8 = [&](std::size_t r, qsizetype at) { return static_cast<unsigned char>(records[r][at]); };
    const auto u16 = [&](std::size_t r, qsizetype at) { return u8(r, at) | (unsigned(u8(r, at + 1)) << 8); };
    // The second counter of the record is the number of different strings; the first, the number
    // of uses, is not needed. A false, huge count does no harm to the loop below, since every
    // string uses up at least three bytes and the records soon run out.
    const std::uint32_t count = u8(0, 4) | (std::uint32_t(u8(0, 5)) << 8) | (std::uint32_t(u8(0, 6)) << 16) |
                                (std::uint32_t(u8(0, 7)) << 24);
    std::size_t r = 0;
    qsizetype at = 8;
    // Skips n bytes that may run on into the next records.
    const auto skip = [&](std::uint64_t n) {
        // Stops at the end of a record without moving on, which is why the loop over the strings
        // tests for a full record first. Unlike characters, the bytes skipped here continue in the
        // next record without an option byte.
        while (n > 0) {
            if (at == records[r].size()) {
                if (++r >= records.size()) Damaged();
                at = 0;
                continue;
            }
            const std::uint64_t here = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(records[r].size() - at));
            at += static_cast<qsizetype>(here);
            n -= here;
        }
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        // The string's header lies in one record (a full record ends before it).
        if (at == records[r].size()) {
            if (++r >= records.size()) Damaged();
            at = 0;
        }
        if (at + 3 > records[r].size()) Damaged();
        std::uint32_t chars = u16(r, at);
        unsigned flags = u8(r, at + 2);
        at += 3;
        // Three flags are known: 0x01 for two bytes a character, 0x04 for phonetic data and 0x08
        // for formatting runs. The lengths of the last two follow the header in the order runs,
        // then phonetic data, whatever is set, and their contents come after the characters.
        if ((flags & ~0x0Du) != 0) Damaged();
        std::uint32_t runs = 0, extra = 0;
        if (flags & 0x08) {
            if (at + 2 > records[r].size()) Damaged();
            runs = u16(r, at);
            at += 2;
        }
        if (flags & 0x04) {
            if (at + 4 > records[r].size()) Damaged();
            extra = u8(r, at) | (std::uint32_t(u8(r, at + 1)) << 8) | (std::uint32_t(u8(r, at + 2)) << 16) |
                    (std::uint32_t(u8(r, at + 3)) << 24);
            at += 4;
        }
        // The characters; where they run on into a CONTINUE record, it
        // starts with the option byte of the rest (1 or 2 bytes a character).
        int spanned = 1;
        qsizetype width = (flags & 0x01) ? 2 : 1;
        while (chars > 0) {
            const qsizetype room = (records[r].size() - at) / width;
            // A record may end only between two characters. With 5 bytes left and ten wide
            // characters to come, two fit and one byte remains, which counts as damage. The same
            // spare byte is fine when the text ends before it.
            if ((records[r].size() - at) % width != 0 && room < static_cast<qsizetype>(chars)) Damaged();
            const std::uint32_t here = static_cast<std::uint32_t>(std::min<qsizetype>(room, chars));
            at += here * width;
            chars -= here;
            if (chars == 0) break;
            if (++r >= records.size() || records[r].size() < 1) Damaged();
            if (++spanned > kMaxRecordsOfAString) TooLong();
            const unsigned option = u8(r, 0);
            if ((option & ~0x01u) != 0) Damaged();
            // The width is set anew for each record: a text can begin with two bytes a character
            // and go on with one. The position then moves past the option byte.
            width = (option & 0x01) ? 2 : 1;
            at = 1;
        }
        // A formatting run takes four bytes. The 64-bit constant makes the whole sum 64 bits wide,
        // so a large length of phonetic data cannot wrap around to a small one.
        skip(4ull * runs + extra);
    }
    // The strings end where the records end.
    if (at != records[r].size() || r + 1 != records.size()) Damaged();
    return count;
}

// A text of cch characters (1 or 2 bytes each by the option byte) at "at"
// of a BIFF8 record must end within it; chars: the width of cch.
void CheckUnicodeText(QByteArrayView data, qsizetype at, int countBytes) {
    // Makes sure the count and the option byte lie in the record before they are read. For a LABEL
    // with three wide characters, "at" is 6, the option byte 8 and the text runs from 9 to 15, so
    // the record needs at least 15 bytes.
    if (at + countBytes + 1 > data.size()) Damaged();
    const auto u8 = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    const std::uint32_t chars = countBytes == 1 ? u8(at) : (u8(at) | (unsigned(u8(at + 1)) << 8));
    const unsigned option = u8(at + countBytes);
    qsizetype next = at + countBytes + 1;
    if (option & 0x08) next += 2;  // rich-text runs
    if (option & 0x04) next += 4;  // phonetic data
    if (next + static_cast<qsizetype>(chars) * ((option & 0x01) ? 2 : 1) > data.size()) Damaged();
}

// The same for the 8-bit texts of older files.
void CheckByteText(QByteArrayView data, qsizetype at, int countBytes) {
    // These texts have no option byte, so the characters follow the count directly, one byte each.
    if (at + countBytes > data.size()) Damaged();
    const auto u8 = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    const std::uint32_t chars = countBytes == 1 ? u8(at) : (u8(at) | (unsigned(u8(at + 1)) << 8));
    if (at + countBytes + static_cast<qsizetype>(chars) > data.size()) Damaged();
}

// Goes through the stream record by record; types without text are stepped over by their length.
// The first BOF record settles the version, and with it which of the two text layouts applies from
// there on. The zeros that pad a short stream read as empty records of type 0 and pass through the
// default case.
void CheckWorkbookStream(const QByteArray& stream) {
    enum : unsigned {
        kLabel2 = 0x0004, kFormat2 = 0x001E, kFont2 = 0x0031, kBoundSheet_ = 0x0085, kRString = 0x00D6,
        kLabel = 0x0204, kString = 0x0207, kFormat = 0x041E,
    };
    const auto u16 = [&](qsizetype at) {
        return static_cast<unsigned char>(stream[at]) | (unsigned(static_cast<unsigned char>(stream[at + 1])) << 8);
    };
    bool biff8 = false;
    bool versionKnown = false;
    std::uint32_t strings = 0;
    bool sharedStrings = false;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const unsigned type = u16(at);
        const qsizetype length = u16(at + 2);
        if (length > static_cast<qsizetype>(kMaxRecordData) || at + 4 + length > stream.size()) Damaged();
        const QByteArrayView data(stream.constData() + at + 4, length);
        // From here on "at" points to the next record, and the current one is reached through
        // data; the version test below steps back by the length for that reason.
        at += 4 + length;
        if (!versionKnown && (type == kBOF || type == 0x0409 || type == 0x0209 || type == 0x0009)) {
            versionKnown = true;
            biff8 = type == kBOF && length >= 2 && u16(at - length) == 0x0600;
            continue;
        }
        switch (type) {
            case kSST: {
                if (!biff8) break;
                if (sharedStrings) Damaged();  // one table a workbook
                sharedStrings = true;
                std::vector<QByteArrayView> records{data};
                // The CONTINUE records behind the table are used up here, so the outer loop goes
                // on with the record after them.
                while (at + 4 <= stream.size() && u16(at) == kContinue) {
                    const qsizetype more = u16(at + 2);
                    if (more > static_cast<qsizetype>(kMaxRecordData) || at + 4 + more > stream.size()) Damaged();
                    records.emplace_back(stream.constData() + at + 4, more);
                    at += 4 + more;
                }
                strings = CheckSharedStrings(records);
                break;
            }
            case kLabelSST:
                // The length is tested first, so the four index bytes are read only when they
                // exist. Before the shared strings have been seen their number is 0, which means
                // that a cell placed ahead of the table is refused as well.
                if (biff8 && (length < 10 || (static_cast<unsigned char>(data[6]) |
                                              (std::uint32_t(static_cast<unsigned char>(data[7])) << 8) |
                                              (std::uint32_t(static_cast<unsigned char>(data[8])) << 16) |
                                              (std::uint32_t(static_cast<unsigned char>(data[9])) << 24)) >= strings))
                    Damaged();
                break;
            case kLabel:
            case kRString:
                // The text follows row, column and format number, two bytes each.
                if (biff8) CheckUnicodeText(data, 6, 2);
                else CheckByteText(data, 6, 2);
                break;
            case kLabel2:
                CheckByteText(data, 7, 1);
                break;
            case kString:
                if (biff8) CheckUnicodeText(data, 0, 2);
                else CheckByteText(data, 0, 2);
                break;
            case kFormat:
                // BIFF8 has a two-byte count after the format's number, older files a one-byte
                // count.
                if (biff8) CheckUnicodeText(data, 2, 2);
                else CheckByteText(data, 2, 1);
                break;
            case kFormat2:
                CheckByteText(data, 0, 1);
                break;
            case kFont2:
                if (biff8) CheckUnicodeText(data, 14, 1);
                else if (length > 14) CheckByteText(data, 14, 1);
                break;
            case kBoundSheet_:
                // The name follows four bytes of position and two of flags, the layout
                // WorkbookStream writes.
                if (biff8) CheckUnicodeText(data, 6, 1);
                else CheckByteText(data, 6, 1);
                break;
            default: break;
        }
    }
}

// The whole file is checked before the library reads it: the compound file,
// the workbook stream and its texts.
void CheckFile(const QString& fileName, qint64 maxFileSize) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) throw TXlsError("Die Datei kann nicht geöffnet werden.");
    // The size is tested before the file is read, so the limit also bounds the memory used. Two
    // sectors are the least a compound file can have.
    const qint64 size = f.size();
    if (size < static_cast<qint64>(kSector) * 2 || size > maxFileSize) throw TXlsError("Die Datei ist keine Excel-Datei.");
    const QByteArray bytes = f.readAll();
    if (bytes.size() != size) throw TXlsError("Die Datei kann nicht gelesen werden.");
    const TCompoundFile compound(bytes);
    const std::vector<QByteArray> streams = compound.WorkbookStreams();
    if (streams.empty()) throw TXlsError("Die Datei ist keine Excel-Datei.");
    // Every matching stream is checked, since a file may hold both "Workbook" and "Book" and it
    // isn't decided here which one the library takes.
    for (const QByteArray& stream : streams) CheckWorkbookStream(stream);
}

// At most this many cells of a sheet are read (about 64 MB in the library).
constexpr std::uint64_t kMaxCellsRead = 4u * 1024 * 1024;

// Closes the library's handle on every way out, exceptions included. Pass it by reference only: a
// copy would close the same handle a second time.
struct FreeXlHandle {
    const void* handle = nullptr;
    ~FreeXlHandle() {
        if (handle != nullptr) freexl_close(handle);
    }
};

// With infoOnly the library loads the workbook's general data without the cells, enough for names
// and dimensions. The handle goes straight into h, so its destructor takes care of it even if this
// function throws.
void OpenFreeXl(const QString& fileName, FreeXlHandle& h, bool infoOnly) {
    const QByteArray path = QFile::encodeName(fileName);
    const int rc = infoOnly ? freexl_open_info(path.constData(), &h.handle) : freexl_open(path.constData(), &h.handle);
    if (rc != FREEXL_OK) throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
}

QStringList SheetNamesOf(const void* handle) {
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
    QStringList names;
    // The library takes the sheet's number as an unsigned short; the second bound stops before it
    // would wrap to 0.
    for (unsigned int i = 0; i < count && i < 0x10000; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK || name == nullptr)
            throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
        names << QString::fromUtf8(name);
    }
    return names;
}

// Qt reads a small "m" as minutes, so every "m" of the format is turned into a month: "2001-02-03"
// with "dd.mm.yyyy" gives "03.02.2001". A time behind the date is appended unchanged from position
// 11. Text that doesn't start with a valid date is returned as it came.
QString DateText(const QString& isoDate, const QString& format) {
    const QDate d = QDate::fromString(isoDate.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return isoDate;
    QString qtFormat = format;
    qtFormat.replace(QLatin1Char('m'), QLatin1Char('M'));
    QString text = d.toString(qtFormat);
    if (isoDate.size() > 10) text += QLatin1Char(' ') + isoDate.mid(11);
    return text;
}

// Whole numbers appear without a decimal point or exponent: 42.0 becomes "42". The limit of 1e15
// keeps the conversion to an integer well in range. Other values get 15 significant digits, which
// hides rounding noise, so 0.1 + 0.2 reads "0.3".
QString NumberText(double v) {
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', 15);
}

}  // namespace

QStringList XlsSheetNames(const QString& fileName) {
    // The default size limit applies, as this call has no options. The names come from the
    // info-only opening, so no cells are loaded.
    CheckFile(fileName, TXlsReadOptions().maxFileSize);
    FreeXlHandle h;
    OpenFreeXl(fileName, h, true);
    return SheetNamesOf(h.handle);
}

std::vector<QStringList> ReadXlsSheet(const QString& fileName, const QString& sheetName,
                                      const TXlsReadOptions& options) {
    CheckFile(fileName, options.maxFileSize);
    int index = -1;
    {
        // The sheet's size first (the library keeps every cell of a sheet
        // it reads in memory).
        FreeXlHandle info;
        OpenFreeXl(fileName, info, true);
        const QStringList names = SheetNamesOf(info.handle);
        // The first match wins, without regard to case. The position found is also the library's
        // sheet number, because SheetNamesOf lists the sheets in that order.
        for (int i = 0; i < names.size() && index < 0; ++i)
            if (names[i].compare(sheetName, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0)
            throw TXlsError(QStringLiteral("Die Excel-Datei hat keine Tabelle \"%1\".").arg(sheetName).toStdString());
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(info.handle, static_cast<unsigned short>(index)) != FREEXL_OK ||
            freexl_worksheet_dimensions(info.handle, &rows, &columns) != FREEXL_OK)
            throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
        // Multiplied in 64 bits. 65536 rows by 64 columns are exactly the limit and still pass;
        // one column more is refused. The limit counts the whole sheet, even if the options ask
        // for a small part of it.
        if (static_cast<std::uint64_t>(rows) * columns > kMaxCellsRead)
            throw TXlsError("Die Tabelle der Excel-Datei ist zu groß.");
    }
    // The first handle is closed by now, so both openings are never in memory together.
    FreeXlHandle h;
    OpenFreeXl(fileName, h, false);
    if (freexl_select_active_worksheet(h.handle, static_cast<unsigned short>(index)) != FREEXL_OK)
        throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(h.handle, &rows, &columns) != FREEXL_OK)
        throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
    // Rows and columns beyond the options' limits are left out without an error, and a negative
    // limit counts as 0. The rows are compared as unsigned numbers before the conversion to int.
    const int readRows = static_cast<int>(std::min<unsigned int>(rows, static_cast<unsigned int>(std::max(0, options.maxRows))));
    const int readColumns = std::min<int>(columns, std::max(0, options.maxColumns));
    std::vector<QStringList> out;
    out.reserve(static_cast<std::size_t>(readRows));
    for (int r = 0; r < readRows; ++r) {
        QStringList row;
        for (int c = 0; c < readColumns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h.handle, static_cast<unsigned int>(r), static_cast<unsigned short>(c), &v) !=
                FREEXL_OK)
                throw TXlsError("Die Excel-Datei ist beschädigt.");
            // Every cell adds exactly one entry, an empty one for empty or unknown types, so all
            // rows have readColumns entries and columns stay aligned. Times are passed on as the
            // library words them; dates go through DateText.
            switch (v.type) {
                case FREEXL_CELL_INT: row << QString::number(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: row << NumberText(v.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_TIME:
                    row << (v.value.text_value != nullptr ? QString::fromUtf8(v.value.text_value) : QString());
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                    row << (v.value.text_value != nullptr
                                ? DateText(QString::fromUtf8(v.value.text_value), options.dateFormat)
                                : QString());
                    break;
                default: row << QString(); break;
            }
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace kx

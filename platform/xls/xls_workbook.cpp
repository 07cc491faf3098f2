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
void PatchU32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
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

void Record(std::string& out, unsigned type, const std::string& data) {
    PutU16(out, type);
    PutU16(out, static_cast<unsigned>(data.size()));
    out += data;
}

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
            if (i % dsst == 0) marks.push_back({chunks.size(), cur.size()});
            PutU16(cur, static_cast<unsigned>(s.size()));
            PutU8(cur, wide ? 0x01 : 0x00);
            int done = 0;
            while (done < s.size()) {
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
            PutU32(ext, static_cast<std::uint32_t>(chunkStart[m.chunk] + 4 + m.offset));
            PutU16(ext, static_cast<unsigned>(4 + m.offset));
            PutU16(ext, 0);
        }
        if (ext.size() <= kMaxRecordData) Record(out, kExtSST, ext);
    }
};

struct PreparedSheet {
    QString name;
    int rowCount = 0;
    int columnCount = 0;
};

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
                prepared[s].rowCount = r + 1;
            }
        }
        for (const auto& [row, height] : sheets[s].rowHeights) {
            (void)height;
            if (row >= 0 && row < kMaxRows) prepared[s].rowCount = std::max(prepared[s].rowCount, row + 1);
        }
        prepared[s].columnCount = std::max(prepared[s].columnCount, static_cast<int>(sheets[s].columnWidths.size()));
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
        PutU8(d, static_cast<unsigned>(p.name.size()));
        PutU8(d, 0x01);
        PutUtf16(d, p.name);
        boundSheetOffsets.push_back(out.size() + 4);
        Record(out, kBoundSheet, d);
    }
    sst.Write(out);
    Record(out, kEOF, {});

    // 2. The sheets.
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const TXlsSheet& sheet = sheets[s];
        const PreparedSheet& p = prepared[s];
        PatchU32(out, boundSheetOffsets[s], static_cast<std::uint32_t>(out.size()));
        Record(out, kBOF, Bof(0x0010));
        {
            std::string d;
            PutU16(d, 8);
            Record(out, kDefColWidth, d);
        }
        for (int c = 0; c < p.columnCount; ++c) {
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
            PutU32(d, static_cast<std::uint32_t>(p.rowCount));
            PutU16(d, 0);
            PutU16(d, static_cast<unsigned>(p.columnCount));
            PutU16(d, 0);
            Record(out, kDimensions, d);
        }
        // ROW records of the rows with cells or a height of their own.
        std::vector<int> lastColumn(p.rowCount, -1);
        for (const CellRef& c : cells[s]) lastColumn[c.row] = std::max(lastColumn[c.row], c.column);
        for (int r = 0; r < p.rowCount; ++r) {
            const auto height = sheet.rowHeights.find(r);
            const bool shaded = sheet.shadedRows.count(r) > 0;
            if (lastColumn[r] < 0 && height == sheet.rowHeights.end() && !shaded) continue;
            std::string d;
            PutU16(d, r);
            PutU16(d, 0);
            PutU16(d, static_cast<unsigned>(std::max(lastColumn[r] + 1, shaded ? p.columnCount : 0)));
            const int twips = height != sheet.rowHeights.end() ? std::clamp(height->second * 15, 1, 8190) : 255;
            PutU16(d, static_cast<unsigned>(twips));
            PutU16(d, 0);
            PutU16(d, 0);
            std::uint32_t flags = 0x100;
            if (height != sheet.rowHeights.end()) flags |= 0x40;
            if (shaded) flags |= 0x80 | (static_cast<std::uint32_t>(kXfShaded) << 16);
            PutU32(d, flags);
            Record(out, kRow, d);
        }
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

std::string CompoundFile(std::string stream) {
    if (stream.size() < 4096) stream.resize(4096, '\0');
    if (stream.size() % kSector) stream.resize((stream.size() / kSector + 1) * kSector, '\0');
    const std::uint32_t streamSectors = static_cast<std::uint32_t>(stream.size() / kSector);
    std::uint32_t fatSectors = 1;
    while (streamSectors + 1 + fatSectors > fatSectors * (kSector / 4)) ++fatSectors;
    if (fatSectors > 109) throw TXlsError("Die Tabelle ist zu groß für eine Excel-Datei.");
    const std::uint32_t dirSector = streamSectors;
    const std::uint32_t firstFat = dirSector + 1;

    std::string header;
    header.append(kSignature, 8);
    header.append(16, '\0');
    PutU16(header, 0x003E);
    PutU16(header, 0x0003);
    PutU16(header, 0xFFFE);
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
    directory += DirectoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    directory += DirectoryEntry(QStringLiteral("Workbook"), 2, kNoStream, 0, static_cast<std::uint32_t>(stream.size()));
    directory += DirectoryEntry(QString(), 0, kNoStream, 0, 0);
    directory += DirectoryEntry(QString(), 0, kNoStream, 0, 0);

    std::string fat;
    for (std::uint32_t i = 0; i < streamSectors; ++i) PutU32(fat, i + 1 < streamSectors ? i + 1 : kEndOfChain);
    PutU32(fat, kEndOfChain);
    for (std::uint32_t i = 0; i < fatSectors; ++i) PutU32(fat, kFatSect);
    while (fat.size() < fatSectors * kSector) PutU32(fat, kFreeSect);

    return header + stream + directory + fat;
}

}  // namespace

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

// The compound-file header must fit the file before the library reads it.
void CheckCompoundHeader(const QString& fileName, qint64 maxFileSize) {
    QFile f(fileName);
    const qint64 size = f.size();
    if (!f.open(QIODevice::ReadOnly)) throw TXlsError("Die Datei kann nicht geöffnet werden.");
    if (size < static_cast<qint64>(kSector) * 2 || size > maxFileSize) throw TXlsError("Die Datei ist keine Excel-Datei.");
    const QByteArray h = f.read(kSector);
    if (h.size() != static_cast<int>(kSector) || !h.startsWith(QByteArray(kSignature, 8)))
        throw TXlsError("Die Datei ist keine Excel-Datei.");
    const unsigned shift = GetU16(h, 30);
    if (shift != 9 && shift != 12) throw TXlsError("Die Excel-Datei ist beschädigt.");
    const qint64 sector = qint64(1) << shift;
    const qint64 sectors = (size - sector) / sector;  // after the header
    const std::uint32_t fatSectors = GetU32(h, 44);
    const std::uint32_t dirSector = GetU32(h, 48);
    const std::uint32_t difatSectors = GetU32(h, 72);
    if ((size - sector) % sector != 0 || fatSectors == 0 || fatSectors > static_cast<std::uint64_t>(sectors) ||
        dirSector >= static_cast<std::uint64_t>(sectors) || difatSectors > static_cast<std::uint64_t>(sectors))
        throw TXlsError("Die Excel-Datei ist beschädigt.");
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fatSectors, 109); ++i)
        if (GetU32(h, 76 + 4 * static_cast<int>(i)) >= static_cast<std::uint64_t>(sectors))
            throw TXlsError("Die Excel-Datei ist beschädigt.");
}

// At most this many cells of a sheet are read (about 64 MB in the library).
constexpr std::uint64_t kMaxCellsRead = 4u * 1024 * 1024;

struct FreeXlHandle {
    const void* handle = nullptr;
    ~FreeXlHandle() {
        if (handle != nullptr) freexl_close(handle);
    }
};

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
    for (unsigned int i = 0; i < count && i < 0x10000; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK || name == nullptr)
            throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
        names << QString::fromUtf8(name);
    }
    return names;
}

QString DateText(const QString& isoDate, const QString& format) {
    const QDate d = QDate::fromString(isoDate.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return isoDate;
    QString qtFormat = format;
    qtFormat.replace(QLatin1Char('m'), QLatin1Char('M'));
    QString text = d.toString(qtFormat);
    if (isoDate.size() > 10) text += QLatin1Char(' ') + isoDate.mid(11);
    return text;
}

QString NumberText(double v) {
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', 15);
}

}  // namespace

QStringList XlsSheetNames(const QString& fileName) {
    CheckCompoundHeader(fileName, TXlsReadOptions().maxFileSize);
    FreeXlHandle h;
    OpenFreeXl(fileName, h, true);
    return SheetNamesOf(h.handle);
}

std::vector<QStringList> ReadXlsSheet(const QString& fileName, const QString& sheetName,
                                      const TXlsReadOptions& options) {
    CheckCompoundHeader(fileName, options.maxFileSize);
    int index = -1;
    {
        // The sheet's size first (the library keeps every cell of a sheet
        // it reads in memory).
        FreeXlHandle info;
        OpenFreeXl(fileName, info, true);
        const QStringList names = SheetNamesOf(info.handle);
        for (int i = 0; i < names.size() && index < 0; ++i)
            if (names[i].compare(sheetName, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0)
            throw TXlsError(QStringLiteral("Die Excel-Datei hat keine Tabelle \"%1\".").arg(sheetName).toStdString());
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(info.handle, static_cast<unsigned short>(index)) != FREEXL_OK ||
            freexl_worksheet_dimensions(info.handle, &rows, &columns) != FREEXL_OK)
            throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
        if (static_cast<std::uint64_t>(rows) * columns > kMaxCellsRead)
            throw TXlsError("Die Tabelle der Excel-Datei ist zu groß.");
    }
    FreeXlHandle h;
    OpenFreeXl(fileName, h, false);
    if (freexl_select_active_worksheet(h.handle, static_cast<unsigned short>(index)) != FREEXL_OK)
        throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(h.handle, &rows, &columns) != FREEXL_OK)
        throw TXlsError("Die Excel-Datei kann nicht gelesen werden.");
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

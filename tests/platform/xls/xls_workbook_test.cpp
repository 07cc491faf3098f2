// The XLS layer: workbooks written by our BIFF8 writer are read back by two
// readers that are not ours (python3-xlrd, with its formatting view, and
// libfreexl through ReadXlsSheet), and damaged files are refused.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include "platform/xls/xls_workbook.h"
#include "support/temp_dir.h"

namespace {
namespace xls_workbook_test {

using kx::ReadXlsSheet;
using kx::TXlsError;
using kx::TXlsSheet;
using kx::WriteXlsWorkbook;

// xlrd's view of a workbook as JSON: per sheet its name, cells (texts,
// empty cells as ""), the row heights and column widths it found, and per
// cell of the first row and column the fill colour index and alignment.
const char* kXlrdBookDump = R"PY(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = []
for sh in book.sheets():
    cells = [[sh.cell_value(r, c) for c in range(sh.ncols)] for r in range(sh.nrows)]
    types = sorted({sh.cell_type(r, c) for r in range(sh.nrows) for c in range(sh.ncols)})
    heights = {str(r): info.height for r, info in sh.rowinfo_map.items()}
    widths = {str(c): info.width for c, info in sh.colinfo_map.items()}
    fills = {}
    aligns = {}
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            if sh.cell_type(r, c) == xlrd.XL_CELL_EMPTY:
                continue
            xf = book.xf_list[sh.cell_xf_index(r, c)]
            fills["%d,%d" % (r, c)] = xf.background.pattern_colour_index if xf.background.fill_pattern else -1
            aligns["%d,%d" % (r, c)] = xf.alignment.hor_align
    out.append({"name": sh.name, "cells": cells, "types": types, "heights": heights, "widths": widths,
                "fills": fills, "aligns": aligns})
print(json.dumps(out))
)PY";

// The system's Python, which python3-xlrd installs for (a python3 earlier
// on the PATH may lack it).
QString XlrdPython() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

QJsonArray XlrdBook(const QString& file) {
    QProcess p;
    p.start(XlrdPython(), {QStringLiteral("-c"), QString::fromUtf8(kXlrdBookDump), file});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QStringList XlrdRow(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& c : v.toArray()) out << c.toString();
    return out;
}

class XlsWorkbookTest : public ::testing::Test {
protected:
    QString File(const char* name) const { return QString::fromStdString(dir.file(name)); }
    kxtest::TempDir dir;
};

// A sheet like the pupil export: a shaded caption row 35 pixels high,
// texts with umlauts, empty cells in the middle of rows, one long text.
TXlsSheet XlsPupilLikeSheet() {
    TXlsSheet s;
    s.name = QStringLiteral("Schülerdaten");
    s.rows.push_back({QStringLiteral("SNR"), QStringLiteral("Name"), QStringLiteral("Einschuldatum"),
                      QStringLiteral("Bemerkung")});
    s.rows.push_back({QStringLiteral("1"), QStringLiteral("Müller"), QString(), QStringLiteral("ß und €")});
    s.rows.push_back({QStringLiteral("2"), QStringLiteral("Öztürk"), QStringLiteral("01.08.2019"), QString(400, QLatin1Char('x'))});
    s.shadedRows.insert(0);
    s.rowHeights[0] = 35;
    s.centredColumns.insert(0);
    return s;
}

TEST_F(XlsWorkbookTest, XlrdReadsSheetNameCellsAndEmptyCells) {
    const QString file = File("a.xls");
    WriteXlsWorkbook(file, {XlsPupilLikeSheet()});
    const QJsonArray book = XlrdBook(file);
    ASSERT_EQ(book.size(), 1);
    const QJsonObject sheet = book[0].toObject();
    EXPECT_EQ(sheet["name"].toString(), QStringLiteral("Schülerdaten"));
    const QJsonArray cells = sheet["cells"].toArray();
    ASSERT_EQ(cells.size(), 3);
    const TXlsSheet expected = XlsPupilLikeSheet();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(XlrdRow(cells[r]), expected.rows[r]) << r;
    // Every cell is a text (1) or empty (0); no number crept in.
    EXPECT_EQ(sheet["types"].toArray(), (QJsonArray{0, 1}));
}

TEST_F(XlsWorkbookTest, CaptionRowIsSilverAndTallAndColumnsFitTheirTexts) {
    const QString file = File("b.xls");
    WriteXlsWorkbook(file, {XlsPupilLikeSheet()});
    const QJsonObject sheet = XlrdBook(file)[0].toObject();
    const QJsonObject fills = sheet["fills"].toObject();
    EXPECT_EQ(fills["0,1"].toInt(), 22);  // silver of the standard palette
    EXPECT_EQ(fills["1,1"].toInt(), -1);  // data rows are not filled
    EXPECT_EQ(sheet["heights"].toObject()["0"].toInt(), 35 * 15);  // twips
    EXPECT_EQ(sheet["aligns"].toObject()["1,0"].toInt(), 2);  // centred
    EXPECT_EQ(sheet["aligns"].toObject()["1,1"].toInt(), 0);
    const QJsonObject widths = sheet["widths"].toObject();
    // "Einschuldatum" (13 characters) is wider than "SNR"; the long text is
    // widest, and no width exceeds what the format holds.
    EXPECT_GT(widths["2"].toInt(), widths["0"].toInt());
    EXPECT_GT(widths["3"].toInt(), widths["2"].toInt());
    EXPECT_LE(widths["3"].toInt(), 255 * 256);
    EXPECT_GE(widths["2"].toInt(), 13 * 256);
}

// Texts beyond one record go on in CONTINUE records: a single text longer
// than a record (Latin-1 texts one byte a character, others two), and many
// texts that together fill several records.
TEST_F(XlsWorkbookTest, LongTextsAndManyTextsSurviveRecordBoundaries) {
    TXlsSheet s;
    s.name = QStringLiteral("Lang");
    QString latin, wide;
    for (int i = 0; i < 12000; ++i) latin += QChar(u'a' + i % 26);
    latin[5000] = QChar(u'\u00fc');
    wide = latin;
    wide[9000] = QChar(u'\u20ac');  // the euro sign needs UTF-16: three records
    s.rows.push_back({latin, wide});
    for (int i = 0; i < 3000; ++i) s.rows.push_back({QStringLiteral("Zeile %1 äöü").arg(i), QStringLiteral("%1").arg(i * 7)});
    const QString file = File("c.xls");
    WriteXlsWorkbook(file, {s});

    const QJsonArray cells = XlrdBook(file)[0].toObject()["cells"].toArray();
    ASSERT_EQ(cells.size(), 3001);
    EXPECT_EQ(cells[0].toArray()[0].toString(), latin);
    EXPECT_EQ(cells[0].toArray()[1].toString(), wide);
    EXPECT_EQ(XlrdRow(cells[2999]), (QStringList{QStringLiteral("Zeile 2998 äöü"), QStringLiteral("20986")}));

    // libfreexl reads a text over at most two records: the Latin-1 text
    // only.
    s.rows[0] = QStringList{latin};
    WriteXlsWorkbook(file, {s});
    const std::vector<QStringList> rows = ReadXlsSheet(file, QStringLiteral("Lang"));
    ASSERT_EQ(rows.size(), 3001u);
    EXPECT_EQ(rows[0][0], latin);
    EXPECT_EQ(rows[3000], (QStringList{QStringLiteral("Zeile 2999 äöü"), QStringLiteral("20993")}));
}

TEST_F(XlsWorkbookTest, FreeXlReadsTheSheetChosenByName) {
    TXlsSheet other;
    other.name = QStringLiteral("Andere");
    other.rows.push_back({QStringLiteral("nicht diese")});
    TXlsSheet wanted = XlsPupilLikeSheet();
    wanted.name = QStringLiteral("Schüler");
    const QString file = File("d.xls");
    WriteXlsWorkbook(file, {other, wanted});

    EXPECT_EQ(kx::XlsSheetNames(file), (QStringList{QStringLiteral("Andere"), QStringLiteral("Schüler")}));
    const std::vector<QStringList> rows = ReadXlsSheet(file, QStringLiteral("SCHÜLER"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("1"), QStringLiteral("Müller"), QString(), QStringLiteral("ß und €")}));
    EXPECT_EQ(rows[2][3], QString(400, QLatin1Char('x')));
    EXPECT_THROW(ReadXlsSheet(file, QStringLiteral("Fehlt")), TXlsError);
}

TEST_F(XlsWorkbookTest, ReaderCutsToTheLimitsItIsGiven) {
    TXlsSheet s;
    s.name = QStringLiteral("Breit");
    for (int r = 0; r < 10; ++r) {
        QStringList row;
        for (int c = 0; c < 20; ++c) row << QStringLiteral("%1/%2").arg(r).arg(c);
        s.rows.push_back(row);
    }
    const QString file = File("e.xls");
    WriteXlsWorkbook(file, {s});
    kx::TXlsReadOptions limits;
    limits.maxRows = 4;
    limits.maxColumns = 17;
    const std::vector<QStringList> rows = ReadXlsSheet(file, QStringLiteral("Breit"), limits);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].size(), 17);
    EXPECT_EQ(rows[3][16], QStringLiteral("3/16"));
}

TEST_F(XlsWorkbookTest, DamagedFilesAreRefused) {
    const QString good = File("good.xls");
    TXlsSheet s = XlsPupilLikeSheet();
    for (int i = 0; i < 200; ++i) s.rows.push_back({QStringLiteral("Zeile %1").arg(i)});
    WriteXlsWorkbook(good, {s});
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray badFat = bytes;
    badFat[44] = '\x7F';  // more FAT sectors than the file has
    QByteArray badShift = bytes;
    badShift[30] = 5;
    const Case cases[] = {
        {"cut in half", bytes.left(bytes.size() / 2)},
        {"header only", bytes.left(512)},
        {"no compound file", QByteArray(4096, 'x')},
        {"empty", QByteArray()},
        {"FAT count", badFat},
        {"sector size", badShift},
    };
    for (const Case& c : cases) {
        const QString file = File("bad.xls");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        EXPECT_THROW(ReadXlsSheet(file, QStringLiteral("Schülerdaten")), TXlsError) << c.what;
    }
    EXPECT_THROW(ReadXlsSheet(File("missing.xls"), QStringLiteral("x")), TXlsError);
}

// A sheet that claims more cells than the reader keeps in memory is
// refused before its cells are read.
TEST_F(XlsWorkbookTest, ASheetClaimingTooManyCellsIsRefused) {
    const QString file = File("huge.xls");
    WriteXlsWorkbook(file, {XlsPupilLikeSheet()});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const int at = bytes.indexOf(QByteArray("\x00\x02\x0e\x00", 4));  // DIMENSIONS
    ASSERT_GT(at, 0);
    const char claim[] = {'\x00', '\x00', '\x01', '\x00'};  // 65536 rows
    bytes.replace(at + 8, 4, claim, 4);
    bytes[at + 14] = '\x00';  // 256 columns
    bytes[at + 15] = '\x01';
    f.seek(0);
    f.write(bytes);
    f.close();
    EXPECT_THROW(ReadXlsSheet(file, QStringLiteral("Schülerdaten")), TXlsError);
}

TEST_F(XlsWorkbookTest, WriterRefusesWhatTheFormatCannotHoldAndKeepsTheOldFile) {
    const QString file = File("f.xls");
    WriteXlsWorkbook(file, {XlsPupilLikeSheet()});
    TXlsSheet tooLong;
    tooLong.name = QStringLiteral("x");
    tooLong.rows.push_back({QString(40000, QLatin1Char('a'))});
    EXPECT_THROW(WriteXlsWorkbook(file, {tooLong}), TXlsError);
    TXlsSheet tooWide;
    tooWide.rows.push_back(QStringList(300, QStringLiteral("a")));
    EXPECT_THROW(WriteXlsWorkbook(file, {tooWide}), TXlsError);
    // The file written before is still whole.
    EXPECT_EQ(ReadXlsSheet(file, QStringLiteral("Schülerdaten")).size(), 3u);
    EXPECT_THROW(WriteXlsWorkbook(File("no/such/folder.xls"), {XlsPupilLikeSheet()}), TXlsError);
}

// A cell of 9,000 characters: as Latin-1 text (one byte a character) it
// spans two records and is read back whole; as CJK text (two bytes a
// character) it spans three, more than the reader takes, and the file is
// refused with a message that says so, never read with the text cut.
TEST_F(XlsWorkbookTest, ALongCellIsReadWholeOrRefusedNeverCut) {
    struct Case {
        const char* what;
        char16_t first;
        bool whole;
    };
    const Case cases[] = {{"Latin-1", u'a', true}, {"CJK", u'\u4e00', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text;
        for (int i = 0; i < 9000; ++i) text += QChar(static_cast<char16_t>(c.first + i % 20));
        TXlsSheet s;
        s.name = QStringLiteral("Lang");
        s.rows.push_back({QStringLiteral("vorher"), text, QStringLiteral("nachher")});
        s.rows.push_back({QStringLiteral("zweite Zeile")});
        const QString file = File("long.xls");
        WriteXlsWorkbook(file, {s});
        if (c.whole) {
            const std::vector<QStringList> rows = ReadXlsSheet(file, QStringLiteral("Lang"));
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[0], (QStringList{QStringLiteral("vorher"), text, QStringLiteral("nachher")}));
            EXPECT_EQ(rows[1][0], QStringLiteral("zweite Zeile"));
            continue;
        }
        for (int way = 0; way < 2; ++way) {
            try {
                if (way == 0)
                    ReadXlsSheet(file, QStringLiteral("Lang"));
                else
                    kx::XlsSheetNames(file);
                ADD_FAILURE() << "read although the text is too long, way " << way;
            } catch (const TXlsError& e) {
                EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("zu lang")), -1) << e.what();
            }
        }
    }
}

// The shared string table of a file our writer made, with one string's
// length damaged so that it no longer fits its record or the strings after
// it: the file is refused before libfreexl reads a byte of it (which would
// read beyond its buffers). The same two files are seeds of the XLS fuzz
// target.
TEST_F(XlsWorkbookTest, ADamagedStringLengthInTheSharedStringsIsRefused) {
    const QString good = File("sst.xls");
    TXlsSheet s = XlsPupilLikeSheet();
    for (int i = 0; i < 50; ++i) s.rows.push_back({QStringLiteral("Zeile %1").arg(i), QStringLiteral("Schüler %1").arg(i)});
    WriteXlsWorkbook(good, {s});
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    ASSERT_EQ(ReadXlsSheet(good, QStringLiteral("Schülerdaten")).size(), 53u);
    // The workbook stream starts after the 512-byte header: its records up
    // to the shared string table.
    int sst = 512;
    while (sst + 4 <= bytes.size() && !(bytes[sst] == '\xFC' && bytes[sst + 1] == 0))
        sst += 4 + (static_cast<unsigned char>(bytes[sst + 2]) | static_cast<unsigned char>(bytes[sst + 3]) << 8);
    ASSERT_LT(sst + 16, bytes.size());
    const int first = sst + 4 + 8;  // the first string's character count
    ASSERT_EQ(bytes.mid(first, 6), QByteArray("\x03\x00\x00SNR", 6));

    struct Case {
        const char* what;
        int at;
        QByteArray value;
    };
    const Case cases[] = {
        {"longer than its record", first, QByteArray("\xD2\x2D", 2)},
        {"runs into the next strings", first, QByteArray("\x09\x00", 2)},
        {"two bytes a character", first + 2, QByteArray("\x01", 1)},
        {"shorter than it is", first, QByteArray("\x01\x00", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = bytes;
        bad.replace(c.at, c.value.size(), c.value);
        const QString file = File("bad-sst.xls");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bad);
        out.close();
        EXPECT_THROW(kx::XlsSheetNames(file), TXlsError);
        EXPECT_THROW(ReadXlsSheet(file, QStringLiteral("Schülerdaten")), TXlsError);
    }
}

// Workbooks of our writer that make libfreexl read far beyond a buffer on
// its stack (found by fuzzing): two with a string length of the shared
// string table damaged, one with the length of a directory entry's name
// damaged. They are refused before the library reads them.
TEST_F(XlsWorkbookTest, TheFilesThatMadeTheLibraryReadBeyondItsBufferAreRefused) {
    for (const char* name : {"freexl_iconv_underflow_1", "freexl_iconv_underflow_2", "freexl_directory_name_length"}) {
        SCOPED_TRACE(name);
        const QString file = QStringLiteral(KX_TEST_SOURCE_DIR "/../fuzz/corpus/fuzz_xls/") + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_THROW(kx::XlsSheetNames(file), TXlsError);
        EXPECT_THROW(ReadXlsSheet(file, QStringLiteral("Schülerdaten")), TXlsError);
    }
}

TEST_F(XlsWorkbookTest, SheetNamesLoseCharactersTheFormatForbids) {
    TXlsSheet s;
    s.name = QStringLiteral("Klasse 5/6: [neu]*");
    s.rows.push_back({QStringLiteral("a")});
    const QString file = File("g.xls");
    WriteXlsWorkbook(file, {s});
    EXPECT_EQ(XlrdBook(file)[0].toObject()["name"].toString(), QStringLiteral("Klasse 5_6_ _neu__"));
}

}  // namespace xls_workbook_test
}  // namespace

// The dBase IV layer: files our writer makes read back with python3-dbfread
// (an independent reader), and our reader on files with deleted records,
// other code pages and damaged headers.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "platform/dbase/dbase_file.h"

namespace {
namespace dbase_file_test {

using kxdbase::TDbfError;
using kxdbase::TDbfField;
using kxdbase::TDbfReader;
using kxdbase::TDbfTextEncoding;
using kxdbase::TDbfWriter;

// Prefers the interpreter at the fixed system path to whichever python3 comes first in PATH. The
// bare name in the other branch leaves the search to QProcess.
QString DbfPython() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                  : QStringLiteral("python3");
}

// dbfread's view of the file: {"fields": [[name, type, length], ...],
// "records": [{name: value}, ...]}; dates as "yyyy-mm-dd", texts decoded
// from code page 850.
QJsonObject ReadWithDbfread(const QString& file) {
    // Prints one JSON object to stdout. isoformat is needed because json.dumps cannot serialise a
    // date; an empty date is None, skips that branch and arrives as null.
    const char* script = R"(
import sys, json, datetime
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp850', char_decode_errors='strict')
out = {'fields': [[f.name, f.type, f.length] for f in t.fields], 'records': []}
for r in t:
    out['records'].append({k: (v.isoformat() if isinstance(v, datetime.date) else v) for k, v in r.items()})
print(json.dumps(out))
)";
    QProcess p;
    p.start(DbfPython(), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    p.waitForFinished(60000);
    // The Python traceback on stderr becomes the failure message. This has to be EXPECT, since
    // gtest's ASSERT macros return without a value and do not compile in a function that returns
    // one.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Output that is not JSON gives an empty object, so the callers' checks on the number of
    // fields fail instead of crashing.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// One or more fields of each type the writer tests need: C, N, D and L. The setters address them
// by position, 0 for SNR to 4 for Aktiv, so a change of order here breaks the numbers in the
// tests.
std::vector<TDbfField> DbfSampleFields() {
    return {{"SNR", 'C', 6, 0}, {"Name", 'C', 40, 0}, {"Stufe", 'N', 9, 0}, {"Gebdatum", 'D', 8, 0}, {"Aktiv", 'L', 1, 0}};
}

std::string DbfFileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray b = f.readAll();
    // The size is passed because a dBase header contains zero bytes, at which a string built from
    // the bare pointer would end. A file that cannot be opened gives an empty string.
    return std::string(b.constData(), std::size_t(b.size()));
}

class DbfWriterTest : public ::testing::Test {
protected:
    // Each test gets its own directory, removed together with the fixture, so no test sees
    // another's files.
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(DbfWriterTest, AnIndependentReaderSeesTheFieldsValuesAndCodePage) {
    TDbfWriter w(DbfSampleFields());
    w.Append();
    w.SetText(0, QStringLiteral("42"));
    w.SetText(1, QStringLiteral("Müller"));
    w.SetInteger(2, 7);
    w.SetDate(3, 2012, 3, 5);
    w.SetBool(4, true);
    w.Post();
    w.Append();  // everything empty
    w.Post();
    w.Append();
    // 41 characters for a field 40 wide: text that is too long is cut without an error, unlike a
    // number, which the writer refuses.
    w.SetText(1, QString(41, QLatin1Char('x')));
    w.Post();
    // The date in the header is an argument, so the file does not depend on the day the test runs.
    w.SaveToFile(Path("t.dbf"), 2024, 3, 10);

    const std::string bytes = DbfFileBytes(Path("t.dbf"));
    // ASSERT, because the lines below index up to byte 29 and call back(), which is undefined on
    // an empty string. 32 bytes is the fixed part of a dBase header.
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(std::uint8_t(bytes[0]), 0x03);
    EXPECT_EQ(std::uint8_t(bytes[29]), 0x10);
    EXPECT_EQ(std::uint8_t(bytes.back()), 0x1A);
    // "Müller" in code page 850: ü is 0x81.
    EXPECT_NE(bytes.find("M\x81ller"), std::string::npos);

    const QJsonObject t = ReadWithDbfread(Path("t.dbf"));
    const QJsonArray fields = t.value(QStringLiteral("fields")).toArray();
    ASSERT_EQ(fields.size(), 5);
    const char* expected[][2] = {{"SNR", "C"}, {"Name", "C"}, {"Stufe", "N"}, {"Gebdatum", "D"}, {"Aktiv", "L"}};
    const int widths[] = {6, 40, 9, 8, 1};
    for (int i = 0; i < 5; ++i) {
        const QJsonArray f = fields.at(i).toArray();
        EXPECT_EQ(f.at(0).toString(), QString::fromLatin1(expected[i][0]));
        EXPECT_EQ(f.at(1).toString(), QString::fromLatin1(expected[i][1]));
        EXPECT_EQ(f.at(2).toInt(), widths[i]);
    }
    const QJsonArray records = t.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(records.size(), 3);
    const QJsonObject first = records.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("SNR")).toString(), QStringLiteral("42"));
    EXPECT_EQ(first.value(QStringLiteral("Name")).toString(), QStringLiteral("Müller"));
    EXPECT_EQ(first.value(QStringLiteral("Stufe")).toInt(), 7);
    EXPECT_EQ(first.value(QStringLiteral("Gebdatum")).toString(), QStringLiteral("2012-03-05"));
    EXPECT_TRUE(first.value(QStringLiteral("Aktiv")).toBool());
    // Untouched fields must be stored as blanks: a written 0 or false would come back as a value.
    // A key that is absent would fail too, since an undefined QJsonValue is not null.
    const QJsonObject empty = records.at(1).toObject();
    EXPECT_TRUE(empty.value(QStringLiteral("Gebdatum")).isNull());
    EXPECT_TRUE(empty.value(QStringLiteral("Stufe")).isNull());
    EXPECT_TRUE(empty.value(QStringLiteral("Aktiv")).isNull());
    EXPECT_EQ(records.at(2).toObject().value(QStringLiteral("Name")).toString(), QString(40, QLatin1Char('x')));
}

TEST_F(DbfWriterTest, AnEmptyTableIsAValidFile) {
    TDbfWriter w(DbfSampleFields());
    // Saved without a single Append, so the file has its field descriptors and no records.
    w.SaveToFile(Path("leer.dbf"), 2024, 3, 10);
    const QJsonObject t = ReadWithDbfread(Path("leer.dbf"));
    EXPECT_EQ(t.value(QStringLiteral("fields")).toArray().size(), 5);
    EXPECT_TRUE(t.value(QStringLiteral("records")).toArray().isEmpty());
}

TEST_F(DbfWriterTest, ACancelledRecordAndABadValueLeaveNoTrace) {
    TDbfWriter w(DbfSampleFields());
    w.Append();
    w.SetText(1, QStringLiteral("weg"));
    w.Cancel();
    // The three refused values go to one open record, which Cancel then drops, so the count is
    // still 0.
    w.Append();
    EXPECT_THROW(w.SetInteger(2, 1234567890), TDbfError);  // ten digits in N 9
    EXPECT_THROW(w.SetText(2, QStringLiteral("x")), TDbfError);  // a number field
    EXPECT_THROW(w.SetDate(3, 2024, 13, 1), TDbfError);
    w.Cancel();
    EXPECT_EQ(w.RecordCount(), 0);
    // The name has 11 characters, while a dBase field name holds ten. In the next line a date
    // field of width 6 is refused, because a date is stored as eight digits.
    EXPECT_THROW(TDbfWriter({{"VIELZULANGE", 'C', 5, 0}}), TDbfError);
    EXPECT_THROW(TDbfWriter({{"D", 'D', 6, 0}}), TDbfError);
}

TEST_F(DbfWriterTest, SavingOverAnOldFileReplacesItWholeAndAFailureLeavesItAlone) {
    // The old content is no dBase file at all, so dbfread can read the result only if nothing of
    // it remains at the start.
    QFile old(Path("alt.dbf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("alte Datei");
    old.close();
    TDbfWriter w(DbfSampleFields());
    w.SaveToFile(Path("alt.dbf"), 2024, 3, 10);
    EXPECT_EQ(ReadWithDbfread(Path("alt.dbf")).value(QStringLiteral("fields")).toArray().size(), 5);
    // The folder does not exist: the save has to throw, and must not create the folder on the way.
    EXPECT_THROW(w.SaveToFile(Path("fehlt/x.dbf"), 2024, 3, 10), TDbfError);
    EXPECT_FALSE(QFileInfo::exists(Path("fehlt")));
}

// ---- reader ---------------------------------------------------------------------------

std::string DbfThreePupils(std::uint8_t language) {
    // Builds the file in memory. Record i holds the number 5 + i and the date 2010, month 1 + i,
    // day 9; only record 0 is true. The language value goes into the header and decides the code
    // page of the texts.
    TDbfWriter w({{"NAME", 'C', 20, 0}, {"Stufe", 'N', 9, 0}, {"TAG", 'D', 8, 0}, {"OK", 'L', 1, 0}}, language);
    const char* names[] = {"Müller", "Gelöscht", "Öztürk"};
    for (int i = 0; i < 3; ++i) {
        w.Append();
        w.SetText(0, QString::fromUtf8(names[i]));
        w.SetInteger(1, 5 + i);
        w.SetDate(2, 2010, 1 + i, 9);
        w.SetBool(3, i == 0);
        w.Post();
    }
    std::string bytes = w.FileBytes(2024, 3, 10);
    // Lengths of header and record, two bytes each with the low one first. The casts keep a byte
    // above 0x7F from being sign-extended where char is signed.
    const std::size_t header = std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8;
    const std::size_t record = std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8;
    // A record starts with its deletion flag, so a record is 1 + 20 + 9 + 8 + 1 = 39 bytes here
    // and header + 39 is the flag of the second one.
    bytes[header + record] = '*';  // the second record is deleted
    return bytes;
}

TEST(DbfReaderTest, WalksTheRecordsThatAreNotDeletedWithFieldNamesWithoutCase) {
    TDbfReader r(DbfThreePupils(kxdbase::kLanguageGermanOem), TDbfTextEncoding::Oem, QStringLiteral("t.dbf"));
    // The count includes the deleted record, although the walk below skips it.
    EXPECT_EQ(r.RecordCount(), 3);
    const int name = r.FieldIndex("name"), stufe = r.FieldIndex("STUFE"), tag = r.FieldIndex("Tag"),
              ok = r.FieldIndex("ok");
    ASSERT_GE(name, 0);
    EXPECT_EQ(r.FieldIndex("fehlt"), -1);
    std::vector<QString> seen;
    // AsText gives a number without its padding and a date as its stored digits. The second pupil,
    // with Stufe 6, must not turn up.
    for (r.First(); !r.Eof(); r.Next())
        seen.push_back(r.AsText(name) + QLatin1Char('|') + r.AsText(stufe) + QLatin1Char('|') +
                       QString::number(r.AsInteger(stufe)) + QLatin1Char('|') + r.AsText(tag) + QLatin1Char('|') +
                       (r.AsBool(ok) ? QLatin1Char('T') : QLatin1Char('F')));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("Müller|5|5|20100109|T"),
                                          QStringLiteral("Öztürk|7|7|20100309|F")}));
}

TEST(DbfReaderTest, TextsComeFromTheCodePageOfTheFileOrFromWindows) {
    struct Case {
        std::uint8_t language;
        TDbfTextEncoding asked;
        QString expected;
    };
    const Case cases[] = {
        {kxdbase::kLanguageGermanOem, TDbfTextEncoding::Oem, QStringLiteral("Müller")},  // 850
        {kxdbase::kLanguageUsOem, TDbfTextEncoding::Oem, QStringLiteral("Müller")},      // 437
        {kxdbase::kLanguageAnsi, TDbfTextEncoding::Ansi, QStringLiteral("Müller")},      // 1252
        // 850's ü (0x81) has no character in Windows-1252.
        {kxdbase::kLanguageGermanOem, TDbfTextEncoding::Ansi, QStringLiteral("M\uFFFDller")},
    };
    // No call to First: a new reader already stands on the first record. The encoding asked for
    // decides, as the last case shows, where a file marked as OEM is read as Windows text. 850 and
    // 437 share the byte for ü, so the direct calls below tell the two pages apart.
    for (const Case& c : cases) {
        TDbfReader r(DbfThreePupils(c.language), c.asked, QStringLiteral("t.dbf"));
        EXPECT_EQ(r.AsText(0), c.expected) << int(c.language);
    }
    // The DOS pages differ where 437 has Greek letters: 0xE0 is Ó in 850, α in 437.
    EXPECT_EQ(kxdbase::DecodeCodePage("\xE0", 850), QStringLiteral("Ó"));
    EXPECT_EQ(kxdbase::DecodeCodePage("\xE0", 437), QStringLiteral("α"));
    EXPECT_EQ(kxdbase::EncodeCodePage(QStringLiteral("ÄÖÜäöüß"), 850), std::string("\x8E\x99\x9A\x84\x94\x81\xE1"));
}

TEST(DbfReaderTest, ADamagedFileIsRefusedWhole) {
    const std::string good = DbfThreePupils(kxdbase::kLanguageGermanOem);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Bytes 4 to 7 hold the record count, low byte first. Setting byte 4 claims four records where
    // three exist; setting byte 7 to 0x7F claims 2130706435, which times 39 overflows 32 bits.
    // Forty bytes are enough for the fixed header but not for the descriptors.
    const Case cases[] = {
        {"too short", [](std::string& b) { b.resize(40); }},
        {"more records than the file holds", [](std::string& b) { b[4] = 4; }},
        {"a huge record count", [](std::string& b) { b[7] = char(0x7F); }},
        {"record size not the sum of the widths", [](std::string& b) { b[10] = char(b[10] + 1); }},
        {"header larger than the file", [](std::string& b) { b[9] = char(0x7F); }},
        {"no end of the descriptors", [](std::string& b) {
             const std::size_t header = std::uint8_t(b[8]) | std::uint8_t(b[9]) << 8;
             // The last byte of the header is the mark that ends the field descriptors.
             b[header - 1] = 'X';
         }},
        {"not a dBase file", [](std::string& b) { b[0] = 'P'; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one damage cannot hide behind another.
        std::string bytes = good;
        c.damage(bytes);
        EXPECT_THROW(TDbfReader(bytes, TDbfTextEncoding::Oem, QStringLiteral("kaputt.dbf")), TDbfError) << c.what;
    }
    // The undamaged bytes must load, otherwise the refusals above would prove nothing.
    EXPECT_NO_THROW(TDbfReader(good, TDbfTextEncoding::Oem, QStringLiteral("gut.dbf")));
    // A file may lack the closing 0x1A.
    std::string cut = good;
    // Takes off the end mark alone; the three records stay complete.
    cut.pop_back();
    EXPECT_NO_THROW(TDbfReader(cut, TDbfTextEncoding::Oem, QStringLiteral("ohne-ende.dbf")));
}

}  // namespace dbase_file_test
}  // namespace

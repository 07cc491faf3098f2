/*
 * Fixes the bytes in which a school career is stored and how reading deals with cut, damaged or
 * foreign data. Expected streams are put together by hand with Bytes, so writer and reader are not
 * just compared with each other; Save and Load pass the career through a QBuffer. A stream
 * consists of the signature text, a list begin byte 1, the entries as typed values without field
 * names, and a list end byte 0. Fields are known by their order alone, so one value read with the
 * wrong length would shift those after it. Reading appends to the career, and LastRead then tells
 * whether the stream was Complete, Partial or Foreign.
 */
#include "core/domain/laufbahn.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <string>

namespace kx {
namespace {

// A small writer of the value stream, written from the format's description
// for hand-made fixtures.
struct Bytes {
    std::string b;
    // Returns the object itself, as the other writers do, so that a stream can be written as one
    // chain of calls.
    Bytes& raw(std::string s) {
        b += s;
        return *this;
    }
    Bytes& byte(int v) {
        b += static_cast<char>(v);
        return *this;
    }
    // Lowest byte first: 300 is 0x12C and becomes 2C 01 00 00.
    Bytes& le32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<int>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    // Type 6 has a single length byte, so the text may have at most 255 bytes. Longer ones are
    // written by hand with type 12 and le32.
    Bytes& s6(const std::string& text) { return byte(6).byte(static_cast<int>(text.size())).raw(text); }
    // A negative value keeps its low eight bits: -5 becomes FB.
    Bytes& int8(int v) { return byte(2).byte(v & 0xFF); }
    Bytes& int16(int v) { return byte(3).byte(v & 0xFF).byte((v >> 8) & 0xFF); }
    // A truth value has no data byte; the type byte itself carries it.
    Bytes& boolean(bool v) { return byte(v ? 9 : 8); }
    Bytes& signature() { return s6("KLADIX:Laufbahn 1"); }
    // One entry with plain ASCII texts; klasse is given as prepared bytes.
    Bytes& entry(int year, const std::string& klasseValue) {
        // The order of values is the format: year, grade, school form, class, ten texts, two truth
        // values, then five texts. A new field has to be matched here and in the stream written
        // out in OneEntryByteForByte.
        int16(year).int8(5).s6("GS");
        raw(klasseValue);
        for (int i = 0; i < 10; ++i) s6("");  // Reserve1 .. AG
        // The two truth values are NV and Beurlaubt. Setting just the second lets a test notice if
        // they were swapped.
        boolean(false).boolean(true).s6("").s6("");
        return s6("").s6("").s6("");  // reserved
    }
};

// The size is passed along because the streams contain zero bytes, at which a conversion from a C
// string would stop.
QByteArray QB(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

std::string Save(const TSchullaufbahn& career) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(career.SaveToStream(buffer));
    return buffer.data().toStdString();
}

// The buffer works on data without a copy of its own, so data is a local that lives until the read
// is done. The career is not cleared before reading.
bool Load(TSchullaufbahn& career, const std::string& bytes) {
    QByteArray data = QB(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return career.LoadFromStream(buffer);
}

TSchullaufbahndaten Entry(int year) {
    TSchullaufbahndaten e;
    e.Schuljahr = year;
    e.Stufe = 5;
    e.Schulform = QStringLiteral("GS");
    e.Klasse = QStringLiteral("4a");
    return e;
}

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned. A signed char from 80 upwards would be negative and index
    // outside the digits; C3 has to give 12 and 3.
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Offsets in a stream of one entry: signature (2 + 17), list begin (1),
// Schuljahr 2023 (3 bytes), then Stufe.
constexpr std::size_t kStufeOffset = 23;

TEST(SchoolCareer, OneEntryByteForByte) {
    TSchullaufbahndaten e;
    e.Schuljahr = 2023;
    // 200 does not fit a signed byte, so the grade needs the 16-bit form.
    e.Stufe = 200;
    e.Schulform = QStringLiteral("OBS");
    e.Klasse = QStringLiteral("7b");
    // The reserve fields are filled on purpose. The stream must hold empty texts in their places,
    // so these values are lost when saving.
    e.Reserve1 = QStringLiteral("wird nicht geschrieben");
    e.Klassenlehrer = QStringLiteral("Frau Kühn");
    e.Schule = QString();
    e.Reserve2 = QStringLiteral("x");
    e.Relikurs = QStringLiteral("RK");
    e.Fremdsprachen = QStringLiteral("EN,FR");
    e.NV = true;
    e.Fehlzeiten = QString(300, QLatin1Char('f'));
    e.Reserve3 = QStringLiteral("y");
    TSchullaufbahn career;
    ASSERT_EQ(career.Add(e), 0);

    Bytes expected;
    expected.signature().byte(1);
    expected.int16(2023).int16(200).s6("OBS").s6("7b").s6("");
    // The teacher's text has 9 characters but 10 bytes, since ü takes two in UTF-8. The length of
    // type 20 counts bytes.
    expected.byte(20).le32(10).raw("Frau K\xC3\xBChn");
    expected.s6("").s6("").s6("RK").s6("").s6("EN,FR").s6("").s6("").s6("");
    expected.boolean(true).boolean(false);
    // 300 characters exceed the single length byte of type 6, so type 12 with a four-byte length
    // is used.
    expected.byte(12).le32(300).raw(std::string(300, 'f'));
    expected.s6("").s6("").s6("").s6("");
    expected.byte(0);
    EXPECT_EQ(Hex(Save(career)), Hex(expected.b));

    TSchullaufbahn read;
    ASSERT_TRUE(Load(read, expected.b));
    ASSERT_EQ(read.Count(), 1);
    // What comes back equals the entry saved, apart from the three reserve fields.
    TSchullaufbahndaten back = e;
    back.Reserve1.clear();
    back.Reserve2.clear();
    back.Reserve3.clear();
    EXPECT_EQ(read.Item(0), back);
}

TEST(SchoolCareer, StoredBytesLoadLikeTheStreamAndEmptyBytesChangeNothing) {
    TSchullaufbahn stored;
    ASSERT_GE(stored.Add(Entry(2022)), 0);
    ASSERT_GE(stored.Add(Entry(2023)), 0);
    const std::string bytes = Save(stored);

    TSchullaufbahn fromBytes;
    EXPECT_TRUE(fromBytes.LoadFromBytes(bytes));
    EXPECT_EQ(Save(fromBytes), bytes);
    EXPECT_TRUE(fromBytes.LoadFromBytes(""));
    EXPECT_EQ(fromBytes.Count(), 2);
    TSchullaufbahn foreign;
    EXPECT_FALSE(foreign.LoadFromBytes("not a career"));
    EXPECT_EQ(foreign.Count(), 0);
}

TEST(SchoolCareer, IntegersTakeTheSmallestForm) {
    // An integer takes the smallest signed width that holds it: type 2 for one byte, 3 for two, 4
    // for four. 128 already needs two, because 80 as a signed byte means -128; -129 is FF7F and is
    // stored as 7F FF.
    const struct {
        std::int32_t value;
        const char* bytes;
    } cases[] = {
        {200, "03 C8 00"},        {-5, "02 FB"},           {0, "02 00"},
        {127, "02 7F"},           {-128, "02 80"},         {128, "03 80 00"},
        {-129, "03 7F FF"},       {32767, "03 FF 7F"},     {-32768, "03 00 80"},
        {32768, "04 00 80 00 00"}, {-32769, "04 FF 7F FF FF"}, {2147483647, "04 FF FF FF 7F"},
    };
    for (const auto& c : cases) {
        TSchullaufbahndaten e = Entry(2023);
        e.Stufe = c.value;
        TSchullaufbahn career;
        career.Add(e);
        const std::string bytes = Save(career);
        const std::string expected = c.bytes;
        // Two digits and a blank stand for one byte, with no blank at the end: "03 C8 00" has 8
        // characters, and (8 + 1) / 3 gives 3 bytes.
        EXPECT_EQ(Hex(bytes.substr(kStufeOffset, (expected.size() + 1) / 3)), expected) << c.value;
        TSchullaufbahn read;
        ASSERT_TRUE(Load(read, bytes));
        ASSERT_EQ(read.Count(), 1);
        EXPECT_EQ(read.Item(0).Stufe, c.value);
    }
}

TEST(SchoolCareer, TextsByTheirCharacters) {
    // Plain ASCII goes out as type 6 up to 255 characters and as type 12 beyond. Text with other
    // characters is stored as UTF-8 with type 14 hex and its length in bytes: 300 times ä makes
    // 600, which is 258 hex and so 58 02 00 00. The reduction to Windows-1252 comes before this
    // choice, which is why "ş" ends up as plain type 6.
    const struct {
        QString text;
        std::string head;  // type byte and length
        QString readBack;
    } cases[] = {
        {QString(), "06 00", QString()},
        {QStringLiteral("abc"), "06 03", QStringLiteral("abc")},
        {QString(255, QLatin1Char('a')), "06 FF", QString(255, QLatin1Char('a'))},
        {QString(256, QLatin1Char('a')), "0C 00 01 00 00", QString(256, QLatin1Char('a'))},
        {QString(300, QLatin1Char('a')), "0C 2C 01 00 00", QString(300, QLatin1Char('a'))},
        {QStringLiteral("ä"), "14 02 00 00 00 C3 A4", QStringLiteral("ä")},
        {QStringLiteral("€"), "14 03 00 00 00 E2 82 AC", QStringLiteral("€")},
        {QString(300, QChar(0xE4)), "14 58 02 00 00", QString(300, QChar(0xE4))},
        // No Windows-1252 byte: stored as its nearest letter.
        {QStringLiteral("ş"), "06 01 73", QStringLiteral("s")},
    };
    // The grade 5 set by Entry takes two bytes, 02 and 05, so the school form begins at 25.
    const std::size_t schulformOffset = kStufeOffset + 2;
    for (const auto& c : cases) {
        TSchullaufbahndaten e = Entry(2023);
        e.Schulform = c.text;
        TSchullaufbahn career;
        career.Add(e);
        const std::string bytes = Save(career);
        // Compares as many bytes as the head names. For short texts that includes the content, for
        // long ones just type and length.
        EXPECT_EQ(Hex(bytes.substr(schulformOffset, (c.head.size() + 1) / 3)), c.head) << c.text.left(10).toStdString();
        TSchullaufbahn read;
        ASSERT_TRUE(Load(read, bytes));
        ASSERT_EQ(read.Count(), 1);
        EXPECT_EQ(read.Item(0).Schulform, c.readBack);
        EXPECT_EQ(read.Item(0).Klasse, QStringLiteral("4a"));  // the stream goes on in step
    }
}

TEST(SchoolCareer, ReadsEveryTextForm) {
    // Type 18 counts UTF-16 units and not bytes, so two bytes follow per unit, the low one first.
    const auto utf16 = [](const std::u16string& text) {
        Bytes b;
        b.byte(18).le32(static_cast<std::uint32_t>(text.size()));
        for (char16_t u : text) b.byte(u & 0xFF).byte(u >> 8);
        return b.b;
    };
    // The reader accepts more forms than the tests of the writer show, such as type 18 and
    // Windows-1252 bytes in type 6. Whatever the form, the text is reduced to Windows-1252
    // letters. Where the letter e follows an escape the literal is split, as e is itself a hex
    // digit.
    const struct {
        std::string value;
        QString klasse;
    } cases[] = {
        {utf16(u"Jürgen"), QStringLiteral("Jürgen")},
        {utf16(u"Ayşe"), QStringLiteral("Ayse")},  // brought to Windows-1252
        {utf16(u""), QString()},
        {Bytes().byte(20).le32(8).raw("B\xC3\xA4r \xE2\x82\xAC").b, QStringLiteral("Bär €")},
        {Bytes().byte(20).le32(5).raw("Ay\xC5\x9F" "e").b, QStringLiteral("Ayse")},
        {Bytes().byte(6).byte(3).raw("B\xE4r").b, QStringLiteral("Bär")},  // Windows-1252 bytes
        {Bytes().byte(12).le32(2).raw("5a").b, QStringLiteral("5a")},
    };
    for (const auto& c : cases) {
        Bytes stream;
        stream.signature().byte(1).entry(2010, c.value).byte(0);
        TSchullaufbahn read;
        ASSERT_TRUE(Load(read, stream.b)) << c.klasse.toStdString();
        ASSERT_EQ(read.Count(), 1) << c.klasse.toStdString();
        EXPECT_EQ(read.Item(0).Klasse, c.klasse);
        EXPECT_EQ(read.Item(0).Schuljahr, 2010);
        EXPECT_TRUE(read.Item(0).Beurlaubt);
    }
}

TEST(SchoolCareer, TruncatedStreamKeepsTheEntriesBeforeTheBreak) {
    TSchullaufbahn career;
    for (int year : {2008, 2009, 2010}) {
        TSchullaufbahndaten e = Entry(year);
        e.Klassenlehrer = QStringLiteral("Herr Müller");
        career.Add(e);
    }
    const std::string full = Save(career);
    // Where each entry ends: the stream of the first k entries without its
    // list end.
    std::vector<std::size_t> ends;
    TSchullaufbahn partial;
    for (int k = 0; k < 3; ++k) {
        partial.Add(career.Item(k));
        ends.push_back(Save(partial).size() - 1);
    }
    // Confirms the computed ends: after the last entry one byte is left, the list end.
    ASSERT_EQ(ends.back() + 1, full.size());

    // Cuts the stream at each possible length, from nothing up to all but the last byte.
    for (std::size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        TSchullaufbahn read;
        const bool ok = Load(read, full.substr(0, length));
        // The signature takes 19 bytes: type, length and 17 characters.
        if (length < 19) {  // the signature itself is cut
            EXPECT_FALSE(ok);
            EXPECT_EQ(read.Count(), 0);
            EXPECT_EQ(read.LastRead(), CareerRead::Foreign);
            continue;
        }
        // Once the signature is whole the load succeeds, even if the list begin is cut off. The
        // loss shows in LastRead.
        EXPECT_TRUE(ok);
        // Whatever was kept, the read was not whole.
        EXPECT_EQ(read.LastRead(), CareerRead::Partial);
        // An entry counts as soon as its last byte is present, hence "<=". With just the list end
        // missing, three entries are kept and the read is still Partial.
        const int complete = static_cast<int>(std::count_if(ends.begin(), ends.end(), [&](std::size_t e) { return e <= length; }));
        ASSERT_EQ(read.Count(), complete);
        for (int k = 0; k < complete; ++k) EXPECT_EQ(read.Item(k), career.Item(k));
    }
    TSchullaufbahn read;
    ASSERT_TRUE(Load(read, full));
    EXPECT_EQ(read.LastRead(), CareerRead::Complete);
    // Bytes after the list end are not the career's: not whole either.
    ASSERT_TRUE(Load(read, full + '\x01'));
    EXPECT_EQ(read.LastRead(), CareerRead::Partial);
    // Stored bytes: empty ones are a whole (empty) career.
    ASSERT_TRUE(read.LoadFromBytes(std::string()));
    EXPECT_EQ(read.LastRead(), CareerRead::Complete);
    ASSERT_TRUE(read.LoadFromBytes(full.substr(0, full.size() - 1)));
    EXPECT_EQ(read.LastRead(), CareerRead::Partial);
}

TEST(SchoolCareer, DamagedValuesEndTheReadingQuietly) {
    const std::string good = Bytes().entry(2008, Bytes().s6("5a").b).b;
    // A value can be wrong by its type or by its length. Read as a signed number, FFFFFFF0 is -16;
    // 40000000 hex UTF-16 units would need 80000000 hex bytes, more than a signed 32-bit number
    // can hold.
    const struct {
        const char* what;
        std::string damaged;  // the second entry's class value
    } cases[] = {
        {"an integer where a text belongs", Bytes().int8(5).b},
        {"an unknown type byte", Bytes().byte(7).b},
        {"a negative length", Bytes().byte(12).le32(0xFFFFFFF0u).raw("abc").b},
        {"a length far beyond the stream", Bytes().byte(12).le32(0x7FFFFFFFu).raw("abc").b},
        {"a UTF-16 count far beyond the stream", Bytes().byte(18).le32(0x40000000u).raw("ab").b},
    };
    for (const auto& c : cases) {
        Bytes stream;
        // An intact entry stands on both sides of the damaged one. The first is kept and the third
        // is not looked for, because after a value that cannot be read nothing marks where the
        // next entry begins.
        stream.signature().byte(1).raw(good).entry(2009, c.damaged).raw(good).byte(0);
        TSchullaufbahn read;
        EXPECT_TRUE(Load(read, stream.b)) << c.what;
        EXPECT_EQ(read.LastRead(), CareerRead::Partial) << c.what;
        ASSERT_EQ(read.Count(), 1) << c.what;
        EXPECT_EQ(read.Item(0).Schuljahr, 2008) << c.what;
    }
    // No list begin after the signature: true, nothing read.
    TSchullaufbahn read;
    // The first byte of the entry, type 3 of its year, stands where the list begin 1 is expected.
    // That ends the reading but does not make the stream foreign.
    EXPECT_TRUE(Load(read, Bytes().signature().raw(good).byte(0).b));
    EXPECT_EQ(read.Count(), 0);
}

TEST(SchoolCareer, ForeignSignatureGivesFalseAndNoEntries) {
    const std::string body = Bytes().byte(1).entry(2008, Bytes().s6("5a").b).byte(0).b;
    // The signature has to match exactly: another number, a trailing blank or small letters make
    // it foreign. In the cut one the length byte promises 17 characters and 11 follow; its size 13
    // is the two head bytes plus those 11.
    const std::string streams[] = {
        Bytes().s6("KLADIX:Laufbahn 2").raw(body).b,
        Bytes().s6("KLADIX:Laufbahn 1 ").raw(body).b,
        Bytes().s6("kladix:laufbahn 1").raw(body).b,
        Bytes().s6("QVS:Zeugnis 1").raw(body).b,
        Bytes().int8(17).raw(body).b,
        std::string("\x06\x11KLADIX:Lauf", 13),
        std::string(),
    };
    for (const std::string& s : streams) {
        TSchullaufbahn read;
        // An entry from before the load shows both sides: a foreign stream adds nothing and
        // removes nothing.
        read.Add(Entry(2001));
        EXPECT_FALSE(Load(read, s)) << Hex(s);
        EXPECT_EQ(read.LastRead(), CareerRead::Foreign) << Hex(s);
        EXPECT_EQ(read.Count(), 1) << Hex(s);  // nothing appended
    }
    // The signature in another text form is still the signature.
    TSchullaufbahn read;
    // The signature is compared as a text after decoding, so its type byte may differ from the one
    // the writer uses.
    EXPECT_TRUE(Load(read, Bytes().byte(12).le32(17).raw("KLADIX:Laufbahn 1").raw(body).b));
    EXPECT_EQ(read.Count(), 1);
}

TEST(SchoolCareer, YearsUpTo1950AreDropped) {
    TSchullaufbahn career;
    // Add returns the new position, or -1 for a year it refuses. 1951 is the first year accepted.
    EXPECT_EQ(career.Add(Entry(1950)), -1);
    EXPECT_EQ(career.Add(Entry(0)), -1);
    EXPECT_EQ(career.Add(Entry(1951)), 0);
    EXPECT_EQ(career.Add(Entry(2010)), 1);
    // An entry replaced to 1950 is saved, but reading drops it.
    ASSERT_TRUE(career.ReplaceItem(0, Entry(1950)));
    EXPECT_EQ(career.Item(0).Schuljahr, 1950);
    TSchullaufbahn read;
    ASSERT_TRUE(Load(read, Save(career)));
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read.Item(0).Schuljahr, 2010);
}

TEST(SchoolCareer, ListOperations) {
    TSchullaufbahn career;
    EXPECT_EQ(career.Signature(), QStringLiteral("KLADIX:Laufbahn 1"));
    EXPECT_EQ(career.IndexOfSchuljahr(2010), -1);
    career.Add(Entry(2009));
    career.Add(Entry(2010));
    career.Add(Entry(2010));
    // A year may occur more than once; the search gives the first of them.
    EXPECT_EQ(career.IndexOfSchuljahr(2010), 1);
    EXPECT_EQ(career.IndexOfSchuljahr(2009), 0);
    EXPECT_EQ(career.IndexOfSchuljahr(2011), -1);

    TSchullaufbahndaten changed = Entry(2010);
    changed.Klasse = QStringLiteral("5b");
    changed.NV = true;
    EXPECT_TRUE(career.ReplaceItem(1, changed));
    EXPECT_EQ(career.Item(1), changed);
    // Position 3 is one past the end. It is refused, and replacing does not append.
    EXPECT_FALSE(career.ReplaceItem(3, changed));
    EXPECT_FALSE(career.ReplaceItem(-1, changed));
    EXPECT_EQ(career.Count(), 3);

    // Reading starts at position 0 and appends to the list.
    QBuffer buffer;
    // One buffer serves both directions. After saving, its position is at the end, so loading
    // works just because LoadFromStream goes back to the start itself.
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(career.SaveToStream(buffer));
    ASSERT_TRUE(career.LoadFromStream(buffer));
    ASSERT_EQ(career.Count(), 6);
    // The three loaded entries follow the three already there, so position 4 is the copy of
    // position 1.
    EXPECT_EQ(career.Item(4), changed);

    TSchullaufbahn empty;
    // An empty career is not an empty stream: signature, list begin and list end make 21 bytes.
    EXPECT_EQ(Hex(Save(empty)), Hex(Bytes().signature().byte(1).byte(0).b));
}

}  // namespace
}  // namespace kx

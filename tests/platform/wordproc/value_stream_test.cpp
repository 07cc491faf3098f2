/*
 * Writes values and components with TValueWriter, compares the bytes with hex literals and reads
 * them back with TValueReader. A value starts with a type byte, and lengths and integers follow
 * with the low byte first. The reader walks through the buffer in the order of writing, so AtEnd
 * after the last read shows that nothing was left over. Input it cannot read to the end raises
 * TValueStreamError.
 */
#include "platform/wordproc/value_stream.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

TEST(ValueStream, IntegersTakeTheSmallestType) {
    struct Case {
        qint64 value;
        const char* hex;
    };
    // The types are signed, so 128 no longer fits one byte and becomes 03 80 00, while -128 still
    // does. -129 is 0xFF7F in 16 bits and is stored as 7f ff.
    const Case cases[] = {
        {0, "0200"},          {-128, "0280"},       {127, "027f"},          {128, "038000"},
        {-129, "037fff"},     {32767, "03ff7f"},    {32768, "0400800000"},  {-32769, "04ff7fffff"},
        {2147483647, "04ffffff7f"}, {4294967296LL, "130000000001000000"},
    };
    for (const Case& c : cases) {
        TValueWriter w;
        w.WriteInteger(c.value);
        EXPECT_EQ(w.Data(), Hex(c.hex)) << c.value;
        TValueReader r(w.Data());
        EXPECT_EQ(r.ReadInteger(), c.value);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(ValueStream, StringsByLengthAndCharacters) {
    TValueWriter w;
    w.WriteString(QStringLiteral("ENDE"));
    w.WriteString(QString(300, QLatin1Char('x')));
    w.WriteString(QStringLiteral("Müller"));
    const QByteArray& d = w.Data();
    EXPECT_EQ(d.left(6), Hex("0604454e4445"));
    EXPECT_EQ(d.mid(6, 5), Hex("0c2c010000"));
    // The second string starts at 6 and takes 5 + 300 bytes, so the third starts at 311. Its
    // length is 7, not 6, because it counts UTF-8 bytes and ü takes two.
    EXPECT_EQ(d.mid(311), Hex("1407000000") + QByteArray("M\xC3\xBCller"));

    TValueReader r(d);
    EXPECT_EQ(r.ReadString(), QStringLiteral("ENDE"));
    EXPECT_EQ(r.ReadString(), QString(300, QLatin1Char('x')));
    EXPECT_EQ(r.ReadString(), QStringLiteral("Müller"));
    EXPECT_TRUE(r.AtEnd());

    // Wide strings and Windows-1252 bytes in a short string are read too.
    TValueReader wide(Hex("12020000004100e400") + Hex("0602") + QByteArray("\xE4\x80"));
    // The length of a wide string counts 16-bit units, so 2 stands for four bytes.
    EXPECT_EQ(wide.ReadString(), QStringLiteral("Aä"));
    EXPECT_EQ(wide.ReadString(), QStringLiteral("ä€"));
}

TEST(ValueStream, DamagedStreamsThrowInsteadOfReadingOn) {
    // The huge length is 2147483647 with a single byte behind it. For the wide string the same
    // count must also be doubled to get bytes, which no longer fits a signed 32-bit integer.
    const char* damaged[] = {
        "",              // nothing
        "04ffff",        // integer cut short
        "0605616263",    // string longer than the rest
        "0cffffff7f41",  // huge length
        "12ffffff7f",    // wide string beyond the end
        "16",            // unknown type
        "01020102",      // list without its end
    };
    for (const char* hex : damaged) {
        TValueReader r(Hex(hex));
        EXPECT_THROW(r.ReadValue(), TValueStreamError) << hex;
    }
    // Each 01 opens a list inside the one before, a hundred levels deep and without an end mark.
    QByteArray deep;
    for (int i = 0; i < 100; ++i) deep += '\x01';
    TValueReader r(deep);
    EXPECT_THROW(r.ReadValue(), TValueStreamError);
}

TEST(ValueStream, ComponentStreamsReadBackToTheSameBytes) {
    TVclComponent c;
    c.hasSignature = true;
    c.className = "TWPOImage";
    c.name = "Bild1";
    // Takes the value by copy and moves that copy, so width can be used again in the collection
    // and the list below.
    auto prop = [](const char* name, TVclValue v) { return TVclProperty{name, std::move(v)}; };
    // The type decides which field carries the content: integer, set, bytes, collection or list.
    // True needs none, as the type says it all.
    TVclValue width;
    width.type = TVclType::Int16;
    width.integer = 2000;
    TVclValue flag;
    flag.type = TVclType::True;
    TVclValue set;
    set.type = TVclType::Set;
    set.set = {"fsBold", "fsItalic"};
    TVclValue text;
    text.type = TVclType::Utf8String;
    text.bytes = "Größe";
    TVclValue dbl;
    dbl.type = TVclType::Double;
    // The double is kept as its eight raw bytes, so it comes back bit for bit without any
    // conversion.
    dbl.bytes = QByteArray(8, '\x11');
    TVclValue item;
    item.type = TVclType::Collection;
    TVclValue::Item entry;
    entry.hasIndex = true;
    // The index carries its own integer type, so that it can be written back in the same width.
    entry.indexType = TVclType::Int8;
    entry.indexValue = 3;
    entry.properties.push_back(prop("Width", width));
    item.collection.push_back(entry);
    TVclValue list;
    list.type = TVclType::List;
    list.list = {width, flag};
    c.properties = {prop("Width", width), prop("Stretch", flag), prop("Style", set), prop("Hint", text),
                    prop("Scale", dbl), prop("Items", item), prop("Values", list)};
    TVclComponent child;
    child.prefix = QByteArray("\xF2\x02\x05", 3);
    child.className = "TSub";
    c.children.push_back(child);

    TValueWriter w;
    w.WriteComponent(c);
    TValueReader r(w.Data());
    const TVclComponent back = r.ReadComponent();
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(back, c);
    EXPECT_EQ(back.properties[3].value.Text(), QStringLiteral("Größe"));
    TValueWriter again;
    again.WriteComponent(back);
    // Equal structures are not enough: a second write must also give the same bytes, including the
    // prefix and the integer widths.
    EXPECT_EQ(again.Data(), w.Data());
}

}  // namespace
}  // namespace kx

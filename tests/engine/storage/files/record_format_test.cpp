// Byte layout of the data file: the table header and the field descriptors
// at their documented offsets, record sizes and the RecordHash.
#include "engine/storage/files/record_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kxdb;

namespace {

// Copies n bytes into a vector so that EXPECT_EQ compares contents, not pointers, and prints both
// sides on a mismatch. The caller must make sure that n bytes are readable at p.
std::vector<std::uint8_t> BytesAt(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

// Builds the expected bytes with shifts, lowest byte first, so the result does not depend on the
// byte order of the machine: LE(0x1234, 2) gives 34 12. Bits above the width are dropped, and the
// width must not exceed 8, as a shift by 64 or more is undefined.
std::vector<std::uint8_t> LE(std::uint64_t value, std::size_t width) {
    std::vector<std::uint8_t> out(width);
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

// Expected form of a stored text: one length byte, then the characters without a terminator. The
// length counts bytes, not letters, and has to fit into one byte, so s may hold 255 bytes at most.
std::vector<std::uint8_t> Text(const std::string& s) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Fills the digest with consecutive values, so Digest(0x10) runs from 0x10 to 0x1F. As no two
// bytes are equal, a shifted or reversed copy fails the comparison.
TKXDBDigest Digest(std::uint8_t first) {
    TKXDBDigest d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(first + i);
    return d;
}

}  // namespace

TEST(DataHeaderLayout, EveryFieldSitsAtItsOffsetLittleEndian) {
    TKXDBDataHeader h;
    h.ChangeCount = 0xA1B2C3D4;
    h.Version = 6;
    h.SignatureDigest = Digest(0x10);
    h.NextFreeRecord = 0x01020304;
    h.NextRecordSlot = 0x05060708;
    // A negative ID checks the sign in both directions: it is stored as 0xFFFFFFFE at offset 33
    // and has to come back as -2.
    h.LastRecordID = -2;
    h.LastAutoInc = 0x0A0B0C0D;
    h.RecordSize = 0x1234;
    h.FieldCount = 0x0402;
    h.BlobFieldCount = 0x0100;
    h.BlobBlockSize = 0x00000200;
    h.LastBlobStamp = 0x7FFFFFFF;
    h.IndexPageSize = 0x00002000;
    h.LastUpdated = -657067.5;
    h.Description = "Schüler";
    h.Encrypted = true;
    h.PasswordDigest = Digest(0x80);
    h.LocaleID = 0x00000407;
    h.UserMajorVersion = 0x0203;
    h.UserMinorVersion = 0x0405;
    h.HeaderChanged = true;

    std::uint8_t img[512];
    // The filler is neither zero nor an expected value, so a byte the writer skips shows up in the
    // checks below, above all in those that demand zeros.
    std::memset(img, 0xEE, sizeof img);
    WriteDataHeader(h, img);

    double updated = -657067.5;
    std::uint64_t updatedBits;
    // Takes the bit pattern of the double through memcpy, which is the defined way to view it as
    // an integer, so that LE can lay it out like the other numbers.
    std::memcpy(&updatedBits, &updated, 8);
    const std::vector<std::uint8_t> digest1(h.SignatureDigest.begin(), h.SignatureDigest.end());
    const std::vector<std::uint8_t> digest2(h.PasswordDigest.begin(), h.PasswordDigest.end());
    struct Case {
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    // Each offset is the previous one plus the width of that item. The description takes a length
    // byte and 100 characters, hence 71 + 101 = 172 for the encrypted flag, and a digest takes 16
    // bytes, hence 173 + 16 = 189. The four bytes at 4 and at 41 must be zero although the buffer
    // held filler there.
    const Case cases[] = {
        {0, LE(0xA1B2C3D4, 4)},   {4, LE(0, 4)},           {8, {6}},
        {9, digest1},             {25, LE(0x01020304, 4)}, {29, LE(0x05060708, 4)},
        {33, LE(0xFFFFFFFE, 4)},  {37, LE(0x0A0B0C0D, 4)}, {41, LE(0, 4)},
        {45, LE(0x1234, 2)},      {47, LE(0x0402, 2)},     {49, LE(0x0100, 2)},
        {51, LE(0x200, 4)},       {55, LE(0x7FFFFFFF, 4)}, {59, LE(0x2000, 4)},
        {63, LE(updatedBits, 8)}, {71, Text("Schüler")},  {172, {1}},
        {173, digest2},           {189, LE(0x407, 4)},     {193, LE(0x0203, 2)},
        {195, LE(0x0405, 2)},     {197, {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesAt(img + c.offset, c.bytes.size()), c.bytes) << "offset " << c.offset;
    // The rest of the description and the reserved tail are zero.
    const std::size_t descEnd = 71 + 1 + std::string("Schüler").size();
    for (std::size_t i = descEnd; i < 172; ++i) EXPECT_EQ(img[i], 0) << i;
    for (std::size_t i = 198; i < 512; ++i) EXPECT_EQ(img[i], 0) << i;

    TKXDBDataHeader back;
    ReadDataHeader(img, back);
    EXPECT_EQ(back.ChangeCount, h.ChangeCount);
    EXPECT_EQ(back.LastRecordID, -2);
    EXPECT_EQ(back.LastUpdated, -657067.5);
    EXPECT_EQ(back.Description, "Schüler");
    EXPECT_EQ(back.PasswordDigest, h.PasswordDigest);
    EXPECT_EQ(back.LocaleID, 0x407u);
    EXPECT_TRUE(back.Encrypted);
    EXPECT_TRUE(back.HeaderChanged);
}

TEST(DataHeaderLayout, DescriptionIsCutToItsFieldAndALyingLengthByteIsBounded) {
    TKXDBDataHeader h;
    // Of the 150 characters 100 fit, filling bytes 72 to 171. One more would land on the flag at
    // 172 as 'x' instead of 0.
    h.Description = std::string(150, 'x');
    std::uint8_t img[512];
    WriteDataHeader(h, img);
    EXPECT_EQ(img[71], 100);
    EXPECT_EQ(img[172], 0);  // the encrypted flag behind it is untouched

    img[71] = 255;  // a damaged length byte
    img[172] = 1;
    TKXDBDataHeader back;
    ReadDataHeader(img, back);
    // The reader limits the length to the field's 100 characters. Taking 255 at its word would run
    // on through the flag, the digest and the numbers behind them.
    EXPECT_EQ(back.Description.size(), 100u);
    EXPECT_TRUE(back.Encrypted);
}

TEST(FieldDescriptorLayout, StoredItemsAtTheirOffsetsAndMemoryItemsNeverWritten) {
    TKXDBFieldDescriptor d;
    d.FieldNo = 0x0203;
    d.Name = "Nachname";
    d.Description = "Familienname";
    d.FieldType = kxftString;
    d.SubType = kxstFixedChar;
    d.Size = 0x0140;
    d.Scale = 0;
    d.PhysicalSize = 0x0141;
    d.PhysicalScale = 0;
    d.Offset = 0x0A0B;
    d.Required = true;
    d.CharCase = KXDB_CASE_UPPER;
    d.MinValue = "A";
    d.MaxValue = "Zz";
    d.DefaultValue = "Meier";
    d.CompressionLevel = 7;
    d.Hidden = true;
    // Computed and the origin and lookup items after it exist in memory only. They get values here
    // so that the search and the zero checks below would notice if they were written.
    d.Computed = true;
    d.OriginText = "schueler.Nachname";
    d.OriginFieldNo = 9;
    d.OriginDatabase = "C:\\Daten";
    d.LookupPosition = 4;

    std::uint8_t img[768];
    std::memset(img, 0xEE, sizeof img);
    WriteFieldDescriptor(d, img);
    struct Case {
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    // The texts explain the gaps between offsets: the name has a length byte and 60 characters (2
    // + 61 = 63), the other texts a length byte and 100 (63 + 101 = 164, 176 + 101 = 277).
    const Case cases[] = {
        {0, LE(0x0203, 2)},  {2, Text("Nachname")}, {63, Text("Familienname")}, {164, {kxftString}},
        {165, {31}},         {166, LE(0x0140, 2)},  {168, {0}},                  {169, LE(0x0141, 2)},
        {171, {0}},          {172, LE(0x0A0B, 2)},  {174, {1}},                  {175, {1}},
        {176, Text("A")},    {277, Text("Zz")},     {378, Text("Meier")},        {479, {7}},
        {485, {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesAt(img + c.offset, c.bytes.size()), c.bytes) << "offset " << c.offset;
    // The bytes between the compression level at 479 and the hidden flag at 485 must be cleared,
    // as must the tail behind the flag.
    for (std::size_t i = 480; i < 485; ++i) EXPECT_EQ(img[i], 0) << i;
    for (std::size_t i = 486; i < 768; ++i) EXPECT_EQ(img[i], 0) << i;
    // Nothing of the memory-only items reaches the image.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img), 768).find("schueler"), std::string::npos);

    TKXDBFieldDescriptor back;
    // Preset values tell "left alone" apart from "reset to a default" after the read.
    back.OriginText = "kept";
    back.LookupPosition = 17;
    ReadFieldDescriptor(img, back);
    EXPECT_EQ(back.FieldNo, 0x0203);
    EXPECT_EQ(back.Name, "Nachname");
    EXPECT_EQ(back.Description, "Familienname");
    EXPECT_EQ(back.SubType, kxstFixedChar);
    EXPECT_EQ(back.Size, 0x0140);
    EXPECT_EQ(back.PhysicalSize, 0x0141);
    EXPECT_EQ(back.Offset, 0x0A0B);
    EXPECT_TRUE(back.Required);
    EXPECT_EQ(back.CharCase, KXDB_CASE_UPPER);
    EXPECT_EQ(back.MaxValue, "Zz");
    EXPECT_EQ(back.DefaultValue, "Meier");
    EXPECT_EQ(back.CompressionLevel, 7);
    EXPECT_TRUE(back.Hidden);
    // In-memory items are left as they were.
    EXPECT_EQ(back.OriginText, "kept");
    EXPECT_EQ(back.LookupPosition, 17);
    // The written descriptor had Computed set, but the image does not carry it, so the reader's
    // object keeps its own false.
    EXPECT_FALSE(back.Computed);
}

TEST(FieldDescriptorLayout, OverlongTextsAreCutOnWriteAndNeverReadPastTheDescriptor) {
    TKXDBFieldDescriptor d;
    d.Name = std::string(70, 'N');
    d.DefaultValue = std::string(120, 'D');
    std::uint8_t img[768];
    WriteFieldDescriptor(d, img);
    // The 70 characters are cut to 60, which end at byte 62, right before the length byte of the
    // description.
    EXPECT_EQ(img[2], 60);
    EXPECT_EQ(img[63], 0);  // the description behind the name stays empty
    EXPECT_EQ(img[378], 100);
    EXPECT_EQ(img[479], 0);

    // A damaged name length byte: the name reads on into the next field but
    // never past the descriptor, so header checks can see the long name.
    img[2] = 255;
    TKXDBFieldDescriptor back;
    ReadFieldDescriptor(img, back);
    // Here the length byte is taken as it stands: the name covers bytes 3 to 257, well inside the
    // 768 of the descriptor, and zeros on the way do not end it.
    EXPECT_EQ(back.Name.size(), 255u);
    img[378] = 250;  // a default text claiming more than its field
    ReadFieldDescriptor(img, back);
    // Unlike the name, this text is held to its own field, although 250 characters from byte 379
    // would still end inside the descriptor.
    EXPECT_EQ(back.DefaultValue.size(), 100u);
}

TEST(RecordLayout, RecordSizeIsHeaderPlusSlotsRoundedTo8) {
    auto field = [](EngineFieldType type, std::uint16_t size, EngineFieldSubtype sub = 0) {
        TKXDBFieldDescriptor d;
        d.FieldType = type;
        d.SubType = sub;
        d.Size = size;
        // Comes last because the physical size follows from the type, subtype and size set above.
        d.DerivePhysical();
        return d;
    };
    struct Case {
        std::vector<TKXDBFieldDescriptor> fields;
        std::uint32_t size;
    };
    TKXDBFieldDescriptor computed = field(kxftString, 100);
    // Set after the physical size was derived, so the field still has one and only the flag can
    // keep it out of the sum. Counted, its 102 bytes would give 25 + 5 + 9 + 102 = 141, rounded to
    // 144 instead of 40.
    computed.Computed = true;
    const Case cases[] = {
        {{}, 32},                                                  // 25 -> 32
        {{field(kxftInteger, 0)}, 32},                             // 25 + 5 = 30
        {{field(kxftString, 20)}, 48},                             // 25 + 22 = 47
        {{field(kxftString, 10, kxstWideChar)}, 48},               // 25 + 22 = 47
        {{field(kxftBCD, 0), field(kxftBoolean, 0)}, 64},          // 25 + 35 + 3 = 63
        {{field(kxftBytes, 7)}, 40},                               // 25 + 8 = 33
        {{field(kxftInteger, 0), field(kxftFloat, 0), computed}, 40},  // computed takes no room: 25+5+9 = 39
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(CalcRecordSize(cases[i].fields), cases[i].size) << i;
}

TEST(RecordLayout, HeaderAccessorsUseTheDocumentedOffsets) {
    std::uint8_t rec[32] = {};
    SetRecordStatus(rec, KXDB_RECORD_DELETED);
    SetRecordLink(rec, 0x01020304);
    SetRecordIDValue(rec, 0xA0B0C0D0);
    const TKXDBDigest hash = Digest(0x40);
    SetRecordHashValue(rec, hash.data());
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(BytesAt(rec + 1, 4), LE(0x01020304, 4));
    EXPECT_EQ(BytesAt(rec + 5, 4), LE(0xA0B0C0D0, 4));
    EXPECT_EQ(BytesAt(rec + 9, 16), std::vector<std::uint8_t>(hash.begin(), hash.end()));
    // The hash fills bytes 9 to 24, so byte 25, where the field area begins, must stay zero.
    EXPECT_EQ(rec[25], 0);
}

TEST(RecordHash, CoversTheFieldAreaAndSkipsBlobAndHiddenSlots) {
    // Fields: integer at 25, BLOB at 30, hidden integer at 39; size 48.
    std::vector<TKXDBFieldDescriptor> descs(3);
    descs[0].FieldType = kxftInteger;
    descs[0].PhysicalSize = 4;
    descs[0].Offset = 25;
    descs[1].FieldType = kxftBLOB;
    descs[1].PhysicalSize = 8;
    descs[1].Offset = 30;
    descs[2].FieldType = kxftInteger;
    descs[2].PhysicalSize = 4;
    descs[2].Offset = 39;
    // Its slot is bytes 39 to 43, one NULL byte and four of value, which leaves 44 to 47 as
    // padding.
    descs[2].Hidden = true;
    std::vector<std::uint8_t> rec(48, 0);
    rec[25] = 1;
    rec[26] = 42;

    std::uint8_t base[16];
    ComputeRecordHash(rec.data(), 48, descs, base);
    // The expected digest: bytes 25..47 with the BLOB and hidden slots zero.
    std::uint8_t expected[16];
    // The BLOB and hidden slots are still zero in rec, so a plain MD5 of the 48 - 25 = 23 bytes
    // equals a digest that blanks them.
    ComputeMD5Digest(rec.data() + 25, 23, expected);
    EXPECT_TRUE(SameDigest(base, expected));

    // Changes one byte in a copy and tells whether the digest stayed the same: true means the byte
    // is not covered. The copy keeps rec unchanged, so each check differs from the base in a
    // single byte.
    auto hashWith = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> copy = rec;
        copy[at] = value;
        std::uint8_t out[16];
        ComputeRecordHash(copy.data(), 48, descs, out);
        return SameDigest(out, base);
    };
    EXPECT_TRUE(hashWith(0, 1));    // status: outside the field area
    EXPECT_TRUE(hashWith(12, 9));   // stored hash itself
    EXPECT_TRUE(hashWith(30, 1));   // BLOB NULL byte
    EXPECT_TRUE(hashWith(33, 77));  // BLOB reference
    EXPECT_TRUE(hashWith(41, 5));   // hidden value
    EXPECT_FALSE(hashWith(27, 1));  // ordinary value
    EXPECT_FALSE(hashWith(45, 1));  // padding belongs to the area
}

// The byte format of table streams on its own: what the block writer puts
// down (header, definitions, staged and directly appended bytes in order,
// the digest trailer) is what the block reader takes back; the reader's
// checks refuse each damaged or short part with its message before reading
// past it; streams of older versions read with one-byte sizes and without
// the RecordHash.
#include "engine/storage/maintenance/table_stream_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/digest.h"
#include "engine/base/errors.h"
#include "engine/storage/core/engine_manager.h"
#include "support/engine_errors.h"

namespace kxdb {
namespace {
namespace table_stream_format_test {

using Bytes = std::vector<std::uint8_t>;

// Appends the lowest n bytes of v, least significant first: 21 in two bytes becomes 15 00 in hex.
// Higher bytes are dropped, and n must not exceed 8, or the shift would pass the width of the
// value.
void LE(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Signature, version and field count as a writer of that version put them.
Bytes Header(std::int64_t version, std::uint16_t fieldCount) {
    // The signature takes 16 bytes, the version 8 and the field count 2, so definitions start at
    // byte 26. The cut points and flipped bytes in the damage cases rely on these offsets.
    const TKXDBDigest& digest = TKXDBEngineManager::DefaultSignatureDigest();
    Bytes b(digest.begin(), digest.end());
    LE(b, static_cast<std::uint64_t>(version), 8);
    LE(b, fieldCount, 2);
    return b;
}

// Builds a definition by hand, without the writer, so that the width of the size can follow the
// version: type, size, a scale of 0, the name's length and the name. The name must fit a one-byte
// length.
void Def(Bytes& b, EngineFieldType type, std::uint16_t size, int sizeBytes, const std::string& name) {
    b.push_back(type);
    LE(b, size, sizeBytes);
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
}

class TableStreamFormatTest : public ::testing::Test {
protected:
    TKXDBEngineManager engine;
    // The reader attaches these names to its errors; the damage cases check that both arrive.
    TKXDBErrorItems items = [] {
        TKXDBErrorItems i;
        i.Table = "Noten";
        i.Database = "Schule";
        return i;
    }();
};

// The reads must follow the order of the writes exactly, as the reader only moves forward through
// the block. Values are chosen so that swapped, lost or shifted bytes change a result.
TEST_F(TableStreamFormatTest, WhatTheWriterPutsDownTheReaderTakesBackInOrder) {
    Bytes block;
    TKXDBStreamBlockWriter writer(block);
    writer.PutHeader(engine.SignatureDigest(), 2);
    writer.PutFieldDefinition(kxftInteger, 4, 0, "Nr");
    // The name's length is stored in a single byte, so 255 is the longest name that can be read
    // back.
    writer.PutFieldDefinition(kxftBLOB, 10, 1, std::string(300, 'N'));  // the name is cut to 255
    // A record header, then staged bytes that cross the staging buffer,
    // a directly appended piece between staged ones, and more staged bytes.
    writer.PutLE(7, 4);
    // Four different bytes, so a wrong byte order would give another number.
    writer.PutLE(0x01020304, 4);
    const std::uint8_t hash[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    writer.PutBytes(hash, 16);
    writer.PutByte(2);
    // The record header just before takes 4 + 4 + 16 + 1 = 25 bytes. With StagingSize - 5 more,
    // the two come to 20 bytes over the staging buffer, so it has to be emptied on the way
    // whatever it held before.
    Bytes staged(TKXDBStreamFormat::StagingSize - 5);
    // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats, and
    // a piece put in the wrong place is noticed.
    for (std::size_t i = 0; i < staged.size(); ++i) staged[i] = static_cast<std::uint8_t>(i * 7);
    writer.PutBytes(staged.data(), staged.size());
    writer.PutLE(3, 4);
    // AppendDirect hands out room in the block itself. The count staged just before must reach the
    // block first, or the text would land ahead of it. The room is filled at once, before the next
    // write.
    std::memcpy(writer.AppendDirect(3), "abc", 3);
    writer.PutByte(0xEE);
    // Finish has to come last: it brings the remaining staged bytes into the block and then adds
    // the trailer, whose digest covers everything before it.
    writer.Finish();

    // The trailer: the mark and the MD5 of everything before it.
    ASSERT_GT(block.size(), 24u);
    // The trailer is 24 bytes long: 8 for the mark and 16 for the MD5 digest.
    const std::size_t body = block.size() - 24;
    EXPECT_EQ(std::memcmp(block.data() + body, "KXDBMD5\0", 8), 0);
    const TKXDBDigest sum = ComputeMD5Digest(block.data(), body);
    EXPECT_EQ(std::memcmp(block.data() + body + 8, sum.data(), 16), 0);

    TKXDBStreamBlockReader reader(block.data(), static_cast<std::int64_t>(block.size()), items);
    EXPECT_FALSE(reader.ReadHeader(engine));  // checked by its digest
    EXPECT_EQ(reader.Version(), TKXDBStreamFormat::DigestVersion);
    // The size leaves out the trailer, so the digest bytes can never be taken for record data.
    EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(body));
    ASSERT_EQ(reader.ReadFieldCount(), 2);
    const TKXDBStreamFieldDef nr = reader.ReadFieldDefinition();
    EXPECT_EQ(nr.Type, kxftInteger);
    EXPECT_EQ(nr.Size, 4);
    EXPECT_EQ(nr.Name, "Nr");
    const TKXDBStreamFieldDef blob = reader.ReadFieldDefinition();
    EXPECT_EQ(blob.Type, kxftBLOB);
    EXPECT_EQ(blob.Size, 10);
    EXPECT_EQ(blob.Scale, 1);
    EXPECT_EQ(blob.Name, std::string(255, 'N'));
    const TKXDBStreamRecordHeader header = reader.ReadRecordHeader();
    EXPECT_EQ(header.RecordNumber, 7);
    EXPECT_EQ(header.RecordID, 0x01020304);
    EXPECT_EQ(std::memcmp(header.Hash, hash, 16), 0);
    EXPECT_EQ(header.Status, 2);
    // What is left after the record header is the staged bytes, the 4-byte count, the 3 letters
    // and the final byte. An exact match shows that the header took its 25 bytes and no more.
    ASSERT_EQ(reader.Left(), static_cast<std::int64_t>(staged.size() + 4 + 3 + 1));
    EXPECT_EQ(std::memcmp(reader.Take(static_cast<std::int64_t>(staged.size())), staged.data(), staged.size()), 0);
    EXPECT_EQ(reader.TakeLE(4), 3u);
    EXPECT_EQ(std::memcmp(reader.Take(3), "abc", 3), 0);
    EXPECT_EQ(*reader.Take(1), 0xEE);
    EXPECT_EQ(reader.Left(), 0);
}

TEST_F(TableStreamFormatTest, OlderVersionsReadOneByteSizesAndRecordsWithoutTheirHash) {
    struct Case {
        std::int64_t version;
        int sizeBytes;
        bool hash;
    };
    // The four versions step through the layouts: one-byte sizes without a hash, two-byte sizes
    // without a hash, then both two-byte sizes and a hash. 44800 still has no trailer, so its
    // blocks end with the data.
    for (const Case c : {Case{40100, 1, false}, Case{40200, 2, false}, Case{41800, 2, true}, Case{44800, 2, true}}) {
        SCOPED_TRACE(c.version);
        Bytes b = Header(c.version, 1);
        Def(b, kxftString, 21, c.sizeBytes, "Name");
        LE(b, 5, 4);  // record number
        LE(b, 9, 4);  // RecordID
        if (c.hash) b.insert(b.end(), 16, 0xAB);
        b.push_back(1);  // status
        b.push_back(0);  // a NULL value
        TKXDBStreamBlockReader reader(b.data(), static_cast<std::int64_t>(b.size()), items);
        // True tells the caller that the content was not checked by a digest; a stream with a
        // valid trailer gives false.
        EXPECT_TRUE(reader.ReadHeader(engine));  // no digest to check
        ASSERT_EQ(reader.ReadFieldCount(), 1);
        const TKXDBStreamFieldDef def = reader.ReadFieldDefinition();
        EXPECT_EQ(def.Size, 21);
        EXPECT_EQ(def.Name, "Name");
        const TKXDBStreamRecordHeader header = reader.ReadRecordHeader();
        EXPECT_EQ(header.RecordNumber, 5);
        EXPECT_EQ(header.RecordID, 9);
        // Where the version stores no hash, the header's hash must read as zero and not take up
        // the bytes that follow it.
        EXPECT_EQ(header.Hash[0], c.hash ? 0xAB : 0);
        EXPECT_EQ(header.Status, 1);
        // Only the NULL byte remains. A wrong width of the size or a hash wrongly expected would
        // shift the position and show here.
        EXPECT_EQ(reader.Left(), 1);
    }
}

TEST_F(TableStreamFormatTest, DamagedOrShortPartsAreRefusedWithTheirMessage) {
    Bytes good;
    {
        TKXDBStreamBlockWriter writer(good);
        writer.PutHeader(engine.SignatureDigest(), 1);
        writer.PutFieldDefinition(kxftInteger, 4, 0, "Nr");
        writer.Finish();
    }
    // The place where the 24-byte trailer begins, used to damage the mark itself.
    const std::size_t trailerAt = good.size() - 24;
    // Returns a changed copy and leaves the good block as it is for the other cases. Flipping one
    // bit is sure to alter the byte.
    auto flipped = [&](std::size_t at) {
        Bytes b = good;
        b[at] ^= 0x10;
        return b;
    };
    const Bytes oldHeader = Header(44800, 1);
    // Starts from a version without a digest. In a block with a trailer the damage would already
    // be refused as InvalidDigest, and the checks of definitions and record headers would not be
    // reached.
    auto old = [](const std::function<void(Bytes&)>& add) {
        Bytes b = Header(44800, 1);
        add(b);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        // The last reading step to run. The error is expected in this step, with the earlier ones
        // passing.
        int steps;  // 0 header, 1 field count, 2 definition, 3 record header
        const char* message;
        // The field is named only when the definition could be read whole, name included; a
        // definition cut short leaves it empty.
        const char* field;
    };
    // The cuts follow from the layout. 15 bytes are one short of the signature, 20 leave 4 of the
    // version's 8 bytes, and 25 leave half of the field count. Byte 30 lies behind the 26-byte
    // header, in the definition, and is caught by the digest before the definition is read. The
    // integer of 2 bytes and the type 200 are complete definitions with values that are refused.
    const std::vector<Case> cases = {
        {"15 bytes", Bytes(good.begin(), good.begin() + 15), 0, TKXDBStreamFormat::InvalidSignature, ""},
        {"another signature", flipped(3), 0, TKXDBStreamFormat::InvalidSignature, ""},
        {"no version", Bytes(good.begin(), good.begin() + 20), 0, TKXDBStreamFormat::InvalidVersion, ""},
        {"version 0", Header(0, 0), 0, TKXDBStreamFormat::InvalidVersion, ""},
        {"a newer version", Header(44801, 0), 0, TKXDBStreamFormat::InvalidVersion, ""},
        // A damaged byte in the definitions, or in the trailer itself.
        {"content changed", flipped(30), 0, TKXDBStreamFormat::InvalidDigest, ""},
        {"mark changed", flipped(trailerAt + 2), 0, TKXDBStreamFormat::InvalidDigest, ""},
        {"trailer cut", Bytes(good.begin(), good.end() - 1), 0, TKXDBStreamFormat::InvalidDigest, ""},
        {"no field count", Bytes(oldHeader.begin(), oldHeader.begin() + 25), 1, TKXDBStreamFormat::InvalidFieldCount,
         ""},
        {"1025 fields", Header(44800, 1025), 1, TKXDBStreamFormat::InvalidFieldCount, ""},
        {"definition cut", old([](Bytes& b) { b.insert(b.end(), {kxftInteger, 4, 0}); }), 2,
         TKXDBStreamFormat::InvalidFieldDefs, ""},
        {"name cut", old([](Bytes& b) { b.insert(b.end(), {kxftInteger, 4, 0, 0, 5, 'N'}); }), 2,
         TKXDBStreamFormat::InvalidFieldDefs, ""},
        {"integer of 2 bytes", old([](Bytes& b) { Def(b, kxftInteger, 2, 2, "Nr"); }), 2,
         TKXDBStreamFormat::InvalidFieldDefs, "Nr"},
        {"unknown type", old([](Bytes& b) { Def(b, 200, 4, 2, "X"); }), 2, TKXDBStreamFormat::InvalidFieldDefs, "X"},
        {"record header cut", old([](Bytes& b) {
             // The definition is valid, so the reader gets past step 2 and fails only at the
             // record header.
             Def(b, kxftInteger, 4, 2, "Nr");
             b.insert(b.end(), 24, 0);  // one byte short of a record header
         }), 3,
         TKXDBStreamFormat::InvalidDataValue, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKXDBStreamBlockReader reader(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), items);
        TKXDBErrorContext raised;
        // The steps run in the order the reader needs, and the first error ends the lambda. CodeOf
        // gives back its code and fills raised with the message and names compared below.
        const std::uint16_t code = kxtest::CodeOf(
            [&] {
                reader.ReadHeader(engine);
                if (c.steps >= 1) reader.ReadFieldCount();
                if (c.steps >= 2) reader.ReadFieldDefinition();
                if (c.steps >= 3) reader.ReadRecordHeader();
            },
            &raised);
        EXPECT_EQ(code, KXDB_LOADSTREAMERROR);
        EXPECT_EQ(raised.Message, c.message);
        EXPECT_EQ(raised.Field, c.field);
        EXPECT_EQ(raised.Table, "Noten");
        EXPECT_EQ(raised.Database, "Schule");
        // Nothing was read past the end of the block.
        EXPECT_LE(reader.Pos(), static_cast<std::int64_t>(c.bytes.size()));
    }
}

}  // namespace table_stream_format_test
}  // namespace
}  // namespace kxdb

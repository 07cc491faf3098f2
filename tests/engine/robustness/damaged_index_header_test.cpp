// An index descriptor whose stored key size does not follow from its key
// fields (their widths, plus the RecordID of a non-unique key) is refused
// when the table opens: keys are built into buffers sized by that rule, so
// a larger stored size would have every key written past its buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/index_file.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace damaged_index_header_test {

class DamagedIndexHeaderTest : public kxtest::CursorFixture {
protected:
    // "Schueler": Nr Integer (unique primary), Name String 20 (secondary,
    // not unique).
    void SetUp() override {
        CursorFixture::SetUp();
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NachName", {2}}},
                        {"", {1}});
        const std::string name = db->TableFileName("Schueler", false, KXDB_TABLE_INDEX_FILE);
        indexFile = dir.file(name.substr(name.find_last_of("\\/") + 1));
        sound = kxtest::ReadFileBytes(indexFile);
    }

    // Offset of the stored key size of the descriptor in slot.
    static std::size_t KeySizeOffset(int slot) {
        return static_cast<std::size_t>(kIndexDescriptorsOffset) + static_cast<std::size_t>(slot) * kIndexDescriptorSize +
               61;
    }
    std::uint16_t StoredKeySize(int slot) const {
        const std::size_t at = KeySizeOffset(slot);
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(sound[at]) |
                                          static_cast<std::uint8_t>(sound[at + 1]) << 8);
    }
    void WriteKeySize(int slot, std::uint32_t size) {
        std::string bytes = sound;
        bytes[KeySizeOffset(slot)] = static_cast<char>(size & 0xFF);
        bytes[KeySizeOffset(slot) + 1] = static_cast<char>((size >> 8) & 0xFF);
        kxtest::WriteFileBytes(indexFile, bytes);
    }

    std::uint16_t OpenError() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Schueler");
        const std::uint16_t code = kxtest::CodeOf([&] { c->OpenCursor(); });
        c->Destroy();
        return code;
    }

    std::string indexFile;
    std::string sound;
};

TEST_F(DamagedIndexHeaderTest, AStoredKeySizeThatDoesNotFitItsFieldsIsRefusedOnOpen) {
    // The sound sizes: Nr's 4 bytes and presence byte; Name's key bytes,
    // presence byte and the RecordID.
    const std::uint16_t primary = StoredKeySize(0);
    const std::uint16_t byName = StoredKeySize(1);
    ASSERT_EQ(primary, 5);
    ASSERT_GT(byName, 25);
    ASSERT_EQ(OpenError(), 0);
    struct Case {
        const char* what;
        int slot;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"beyond any key buffer", 1, 0xFFFF},
        {"beyond the longest key", 1, kMaxIndexKeyLength + 100},
        {"one byte more", 1, byName + 1u},
        {"one byte less", 1, byName - 1u},
        {"no RecordID behind a non-unique key", 1, byName - 4u},
        {"a RecordID behind the unique primary key", 0, primary + 4u},
        {"zero", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WriteKeySize(k.slot, k.size);
        EXPECT_EQ(OpenError(), KXDB_HEADERCORRUPT);
    }
    // The sound file opens again and takes records.
    kxtest::WriteFileBytes(indexFile, sound);
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Schueler");
    c->OpenCursor();
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    EXPECT_EQ(kxtest::CodeOf([&] { c->AppendRecord(r.data(), false, true); }), 0);
    c->Destroy();
}

}  // namespace damaged_index_header_test
}  // namespace

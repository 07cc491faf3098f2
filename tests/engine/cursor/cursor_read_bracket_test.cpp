// A read operation that cannot give the table's read lock back reports an
// engine error; it never ends the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/session/lock_file.h"

using namespace kxdb;

namespace {
namespace cursor_read_bracket_test {

class ReadBracketTest : public kxtest::CursorFixture {
protected:
    void SetUp() override {
        CursorFixture::SetUp();
        CreateTestTable("Klassen", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NachName", {2}}}, {"", {1}});
        c = OpenTableCursor("Klassen");
        c->SetActiveIndex(0);
        for (std::int32_t nr = 1; nr <= 20; ++nr) {
            std::vector<std::uint8_t> r(c->RecordSize());
            c->InitRecord(r.data());
            c->SetFieldData(1, r.data(), &nr);
            c->SetFieldData(2, r.data(), "K");
            c->AppendRecord(r.data(), false, true);
        }
    }

    // The table's read lock is held as far as the engine knows, but its
    // byte has been given back behind the engine's back: the release that
    // ends the next read bracket fails.
    void BreakReadLock() {
        TKXDBTableLockManager* slot = c->TableManager()->Locks().Slot();
        ASSERT_NE(slot, nullptr);
        c->TableManager()->Locks().ReadLock();
        ASSERT_TRUE(slot->ReadLocked());
        ASSERT_TRUE(slot->DatabaseLockManager().SharedUnlock(slot->ReadByte(), slot->TableRegionStart()));
    }

    std::vector<std::uint8_t> Key(std::int32_t nr) {
        std::vector<std::uint8_t> r(c->RecordSize());
        c->InitRecord(r.data());
        c->SetFieldData(1, r.data(), &nr);
        return r;
    }

    TKXDBCursor* c = nullptr;
};

TEST_F(ReadBracketTest, AnUnlockFailureAtTheEndOfAKeySearchIsAnEngineError) {
    std::vector<std::uint8_t> out(c->RecordSize());
    const std::vector<std::uint8_t> key = Key(7);
    BreakReadLock();
    EXPECT_EQ(ErrorCodeOf([&] { c->Find(false, key.data(), 1, false, 0, out.data()); }), KXDB_READUNLOCK);
    // The cursor goes on working.
    EXPECT_TRUE(c->Find(false, key.data(), 1, false, 0, out.data()));
}

TEST_F(ReadBracketTest, AnUnlockFailureAtTheEndOfALocateIsAnEngineError) {
    std::vector<std::uint8_t> out(c->RecordSize());
    const std::vector<std::uint8_t> key = Key(9);
    const std::uint16_t fields[1] = {1};
    BreakReadLock();
    EXPECT_EQ(ErrorCodeOf([&] { c->Locate(1, fields, key.data(), false, 0, out.data()); }), KXDB_READUNLOCK);
    EXPECT_TRUE(c->Locate(1, fields, key.data(), false, 0, out.data()));
}

}  // namespace cursor_read_bracket_test
}  // namespace

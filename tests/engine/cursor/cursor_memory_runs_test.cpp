// A table of the memory database open exclusively (a statement's result is
// one) whose records lie in the file in key order: a walk in index order
// reads the records of the keys ahead on its leaf together, straight from
// the data file. The records and their order are those of reads through
// the cache, both ways, and a change made through the cursor between two
// steps (also inside the part of the walk read together) is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace cursor_memory_runs_test {

using Buffer = std::vector<std::uint8_t>;

constexpr int kNr = 1;
constexpr int kPad = 2;
constexpr std::int32_t kRows = 600;

std::string PadOf(std::int32_t nr) { return "p" + std::to_string(nr * 7); }

class MemoryRunsTest : public kxtest::CursorFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        kxtest::CursorFixture::SetUp();
        TKXDBCursor::SetMemoryRecordReads(GetParam());
        // A cache of a few records: changed records are written out and
        // let go again.
        engine.SetMaxTableDataBufferSize(8192);
        db = OpenDatabase(session, "Memory", " ");
        CreateTable("Ergebnis", kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Pad", kxftString, 40}}, {},
                                                            {"", {kNr}}));
        // Nr 1..kRows in key order: slot i holds Nr i.
        TKXDBCursor& w = *OpenTableCursor("Ergebnis");
        Buffer r(w.RecordSize());
        for (std::int32_t nr = 1; nr <= kRows; ++nr) {
            w.InitRecord(r.data());
            PutInt(w, r.data(), nr);
            PutStr(w, r.data(), PadOf(nr));
            w.AppendRecord(r.data(), false, true);
        }
        CloseTableCursor(&w);
        cursor_ = TKXDBCursor::Create(*db);
        cursor_->SetTableName("Ergebnis");
        cursor_->SetExclusive(true);
        cursor_->OpenCursor();
        cursor_->SwitchIndex(0);
    }
    void TearDown() override {
        if (cursor_ != nullptr) cursor_->Destroy();
        TKXDBCursor::SetMemoryRecordReads(true);
        kxtest::CursorFixture::TearDown();
    }

    static void PutInt(TKXDBCursor& c, std::uint8_t* r, std::int32_t v) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kNr);
        r[d->Offset] = 1;
        PutLEInt32(r + d->Offset + 1, v);
    }
    static void PutStr(TKXDBCursor& c, std::uint8_t* r, const std::string& s) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kPad);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, s.data(), s.size());
    }
    static std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(kNr)->Offset + 1);
    }
    static std::string Pad(TKXDBCursor& c, const std::uint8_t* r) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kPad);
        const char* text = reinterpret_cast<const char*>(r + d->Offset + 1);
        return std::string(text, strnlen(text, d->PhysicalSize));
    }
    static bool GoToNr(TKXDBCursor& c, std::int32_t nr) {
        Buffer r(c.RecordSize(), 0);
        PutInt(c, r.data(), nr);
        return c.Find(false, r.data(), 1, false, 0, nullptr);
    }
    static void Change(TKXDBCursor& c, std::int32_t nr, const std::string& pad) {
        ASSERT_TRUE(GoToNr(c, nr));
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), true), KXDB_READ_OK);
        PutStr(c, r.data(), pad);
        c.ModifyRecord(r.data(), true, false);
    }
    static void Delete(TKXDBCursor& c, std::int32_t nr) {
        ASSERT_TRUE(GoToNr(c, nr));
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), true), KXDB_READ_OK);
        c.DeleteRecord(r.data(), false);
    }
    // One step; the Nr reached (0 at an end), its Pad checked against pads.
    std::int32_t Step(bool forward, const std::vector<std::string>& pads) {
        Buffer r(cursor_->RecordSize());
        const std::uint16_t code = forward ? cursor_->GetNextRecord(r.data()) : cursor_->GetPriorRecord(r.data());
        if (code != KXDB_READ_OK) return 0;
        const std::int32_t nr = Nr(*cursor_, r.data());
        EXPECT_EQ(Pad(*cursor_, r.data()), pads[static_cast<std::size_t>(nr)]) << nr;
        return nr;
    }

    TKXDBCursor* cursor_ = nullptr;
};

TEST_P(MemoryRunsTest, AWalkBothWaysShowsEveryRecordOnceInKeyOrder) {
    std::vector<std::string> pads(kRows + 1);
    for (std::int32_t nr = 1; nr <= kRows; ++nr) pads[static_cast<std::size_t>(nr)] = PadOf(nr);
    std::vector<std::int32_t> expected(kRows);
    for (std::int32_t i = 0; i < kRows; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        if (forward)
            cursor_->SetToBegin();
        else
            cursor_->SetToEnd();
        std::vector<std::int32_t> seen;
        for (std::int32_t nr = Step(forward, pads); nr != 0 && seen.size() <= kRows; nr = Step(forward, pads))
            seen.push_back(nr);
        if (!forward) std::reverse(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
    }
}

// The walk stands on Nr at; records ahead of it (those of the same leaf
// read together with it, and beyond) are changed and one deleted through
// the cursor, which then goes back to where the walk stood.
TEST_P(MemoryRunsTest, ChangesAheadOfTheWalkThroughTheCursorAreSeen) {
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        std::vector<std::string> pads(kRows + 1);
        for (std::int32_t nr = 1; nr <= kRows; ++nr) pads[static_cast<std::size_t>(nr)] = PadOf(nr);
        const std::int32_t at = forward ? 100 : 500;
        const std::int32_t dir = forward ? 1 : -1;
        if (forward)
            cursor_->SetToBegin();
        else
            cursor_->SetToEnd();
        for (std::int32_t i = 0; i < (forward ? at : kRows - at + 1); ++i) ASSERT_NE(Step(forward, pads), 0);

        std::vector<std::int32_t> expected;
        const std::int32_t deleted = at + 2 * dir;
        for (std::int32_t k = 1; k <= 60; k += 2) {
            const std::int32_t nr = at + k * dir;
            const std::string pad = "neu" + std::to_string(nr);
            Change(*cursor_, nr, pad);
            pads[static_cast<std::size_t>(nr)] = pad;
        }
        Delete(*cursor_, deleted);
        ASSERT_TRUE(GoToNr(*cursor_, at));
        Buffer r(cursor_->RecordSize());
        ASSERT_EQ(cursor_->GetCurRecord(r.data(), false), KXDB_READ_OK);

        for (std::int32_t nr = at + dir; nr >= 1 && nr <= kRows; nr += dir)
            if (nr != deleted) expected.push_back(nr);
        std::vector<std::int32_t> rest;
        for (std::int32_t nr = Step(forward, pads); nr != 0 && rest.size() <= kRows; nr = Step(forward, pads))
            rest.push_back(nr);
        EXPECT_EQ(rest, expected);
        // Put back for the other direction.
        for (std::int32_t k = 1; k <= 60; k += 2) Change(*cursor_, at + k * dir, PadOf(at + k * dir));
        Buffer back(cursor_->RecordSize());
        cursor_->InitRecord(back.data());
        PutInt(*cursor_, back.data(), deleted);
        PutStr(*cursor_, back.data(), PadOf(deleted));
        cursor_->AppendRecord(back.data(), false, true);
    }
}

INSTANTIATE_TEST_SUITE_P(StraightAndThroughTheCache, MemoryRunsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Straight" : "ThroughTheCache");
                         });

}  // namespace cursor_memory_runs_test
}  // namespace

// The three navigators driven alone on a small table (no public move of the
// cursor in between): first, last, steps, ordinal round trips, the empty
// table and tables with deleted slots, each checked against the order the
// mode must give: live record slots, the primary key, the name key (ties by
// RecordID), and the filtered key list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/navigation/index_navigator.h"
#include "engine/cursor/navigation/key_list_navigator.h"
#include "engine/cursor/navigation/record_order_navigator.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {

using Buffer = std::vector<std::uint8_t>;

constexpr std::uint8_t kByName = 1;

enum class Mode { RecordOrder, Primary, Name, KeyList };

const char* ModeName(Mode m) {
    switch (m) {
        case Mode::RecordOrder:
            return "record order";
        case Mode::Primary:
            return "primary index";
        case Mode::Name:
            return "name index";
        case Mode::KeyList:
            return "key list";
    }
    return "?";
}

// One live record: its number, name and physical slot.
struct Row {
    std::int32_t Nr = 0;
    std::string Name;
    std::int32_t Slot = 0;
};

class NavigatorTest : public kxtest::CursorFixture {
protected:
    // A table of its own for each mode: Nr Integer (unique primary), Name
    // String 20 (secondary), index pages of the smallest size so that 60
    // keys fill several leaves.
    static std::string TableOf(Mode mode) { return "Nav" + std::to_string(static_cast<int>(mode)); }
    void MakeTable(Mode mode) {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}},
                                                               {{"NachName", {2}}}, {"", {1}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable(TableOf(mode), def);
    }

    TKXDBCursor& Open(Mode mode) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(TableOf(mode));
        c->OpenCursor();
        return *c;
    }

    static void Put(TKXDBCursor& c, std::uint8_t* r, int f, const void* bytes, std::size_t size) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, bytes, size);
    }

    // n records: Nr 1..n, names running against the numbers with ties
    // (three records share each name); then the slots in deleted are freed.
    std::vector<Row> Fill(TKXDBCursor& c, int n, const std::vector<std::int32_t>& deleted) {
        std::vector<Row> rows;
        for (std::int32_t nr = 1; nr <= n; ++nr) {
            Buffer r(c.RecordSize());
            c.InitRecord(r.data());
            std::uint8_t le[4];
            PutLEInt32(le, nr);
            Put(c, r.data(), 1, le, 4);
            const std::string name = "N" + std::to_string(100 - (nr + 2) / 3);
            Put(c, r.data(), 2, name.data(), name.size());
            c.AppendRecord(r.data(), true, true);
            rows.push_back(Row{nr, name, TKXDBCursor::GetRecordNumber(r.data())});
        }
        c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
        for (std::int32_t slot : deleted) {
            c.SetToRecordNumber(slot);
            c.ReadCurrentRecord(rdNone);
            Buffer r(c.GetCurrentRecord()->Data(), c.GetCurrentRecord()->Data() + c.RecordSize());
            c.DeleteRecord(r.data(), true);
            rows.erase(std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.Slot == slot; }));
        }
        return rows;
    }

    // The record slots in the order the mode must show them.
    static std::vector<std::int32_t> Expected(std::vector<Row> rows, Mode mode) {
        if (mode == Mode::RecordOrder) {
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Slot < b.Slot; });
        } else if (mode == Mode::Primary) {
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Nr < b.Nr; });
        } else {
            // Ties of the name key go by RecordID, here the order of appending.
            std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Name < b.Name; });
        }
        if (mode == Mode::KeyList)
            rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return r.Nr % 3 != 0; }),
                       rows.end());
        std::vector<std::int32_t> out;
        for (const Row& r : rows) out.push_back(r.Slot);
        return out;
    }

    // A fresh cursor in the mode, with the navigator of that mode; with the
    // key list, a filter of every third number (listed: a third of the
    // slots is below the threshold).
    std::unique_ptr<TKXDBNavigator> Prepare(TKXDBCursor& c, Mode mode) {
        switch (mode) {
            case Mode::RecordOrder:
                c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
                return std::make_unique<TKXDBRecordOrderNavigator>(c);
            case Mode::Primary:
                c.SwitchIndex(0);
                return std::make_unique<TKXDBIndexNavigator>(c);
            case Mode::Name:
                c.SwitchIndex(kByName);
                return std::make_unique<TKXDBIndexNavigator>(c);
            case Mode::KeyList: {
                engine.SetTableFilterIndexThreshhold(50);
                c.SwitchIndex(kByName);
                const std::uint32_t h = c.AddFilter(
                    "", nullptr, false, nullptr,
                    [](void*, TKXDBCursor& cursor, std::uint16_t, std::int32_t, const std::uint8_t* record) {
                        return GetLEInt32(record + cursor.CursorFieldDesc(1)->Offset + 1) % 3 == 0;
                    },
                    false, true, false, false);
                c.ActivateFilter(h);
                EXPECT_FALSE(c.KeyList().empty());
                return std::make_unique<TKXDBKeyListNavigator>(c);
            }
        }
        return nullptr;
    }

    // Steps by step from First (Last) to the end; the slots met in order.
    static std::vector<std::int32_t> Walk(TKXDBCursor& c, TKXDBNavigator& nav, bool forward, std::int32_t step = 1) {
        std::vector<std::int32_t> seen;
        if (forward)
            nav.First();
        else
            nav.Last();
        while (!(c.Bof() && c.Eof()) && seen.size() < 1000) {
            seen.push_back(c.GetCurrentRecordNumber());
            nav.Step(forward ? step : -step);
            if (forward ? c.Eof() : c.Bof()) break;
        }
        if (!forward) std::reverse(seen.begin(), seen.end());
        return seen;
    }
};

// Every fourth slot deleted, the first and the last among them.
const std::vector<std::int32_t> kDeleted = {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 60};

TEST_F(NavigatorTest, FirstLastAndSingleStepsFollowTheOrderOfTheMode) {
    for (Mode mode : {Mode::RecordOrder, Mode::Primary, Mode::Name, Mode::KeyList}) {
        SCOPED_TRACE(ModeName(mode));
        MakeTable(mode);
        TKXDBCursor& writer = Open(mode);
        const std::vector<Row> rows = Fill(writer, 60, kDeleted);
        TKXDBCursor& c = Open(mode);
        auto nav = Prepare(c, mode);
        const std::vector<std::int32_t> expected = Expected(rows, mode);
        ASSERT_FALSE(expected.empty());

        nav->First();
        EXPECT_FALSE(c.Bof() || c.Eof());
        EXPECT_EQ(c.GetCurrentRecordNumber(), expected.front());
        nav->Last();
        EXPECT_FALSE(c.Bof() || c.Eof());
        EXPECT_EQ(c.GetCurrentRecordNumber(), expected.back());

        EXPECT_EQ(Walk(c, *nav, true), expected);
        EXPECT_EQ(Walk(c, *nav, false), expected);

        // A step past either end stays on the last (first) record with its
        // flag set.
        nav->Last();
        nav->Step(1);
        EXPECT_TRUE(c.Eof());
        EXPECT_FALSE(c.Bof());
        EXPECT_EQ(c.GetCurrentRecordNumber(), expected.back());
        nav->First();
        nav->Step(-1);
        EXPECT_TRUE(c.Bof());
        EXPECT_FALSE(c.Eof());
        EXPECT_EQ(c.GetCurrentRecordNumber(), expected.front());
    }
}

TEST_F(NavigatorTest, StepsByNReachTheNthRecordOrStopAtTheEnd) {
    for (Mode mode : {Mode::RecordOrder, Mode::Primary, Mode::Name, Mode::KeyList}) {
        SCOPED_TRACE(ModeName(mode));
        MakeTable(mode);
        TKXDBCursor& writer = Open(mode);
        const std::vector<Row> rows = Fill(writer, 60, kDeleted);
        TKXDBCursor& c = Open(mode);
        auto nav = Prepare(c, mode);
        const std::vector<std::int32_t> expected = Expected(rows, mode);
        const auto count = static_cast<std::int32_t>(expected.size());
        for (std::int32_t n : {2, 3, 7, count - 1, count, count + 5}) {
            SCOPED_TRACE(n);
            // From the first record forward by n; back by n from the last.
            nav->First();
            nav->Step(n);
            const std::int32_t forward = std::min(n, count - 1);
            EXPECT_EQ(c.GetCurrentRecordNumber(), expected[static_cast<std::size_t>(forward)]);
            EXPECT_EQ(c.Eof(), n > count - 1);
            nav->Last();
            nav->Step(-n);
            const std::int32_t back = std::max(count - 1 - n, 0);
            EXPECT_EQ(c.GetCurrentRecordNumber(), expected[static_cast<std::size_t>(back)]);
            EXPECT_EQ(c.Bof(), n > count - 1);
        }
    }
}

TEST_F(NavigatorTest, OrdinalsRoundTripThroughTheRecordNumbers) {
    for (Mode mode : {Mode::RecordOrder, Mode::Primary, Mode::Name, Mode::KeyList}) {
        SCOPED_TRACE(ModeName(mode));
        MakeTable(mode);
        TKXDBCursor& writer = Open(mode);
        const std::vector<Row> rows = Fill(writer, 60, kDeleted);
        TKXDBCursor& c = Open(mode);
        auto nav = Prepare(c, mode);
        const std::vector<std::int32_t> expected = Expected(rows, mode);
        // The logical number each record shows when the walk stands on it.
        std::map<std::int32_t, std::int32_t> recNoOf;
        nav->First();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(c.GetCurrentRecordNumber(), expected[i]);
            recNoOf[expected[i]] = mode == Mode::RecordOrder ? static_cast<std::int32_t>(i) + 1 : c.GetRecNo();
            nav->Step(1);
        }
        for (const auto& [slot, recNo] : recNoOf) {
            SCOPED_TRACE(recNo);
            nav->GotoOrdinal(recNo);
            EXPECT_EQ(c.GetCurrentRecordNumber(), slot);
            EXPECT_FALSE(c.Bof() || c.Eof());
        }
        // Beyond the last ordinal: on the last record with Eof.
        nav->GotoOrdinal(static_cast<std::int32_t>(rows.size()) + 10);
        if (mode != Mode::KeyList) {
            EXPECT_TRUE(c.Eof());
            EXPECT_EQ(c.GetCurrentRecordNumber(), expected.back());
        }
    }
}

TEST_F(NavigatorTest, RepositionFindsTheRecordAgainOrTheNextOneAfterItWasDeleted) {
    for (Mode mode : {Mode::RecordOrder, Mode::Primary, Mode::Name}) {
        SCOPED_TRACE(ModeName(mode));
        MakeTable(mode);
        TKXDBCursor& writer = Open(mode);
        const std::vector<Row> rows = Fill(writer, 60, kDeleted);
        TKXDBCursor& c = Open(mode);
        auto nav = Prepare(c, mode);
        const std::vector<std::int32_t> expected = Expected(rows, mode);
        nav->GotoOrdinal(1);
        nav->Step(10);
        c.ReadCurrentRecord(rdNone);
        ASSERT_EQ(c.GetCurrentRecordNumber(), expected[10]);
        // Unchanged table: the same record.
        nav->Reposition(false);
        EXPECT_EQ(c.GetCurrentRecordNumber(), expected[10]);
        // The record is deleted by the other cursor: the next one in the
        // mode's order (record order takes the next slot from the visible
        // records once the record test took the deleted one out).
        writer.SetToRecordNumber(expected[10]);
        writer.ReadCurrentRecord(rdNone);
        Buffer r(writer.GetCurrentRecord()->Data(), writer.GetCurrentRecord()->Data() + writer.RecordSize());
        writer.DeleteRecord(r.data(), true);
        if (mode == Mode::RecordOrder) c.VisibleRecords().ClearBit(static_cast<std::uint32_t>(expected[10]));
        nav->Reposition(false);
        EXPECT_EQ(c.GetCurrentRecordNumber(), expected[11]);
        EXPECT_FALSE(c.Bof() && c.Eof());
        // Standing at both ends before: onto the first record with Bof.
        c.SetEmpty();
        nav->Reposition(true);
        EXPECT_TRUE(c.Bof());
        EXPECT_FALSE(c.Eof());
        EXPECT_EQ(c.GetCurrentRecordNumber(), expected[0]);
    }
}

TEST_F(NavigatorTest, OnAnEmptyTableEveryMoveStandsAtBothEnds) {
    for (Mode mode : {Mode::RecordOrder, Mode::Primary, Mode::Name}) {
        SCOPED_TRACE(ModeName(mode));
        MakeTable(mode);
        TKXDBCursor& c = Open(mode);
        auto nav = Prepare(c, mode);
        auto atBothEnds = [&] { return c.Bof() && c.Eof() && c.GetCurrentRecordNumber() == 0; };
        nav->Step(1);
        EXPECT_TRUE(atBothEnds());
        nav->Step(-3);
        EXPECT_TRUE(atBothEnds());
        nav->GotoOrdinal(1);
        EXPECT_TRUE(atBothEnds());
        nav->Reposition(true);
        EXPECT_TRUE(atBothEnds());
        nav->Reposition(false);
        EXPECT_TRUE(atBothEnds());
    }
}

TEST_F(NavigatorTest, TheRecordTestOfTheModeDropsAFailingRecordFromTheVisibleRecords) {
    MakeTable(Mode::RecordOrder);
    TKXDBCursor& writer = Open(Mode::RecordOrder);
    const std::vector<Row> rows = Fill(writer, 20, {});
    TKXDBCursor& c = Open(Mode::RecordOrder);
    auto nav = Prepare(c, Mode::RecordOrder);
    nav->First();
    c.ReadCurrentRecord(rdNone);
    EXPECT_TRUE(nav->CurrentRecordPasses());
    // Deleted by the other cursor: fails in record-number order and leaves
    // the visible records when taken out.
    const std::int32_t slot = c.GetCurrentRecordNumber();
    writer.SetToRecordNumber(slot);
    writer.ReadCurrentRecord(rdNone);
    Buffer r(writer.GetCurrentRecord()->Data(), writer.GetCurrentRecord()->Data() + writer.RecordSize());
    writer.DeleteRecord(r.data(), true);
    c.ReadCurrentRecord(rdNone);
    EXPECT_FALSE(nav->CurrentRecordPasses());
    nav->TakeOutCurrent(false);
    EXPECT_FALSE(c.VisibleRecords().GetBit(static_cast<std::uint32_t>(slot)));
    nav->First();
    EXPECT_EQ(c.GetCurrentRecordNumber(), Expected(rows, Mode::RecordOrder)[1]);
}

}  // namespace

namespace keylistseat {

// A filtered cursor walking its key list by the public moves while another
// cursor of the session splits the index pages under it (records sorting
// before the walk's entries) and deletes a listed record ahead of it: the
// walk meets every listed record once, in key order, whether a move onto
// the entry it stands on keeps its place or searches the index again.
TEST_F(NavigatorTest, AKeyListWalkKeepsItsOrderWhileAnotherCursorChangesTheIndex) {
    std::vector<std::vector<std::int32_t>> walks;
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "seat kept" : "index searched");
        const bool saved = TKXDBCursor::KeyListSeatKeptByDefault();
        TKXDBCursor::SetKeyListSeatKeptByDefault(kept);
        struct Restore {
            bool on;
            ~Restore() { TKXDBCursor::SetKeyListSeatKeptByDefault(on); }
        } restore{saved};
        const std::string table = kept ? "SeatKept" : "SeatSearched";
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}},
                                                               {{"NachName", {2}}}, {"", {1}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable(table, def);
        TKXDBCursor& writer = *OpenTableCursor(table);
        const std::vector<Row> rows = Fill(writer, 60, kDeleted);
        std::vector<std::int32_t> expected = Expected(rows, Mode::KeyList);
        TKXDBCursor& c = *OpenTableCursor(table);
        Prepare(c, Mode::KeyList);
        Buffer r(c.RecordSize());
        std::vector<std::int32_t> seen;
        auto next = [&] {
            if (c.GetNextRecord(r.data()) != 0) return false;
            seen.push_back(TKXDBCursor::GetRecordNumber(r.data()));
            return true;
        };
        c.SetToBegin();
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(next());
        // Names before every listed one, numbers the filter refuses: the
        // keys move to other pages and ordinals, the listed records stay.
        auto addBefore = [&](int first, int count) {
            for (int i = first; i < first + count; ++i) {
                Buffer w(writer.RecordSize());
                writer.InitRecord(w.data());
                std::uint8_t le[4];
                PutLEInt32(le, 1000 + 3 * i + 1);
                Put(writer, w.data(), 1, le, 4);
                const std::string name = "M" + std::to_string(100 + i);
                Put(writer, w.data(), 2, name.data(), name.size());
                writer.AppendRecord(w.data(), true, true);
            }
        };
        addBefore(0, 40);
        ASSERT_TRUE(next());
        // A listed record ahead of the walk goes.
        const std::int32_t gone = expected[8];
        writer.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
        writer.SetToRecordNumber(gone);
        writer.ReadCurrentRecord(rdNone);
        Buffer d(writer.GetCurrentRecord()->Data(), writer.GetCurrentRecord()->Data() + writer.RecordSize());
        writer.DeleteRecord(d.data(), true);
        expected.erase(std::find(expected.begin(), expected.end(), gone));
        while (next()) {
        }
        EXPECT_EQ(seen, expected);
        // Standing on the last entry while more keys come before it: the
        // cursor finds it again at its new ordinal.
        const std::int32_t last = c.GetCurrentRecordNumber();
        const std::int32_t ordinal = c.Position();
        addBefore(40, 40);
        c.Refresh();
        EXPECT_EQ(c.GetCurrentRecordNumber(), last);
        EXPECT_EQ(c.Position(), ordinal + 40);
        // Back from behind the end: the last listed records in reverse.
        std::vector<std::int32_t> back;
        for (int i = 0; i < 3 && c.GetPriorRecord(r.data()) == 0; ++i)
            back.push_back(TKXDBCursor::GetRecordNumber(r.data()));
        ASSERT_EQ(back.size(), 3u);
        EXPECT_EQ(back, std::vector<std::int32_t>(expected.rbegin(), expected.rbegin() + 3));
        walks.push_back(seen);
    }
    EXPECT_EQ(walks[0], walks[1]);
}

}  // namespace keylistseat

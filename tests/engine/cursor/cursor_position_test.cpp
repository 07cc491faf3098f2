// Positioning: first and last record, moves by n, logical record numbers,
// physical record numbers and repositioning, in index order (with ranges)
// and in record-number order, where deleted record slots are never visible.
// The moves are checked against a model of the table's live records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetInt;
using kxtest::SetStr;

namespace {
namespace cursor_position_test {

using Buffer = std::vector<std::uint8_t>;

// One live record of the model: key values and where it lives.
struct Live {
    std::int32_t Nr = 0;
    std::string Name;
    std::int32_t RecordID = 0;
    std::int32_t Slot = 0;
};

class CursorPositionTest : public kxtest::CursorFixture {
protected:
    // "Schueler": Nr Integer (unique primary), Name String 30 (secondary,
    // not unique), small index pages so that larger tables get trees of
    // several levels.
    void MakeTable(const std::string& name = "Schueler") {
        TKXDBTableDefinition def =
            kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 30}}, {{"NachName", {2}}},
                                        {"", {1}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable(name, def);
    }

    TKXDBCursor* Open(TKXDBDatabaseManager* database = nullptr, bool recordOrder = false) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName("Schueler");
        c->SetRecordOrderOnly(recordOrder);
        c->OpenCursor();
        return c;
    }

    static std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(1)->Offset + 1);
    }
    static const std::uint8_t* Current(TKXDBCursor& c) { return c.GetCurrentRecord()->Data(); }

    static Live Add(TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        SetInt(c, r.data(), 1, nr);
        SetStr(c, r.data(), 2, name);
        c.AppendRecord(r.data(), true, true);
        return Live{nr, name, TKXDBCursor::GetRecordID(r.data()), TKXDBCursor::GetRecordNumber(r.data())};
    }

    // Deletes physical record slot through a record-number-order cursor.
    static void DeleteSlot(TKXDBCursor& c, std::int32_t slot) {
        const std::uint8_t before = c.ActiveIndex();
        c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
        c.SetToRecordNumber(slot);
        c.ReadCurrentRecord(rdNone);
        ASSERT_EQ(c.GetCurrentRecordNumber(), slot);
        Buffer r(Current(c), Current(c) + c.RecordSize());
        c.DeleteRecord(r.data(), true);
        c.SwitchIndex(before);
    }

    // A table of n records with random names, a third of them deleted again
    // (their slots stay free). Returns the live records.
    std::vector<Live> RandomTable(TKXDBCursor& c, int n, std::mt19937& rng) {
        std::vector<Live> all;
        std::vector<std::int32_t> nrs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) nrs[static_cast<std::size_t>(i)] = i * 7 + 3;
        std::shuffle(nrs.begin(), nrs.end(), rng);
        for (int i = 0; i < n; ++i) {
            // Few distinct names: many ties ordered by RecordID.
            std::string name(1 + rng() % 3, 'A');
            for (char& ch : name) ch = static_cast<char>('A' + rng() % 4);
            all.push_back(Add(c, nrs[static_cast<std::size_t>(i)], name));
        }
        std::vector<Live> live;
        for (const Live& l : all) {
            if (rng() % 3 == 0)
                DeleteSlot(c, l.Slot);
            else
                live.push_back(l);
        }
        return live;
    }

    static std::vector<std::int32_t> WalkForward(TKXDBCursor& c) {
        std::vector<std::int32_t> seen;
        Buffer r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK && seen.size() < 10000)
            seen.push_back(TKXDBCursor::GetRecordNumber(r.data()));
        return seen;
    }
    static std::vector<std::int32_t> WalkBackward(TKXDBCursor& c) {
        std::vector<std::int32_t> seen;
        Buffer r(c.RecordSize());
        c.SetToEnd();
        while (c.GetPriorRecord(r.data()) == KXDB_READ_OK && seen.size() < 10000)
            seen.push_back(TKXDBCursor::GetRecordNumber(r.data()));
        std::reverse(seen.begin(), seen.end());
        return seen;
    }
    static std::vector<std::int32_t> Slots(const std::vector<Live>& model) {
        std::vector<std::int32_t> out;
        for (const Live& l : model) out.push_back(l.Slot);
        return out;
    }
};

// ---- moves against the model --------------------------------------------------------

// Order of a navigation case: record-number order, the unique primary index
// on Nr, the non-unique index on Name (ties by RecordID).
enum class Order { RecordNumber, Primary, Name };

class CursorPositionModelTest : public CursorPositionTest, public ::testing::WithParamInterface<Order> {};

TEST_P(CursorPositionModelTest, MovesAndRecordNumbersMatchTheModel) {
    const Order order = GetParam();
    MakeTable();
    TKXDBCursor* c = Open();
    std::mt19937 rng(4711 + static_cast<unsigned>(order));
    std::vector<Live> model = RandomTable(*c, 400, rng);
    ASSERT_GT(model.size(), 200u);
    // A fresh cursor: its visible records come from the table alone.
    c = Open();

    switch (order) {
        case Order::RecordNumber:
            std::sort(model.begin(), model.end(), [](const Live& a, const Live& b) { return a.Slot < b.Slot; });
            c->SwitchIndex(KXDB_RECORD_ORDER_INDEX);
            break;
        case Order::Primary:
            std::sort(model.begin(), model.end(), [](const Live& a, const Live& b) { return a.Nr < b.Nr; });
            c->SwitchIndex(0);
            break;
        case Order::Name:
            std::sort(model.begin(), model.end(), [](const Live& a, const Live& b) {
                return std::tie(a.Name, a.Slot) < std::tie(b.Name, b.Slot);
            });
            c->SwitchIndex(1);
            break;
    }
    const bool indexOrder = order != Order::RecordNumber;
    const auto last = static_cast<std::int32_t>(model.size()) - 1;
    if (indexOrder) {
        ASSERT_GE(c->TableManager()->GetIndexPageCount(), 8u) << "the tree should have several levels";
    }

    // Random moves from the beginning.
    c->SetToBegin();
    std::int32_t i = 0;
    for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(rng() % 10);
        std::int32_t n = 0;
        bool bofExpected = false;
        bool eofExpected = false;
        if (what == 0 && indexOrder) {
            // A logical record number, sometimes outside.
            n = static_cast<std::int32_t>(rng() % (model.size() + 4)) - 2;
            const bool hit = c->SetToRecNo(n);
            EXPECT_EQ(hit, n >= 1 && n <= last + 1) << "SetToRecNo " << n;
            i = std::clamp(n - 1, 0, last);
            bofExpected = n < 1;
            eofExpected = n > last + 1;
        } else {
            n = static_cast<std::int32_t>(rng() % 61) - 30;
            if (what == 1) n = (n < 0 ? -1 : 1) * static_cast<std::int32_t>(model.size() + 5);
            const std::int32_t target = i + n;
            const bool wasBof = c->Bof();
            const bool wasEof = c->Eof();
            c->MoveBy(n);
            c->ReadCurrentRecord(n >= 0 ? rdForward : rdBackward);
            i = std::clamp(target, 0, last);
            bofExpected = target < 0;
            eofExpected = target > last;
            if (!indexOrder && n != 0 && target >= 0 && target <= last) {
                // A complete move in record-number order keeps the flags.
                bofExpected = wasBof;
                eofExpected = wasEof;
            }
            if (n == 0) {
                bofExpected = wasBof;
                eofExpected = wasEof;
            }
        }
        const Live& want = model[static_cast<std::size_t>(i)];
        ASSERT_EQ(c->GetCurrentRecordNumber(), want.Slot) << "step " << step << " move " << n;
        EXPECT_EQ(TKXDBCursor::GetRecordStatus(Current(*c)), KXDB_RECORD_LIVE);
        EXPECT_EQ(Nr(*c, Current(*c)), want.Nr);
        EXPECT_EQ(c->Bof(), bofExpected) << "step " << step << " move " << n;
        EXPECT_EQ(c->Eof(), eofExpected) << "step " << step << " move " << n;
        if (indexOrder) {
            EXPECT_EQ(c->Position(), i + 1);
        } else {
            EXPECT_EQ(c->Position(), 0);
        }
    }

    // Complete walks visit exactly the live records, in order.
    EXPECT_EQ(WalkForward(*c), Slots(model));
    EXPECT_EQ(WalkBackward(*c), Slots(model));
}

INSTANTIATE_TEST_SUITE_P(Orders, CursorPositionModelTest,
                         ::testing::Values(Order::RecordNumber, Order::Primary, Order::Name),
                         [](const ::testing::TestParamInfo<Order>& info) {
                             switch (info.param) {
                                 case Order::RecordNumber:
                                     return std::string("RecordNumberOrder");
                                 case Order::Primary:
                                     return std::string("UniquePrimary");
                                 default:
                                     return std::string("NonUniqueName");
                             }
                         });

// ---- ends -----------------------------------------------------------------------------

TEST_F(CursorPositionTest, EmptyTableStandsAtBothEndsInBothOrders) {
    MakeTable();
    for (bool recordOrder : {false, true}) {
        TKXDBCursor* c = Open(nullptr, recordOrder);
        c->SetToBegin();
        EXPECT_TRUE(c->Bof() && c->Eof());
        c->SetToEnd();
        EXPECT_TRUE(c->Bof() && c->Eof());
        c->MoveBy(3);
        EXPECT_TRUE(c->Bof() && c->Eof());
        EXPECT_EQ(c->GetCurrentRecordNumber(), 0);
        EXPECT_FALSE(c->SetToRecNo(1));
        Buffer r(c->RecordSize());
        EXPECT_EQ(c->GetNextRecord(r.data()), KXDB_EOF);
        EXPECT_EQ(c->GetPriorRecord(r.data()), KXDB_BOF);
        c->Destroy();
    }
}

TEST_F(CursorPositionTest, EndsStopOnTheFirstAndLastRecordWithTheirFlag) {
    MakeTable();
    TKXDBCursor* c = Open();
    for (int nr : {10, 20, 30, 40}) Add(*c, nr, "N");
    c->SwitchIndex(0);
    c->SetToBegin();
    EXPECT_TRUE(c->Bof());
    EXPECT_FALSE(c->Eof());
    EXPECT_EQ(Nr(*c, Current(*c)), 10);
    c->MoveBy(1);
    EXPECT_EQ(c->GetRecNo(), 2);
    // Five forward with two records after the current one: the last, Eof.
    c->MoveBy(5);
    c->ReadCurrentRecord(rdForward);
    EXPECT_EQ(Nr(*c, Current(*c)), 40);
    EXPECT_TRUE(c->Eof());
    EXPECT_FALSE(c->Bof());
    c->SetToEnd();
    EXPECT_TRUE(c->Eof());
    EXPECT_EQ(Nr(*c, Current(*c)), 40);
    c->MoveToFirst();
    c->MoveBy(-1);
    c->ReadCurrentRecord(rdBackward);
    EXPECT_EQ(Nr(*c, Current(*c)), 10);
    EXPECT_TRUE(c->Bof());
}

// ---- ranges ---------------------------------------------------------------------------

TEST_F(CursorPositionTest, MovesStayInsideTheRange) {
    MakeTable();
    TKXDBCursor* c = Open();
    for (int nr = 1; nr <= 200; ++nr) Add(*c, nr, "R" + std::to_string(nr % 10));
    c->SwitchIndex(0);
    Buffer lo(c->RecordSize());
    Buffer hi(c->RecordSize());
    SetInt(*c, lo.data(), 1, 50);
    SetInt(*c, hi.data(), 1, 149);
    c->SetRange(false, lo.data(), 0, hi.data(), 0);

    c->SetToBegin();
    EXPECT_EQ(Nr(*c, Current(*c)), 50);
    EXPECT_EQ(c->Position(), 50);
    c->MoveBy(-1);
    c->ReadCurrentRecord(rdBackward);
    EXPECT_EQ(Nr(*c, Current(*c)), 50) << "the key below the range is not reached";
    EXPECT_TRUE(c->Bof());

    c->SetToEnd();
    EXPECT_EQ(Nr(*c, Current(*c)), 149);
    c->MoveBy(1);
    c->ReadCurrentRecord(rdForward);
    EXPECT_EQ(Nr(*c, Current(*c)), 149) << "the index holds further keys, the range not";
    EXPECT_TRUE(c->Eof());
    c->MoveBy(-1000);
    c->ReadCurrentRecord(rdBackward);
    EXPECT_EQ(Nr(*c, Current(*c)), 50);
    EXPECT_TRUE(c->Bof());

    // Logical numbers count from the range's first key.
    struct Case {
        std::int32_t N;
        bool Hit;
        std::int32_t Nr;
    };
    for (const Case& k : {Case{1, true, 50}, Case{37, true, 86}, Case{100, true, 149}, Case{0, false, 50},
                          Case{101, false, 149}}) {
        EXPECT_EQ(c->SetToRecNo(k.N), k.Hit) << k.N;
        EXPECT_EQ(Nr(*c, Current(*c)), k.Nr) << k.N;
    }
    EXPECT_EQ(WalkForward(*c).size(), 100u);
    EXPECT_EQ(WalkBackward(*c).size(), 100u);
}

TEST_F(CursorPositionTest, EmptyOrReversedRangeLeavesTheCursorAtBothEnds) {
    MakeTable();
    TKXDBCursor* c = Open();
    for (int nr : {10, 20, 30}) Add(*c, nr, "N");
    c->SwitchIndex(0);
    Buffer lo(c->RecordSize());
    Buffer hi(c->RecordSize());
    for (auto [a, b] : {std::pair{11, 19}, std::pair{30, 10}}) {
        SetInt(*c, lo.data(), 1, a);
        SetInt(*c, hi.data(), 1, b);
        c->SetRange(false, lo.data(), 0, hi.data(), 0);
        c->SetToBegin();
        EXPECT_TRUE(c->Bof() && c->Eof()) << a << ".." << b;
        c->MoveBy(1);
        EXPECT_TRUE(c->Bof() && c->Eof());
        EXPECT_FALSE(c->SetToRecNo(1));
        c->ResetRange();
    }
    EXPECT_EQ(WalkForward(*c).size(), 3u);
}

// ---- record-number order: deleted slots are never visible -------------------------------

TEST_F(CursorPositionTest, DeletedSlotsAreNeverVisibleInRecordNumberOrder) {
    MakeTable();
    TKXDBCursor* c = Open(nullptr, true);
    std::vector<Live> added;
    for (int nr = 1; nr <= 8; ++nr) added.push_back(Add(*c, nr, "N"));
    // First, last and two neighbours in the middle.
    for (int slot : {1, 4, 5, 8}) DeleteSlot(*c, slot);
    const std::vector<std::int32_t> live{2, 3, 6, 7};

    // A fresh cursor and the one that deleted see the same.
    TKXDBCursor* fresh = Open(nullptr, true);
    EXPECT_EQ(fresh->GetRecordCount(), 4);
    EXPECT_EQ(fresh->VisibleRecords().Count(), 4u);
    for (TKXDBCursor* x : {fresh, c}) {
        x->MoveToFirst();
        EXPECT_EQ(x->GetCurrentRecordNumber(), 2);
        x->MoveToLast();
        EXPECT_EQ(x->GetCurrentRecordNumber(), 7);
        // A physical number on a deleted slot: the next live one, else the
        // prior one.
        for (auto [asked, got] : {std::pair{4, 6}, std::pair{5, 6}, std::pair{8, 7}, std::pair{-3, 2},
                                  std::pair{99, 7}}) {
            x->SetToRecordNumber(asked);
            EXPECT_EQ(x->GetCurrentRecordNumber(), got) << asked;
        }
        EXPECT_EQ(WalkForward(*x), live);
        EXPECT_EQ(WalkBackward(*x), live);
    }
    // SetToRecordNumber belongs to record-number order.
    fresh->SwitchIndex(0);
    EXPECT_EQ(ErrorCodeOf([&] { fresh->SetToRecordNumber(2); }), KXDB_OUTOFRANGE);
}

TEST_F(CursorPositionTest, RecordDeletedByAnotherSessionDisappearsFromRecordNumberOrder) {
    MakeTable();
    TKXDBCursor* a = Open(nullptr, true);
    for (int nr = 1; nr <= 5; ++nr) Add(*a, nr, "N");
    a->SetToBegin();
    a->MoveBy(2);  // on slot 3
    a->ReadCurrentRecord(rdNone);
    ASSERT_EQ(a->GetCurrentRecordNumber(), 3);

    TKXDBCursor* b = Open(OpenSecondSession(), true);
    DeleteSlot(*b, 3);
    DeleteSlot(*b, 4);

    // The change is seen at the next access: on the next live record.
    a->Refresh();
    EXPECT_EQ(a->GetCurrentRecordNumber(), 5);
    EXPECT_EQ(WalkForward(*a), (std::vector<std::int32_t>{1, 2, 5}));
}

TEST_F(CursorPositionTest, StaleVisibleSlotIsSkippedByTheRecordTest) {
    // The visible set still holds a slot that was deleted behind the
    // cursor's back: landing on it moves on and drops it from the set.
    MakeTable();
    TKXDBCursor* c = Open(nullptr, true);
    for (int nr = 1; nr <= 4; ++nr) Add(*c, nr, "N");
    DeleteSlot(*c, 2);
    c->VisibleRecords().SetBit(2);
    c->SetToBegin();
    c->MoveBy(1);
    c->ReadCurrentRecord(rdForward);
    c->SkipToVisible(rdForward);
    EXPECT_EQ(c->GetCurrentRecordNumber(), 3);
    EXPECT_FALSE(c->VisibleRecords().GetBit(2));
}

TEST_F(CursorPositionTest, HiddenRecordsAreSteppedOverInRecordNumberOrder) {
    MakeTable();
    TKXDBCursor* c = Open(nullptr, true);
    for (int nr = 1; nr <= 9; ++nr) Add(*c, nr, "N");
    // Hide every second record: 1, 3, 5, 7, 9 stay visible.
    for (std::uint32_t n = 2; n <= 8; n += 2) c->VisibleRecords().ClearBit(n);
    c->SetToBegin();
    c->MoveBy(2);
    EXPECT_EQ(c->GetCurrentRecordNumber(), 5);
    c->MoveBy(-1);
    EXPECT_EQ(c->GetCurrentRecordNumber(), 3);
    c->MoveBy(10);
    EXPECT_EQ(c->GetCurrentRecordNumber(), 9);
    EXPECT_TRUE(c->Eof());
}

// ---- repositioning ----------------------------------------------------------------------

TEST_F(CursorPositionTest, RepositionAfterAnotherSessionDeletesTheRecordFindsTheNextKey) {
    MakeTable();
    TKXDBCursor* a = Open();
    for (int nr : {10, 20, 30, 40}) Add(*a, nr, "N");
    a->SwitchIndex(0);
    ASSERT_TRUE(a->SetToRecNo(2));
    ASSERT_EQ(Nr(*a, Current(*a)), 20);

    TKXDBCursor* b = Open(OpenSecondSession());
    b->SwitchIndex(0);
    ASSERT_TRUE(b->SetToRecNo(2));
    Buffer r(Current(*b), Current(*b) + b->RecordSize());
    b->DeleteRecord(r.data(), true);

    a->Refresh();
    EXPECT_EQ(Nr(*a, Current(*a)), 30);
    EXPECT_EQ(a->GetRecNo(), 2);
    EXPECT_FALSE(a->Bof() || a->Eof());
    // The cursor at its end stays there when the last record goes.
    a->SetToEnd();
    ASSERT_TRUE(b->SetToRecNo(3));
    Buffer last(Current(*b), Current(*b) + b->RecordSize());
    b->DeleteRecord(last.data(), true);
    a->Refresh();
    EXPECT_EQ(Nr(*a, Current(*a)), 30);
    EXPECT_TRUE(a->Eof());
}

TEST_F(CursorPositionTest, RepositionAfterRecordsAppearStandsBeforeTheFirst) {
    MakeTable();
    TKXDBCursor* a = Open();
    a->SwitchIndex(0);
    a->SetToBegin();
    ASSERT_TRUE(a->Bof() && a->Eof());
    TKXDBCursor* b = Open(OpenSecondSession());
    Add(*b, 7, "N");
    Add(*b, 3, "N");
    a->Refresh();
    Buffer r(a->RecordSize());
    ASSERT_EQ(a->GetNextRecord(r.data()), KXDB_READ_OK);
    EXPECT_EQ(Nr(*a, r.data()), 3) << "no record is skipped";
}

// ---- read-ahead ---------------------------------------------------------------------------

TEST_F(CursorPositionTest, ReadAheadFollowsPhysicallyConsecutiveRecords) {
    MakeTable();
    TKXDBCursor* c = Open();
    // Nr rises with the slot; Name order runs against it.
    for (int nr = 1; nr <= 12; ++nr) Add(*c, nr, std::string(1, static_cast<char>('Z' - nr)));
    c->SwitchIndex(0);
    c->SetToBegin();
    EXPECT_EQ(c->GetReadAheadCount(8, rdForward), 8);
    EXPECT_EQ(c->GetReadAheadCount(8, rdBackward), 1);
    c->SwitchIndex(1);
    c->SetToBegin();
    EXPECT_EQ(c->GetReadAheadCount(8, rdForward), 1) << "index order runs backwards physically";

    // Record-number order: runs of visible records, small gaps crossed.
    c->SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    c->SetToBegin();
    c->VisibleRecords().ClearBit(3);  // a gap of 1 within 8 / 4
    EXPECT_EQ(c->GetReadAheadCount(8, rdForward), 8);
    for (std::uint32_t n = 3; n <= 6; ++n) c->VisibleRecords().ClearBit(n);  // a gap of 4
    EXPECT_EQ(c->GetReadAheadCount(8, rdForward), 2);
    // A sparse filter: gaps within the limit are crossed only while at
    // least half of the records read are visible ones.
    struct Sparse {
        const char* Name;
        std::uint32_t Step;
        std::int32_t Run;
    };
    for (const Sparse& k : {Sparse{"every second record", 2, 11}, Sparse{"every third record", 3, 4},
                            Sparse{"every fourth record", 4, 1}}) {
        SCOPED_TRACE(k.Name);
        for (std::uint32_t n = 1; n <= 12; ++n) {
            if ((n - 1) % k.Step == 0)
                c->VisibleRecords().SetBit(n);
            else
                c->VisibleRecords().ClearBit(n);
        }
        c->SetToBegin();
        EXPECT_EQ(c->GetReadAheadCount(16, rdForward), k.Run);
    }
    const std::int32_t calls = c->ReadAheadCalls();
    c->GetReadAheadCount(4, rdNone);
    EXPECT_EQ(c->ReadAheadCalls(), calls + 1);
}

// A key search is mostly a single lookup: the record found is read alone.
// A walk from there still finds the records that follow.
TEST_F(CursorPositionTest, SearchReadsTheFoundRecordWithoutReadAhead) {
    MakeTable();
    // Written by another session: this one has none of them cached.
    TKXDBCursor* c = Open();
    TKXDBCursor* writer = Open(OpenSecondSession());
    for (int nr = 1; nr <= 40; ++nr) Add(*writer, nr, "N");
    c->Refresh();
    c->SwitchIndex(0);
    Buffer key(c->RecordSize());
    c->InitRecord(key.data());
    SetInt(*c, key.data(), 1, 10);
    Buffer found(c->RecordSize());
    const std::int32_t before = c->ReadAheadCalls();
    ASSERT_TRUE(c->Find(false, key.data(), 1, false, 0, found.data()));
    EXPECT_EQ(Nr(*c, found.data()), 10);
    EXPECT_EQ(c->ReadAheadCalls(), before) << "the record found is read without read-ahead";

    Buffer r(c->RecordSize());
    for (int nr = 11; nr <= 20; ++nr) {
        ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(*c, r.data()), nr);
    }
}

// A search landing a few records behind the search before reads ahead, so
// that a program going through the table by key (changing every few
// records) finds the records of its next searches cached; a search anywhere
// else reads its record alone.
TEST_F(CursorPositionTest, ASearchJustBehindTheOneBeforeReadsAhead) {
    MakeTable();
    TKXDBCursor* writer = OpenTableCursor("Schueler");
    for (int nr = 1; nr <= 100; ++nr) Add(*writer, nr, "N");
    struct Case {
        const char* Name;
        std::int32_t First;
        std::int32_t Second;
        bool ReadsAhead;
    };
    const Case cases[] = {
        {"right behind", 10, 11, true},
        {"a few records further on", 10, 14, true},
        {"far further on", 10, 60, false},
        {"before the search before", 60, 50, false},
    };
    std::int32_t added = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // Another session writes after this cursor opened: the change
        // empties its cache, none of the records is cached.
        TKXDBCursor& c = *OpenTableCursor("Schueler", OpenSecondSession());
        Add(*writer, ++added, "N");
        c.Refresh();
        c.SwitchIndex(0);
        Buffer key(c.RecordSize());
        Buffer found(c.RecordSize());
        const auto find = [&](std::int32_t nr) {
            c.InitRecord(key.data());
            SetInt(c, key.data(), 1, nr);
            ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, found.data()));
            EXPECT_EQ(Nr(c, found.data()), nr);
        };
        find(k.First);
        const std::int32_t before = c.ReadAheadCalls();
        find(k.Second);
        EXPECT_EQ(c.ReadAheadCalls() > before, k.ReadsAhead);
        // Records were appended in Nr order: record number n holds Nr n.
        const bool nextCached = c.TableManager()->DataFile().FindCachedBuffer(
                                    static_cast<std::uint32_t>(k.Second + 3)) != nullptr;
        EXPECT_EQ(nextCached, k.ReadsAhead) << "the record of a search three records on";
        CloseTableCursor(&c);
    }
}

}  // namespace cursor_position_test
}  // namespace

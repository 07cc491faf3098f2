// Index maintenance through the cursor: adding secondary and primary
// indexes to a filled table (order, key sizes, persistence), duplicates of
// a unique index (refused without a handler with the table untouched,
// handler choices, DropDuplicates), progress, switching the active index by
// number and by name, deleting indexes, record counts and record numbers,
// and the preconditions that refuse a change before anything is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cursor_fixture.h"
#include "cursor_test_records.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace cursor_indexes_test {

struct Person {
    std::int32_t Nr;
    std::string Name;
};

class CursorIndexesTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        for (TKXDBCursor* c : cursors) c->Destroy();
        cursors.clear();
        kxtest::CursorFixture::TearDown();
    }

    // "Schueler" (Nr Integer, Name String 20) with the RecordID primary
    // index, filled with the people in this physical order.
    void MakeTable(const std::vector<Person>& people) {
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}});
        TKXDBCursor& c = Open(true);
        for (const Person& p : people) Append(c, p);
        c.CloseCursor();
    }

    TKXDBCursor& Open(bool exclusive, bool readOnly = false) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        cursors.push_back(c);
        c->SetTableName("Schueler");
        c->SetExclusive(exclusive);
        c->SetReadOnly(readOnly);
        c->OpenCursor();
        return *c;
    }

    // Appends a live record and enters its key into every index.
    std::uint32_t Append(TKXDBCursor& c, const Person& p) {
        TKXDBTableManager& t = *c.TableManager();
        const std::uint8_t before = c.ActiveIndex();
        TKXDBRecord* rec = nullptr;
        EXPECT_TRUE(t.DataFile().AllocateRecordSlot(nullptr, rec));
        const std::uint32_t n = rec->BufferNo();
        kxtest::PutRecordFields(t, rec->Data(), p.Nr, p.Name);
        rec->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
        rec->SetModified(true);
        t.IncRecordCount();
        std::vector<std::uint8_t> image(rec->Data(), rec->Data() + c.RecordSize());
        t.ReleaseRecordBuffer(rec);
        for (int slot = 0; slot <= t.GetSecondaryIndexCount(); ++slot) {
            c.SetActiveIndex(static_cast<std::uint8_t>(slot));
            TKXDBKeyBuffer key{};
            c.BuildKey(image.data(), key.data());
            c.InsertKey(key.data(), n);
        }
        t.MarkHeadersChanged(true, true, false);
        t.FlushBuffers(false, true, true, true);
        c.SetActiveIndex(before);
        return n;
    }

    // The Nr values in the cursor's current order, from the beginning.
    static std::vector<std::int32_t> Walk(TKXDBCursor& c) {
        std::vector<std::int32_t> out;
        std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
        c.SetToBegin();
        while (c.GetNextRecord(buffer.data()) == 0) {
            out.push_back(kxtest::RecordNr(*c.TableManager(), buffer.data()));
            if (out.size() > 100) break;
        }
        return out;
    }

    // The Nr values of the live record slots in physical order (from the
    // files, through a fresh table manager view).
    std::vector<std::int32_t> LiveRecords(TKXDBCursor& c) {
        std::vector<std::int32_t> out;
        std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
        for (std::uint32_t r = 1; r <= c.GetRecordSlotCount(); ++r) {
            EXPECT_TRUE(c.ReadRecordCopy(static_cast<std::int32_t>(r), rdNone, false, buffer.data(), false));
            if (TKXDBCursor::GetRecordStatus(buffer.data()) != KXDB_RECORD_DELETED)
                out.push_back(kxtest::RecordNr(*c.TableManager(), buffer.data()));
        }
        return out;
    }

    static TKXDBIndexDescriptor NameIndex(const std::string& name, bool unique) {
        return kxtest::MakeIndexDesc(kxtest::IndexSpec(name, {2}, unique));
    }

    std::vector<TKXDBCursor*> cursors;
};

using V = std::vector<std::int32_t>;

// ---- adding a secondary index ------------------------------------------------------

TEST_F(CursorIndexesTest, SecondaryIndexOnFilledTableOrdersAllRecordsAndPersists) {
    MakeTable({{1, "Meier"}, {2, "Albers"}, {3, "Zander"}, {4, "Meier"}, {5, "Brandt"}});
    TKXDBCursor& c = Open(true);
    c.AddSecondaryIndex(NameIndex("ByName", false), false, false, false);

    // The cursor stays on its index (the primary one) before the first record.
    EXPECT_EQ(c.ActiveIndex(), 0);
    EXPECT_TRUE(c.Bof());
    ASSERT_EQ(c.GetSecondaryIndexCount(), 1);
    // Non-unique on a 20-character string: (21 + 1) + the 4-byte RecordID.
    EXPECT_EQ(c.GetIndexDesc(1).KeySize, 26);
    EXPECT_EQ(c.GetIndexDesc(1).KeyFieldCount, 1);

    c.SetIndexName("byname");
    EXPECT_EQ(c.ActiveIndex(), 1);
    // Equal names keep the order of their RecordIDs.
    EXPECT_EQ(Walk(c), (V{2, 5, 1, 4, 3}));
    EXPECT_EQ(c.GetTableRecordCount(), 5);
    c.CloseCursor();

    // Another open reads the new index from the files.
    TKXDBCursor& again = Open(false);
    again.SetIndexName("ByName");
    EXPECT_EQ(Walk(again), (V{2, 5, 1, 4, 3}));
    EXPECT_FALSE(FileExists("Schueler.ibk"));
}

TEST_F(CursorIndexesTest, SecondaryIndexOnEmptyTableThenRecordsFollowIt) {
    MakeTable({});
    TKXDBCursor& c = Open(true);
    int lastProgress = -1;
    c.OnProgress = [&](int p) { lastProgress = p; };
    c.AddSecondaryIndex(NameIndex("ByName", true), false, true, false);
    EXPECT_EQ(lastProgress, 100);
    Append(c, {7, "Otto"});
    Append(c, {8, "Anna"});
    c.SetIndexName("ByName");
    EXPECT_EQ(Walk(c), (V{8, 7}));
}

TEST_F(CursorIndexesTest, ProgressGrowsInStepsAndEndsAtHundred) {
    std::vector<Person> people;
    for (int i = 1; i <= 40; ++i) people.push_back({i, "N" + std::to_string(100 - i)});
    MakeTable(people);
    TKXDBCursor& c = Open(true);
    std::vector<int> reported;
    c.OnProgress = [&](int p) { reported.push_back(p); };
    c.AddSecondaryIndex(NameIndex("ByName", false), false, true, false);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
    for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_GT(reported[i], reported[i - 1]);
    // Not once per record.
    EXPECT_LT(reported.size(), 40u);
}

// ---- adding a primary index ---------------------------------------------------------

TEST_F(CursorIndexesTest, PrimaryIndexReplacesRecordIdOrder) {
    MakeTable({{30, "C"}, {10, "A"}, {20, "B"}});
    TKXDBCursor& c = Open(true);
    ASSERT_TRUE(c.IsDefaultPrimaryIndex());
    EXPECT_EQ(Walk(c), (V{30, 10, 20}));

    c.AddPrimaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("", {1}, true)), false, false, false);
    EXPECT_FALSE(c.IsDefaultPrimaryIndex());
    EXPECT_EQ(c.GetIndexDesc(0).KeySize, 5);
    EXPECT_EQ(Walk(c), (V{10, 20, 30}));

    // A second user-defined primary index is refused, the first one stays.
    EXPECT_EQ(ErrorCodeOf([&] {
                  c.AddPrimaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("", {2}, true)), false, false, false);
              }),
              KXDB_PRIMARYKEYREDEFINE);
    EXPECT_EQ(Walk(c), (V{10, 20, 30}));
    EXPECT_EQ(c.GetTableRecordCount(), 3);
}

// ---- duplicates of a unique index -------------------------------------------------------

struct DuplicateCase {
    const char* Label;
    bool Primary;
};

class CursorIndexesDuplicateTest : public CursorIndexesTest, public ::testing::WithParamInterface<DuplicateCase> {
protected:
    void Add(TKXDBCursor& c, bool dropDuplicates) {
        if (GetParam().Primary)
            c.AddPrimaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("", {2}, true)), dropDuplicates, false,
                              static_cast<bool>(c.OnDataLost));
        else
            c.AddSecondaryIndex(NameIndex("ByName", true), dropDuplicates, false, static_cast<bool>(c.OnDataLost));
    }
    std::uint8_t Target() const { return GetParam().Primary ? 0 : 2; }
    // A table with one secondary index already, so purges must keep it sound.
    TKXDBCursor& Prepare() {
        MakeTable({{1, "Meier"}, {2, "Albers"}, {3, "Meier"}, {4, "Zander"}, {5, "Albers"}});
        TKXDBCursor& c = Open(true);
        c.AddSecondaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("ByNr", {1}, true)), false, false, false);
        return c;
    }
};

TEST_P(CursorIndexesDuplicateTest, WithoutHandlerRefusedAndTableUntouched) {
    TKXDBCursor& c = Prepare();
    c.CloseCursor();
    const std::string dat = kxtest::ReadFileBytes(dir.file("Schueler.dat"));
    const std::string idx = kxtest::ReadFileBytes(dir.file("Schueler.idx"));

    TKXDBCursor& d = Open(true);
    EXPECT_EQ(ErrorCodeOf([&] { Add(d, false); }), KXDB_KEYVIOL);
    // Nothing was dropped and the index is not there.
    EXPECT_EQ(d.GetTableRecordCount(), 5);
    EXPECT_EQ(LiveRecords(d), (V{1, 2, 3, 4, 5}));
    EXPECT_EQ(d.GetSecondaryIndexCount(), 1);
    EXPECT_TRUE(d.IsDefaultPrimaryIndex());
    EXPECT_EQ(d.ActiveIndex(), 0);
    EXPECT_EQ(Walk(d), (V{1, 2, 3, 4, 5}));
    d.SetIndexName("ByNr");
    EXPECT_EQ(Walk(d), (V{1, 2, 3, 4, 5}));
    d.CloseCursor();
    // Only the headers' change counters and times may differ.
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("Schueler.dat")).substr(512), dat.substr(512));
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("Schueler.idx")).substr(512), idx.substr(512));
    EXPECT_FALSE(FileExists("Schueler.ibk"));
}

TEST_P(CursorIndexesDuplicateTest, HandlerThatContinuesDropsLaterDuplicates) {
    TKXDBCursor& c = Prepare();
    std::vector<std::pair<int, std::string>> calls;
    c.OnDataLost = [&](int cause, const std::string& text, bool& cont, bool&) {
        calls.emplace_back(cause, text);
        cont = true;
    };
    Add(c, false);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_NE(calls[0].second.find("Duplicate key"), std::string::npos);
    // The second record met in physical order goes, with its other keys.
    EXPECT_EQ(c.GetTableRecordCount(), 3);
    EXPECT_EQ(LiveRecords(c), (V{1, 2, 4}));
    c.SwitchIndex(Target());
    EXPECT_EQ(Walk(c), (V{2, 1, 4}));
    c.SetIndexName("ByNr");
    EXPECT_EQ(Walk(c), (V{1, 2, 4}));
    c.SwitchIndex(GetParam().Primary ? 1 : 0);
    EXPECT_EQ(Walk(c).size(), 3u);
    // The freed slots are reused by the next records.
    const std::uint32_t slots = c.GetRecordSlotCount();
    Append(c, {6, "Xaver"});
    EXPECT_EQ(c.GetRecordSlotCount(), slots);
}

TEST_P(CursorIndexesDuplicateTest, HandlerThatStopsRestoresIndexFile) {
    TKXDBCursor& c = Prepare();
    int calls = 0;
    c.OnDataLost = [&](int, const std::string&, bool& cont, bool&) {
        ++calls;
        cont = false;
    };
    Add(c, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c.GetTableRecordCount(), 5);
    EXPECT_EQ(LiveRecords(c), (V{1, 2, 3, 4, 5}));
    EXPECT_EQ(c.GetSecondaryIndexCount(), 1);
    EXPECT_TRUE(c.IsDefaultPrimaryIndex());
    EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexName("ByName"); }), KXDB_INVALIDINDEXNAME);
    c.SetIndexName("ByNr");
    EXPECT_EQ(Walk(c), (V{1, 2, 3, 4, 5}));
    EXPECT_FALSE(FileExists("Schueler.ibk"));
}

TEST_P(CursorIndexesDuplicateTest, HandlerThatThrowsRestoresIndexFile) {
    TKXDBCursor& c = Prepare();
    c.OnDataLost = [](int, const std::string&, bool&, bool&) { throw std::runtime_error("abgebrochen"); };
    EXPECT_THROW(Add(c, false), std::runtime_error);
    EXPECT_EQ(c.GetTableRecordCount(), 5);
    EXPECT_EQ(LiveRecords(c), (V{1, 2, 3, 4, 5}));
    EXPECT_EQ(c.GetSecondaryIndexCount(), 1);
    EXPECT_TRUE(c.IsDefaultPrimaryIndex());
    EXPECT_EQ(c.ActiveIndex(), 0);
    c.SetIndexName("ByNr");
    EXPECT_EQ(Walk(c), (V{1, 2, 3, 4, 5}));
    EXPECT_FALSE(FileExists("Schueler.ibk"));
}

TEST_P(CursorIndexesDuplicateTest, StopAskingPurgesTheRestWithoutAsking) {
    TKXDBCursor& c = Prepare();
    int calls = 0;
    c.OnDataLost = [&](int, const std::string&, bool& cont, bool& stop) {
        ++calls;
        cont = true;
        stop = true;
    };
    Add(c, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(LiveRecords(c), (V{1, 2, 4}));
}

TEST_P(CursorIndexesDuplicateTest, DropDuplicatesPurgesWithoutCallingHandler) {
    TKXDBCursor& c = Prepare();
    int calls = 0;
    c.OnDataLost = [&](int, const std::string&, bool&, bool&) { ++calls; };
    Add(c, true);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(c.GetTableRecordCount(), 3);
    EXPECT_EQ(LiveRecords(c), (V{1, 2, 4}));
    c.SetIndexName("ByNr");
    EXPECT_EQ(Walk(c), (V{1, 2, 4}));
}

INSTANTIATE_TEST_SUITE_P(Targets, CursorIndexesDuplicateTest,
                         ::testing::Values(DuplicateCase{"Secondary", false}, DuplicateCase{"Primary", true}),
                         [](const ::testing::TestParamInfo<DuplicateCase>& info) { return info.param.Label; });

// ---- switching the active index ------------------------------------------------------------

TEST_F(CursorIndexesTest, SwitchingIndexesKeepsTheCurrentRecord) {
    MakeTable({{1, "Meier"}, {2, "Albers"}, {3, "Zander"}});
    TKXDBCursor& c = Open(true);
    c.AddSecondaryIndex(NameIndex("ByName", false), false, false, false);
    std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);  // Nr 1 "Meier", physical record 1
    ASSERT_EQ(c.GetCurrentRecordNumber(), 1);

    c.SwitchIndex(1);
    EXPECT_EQ(c.ActiveIndex(), 1);
    EXPECT_EQ(c.IndexName(), "ByName");
    EXPECT_EQ(c.GetCurrentRecordNumber(), 1);
    EXPECT_EQ(c.GetRecNo(), 2);  // Albers, Meier, Zander
    ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(kxtest::RecordNr(*c.TableManager(), buffer.data()), 3);

    // Record-number order: no logical number, the physical one stays.
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    EXPECT_TRUE(c.IsRecordOrder());
    EXPECT_TRUE(c.UseRecordSets());
    EXPECT_EQ(c.GetCurrentRecordNumber(), 3);
    EXPECT_EQ(c.GetRecNo(), 0);
    EXPECT_EQ(Walk(c), (V{1, 2, 3}));
}

TEST_F(CursorIndexesTest, SetIndexNameCases) {
    MakeTable({{1, "Meier"}, {2, "Albers"}});
    TKXDBCursor& c = Open(true);
    c.AddSecondaryIndex(NameIndex("ByName", false), false, false, false);

    c.SetIndexName("  BYNAME ");
    EXPECT_EQ(c.ActiveIndex(), 1);
    // The empty name is the unnamed primary index.
    c.SetIndexName("");
    EXPECT_EQ(c.ActiveIndex(), 0);
    // An unknown name changes nothing.
    c.SetIndexName("ByName");
    EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexName("Nachname"); }), KXDB_INVALIDINDEXNAME);
    EXPECT_EQ(c.ActiveIndex(), 1);
    EXPECT_EQ(Walk(c), (V{2, 1}));
    // A closed cursor refuses every name instead of reaching for a table.
    {
        TKXDBOwnedCursor closed(*db);
        closed->SetTableName("Schueler");
        EXPECT_EQ(ErrorCodeOf([&] { closed->SetIndexName("ByName"); }), KXDB_INVALIDINDEXNAME);
    }
    // In record-number order the same name switches back.
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    c.SetIndexName("");
    EXPECT_EQ(c.ActiveIndex(), 0);
    EXPECT_FALSE(c.IsRecordOrder());
}

// ---- deleting indexes --------------------------------------------------------------------

TEST_F(CursorIndexesTest, DeletingASecondaryIndexRenumbersLaterOnes) {
    MakeTable({{2, "Meier"}, {1, "Albers"}, {3, "Zander"}});
    TKXDBCursor& c = Open(true);
    c.AddSecondaryIndex(NameIndex("A", false), false, false, false);
    c.AddSecondaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("B", {1}, true)), false, false, false);
    c.AddSecondaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("C", {1}, false, false, true)), false, false, false);
    c.SetIndexName("C");

    c.DeleteIndex(" b ");
    EXPECT_EQ(c.ActiveIndex(), 0);
    ASSERT_EQ(c.GetSecondaryIndexCount(), 2);
    EXPECT_EQ(c.GetIndexDesc(1).Name, "A");
    EXPECT_EQ(c.GetIndexDesc(2).Name, "C");
    c.SwitchIndex(2);
    EXPECT_EQ(Walk(c), (V{3, 2, 1}));
    EXPECT_EQ(ErrorCodeOf([&] { c.DeleteIndex("B"); }), KXDB_INVALIDINDEXNAME);
    c.CloseCursor();

    TKXDBCursor& again = Open(false);
    again.SetIndexName("C");
    EXPECT_EQ(again.ActiveIndex(), 2);
    EXPECT_EQ(Walk(again), (V{3, 2, 1}));
    again.SetIndexName("A");
    EXPECT_EQ(Walk(again), (V{1, 2, 3}));
}

TEST_F(CursorIndexesTest, DeletingThePrimaryIndexRestoresRecordIdOrder) {
    MakeTable({{30, "C"}, {10, "A"}, {20, "B"}});
    TKXDBCursor& c = Open(true);
    c.AddPrimaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("", {1}, true)), false, false, false);
    c.AddSecondaryIndex(NameIndex("ByName", false), false, false, false);
    ASSERT_EQ(Walk(c), (V{10, 20, 30}));

    c.DeleteIndex("");
    EXPECT_TRUE(c.IsDefaultPrimaryIndex());
    EXPECT_EQ(c.GetIndexDesc(0).KeySize, 5);
    EXPECT_EQ(c.GetTableRecordCount(), 3);
    EXPECT_EQ(Walk(c), (V{30, 10, 20}));
    EXPECT_EQ(c.GetSecondaryIndexCount(), 1);
    c.SetIndexName("ByName");
    EXPECT_EQ(Walk(c), (V{10, 20, 30}));
}

TEST_F(CursorIndexesTest, DeleteAllIndexesLeavesOnlyTheRecordIdIndex) {
    MakeTable({{30, "C"}, {10, "A"}, {20, "B"}});
    TKXDBCursor& c = Open(true);
    c.AddPrimaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("", {2}, true)), false, false, false);
    c.AddSecondaryIndex(NameIndex("X", false), false, false, false);
    c.AddSecondaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("Y", {1}, true)), false, false, false);
    const std::uint32_t pagesWithIndexes = c.GetIndexPageCount();

    c.DeleteAllIndexes();
    EXPECT_EQ(c.GetSecondaryIndexCount(), 0);
    EXPECT_TRUE(c.IsDefaultPrimaryIndex());
    EXPECT_EQ(c.ActiveIndex(), 0);
    EXPECT_EQ(Walk(c), (V{30, 10, 20}));
    EXPECT_EQ(c.GetTableRecordCount(), 3);
    // The freed pages are reused by the next index instead of growing the file.
    c.AddSecondaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("Z", {1}, true)), false, false, false);
    EXPECT_LE(c.GetIndexPageCount(), pagesWithIndexes);
    c.SetIndexName("Z");
    EXPECT_EQ(Walk(c), (V{10, 20, 30}));
}

TEST_F(CursorIndexesTest, RebuildPrimaryIndexRecountsAndReindexes) {
    MakeTable({{3, "C"}, {1, "A"}, {2, "B"}});
    TKXDBCursor& c = Open(false);
    // An emptied index file with a wrong count, as after recreating it.
    c.TableManager()->TruncateIndexFile();
    c.SetTableRecordCount(17);
    c.RebuildPrimaryIndex();
    EXPECT_EQ(c.GetTableRecordCount(), 3);
    EXPECT_EQ(Walk(c), (V{3, 1, 2}));
}

// ---- counts and record numbers ----------------------------------------------------------------

TEST_F(CursorIndexesTest, RecordCountsFollowIncAndDec) {
    MakeTable({{1, "A"}, {2, "B"}});
    TKXDBCursor& c = Open(true);
    EXPECT_EQ(c.GetTableRecordCount(), 2);
    c.IncRecordCount();
    EXPECT_EQ(c.GetTableRecordCount(), 3);
    c.DecRecordCount();
    c.DecRecordCount();
    EXPECT_EQ(c.GetTableRecordCount(), 1);
    c.SetTableRecordCount(2);
    EXPECT_EQ(c.GetTableRecordCount(), 2);
}

TEST_F(CursorIndexesTest, RecNoCountsFromOneInIndexOrder) {
    MakeTable({{1, "C"}, {2, "A"}, {3, "B"}});
    TKXDBCursor& c = Open(true);
    c.AddSecondaryIndex(NameIndex("ByName", false), false, false, false);
    c.SetIndexName("ByName");
    std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
    c.SetToBegin();
    // Before the first record the cursor stands on it (Bof): number 1.
    EXPECT_EQ(c.GetRecNo(), 1);
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;  // RecNo, physical number
    while (c.GetNextRecord(buffer.data()) == 0) seen.emplace_back(c.GetRecNo(), c.GetCurrentRecordNumber());
    EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 2}, {2, 3}, {3, 1}}));
    // After the last one it stands on the last (Eof): the record count.
    c.SetToEnd();
    EXPECT_EQ(c.GetRecNo(), 3);
    EXPECT_EQ(c.GetRecNo(), c.GetRecordCount());
    ASSERT_EQ(c.GetPriorRecord(buffer.data()), 0);
    EXPECT_EQ(c.GetRecNo(), 3);
}

TEST_F(CursorIndexesTest, RecNoOfAnEmptyTableIsZero) {
    MakeTable({});
    TKXDBCursor& c = Open(true);
    c.SetToBegin();
    EXPECT_EQ(c.GetRecNo(), 0);
    c.SetToEnd();
    EXPECT_EQ(c.GetRecNo(), 0);
}

TEST_F(CursorIndexesTest, RecNoInRecordOrderIsZeroAtBothEnds) {
    MakeTable({{1, "A"}, {2, "B"}});
    TKXDBCursor& c = Open(true);
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    c.SetToBegin();
    EXPECT_EQ(c.GetRecNo(), 0);
    c.SetToEnd();
    EXPECT_EQ(c.GetRecNo(), 0);
}

// ---- preconditions --------------------------------------------------------------------------

TEST_F(CursorIndexesTest, ChangesRefusedBeforeAnythingIsTouched) {
    MakeTable({{1, "A"}, {2, "B"}});
    TKXDBCursor& shared = Open(false);
    TKXDBIndexDescriptor byName = NameIndex("ByName", false);
    EXPECT_EQ(ErrorCodeOf([&] { shared.AddSecondaryIndex(byName, false, false, false); }), KXDB_NEEDEXCLACCESS);
    EXPECT_EQ(ErrorCodeOf([&] { shared.DeleteAllIndexes(); }), KXDB_NEEDEXCLACCESS);
    shared.CloseCursor();

    TKXDBCursor& readOnly = Open(true, true);
    EXPECT_EQ(ErrorCodeOf([&] { readOnly.AddSecondaryIndex(byName, false, false, false); }), KXDB_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { readOnly.DeleteIndex(""); }), KXDB_OSEACCES);
    readOnly.CloseCursor();

    TKXDBCursor& c = Open(true);
    const std::vector<std::pair<std::string, std::pair<TKXDBIndexDescriptor, std::uint16_t>>> cases = {
        {"no key fields", {kxtest::MakeIndexDesc(kxtest::IndexSpec("Leer", {})), KXDB_INVALIDKEY}},
        {"unknown field", {kxtest::MakeIndexDesc(kxtest::IndexSpec("Fremd", {9})), KXDB_INVALIDIDXDESC}},
        {"no name", {kxtest::MakeIndexDesc(kxtest::IndexSpec("", {2})), KXDB_INDEXNAMEREQUIRED}},
        {"name taken", {kxtest::MakeIndexDesc(kxtest::IndexSpec("ByName", {1})), KXDB_INDEXEXISTS}},
    };
    c.AddSecondaryIndex(byName, false, false, false);
    for (const auto& [label, item] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(ErrorCodeOf([&] { c.AddSecondaryIndex(item.first, false, false, false); }), item.second);
        EXPECT_EQ(c.GetSecondaryIndexCount(), 1);
        EXPECT_FALSE(FileExists("Schueler.ibk"));
    }
    EXPECT_EQ(c.GetTableRecordCount(), 2);
}

TEST_F(CursorIndexesTest, KeyTooLargeForThePageIsRefused) {
    // Page 4096: a key may hold (4096 - 13) / 3 = 1361 bytes; six strings of
    // 250 need 6 x 252.
    std::vector<kxtest::FieldSpec> fields = {{"Nr", kxftInteger}, {"Name", kxftString, 20}};
    for (int i = 1; i <= 6; ++i) fields.emplace_back("T" + std::to_string(i), kxftString, 250);
    CreateTestTable("Schueler", fields);
    TKXDBCursor& c = Open(true);
    const std::vector<std::int16_t> wide = {3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ErrorCodeOf([&] {
                  c.AddSecondaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("Lang", wide)), false, false, false);
              }),
              KXDB_INVALIDKEY);
    EXPECT_EQ(ErrorCodeOf([&] {
                  c.AddPrimaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("", wide)), false, false, false);
              }),
              KXDB_INVALIDKEY);
    EXPECT_EQ(c.GetSecondaryIndexCount(), 0);
    EXPECT_TRUE(c.IsDefaultPrimaryIndex());
    // Five of them fit.
    c.AddSecondaryIndex(kxtest::MakeIndexDesc(kxtest::IndexSpec("Breit", {3, 4, 5, 6, 7}, true)), false, false, false);
    EXPECT_EQ(c.GetIndexDesc(1).KeySize, 5 * 252);
}

// ---- cursors opened after others closed ---------------------------------------------

// A cursor closed on a table that stays open hands its page buffer back, and
// the next cursor opened there starts with it: each must walk its own index
// from the start, whatever index and place the one before stood on, also
// two at once and beside a cursor that stays open in the middle.
TEST_F(CursorIndexesTest, CursorsOpenedAfterOthersClosedWalkTheirOwnIndexFromTheStart) {
    std::vector<Person> people;
    // Names in the reverse order of the numbers, over several index pages.
    for (int i = 1; i <= 300; ++i) people.push_back({i, "N" + std::to_string(1000 - i)});
    MakeTable(people);
    {
        TKXDBCursor& c = Open(true);
        c.AddSecondaryIndex(NameIndex("ByName", false), false, false, false);
        c.CloseCursor();
    }
    V byNumber;
    for (int i = 1; i <= 300; ++i) byNumber.push_back(i);
    const V byName(byNumber.rbegin(), byNumber.rend());
    std::vector<std::uint8_t> buffer;
    const auto readNext = [&](TKXDBCursor& c) {
        buffer.assign(c.RecordSize(), 0);
        return c.GetNextRecord(buffer.data()) == 0 ? kxtest::RecordNr(*c.TableManager(), buffer.data()) : -1;
    };
    // Walk stops after a hundred rows: these walks read all of them.
    const auto walkForward = [&](TKXDBCursor& c) {
        V out;
        c.SetToBegin();
        for (std::int32_t nr = readNext(c); nr != -1 && out.size() <= 300; nr = readNext(c)) out.push_back(nr);
        return out;
    };
    const auto walkBack = [&](TKXDBCursor& c) {
        V out;
        buffer.assign(c.RecordSize(), 0);
        c.SetToEnd();
        while (c.GetPriorRecord(buffer.data()) == 0 && out.size() <= 300)
            out.push_back(kxtest::RecordNr(*c.TableManager(), buffer.data()));
        return out;
    };

    // Holds the table open, standing in the middle of the name index.
    TKXDBCursor& holder = Open(false, true);
    holder.SetIndexName("ByName");
    holder.SetToBegin();
    for (int i = 0; i < 150; ++i) readNext(holder);

    struct Case {
        const char* index;  // nullptr: the primary (RecordID) index
        const V& order;
    };
    const Case cases[] = {{"ByName", byName}, {nullptr, byNumber}, {"ByName", byName}, {nullptr, byNumber}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index ? c.index : "primary");
        TKXDBCursor& cursor = Open(false, true);
        if (c.index) cursor.SetIndexName(c.index);
        EXPECT_EQ(walkForward(cursor), c.order);
        EXPECT_EQ(walkBack(cursor), V(c.order.rbegin(), c.order.rend()));
        // Left in the middle for the next.
        cursor.SetToBegin();
        for (int i = 0; i < 200; ++i) readNext(cursor);
        cursor.CloseCursor();
    }

    // Two open at once, closed, and two more opened on the other indexes,
    // read by turns.
    for (int round = 0; round < 2; ++round) {
        TKXDBCursor& a = Open(false, true);
        TKXDBCursor& b = Open(false, true);
        (round == 0 ? a : b).SetIndexName("ByName");
        a.SetToBegin();
        b.SetToBegin();
        const V& orderA = round == 0 ? byName : byNumber;
        const V& orderB = round == 0 ? byNumber : byName;
        for (std::size_t i = 0; i < 300; ++i) {
            ASSERT_EQ(readNext(a), orderA[i]) << "round " << round << ", row " << i;
            ASSERT_EQ(readNext(b), orderB[i]) << "round " << round << ", row " << i;
        }
        EXPECT_EQ(readNext(a), -1);
        EXPECT_EQ(readNext(b), -1);
        a.CloseCursor();
        b.CloseCursor();
    }

    // The holder goes on from where it stood.
    EXPECT_EQ(readNext(holder), byName[150]);
}

}  // namespace cursor_indexes_test
}  // namespace

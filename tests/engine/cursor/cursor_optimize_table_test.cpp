// Optimising a table: every record and BLOB survives, the records lie
// physically in the chosen index order without deleted slots, the indexes
// still find them, RecordIDs and counters are kept; backups are kept or not;
// progress is reported by the session's step; preconditions; and a failure at
// the swap's last rename leaves the old table whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/maintenance/table_swap.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace cursor_optimize_table_test {

using Buffer = std::vector<std::uint8_t>;

// One pupil as the tests see it.
struct Pupil {
    std::int32_t Nr = 0;
    std::string Name;
    std::string Notiz;  // memo content ("" for NULL)
    std::int32_t RecordID = 0;
    bool operator==(const Pupil& o) const {
        return Nr == o.Nr && Name == o.Name && Notiz == o.Notiz && RecordID == o.RecordID;
    }
};

std::ostream& operator<<(std::ostream& os, const Pupil& p) {
    return os << "{" << p.Nr << "," << p.Name << "," << p.Notiz.size() << " bytes," << p.RecordID << "}";
}

class CursorOptimizeTest : public kxtest::CursorFixture {
protected:
    // "Kurs": Nr Integer (primary), Name String 20 (secondary "NachName",
    // also a descending one "NameAb"), Notiz memo.
    void MakeKurs() {
        auto def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB}},
                                               {{"NachName", {2}}, {"NameAb", {2}, false, false, true}}, {"", {1}});
        def.Fields[2].SubType = kxstMemo;
        def.BlobBlockSize = 64;  // short texts already span chains
        CreateTable("Kurs", def);
    }

    TKXDBCursor* Open(bool recordOrder = true) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Kurs");
        c->SetRecordOrderOnly(recordOrder);
        c->OpenCursor();
        return c;
    }

    static std::int32_t Add(TKXDBCursor& c, std::int32_t nr, const std::string& name, const std::string& notiz) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(1, r.data(), &nr);
        c.SetFieldData(2, r.data(), name.c_str());
        if (!notiz.empty()) {
            std::uint32_t size = 0;
            c.OpenBlob(3, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
            c.PutBlob(3, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
        }
        c.AppendRecord(r.data(), true, true);
        c.FreeAllBlobs(true);
        return TKXDBCursor::GetRecordNumber(r.data());
    }

    static Pupil Read(TKXDBCursor& c, Buffer& r) {
        Pupil p;
        bool isNull = false;
        c.GetFieldData(1, r.data(), &p.Nr, isNull);
        char name[32] = {};
        c.GetFieldData(2, r.data(), name, isNull);
        p.Name = name;
        if (r[c.CursorFieldDesc(3)->Offset] != 0) {
            std::uint32_t size = 0;
            c.OpenBlob(3, r.data(), KXDB_BLOB_OPEN_READ, false, false, size);
            p.Notiz.resize(size);
            std::uint32_t got = 0;
            c.GetBlob(3, r.data(), 0, p.Notiz.data(), size, got, false);
            c.FreeBlob(3, r.data(), false);
        }
        p.RecordID = TKXDBCursor::GetRecordID(r.data());
        return p;
    }

    // The pupils in the order of the index (empty name: the primary index;
    // "*": physical record order), with the record numbers met.
    std::vector<Pupil> List(const std::string& index, std::vector<std::int32_t>* slots = nullptr) {
        TKXDBCursor* c = Open(index == "*");
        if (index != "*") c->SetIndexName(index);
        std::vector<Pupil> out;
        Buffer r(c->RecordSize());
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == KXDB_READ_OK) {
            out.push_back(Read(*c, r));
            if (slots) slots->push_back(TKXDBCursor::GetRecordNumber(r.data()));
        }
        c->Destroy();
        return out;
    }

    std::int32_t Optimize(const std::string& index, bool noBackup, std::vector<int>* progress = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Kurs");
        c->SetExclusive(true);
        if (progress) c->OnProgress = [progress](int p) { progress->push_back(p); };
        std::int32_t copied = 0;
        try {
            copied = c->OptimizeTable(index, noBackup);
        } catch (...) {
            c->Destroy();
            throw;
        }
        c->Destroy();
        return copied;
    }

    // Names of the files in the database folder.
    std::set<std::string> Files() const {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            out.insert(entry.path().filename().string());
        return out;
    }

    // Twelve pupils in no particular order, three of them deleted again
    // (the last one written among them, so the highest RecordID is gone).
    std::vector<Pupil> FillKurs() {
        MakeKurs();
        TKXDBCursor* c = Open();
        const char* names[] = {"Maier", "Albers", "Zoller", "Becker", "Ott",   "Huber",
                               "Engel", "Kraus",  "Lang",   "Frank",  "Wolf",  "Dietz"};
        for (int i = 0; i < 12; ++i) {
            std::string notiz;
            if (i % 3 != 2) notiz = std::string(40 + i * 25, static_cast<char>('a' + i)) + names[i];
            Add(*c, 100 - i, names[i], notiz);
        }
        // Delete "Zoller", "Huber" and the last one written, "Dietz".
        Buffer r(c->RecordSize());
        for (const char* gone : {"Zoller", "Huber", "Dietz"}) {
            c->SetToBegin();
            while (c->GetNextRecord(r.data()) == KXDB_READ_OK) {
                if (Read(*c, r).Name != gone) continue;
                c->DeleteRecord(r.data(), true);
                break;
            }
        }
        c->Destroy();
        return List("*");
    }
};

TEST_F(CursorOptimizeTest, KeepsEveryRecordAndBlobAndPutsThemInIndexOrder) {
    struct Case {
        const char* index;
        bool descending;
    };
    for (const Case& k : {Case{"NachName", false}, Case{"NameAb", true}, Case{"", false}}) {
        SCOPED_TRACE(k.index);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        const std::vector<Pupil> before = FillKurs();
        ASSERT_EQ(before.size(), 9u);
        TKXDBCursor* probe = Open();
        const std::int32_t lastID = probe->GetLastRecordID();
        const std::uint32_t slotsBefore = probe->GetRecordSlotCount();
        probe->Destroy();
        EXPECT_EQ(slotsBefore, 12u);

        EXPECT_EQ(Optimize(k.index, true), 9);

        std::vector<std::int32_t> slots;
        const std::vector<Pupil> physical = List("*", &slots);
        std::vector<Pupil> expected = before;
        std::stable_sort(expected.begin(), expected.end(), [&](const Pupil& a, const Pupil& b) {
            if (std::string(k.index).empty()) return a.Nr < b.Nr;
            return k.descending ? a.Name > b.Name : a.Name < b.Name;
        });
        EXPECT_EQ(physical, expected);
        // No deleted slots: the records fill slots 1..9.
        EXPECT_EQ(slots, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // Every index finds every record.
        EXPECT_EQ(List("NachName").size(), 9u);
        EXPECT_EQ(List("NameAb").size(), 9u);
        EXPECT_EQ(List("").size(), 9u);

        TKXDBCursor* c = Open();
        EXPECT_EQ(c->GetRecordSlotCount(), 9u);
        EXPECT_EQ(c->GetTableRecordCount(), 9);
        EXPECT_EQ(c->GetLastRecordID(), lastID);
        // A new record continues after the old last RecordID, not after the
        // highest one left.
        Add(*c, 1, "Neu", "");
        c->Destroy();
        std::vector<Pupil> all = List("*");
        ASSERT_EQ(all.size(), 10u);
        EXPECT_EQ(all.back().RecordID, lastID + 1);
    }
}

TEST_F(CursorOptimizeTest, BackupsAreKeptReplacedOrLeftOut) {
    FillKurs();
    const std::string firstData = kxtest::ReadFileBytes(dir.file("Kurs.dat"));
    const std::string firstBlobs = kxtest::ReadFileBytes(dir.file("Kurs.blb"));
    Optimize("NachName", false);
    EXPECT_EQ(Files(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb", "Kurs.dbk", "Kurs.ibk",
                                              "Kurs.bbk", "kxdb.lck"}));
    EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.dbk")) == firstData);
    EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.bbk")) == firstBlobs);

    // A second optimise replaces the backups of the first.
    const std::string secondData = kxtest::ReadFileBytes(dir.file("Kurs.dat"));
    Optimize("NameAb", false);
    EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.dbk")) == secondData);

    // Without backup none remains (and none of the older ones either).
    Optimize("", true);
    EXPECT_EQ(Files(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb", "Kurs.dbk", "Kurs.ibk",
                                              "Kurs.bbk", "kxdb.lck"}))
        << "a run without backup leaves the backups of earlier runs alone";
    EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.dbk")) == secondData);
}

TEST_F(CursorOptimizeTest, ProgressGrowsByTheSessionStep) {
    MakeKurs();
    std::vector<int> progress;
    EXPECT_EQ(Optimize("", false, &progress), 0);
    EXPECT_EQ(progress, (std::vector<int>{100})) << "an empty table reports 100 once";

    TKXDBCursor* c = Open();
    for (int i = 0; i < 1000; ++i) Add(*c, i, "N" + std::to_string(i), "");
    c->Destroy();
    session->SetProgressSteps(20);
    progress.clear();
    EXPECT_EQ(Optimize("NachName", false, &progress), 1000);
    std::vector<int> expected;
    for (int p = 5; p <= 100; p += 5) expected.push_back(p);
    EXPECT_EQ(progress, expected);
}

TEST_F(CursorOptimizeTest, PreconditionsRaiseBeforeAnythingIsTouched) {
    FillKurs();
    const std::set<std::string> before = Files();
    const std::string data = kxtest::ReadFileBytes(dir.file("Kurs.dat"));

    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Kurs");
    EXPECT_EQ(kxtest::CodeOf([&] { c->OptimizeTable("", false); }), KXDB_NEEDEXCLACCESS);
    c->SetExclusive(true);
    EXPECT_EQ(kxtest::CodeOf([&] { c->OptimizeTable("GibtsNicht", false); }), KXDB_INVALIDINDEXNAME);
    EXPECT_FALSE(c->Active());
    c->OpenCursor();
    EXPECT_EQ(kxtest::CodeOf([&] { c->OptimizeTable("", false); }), KXDB_TABLEOPEN);
    c->Destroy();

    // Another cursor holding the table open refuses the exclusive open.
    TKXDBCursor* reader = Open();
    EXPECT_NE(kxtest::CodeOf([&] { Optimize("", false); }), 0);
    reader->Destroy();

    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.dat")) == data);
}

// The swap's last rename (the new BLOB file taking the table's name) fails:
// the old table is back under its name with all records, indexes and BLOBs,
// and no file of the work table is left.
TEST_F(CursorOptimizeTest, FailureAtTheLastSwapStepLeavesTheOldTableWhole) {
    for (bool noBackup : {false, true}) {
        SCOPED_TRACE(noBackup ? "without backup" : "with backup");
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        const std::vector<Pupil> before = FillKurs();
        const std::vector<Pupil> byName = List("NachName");
        const std::set<std::string> files = Files();
        const std::string data = kxtest::ReadFileBytes(dir.file("Kurs.dat"));
        const std::string index = kxtest::ReadFileBytes(dir.file("Kurs.idx"));
        const std::string blobs = kxtest::ReadFileBytes(dir.file("Kurs.blb"));

        int steps = 0;
        std::string lastTarget;
        TKXDBTableSwapHookScope hook([&](int step, const std::string&, const std::string& to) {
            steps = step;
            lastTarget = to;
            // Old files aside (3), new files in (3): step 6 is the last.
            return step == 6 ? -static_cast<std::int32_t>(KXDB_OSEACCES) : 0;
        });
        EXPECT_EQ(kxtest::CodeOf([&] { Optimize("NameAb", noBackup); }), KXDB_OSEACCES);
        EXPECT_EQ(steps, 6);
        EXPECT_EQ(lastTarget.substr(lastTarget.find_last_of("\\/") + 1), "Kurs.blb");

        EXPECT_EQ(Files(), files);
        EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.dat")) == data);
        EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.idx")) == index);
        EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.blb")) == blobs);
        EXPECT_EQ(List("*"), before);
        EXPECT_EQ(List("NachName"), byName);
    }
}

TEST_F(CursorOptimizeTest, AnEncryptedTableStaysEncryptedAndItsTextIndexFollowsTheRecords) {
    session->AddPassword("Geheim42");
    auto def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB}},
                                           {{"NachName", {2}}}, {"", {1}}, {2});
    def.Fields[2].SubType = kxstMemo;
    def.Encrypted = true;
    def.Password = "Geheim42";
    CreateTable("Kurs", def);
    TKXDBCursor* c = Open();
    Add(*c, 1, "Zoller", "");
    Add(*c, 2, "Albers", "Notiz von Albers");
    Add(*c, 3, "Maier", "");
    c->Destroy();

    EXPECT_EQ(Optimize("NachName", true), 3);
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("Kurs.dat")).find("Albers"), std::string::npos)
        << "the records are stored encrypted";
    c = Open();
    EXPECT_TRUE(c->IsEncrypted());
    // Albers, Maier, Zoller now lie in slots 1, 2, 3; the words follow.
    Buffer r(c->RecordSize());
    c->SetToBegin();
    std::vector<std::string> names;
    std::vector<Buffer> records;
    while (c->GetNextRecord(r.data()) == KXDB_READ_OK) {
        names.push_back(Read(*c, r).Name);
        records.push_back(r);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Albers", "Maier", "Zoller"}));
    // (The check leaves the text index active: it runs after the walk.)
    for (const Buffer& record : records) EXPECT_TRUE(c->CheckTextIndexEntries(record.data()));
    c->Destroy();
    EXPECT_EQ(List("*")[0].Notiz, "Notiz von Albers");
}

TEST_F(CursorOptimizeTest, WorksOnTheInMemoryDatabase) {
    db = OpenDatabase(session, "Memory", " ");
    MakeKurs();
    TKXDBCursor* c = Open();
    for (const char* n : {"Ott", "Albers", "Maier"}) Add(*c, static_cast<std::int32_t>(std::strlen(n)), n, n);
    c->Destroy();
    EXPECT_EQ(Optimize("NachName", false), 3);
    std::vector<std::string> names;
    for (const Pupil& p : List("*")) names.push_back(p.Name + ":" + p.Notiz);
    EXPECT_EQ(names, (std::vector<std::string>{"Albers:Albers", "Maier:Maier", "Ott:Ott"}));
}

}  // namespace cursor_optimize_table_test
}  // namespace

// Sessions that had the tables open before a writer died inside its commit
// read one whole state at their next read (the commit before or after,
// never half of it), and write on without a spurious error; and a process
// never waits for a lock it holds itself.
//
// The kill-point tests start cut_commit_writer_helper, which commits one
// transaction over three tables (or one) and ends itself right after the
// n-th write of its commit, for every n until the commit completes, with
// flushing on and off. The reader is this process: it opened the tables
// and read them (its caches full, or with small caches so that its reads
// go to the files) before the writer started. In the second
// kind the writer dies half-way through its commit, and another process
// that opens the tables (rolling the commit back) dies at each step of
// that rollback in turn before the reader reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/record_format.h"
#include "support/child_process.h"

using namespace kxdb;
namespace fs = std::filesystem;

namespace {
namespace stale_reader_test {

const std::vector<std::string> kTables = {"Schueler", "Fehlzeiten", "Laufbahn"};

// Per transaction number, how many records of it a table holds.
using Seqs = std::map<std::int32_t, int>;
using Files = std::map<std::string, std::string>;

Files ReadFolder(const std::string& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "kxdb.lck" || !entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void WriteFolder(const std::string& folder, const Files& files) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "kxdb.lck") fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

void Append(TKXDBCursor& c, std::int32_t nr, std::int32_t seq) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.SetFieldData(1, r.data(), &nr);
    c.SetFieldData(2, r.data(), &seq);
    const std::string text(static_cast<std::size_t>(10 + nr % 45), static_cast<char>('a' + seq % 26));
    c.SetFieldData(3, r.data(), text.c_str());
    c.AppendRecord(r.data(), false, true);
}

// One table as a reader sees it: the records slot by slot in one read
// bracket, and again along the primary index; both must agree with each
// other and with the record count.
struct TableState {
    Seqs BySlot;
    Seqs ByIndex;
    int Count = -1;
    bool Sound() const {
        int live = 0;
        for (const auto& [seq, n] : BySlot) live += n;
        return BySlot == ByIndex && live == Count;
    }
};

TableState ReadTable(TKXDBCursor& c) {
    TableState s;
    const TKXDBFieldDescriptor* seqField = c.CursorFieldDesc(2);
    std::vector<std::uint8_t> r(c.RecordSize());
    c.BeginRead();
    try {
        const std::uint32_t slots = c.TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data())) continue;
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            ++s.BySlot[GetLEInt32(r.data() + seqField->Offset + 1)];
        }
        s.Count = c.GetTableRecordCount();
    } catch (...) {
        c.EndRead();
        throw;
    }
    c.EndRead();
    c.SetToBegin();
    for (int steps = 0; steps < 10000 && c.GetNextRecord(r.data()) == KXDB_READ_OK; ++steps)
        ++s.ByIndex[GetLEInt32(r.data() + seqField->Offset + 1)];
    return s;
}

class StaleReaderFixture : public kxtest::CursorFixture {
protected:
    void MakeTables() {
        for (const std::string& name : kTables)
            CreateTestTable(name, {{"Nr", kxftInteger}, {"Seq", kxftInteger}, {"Text", kxftString, 60}},
                            {{"NachSeq", {2}}}, {"", {1}});
    }
};

// ---------------------------------------------------------------------------
// No process waits for itself
// ---------------------------------------------------------------------------

class SelfWaitTest : public StaleReaderFixture {
protected:
    void SetUp() override {
        StaleReaderFixture::SetUp();
        // A wait for our own read lock fails after two seconds instead of
        // the default minutes.
        engine.SetTableWriteLockTimeout(2);
        engine.SetTableTransLockTimeout(2);
        MakeTables();
        TKXDBCursor* c = OpenTableCursor(kTables[0]);
        db->StartTransaction();
        for (std::int32_t nr = 1; nr <= 1000; ++nr) Append(*c, nr, 1);
        db->Commit(true);
        CloseTableCursor(c);
    }
};

struct CommitCase {
    const char* Name;
    bool Restricted;
    int Tables;  // written, from the second table on
};

TEST_F(SelfWaitTest, ASlotScanOutsideAReadBracketNeverKeepsTheNextCommitOnOtherTablesWaiting) {
    const CommitCase cases[] = {
        {"all tables, one written", false, 1},
        {"all tables, two written", false, 2},
        {"the written table named", true, 1},
        {"two written tables named", true, 2},
    };
    std::int32_t nr = 1;
    for (const CommitCase& k : cases) {
        SCOPED_TRACE(k.Name);
        TKXDBCursor* scanned = OpenTableCursor(kTables[0]);
        std::vector<TKXDBCursor*> written;
        for (int t = 1; t <= k.Tables; ++t) written.push_back(OpenTableCursor(kTables[static_cast<std::size_t>(t)]));
        // The scan reads far more records than the cache holds: its fetches
        // take the table's read lock outside any bracket.
        std::vector<std::uint8_t> r(scanned->RecordSize());
        int live = 0;
        const std::uint32_t slots = scanned->TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n)
            if (scanned->ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, r.data(), true) &&
                TKXDBCursor::GetRecordStatus(r.data()) == KXDB_RECORD_LIVE)
                ++live;
        EXPECT_EQ(live, 1000);

        std::vector<std::string> names;
        for (int t = 1; t <= k.Tables; ++t) names.push_back(kTables[static_cast<std::size_t>(t)]);
        if (k.Restricted)
            db->StartTransaction(false, names);
        else
            db->StartTransaction();
        std::vector<int> counts;
        for (TKXDBCursor* c : written) {
            counts.push_back(c->GetTableRecordCount());
            Append(*c, nr, 2);
        }
        try {
            db->Commit(true);
        } catch (const EKXDBEngineError& e) {
            ADD_FAILURE() << "the commit failed with " << e.ErrorCode() << ": " << e.what();
            db->Rollback();
        }
        for (std::size_t i = 0; i < written.size(); ++i) {
            const TableState s = ReadTable(*written[i]);
            EXPECT_EQ(s.Count, counts[i] + 1);
            EXPECT_TRUE(s.Sound());
            CloseTableCursor(written[i]);
        }
        CloseTableCursor(scanned);
        ++nr;
    }
}

TEST_F(SelfWaitTest, AfterTheScanAndTheCommitTheScannedTableCanBeWrittenAtOnce) {
    TKXDBCursor* scanned = OpenTableCursor(kTables[0]);
    TKXDBCursor* other = OpenTableCursor(kTables[1]);
    std::vector<std::uint8_t> r(scanned->RecordSize());
    for (std::int32_t n = 1; n <= 1000; ++n) scanned->ReadRecordCopy(n, rdForward, true, r.data(), true);
    db->StartTransaction();
    Append(*other, 1, 2);
    ASSERT_NO_THROW(db->Commit(true));
    // The scanned table itself, written in a transaction and without one.
    db->StartTransaction();
    Append(*scanned, 5000, 3);
    ASSERT_NO_THROW(db->Commit(true));
    ASSERT_NO_THROW(Append(*scanned, 5001, 3));
    const TableState s = ReadTable(*scanned);
    EXPECT_EQ(s.BySlot, (Seqs{{1, 1000}, {3, 2}}));
    EXPECT_TRUE(s.Sound());
}

// ---------------------------------------------------------------------------
// Readers that were open before the writer died
// ---------------------------------------------------------------------------

struct KillCase {
    int Tables;
    bool Flush;
    // The reader's caches hold two units per file: its reads go to the files.
    bool SmallCaches = false;
};

class StaleReaderTest : public StaleReaderFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        StaleReaderFixture::SetUp();
        MakeTables();
        // Transactions 1 and 2 with 8 records each in every table.
        std::vector<TKXDBCursor*> cursors;
        for (const std::string& table : kTables) cursors.push_back(OpenTableCursor(table));
        for (std::int32_t seq = 1; seq <= 2; ++seq) {
            db->StartTransaction();
            for (TKXDBCursor* c : cursors)
                for (int i = 0; i < 8; ++i) Append(*c, seq * 100 + i, seq);
            db->Commit(true);
        }
        for (TKXDBCursor* c : cursors) CloseTableCursor(c);
        engine.FreeAllSessionManagers();
        start_ = ReadFolder(dir.path());
    }
    void TearDown() override {
        // The fixture frees a session of its own.
        session = engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        db = OpenDatabase(session);
        StaleReaderFixture::TearDown();
    }

    Files start_;
};

// The reader: an engine of its own with every table open and read. With
// small caches most of its reads go to the files (what a large table does).
struct Reader {
    Reader(const std::string& folder, bool flush, bool smallCaches = false) {
        if (smallCaches) {
            engine.SetMaxTableDataBufferCount(2);
            engine.SetMaxTableIndexBufferCount(2);
        }
        engine.Startup("kxdb.lck");
        engine.SetTableWriteLockTimeout(10);
        session = engine.CreateSessionManager();
        session->SetForceBufferFlush(flush);
        InstallDatabaseManagerFactory(*session);
        db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
        db->TableManagerFactory = TKXDBTableManager::Factory();
        for (const std::string& table : kTables) {
            TKXDBCursor* c = TKXDBCursor::Create(*db);
            c->SetTableName(table);
            c->OpenCursor();
            c->SetActiveIndex(0);
            cursors.push_back(c);
        }
    }
    ~Reader() {
        for (TKXDBCursor* c : cursors) c->Destroy();
        engine.FreeAllSessionManagers();
        engine.Shutdown();
    }
    TKXDBEngineManager engine;
    TKXDBSessionManager* session = nullptr;
    TKXDBDatabaseManager* db = nullptr;
    std::vector<TKXDBCursor*> cursors;
};

TEST_P(StaleReaderTest, AReaderOpenBeforeTheWriterDiedReadsOneWholeStateAndWritesOn) {
    const KillCase k = GetParam();
    const Seqs before = {{1, 8}, {2, 8}};
    const Seqs after = {{2, 8}, {3, 20}};
    int killed = 0;
    int rolledBack = 0;
    int kept = 0;
    bool done = false;
    for (int point = 1; !done && point < 400; ++point) {
        SCOPED_TRACE("writer died after step " + std::to_string(point));
        WriteFolder(dir.path(), start_);
        Reader reader(dir.path(), k.Flush, k.SmallCaches);
        for (TKXDBCursor* c : reader.cursors) ASSERT_EQ(ReadTable(*c).BySlot, before);

        std::string last;
        {
            kxtest::ChildProcess writer("cut_commit_writer_helper",
                                        {dir.path(), std::to_string(k.Tables), std::to_string(point),
                                         k.Flush ? "1" : "0"});
            last = writer.ReadLine(60000);
            writer.Wait();
        }
        ASSERT_NE(last.rfind("ERROR", 0), 0u) << last;
        done = last.rfind("DONE", 0) == 0;
        if (!done) ++killed;

        // The next read of every table: all before the commit or all after.
        std::vector<TableState> states;
        for (TKXDBCursor* c : reader.cursors) {
            try {
                states.push_back(ReadTable(*c));
            } catch (const EKXDBEngineError& e) {
                FAIL() << "the read failed with " << e.ErrorCode() << ": " << e.what();
            }
        }
        const bool isAfter = states[0].BySlot == after;
        (isAfter ? kept : rolledBack) += 1;
        for (std::size_t t = 0; t < kTables.size(); ++t) {
            SCOPED_TRACE(kTables[t]);
            const bool written = static_cast<int>(t) < k.Tables;
            EXPECT_EQ(states[t].BySlot, isAfter && written ? after : before);
            EXPECT_TRUE(states[t].Sound()) << "count " << states[t].Count;
        }
        if (done) {
            EXPECT_TRUE(isAfter) << "a complete commit was lost";
        }

        // The reader writes on: no error from what the dead writer left.
        try {
            reader.db->StartTransaction();
            for (TKXDBCursor* c : reader.cursors) Append(*c, 900, 9);
            reader.db->Commit(true);
        } catch (const EKXDBEngineError& e) {
            ADD_FAILURE() << "the reader's commit failed with " << e.ErrorCode() << ": " << e.what();
            if (reader.db->InTransaction()) reader.db->Rollback();
        }
        for (std::size_t t = 0; t < kTables.size(); ++t) {
            const TableState s = ReadTable(*reader.cursors[t]);
            EXPECT_EQ(s.BySlot.count(9), 1u) << kTables[t];
            EXPECT_TRUE(s.Sound()) << kTables[t];
        }
        if (HasFailure()) break;
    }
    std::printf("stale reader: %d table(s), flushing %s: %d kill points, %d rolled back, %d kept\n", k.Tables,
                k.Flush ? "on" : "off", killed, rolledBack, kept);
    EXPECT_TRUE(done) << "the commit never completed";
    EXPECT_GT(rolledBack, 0);
}

// The line the helper ends with (DIED or DONE).
std::string RunHelper(const std::string& folder, int tables, int point, bool flush) {
    kxtest::ChildProcess helper("cut_commit_writer_helper",
                                {folder, std::to_string(tables), std::to_string(point), flush ? "1" : "0"});
    std::string last = helper.ReadLine(60000);
    helper.Wait();
    return last;
}

class RollbackCutShortTest : public StaleReaderTest {};

TEST_P(RollbackCutShortTest, AReaderReadsOneWholeStateWhenTheRollbackOfTheDeadWriterWasCutShortToo) {
    const KillCase k = GetParam();
    const Seqs before = {{1, 8}, {2, 8}};
    // How many steps the whole commit takes: the writer dies half-way, with
    // some of its tables written (the commit point not reached).
    WriteFolder(dir.path(), start_);
    const std::string whole = RunHelper(dir.path(), k.Tables, 0, k.Flush);
    ASSERT_EQ(whole.rfind("DONE ", 0), 0u) << whole;
    const int writerDies = std::stoi(whole.substr(5)) / 2;
    ASSERT_GT(writerDies, 0);

    int cut = 0;
    bool done = false;
    for (int point = 1; !done && point < 400; ++point) {
        SCOPED_TRACE("the rollback died after step " + std::to_string(point));
        WriteFolder(dir.path(), start_);
        Reader reader(dir.path(), k.Flush, true);
        for (TKXDBCursor* c : reader.cursors) ASSERT_EQ(ReadTable(*c).BySlot, before);
        const std::string writer = RunHelper(dir.path(), k.Tables, writerDies, k.Flush);
        ASSERT_EQ(writer.rfind("DIED", 0), 0u) << writer;
        // Another process opens the tables: the open rolls the dead writer's
        // commit back, and dies itself after the given step of that.
        const std::string last = RunHelper(dir.path(), 0, point, k.Flush);
        ASSERT_NE(last.rfind("ERROR", 0), 0u) << last;
        done = last.rfind("DONE", 0) == 0;
        if (!done) ++cut;

        for (std::size_t t = 0; t < kTables.size(); ++t) {
            SCOPED_TRACE(kTables[t]);
            TableState s;
            try {
                s = ReadTable(*reader.cursors[t]);
            } catch (const EKXDBEngineError& e) {
                FAIL() << "the read failed with " << e.ErrorCode() << ": " << e.what();
            }
            EXPECT_EQ(s.BySlot, before);
            EXPECT_TRUE(s.Sound()) << "count " << s.Count;
        }
        try {
            reader.db->StartTransaction();
            for (TKXDBCursor* c : reader.cursors) Append(*c, 900, 9);
            reader.db->Commit(true);
        } catch (const EKXDBEngineError& e) {
            ADD_FAILURE() << "the reader's commit failed with " << e.ErrorCode() << ": " << e.what();
            if (reader.db->InTransaction()) reader.db->Rollback();
        }
        for (std::size_t t = 0; t < kTables.size(); ++t) {
            const TableState s = ReadTable(*reader.cursors[t]);
            EXPECT_EQ(s.BySlot.count(9), 1u) << kTables[t];
            EXPECT_TRUE(s.Sound()) << kTables[t];
        }
        if (HasFailure()) break;
    }
    std::printf("stale reader, rollback cut short: %d table(s), flushing %s: %d kill points\n", k.Tables,
                k.Flush ? "on" : "off", cut);
    EXPECT_TRUE(done) << "the rollback never completed";
    EXPECT_GT(cut, 0);
}

std::string KillCaseName(const ::testing::TestParamInfo<KillCase>& info) {
    return std::to_string(info.param.Tables) + (info.param.Tables == 1 ? "Table" : "Tables") +
           (info.param.Flush ? "Flushing" : "NotFlushing") + (info.param.SmallCaches ? "SmallCaches" : "");
}

INSTANTIATE_TEST_SUITE_P(KillPoints, StaleReaderTest,
                         ::testing::Values(KillCase{3, false}, KillCase{3, true}, KillCase{1, false},
                                           KillCase{1, true}, KillCase{3, false, true}, KillCase{1, true, true}),
                         KillCaseName);
INSTANTIATE_TEST_SUITE_P(KillPoints, RollbackCutShortTest,
                         ::testing::Values(KillCase{3, false}, KillCase{3, true}, KillCase{1, false},
                                           KillCase{1, true}),
                         KillCaseName);

}  // namespace stale_reader_test
}  // namespace

// A write-out of a table is all-or-nothing: a write that fails at any step of
// a commit (the file layer's write fault seam) leaves the table files exactly
// as before the transaction, readable at once, and the rolled-back
// transaction leaves no trace; a writer that dies at any step leaves a
// journal that the next open rolls back; a disk that fills up keeps every
// confirmed commit; a journal written by hand in the documented layout is
// rolled back up to its torn tail and damage found after it is reported as
// 8967; a repair that lacks room says so and leaves the table alone.
//
// The journal file is kept open between write-outs and reused: records an
// earlier write-out left in it are never rolled back, a dead writer's
// write-out found in it is rolled back by the next writer, and the file goes
// with the last close. A read-only open rolls a dead writer's journal back
// too (writing the files just for that) and refuses the table with 8968 when
// it cannot, instead of reading it half-written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/buffer_cache.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/files/table_journal.h"
#include "engine/storage/session/lock_file.h"

using namespace kxdb;
namespace fs = std::filesystem;

namespace {
namespace durability_test {

constexpr const char* kTable = "Noten";

struct Row {
    std::string Name;
    std::string Notiz;
    bool operator==(const Row&) const = default;
};
using Rows = std::map<std::int32_t, Row>;

// Every file of a folder (the lock file left out) with its bytes.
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

// The system path of a logical file name ("\\" separators).
std::string Physical(std::string name) {
    for (char& ch : name)
        if (ch == '\\') ch = '/';
    return name;
}

// Ends the write faults however a test ends.
struct FaultOff {
    ~FaultOff() { SetWriteFaultHook({}); }
};

std::string Memo(std::int32_t nr) { return std::string(static_cast<std::size_t>(100 + 97 * nr % 1500), 'a' + nr % 26); }

class DurabilityTest : public kxtest::CursorFixture {
protected:
    void SetUp() override {
        CursorFixture::SetUp();
        CreateTestTable(kTable, {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB}},
                        {{"NachName", {2}}}, {"", {1}});
        TKXDBCursor* c = Open();
        for (std::int32_t nr = 1; nr <= 30; ++nr) Append(*c, nr, "S" + std::to_string(nr), Memo(nr));
        c->Destroy();
    }

    TKXDBCursor* Open(TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(kTable);
        c->OpenCursor();
        c->SetActiveIndex(0);
        return c;
    }

    static void SetInt(TKXDBCursor& c, std::uint8_t* r, int field, std::int32_t v) {
        c.SetFieldData(field, r, &v);
    }

    static void Append(TKXDBCursor& c, std::int32_t nr, const std::string& name, const std::string& notiz) {
        std::vector<std::uint8_t> r(c.RecordSize());
        c.InitRecord(r.data());
        SetInt(c, r.data(), 1, nr);
        c.SetFieldData(2, r.data(), name.c_str());
        std::uint32_t size = 0;
        c.OpenBlob(3, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
        c.PutBlob(3, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
        c.AppendRecord(r.data(), false, true);
        c.FreeAllBlobs(true);
    }

    static bool FindNr(TKXDBCursor& c, std::int32_t nr, std::vector<std::uint8_t>& r) {
        std::vector<std::uint8_t> search(c.RecordSize());
        c.InitRecord(search.data());
        SetInt(c, search.data(), 1, nr);
        return c.Find(false, search.data(), 1, false, 0, r.data());
    }

    // The changes of the transaction the tests commit: five new records with
    // memos, one renamed, one deleted (its memo blocks freed).
    static void Change(TKXDBCursor& c) {
        for (std::int32_t nr = 101; nr <= 105; ++nr) Append(c, nr, "Neu" + std::to_string(nr), Memo(nr));
        std::vector<std::uint8_t> r(c.RecordSize());
        ASSERT_TRUE(FindNr(c, 7, r));
        c.GetCurRecord(r.data(), true);
        c.SetFieldData(2, r.data(), "Umbenannt");
        c.ModifyRecord(r.data(), true, false);
        ASSERT_TRUE(FindNr(c, 12, r));
        c.DeleteRecord(r.data(), false);
    }

    static Rows Expected(bool changed) {
        Rows rows;
        for (std::int32_t nr = 1; nr <= 30; ++nr) rows[nr] = {"S" + std::to_string(nr), Memo(nr)};
        if (changed) {
            for (std::int32_t nr = 101; nr <= 105; ++nr) rows[nr] = {"Neu" + std::to_string(nr), Memo(nr)};
            rows[7].Name = "Umbenannt";
            rows.erase(12);
        }
        return rows;
    }

    // The live records slot by slot with their memos; each must be found
    // through both indexes, and the header must count them.
    static Rows Read(TKXDBCursor& c) {
        Rows rows;
        std::vector<std::uint8_t> r(c.RecordSize());
        const std::uint32_t slots = c.TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data())) continue;
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            const std::int32_t nr = GetLEInt32(r.data() + c.CursorFieldDesc(1)->Offset + 1);
            Row row;
            row.Name = reinterpret_cast<const char*>(r.data() + c.CursorFieldDesc(2)->Offset + 1);
            std::uint32_t size = 0;
            c.OpenBlob(3, r.data(), KXDB_BLOB_OPEN_READ, false, false, size);
            row.Notiz.assign(size, '\0');
            std::uint32_t got = 0;
            c.GetBlob(3, r.data(), 0, row.Notiz.data(), size, got, false);
            row.Notiz.resize(got);
            c.FreeBlob(3, r.data(), false);
            rows[nr] = row;
        }
        EXPECT_EQ(c.GetTableRecordCount(), static_cast<std::int32_t>(rows.size())) << "record count in the header";
        std::vector<std::uint8_t> found(c.RecordSize());
        for (const auto& [nr, row] : rows) {
            c.SetActiveIndex(0);
            EXPECT_TRUE(FindNr(c, nr, found)) << "Nr " << nr << " not found through the primary index";
            c.SetActiveIndex(1);
            std::vector<std::uint8_t> search(c.RecordSize());
            c.InitRecord(search.data());
            c.SetFieldData(2, search.data(), row.Name.c_str());
            EXPECT_TRUE(c.Find(false, search.data(), 1, false, 0, found.data()))
                << "Nr " << nr << " not found through NachName";
        }
        c.SetActiveIndex(0);
        return rows;
    }

    bool Verify(TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(kTable);
        c->SetExclusive(true);
        const bool sound = c->RepairTable(true);
        c->Destroy();
        return sound;
    }

    bool JournalPresent(const std::string& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".jnl") return true;
        return false;
    }
};

// The writes of the table's folder, counted; at the chosen one the hook acts.
struct WriteCounter {
    explicit WriteCounter(std::string f) : folder(std::move(f)) {}
    std::string folder;
    int count = 0;
    std::vector<std::string> log;
    bool Ours(const std::string& name) const { return name.find(folder) != std::string::npos && name.find("kxdb.lck") == std::string::npos; }
};

// Before the folder's write number step, the files as the disk holds them
// go to kill: what a writer killed there leaves. taken: the step came.
void CopyBeforeWrite(WriteCounter& counter, int step, const std::string& kill, bool& taken) {
    SetWriteFaultHook([&counter, step, kill, &taken](const std::string& name, std::int32_t count, std::int64_t, int&) {
        if (!counter.Ours(name) || Physical(name).find("/kill/") != std::string::npos) return count;
        if (counter.count++ == step) {
            fs::create_directory(kill);
            WriteFolder(kill, ReadFolder(counter.folder));
            taken = true;
        }
        return count;
    });
}

TEST_F(DurabilityTest, AFailedWriteAtEveryStepOfACommitLeavesTheTableAsBefore) {
    FaultOff off;
    const Files before = ReadFolder(dir.path());

    // A commit without faults: its writes are the steps.
    WriteCounter steps{dir.path()};
    SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t position, int&) {
        if (steps.Ours(name))
            steps.log.push_back(fs::path(Physical(name)).filename().string() + " @" + std::to_string(position) + " +" +
                                std::to_string(count));
        return count;
    });
    {
        TKXDBCursor* c = Open();
        db->StartTransaction();
        Change(*c);
        db->Commit(false);
        EXPECT_EQ(Read(*c), Expected(true));
        c->Destroy();
    }
    SetWriteFaultHook({});
    const std::vector<std::string> commitSteps = steps.log;
    ASSERT_GT(commitSteps.size(), 5u);
    EXPECT_FALSE(JournalPresent(dir.path()));
    const Files after = ReadFolder(dir.path());

    // Each step fails once: refused whole, or torn after half its bytes.
    for (std::size_t step = 0; step < commitSteps.size(); ++step) {
        for (const bool torn : {false, true}) {
            SCOPED_TRACE("step " + std::to_string(step) + " (" + commitSteps[step] + ")" + (torn ? ", torn" : ""));
            WriteFolder(dir.path(), before);
            TKXDBCursor* c = Open();
            db->StartTransaction();
            Change(*c);
            WriteCounter counter{dir.path()};
            SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t, int& osError) {
                if (!counter.Ours(name)) return count;
                if (counter.count++ != static_cast<int>(step)) return count;
                osError = ENOSPC;
                if (count == 0) return -1;
                return torn ? count / 2 : 0;
            });
            try {
                db->Commit(false);
                ADD_FAILURE() << "the commit did not fail";
            } catch (const EKXDBEngineError& e) {
                EXPECT_EQ(e.ErrorCode(), KXDB_WRITEERR) << e.what();
                EXPECT_NE(std::string(e.what()).find(kTable), std::string::npos) << e.what();
            }
            SetWriteFaultHook({});
            db->Rollback();

            // Readable at once in the same session, with nothing of the
            // transaction in it, and byte for byte the table of before.
            EXPECT_EQ(Read(*c), Expected(false));
            EXPECT_FALSE(JournalPresent(dir.path()));
            EXPECT_EQ(ReadFolder(dir.path()), before);

            // The same transaction again goes through (no key of it is left).
            db->StartTransaction();
            Change(*c);
            db->Commit(false);
            EXPECT_EQ(Read(*c), Expected(true));
            c->Destroy();
            EXPECT_TRUE(Verify());
            if (HasFailure()) return;
        }
    }
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(DurabilityTest, AWriterThatDiesAtAnyStepLeavesAJournalThatTheNextOpenRollsBack) {
    FaultOff off;
    const Files before = ReadFolder(dir.path());
    const std::string kill = dir.path() + "/kill";
    int steps = 0;
    for (int step = 0;; ++step) {
        SCOPED_TRACE("killed before write " + std::to_string(step));
        WriteFolder(dir.path(), before);
        fs::remove_all(kill);
        WriteCounter counter{dir.path()};
        bool taken = false;
        CopyBeforeWrite(counter, step, kill, taken);
        {
            TKXDBCursor* c = Open();
            db->StartTransaction();
            Change(*c);
            db->Commit(false);
            c->Destroy();
        }
        SetWriteFaultHook({});
        if (!taken) {
            steps = step;
            break;
        }
        TKXDBDatabaseManager* other = OpenDatabase(session, "Gestorben", kill);
        TKXDBCursor* c = Open(other);
        EXPECT_EQ(Read(*c), Expected(false));
        c->Destroy();
        EXPECT_FALSE(JournalPresent(kill));
        EXPECT_EQ(ReadFolder(kill), before);
        session->CloseDataDir(other, false);
        if (HasFailure()) return;
    }
    EXPECT_GT(steps, 5);
}

// Every third row renamed: the changed records of the data file lie apart,
// and a commit writes each group of them that lies close together with the
// unchanged records between in one write.
void RenameScattered(TKXDBCursor& c, bool& found) {
    std::vector<std::uint8_t> r(c.RecordSize());
    found = true;
    for (std::int32_t nr = 2; nr <= 30; nr += 3) {
        std::vector<std::uint8_t> search(c.RecordSize());
        c.InitRecord(search.data());
        c.SetFieldData(1, search.data(), &nr);
        if (!c.Find(false, search.data(), 1, false, 0, r.data())) {
            found = false;
            return;
        }
        c.GetCurRecord(r.data(), true);
        c.SetFieldData(2, r.data(), ("R" + std::to_string(nr)).c_str());
        c.ModifyRecord(r.data(), true, false);
    }
}

TEST_F(DurabilityTest, ScatteredChangesWrittenTogetherWithTheRecordsBetweenAreAllOrNothing) {
    FaultOff off;
    struct SpansOn {
        ~SpansOn() { TKXDBBufferedFile::SetSpanWrites(true); }
    } spansOn;
    const Files before = ReadFolder(dir.path());
    Rows renamed = Expected(false);
    for (std::int32_t nr = 2; nr <= 30; nr += 3) renamed[nr].Name = "R" + std::to_string(nr);
    const auto isData = [](const std::string& name) { return fs::path(Physical(name)).extension() == ".dat"; };

    // The same files either way, with fewer writes of the data file.
    Files written[2];
    int dataWrites[2] = {0, 0};
    for (const bool spans : {false, true}) {
        SCOPED_TRACE(spans ? "spans" : "runs one by one");
        WriteFolder(dir.path(), before);
        TKXDBBufferedFile::SetSpanWrites(spans);
        WriteCounter counter{dir.path()};
        SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t, int&) {
            if (counter.Ours(name) && isData(name)) ++dataWrites[spans];
            return count;
        });
        TKXDBCursor* c = Open();
        db->StartTransaction();
        bool found = false;
        RenameScattered(*c, found);
        ASSERT_TRUE(found);
        db->Commit(false);
        SetWriteFaultHook({});
        EXPECT_EQ(Read(*c), renamed);
        c->Destroy();
        EXPECT_TRUE(Verify());
        written[spans] = ReadFolder(dir.path());
    }
    // (The data header carries the time of the write.)
    for (Files& files : written)
        for (auto& [name, bytes] : files)
            if (fs::path(name).extension() == ".dat") bytes.erase(0, KXDB_DATA_HEADER_SIZE);
    EXPECT_EQ(written[1], written[0]);
    EXPECT_LT(dataWrites[1], dataWrites[0]);

    // Killed before any of its writes, or a write refused or torn at any
    // step: the table is the one of before.
    const std::string kill = dir.path() + "/kill";
    for (int step = 0;; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        WriteFolder(dir.path(), before);
        fs::remove_all(kill);
        WriteCounter counter{dir.path()};
        bool taken = false;
        CopyBeforeWrite(counter, step, kill, taken);
        {
            TKXDBCursor* c = Open();
            db->StartTransaction();
            bool found = false;
            RenameScattered(*c, found);
            db->Commit(false);
            c->Destroy();
        }
        SetWriteFaultHook({});
        if (!taken) {
            EXPECT_GT(step, 2);
            break;
        }
        TKXDBDatabaseManager* other = OpenDatabase(session, "Gestorben", kill);
        TKXDBCursor* dead = Open(other);
        EXPECT_EQ(Read(*dead), Expected(false));
        dead->Destroy();
        EXPECT_EQ(ReadFolder(kill), before);
        session->CloseDataDir(other, false);

        for (const bool torn : {false, true}) {
            SCOPED_TRACE(torn ? "torn" : "refused");
            WriteFolder(dir.path(), before);
            TKXDBCursor* c = Open();
            db->StartTransaction();
            bool found = false;
            RenameScattered(*c, found);
            WriteCounter failing{dir.path()};
            SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t, int& osError) {
                if (!failing.Ours(name) || failing.count++ != step) return count;
                osError = ENOSPC;
                if (count == 0) return -1;
                return torn ? count / 2 : 0;
            });
            EXPECT_EQ(ErrorCodeOf([&] { db->Commit(false); }), KXDB_WRITEERR);
            SetWriteFaultHook({});
            db->Rollback();
            EXPECT_EQ(Read(*c), Expected(false));
            c->Destroy();
            EXPECT_EQ(ReadFolder(dir.path()), before);
        }
        if (HasFailure()) return;
    }
}

TEST_F(DurabilityTest, AFullDiskKeepsEveryConfirmedCommitAndTheTableOpensForReading) {
    FaultOff off;
    auto folderBytes = [&] {
        std::int64_t total = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.is_regular_file()) total += static_cast<std::int64_t>(entry.file_size());
        return total;
    };
    // A disk with room for about 150 KB more: a write that would need more
    // than is left fails with ENOSPC; overwriting what a file holds needs none.
    const std::int64_t capacity = folderBytes() + 150000;
    SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t position, int& osError) {
        if (name.find(dir.path()) == std::string::npos || count == 0) return count;
        std::error_code ec;
        const auto size = static_cast<std::int64_t>(fs::file_size(Physical(name), ec));
        const std::int64_t growth = std::max<std::int64_t>(0, position + count - (ec ? 0 : size));
        if (growth == 0 || folderBytes() + growth <= capacity) return count;
        osError = ENOSPC;
        return 0;
    });

    Rows confirmed = Expected(false);
    std::int32_t nr = 1000;
    int commits = 0;
    TKXDBCursor* c = Open();
    bool full = false;
    for (int round = 0; round < 500 && !full; ++round) {
        db->StartTransaction();
        Rows added;
        try {
            for (int i = 0; i < 8; ++i, ++nr) {
                Append(*c, nr, "F" + std::to_string(nr), Memo(nr));
                added[nr] = {"F" + std::to_string(nr), Memo(nr)};
            }
            db->Commit(false);
            confirmed.insert(added.begin(), added.end());
            ++commits;
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), KXDB_WRITEERR) << e.what();
            EXPECT_NE(std::string(e.what()).find(kTable), std::string::npos) << e.what();
            db->Rollback();
            full = true;
        }
    }
    ASSERT_TRUE(full) << "the disk never filled";
    EXPECT_GT(commits, 0);
    // Still full: the table reads at once, with every confirmed commit.
    EXPECT_EQ(Read(*c), confirmed);
    c->Destroy();
    SetWriteFaultHook({});
    EXPECT_FALSE(JournalPresent(dir.path()));

    // Another session opens it for reading without repair.
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor* reader = Open(other);
    EXPECT_EQ(Read(*reader), confirmed);
    reader->Destroy();
    EXPECT_TRUE(Verify());
}

// A journal in the documented layout: header, then records.
struct HandJournal {
    std::string bytes;
    std::uint32_t nonce = 0x5EED1234;

    static void Put32(std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    }
    static void Put64(std::string& s, std::size_t at, std::int64_t v) {
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
    }
    static std::uint32_t Crc(const std::string& s, std::size_t from, std::size_t length) {
        return static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(s.data() + from), static_cast<uInt>(length)));
    }

    HandJournal(const std::string& dataFileName, const std::int64_t sizes[3]) {
        bytes.assign(64, '\0');
        std::memcpy(bytes.data(), "KXDBJNL1", 8);
        Put32(bytes, 8, 1);
        Put32(bytes, 12, 64);
        for (int i = 0; i < 3; ++i) Put64(bytes, 28 + 8 * static_cast<std::size_t>(i), sizes[i]);
        std::string part = fs::path(dataFileName).filename().string();
        for (char& ch : part) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Put32(bytes, 52, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(part.data()),
                                                           static_cast<uInt>(part.size()))));
        Put32(bytes, 56, nonce);
        Put32(bytes, 60, Crc(bytes, 0, 60));
    }

    void Add(int file, std::int64_t offset, const std::string& image, bool breakChecksum = false) {
        std::string r(24, '\0');
        r[0] = static_cast<char>(file);
        Put32(r, 4, static_cast<std::uint32_t>(image.size()));
        Put64(r, 8, offset);
        Put32(r, 16, nonce);
        std::string both = r.substr(0, 20) + image;
        std::uint32_t crc = Crc(both, 0, both.size());
        if (breakChecksum) crc ^= 1;
        Put32(r, 20, crc);
        bytes += r + image;
    }
};

TEST_F(DurabilityTest, AJournalLeftByADeadWriterIsRolledBackUpToItsTornTailAndDamageIsReported) {
    const std::string dataName = Physical(db->TableFileName(kTable, false, KXDB_TABLE_DATA_FILE));
    const std::string indexName = Physical(db->TableFileName(kTable, false, KXDB_TABLE_INDEX_FILE));
    const std::string blobName = Physical(db->TableFileName(kTable, false, KXDB_TABLE_BLOB_FILE));
    const Files before = ReadFolder(dir.path());
    const std::int64_t sizes[3] = {static_cast<std::int64_t>(fs::file_size(dataName)),
                                   static_cast<std::int64_t>(fs::file_size(indexName)),
                                   static_cast<std::int64_t>(fs::file_size(blobName))};
    const std::string dataFile = fs::path(dataName).filename().string();
    const std::int64_t firstRecord = 512 + 768 * 3;

    auto writeJournal = [&](const HandJournal& j) {
        std::ofstream out(JournalFileName(dataName), std::ios::binary);
        out.write(j.bytes.data(), static_cast<std::streamsize>(j.bytes.size()));
    };
    auto appendGarbage = [&](const std::string& name, std::size_t n) {
        std::ofstream out(name, std::ios::binary | std::ios::app);
        out << std::string(n, 'x');
    };

    // A dead writer had overwritten the first record and appended to the
    // index file; its journal holds the old image. A torn record after it
    // (bad checksum) would spoil the data header and must be ignored.
    {
        const std::string& data = before.at(dataFile);
        HandJournal j(dataName, sizes);
        j.Add(0, firstRecord, data.substr(static_cast<std::size_t>(firstRecord), 40));
        j.Add(0, 0, std::string(512, 'z'), true);
        writeJournal(j);
        std::fstream f(dataName, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(firstRecord);
        f << std::string(40, 'q');
        f.close();
        appendGarbage(indexName, 4096);
    }
    TKXDBCursor* c = Open();
    EXPECT_EQ(Read(*c), Expected(false));
    c->Destroy();
    EXPECT_FALSE(JournalPresent(dir.path()));
    EXPECT_EQ(ReadFolder(dir.path()), before);

    // A journal whose image itself is damage (as if the table had been
    // damaged before): the open rolls back, verifies and reports 8967.
    {
        HandJournal j(dataName, sizes);
        j.Add(0, firstRecord + 20, std::string(8, 'k'));
        writeJournal(j);
    }
    TKXDBCursor* damaged = TKXDBCursor::Create(*db);
    damaged->SetTableName(kTable);
    EXPECT_EQ(ErrorCodeOf([&] { damaged->OpenCursor(); }), KXDB_TABLEDAMAGED);
    damaged->Destroy();
    EXPECT_FALSE(JournalPresent(dir.path()));
    EXPECT_FALSE(Verify());

    // A journal of another table (identity) or an empty one means nothing.
    {
        HandJournal j(dir.file("Andere.dat"), sizes);
        j.Add(0, firstRecord, std::string(40, 'w'));
        writeJournal(j);
    }
    const Files damagedFiles = ReadFolder(dir.path());
    c = TKXDBCursor::Create(*db);
    c->SetTableName(kTable);
    c->SetExclusive(true);
    c->RepairTable(true);
    c->Destroy();
    EXPECT_FALSE(JournalPresent(dir.path()));
    Files now = ReadFolder(dir.path());
    EXPECT_EQ(now.at(dataFile), damagedFiles.at(dataFile));
}

TEST_F(DurabilityTest, AWriterFindingTheJournalOfAWriterThatDiedMeanwhileRollsItBackBeforeItWrites) {
    const std::string dataName = Physical(db->TableFileName(kTable, false, KXDB_TABLE_DATA_FILE));
    const std::string indexName = Physical(db->TableFileName(kTable, false, KXDB_TABLE_INDEX_FILE));
    const std::string blobName = Physical(db->TableFileName(kTable, false, KXDB_TABLE_BLOB_FILE));
    TKXDBCursor* c = Open();
    EXPECT_EQ(Read(*c), Expected(false));
    const Files before = ReadFolder(dir.path());
    const std::int64_t sizes[3] = {static_cast<std::int64_t>(fs::file_size(dataName)),
                                   static_cast<std::int64_t>(fs::file_size(indexName)),
                                   static_cast<std::int64_t>(fs::file_size(blobName))};
    const std::int64_t firstRecord = 512 + 768 * 3;

    // While the table is open here, another writer overwrote the first
    // record and died.
    HandJournal j(dataName, sizes);
    j.Add(0, firstRecord, before.at(fs::path(dataName).filename().string()).substr(firstRecord, 40));
    {
        std::ofstream out(JournalFileName(dataName), std::ios::binary);
        out.write(j.bytes.data(), static_cast<std::streamsize>(j.bytes.size()));
    }
    {
        std::fstream f(dataName, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(firstRecord);
        f << std::string(40, 'q');
    }
    // The write lock of the append finds the dead writer's journal: its
    // write-out is rolled back before anything is written, and the append
    // goes in on the table as it was.
    EXPECT_EQ(ErrorCodeOf([&] { Append(*c, 200, "Nach", "dem Tod"); }), 0);
    c->Destroy();
    EXPECT_FALSE(JournalPresent(dir.path()));
    c = Open();
    Rows expected = Expected(false);
    expected[200] = {"Nach", "dem Tod"};
    EXPECT_EQ(Read(*c), expected);
    c->Destroy();
    EXPECT_TRUE(Verify());
}

TEST_F(DurabilityTest, ARepairWithoutRoomSaysWhatItNeedsAndLeavesTheTableAlone) {
    struct Override {
        ~Override() { OSSetDiskFreeBytesOverride(-1); }
    } restore;
    const Files before = ReadFolder(dir.path());
    OSSetDiskFreeBytesOverride(4096);
    std::vector<std::string> log;
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName(kTable);
    c->SetExclusive(true);
    c->OnLog = [&](const std::string& line) { log.push_back(line); };
    EXPECT_EQ(ErrorCodeOf([&] { c->RepairTable(false); }), KXDB_WRITEERR);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" needs "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("only 4096 bytes are free"), std::string::npos) << log[0];
    EXPECT_EQ(ReadFolder(dir.path()), before);

    OSSetDiskFreeBytesOverride(-1);
    log.clear();
    EXPECT_TRUE(c->RepairTable(false));
    c->Destroy();
    TKXDBCursor* reader = Open();
    EXPECT_EQ(Read(*reader), Expected(false));
    reader->Destroy();
}


// ---------------------------------------------------------------------------
// The journal kept open between write-outs, and read-only opens
// ---------------------------------------------------------------------------

// The table files of a folder (journal and lock file left out).
Files TableFiles(const std::string& folder) {
    Files files = ReadFolder(folder);
    std::erase_if(files, [](const auto& f) { return fs::path(f.first).extension() == ".jnl"; });
    return files;
}

bool HoldsValidHeader(const std::string& journal) {
    std::ifstream in(journal, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    return in.gcount() == 8 && std::memcmp(magic, "KXDBJNL1", 8) == 0;
}

class KeptJournalTest : public DurabilityTest {
protected:
    void SetUp() override {
        DurabilityTest::SetUp();
        dataName = Physical(db->TableFileName(kTable, false, KXDB_TABLE_DATA_FILE));
        journalName = JournalFileName(dataName);
    }

    // What a writer that died while overwriting the first record leaves: the
    // record spoilt and a journal with its old image.
    void LeaveDeadWriter(const std::string& folder) {
        auto inFolder = [&](int which) {
            return folder + "/" + fs::path(Physical(db->TableFileName(kTable, false, which))).filename().string();
        };
        const std::string data = inFolder(KXDB_TABLE_DATA_FILE);
        const std::string index = inFolder(KXDB_TABLE_INDEX_FILE);
        const std::string blob = inFolder(KXDB_TABLE_BLOB_FILE);
        const std::int64_t sizes[3] = {static_cast<std::int64_t>(fs::file_size(data)),
                                       static_cast<std::int64_t>(fs::file_size(index)),
                                       fs::exists(blob) ? static_cast<std::int64_t>(fs::file_size(blob)) : -1};
        std::string bytes;
        {
            std::ifstream in(data, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        HandJournal j(data, sizes);
        j.Add(0, kFirstRecord, bytes.substr(kFirstRecord, 40));
        {
            // Written in place: a writer that has the journal open sees it.
            std::ofstream out(JournalFileName(data), std::ios::binary | std::ios::in | std::ios::out);
            if (!out) out.open(JournalFileName(data), std::ios::binary);
            out.write(j.bytes.data(), static_cast<std::streamsize>(j.bytes.size()));
        }
        std::fstream f(data, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(kFirstRecord);
        f << std::string(40, 'q');
    }

    // A database of another session on the folder that only reads (as a
    // server reports a read-only database); its locks work as anybody's.
    TKXDBDatabaseManager* ReadOnlyDatabase() {
        TKXDBDatabaseManager* reader = OpenSecondSession();
        reader->SetServerReadOnly(true);
        return reader;
    }

    TKXDBCursor* OpenReadOnly(TKXDBDatabaseManager* database) {
        TKXDBCursor* c = TKXDBCursor::Create(*database);
        c->SetTableName(kTable);
        c->SetReadOnly(true);
        try {
            c->OpenCursor();
        } catch (...) {
            c->Destroy();
            throw;
        }
        c->SetActiveIndex(0);
        return c;
    }

    static constexpr std::int64_t kFirstRecord = 512 + 768 * 3;
    std::string dataName;
    std::string journalName;
};

TEST_F(KeptJournalTest, TheJournalStaysBetweenWriteOutsWithoutAWriteOutInItAndGoesWithTheLastClose) {
    TKXDBCursor* c = Open();
    Append(*c, 200, "Erster", "eins");
    ASSERT_TRUE(fs::exists(journalName)) << "kept open for the next write-out";
    EXPECT_FALSE(HoldsValidHeader(journalName));
    Append(*c, 201, "Zweiter", "zwei");
    EXPECT_FALSE(HoldsValidHeader(journalName));

    // A second session writes through the same journal file.
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor* c2 = Open(other);
    Append(*c2, 202, "Dritter", "drei");
    c->Destroy();
    EXPECT_TRUE(fs::exists(journalName)) << "the other session still uses it";
    Append(*c2, 203, "Vierter", "vier");
    Rows expected = Expected(false);
    expected[200] = {"Erster", "eins"};
    expected[201] = {"Zweiter", "zwei"};
    expected[202] = {"Dritter", "drei"};
    expected[203] = {"Vierter", "vier"};
    EXPECT_EQ(Read(*c2), expected);
    c2->Destroy();
    EXPECT_FALSE(JournalPresent(dir.path()));
    EXPECT_TRUE(Verify());
}

TEST_F(KeptJournalTest, AWriterFindsADeadWritersWriteOutInTheJournalItKeepsOpenAndRollsItBack) {
    TKXDBCursor* c = Open();
    Append(*c, 200, "Vorher", "schon da");
    ASSERT_TRUE(fs::exists(journalName));
    // Another process wrote through the same journal file and died.
    LeaveDeadWriter(dir.path());
    // Rolled back under the write lock of the append, before it writes.
    EXPECT_EQ(ErrorCodeOf([&] { Append(*c, 201, "Nach", "dem Tod"); }), 0);
    EXPECT_FALSE(HoldsValidHeader(journalName));
    c->Destroy();
    EXPECT_FALSE(JournalPresent(dir.path()));

    c = Open();
    Rows expected = Expected(false);
    expected[200] = {"Vorher", "schon da"};
    expected[201] = {"Nach", "dem Tod"};
    EXPECT_EQ(Read(*c), expected);
    c->Destroy();
    EXPECT_TRUE(Verify());
}

TEST_F(KeptJournalTest, AFailedWriteOutAfterAnotherSessionsChangeRollsBackToThatChange) {
    FaultOff off;
    // This session writes first: it knows the bytes of what it wrote. Then
    // another session changes the same pages and headers. Every failed step
    // of this session's next write-out must bring back the other session's
    // bytes, not the ones this session wrote before.
    TKXDBCursor* c = Open();
    Append(*c, 200, "Erster", "eins");
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor* c2 = Open(other);
    Append(*c2, 201, "Zweiter", "zwei");
    {
        std::vector<std::uint8_t> r(c2->RecordSize());
        ASSERT_TRUE(FindNr(*c2, 7, r));
        c2->GetCurRecord(r.data(), true);
        c2->SetFieldData(2, r.data(), "Umbenannt");
        c2->ModifyRecord(r.data(), true, false);
    }
    c2->Destroy();
    const Files before = TableFiles(dir.path());

    bool committed = false;
    for (int step = 0; step < 40 && !committed; ++step) {
        SCOPED_TRACE("write " + std::to_string(step) + " fails");
        WriteCounter counter{dir.path()};
        SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t, int& osError) {
            if (!counter.Ours(name) || counter.count++ != step) return count;
            osError = ENOSPC;
            return count == 0 ? -1 : 0;
        });
        db->StartTransaction();
        Append(*c, 202, "Dritter", "drei");
        try {
            db->Commit(false);
            committed = true;
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), KXDB_WRITEERR) << e.what();
            db->Rollback();
        }
        SetWriteFaultHook({});
        if (!committed) {
            EXPECT_EQ(TableFiles(dir.path()), before);
            if (HasFailure()) break;
        }
    }
    ASSERT_TRUE(committed);
    Rows expected = Expected(false);
    expected[7].Name = "Umbenannt";
    expected[200] = {"Erster", "eins"};
    expected[201] = {"Zweiter", "zwei"};
    expected[202] = {"Dritter", "drei"};
    EXPECT_EQ(Read(*c), expected);
    c->Destroy();
    EXPECT_TRUE(Verify());
}

TEST_F(KeptJournalTest, RecordsThatAnEarlierWriteOutLeftInTheJournalAreNeverRolledBack) {
    FaultOff off;
    // A big commit fills the journal; a small write-out after it reuses the
    // file and dies at each of its writes in turn. Behind the small
    // write-out's records lie the big one's: a rollback must stop there.
    const Files start = ReadFolder(dir.path());
    const std::string kill = dir.path() + "/kill";
    Rows committed = Expected(true);
    for (std::int32_t nr = 300; nr < 340; ++nr) committed[nr] = {"Gross" + std::to_string(nr), Memo(nr)};
    int steps = 0;
    for (int step = 0;; ++step) {
        SCOPED_TRACE("killed before write " + std::to_string(step) + " of the small write-out");
        WriteFolder(dir.path(), start);
        fs::remove_all(kill);
        TKXDBCursor* c = Open();
        db->StartTransaction();
        Change(*c);
        for (std::int32_t nr = 300; nr < 340; ++nr) Append(*c, nr, "Gross" + std::to_string(nr), Memo(nr));
        db->Commit(false);
        const std::int64_t bigJournal = static_cast<std::int64_t>(fs::file_size(journalName));

        WriteCounter counter{dir.path()};
        bool taken = false;
        CopyBeforeWrite(counter, step, kill, taken);
        std::vector<std::uint8_t> r(c->RecordSize());
        ASSERT_TRUE(FindNr(*c, 20, r));
        c->GetCurRecord(r.data(), true);
        c->SetFieldData(2, r.data(), "Klein");
        c->ModifyRecord(r.data(), true, false);
        SetWriteFaultHook({});
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(journalName)), bigJournal)
            << "the small write-out reuses the file";
        c->Destroy();
        if (!taken) {
            steps = step;
            break;
        }
        TKXDBDatabaseManager* other = OpenDatabase(session, "Gestorben", kill);
        TKXDBCursor* dead = Open(other);
        EXPECT_EQ(Read(*dead), committed);
        dead->Destroy();
        EXPECT_FALSE(JournalPresent(kill));
        session->CloseDataDir(other, false);
        if (HasFailure()) return;
    }
    EXPECT_GT(steps, 2);
}

// How a read-only open meets a dead writer's journal.
struct ReadOnlyCase {
    const char* Name;
    // Made read-only before the open ("" for none).
    const char* ReadOnlyFile;
    // The open refuses the table (else it rolls back and reads).
    bool Refused;
};

TEST_F(KeptJournalTest, AReadOnlyOpenRollsADeadWritersJournalBackOrRefusesTheTable) {
    const std::string dataFile = fs::path(dataName).filename().string();
    const std::string journalFile = fs::path(journalName).filename().string();
    const ReadOnlyCase cases[] = {
        {"files writable", "", false},
        {"data file read-only", dataFile.c_str(), true},
        {"journal read-only", journalFile.c_str(), true},
    };
    const Files before = ReadFolder(dir.path());
    TKXDBDatabaseManager* reader = ReadOnlyDatabase();
    for (const ReadOnlyCase& t : cases) {
        SCOPED_TRACE(t.Name);
        WriteFolder(dir.path(), before);
        LeaveDeadWriter(dir.path());
        const Files left = ReadFolder(dir.path());
        const std::string readOnly = t.ReadOnlyFile[0] ? dir.path() + "/" + t.ReadOnlyFile : "";
        if (!readOnly.empty()) fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::remove);
        if (t.Refused) {
            try {
                OpenReadOnly(reader)->Destroy();
                ADD_FAILURE() << "the half-written table was opened";
            } catch (const EKXDBEngineError& e) {
                EXPECT_EQ(e.ErrorCode(), KXDB_TABLEUNFINISHED) << e.what();
                EXPECT_NE(std::string(e.what()).find(kTable), std::string::npos) << e.what();
            }
            // Nothing was changed: a later open with rights rolls it back.
            EXPECT_EQ(ReadFolder(dir.path()), left);
            fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
        }
        TKXDBCursor* c = OpenReadOnly(reader);
        EXPECT_EQ(Read(*c), Expected(false));
        c->Destroy();
        EXPECT_FALSE(JournalPresent(dir.path()));
        EXPECT_EQ(ReadFolder(dir.path()), before);
        if (HasFailure()) return;
    }
}

TEST_F(KeptJournalTest, AReadOnlyOpenLeavesTheJournalOfALiveWriterAlone) {
    engine.SetTableWriteLockTimeout(0);
    engine.SetTableReadLockTimeout(0);
    // A writer of another session is in the middle of a write-out: it holds
    // the table's write lock, and its journal holds the write-out.
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBTableManager* writer = OpenTableManager(kTable, false, other);
    ASSERT_NE(writer->Locks().Slot(), nullptr);
    writer->Locks().Slot()->WriteLock(false);
    LeaveDeadWriter(dir.path());
    const Files during = ReadFolder(dir.path());

    TKXDBDatabaseManager* reader = ReadOnlyDatabase();
    EXPECT_NE(ErrorCodeOf([&] { OpenReadOnly(reader)->Destroy(); }), 0) << "read while the writer writes";
    EXPECT_EQ(ReadFolder(dir.path()), during) << "the live writer's journal was touched";
    EXPECT_TRUE(HoldsValidHeader(journalName));

    // The writer is gone: now the journal is rolled back.
    writer->Locks().Slot()->WriteUnlock(false);
    CloseTableManager(writer, other);
    TKXDBCursor* c = OpenReadOnly(reader);
    EXPECT_EQ(Read(*c), Expected(false));
    c->Destroy();
}

TEST_F(KeptJournalTest, WithoutLocksAJournalHoldingAWriteOutRefusesTheTableAndAnUnusedOneDoesNot) {
    // A copy of the folder whose lock file cannot be written: locking is off
    // and nobody can tell whether a journal's writer still runs.
    const std::string copy = dir.path() + "/ohne_sperren";
    fs::create_directory(copy);
    WriteFolder(copy, ReadFolder(dir.path()));
    fs::copy_file(dir.path() + "/kxdb.lck", copy + "/kxdb.lck");
    fs::permissions(copy + "/kxdb.lck", fs::perms::owner_write, fs::perm_options::remove);
    LeaveDeadWriter(copy);
    const std::string copyJournal = copy + "/" + fs::path(journalName).filename().string();
    TKXDBDatabaseManager* locked = OpenDatabase(session, "OhneSperren", copy);
    ASSERT_TRUE(locked->LockManager() == nullptr || locked->LockManager()->LockingOff());
    try {
        OpenReadOnly(locked)->Destroy();
        ADD_FAILURE() << "the half-written table was opened";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_TABLEUNFINISHED) << e.what();
    }
    EXPECT_TRUE(HoldsValidHeader(copyJournal));

    // A journal without a write-out (a live writer's, between write-outs)
    // is no reason to refuse; this table is whole.
    {
        std::fstream f(copyJournal, std::ios::binary | std::ios::in | std::ios::out);
        f.write(std::string(64, '\0').data(), 64);
    }
    fs::copy_file(dir.path() + "/" + fs::path(dataName).filename().string(),
                  copy + "/" + fs::path(dataName).filename().string(), fs::copy_options::overwrite_existing);
    TKXDBCursor* c = OpenReadOnly(locked);
    EXPECT_EQ(Read(*c), Expected(false));
    c->Destroy();
    session->CloseDataDir(locked, false);
}

}  // namespace durability_test
}  // namespace

// A commit over several tables is all or nothing: a super journal naming the
// tables' journals is written before any table journal names it, its
// deletion is the commit point, and the next open rolls every table of an
// unfinished commit back (or keeps every one of a finished commit).
//
// The kill test starts group_writer_helper, which commits transactions over
// three tables, and kills it at random moments, every other time just after
// it announced a commit. KX_GROUP_KILLS sets the number of kills (default
// 6; the robustness run uses 500 or more), KX_GROUP_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/files/table_journal.h"
#include "support/child_process.h"

using namespace kxdb;
namespace fs = std::filesystem;

namespace {
namespace group_commit_test {

// The order matters: OpenAll, ReadAll and the checks use the same positions, so Tables[2] and
// Errors[2] of a Snapshot belong to "Laufbahn".
const std::vector<std::string> kTables = {"Schueler", "Fehlzeiten", "Laufbahn"};

// Per transaction number, how many records of it a table holds.
using Seqs = std::map<std::int32_t, int>;

using Files = std::map<std::string, std::string>;

// Takes the folder as bytes in memory, keyed by bare file name. The lock file is left out, as
// WriteFolder also leaves it in place, and subfolders are skipped, so an image covers one flat
// folder.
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

// Makes the folder equal to the image: files the image does not name are removed first, so a
// journal left by one case cannot take part in the next. Sessions that have the tables open must
// be freed before the call, as the callers do.
void WriteFolder(const std::string& folder, const Files& files) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "kxdb.lck") fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// The extension has to include its dot, because path::extension returns it that way. It looks at
// the last dot alone, so a name with two extensions counts under its second one.
int CountWithExtension(const std::string& folder, const std::string& extension) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) ++n;
    return n;
}

// The size is compared first because the subtraction is unsigned: with a text shorter than the
// ending it would wrap round to a huge position and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Ends the seams however a test ends.
struct SeamsOff {
    // The hooks are global and the tests' lambdas capture locals by reference, so a hook left
    // installed after a failed ASSERT or an exception would be called with dead references in a
    // later test.
    ~SeamsOff() {
        SetWriteFaultHook({});
        SetFileEventHook({});
    }
};

// The three tables: Nr (unique primary index), Seq (indexed), Text.
class ThreeTablesFixture : public kxtest::CursorFixture {
protected:
    void MakeTables() {
        for (const std::string& name : kTables)
            CreateTestTable(name, {{"Nr", kxftInteger}, {"Seq", kxftInteger}, {"Text", kxftString, 60}},
                            {{"NachSeq", {2}}}, {"", {1}});
    }
};

// The text's length and letter follow from the numbers. Record 300 of transaction 3 gets 300 % 45
// = 30, so 40 characters, and 3 % 26 gives 'd'. The length stays between 10 and 54 for the
// non-negative numbers used here, within the field's 60.
void Append(TKXDBCursor& c, std::int32_t nr, std::int32_t seq) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.SetFieldData(1, r.data(), &nr);
    c.SetFieldData(2, r.data(), &seq);
    const std::string text(static_cast<std::size_t>(10 + nr % 45), static_cast<char>('a' + seq % 26));
    c.SetFieldData(3, r.data(), text.c_str());
    c.AppendRecord(r.data(), false, true);
}

// The transactions a table holds, read slot by slot, and whether every
// record is found through the primary index.
Seqs ReadSeqs(TKXDBDatabaseManager& db, const std::string& table, bool& indexSound) {
    // The records are counted from the slots and not through an index, so a damaged index cannot
    // hide or repeat a record in the result. The index is then tested separately against what the
    // slots hold. indexSound is only ever cleared here; the caller starts it at true, and one flag
    // can run over several tables.
    Seqs seqs;
    TKXDBCursor* c = TKXDBCursor::Create(db);
    c->SetTableName(table);
    try {
        c->OpenCursor();
        c->SetActiveIndex(0);
        std::vector<std::uint8_t> r(c->RecordSize());
        std::vector<std::uint8_t> found(c->RecordSize());
        const TKXDBFieldDescriptor* nrField = c->CursorFieldDesc(1);
        const TKXDBFieldDescriptor* seqField = c->CursorFieldDesc(2);
        const std::uint32_t slots = c->TableManager()->GetRecordSlotCount();
        int live = 0;
        // Slots are numbered from 1 to the slot count inclusive. Slots that cannot be read or
        // whose record is not live are passed over and do not count towards live.
        for (std::uint32_t n = 1; n <= slots; ++n) {
            if (!c->ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data())) continue;
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            ++live;
            // A field's value starts one byte behind its Offset. The same layout is used below,
            // where the search record gets a leading byte of 1 and then the four bytes of Nr.
            ++seqs[GetLEInt32(r.data() + seqField->Offset + 1)];
            std::vector<std::uint8_t> search(c->RecordSize());
            c->InitRecord(search.data());
            search[nrField->Offset] = 1;
            std::memcpy(search.data() + nrField->Offset + 1, r.data() + nrField->Offset + 1, 4);
            if (!c->Find(false, search.data(), 1, false, 0, found.data())) indexSound = false;
        }
        // The lookups above find records missing from the index; this comparison finds a stored
        // record count that disagrees with the live slots, for instance after a rollback that
        // restored one without the other.
        if (c->GetTableRecordCount() != live) indexSound = false;
    } catch (...) {
        // The cursor is a raw pointer owned by this function, so it is destroyed on the error path
        // too before the exception goes on to ReadAll, which turns engine errors into codes.
        c->Destroy();
        throw;
    }
    c->Destroy();
    return seqs;
}

// The three tables as a fresh process sees them; the engine error code of
// the first table that refuses to open goes to error.
struct Snapshot {
    // One entry per table in the order of kTables. A table that failed to open has an empty entry
    // here and its code at the same position in Errors.
    std::vector<Seqs> Tables;
    bool IndexSound = true;
    std::uint16_t Error = 0;
    std::vector<std::uint16_t> Errors;
};

// Uses an engine of its own, so nothing the fixture's engine holds in memory can colour the
// result. Opening the tables is also what triggers the recovery, so the call changes the folder: a
// test that wants the same crash state again has to write the image again.
Snapshot ReadAll(const std::string& folder) {
    Snapshot s;
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
    db->TableManagerFactory = TKXDBTableManager::Factory();
    for (const std::string& table : kTables) {
        // Both entries are added before the open is tried, so the positions still match kTables
        // when a table throws, and the remaining tables are read all the same.
        s.Tables.emplace_back();
        s.Errors.push_back(0);
        try {
            s.Tables.back() = ReadSeqs(*db, table, s.IndexSound);
        } catch (const EKXDBEngineError& e) {
            s.Errors.back() = e.ErrorCode();
            if (s.Error == 0) s.Error = e.ErrorCode();
        }
    }
    engine.FreeAllSessionManagers();
    engine.Shutdown();
    return s;
}

// Gives the verdict of RepairTable(true) on one table, opened exclusively in a separate engine.
// The tests call it after ReadAll has closed its engine, so it judges the files as the recovery
// left them.
bool Verified(const std::string& folder, const std::string& table) {
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
    db->TableManagerFactory = TKXDBTableManager::Factory();
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName(table);
    c->SetExclusive(true);
    const bool sound = c->RepairTable(true);
    c->Destroy();
    engine.FreeAllSessionManagers();
    engine.Shutdown();
    return sound;
}

class GroupCommitTest : public ThreeTablesFixture {
protected:
    // Every test starts from eight records each of transactions 1 and 2 in all three tables,
    // numbered 100 to 107 and 200 to 207. Transaction 3 uses numbers from 300 on, so it does not
    // collide with them in the unique index.
    void SetUp() override {
        CursorFixture::SetUp();
        MakeTables();
        // Transactions 1 and 2 are there before every test.
        for (std::int32_t seq = 1; seq <= 2; ++seq) {
            db->StartTransaction();
            for (TKXDBCursor* c : OpenAll())
                for (int i = 0; i < 8; ++i) Append(*c, seq * 100 + i, seq);
            db->Commit(true);
            CloseAll();
        }
    }

    // The cursors stay in cursors_ until CloseAll closes them. A second call without CloseAll in
    // between would drop the pointers of the first set without closing them.
    std::vector<TKXDBCursor*> OpenAll() {
        cursors_.clear();
        for (const std::string& table : kTables) cursors_.push_back(OpenTableCursor(table));
        return cursors_;
    }
    void CloseAll() {
        for (TKXDBCursor* c : cursors_) CloseTableCursor(c);
        cursors_.clear();
    }

    // Transaction 3 over the three tables (restricted: the tables named),
    // committed.
    void CommitThird(bool restricted) {
        // Both forms change the same three tables; they differ in whether the transaction names
        // its tables at the start. The tests run both, since each has to reach the same order on
        // disk and the same recovery.
        if (restricted)
            db->StartTransaction(false, kTables);
        else
            db->StartTransaction();
        for (TKXDBCursor* c : OpenAll())
            for (int i = 0; i < 20; ++i) Append(*c, 300 + i, 3);
        db->Commit(true);
        CloseAll();
    }

    // Puts the folder back as it was (the engine's sessions start anew).
    void RestoreFolder(const Files& files) {
        // Freeing the sessions ends the use of the old files, and from here until the last line
        // session and db point to freed objects. The files are exchanged in between, and both
        // pointers are set anew before a test uses them. Cursors must have been closed before.
        engine.FreeAllSessionManagers();
        WriteFolder(dir.path(), files);
        session = engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        db = OpenDatabase(session);
    }

    // These figures repeat the loops above: SetUp appends 8 records per table for transactions 1
    // and 2, CommitThird appends 20 for transaction 3. A change to either loop needs the same
    // change here.
    static Seqs Before() { return {{1, 8}, {2, 8}}; }
    static Seqs After() { return {{1, 8}, {2, 8}, {3, 20}}; }

    std::vector<TKXDBCursor*> cursors_;
};

// ---------------------------------------------------------------------------
// The order of the commit's steps on disk
// ---------------------------------------------------------------------------

struct Event {
    TKXDBFileEvent::TKind Kind;
    std::string Name;
    std::int64_t Position = 0;
    std::int32_t Count = 0;
};

std::vector<Event> RecordEvents(const std::function<void()>& action) {
    std::vector<Event> events;
    // Declared after events, so it is destroyed first: if the action throws, the hook is gone
    // before the vector it writes to.
    SeamsOff off;
    SetFileEventHook([&](const TKXDBFileEvent& e) { events.push_back({e.Kind, e.Name, e.Position, e.Count}); });
    action();
    SetFileEventHook({});
    return events;
}

// A table's journal carries its extension behind that of the table file, as in ".dat" plus
// KXDB_JOURNAL_EXTENSION, so testing the end of the name keeps journals out.
bool IsTableFile(const std::string& name) {
    return EndsWith(name, ".dat") || EndsWith(name, ".idx") || EndsWith(name, ".blb");
}

// Records the file events of one three-table commit and compares their positions in the list, for
// each combination of flushing and restriction. The order is what recovery depends on: a journal
// must not name a super journal that is not there yet, and a table file must not change before its
// old content is in a journal.
TEST_F(GroupCommitTest, TheSuperJournalIsWrittenFirstAndItsDeletionIsTheCommitPoint) {
    const Files start = ReadFolder(dir.path());
    for (const bool flushing : {false, true}) {
        for (const bool restricted : {false, true}) {
            SCOPED_TRACE(std::string(flushing ? "flushing on" : "flushing off") +
                         (restricted ? ", restricted" : ", unrestricted"));
            session->SetForceBufferFlush(flushing);
            const std::vector<Event> events = RecordEvents([&] { CommitThird(restricted); });
            // Returns the position of the first matching event, or -1 if there is none. As -1 is
            // smaller than every position, a less-than check alone cannot tell a missing event
            // from an early one.
            auto first = [&](auto pred) {
                for (std::size_t i = 0; i < events.size(); ++i)
                    if (pred(events[i])) return static_cast<std::ptrdiff_t>(i);
                return static_cast<std::ptrdiff_t>(-1);
            };
            auto last = [&](auto pred) {
                // The decrement sits in the condition because i is unsigned: with three events the
                // loop visits 2, 1 and 0 and then stops, where a test for i >= 0 would never end.
                for (std::size_t i = events.size(); i-- > 0;)
                    if (pred(events[i])) return static_cast<std::ptrdiff_t>(i);
                return static_cast<std::ptrdiff_t>(-1);
            };
            const auto superCreated = first([](const Event& e) {
                return e.Kind == TKXDBFileEvent::Create && EndsWith(e.Name, KXDB_SUPER_JOURNAL_EXTENSION);
            });
            const auto superWritten = first([](const Event& e) {
                return e.Kind == TKXDBFileEvent::Write && EndsWith(e.Name, KXDB_SUPER_JOURNAL_EXTENSION);
            });
            const auto superDeleted = first([](const Event& e) {
                return e.Kind == TKXDBFileEvent::Delete && EndsWith(e.Name, KXDB_SUPER_JOURNAL_EXTENSION);
            });
            const auto firstJournal = first([](const Event& e) {
                return e.Kind == TKXDBFileEvent::Write && EndsWith(e.Name, KXDB_JOURNAL_EXTENSION);
            });
            const auto firstTable = first([](const Event& e) { return e.Kind == TKXDBFileEvent::Write && IsTableFile(e.Name); });
            const auto lastTable = last([](const Event& e) { return e.Kind == TKXDBFileEvent::Write && IsTableFile(e.Name); });
            // These two stop the test at once, since the loop below starts behind superDeleted and
            // the flush check runs up to it; with -1 both would cover the wrong events.
            ASSERT_GE(superCreated, 0) << "no super journal";
            ASSERT_GE(superDeleted, 0);
            EXPECT_LT(superWritten, firstJournal) << "a table journal named it before it was written";
            EXPECT_LT(firstJournal, firstTable) << "a table file changed before its journal was written";
            EXPECT_GT(superDeleted, lastTable) << "the commit point came before every table was written";
            // Behind the commit point only the table journals are given up.
            for (std::size_t i = static_cast<std::size_t>(superDeleted) + 1; i < events.size(); ++i) {
                // Writes alone are restricted here. Deletions and flushes may follow the commit
                // point.
                if (events[i].Kind == TKXDBFileEvent::Write) {
                    EXPECT_TRUE(EndsWith(events[i].Name, KXDB_JOURNAL_EXTENSION)) << events[i].Name;
                }
            }
            if (flushing) {
                const auto superFlushed = first([](const Event& e) {
                    return e.Kind == TKXDBFileEvent::Flush && EndsWith(e.Name, KXDB_SUPER_JOURNAL_EXTENSION);
                });
                const auto folderFlushed = first([](const Event& e) { return e.Kind == TKXDBFileEvent::FlushDirectory; });
                EXPECT_GE(superFlushed, 0);
                EXPECT_LT(superFlushed, firstJournal);
                EXPECT_LT(folderFlushed, firstJournal) << "the super journal's entry was not made durable first";
                // Every table file written is flushed before the commit point,
                // and the deletion is made durable before the commit returns.
                std::set<std::string> written;
                // Replays the events up to the commit point. A write adds the file and a flush
                // takes it out, so a file written again after its flush is back in the set: write,
                // flush, write leaves it there and fails the check.
                for (std::ptrdiff_t i = 0; i < superDeleted; ++i) {
                    const Event& e = events[static_cast<std::size_t>(i)];
                    if (e.Kind == TKXDBFileEvent::Write && IsTableFile(e.Name)) written.insert(e.Name);
                    if (e.Kind == TKXDBFileEvent::Flush) written.erase(e.Name);
                }
                // The message dereferences begin(), which is fine with an empty set because gtest
                // evaluates the streamed part only when the check fails.
                EXPECT_TRUE(written.empty()) << *written.begin() << " was not flushed before the commit point";
                EXPECT_GE(last([](const Event& e) { return e.Kind == TKXDBFileEvent::FlushDirectory; }), superDeleted);
            }
            EXPECT_EQ(CountWithExtension(dir.path(), KXDB_SUPER_JOURNAL_EXTENSION), 0);
            // Next round from the same start.
            RestoreFolder(start);
        }
    }
}

// The super journal exists to tie several journals together, so a transaction that changes one
// table has no need of it, although it is started without naming tables. The second half demands
// more of a memory database: no file event of any kind.
TEST_F(GroupCommitTest, OneTableCommitsAndMemoryDatabasesWriteNoSuperJournal) {
    const std::vector<Event> events = RecordEvents([&] {
        db->StartTransaction();
        TKXDBCursor* c = OpenTableCursor(kTables[1]);
        for (int i = 0; i < 5; ++i) Append(*c, 300 + i, 3);
        db->Commit(true);
        CloseTableCursor(c);
    });
    for (const Event& e : events) EXPECT_FALSE(EndsWith(e.Name, KXDB_SUPER_JOURNAL_EXTENSION)) << e.Name;

    TKXDBDatabaseManager* memory = OpenDatabase(session, "Memory", "");
    ASSERT_TRUE(memory->IsMemoryDatabase());
    for (const std::string& table : kTables)
        CreateTable(table, kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Seq", kxftInteger}}), memory);
    // The tables are created before the recording starts, so the list covers the transaction, the
    // appends, the commit and the closing of the cursors.
    const std::vector<Event> memoryEvents = RecordEvents([&] {
        memory->StartTransaction();
        std::vector<TKXDBCursor*> cs;
        for (const std::string& table : kTables) cs.push_back(OpenTableCursor(table, memory));
        for (TKXDBCursor* c : cs) {
            std::vector<std::uint8_t> r(c->RecordSize());
            c->InitRecord(r.data());
            std::int32_t nr = 1;
            c->SetFieldData(1, r.data(), &nr);
            c->AppendRecord(r.data(), false, true);
        }
        memory->Commit(true);
        for (TKXDBCursor* c : cs) {
            EXPECT_EQ(c->GetTableRecordCount(), 1);
            CloseTableCursor(c);
        }
    });
    EXPECT_TRUE(memoryEvents.empty()) << "a memory database touched the disk";
}

TEST_F(GroupCommitTest, AFailedWriteOfTheLastTableLeavesEveryTableAsBefore) {
    SeamsOff off;
    for (const bool restricted : {false, true}) {
        SCOPED_TRACE(restricted ? "restricted" : "unrestricted");
        if (restricted)
            db->StartTransaction(false, kTables);
        else
            db->StartTransaction();
        for (TKXDBCursor* c : OpenAll())
            for (int i = 0; i < 20; ++i) Append(*c, 300 + i, 3);
        // The third table written fails: the other two are on disk by then.
        std::vector<std::string> tables;
        // Returning count lets a write through, returning 0 makes it fail. Cutting four characters
        // turns "Laufbahn.dat" and "Laufbahn.idx" into one table name, so tables lists each table
        // once in the order of its first write. Writes to the third one fail, while journals and
        // the first two tables are written normally.
        SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t, int&) -> std::int32_t {
            if (!IsTableFile(name)) return count;
            const std::string table = name.substr(0, name.size() - 4);
            if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
            return tables.size() >= 3 && table == tables[2] ? 0 : count;
        });
        EXPECT_NE(ErrorCodeOf([&] { db->Commit(true); }), 0);
        // The fault has to be gone before the rollback, which may need to write the very table
        // whose writes were failing.
        SetWriteFaultHook({});
        EXPECT_EQ(tables.size(), 3u);
        // A failed commit does not end the transaction. It stays open until the caller rolls it
        // back, which is what the next step does.
        EXPECT_TRUE(db->InTransaction());
        db->Rollback();
        CloseAll();
        const Snapshot s = ReadAll(dir.path());
        EXPECT_EQ(CountWithExtension(dir.path(), KXDB_SUPER_JOURNAL_EXTENSION), 0);
        ASSERT_EQ(s.Error, 0);
        for (std::size_t t = 0; t < kTables.size(); ++t) EXPECT_EQ(s.Tables[t], Before()) << kTables[t];
        EXPECT_TRUE(s.IndexSound);
    }
    // And the same transaction commits in full afterwards.
    CommitThird(true);
    // The third commit used the same record numbers 300 to 319 as the failed attempts. Had one of
    // their records survived, the unique index would have been in its way.
    const Snapshot s = ReadAll(dir.path());
    for (std::size_t t = 0; t < kTables.size(); ++t) EXPECT_EQ(s.Tables[t], After()) << kTables[t];
}

// ---------------------------------------------------------------------------
// What a writer that died leaves behind
// ---------------------------------------------------------------------------

class GroupCrashStateTest : public GroupCommitTest {
protected:
    // The folder as a writer killed during transaction 3's commit leaves it
    // at each step: one image after every write of the commit. The engine
    // that wrote is gone before the images are used.
    std::vector<Files> CrashImages(bool restricted) {
        // Each image is a full copy of the folder, taken inside the hook while the commit is still
        // running. Flushes add no image because they do not change what the files contain.
        std::vector<Files> images;
        SeamsOff off;
        SetFileEventHook([&](const TKXDBFileEvent& e) {
            if (e.Kind == TKXDBFileEvent::Write || e.Kind == TKXDBFileEvent::Delete) images.push_back(ReadFolder(dir.path()));
        });
        CommitThird(restricted);
        SetFileEventHook({});
        return images;
    }

    // The image just before the commit point: the super journal is there
    // and every table is written.
    Files LastBeforeCommitPoint(const std::vector<Files>& images) {
        // Each image with a super journal replaces the one found before, so the last one remains,
        // which is the state after the final write ahead of the deletion. Without any such image
        // the result is empty, and the callers assert that the file they need is in it.
        Files found;
        for (const Files& image : images) {
            bool super = false;
            for (const auto& [name, bytes] : image) super = super || EndsWith(name, KXDB_SUPER_JOURNAL_EXTENSION);
            if (super) found = image;
        }
        return found;
    }
};

TEST_F(GroupCrashStateTest, AWriterKilledAtAnyStepLeavesAllThreeTablesBeforeOrAfter) {
    for (const bool restricted : {false, true}) {
        SCOPED_TRACE(restricted ? "restricted" : "unrestricted");
        const Files start = ReadFolder(dir.path());
        const std::vector<Files> images = CrashImages(restricted);
        const Files end = ReadFolder(dir.path());
        // The fixture's engine must let go of the tables before the images are written over them;
        // RestoreFolder gives the next round a new session.
        engine.FreeAllSessionManagers();
        ASSERT_GT(images.size(), 10u);
        int before = 0;
        int after = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE("after write " + std::to_string(i + 1) + " of " + std::to_string(images.size()));
            WriteFolder(dir.path(), images[i]);
            const Snapshot s = ReadAll(dir.path());
            ASSERT_EQ(s.Error, 0);
            // The first table decides which state is expected of all three. A mix fails on the
            // table that differs, and a first table in neither state fails against After().
            const bool isBefore = s.Tables[0] == Before();
            for (std::size_t t = 0; t < kTables.size(); ++t)
                EXPECT_EQ(s.Tables[t], isBefore ? Before() : After()) << kTables[t];
            EXPECT_TRUE(s.IndexSound);
            EXPECT_EQ(CountWithExtension(dir.path(), KXDB_SUPER_JOURNAL_EXTENSION), 0) << "left behind";
            (isBefore ? before : after) += 1;
            if (HasFailure()) break;
        }
        // Every write up to the commit point is undone, everything after it kept.
        EXPECT_GT(before, 0);
        // Both outcomes must occur, otherwise the images would lie on one side of the commit point
        // and the test would say nothing about the other.
        EXPECT_GT(after, 0);
        RestoreFolder(start);
        (void)end;
    }
}

TEST_F(GroupCrashStateTest, ADamagedOrCutSuperJournalStillRollsEveryTableBack) {
    const Files image = LastBeforeCommitPoint(CrashImages(false));
    engine.FreeAllSessionManagers();
    std::string super;
    for (const auto& [name, bytes] : image)
        if (EndsWith(name, KXDB_SUPER_JOURNAL_EXTENSION)) super = name;
    ASSERT_FALSE(super.empty());
    const std::string original = image.at(super);
    // Cut at every byte boundary, and each byte changed.
    std::vector<std::pair<std::string, std::string>> cases;
    // The cuts run from 0, an empty file, to the full size, which leaves the file intact. A super
    // journal of 100 bytes gives 101 cuts and 100 changed bytes, 201 cases in all.
    for (std::size_t n = 0; n <= original.size(); ++n) cases.emplace_back("cut at " + std::to_string(n), original.substr(0, n));
    for (std::size_t i = 0; i < original.size(); ++i) {
        std::string damaged = original;
        // XOR with a value other than zero changes the byte whatever it held, so no case repeats
        // the intact file.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        cases.emplace_back("byte " + std::to_string(i) + " changed", damaged);
    }
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Files damaged = image;
        damaged[super] = bytes;
        WriteFolder(dir.path(), damaged);
        const Snapshot s = ReadAll(dir.path());
        ASSERT_EQ(s.Error, 0);
        // Every case expects the old state, the intact file included: the commit point is the
        // deletion of the super journal, so a file that is still there means an unfinished commit,
        // whatever its bytes say.
        for (std::size_t t = 0; t < kTables.size(); ++t) EXPECT_EQ(s.Tables[t], Before()) << kTables[t];
        EXPECT_TRUE(s.IndexSound);
        EXPECT_EQ(CountWithExtension(dir.path(), KXDB_SUPER_JOURNAL_EXTENSION), 0) << "left behind";
        if (HasFailure()) break;
    }
}

TEST_F(GroupCrashStateTest, ADamagedOrCutTableJournalIsNeverAppliedAsGarbage) {
    const Files image = LastBeforeCommitPoint(CrashImages(false));
    engine.FreeAllSessionManagers();
    // The journal of the table written first (the last of the list).
    const std::string journal = kTables[2] + ".dat" + KXDB_JOURNAL_EXTENSION;
    ASSERT_TRUE(image.count(journal)) << journal;
    const std::string original = image.at(journal);
    std::uint32_t headerSize = 0;
    // The header's size is stored as four bytes at offset 12 and counts from the start of the
    // file, so it is also the offset of the first byte behind the header, where the damage begins.
    std::memcpy(&headerSize, original.data() + 12, 4);
    ASSERT_GT(headerSize, 64u) << "the header names no super journal";
    // Behind the header: cut at every byte boundary, and each byte changed
    // (records from the damage on are not applied). The table is then
    // either whole again or reported damaged by its open; the two other
    // tables are rolled back in any case.
    std::vector<std::pair<std::string, std::string>> cases;
    // The first cut leaves just the header. The uncut file is not among the cases, as n stops one
    // short of the full size.
    for (std::size_t n = headerSize; n < original.size(); ++n)
        cases.emplace_back("cut at " + std::to_string(n), original.substr(0, n));
    // The step of 7 takes a sample of the bytes. With a header of 100 bytes and a file of 130 the
    // changed offsets are 100, 107, 114, 121 and 128.
    for (std::size_t i = headerSize; i < original.size(); i += 7) {
        std::string damaged = original;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        cases.emplace_back("byte " + std::to_string(i) + " changed", damaged);
    }
    int reported = 0;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Files damaged = image;
        damaged[journal] = bytes;
        WriteFolder(dir.path(), damaged);
        const Snapshot s = ReadAll(dir.path());
        // The codes are checked table by table and not through s.Error, because a refusal of the
        // third table is an allowed outcome here while the other two must open.
        EXPECT_EQ(s.Errors[0], 0);
        EXPECT_EQ(s.Errors[1], 0);
        EXPECT_EQ(s.Tables[0], Before());
        EXPECT_EQ(s.Tables[1], Before());
        // Three outcomes are accepted: the open refuses the table with one of two codes, the table
        // opens with wrong content but fails Verified, or it is back to the old state. Wrong
        // content that passes as sound is the one failure.
        if (s.Errors[2] != 0) {
            // Refused by its open: a header that does not fit the files.
            EXPECT_TRUE(s.Errors[2] == KXDB_HEADERCORRUPT || s.Errors[2] == KXDB_TABLEDAMAGED) << s.Errors[2];
            ++reported;
        } else if (s.Tables[2] != Before() || !s.IndexSound) {
            // Whatever was not restored must not pass as sound.
            EXPECT_FALSE(Verified(dir.path(), kTables[2])) << "a half-restored table passed verify";
            ++reported;
        }
        if (HasFailure()) break;
    }
    std::printf("damaged table journal: %zu cases, %d left the table refused or for repair\n", cases.size(),
                reported);
}

// ---------------------------------------------------------------------------
// Killed writer processes
// ---------------------------------------------------------------------------

struct Announcement {
    std::int32_t Seq = 0;
    int Count = 0;
    std::optional<std::int32_t> Deleted;
};

// Reads "B 12 5 D 9" as transaction 12 with 5 records per table that also deletes transaction 9.
// The leading word is read and dropped; without a "D" behind the count, Deleted stays empty.
Announcement Parse(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    Announcement a;
    in >> word >> a.Seq >> a.Count;
    if (in >> word && word == "D") {
        std::int32_t gone = 0;
        in >> gone;
        a.Deleted = gone;
    }
    return a;
}

class GroupCommitKillTest : public ThreeTablesFixture {};

// Keeps a model of what the confirmed commits must have left in every table, kills a writer in
// each round and compares all three tables with it. A commit announced but not confirmed may have
// gone either way, but the same way in all tables.
TEST_F(GroupCommitKillTest, AKilledWriterNeverLeavesOneTableCommittedAndAnotherNot) {
    const char* seedText = std::getenv("KX_GROUP_SEED");
    const std::uint32_t seed = seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261215u;
    const char* killsText = std::getenv("KX_GROUP_KILLS");
    const int kills = killsText ? std::atoi(killsText) : 6;
    std::printf("group commit kill test: seed %u (KX_GROUP_SEED), %d kills (KX_GROUP_KILLS)\n", seed, kills);
    std::mt19937 rng(seed);
    MakeTables();

    // The model and nextSeq carry over from round to round, as each writer continues on the folder
    // the one before it left behind.
    Seqs model;
    std::int32_t nextSeq = 1;
    int confirmed = 0;
    int inCommit = 0;
    int superLeft = 0;
    int round = 0;
    for (; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        // Odd rounds wait for an announced commit, even rounds kill by the clock. The delays are
        // 10 to 159 ms for the clock, or up to 3999 microseconds after the first to sixth
        // announcement.
        const bool aimAtCommit = round % 2 == 1;
        const int delayMs = 10 + static_cast<int>(rng() % 150);
        const int commitNo = 1 + static_cast<int>(rng() % 6);
        const auto commitDelay = std::chrono::microseconds(rng() % 4000);
        std::vector<std::string> lines;
        {
            // The last argument is "1" in rounds 0, 1, 4 and 5 and "0" in rounds 2, 3, 6 and 7, so
            // each value meets both ways of killing. The block ends the writer object before the
            // folder is examined.
            kxtest::ChildProcess writer("group_writer_helper",
                                        {dir.path(), std::to_string(seed + static_cast<std::uint32_t>(round)),
                                         std::to_string(nextSeq), round % 4 < 2 ? "1" : "0"});
            ASSERT_EQ(writer.ReadLine(30000), "READY");
            const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            try {
                int announced = 0;
                for (;;) {
                    if (aimAtCommit) {
                        lines.push_back(writer.ReadLine(10000));
                        if (lines.back()[0] == 'B' && ++announced == commitNo) {
                            std::this_thread::sleep_for(commitDelay);
                            break;
                        }
                        continue;
                    }
                    const auto left =
                        std::chrono::duration_cast<std::chrono::milliseconds>(killAt - std::chrono::steady_clock::now())
                            .count();
                    if (left <= 0) break;
                    lines.push_back(writer.ReadLine(static_cast<int>(left)));
                }
            } catch (const std::runtime_error&) {
            }
            writer.Kill();
            // Lines the writer had sent before it died can still be waiting. Without reading them
            // a confirmation could be missed, and a finished commit would be taken for one still
            // under way.
            try {
                for (;;) lines.push_back(writer.ReadLine(1000));
            } catch (const std::runtime_error&) {
            }
        }

        std::optional<Announcement> pending;
        for (const std::string& line : lines) {
            ASSERT_NE(line.rfind("ERROR", 0), 0u) << "the writer failed: " << line;
            if (line[0] == 'B') {
                pending = Parse(line);
                // The number counts as used once it is announced, even if the commit turns out
                // undone, so the next writer does not give two transactions the same number.
                nextSeq = std::max(nextSeq, pending->Seq + 1);
            } else if (line[0] == 'C') {
                ASSERT_TRUE(pending.has_value()) << line;
                // A confirmation makes the announced change part of the model. After the last
                // line, pending holds a value only if the final announcement had no confirmation.
                model[pending->Seq] = pending->Count;
                if (pending->Deleted) model.erase(*pending->Deleted);
                pending.reset();
                ++confirmed;
            }
        }
        if (pending) ++inCommit;
        // Counted before ReadAll, because opening the tables is what clears a leftover super
        // journal away.
        superLeft += CountWithExtension(dir.path(), KXDB_SUPER_JOURNAL_EXTENSION) > 0 ? 1 : 0;

        const Snapshot s = ReadAll(dir.path());
        ASSERT_EQ(s.Error, 0);
        Seqs after = model;
        if (pending) {
            after[pending->Seq] = pending->Count;
            if (pending->Deleted) after.erase(*pending->Deleted);
        }
        // The first table tells whether the open commit took effect, and all three are then held
        // to that answer. With a model of {7: 5} and "B 8 3 D 7" pending, the tables must all show
        // {8: 3} or all show {7: 5}.
        const bool applied = pending && s.Tables[0] == after && after != model;
        for (std::size_t t = 0; t < kTables.size(); ++t)
            EXPECT_EQ(s.Tables[t], applied ? after : model) << kTables[t] << (pending ? " (a commit was under way)" : "");
        EXPECT_TRUE(s.IndexSound);
        if (round % 25 == 0 || HasFailure()) {
            for (const std::string& table : kTables) EXPECT_TRUE(Verified(dir.path(), table)) << table;
        }
        if (HasFailure()) break;
        // If the commit under way did take effect, the next round has to start from it, or its
        // records would look like an error from then on.
        if (applied) model = after;
    }
    std::printf("group commit kill test: %d kills, %d confirmed commits, %d kills during a commit, "
                "%d left a super journal for the next open\n",
                round, confirmed, inCommit, superLeft);
    // This also fails when KX_GROUP_KILLS is 0 or not a number, since atoi then gives 0 and no
    // round runs.
    EXPECT_GT(confirmed, 0) << "the writer never committed: the test proved nothing";
}

}  // namespace group_commit_test
}  // namespace

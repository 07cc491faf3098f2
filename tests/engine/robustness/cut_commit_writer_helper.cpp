// Writer process of the stale reader test: commits one transaction and dies
// at a chosen step of its commit.
//
//   cut_commit_writer_helper <folder> <tables 0..3> <die after write n, 0: never> <flush 0|1>
//
// The tables "Schueler", "Fehlzeiten" and "Laufbahn" (fields Nr, Seq, Text)
// hold the transactions 1 and 2 with 8 records each. The transaction
// appends 20 records of transaction 3 (Nr 300..319) to the first <tables>
// of them and deletes the records of transaction 1 there, then commits;
// every open table takes part. The process ends at once (without closing
// anything) right after the n-th write, cut or deletion of a file during
// the commit. It prints
//
//   DIED <n>       just before it ends there
//   DONE <writes>  when the commit returned (and how many steps it took)
//
// With <tables> 0 it commits nothing: it opens the three tables (rolling
// back what a writer that died left) and ends itself right after the n-th
// write, cut or deletion of a file while it opens them; DONE when all three
// are open.
//
// A failure ends the program with "ERROR <code> <message>" and status 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* const kTables[3] = {"Schueler", "Fehlzeiten", "Laufbahn"};

void SetInt(TKXDBCursor& c, std::vector<std::uint8_t>& r, int field, std::int32_t v) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(field);
    r[d->Offset] = 1;
    PutLEInt32(r.data() + d->Offset + 1, v);
}

void Append(TKXDBCursor& c, std::int32_t nr, std::int32_t seq) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    SetInt(c, r, 1, nr);
    SetInt(c, r, 2, seq);
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(3);
    const std::string text(static_cast<std::size_t>(10 + nr % 45), static_cast<char>('a' + seq % 26));
    std::memcpy(r.data() + d->Offset + 1, text.data(), text.size());
    r[d->Offset] = 1;
    c.AppendRecord(r.data(), false, true);
}

void Delete(TKXDBCursor& c, std::int32_t nr) {
    std::vector<std::uint8_t> search(c.RecordSize());
    std::vector<std::uint8_t> found(c.RecordSize());
    c.InitRecord(search.data());
    SetInt(c, search, 1, nr);
    if (!c.Find(false, search.data(), 1, false, 0, found.data())) throw std::runtime_error("record missing");
    c.DeleteRecord(found.data(), false);
}

int Run(const std::string& folder, int tables, int dieAfter, bool flush) {
    int steps = 0;
    const auto dieAtStep = [&](const TKXDBFileEvent& e) {
        if (e.Kind != TKXDBFileEvent::Write && e.Kind != TKXDBFileEvent::Delete) return;
        if (++steps == dieAfter) {
            Say("DIED " + std::to_string(steps));
            std::_Exit(3);
        }
    };
    // Without a commit the opens are what is cut short.
    if (tables == 0) SetFileEventHook(dieAtStep);
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    session->SetForceBufferFlush(flush);
    InstallDatabaseManagerFactory(*session);
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", folder, false, false, false));
    db->TableManagerFactory = TKXDBTableManager::Factory();
    std::vector<TKXDBCursor*> cursors;
    for (const char* name : kTables) {
        TKXDBCursor* cursor = TKXDBCursor::Create(*db);
        cursor->SetTableName(name);
        cursor->OpenCursor();
        cursor->SetActiveIndex(0);
        cursors.push_back(cursor);
    }
    if (tables == 0) {
        SetFileEventHook({});
        Say("DONE " + std::to_string(steps));
        for (TKXDBCursor* cursor : cursors) cursor->Destroy();
        engine.FreeAllSessionManagers();
        engine.Shutdown();
        return 0;
    }
    db->StartTransaction();
    for (int t = 0; t < tables; ++t) {
        for (std::int32_t i = 0; i < 20; ++i) Append(*cursors[static_cast<std::size_t>(t)], 300 + i, 3);
        for (std::int32_t i = 0; i < 8; ++i) Delete(*cursors[static_cast<std::size_t>(t)], 100 + i);
    }
    SetFileEventHook(dieAtStep);
    db->Commit(flush);
    SetFileEventHook({});
    Say("DONE " + std::to_string(steps));
    for (TKXDBCursor* cursor : cursors) cursor->Destroy();
    engine.FreeAllSessionManagers();
    engine.Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        Say("ERROR 0 usage: cut_commit_writer_helper <folder> <tables> <die after> <flush 0|1>");
        return 2;
    }
    try {
        return Run(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]) != 0);
    } catch (const EKXDBEngineError& e) {
        Say("ERROR " + std::to_string(e.ErrorCode()) + " " + e.what());
    } catch (const std::exception& e) {
        Say(std::string("ERROR 0 ") + e.what());
    }
    return 2;
}

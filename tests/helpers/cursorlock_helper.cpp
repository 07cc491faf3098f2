// Second process for the cursor lock tests: one session on the database
// directory given as the first argument, one cursor (record-number order) on
// a table whose first field is an Integer "Nr" and second a String "Name".
// Reads one command per line and answers each with one line: "OK",
// "OK <value>" or "ERR <engine code>".
//
//   open TABLE         opens the cursor on TABLE
//   retry COUNT WAIT   the session's LockRetryCount and LockWaitTime (ms)
//   locktimeout S      how long a table's write lock is waited for (s)
//   add NR NAME        appends a record -> "OK <record number>"
//   begin N            begins a pessimistic edit of record number N (locks it)
//   post NAME          posts the begun edit with the new name
//   name N             reads record number N -> "OK <name>"
//   count              live records after a refresh -> "OK <n>"
//   lockrec N | unlockrec N | locktable | unlocktable
//   sem N | unsem N    -> "OK 1" or "OK 0"
//   quit
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {

void SetName(TKXDBCursor& c, std::uint8_t* rec, const std::string& name) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(2);
    std::memset(rec + d->Offset, 0, 1u + d->PhysicalSize);
    rec[d->Offset] = 1;
    std::memcpy(rec + d->Offset + 1, name.data(), name.size());
}

std::string Name(TKXDBCursor& c, const std::uint8_t* rec) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(2);
    return rec[d->Offset] ? std::string(reinterpret_cast<const char*>(rec + d->Offset + 1)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", argv[1], false, false, false));
    db->TableManagerFactory = TKXDBTableManager::Factory();
    TKXDBCursor* cursor = nullptr;
    std::vector<std::uint8_t> edit;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string answer = "OK";
        try {
            if (command == "quit") {
                break;
            } else if (command == "open") {
                std::string table;
                in >> table;
                cursor = TKXDBCursor::Create(*db);
                cursor->SetTableName(table);
                cursor->SetRecordOrderOnly(true);
                cursor->OpenCursor();
            } else if (command == "retry") {
                int count = 0;
                int wait = 0;
                in >> count >> wait;
                session->SetLockRetryCount(static_cast<std::uint8_t>(count));
                session->SetLockWaitTime(static_cast<std::uint16_t>(wait));
            } else if (command == "locktimeout") {
                int seconds = 0;
                in >> seconds;
                engine.SetTableWriteLockTimeout(static_cast<std::int16_t>(seconds));
            } else if (command == "add") {
                std::int32_t nr = 0;
                std::string name;
                in >> nr >> name;
                std::vector<std::uint8_t> rec(cursor->RecordSize());
                cursor->InitRecord(rec.data());
                const TKXDBFieldDescriptor* d = cursor->CursorFieldDesc(1);
                rec[d->Offset] = 1;
                PutLEInt32(rec.data() + d->Offset + 1, nr);
                SetName(*cursor, rec.data(), name);
                cursor->AppendRecord(rec.data(), true, true);
                answer += " " + std::to_string(TKXDBCursor::GetRecordNumber(rec.data()));
            } else if (command == "begin") {
                std::int32_t n = 0;
                in >> n;
                edit.assign(cursor->RecordSize(), 0);
                cursor->SetToRecordNumber(n);
                cursor->ReadCurrentRecord(rdNone);
                cursor->GetCurRecord(edit.data(), false);
                cursor->GetCurRecord(edit.data(), true);
            } else if (command == "post") {
                std::string name;
                in >> name;
                SetName(*cursor, edit.data(), name);
                cursor->ModifyRecord(edit.data(), true, true);
            } else if (command == "name") {
                std::int32_t n = 0;
                in >> n;
                std::vector<std::uint8_t> rec(cursor->RecordSize());
                cursor->Refresh();
                cursor->SetToRecordNumber(n);
                cursor->ReadCurrentRecord(rdNone);
                cursor->GetCurRecord(rec.data(), false);
                answer += " " + Name(*cursor, rec.data());
            } else if (command == "count") {
                cursor->Refresh();
                answer += " " + std::to_string(cursor->GetRecordCount());
            } else if (command == "lockrec" || command == "unlockrec") {
                std::int32_t n = 0;
                in >> n;
                if (command == "lockrec")
                    cursor->LockRecord(n);
                else
                    cursor->UnlockRecord(n);
            } else if (command == "locktable") {
                cursor->LockTable();
            } else if (command == "unlocktable") {
                cursor->UnlockTable();
            } else if (command == "sem" || command == "unsem") {
                std::int32_t n = 0;
                in >> n;
                const bool ok = command == "sem" ? cursor->LockSemaphore(n) : cursor->UnlockSemaphore(n);
                answer += ok ? " 1" : " 0";
            } else {
                answer = "ERR unknown";
            }
        } catch (const EKXDBEngineError& e) {
            answer = "ERR " + std::to_string(e.ErrorCode());
        }
        std::cout << answer << std::endl;
    }
    engine.FreeAllSessionManagers();
    engine.Shutdown();
    return 0;
}

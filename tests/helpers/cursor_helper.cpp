// Second process for the cursor tests: one session on the database directory
// given as the first argument. It opens a table with a cursor (record-number
// order) whose first field is an Integer "Nr" and second a String "Name",
// reads one command per line and answers each with one line: "OK",
// "OK <value>" or "ERR <engine code>".
//
//   open TABLE        opens the cursor on TABLE
//   protocol P        the session's lock protocol (0 pessimistic, 1 optimistic)
//   count             live records -> "OK <n>"
//   list              live records in record order -> "OK nr:name,nr:name,..."
//   add NR NAME       appends a record -> "OK <record number>"
//   edit NR NAME      begins an edit of the record with Nr, changes the name
//                     and posts it
//   begin NR          begins an edit of the record with Nr (locks it under
//                     the pessimistic protocol) and keeps its buffer
//   post NAME         posts the kept edit with the new name
//   cancel            ends the kept edit without writing
//   delete NR         deletes the record with Nr
//   close             closes the cursor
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

std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* rec) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(1);
    return rec[d->Offset] ? GetLEInt32(rec + d->Offset + 1) : 0;
}

std::string Name(TKXDBCursor& c, const std::uint8_t* rec) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(2);
    return rec[d->Offset] ? std::string(reinterpret_cast<const char*>(rec + d->Offset + 1)) : std::string();
}

void SetName(TKXDBCursor& c, std::uint8_t* rec, const std::string& name) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(2);
    std::memset(rec + d->Offset, 0, 1u + d->PhysicalSize);
    rec[d->Offset] = 1;
    std::memcpy(rec + d->Offset + 1, name.data(), name.size());
}

// Moves onto the live record with Nr; false when there is none.
bool Seek(TKXDBCursor& c, std::int32_t nr, std::vector<std::uint8_t>& rec) {
    c.Refresh();
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == KXDB_READ_OK) {
        if (TKXDBCursor::GetRecordStatus(rec.data()) == KXDB_RECORD_LIVE && Nr(c, rec.data()) == nr) return true;
    }
    return false;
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
    std::vector<std::uint8_t> editBuffer;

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
            } else if (command == "protocol") {
                int p = 0;
                in >> p;
                session->SetLockProtocol(static_cast<std::uint8_t>(p));
            } else if (command == "count") {
                cursor->Refresh();
                answer += " " + std::to_string(cursor->GetRecordCount());
            } else if (command == "list") {
                std::vector<std::uint8_t> rec(cursor->RecordSize());
                std::string text;
                cursor->Refresh();
                cursor->SetToBegin();
                while (cursor->GetNextRecord(rec.data()) == KXDB_READ_OK) {
                    if (TKXDBCursor::GetRecordStatus(rec.data()) != KXDB_RECORD_LIVE) continue;
                    if (!text.empty()) text += ",";
                    text += std::to_string(Nr(*cursor, rec.data())) + ":" + Name(*cursor, rec.data());
                }
                answer += " " + text;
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
            } else if (command == "edit" || command == "begin") {
                std::int32_t nr = 0;
                std::string name;
                in >> nr >> name;
                editBuffer.assign(cursor->RecordSize(), 0);
                if (!Seek(*cursor, nr, editBuffer)) {
                    answer = "ERR notfound";
                } else {
                    cursor->GetCurRecord(editBuffer.data(), true);
                    if (command == "edit") {
                        SetName(*cursor, editBuffer.data(), name);
                        cursor->ModifyRecord(editBuffer.data(), true, true);
                    }
                }
            } else if (command == "post") {
                std::string name;
                in >> name;
                SetName(*cursor, editBuffer.data(), name);
                cursor->ModifyRecord(editBuffer.data(), true, true);
            } else if (command == "cancel") {
                cursor->CancelRecord();
            } else if (command == "delete") {
                std::int32_t nr = 0;
                in >> nr;
                std::vector<std::uint8_t> rec(cursor->RecordSize());
                if (!Seek(*cursor, nr, rec))
                    answer = "ERR notfound";
                else
                    cursor->DeleteRecord(rec.data(), true);
            } else if (command == "close") {
                cursor->Destroy();
                cursor = nullptr;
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

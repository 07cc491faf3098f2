// Second process for the tests of table creation and of opening tables that
// another process writes: one session on the database directory given as the
// first argument. Reads one command per line and answers each with one line:
// "OK", "OK <value>" or "ERR <engine code>".
//
//   create TABLE GOFILE    waits until the file GOFILE exists (at most 20 s),
//                          then creates TABLE through a cursor (Nr Integer,
//                          Name String 20; no overwrite)
//   append TABLE SECONDS   appends records through a shared cursor for that
//                          long -> "OK <records appended>"
//   openloop TABLE SECONDS opens and closes a shared cursor on TABLE again and
//                          again for that long, reading the record count each
//                          time -> "OK <opens>"; the first error ends the
//                          loop -> "ERR <code> <opens before it>"
//   quit
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"
#include "support/school_table.h"

using namespace kxdb;

namespace {

using Clock = std::chrono::steady_clock;

void CreateSchoolTable(TKXDBDatabaseManager& db, const std::string& table) {
    std::vector<TKXDBFieldDescriptor> fields = {kxtest::Field("Nr", kxftInteger), kxtest::Field("Name", kxftString, 20)};
    fields[0].FieldNo = 1;
    fields[1].FieldNo = 2;
    TKXDBIndexDescriptorSlots indexes{};
    TKXDBOwnedCursor c(db);
    c->SetTableName(table);
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, TKXDBCharSet{}, TKXDBCharSet{}, false, fields, 0,
                   indexes, false);
}

std::int32_t AppendFor(TKXDBDatabaseManager& db, const std::string& table, double seconds) {
    TKXDBOwnedCursor c(db);
    c->SetTableName(table);
    c->OpenCursor();
    std::int32_t appended = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    while (Clock::now() < end) {
        c->InitRecord(rec.data());
        const TKXDBFieldDescriptor* nr = c->CursorFieldDesc(1);
        const TKXDBFieldDescriptor* name = c->CursorFieldDesc(2);
        rec[nr->Offset] = 1;
        PutLEInt32(rec.data() + nr->Offset + 1, appended + 1);
        rec[name->Offset] = 1;
        std::string text = "N";
        text += std::to_string(appended + 1);
        std::copy(text.begin(), text.end(), rec.begin() + name->Offset + 1);
        c->AppendRecord(rec.data(), false, true);
        ++appended;
    }
    c->CloseCursor();
    return appended;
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
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string answer = "OK";
        std::int32_t opens = 0;
        try {
            if (command == "quit") {
                break;
            } else if (command == "create") {
                std::string table;
                std::string go;
                in >> table >> go;
                const auto deadline = Clock::now() + std::chrono::seconds(20);
                while (!std::filesystem::exists(go) && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                CreateSchoolTable(*db, table);
            } else if (command == "append") {
                std::string table;
                double seconds = 0;
                in >> table >> seconds;
                answer += ' ';
                answer += std::to_string(AppendFor(*db, table, seconds));
            } else if (command == "openloop") {
                std::string table;
                double seconds = 0;
                in >> table >> seconds;
                const auto end = Clock::now() + std::chrono::duration<double>(seconds);
                while (Clock::now() < end) {
                    TKXDBOwnedCursor c(*db);
                    c->SetTableName(table);
                    c->OpenCursor();
                    c->GetRecordCount();
                    c->CloseCursor();
                    ++opens;
                }
                answer += ' ';
                answer += std::to_string(opens);
            } else {
                answer = "ERR unknown";
            }
        } catch (const EKXDBEngineError& e) {
            answer = "ERR ";
            answer += std::to_string(e.ErrorCode());
            if (command == "openloop") {
                answer += ' ';
                answer += std::to_string(opens);
            }
        }
        std::cout << answer << std::endl;
    }
    engine.FreeAllSessionManagers();
    engine.Shutdown();
    return 0;
}

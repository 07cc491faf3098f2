// Second process for the table tests: one session on the database directory
// given as the first argument, with the pupil table of the test support.
// Reads one command per line and answers each with one line: "OK",
// "OK <value>" or "ERR <engine code>".
//
//   table [x]     opens the table Schueler (exclusive with x)
//   add NR NAME   appends a record -> "OK <slot>"
//   refresh       looks for other sessions' changes -> "OK 1|0"
//   count         record count -> "OK <n>"
//   name SLOT     name of the record in SLOT -> "OK <name>"
//   close         closes the table
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "support/school_table.h"

using namespace kxdb;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    TKXDBEngineManager engine;
    engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = engine.CreateSessionManager();
    TKXDBDatabaseManager* db = kxtest::OpenSchoolDatabase(session, argv[1]);
    TKXDBTableManager* table = nullptr;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string answer = "OK";
        try {
            if (command == "quit") {
                break;
            } else if (command == "table") {
                std::string mode;
                in >> mode;
                table = kxtest::OpenSchoolTable(db, mode == "x");
            } else if (command == "add") {
                std::int32_t nr = 0;
                std::string name;
                in >> nr >> name;
                answer += " " + std::to_string(kxtest::AddSchoolRecord(*table, nr, name));
            } else if (command == "refresh") {
                answer += table->RefreshIfChanged() ? " 1" : " 0";
            } else if (command == "count") {
                answer += " " + std::to_string(table->GetRecordCount());
            } else if (command == "name") {
                std::uint32_t slot = 0;
                in >> slot;
                answer += " " + kxtest::SchoolRecordName(*table, slot);
            } else if (command == "close") {
                db->CloseTable(table, false, false, false, false);
                table = nullptr;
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

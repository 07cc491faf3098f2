// Second process for the session tests. Answers one line per command:
//   dir  -> the system path of a new session's private directory
//   quit -> "OK", then the program ends
#include <iostream>
#include <string>

#include "engine/base/os_services.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"

int main() {
    kxdb::TKXDBEngineManager engine;
    kxdb::TKXDBSessionManager session(engine);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "dir") {
            std::string system;
            if (kxdb::OSResolvePath(session.PrivateDir(), system))
                std::cout << system << std::endl;
            else
                std::cout << "FAIL" << std::endl;
        } else if (line == "quit") {
            std::cout << "OK" << std::endl;
            return 0;
        } else {
            std::cout << "?" << std::endl;
        }
    }
    return 0;
}

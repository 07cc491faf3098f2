// Second process for the file and lock tests. Reads one command per line from
// standard input and answers each with one line:
//   open PATH | openro PATH | openx PATH | openrox PATH | create PATH
//                                  -> "OK <handle>" or "FAIL <errno>"
//   lock H OFFSET LENGTH | unlock H OFFSET LENGTH | close H
//   delete PATH | rename OLD NEW   -> "OK" or "FAIL <errno>"
//   quit                           -> "OK", then the program ends
#include "engine/base/os_services.h"

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

using namespace kxdb;

namespace {

std::string Failure() { return "FAIL " + std::to_string(OSLastError()); }

std::string Result(bool ok) { return ok ? std::string("OK") : Failure(); }

std::string Opened(TKXDBOSHandle h) { return h == kOSInvalidHandle ? Failure() : "OK " + std::to_string(h); }

std::string Run(const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (cmd == "open") return Opened(OSOpenFile(rest, false, false, false, false));
    if (cmd == "openro") return Opened(OSOpenFile(rest, true, false, false, false));
    if (cmd == "openx") return Opened(OSOpenFile(rest, false, true, false, false));
    if (cmd == "openrox") return Opened(OSOpenFile(rest, true, true, false, false));
    if (cmd == "create") return Opened(OSCreateFile(rest, false, false));
    if (cmd == "delete") return Result(OSDeleteFile(rest));
    std::istringstream args(rest);
    if (cmd == "lock" || cmd == "unlock") {
        TKXDBOSHandle h = kOSInvalidHandle;
        std::int64_t offset = 0, length = 0;
        if (!(args >> h >> offset >> length)) return "FAIL bad-arguments";
        return Result(cmd == "lock" ? OSLockFileRegion(h, offset, length) : OSUnlockFileRegion(h, offset, length));
    }
    if (cmd == "close") {
        TKXDBOSHandle h = kOSInvalidHandle;
        if (!(args >> h)) return "FAIL bad-arguments";
        return Result(OSCloseFile(h));
    }
    if (cmd == "rename") {
        std::string from, to;
        if (!(args >> from >> to)) return "FAIL bad-arguments";
        return Result(OSRenameFile(from, to));
    }
    if (cmd == "quit") {
        quit = true;
        return "OK";
    }
    return "FAIL unknown-command";
}

}  // namespace

int main() {
    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line)) {
        std::cout << Run(line, quit) << std::endl;
    }
    return 0;
}

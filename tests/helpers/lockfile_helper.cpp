// Second process for the lock tests: one session on a database directory.
// Started with the directory (ending in "/"). Reads one command per line and
// answers each with one line: "OK", "OK <value>", or "ERR <engine code>".
//
//   open                      opens the lock file -> "OK <slots> on|off"
//   slot NAME                 slot number of the table (added when missing)
//   names                     "OK name,name,..." of the slots
//   read|readun|write|writeun|trans|transun NAME
//                             the slot's lock-file locks ("write" with the
//                             transaction byte) -> "OK 1|0" for the locks
//   transall|transunall|writeall|writeunall
//   table NAME                opens NAME.dat with its lock state and slot
//   lockrec NAME N | unlockrec NAME N | locktab NAME | unlocktab NAME
//   locksem NAME N | unlocksem NAME N
//   touch NAME                writes the data header (a change others see)
//   begin | commit            transaction flag of all tables; commit ends
//                             the deferred releases
//   retry COUNT WAIT          LockRetryCount / LockWaitTime of all tables
//   timeouts READ WRITE TRANS engine lock timeouts in seconds
//   after MS COMMAND          answers "OK" at once, then runs COMMAND after
//                             MS milliseconds and answers it
//   quit
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/session/lock_fixture.h"

using namespace kxdb;

namespace {

struct Session {
    TKXDBEngineManager engine;
    std::string directory;
    std::unique_ptr<TKXDBDatabaseLockManager> database;
    std::map<std::string, std::unique_ptr<kxtest::LockTable>> tables;
    bool inTransaction = false;
    std::uint8_t retryCount = 2;
    std::uint16_t waitTime = 1;

    kxtest::LockTable& Table(const std::string& name) {
        auto it = tables.find(name);
        if (it == tables.end()) throw std::runtime_error("no table " + name);
        return *it->second;
    }
    TKXDBTableLockManager* Slot(const std::string& name) { return database->GetTableLock(name); }
};

std::string Flag(bool b) { return b ? "OK 1" : "OK 0"; }

std::string Run(Session& s, const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string cmd, name;
    in >> cmd;
    if (cmd == "quit") {
        quit = true;
        return "OK";
    }
    if (cmd == "open") {
        s.database = std::make_unique<TKXDBDatabaseLockManager>(s.engine, "Schule", s.directory, false);
        s.database->OpenLockFile();
        return "OK " + std::to_string(s.database->SlotCount()) + (s.database->LockingOff() ? " off" : " on");
    }
    if (cmd == "names") {
        s.database->ReadLockList();
        s.database->ReadList();
        s.database->ReadUnlockList();
        std::string out = "OK ";
        for (int i = 0; i < s.database->SlotCount(); ++i) out += (i ? "," : "") + s.database->Slot(i)->TableName();
        return out;
    }
    if (cmd == "transall") return s.database->TransLockAll(), "OK";
    if (cmd == "transunall") return s.database->TransUnlockAll(), "OK";
    if (cmd == "writeall") return s.database->WriteLockAll(), "OK";
    if (cmd == "writeunall") return s.database->WriteUnlockAll(), "OK";
    if (cmd == "begin" || cmd == "commit") {
        s.inTransaction = cmd == "begin";
        for (auto& [n, t] : s.tables) t->inTransaction = s.inTransaction;
        if (!s.inTransaction)
            for (auto& [n, t] : s.tables) t->Locks().ReleaseLocks(true);
        return "OK";
    }
    if (cmd == "retry") {
        int count = 0, wait = 0;
        in >> count >> wait;
        s.retryCount = static_cast<std::uint8_t>(count);
        s.waitTime = static_cast<std::uint16_t>(wait);
        for (auto& [n, t] : s.tables) {
            t->retryCount = s.retryCount;
            t->waitTime = s.waitTime;
        }
        return "OK";
    }
    if (cmd == "timeouts") {
        int r = 0, w = 0, t = 0;
        in >> r >> w >> t;
        s.engine.SetTableReadLockTimeout(static_cast<std::int16_t>(r));
        s.engine.SetTableWriteLockTimeout(static_cast<std::int16_t>(w));
        s.engine.SetTableTransLockTimeout(static_cast<std::int16_t>(t));
        return "OK";
    }
    if (cmd == "after") {
        int ms = 0;
        in >> ms;
        std::string rest;
        std::getline(in >> std::ws, rest);
        std::cout << "OK" << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Run(s, rest, quit);
    }
    in >> name;
    if (cmd == "slot") return "OK " + std::to_string(s.Slot(name)->SlotNumber());
    if (cmd == "read") return Flag(s.Slot(name)->ReadLock());
    if (cmd == "readun") return s.Slot(name)->ReadUnlock(), "OK";
    if (cmd == "write") return Flag(s.Slot(name)->WriteLock(true));
    if (cmd == "writeun") return s.Slot(name)->WriteUnlock(true), "OK";
    if (cmd == "trans") return Flag(s.Slot(name)->TransLock());
    if (cmd == "transun") return s.Slot(name)->TransUnlock(), "OK";
    if (cmd == "table") {
        auto table = std::make_unique<kxtest::LockTable>(s.engine, s.directory + name + ".dat", name);
        table->Locks().SetSlot(s.Slot(name));
        table->inTransaction = s.inTransaction;
        table->retryCount = s.retryCount;
        table->waitTime = s.waitTime;
        s.tables[name] = std::move(table);
        return "OK";
    }
    std::int32_t n = 0;
    in >> n;
    kxtest::LockTable& t = s.Table(name);
    if (cmd == "lockrec") return Flag(t.Locks().LockRecord(n));
    if (cmd == "unlockrec") return t.Locks().UnlockRecord(n), "OK";
    if (cmd == "locktab") return Flag(t.Locks().LockTable());
    if (cmd == "unlocktab") return t.Locks().UnlockTable(), "OK";
    if (cmd == "locksem") return Flag(t.Locks().LockSemaphore(n));
    if (cmd == "unlocksem") return Flag(t.Locks().UnlockSemaphore(n));
    if (cmd == "touch") return t.Touch(), "OK";
    return "ERR unknown-command";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: lockfile_helper DIRECTORY/" << std::endl;
        return 2;
    }
    Session s;
    s.engine.Startup("kxdb.lck");
    s.directory = argv[1];
    std::string line;
    bool quit = false;
    while (!quit && std::getline(std::cin, line)) {
        std::string answer;
        try {
            answer = Run(s, line, quit);
        } catch (const EKXDBEngineError& e) {
            answer = "ERR " + std::to_string(e.ErrorCode());
        } catch (const std::exception& e) {
            answer = std::string("ERR ") + e.what();
        }
        std::cout << answer << std::endl;
    }
    s.tables.clear();
    s.database.reset();
    s.engine.Shutdown();
    return 0;
}

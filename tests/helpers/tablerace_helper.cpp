// Second process for the tests of table creation and of opening tables that
// another process writes: one session on the database directory given as the
// first argument. Reads one command per line and answers each with one line:
// "OK", "OK <value>" or "ERR <engine code>".
//
//   create TABLE GOFILE    waits until the file GOFILE exists (at most 20 s),
//                          then creates TABLE through a cursor (Nr Integer,
//                          Name String 20; no overwrite)
//   storecreate TABLE GOFILE
//                          creates TABLE through the database manager (the
//                          storage layer, no cursor; no overwrite): after
//                          the manager found no such table, writes the file
//                          GOFILE.waiting and waits until GOFILE exists (at
//                          most 20 s) before the files are made
//   append TABLE SECONDS   appends records through a shared cursor for that
//                          long -> "OK <records appended>"
//   openloop TABLE SECONDS opens and closes a shared cursor on TABLE again and
//                          again for that long, reading the record count each
//                          time -> "OK <opens>"; the first error ends the
//                          loop -> "ERR <code> <opens before it>"
//   readloop TABLE COUNTER STOP
//                          opens and closes a shared cursor on TABLE again and
//                          again, reading the record count each time, until
//                          the file STOP exists (at most 120 s); after every
//                          open the 64-bit count in the file COUNTER is raised
//                          -> "OK <opens>"
//   commits TABLE N COUNTER
//                          appends N records through a shared cursor, each
//                          its own commit, and reads COUNTER before and after
//                          each -> "OK <most opens of the reader during one
//                          commit> <opens during all commits>"
//   quit
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// The reader's open count, shared between the processes through a file of
// eight bytes mapped into both.
class SharedCounter {
public:
    explicit SharedCounter(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("counter file");
        if (::ftruncate(fd, sizeof(std::uint64_t)) != 0) {
            ::close(fd);
            throw std::runtime_error("counter file");
        }
        void* p = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) throw std::runtime_error("counter map");
        value_ = static_cast<std::uint64_t*>(p);
    }
    ~SharedCounter() { ::munmap(value_, sizeof(std::uint64_t)); }
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;
    std::uint64_t Get() const { return __atomic_load_n(value_, __ATOMIC_SEQ_CST); }
    void Raise() { __atomic_add_fetch(value_, 1, __ATOMIC_SEQ_CST); }

private:
    std::uint64_t* value_ = nullptr;
};

void AppendOne(TKXDBCursor& c, std::int32_t nr) {
    std::vector<std::uint8_t> rec(c.RecordSize(), 0);
    c.InitRecord(rec.data());
    const TKXDBFieldDescriptor* field = c.CursorFieldDesc(1);
    rec[field->Offset] = 1;
    PutLEInt32(rec.data() + field->Offset + 1, nr);
    c.AppendRecord(rec.data(), false, true);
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
            } else if (command == "storecreate") {
                std::string table;
                std::string go;
                in >> table >> go;
                TKXDBDatabaseTable* made = db->CreateTableManager(table, false, false, [&](TKXDBDatabaseTable& t) {
                    { std::ofstream(go + ".waiting").put('x'); }
                    const auto deadline = Clock::now() + std::chrono::seconds(20);
                    while (!std::filesystem::exists(go) && Clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    static_cast<TKXDBTableManager&>(t).CreateTable(kxtest::SchoolTable(false));
                });
                db->CloseTable(made, true, false, false, false);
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
            } else if (command == "readloop") {
                std::string table, counterPath, stop;
                in >> table >> counterPath >> stop;
                SharedCounter counter(counterPath);
                const auto end = Clock::now() + std::chrono::seconds(120);
                while (!std::filesystem::exists(stop) && Clock::now() < end) {
                    TKXDBOwnedCursor c(*db);
                    c->SetTableName(table);
                    c->OpenCursor();
                    c->GetRecordCount();
                    c->CloseCursor();
                    ++opens;
                    counter.Raise();
                }
                answer += ' ';
                answer += std::to_string(opens);
            } else if (command == "commits") {
                std::string table, counterPath;
                std::int32_t n = 0;
                in >> table >> n >> counterPath;
                SharedCounter counter(counterPath);
                TKXDBOwnedCursor c(*db);
                c->SetTableName(table);
                c->OpenCursor();
                std::uint64_t most = 0;
                std::uint64_t all = 0;
                for (std::int32_t i = 1; i <= n; ++i) {
                    const std::uint64_t before = counter.Get();
                    AppendOne(*c, i);
                    const std::uint64_t during = counter.Get() - before;
                    most = std::max(most, during);
                    all += during;
                }
                c->CloseCursor();
                answer += ' ' + std::to_string(most) + ' ' + std::to_string(all);
            } else {
                answer = "ERR unknown";
            }
        } catch (const EKXDBEngineError& e) {
            answer = "ERR ";
            answer += std::to_string(e.ErrorCode());
            if (command == "openloop" || command == "readloop") {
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

// A writer beside a reader in another process: the writer appends records to
// a small table, each append its own commit, once alone and once while a
// second process (this program started again with --reader) opens the same
// table, reads its record count and closes it again and again. Waits for
// table locks are fair when the writer's work takes at most about twice as
// long beside the reader as alone.
//
// Work items (KX_LOCK_BENCH_COMMITS commits each, 300 unless set; each
// commit one append, or KX_LOCK_BENCH_ROWS appends in a transaction):
//   WriterAlone         the commits with nobody else on the table
//   WriterBesideReader  the same commits while the reader loops
// The two run in turns, KX_BENCH_REPS rounds (5 unless set); the summary
// shows the median of the rounds' quotients beside / alone. Work directory:
// KX_BENCH_DIR or a fresh folder under /tmp, removed at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_pupils.h"
#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTable = "Schueler";

int EnvNumber(const char* name, int fallback, int least) {
    const char* text = std::getenv(name);
    const int n = text ? std::atoi(text) : 0;
    return n >= least ? n : fallback;
}

int Commits() { return EnvNumber("KX_LOCK_BENCH_COMMITS", 300, 1); }
int Rounds() { return EnvNumber("KX_BENCH_REPS", 5, 1); }

fs::path& WorkDir() {
    static fs::path dir;
    return dir;
}

// One session on the work folder.
class Session {
public:
    explicit Session(const fs::path& dir) {
        engine_.Startup("kxdb.lck");
        kxdb::TKXDBSessionManager* session = engine_.CreateSessionManager();
        kxdb::InstallDatabaseManagerFactory(*session);
        db_ = static_cast<kxdb::TKXDBDatabaseManager*>(
            session->OpenDataDir("Bench", dir.string() + "/", false, false, false));
        db_->TableManagerFactory = kxdb::TKXDBTableManager::Factory();
    }
    ~Session() {
        engine_.FreeAllSessionManagers();
        engine_.Shutdown();
    }
    kxdb::TKXDBDatabaseManager& Database() { return *db_; }

private:
    kxdb::TKXDBEngineManager engine_;
    kxdb::TKXDBDatabaseManager* db_ = nullptr;
};

kxdb::TKXDBFieldDescriptor Field(const char* name, kxdb::EngineFieldType type, std::uint16_t size, int no) {
    kxdb::TKXDBFieldDescriptor d;
    d.FieldNo = static_cast<std::int16_t>(no);
    d.Name = name;
    d.FieldType = type;
    d.Size = size;
    d.DerivePhysical();
    return d;
}

void CreateTable(kxdb::TKXDBDatabaseManager& db) {
    std::vector<kxdb::TKXDBFieldDescriptor> fields = {Field("Nr", kxdb::kxftInteger, 0, 1),
                                                      Field("Name", kxdb::kxftString, 20, 2)};
    kxdb::TKXDBIndexDescriptorSlots indexes{};
    kxdb::TKXDBOwnedCursor c(db);
    c->SetTableName(kTable);
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, kxdb::TKXDBCharSet{}, kxdb::TKXDBCharSet{}, false,
                   fields, 0, indexes, false);
}

// The reader process: opens, counts and closes until the stop file exists
// (at most ten minutes); the ready file appears after its first open.
int RunReader(const fs::path& dir, const fs::path& stop, const fs::path& ready) {
    Session session(dir);
    const auto end = Clock::now() + std::chrono::minutes(10);
    bool first = true;
    try {
        while (!fs::exists(stop) && Clock::now() < end) {
            kxdb::TKXDBOwnedCursor c(session.Database());
            c->SetTableName(kTable);
            c->OpenCursor();
            c->GetRecordCount();
            c->CloseCursor();
            if (first) {
                std::ofstream(ready).put('1');
                first = false;
            }
        }
    } catch (const kxdb::EKXDBEngineError& e) {
        std::fprintf(stderr, "reader: engine error %u\n", static_cast<unsigned>(e.ErrorCode()));
        return 1;
    }
    return 0;
}

// A started reader process, stopped and reaped by the destructor.
class Reader {
public:
    Reader() {
        stop_ = WorkDir() / "reader.stop";
        ready_ = WorkDir() / "reader.ready";
        fs::remove(stop_);
        fs::remove(ready_);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {self, "--reader", WorkDir().string(), stop_.string(), ready_.string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // Timing starts once the reader loops.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && !fs::exists(ready_) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Reader() {
        if (pid_ <= 0) return;
        std::ofstream(stop_).put('1');
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool Running() const { return pid_ > 0 && fs::exists(ready_); }

private:
    pid_t pid_ = -1;
    fs::path stop_;
    fs::path ready_;
};

// The writer's work: Commits() appends through a shared cursor, each one
// its own commit.
void WriterWork(kxdb::TKXDBDatabaseManager& db, std::int32_t& next) {
    kxdb::TKXDBOwnedCursor c(db);
    c->SetTableName(kTable);
    c->OpenCursor();
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    const kxdb::TKXDBFieldDescriptor* nr = c->CursorFieldDesc(1);
    const int perCommit = EnvNumber("KX_LOCK_BENCH_ROWS", 1, 1);
    for (int i = 0; i < Commits(); ++i) {
        if (perCommit > 1) db.StartTransaction();
        for (int r = 0; r < perCommit; ++r) {
            c->InitRecord(rec.data());
            rec[nr->Offset] = 1;
            kxdb::PutLEInt32(rec.data() + nr->Offset + 1, ++next);
            c->AppendRecord(rec.data(), false, true);
        }
        if (perCommit > 1) db.Commit(false);
    }
    c->CloseCursor();
}

struct Times {
    std::vector<double> Alone, Beside;
};

Times& Measured() {
    static Times times;
    return times;
}

std::unique_ptr<Session>& WriterHolder() {
    static std::unique_ptr<Session> session;
    return session;
}

Session& Writer() {
    if (!WriterHolder()) WriterHolder() = std::make_unique<Session>(WorkDir());
    return *WriterHolder();
}

void Run(benchmark::State& state, bool beside) {
    static std::int32_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Reader> reader;
        if (beside) {
            reader = std::make_unique<Reader>();
            if (!reader->Running()) {
                state.SkipWithError("the reader process did not start");
                break;
            }
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        try {
            WriterWork(Writer().Database(), next);
        } catch (const kxdb::EKXDBEngineError& e) {
            state.SkipWithError(("engine error " + std::to_string(e.ErrorCode())).c_str());
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.PauseTiming();
        (beside ? Measured().Beside : Measured().Alone).push_back(ms);
        reader.reset();
        state.ResumeTiming();
    }
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--reader") return RunReader(argv[2], argv[3], argv[4]);
    const kxbench::BenchWorkDir workDir("kx_lock_bench");
    if (!workDir.Ok()) return 1;
    WorkDir() = workDir.Path();
    CreateTable(Writer().Database());
    for (int round = 0; round < Rounds(); ++round) {
        for (bool beside : {false, true}) {
            benchmark::RegisterBenchmark(beside ? "Locks/WriterBesideReader" : "Locks/WriterAlone",
                                         [beside](benchmark::State& state) { Run(state, beside); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WriterHolder().reset();
    const Times& t = Measured();
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(t.Alone.size(), t.Beside.size()); ++i)
        if (t.Alone[i] > 0) ratios.push_back(t.Beside[i] / t.Alone[i]);
    std::printf("\n%d commits: writer alone %.1f ms, beside a reopening reader %.1f ms (medians); "
                "beside / alone %.2f (median of %zu rounds)\n",
                Commits(), Median(t.Alone), Median(t.Beside), Median(ratios), ratios.size());
    return 0;
}

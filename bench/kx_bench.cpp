// Side-by-side benchmark: the engine's table cursor and SQLite 3 do the same
// work on the same pupil table (bench_pupils.h) in the same run, and the
// figures are printed with the ratio engine / SQLite at the end.
//
// Work items, each at 20,000, 100,000 and 300,000 rows (KX_BENCH_ROWS picks
// one size instead):
//   BulkAppend      every row appended inside one transaction
//   AppendOneByOne  1,000 rows appended one by one, no transaction
//   PointLookup     10,000 lookups by the unique secondary key Kennung
//   IndexScan       all rows in the order of the Nachname+Vorname index
//   FilterIndexed   rows of one class (Klasse has an index)
//   FilterScan      rows of one town (Ort has none)
//   Modify10pct     every 10th row changed (indexed and plain columns),
//                   one transaction
//   Delete10pct     every 10th row deleted, one transaction
//
// Both sides run in their everyday mode: the engine opens the table shared
// (locks and change checks as in the program) and does not ask the system
// to flush; SQLite uses its default rollback journal with synchronous=OFF,
// so neither waits for the disk. Work directory: KX_BENCH_DIR or a fresh
// folder under /tmp, removed at the end.
//
// Both sides get the same cache budget: KX_BENCH_CACHE=2mb (the default)
// gives each 2 MB (SQLite's own default; the engine 1 MB for records and
// 1 MB for index pages), KX_BENCH_CACHE=engine leaves the engine at its
// defaults and gives SQLite the same number of bytes. The rows are made
// before anything is timed. The work runs in KX_BENCH_REPS rounds (5 unless
// set), each round every item at every size, and the summary shows the
// medians of the rounds: the times, the cost per row, the ratio engine /
// SQLite at each size and how the engine's cost per row grows from the
// smallest size to the largest (the ratios and the growth as the medians of
// each round's own quotient).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_pupils.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

namespace fs = std::filesystem;
using namespace kxbench;

namespace {

// ---------------------------------------------------------------------------
// Sizes and shared state
// ---------------------------------------------------------------------------

// The table sizes of the run: KX_BENCH_ROWS (at least 100) picks one,
// otherwise all three.
const std::vector<int>& Sizes() {
    static const std::vector<int> sizes = [] {
        const char* text = std::getenv("KX_BENCH_ROWS");
        const int n = text ? std::atoi(text) : 0;
        return n >= 100 ? std::vector<int>{n} : std::vector<int>{20000, 100000, 300000};
    }();
    return sizes;
}

// The size the running work item uses (set before each item runs).
int& CurrentRows() {
    static int rows = 0;
    return rows;
}
int Rows() { return CurrentRows(); }
int OneByOneCount(int rows) { return std::min(1000, rows / 10); }
int OneByOneCount() { return OneByOneCount(Rows()); }
int LookupCount() { return std::min(10000, Rows()); }

// The cache budget of both sides in bytes; engineDefaults when the engine
// keeps its own settings (SQLite then gets as many bytes).
struct CacheBudget {
    bool EngineDefaults = false;
    std::int32_t DataBytes = 1 << 20;
    std::int32_t IndexBytes = 1 << 20;
    std::string Name;
};
const CacheBudget& Budget() {
    static const CacheBudget budget = [] {
        CacheBudget b;
        const char* text = std::getenv("KX_BENCH_CACHE");
        if (text && std::string(text) == "engine") {
            kxdb::TKXDBEngineManager defaults;
            b.EngineDefaults = true;
            b.DataBytes = defaults.MaxTableDataBufferSize();
            b.IndexBytes = defaults.MaxTableIndexBufferSize();
            b.Name = "the engine's default cache";
        } else {
            b.Name = "a 2 MB cache each";
        }
        return b;
    }();
    return budget;
}

// Every row the work items use (the table's rows and the ones appended one
// by one), made once before anything is timed.
const Pupil& PupilRow(std::int32_t nr) {
    static const std::vector<Pupil> rows = [] {
        // Every size's table plus the rows appended one by one after it.
        int count = 0;
        for (int size : Sizes()) count = std::max(count, size + OneByOneCount(size));
        std::vector<Pupil> all;
        all.reserve(static_cast<std::size_t>(count));
        for (int n = 1; n <= count; ++n) all.push_back(MakePupil(n));
        return all;
    }();
    return rows.at(static_cast<std::size_t>(nr - 1));
}

const char* const kTable = "Schueler";
const char* const kIndexedClass = "7c";
const char* const kScannedTown = "Musterstadt";

fs::path& RootDir() {
    static fs::path root;
    return root;
}
// One folder per size.
fs::path SizeDir() { return RootDir() / std::to_string(Rows()); }
fs::path EngineBaseDir() { return SizeDir() / "engine-base"; }
fs::path EngineWorkDir() { return SizeDir() / "engine-work"; }
fs::path EngineBulkDir() { return SizeDir() / "engine-bulk"; }
fs::path SqliteBase() { return SizeDir() / "base.sqlite"; }
fs::path SqliteWork() { return SizeDir() / "work.sqlite"; }
fs::path SqliteBulk() { return SizeDir() / "bulk.sqlite"; }

// Expected result sizes, from the generated data.
struct Expected {
    int ClassRows = 0;
    int TownRows = 0;
};
const Expected& ExpectedCounts() {
    static std::map<int, Expected> counts;
    auto it = counts.find(Rows());
    if (it != counts.end()) return it->second;
    Expected x;
    for (int nr = 1; nr <= Rows(); ++nr) {
        const Pupil& p = PupilRow(nr);
        if (p.Text[kColKlasse] == kIndexedClass) ++x.ClassRows;
        if (p.Text[kColOrt] == kScannedTown) ++x.TownRows;
    }
    return counts[Rows()] = x;
}

// Lookup keys: a fixed pseudo-random walk over the rows.
const std::vector<std::int32_t>& LookupKeys() {
    static std::map<int, std::vector<std::int32_t>> keys;
    auto it = keys.find(Rows());
    if (it != keys.end()) return it->second;
    std::vector<std::int32_t> k;
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < LookupCount(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        k.push_back(static_cast<std::int32_t>(1 + x % static_cast<std::uint64_t>(Rows())));
    }
    return keys[Rows()] = std::move(k);
}

void CopyTableFiles(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(to))
        if (entry.path().stem() == kTable) fs::remove(entry.path());
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.path().stem() == kTable)
            fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------------------
// Engine side
// ---------------------------------------------------------------------------

class EngineSide {
public:
    EngineSide() {
        if (!Budget().EngineDefaults) {
            engine_.SetMaxTableDataBufferSize(Budget().DataBytes);
            engine_.SetMaxTableIndexBufferSize(Budget().IndexBytes);
        }
        engine_.Startup("kxdb.lck");
        session_ = engine_.CreateSessionManager();
        kxdb::InstallDatabaseManagerFactory(*session_);
    }
    ~EngineSide() {
        engine_.FreeAllSessionManagers();
        engine_.Shutdown();
    }

    // The database on dir (opened once and kept).
    kxdb::TKXDBDatabaseManager& Database(const fs::path& dir) {
        auto it = databases_.find(dir.string());
        if (it != databases_.end()) return *it->second;
        fs::create_directories(dir);
        auto* db = static_cast<kxdb::TKXDBDatabaseManager*>(
            session_->OpenDataDir("Bench" + std::to_string(databases_.size()), dir.string() + "/", false, false,
                                  false));
        db->TableManagerFactory = kxdb::TKXDBTableManager::Factory();
        databases_[dir.string()] = db;
        return *db;
    }

    void CreateTable(kxdb::TKXDBDatabaseManager& db) {
        std::vector<kxdb::TKXDBFieldDescriptor> fields;
        for (int i = 0; i < kColumnCount; ++i) {
            kxdb::TKXDBFieldDescriptor d;
            d.FieldNo = static_cast<std::int16_t>(i + 1);
            d.Name = kColumns[i].Name;
            switch (kColumns[i].Kind) {
                case ColumnKind::Text:
                    d.FieldType = kxdb::kxftString;
                    d.Size = static_cast<std::uint16_t>(kColumns[i].Size);
                    break;
                case ColumnKind::Integer: d.FieldType = kxdb::kxftInteger; break;
                case ColumnKind::SmallInt: d.FieldType = kxdb::kxftSmallInt; break;
                case ColumnKind::Date: d.FieldType = kxdb::kxftDate; break;
                case ColumnKind::Float: d.FieldType = kxdb::kxftFloat; break;
                case ColumnKind::Boolean: d.FieldType = kxdb::kxftBoolean; break;
                case ColumnKind::Timestamp: d.FieldType = kxdb::kxftTimestamp; break;
            }
            fields.push_back(d);
        }
        kxdb::TKXDBIndexDescriptorSlots indexes{};
        auto index = [&](int slot, const char* name, std::initializer_list<int> columns, bool unique) {
            kxdb::TKXDBIndexDescriptor& d = indexes[static_cast<std::size_t>(slot)];
            d.Name = name;
            d.Unique = unique;
            for (int c : columns) d.KeyFields[d.KeyFieldCount++] = static_cast<std::int16_t>(c + 1);
        };
        index(0, "", {kColNr}, true);
        index(1, "NachKennung", {kColKennung}, true);
        index(2, "NachName", {kColNachname, kColVorname}, false);
        index(3, "NachKlasse", {kColKlasse}, false);
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
        c->SetTableName(kTable);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "Schuelerdaten", 4096, 512, 0, nullptr, {}, {}, true, fields, 3, indexes,
                       false);
        c->Destroy();
    }

    kxdb::TKXDBSessionManager& Session() { return *session_; }

private:
    kxdb::TKXDBEngineManager engine_;
    kxdb::TKXDBSessionManager* session_ = nullptr;
    std::map<std::string, kxdb::TKXDBDatabaseManager*> databases_;
};

// Made on first use; main shuts it down before the work folder goes.
std::unique_ptr<EngineSide>& EngineHolder() {
    static std::unique_ptr<EngineSide> side;
    return side;
}
EngineSide& Engine() {
    if (!EngineHolder()) EngineHolder() = std::make_unique<EngineSide>();
    return *EngineHolder();
}

// An open cursor on the benchmark table, destroyed (and the table closed) at
// the end of the scope.
class EngineCursor {
public:
    explicit EngineCursor(kxdb::TKXDBDatabaseManager& db) : cursor_(kxdb::TKXDBCursor::Create(db)) {
        cursor_->SetTableName(kTable);
        cursor_->OpenCursor();
        record_.resize(cursor_->RecordSize());
        search_.resize(cursor_->RecordSize());
    }
    ~EngineCursor() { cursor_->Destroy(); }
    EngineCursor(const EngineCursor&) = delete;
    EngineCursor& operator=(const EngineCursor&) = delete;

    kxdb::TKXDBCursor& operator*() const { return *cursor_; }
    kxdb::TKXDBCursor* operator->() const { return cursor_; }
    std::uint8_t* Record() { return record_.data(); }
    std::uint8_t* Search() { return search_.data(); }

    // Field column + 1 of the record buffer.
    void SetNull(std::uint8_t* r, int column) const {
        const kxdb::TKXDBFieldDescriptor* d = cursor_->CursorFieldDesc(column + 1);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
    }
    void SetText(std::uint8_t* r, int column, const std::string& text) const {
        const kxdb::TKXDBFieldDescriptor* d = cursor_->CursorFieldDesc(column + 1);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, text.data(), std::min<std::size_t>(text.size(), d->PhysicalSize - 1u));
    }
    void SetInt(std::uint8_t* r, int column, std::int64_t v) const {
        const kxdb::TKXDBFieldDescriptor* d = cursor_->CursorFieldDesc(column + 1);
        r[d->Offset] = 1;
        std::uint8_t* p = r + d->Offset + 1;
        if (d->PhysicalSize == 2)
            kxdb::PutLE16(p, static_cast<std::uint16_t>(v));
        else
            kxdb::PutLEInt32(p, static_cast<std::int32_t>(v));
    }
    void SetReal(std::uint8_t* r, int column, double v) const {
        const kxdb::TKXDBFieldDescriptor* d = cursor_->CursorFieldDesc(column + 1);
        r[d->Offset] = 1;
        kxdb::PutLEDouble(r + d->Offset + 1, v);
    }
    std::int32_t GetInt(const std::uint8_t* r, int column) const {
        return kxdb::GetLEInt32(r + cursor_->CursorFieldDesc(column + 1)->Offset + 1);
    }

    void Fill(std::uint8_t* r, const Pupil& p) const {
        cursor_->InitRecord(r);
        for (int i = 0; i < kColumnCount; ++i) {
            if (p.Null[i]) {
                SetNull(r, i);
                continue;
            }
            switch (kColumns[i].Kind) {
                case ColumnKind::Text: SetText(r, i, p.Text[i]); break;
                case ColumnKind::Integer:
                case ColumnKind::SmallInt:
                case ColumnKind::Date:
                case ColumnKind::Boolean: SetInt(r, i, p.Int[i]); break;
                case ColumnKind::Float:
                case ColumnKind::Timestamp: SetReal(r, i, p.Real[i]); break;
            }
        }
    }

    void Append(const Pupil& p) {
        Fill(Record(), p);
        cursor_->AppendRecord(Record(), false, true);
    }

    // Onto the record with this Nr (primary index); false when none.
    bool FindNr(std::int32_t nr) {
        cursor_->InitRecord(Search());
        SetInt(Search(), kColNr, nr);
        return cursor_->Find(false, Search(), 1, false, 0, Record());
    }

private:
    kxdb::TKXDBCursor* cursor_;
    std::vector<std::uint8_t> record_;
    std::vector<std::uint8_t> search_;
};

void EngineBulkLoad(kxdb::TKXDBDatabaseManager& db, int rows) {
    EngineCursor c(db);
    db.StartTransaction();
    for (int nr = 1; nr <= rows; ++nr) c.Append(PupilRow(nr));
    db.Commit(false);
}

// Rows read from the cursor's position to the end.
int EngineReadAll(EngineCursor& c) {
    int n = 0;
    c->SetToBegin();
    while (c->GetNextRecord(c.Record()) == kxdb::KXDB_READ_OK) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// SQLite side
// ---------------------------------------------------------------------------

class Sqlite {
public:
    explicit Sqlite(const fs::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA cache_size=-" + std::to_string((Budget().DataBytes + Budget().IndexBytes) / 1024));
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Sqlite& db, const std::string& sql) {
        if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db.Handle()));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* operator*() const { return stmt_; }

    // Steps to the end; the number of rows, each read column by column.
    int ReadAll() {
        int n = 0;
        for (;;) {
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throw std::runtime_error("sqlite3_step failed");
            ReadRow();
            ++n;
        }
        sqlite3_reset(stmt_);
        return n;
    }
    void Run() {
        if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error("sqlite3_step failed");
        sqlite3_reset(stmt_);
    }

    // Every column of the current row, as its stored type.
    void ReadRow() {
        std::int64_t sink = 0;
        const int columns = sqlite3_column_count(stmt_);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(stmt_, i)) {
                case SQLITE_INTEGER: sink += sqlite3_column_int64(stmt_, i); break;
                case SQLITE_FLOAT: sink += static_cast<std::int64_t>(sqlite3_column_double(stmt_, i)); break;
                case SQLITE_TEXT:
                    sqlite3_column_text(stmt_, i);
                    sink += sqlite3_column_bytes(stmt_, i);
                    break;
                default: break;
            }
        }
        benchmark::DoNotOptimize(sink);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string SqliteType(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Integer:
        case ColumnKind::SmallInt:
        case ColumnKind::Boolean: return "INTEGER";
        case ColumnKind::Float: return "REAL";
        default: return "TEXT";
    }
}

void SqliteCreate(Sqlite& db) {
    std::string sql = "CREATE TABLE schueler (";
    for (int i = 0; i < kColumnCount; ++i) {
        if (i > 0) sql += ", ";
        sql += std::string(kColumns[i].Name) + " " + SqliteType(kColumns[i].Kind);
        if (i == kColNr) sql += " PRIMARY KEY";
    }
    sql += ")";
    db.Exec(sql);
    db.Exec("CREATE UNIQUE INDEX NachKennung ON schueler (Kennung)");
    db.Exec("CREATE INDEX NachName ON schueler (Nachname, Vorname)");
    db.Exec("CREATE INDEX NachKlasse ON schueler (Klasse)");
}

std::string InsertSql() {
    std::string sql = "INSERT INTO schueler VALUES (";
    for (int i = 0; i < kColumnCount; ++i) sql += i > 0 ? ", ?" : "?";
    return sql + ")";
}

void SqliteBind(Statement& insert, const Pupil& p) {
    for (int i = 0; i < kColumnCount; ++i) {
        const int param = i + 1;
        if (p.Null[i]) {
            sqlite3_bind_null(*insert, param);
            continue;
        }
        switch (kColumns[i].Kind) {
            case ColumnKind::Integer:
            case ColumnKind::SmallInt:
            case ColumnKind::Boolean: sqlite3_bind_int64(*insert, param, p.Int[i]); break;
            case ColumnKind::Float: sqlite3_bind_double(*insert, param, p.Real[i]); break;
            default:
                sqlite3_bind_text(*insert, param, p.Text[i].data(), static_cast<int>(p.Text[i].size()),
                                  SQLITE_STATIC);
                break;
        }
    }
}

void SqliteBulkLoad(const fs::path& file, int rows) {
    fs::remove(file);
    Sqlite db(file);
    SqliteCreate(db);
    Statement insert(db, InsertSql());
    db.Exec("BEGIN");
    for (int nr = 1; nr <= rows; ++nr) {
        SqliteBind(insert, PupilRow(nr));
        insert.Run();
    }
    db.Exec("COMMIT");
}

// ---------------------------------------------------------------------------
// Base tables (built once, untimed) and working copies
// ---------------------------------------------------------------------------

// The base tables, their copies and whatever an item wrote are written back
// to the disk before the next work starts: the kernel writing hundreds of
// megabytes in the background would otherwise slow down whatever is timed
// next (on both sides alike).
void SettleCopies() { ::sync(); }

void EnsureBase() {
    static std::vector<int> built;
    if (std::find(built.begin(), built.end(), Rows()) != built.end()) return;
    EngineSide& e = Engine();
    kxdb::TKXDBDatabaseManager& db = e.Database(EngineBaseDir());
    e.CreateTable(db);
    EngineBulkLoad(db, Rows());
    SqliteBulkLoad(SqliteBase(), Rows());
    SettleCopies();
    built.push_back(Rows());
}

kxdb::TKXDBDatabaseManager& FreshEngineCopy() {
    EnsureBase();
    kxdb::TKXDBDatabaseManager& db = Engine().Database(EngineWorkDir());
    CopyTableFiles(EngineBaseDir(), EngineWorkDir());
    SettleCopies();
    return db;
}

void FreshSqliteCopy() {
    EnsureBase();
    fs::remove(SqliteWork().string() + "-journal");
    fs::copy_file(SqliteBase(), SqliteWork(), fs::copy_options::overwrite_existing);
    SettleCopies();
}

// Reports an engine or other failure as the benchmark's error.
template <typename Work>
void Guarded(benchmark::State& state, Work work) {
    try {
        work();
    } catch (const kxdb::EKXDBEngineError& e) {
        state.SkipWithError(("engine error " + std::to_string(e.ErrorCode()) + ": " + e.what()).c_str());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void CheckCount(benchmark::State& state, int got, int expected) {
    if (got != expected && !state.error_occurred())
        state.SkipWithError(("wrong row count " + std::to_string(got) + ", expected " + std::to_string(expected))
                                .c_str());
}

// ---------------------------------------------------------------------------
// The work items
// ---------------------------------------------------------------------------

void EngineBulkAppend(benchmark::State& state) {
    Guarded(state, [&] {
        kxdb::TKXDBDatabaseManager& db = Engine().Database(EngineBulkDir());
        for (auto _ : state) {
            state.PauseTiming();
            Engine().CreateTable(db);
            state.ResumeTiming();
            EngineBulkLoad(db, Rows());
        }
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void SqliteBulkAppend(benchmark::State& state) {
    Guarded(state, [&] {
        for (auto _ : state) SqliteBulkLoad(SqliteBulk(), Rows());
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void EngineAppendOneByOne(benchmark::State& state) {
    Guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            kxdb::TKXDBDatabaseManager& db = FreshEngineCopy();
            {
                EngineCursor c(db);
                state.ResumeTiming();
                for (int i = 1; i <= OneByOneCount(); ++i) c.Append(PupilRow(Rows() + i));
                state.PauseTiming();
                CheckCount(state, c->GetRecordCount(), Rows() + OneByOneCount());
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * OneByOneCount());
    });
}

void SqliteAppendOneByOne(benchmark::State& state) {
    Guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            FreshSqliteCopy();
            {
                Sqlite db(SqliteWork());
                Statement insert(db, InsertSql());
                state.ResumeTiming();
                for (int i = 1; i <= OneByOneCount(); ++i) {
                    SqliteBind(insert, PupilRow(Rows() + i));
                    insert.Run();
                }
                state.PauseTiming();
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * OneByOneCount());
    });
}

void EnginePointLookup(benchmark::State& state) {
    Guarded(state, [&] {
        EnsureBase();
        EngineCursor c(Engine().Database(EngineBaseDir()));
        c->SetIndexName("NachKennung");
        for (auto _ : state) {
            int found = 0;
            for (std::int32_t nr : LookupKeys()) {
                c->InitRecord(c.Search());
                c.SetText(c.Search(), kColKennung, KennungOf(nr));
                if (c->Find(false, c.Search(), 1, false, 0, c.Record()) && c.GetInt(c.Record(), kColNr) == nr)
                    ++found;
            }
            CheckCount(state, found, LookupCount());
        }
        state.SetItemsProcessed(state.iterations() * LookupCount());
    });
}

void SqlitePointLookup(benchmark::State& state) {
    Guarded(state, [&] {
        EnsureBase();
        Sqlite db(SqliteBase());
        Statement select(db, "SELECT * FROM schueler WHERE Kennung = ?");
        for (auto _ : state) {
            int found = 0;
            for (std::int32_t nr : LookupKeys()) {
                const std::string key = KennungOf(nr);
                sqlite3_bind_text(*select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
                found += select.ReadAll();
            }
            CheckCount(state, found, LookupCount());
        }
        state.SetItemsProcessed(state.iterations() * LookupCount());
    });
}

void EngineIndexScan(benchmark::State& state) {
    Guarded(state, [&] {
        EnsureBase();
        EngineCursor c(Engine().Database(EngineBaseDir()));
        c->SetIndexName("NachName");
        for (auto _ : state) CheckCount(state, EngineReadAll(c), Rows());
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void SqliteIndexScan(benchmark::State& state) {
    Guarded(state, [&] {
        EnsureBase();
        Sqlite db(SqliteBase());
        Statement select(db, "SELECT * FROM schueler INDEXED BY NachName ORDER BY Nachname, Vorname");
        for (auto _ : state) CheckCount(state, select.ReadAll(), Rows());
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void EngineFilter(benchmark::State& state, const std::string& filter, int expected) {
    Guarded(state, [&] {
        EnsureBase();
        EngineCursor c(Engine().Database(EngineBaseDir()));
        for (auto _ : state) {
            const std::uint32_t handle = c->AddFilter(filter, nullptr, false, nullptr, nullptr, false, false, false,
                                                      false);
            c->ActivateFilter(handle);
            CheckCount(state, EngineReadAll(c), expected);
            c->DropFilter(handle);
        }
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void SqliteFilter(benchmark::State& state, const std::string& where, int expected) {
    Guarded(state, [&] {
        EnsureBase();
        Sqlite db(SqliteBase());
        Statement select(db, "SELECT * FROM schueler WHERE " + where);
        for (auto _ : state) CheckCount(state, select.ReadAll(), expected);
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void EngineFilterIndexed(benchmark::State& state) {
    EngineFilter(state, std::string("Klasse = '") + kIndexedClass + "'", ExpectedCounts().ClassRows);
}
void SqliteFilterIndexed(benchmark::State& state) {
    SqliteFilter(state, std::string("Klasse = '") + kIndexedClass + "'", ExpectedCounts().ClassRows);
}
void EngineFilterScan(benchmark::State& state) {
    EngineFilter(state, std::string("Ort = '") + kScannedTown + "'", ExpectedCounts().TownRows);
}
void SqliteFilterScan(benchmark::State& state) {
    SqliteFilter(state, std::string("Ort = '") + kScannedTown + "'", ExpectedCounts().TownRows);
}

// Every 10th row (Nr 10, 20, ...) gets a new class, one more absence and a
// remark; every 10th row from Nr 5 on is deleted.
constexpr int kModifyOffset = 10;
constexpr int kDeleteOffset = 5;

void EngineModify(benchmark::State& state) {
    Guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            kxdb::TKXDBDatabaseManager& db = FreshEngineCopy();
            {
                EngineCursor c(db);
                c->SetActiveIndex(0);
                state.ResumeTiming();
                int changed = 0;
                db.StartTransaction();
                for (int nr = kModifyOffset; nr <= Rows(); nr += 10) {
                    if (!c.FindNr(nr)) continue;
                    c->GetCurRecord(c.Record(), true);
                    c.SetText(c.Record(), kColKlasse, ClassName((nr / 10) % kClassCount));
                    c.SetInt(c.Record(), kColFehltage, c.GetInt(c.Record(), kColFehltage) + 1);
                    c.SetText(c.Record(), kColBemerkung, "Klassenwechsel zum Halbjahr");
                    c->ModifyRecord(c.Record(), true, false);
                    ++changed;
                }
                db.Commit(false);
                state.PauseTiming();
                CheckCount(state, changed, Rows() / 10);
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * (Rows() / 10));
    });
}

void SqliteModify(benchmark::State& state) {
    Guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            FreshSqliteCopy();
            {
                Sqlite db(SqliteWork());
                Statement update(db,
                                 "UPDATE schueler SET Klasse = ?, Fehltage = Fehltage + 1, Bemerkung = ? WHERE Nr = ?");
                state.ResumeTiming();
                int changed = 0;
                db.Exec("BEGIN");
                for (int nr = kModifyOffset; nr <= Rows(); nr += 10) {
                    const std::string klasse = ClassName((nr / 10) % kClassCount);
                    sqlite3_bind_text(*update, 1, klasse.data(), static_cast<int>(klasse.size()), SQLITE_STATIC);
                    sqlite3_bind_text(*update, 2, "Klassenwechsel zum Halbjahr", -1, SQLITE_STATIC);
                    sqlite3_bind_int(*update, 3, nr);
                    update.Run();
                    changed += sqlite3_changes(db.Handle());
                }
                db.Exec("COMMIT");
                state.PauseTiming();
                CheckCount(state, changed, Rows() / 10);
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * (Rows() / 10));
    });
}

void EngineDelete(benchmark::State& state) {
    Guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            kxdb::TKXDBDatabaseManager& db = FreshEngineCopy();
            {
                EngineCursor c(db);
                c->SetActiveIndex(0);
                state.ResumeTiming();
                db.StartTransaction();
                for (int nr = kDeleteOffset; nr <= Rows(); nr += 10) {
                    if (c.FindNr(nr)) c->DeleteRecord(c.Record(), false);
                }
                db.Commit(false);
                state.PauseTiming();
                CheckCount(state, c->GetRecordCount(), Rows() - Rows() / 10);
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * (Rows() / 10));
    });
}

void SqliteDelete(benchmark::State& state) {
    Guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            FreshSqliteCopy();
            {
                Sqlite db(SqliteWork());
                Statement remove(db, "DELETE FROM schueler WHERE Nr = ?");
                state.ResumeTiming();
                int deleted = 0;
                db.Exec("BEGIN");
                for (int nr = kDeleteOffset; nr <= Rows(); nr += 10) {
                    sqlite3_bind_int(*remove, 1, nr);
                    remove.Run();
                    deleted += sqlite3_changes(db.Handle());
                }
                db.Exec("COMMIT");
                state.PauseTiming();
                CheckCount(state, deleted, Rows() / 10);
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * (Rows() / 10));
    });
}

// ---------------------------------------------------------------------------
// Ratio report
// ---------------------------------------------------------------------------

// The console output as usual, then per size one line per work item with
// both times and the ratio engine / SQLite, and a summary of the ratios at
// every size with the growth of the engine's cost per row.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Each round reports one run of every item; the summary takes the
        // medians of the rounds.
        rounds_.Add(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [key, samples] : rounds_.All()) {
            Figure& f = figures_[key];
            f.Engine = Median(samples.Engine);
            f.Sqlite = Median(samples.Sqlite);
            f.EngineRow = Median(samples.EngineRow);
            f.SqliteRow = Median(samples.SqliteRow);
            f.Ratio = MedianOfRatios(samples.Engine, samples.Sqlite);
        }
        const std::string runs =
            kxbench::Repetitions() == 1 ? "one run" : "median of " + std::to_string(kxbench::Repetitions()) + " runs";
        for (int rows : rounds_.Sizes()) {
            std::printf("\nEngine / SQLite, %d rows, %s (%s of milliseconds per iteration, real time, and of "
                        "microseconds per row; ratio: the median of the rounds' ratios, above 1: the engine is "
                        "slower)\n",
                        rows, Budget().Name.c_str(), runs.c_str());
            std::printf("%-16s %12s %12s %8s %14s %14s\n", "work", "engine ms", "sqlite ms", "ratio",
                        "engine us/row", "sqlite us/row");
            for (const std::string& item : rounds_.Items()) {
                const Figure& f = figures_[{item, rows}];
                std::printf("%-16s %12s %12s %8s %14s %14s\n", item.c_str(), Number(f.Engine).c_str(),
                            Number(f.Sqlite).c_str(), Number(f.Ratio, "n/a").c_str(), Number(f.EngineRow).c_str(),
                            Number(f.SqliteRow).c_str());
            }
        }
        // The summary: the ratio at every size, and the engine's cost per row
        // at the largest size over that at the smallest.
        std::vector<int> sizes = rounds_.Sizes();
        std::sort(sizes.begin(), sizes.end());
        std::printf("\nSummary, %s (%s): ratio engine / SQLite per size", Budget().Name.c_str(), runs.c_str());
        if (sizes.size() > 1)
            std::printf("; growth: engine us/row at %d rows over that at %d rows", sizes.back(), sizes.front());
        std::printf("\n%-16s", "work");
        for (int rows : sizes) std::printf(" %10s", (std::to_string(rows) + " rows").c_str());
        if (sizes.size() > 1) std::printf(" %8s %8s", "growth", "(sqlite)");
        std::printf("\n");
        for (const std::string& item : rounds_.Items()) {
            std::printf("%-16s", item.c_str());
            for (int rows : sizes) std::printf(" %10s", Number(figures_[{item, rows}].Ratio, "n/a").c_str());
            if (sizes.size() > 1) {
                const kxbench::RoundSamples::Samples& small = rounds_.Of(item, sizes.front());
                const kxbench::RoundSamples::Samples& large = rounds_.Of(item, sizes.back());
                std::printf(" %8s %8s", Number(MedianOfRatios(large.EngineRow, small.EngineRow), "n/a").c_str(),
                            Number(MedianOfRatios(large.SqliteRow, small.SqliteRow), "n/a").c_str());
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct Figure {
        double Engine = -1.0;
        double Sqlite = -1.0;
        double EngineRow = -1.0;
        double SqliteRow = -1.0;
        double Ratio = -1.0;
    };
    kxbench::RoundSamples rounds_;
    std::map<std::pair<std::string, int>, Figure> figures_;
};

void Register() {
    using Fn = void (*)(benchmark::State&);
    struct Item {
        const char* name;
        Fn engine;
        Fn sqlite;
        int iterations;  // 0: let the library choose
    };
    // Work that rebuilds or copies the table runs once per repetition; the
    // medians of the repetitions even it out.
    const Item items[] = {
        {"BulkAppend", EngineBulkAppend, SqliteBulkAppend, 1},
        {"AppendOneByOne", EngineAppendOneByOne, SqliteAppendOneByOne, 3},
        {"PointLookup", EnginePointLookup, SqlitePointLookup, 0},
        {"IndexScan", EngineIndexScan, SqliteIndexScan, 0},
        {"FilterIndexed", EngineFilterIndexed, SqliteFilterIndexed, 0},
        {"FilterScan", EngineFilterScan, SqliteFilterScan, 0},
        {"Modify10pct", EngineModify, SqliteModify, 1},
        {"Delete10pct", EngineDelete, SqliteDelete, 1},
    };
    // In rounds: each round runs every item once at every size, so that a
    // machine that gets slower or faster in the course of the run (a
    // virtual machine does) weighs on every size alike, and the growth from
    // the smallest size to the largest is the engine's own. A size's tables
    // are made when it is first used and serve every round.
    for (int round = 0; round < kxbench::Repetitions(); ++round) {
        for (int rows : Sizes()) {
            for (const Item& item : items) {
                for (int side = 0; side < 2; ++side) {
                    const Fn fn = side == 0 ? item.engine : item.sqlite;
                    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
                        (std::string(side == 0 ? "Engine/" : "SQLite/") + item.name + "/" + std::to_string(rows))
                            .c_str(),
                        [fn, rows](benchmark::State& state) {
                            CurrentRows() = rows;
                            // What the items before wrote is on the disk
                            // before this one starts.
                            SettleCopies();
                            fn(state);
                        });
                    b->Unit(benchmark::kMillisecond)->UseRealTime();
                    if (item.iterations > 0)
                        b->Iterations(item.iterations);
                    else
                        b->MinTime(kxbench::MinTimeSeconds());
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const BenchWorkDir workDir("kx_bench");
    if (!workDir.Ok()) return 1;
    RootDir() = workDir.Path();
    // The rows are made now, outside every timed loop.
    PupilRow(1);
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    EngineHolder().reset();
    return 0;
}

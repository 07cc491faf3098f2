// Side-by-side SQL benchmark: the same statements run through the query
// component (TKXDBQuery, the way the program runs its SQL) and through
// SQLite 3 on the same data, and the medians are printed with the ratio
// engine / SQLite.
//
// Data: the pupil table of bench_pupils.h (KX_BENCH_ROWS rows, 100,000
// unless set; unique key Nr, indexes on Kennung, Nachname+Vorname and
// Klasse) and a table of absences (one per two pupils, index on the pupil's
// number), made and loaded before anything is timed.
//
// Work items, each a complete statement per iteration (prepare, execute,
// every field of every result row read, close):
//   SelectIndexed   WHERE on the indexed Klasse
//   SelectScan      WHERE on Ort (no index)
//   OrderByIndex    ORDER BY Nachname, Vorname (an index has that order)
//   OrderBySort     ORDER BY Geburtsdatum, Nr (no index)
//   GroupBy         GROUP BY Klasse with COUNT(*) and SUM(Fehltage)
//   Join            absences joined to their pupils through the pupil key
//   InsertSelect    INSERT INTO a copy of the pupil table SELECT the pupils
//                   of one grade (the copy is emptied untimed beforehand)
//   Update10pct     UPDATE of the pupils of four of the 40 classes
//
// Both sides get the same cache budget: KX_BENCH_CACHE=2mb (the default)
// gives each 2 MB (the engine 1 MB for records and 1 MB for index pages),
// KX_BENCH_CACHE=engine leaves the engine at its defaults and gives SQLite
// as many bytes. SQLite runs with synchronous=OFF, the engine does not ask
// the system to flush. Each item runs KX_BENCH_REPS times (5 unless set);
// the summary shows the medians. Work directory: KX_BENCH_DIR or a fresh
// folder under /tmp, removed at the end.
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

#include "bench_pupils.h"
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "platform/dataset/db_fields.h"

namespace fs = std::filesystem;
using namespace kxbench;

namespace {

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

int Rows() {
    static const int rows = [] {
        const char* text = std::getenv("KX_BENCH_ROWS");
        const int n = text ? std::atoi(text) : 0;
        return n >= 100 ? n : 100000;
    }();
    return rows;
}
int AbsenceRows() { return Rows() / 2; }

int Repetitions() {
    static const int reps = [] {
        const char* text = std::getenv("KX_BENCH_REPS");
        const int n = text ? std::atoi(text) : 0;
        return n >= 1 ? n : 5;
    }();
    return reps;
}

struct CacheBudget {
    bool EngineDefaults = false;
    std::int32_t DataBytes = 1 << 20;
    std::int32_t IndexBytes = 1 << 20;
    std::string Name = "a 2 MB cache each";
};
const CacheBudget& Budget() {
    static const CacheBudget budget = [] {
        CacheBudget b;
        const char* text = std::getenv("KX_BENCH_CACHE");
        if (text && std::string(text) == "engine") {
            b.EngineDefaults = true;
            b.DataBytes = kxdb::GetEngineInstance().MaxTableDataBufferSize();
            b.IndexBytes = kxdb::GetEngineInstance().MaxTableIndexBufferSize();
            b.Name = "the engine's default cache";
        }
        return b;
    }();
    return budget;
}

fs::path& RootDir() {
    static fs::path root;
    return root;
}
fs::path EngineDir() { return RootDir() / "engine"; }
fs::path SqliteFile() { return RootDir() / "bench.sqlite"; }

const char* const kPupils = "Schueler";
const char* const kAbsences = "Fehlzeiten";
const char* const kCopy = "Ehemalige";
const char* const kIndexedClass = "7c";
const char* const kScannedTown = "Musterstadt";
const int kCopiedGrade = 12;
const char* const kUpdatedClasses = "'5a', '6b', '7c', '8d'";

// ---------------------------------------------------------------------------
// The data
// ---------------------------------------------------------------------------

const std::vector<Pupil>& Pupils() {
    static const std::vector<Pupil> rows = [] {
        std::vector<Pupil> all;
        all.reserve(static_cast<std::size_t>(Rows()));
        for (int nr = 1; nr <= Rows(); ++nr) all.push_back(MakePupil(nr));
        return all;
    }();
    return rows;
}

struct Absence {
    std::int32_t Nr = 0;
    std::int32_t PupilNr = 0;
    int Year = 2020, Month = 9, Day = 1;
    std::string DateText;
    std::int32_t Hours = 0;
    bool Excused = false;
    std::string Reason;
};

std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

const std::vector<Absence>& Absences() {
    static const std::vector<Absence> rows = [] {
        const char* reasons[] = {"Krankheit", "Arzttermin", "Familienfeier", "Sportfest", "unentschuldigt"};
        std::vector<Absence> all;
        for (int nr = 1; nr <= AbsenceRows(); ++nr) {
            Absence a;
            const std::uint64_t r = Mix(static_cast<std::uint64_t>(nr) * 7919u);
            a.Nr = nr;
            a.PupilNr = static_cast<std::int32_t>(1 + r % static_cast<std::uint64_t>(Rows()));
            a.Month = 9 + static_cast<int>((r >> 20) % 4);
            a.Day = 1 + static_cast<int>((r >> 24) % 28);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", a.Year, a.Month, a.Day);
            a.DateText = text;
            a.Hours = 1 + static_cast<std::int32_t>((r >> 32) % 6);
            a.Excused = (r >> 40) % 3 != 0;
            a.Reason = reasons[(r >> 44) % 5];
            all.push_back(a);
        }
        return all;
    }();
    return rows;
}

// Expected result sizes.
struct Expected {
    int ClassRows = 0, TownRows = 0, GradeRows = 0, UpdatedRows = 0;
};
const Expected& Counts() {
    static const Expected x = [] {
        Expected e;
        for (const Pupil& p : Pupils()) {
            const std::string& k = p.Text[kColKlasse];
            e.ClassRows += k == kIndexedClass;
            e.TownRows += p.Text[kColOrt] == kScannedTown;
            e.GradeRows += p.Int[11] == kCopiedGrade;
            e.UpdatedRows += k == "5a" || k == "6b" || k == "7c" || k == "8d";
        }
        return e;
    }();
    return x;
}

// ---------------------------------------------------------------------------
// Engine side: tables made and filled through a cursor, statements through
// the query component.
// ---------------------------------------------------------------------------

kxdb::TKXDBFieldDescriptor Field(int no, const char* name, kxdb::EngineFieldType type, int size = 0) {
    kxdb::TKXDBFieldDescriptor d;
    d.FieldNo = static_cast<std::int16_t>(no);
    d.Name = name;
    d.FieldType = type;
    d.Size = static_cast<std::uint16_t>(size);
    return d;
}

void CreateEngineTable(kxdb::TKXDBDatabaseManager& db, const std::string& name,
                       std::vector<kxdb::TKXDBFieldDescriptor> fields,
                       const std::vector<std::pair<const char*, std::vector<int>>>& indexes) {
    kxdb::TKXDBIndexDescriptorSlots slots{};
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        kxdb::TKXDBIndexDescriptor& d = slots[i];
        d.Name = indexes[i].first;
        d.Unique = i == 0;
        for (int c : indexes[i].second) d.KeyFields[d.KeyFieldCount++] = static_cast<std::int16_t>(c);
    }
    kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
    c->SetTableName(name);
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", name, 4096, 512, 0, nullptr, {}, {}, true, fields,
                   static_cast<std::uint8_t>(indexes.size() - 1), slots, false);
    c->Destroy();
}

std::vector<kxdb::TKXDBFieldDescriptor> PupilFields() {
    std::vector<kxdb::TKXDBFieldDescriptor> fields;
    for (int i = 0; i < kColumnCount; ++i) {
        kxdb::EngineFieldType type = kxdb::kxftString;
        switch (kColumns[i].Kind) {
            case ColumnKind::Text: type = kxdb::kxftString; break;
            case ColumnKind::Integer: type = kxdb::kxftInteger; break;
            case ColumnKind::SmallInt: type = kxdb::kxftSmallInt; break;
            case ColumnKind::Date: type = kxdb::kxftDate; break;
            case ColumnKind::Float: type = kxdb::kxftFloat; break;
            case ColumnKind::Boolean: type = kxdb::kxftBoolean; break;
            case ColumnKind::Timestamp: type = kxdb::kxftTimestamp; break;
        }
        fields.push_back(Field(i + 1, kColumns[i].Name, type, kColumns[i].Size));
    }
    return fields;
}

// Writes field values into a record buffer of an open cursor.
class RecordWriter {
public:
    explicit RecordWriter(kxdb::TKXDBCursor& c) : c_(c), record_(c.RecordSize()) {}
    std::uint8_t* Begin() {
        c_.InitRecord(record_.data());
        return record_.data();
    }
    void Null(int no) {
        const kxdb::TKXDBFieldDescriptor* d = c_.CursorFieldDesc(no);
        std::memset(record_.data() + d->Offset, 0, 1u + d->PhysicalSize);
    }
    void Text(int no, const std::string& text) {
        const kxdb::TKXDBFieldDescriptor* d = c_.CursorFieldDesc(no);
        std::uint8_t* r = record_.data() + d->Offset;
        std::memset(r, 0, 1u + d->PhysicalSize);
        r[0] = 1;
        std::memcpy(r + 1, text.data(), std::min<std::size_t>(text.size(), d->PhysicalSize - 1u));
    }
    void Int(int no, std::int64_t v) {
        const kxdb::TKXDBFieldDescriptor* d = c_.CursorFieldDesc(no);
        std::uint8_t* r = record_.data() + d->Offset;
        r[0] = 1;
        if (d->PhysicalSize == 2)
            kxdb::PutLE16(r + 1, static_cast<std::uint16_t>(v));
        else
            kxdb::PutLEInt32(r + 1, static_cast<std::int32_t>(v));
    }
    void Real(int no, double v) {
        const kxdb::TKXDBFieldDescriptor* d = c_.CursorFieldDesc(no);
        std::uint8_t* r = record_.data() + d->Offset;
        r[0] = 1;
        kxdb::PutLEDouble(r + 1, v);
    }
    void Append() { c_.AppendRecord(record_.data(), false, true); }

private:
    kxdb::TKXDBCursor& c_;
    std::vector<std::uint8_t> record_;
};

void LoadEngine(kxdb::TKXDBDatabaseManager& db) {
    CreateEngineTable(db, kPupils, PupilFields(),
                      {{"", {kColNr + 1}},
                       {"NachKennung", {kColKennung + 1}},
                       {"NachName", {kColNachname + 1, kColVorname + 1}},
                       {"NachKlasse", {kColKlasse + 1}}});
    CreateEngineTable(db, kCopy, PupilFields(), {{"", {kColNr + 1}}});
    CreateEngineTable(db, kAbsences,
                      {Field(1, "Nr", kxdb::kxftInteger), Field(2, "SchuelerNr", kxdb::kxftInteger),
                       Field(3, "Datum", kxdb::kxftDate), Field(4, "Stunden", kxdb::kxftSmallInt),
                       Field(5, "Entschuldigt", kxdb::kxftBoolean), Field(6, "Grund", kxdb::kxftString, 40)},
                      {{"", {1}}, {"NachSchueler", {2}}});
    db.StartTransaction();
    {
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
        c->SetTableName(kPupils);
        c->OpenCursor();
        RecordWriter w(*c);
        for (const Pupil& p : Pupils()) {
            w.Begin();
            for (int i = 0; i < kColumnCount; ++i) {
                if (p.Null[i]) {
                    w.Null(i + 1);
                    continue;
                }
                switch (kColumns[i].Kind) {
                    case ColumnKind::Text: w.Text(i + 1, p.Text[i]); break;
                    case ColumnKind::Float:
                    case ColumnKind::Timestamp: w.Real(i + 1, p.Real[i]); break;
                    default: w.Int(i + 1, p.Int[i]); break;
                }
            }
            w.Append();
        }
        c->Destroy();
    }
    {
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
        c->SetTableName(kAbsences);
        c->OpenCursor();
        RecordWriter w(*c);
        for (const Absence& a : Absences()) {
            w.Begin();
            w.Int(1, a.Nr);
            w.Int(2, a.PupilNr);
            w.Int(3, EngineDayNumber(a.Year, a.Month, a.Day));
            w.Int(4, a.Hours);
            w.Int(5, a.Excused ? 1 : 0);
            w.Text(6, a.Reason);
            w.Append();
        }
        c->Destroy();
    }
    db.Commit(false);
}

// The components' engine with the budget, the database on EngineDir.
class EngineSide {
public:
    EngineSide() {
        kxdb::TKXDBEngineInstance& engine = kxdb::GetEngineInstance();
        if (!Budget().EngineDefaults) {
            engine.SetMaxTableDataBufferSize(Budget().DataBytes);
            engine.SetMaxTableIndexBufferSize(Budget().IndexBytes);
        }
        fs::create_directories(EngineDir() / "private");
        kxdb::GetDefaultSession().SetPrivateDir((EngineDir() / "private").string());
        database_ = &kxdb::GetDefaultSession().OpenDatabase(EngineDir().string());
        LoadEngine(*database_->EngineDatabase());
    }
    ~EngineSide() {
        kxdb::GetDefaultSession().CloseDatabase(database_);
        kxdb::FinalizeEngineComponents();
    }

    // Rows of a SELECT, every field of every row read.
    int Select(const std::string& sql) {
        kxdb::TKXDBQuery q;
        q.SetDatabaseName(EngineDir().string());
        q.SetSQL(sql);
        q.Open();
        int n = 0;
        std::int64_t sink = 0;
        const int fields = q.FieldCount();
        for (q.First(); !q.Eof(); q.Next()) {
            for (int i = 0; i < fields; ++i) {
                const kxplatform::TVariant v = q.Fields()[i].GetAsVariant();
                sink += v.IsNull() ? 0 : 1;
            }
            ++n;
        }
        benchmark::DoNotOptimize(sink);
        q.Close();
        return n;
    }

    // Rows affected by a statement without a result.
    int Exec(const std::string& sql) {
        kxdb::TKXDBQuery q;
        q.SetDatabaseName(EngineDir().string());
        q.SetSQL(sql);
        q.ExecSQL();
        const int n = q.RowsAffected();
        q.Close();
        return n;
    }

    void EmptyCopy() {
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(*database_->EngineDatabase());
        c->SetTableName(kCopy);
        c->SetExclusive(true);
        c->OpenCursor();
        c->EmptyTable();
        c->Destroy();
    }

private:
    kxdb::TKXDBDatabase* database_ = nullptr;
};

std::unique_ptr<EngineSide>& EngineHolder() {
    static std::unique_ptr<EngineSide> side;
    return side;
}
EngineSide& Engine() {
    if (!EngineHolder()) EngineHolder() = std::make_unique<EngineSide>();
    return *EngineHolder();
}

// ---------------------------------------------------------------------------
// SQLite side
// ---------------------------------------------------------------------------

class Sqlite {
public:
    Sqlite() {
        if (sqlite3_open(SqliteFile().c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA cache_size=-" + std::to_string((Budget().DataBytes + Budget().IndexBytes) / 1024));
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }

    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        return stmt;
    }

    // Rows of a SELECT, every column of every row read as its stored type.
    int Select(const std::string& sql) {
        sqlite3_stmt* stmt = Prepare(sql);
        int n = 0;
        std::int64_t sink = 0;
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(stmt);
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_INTEGER: sink += sqlite3_column_int64(stmt, i); break;
                    case SQLITE_FLOAT: sink += static_cast<std::int64_t>(sqlite3_column_double(stmt, i)); break;
                    case SQLITE_TEXT:
                        sqlite3_column_text(stmt, i);
                        sink += sqlite3_column_bytes(stmt, i);
                        break;
                    default: break;
                }
            }
            ++n;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        benchmark::DoNotOptimize(sink);
        return n;
    }

    int Changes(const std::string& sql) {
        Exec(sql);
        return sqlite3_changes(db_);
    }

private:
    sqlite3* db_ = nullptr;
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

void LoadSqlite() {
    fs::remove(SqliteFile());
    Sqlite db;
    for (const char* table : {kPupils, kCopy}) {
        std::string sql = std::string("CREATE TABLE ") + table + " (";
        for (int i = 0; i < kColumnCount; ++i) {
            if (i > 0) sql += ", ";
            sql += std::string(kColumns[i].Name) + " " + SqliteType(kColumns[i].Kind);
            if (i == kColNr) sql += " PRIMARY KEY";
        }
        db.Exec(sql + ")");
    }
    db.Exec("CREATE UNIQUE INDEX NachKennung ON Schueler (Kennung)");
    db.Exec("CREATE INDEX NachName ON Schueler (Nachname, Vorname)");
    db.Exec("CREATE INDEX NachKlasse ON Schueler (Klasse)");
    db.Exec("CREATE TABLE Fehlzeiten (Nr INTEGER PRIMARY KEY, SchuelerNr INTEGER, Datum TEXT, Stunden INTEGER, "
            "Entschuldigt INTEGER, Grund TEXT)");
    db.Exec("CREATE INDEX NachSchueler ON Fehlzeiten (SchuelerNr)");
    db.Exec("BEGIN");
    std::string insert = "INSERT INTO Schueler VALUES (";
    for (int i = 0; i < kColumnCount; ++i) insert += i > 0 ? ", ?" : "?";
    sqlite3_stmt* stmt = db.Prepare(insert + ")");
    for (const Pupil& p : Pupils()) {
        for (int i = 0; i < kColumnCount; ++i) {
            const int param = i + 1;
            if (p.Null[i]) {
                sqlite3_bind_null(stmt, param);
                continue;
            }
            switch (kColumns[i].Kind) {
                case ColumnKind::Integer:
                case ColumnKind::SmallInt:
                case ColumnKind::Boolean: sqlite3_bind_int64(stmt, param, p.Int[i]); break;
                case ColumnKind::Float: sqlite3_bind_double(stmt, param, p.Real[i]); break;
                default:
                    sqlite3_bind_text(stmt, param, p.Text[i].data(), static_cast<int>(p.Text[i].size()),
                                      SQLITE_STATIC);
                    break;
            }
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error("insert failed");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    stmt = db.Prepare("INSERT INTO Fehlzeiten VALUES (?, ?, ?, ?, ?, ?)");
    for (const Absence& a : Absences()) {
        sqlite3_bind_int(stmt, 1, a.Nr);
        sqlite3_bind_int(stmt, 2, a.PupilNr);
        sqlite3_bind_text(stmt, 3, a.DateText.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 4, a.Hours);
        sqlite3_bind_int(stmt, 5, a.Excused ? 1 : 0);
        sqlite3_bind_text(stmt, 6, a.Reason.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error("insert failed");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    db.Exec("COMMIT");
    db.Exec("ANALYZE");
}

std::unique_ptr<Sqlite>& SqliteHolder() {
    static std::unique_ptr<Sqlite> side;
    return side;
}
Sqlite& SqliteSide() {
    if (!SqliteHolder()) {
        LoadSqlite();
        SqliteHolder() = std::make_unique<Sqlite>();
    }
    return *SqliteHolder();
}

// ---------------------------------------------------------------------------
// The work items
// ---------------------------------------------------------------------------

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

// A SELECT on both sides: the same text unless the dialects differ.
struct SelectItem {
    const char* Name;
    std::string Engine;
    std::string Sqlite;
    int (*ExpectedRows)();
};

std::vector<SelectItem> SelectItems() {
    const std::string all = "SELECT * FROM Schueler";
    return {
        {"SelectIndexed", all + " WHERE Klasse = '" + kIndexedClass + "'", "", [] { return Counts().ClassRows; }},
        {"SelectScan", all + " WHERE Ort = '" + kScannedTown + "'", "", [] { return Counts().TownRows; }},
        {"OrderByIndex", all + " ORDER BY Nachname, Vorname", "", [] { return Rows(); }},
        {"OrderBySort", "SELECT Nr, Nachname, Vorname, Klasse, Geburtsdatum FROM Schueler ORDER BY Geburtsdatum, Nr",
         "", [] { return Rows(); }},
        {"GroupBy", "SELECT Klasse, COUNT(*), SUM(Fehltage) FROM Schueler GROUP BY Klasse", "",
         [] { return kClassCount; }},
        {"Join",
         "SELECT s.Nr, s.Nachname, s.Klasse, f.Datum, f.Stunden FROM Fehlzeiten f INNER JOIN Schueler s "
         "ON s.Nr = f.SchuelerNr",
         "", [] { return AbsenceRows(); }},
    };
}

void EngineSelect(benchmark::State& state, const SelectItem& item) {
    Guarded(state, [&] {
        EngineSide& e = Engine();
        const int expected = item.ExpectedRows();
        for (auto _ : state) CheckCount(state, e.Select(item.Engine), expected);
        state.SetItemsProcessed(state.iterations() * expected);
    });
}

void SqliteSelect(benchmark::State& state, const SelectItem& item) {
    Guarded(state, [&] {
        Sqlite& s = SqliteSide();
        const int expected = item.ExpectedRows();
        const std::string& sql = item.Sqlite.empty() ? item.Engine : item.Sqlite;
        for (auto _ : state) CheckCount(state, s.Select(sql), expected);
        state.SetItemsProcessed(state.iterations() * expected);
    });
}

std::string InsertSelectSql() {
    return std::string("INSERT INTO ") + kCopy + " SELECT * FROM Schueler WHERE Jahrgang = " +
           std::to_string(kCopiedGrade);
}

// Each iteration writes a different remark, so every iteration changes the
// same rows in the same way.
std::string UpdateSql(int round) {
    return "UPDATE Schueler SET Fehltage = Fehltage + 1, Bemerkung = 'Klassenwechsel " + std::to_string(round % 10) +
           "' WHERE Klasse IN (" + kUpdatedClasses + ")";
}

void EngineInsertSelect(benchmark::State& state) {
    Guarded(state, [&] {
        EngineSide& e = Engine();
        for (auto _ : state) {
            state.PauseTiming();
            e.EmptyCopy();
            state.ResumeTiming();
            CheckCount(state, e.Exec(InsertSelectSql()), Counts().GradeRows);
        }
        state.SetItemsProcessed(state.iterations() * Counts().GradeRows);
    });
}

void SqliteInsertSelect(benchmark::State& state) {
    Guarded(state, [&] {
        Sqlite& s = SqliteSide();
        for (auto _ : state) {
            state.PauseTiming();
            s.Exec(std::string("DELETE FROM ") + kCopy);
            state.ResumeTiming();
            CheckCount(state, s.Changes(InsertSelectSql()), Counts().GradeRows);
        }
        state.SetItemsProcessed(state.iterations() * Counts().GradeRows);
    });
}

void EngineUpdate(benchmark::State& state) {
    Guarded(state, [&] {
        EngineSide& e = Engine();
        int round = 0;
        for (auto _ : state) CheckCount(state, e.Exec(UpdateSql(++round)), Counts().UpdatedRows);
        state.SetItemsProcessed(state.iterations() * Counts().UpdatedRows);
    });
}

void SqliteUpdate(benchmark::State& state) {
    Guarded(state, [&] {
        Sqlite& s = SqliteSide();
        int round = 0;
        for (auto _ : state) CheckCount(state, s.Changes(UpdateSql(++round)), Counts().UpdatedRows);
        state.SetItemsProcessed(state.iterations() * Counts().UpdatedRows);
    });
}

// ---------------------------------------------------------------------------
// Ratio report
// ---------------------------------------------------------------------------

// The console output as usual, then one line per work item with both
// medians and the ratio engine / SQLite.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (Repetitions() == 1 ? run.run_type != Run::RT_Iteration
                                   : (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median"))
                continue;
            const std::string name = run.run_name.function_name;  // side/item
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string side = name.substr(0, slash);
            const std::string item = name.substr(slash + 1);
            const double ms = run.error_occurred
                                  ? -1.0
                                  : run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                        benchmark::GetTimeUnitMultiplier(run.time_unit);
            (side == "Engine" ? figures_[item].first : figures_[item].second) = ms;
            if (std::find(order_.begin(), order_.end(), item) == order_.end()) order_.push_back(item);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::string runs = Repetitions() == 1 ? "one run" : "median of " + std::to_string(Repetitions()) + " runs";
        std::printf("\nSQL, engine (query component) / SQLite, %d pupils and %d absences, %s, %s, milliseconds per "
                    "statement (ratio above 1: the engine is slower)\n",
                    Rows(), AbsenceRows(), Budget().Name.c_str(), runs.c_str());
        std::printf("%-14s %12s %12s %8s\n", "work", "engine ms", "sqlite ms", "ratio");
        for (const std::string& item : order_) {
            const auto& [engine, sqlite] = figures_[item];
            std::printf("%-14s %12s %12s %8s\n", item.c_str(), Number(engine).c_str(), Number(sqlite).c_str(),
                        engine < 0 || sqlite <= 0 ? "n/a" : Number(engine / sqlite).c_str());
        }
        std::fflush(stdout);
    }

private:
    static std::string Number(double value) {
        char buffer[32];
        if (value < 0)
            std::snprintf(buffer, sizeof buffer, "failed");
        else
            std::snprintf(buffer, sizeof buffer, "%.2f", value);
        return buffer;
    }

    std::map<std::string, std::pair<double, double>> figures_;
    std::vector<std::string> order_;
};

void Register() {
    auto add = [](const std::string& name, std::function<void(benchmark::State&)> fn, int iterations) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& state) { fn(state); });
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (iterations > 0)
            b->Iterations(iterations);
        else
            b->MinTime(0.2);
        if (Repetitions() > 1) b->Repetitions(Repetitions())->ReportAggregatesOnly(true);
    };
    static const std::vector<SelectItem> selects = SelectItems();
    for (const SelectItem& item : selects) {
        add(std::string("Engine/") + item.Name, [&item](benchmark::State& s) { EngineSelect(s, item); }, 0);
        add(std::string("SQLite/") + item.Name, [&item](benchmark::State& s) { SqliteSelect(s, item); }, 0);
    }
    add("Engine/InsertSelect", EngineInsertSelect, 3);
    add("SQLite/InsertSelect", SqliteInsertSelect, 3);
    add("Engine/Update10pct", EngineUpdate, 3);
    add("SQLite/Update10pct", SqliteUpdate, 3);
}

}  // namespace

int main(int argc, char** argv) {
    const BenchWorkDir workDir("kx_sql_bench");
    if (!workDir.Ok()) return 1;
    RootDir() = workDir.Path();
    // The rows are made and both sides loaded now, outside every timed loop.
    int status = 0;
    try {
        Pupils();
        Absences();
        Counts();
        Engine();
        SqliteSide();
        Register();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kx_sql_bench: %s\n", e.what());
        status = 1;
    }
    SqliteHolder().reset();
    EngineHolder().reset();
    return status;
}

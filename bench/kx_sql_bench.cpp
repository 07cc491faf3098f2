// Side-by-side SQL benchmark: the same statements run through the query
// component (TKXDBQuery, the way the program runs its SQL) and through
// SQLite 3 on the same data, and the medians are printed with the ratio
// engine / SQLite per table size, as kx_bench prints them.
//
// Data, at 20,000, 100,000 and 300,000 pupils (KX_BENCH_ROWS picks one size
// instead, so that a quick run stays quick): the pupil table of
// bench_pupils.h (unique key Nr, indexes on Kennung, Nachname+Vorname and
// Klasse), a table of absences (one per two pupils, index on the pupil's
// number), the classes (40 rows: class, teacher, room; once more as
// Klassenliste without a key, with a plain index on the class) and the
// reasons of absence (5 rows: reason, kind), made and loaded before anything
// is timed.
//
// Work items, each a complete statement per iteration (prepare, execute,
// every field of every result row read, close):
//   SelectIndexed   WHERE on the indexed Klasse
//   SelectScan      WHERE on Ort (no index)
//   OrderByIndex    ORDER BY Nachname, Vorname (an index has that order)
//   OrderBySort     ORDER BY Geburtsdatum, Nr (no index)
//   GroupBy         GROUP BY Klasse with COUNT(*) and SUM(Fehltage)
//   Join            absences joined to their pupils through the pupil key
//   UniqueLookup    one pupil by the unique Kennung
//   PickList        SELECT DISTINCT Ort (the pick-list loaders)
//   ClassList       one class ordered by surname and first name
//   AbsenceSums     the absence overview of a class: join, GROUP BY, SUM
//   GradeSexCounts  pupils per grade and sex (the statistics window)
//   PrefixSearch    surnames LIKE 'Sch%'
//   ClassCounts     pupils per class (COUNT per group of an indexed column)
//   NotInSubQuery   pupils of a class without any absence (NOT IN)
//   OneRowSelect    one pupil by the primary key, two columns
//   Union1000       a UNION of 1,000 such one-row SELECTs (500 distinct
//                   rows): costs no more than 1,000 times OneRowSelect
//   FourTableJoin   absences, classes, pupils and reasons, the WHERE
//                   comparisons listed out of FROM order
//   AbsencesPerPupil  absences counted per pupil (about as many groups as
//                   absences)
//   AbsencesPerTeacher  absences and hours per class teacher: absences,
//                   pupils and classes joined, grouped by the teacher
//   SelfJoinChain   the pupils of one class joined five times to themselves
//                   through the primary key (a six-table self-join chain)
//   FromOrderChain  eight tables in FROM order: every absence with its
//                   pupil, reason and class, and beside it (cartesian
//                   links only) one pupil, one absence, one class and one
//                   reason picked by their keys
//   TeacherPlainIndex  AbsencesPerTeacher with a copy of the classes that
//                   has no key, only a plain index on Klasse
//   CartesianPartner  the pupils of one class, each beside one absence
//                   (by its key) and its pupil: the second pupil table is
//                   reached only through a cartesian link, before the
//                   absence that picks one of its rows
//   GroupByText     GROUP BY Kennung (a text, one group per pupil) with
//                   COUNT(*)
//   InsertSelect    INSERT INTO a copy of the pupil table SELECT the pupils
//                   of one grade (the copy is emptied untimed beforehand)
//   Update10pct     UPDATE of the pupils of four of the 40 classes
//
// Both sides get the same cache budget: KX_BENCH_CACHE=2mb (the default)
// gives each 2 MB (the engine 1 MB for records and 1 MB for index pages),
// KX_BENCH_CACHE=engine leaves the engine at its defaults and gives SQLite
// as many bytes. SQLite runs with synchronous=OFF, the engine does not ask
// the system to flush. The work runs in KX_BENCH_REPS rounds (5 unless set),
// each round every item at every size; the summary shows per size the
// medians of the rounds (the ratios as the medians of each round's own
// quotient) and how the cost per row grows from the smallest size to the
// largest. Work directory: KX_BENCH_DIR or a fresh folder under /tmp,
// removed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "bench_pupils.h"
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/navigation/index_navigator.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "platform/dataset/db_fields.h"

namespace fs = std::filesystem;
using namespace kxbench;

namespace {

// ---------------------------------------------------------------------------
// Sizes and settings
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
int AbsenceRows() { return Rows() / 2; }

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
// One folder per size.
fs::path SizeDir() { return RootDir() / std::to_string(Rows()); }
fs::path EngineDir() { return SizeDir() / "engine"; }
fs::path SqliteFile() { return SizeDir() / "bench.sqlite"; }

const char* const kPupils = "Schueler";
const char* const kAbsences = "Fehlzeiten";
const char* const kCopy = "Ehemalige";
const char* const kClasses = "Klassen";
const char* const kPlainClasses = "Klassenliste";
const char* const kReasonTable = "Gruende";
const char* const kIndexedClass = "7c";
const char* const kScannedTown = "Musterstadt";
const int kCopiedGrade = 12;
const char* const kUpdatedClasses = "'5a', '6b', '7c', '8d'";
const char* const kReasons[] = {"Krankheit", "Arzttermin", "Familienfeier", "Sportfest", "unentschuldigt"};
const char* const kReasonKinds[] = {"entschuldigt", "entschuldigt", "beurlaubt", "Schulveranstaltung",
                                    "unentschuldigt"};

// ---------------------------------------------------------------------------
// The data
// ---------------------------------------------------------------------------

// Pupils 1 .. the largest size; a size uses the first rows (every row is a
// function of its number alone).
const std::vector<Pupil>& AllPupils() {
    static const std::vector<Pupil> rows = [] {
        const int most = *std::max_element(Sizes().begin(), Sizes().end());
        std::vector<Pupil> all;
        all.reserve(static_cast<std::size_t>(most));
        for (int nr = 1; nr <= most; ++nr) all.push_back(MakePupil(nr));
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

// The absences of the current size.
std::vector<Absence> MakeAbsences() {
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
        a.Reason = kReasons[(r >> 44) % 5];
        all.push_back(a);
    }
    return all;
}

// Expected result sizes of the current size.
struct Expected {
    int ClassRows = 0, TownRows = 0, GradeRows = 0, UpdatedRows = 0;
};
const Expected& Counts() {
    static std::map<int, Expected> counts;
    auto it = counts.find(Rows());
    if (it != counts.end()) return it->second;
    Expected e;
    for (int i = 0; i < Rows(); ++i) {
        const Pupil& p = AllPupils()[static_cast<std::size_t>(i)];
        const std::string& k = p.Text[kColKlasse];
        e.ClassRows += k == kIndexedClass;
        e.TownRows += p.Text[kColOrt] == kScannedTown;
        e.GradeRows += p.Int[11] == kCopiedGrade;
        e.UpdatedRows += k == "5a" || k == "6b" || k == "7c" || k == "8d";
    }
    return counts[Rows()] = e;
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

// The engine tables' locale: KX_BENCH_LOCALE (1031 for the German
// collation), byte order unless set. KX_BENCH_PREFIX_RECORDS=1 has a LIKE
// prefix's run tested record by record where its keys could answer it;
// KX_BENCH_RETEST=1 has a walk test every record of a filter its index's
// keys answered wholly; KX_BENCH_INDEX_ORDER=1 has an ORDER BY an index
// serves walk that index however few rows the WHERE clause picks;
// KX_BENCH_INDEX_WALK=1 keeps a filtered walk on its index where the
// index's keys follow the record numbers; KX_BENCH_HASH_AT_ONCE=1 has a
// join from a table reached through a join choose between key look-ups and
// a hash table by the tables' sizes alone; KX_BENCH_READS_HASTEN=1 has the
// file reads of a join's key look-ups count toward its hand-over to a hash
// table, beside their number; KX_BENCH_RESULT_THROUGH_CACHE=1
// reads a result back record by record through its cache, copying the
// index leaf at every step; KX_BENCH_LOOKUP_LOCKS=1 has a join's key
// look-ups take and give back the target's read lock each, instead of
// keeping it over a run of look-ups.
std::uint32_t EngineLocale() {
    static const std::uint32_t locale = [] {
        const char* text = std::getenv("KX_BENCH_LOCALE");
        return text ? static_cast<std::uint32_t>(std::atoi(text)) : 0u;
    }();
    return locale;
}

void CreateEngineTable(kxdb::TKXDBDatabaseManager& db, const std::string& name,
                       std::vector<kxdb::TKXDBFieldDescriptor> fields,
                       const std::vector<std::pair<const char*, std::vector<int>>>& indexes) {
    kxdb::TKXDBIndexDescriptorSlots slots{};
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        kxdb::TKXDBIndexDescriptor& d = slots[i];
        d.Name = indexes[i].first;
        d.Unique = i == 0 || std::string(indexes[i].first) == "NachKennung";
        for (int c : indexes[i].second) d.KeyFields[d.KeyFieldCount++] = static_cast<std::int16_t>(c);
    }
    kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
    c->SetTableName(name);
    c->SetExclusive(true);
    c->CreateTable(EngineLocale(), 1, 0, false, "", name, 4096, 512, 0, nullptr, {}, {}, true, fields,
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

// Appends rows to a table through a cursor: fill(writer) per row.
template <typename Fill>
void FillEngineTable(kxdb::TKXDBDatabaseManager& db, const char* table, int rows, Fill fill) {
    kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(db);
    c->SetTableName(table);
    c->OpenCursor();
    RecordWriter w(*c);
    for (int i = 0; i < rows; ++i) {
        w.Begin();
        fill(w, i);
        w.Append();
    }
    c->Destroy();
}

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
    CreateEngineTable(db, kClasses,
                      {Field(1, "Klasse", kxdb::kxftString, 5), Field(2, "Lehrer", kxdb::kxftString, 30),
                       Field(3, "Raum", kxdb::kxftString, 10)},
                      {{"", {1}}});
    // The same classes without a key: the default primary index (the
    // record's identity) and a plain index on the class.
    CreateEngineTable(db, kPlainClasses,
                      {Field(1, "Klasse", kxdb::kxftString, 5), Field(2, "Lehrer", kxdb::kxftString, 30),
                       Field(3, "Raum", kxdb::kxftString, 10)},
                      {{"", {kxdb::kRecordIDFieldNo}}, {"NachKlasse", {1}}});
    CreateEngineTable(db, kReasonTable,
                      {Field(1, "Grund", kxdb::kxftString, 40), Field(2, "Art", kxdb::kxftString, 30)}, {{"", {1}}});
    const std::vector<Absence> absences = MakeAbsences();
    db.StartTransaction();
    FillEngineTable(db, kPupils, Rows(), [](RecordWriter& w, int row) {
        const Pupil& p = AllPupils()[static_cast<std::size_t>(row)];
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
    });
    FillEngineTable(db, kAbsences, static_cast<int>(absences.size()), [&](RecordWriter& w, int row) {
        const Absence& a = absences[static_cast<std::size_t>(row)];
        w.Int(1, a.Nr);
        w.Int(2, a.PupilNr);
        w.Int(3, EngineDayNumber(a.Year, a.Month, a.Day));
        w.Int(4, a.Hours);
        w.Int(5, a.Excused ? 1 : 0);
        w.Text(6, a.Reason);
    });
    for (const char* classes : {kClasses, kPlainClasses})
        FillEngineTable(db, classes, kClassCount, [](RecordWriter& w, int k) {
            w.Text(1, ClassName(k));
            w.Text(2, "Lehrkraft " + std::to_string(k + 1));
            w.Text(3, "R" + std::to_string(100 + k));
        });
    FillEngineTable(db, kReasonTable, 5, [](RecordWriter& w, int k) {
        w.Text(1, kReasons[k]);
        w.Text(2, kReasonKinds[k]);
    });
    db.Commit(false);
}

// The components' engine with the budget, one database per size.
class EngineSide {
public:
    EngineSide() {
        kxdb::TKXDBEngineInstance& engine = kxdb::GetEngineInstance();
        if (!Budget().EngineDefaults) {
            engine.SetMaxTableDataBufferSize(Budget().DataBytes);
            engine.SetMaxTableIndexBufferSize(Budget().IndexBytes);
        }
        fs::create_directories(RootDir() / "private");
        kxdb::GetDefaultSession().SetPrivateDir((RootDir() / "private").string());
        if (const char* text = std::getenv("KX_BENCH_PREFIX_RECORDS"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBFilterOptimizer::SetPrefixKeysAnswer(false);
        if (const char* text = std::getenv("KX_BENCH_RETEST"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(false);
        if (const char* text = std::getenv("KX_BENCH_INDEX_ORDER"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBQueryManager::SortFewRowsByDefault() = false;
        if (const char* text = std::getenv("KX_BENCH_INDEX_WALK"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBCursor::SetKeyOrderRecordWalks(false);
        if (const char* text = std::getenv("KX_BENCH_HASH_AT_ONCE"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBQueryManager::LookupsBeforeHashByDefault() = false;
        if (const char* text = std::getenv("KX_BENCH_READS_HASTEN"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBQueryManager::ReadsHastenHandOverByDefault() = true;
        if (const char* text = std::getenv("KX_BENCH_LOOKUP_LOCKS"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBQueryManager::KeepLookupReadsByDefault() = false;
        if (const char* text = std::getenv("KX_BENCH_KEY_FILTER"); text != nullptr && std::atoi(text) == 1)
            kxdb::TKXDBCursor::SetDirectKeyLookupByDefault(false);
        if (const char* text = std::getenv("KX_BENCH_RESULT_THROUGH_CACHE"); text != nullptr && std::atoi(text) == 1) {
            kxdb::TKXDBCursor::SetExclusiveKeptRecords(false);
            kxdb::TKXDBCursor::SetMemoryRecordReads(false);
            kxdb::TKXDBIndexNavigator::SetTakeWalkKeepsCopies(false);
        }
    }
    ~EngineSide() {
        for (auto& [rows, database] : databases_) kxdb::GetDefaultSession().CloseDatabase(database);
        kxdb::FinalizeEngineComponents();
    }

    // The database of the current size, made and loaded on first use.
    kxdb::TKXDBDatabase& Database() {
        kxdb::TKXDBDatabase*& database = databases_[Rows()];
        if (database == nullptr) {
            fs::create_directories(EngineDir());
            database = &kxdb::GetDefaultSession().OpenDatabase(EngineDir().string());
            dirs_[Rows()] = EngineDir().string();
            LoadEngine(*database->EngineDatabase());
        }
        return *database;
    }

    // The folder of the current size's database, built once: the SQLite side
    // names no path per statement either.
    const std::string& DatabaseDir() {
        Database();
        return dirs_[Rows()];
    }

    // Rows of a SELECT, every field of every row read. KX_BENCH_PLAN=1
    // prints each statement's plan once.
    int Select(const std::string& sql) {
        kxdb::TKXDBQuery q;
        q.SetDatabaseName(DatabaseDir());
        q.SetSQL(sql);
        static std::map<std::string, bool> planned;
        // Read once: the timed loop asks for every statement.
        static const bool plansWanted = [] {
            const char* text = std::getenv("KX_BENCH_PLAN");
            return text != nullptr && std::atoi(text) == 1;
        }();
        const bool plan = plansWanted && !planned[sql];
        if (plan) {
            planned[sql] = true;
            q.SetGeneratePlan(true);
        }
        q.Open();
        if (plan) std::fprintf(stderr, "%s\n", q.Plan().c_str());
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

    // The rows of a SELECT as texts (fields joined by "|", NULL empty),
    // sorted.
    std::vector<std::string> RowTexts(const std::string& sql) {
        kxdb::TKXDBQuery q;
        q.SetDatabaseName(DatabaseDir());
        q.SetSQL(sql);
        q.Open();
        std::vector<std::string> rows;
        const int fields = q.FieldCount();
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < fields; ++i) {
                const kxplatform::TVariant v = q.Fields()[i].GetAsVariant();
                if (i) row += '|';
                if (!v.IsNull()) row += v.AsString();
            }
            rows.push_back(row);
        }
        q.Close();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Rows affected by a statement without a result.
    int Exec(const std::string& sql) {
        kxdb::TKXDBQuery q;
        q.SetDatabaseName(DatabaseDir());
        q.SetSQL(sql);
        q.ExecSQL();
        const int n = q.RowsAffected();
        q.Close();
        return n;
    }

    void EmptyCopy() {
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(*Database().EngineDatabase());
        c->SetTableName(kCopy);
        c->SetExclusive(true);
        c->OpenCursor();
        c->EmptyTable();
        c->Destroy();
    }

private:
    std::map<int, kxdb::TKXDBDatabase*> databases_;
    std::map<int, std::string> dirs_;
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

    // The rows of a SELECT as texts (fields joined by "|", NULL empty),
    // sorted.
    std::vector<std::string> RowTexts(const std::string& sql) {
        sqlite3_stmt* stmt = Prepare(sql);
        std::vector<std::string> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                if (i) row += '|';
                if (text) row += reinterpret_cast<const char*>(text);
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        std::sort(rows.begin(), rows.end());
        return rows;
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
    fs::create_directories(SizeDir());
    fs::remove(SqliteFile());
    Sqlite db(SqliteFile());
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
    db.Exec("CREATE TABLE Klassen (Klasse TEXT PRIMARY KEY, Lehrer TEXT, Raum TEXT)");
    db.Exec("CREATE TABLE Klassenliste (Klasse TEXT, Lehrer TEXT, Raum TEXT)");
    db.Exec("CREATE INDEX KlassenlisteNachKlasse ON Klassenliste (Klasse)");
    db.Exec("CREATE TABLE Gruende (Grund TEXT PRIMARY KEY, Art TEXT)");
    db.Exec("BEGIN");
    std::string insert = "INSERT INTO Schueler VALUES (";
    for (int i = 0; i < kColumnCount; ++i) insert += i > 0 ? ", ?" : "?";
    sqlite3_stmt* stmt = db.Prepare(insert + ")");
    for (int row = 0; row < Rows(); ++row) {
        const Pupil& p = AllPupils()[static_cast<std::size_t>(row)];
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
    for (const Absence& a : MakeAbsences()) {
        sqlite3_bind_int(stmt, 1, a.Nr);
        sqlite3_bind_int(stmt, 2, a.PupilNr);
        sqlite3_bind_text(stmt, 3, a.DateText.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 4, a.Hours);
        sqlite3_bind_int(stmt, 5, a.Excused ? 1 : 0);
        sqlite3_bind_text(stmt, 6, a.Reason.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error("insert failed");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    for (const char* classes : {kClasses, kPlainClasses})
        for (int k = 0; k < kClassCount; ++k)
            db.Exec(std::string("INSERT INTO ") + classes + " VALUES ('" + ClassName(k) + "', 'Lehrkraft " +
                    std::to_string(k + 1) + "', 'R" + std::to_string(100 + k) + "')");
    for (int k = 0; k < 5; ++k)
        db.Exec(std::string("INSERT INTO Gruende VALUES ('") + kReasons[k] + "', '" + kReasonKinds[k] + "')");
    db.Exec("COMMIT");
    db.Exec("ANALYZE");
}

// One connection per size, the file made and loaded on first use.
std::map<int, std::unique_ptr<Sqlite>>& SqliteSides() {
    static std::map<int, std::unique_ptr<Sqlite>> sides;
    return sides;
}
Sqlite& SqliteSide() {
    std::unique_ptr<Sqlite>& side = SqliteSides()[Rows()];
    if (!side) {
        LoadSqlite();
        side = std::make_unique<Sqlite>(SqliteFile());
    }
    return *side;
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

// A SELECT on both sides: the same text unless the dialects differ. The
// expected row count comes from the data where it is easy to count, else
// from SQLite's answer (read once, untimed).
struct SelectItem {
    const char* Name;
    std::string (*Engine)();
    std::string (*Sqlite)();  // nullptr: the engine's text
    int (*ExpectedRows)();    // nullptr: SQLite's row count
    // The rows themselves are compared with SQLite's once per size, before
    // the engine's side is timed (integer and text columns only).
    bool SameRows = false;
};

std::string AllPupilsSql() { return "SELECT * FROM Schueler"; }

// A UNION of one-row SELECTs, partners first .. last (pupil numbers that
// repeat every kUnionDistinct partners, so that the UNION removes some).
constexpr int kUnionDistinct = 500;
std::string UnionSql(int first, int last) {
    std::string sql;
    for (int i = first; i <= last; ++i) {
        if (!sql.empty()) sql += " UNION ";
        sql += "SELECT Nr, Klasse FROM Schueler WHERE Nr = " + std::to_string(1 + (i - 1) % kUnionDistinct);
    }
    return sql;
}
// SQLite takes at most 500 terms in one compound SELECT: two halves of 500
// each as sub-queries, united again.
std::string SqliteUnionSql() {
    return "SELECT Nr, Klasse FROM (" + UnionSql(1, 500) + ") UNION SELECT Nr, Klasse FROM (" + UnionSql(501, 1000) +
           ")";
}

std::vector<SelectItem> SelectItems() {
    return {
        {"SelectIndexed", [] { return AllPupilsSql() + " WHERE Klasse = '" + kIndexedClass + "'"; }, nullptr,
         [] { return Counts().ClassRows; }},
        {"SelectScan", [] { return AllPupilsSql() + " WHERE Ort = '" + kScannedTown + "'"; }, nullptr,
         [] { return Counts().TownRows; }},
        {"OrderByIndex", [] { return AllPupilsSql() + " ORDER BY Nachname, Vorname"; }, nullptr,
         [] { return Rows(); }},
        {"OrderBySort",
         [] {
             return std::string("SELECT Nr, Nachname, Vorname, Klasse, Geburtsdatum FROM Schueler ORDER BY "
                                "Geburtsdatum, Nr");
         },
         nullptr, [] { return Rows(); }},
        {"GroupBy", [] { return std::string("SELECT Klasse, COUNT(*), SUM(Fehltage) FROM Schueler GROUP BY Klasse"); },
         nullptr, [] { return kClassCount; }},
        {"Join",
         [] {
             return std::string("SELECT s.Nr, s.Nachname, s.Klasse, f.Datum, f.Stunden FROM Fehlzeiten f INNER JOIN "
                                "Schueler s ON s.Nr = f.SchuelerNr");
         },
         nullptr, [] { return AbsenceRows(); }},
        {"UniqueLookup",
         [] { return AllPupilsSql() + " WHERE Kennung = '" + KennungOf(Rows() / 2 + 17) + "'"; }, nullptr,
         [] { return 1; }},
        {"PickList", [] { return std::string("SELECT DISTINCT Ort FROM Schueler"); }, nullptr,
         [] { return kTownCount; }},
        {"ClassList",
         [] {
             return std::string("SELECT Nr, Nachname, Vorname, Geburtsdatum, Ort FROM Schueler WHERE Klasse = '") +
                    kIndexedClass + "' ORDER BY Nachname, Vorname";
         },
         nullptr, [] { return Counts().ClassRows; }},
        {"AbsenceSums",
         [] {
             return std::string("SELECT s.Nr, s.Nachname, s.Vorname, SUM(f.Stunden), COUNT(*) FROM Schueler s "
                                "INNER JOIN Fehlzeiten f ON f.SchuelerNr = s.Nr WHERE s.Klasse = '") +
                    kIndexedClass + "' GROUP BY s.Nr, s.Nachname, s.Vorname";
         },
         nullptr, nullptr},
        {"GradeSexCounts",
         [] { return std::string("SELECT Jahrgang, Geschlecht, COUNT(*) FROM Schueler GROUP BY Jahrgang, Geschlecht"); },
         nullptr, nullptr},
        {"PrefixSearch",
         [] { return std::string("SELECT Nr, Nachname, Vorname, Klasse FROM Schueler WHERE Nachname LIKE 'Sch%'"); },
         nullptr, nullptr},
        {"ClassCounts", [] { return std::string("SELECT Klasse, COUNT(*) FROM Schueler GROUP BY Klasse"); }, nullptr,
         [] { return kClassCount; }},
        {"NotInSubQuery",
         [] {
             return std::string("SELECT Nr, Nachname, Vorname FROM Schueler WHERE Klasse = '") + kIndexedClass +
                    "' AND Nr NOT IN (SELECT SchuelerNr FROM Fehlzeiten)";
         },
         nullptr, nullptr},
        {"OneRowSelect", [] { return std::string("SELECT Nr, Klasse FROM Schueler WHERE Nr = 17"); }, nullptr,
         [] { return 1; }},
        {"Union1000", [] { return UnionSql(1, 1000); }, [] { return SqliteUnionSql(); },
         [] { return kUnionDistinct; }},
        {"FourTableJoin",
         [] {
             return std::string("SELECT s.Nachname, s.Vorname, k.Lehrer, f.Datum, g.Art FROM Fehlzeiten f, Klassen k, "
                                "Schueler s, Gruende g WHERE k.Klasse = s.Klasse AND g.Grund = f.Grund AND s.Nr = "
                                "f.SchuelerNr AND k.Klasse = '") +
                    kIndexedClass + "'";
         },
         nullptr, nullptr},
        {"AbsencesPerPupil",
         [] { return std::string("SELECT SchuelerNr, COUNT(*) FROM Fehlzeiten GROUP BY SchuelerNr"); }, nullptr,
         nullptr, true},
        {"AbsencesPerTeacher",
         [] {
             return std::string("SELECT k.Lehrer, COUNT(*), SUM(f.Stunden) FROM Fehlzeiten f, Schueler s, Klassen k "
                                "WHERE s.Nr = f.SchuelerNr AND k.Klasse = s.Klasse GROUP BY k.Lehrer");
         },
         nullptr, [] { return kClassCount; }, true},
        {"SelfJoinChain",
         [] {
             return std::string("SELECT a.Nr, b.Nachname, c.Vorname, d.Ort, e.Klasse, f.Jahrgang FROM Schueler a, "
                                "Schueler b, Schueler c, Schueler d, Schueler e, Schueler f WHERE a.Klasse = '") +
                    kIndexedClass +
                    "' AND b.Nr = a.Nr AND c.Nr = b.Nr AND d.Nr = c.Nr AND e.Nr = d.Nr AND f.Nr = e.Nr";
         },
         nullptr, [] { return Counts().ClassRows; }, true},
        {"FromOrderChain",
         [] {
             return std::string("SELECT f.Nr, s.Nachname, g.Art, k.Lehrer, s2.Nachname, f2.Stunden, k2.Raum, g2.Art "
                                "FROM Fehlzeiten f, Schueler s, Gruende g, Klassen k, Schueler s2, Fehlzeiten f2, "
                                "Klassen k2, Gruende g2 WHERE s.Nr = f.SchuelerNr AND g.Grund = f.Grund AND k.Klasse "
                                "= s.Klasse AND s2.Nr = 17 AND f2.Nr = 17 AND k2.Klasse = '") +
                    kIndexedClass + "' AND g2.Grund = 'Arzttermin'";
         },
         nullptr, [] { return AbsenceRows(); }, true},
        {"TeacherPlainIndex",
         [] {
             return std::string("SELECT k.Lehrer, COUNT(*), SUM(f.Stunden) FROM Fehlzeiten f, Schueler s, "
                                "Klassenliste k WHERE s.Nr = f.SchuelerNr AND k.Klasse = s.Klasse GROUP BY k.Lehrer");
         },
         nullptr, [] { return kClassCount; }, true},
        {"CartesianPartner",
         [] {
             return std::string("SELECT k.Nr, k.Nachname, s.Nr, s.Nachname, f.Stunden FROM Schueler k, Schueler s, "
                                "Fehlzeiten f WHERE k.Klasse = '") +
                    kIndexedClass + "' AND s.Nr = f.SchuelerNr AND f.Nr = 17";
         },
         nullptr, [] { return Counts().ClassRows; }, true},
        {"GroupByText",
         [] { return std::string("SELECT Kennung, COUNT(*) FROM Schueler GROUP BY Kennung"); }, nullptr,
         [] { return Rows(); }, true},
    };
}

int ExpectedRows(const SelectItem& item) {
    if (item.ExpectedRows) return item.ExpectedRows();
    static std::map<std::pair<std::string, int>, int> known;
    const auto key = std::make_pair(std::string(item.Name), Rows());
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    return known[key] = SqliteSide().Select(item.Sqlite ? item.Sqlite() : item.Engine());
}

// Empty when the engine gives SQLite's rows, else what differs.
std::string RowsDiffer(const SelectItem& item) {
    static std::map<std::pair<std::string, int>, std::string> known;
    const auto key = std::make_pair(std::string(item.Name), Rows());
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    const std::vector<std::string> mine = Engine().RowTexts(item.Engine());
    const std::vector<std::string> theirs = SqliteSide().RowTexts(item.Sqlite ? item.Sqlite() : item.Engine());
    std::string differs;
    if (mine != theirs) {
        std::size_t i = 0;
        while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i]) ++i;
        differs = "rows differ from SQLite's (" + std::to_string(mine.size()) + " against " +
                  std::to_string(theirs.size()) + "), first: '" + (i < mine.size() ? mine[i] : "") + "' against '" +
                  (i < theirs.size() ? theirs[i] : "") + "'";
    }
    return known[key] = differs;
}

void EngineSelect(benchmark::State& state, const SelectItem& item) {
    Guarded(state, [&] {
        EngineSide& e = Engine();
        const int expected = ExpectedRows(item);
        if (item.SameRows) {
            const std::string differs = RowsDiffer(item);
            if (!differs.empty()) {
                state.SkipWithError(differs.c_str());
                return;
            }
        }
        const std::string sql = item.Engine();
        for (auto _ : state) CheckCount(state, e.Select(sql), expected);
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void SqliteSelect(benchmark::State& state, const SelectItem& item) {
    Guarded(state, [&] {
        Sqlite& s = SqliteSide();
        const int expected = ExpectedRows(item);
        const std::string sql = item.Sqlite ? item.Sqlite() : item.Engine();
        for (auto _ : state) CheckCount(state, s.Select(sql), expected);
        state.SetItemsProcessed(state.iterations() * Rows());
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
        e.Database();
        for (auto _ : state) {
            state.PauseTiming();
            e.EmptyCopy();
            state.ResumeTiming();
            CheckCount(state, e.Exec(InsertSelectSql()), Counts().GradeRows);
        }
        state.SetItemsProcessed(state.iterations() * Rows());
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
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void EngineUpdate(benchmark::State& state) {
    Guarded(state, [&] {
        EngineSide& e = Engine();
        e.Database();
        static int round = 0;
        for (auto _ : state) CheckCount(state, e.Exec(UpdateSql(++round)), Counts().UpdatedRows);
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

void SqliteUpdate(benchmark::State& state) {
    Guarded(state, [&] {
        Sqlite& s = SqliteSide();
        static int round = 0;
        for (auto _ : state) CheckCount(state, s.Changes(UpdateSql(++round)), Counts().UpdatedRows);
        state.SetItemsProcessed(state.iterations() * Rows());
    });
}

// ---------------------------------------------------------------------------
// Ratio report
// ---------------------------------------------------------------------------

// The console output as usual, then per size one line per work item with
// both times and the ratio engine / SQLite, and a summary of the ratios at
// every size with the growth of the cost per row (items per second count
// the table's rows, so that the growth compares like with like).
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
        const std::string runs =
            kxbench::Repetitions() == 1 ? "one run" : "median of " + std::to_string(kxbench::Repetitions()) + " runs";
        for (int rows : rounds_.Sizes()) {
            std::printf("\nSQL, engine (query component) / SQLite, %d pupils and %d absences, %s, %s, milliseconds "
                        "per statement (ratio: the median of the rounds' ratios, above 1: the engine is slower)\n",
                        rows, rows / 2, Budget().Name.c_str(), runs.c_str());
            std::printf("%-16s %12s %12s %8s\n", "work", "engine ms", "sqlite ms", "ratio");
            for (const std::string& item : rounds_.Items()) {
                const kxbench::RoundSamples::Samples& s = rounds_.Of(item, rows);
                std::printf("%-16s %12s %12s %8s\n", item.c_str(), Number(Median(s.Engine)).c_str(),
                            Number(Median(s.Sqlite)).c_str(), Number(MedianOfRatios(s.Engine, s.Sqlite), "n/a").c_str());
            }
        }
        std::vector<int> sizes = rounds_.Sizes();
        std::sort(sizes.begin(), sizes.end());
        std::printf("\nSummary, %s (%s): ratio engine / SQLite per size", Budget().Name.c_str(), runs.c_str());
        if (sizes.size() > 1)
            std::printf("; growth: cost per pupil row at %d rows over that at %d rows", sizes.back(), sizes.front());
        std::printf("\n%-16s", "work");
        for (int rows : sizes) std::printf(" %10s", (std::to_string(rows) + " rows").c_str());
        if (sizes.size() > 1) std::printf(" %8s %8s", "growth", "(sqlite)");
        std::printf("\n");
        for (const std::string& item : rounds_.Items()) {
            std::printf("%-16s", item.c_str());
            for (int rows : sizes) {
                const kxbench::RoundSamples::Samples& s = rounds_.Of(item, rows);
                std::printf(" %10s", Number(MedianOfRatios(s.Engine, s.Sqlite), "n/a").c_str());
            }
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
    kxbench::RoundSamples rounds_;
};

void Register() {
    struct Item {
        std::string Name;
        std::function<void(benchmark::State&)> Engine;
        std::function<void(benchmark::State&)> Sqlite;
        int Iterations;  // 0: let the library choose
    };
    static const std::vector<SelectItem> selects = SelectItems();
    std::vector<Item> items;
    for (const SelectItem& item : selects)
        items.push_back({item.Name, [&item](benchmark::State& s) { EngineSelect(s, item); },
                         [&item](benchmark::State& s) { SqliteSelect(s, item); }, 0});
    items.push_back({"InsertSelect", EngineInsertSelect, SqliteInsertSelect, 3});
    items.push_back({"Update10pct", EngineUpdate, SqliteUpdate, 3});
    // In rounds: each round runs every item once at every size, so that a
    // machine that gets slower or faster in the course of the run weighs on
    // every size alike. A size's tables are made when it is first used.
    for (int round = 0; round < kxbench::Repetitions(); ++round) {
        for (int rows : Sizes()) {
            for (const Item& item : items) {
                for (int side = 0; side < 2; ++side) {
                    const std::function<void(benchmark::State&)> fn = side == 0 ? item.Engine : item.Sqlite;
                    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
                        (std::string(side == 0 ? "Engine/" : "SQLite/") + item.Name + "/" + std::to_string(rows))
                            .c_str(),
                        [fn, rows](benchmark::State& state) {
                            CurrentRows() = rows;
                            fn(state);
                        });
                    b->Unit(benchmark::kMillisecond)->UseRealTime();
                    if (item.Iterations > 0)
                        b->Iterations(item.Iterations);
                    else
                        b->MinTime(kxbench::MinTimeSeconds());
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const BenchWorkDir workDir("kx_sql_bench");
    if (!workDir.Ok()) return 1;
    RootDir() = workDir.Path();
    // The rows are made and both sides of every size loaded now, outside
    // every timed loop.
    int status = 0;
    try {
        AllPupils();
        for (int rows : Sizes()) {
            CurrentRows() = rows;
            Counts();
            Engine().Database();
            SqliteSide();
        }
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
    SqliteSides().clear();
    EngineHolder().reset();
    return status;
}

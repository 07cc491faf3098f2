#pragma once
// The pupil table both sides of the benchmark work on: 30 columns, a unique
// key on Nr, and three secondary indexes (Kennung unique, Nachname+Vorname,
// Klasse). Every row is a pure function of its Nr, so the engine and SQLite
// store exactly the same values.
#include <cstdint>
#include <filesystem>
#include <string>

namespace kxbench {

// Number of classes (grades 5 to 12, letters a to e) and towns: a class
// holds about 1/40 and a town about 1/20 of the pupils.
constexpr int kClassCount = 40;
constexpr int kTownCount = 20;

enum class ColumnKind { Text, Integer, SmallInt, Date, Float, Boolean, Timestamp };

struct Column {
    const char* Name;
    ColumnKind Kind;
    int Size;  // characters of a text column
};

constexpr int kColumnCount = 30;
// Column i (0-based) is field i + 1 of the engine table.
extern const Column kColumns[kColumnCount];

// Column numbers (0-based) the benchmark works with.
constexpr int kColNr = 0;
constexpr int kColKennung = 1;
constexpr int kColNachname = 2;
constexpr int kColVorname = 3;
constexpr int kColKlasse = 10;
constexpr int kColOrt = 16;
constexpr int kColFehltage = 24;
constexpr int kColBemerkung = 28;

// One row: every value as the text SQLite stores for it, plus the numbers.
// Date and timestamp columns hold days since 0001-01-01 (day 1) and the
// engine's millisecond timestamp; their texts are ISO dates.
struct Pupil {
    std::string Text[kColumnCount];  // text columns (and the ISO texts)
    bool Null[kColumnCount] = {};     // the column holds no value
    std::int64_t Int[kColumnCount] = {};
    double Real[kColumnCount] = {};
};

Pupil MakePupil(std::int32_t nr);
// The unique Kennung of pupil nr.
std::string KennungOf(std::int32_t nr);
// Class name k (0 .. kClassCount - 1), e.g. "7c".
std::string ClassName(int k);
// Town name k (0 .. kTownCount - 1).
std::string TownName(int k);

// Days of an ISO date counted from 0001-01-01 as day 1.
std::int32_t EngineDayNumber(int year, int month, int day);

// The folder a benchmark works in: KX_BENCH_DIR when set (kept afterwards),
// else a new private folder under the system's temporary folder, removed
// again when this object goes. Ok() is false when no folder could be made.
class BenchWorkDir {
public:
    explicit BenchWorkDir(const char* program);
    ~BenchWorkDir();
    BenchWorkDir(const BenchWorkDir&) = delete;
    BenchWorkDir& operator=(const BenchWorkDir&) = delete;
    bool Ok() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    bool own_ = false;
};

}  // namespace kxbench

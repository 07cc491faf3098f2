/*
 * Generates the benchmark's rows from nothing but the pupil number: MakePupil hashes that number
 * with a column number through Pick and turns each result into a name, date, phone number or
 * count. The rows share no generator state, so they can be made in any order and repeated at will.
 * Dates pass through one calendar routine that gives the engine's day count, stored next to the
 * ISO text. The work folder at the end has nothing to do with the rows and is removed only if it
 * was created here.
 */
#include "bench_pupils.h"

#include <stdlib.h>

#include <system_error>

#include <cstdio>

namespace kxbench {

// The position in this list is the column number. MakePupil addresses many columns by bare index
// and the kCol constants name others, so inserting or moving an entry means renumbering there as
// well. The size is 0 for the kinds that aren't text.
const Column kColumns[kColumnCount] = {
    {"Nr", ColumnKind::Integer, 0},
    {"Kennung", ColumnKind::Text, 12},
    {"Nachname", ColumnKind::Text, 30},
    {"Vorname", ColumnKind::Text, 30},
    {"Rufname", ColumnKind::Text, 20},
    {"Geschlecht", ColumnKind::Text, 1},
    {"Geburtsdatum", ColumnKind::Date, 0},
    {"Geburtsort", ColumnKind::Text, 30},
    {"Staatsangehoerigkeit", ColumnKind::Text, 20},
    {"Konfession", ColumnKind::Text, 10},
    {"Klasse", ColumnKind::Text, 5},
    {"Jahrgang", ColumnKind::SmallInt, 0},
    {"Eintritt", ColumnKind::Date, 0},
    {"Austritt", ColumnKind::Date, 0},
    {"Strasse", ColumnKind::Text, 40},
    {"PLZ", ColumnKind::Text, 5},
    {"Ort", ColumnKind::Text, 30},
    {"Telefon", ColumnKind::Text, 20},
    {"Mobil", ColumnKind::Text, 20},
    {"Email", ColumnKind::Text, 50},
    {"Erz1Name", ColumnKind::Text, 40},
    {"Erz1Telefon", ColumnKind::Text, 20},
    {"Erz2Name", ColumnKind::Text, 40},
    {"Erz2Telefon", ColumnKind::Text, 20},
    {"Fehltage", ColumnKind::Integer, 0},
    {"Notenschnitt", ColumnKind::Float, 0},
    {"Foerderbedarf", ColumnKind::Boolean, 0},
    {"Fahrschueler", ColumnKind::Boolean, 0},
    {"Bemerkung", ColumnKind::Text, 80},
    {"Geaendert", ColumnKind::Timestamp, 0},
};

namespace {

// splitmix64: a well-mixed value per (nr, column) without shared state.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t Pick(std::int32_t nr, int column) {
    // The column takes the low 8 bits and the number the bits above, so nr 1 with column 2 gives
    // 258, and no two pairs meet while the column stays below 256. The cast to uint32 keeps a
    // negative nr from filling the upper bits with ones.
    return Mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(nr)) << 8) | static_cast<unsigned>(column));
}

const char* const kSurnames[] = {
    "Mueller", "Schmidt", "Schneider", "Fischer", "Weber",   "Meyer",  "Wagner",  "Becker",  "Schulz",
    "Hoffmann", "Schaefer", "Koch",    "Bauer",   "Richter", "Klein",  "Wolf",    "Schroeder", "Neumann",
    "Schwarz", "Zimmermann", "Braun",  "Krueger", "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner",
    "Schmitz", "Krause",  "Meier",     "Lehmann", "Schmid",  "Schulze", "Maier",  "Koehler", "Herrmann",
    "Koenig",  "Walter",  "Mayer",     "Huber",   "Kaiser",  "Fuchs",   "Peters", "Lang",    "Scholz",
    "Moeller", "Weiss",   "Jung",      "Hahn",    "Schubert"};
const char* const kFirstNames[] = {"Anna",  "Ben",   "Clara", "David", "Emma",  "Felix", "Greta", "Hannes",
                                   "Ida",   "Jonas", "Karla", "Leon",  "Mia",   "Noah",  "Olga",  "Paul",
                                   "Quirin", "Rosa", "Simon", "Tara",  "Uwe",   "Vera",  "Willi", "Xenia",
                                   "Yusuf", "Zoe",   "Lina",  "Elias", "Marie", "Finn"};
const char* const kTowns[kTownCount] = {
    "Musterstadt", "Beispielhausen", "Altdorf",   "Neustadt",   "Bergheim",  "Talheim",  "Waldkirch",
    "Seedorf",     "Kirchberg",      "Steinbach", "Mittelfeld", "Oberau",    "Unterau",  "Rosenthal",
    "Lindenberg",  "Eichenau",       "Birkenfeld", "Tannheim",  "Wiesental", "Auenwald"};
const char* const kStreets[] = {"Hauptstrasse", "Schulweg", "Bahnhofstrasse", "Gartenweg", "Lindenallee",
                                "Kirchplatz",   "Muehlenweg", "Am Markt",     "Bergstrasse", "Ringstrasse"};
const char* const kFaiths[] = {"ev", "rk", "ohne", "isl", "orth"};
// Three of the six entries are the same, so about half of the pupils get that value.
const char* const kNations[] = {"deutsch", "deutsch", "deutsch", "tuerkisch", "polnisch", "italienisch"};

// N is deduced from the array, so a list can grow without a constant to adjust; growing it changes
// r % N and with it the values of existing rows.
template <std::size_t N>
const char* Choose(const char* const (&list)[N], std::uint64_t r) {
    return list[r % N];
}

std::string IsoDate(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Integer division truncates toward zero, so a negative year is lowered by 399 first to land
    // in the 400-year era below.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Days since March 1: that day itself gives 0, January 1 gives (153 * 10 + 2) / 5 = 306, and
    // February 29 gives 365.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

void SetText(Pupil& p, int column, const std::string& text) { p.Text[column] = text; }

void SetDate(Pupil& p, int column, int year, int month, int day) {
    p.Int[column] = EngineDayNumber(year, month, day);
    p.Text[column] = IsoDate(year, month, day);
}

std::string Phone(std::uint64_t r) {
    char text[32];
    // Both parts come from the same r: 1000 to 9999 before the slash, 0 to 999982 after it,
    // without padding.
    std::snprintf(text, sizeof text, "0%u/%u", static_cast<unsigned>(1000 + r % 9000), static_cast<unsigned>(r % 999983));
    return text;
}

}  // namespace

std::int32_t EngineDayNumber(int year, int month, int day) {
    // DaysFromCivil(1, 1, 1) is -719162, so 1970-01-01 becomes 0 + 719162 + 1 = 719163.
    return static_cast<std::int32_t>(DaysFromCivil(year, month, day) - DaysFromCivil(1, 1, 1) + 1);
}

std::string KennungOf(std::int32_t nr) {
    char text[16];
    // The zero padding makes text order agree with number order for nr from 0 to 999999999; 42
    // becomes S000000042.
    std::snprintf(text, sizeof text, "S%09d", nr);
    return text;
}

// Five classes share a grade: k = 12 gives 5 + 12 / 5 = 7 and 'a' + 2, so 7c, and the last one,
// 39, gives 12e.
std::string ClassName(int k) { return std::to_string(5 + k / 5) + static_cast<char>('a' + k % 5); }

std::string TownName(int k) { return kTowns[k]; }

Pupil MakePupil(std::int32_t nr) {
    Pupil p;
    p.Int[kColNr] = nr;
    p.Text[kColNr] = std::to_string(nr);
    SetText(p, kColKennung, KennungOf(nr));
    SetText(p, kColNachname, Choose(kSurnames, Pick(nr, 2)));
    SetText(p, kColVorname, Choose(kFirstNames, Pick(nr, 3)));
    SetText(p, 4, Choose(kFirstNames, Pick(nr, 4)));
    SetText(p, 5, Pick(nr, 5) % 2 ? "w" : "m");
    // The grade, birth year and entry date all follow from the class, which keeps a row
    // consistent: class 12 means grade 7, born in 2007, entered in August 2013.
    const int klasse = static_cast<int>(Pick(nr, kColKlasse) % kClassCount);
    const int grade = 5 + klasse / 5;
    const int birthYear = 2020 - grade - 6;
    // 60 is no real column; it only supplies a second value that doesn't depend on the month's, as
    // 130 and 140 do below. Days stop at 28 so that they exist in every month.
    SetDate(p, 6, birthYear, 1 + static_cast<int>(Pick(nr, 6) % 12), 1 + static_cast<int>(Pick(nr, 60) % 28));
    SetText(p, 7, Choose(kTowns, Pick(nr, 7)));
    SetText(p, 8, Choose(kNations, Pick(nr, 8)));
    SetText(p, 9, Choose(kFaiths, Pick(nr, 9)));
    SetText(p, kColKlasse, ClassName(klasse));
    p.Int[11] = grade;
    p.Text[11] = std::to_string(grade);
    SetDate(p, 12, birthYear + 6, 8, 1 + static_cast<int>(Pick(nr, 12) % 20));
    // About one pupil in ten has a leaving date; for the others the column is null.
    if (Pick(nr, 13) % 10 == 0)
        SetDate(p, 13, 2020, 7, 1 + static_cast<int>(Pick(nr, 130) % 28));
    else
        p.Null[13] = true;
    SetText(p, 14, std::string(Choose(kStreets, Pick(nr, 14))) + " " + std::to_string(1 + Pick(nr, 140) % 120));
    SetText(p, 15, std::to_string(10000 + Pick(nr, 15) % 89999));
    SetText(p, kColOrt, TownName(static_cast<int>(Pick(nr, kColOrt) % kTownCount)));
    SetText(p, 17, Phone(Pick(nr, 17)));
    SetText(p, 18, "0171/" + std::to_string(Pick(nr, 18) % 9999991));
    // Uses the two names stored above, so it has to come after them. The number keeps pupils with
    // the same name apart.
    SetText(p, 19, p.Text[kColVorname] + "." + p.Text[kColNachname] + std::to_string(nr) + "@schule.example");
    SetText(p, 20, std::string(Choose(kFirstNames, Pick(nr, 20))) + " " + p.Text[kColNachname]);
    SetText(p, 21, Phone(Pick(nr, 21)));
    // Name and phone of the second contact are null together, for about a third of the pupils.
    if (Pick(nr, 22) % 3 == 0) {
        p.Null[22] = true;
        p.Null[23] = true;
    } else {
        SetText(p, 22, std::string(Choose(kFirstNames, Pick(nr, 22))) + " " + p.Text[kColNachname]);
        SetText(p, 23, Phone(Pick(nr, 23)));
    }
    p.Int[kColFehltage] = static_cast<std::int64_t>(Pick(nr, kColFehltage) % 30);
    p.Text[kColFehltage] = std::to_string(p.Int[kColFehltage]);
    // Steps of a hundredth from 1.00 to 5.99.
    p.Real[25] = 1.0 + static_cast<double>(Pick(nr, 25) % 500) / 100.0;
    p.Int[26] = Pick(nr, 26) % 8 == 0 ? 1 : 0;
    p.Int[27] = Pick(nr, 27) % 4 == 0 ? 1 : 0;
    if (Pick(nr, kColBemerkung) % 5 == 0)
        SetText(p, kColBemerkung, "Nachteilsausgleich laut Konferenzbeschluss vom " + IsoDate(2019, 9, 1 + nr % 28));
    else
        p.Null[kColBemerkung] = true;
    // 2020-08-15 12:00 plus a few minutes per pupil, in milliseconds.
    const double day = EngineDayNumber(2020, 8, 15);
    const std::int64_t ms = 12 * 3600000LL + (nr % 1440) * 60000LL;
    p.Real[29] = day * 86400000.0 + static_cast<double>(ms);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2020-08-15 %02d:%02d:00", static_cast<int>(12 + (nr % 1440) / 60) % 24,
                  static_cast<int>(nr % 60));
    p.Text[29] = stamp;
    return p;
}

BenchWorkDir::BenchWorkDir(const char* program) {
    namespace fs = std::filesystem;
    const char* dir = std::getenv("KX_BENCH_DIR");
    // An empty variable counts as unset. A folder named this way leaves own_ false, so the
    // destructor keeps it.
    if (dir && *dir) {
        path_ = dir;
        fs::create_directories(path_);
        return;
    }
    // mkdtemp replaces the six X in place, so the pattern must be a writable string; afterwards it
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / (std::string(program) + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        // path_ is still empty here, which is how Ok() reports the failure.
        return;
    }
    path_ = pattern;
    own_ = true;
}

BenchWorkDir::~BenchWorkDir() {
    if (!own_) return;
    // With an error code remove_all reports failure there instead of throwing, and an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kxbench

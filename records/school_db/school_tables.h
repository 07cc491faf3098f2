#pragma once
// The four tables of a school database folder and the routines that keep a
// folder in that shape:
//
//   schueler      pupils (142 fields)              encrypted   version 1.36
//   fehlzeiten    absences                         plain       version 1.26
//   dokumente     pupil-file entries               encrypted   version 1.26
//   zeugnisdaten  report-card data                 encrypted   version 1.36
//
// beside the settings table "einstellungen" (created by the settings store;
// the repair and the checks below cover it too).
//
// Schema version: the program requires 1.36 (SchoolSchemaMajor/Minor). The
// user version of "schueler" is compared as a pair: an older pair is
// repaired, 1.36 or any later 1.x is current, and a higher major version
// belongs to a newer program: such a database is refused and left exactly
// as it is (SchoolSchemaError).
//
// Encrypted tables use the table password of SchoolPasswords(); it is a
// setting with the built-in default "Hm5" that the program may replace once
// at start-up. No routine here writes a password anywhere but to the engine.
//
// Folders are native paths; table names are the engine's byte strings
// (Windows-1252).
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/db_fields.h"

namespace kxdb {
class TKXDBSession;
}

namespace kx {

// ---- settings ---------------------------------------------------------------------

// The passwords the school tables are encrypted with. tablePassword is the
// fixed table password; a database password typed by the user is also used
// followed by one of the two suffixes (the first and second derived forms).
struct SchoolPasswordSettings {
    std::string tablePassword = "Hm5";
    std::string firstSuffix = "Kx";
    std::string secondSuffix = "Kd";
};

// The configured values (the defaults until SetSchoolPasswords is called).
const SchoolPasswordSettings& SchoolPasswords();
void SetSchoolPasswords(const SchoolPasswordSettings& settings);

// ---- schema -----------------------------------------------------------------------

inline constexpr std::uint16_t SchoolSchemaMajor = 1;
inline constexpr std::uint16_t SchoolSchemaMinor = 36;

enum class SchemaAge { Older, Current, Newer };
// Older below 1.36, Current for 1.36 up to any 1.x, Newer from major 2 on.
SchemaAge CompareSchoolSchema(std::uint16_t major, std::uint16_t minor);

// A database the program cannot bring into its shape: written by a newer
// program (a higher major version), or a table without a field that one of
// its indexes needs. Raised before the table concerned changes.
class SchoolSchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SchoolField {
    std::string name;
    kxplatform::TFieldType type;
    int size = 0;
};

struct SchoolIndex {
    std::string name;
    std::string fields;
};

struct SchoolTableLayout {
    std::string name;  // without extension
    std::string description;
    bool encrypted = false;
    std::uint16_t minorVersion = 0;  // the major version is 1
    std::vector<SchoolField> fields;  // ID first
    std::vector<SchoolIndex> indexes;  // secondary indexes, in order
};

// dokumente, fehlzeiten, schueler, zeugnisdaten: in the order they are created.
const std::vector<SchoolTableLayout>& SchoolTableLayouts();

// ---- the routines -----------------------------------------------------------------

// What the data module lends the routines that work on an open program.
struct SchoolDatabaseContext {
    // The data module's engine session; null: the engine's default session.
    kxdb::TKXDBSession* session = nullptr;
    // Closes the open school database (the tables must be free).
    std::function<void()> closeSchoolDatabase;
    // The stored database password (its first derived form), empty when none
    // was typed.
    std::string databasePassword;
};

// Creates each of the four tables that does not exist yet in the folder;
// existing ones are left untouched. Engine errors propagate.
void CreateSchoolTables(const QString& folder);

// Lets every session of the program go of the folder: the engine databases
// that sessions keep connected on it for the components that named it (and
// with them the folder's lock file "kxdb.lck" and their table files) are
// closed, unless a dataset still uses one. A folder that is to be renamed or
// replaced is released first; what the sessions kept would otherwise stay
// bound to the renamed folder. Never throws; the number of databases that
// are still in use.
int ReleaseSchoolFolder(const QString& folder);

// Re-stamps one table (name with ".dat") with version 1.36, locale 1031,
// page and block sizes, and encryption with the password (empty: the table
// password). An empty description keeps the table's own. A start value
// above 0 makes the next record number at least that value (the counter is
// never lowered).
void AlterSchoolTable(SchoolDatabaseContext& context, const QString& folder, const std::string& tableName,
                      const std::string& description, const std::string& password, std::int32_t startValue);

// A repair that left a table unsound; what() names the tables and their
// faults (Windows-1252 bytes, German).
class SchoolRepairError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The five tables of a school folder: schueler, einstellungen, zeugnisdaten,
// dokumente, fehlzeiten.
const std::vector<std::string>& SchoolTableNames();

// One table that is not sound: its name and the fault (German).
struct SchoolTableFault {
    std::string table;
    QString fault;
};

// Checks the five tables of the folder without changing them: each table
// that exists must verify clean and open. A missing "schueler" is a fault;
// the other tables may be missing (opening the school creates them). A
// table of an older file format is only checked to open (the repair
// upgrades it). A table encrypted with a password the context's session
// does not hold is only checked to show its header. Empty: all sound.
std::vector<SchoolTableFault> CheckSchoolTables(SchoolDatabaseContext& context, const QString& folder);
// The faults as one line each ("<table>: <fault>").
QString DescribeSchoolTableFaults(const std::vector<SchoolTableFault>& faults);

// What a repair kept of each table: the records the table's header stated
// before the first pass and the records that can be read after the last
// one, and the rows of the other tables whose pupil the repair lost.
struct SchoolTableCount {
    std::string table;
    std::int64_t before = -1;  // -1: no table, or its header unreadable
    std::int64_t after = -1;   // -1: no table, or it cannot be opened
    // The records that were not kept: before - after, all of them when the
    // table cannot be opened afterwards; 0 when unknown.
    std::int64_t Lost() const;
};

// The rows of one pupil that the pupil table no longer holds.
struct OrphanedPupilRows {
    std::int32_t pupilId = 0;
    int absences = 0;    // fehlzeiten.SchuelerID
    int documents = 0;   // dokumente.SID
    int reportCard = 0;  // zeugnisdaten.SID
};

struct SchoolRepairReport {
    // The five tables of SchoolTableNames(), in that order (filled by the
    // first repair pass; later passes keep "before").
    std::vector<SchoolTableCount> counts;
    // The rows of pupils the pupil table does not hold after the repair
    // (whatever the counts say), by pupil number, leaving out those that
    // had no pupil before it. These rows are never deleted by the repair.
    std::vector<OrphanedPupilRows> orphans;
    // Pupil numbers whose rows had no pupil before the repair already (read
    // by the first pass, when the pupil table could be read whole then).
    std::vector<std::int32_t> orphanedBefore;

    bool RecordsLost() const;
    // German, one line per table that lost records ("schueler: 48 von 60
    // Datensätzen konnten nicht erhalten werden"), then the orphaned rows
    // and where the files from before the repair are kept; empty when every
    // record was kept.
    QString DescribeLosses() const;
};

// Records the counts "after" (and the orphans) of the folder's tables in the
// report; the repair calls it at its end, a caller that changes the tables
// afterwards (the optimisation) may call it again. Never throws.
void CountRepairedTables(SchoolDatabaseContext& context, const QString& folder, SchoolRepairReport& report);

// A table's records as its data file holds them, without opening it: the
// live record slots, plus the slots its header made that the file no longer
// holds (cut off: each may have held a record). The header's own count is
// not trusted, as the damage may have changed it too; only for an
// enciphered table, whose slots cannot be told apart here (the header is
// never enciphered), it stands for the slots the file holds, and never for
// more than there are. -1 when there is no such file or its header is not
// one of this engine's.
std::int64_t StoredRecordCount(const QString& folder, const std::string& table);

// The layouts of the folder's school tables compared with SchoolTableLayouts:
// each table of the current file format that exists must have the fields
// every version of it had, "ID" and the fields of its indexes, text fields
// as text and the others not (older versions differ in sizes and number
// types); the settings table needs "Kategorie" and "Name". A table of
// another program under a school table's name is a fault ("... gehört
// nicht zu einer Schuldatenbank"). Tables that cannot be read are left to
// CheckSchoolTables. Empty: all fit.
std::vector<SchoolTableFault> CheckSchoolTableLayouts(SchoolDatabaseContext& context, const QString& folder);

// Upgrades, repairs and completes the tables of the database in the folder
// (the settings table included), then checks them (CheckSchoolTables).
// Returns false (after the message "Die ausgewählte Datenbank existiert nicht
// ...") when the folder holds no "schueler.dat"; nothing is changed then.
// A table with a newer major version raises SchoolSchemaError before
// anything is changed; a table that lacks an index field raises it before
// that table is re-stamped. A table whose header cannot be read is not
// checked for its version but repaired. A table that the repair could not
// mend (an engine error, or a fault found by the check afterwards) does not
// stop the others; at the end SchoolRepairError names every such table.
// A lost index file comes back with every index of the table's layout; so
// does one that is empty or whose header is unreadable while the data file
// is whole (it is set aside for the repair and removed once that worked).
// With a report, the records of each table are counted before (unless an
// earlier pass with the same report did) and after (CountRepairedTables),
// also when SchoolRepairError is raised.
bool RepairSchoolDatabase(SchoolDatabaseContext& context, const QString& folder,
                          SchoolRepairReport* report = nullptr);

// Rewrites schueler, fehlzeiten and dokumente compactly in the order of
// their primary index, without backup files. Engine errors propagate.
void OptimizeSchoolDatabase(SchoolDatabaseContext& context, const QString& folder);

// The order of school names in the lists that offer them: without regard to
// case by the program's own collation; names equal that way keep a fixed
// order among themselves.
bool SchoolNameLess(const QString& a, const QString& b);

}  // namespace kx

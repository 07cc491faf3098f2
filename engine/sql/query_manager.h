#pragma once
// The statement tree of one prepared SQL statement.
//
// Design of the SQL layer:
//   1. Every statement, IN sub-query, source SELECT of INSERT and set-operation
//      partner is a TKXDBQueryManager. Sub-queries and partners are owned by
//      their parent's SubQueries or SetQueries; the root is owned by its
//      TKXDBStatementManager.
//   2. Every item (table reference, join clause, result column, ...) is owned
//      by exactly one owning list of its query manager, and every expression
//      token by exactly one item (or by the query manager for WHERE and
//      HAVING); trees are freed through ExprFreeTree.
//   3. Pointers between items never own: a join clause names its table, a
//      join link its two tables, an aggregate part the call token it stands
//      for. The destructor therefore frees the join links of every table
//      before any table, and the tables before the join clauses.
//   4. The parsers only build the tree: nothing is opened, resolved or typed
//      while parsing. Names, positions and clause texts are kept as written so
//      that later steps can report errors at the right place.
//   5. Parse errors are engine errors 11949 raised through the statement's
//      scanner (or verifier), with the line and column of the offending token
//      and the statement's keywords as context ("DELETE SQL statement").
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/containers.h"
#include "engine/base/locales.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_token.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/maintenance/definition_checks.h"

namespace kxdb {

class TKXDBCursor;
class TKXDBDatabaseManager;
class TKXDBExprParser;
class TKXDBExprTableAccess;
class TKXDBExprVerifier;
class TKXDBQueryManager;
class TKXDBStatementManager;

// Statement kinds.
namespace sqlkind {
constexpr std::uint8_t None = 0;
constexpr std::uint8_t Select = 1;
constexpr std::uint8_t Insert = 2;
constexpr std::uint8_t Update = 3;
constexpr std::uint8_t Delete = 4;
constexpr std::uint8_t CreateTable = 5;
constexpr std::uint8_t AlterTable = 6;
constexpr std::uint8_t EmptyTable = 7;
constexpr std::uint8_t OptimizeTable = 8;
constexpr std::uint8_t ExportTable = 9;
constexpr std::uint8_t ImportTable = 10;
constexpr std::uint8_t VerifyTable = 11;
constexpr std::uint8_t RepairTable = 12;
constexpr std::uint8_t UpgradeTable = 13;
constexpr std::uint8_t DropTable = 14;
constexpr std::uint8_t RenameTable = 15;
constexpr std::uint8_t CreateIndex = 16;
constexpr std::uint8_t DropIndex = 17;
constexpr std::uint8_t StartTransaction = 18;
constexpr std::uint8_t Rollback = 19;
constexpr std::uint8_t Commit = 20;
constexpr std::uint8_t Backup = 21;
constexpr std::uint8_t Restore = 22;
}  // namespace sqlkind

// Deepest nesting of sub-queries (and set partners) a statement may have.
constexpr int KXDB_MAX_SQL_NESTING = 64;

// QueryRole.
constexpr std::uint8_t KXDB_ROLE_STATEMENT = 0;
constexpr std::uint8_t KXDB_ROLE_INSERT_SOURCE = 1;
constexpr std::uint8_t KXDB_ROLE_IN_SUBQUERY = 2;

// SetOperation.
constexpr std::uint8_t KXDB_SET_NONE = 0;
constexpr std::uint8_t KXDB_SET_UNION = 1;
constexpr std::uint8_t KXDB_SET_UNION_ALL = 2;
constexpr std::uint8_t KXDB_SET_INTERSECT = 3;
constexpr std::uint8_t KXDB_SET_INTERSECT_ALL = 4;
constexpr std::uint8_t KXDB_SET_EXCEPT = 5;
constexpr std::uint8_t KXDB_SET_EXCEPT_ALL = 6;

// JoinKind of a join clause as written.
constexpr std::uint8_t KXDB_JOIN_INNER = 1;
constexpr std::uint8_t KXDB_JOIN_LEFT = 2;
constexpr std::uint8_t KXDB_JOIN_RIGHT = 3;
// JoinKind of a join link.
constexpr std::uint8_t KXDB_LINK_NONE = 0;
constexpr std::uint8_t KXDB_LINK_INNER = 1;
constexpr std::uint8_t KXDB_LINK_OUTER = 2;

// AggregateKind of a result column.
namespace aggkind {
constexpr std::uint8_t None = 0;
constexpr std::uint8_t Sum = 1;
constexpr std::uint8_t RunSum = 2;
constexpr std::uint8_t Min = 3;
constexpr std::uint8_t Max = 4;
constexpr std::uint8_t Avg = 5;
constexpr std::uint8_t StdDev = 6;
constexpr std::uint8_t Count = 8;
constexpr std::uint8_t List = 9;
}  // namespace aggkind

// CharCase of a column.
constexpr std::uint8_t KXDB_CHARCASE_NOCHANGE = 0;
constexpr std::uint8_t KXDB_CHARCASE_LOWER = 1;
constexpr std::uint8_t KXDB_CHARCASE_UPPER = 2;

// Compression of an index.
constexpr std::uint8_t KXDB_INDEXCOMPRESS_NONE = 0;
constexpr std::uint8_t KXDB_INDEXCOMPRESS_DUPBYTE = 1;
constexpr std::uint8_t KXDB_INDEXCOMPRESS_TRAILBYTE = 2;
constexpr std::uint8_t KXDB_INDEXCOMPRESS_FULL = 3;

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

class TKXDBJoin;

// One table reference.
class TKXDBSourceTable : public TKXDBBaseObject {
public:
    explicit TKXDBSourceTable(TKXDBQueryManager* queryManager);
    ~TKXDBSourceTable() override;
    // Made and dropped with every statement (a set partner each): the
    // blocks are kept per thread (engine/base/block_shelf.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    TKXDBQueryManager* QueryManager;
    // The database and cursor the table is opened on (none before opening).
    TKXDBDatabaseManager* Database = nullptr;
    TKXDBCursor* Cursor = nullptr;
    std::uint16_t JoinOrder = 0;
    std::int16_t Position = 0;
    // "Memory" for the in-memory database, else the database directory.
    std::string DatabaseName;
    // File name part without the data-file extension.
    std::string TableName;
    std::string CorrelationName;
    bool Exclusive = false;
    std::uint16_t RecordSize = 0;
    std::vector<std::uint8_t> RecordBuffer;
    // Join links that start at this table.
    TKXDBObjectList<TKXDBJoin> Joins{true};
    bool AtBOF = false;
    bool AtEOF = false;
    TKXDBExprToken* OwnCondition = nullptr;
    // Conditions of a join that read tables the walk reaches only through
    // this table's links (the missing side of a RIGHT OUTER JOIN turned
    // round, whose condition names a table deep inside it): tested once
    // this table and every table its links reach stand on a joined row; a
    // joined row that fails them is passed over as if it were not there.
    TKXDBExprToken* JoinedCondition = nullptr;
    // JoinedCondition's parts (the operands of its ANDs) prepared for
    // evaluation, made at the first test of an execution.
    std::vector<std::pair<const TKXDBExprToken*, TKXDBExprTreePtr>> JoinedParts;
    // Position of the reference in the statement text; 0 for DELETE's.
    std::int32_t Line = 0;
    std::int32_t Column = 0;

    // Splits a name as written into database and table name. Ignored while
    // the cursor is open. "/" counts as "\". A name with a path takes its
    // directory (or "Memory" for a path that is only "Memory") as database;
    // a plain name lies in the statement's database. The data-file extension
    // is removed. The correlation name defaults to the table name.
    void SetTableName(const std::string& name);
    void SetCorrelationName(const std::string& name);

    // ---- opening and the walk (source_table.cpp) ---------------------------

    // Set while the table stands on no row of its own: it ran off its end,
    // or it is the missing side of an outer join; every column reads NULL.
    bool NullRow = false;
    // Rows a hash join hands to this table in place of its cursor (row
    // images and the offsets of the current driving row's partners); none
    // while the cursor is read.
    const std::vector<std::uint8_t>* CandidateRows = nullptr;
    const std::vector<std::uint32_t>* CandidateOffsets = nullptr;
    std::ptrdiff_t CandidatePos = -1;
    // The parts of the record (offset, length) a candidate row holds one
    // after the other, the rest of the record reading NULL; empty: the
    // candidate rows are whole records.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> CandidateParts;
    // The fields the statement's columns were bound to (FieldNo, repeats
    // allowed): a hash join keeps only these of its rows.
    std::vector<std::int16_t> BoundFields;

    // Opens the table's database through the session and a cursor on it,
    // reads the first row. Read-only unless writable. With firstRowAtRun
    // (a local table read only) the open reads nothing: the cursor stands
    // at its start in its first read bracket and TakeFirstRow reads the
    // first row at the statement's run, under the read lock the run takes.
    void Open(bool writable, bool firstRowAtRun = false);
    // Reads the first row an Open with firstRowAtRun left; nothing else.
    void TakeFirstRow();
    // Set between such an Open and TakeFirstRow.
    bool FirstRowPending = false;
    // Reads the table through the open cursor of another reference to it
    // (a set partner over the same table), which keeps owning it; the table
    // stands on no row until its walk begins.
    void Borrow(TKXDBSourceTable& owner);
    // The cursor is another reference's (Borrow), or others borrow it:
    // whoever runs on it takes its filters off again when done.
    bool SharedCursor = false;
    bool BorrowedCursor = false;
    // Closes and frees the cursor and releases the database (a borrowed
    // cursor is only let go).
    void Close();
    void FreeRecordBuffer();
    // Field number of a column name: -1 RecordID, -2 RecordHash, 0 unknown.
    std::int32_t GetFieldNoByName(const std::string& name) const;
    void GetFirstField(std::int16_t& number, std::string& name) const;

    // Merges into a link to target of that kind (or of kind 0), else appends
    // a new link. Takes the condition.
    TKXDBJoin* AddJoin(std::uint8_t kind, TKXDBExprToken* condition, TKXDBSourceTable* target);
    bool HasJoin(std::uint8_t kind, const TKXDBSourceTable* target) const;
    // Targets of the links (other than kind 0) rank one after this table,
    // recursively.
    void SetJoinOrder();
    void DistributeJoinConditions();
    // 1-based index of the last link whose target the given link refers to;
    // 0 when none.
    int LastJoinReferencing(const TKXDBJoin& link) const;
    void InstallJoinFilters();
    void RemoveJoinFilters();
    // AND-joins the condition (taken) to OwnCondition.
    void AddOwnCondition(TKXDBExprToken* condition);
    bool OwnConditionHolds();
    // AND-joins the condition (taken) to JoinedCondition.
    void AddJoinedCondition(TKXDBExprToken* condition);

    // Rows of this table alone, skipping deleted rows and rows that fail
    // OwnCondition. Each returns whether a row is current.
    bool NextMatch();
    bool PriorMatch();
    bool FirstMatch();
    bool LastMatch();
    // Complete joined rows: true when this table and every table its links
    // reach stand on a joined row (an outer link's target may stand on its
    // empty row).
    bool FirstJoined();
    bool LastJoined();
    bool NextJoined();
    bool PriorJoined();
    bool ContinueJoined();
    bool AdvanceFrom(int i);
    bool RetreatFrom(int i);
    // This table and every table its links reach become the empty row (all
    // columns NULL).
    void SetNullRow();

private:
    // Refreshes the links in order; with stopAtFailure the first failing
    // link ends the refreshing. True when all refreshed links succeeded.
    bool RefreshLinks(bool stopAtFailure);
    // The joined rows as the links give them, before JoinedCondition.
    bool FirstJoinedRow();
    bool NextJoinedRow();
    bool ContinueJoinedRow();
    // From a joined row that was found (found true): on to the first one
    // that JoinedCondition passes; false (the empty row) when none is left.
    bool PassJoinedCondition(bool found);
    bool ReadRow(bool forward);
};

// One JOIN clause as written.
class TKXDBJoinExpression : public TKXDBBaseObject {
public:
    TKXDBJoinExpression(TKXDBQueryManager* queryManager, TKXDBSourceTable* sourceTable, TKXDBExprToken* condition,
                        std::uint8_t joinKind);
    ~TKXDBJoinExpression() override;

    TKXDBQueryManager* QueryManager;
    std::uint8_t JoinKind;
    TKXDBSourceTable* SourceTable;  // not owned
    TKXDBExprToken* Condition;      // owned
};

// A directed join link between two tables of one query manager.
class TKXDBJoin : public TKXDBBaseObject {
public:
    TKXDBJoin(TKXDBSourceTable* drivingTable, TKXDBSourceTable* targetTable, TKXDBExprToken* condition,
              std::uint8_t joinKind);
    // Drops the link's filter from the target's cursor, then frees the
    // condition.
    ~TKXDBJoin() override;

    TKXDBSourceTable* DrivingTable;  // not owned
    std::uint8_t JoinKind;
    TKXDBSourceTable* TargetTable;  // not owned
    TKXDBExprToken* Condition;      // owned
    std::uint32_t FilterHandle = 0;
    bool FilterStale = false;
    // Optimisation level the target's cursor gave the rewritten condition
    // when the joins were last rated.
    std::uint8_t OptimizeLevel = 0;
    // Hash join (a condition of integer column equalities that no index of
    // the target serves): the target's rows, read once per execution, by
    // the values of their join columns. HashColumns pairs a copy of each
    // target column with a copy of its driving column.
    bool HashJoin = false;
    std::vector<std::uint8_t> HashRows;
    // The rows' keys in record order, chained per bucket of their hash
    // (each chain in record order), the key texts, and the offsets of the
    // current driving row's partners.
    static constexpr std::uint32_t kNoHashEntry = 0xFFFFFFFFu;
    struct THashEntry {
        std::size_t Hash;
        std::uint32_t Row;      // offset in HashRows
        std::uint32_t Key;      // offset in HashKeys
        std::uint32_t KeySize;
        std::uint32_t Next;     // the next entry of the bucket
    };
    std::vector<THashEntry> HashIndex;
    std::string HashKeys;
    std::vector<std::uint32_t> HashBuckets;
    std::vector<std::uint32_t> HashHits;
    std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> HashColumns;
    // Index lookup (a condition of integer column equalities whose target
    // columns are the key of a unique index of the target): each driving row
    // searches that index for its key once.
    // Lookup.Columns pairs a copy of each target column, in the index's key
    // order, with a copy of its driving column; the partners of the current
    // driving row are copied to Lookup.Rows.
    bool IndexLookup = false;
    std::uint8_t LookupIndex = 0;
    struct TKXDBLookupState {
        // False over an index with duplicate keys: the equal keys that follow
        // the one found are walked.
        bool Unique = true;
        // The target is the driving table's own table and the key is the
        // same columns of the driving row: a key that is not NULL finds
        // that very row, which is taken without a search.
        bool SameRow = false;
        std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> Columns;
        std::vector<std::uint8_t> Record;  // the key's fields
        std::vector<std::uint8_t> Row;     // the row the search found
        std::vector<std::uint8_t> Key;     // the key searched (duplicate keys)
        std::vector<std::uint8_t> Rows;
        std::vector<std::uint32_t> Offsets;
    } Lookup;
    // Lookups over duplicate keys from a table that is itself reached
    // through a link (how many driving rows come is not known before the
    // walk): after LookupSearchLimit searches the rest of the walk takes
    // its partners from a hash table of the target, built then; 0: no limit.
    // Where the searches read the target's files (its pages evicted from
    // the cache) each read counts as several searches, and where the
    // driving rows are known beforehand (the first table of the walk) the
    // pace of the searches so far is carried over to the rest: a lookup
    // that would cost more than the hash table hands over to it as well.
    // The limit is then the cost of the hash table in searches.
    std::uint64_t LookupSearchLimit = 0;
    std::uint64_t LookupSearches = 0;
    std::uint64_t LookupReads = 0;
    std::uint64_t LookupDrivingRows = 0;  // 0: not known
    // A SELECT's look-ups keep the target's read lock over runs of look-ups
    // (TKXDBCursor::KeepReads) instead of taking it, with the look at the
    // table's header, for every look-up that reads the file.
    bool KeepLookupReads = false;
    std::uint32_t LookupsKept = 0;
    // Link filter over a small table: the partners the filter showed for
    // each set of driving values (keyed by the values' bytes: equal bytes
    // compare alike under any rules), kept for the driving rows that follow
    // with the same values. MemoColumns are copies of the condition's
    // columns of other tables.
    bool PartnerMemo = false;
    std::vector<TKXDBExprTreePtr> MemoColumns;
    std::unordered_map<std::string, std::vector<std::uint32_t>> MemoPartners;
    std::vector<std::uint8_t> MemoRows;

    // ---- operations (source_table.cpp) ------------------------------------

    // With a condition: takes the kind and AND-joins the condition (taken).
    void MergeCondition(std::uint8_t kind, TKXDBExprToken* condition);
    // Mirrors every comparison of the condition (operands exchanged).
    void MirrorComparisons();
    // Splits the condition between WHERE, the link and the target's own
    // condition; Condition is empty when everything moved away.
    void ReduceCondition();
    // True when the token was moved away from the link (and must no longer be
    // referenced by its parent).
    bool SplitCondition(TKXDBExprToken* token, TKXDBExprToken* parent, bool underOr);
    std::uint8_t CanUseIndexOnTarget(TKXDBExprToken* token);
    bool ReferencesTable(const TKXDBSourceTable* table) const;
    // A new tree in which the target's columns stay and everything that only
    // depends on other tables is a constant re-read for each driving row.
    TKXDBExprTreePtr RewriteForTarget(TKXDBExprToken* token);
    void InstallFilter();
    void RemoveFilter();
    // True when the target stands on a matching row (or on its empty row for
    // an outer link).
    bool Refresh();

private:
    void InstallConditionFilter();
    // Builds the hash table when the link qualifies; false otherwise.
    // With overIndex the hash table is built only where one pass over the
    // target costs less than the searches of an index that may serve the
    // link; without, only where no index serves it. False: no hash join.
    bool InstallHashJoin(bool overIndex);
    // Reads the target's rows into the hash table by the condition's
    // columns; false (nothing kept) past the memory budget. The plan shows
    // the verdict only with planned.
    bool BuildHashTable(bool planned);
    // The searches a duplicate-key lookup may take before a hash table of
    // the target takes over; 0 where the lookup is not to be chosen so.
    std::uint64_t SearchesBeforeHashTable() const;
    // The driving table is itself reached through a link (its rows are
    // not known before the walk).
    bool DrivingReached() const;
    // The searches that cost what a hash table of the target does; 0 for a
    // target too small to matter or without files.
    std::uint64_t HashTableSearches() const;
    // Past LookupSearchLimit: the partners come from a hash table from here
    // on (where it fits the budget; else the lookups go on).
    void SwitchLookupsToHashTable();
    // Counts the search about to be made; true when the searches with the
    // file reads they made (and, where the driving rows are known, those
    // still to come at the pace so far) cost more than the hash table.
    bool LookupsPastBudget();
    // The reads the target's cache has made from its files so far.
    std::uint64_t TargetReads() const;
    // One pass over the target is expected to cost less than a key search
    // for each driving row.
    bool HashBeatsIndex() const;
    // The rows the driving table is expected to give over one walk.
    std::uint64_t EstimatedDrivingRows() const;
    // The target's rows come from rows (none yet); the plan shows the
    // condition and the verdict's lines.
    void TakeCandidates(const std::vector<std::uint8_t>& rows, const std::vector<std::string>& verdict);
    // Chooses the index lookup when the link qualifies; false otherwise.
    // Without duplicateKeys only a unique index whose key is exactly the
    // link's columns serves; with it only an index with duplicate keys led
    // by them, and only where the driving rows are few against the target's
    // (LookupBeatsHash).
    bool InstallIndexLookup(bool duplicateKeys);
    // A key search and a walk over the equal keys for each driving row is
    // expected to cost less than one pass over the target into a hash table.
    bool LookupBeatsHash() const;
    // The partners of the current driving row through the lookup index.
    void LookUpPartners();
    // Starts the partner memo when the link and its target qualify.
    void StartPartnerMemo();
    // The link filter's partners of the current driving row, from the memo
    // or (first for these values) read through the filter and kept; false
    // when the memo outgrew its share of the budget (it then stops).
    bool MemoPartnersOf();
    void DropPartnerMemo();
    // Frees the hash table's rows, their keys and their entries.
    void DropHashRows();
    TKXDBExprTreePtr OuterValue(const TKXDBExprToken& paired, TKXDBExprToken& subtree);
    TKXDBQueryManager& Query() const;
};

// One select-list column (or an aggregate inside one).
class TKXDBResultField : public TKXDBBaseObject {
public:
    explicit TKXDBResultField(TKXDBQueryManager* queryManager);
    ~TKXDBResultField() override;
    // Made and dropped with every statement (a set partner each): the
    // blocks are kept per thread (engine/base/block_shelf.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    TKXDBQueryManager* QueryManager;
    TKXDBSourceTable* SourceTable = nullptr;
    std::string ColumnName;
    std::int16_t FieldNo = 0;
    std::string TableQualifier;
    std::string ResultName;
    bool ResultNameDerived = true;
    std::uint16_t ResultFieldNo = 0;
    std::uint8_t ResultType = 0;
    std::uint8_t ResultSubtype = 0;
    std::uint16_t ResultSize = 0;
    std::uint8_t ResultScale = 0;
    bool IsExpression = false;
    std::uint8_t AggregateKind = aggkind::None;
    std::string ListSeparator = ",";
    bool IsAggregatePart = false;
    bool HasAggregateInside = false;
    std::string ClauseText;
    TKXDBExprToken* Expression = nullptr;  // owned
    TKXDBExprToken* AliasToken = nullptr;  // owned
    // For an aggregate part: the call token inside the select-list
    // expression it stands for (not owned).
    const TKXDBExprToken* AggregateCall = nullptr;
    // The hidden count column of an AVG or STDDEV and the hidden sum column
    // of a STDDEV (result field numbers; 0 when none).
    std::uint16_t AvgCountFieldNo = 0;
    std::uint16_t StdDevSumFieldNo = 0;
    // A column a star stands for, bound to its table's field when the star
    // was expanded (its typing has nothing left to do).
    bool BoundAtExpansion = false;

    // The type, subtype, size and scale of a computed column's descriptor,
    // taken from the result type (a text column's size without its end byte).
    void DescribeComputedColumn(TKXDBFieldDescriptor& d) const;
    // Stores the name; it also becomes the result name while that is empty
    // (never "*").
    void SetColumnName(const std::string& name);
};

// One ORDER BY item.
class TKXDBOrderByField : public TKXDBBaseObject {
public:
    explicit TKXDBOrderByField(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}
    ~TKXDBOrderByField() override;

    TKXDBQueryManager* QueryManager;
    std::string ColumnName;
    std::string TableQualifier;
    // n for a numeric item "n", 0 otherwise.
    std::int32_t ColumnPosition = 0;
    bool Descending = false;
    std::string ClauseText;
    TKXDBExprToken* Expression = nullptr;  // owned
};

// One GROUP BY item.
class TKXDBGroupByField : public TKXDBBaseObject {
public:
    explicit TKXDBGroupByField(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}
    ~TKXDBGroupByField() override;

    TKXDBQueryManager* QueryManager;
    std::string ColumnName;
    std::string TableQualifier;
    std::int32_t ColumnPosition = 0;
    std::string ClauseText;
    TKXDBExprToken* Expression = nullptr;  // owned
};

// One INSERT column or SET target.
class TKXDBUpdateField : public TKXDBBaseObject {
public:
    explicit TKXDBUpdateField(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}
    ~TKXDBUpdateField() override;

    TKXDBQueryManager* QueryManager;
    TKXDBSourceTable* SourceTable = nullptr;
    std::string ColumnName;
    std::int16_t FieldNo = 0;
    std::string TableQualifier;
    std::string ClauseText;
    TKXDBExprToken* ColumnToken = nullptr;  // owned
    // The target column once bound (table field number in FieldNo).
    std::uint8_t ColumnType = 0;
    std::uint8_t ColumnSubtype = 0;
    std::uint16_t ColumnSize = 0;
    std::uint8_t ColumnScale = 0;
};

// One VALUES item or SET value.
class TKXDBUpdateValue : public TKXDBBaseObject {
public:
    explicit TKXDBUpdateValue(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}
    ~TKXDBUpdateValue() override;

    TKXDBQueryManager* QueryManager;
    std::string ClauseText;
    TKXDBExprToken* Expression = nullptr;  // owned
};

// One column of CREATE TABLE or one column clause of ALTER TABLE.
class TKXDBCreateField : public TKXDBBaseObject {
public:
    explicit TKXDBCreateField(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}
    ~TKXDBCreateField() override;

    TKXDBQueryManager* QueryManager;
    std::string ColumnName;
    std::string NewColumnName;
    std::int32_t ColumnNumber = 0;
    // 0 when no data type was written (REDEFINE, DROP).
    std::uint8_t DataType = 0;
    std::uint8_t DataSubtype = 0;
    std::uint16_t Size = 0;
    std::uint8_t Scale = 0;
    std::string Description;
    bool DescriptionGiven = false;
    bool Required = false;
    bool RequiredGiven = false;
    std::uint8_t CharCase = KXDB_CHARCASE_NOCHANGE;
    bool CharCaseGiven = false;
    std::uint8_t Compression = 0;
    bool CompressionGiven = false;
    std::string MinValue;
    bool MinGiven = false;
    std::string MaxValue;
    bool MaxGiven = false;
    std::string DefaultValue;
    bool DefaultGiven = false;
    bool IsAdd = false;
    bool IsRedefine = false;
    bool IsDrop = false;
    std::uint16_t AtPosition = 0;
    std::string ClauseText;
    TKXDBExprToken* NameToken = nullptr;     // owned
    TKXDBExprToken* NewNameToken = nullptr;  // owned
    bool IfExists = false;
    bool IfNotExists = false;
};

// One key column of an index item.
class TKXDBCreateIndexField : public TKXDBBaseObject {
public:
    explicit TKXDBCreateIndexField(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}
    ~TKXDBCreateIndexField() override;

    TKXDBQueryManager* QueryManager;
    std::string ColumnName;
    bool Descending = false;
    std::string ClauseText;
    TKXDBExprToken* ColumnToken = nullptr;  // owned
};

// A primary key, UNIQUE column, CREATE INDEX, ALTER index clause or the text
// index.
class TKXDBCreateIndex : public TKXDBBaseObject {
public:
    explicit TKXDBCreateIndex(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}
    ~TKXDBCreateIndex() override = default;

    TKXDBQueryManager* QueryManager;
    std::string IndexName;
    TKXDBObjectList<TKXDBCreateIndexField> Fields{true};
    bool Unique = false;
    bool NoCase = false;
    std::uint8_t Compression = KXDB_INDEXCOMPRESS_NONE;
    bool NoKeyStats = false;
    bool IsAdd = false;
    bool IsRedefine = false;
    bool IsDrop = false;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
};

// A list of correlation names, ordered and searched without regard to case.
class TKXDBSourceAliasStringList {
public:
    bool Duplicates = false;
    std::vector<std::string> Items;

    int Count() const { return static_cast<int>(Items.size()); }
    void Add(const std::string& name) { Items.push_back(name); }
    void Sort();
    // Binary search over a sorted list: true with the leftmost equal entry
    // (with Duplicates, the first equal entry the search meets), else false
    // with the insertion index.
    bool Find(const std::string& name, int& index) const;
};

// ---------------------------------------------------------------------------
// Query manager
// ---------------------------------------------------------------------------

class TKXDBQueryManager : public TKXDBBaseObject {
public:
    explicit TKXDBQueryManager(TKXDBStatementManager* statementManager);
    // Releases the tree in dependency order (see the layer notes above).
    ~TKXDBQueryManager() override;
    // Made and dropped with every statement (a set partner each): the
    // blocks are kept per thread (engine/base/block_shelf.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    TKXDBStatementManager* StatementManager;
    TKXDBQueryManager* Parent = nullptr;
    TKXDBObjectList<TKXDBQueryManager> SubQueries{true};
    TKXDBObjectList<TKXDBQueryManager> SetQueries{true};
    bool Executed = false;
    std::uint8_t StatementKind = sqlkind::None;
    bool CreateIndexNoCase = false;
    bool CreateIndexUnique = false;
    bool Parenthesized = false;
    double ExecutionTime = 0.0;
    bool RequestLive = false;
    std::int32_t RowsAffected = 0;
    std::int32_t MaxRowCount = -1;
    bool Distinct = false;
    bool HasJoins = false;
    bool NoJoinOptimize = false;
    bool JoinOptimizeCosts = false;
    bool NoWhereJoins = false;
    bool HasWhere = false;
    bool HasHaving = false;
    bool HasOrderBy = false;
    bool ImplicitOrderBy = false;
    TKXDBObjectList<TKXDBOrderByField> OrderByFields{true};
    bool OrderByNoCase = false;
    bool HasGroupBy = false;
    TKXDBObjectList<TKXDBGroupByField> GroupByFields{true};
    std::uint8_t QueryRole = KXDB_ROLE_STATEMENT;
    std::uint8_t SetOperation = KXDB_SET_NONE;
    std::string TargetTableName;
    std::string NewTableName;
    std::int32_t ExportImportExclusive = 0;
    std::string TargetIndexName;
    std::string FileName;
    char Delimiter = ',';
    bool WithHeaders = false;
    std::unique_ptr<std::vector<std::string>> ColumnNames;
    std::string DateFormat = "yyyy-mm-dd";
    // Set to its default "hh:mm:ss.zzz ampm" when an EXPORT or IMPORT
    // statement is read (no other statement has one).
    std::string TimeFormat;
    char DecimalChar = '.';
    bool ForceIndexRebuild = false;
    TKXDBObjectList<TKXDBSourceTable> SourceTables{true};
    // Tables named by LASTAUTOINC() and IDENT_CURRENT() that are no source
    // table of the statement; opened on first use.
    TKXDBObjectList<TKXDBSourceTable> ReferencedTables{true};
    TKXDBObjectList<TKXDBJoinExpression> JoinExpressions{true};
    TKXDBObjectList<TKXDBResultField> ResultFields{true};
    mutable std::unique_ptr<TKXDBExprTableAccess> tableAccess_;
    // Aggregate calls found inside select-list expressions. Not owning: the
    // preparation appends them to ResultFields; until then the query manager
    // frees those that never got there.
    TKXDBObjectList<TKXDBResultField> AggregateFields{false};
    TKXDBObjectList<TKXDBUpdateField> UpdateFields{true};
    TKXDBObjectList<TKXDBUpdateValue> UpdateValues{true};
    TKXDBObjectList<TKXDBCreateField> CreateFields{true};
    TKXDBObjectList<TKXDBCreateIndex> CreateIndexes{true};
    std::unique_ptr<TKXDBCreateIndex> TextIndex;
    TKXDBExprToken* WhereCondition = nullptr;   // owned
    TKXDBExprToken* HavingCondition = nullptr;  // owned
    bool Encrypted = false;
    std::string Password;
    TKXDBLocaleID LocaleID = KXDB_ANSI_LOCALE;
    std::int32_t IndexPageSize = 4096;
    std::int32_t BlobBlockSize = 512;
    std::string Description;
    std::uint16_t UserMajorVersion = 1;
    std::uint16_t UserMinorVersion = 0;
    std::int32_t LastAutoInc = -1;
    bool NoBackup = false;
    std::int32_t CommitInterval = 0;
    bool CommitFlush = false;
    bool EncryptedGiven = false;
    bool LocaleGiven = false;
    bool IndexPageSizeGiven = false;
    bool BlobBlockSizeGiven = false;
    bool DescriptionGiven = false;
    bool UserMajorGiven = false;
    bool UserMinorGiven = false;
    bool CommitIntervalGiven = false;
    // INSERT ... SELECT copies the selected columns whose type and size the
    // target's columns share straight from the row (the plan names them);
    // false: every value is evaluated and converted as an expression.
    bool DirectColumnCopy = true;
    // INSERT ... SELECT appends the rows in runs (the cursor's
    // AppendRecordRun) where the target's table allows it (the plan says
    // so); false: one append per row.
    bool InsertInRuns = true;
    std::int32_t TopCount = -1;
    bool IfExists = false;
    bool IfNotExists = false;
    std::vector<std::string> StopWords;
    bool StopWordsGiven = false;
    TKXDBCharSet SpaceChars;
    bool SpaceCharsGiven = false;
    TKXDBCharSet IncludeChars;
    bool IncludeCharsGiven = false;
    bool SelectStar = false;
    std::unique_ptr<std::vector<std::string>> TransactionTables;
    // Column descriptors in column order and index descriptors (slot 0
    // primary, 1..LastIndexSlot secondary) built for CREATE TABLE, CREATE
    // INDEX (slot 0 holds the new index) and ALTER TABLE.
    std::vector<TKXDBFieldDescriptor> FieldDescs;
    std::uint8_t LastIndexSlot = 0;
    std::array<std::unique_ptr<TKXDBIndexDescriptor>, 31> IndexDescs;
    std::unique_ptr<TKXDBIndexDescriptor> TextIndexDesc;
    std::string StatementText;
    // What the statement's errors name it by while it is read ("SELECT SQL
    // statement").
    std::string ParseContext;
    bool SelectIdentity = false;
    bool AlterRequired = false;

    // Notes of the select list for the optimizer.
    bool HasRunSum = false;
    bool HasAvg = false;
    bool HasStdDev = false;
    bool HasExpressionItems = false;
    bool HasAggregates = false;

    // ---- the join plan (query_optimizer.cpp) -------------------------------------
    // The optimizer's working state: the parts the WHERE clause was split
    // into and the filters placed for one execution. The query manager owns
    // it (and frees its conditions); outside the optimizer it is read only.
    struct TKXDBJoinPlan {
        // Conditions over several tables tested on every joined candidate row.
        TKXDBExprToken* ScanCondition = nullptr;  // owned
        bool HasScanCondition = false;
        // Single-table conditions tested on every candidate row (per execution).
        TKXDBExprToken* PostJoinCondition = nullptr;  // owned
        bool HasPostJoinCondition = false;
        // The drivers ReorderJoins has tried, in order.
        std::vector<TKXDBSourceTable*> TriedDrivers;
        bool OptimizedFiltersApplied = false;
        std::uint64_t OptimizedFilterCost = 0;
        // Filters ApplyWhereConditions installed on the source cursors:
        // (table, handle), dropped at the next execution.
        std::vector<std::pair<TKXDBSourceTable*, std::uint32_t>> TableFilters;
        // The WHERE conditions an index answers, placed by the first pass:
        // the second pass leaves them without rating them again.
        std::vector<const TKXDBExprToken*> FirstPassConditions;
        // A WHERE condition at most one record can meet, answered by one
        // key look-up instead of a filter (LooksUpOneKey): the driving
        // table's walk takes the record found (DirectHits lists it, or is
        // empty) and the second pass leaves the condition.
        TKXDBSourceTable* DirectTable = nullptr;
        const TKXDBExprToken* DirectCondition = nullptr;
        std::vector<std::uint8_t> DirectRow;
    };
    const TKXDBJoinPlan& JoinPlan() const { return joinPlan_; }
    // Whether any part of the WHERE clause or of a table's own condition
    // still picks rows: the WHERE left after the split, the condition over
    // several tables, the per-row condition, the filters and the range on
    // the cursors. An answer read from an index's keys alone (which sees
    // every record) holds only when none does.
    bool AnyRowConditionRemains() const;

    // ---- SELECT result (select_result.cpp, select_execute.cpp) -------------------
    bool SingleGroupedRow = false;
    bool HasPlainColumns = false;
    bool HasAggregateExpressions = false;
    bool HasBlobColumns = false;
    bool Prepared = false;
    // The result table: its database, cursor and name; temporary (no INTO)
    // result tables are deleted with the query manager.
    TKXDBDatabaseManager* ResultDatabase = nullptr;
    TKXDBCursor* ResultCursor = nullptr;
    std::string ResultTableName;
    bool ResultIsTemporary = false;
    // Result column numbers (1-based) of the GROUP BY and ORDER BY items.
    std::vector<int> GroupByColumns;
    std::vector<int> OrderByColumns;
    // An index of the driving table serves the ORDER BY: the walk follows
    // it (slot 0 primary, else secondary).
    bool OrderByIndexFound = false;
    std::uint8_t OrderByIndex = 0;
    // Sorted runs the last execution wrote to a temporary file for its
    // ORDER BY (0 when the rows fitted in memory or no sort was needed).
    std::size_t SortRuns = 0;
    // COUNT per group taken from the keys of an index of the one table
    // whose first key fields are the GROUP BY columns, reading one record
    // per group instead of all: the index the last execution counted from
    // (empty when it read the records). Off, the records are always read.
    bool IndexGroupCounts = true;
    std::string GroupCountIndexName;
    // Rows whose walk order decides nothing (an ORDER BY sort over a unique
    // key of the one table) or is restored from the walk index's keys (a
    // DISTINCT over one table) are read in record order, in the data file's
    // bulk reads; the last execution's choice (RecordWalk). Off, the walk
    // follows the table's index.
    bool RecordOrderWalks = true;
    enum class RecordWalkKind : std::uint8_t { None, Sort, Distinct, FewRows };
    RecordWalkKind RecordWalk = RecordWalkKind::None;
    // The index the walk would have followed (a DISTINCT restores its order).
    std::uint8_t RecordWalkIndex = 0;
    // The groups' key counts are taken from the index's counts of keys
    // instead of a walk over its leaves where they tell them (tests switch
    // it off to compare); GroupCountsBySkips tells whether the last run did.
    bool IndexGroupCountSkips = true;
    bool GroupCountsBySkips = false;
    // Groups of whole numbers counted from the keys, whose columns are
    // the group columns and counts, have their rows written from the keys
    // as they are counted, without the evaluation of the select list (off:
    // each row is built and finished as any group's; the tests compare
    // both); KeyRowsWritten tells whether the last run did.
    bool KeyRowsWrittenDirectly = true;
    bool KeyRowsWritten = false;
    // The values of an executed IN sub-query's column that are not NULL, in
    // the order of the statement's comparison rules (the index every
    // lookup searches), and whether the column held a NULL.
    std::vector<TKXDBExprTreePtr> SubQueryValues;
    bool SubQueryHasNull = false;
    // A column of whole numbers keeps its values as numbers, in ascending
    // order (the order and equality of the statement's rules for whole
    // numbers), and SubQueryValues is filled from the result only when a
    // lookup of another type needs it.
    bool SubQueryWhole = false;
    std::vector<std::int64_t> SubQueryWholeValues;
    // Sub-query values compared by the lookups since the last collection
    // (shows that a lookup searches rather than walks every value).
    mutable std::uint64_t SubQueryComparisons = 0;
    // An IN sub-query whose values are taken from its rows as they are made,
    // without writing them to its result table (set for an execution in
    // which nothing else reads that table: no set operation, TOP, running
    // sum or BLOB column); the result table then stays empty.
    bool SubQueryCollecting = false;
    // Whether a collection may take its values from an index's keys alone
    // (CollectSubQueryKeys); tests turn it off to compare with the walk.
    bool SubQueryKeysAllowed = true;
    // Whether a hash join reads its table's visible records in large chunks
    // from the file (else record by record through the cache); tests turn it
    // off to compare the two.
    bool HashReadsInChunks = true;
    // Whether a walk in record order over the one table, without a filter,
    // range or join, reads the records in large chunks straight from the
    // file (else record by record through the cache); the process-wide
    // default lets the tests and the benchmark compare the two.
    static bool& RecordWalksInChunksByDefault() {
        static bool on = true;
        return on;
    }
    bool RecordWalksInChunks = RecordWalksInChunksByDefault();
    // Whether a result column that is a column of a source table of the
    // same type and size is copied from the source record into the result
    // row instead of being evaluated and stored (the tests compare both).
    static bool& DirectColumnCopiesByDefault() {
        static bool on = true;
        return on;
    }
    bool DirectColumnCopies = DirectColumnCopiesByDefault();
    // The result columns the last execution copied so.
    int DirectColumnCount = 0;
    // Whether the last execution's walk read its records in such chunks.
    bool WalkedInChunks = false;
    // Whether the last execution took its WHERE's one record by one key
    // look-up (LooksUpOneKey) instead of a filter.
    bool LookedUpOneKey = false;
    // Whether a link filter over a small table keeps the partners it showed
    // per set of driving values; tests turn it off to compare.
    bool LinkPartnerMemo = true;
    // Whether a join looks its partners up through an index with duplicate
    // keys: where the sizes favour it (few driving rows against the
    // target's), wherever such an index serves, or never; tests force each
    // way to compare them.
    enum class DuplicateKeyLookup { BySize, Always, Never };
    DuplicateKeyLookup DuplicateKeyLookups = DuplicateKeyLookup::BySize;
    // Whether a link from a table that is itself reached through a link
    // (its driving rows unknown before the walk) looks its partners up
    // through an index with duplicate keys, handing over to a hash table
    // once the searches would cost more than building it; off, such a link
    // sizes its driving rows by the whole driving table, as before. (The
    // tests compare both through the process-wide default.)
    static bool& LookupsBeforeHashByDefault() {
        static bool on = true;
        return on;
    }
    bool LookupsBeforeHash = LookupsBeforeHashByDefault();
    // Whether a SELECT's index look-ups into a joined table keep its read
    // lock from one look-up to the next, in runs (on by default; tests
    // compare both through the process-wide default).
    static bool& KeepLookupReadsByDefault() {
        static bool on = true;
        return on;
    }
    bool KeepLookupReads = KeepLookupReadsByDefault();
    // Gives back the read locks the look-ups of the walk keep.
    void EndKeptLookupReads();
    // Whether this query's look-ups keep their reads (not while it is the
    // source of an INSERT, which writes during the walk).
    bool KeepsLookupReads() const;
    // Whether the file reads of a link's searches over duplicate keys count
    // toward its hand-over to a hash table (and a link from the first table
    // of the walk hands over on them at all); off, only the searches count.
    // Off by default: measured over the whole SQL benchmark, a class's
    // absence overview of 100,000 pupils handed over too early on a cache
    // that still held most of the absences' index (1.3 times SQLite's time
    // with only the searches counted, 1.7-1.8 with the reads). The tests
    // set the member to compare both ways.
    static bool& ReadsHastenHandOverByDefault() {
        static bool on = false;
        return on;
    }
    bool ReadsHastenHandOver = ReadsHastenHandOverByDefault();
    // The token a collection reads each row's value into.
    TKXDBExprTreePtr SubQueryReader;
    // The result row HAVING and aggregate expressions read (none outside
    // their evaluation).
    mutable const std::uint8_t* EvalResultRow = nullptr;
    // Progress of the candidate walk: (percent, abort).
    std::function<void(int, bool&)> OnQueryProgress;
    // The source of an INSERT ... SELECT whose rows need no result table
    // (no grouping, ordering, duplicates, limits, partners or BLOBs): each
    // row the walk builds goes to the sink instead (false stops the walk).
    std::function<bool(std::uint8_t* row)> RowSink;
    // The sink reads what it takes straight from the source tables' records:
    // the walk builds no result row for it.
    bool RowSinkReadsTables = false;
    // Rows the last execution handed to RowSink.
    std::int32_t RowsStreamed = 0;
    // A set partner whose rows have the layout of its parent's result makes
    // no result table of its own: ResultCursor is the parent's (it only
    // lends the layout; nothing is written to it), and the rows the walk
    // builds are kept here for the parent's merge.
    bool ResultShared = false;
    std::vector<std::vector<std::uint8_t>> PartnerRows;
    // The field descriptors the result table was made with (empty for a
    // partner that shares its parent's table).
    std::vector<TKXDBFieldDescriptor> ResultLayout;

    // ---- model operations ----------------------------------------------------

    void AddSubQuery(TKXDBQueryManager* queryManager);
    void AddSetQuery(TKXDBQueryManager* queryManager);
    TKXDBSourceTable* FirstSourceTable() const { return SourceTables.First(); }
    static std::string StatementKindName(std::uint8_t kind);
    // The aggregate part standing for a call token of a select-list expression.
    TKXDBResultField* FindAggregateField(const TKXDBExprToken* call) const;
    // Three-way orders of source tables used by the optimizer.
    static int ComparePosition(const TKXDBSourceTable* a, const TKXDBSourceTable* b);
    static int CompareJoinOrder(const TKXDBSourceTable* a, const TKXDBSourceTable* b);

    // The statement's database name for messages, and whether the statement
    // runs in the in-memory database.
    std::string DatabaseName() const;
    bool InMemoryDatabase() const;
    // Raises 11950 "SQL execution error - <message>" naming the database.
    [[noreturn]] void RaiseExecError(const std::string& message) const;

    // ---- parsing --------------------------------------------------------------

    // Parses one statement starting at the parser's current token. Does nothing
    // once the query manager has produced a result.
    void ParseStatement(TKXDBQueryManager* parent);

    // The tree as text, one item per line (sub-queries and set partners
    // indented below their parent). The password of ENCRYPTED WITH is never
    // shown.
    std::string Dump() const;

private:
    TKXDBExprParser& Parser() const;
    TKXDBExprVerifier& Verifier() const;
    // Raises message + " in " + context at a position.
    [[noreturn]] void RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message) const;

    // Shared pieces (sql_parser.cpp).
    void ReadTableName(std::string& name);
    void ExpectEndOfStatement();
    void SkipOpenParens(int& count);
    std::int32_t ReadInteger();
    bool ReadCorrelationName(TKXDBSourceTable& table, const char* const* stopWords);
    TKXDBSourceTable* NewSourceTable(std::int32_t line, std::int32_t column);
    void CheckDuplicateCorrelation(const TKXDBSourceTable& table) const;
    void ParseTableReference(const char* const* stopWords, bool withPosition);
    void ParseJoins(int& openParens);
    void ParseLocale();
    void ParseEncrypted();
    void ParseJoinOptions();
    bool InInsertSource() const;
    void ParseNested(TKXDBQueryManager* child);
    // The statement kind from its leading keywords (all of them taken).
    std::uint8_t ReadStatementKind();
    // The FROM list of SELECT, UPDATE ... FROM and DELETE: references
    // separated by ",", each after any "(" and followed by its JOIN clauses.
    // UPDATE's first reference names the target again; DELETE's references
    // carry no position.
    enum class FromListKind : std::uint8_t { Select, UpdateFrom, Delete };
    void ParseFromList(const char* const* stopWords, FromListKind kind);
    void ParseUpdateFromTarget(const char* const* stopWords);
    // Optional WHERE of SELECT, UPDATE and DELETE.
    void ParseWhere();
    // The end of UPDATE and DELETE: commit clause, join options, end of
    // statement.
    void ParseDmlEnd();
    // EXPORT (file word TO) and IMPORT (FROM) after their keywords.
    void ParseTransferTable(const char* fileWord);

    // SELECT (sql_select_parser.cpp).
    void ParseSelect();
    void ParseSelectItem(TKXDBResultField& item);
    void SetupAggregate(TKXDBResultField& item, const std::string& clauseText);
    void CollectAggregates(TKXDBExprToken* token);
    void ParseGroupByItem(TKXDBGroupByField& item);
    void ParseOrderBy();
    void ParseOrderByItem(TKXDBOrderByField& item);
    void ParseTrailingClauses();
    void ParseSetOperations();
    std::string EvaluateConstantText(TKXDBExprToken& tree);

    // INSERT, UPDATE, DELETE (sql_dml_parser.cpp).
    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    void ParseUpdateField(TKXDBUpdateField& item);
    void ParseUpdateValue(TKXDBUpdateValue& item, std::uint8_t flags);
    void ParseCommitClause();
    void ParseSourceSelect();

    // Definition, maintenance and transaction statements (sql_ddl_parser.cpp).
    void ParseCreateTable();
    void ParseAlterTable();
    void ParseCreateIndex();
    void ParseDropIndex();
    void ParseDropTable();
    void ParseRenameTable();
    void ParseEmptyTable();
    void ParseOptimizeTable();
    void ParseExportTable();
    void ParseImportTable();
    void ParseVerifyTable();
    void ParseRepairTable();
    void ParseUpgradeTable();
    void ParseStartTransaction();
    void ParseRollback();
    void ParseCommit();
    bool ReadIfExists(bool notExists);
    void ParseIfExists();
    void ParseIfNotExists();
    void ParseColumnHead(TKXDBCreateField& item, bool typeRequired);
    void ParseColumnOptions(TKXDBCreateField& item);
    std::string ParseColumnValue(const char* what);
    void ParseIndexOptions(TKXDBCreateIndex& index);
    void ParseIndexColumns(TKXDBCreateIndex& index, bool allowEmpty);
    void ParseIndexColumn(TKXDBCreateIndex& index);
    void ParseIndexCompression(TKXDBCreateIndex& index);
    void ParseNoKeyStats(TKXDBCreateIndex& index);
    void ParsePrimaryKeyClause(TKXDBCreateIndex& index);
    void ParseTableClauses(bool alter);
    void ParseTextIndex();
    void ParseExportImportOptions();
    void ParseTableStatementHead();
    char ReadConstantChar();

    void DumpTo(std::string& out, const std::string& indent) const;

public:
    // ---- column values (query_optimizer.cpp) ------------------------------------

    // Reads a bound column's value from the current row of its table.
    void ReadColumnValue(TKXDBExprToken& column) const;
    // The column-value callback of conditions, link filters and expressions.
    TKXDBExprColumnReader ColumnReader() const;
    // The evaluation's access to tables for LASTAUTOINC() and IDENT_CURRENT().
    TKXDBExprTableAccess* TableAccess() const;
    // The cursor of the table a LASTAUTOINC() or IDENT_CURRENT() names (a
    // source table of the statement, else one opened for it; an empty name
    // means the first source table). A table that cannot be opened raises
    // "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions".
    TKXDBCursor* ReferencedCursor(const std::string& name);
    // Evaluates a condition for the current rows; true when not 0.
    bool ConditionHolds(TKXDBExprToken* condition) const;
    // The table of a correlation name (case-insensitive); the first table for
    // an empty name; none when unknown.
    TKXDBSourceTable* FindSourceTable(const std::string& correlationName) const;

    // ---- plan text (query_plan.cpp) ------------------------------------------------

    bool PlanWanted() const;
    // Appends the text wrapped at 80 columns as one entry (empty text: an
    // empty entry).
    void AddPlanLine(const std::string& text = std::string()) const;
    void WritePlanHeader() const;
    void WritePlanTables() const;
    void WritePlanFooter() const;
    std::string JoinDescription() const;
    void WritePlanScan() const;
    void WritePlanJoins() const;
    // "Result set will be ordered by the ... index ... for the table ...".
    std::string OrderByIndexLine() const;
    // The "Sub-Query Execution" section, once per execution of the query
    // that holds the IN predicate (at its first lookup).
    void WriteSubQueryPlan(const TKXDBExprToken& holder) const;
    mutable bool SubQueryPlanWritten = false;

    // ---- optimizer (query_optimizer.cpp) -----------------------------------------

    // Whether a condition spans tables (for the join links' split).
    bool Spans(const TKXDBExprToken* token) const;
    // A query of one table whose conditions need no names gathered to tell
    // whether they span tables (OneTableWhereByDefault): only an IN
    // sub-query makes one span.
    bool OneTableWithoutNames() const;
    bool HasJoinComparison(const TKXDBExprToken* token) const;
    // Whether the table is the target of an outer link or reached from one
    // through links of any kind (it stands on the empty row when that link
    // finds no partner).
    bool InMissingSide(const TKXDBSourceTable* table) const;
    // Refuses a statement whose outer joins the links do not nest as
    // written: a RIGHT OUTER JOIN whose table's outer link does not reach
    // every table written before it or that follows another RIGHT OUTER
    // JOIN, a LEFT OUTER JOIN whose table reaches one written before it
    // ("JOIN clause expression for table ... is invalid").
    void CheckOuterJoinsNestAsWritten() const;
    // Puts a link behind the links of the same table whose tables its
    // conditions read (a RIGHT OUTER JOIN turned round lands before a link
    // that names its side).
    void OrderLinksByWhatTheyRead();
    // Whether a link lies inside the missing side of an outer link (its
    // driving table is that link's target or reached from it).
    bool InsideMissingSide(const TKXDBJoin& link) const;
    void ReorderJoins();
    // Trees of links that only cartesian links join: the one with the
    // fewest rows drives, the others follow by size (same rows). True when
    // the order changed.
    bool OrderCartesianTrees();
    // The table of the root's tree with fewer rows than the root (the
    // fewest) that inner links reach from the root, each through a unique
    // key of the table it leaves; none when there is none.
    TKXDBSourceTable* SmallerTreeStart(TKXDBSourceTable* root) const;
    // Whether a condition of the WHERE clause (AND-joined) names the table
    // alone.
    bool HasOwnWhereCondition(const TKXDBSourceTable* table) const;
    // Turns the links on the way from the tree's root to start round, so
    // that start becomes the root of its tree.
    void TurnTreeToStart(TKXDBSourceTable* start);
    void ApplyWhereConditions(int pass);
    // Whether the second pass of ApplyWhereConditions leaves the conditions
    // the first pass placed (on) instead of preparing and rating them again
    // to find that out; the tests compare both.
    static bool& SkipRatedConditionsByDefault() {
        static bool on = true;
        return on;
    }
    // Whether a WHERE condition of a query of one table goes to that table,
    // and is found spanning tables or not, without gathering the
    // correlation names it references (on); the tests compare both.
    static bool& OneTableWhereByDefault() {
        static bool on = true;
        return on;
    }
    // Whether the merged rows of UNION, INTERSECT and EXCEPT go into the
    // result table as one run of appends (on) instead of one append each;
    // the tests compare both.
    static bool& MergedRowsInOneRunByDefault() {
        static bool on = true;
        return on;
    }
    // Moves a WHERE node to the WHERE condition (AND-joined).
    void AddWhereCondition(TKXDBExprToken* condition);
    // The whole preparation of the FROM, JOIN and WHERE parts.
    void PrepareJoinsAndWhere();
    // Drops the per-execution state: link and table filters, the post-join
    // condition and the applied-filter sums.
    void ResetExecutionState();
    // The first candidate / the next candidate of the joined walk.
    bool FirstCandidate();
    bool NextCandidate();
    bool CandidateAccepted() const;

    // ---- SELECT ------------------------------------------------------------------

    // Opens the tables, binds, types and names the result columns, prepares
    // joins and WHERE, and creates the result table.
    void PrepareSelect();
    // Runs the prepared SELECT (after its sub-queries and set partners) into
    // the result table. False when the walk was cancelled (the rows so far
    // stay in the result).
    bool ExecuteStatement(TKXDBCursor*& result);
    // ---- INSERT, UPDATE and DELETE (dml_execute.cpp) -------------------------------

    // The table rows are inserted into, updated or deleted from: the first
    // table reference as written.
    TKXDBSourceTable* TargetTable() const;
    // Prepares the source SELECT and IN sub-queries, then the statement by
    // its kind.
    void PrepareDML();
    void PrepareInsert();
    void PrepareUpdate();
    void PrepareDelete();
    // Binds the column items to the target; "*" (INSERT without a column
    // list) stands for every visible column when starAllowed.
    void ResolveUpdateColumns(bool starAllowed);
    // Type-checks every value against its column.
    void VerifyUpdateValues();
    // INSERT ... SELECT: one value per visible result column of the source.
    void TakeInsertSelectValues();
    // Runs the prepared INSERT, UPDATE or DELETE. False when cancelled
    // through OnQueryProgress (rows committed before stay).
    bool ExecuteDML(TKXDBCursor*& result);
    void ExecuteInsertValues();
    bool ExecuteInsertSelect(bool streamed);
    // Whether the INSERT source can hand its rows to the insert directly.
    bool InsertSourceStreams(const TKXDBQueryManager& source) const;
    void PlaceRowSelection();
    bool ExecuteUpdate();
    bool ExecuteDelete();
    // Rows between the statement's own intermediate commits.
    std::int32_t DMLCommitInterval() const;

    // Unique name of a result column (alias, else column name with the
    // aggregate prefix), checked against the columns before `index`.
    std::string MakeResultColumnName(const std::string& columnName, const std::string& alias,
                                     std::uint8_t aggregateKind, int index) const;
    // The columns a star stands for are bound to their table's fields by
    // their place in its field list as the star is expanded, where the
    // field there has the name (off: each is looked up by its name while
    // the columns are typed; the tests compare both).
    static bool& StarColumnsBoundByPositionByDefault() {
        static bool on = true;
        return on;
    }
    // Visible (not hidden) result columns.
    int VisibleColumnCount() const;
    void CloseResult();
    // An ORDER BY whose rows are sorted before they are written (no index
    // of the driving table serves it, and no BLOB column is in the rows).
    bool OrderBySorted() const;
    // Sets OrderByIndexFound and OrderByIndex. forLive: before a live
    // result is decided (no result table to read the column types from).
    void FindOrderByIndex(bool forLive = false);
    // Which rows may be read in record order instead of the walk index's
    // order (RecordOrderWalks): after FindOrderByIndex.
    RecordWalkKind ChooseRecordWalk() const;
    // An index serves the ORDER BY, but the WHERE clause picks few of the
    // one table's rows (at most a sixteenth, in a table of at least
    // FewRowsTableSize rows): those rows are read along the walk the
    // table has and sorted instead of walking every key of the index
    // (RecordWalk FewRows; rows with equal ORDER BY values keep the index's
    // order).
    // Off, the index is walked. After the WHERE filters are placed.
    // (The benchmark compares both through the process-wide default.)
    static bool& SortFewRowsByDefault() {
        static bool on = true;
        return on;
    }
    bool SortFewRows = SortFewRowsByDefault();
    // A result value of its column's own type that fills the column is
    // stored from the expression's buffer, without a zeroed copy (off:
    // every value goes through the copy; the tests compare both).
    static bool& DirectResultValuesByDefault() {
        static bool on = true;
        return on;
    }
    std::int32_t FewRowsTableSize = 1000;
    bool SortsFewRows() const;
    // A SELECT over one local table keeps the read lock it takes to see the
    // table's latest state until its WHERE filters have built their record
    // sets, which then read under that lock without taking it and checking
    // the headers again (off: the lock is taken and given back before the
    // filters take it again; the tests compare both).
    // The walk keeps it as well where a fully optimized filter picks at
    // most kHeldReadWalkRows rows.
    static bool& HeldReadUntilFiltersByDefault() {
        static bool on = true;
        return on;
    }
    // The tables a SELECT reads are opened at its prepare without reading:
    // their first rows are read at the run, in the read bracket it takes to
    // see the tables' latest state, so the headers are checked once per
    // statement (off: the open reads the first row under a lock of its own;
    // the tests compare both).
    static bool& FirstRowsAtRunByDefault() {
        static bool on = true;
        return on;
    }
    static constexpr std::int32_t kHeldReadWalkRows = 16;
    // The one-table statements of a UNION, INTERSECT or EXCEPT that read the
    // same table read it through one cursor, opened by the first of them;
    // each takes its filters off when it is done (off: each opens its own;
    // the tests compare both).
    static bool& ShareSetPartnerScansByDefault() {
        static bool on = true;
        return on;
    }
    // The statement whose set partners share their scans (the outermost
    // one), and the one-table scans opened there so far.
    TKXDBQueryManager* ScanHost = nullptr;
    std::vector<TKXDBSourceTable*> SharedScans;
    // Set partners that share one scan and each read a few rows of it (a
    // UNION of look-ups) run under one read lock of that table, taken by
    // the host before the partners and given back after them: a lock, a
    // header read and an unlock for the run instead of for each partner. A
    // partner that reads more (a walk past kHeldReadWalkRows rows, other
    // tables, sub-queries, partners of its own) gives it back before it
    // reads, so that no long read holds the lock (off: each partner takes
    // it for itself; the tests compare both).
    static bool& PartnersReadUnderOneLockByDefault() {
        static bool on = true;
        return on;
    }
    // The shared scan's cursor while the host holds its read for the
    // partners (on the host).
    TKXDBCursor* PartnersRead = nullptr;
    // Gives back the host's read held for the partners, if it is held.
    void ReleasePartnersRead();
    // The driving table's filtered walk goes in record order where that is
    // the order of the index it would walk (the plan says so).
    bool FilteredWalkInRecordOrder(TKXDBCursor* driver, std::uint8_t walkIndex);

    // ---- live results (select_live.cpp) --------------------------------------------

    // The result is the driving table's own cursor, filtered by the WHERE
    // clause and walking the index that serves the ORDER BY: it is read
    // and written through the dataset that opens it, with the table's own
    // locks and triggers. ResultCursor is that cursor then; it belongs to
    // the source table and is closed with it, never with the result.
    bool Live = false;
    bool ResultIsSourceCursor = false;
    // The statement's own SELECT (no sub-query or set partner) asks for a
    // live result.
    bool LiveRequested() const;
    // What is known after parsing rules a live result out (several tables,
    // DISTINCT, grouping, INTO, TOP, set operations, sub-queries, a row
    // limit): such a statement opens its tables read-only as always.
    bool LiveRuledOutByText() const;
    // After the columns, ORDER BY and WHERE are resolved: whether the
    // result can be the driving table's cursor.
    bool CanBeLive() const;
    // Makes the driving table's cursor the result: the result's columns
    // (calculated ones computed by the cursor), a user's reads, the index
    // of the ORDER BY.
    void PrepareLive();
    void SetLiveFieldDefinitions();
    // Runs a live SELECT: the WHERE conditions become the cursor's filters.
    bool ExecuteLive(TKXDBCursor*& result, std::uint32_t start);

    // ---- definition, maintenance and transaction statements ----------------------

    // Kinds CREATE TABLE .. COMMIT.
    static bool IsDefinitionKind(std::uint8_t kind);
    // Places the target table (ddl_execute.cpp) and builds the structure of
    // CREATE TABLE, CREATE INDEX and ALTER TABLE (ddl_builder.cpp).
    void PrepareDefinition();
    // Runs the prepared statement; RowsAffected for EMPTY, OPTIMIZE, EXPORT
    // and IMPORT.
    void ExecuteDefinition();
    void BuildCreateTable();
    void BuildCreateIndex();
    void BuildAlterTable();
    // The built index descriptors as the cursor takes them (text index in
    // its slot).
    TKXDBIndexDescriptorSlots IndexSlots() const;
    // Saves the executed SELECT's result as a table of the named database
    // (empty: the result's own), replacing a table of that name; progress
    // goes to the statement's OnProgress.
    void CopyResultToTable(const std::string& databaseName, const std::string& tableName);

private:
    // One executor per definition, maintenance and transaction statement,
    // dispatched by ExecuteDefinition on the target's cursor (ddl_execute.cpp).
    void ExecuteCreateTable(TKXDBCursor& c);
    void ExecuteAlterTable(TKXDBCursor& c);
    void ExecuteEmptyTable(TKXDBCursor& c);
    void ExecuteOptimizeTable(TKXDBCursor& c);
    void ExecuteTransferTable(TKXDBCursor& c);  // EXPORT and IMPORT
    void ExecuteRepairTable(TKXDBCursor& c);    // VERIFY and REPAIR
    void ExecuteUpgradeTable(TKXDBCursor& c);
    void ExecuteDropTable(TKXDBCursor& c);
    void ExecuteRenameTable(TKXDBCursor& c);
    void ExecuteCreateIndex(TKXDBCursor& c);
    void ExecuteDropIndex(TKXDBCursor& c);
    void ExecuteTransactionStatement();  // START TRANSACTION, ROLLBACK, COMMIT
    // IF EXISTS was written and the target table is not there.
    bool TargetTableMissing() const;

    void FreeStructure();
    void ResolveResultColumns();
    void ResolveOrderAndGroup();
    void ResolveHaving();
    void PlaceResultTable();
    void CreateResultTable();
    // The result table's fields (hidden auxiliary columns last; numbers
    // them in the result fields) and the BLOB block size they need.
    std::vector<TKXDBFieldDescriptor> ResultTableFields(std::int32_t& blobBlockSize);
    // Binds, types and names the result columns and prepares joins and
    // WHERE: PrepareSelect without the result table.
    void PrepareSelectColumns();
    // Gives a prepared set partner its result: the parent's layout when
    // the partner's rows have it and need nothing of a table (no order,
    // TOP, running sum or BLOB), else a result table of its own.
    void PlacePartnerResult(TKXDBQueryManager& partner);
    bool GenerateRows();
    // ---- the select run: GenerateRows in steps (select_execute.cpp) ----
    // The working state of one GenerateRows, shared by its steps: the row
    // spans, the groups, DISTINCT's keys, the walk's progress and count, the
    // sorter and the result table's append run.
    struct SelectRun;
    // The run's flags, evaluation context and aggregate argument slots.
    void StartSelectRun(SelectRun& run);
    // The spans of a result row's identity and of its group key, and the
    // order of the group keys.
    void SetRowSpans(SelectRun& run);
    // DISTINCT read in record order: each record's place in the walk the
    // index would have made.
    void PlaceRecordsInWalkOrder(SelectRun& run);
    void StartWalkProgress(SelectRun& run);
    void ReportWalkProgress(SelectRun& run);
    void FinishWalkProgress(SelectRun& run);
    // The sorter (ORDER BY no index serves) and the result's append run.
    void StartRowOutput(SelectRun& run);
    // MaxRowCount or a TOP nothing after the walk changes is reached.
    bool WalkLimitReached(const SelectRun& run) const;
    // The walk over the accepted candidates: one row built, grouped or
    // passed on (DISTINCT aside) for each.
    void WalkCandidates(SelectRun& run);
    // The same walk over the one table's records in record order, read in
    // chunks (RecordWalksInChunks); false, nothing walked, where it does
    // not serve.
    bool WalkRecordsInChunks(SelectRun& run);
    // The step of the walk for the candidate the driving table stands on;
    // false ends the walk.
    bool TakeCandidate(SelectRun& run);
    void BuildResultRow(SelectRun& run);
    // The result columns that are a source column stored as it stands
    // (DirectColumnCopies): their bytes go from the source record into the
    // result row, as the evaluation and the store would put them there.
    void FindDirectColumns(SelectRun& run);
    bool TakeDistinctRow(SelectRun& run);
    std::size_t GroupOfRow(SelectRun& run, bool* merged);
    void AccumulateRow(SelectRun& run, std::size_t group);
    // The aggregates of group into row (its own row, or the one row a
    // group is built in when the groups go out as they are counted).
    void FinishGroup(SelectRun& run, std::uint8_t* row, std::size_t group);
    // COUNT per group from an index's keys instead of the walk; false
    // (nothing counted) where that does not apply.
    bool CountGroupsFromIndex(SelectRun& run);
    void EmitResultRow(SelectRun& run, std::uint8_t* row);
    void WriteSortedRows(SelectRun& run);
    void WriteDistinctInRecordOrder(SelectRun& run);
    // The groups finished, HAVING tested, the kept ones passed on.
    void WriteGroups(SelectRun& run);
    void WriteGroupRow(SelectRun& run, std::uint8_t* row, std::size_t group);
    // A finished group row tested against HAVING and passed on.
    void PassGroupRow(SelectRun& run, std::uint8_t* row);
    void AddRunningSums(SelectRun& run);
    // Before the walk of a single table: its per-row conditions become the
    // driving cursor's filter when the filter evaluates them alike.
    void HandPostJoinConditionToFilter();
    void MergeSetOperations();
    void TrimToTop();
    void CollectSubQueryValues();
    // The three steps of a collection: start afresh, take the first column
    // of one result row, order the values for the lookups.
    void StartSubQueryValues();
    void TakeSubQueryValue(const std::uint8_t* row);
    void FinishSubQueryValues();
    // Whether this execution of an IN sub-query collects its values directly.
    bool SubQueryCanCollectDirectly() const;
    // SubQueryValues from the whole numbers, ordered for the lookups.
    void CollectSubQueryTokens();
    // A collecting IN sub-query that reads one whole-number column of one
    // table, no more: the values come from the keys of an index that
    // leads with the column, without reading a row. False (nothing taken)
    // where that does not apply.
    bool CollectSubQueryKeys();
    bool InSubQueryHolds(TKXDBExprToken& holder, const TKXDBExprToken& value) const;

    // The link of a kind other than 0 into the table (none for a root).
    TKXDBJoin* LinkInto(const TKXDBSourceTable* table) const;
    // The table at the top of the table's join tree (links other than 0).
    TKXDBSourceTable* TreeRoot(TKXDBSourceTable* table) const;
    // For a comparison between two tables of different join trees: turns
    // one tree so that the table of one side is its root and returns that
    // table (the comparison's link target); none when no tree may be turned.
    TKXDBSourceTable* TurnTreeForLink(TKXDBExprToken* comparison, TKXDBSourceTable* left, TKXDBSourceTable* right);
    // Replaces the cartesian links by a chain through the roots of the join
    // trees and numbers the tables in walk order.
    void RebuildCartesianLinks();
    // ---- the optimizer's own steps (query_optimizer.cpp) ----
    TKXDBJoinPlan joinPlan_;
    // Binds a column token to a source table of this query (qualifier =
    // correlation name, else the first table that has the column); false
    // when none has it.
    bool ResolveSourceColumn(TKXDBExprToken& column) const;
    // Binds a column token to field number `no` of the table, as
    // ResolveSourceColumn binds a column it found there.
    void BindColumn(TKXDBExprToken& column, TKXDBSourceTable& table, std::int32_t no) const;
    // Binds the column token a star makes for field `position` of the
    // table's field list (its cursor's fields) to the table field of that
    // place, where that field has the column's name; false, nothing bound,
    // otherwise.
    bool BindStarColumn(TKXDBExprToken& column, TKXDBSourceTable& table, int position) const;
    TKXDBSourceTable* FindSourceTableOf(const TKXDBExprToken& column) const;
    // Type-checks a condition as a boolean expression over the source tables.
    void VerifyCondition(TKXDBExprToken* condition) const;
    // The correlation names a condition uses (";"-joined), and whether it
    // spans tables.
    std::string ReferencedCorrelationNames(const TKXDBExprToken* token, bool& spans) const;
    void SplitWhereClause(bool noWhereJoins);
    // ---- join nesting (join_nesting.cpp) ----
    // Where a join was written decides what it joins: a comma table after
    // an outer join pairs with that join's result, not with its missing
    // side. Cartesian links that lead from a missing side to such a table
    // move to the outer link's driving table, behind the outer link; the
    // tables are then numbered in walk order.
    void NestJoinsAsWritten();
    // Moves the parts of link conditions and tables' own conditions that
    // read a table the walk reaches only after the condition's table to
    // that table's JoinedCondition.
    void TestConditionsOnJoinedRows();
    // Numbers the tables in walk order (each after the table whose link
    // leads to it, links in order) and sorts SourceTables so.
    void NumberTablesInWalkOrder();
    void LinkSourceTables();
    void ResolveJoinClauses();
    void ResolveRightOuterJoins();
    void CheckJoinTargets();
    void SortSourceTables();
    bool ScanConditionHolds() const;
    bool PostJoinConditionHolds() const;
    TKXDBSourceTable* JoinParent(std::uint8_t kind, const TKXDBSourceTable* table) const;
    bool HasInnerParent(const TKXDBSourceTable* table) const;
    bool InOuterJoinChain(std::uint8_t kind, const TKXDBSourceTable* table) const;
    TKXDBSourceTable* JoinRoot(TKXDBSourceTable* table) const;
    bool JoinsReach(const TKXDBSourceTable* from, const TKXDBSourceTable* to) const;
    bool IsJoinTarget(const TKXDBJoin* except, const TKXDBSourceTable* table) const;
    void ReRootJoinTree(std::uint8_t kind, TKXDBSourceTable* table);
    void RenumberSourceTables();
    // The level of all link conditions combined (2 when there is none).
    std::uint8_t CombinedJoinLevel();
    bool SplitWhereNode(TKXDBExprToken* token);
    void ToScan(TKXDBExprToken* token);
    TKXDBSourceTable* FindJoinDriver(TKXDBExprToken* token, TKXDBSourceTable* target);
    void CheckJoinClauseColumns(const TKXDBExprToken* token, const TKXDBSourceTable* target,
                                const TKXDBSourceTable* driver) const;
    void ApplyWhereNode(TKXDBExprToken* token, int pass);
    void ApplyCondition(TKXDBExprToken* condition, TKXDBSourceTable* table, int pass);
    // The prepared condition of the only table of a SELECT answered by one
    // key look-up (TKXDBCursor::LookUpOneKey): the table's walk takes the
    // record found; false where a filter must answer it.
    bool LooksUpOneKey(TKXDBExprToken* prepared, TKXDBSourceTable& table);
    bool LinkConditionsInOrder() const;
    std::string FilterLine(TKXDBSourceTable& table, std::uint32_t handle) const;
    // The plan's words for the LIKE prefixes of a table filter that its
    // index answers as a run of keys (empty when there are none).
    std::string PrefixRangeLine(TKXDBSourceTable& table, std::uint32_t handle) const;
};

}  // namespace kxdb

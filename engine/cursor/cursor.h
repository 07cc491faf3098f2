#pragma once
// The table cursor: the engine's view of one open table.
//
// A cursor is created on a database manager and opened on a table (or on
// the temporary result table of an SQL statement). Every cursor of one
// database on one table shares that table's TKXDBTableManager (files,
// caches, locks); the cursor keeps its own record and page buffers, active
// index and key layout, position, range, filters and BLOB handles.
//
// Ownership: a cursor made by TKXDBCursor::Create belongs to the database
// manager's cursor list (the database frees every cursor it still holds when
// it closes); Destroy takes it out of that list and frees it.
//
// Other sessions and processes are noticed through the change counters of
// the three file headers: the cursor remembers the counters it last worked
// with (SaveChangeCounters) and resynchronises its range, filters and
// position when they moved (CheckTableChanged, BeginAccess, Refresh).
//
// The member functions are defined in several files, one per area:
// cursor.cpp (object, open/close, change detection, storage wrappers),
// cursor_read.cpp (reading records) and the cursor_<area>.cpp files of the
// other areas. Each area declares its functions in its own section below.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/position_stamp.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_functions.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/base/sql_literals.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/session/lock_file.h"
#include "engine/cursor/remote/remote_cursor_format.h"
#include "engine/cursor/navigation/key_list_navigator.h"
#include "engine/cursor/navigation/record_order_navigator.h"
#include "engine/base/containers.h"
#include "engine/base/errors.h"
#include "engine/storage/core/hooks.h"
#include "engine/base/locales.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/btree/index_page.h"
#include "engine/storage/maintenance/definition_checks.h"
#include "engine/storage/maintenance/table_upgrade.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

class TKXDBRemoteClient;

// Longest table and display name of a cursor.
constexpr std::size_t KXDB_MAX_CURSOR_TABLE_NAME = 60;
// A key buffer holds the largest key of a non-unique index: the key fields
// (at most kMaxIndexKeyLength bytes) followed by the 4-byte RecordID.
constexpr std::uint32_t KXDB_KEY_BUFFER_SIZE = kMaxIndexKeyLength + 4;
// Index numbers besides 0 (primary), 1..30 (secondary) and 31 (text index).
constexpr std::uint8_t KXDB_RECORD_ORDER_INDEX = 255;
constexpr std::uint8_t KXDB_OPENING_INDEX = 128;
// Number of field descriptor slots of a cursor.
constexpr std::uint16_t KXDB_CURSOR_FIELD_SLOTS = 1024;
// Levels of the key-path stack.
constexpr int KXDB_MAX_PATH_LEVELS = kMaxKeyPathLevels;
// Tries of one index walk before its restarts count as a damaged index.
constexpr int KXDB_MAX_INDEX_RESTARTS = 1000;
// Longest line a delimited import reads (its read buffer grows up to this);
// a longer line is refused with its line number.
constexpr std::size_t KXDB_IMPORT_MAX_LINE = 16u * 1024u * 1024u;
// Cut values an import names one by one in the log; the rest are counted.
constexpr std::uint32_t KXDB_IMPORT_LOGGED_CUTS = 20;

// The four record buffers of a cursor.
constexpr int KXDB_CURRENT_RECORD = 0;  // the record at the position
constexpr int KXDB_EDIT_RECORD = 1;     // the current record as an edit began
constexpr int KXDB_WORK_RECORD = 2;     // the record being written
constexpr int KXDB_HASH_RECORD = 3;     // scratch for the RecordHash

// Capacities of the handle tables of a cursor.
constexpr std::uint32_t KXDB_MAX_CURSOR_FILTERS = 64;
constexpr std::uint32_t KXDB_MAX_CURSOR_BLOBS = 256;

// Results of the reading operations (they return codes instead of raising).
constexpr std::uint16_t KXDB_READ_OK = 0;

using TKXDBKeyBuffer = std::array<std::uint8_t, KXDB_KEY_BUFFER_SIZE>;

class TKXDBIndexIterator;
class TKXDBCursor;

// An object of a cursor that most cursors never use (the handle tables of
// filters and BLOBs, the stop words of the text index): made with the given
// arguments at its first use, not with every cursor. A test whether it is
// there (bool, == nullptr) makes nothing.
template <typename T, auto... Args>
class TKXDBMadeOnUse {
public:
    T* operator->() const { return &Get(); }
    T& operator*() const { return Get(); }
    T& Get() const {
        if (!object_) object_ = std::make_unique<T>(Args...);
        return *object_;
    }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }
    void reset() { object_.reset(); }

private:
    mutable std::unique_ptr<T> object_;
};
class TKXDBCursorBackend;

// Gives a cursor's backend up: one made in the cursor's own room is only
// destroyed, not freed.
struct TKXDBCursorBackendRelease {
    bool inRoom = false;
    void operator()(TKXDBCursorBackend* backend) const noexcept;
};

// Progress of verify, repair and upgrade: message text, percent.
using TKXDBStatusProgressEvent = std::function<void(const std::string& message, int percent)>;
// One log line of verify, repair and upgrade.
using TKXDBLogEvent = std::function<void(const std::string& message)>;
// Progress of index builds, optimise, restructure, copy, import, export and
// streams, in percent.
using TKXDBProgressEvent = std::function<void(int percent)>;
// Asked when an operation must drop a record: cause, context text, in-out
// continue flag, in-out stop-asking flag.
using TKXDBDataLostEvent =
    std::function<void(int cause, const std::string& context, bool& continueOperation, bool& stopAsking)>;
// Causes handed to TKXDBDataLostEvent.
enum TDataLossCause : int {
    dlUnknown = 0,
    dlKeyViolation = 1,
    dlValidityCheckFail = 2,
    dlFieldDeletion = 3,
    dlFieldConversion = 4,
};

// One entry of the filtered key list: a key of a visible record in index
// order and the cursor that made it.
struct TKXDBKeyListEntry {
    TKXDBKeyBuffer Key{};
    TKXDBCursor* Cursor = nullptr;
};

class TKXDBCursor : public TKXDBHandleObject, public TKXDBExprRecordReader, public TKXDBFileReader {
    friend class TKXDBRemoteCursorRequest;
    friend class TKXDBLocalCursorBackend;
    friend class TKXDBRemoteCursorBackend;

public:
    // ========================================================================
    // Cursor object: creation, naming, open, close, change detection
    // (cursor.cpp)
    // ========================================================================

    // Makes a cursor on the database and registers it with the database
    // manager, which owns it from then on. Remote sessions are not built:
    // a remote database raises a logic error naming the request.
    static TKXDBCursor* Create(TKXDBDatabaseManager& database, bool replyPending = false);
    // Use Create; public only for the owning helpers.
    TKXDBCursor(TKXDBDatabaseManager& database, bool replyPending);
    // Made and dropped with every statement (one per table read and one for
    // the result): the blocks, large for their key buffers, are kept per thread
    // (engine/base/block_shelf.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    // Closes the table (AllowDiscard) and frees what the cursor holds.
    ~TKXDBCursor() override;
    TKXDBCursor(const TKXDBCursor&) = delete;
    TKXDBCursor& operator=(const TKXDBCursor&) = delete;

    // Unregisters from the database manager and frees the cursor.
    void Destroy();

    TKXDBDatabaseManager& DatabaseManager() const { return *databaseManager_; }
    // The open table's shared state; null while closed.
    TKXDBTableManager* TableManager() const { return tableManager_; }
    TKXDBSessionManager& SessionManager() const;
    TKXDBEngineManager& EngineManager() const;

    // ---- names ----
    const std::string& TableName() const { return tableName_; }
    // 10031 while open. Stores the file-name part without the data-file
    // extension, cut to 60 characters.
    void SetTableName(const std::string& name);
    const std::string& DisplayName() const { return displayName_; }
    // The same rule; allowed while open.
    void SetDisplayName(const std::string& name);
    // DisplayName when not empty, else TableName.
    const std::string& GetDisplayName() const { return displayName_.empty() ? tableName_ : displayName_; }
    // The database name for a remote or in-memory database, else the folder.
    std::string GetDatabaseName() const;
    bool IsRemote() const;

    // ---- open options (set between Create and OpenCursor) ----
    bool Active() const { return active_; }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool v) { exclusive_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool LockFree() const { return lockFree_; }
    bool ResultTable() const { return resultTable_; }
    void SetResultTable(bool v) { resultTable_ = v; }
    bool RecordOrderOnly() const { return recordOrderOnly_; }
    void SetRecordOrderOnly(bool v) { recordOrderOnly_ = v; }
    std::uint8_t DiscardOnClose() const { return discardOnClose_; }
    void SetDiscardOnClose(std::uint8_t v) { discardOnClose_ = v; }
    bool Uncounted() const { return uncounted_; }
    void SetUncounted(bool v) { uncounted_ = v; }
    // The table's files stay open after this cursor closes, for the next
    // statement that reads it (a shared open only; see the database
    // manager's KeepTableAfterUse).
    bool KeepTableAfterUse() const { return keepTableAfterUse_; }
    void SetKeepTableAfterUse(bool v) { keepTableAfterUse_ = v; }
    // On: the cursor reads for one SQL statement. The records of a run read
    // together (one read lock, one state of the table) are handed out
    // without looking at the table's header again until the next run; a
    // cursor of its own looks every few dozen records, so that a walk shown
    // to the user takes in another session's change soon.
    bool StatementReads() const { return statementReads_; }
    void SetStatementReads(bool v) { statementReads_ = v; }
    // Off: the open reads nothing and leaves the cursor's start for its
    // first read bracket (BeginAccess or BeginRead), which stands it before
    // the first record as SetToBegin does, under the read lock the bracket
    // takes anyway. A statement that opens its tables at prepare and reads
    // them at its run so checks the table's headers once, not twice. A
    // local cursor only; a remote one stands at its start at the open.
    bool PositionAtOpen() const { return positionAtOpen_; }
    void SetPositionAtOpen(bool v) { positionAtOpen_ = v; }
    // Whether the cursor waits for its first read bracket to stand at its
    // start (opened without PositionAtOpen and not read since).
    bool PositionPending() const { return positionPending_; }
    // Where a local cursor stands and what it walks: equal stamps taken at
    // two times mean that the cursor has not moved between them and that
    // its index, range, filters and table's records are as they were (a
    // table only this cursor writes: see Exclusive()).
    TKXDBPositionStamp PositionStamp() const;
    bool OpenForRepair() const { return openForRepair_; }
    void SetOpenForRepair(bool v) { openForRepair_ = v; }
    bool FieldsByNumber() const { return fieldsByNumber_; }
    void SetFieldsByNumber(bool v) { fieldsByNumber_ = v; }
    bool KeepRecordIDs() const { return keepRecordIDs_; }
    void SetKeepRecordIDs(bool v) { keepRecordIDs_ = v; }
    bool NoTriggers() const { return noTriggers_; }
    void SetNoTriggers(bool v) { noTriggers_ = v; }
    // The record object the layer above hands to its trigger events; it
    // lives as long as the cursor's table stays open.
    TKXDBBaseObject* TriggerRecord() const { return triggerRecord_.get(); }
    void SetTriggerRecord(std::unique_ptr<TKXDBBaseObject> record) { triggerRecord_ = std::move(record); }
    bool KeepTrailingBlanks() const { return keepTrailingBlanks_; }
    void SetKeepTrailingBlanks(bool v) { keepTrailingBlanks_ = v; }
    bool SuppressChangeCheck() const { return suppressChangeCheck_; }
    void SetSuppressChangeCheck(bool v) { suppressChangeCheck_ = v; }
    std::uint32_t RemoteHandle() const override { return remoteHandle_; }

    // ---- open and close ----
    // Opens the table; nothing when open. Any failure after the table manager
    // was obtained closes the cursor again and passes the error on.
    void OpenCursor(bool replyPending = false, bool tableManagerGiven = false);
    // Hands a prepared table manager to the next OpenCursor with
    // tableManagerGiven (maintenance operations).
    void SetGivenTableManager(TKXDBTableManager* table) { tableManager_ = active_ ? tableManager_ : table; }
    // Closes the table; nothing when closed.
    void CloseCursor(bool allowDiscard = true);

    // ---- remote sessions (cursor_remote.cpp) ----
    // The current key as last sent or received (record number alone in
    // record-number order; empty without a position).
    const std::uint8_t* RemoteCurrentKey() const { return currentKey_.data(); }
    std::uint32_t RemoteCurrentKeyLength() const { return currentKeyLength_; }
    // The visible record count and the logical record number of the last
    // reply.
    std::int32_t RemoteRecordCount() const { return remoteRecordCount_; }
    std::int32_t RemoteRecNo() const { return remoteRecNo_; }
    // Takes a reply's cursor state (ends, count, key, record number).
    void ApplyRemoteCursorState(const TKXDBRemoteCursorState& state);
    // Reads what an open reply carries after its error check: the table
    // description, the cursor state and the active index. Used by OpenCursor
    // and by callers that hold a reply with an opened table (replyPending).
    void ReadRemoteOpenReply(TKXDBRemoteClient& client);
    // Records per remote record block (at least 1).
    std::int32_t RemoteReadAhead() const { return remoteReadAhead_; }
    void SetRemoteReadAhead(std::int32_t n) { remoteReadAhead_ = n < 1 ? 1 : n; }
    void SetRemoteHandle(std::uint32_t handle) { remoteHandle_ = handle; }

    // Raises engine error code with text as the message item, the table
    // name and the database name; 0 raises nothing. Inside member functions
    // the engine's free function must be called as kxdb::RaiseError.
    void RaiseError(std::uint16_t code, const std::string& text = std::string()) const;
    // Error items naming this cursor's table (display name) and database.
    TKXDBErrorItems ErrorItems() const;
    // The session's progress step in percent.
    int GetProgressStep() const;

    // ---- change detection ----
    void SaveChangeCounters();
    // False for exclusive or lock-free cursors; else whether a header
    // counter differs from the saved one.
    bool TableChanged();
    void CheckTableChanged();
    void BeginAccess();
    // One read bracket of an operation: BeginAccess when made, EndRead when
    // it ends. End() ends it on the operation's normal way out, where a
    // failure to give the read lock back is raised; on every other way
    // (an error already in flight) the destructor ends it and never throws.
    class ReadBracket {
    public:
        explicit ReadBracket(TKXDBCursor& cursor, bool begin = true, bool end = true)
            : cursor_(cursor), open_(end) {
            if (begin) cursor_.BeginAccess();
        }
        ~ReadBracket() {
            if (!open_) return;
            try {
                cursor_.EndRead();
            } catch (...) {
                // The operation's own error is the one that counts.
            }
        }
        void End() {
            if (!open_) return;
            open_ = false;
            cursor_.EndRead();
        }
        ReadBracket(const ReadBracket&) = delete;
        ReadBracket& operator=(const ReadBracket&) = delete;

    private:
        TKXDBCursor& cursor_;
        bool open_;
    };
    void Resynchronize();
    void Refresh();
    std::uint32_t SavedDataChangeCount() const { return savedDataChangeCount_; }
    std::uint32_t SavedIndexChangeCount() const { return savedIndexChangeCount_; }
    std::uint32_t SavedBlobChangeCount() const { return savedBlobChangeCount_; }

    // ---- field descriptor copies ----
    // The cursor's copies of the table's descriptors, with the origin of
    // every field. The copies take the room of the session's spare
    // descriptors where there are some, and FreeFieldDescs gives them back
    // as spares (SetRecycleFieldDescs(false): every copy made anew and freed
    // at the close, as a test's comparison needs). onDemand: a field's copy
    // is made when it is first asked for (the flags of constraints, defaults
    // and auto-increment fields are known at once).
    void LoadFieldDescs(bool onDemand = false);
    void FreeFieldDescs();
    static void SetRecycleFieldDescs(bool on);
    static bool RecycleFieldDescs();
    // The cursor's copy of field n (1..CursorFieldCount), else null.
    TKXDBFieldDescriptor* CursorFieldDesc(std::int32_t n) const;
    // Field n (1..CursorFieldCount) to read its name and flags: the cursor's
    // copy where it is made, else the table's own descriptor, without
    // making the copy (which differs in its origin texts only); else null.
    const TKXDBFieldDescriptor* PeekFieldDesc(std::int32_t n) const;
    std::uint16_t CursorFieldCount() const { return cursorFieldCount_; }
    std::uint16_t RecordSize() const { return recordSize_; }
    bool HasConstraints() const { return hasConstraints_; }
    bool HasDefaults() const { return hasDefaults_; }
    bool HasComputedFields() const { return hasComputedFields_; }
    bool HasAutoIncField() const { return hasAutoIncField_; }

    // ---- text-index parameters ----
    void LoadTextIndexParams();
    TKXDBLocaleStringList& GetStopWords();
    TKXDBCharSet GetSpaceChars();
    TKXDBCharSet GetIncludeChars();
    // Replaces the stop words (cleared for null) and both sets; they are
    // written when the cursor closes.
    void SetTextIndexParams(const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                            const TKXDBCharSet& includeChars);
    void ReadTextIndexParams();
    void SaveTextIndexParams();

    // ---- storage access wrappers ----
    std::int32_t GetLastRecordID();
    void SetLastRecordID(std::int32_t n);
    std::int32_t NextRecordID();
    std::int32_t GetLastAutoInc();
    void SetLastAutoInc(std::int32_t n);
    static std::uint8_t GetRecordStatus(const std::uint8_t* record);
    static void SetRecordStatus(std::uint8_t* record, std::uint8_t status);
    static std::int32_t GetRecordNumber(const std::uint8_t* record);
    static void SetRecordNumber(std::uint8_t* record, std::int32_t n);
    static std::int32_t GetRecordID(const std::uint8_t* record);
    static void SetRecordID(std::uint8_t* record, std::int32_t id);
    static void GetRecordHash(const std::uint8_t* record, std::uint8_t out[16]);
    static void SetRecordHash(std::uint8_t* record, const std::uint8_t hash[16]);
    std::int32_t NextBlobStamp();
    // Stamp 5 bytes after the start of a BLOB field (cursor field, or table
    // field when tableField).
    std::int32_t GetBlobStamp(std::int32_t fieldNo, const std::uint8_t* record, bool tableField);
    void SetBlobStamp(std::int32_t fieldNo, std::uint8_t* record, bool tableField, std::int32_t stamp);
    std::int32_t GetNextFreeRecord();
    void SetNextFreeRecord(std::int32_t n);
    // Takes the head of the free record chain as a pinned record buffer; false
    // when the table changed and the caller must restart.
    bool TakeFreeRecord(TKXDBRecord*& record);
    // Marks the pinned record deleted and pushes it on the free chain.
    void FreeRecord(TKXDBRecord* record);
    // Pinned record from the data cache; false: restart. A live record gets
    // its number stamped; the buffer is sized to RecordSize.
    bool GetRecordBuffer(std::int32_t n, TKXDBReadDirection direction, bool stamp, TKXDBRecord*& record,
                         bool readAhead = true);
    // Copies record n into record (RecordSize bytes) and releases the cache
    // buffer; a restart is tried once more. False when both fetches asked
    // for a restart. Outside a read bracket the read lock that a fetch took
    // goes back before it returns (as with ReleaseRecordBuffer).
    bool ReadRecordCopy(std::int32_t n, TKXDBReadDirection direction, bool stamp, std::uint8_t* record,
                        bool readAhead = true);
    void ReleaseRecordBuffer(TKXDBRecord* record);
    // Reads records by ascending number for a scan: from the data file in
    // chunks of up to kScanChunkBytes, around the data cache (a record the
    // cache holds is taken from there: it may carry changes not yet
    // written). With candidates, a chunk ends after the last candidate
    // before a long gap. Read gives false when a record cannot be had this
    // way; the caller then reads it through the cache.
    class TScanReader;
    static constexpr std::uint32_t kScanChunkBytes = 256 * 1024;
    // Records a scan accepted, kept for the reads that follow it (the key
    // list, navigation) while the table is unchanged. TakeKeptRecord gives
    // false when record n is not kept or the kept records are stale.
    void KeepScannedRecord(std::uint32_t n, const std::uint8_t* record);
    bool TakeKeptRecord(std::uint32_t n, std::uint8_t* record);
    // Record n of a table open exclusively whose data lie in memory (a
    // statement's result), copied straight from the data file when the
    // cache holds no copy of it; false for a deleted record, a record only
    // the cache holds, or any other table.
    // A step of a walk in index order (direction given) reads the
    // physically consecutive records of the keys ahead on the current leaf
    // with it, and takes them from that run while the data file's content
    // is unchanged.
    bool ReadMemoryRecord(std::uint32_t n, std::uint8_t* record, TKXDBReadDirection direction = rdNone);
    // Whether ReadMemoryRecord reads (on unless switched off: tests compare
    // it with the reads of kept runs and through the cache).
    static void SetMemoryRecordReads(bool on);
    static bool MemoryRecordReads();
    // Forgets the kept records; the room for the next ones stays, within a
    // bound, unless release (the cursor closes).
    void DropKeptRecords(bool release = false);
    // The kept records become those of the table's current change counters
    // (stale ones are dropped first).
    void KeepAtCurrentCounters();
    std::size_t KeptRecordCount() const {
        return keptRecords_.Index.size() + keptRecords_.Runs[0].Numbers.size() + keptRecords_.Runs[1].Numbers.size();
    }
    // The index navigator's key run: the records of the run (ascending, none
    // cached) are read straight from the data file, those that lie close
    // together in one read, and kept for the steps over them in place of the
    // run before last; records is left with the ones still to be read
    // through the cache.
    void ReadKeyRunTogether(std::vector<std::uint32_t>& records);
    // Whether ReadKeyRunTogether reads the records of this walk's key runs
    // (else the cache fetches them, and a run is as long as its share).
    bool KeyRunReadsTogether();
    // Whether a walk in index order without a filter reads its key runs
    // together too (on unless switched off: tests compare it with the read
    // of one record after the other through the cache).
    static void SetIndexRunReadsTogether(bool on);
    static bool IndexRunReadsTogether();
    // Whether the key runs of a table open exclusively (a statement's
    // result) are read together and kept too, valid while the data file's
    // content is unchanged (on unless switched off: tests compare it with
    // the reads through the cache).
    static void SetExclusiveKeptRecords(bool on);
    static bool ExclusiveKeptRecords();
    // Whether the keys of index slot, taken in key order, refer to their
    // records in rising record numbers: a walk in record-number order over
    // any set of visible records then gives them in the order of a walk
    // along that index. Found by one walk over the index's keys, kept
    // beside the table at its change counters and taken from there while
    // they stand. Always false while switched off (tests take the index
    // walk then). mayWalk false: only a kept answer counts (no walk over
    // the keys, for a walk that would not pass them all).
    bool IndexKeysInRecordOrder(std::uint8_t index, bool mayWalk = true);
    // The filtered walk moves along the sorted key list of its few visible
    // records instead of the index's keys.
    bool WalksKeyList() const { return !keyList_.empty(); }
    // SwitchIndex for a filtered walk without a range: the visible records
    // are the filters' sets alone, the same in every order, and are kept
    // instead of being built again (unless the table changed). Otherwise
    // as SwitchIndex.
    void SwitchWalkKeepingSets(std::uint8_t index);
    static void SetKeyOrderRecordWalks(bool on);
    static bool KeyOrderRecordWalks();
    // Whether a move along the key list onto the entry the cursor already
    // stands on (the index and the table unchanged since it got there)
    // keeps its place instead of searching the index for the key again (on
    // unless switched off: tests compare both).
    static void SetKeyListSeatKeptByDefault(bool on);
    static bool KeyListSeatKeptByDefault();
    // Whether a record's change builds the keys of an index only when one
    // of the index's key fields changed (on unless switched off: tests
    // compare it with building every index's old and new key).
    static void SetKeysOfChangedFieldsOnly(bool on);
    static bool KeysOfChangedFieldsOnly();
    // The first length bytes of every key of index slot (not the text
    // index), in key order, one after the other into prefixes: the index's
    // leaves are read, no record. Walks that another session's change
    // restarts begin again. The active index and the position stay as they
    // were. False for a remote cursor or an index without keys of that
    // length (prefixes then stays empty).
    bool ReadIndexKeyPrefixes(std::uint8_t slot, std::uint32_t length, std::vector<std::uint8_t>& prefixes);
    // The live records whose keys in the active index equal key in its
    // first length bytes, in key order: appended to rows (RecordSize bytes
    // each) with their offsets in rows. One descent to the first equal key
    // and a walk over the equal keys of its leaves; no record past them is
    // read, and the position stays. False, and nothing appended, where this
    // read cannot serve: a remote cursor, the record-number order or the
    // text index, an active filter or range (the caller then walks the keys
    // by Find and GetNextRecord).
    bool ReadEqualKeyRecords(const std::uint8_t* key, std::uint32_t length, std::vector<std::uint8_t>& rows,
                             std::vector<std::uint32_t>& offsets);
    // The write paths work on one index after the other through these: the
    // key layout of the index (prepared once per selection: fields, key
    // sizes, type information, collation) becomes the cursor's, without the
    // change of navigation state a switch of the active index brings. The
    // end of the write puts back the active index as SetActiveIndex would.
    void SelectKeyIndex(std::uint8_t index);
    void EndKeyIndexSelection(std::uint8_t index);
    std::int32_t GetNextFreeBlock();
    void SetNextFreeBlock(std::int32_t n);
    bool GetBlockBuffer(std::int32_t n, TKXDBReadDirection direction, TKXDBBlock*& block,
                        std::int32_t readAhead = 1);
    void ReleaseBlockBuffer(TKXDBBlock* block);
    std::int32_t GetBlobBlockSize();
    std::int32_t GetBlobBlockDataSize();
    std::int32_t CalcBlobBlocks(std::int64_t length, std::int64_t offset);
    std::int32_t GetIndexPageSize();
    std::int32_t GetIndexPageDataSize();
    std::uint32_t GetLocaleID();
    std::uint16_t GetUserMajorVersion();
    std::uint16_t GetUserMinorVersion();
    std::string GetVersionText();
    bool InTransaction() const;

    // ---- callbacks ----
    TKXDBStatusProgressEvent OnStatusProgress;
    TKXDBLogEvent OnLog;
    TKXDBProgressEvent OnProgress;
    TKXDBDataLostEvent OnDataLost;
    void DoStatusProgress(const std::string& message, int percent);
    void DoLog(const std::string& message);
    void DoProgress(int percent);
    void DoDataLost(int cause, const std::string& context, bool& continueOperation, bool& stopAsking);

    // ---- state read by other areas and by tests ----
    std::int32_t LocaleId() const { return localeId_; }
    const TKXDBSortTable* SortTable() const { return sortTable_; }
    std::uint8_t ActiveIndex() const { return activeIndex_; }
    const std::string& IndexName() const { return indexName_; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    std::int32_t Position() const { return position_; }
    std::int32_t RecordNumber() const { return recordNumber_; }
    std::int32_t PageSlot() const { return pageSlot_; }
    std::int32_t RangeStart() const { return rangeStart_; }
    std::int32_t RangeEnd() const { return rangeEnd_; }
    bool RangeActive() const { return rangeActive_; }
    bool UseRecordSets() const { return useRecordSets_; }
    std::int32_t FilteredCount() const { return filteredCount_; }
    // The current record's buffer is made at the open, the others at their
    // first use (null while the cursor is closed).
    TKXDBRecord* RecordBuffer(int which) const {
        std::unique_ptr<TKXDBRecord>& buffer = recordBuffers_[static_cast<std::size_t>(which)];
        if (!buffer) MakeRecordBuffer(buffer);
        return buffer.get();
    }
    TKXDBPage* PageBuffer() const { return pageBuffer_.get(); }
    TKXDBSparseBitmap& VisibleRecords() { return visibleRecords_; }
    TKXDBSparseBitmap& RangeRecords() { return rangeRecords_; }

    // ========================================================================
    // Reading records (cursor_read.cpp)
    // ========================================================================

    // Fills RecordSize bytes with zeros.
    void ClearRecord(std::uint8_t* buffer);
    // Cleared buffer with the table's field defaults.
    void InitRecord(std::uint8_t* buffer);
    // 0, KXDB_BOF, KXDB_EOF or KXDB_NOCURRREC; with lock, starts an edit
    // under the session's lock protocol (raises KXDB_KEYORRECDELETED).
    std::uint16_t GetCurRecord(std::uint8_t* buffer, bool lock);
    std::uint16_t CloneCurRecord(std::uint8_t* buffer);
    std::uint16_t GetNextRecord(std::uint8_t* buffer);
    std::uint16_t GetPriorRecord(std::uint8_t* buffer);
    // The cursor's current record buffer itself (read only).
    const TKXDBRecord* GetCurrentRecord() const { return RecordBuffer(KXDB_CURRENT_RECORD); }
    // Onto the record the other cursor stands on (same table);
    // KXDB_RECNOTFOUND when it is not found.
    void SetToCursor(TKXDBCursor& other);
    std::uint16_t GetTableRecordSize();
    std::uint16_t GetTableFieldCount();
    std::uint16_t GetBlobFieldCount();
    std::uint32_t GetRecordSlotCount();
    std::uint32_t GetIndexPageCount();
    std::uint32_t GetBlobBlockCount();
    std::string GetDescription();
    double GetLastUpdated();
    bool IsEncrypted();
    std::string GetPassword();

    // Field values of a record buffer for the expression evaluator: the
    // cursor's fields by number, -1 RecordID and -2 RecordHash.
    bool ReadFieldValue(const void* row, std::int16_t fieldNo, const std::uint8_t*& data, std::int32_t& size,
                        bool& isNull) override;

    // ========================================================================
    // Positioning (cursor_position.cpp): first, last, n-th record and moves
    // by n among the visible records, in index order (within the range and,
    // with record sets, the visible records) and in record-number order
    // (index 255, the set bits of VisibleRecords; deleted record slots are
    // never visible there). Bof and Eof tell the ends: both true means no
    // record is visible. Table read brackets and record locks follow.
    // ========================================================================

    void RecalcRangeAndFilters();
    // No visible record: positions 0, Bof and Eof true, page buffer cleared.
    void SetEmpty();
    // Onto the first visible record with Bof true (read bracket inside).
    // A query's result cursor that stands where its last SetToBegin left
    // it, with nothing moved or changed since, stays as it is.
    void SetToBegin();
    // Whether SetToBegin keeps such a start (on unless switched off: tests
    // compare it with standing the cursor there again).
    static void SetBeginKeptByDefault(bool on);
    static bool BeginKeptByDefault();
    // Leaves the cursor's start to its next read bracket, as an open
    // without PositionAtOpen does: a caller that changes the filters and
    // then walks from the start spares the repositioning after each
    // change (a waiting cursor keeps waiting through filter changes). A
    // local open cursor only; a remote one is left as it is.
    void StandAtStartLater();
    // Whether StandAtStartLater waits (on unless switched off: tests
    // compare it with repositioning after each filter change).
    static void SetStartLaterByDefault(bool on);
    static bool StartLaterByDefault();
    // A condition that at most one record can meet: an equality of a
    // column with a constant that a unique index over that column alone
    // answers, alone or as an operand of the condition's AND chain. The one
    // key is searched, its record read and tested with the whole condition
    // as a filter of this cursor would test it. Found: the record is in
    // record (RecordSize bytes); None: no record meets the condition;
    // NotAnswered: no such equality, or a cursor whose filters, range or
    // computed fields a filter would have to join (the caller adds a
    // filter instead). A local open cursor only; its position is left as
    // it is.
    enum class OneKeyLookup { NotAnswered, None, Found };
    OneKeyLookup LookUpOneKey(TKXDBExprToken* condition, std::uint8_t* record);
    // Whether LookUpOneKey answers (on unless switched off: tests compare
    // it with the filter's record set).
    static void SetDirectKeyLookupByDefault(bool on);
    static bool DirectKeyLookupByDefault();
    // Onto the last visible record with Eof true (read bracket inside).
    void SetToEnd();
    // Onto the logical record number n (1-based ordinal within the range);
    // true when GetRecNo is n afterwards. Below 1: at the beginning (false);
    // above the last: at the end (false).
    bool SetToRecNo(std::int32_t n);
    // Onto the first or last visible record without reading it.
    void MoveToFirst();
    void MoveToLast();
    // n visible records forward (n > 0) or back (n < 0); an end reached
    // stops on the first or last visible record with Bof or Eof.
    void MoveBy(std::int32_t n);
    // Finds the current record again after a change of range, filters,
    // index or table: the same record, else the next one (next key in index
    // order, next live slot in record-number order).
    void Reposition();
    // Record-number order only (else KXDB_OUTOFRANGE): onto physical record
    // n (clamped to 1..slot count) or the nearest visible one.
    void SetToRecordNumber(std::int32_t n);
    // Copies the record at the position into the current record buffer
    // (cleared with record number 0 when there is none).
    void ReadCurrentRecord(TKXDBReadDirection direction);
    // Reads record n (1..slot count) into the current record buffer in
    // record-number order; any other n clears the buffer.
    void ReadRecordByNumber(std::int32_t n);
    // Moves off records that fail the record test (in record-number order:
    // deleted slots), forward first unless direction is rdBackward.
    void SkipToVisible(TKXDBReadDirection direction);
    // How many records the data cache should read at once from the current
    // one in the direction (at most count, at least MinReadAhead).
    std::int32_t GetReadAheadCount(std::int32_t count, TKXDBReadDirection direction) override;
    // Hands a verify or repair log line to OnLog.
    void LogMessage(const std::string& message) override;
    std::int32_t ReadAheadCalls() const { return readAheadCalls_; }
    std::int32_t ReadAheadTotal() const { return readAheadTotal_; }
    // The physical record number at the position (0 when none).
    std::int32_t GetCurrentRecordNumber() const;
    // Counts one more try of an index walk that a page fetch asked to
    // restart; a walk that keeps restarting although nothing changes any
    // more meets a damaged index and raises KXDB_INDEXCORRUPT.
    void CountIndexRestart(int& restarts) const;
    // Live records of the table (the visible ones in record-number order).
    std::int32_t GetRecordCount();

    // ========================================================================
    // Record and table locks, flushing and semaphores (cursor_locks.cpp).
    // None of these locks anything or resynchronises for an exclusive or
    // lock-free cursor. Lock failures are the table locks' engine errors
    // (KXDB_READLOCK, KXDB_WRITELOCK, KXDB_RECLOCKFAILED, KXDB_LOCKED,
    // KXDB_UNLOCKFAILED); the cursor keeps its state.
    // ========================================================================

    // Read bracket of one read operation: the outermost BeginRead takes the
    // table's read lock and resynchronises when the table changed (or an
    // active callback filter must be rebuilt); nested brackets only count.
    // The read lock goes back with the outermost EndRead, also when the data
    // cache took it lazily inside the bracket (see BeginAccess).
    void BeginRead();
    void EndRead();
    // Ends a read made outside any bracket: gives back the read lock the
    // data cache may have taken for it (nothing inside a bracket).
    void EndUnbracketedRead();
    // Depth of the open read brackets (BeginRead and BeginAccess).
    int ReadDepth() const { return readDepth_; }
    // Keeps the table's read lock from one read operation to the next: the
    // first read that needs it takes it (with the check for others'
    // changes), and it stays until EndKeptReads, the cursor's close, or a
    // wait of this thread for any lock (which gives every kept read back
    // first). For a statement's run of look-ups into one table; nothing for
    // tables that take no read locks.
    void KeepReads();
    void EndKeptReads();
    bool ReadsKept() const { return readsKept_; }
    // The table's read lock without resynchronising; true when the table
    // turned out changed (the caches were then refreshed).
    bool ReadLock();
    // Write bracket of one append, modify or delete: the table's write lock
    // (outside a transaction with the transaction byte); resynchronises when
    // the table changed.
    void BeginWrite();
    void EndWrite();
    // Record lock on physical record n (0: the current record), the
    // record-lock hook (unless NoTriggers), then a resynchronisation when the
    // table changed. A hook's exception passes on with the lock held.
    void LockRecord(std::int32_t n);
    // The same for record n appended behind the last slot: inside a
    // transaction the lock is taken within a run of records locked in one
    // call (TKXDBTableLocks).
    void LockAppendedRecord(std::int32_t n);
    // The local part of both: the lock, the hook and the resynchronisation.
    void TakeRecordLock(std::int32_t n, bool atEnd);
    // Releases the record lock (deferred to the end of an open transaction)
    // and calls the record-unlock hook. remoteOnly matters to remote
    // sessions only.
    void UnlockRecord(std::int32_t n, bool remoteOnly = false);
    // The table lock (KXDB_LOCKED while another session holds the table or
    // one of its records, or this cursor's table holds record locks).
    void LockTable();
    void UnlockTable();
    // Semaphores 1..SemaphoreCount of the table: false (never an error) when
    // not obtained, not held, or the number is out of range.
    bool LockSemaphore(std::int32_t n);
    bool UnlockSemaphore(std::int32_t n);
    // Writes the table's changed buffers and headers (force: also when the
    // cursor has the table exclusively; trim: trim the caches afterwards;
    // data, index, blob: these headers count a change). Exclusive and not
    // forced: only the header counters of the flagged files advance in
    // memory. The cursor then saves its change counters.
    void FlushBuffers(bool force, bool trim, bool data, bool index, bool blob);
    // Asks the operating system to write the table's files through.
    void FlushOSBuffers();
    // Data + index + BLOB file size in bytes; 0 while closed.
    std::int64_t TableSize();
    // A filter of the cursor is an active callback filter (its record set
    // is rebuilt on every read bracket).
    bool HasActiveCallbackFilter() const;

    // ========================================================================
    // Key ranges (cursor_ranges.cpp). A range limits the cursor to the keys
    // of the active index between RangeStartKey and RangeEndKey, both
    // inclusive. RecalcRangeAndFilters (declared above) is defined there too.
    // ========================================================================

    // Sets both bounds from built keys (keysBuilt) or record buffers and
    // repositions. A field count of 0 means all key fields; a bound for fewer
    // fields (or of a non-unique index) is completed with the lowest (start)
    // or highest (end) key bytes. A null bound leaves that side open.
    // Reversed bounds give an empty range, not an error.
    void SetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount, const std::uint8_t* end,
                  std::uint8_t endFieldCount);
    // Removes the range and repositions (the cursor stays on its record).
    void ResetRange();
    // Zero bounds, RangeStart 1, RangeEnd the record count, no range
    // (used whenever the active index changes).
    void ClearRange();
    // RangeStart and RangeEnd from the bounds (ordinals in the index).
    void CalcRangeBounds();
    // After a record write or delete by this cursor: the bounds again, and
    // the record's visibility while the cursor navigates by record sets.
    void RangeAfterWrite(std::int32_t recordNo, const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
    void RangeAfterDelete(std::int32_t recordNo, const std::uint8_t* record);
    // The bound is zero-filled and the first KeySize bytes of key copied in.
    void StoreRangeStart(const std::uint8_t* key);
    void StoreRangeEnd(const std::uint8_t* key);
    const TKXDBKeyBuffer& RangeStartKey() const {
        SettleRangeKeys();
        return rangeStartKey_;
    }
    const TKXDBKeyBuffer& RangeEndKey() const {
        SettleRangeKeys();
        return rangeEndKey_;
    }

private:
    // Range area helpers (cursor_ranges.cpp).
    void BuildRangeBound(bool keysBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool high,
                         std::uint8_t* key);
    bool RangeOrdinal(const std::uint8_t* bound, bool endBound, std::int32_t& ordinal, bool& restart);
    void UpdateVisibleRecord(std::int32_t recordNo, bool visible);

public:
    // ========================================================================
    // Index tree operations (cursor_tree.cpp). The tree logic is
    // TKXDBIndexTree; these bind it to the active index, the cursor's key
    // comparison and its key-path stack. Callers switch ActiveIndex to the
    // index they maintain and hold the table's write lock for every change.
    // ========================================================================

    // The tree of the active index (key comparison CompareKeys, key path
    // PathLevel / PathParents / PathSlots).
    TKXDBIndexTree IndexTree();
    // Page access of the active index (false: restart).
    bool GetIndexPage(std::int32_t n, TKXDBPage*& page);
    bool GetParamPage(std::int32_t n, TKXDBPage*& page);
    void ReleasePage(TKXDBPage* page);
    bool FetchRootPage(TKXDBPage*& page, bool& restart);
    std::int32_t GetIndexRootPage();
    void SetIndexRootPage(std::int32_t page);
    void AllocIndexPage(TKXDBPage*& page);
    void AllocParamPage(TKXDBPage*& page);
    void FreeIndexPage(TKXDBPage* page);
    // The detached PageBuffer, laid out for the active index.
    void NewPageBuffer();
    void FreePageBuffer();
    // Key-path stack; popping stops at level 1.
    std::int32_t GetPathSlot() const { return pathSlots_[pathLevel_]; }
    void SetPathSlot(std::int32_t slot) { pathSlots_[pathLevel_] = slot; }
    std::int32_t GetPathParent() const { return pathParents_[pathLevel_]; }
    void SetPathParent(std::int32_t page) { pathParents_[pathLevel_] = page; }
    void PushPathLevel();
    void PopPathLevel();
    void ClearPath();
    std::uint8_t PathLevel() const { return pathLevel_; }
    // Inserts a leaf entry (key of KeySize bytes, physical record number).
    void InsertKey(const std::uint8_t* key, std::uint32_t recordNo);
    // Removes exactly this key; KXDB_INDEXCORRUPT when it is not there.
    void DeleteKey(const std::uint8_t* key);
    // Removes the old key (KXDB_INDEXCORRUPT when missing), inserts the new.
    void ChangeKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::uint32_t recordNo);
    // The unique flag of that index's descriptor.
    bool IsIndexUnique(std::uint8_t index);
    // Frees the page and every page below it.
    void FreeIndexTree(std::int32_t page);
    // Sets the bits of the records of the keys from the leaf position up to
    // the bound (filter optimisation); restart when a fetch asked for one.
    void CollectRecordsUpTo(TKXDBPage* page, TKXDBSparseBitmap& bitmap, bool& restart, std::uint32_t slot,
                            const std::uint8_t* bound);
    // Verification walks of repair.
    bool CheckIndexEntry(const std::uint8_t* key, std::uint32_t recordNo);
    bool CheckIndexPage(std::int32_t page, const std::uint8_t* firstKey, std::uint32_t count);

    // ========================================================================
    // Keys, Find and Locate (cursor_keys.cpp)
    // ========================================================================

    // ---- key layout of the active index ----
    // Copies the active index's layout from its descriptor; record-number
    // order (and a closed cursor) gives an empty layout.
    void LoadKeyLayout();
    // Stores a new or changed index descriptor through the table manager and
    // reloads the layout when slot is the active index.
    void SetIndexDesc(int slot, const TKXDBIndexDescriptor& desc);
    void UpdateIndexDescFields(int slot, const TKXDBIndexDescriptor& desc);
    std::uint16_t KeySize() const { return keySize_; }
    std::uint8_t KeyFieldCount() const { return keyFieldCount_; }
    // Table field number of key field i (0-based); 0xFFFF RecordID, 0xFFFE
    // RecordHash.
    std::uint16_t KeyFieldNumber(int i) const { return keyFields_[static_cast<std::size_t>(i)]; }
    std::uint8_t KeyCompression() const { return keyCompression_; }
    bool KeyDescending() const { return keyDescending_; }
    bool KeyUnique() const { return keyUnique_; }
    bool KeyCaseInsensitive() const { return keyCaseInsensitive_; }
    bool KeyNoStatistics() const { return noKeyStatistics_; }
    // Key field i (0-based) sorts descending: its own flag or the index's
    // descending option.
    bool IsKeyFieldDescending(int i) const;

    // ---- building, comparing and padding keys ----
    // The active index's key of a record buffer (KeySize bytes).
    void BuildKey(const std::uint8_t* record, std::uint8_t* key);
    // -1, 0 or 1 for a below, equal to or above b within length bytes.
    int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const;
    // Whether CompareKeys compares the active index's keys as one run of bytes.
    bool KeysCompareBytewise() const { return keyBytewise_ && activeIndex_ != kTextIndexSlot; }
    // Completes a key from byte k on with the lowest or highest values.
    void FillKeyLow(std::uint8_t* key, std::uint32_t k) const { FillKeyBound(key, k, false); }
    void FillKeyHigh(std::uint8_t* key, std::uint32_t k) const { FillKeyBound(key, k, true); }
    void FillKeyBound(std::uint8_t* key, std::uint32_t k, bool high) const;
    // Bytes of the first fieldCount key fields (presence byte and key bytes
    // each), plus partialLength + 1 when partialLength is not 0.
    std::uint32_t PartialKeyLength(std::uint32_t fieldCount, std::uint16_t partialLength) const;

    // ---- searches ----
    // Positions on the key in the active index within range and filters;
    // true when an equal key was found.
    bool GotoKey(const std::uint8_t* key, bool nearest, bool restoreEnds);
    bool Find(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool nearest,
              std::uint16_t partialLength, std::uint8_t* outRecord);
    bool FindRecord(const std::uint8_t* record, std::uint8_t* outRecord);
    bool FindNearestKey(const std::uint8_t* record, std::uint8_t fieldCount);
    // An entry with exactly this key (KeySize bytes) is in the active index.
    bool KeyExists(const std::uint8_t* key);
    // The key of the current record equals key within length bytes.
    bool CompareCurrentKey(const std::uint8_t* key, std::uint32_t length);
    // The first record whose listed fields equal those of searchRecord.
    bool Locate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, const std::uint8_t* searchRecord,
                bool caseInsensitive, std::uint16_t partialLength, std::uint8_t* outRecord);
    bool FindIndexForFields(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, bool caseInsensitive,
                            bool matchOptions, std::uint8_t& index);
    bool IndexMatchesFields(const TKXDBIndexDescriptor& wanted, const TKXDBIndexDescriptor& index,
                            bool matchOptions, bool allowLonger);
    // The primary or a secondary index has this name (case-insensitive).
    bool IndexNameExists(const std::string& name);

    // ========================================================================
    // BLOB access (cursor_blobs.cpp). A BLOB field's data in a record is the
    // NULL byte, a 32-bit reference and a 32-bit stamp. The reference is the
    // first block of the stored chain (0: none); while a handle of this
    // cursor is open on the field it is the negated handle number instead.
    // tableField chooses the field numbering: the table's field numbers and
    // descriptors, or the cursor's.
    // ========================================================================

    // Opens (or shares) the handle of the field and loads the content; mode
    // is KXDB_BLOB_OPEN_READ, _WRITE or _TRIGGER_COPY. size receives the
    // content size. A stale stamp re-reads the record from the table once.
    // A failed open leaves no handle and the record's reference unchanged.
    void OpenBlob(std::int32_t fieldNo, std::uint8_t* record, std::uint8_t mode, bool tableField, bool temporary,
                  std::uint32_t& size, bool dataPresent = false);
    // Drops one open of the handle; the last one frees it (unsaved changes
    // are dropped) and gives the field its first block back.
    void FreeBlob(std::int32_t fieldNo, std::uint8_t* record, bool tableField, bool serverFlag = false);
    // Copies up to count bytes from offset; countRead receives the bytes
    // copied (0 at or behind the end).
    void GetBlob(std::int32_t fieldNo, const std::uint8_t* record, std::uint32_t offset, void* buffer,
                 std::uint32_t count, std::uint32_t& countRead, bool tableField);
    // Write-mode handles only (others ignore it): puts count bytes at offset,
    // growing the content as needed; the field's NULL byte follows.
    void PutBlob(std::int32_t fieldNo, std::uint8_t* record, std::uint32_t offset, const void* data,
                 std::uint32_t count, bool tableField);
    // Write-mode handles only: cuts or zero-extends the content.
    void TruncateBlob(std::int32_t fieldNo, std::uint8_t* record, std::uint32_t newSize, bool tableField);
    void GetBlobSize(std::int32_t fieldNo, const std::uint8_t* record, std::uint32_t& size, bool tableField);
    // The open handle of that number; KXDB_INVALIDBLOBHANDLE when none.
    TKXDBBlobBuffer* GetBlobHandle(std::uint32_t handle) const;
    // Frees every handle (all) or every temporary one.
    void FreeAllBlobs(bool all, bool noRequest = false);
    // Cancel of an edit: frees the handles of the record's BLOB fields that
    // are unmodified or temporary.
    void CancelBlobs(std::uint8_t* record);
    // Every table BLOB field opened for writing (temporary) and emptied.
    void EmptyBlobs(std::uint8_t* record);
    // Trigger copies of every BLOB field, and their release after the write.
    void OpenRecordBlobs(std::uint8_t* record, bool tableField);
    void CloseRecordBlobs(std::uint8_t* record, bool tableField);
    // Before a record is written: every open handle except trigger copies
    // puts its first block into the record's field; with adopt, a handle
    // without blocks takes the field's reference instead.
    void SyncBlobHandles(std::uint8_t* record, bool adopt, bool tableField);
    // Every modified handle except trigger copies gets the table's next BLOB
    // stamp, also stored as the field's stamp in the record.
    void RenewBlobStamps(std::uint8_t* record, bool tableField);
    // Writes every modified handle except trigger copies (all must belong to
    // one record, else KXDB_MEMOCORRUPT); true when any was written. The
    // caller holds the table's write lock.
    bool WriteBlobs();
    // Each BLOB field of target takes source's reference and stamp.
    void CopyBlobReferences(const std::uint8_t* source, std::uint8_t* target, bool tableField);
    // The smaller of requested and the last BLOB read-ahead count.
    std::int32_t GetBlobReadAheadCount(std::int32_t requested) const;

private:
    // BLOB area helpers (cursor_blobs.cpp).
    const TKXDBFieldDescriptor* BlobFieldDesc(std::int32_t fieldNo, bool tableField) const;
    // The open handle the field refers to; KXDB_INVALIDBLOBHANDLE when none.
    TKXDBBlobBuffer* FieldBlobHandle(const TKXDBFieldDescriptor& desc, const std::uint8_t* record) const;
    // Loads the content; a stale stamp re-reads the record once.
    void LoadBlobContent(TKXDBBlobBuffer& handle, const TKXDBFieldDescriptor& desc, std::uint8_t* record);
    // Unregisters and frees the handle.
    void ReleaseBlobHandle(TKXDBBlobBuffer* handle);
    bool IsTextIndexField(const TKXDBFieldDescriptor& desc) const;

public:
    // ========================================================================
    // Filters and record sets (cursor_filters.cpp). A filter is an expression
    // or a callback; each active filter owns a record set, and the cursor
    // navigates by the combination of those sets with its range's set
    // (VisibleRecords). Filters are numbered by handles of FilterHandles.
    // ========================================================================

    // Adds an inactive filter and returns its handle: with text, the text is
    // parsed, type-checked against the table's fields and prepared; with a
    // tree, the tree is used as it is (owned when ownsTree); with neither, a
    // callback must be given. 9482 at the 65th filter, 10051 for a bad
    // expression or a filter with neither expression nor callback.
    std::uint32_t AddFilter(const std::string& text, TKXDBExprToken* tree, bool ownsTree, void* callbackData,
                            TKXDBFilterCallback callback, bool late, bool estimateCosts, bool caseInsensitive,
                            bool noPartialCompare);
    // 10050 when no filter of the cursor has that handle.
    TKXDBFilter* GetFilter(std::uint32_t handle) const;
    // handle 0: every filter.
    void ActivateFilter(std::uint32_t handle);
    void DeactivateFilter(std::uint32_t handle);
    void DropFilter(std::uint32_t handle, bool noRequest = false);
    // Gives every callback filter of the cursor this handler and data.
    void SetCallbackFilterHandlers(const TKXDBFilterCallback& handler, void* data);
    // Re-evaluates the constants of the filter's tree that carry a source
    // expression (values of other tables) with reader; rebuilds the filter's
    // record set when one changed or force is set.
    void UpdateFilterValues(std::uint32_t handle, bool flag, bool force, TKXDBLocaleID locale,
                            const TKXDBExprColumnReader& reader, void* data);
    // Recomputes UseRecordSets: any active filter, or record-number order.
    void UpdateFilterState();
    // The filters in list order (non-late ones first).
    std::size_t FilterCount() const { return static_cast<std::size_t>(filters_.Count()); }
    TKXDBFilter* FilterAt(std::size_t i) const;
    // Seconds the last activation took (0 when the tick counter wrapped).
    double FilterActivationTime() const { return filterActivationTime_; }
    // The key list of the visible records (small results only).
    const std::vector<TKXDBKeyListEntry>& KeyList() const { return keyList_; }
    std::uint8_t KeyListIndex() const { return keyListIndex_; }

    // ---- for positioning, ranges and writing ----
    // Builds the record set of every active filter in list order (only while
    // navigating by record sets), or of one filter.
    void BuildAllRecordSets();
    void BuildFilterRecordSet(TKXDBFilter& filter);
    // VisibleRecords and FilteredCount from the range set and the active
    // filters' sets.
    void CombineRecordSets();
    // The key list of the visible records when they are few enough.
    void BuildKeyList();
    // The record test when the cursor lands on physical record n whose
    // buffer is record: range and every active filter (their bits follow
    // the result).
    bool RecordPassesFilters(std::int32_t recordNo, const std::uint8_t* record);
    // After this cursor's own append or modify (oldRecord: the edit copy,
    // null for an append) and delete of record n.
    void FiltersAfterWrite(std::int32_t recordNo, const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
    void FiltersAfterDelete(std::int32_t recordNo, const std::uint8_t* record);
    // Drops the cached node sets of every expression filter (resynchronise,
    // full rebuild, own writes).
    void DropCachedNodeSets();
    // Column values of filter expressions: fills column from the record.
    void FilterColumnValue(const void* record, TKXDBExprToken& column);
    // The record set of a tree node, restricted to start when given.
    void EvaluateNodeRecordSet(TKXDBFilter& filter, TKXDBExprToken& node, const TKXDBSparseBitmap* start);
    // The record scan of callbacks and unoptimised nodes: clears from set
    // (which holds the candidates) every record that fails.
    void ScanRecordSet(TKXDBFilter& filter, TKXDBExprToken* node, TKXDBSparseBitmap& set);
    // A filter of the cursor is active.
    bool HasActiveFilter() const;

private:
    // Filter helpers (cursor_filters.cpp).
    // Builds one filter's set; rangeReady: RangeRecords is already current.
    void BuildFilterSet(TKXDBFilter& filter, bool rangeReady);
    // RangeRecords: the records whose key of the active index lies within
    // the range.
    void ComputeRangeRecords();
    // Every live record slot (deleted slots left out).
    void FillLiveRecords(TKXDBSparseBitmap& set);
    // Every record set of the cursor sized to the table's record slots.
    void SizeFilterSets();
    // Accepts the record: the callback, or node (the filter's tree when
    // null) evaluated for it.
    bool FilterAccepts(TKXDBFilter& filter, TKXDBExprToken* node, std::int32_t recordNo,
                       const std::uint8_t* record);
    // The record's key of the active index lies within the range.
    bool RecordKeyInRange(const std::uint8_t* record);
    // Re-tests a live record against the range and the active filters,
    // setting or clearing its bits; true when it passes all of them. With
    // trustKeys a filter whose set its index's keys gave, the table
    // unchanged since, answers by its bit instead.
    bool RetestRecord(std::int32_t recordNo, const std::uint8_t* record, bool stopAtFailure,
                      bool trustKeys = false);
    // The filter's set came from index keys alone and the table has not
    // changed since it was built.
    bool KeySetStillHolds(const TKXDBFilter& filter);
    // Rebuilds the active late filters that are not fully optimised (their
    // sets depend on the filters before them).
    void RebuildLateFilters();
    // Positioning met a record that failed the record test: recount and
    // take its entry out of the key list.
    void FilterRecordFailed(bool forward);
    void RemoveKeyListEntry(const std::uint8_t* record);
    void InsertKeyListEntry(const std::uint8_t* record);
    void DropFilterNodeSets(TKXDBFilter& filter);
    // The evaluation context of a filter's expression for one record.
    TKXDBExprEvalContext FilterEvalContext(TKXDBFilter& filter, const void* record);
    // UpdateFilterValues: takes the new values of the constants with a
    // source expression; drops the cached sets above changed ones.
    bool RefreshSourceConstants(TKXDBFilter& filter, TKXDBExprToken* node, bool force, TKXDBLocaleID locale,
                                const TKXDBExprColumnReader& reader, void* data);
    // After activation, deactivation or drop: sets combined and counted,
    // key list built, cursor repositioned (not while it waits for its
    // start: reposition false).
    void FinishFilterChange(bool reposition = true);

public:

    // ========================================================================
    // Filter optimisation (cursor_filter_optimize.cpp): rating expression
    // nodes (index, level, expected records and cost), reordering AND chains,
    // key ranges of comparisons, counting and collecting the keys of a range.
    // The work is done by TKXDBFilterOptimizer (engine/cursor/filter/), which
    // sees the cursor through TKXDBCursorFilterView.
    // ========================================================================
    friend class TKXDBCursorFilterView;

    // Rates the tree's nodes; returns the root's level. The active index is
    // restored afterwards.
    std::uint8_t GetExpressionOptimizeLevel(TKXDBExprToken* tree, bool estimate);
    static std::uint8_t CombineOptimizeLevels(std::uint8_t left, std::uint8_t right);
    static std::uint8_t CombineOrOptimizeLevels(std::uint8_t left, std::uint8_t right);
    bool ReorderAndChains(TKXDBExprToken* tree, bool estimate);
    // True when an index qualifies for the field; it becomes the active index.
    bool ChooseFilterIndex(std::int32_t fieldNo, bool caseInsensitive);
    std::int32_t EstimateComparisonCount(std::uint8_t op, const TKXDBExprToken& column, std::int32_t compareLength,
                                         const TKXDBExprToken& constant);
    // The constant's key is in high on entry.
    void BuildComparisonRange(std::uint8_t op, std::uint8_t fieldType, bool twoRange, bool constantIsNull,
                              std::uint8_t* low, std::uint8_t* high, std::int32_t compareLength,
                              std::uint16_t fieldKeySize);
    std::int32_t CountKeysInRange(const std::uint8_t* low, const std::uint8_t* high);
    void CollectKeyRange(const std::uint8_t* low, const std::uint8_t* high, TKXDBSparseBitmap& set);
    void LowestKey(std::uint8_t* key) const;
    void HighestKey(std::uint8_t* key) const;
    void SuccessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position, std::uint8_t fieldType);
    void PredecessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position, std::uint8_t fieldType);
    // The record set of a comparison node (column against constant, compare
    // node, IN / NOT IN list, BETWEEN / NOT BETWEEN) from index ranges, with
    // the index the rating chose; the active index is restored afterwards.
    // True when the index's keys alone gave the set.
    bool ComparisonRecordSet(TKXDBExprToken& node, TKXDBSparseBitmap& set);
    // Counting groups from an index: the index whose first key fields are
    // exactly fieldNos and whose key bytes tell their values apart (-1 when
    // none; prefixBytes: their length in the keys), and a walk over every
    // key of an index with its record number (start is called before the
    // first key and again when the walk starts over).
    std::int32_t GroupCountIndex(const std::vector<std::int32_t>& fieldNos, std::uint32_t& prefixBytes);
    void VisitIndexKeys(std::uint8_t index, const std::function<void()>& start,
                        const std::function<bool(const std::uint8_t* key, std::uint32_t recordNo)>& visit);
    // The groups of keys of an index equal in their first prefixBytes, each
    // with its first key, that key's record and the number of its keys,
    // counted from the index's key counts without walking its leaves (start
    // as above). False, and nothing visited, where the counts cannot tell
    // the groups: no key statistics, or fields in the prefix compared under
    // a collation (keys equal there need not be equal bytes).
    bool CountIndexKeyGroups(std::uint8_t index, std::uint32_t prefixBytes, const std::function<void()>& start,
                             const std::function<void(const std::uint8_t* key, std::uint32_t recordNo,
                                                      std::int64_t keys)>& group);

    // ========================================================================
    // Text index (cursor_text_index.cpp): the word keys of index 31, kept up
    // to date by the writes, checked and rebuilt by repair, searched by
    // TEXTSEARCH and TEXTOCCURS. The maintenance operations leave index 31
    // active; callers restore the index they need.
    //
    // A key is 68 bytes: 1 (NULL flag), the field number (16-bit big-endian),
    // the word upper-cased with the table's locale (at most 60 characters,
    // zero-filled to byte 63) and the RecordID as an integer key. Stop words
    // get no keys.
    // ========================================================================

    // The distinct words of one text, sorted by the table's locale without
    // regard to case; an equal word added again yields the existing entry.
    // Each word carries a value: its occurrence count (counting mode) or the
    // start of its first occurrence.
    class WordList final : public TKXDBWordList {
    public:
        explicit WordList(TKXDBLocaleID locale = 0) : locale_(locale) {}
        void Clear() override { entries_.clear(); }
        std::size_t AddWord(const std::string& word, std::int64_t value) override;
        std::int64_t WordValue(std::size_t index) const override { return entries_.at(index).Value; }
        void SetWordValue(std::size_t index, std::int64_t value) override { entries_.at(index).Value = value; }
        std::size_t Count() const { return entries_.size(); }
        const std::string& Word(std::size_t index) const { return entries_.at(index).Word; }
        // Index of the word equal to text (case-insensitive), or -1.
        std::int64_t IndexOf(const std::string& text) const;
        void Remove(std::size_t index) { entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index)); }
        TKXDBLocaleID Locale() const { return locale_; }

    private:
        struct Entry {
            std::string Word;
            std::int64_t Value = 0;
        };
        // First entry not below text, and whether it equals text.
        std::size_t LowerBound(const std::string& text, bool& equal) const;
        TKXDBLocaleID locale_;
        std::vector<Entry> entries_;
    };

    // The record's text-indexed fields into the text index: a string field's
    // value, a memo's content from the record's open, modified BLOB handles
    // (a new record, its contents posted with it).
    void AddNewTextIndexEntries(const std::uint8_t* record);
    // The same for a stored record: a memo is read from the table.
    void AddTextIndexEntries(const std::uint8_t* record);
    // From the old record's words to the new record's; a memo changes by its
    // open, modified handles (content before changes to content). True when
    // any key was inserted or deleted. A missing old key raises
    // KXDB_INDEXCORRUPT.
    bool UpdateTextIndexEntries(const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
    // Deletes the keys of the record's words that exist; a memo's words come
    // from the content before changes of its open, modified handles (the
    // writer empties the record's BLOBs before this).
    void RemoveTextIndexEntries(const std::uint8_t* record);
    // True when every word's key is present with the record's number.
    bool CheckTextIndexEntries(const std::uint8_t* record);
    // Whether the table field is in the text index.
    bool IsTextIndexField(std::int32_t tableFieldNo);
    // The table has text-indexed fields.
    bool HasTextIndex();
    // The words of a text by the table's text-index parameters (loaded when
    // needed). Wildcard mode keeps "*" in words; counting mode counts
    // occurrences.
    void ExtractWords(const std::string& tableName, const std::string& fieldName, bool wildcard, bool counting,
                      TKXDBWordList& words, std::uint32_t length, const char* text);
    // TEXTSEARCH of one value: every search word is among the value's words
    // (a word ending in "*": some word begins with it). Words match exactly
    // when their index keys would; stop words are neither searched nor
    // found, and a search without any other word finds nothing, as the
    // index search does.
    bool TextSearchRecord(const std::string& fieldName, std::uint32_t recordLength, const char* recordText,
                          std::uint32_t searchLength, const char* searchText);
    // TEXTOCCURS of one value: the occurrences of the value's words that
    // match a search word, summed over the search words.
    std::int32_t TextOccurs(const std::string& fieldName, std::uint32_t recordLength, const char* recordText,
                            std::uint32_t searchLength, const char* searchText);
    // TEXTSEARCH, TEXTOCCURS and LASTAUTOINC of filter and Locate expressions.
    TKXDBExprTableAccess& ExprTableAccess();

private:
    // Text index helpers (cursor_text_index.cpp).
    struct TextIndexField {
        const TKXDBFieldDescriptor* Desc = nullptr;
        std::int32_t Position = 0;   // the field's position in the table
        std::uint16_t KeyFieldNo = 0;  // the field number in the keys
    };
    std::vector<TextIndexField> TextIndexFields();
    // The words of a field's text through the text-index filter hook.
    void FieldTextWords(const TKXDBFieldDescriptor& desc, const char* text, std::uint32_t length, WordList& words);
    void BuildTextIndexKey(std::uint16_t fieldNo, const std::string& word, std::int32_t recordId,
                           std::uint8_t* key);
    bool IsStopWord(const std::string& word);
    // The open, modified, non-trigger BLOB handles of the field.
    std::vector<TKXDBBlobBuffer*> ModifiedFieldBlobs(const TKXDBFieldDescriptor& desc);
    // A stored memo's whole content (opened for writing, temporary, freed).
    std::string StoredMemoText(const TextIndexField& field, const std::uint8_t* record);
    // The string field's value (empty when NULL).
    static std::string StringFieldText(const TKXDBFieldDescriptor& desc, const std::uint8_t* record);
    void AddFieldWords(const TextIndexField& field, std::int32_t recordNo, std::int32_t recordId,
                       const std::string& text);
    bool UpdateFieldWords(const TextIndexField& field, std::int32_t recordNo, const std::string& oldText,
                          std::int32_t oldRecordId, const std::string& newText, std::int32_t newRecordId);
    void RemoveFieldWords(const TextIndexField& field, std::int32_t recordId, const std::string& text);
    bool CheckFieldWords(const TextIndexField& field, std::int32_t recordNo, std::int32_t recordId,
                         const std::string& text);
    // The per-value search: the record's words (stop words left out) and,
    // for each search word, the record words it matches.
    std::int64_t MatchRecordWords(const std::string& fieldName, std::uint32_t recordLength, const char* recordText,
                                  std::uint32_t searchLength, const char* searchText, bool counting);

public:

    // ========================================================================
    // Optimize table (cursor_optimize_table.cpp). Rewrites a closed table
    // (name set, Exclusive, not ReadOnly) into fresh files in the order of
    // an index: the records lie physically in that order without deleted
    // slots, the index pages are dense and the BLOB blocks packed. The new
    // table is built beside the old one under a temporary name in the
    // table's own folder and swapped in only when complete; the old files
    // are kept under the backup extensions (replacing older backups) unless
    // noBackup. Any failure, the swap's last rename included, leaves the old
    // table whole and removes the half-built one. The copy is
    // TKXDBTableOptimizer (engine/cursor/maintenance/table_optimizer.h).
    // ========================================================================

    // indexName: the order (empty: the primary index; KXDB_INVALIDINDEXNAME
    // for an unknown name). progressWanted only matters to remote sessions.
    // Returns the number of records copied. Progress through OnProgress
    // (the handler set before the call is kept).
    std::int32_t OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted = true);

private:
    // The copy of OptimizeTable (engine/cursor/maintenance/table_optimizer.h).
    friend class TKXDBTableOptimizer;
    // Helpers shared by the table-rewriting operations
    // (cursor_optimize_table.cpp).
    // A table name that no table of this cursor's database uses.
    std::string RewriteWorkTableName();
    // Deletes the work table's files; never raises.
    void RewriteDropWorkTable(const std::string& workName) noexcept;
    // The closed work table takes the place of this cursor's (closed) table;
    // on failure the work table is dropped and the old one stays.
    void RewriteSwapIn(const std::string& workName, bool keepBackup);
    // The whole content of a BLOB field of sourceRecord (this cursor's field
    // by position) as a string; the handle is released again.
    std::string RewriteReadBlob(std::int32_t fieldNo, std::uint8_t* sourceRecord);
    // Opens a temporary write handle on target's BLOB field of record and
    // puts content into it (written by the record's append).
    static void RewriteWriteBlob(TKXDBCursor& target, std::int32_t fieldNo, std::uint8_t* record,
                               const std::string& content);
    // Progress of the record loops: percent of done/total, passed on when
    // it grew by at least the session's step since the last one passed on.
    struct TRewriteProgress {
        TKXDBProgressEvent Callback;
        int Step = 1;
        int Last = 0;
        void Update(std::int64_t done, std::int64_t total);
        void Finish();
    };

public:

    // ========================================================================
    // Verify and repair (cursor_repair.cpp). Runs on a closed cursor whose
    // table name is set and that asks for exclusive access. Every finding
    // is written to OnLog as a fixed English sentence; OnStatusProgress gets
    // the phase and its percentage.
    //
    // Verify changes nothing on disk. A repair works on a copy of the three
    // files under a temporary name and swaps it in only when it completed;
    // the replaced files stay beside the table under the backup extensions,
    // so a record the repair had to take out (a duplicate key) is still in
    // them. Taking a record out needs OnDataLost to agree: without a handler,
    // or when it declines, the repair stops with KXDB_KEYVIOL and the table
    // stays as it was. The passes are TKXDBTableRepair
    // (engine/cursor/maintenance/table_repair.h).
    // ========================================================================

    // True when nothing was found. upgrade: first blocks of BLOB chains take
    // the record's stamp without a finding (after a format upgrade).
    // undelete: deleted records become live again (indexes rebuilt).
    // forceIndexRebuild: the indexes are rebuilt whatever the checks say.
    // logWanted and progressWanted only matter to remote sessions.
    bool RepairTable(bool verifyOnly, bool upgrade = false, bool undelete = false, bool forceIndexRebuild = false,
                     bool logWanted = true, bool progressWanted = true);
    // Checks the BLOB chain that starts at blockRef for the record of slot
    // recordNo; true when it is sound (0 is sound). In repair mode the chain
    // is mended and blockRef may become 0. The cursor must be open.
    bool CheckBlobChain(bool verifyOnly, std::int32_t& blockRef, bool upgrade, std::int32_t recordId,
                        std::int32_t recordNo, std::int32_t stamp);

private:
    friend class TKXDBTableRepair;
    // The verify or repair run on this cursor's own files (TKXDBTableRepair,
    // engine/cursor/maintenance/table_repair.h).
    bool RunRepair(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild);

public:

    // ========================================================================
    // Upgrade of older table formats (cursor_upgrade.cpp). Converts a closed
    // table written in one of the formats 0 to 5 into the current format:
    // the new data, index and BLOB files are built under a temporary name in
    // the table's folder, repaired (indexes rebuilt, counters set), and only
    // then swapped in together; the old files stay beside the table under
    // the upgrade extensions (".dup", ".iup", ".bup"). A failure before the
    // swap leaves the table as it was. The conversion is TKXDBTableUpgrade
    // (engine/storage/maintenance/table_upgrade.h).
    // ========================================================================

    // Messages through OnLog, progress through OnStatusProgress.
    void UpgradeTable(bool progressWanted = true, bool logWanted = true);
    // A minimum, maximum or default text of an old table (written in the
    // formats of the table's locale) in the engine's SQL literal form.
    std::string ConvertOldConstraintText(const std::string& text, EngineFieldType type);
    // The RecordHash of a converted record (TKXDBTableUpgrade::CalcRecordHash).
    static void CalcUpgradeRecordHash(const std::uint8_t* record, std::uint8_t* hashCopy, std::uint8_t out[16],
                                      const std::vector<TKXDBFieldDescriptor>& descs, std::uint16_t fieldCount,
                                      std::uint16_t recordSize);
    // The two key pairs with which old encrypted tables were scrambled (a
    // setting; the defaults are the old engine's pairs).
    using TKXDBOldScrambleKeys = kxdb::TKXDBOldScrambleKeys;
    static TKXDBOldScrambleKeys OldScrambleKeys();
    static void SetOldScrambleKeys(const TKXDBOldScrambleKeys& keys);

public:

    // ========================================================================
    // Alter table (cursor_alter.cpp). Gives a closed table (name set,
    // Exclusive, not ReadOnly) a new definition and keeps its data, by the
    // cheapest of three paths: a full copy into a new table when the record
    // layout or a file attribute changes (built beside the old table and
    // swapped in only when complete); a rebuild of the changed indexes in
    // place under a backup of the index file when only indexes or the
    // text-index parameters change; otherwise a rewrite of the descriptors'
    // names, texts and flags and of the header values.
    //
    // Values and records that cannot be carried over are reported through
    // OnDataLost (a TDataLossCause, a context text, Continue, StopAsking).
    // Without a handler nothing is dropped: the operation stops with an
    // engine error (KXDB_KEYVIOL with the index, the constraint's error with
    // the field, KXDB_INVALIDFLDTYPE with the field for a removed or
    // unconvertible value) and the table stays as it was.
    // ========================================================================

    // The fields of the new definition carry the field number of the old
    // field they continue; new fields a number no old field has. lastAutoInc
    // -1 keeps the table's value; stopWords null and empty sets keep the
    // table's text-index parameters. progressWanted and dataLostWanted only
    // matter to remote sessions.
    void AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                    bool encrypted, const std::string& password, const std::string& description,
                    std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                    const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                    const TKXDBCharSet& includeChars, bool noBackup, bool progressWanted, bool dataLostWanted,
                    std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                    TKXDBIndexDescriptorSlots& indexDescs);
    // Writes the table attributes into the open table's data header (the
    // password check value is made from password when encrypted, else 16
    // zero bytes).
    void SetHeaderValues(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                         std::int32_t lastAutoInc, std::int32_t blobBlockSize, std::int32_t indexPageSize,
                         const std::string& description, bool encrypted, const std::string& password);

private:
    // The alter itself (engine/cursor/maintenance/table_alter.h).
    friend class TKXDBTableAlter;

public:

    // ========================================================================
    // Delimited text import and export (cursor_import_export.cpp). One line
    // per record, values separated by one delimiter character, lines ending
    // in CR LF, an optional first line of field names. Dates, times and
    // numbers use the formats the caller passes (a timestamp is the date
    // format, a blank and the time format).
    // ========================================================================

public:
    // Appends the records of the file. fieldDescs lists the columns of the
    // file in order (copies of the cursor's descriptors, found again by
    // name; an entry without a name is a column that is skipped); with
    // headerLine the first line names the columns instead. Errors are
    // KXDB_IMPORTERROR with the line and column of the offending token (and
    // the field, for a value that does not convert); the records appended
    // before an error stay, and an error of an append carries its line.
    // progressWanted only matters to remote sessions. Returns the number of
    // records appended.
    //
    // Lines end in CR LF or in LF alone, and may be of any length up to
    // KXDB_IMPORT_MAX_LINE bytes. A value longer than its field holds (or
    // than 512 characters) is cut, and each cut is reported: through OnLog
    // (one line naming line, column and field for each of the first
    // KXDB_IMPORT_LOGGED_CUTS cuts, then a line with their number) and in
    // LastImportReport. A header line that names a field twice and a text
    // that is no number for a Float or BCD field (nan, inf, ...) are
    // refused with their line and column.
    std::uint32_t ImportTable(const std::string& fileName, char delimiter,
                              const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat,
                              const std::string& timeFormat, char decimalSeparator, bool headerLine,
                              bool progressWanted = false);
    // Writes the visible records in the cursor's order, one column per
    // entry of fieldDescs (an entry without a name gives an empty column),
    // with a first line of field names when headerLine is set. The text is
    // written under a temporary name beside the file and takes the file's
    // name (replacing an older file) only when complete, so a failed export
    // leaves no partial file and an older file as it was. KXDB_EXPORTERROR
    // for an empty column list or a value that cannot be written. Returns
    // the number of records written.
    // What the last ImportTable of this cursor read, appended and cut (also
    // after an import that failed, as far as it got).
    struct TKXDBImportReport {
        std::uint32_t Lines = 0;     // lines read, the header line included
        std::uint32_t Appended = 0;  // records appended
        std::uint32_t CutValues = 0; // values cut to what their field holds
    };
    const TKXDBImportReport& LastImportReport() const { return lastImportReport_; }
    std::uint32_t ExportTable(const std::string& fileName, char delimiter,
                              const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat,
                              const std::string& timeFormat, char decimalSeparator, bool headerLine,
                              bool progressWanted = false);

private:
    // The import and export themselves are TKXDBTableImporter and
    // TKXDBTableExporter (engine/cursor/maintenance/); they reach the
    // cursor's private parts through TKXDBTransferAccess only.
    friend class TKXDBTransferAccess;
    TKXDBImportReport lastImportReport_;
    // The field number that Get/SetFieldData take for a cursor descriptor.
    std::int32_t FieldAccessNumber(const TKXDBFieldDescriptor& desc) const;

    // ========================================================================
    // Table streams (cursor_stream.cpp). A stream is one block of bytes:
    // the engine's signature digest, the engine version, the field
    // definitions (type, physical size, scale, name) and the records, each a
    // presence byte and the value per field (a BLOB as a 4-byte length and
    // its content); in modes 1 and 2 each record starts with its record
    // number, RecordID, RecordHash and status. Mode 0 carries values only,
    // mode 1 the records with their numbers and RecordIDs, mode 2 the
    // changed slots of a cache table, applied as inserts, updates and
    // deletes. The work is TKXDBTableStreamWriter's and
    // TKXDBTableStreamReader's (engine/cursor/maintenance/).
    // ========================================================================

public:
    // Version of streams without a content digest (older engines).
    static constexpr std::int64_t KXDB_STREAM_ENGINE_VERSION = 44800;
    // Version written into streams now: they end in a digest trailer
    // (TKXDBStreamFormat::DigestVersion). Bytes 2 and 3 are both non-zero,
    // so no single damaged byte turns it into an older version.
    static constexpr std::int64_t KXDB_STREAM_DIGEST_VERSION = 0x4B440000 + KXDB_STREAM_ENGINE_VERSION;

    // Answer of the update-error callback of a mode-2 load: 0 the error
    // passes on, 1 the load ends silently (EKXDBAbort), 2 the record is
    // applied again.
    static constexpr int KXDB_UPDATE_ERROR_FAIL = 0;
    static constexpr int KXDB_UPDATE_ERROR_ABORT = 1;
    static constexpr int KXDB_UPDATE_ERROR_RETRY = 2;
    // Kind of the failed change: 0 insert, 1 update, 2 delete.
    static constexpr int KXDB_UPDATE_KIND_INSERT = 0;
    static constexpr int KXDB_UPDATE_KIND_UPDATE = 1;
    static constexpr int KXDB_UPDATE_KIND_DELETE = 2;
    // Record number, the record being written, kind, the error and the
    // record as it stood before the change (the current record for updates
    // and deletes, cleared for inserts). Returns one of the answers above.
    using TKXDBUpdateErrorEvent = std::function<int(std::int32_t recordNumber, std::uint8_t* record, int kind,
                                                    std::exception_ptr error, std::uint8_t* oldRecord)>;
    TKXDBUpdateErrorEvent OnUpdateError;
    // The callback's answer (0 without a callback); afterwards the BLOB
    // handles of oldRecord are released.
    int DoUpdateError(std::int32_t recordNumber, std::uint8_t* record, int kind, std::exception_ptr error,
                      std::uint8_t* oldRecord);

    // Writes the records into block (size: its length in bytes): in modes 0
    // and 1 the visible records in the cursor's order, in mode 2 every slot
    // whose status is not 0 in record-number order. progressWanted only
    // matters to remote sessions. KXDB_OUTOFRANGE for another mode.
    void SaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool progressWanted,
                      std::uint8_t mode);
    // Loads the stream's records into the table; stream fields are matched
    // to the cursor's fields by name (KXDB_OUTOFRANGE for an unknown name)
    // and converted where type or size differ. The stream's digest is
    // checked and every record read and converted before the first one is
    // applied: a damaged, truncated or malformed stream raises
    // KXDB_LOADSTREAMERROR and leaves the table as it was. A stream of an
    // older version (no digest) loads with a warning through OnLog. The
    // records are applied in a transaction over the table (unless the
    // database is in one already): an error of an apply (a key violation)
    // takes back the records applied before it; an update-error answer that
    // ends the load keeps them. Every mode resynchronizes the cursor at the end. remoteFlag and
    // progressWanted only matter to remote sessions.
    void LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag, bool progressWanted,
                        std::uint8_t mode);

public:
    // ========================================================================
    // Writing records (cursor_write.cpp): append, modify and delete with
    // triggers, the error hook, locks, constraints, auto-increment values,
    // RecordIDs, RecordHash, unique checks and the keys of every index.
    // Checks raise before anything is written; the table's counters are only
    // advanced once the record is really written.
    // ========================================================================

    // Inserts the buffer as a new record; on success the buffer's link holds
    // the new physical record number.
    void AppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash, bool skipUniqueChecks = false,
                      bool keepAutoInc = false, bool keepLink = false);
    // A run of appends into a table no one else sees (a result table): the
    // write bracket, the index selection and the write-out are taken once
    // for the whole run instead of once per record. Records are appended as
    // AppendRecord(buffer, false, true, true) appends them: with RecordID and
    // RecordHash, without unique checks. A table with triggers or an error
    // hook in force, constraints, auto-increment, BLOB fields or a text index,
    // or one reached through a server, takes the ordinary path per record.
    // A lean run into a table without deleted slots, outside a
    // transaction, gathers its records in a small area and writes them
    // after the table's last slot in one write per full area (hashed eight
    // at a time on the way), instead of taking a cache slot for each
    // record; the last area's records take cache slots at the end, so that
    // a run of few records writes nothing to the file.
    void BeginBulkAppend();
    void BulkAppendRecord(std::uint8_t* buffer);
    // Whether lean runs write their records straight to the data file as
    // above (on unless switched off; for comparing both ways).
    static void SetBulkAppendsWriteDirect(bool on);
    static bool BulkAppendsWriteDirect();
    // Whether a lean run of few records puts each index's keys into the
    // tree one by one at its end instead of building the tree from the
    // sorted keys (on unless switched off; both give the same index).
    static void SetFewBulkKeysInsertedByDefault(bool on);
    static bool FewBulkKeysInsertedByDefault();
    // Writes the run out and brings range, filters and position up to date.
    void EndBulkAppend();
    // Leaves the run without write-out (after a failure).
    void AbandonBulkAppend() noexcept;
    // How many bytes the keys a run gathers (into a table whose indexes are
    // empty when it begins) may take before they go into the trees one by
    // one and the rest of the run enters its keys as it goes (64 MB).
    void SetBulkKeyMemory(std::size_t bytes) { bulkKeyMemory_ = bytes; }
    // Appends a run of records (count images of RecordSize() bytes one after
    // the other) as AppendRecord(record, false, true) appends each of them in
    // turn, with one write bracket, the unique keys of the whole run checked
    // before any record is written, the RecordHashes made side by side and
    // each index's keys entered in key order. False, with nothing written,
    // when a record would break a unique key (against the table or another
    // record of the run): the caller appends them one by one, which raises
    // at the record that breaks it. Only where AppendsInRuns() holds.
    bool AppendRecordRun(std::uint8_t* records, std::size_t count);
    // Whether AppendRecordRun serves this table: a local table without
    // triggers, error or record-lock hooks in force, constraints,
    // auto-increment, BLOB fields or a text index.
    bool AppendsInRuns();
    // Writes the buffer over the current record (the edit begun with
    // GetCurRecord and the lock flag).
    void ModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition, bool skipUniqueChecks = false);
    // Deletes the current record; buffer is the record as the caller last
    // read it (KXDB_KEYORRECDELETED when the stored record differs).
    void DeleteRecord(std::uint8_t* buffer, bool reposition);
    // Ends an edit without writing.
    void CancelRecord();
    // Removes a record read from the table physically: its keys in indexes
    // 0..indexCount-1, its count and its slot (index builds).
    void PurgeRecord(const std::uint8_t* record, std::uint8_t indexCount);
    // KXDB_OSEACCES for a read-only cursor.
    void CheckNotReadOnly() const;
    // Required, minimum and maximum of every field (9732, 9730, 9731).
    void CheckConstraints(const std::uint8_t* record);
    // True when the value (field bytes after the NULL byte; null for a NULL
    // string) meets the limit text; which is 1 (minimum) or 2 (maximum).
    bool CheckConstraintValue(const std::string& limit, int which, EngineFieldType type,
                              const std::uint8_t* value);
    // Before the write: NULL autoinc fields get the next value (the header
    // is not touched). After the write: the header's last value follows the
    // record's values.
    void AssignAutoInc(std::uint8_t* record, bool afterWrite);
    // Before the write: the next RecordID (unless KeepRecordIDs). After the
    // write: the header's last RecordID follows the record's.
    void AssignRecordID(std::uint8_t* record, bool afterWrite);
    // MD5 over the record data, BLOB and hidden fields left out.
    void CalcRecordHash(const std::uint8_t* record, std::uint8_t out[16]);

    // ========================================================================
    // Create, delete, rename, copy and empty table (cursor_tables.cpp).
    // The cursor's table name names the table; preconditions are checked
    // before any file is touched. The work: engine/cursor/maintenance/ and,
    // for a closed table's files, engine/storage/maintenance/table_files.h.
    // ========================================================================

    // Creates the table's files from the definition (checked and completed
    // in place). Needs Exclusive and not ReadOnly. The files are built under
    // a temporary name and take the table's name only when complete; with
    // overwrite an existing table is replaced only then. stopWords null and
    // empty sets keep the engine's text-index defaults. With leaveOpen the
    // cursor is open on the new table afterwards.
    void CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                     bool encrypted, const std::string& password, const std::string& description,
                     std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                     const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                     const TKXDBCharSet& includeChars, bool overwrite, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                     std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen);
    // Deletes the files of the closed table (refused for a file that is not
    // a table, or an encrypted table whose password is not given).
    void DeleteTable();
    // Renames the files of the closed table; refused when a file of the new
    // name exists. A failed rename puts back the files already renamed.
    void RenameTable(const std::string& newName);
    // Copies structure (and indexes, and records) into another database
    // (empty name: this cursor's database) under destTableName, replacing a
    // table of that name. remoteOnly is only meaningful to a remote server.
    void CopyTable(const std::string& destDatabaseName, const std::string& destTableName, bool copyIndexes,
                   bool remoteOnly, bool copyData);
    // Removes every record, key and BLOB; the text-index parameters stay.
    // Needs Exclusive and not ReadOnly.
    void EmptyTable();
    // The 512-byte data header of the table (open or closed) and the table
    // password (empty when not encrypted).
    std::string GetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]);
    // Index and BLOB file headers of the open table (untouched when closed;
    // the BLOB header only when the table has BLOB fields).
    void GetIndexHeader(std::uint8_t header[512]);
    void GetBlobHeader(std::uint8_t header[512]);
    // File helpers of the table-rewriting operations.
    // The table's files get the backup extensions (same name, same folder).
    void RenameToBackup();
    // The table's files move to destination's folder under destName.
    void MoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName);
    // Copies the index file (buffers flushed) to database's folder under
    // the table name with the index backup extension.
    void BackupIndexFile(TKXDBDatabaseManager& database);
    // Restores the index file from that copy unless keepCurrent; then
    // deletes the copy (deleteBackup) or moves it beside the table.
    void FinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup);

private:
    friend class TKXDBTableCopier;
    friend class TKXDBTableEmptier;

public:

    // ========================================================================
    // Field access, field descriptors and bookmarks (cursor_fields.cpp)
    // ========================================================================

    // ---- field values in record buffers ----
    // Field n of record by the cursor's descriptor (-1 RecordID and -2
    // RecordHash are read from the record header and never NULL). isNull is
    // set from the field's NULL byte; unless value is null the value is
    // copied into it: 4 bytes for a BLOB field (its block reference), else
    // the field's physical size. KXDB_OUTOFRANGE for an unknown field.
    void GetFieldData(std::int32_t n, const std::uint8_t* record, void* value, bool& isNull);
    // The same by the table's descriptor (key building).
    void GetTableFieldData(std::int32_t n, const std::uint8_t* record, void* value, bool& isNull);
    // The same by a descriptor the caller looked up already (one of this
    // cursor's or its table's).
    static void GetFieldDataByDesc(const TKXDBFieldDescriptor& desc, const std::uint8_t* record, void* value,
                                   bool& isNull);
    // Stores value into field n of record; a null value stores NULL. Strings
    // (zero-terminated) are cut to fit, lose their trailing blanks (not for
    // FixedChar fields nor with KeepTrailingBlanks), take the field's
    // character case, and are NULL when empty. Booleans are normalised to
    // 0/1. A BLOB field takes its 4-byte reference; a negative (in-memory)
    // reference sets the NULL byte from blobIsNull. Computed fields without
    // allowComputed and the pseudo-fields are left alone. Storing into a
    // field that is not computed evaluates the computed fields again.
    void SetFieldData(std::int32_t n, std::uint8_t* record, const void* value, bool allowComputed = false,
                      bool blobIsNull = false);
    // The same by the table's descriptor; never stores a computed field.
    void SetTableFieldData(std::int32_t n, std::uint8_t* record, const void* value, bool blobIsNull = false);
    // The same with the table's descriptor looked up once by the caller (a
    // statement that stores many rows of the same columns).
    void SetTableFieldData(const TKXDBFieldDescriptor& desc, std::uint8_t* record, const void* value,
                           bool blobIsNull = false);
    // Evaluates the computed fields of the cursor into record (only when the
    // cursor has computed fields and is not inside a column fetch).
    void CalcComputedFields(std::uint8_t* record);

    // ---- result-set fields (the query engine's result cursors) ----
    // Installs the first count descriptors as the cursor's own fields: they
    // are checked with their offsets kept and computed fields allowed, each
    // computed field gets a slot behind the cursor's record (the record
    // buffers grow with it) and the cursor notes whether it has computed
    // fields. A failure leaves the cursor's fields as they were.
    void SetFieldDefinitions(std::int32_t count, const std::vector<TKXDBFieldDescriptor>& descs);
    // Notes for each field where it comes from ("<table>.<field>", its
    // number, the database directory); computed fields get their slot
    // behind the record.
    void SetFieldOrigins();
    // Index page size for a result table with these fields and indexes:
    // 4096, 8192 or 16384 by its largest key.
    std::int32_t CalcIndexPageSize(const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                   TKXDBIndexDescriptorSlots& indexDescs, std::int32_t indexCount);

private:
    // Takes the checked fields as the cursor's own (record size and the
    // computed-field note with them).
    void InstallFieldSet(TKXDBCursorFieldSet& set);

public:
    // Column callback of computed-field expressions: fills column from the
    // record's field of the column's field number (table descriptor).
    void ComputedColumnValue(const void* record, TKXDBExprToken& column);
    bool ComputingFields() const { return computingFields_; }

    // ---- descriptors ----
    // Cursor descriptor of field n: with FieldsByNumber the one whose field
    // number is n, else the one at position n. KXDB_OUTOFRANGE when none.
    TKXDBFieldDescriptor* GetFieldDesc(std::int32_t n);
    // Cursor descriptor at position n (1..CursorFieldCount); KXDB_OUTOFRANGE.
    TKXDBFieldDescriptor* GetFieldDescByIndex(std::int32_t n);
    // Table descriptor by field number (FieldsByNumber) or position; -1 and
    // -2 give the pseudo-field descriptors. KXDB_OUTOFRANGE when none.
    TKXDBFieldDescriptor* GetTableFieldDesc(std::int32_t n);
    TKXDBFieldDescriptor* GetTableFieldDescByIndex(std::int32_t n);
    // A cursor field has this name (case-insensitive).
    bool FieldExists(const std::string& name) const;
    // First cursor descriptor of this name (case-insensitive);
    // KXDB_OUTOFRANGE when none.
    TKXDBFieldDescriptor* FindFieldDesc(const std::string& name);
    // Table descriptor of the named cursor field's origin field; null when
    // the field has no origin field number.
    TKXDBFieldDescriptor* GetSourceFieldDesc(const std::string& name);
    // Table descriptor of this name ("RecordID" and "RecordHash" included);
    // null when none.
    TKXDBFieldDescriptor* FindTableFieldDescByName(const std::string& name);
    // Table field number of this name: -1 RecordID, -2 RecordHash, 0 none.
    std::int32_t GetTableFieldNoByName(const std::string& name);
    // Changes name, description, required flag and the default, minimum and
    // maximum texts of the table's field n.
    void UpdateTableFieldDesc(std::int32_t n, const TKXDBFieldDescriptor& desc);
    // The table's index descriptor of slot n.
    const TKXDBIndexDescriptor& GetIndexDesc(std::uint8_t n);
    // Drops the cached buffers of the table's files.
    void DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescs);

    // ---- bookmarks ----
    // 4 (physical record number) in record-number order, else KeySize (the
    // current key of the active index).
    std::uint32_t GetBookmarkSize() const;
    void GetBookmark(std::uint8_t* bookmark) const;
    void ClearBookmark(std::uint8_t* bookmark) const;
    // -1, 0 or 1.
    int CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const;
    // Positions on the bookmark, or the nearest visible record. True with
    // restoreEnds, else true when the position's bookmark equals the given
    // one (the record still exists, still has that key and is visible).
    bool SetToBookmark(const std::uint8_t* bookmark, bool restoreEnds = false, bool skipAccess = false);

    // ========================================================================
    // Index maintenance and record counts (cursor_indexes.cpp): the active
    // index by number or name, adding a primary or secondary index to a
    // filled table (built under an index-file backup that any failure
    // restores), removing indexes, and the table's live record count.
    // Adding and removing need exclusive, writable access.
    // ========================================================================

    // Sets the active index (0..31, or 255 for record-number order, which
    // also navigates by record sets) and loads its key layout; does not
    // reposition. KXDB_OUTOFRANGE for an empty slot.
    void SetActiveIndex(std::uint8_t index);
    // Changes the active index and stays on the same record (range cleared).
    void SwitchIndex(std::uint8_t index);
    // Selects an index by name (trimmed, case-insensitive; the empty name is
    // the unnamed primary index); KXDB_INVALIDINDEXNAME when there is none.
    void SetIndexName(const std::string& name);
    bool IsRecordOrder() const { return activeIndex_ == KXDB_RECORD_ORDER_INDEX; }
    // GetIndexDesc (the descriptor of an index) is with the field access.
    std::uint8_t GetSecondaryIndexCount() const;
    void SetSecondaryIndexCount(std::uint8_t n);
    bool IsDefaultPrimaryIndex() const;
    // Adds the index and enters the key of every live record. A duplicate
    // key of a unique index purges the record with dropDuplicates, else asks
    // OnDataLost; without a handler the add fails with KXDB_KEYVIOL and the
    // table stays as it was. The handler flags only matter to remote
    // sessions. The cursor ends on its previous index before the first
    // record.
    void AddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler,
                         bool hasDataLostHandler);
    void AddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler,
                           bool hasDataLostHandler);
    // Removes the index of that name; the primary index falls back to the
    // RecordID index, rebuilt over the records. Later secondary indexes move
    // down one number. The cursor ends on the primary index.
    void DeleteIndex(const std::string& name);
    // Leaves only the RecordID primary index.
    void DeleteAllIndexes();
    // Frees index n's pages and descriptor (shiftSlots: later secondary slots
    // move down); with rebuildDefault a removed user primary index is
    // replaced by the rebuilt RecordID index.
    void RemoveIndex(std::uint8_t n, bool rebuildDefault, bool shiftSlots);
    // Re-enters every live record's key into the primary index under the
    // write lock (after the index file was recreated) and flushes.
    void RebuildPrimaryIndex();
    // Recounts the live records and inserts their primary keys.
    void BuildPrimaryIndexKeys();
    // The table's live record count (data header).
    std::int32_t GetTableRecordCount() const;
    void SetTableRecordCount(std::int32_t n);
    void IncRecordCount();
    void DecRecordCount();
    // Logical number of the current record within the range (1-based); 0
    // when no record is visible and in record-number order.
    std::int32_t GetRecNo() const;

private:
    // Index maintenance helpers (cursor_indexes.cpp).
    // Slot of the index of that name (0..secondary count), else -1.
    std::int32_t FindIndexByName(const std::string& name);
    // After a switch of the active index: onto the record the cursor stood
    // on (its record number, 0: none; then before the first record).
    void StandAgainOn(std::int32_t current);
    // Key size of the descriptor's fields (field count stored in desc);
    // KXDB_INVALIDKEY when too large (or empty for a secondary index).
    std::uint16_t CalcIndexKeySize(TKXDBIndexDescriptor& desc, const std::string& errorName, bool secondary);
    void CheckIndexChangeAllowed();
    void AddIndexAndBuild(const TKXDBIndexDescriptor& desc, std::uint8_t target, bool dropDuplicates);
    void RestoreAfterIndexChange(std::uint8_t previous);
    // False when a data-lost handler stopped the build.
    bool BuildIndexKeys(std::uint8_t target, bool duplicateTest, bool dropDuplicates);
    void PurgeBuildRecord(const std::uint8_t* record, std::uint32_t recordNo, std::uint8_t target);
    void FinishIndexRemoval();

private:
    // Keys area helpers (cursor_keys.cpp).
    struct KeyPageSearch;
    bool GotoKeyPass(const std::uint8_t* key, bool nearest, bool& restart);
    bool SearchKeyListFor(const std::uint8_t* key, bool nearest);
    bool SeekKeyListEntry(const std::uint8_t* key);
    bool ExactDescent(const std::uint8_t* key, std::uint32_t length, bool& restart);
    bool KeyEntryVisible(std::uint32_t recordNo) const;
    bool KeyStepForward();
    bool KeyStepBackward();
    // The pageBuffer_ copy, slot and position take the iterator's entry.
    void TakeKeyStep(const TKXDBIndexIterator& it);
    bool KeyMoveToLast();
    void KeyReadCurrent(TKXDBReadDirection direction);
    void KeySkipToVisible(TKXDBReadDirection direction);
    void KeySettleAfterSearch();
    TKXDBReadDirection SearchReadDirection();
    bool LocateByIndex(std::uint8_t index, const std::uint8_t* searchRecord, std::uint8_t* outRecord,
                       std::uint16_t partialLength, std::uint8_t wholeFields);
    bool LocateByFilter(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers,
                        const std::uint8_t* searchRecord, bool caseInsensitive, std::uint16_t partialLength,
                        std::uint8_t* outRecord);
    const TKXDBFieldDescriptor* KeyFieldDescriptor(std::uint16_t fieldNo) const;
    // True when records a and b give index slot the same key because every
    // byte the key is made of is the same in both: each key field's slot
    // (NULL byte and value) and, where the key carries it, the RecordID.
    // False when they may differ, and for a layout BuildKey refuses (the
    // key is then built, and the error raised there).
    bool SameKeySource(std::uint8_t index, const std::uint8_t* a, const std::uint8_t* b) const;

private:
    void Free();
    // The table manager of an open: the given one or one from the database
    // manager (cursor.cpp).
    void AcquireTableManager(bool tableManagerGiven);
    // The open rolled back a write-out whose writer died: the table is
    // verified (exclusively, when nobody else has it open) before it is
    // used; damage raises 8967.
    void VerifyAfterRecovery();
    // Before a repair: the room it needs beside the table; logs the figure
    // and raises 9218 (with the system's "no space" reason) when the disk
    // does not have it.
    void CheckRoomForRepair();
    // -- the local backend's bodies: what the public operations of the same
    // name do on a table held in this process's files (the public operation
    // forwards to the cursor's backend, which is the local one or the
    // remote one, see cursor_backend.h) --
    void LocalOpenCursor(bool tableManagerGiven);
    void LocalRefresh();
    void LocalLoadTextIndexParams();
    std::uint16_t LocalGetCurRecord(std::uint8_t* buffer, bool lock);
    std::uint16_t LocalGetNextRecord(std::uint8_t* buffer);
    std::uint16_t LocalGetPriorRecord(std::uint8_t* buffer);
    std::uint16_t LocalCloneCurRecord(std::uint8_t* buffer);
    void LocalSetToCursor(TKXDBCursor& other);
    void LocalSetToBegin();
    // Stands a cursor opened without PositionAtOpen at its start (see there);
    // nothing for any other.
    void TakePendingPosition();
    void LocalSetToEnd();
    bool LocalSetToRecNo(std::int32_t n);
    void LocalGetBookmark(std::uint8_t* bookmark) const;
    bool LocalSetToBookmark(const std::uint8_t* bookmark, bool restoreEnds, bool skipAccess);
    std::int32_t LocalGetRecordCount();
    std::int32_t LocalGetCurrentRecordNumber() const;
    std::int32_t LocalGetRecNo() const;
    bool LocalFind(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool nearest,
                   std::uint16_t partialLength, std::uint8_t* outRecord);
    bool LocalFindRecord(const std::uint8_t* record, std::uint8_t* outRecord);
    bool LocalFindNearestKey(const std::uint8_t* record, std::uint8_t fieldCount);
    bool LocalLocate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, const std::uint8_t* searchRecord,
                     bool caseInsensitive, std::uint16_t partialLength, std::uint8_t* outRecord);
    void LocalAppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash, bool skipUniqueChecks,
                           bool keepAutoInc, bool keepLink);
    void LocalModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition, bool skipUniqueChecks);
    void LocalDeleteRecord(std::uint8_t* buffer, bool reposition);
    void LocalCancelRecord();
    void LocalLockRecord(std::int32_t n);
    void LocalUnlockRecord(std::int32_t n, bool remoteOnly);
    void LocalLockTable();
    void LocalUnlockTable();
    bool LocalLockSemaphore(std::int32_t n);
    bool LocalUnlockSemaphore(std::int32_t n);
    void LocalFlushBuffers(bool force, bool trim, bool data, bool index, bool blob);
    void LocalFlushOSBuffers();
    std::int64_t LocalTableSize();
    void LocalSetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount,
                       const std::uint8_t* end, std::uint8_t endFieldCount);
    void LocalResetRange();
    void LocalClearRange();
    void LocalRateFilter(TKXDBFilter& filter, bool estimateCosts);
    void LocalDeactivateFilter(TKXDBFilter* one);
    void LocalActivateFilter(std::uint32_t handle, const std::vector<TKXDBFilter*>& targets);
    void LocalDropFilter(TKXDBFilter* found);
    void LocalUpdateFilterValues(TKXDBFilter* filter, bool force, TKXDBLocaleID locale,
                                 const TKXDBExprColumnReader& reader, void* data);
    void LocalSwitchIndex(std::uint8_t index);
    void LocalAddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler,
                              bool hasDataLostHandler);
    void LocalAddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler,
                                bool hasDataLostHandler);
    void LocalRemoveIndex(std::uint8_t n, bool rebuildDefault, bool shiftSlots);
    void LocalRebuildPrimaryIndex();
    void LocalDeleteIndex(const std::string& name);
    void LocalDeleteAllIndexes();
    void LocalOpenBlob(const TKXDBFieldDescriptor& desc, std::int32_t fieldNo, std::uint8_t* record,
                       std::uint8_t mode, bool tableField, bool temporary, std::uint32_t& size, bool dataPresent);
    void LocalGetBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                      std::uint32_t& countRead);
    bool LocalWriteBlobs();
    void LocalCreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                          bool encrypted, const std::string& password, const std::string& description,
                          std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                          const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                          const TKXDBCharSet& includeChars, bool overwrite,
                          std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                          TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen);
    void LocalAlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                         bool encrypted, const std::string& password, const std::string& description,
                         std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                         const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                         const TKXDBCharSet& includeChars, bool noBackup, bool progressWanted, bool dataLostWanted,
                         std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                         TKXDBIndexDescriptorSlots& indexDescs);
    void LocalDeleteTable();
    void LocalRenameTable(const std::string& newName);
    void LocalEmptyTable();
    void LocalCopyTable(const std::string& destDatabaseName, const std::string& destTableName, bool copyIndexes,
                        bool remoteOnly, bool copyData);
    std::string LocalGetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]);
    bool LocalRepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild, bool logWanted,
                          bool progressWanted);
    void LocalUpgradeTable(bool progressWanted, bool logWanted);
    std::int32_t LocalOptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted);
    std::uint32_t LocalImportTable(const std::string& fileName, char delimiter,
                                   const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat,
                                   const std::string& timeFormat, char decimalSeparator, bool headerLine,
                                   bool progressWanted);
    std::uint32_t LocalExportTable(const std::string& fileName, char delimiter,
                                   const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat,
                                   const std::string& timeFormat, char decimalSeparator, bool headerLine,
                                   bool progressWanted);
    void LocalSaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool progressWanted,
                           std::uint8_t mode);
    void LocalLoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag, bool progressWanted,
                             std::uint8_t mode);
    void LocalRenameToBackup();
    void LocalMoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName);
    void LocalBackupIndexFile(TKXDBDatabaseManager& database);
    void LocalFinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup);
    // -- end --
    // The remote helpers below are defined in remote/cursor_remote_requests.cpp.
    // -- remote helpers: positioning, reading, bookmarks, refresh --
    // A reply of result code (2 bytes), cursor state and record, applied
    // only when all of it was sound: a 0 result makes the record the current
    // record and copies it to buffer (when given); any other result clears
    // buffer. Returns the result code.
    std::uint16_t ReadRemoteRecordReply(TKXDBRemoteClient& client, std::uint8_t* buffer);
    // A positioning reply without a record: the cursor state. The current
    // record buffer no longer holds the record at the position: cleared.
    void ReadRemotePositionReply(TKXDBRemoteClient& client);
    // CloneCurRecord of a remote cursor: the clone and its BLOB contents
    // come back; each content goes into a new handle of this cursor.
    std::uint16_t CloneCurRecordRemote(std::uint8_t* buffer);
    // -- end --
    // -- remote helpers: writing, searching, locks, flushing --
    // Reads an integer item of exactly size bytes (1, 2, 4 or 8),
    // little-endian; an item of any other length is a broken reply
    // (KXDB_UNCOMPRESS).
    std::uint64_t ReadRemoteExactValue(TKXDBRemoteClient& client, std::size_t size) const;
    // The record a remote record-lock note is about: n, or the current
    // record of the last reply for 0.
    std::int32_t RemoteLockRecordNumber(std::int32_t n) const;
    // A semaphore request (lock or unlock); the server's answer.
    bool RemoteSemaphore(std::uint16_t code, std::int32_t n);
    // The record of a write request followed by its modified BLOBs.
    void WriteRemoteRecordAndBlobs(TKXDBRemoteClient& client, std::uint8_t* record);
    // Reads a Find or Locate reply (result byte, cursor state, and the
    // current record when recordWanted) and applies it only when the whole
    // reply was sound; returns the result. The record becomes the current
    // record buffer (which is cleared without one) and goes to outRecord
    // (when given) if the cursor stands on a record, or with
    // copyOnlyWhenFound only when the search found it.
    bool ReadRemoteSearchReply(TKXDBRemoteClient& client, bool recordWanted, std::uint8_t* outRecord,
                               bool copyOnlyWhenFound);
    // -- end --
    // -- remote helpers: table operations --
    // The text-index parameters of a table definition as request items: the
    // stop-word count (4 bytes, -1 for none given) and each word as a text,
    // then the space and the include characters (32 bytes each).
    static void WriteRemoteTextIndexParams(TKXDBRemoteClient& client, const TKXDBLocaleStringList* stopWords,
                                           const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars);
    // The header part of a create or alter request: table name, locale (4),
    // user versions (2, 2), encrypted (1), password (empty unless
    // encrypted), description, page size, block size, last auto-increment
    // (4 each) and the text-index parameters.
    static void WriteRemoteTableHeader(TKXDBRemoteClient& client, const std::string& tableName,
                                       std::uint32_t localeId, std::uint16_t userMajorVersion,
                                       std::uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                       const std::string& description, std::int32_t indexPageSize,
                                       std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                                       const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                       const TKXDBCharSet& includeChars);
    // Runs a remote operation on the table, opening a closed cursor for it
    // only (closed again afterwards, also on failure); the caller's
    // handlers survive the close.
    void RunRemoteOnOpenTable(const std::function<void()>& operation);
    // Every field descriptor, the primary and secondary index descriptors
    // and the text-index descriptor of a definition, 768 bytes each.
    static void WriteRemoteDescriptors(TKXDBRemoteClient& client, const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                       std::int32_t indexCount, const TKXDBIndexDescriptorSlots& indexDescs);
    // Import (REQUEST_IMPORTTABLE) or export (REQUEST_EXPORTTABLE) of a
    // file on the server's side; the number of records appended or written.
    std::uint32_t RemoteImportExport(std::uint16_t code, const std::string& fileName, char delimiter,
                                     const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                     const std::string& dateFormat, const std::string& timeFormat,
                                     char decimalSeparator, bool headerLine, bool progressWanted);
    // -- end --
    // -- remote helpers: indexes, ranges, filters, text-index parameters --
    // SetIndexName of a remote cursor: the server selects the index by its
    // name; then the range is cleared and slot becomes the active index.
    void SetIndexNameRemote(std::uint8_t slot, const std::string& name);
    // AddPrimaryIndex / AddSecondaryIndex of a remote cursor (code: their
    // request); the descriptor is stored here once the server took it.
    void AddIndexRemote(std::uint16_t code, const TKXDBIndexDescriptor& descriptor, bool hasProgressHandler,
                        bool hasDataLostHandler);
    // After a remote index delete: no range, the primary index, the state.
    void FinishIndexRemovalRemote(const TKXDBRemoteCursorState& state);
    void SetRangeRemote(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount,
                        const std::uint8_t* end, std::uint8_t endFieldCount);
    // Sends the filter's prepared tree; the reply's server handle and level
    // go into the filter.
    void AddExprFilterRemote(TKXDBFilter& filter);
    // Activate, deactivate or drop one filter (null: every filter) on the
    // server and take the reply's cursor state (and activation time).
    void FilterRequestRemote(std::uint16_t code, const TKXDBFilter* filter);
    // -- end --
    // -- remote helpers: BLOBs --
public:
    // Append and modify of a remote cursor put the record's modified BLOBs
    // into their request after the record: the number of modified handles
    // (trigger copies aside), then per handle its server handle (4 bytes),
    // temporary flag (1), size (4) and, when not empty, the content. Modified
    // handles of different records raise KXDB_MEMOCORRUPT as a local post
    // does. record is the buffer being posted: its BLOB fields name this
    // cursor's handles, the server finds its own by the server handles.
    void WriteRemoteBlobs(class TKXDBRemoteCursorRequest& request, const std::uint8_t* record);
    void WriteRemoteBlobs(TKXDBRemoteClient& client, const std::uint8_t* record);
    // After the server took the posted record: the handles sent are no longer
    // modified, and the temporary ones are released locally (the server's post
    // released its own).
    void RemoteBlobsPosted();

private:
    // The BLOB part of a reply that carries a BLOB's content: the server
    // handle (4 bytes), the size (4) and, when not empty, the content, whose
    // item must have exactly that size (KXDB_UNCOMPRESS otherwise; nothing is
    // allocated from the announced size).
    void ReadRemoteBlobContent(TKXDBRemoteClient& client, TKXDBBlobBuffer& handle);
    // OpenBlob of a remote cursor (REQUEST_OPENBLOB, or with dataPresent the
    // BLOB's items of the caller's reply).
    void OpenRemoteBlob(const TKXDBFieldDescriptor& desc, std::int32_t fieldNo, std::uint8_t* record,
                        std::uint8_t mode, bool tableField, bool temporary, std::uint32_t& size, bool dataPresent);
    // A second open of a field that refers to an open handle shares it; false
    // when the field refers to none. KXDB_INVALIDBLOBOFFSET for a negative
    // reference whose handle is gone.
    bool ShareOpenBlob(const TKXDBFieldDescriptor& desc, std::uint8_t* record, std::uint8_t mode, bool temporary,
                       std::uint32_t& size);
    // -- end --
    // Local part of CloseCursor.
    void CloseLocal(bool allowDiscard);
    // The data header of a closed cursor's table, read from its file.
    void ReadClosedDataHeader(TKXDBDataHeader& header);
    // The value of a default text for a field (InitRecord).
    void StoreDefault(const TKXDBFieldDescriptor& desc, std::uint8_t* buffer);
    // Every record slot becomes visible (record-number order without
    // filters).
    void ResetVisibleRecords();
    // The same when the cursor does not navigate by record sets: nothing
    // reads the visible records then, so they are made only when it starts
    // to (UpdateFilterState), not at every open and range change.
    void ForgetVisibleRecords();
    // Navigation (cursor_position.cpp, engine/cursor/navigation/): the
    // navigator of the current mode, picked from the state at each move.
    friend class TKXDBRecordOrderNavigator;
    friend class TKXDBIndexNavigator;
    friend class TKXDBKeyListNavigator;
    TKXDBNavigator& Navigator();
    void RequireRecordOrder(const char* operation) const;
    // Record slot n holds a live record (read through the data cache).
    bool RecordSlotLive(std::uint32_t n);
    bool KeyListMode() const;
    void GotoOrdinal(std::int32_t n);
    // Position - RangeStart + 1 in index order, 0 without a position.
    std::int32_t LogicalRecNo() const;

protected:
    // ---- fields, in the documented order ----
    TKXDBDatabaseManager* databaseManager_;
    TKXDBTableManager* tableManager_ = nullptr;
    std::uint32_t remoteHandle_ = 0;
    std::string tableName_;
    std::string displayName_;
    std::uint32_t savedDataChangeCount_ = 0;
    std::uint32_t savedIndexChangeCount_ = 0;
    std::uint32_t savedBlobChangeCount_ = 0;
    bool active_ = false;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool lockFree_ = false;
    bool resultTable_ = false;
    bool recordOrderOnly_ = false;
    std::uint8_t discardOnClose_ = 0;
    bool uncounted_ = false;
    bool keepTableAfterUse_ = false;
    bool statementReads_ = false;
    bool positionAtOpen_ = true;
    bool positionPending_ = false;
    // Where the last SetToBegin left a result cursor (beginKept_ true while
    // it is worth comparing with).
    TKXDBPositionStamp beginStamp_;
    bool beginKept_ = false;
    // Set by StandAtStartLater: the start waits for a read (BeginAccess),
    // not for a bracket that only takes the read lock (BeginRead).
    bool startWaitsForRead_ = false;
    bool openForRepair_ = false;
    bool fieldsByNumber_ = false;
    bool keepRecordIDs_ = false;
    bool noTriggers_ = false;
    // The run of BeginBulkAppend: whether it takes the lean path, whether it
    // holds the table's write bracket, the index active before it.
    bool bulkAppend_ = false;
    bool bulkLean_ = false;
    bool bulkWriteLocked_ = false;
    std::uint8_t bulkSavedIndex_ = 0;
    std::int32_t bulkLastRecord_ = 0;
    // The keys of a lean run into a table whose indexes were all empty when
    // it began, gathered per index and built into each tree at the end in
    // one pass (BuildBulkIndexes) instead of a tree insert per record.
    struct BulkIndexKeys {
        std::uint8_t index = 0;
        std::vector<std::uint8_t> keys;
        std::vector<std::uint32_t> records;
    };
    std::vector<BulkIndexKeys> bulkKeys_;
    // Records of a lean run written without their RecordHash yet (their
    // field bytes and numbers): the hashes are made for several records at
    // once and put into the written records (HashBulkRecords).
    std::vector<std::uint8_t> bulkUnhashed_;
    std::vector<std::int32_t> bulkUnhashedRecords_;
    void HashBulkRecords();
    // A run written straight to the data file (BulkAppendsWriteDirect): the
    // records not yet written (whole records, slot numbers given), how many,
    // and the slot the next one takes.
    bool bulkDirect_ = false;
    std::vector<std::uint8_t> bulkRecords_;
    // The size the gathered area grows to (whole records).
    std::size_t bulkAreaBytes_ = 0;
    std::uint32_t bulkRecordCount_ = 0;
    std::int32_t bulkNextSlot_ = 0;
    // Hashes the gathered records and writes them after the table's last
    // slot.
    void WriteBulkRecords();
    // Hashes the gathered records and puts them into the cache slots they
    // were numbered for (the end of the run).
    void PlaceBulkRecords();
    // The record's keys of every index: gathered for the build at the end,
    // or into the trees at once.
    void AddBulkKeys(const std::uint8_t* record, std::int32_t n);
    std::size_t bulkKeyBytes_ = 0;
    std::size_t bulkKeyMemory_ = std::size_t{64} << 20;
    // Sorts each index's gathered keys (unless they came in order) and
    // builds its tree from them.
    void BuildBulkIndexes();
    // Past the memory a run may hold: the gathered keys go into the trees
    // one by one, and the rest of the run enters its keys as it goes.
    void SpillBulkKeys();
    bool keepTrailingBlanks_ = false;
    // Current record, edit copy, work record, hash scratch (KXDB_*_RECORD).
    mutable std::array<std::unique_ptr<TKXDBRecord>, 4> recordBuffers_;
    // The data size a record buffer made now gets (the record size, or the
    // larger size of an installed field set).
    std::uint32_t recordBufferSize_ = 0;
    // Makes a record buffer of an open local cursor (nothing otherwise).
    void MakeRecordBuffer(std::unique_ptr<TKXDBRecord>& buffer) const;
    // Position (index order; Positioning).
    std::int32_t position_ = 0;
    std::unique_ptr<TKXDBPage> pageBuffer_;
    std::int32_t pageSlot_ = 0;
    // Key path (index tree).
    std::uint8_t pathLevel_ = 0;
    std::array<std::int32_t, KXDB_MAX_PATH_LEVELS + 1> pathParents_{};  // 1..64
    std::array<std::int32_t, KXDB_MAX_PATH_LEVELS + 1> pathSlots_{};    // 1..64
    // Position in record-number order.
    std::int32_t recordNumber_ = 0;
    // Active index (index maintenance).
    std::string indexName_;
    std::uint8_t activeIndex_ = KXDB_OPENING_INDEX;
    // Key layout of the active index (keys).
    std::uint16_t keySize_ = 0;
    std::uint8_t keyFieldCount_ = 0;
    std::array<std::uint16_t, kMaxIndexKeyFields> keyFields_{};
    std::uint8_t keyCompression_ = 0;
    bool keyDescending_ = false;
    bool keyUnique_ = false;
    bool keyCaseInsensitive_ = false;
    std::array<TKXDBFieldDescriptor*, kMaxIndexKeyFields> keyFieldDescs_{};
    std::array<bool, kMaxIndexKeyFields> keyFieldDescending_{};
    // Key bytes of each key field's value (without its presence byte), taken
    // from the descriptors once when the layout is loaded.
    std::array<std::uint16_t, kMaxIndexKeyFields> keyFieldKeySizes_{};
    bool noKeyStatistics_ = false;
    // Ends of the visible records.
    bool eof_ = false;
    bool bof_ = false;
    // Range.
    std::int32_t rangeStart_ = 0;
    std::int32_t rangeEnd_ = 0;
    std::int32_t filteredCount_ = 0;
    // The range keys are read only while rangeActive_; outside a range they
    // read as zero. A local open leaves them as they were (rangeKeysUnset_)
    // and they are zeroed before the first bound is stored or anybody
    // outside looks at them; a remote cursor zeroes them when it is made.
    mutable TKXDBKeyBuffer rangeStartKey_;
    mutable TKXDBKeyBuffer rangeEndKey_;
    mutable bool rangeKeysUnset_ = true;
    void SettleRangeKeys() const {
        if (!rangeKeysUnset_) return;
        rangeStartKey_.fill(0);
        rangeEndKey_.fill(0);
        rangeKeysUnset_ = false;
    }
    bool rangeActive_ = false;
    // Expressions and filters. The parser and verifier of filter texts are
    // made when the first filter text comes (most cursors never get one).
    TKXDBExprParser& FilterParser();
    TKXDBExprVerifier& FilterVerifier();
    std::unique_ptr<TKXDBExprParser> exprParser_;
    std::unique_ptr<TKXDBExprVerifier> exprVerifier_;
    TKXDBMadeOnUse<TKXDBHandleObjects, KXDB_MAX_CURSOR_FILTERS, false> filterHandles_;
    // Non-owning: the filters belong to filterHandles_.
    TKXDBObjectList<TKXDBFilter> filters_{false};
    bool useRecordSets_ = false;
    TKXDBSparseBitmap visibleRecords_;
    // Set while visibleRecords_ is not made (never while useRecordSets_).
    bool visibleRecordsPending_ = false;
    std::uint8_t keyListIndex_ = 0;
    std::vector<TKXDBKeyListEntry> keyList_;
    std::int32_t keyListPos_ = 0;
    // Where the last search for a key list entry put the cursor, and the
    // index and table as they were then (SeekKeyListEntry).
    struct KeyListSeat {
        bool Valid = false;
        std::uint8_t Index = 0;
        std::uint32_t IndexChanges = 0;
        std::uint32_t DataChanges = 0;
        std::uint32_t PageNo = 0;
        std::int32_t Slot = 0;
        std::int32_t Position = 0;
    } keyListSeat_;
    bool StillSeatedOn(const std::uint8_t* key);
    TKXDBSparseBitmap rangeRecords_;
    bool recalcGuard_ = false;
    double filterActivationTime_ = 0;
    // TEXTSEARCH / TEXTOCCURS / LASTAUTOINC access of filter expressions.
    std::unique_ptr<TKXDBExprTableAccess> exprTableAccess_;
    // BLOB handles.
    TKXDBMadeOnUse<TKXDBHandleObjects, KXDB_MAX_CURSOR_BLOBS, false> blobHandles_;
    // Makes the copies not made yet, and the copy of field n.
    void LoadAllFieldDescs() const;
    TKXDBFieldDescriptor* MakeFieldDescCopy(std::int32_t n) const;
    // Field descriptor copies, index 0 = field 1; null while a copy made on
    // demand is not made yet (fieldDescsPending_).
    mutable std::vector<std::unique_ptr<TKXDBFieldDescriptor>> fieldDescs_;
    mutable bool fieldDescsPending_ = false;
    std::int32_t localeId_ = 0;
    const TKXDBSortTable* sortTable_ = nullptr;
    std::uint16_t cursorFieldCount_ = 0;
    std::uint16_t recordSize_ = 0;
    bool hasConstraints_ = false;
    bool hasDefaults_ = false;
    bool hasComputedFields_ = false;
    bool hasAutoIncField_ = false;
    bool computingFields_ = false;
    // Local or remote, chosen at construction. A local cursor's backend
    // lives in the room below (it holds only the cursor), so a cursor made
    // and dropped for every statement allocates none.
    static constexpr std::size_t kBackendRoom = 2 * sizeof(void*);
    alignas(void*) std::byte backendRoom_[kBackendRoom];
    std::unique_ptr<TKXDBCursorBackend, TKXDBCursorBackendRelease> backend_;
    // Remote state (the key zeroed when a remote cursor is made; a local
    // cursor never uses it).
    std::array<std::uint8_t, KXDB_KEY_BUFFER_SIZE + 1> currentKey_;
    std::uint32_t currentKeyLength_ = 0;
    std::int32_t remoteRecordCount_ = 0;
    std::int32_t remoteRecNo_ = 0;
    // Text-index parameters.
    TKXDBMadeOnUse<TKXDBLocaleStringList> stopWords_;
    TKXDBCharSet spaceChars_{};
    TKXDBCharSet includeChars_{};
    bool textParamsChanged_ = false;
    bool textParamsLoaded_ = false;
    // Read-ahead.
    std::int32_t remoteReadAhead_ = 1;
    std::int32_t minReadAhead_ = 1;
    // While above 0: the read-ahead count the cache gets, whatever the walk
    // would ask (a key run reads a group of neighbouring records at once).
    std::int32_t exactReadAhead_ = 0;
    std::int32_t blobReadAhead_ = 0;
    std::int32_t readAheadCalls_ = 0;
    // Record the last key search landed on (SearchReadDirection).
    std::uint32_t lastSearchRecord_ = 0;
    // While a record scan reads candidate records by number, the record it
    // reads and the candidates: read-ahead follows them instead of the
    // cursor's position.
    std::int64_t scanRecord_ = 0;
    const TKXDBSparseBitmap* scanCandidates_ = nullptr;
    std::int32_t readAheadTotal_ = 0;
    // Record and block numbers seen by repair.
    TKXDBMadeOnUse<TKXDBSparseBitmap> repairRecords_;
    TKXDBMadeOnUse<TKXDBSparseBitmap> repairBlocks_;
    // Record object handed to trigger events (made by the dataset layer).
    std::unique_ptr<TKXDBBaseObject> triggerRecord_;
    bool suppressChangeCheck_ = false;
    // Nesting depth of BeginRead (the table's read lock is taken by the
    // outermost bracket and released by its EndRead).
    int readDepth_ = 0;
    // KeepReads: one more bracket, listed with the thread's kept reads.
    struct TKeptReadHook final : TKXDBKeptRead {
        explicit TKeptReadHook(TKXDBCursor* cursor) : Cursor(cursor) {}
        void GiveBackKeptRead() noexcept override;
        TKXDBCursor* Cursor;
    };
    TKeptReadHook keptRead_{this};
    bool readsKept_ = false;
    // A step of a walk (next or prior record) is reading: only such a read
    // reads the key runs of an unfiltered index walk together (a positioning
    // read takes its record through the cache, as before).
    bool stepping_ = false;
    // Records kept by scans (KeepScannedRecord): images by record number,
    // valid for the table manager and change counters they were read at.
    struct TKeptRecords {
        // Record number -> slot; the slots lie in blocks of kBlockBytes (a
        // growing scan copies nothing), the first kRetainedBlocks of which
        // stay for the next scan.
        static constexpr std::size_t kBlockBytes = 256 * 1024;
        static constexpr std::size_t kRetainedBlocks = 16;
        std::unordered_map<std::uint32_t, std::size_t> Index;
        std::vector<std::unique_ptr<std::uint8_t[]>> Blocks;
        std::uint8_t* Slot(std::size_t slot, std::size_t size) const {
            const std::size_t perBlock = kBlockBytes / size;
            return Blocks[slot / perBlock].get() + (slot % perBlock) * size;
        }
        const TKXDBTableManager* Table = nullptr;
        std::uint32_t DataChanges = 0;
        std::uint32_t IndexChanges = 0;
        std::uint32_t BlobChanges = 0;
        // The data file's content count (an exclusive table's kept records
        // go by it).
        std::uint64_t ContentChanges = 0;
        // Records taken since the table's header was last looked at.
        std::uint32_t TakenSinceCheck = 0;
        // The records of the last two key runs (ReadKeyRunTogether): the
        // numbers ascending, the images in the same order. A new run takes
        // the place of the older one and reuses its room.
        struct TRun {
            std::vector<std::uint32_t> Numbers;
            std::vector<std::uint8_t> Bytes;
        };
        std::array<TRun, 2> Runs;
        std::size_t NewestRun = 0;
    } keptRecords_;
    // The run of records ReadMemoryRecord read together: record numbers
    // First .. First + Count - 1, Stride bytes each, none of which the cache
    // held then; current while table, file and the file's content count are
    // those of the read.
    struct TMemoryRun {
        const TKXDBTableManager* Table = nullptr;
        const TKXDBDataFile* File = nullptr;
        std::uint64_t ContentChanges = 0;
        std::uint32_t First = 0;
        std::uint32_t Count = 0;
        std::uint32_t Stride = 0;
        std::vector<std::uint8_t> Bytes;
    } memoryRun_;
    // The navigators of the three modes (they keep no position of their
    // own; the index walk keeps its last run of keys fetched ahead).
    TKXDBRecordOrderNavigator recordOrderNavigator_{*this};
    TKXDBIndexNavigator indexNavigator_{*this};
    TKXDBKeyListNavigator keyListNavigator_{*this};
    // Prepared with the key layout: each key field's type information, and
    // whether its comparison goes by the table's collation.
    std::array<TKXDBFieldTypeInfo, kMaxIndexKeyFields> keyFieldTypes_{};
    std::array<bool, kMaxIndexKeyFields> keyFieldCollated_{};
    // Every key field compares by plain ascending bytes (CompareKeys: one run).
    bool keyBytewise_ = false;
    // SelectKeyIndex changed the index since the write began.
    bool keyIndexSelected_ = false;
};

class TKXDBCursor::TScanReader {
public:
    TScanReader(TKXDBCursor& cursor, const TKXDBSparseBitmap* candidates);
    TScanReader(const TScanReader&) = delete;
    TScanReader& operator=(const TScanReader&) = delete;
    // Record n (stamped with its number when live) into record.
    bool Read(std::uint32_t n, std::uint8_t* record);

private:
    bool Load(std::uint32_t n);

    TKXDBCursor& cursor_;
    const TKXDBSparseBitmap* candidates_;
    // The units of the chunk read last, deciphered: count_ units of unit_
    // bytes (dataSize_ of them the record's) from record first_ on.
    std::vector<std::uint8_t> chunk_;
    std::uint32_t first_ = 0;
    std::uint32_t count_ = 0;
    std::size_t unit_ = 0;
    std::size_t dataSize_ = 0;
};

// The progress, log and data-lost handlers of a cursor. Closing a cursor
// drops them, so operations that close and reopen it keep the caller's set.
struct TKXDBCursorEvents {
    TKXDBStatusProgressEvent StatusProgress;
    TKXDBLogEvent Log;
    TKXDBProgressEvent Progress;
    TKXDBDataLostEvent DataLost;

    explicit TKXDBCursorEvents(const TKXDBCursor& cursor)
        : StatusProgress(cursor.OnStatusProgress),
          Log(cursor.OnLog),
          Progress(cursor.OnProgress),
          DataLost(cursor.OnDataLost) {}
    void ApplyTo(TKXDBCursor& cursor) const {
        cursor.OnStatusProgress = StatusProgress;
        cursor.OnLog = Log;
        cursor.OnProgress = Progress;
        cursor.OnDataLost = DataLost;
    }
};

// Gives the cursor its handlers back when it goes out of scope.
class TKXDBKeepCursorEvents {
public:
    explicit TKXDBKeepCursorEvents(TKXDBCursor& cursor) : cursor_(cursor), events_(cursor) {}
    ~TKXDBKeepCursorEvents() { events_.ApplyTo(cursor_); }
    TKXDBKeepCursorEvents(const TKXDBKeepCursorEvents&) = delete;
    TKXDBKeepCursorEvents& operator=(const TKXDBKeepCursorEvents&) = delete;
    const TKXDBCursorEvents& Events() const { return events_; }

private:
    TKXDBCursor& cursor_;
    TKXDBCursorEvents events_;
};

// A cursor made for one step of an operation (maintenance, copies), closed
// and freed when it goes out of scope.
class TKXDBOwnedCursor {
public:
    explicit TKXDBOwnedCursor(TKXDBDatabaseManager& database) : cursor_(TKXDBCursor::Create(database)) {}
    ~TKXDBOwnedCursor() {
        try {
            cursor_->Destroy();
        } catch (...) {
        }
    }
    TKXDBOwnedCursor(const TKXDBOwnedCursor&) = delete;
    TKXDBOwnedCursor& operator=(const TKXDBOwnedCursor&) = delete;
    TKXDBCursor* operator->() const { return cursor_; }
    TKXDBCursor& operator*() const { return *cursor_; }

private:
    TKXDBCursor* cursor_;
};

}  // namespace kxdb

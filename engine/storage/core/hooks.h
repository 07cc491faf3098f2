#pragma once
// Hook types of the engine manager and the pieces of work behind them: the
// cipher context, custom function definitions, trigger kinds, text-index
// character sets, the word list that word extraction fills, and the default
// text-index parameters.
//
// The layer above fills the hooks with forwarders to its components' events;
// an empty hook means the engine's default behaviour. The manager methods
// that call the hooks are declared in engine_manager.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/text_utils.h"

namespace kxdb {

class TKXDBCursor;           // cursor layer
class TKXDBDatabaseManager;  // session layer

// ---------------------------------------------------------------------------
// Cipher and compression
// ---------------------------------------------------------------------------

// State of one cipher user (one per password entry): a block of bytes whose
// size and content belong to the cipher that initialised it. The default
// cipher keeps a TKXDBBlowfishContext in it.
class TKXDBCryptoContext {
public:
    TKXDBCryptoContext() = default;
    TKXDBCryptoContext(const TKXDBCryptoContext&) = delete;
    TKXDBCryptoContext& operator=(const TKXDBCryptoContext&) = delete;

    // Replaces the block with size zero bytes.
    void Allocate(std::size_t size);
    void Clear();
    std::uint8_t* Data() { return data_.get(); }
    const std::uint8_t* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// Largest result the engine's decompression produces unless the caller gives
// a smaller bound (the engine's buffer lengths are signed 32-bit).
constexpr std::size_t KXDB_MAX_DECOMPRESSED_SIZE = 0x7FFFFFFF;

using TKXDBCryptoInitHook =
    std::function<void(const std::uint8_t* key, std::size_t keyLength, TKXDBCryptoContext& context)>;
using TKXDBCryptoBlockHook = std::function<void(TKXDBCryptoContext& context, std::uint8_t block[8])>;
using TKXDBCryptoResetHook = std::function<void(TKXDBCryptoContext& context)>;
using TKXDBCompressHook = std::function<void(const std::uint8_t* source, std::size_t length,
                                             std::vector<std::uint8_t>& result, int level)>;
using TKXDBDecompressHook = std::function<void(const std::uint8_t* source, std::size_t length,
                                               std::vector<std::uint8_t>& result)>;

// The default compression: one zlib stream (header and checksum) at the
// level 0..9. Failures throw std::runtime_error "Compression error: ..." (the
// manager turns them into engine error 15001).
std::vector<std::uint8_t> ZlibCompress(const std::uint8_t* source, std::size_t length, int level);
// The default decompression of one zlib stream. A corrupt or truncated
// stream, or a result above maxLength bytes, throws std::runtime_error
// "Decompression error: ..." (engine error 15002 at the manager).
std::vector<std::uint8_t> ZlibDecompress(const std::uint8_t* source, std::size_t length,
                                         std::size_t maxLength = KXDB_MAX_DECOMPRESSED_SIZE);

// ---------------------------------------------------------------------------
// Custom SQL functions
// ---------------------------------------------------------------------------

constexpr std::size_t KXDB_MAX_FUNCTION_COUNT = 1023;
constexpr std::size_t KXDB_MAX_FUNCTION_PARAMS = 64;
constexpr std::size_t KXDB_MAX_FUNCTION_NAME = 128;
// Room in the descriptor array handed to a custom function.
constexpr std::size_t KXDB_FUNCTION_DESC_CAPACITY = 1023;

struct TKXDBFunctionParam {
    EngineFieldType DataType = kxftNone;
    EngineFieldSubtype SubType = kxstNone;
};

// One custom function: name (up to 128 characters), result type and subtype,
// and up to 64 parameters with their types.
struct TKXDBFunctionDefinition {
    std::string Name;
    EngineFieldType ResultType = kxftNone;
    EngineFieldSubtype ResultSubType = kxstNone;
    std::vector<TKXDBFunctionParam> Params;

    std::size_t ParamCount() const { return Params.size(); }
};

// Fills the list with the definitions of the layer above's functions.
using TKXDBFunctionTableHook = std::function<void(std::vector<TKXDBFunctionDefinition>& definitions)>;

// Arguments of one custom-function call. The argument record holds, per
// argument, an indicator byte and the value; each descriptor is a 768-byte
// block in field-descriptor layout naming its argument's type, size and
// offset in the record.
struct TKXDBFunctionCall {
    std::string Name;  // upper case
    int ArgCount = 0;
    EngineFieldType ResultType = kxftNone;
    EngineFieldSubtype ResultSubType = kxstNone;
    const std::uint8_t* ArgRecord = nullptr;
    std::size_t DescCapacity = 0;
    const std::uint8_t* const* ArgDescs = nullptr;
};

// Sets result to the value (in the declared result type's value layout) or
// leaves it empty for a NULL result.
using TKXDBCustomFunctionHook =
    std::function<void(const TKXDBFunctionCall& call, std::optional<std::vector<std::uint8_t>>& result)>;

// ---------------------------------------------------------------------------
// Triggers
// ---------------------------------------------------------------------------

// What a trigger bracket needs of the calling session: its local mode. The
// session manager implements it; the hooks get the same pointer back and the
// layer above may cast it to the session manager.
class TKXDBTriggerSession {
public:
    virtual bool LocalMode() const = 0;
    virtual void SetLocalMode(bool on) = 0;

protected:
    ~TKXDBTriggerSession() = default;
};

enum TKXDBRecordTriggerKind : std::uint8_t {
    rtBeforeInsert = 0,
    rtAfterInsert = 1,
    rtBeforeUpdate = 2,
    rtAfterUpdate = 3,
    rtBeforeDelete = 4,
    rtAfterDelete = 5,
};

enum TKXDBRecordErrorKind : std::uint8_t {
    reInsert = 0,
    reUpdate = 1,
    reDelete = 3,
};

// Answer of the record-error hook.
enum TKXDBRecordErrorAction : std::uint8_t {
    raFail = 0,   // the error passes on
    raAbort = 1,  // a silent abort replaces the error
    raRetry = 2,  // the whole operation runs again
};

enum TKXDBRecordLockKind : std::uint8_t {
    rlLock = 0,
    rlUnlock = 1,
};

enum TKXDBTransactionKind : std::uint8_t {
    tkStart = 0,
    tkCommit = 1,
    tkRollback = 2,
};

struct TKXDBRecordTriggerCall {
    TKXDBRecordTriggerKind Kind = rtBeforeInsert;
    TKXDBTriggerSession* Session = nullptr;
    std::uint8_t* OldRecord = nullptr;
    std::uint8_t* NewRecord = nullptr;
    std::int32_t RecordNumber = -1;  // -1 before an insert
    TKXDBCursor* Cursor = nullptr;
    TKXDBDatabaseManager* Database = nullptr;
};

struct TKXDBRecordErrorCall {
    TKXDBRecordErrorKind Kind = reInsert;
    TKXDBTriggerSession* Session = nullptr;
    std::exception_ptr Error;
    std::uint8_t* Record = nullptr;
    std::int32_t RecordNumber = -1;
    TKXDBCursor* Cursor = nullptr;
    TKXDBDatabaseManager* Database = nullptr;
};

struct TKXDBRecordLockCall {
    TKXDBRecordLockKind Kind = rlLock;
    TKXDBTriggerSession* Session = nullptr;
    std::int32_t RecordNumber = 0;
    TKXDBCursor* Cursor = nullptr;
    TKXDBDatabaseManager* Database = nullptr;
};

struct TKXDBTransactionCall {
    TKXDBTransactionKind Kind = tkStart;
    TKXDBTriggerSession* Session = nullptr;
    const std::vector<std::string>* Tables = nullptr;  // start of a restricted transaction only
    TKXDBDatabaseManager* Database = nullptr;
};

struct TKXDBSQLTriggerCall {
    TKXDBTriggerSession* Session = nullptr;
    TKXDBDatabaseManager* Database = nullptr;
    int StatementKind = 0;
    double ExecutionTime = 0;  // seconds
    std::int32_t RowsAffected = 0;
    std::string SQL;
};

using TKXDBRecordTriggerHook = std::function<void(const TKXDBRecordTriggerCall& call)>;
using TKXDBRecordErrorHook =
    std::function<void(const TKXDBRecordErrorCall& call, TKXDBRecordErrorAction& action)>;
using TKXDBRecordLockHook = std::function<void(const TKXDBRecordLockCall& call)>;
using TKXDBTransactionHook = std::function<void(const TKXDBTransactionCall& call)>;
using TKXDBSQLTriggerHook = std::function<void(const TKXDBSQLTriggerCall& call)>;

// ---------------------------------------------------------------------------
// Text index
// ---------------------------------------------------------------------------

// Words of one text. Adding a word that the list already holds (by its own
// comparison) yields that entry and leaves its value alone. The engine's
// sorted, case-insensitive locale string list is adapted to this.
class TKXDBWordList {
public:
    virtual ~TKXDBWordList() = default;
    virtual void Clear() = 0;
    // Adds the word with the value unless an equal word is present; returns
    // the index of the new or the existing entry.
    virtual std::size_t AddWord(const std::string& word, std::int64_t value) = 0;
    virtual std::int64_t WordValue(std::size_t index) const = 0;
    virtual void SetWordValue(std::size_t index, std::int64_t value) = 0;
};

// Longest word of the text index; longer runs are cut.
constexpr std::size_t KXDB_MAX_TEXT_WORD = 60;
// Highest occurrence count kept per word in count mode.
constexpr std::int64_t KXDB_MAX_WORD_COUNT = 65535;

using TKXDBTextIndexFilterHook =
    std::function<void(const std::string& table, const std::string& field, std::string& text)>;
using TKXDBTextIndexTokenFilterHook = std::function<void(
    const std::string& table, const std::string& field, const std::string& word, bool& include)>;

// The 22 default stop words, in their order.
const std::vector<std::string>& DefaultStopWords();
// Codes 1..32 and * + , - . / : ; < = > \ `.
TKXDBCharSet DefaultSpaceChars();
// A..Z, a..z, 0..9, _ and codes 128..254.
TKXDBCharSet DefaultIncludeChars();

}  // namespace kxdb

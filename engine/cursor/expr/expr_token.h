#pragma once
// TKXDBExprToken: the one node type of every expression tree (filters, Locate
// conditions, field defaults and constraints, SQL expressions).
//
// A token owns its texts, its value buffer and its result bitmap. It does not
// own its operands or arguments: a whole tree is freed by ExprFreeTree, which
// frees operands and arguments first. TKXDBExprTreePtr wraps a root in that one
// free path so partially built trees are released when an error propagates.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kxdb {

class TKXDBQueryManager;  // SQL statement context (SQL layer)
class TKXDBSourceTable;   // table reference of an SQL statement (SQL layer)
class TKXDBSparseBitmap;  // record set of the optimised filter

// Node kinds. These codes are stored with saved trees: never renumber.
constexpr std::uint8_t KXDB_EXPR_UNARY = 1;
constexpr std::uint8_t KXDB_EXPR_BINARY = 2;
constexpr std::uint8_t KXDB_EXPR_COMPARE = 3;
constexpr std::uint8_t KXDB_EXPR_EXTBINARY = 4;
constexpr std::uint8_t KXDB_EXPR_COLUMN = 5;
constexpr std::uint8_t KXDB_EXPR_CONSTANT = 6;
constexpr std::uint8_t KXDB_EXPR_FUNCTION = 8;

// Operator and function codes. Stored with saved trees: never renumber.
namespace exprcode {
constexpr std::uint8_t Equal = 3;
constexpr std::uint8_t NotEqual = 4;
constexpr std::uint8_t Greater = 5;
constexpr std::uint8_t Less = 6;
constexpr std::uint8_t GreaterEqual = 7;
constexpr std::uint8_t LessEqual = 8;
constexpr std::uint8_t Not = 9;
constexpr std::uint8_t And = 10;
constexpr std::uint8_t Or = 11;
constexpr std::uint8_t Negate = 15;
constexpr std::uint8_t Plus = 16;
constexpr std::uint8_t Add = 17;
constexpr std::uint8_t Subtract = 18;
constexpr std::uint8_t Multiply = 19;
constexpr std::uint8_t Divide = 20;
constexpr std::uint8_t Sum = 21;
constexpr std::uint8_t RunSum = 22;
constexpr std::uint8_t Count = 23;
constexpr std::uint8_t Min = 24;
constexpr std::uint8_t Max = 25;
constexpr std::uint8_t Avg = 26;
constexpr std::uint8_t StdDev = 27;
constexpr std::uint8_t Like = 28;
constexpr std::uint8_t InList = 29;
constexpr std::uint8_t InSelect = 30;
constexpr std::uint8_t Upper = 31;
constexpr std::uint8_t Lower = 32;
constexpr std::uint8_t Between = 33;
constexpr std::uint8_t NotBetween = 34;
constexpr std::uint8_t NotLike = 35;
constexpr std::uint8_t NotInList = 36;
constexpr std::uint8_t NotInSelect = 37;
constexpr std::uint8_t Substring = 38;
constexpr std::uint8_t Replace = 39;
constexpr std::uint8_t Pos = 40;
constexpr std::uint8_t Occurs = 41;
constexpr std::uint8_t LTrim = 42;
constexpr std::uint8_t RTrim = 43;
constexpr std::uint8_t AllTrim = 44;
constexpr std::uint8_t Length = 45;
constexpr std::uint8_t Left = 46;
constexpr std::uint8_t Right = 47;
constexpr std::uint8_t Repeat = 48;
constexpr std::uint8_t Concat = 49;
constexpr std::uint8_t Cast = 50;
constexpr std::uint8_t ExtractYear = 51;
constexpr std::uint8_t ExtractMonth = 52;
constexpr std::uint8_t ExtractWeek = 53;
constexpr std::uint8_t ExtractDay = 54;
constexpr std::uint8_t ExtractDayOfWeek = 55;
constexpr std::uint8_t ExtractDayOfYear = 56;
constexpr std::uint8_t ExtractHour = 57;
constexpr std::uint8_t ExtractMinute = 58;
constexpr std::uint8_t ExtractSecond = 59;
constexpr std::uint8_t ExtractMSecond = 60;
constexpr std::uint8_t YearsFromMSecs = 61;
constexpr std::uint8_t DaysFromMSecs = 62;
constexpr std::uint8_t HoursFromMSecs = 63;
constexpr std::uint8_t MinsFromMSecs = 64;
constexpr std::uint8_t SecsFromMSecs = 65;
constexpr std::uint8_t MSecsFromMSecs = 66;
constexpr std::uint8_t If = 67;
constexpr std::uint8_t Coalesce = 68;
constexpr std::uint8_t IfNull = 69;
constexpr std::uint8_t Abs = 70;
constexpr std::uint8_t Round = 71;
constexpr std::uint8_t Mod = 72;
constexpr std::uint8_t ACos = 73;
constexpr std::uint8_t ASin = 74;
constexpr std::uint8_t ATan = 75;
constexpr std::uint8_t ATan2 = 76;
constexpr std::uint8_t Ceiling = 77;
constexpr std::uint8_t Cos = 78;
constexpr std::uint8_t Cot = 79;
constexpr std::uint8_t Degrees = 80;
constexpr std::uint8_t Exp = 81;
constexpr std::uint8_t Floor = 82;
constexpr std::uint8_t Log = 83;
constexpr std::uint8_t Log10 = 84;
constexpr std::uint8_t Pi = 85;
constexpr std::uint8_t Power = 86;
constexpr std::uint8_t Radians = 87;
constexpr std::uint8_t Rand = 88;
constexpr std::uint8_t Sign = 89;
constexpr std::uint8_t Sin = 90;
constexpr std::uint8_t Sqrt = 91;
constexpr std::uint8_t Tan = 92;
constexpr std::uint8_t Truncate = 93;
constexpr std::uint8_t TextSearch = 94;
constexpr std::uint8_t TextOccurs = 95;
constexpr std::uint8_t LastAutoInc = 96;
constexpr std::uint8_t IdentCurrent = 97;
constexpr std::uint8_t CustomFunction = 98;
constexpr std::uint8_t CurrentDate = 99;
constexpr std::uint8_t CurrentTime = 100;
constexpr std::uint8_t CurrentTimestamp = 101;
constexpr std::uint8_t CurrentGuid = 102;
constexpr std::uint8_t NullIf = 105;
constexpr std::uint8_t Case = 106;
constexpr std::uint8_t WhenList = 107;
constexpr std::uint8_t ThenList = 108;
constexpr std::uint8_t List = 109;
}  // namespace exprcode

// Declared sizes up to this many bytes get their value buffer at once (every
// number, date, boolean, BCD and GUID value); a larger declared size (a long
// string bound found by the type check) gets its buffer only when a value of
// that length is stored.
constexpr std::int32_t KXDB_EXPR_EAGER_SIZE = 64;
// A new token's value buffer: room for any 64-bit value, so that a token
// always has a buffer to point to.
constexpr std::uint32_t KXDB_EXPR_INITIAL_CAPACITY = 8;
// Strings longer than this are reported to outside code as memo BLOBs.
constexpr std::int32_t KXDB_EXPR_MAX_STRING = 512;

// The value buffer of a token: values of up to 8 bytes (every number, date
// and boolean, short strings) lie in the token itself, longer ones on the
// heap. Used like the array it replaces: get(), [i], and whether there is
// one.
class TKXDBExprValueBuffer {
public:
    TKXDBExprValueBuffer() = default;
    ~TKXDBExprValueBuffer() { Release(); }
    TKXDBExprValueBuffer(const TKXDBExprValueBuffer&) = delete;
    TKXDBExprValueBuffer& operator=(const TKXDBExprValueBuffer&) = delete;

    std::uint8_t* get() const { return data_; }
    std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }
    friend bool operator==(const TKXDBExprValueBuffer& b, std::nullptr_t) { return b.data_ == nullptr; }
    // No buffer any more.
    void reset() {
        Release();
        data_ = nullptr;
    }
    // A buffer of `size` (> 0) bytes in place of the present one: its first
    // `keep` bytes taken over from the present one, the rest zero.
    void Renew(std::uint32_t size, std::uint32_t keep);

private:
    void Release() {
        if (data_ != local_) delete[] data_;
    }
    std::uint8_t* data_ = nullptr;
    alignas(8) std::uint8_t local_[8] = {};
};

class TKXDBExprToken {
public:
    TKXDBExprToken();
    ~TKXDBExprToken();
    TKXDBExprToken(const TKXDBExprToken&) = delete;
    TKXDBExprToken& operator=(const TKXDBExprToken&) = delete;
    // Tokens come and go by the thousand: their blocks are kept per thread
    // (engine/base/block_shelf.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    std::uint32_t DataCapacity = 0;
    std::string Text;
    std::uint8_t Kind = 0;
    std::uint8_t Code = 0;
    std::uint8_t OptimizeLevel = 0;
    std::uint32_t OptimizeIndex = 0xFFFFFFFFu;
    std::int32_t EstimatedCount = 0;
    std::int64_t Cost = 0;
    std::int32_t AndDepth = 0;
    std::string ColumnName;
    std::int16_t FieldNo = 0;
    std::string TableName;
    TKXDBSourceTable* SourceTable = nullptr;
    TKXDBQueryManager* QueryManager = nullptr;
    bool IsParam = false;
    TKXDBExprValueBuffer Data;
    bool IsNull = false;
    bool Clamped = false;
    std::int32_t CompareLength = 0;
    bool CaseInsensitive = false;
    std::uint8_t DataType = 0;
    std::uint8_t SubType = 0;
    std::int32_t DataSize = 0;
    std::uint8_t Scale = 0;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
    TKXDBExprToken* Parent = nullptr;
    TKXDBExprToken* Left = nullptr;
    TKXDBExprToken* Right = nullptr;
    TKXDBExprToken* SourceExpr = nullptr;
    std::vector<TKXDBExprToken*> Args;  // not owned
    std::int32_t LeftOffset = 0;
    std::int32_t RightOffset = 0;
    std::int32_t ArgsOffset = 0;
    std::int32_t WriteOffset = 0;
    std::int32_t ReadOffset = 0;
    // Shape of the subtree below and including this token as the parser
    // linked it (not saved): its height and its number of tokens. Copies
    // take them over.
    std::int32_t TreeHeight = 1;
    std::int32_t TreeNodes = 1;

    // Value buffer: a token starts with KXDB_EXPR_INITIAL_CAPACITY bytes; a
    // larger request grows the buffer to exactly the requested bytes (never
    // shrinks it), 0 frees it. Bytes
    // added by growing are zero; kept bytes keep their values.
    void AllocData(std::uint32_t size);
    // Sets DataSize and makes the buffer hold at least that many bytes.
    void SetDataSize(std::int32_t size);
    // Sets DataSize to a declared bound (clamped to 0..INT32_MAX) without
    // allocating for it beyond KXDB_EXPR_EAGER_SIZE bytes: the buffer of a
    // long string is sized by the values stored later. Readers of a string
    // value stop at its terminator, DataSize or DataCapacity.
    void DeclareDataSize(std::int64_t size);

    void Assign(const TKXDBExprToken& other);
    void AssignValue(const TKXDBExprToken& other);

    TKXDBExprToken* GetArg(std::size_t i) const;
    void SetArg(std::size_t i, TKXDBExprToken* token);

    // Result bitmap of the optimised filter, created on demand.
    TKXDBSparseBitmap* ResultBitmap() const { return resultBitmap_.get(); }
    bool EnsureBitmap();
    void FreeResultBitmap();

    // Type, subtype and size as reported to outside code: strings of more than
    // 512 characters count as memo BLOBs of size 8; BLOBs have size 8.
    std::uint8_t EffectiveType() const;
    std::uint8_t EffectiveSubType() const;
    std::int32_t EffectiveSize() const;
    // Writes the value for outside code: an ordinary value as its DataSize
    // bytes; a long string or a BLOB as a 32-bit length and a pointer to the
    // value buffer. `out` must hold EffectiveSize() bytes.
    void GetValueRef(void* out) const;

    bool SameAttributes(const TKXDBExprToken& other) const;
    bool ValueEquals(const void* buffer, std::int32_t length) const;

    // Value helpers (not part of the node record).
    void SetStringValue(const std::string& text);  // type stays as set by the caller
    std::string StringValue() const;               // bytes up to the terminator

    // Flat node record of one token.
    std::int32_t NodeRecordSize() const;
    // Writes the record at `offset` into `buffer` (grown as needed, never
    // rounded); returns the offset after the record.
    std::int32_t WriteNodeRecord(std::vector<std::uint8_t>& buffer, std::int32_t offset);
    // Reads a record written by WriteNodeRecord; returns the offset after it.
    // A truncated or inconsistent record raises KXDB_FILECORRUPT.
    std::int32_t ReadNodeRecord(const std::vector<std::uint8_t>& buffer, std::int32_t offset);

private:
    struct BitmapDeleter {
        void operator()(TKXDBSparseBitmap* b) const;
    };
    std::unique_ptr<TKXDBSparseBitmap, BitmapDeleter> resultBitmap_;
};

// Frees a whole tree: left subtree, right subtree, every argument subtree
// (clearing the slots), then the token, and clears the variable. An empty
// variable is left alone.
void ExprFreeTree(TKXDBExprToken*& tree);

// Copies a tree: every token is a new token made with Assign whose operands
// and arguments are replaced by copies (empty argument slots stay empty).
TKXDBExprToken* ExprCopyTree(const TKXDBExprToken* tree);

// The token whose position an error message reports: for a unary token that
// of its operand; for binary and compare tokens the later-positioned of the two
// operands' position tokens (the right one when equal); otherwise the token.
const TKXDBExprToken* ExprErrorPositionToken(const TKXDBExprToken* token);

// Owning handle of a whole tree; frees it through ExprFreeTree.
struct TKXDBExprTreeDeleter {
    void operator()(TKXDBExprToken* t) const {
        ExprFreeTree(t);
    }
};
using TKXDBExprTreePtr = std::unique_ptr<TKXDBExprToken, TKXDBExprTreeDeleter>;

// Creates an empty token; the one place where tokens are allocated.
TKXDBExprTreePtr NewExprToken();

}  // namespace kxdb

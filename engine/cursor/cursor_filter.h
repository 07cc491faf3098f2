#pragma once
// A filter of a table cursor: an expression or a caller's callback that hides
// the records that do not satisfy it. Each filter keeps a record set (one bit
// per record slot) that its evaluation fills; the cursor combines the sets of
// its active filters with the set of its range into the visible records.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/cursor/expr/expr_token.h"
#include "engine/cursor/filter/one_key_finds.h"
#include "engine/base/containers.h"

namespace kxdb {

class TKXDBCursor;

// Decides one record of a callback filter: (callback data, cursor, record
// size, physical record number, record buffer) -> accept.
using TKXDBFilterCallback = std::function<bool(void* data, TKXDBCursor& cursor, std::uint16_t recordSize,
                                               std::int32_t recordNo, const std::uint8_t* record)>;

// Optimisation levels of a filter or of an expression node.
constexpr std::uint8_t KXDB_OPTIMIZE_NONE = 0;
constexpr std::uint8_t KXDB_OPTIMIZE_PARTIAL = 1;
constexpr std::uint8_t KXDB_OPTIMIZE_FULL = 2;

class TKXDBFilter : public TKXDBHandleObject {
public:
    explicit TKXDBFilter(TKXDBCursor& cursor);
    // Frees the owned tree and the record set.
    ~TKXDBFilter() override;
    TKXDBFilter(const TKXDBFilter&) = delete;
    TKXDBFilter& operator=(const TKXDBFilter&) = delete;

    TKXDBCursor& Cursor() const { return *cursor_; }

    // ---- fields, in the documented order ----
    bool OwnsTree = false;
    std::string ExpressionText;
    // The prepared tree (none for a callback filter).
    TKXDBExprToken* Expression = nullptr;
    TKXDBFilterCallback Callback;
    void* CallbackData = nullptr;
    // Sized to the table's record slots; absent for a remote cursor.
    std::unique_ptr<TKXDBSparseBitmap> RecordSet;
    bool Active = false;
    bool IsCallback = false;
    std::uint8_t OptimizeLevel = KXDB_OPTIMIZE_NONE;
    bool Late = false;
    std::uint32_t RemoteHandle = 0;
    bool Rewritten = false;
    bool EstimateCosts = false;

    // The record set of a TEXTSEARCH node: the records whose field (table
    // field number) holds every word of the search text. The cursor's active
    // index must be the text index. Defined with the text index.
    void TextSearch(TKXDBSparseBitmap& set, std::uint16_t fieldNo, std::uint32_t searchLength,
                    const char* searchText, const std::string& fieldName);

    // ---- bookkeeping of the record-set evaluation ----
    // The nodes of the tree whose ResultBitmap holds a set computed over all
    // record slots (without a start set) that is still current; only these
    // are reused by later builds.
    std::unordered_set<const TKXDBExprToken*> CurrentNodeSets;
    // The tree calls TEXTSEARCH, TEXTOCCURS, LASTAUTOINC or IDENT_CURRENT
    // and needs the cursor's table access while it is evaluated.
    bool NeedsTableAccess = false;
    // The nodes whose current set came from index keys alone (no record
    // read and tested); KeysAnswered: the whole set did, built when the
    // table's data and index change counters stood at KeysDataChanges and
    // KeysIndexChanges.
    std::unordered_set<const TKXDBExprToken*> KeyAnsweredNodes;
    bool KeysAnswered = false;
    std::uint32_t KeysDataChanges = 0;
    std::uint32_t KeysIndexChanges = 0;
    // The keys the rating's estimates found for equalities that at most one
    // key can meet, while the table's data and index change counters stand
    // at FindsDataChanges and FindsIndexChanges: the build takes a node's
    // record from here instead of searching the index again.
    TKXDBOneKeyFinds OneKeyFinds;
    std::uint32_t FindsDataChanges = 0;
    std::uint32_t FindsIndexChanges = 0;

private:
    TKXDBCursor* cursor_;
};

}  // namespace kxdb

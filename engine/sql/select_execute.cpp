// SELECT execution: the candidate walk over the joined source tables, one
// result row per accepted candidate, grouping with every aggregate, HAVING,
// DISTINCT, TOP, the set operations and the IN sub-query lookups.
//
// Invariants:
//   1. Every execution starts from an empty result table and from the
//      prepare-time join tree; filters and post-join conditions of an
//      earlier execution are gone.
//   2. Rows are built in the result table's record layout; two rows are equal
//      (DISTINCT, groups, set operations) when their NULL flags and value
//      bytes are equal, so grouping is case-sensitive and an empty string
//      (stored as NULL) falls into the NULL group.
//   3. A cancelled walk still merges the set partners and leaves the rows
//      built so far in the result.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/base/bcd.h"
#include "engine/base/errors.h"
#include "engine/base/field_types.h"
#include "engine/base/locales.h"
#include "engine/base/number_text.h"
#include "engine/base/os_services.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/result_sorter.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace et = exprtype;
namespace ec = exprcode;

namespace {

// One aggregate's running state for one group.
struct Accumulator {
    bool any = false;  // a non-NULL value was seen
    std::int64_t count = 0;
    std::int64_t isum = 0;
    double fsum = 0;
    double squares = 0;
    TKXDBExprTreePtr best;  // MIN and MAX
    std::string list;
};

bool IsIntegerType(std::uint8_t t) {
    return t == et::SmallInt || t == et::Integer || t == et::Word || t == et::LargeInt || t == et::Date ||
           t == et::Time;
}

std::int64_t IntegerValue(const TKXDBExprToken& v) {
    const std::uint8_t* d = v.Data.get();
    switch (v.DataType) {
        case et::SmallInt: {
            std::int16_t x;
            std::memcpy(&x, d, 2);
            return x;
        }
        case et::Word: {
            std::uint16_t x;
            std::memcpy(&x, d, 2);
            return x;
        }
        case et::LargeInt: {
            std::int64_t x;
            std::memcpy(&x, d, 8);
            return x;
        }
        default: {
            std::int32_t x;
            std::memcpy(&x, d, 4);
            return x;
        }
    }
}

double FloatValue(const TKXDBExprToken& v) {
    if (v.DataType == et::Float || v.DataType == et::Timestamp) {
        double x;
        std::memcpy(&x, v.Data.get(), 8);
        return x;
    }
    if (v.DataType == et::BCD) return static_cast<double>(BCDToCurrency(v.Data.get())) / 10000.0;
    return static_cast<double>(IntegerValue(v));
}

// Sums of DECIMAL values run on currency values (value x 10,000).
std::int64_t SumValue(const TKXDBExprToken& v) {
    if (v.DataType == et::BCD) return BCDToCurrency(v.Data.get());
    return IntegerValue(v);
}

int CompareValues(const TKXDBExprToken& a, const TKXDBExprToken& b, TKXDBLocaleID locale) {
    if (a.DataType == et::String) return CompareStringsLocale(locale, a.StringValue(), b.StringValue(), false);
    if (a.DataType == et::BCD) {
        const std::int64_t x = BCDToCurrency(a.Data.get());
        const std::int64_t y = BCDToCurrency(b.Data.get());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (IsIntegerType(a.DataType)) {
        const std::int64_t x = IntegerValue(a);
        const std::int64_t y = IntegerValue(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = FloatValue(a);
    const double y = FloatValue(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The record bytes after the header: the row's identity for DISTINCT,
// groups and set operations (hidden columns included, they only follow the
// visible ones).
void RowKeyInto(std::string& key, const std::vector<std::uint8_t>& row,
                const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    key.clear();
    for (const auto& [offset, length] : spans) key.append(reinterpret_cast<const char*>(row.data() + offset), length);
}

std::string RowKey(const std::vector<std::uint8_t>& row, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    std::string key;
    RowKeyInto(key, row, spans);
    return key;
}

// The keys DISTINCT has seen, looked up by a view of the candidate's key, so
// that a row already seen costs no allocation.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view k) const { return std::hash<std::string_view>()(k); }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

// A result row goes into the result table without the unique-key search:
// every key of a result table ends with the row's RecordID, which the
// append assigns anew, so no two rows can share a key.
void AppendResultRow(TKXDBCursor& out, std::uint8_t* row) { out.AppendRecord(row, false, true, true); }

// The rows of one statement go into its result table as one run of appends.
class ResultAppendRun {
public:
    ResultAppendRun(TKXDBCursor& out, bool active) : out_(out), active_(active) {
        if (active_) out_.BeginBulkAppend();
    }
    ~ResultAppendRun() {
        if (active_) out_.AbandonBulkAppend();
    }
    ResultAppendRun(const ResultAppendRun&) = delete;
    ResultAppendRun& operator=(const ResultAppendRun&) = delete;
    void Append(std::uint8_t* row) {
        if (active_)
            out_.BulkAppendRecord(row);
        else
            AppendResultRow(out_, row);
    }
    // Writes the run out; the table reads as usual from here on.
    void End() {
        if (!active_) return;
        active_ = false;
        out_.EndBulkAppend();
    }

private:
    TKXDBCursor& out_;
    bool active_;
};

// Orders group keys (the group columns' spans of a result row) as the
// result table's grouping index does: text columns by the locale (accents
// and a sharp s as "ss" aside, case counts), every other column by its bytes.
struct GroupKeyLess {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<bool> text;
    TKXDBLocaleID locale = 0;

    bool operator()(const std::string& a, const std::string& b) const {
        std::size_t at = 0;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const std::size_t length = spans[i].second;
            int c = 0;
            if (text[i] && locale != 0 && length > 1) {
                // The NULL byte first, then the zero-terminated value.
                c = static_cast<int>(static_cast<unsigned char>(a[at])) - static_cast<unsigned char>(b[at]);
                if (c == 0) {
                    const std::string x(a.data() + at + 1, strnlen(a.data() + at + 1, length - 1));
                    const std::string y(b.data() + at + 1, strnlen(b.data() + at + 1, length - 1));
                    c = CompareStringsLocale(locale, x, y, false);
                }
            } else {
                c = std::memcmp(a.data() + at, b.data() + at, length);
            }
            if (c != 0) return c < 0;
            at += length;
        }
        return false;
    }
};

}  // namespace

// ---- IN sub-queries ---------------------------------------------------------------------

namespace {

// Whether a < b under the statement's comparison rules (the evaluator's own
// ordering, with its locale): pairs it cannot order are never less.
bool ValueLess(const TKXDBExprToken& a, const TKXDBExprToken& b, TKXDBExprToken& scratch, TKXDBLocaleID locale) {
    ExprEvaluateBinary(ec::Less, a, b, scratch, locale);
    std::uint16_t truth = 0;
    std::memcpy(&truth, scratch.Data.get(), 2);
    return !scratch.IsNull && truth != 0;
}

bool ValueEqual(const TKXDBExprToken& a, const TKXDBExprToken& b, TKXDBExprToken& scratch, TKXDBLocaleID locale) {
    ExprEvaluateBinary(ec::Equal, a, b, scratch, locale);
    std::uint16_t truth = 0;
    std::memcpy(&truth, scratch.Data.get(), 2);
    return !scratch.IsNull && truth != 0;
}

TKXDBExprTreePtr BooleanScratch() {
    TKXDBExprTreePtr result = NewExprToken();
    result->DataType = et::Boolean;
    result->SetDataSize(2);
    return result;
}

}  // namespace

namespace {

bool WholeType(std::uint8_t type) {
    return type == et::SmallInt || type == et::Integer || type == et::Word || type == et::LargeInt;
}

// The value of a token of a whole-number type.
std::int64_t WholeNumber(const TKXDBExprToken& t) {
    const std::uint8_t* d = t.Data.get();
    switch (t.DataType) {
        case et::SmallInt: {
            std::int16_t v;
            std::memcpy(&v, d, sizeof v);
            return v;
        }
        case et::Word: {
            std::uint16_t v;
            std::memcpy(&v, d, sizeof v);
            return v;
        }
        case et::LargeInt: {
            std::int64_t v;
            std::memcpy(&v, d, sizeof v);
            return v;
        }
        default: {
            std::int32_t v;
            std::memcpy(&v, d, sizeof v);
            return v;
        }
    }
}

// A token that reads the result column of f from a result row.
TKXDBExprTreePtr ResultColumnToken(const TKXDBResultField& f) {
    TKXDBExprTreePtr v = NewExprToken();
    v->Kind = KXDB_EXPR_COLUMN;
    v->FieldNo = static_cast<std::int16_t>(f.ResultFieldNo);
    v->DataType = f.ResultType;
    v->SubType = f.ResultSubtype;
    v->Scale = f.ResultScale;
    v->SetDataSize(f.ResultSize);
    return v;
}

}  // namespace

void TKXDBQueryManager::StartSubQueryValues() {
    SubQueryValues.clear();
    SubQueryWholeValues.clear();
    SubQueryHasNull = false;
    SubQueryComparisons = 0;
    const TKXDBResultField* f = ResultFields.First();
    SubQueryWhole = f != nullptr && WholeType(f->ResultType);
    SubQueryReader = f != nullptr ? ResultColumnToken(*f) : nullptr;
}

void TKXDBQueryManager::TakeSubQueryValue(const std::uint8_t* row) {
    const TKXDBResultField* f = ResultFields.First();
    if (f == nullptr || !ResultCursor || !SubQueryReader) return;
    TKXDBExprToken& reader = *SubQueryReader;
    ResultCursor->FilterColumnValue(row, reader);
    if (reader.IsNull || !reader.Data) {
        SubQueryHasNull = true;
        return;
    }
    // Whole numbers are kept as numbers, without a token for each value.
    if (SubQueryWhole) {
        SubQueryWholeValues.push_back(WholeNumber(reader));
        return;
    }
    TKXDBExprTreePtr v = ResultColumnToken(*f);
    ResultCursor->FilterColumnValue(row, *v);
    v->Kind = KXDB_EXPR_CONSTANT;
    SubQueryValues.push_back(std::move(v));
}

void TKXDBQueryManager::FinishSubQueryValues() {
    if (SubQueryWhole) {
        // Values from an ascending index come in order already.
        if (!std::is_sorted(SubQueryWholeValues.begin(), SubQueryWholeValues.end()))
            std::sort(SubQueryWholeValues.begin(), SubQueryWholeValues.end());
        return;
    }
    // The values in the order of the statement's rules: equal values stand
    // together, so a lookup searches for the first one not below its value
    // and compares only from there. Values the rules cannot order (BOOLEAN,
    // BYTES) are never less than each other, and a lookup then compares
    // them all, as equality decides.
    TKXDBExprTreePtr scratch = BooleanScratch();
    std::stable_sort(SubQueryValues.begin(), SubQueryValues.end(),
                     [&](const TKXDBExprTreePtr& a, const TKXDBExprTreePtr& b) {
                         return ValueLess(*a, *b, *scratch, LocaleID);
                     });
}

bool TKXDBQueryManager::SubQueryCanCollectDirectly() const {
    if (QueryRole != KXDB_ROLE_IN_SUBQUERY || SetOperation != KXDB_SET_NONE || SetQueries.Count() != 0) return false;
    if (TopCount >= 0 || MaxRowCount >= 0 || HasRunSum || !ResultCursor) return false;
    const TKXDBResultField* f = ResultFields.First();
    if (f == nullptr) return false;
    const TKXDBFieldDescriptor* d = ResultCursor->GetFieldDesc(f->ResultFieldNo);
    return d != nullptr && d->FieldType != kxftBLOB;
}

void TKXDBQueryManager::CollectSubQueryValues() {
    // Taken while the rows were made: nothing to read back.
    if (SubQueryCollecting) return;
    StartSubQueryValues();
    if (!ResultCursor || ResultFields.First() == nullptr) return;
    std::vector<std::uint8_t> row(ResultCursor->RecordSize());
    ResultCursor->SetToBegin();
    while (ResultCursor->GetNextRecord(row.data()) == 0) TakeSubQueryValue(row.data());
    ResultCursor->SetToBegin();
    FinishSubQueryValues();
}

bool TKXDBQueryManager::AnyRowConditionRemains() const {
    if (HasWhere || WhereCondition != nullptr) return true;
    if (joinPlan_.HasScanCondition || joinPlan_.ScanCondition != nullptr) return true;
    if (joinPlan_.HasPostJoinCondition || joinPlan_.PostJoinCondition != nullptr) return true;
    if (!joinPlan_.TableFilters.empty() || joinPlan_.DirectTable != nullptr || joinPlan_.DirectCondition != nullptr)
        return true;
    for (const TKXDBSourceTable* t : SourceTables) {
        if (t->OwnCondition != nullptr) return true;
        if (t->Cursor != nullptr && (t->Cursor->FilterCount() > 0 || t->Cursor->RangeActive())) return true;
    }
    return false;
}

bool TKXDBQueryManager::CollectSubQueryKeys() {
    if (!SubQueryKeysAllowed || !SubQueryCollecting || !SubQueryWhole || SourceTables.Count() != 1 ||
        AnyRowConditionRemains() || HasJoins || HasGroupBy || HasAggregates || HavingCondition != nullptr || ResultFields.Count() != 1)
        return false;
    const TKXDBResultField* f = ResultFields.First();
    TKXDBSourceTable* table = FirstSourceTable();
    if (f->IsExpression || f->AggregateKind != aggkind::None || f->SourceTable != table || f->FieldNo <= 0 ||
        table->Cursor == nullptr || table->OwnCondition != nullptr)
        return false;
    TKXDBCursor& cursor = *table->Cursor;
    if (cursor.RangeActive()) return false;
    const TKXDBFieldDescriptor* d = cursor.GetTableFieldDesc(f->FieldNo);
    if (d == nullptr || d->Computed) return false;
    // The column's key part: a presence byte, then the number as the key
    // encodes it.
    std::uint32_t width = 0;
    switch (d->FieldType) {
        case kxftSmallInt: width = 2; break;
        case kxftInteger: width = 4; break;
        case kxftLargeInt: width = 8; break;
        default: return false;
    }
    const int secondary = cursor.GetSecondaryIndexCount();
    int slot = -1;
    for (int i = 0; i <= secondary && i < kTextIndexSlot && slot < 0; ++i) {
        const TKXDBIndexDescriptor& index = cursor.GetIndexDesc(static_cast<std::uint8_t>(i));
        if (index.KeySize >= 1 + width && index.KeyFieldCount >= 1 && index.KeyFields[0] == f->FieldNo) slot = i;
    }
    if (slot < 0) return false;
    std::vector<std::uint8_t> keys;
    if (!cursor.ReadIndexKeyPrefixes(static_cast<std::uint8_t>(slot), 1 + width, keys)) return false;
    SubQueryWholeValues.reserve(keys.size() / (1 + width));
    for (std::size_t at = 0; at + 1 + width <= keys.size(); at += 1 + width) {
        if (keys[at] == 0) {
            SubQueryHasNull = true;
            continue;
        }
        SubQueryWholeValues.push_back(DecodeWholeNumberKey(&keys[at + 1], width));
    }
    if (PlanWanted()) {
        const TKXDBIndexDescriptor& index = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot));
        AddPlanLine("The values of the column " + f->ResultName + " will be read from the keys of the index " +
                    (index.Name.empty() ? std::string("(primary)") : index.Name) + " of the " + table->TableName +
                    " table (" + table->CorrelationName + ") without reading its rows");
        AddPlanLine();
    }
    return true;
}

void TKXDBQueryManager::CollectSubQueryTokens() {
    SubQueryValues.clear();
    const TKXDBResultField* f = ResultFields.First();
    if (f == nullptr) return;
    // Each number as a constant of the column's own type (the numbers are
    // already in ascending order, the order of the statement's rules).
    for (const std::int64_t x : SubQueryWholeValues) {
        TKXDBExprTreePtr v = ResultColumnToken(*f);
        v->Kind = KXDB_EXPR_CONSTANT;
        v->IsNull = false;
        if (!v->Data || v->DataCapacity < sizeof x) {
            const std::int32_t size = v->DataSize;
            v->SetDataSize(static_cast<std::int32_t>(sizeof x));
            v->DataSize = size;
        }
        std::uint8_t* d = v->Data.get();
        switch (f->ResultType) {
            case et::SmallInt: {
                const auto y = static_cast<std::int16_t>(x);
                std::memcpy(d, &y, sizeof y);
                break;
            }
            case et::Word: {
                const auto y = static_cast<std::uint16_t>(x);
                std::memcpy(d, &y, sizeof y);
                break;
            }
            case et::LargeInt: std::memcpy(d, &x, sizeof x); break;
            default: {
                const auto y = static_cast<std::int32_t>(x);
                std::memcpy(d, &y, sizeof y);
            }
        }
        SubQueryValues.push_back(std::move(v));
    }
}

bool TKXDBQueryManager::InSubQueryHolds(TKXDBExprToken& holder, const TKXDBExprToken& value) const {
    const TKXDBQueryManager* sub = holder.QueryManager;
    if (sub == nullptr || sub == this) return false;
    WriteSubQueryPlan(holder);
    // A NULL matches a NULL of the sub-query only.
    if (value.IsNull) return sub->SubQueryHasNull;
    if (sub->SubQueryWhole) {
        if (WholeType(value.DataType) && value.Data) {
            const std::vector<std::int64_t>& numbers = sub->SubQueryWholeValues;
            sub->SubQueryComparisons += 1 + static_cast<std::uint64_t>(std::bit_width(numbers.size()));
            return std::binary_search(numbers.begin(), numbers.end(), WholeNumber(value));
        }
        // A value of another type compares by the statement's rules: the
        // values as tokens, once.
        if (sub->SubQueryValues.empty() && !sub->SubQueryWholeValues.empty())
            const_cast<TKXDBQueryManager*>(sub)->CollectSubQueryTokens();
    }
    // The lookup runs under the outer statement's rules, as the comparison
    // of each value did; the order was built under the sub-query's, which
    // agree with them unless a LOCALE clause makes them differ.
    const std::vector<TKXDBExprTreePtr>& values = sub->SubQueryValues;
    TKXDBExprTreePtr scratch = BooleanScratch();
    auto first = values.begin();
    if (sub->LocaleID == LocaleID) {
        first = std::lower_bound(values.begin(), values.end(), value,
                                 [&](const TKXDBExprTreePtr& v, const TKXDBExprToken& x) {
                                     ++sub->SubQueryComparisons;
                                     return ValueLess(*v, x, *scratch, LocaleID);
                                 });
    }
    for (auto it = first; it != values.end(); ++it) {
        ++sub->SubQueryComparisons;
        if (ValueEqual(value, **it, *scratch, LocaleID)) return true;
        // Past the values equal to this one.
        if (sub->LocaleID == LocaleID && ValueLess(value, **it, *scratch, LocaleID)) return false;
    }
    return false;
}

// ---- generation -------------------------------------------------------------------------

namespace {

// Stores an evaluated value into field n of a result row.
void StoreValue(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* row, const TKXDBExprToken& v) {
    const TKXDBFieldDescriptor* d = cursor.GetFieldDesc(n);
    if (v.IsNull || !v.Data) {
        cursor.SetFieldData(n, row, nullptr);
        return;
    }
    if (d->FieldType == kxftBLOB) {
        std::string bytes;
        if (v.DataType == et::String || (v.DataType == et::Blob && v.SubType == et::Memo)) {
            bytes = v.StringValue();
        } else {
            const auto size = static_cast<std::size_t>(std::clamp<std::int64_t>(v.DataSize, 0, v.DataCapacity));
            bytes.assign(reinterpret_cast<const char*>(v.Data.get()), size);
        }
        if (bytes.empty()) {
            cursor.SetFieldData(n, row, nullptr);
            return;
        }
        std::uint32_t size = 0;
        cursor.OpenBlob(n, row, KXDB_BLOB_OPEN_WRITE, false, true, size);
        cursor.TruncateBlob(n, row, 0, false);
        cursor.PutBlob(n, row, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
        return;
    }
    if (d->FieldType == kxftString) {
        // The text up to its terminator (another type converted to text
        // first), cut to what the field holds, handed over terminated from
        // the stack unless it is long.
        std::string converted;
        std::string_view view;
        if (v.DataType == et::String || v.DataType == et::Blob) {
            if (v.Data && v.DataSize > 0) {
                const char* p = reinterpret_cast<const char*>(v.Data.get());
                view = std::string_view(
                    p, strnlen(p, std::min<std::size_t>(static_cast<std::size_t>(v.DataSize), v.DataCapacity)));
            }
        } else {
            std::vector<std::uint8_t> buf(std::max<std::size_t>(600, v.DataCapacity + 1), 0);
            std::memcpy(buf.data(), v.Data.get(), v.DataCapacity);
            if (!ConvertFieldValue(v.DataType, static_cast<std::uint16_t>(v.DataSize), v.Scale, et::String,
                                   d->PhysicalSize, 0, buf.data()))
                cursor.RaiseError(KXDB_SQLEXEC, "Internal error: type mismatch between columns in UNION, "
                                                "INTERSECT, or EXCEPT operation");
            converted = reinterpret_cast<const char*>(buf.data());
            view = converted;
        }
        if (view.size() >= d->PhysicalSize) view = view.substr(0, d->PhysicalSize > 0 ? d->PhysicalSize - 1u : 0u);
        char local[1024];
        std::string large;
        const char* text = local;
        if (view.size() < sizeof local) {
            if (!view.empty()) std::memcpy(local, view.data(), view.size());
            local[view.size()] = '\0';
        } else {
            large.assign(view);
            text = large.c_str();
        }
        cursor.SetFieldData(n, row, text);
        return;
    }
    // A value of the field's own type that fills the field goes in as it
    // stands: the store reads no more than the field's size.
    if (TKXDBQueryManager::DirectResultValuesByDefault() && v.DataType == d->FieldType &&
        v.DataCapacity >= std::max<std::size_t>(d->PhysicalSize, sizeof(std::uint16_t))) {
        cursor.SetFieldData(n, row, v.Data.get());
        return;
    }
    // The value zero-padded in a buffer of at least 600 bytes (what a
    // conversion may write), on the stack unless the value is larger.
    const std::size_t size =
        std::max<std::size_t>(600, std::max<std::size_t>(v.DataCapacity, d->PhysicalSize) + 1);
    alignas(16) std::uint8_t local[1024];
    std::vector<std::uint8_t> large;
    std::uint8_t* data = local;
    if (size > sizeof local) {
        large.resize(size);
        data = large.data();
    }
    std::memset(data, 0, size);
    std::span<std::uint8_t> buf(data, size);
    std::memcpy(buf.data(), v.Data.get(), v.DataCapacity);
    if (v.DataType != d->FieldType) {
        if (!ConvertFieldValue(v.DataType, static_cast<std::uint16_t>(std::max(v.DataSize, 0)), v.Scale,
                               d->FieldType, d->PhysicalSize, d->PhysicalScale, buf.data()))
            cursor.RaiseError(KXDB_SQLEXEC, "Internal error: type mismatch between columns in UNION, INTERSECT, "
                                            "or EXCEPT operation");
    }
    cursor.SetFieldData(n, row, buf.data());
}

}  // namespace

namespace {

// Whether the cursor's filter evaluates condition as the walk does: it
// reads nothing but the table's own columns (no sub-query, no other
// statement, no function that looks at other tables).
bool FilterCanEvaluate(const TKXDBExprToken* t, const TKXDBQueryManager* query) {
    if (t == nullptr) return true;
    if (t->QueryManager != nullptr && t->QueryManager != query) return false;
    if (t->Kind == KXDB_EXPR_FUNCTION && (t->Code == ec::LastAutoInc || t->Code == ec::IdentCurrent ||
                                          t->Code == ec::TextSearch || t->Code == ec::TextOccurs))
        return false;
    if (!FilterCanEvaluate(t->Left, query) || !FilterCanEvaluate(t->Right, query)) return false;
    for (const TKXDBExprToken* a : t->Args)
        if (!FilterCanEvaluate(a, query)) return false;
    return true;
}

// The index whose keys count the groups of the statement, -1 when its
// records must be read: one table read whole, GROUP BY of plain columns of
// it that lead the index, and a select list of nothing but those columns
// and COUNT(*) or COUNT of one of them. Groups go into the result in its
// key order (no ORDER BY), so the order the groups are found in is free.
std::int32_t GroupCountIndexFor(const TKXDBQueryManager& q, std::uint32_t& prefixBytes) {
    if (!q.IndexGroupCounts || !q.HasGroupBy || q.SingleGroupedRow || q.GroupByColumns.empty()) return -1;
    if (q.AnyRowConditionRemains() || q.HasJoins || q.SourceTables.Count() != 1 || q.SetQueries.Count() != 0 || q.ResultShared || q.HasOrderBy ||
        q.TopCount >= 0 || q.MaxRowCount >= 0 || q.HasAggregateExpressions || q.HasRunSum)
        return -1;
    const TKXDBSourceTable* table = q.FirstSourceTable();
    if (table == nullptr || table->Cursor == nullptr || table->RecordBuffer.empty() ||
        static_cast<TKXDBLocaleID>(table->Cursor->GetLocaleID()) != q.LocaleID)
        return -1;
    const auto plainColumn = [&](const TKXDBExprToken* t) {
        return t != nullptr && t->Kind == KXDB_EXPR_COLUMN && t->SourceTable == table && t->FieldNo > 0;
    };
    std::vector<std::int32_t> fields;
    for (int c : q.GroupByColumns) {
        if (c < 1 || c > q.ResultFields.Count()) return -1;
        const TKXDBResultField& f = *q.ResultFields[c - 1];
        if (f.AggregateKind != aggkind::None || !plainColumn(f.Expression)) return -1;
        if (std::find(fields.begin(), fields.end(), f.Expression->FieldNo) == fields.end())
            fields.push_back(f.Expression->FieldNo);
    }
    for (int i = 0; i < q.ResultFields.Count(); ++i) {
        const TKXDBResultField& f = *q.ResultFields[i];
        if (f.HasAggregateInside || f.Expression == nullptr) return -1;
        const TKXDBExprToken* t = f.AggregateKind == aggkind::Count ? f.Expression->GetArg(0) : f.Expression;
        if (f.AggregateKind == aggkind::Count && (t == nullptr || t->Kind == KXDB_EXPR_CONSTANT)) continue;
        if (f.AggregateKind != aggkind::None && f.AggregateKind != aggkind::Count) return -1;
        if (!plainColumn(t) || std::find(fields.begin(), fields.end(), t->FieldNo) == fields.end()) return -1;
    }
    return table->Cursor->GroupCountIndex(fields, prefixBytes);
}

// A group column whose value the index key holds exactly: where it lies in
// the key, how wide it is there and where it goes in a record.
struct KeyField {
    const TKXDBFieldDescriptor* Desc = nullptr;
    std::uint32_t KeyPos = 0;
    std::uint32_t Width = 0;
    bool Text = false;  // a text as written (the key of a case-sensitive index)
};

// The key fields of the group prefix when each is a whole number, a date or
// a text in ascending order (their key bytes decode to the value: a text's
// key is the text itself); empty otherwise.
std::vector<KeyField> DecodableGroupKey(TKXDBCursor& cursor, std::uint8_t slot, std::uint32_t prefix) {
    const TKXDBIndexDescriptor& d = cursor.GetIndexDesc(slot);
    if (d.Descending || d.CaseInsensitive) return {};
    std::vector<KeyField> fields;
    std::uint32_t pos = 0;
    for (std::size_t k = 0; k < d.KeyFieldCount && pos < prefix; ++k) {
        if (d.FieldDescending[k] != 0) return {};
        const TKXDBFieldDescriptor* desc = cursor.GetTableFieldDesc(d.KeyFields[k]);
        if (desc == nullptr || desc->FieldNo <= 0 || desc->Computed) return {};
        std::uint32_t width = 0;
        bool text = false;
        switch (desc->FieldType) {
            case kxftInteger:
            case kxftDate: width = 4; break;
            case kxftSmallInt: width = 2; break;
            case kxftString:
                if (desc->SubType == kxstWideChar || desc->PhysicalSize < 1) return {};
                width = desc->PhysicalSize;
                text = true;
                break;
            default: return {};
        }
        if (GetFieldKeySize(desc->TypeInfo()) != width || desc->PhysicalSize != width) return {};
        fields.push_back(KeyField{desc, pos, width, text});
        pos += 1 + width;
    }
    if (pos != prefix) return {};
    return fields;
}

// The value of a key entry (its NULL byte, then the value's key bytes)
// into a field of a record: the NULL byte, then the value as stored (a text
// up to its terminator, zeros after it).
void StoreKeyValue(const std::uint8_t* entry, std::uint32_t width, std::uint8_t* at, bool text = false) {
    if (entry[0] == 0) {
        std::memset(at, 0, 1u + width);
        return;
    }
    at[0] = 1;
    if (text) {
        const std::size_t length = strnlen(reinterpret_cast<const char*>(entry + 1), width);
        std::memcpy(at + 1, entry + 1, length);
        std::memset(at + 1 + length, 0, width - length);
        return;
    }
    const std::int64_t value = DecodeWholeNumberKey(entry + 1, width);
    if (width == 2) {
        const auto v = static_cast<std::int16_t>(value);
        std::memcpy(at + 1, &v, sizeof v);
    } else {
        const auto v = static_cast<std::int32_t>(value);
        std::memcpy(at + 1, &v, sizeof v);
    }
}

// Whether two short byte runs (key prefixes of a few bytes) are equal.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A record holding the group's values as the key gives them (the other
// fields empty): the select list reads nothing else.
void GroupRowFromKey(TKXDBCursor& cursor, const std::vector<KeyField>& fields, const std::uint8_t* key,
                     std::uint8_t* record) {
    cursor.InitRecord(record);
    for (const KeyField& f : fields) StoreKeyValue(key + f.KeyPos, f.Width, record + f.Desc->Offset, f.Text);
}

// Whether two group keys that differ in their bytes are one group under the
// collation (texts equal but for a sharp s written "ss", say): their runs
// stand side by side in the index.
bool SameGroupUnderLocale(const std::vector<KeyField>& fields, TKXDBLocaleID locale, const std::uint8_t* a,
                          const std::uint8_t* b) {
    for (const KeyField& f : fields) {
        const std::uint8_t* x = a + f.KeyPos;
        const std::uint8_t* y = b + f.KeyPos;
        if (x[0] != y[0]) return false;
        if (x[0] == 0) continue;
        if (!f.Text || locale == 0) {
            if (std::memcmp(x + 1, y + 1, f.Width) != 0) return false;
            continue;
        }
        if (CompareStringsLocale(locale, reinterpret_cast<const char*>(x + 1), reinterpret_cast<const char*>(y + 1),
                                 false, static_cast<int>(f.Width)) != 0)
            return false;
    }
    return true;
}

// Whether reading one record per group costs less than one pass over the
// table's records. Records the cache holds whole cost little to read in any
// order; past the cache, with about as many groups as rows (a quarter or
// more) the reads jump about the whole file, while the pass reads it in
// order and does no more work per row than the reads do per group.
bool GroupRecordsBeatScan(TKXDBCursor& cursor, std::size_t groups) {
    const std::uint64_t slots = cursor.GetRecordSlotCount();
    const auto rows = static_cast<std::uint64_t>(std::max(cursor.GetRecordCount(), 0));
    // Records the cache holds whole cost little to read in any order.
    const TKXDBTableManager* table = cursor.TableManager();
    if (table == nullptr || slots <= static_cast<std::uint64_t>(std::max(table->DataFile().CacheLimit(), 0)))
        return true;
    return groups * 4 < rows;
}

}  // namespace

std::string TKXDBQueryManager::PrefixRangeLine(TKXDBSourceTable& table, std::uint32_t handle) const {
    TKXDBCursor& cursor = *table.Cursor;
    const TKXDBFilter* f = cursor.GetFilter(handle);
    if (f == nullptr || f->Expression == nullptr) return std::string();
    // A LIKE with a constant prefix is prepared as a comparison of that many
    // characters; the rating names the index that answers it.
    std::vector<std::string> names;
    // Under a collation the run holds more than the matches: its keys'
    // texts are compared where they tell the answer, else its records.
    bool keysAnswer = cursor.GetLocaleID() != 0;
    std::vector<const TKXDBExprToken*> open{f->Expression};
    while (!open.empty()) {
        const TKXDBExprToken* t = open.back();
        open.pop_back();
        if (t == nullptr) continue;
        open.push_back(t->Left);
        open.push_back(t->Right);
        open.insert(open.end(), t->Args.begin(), t->Args.end());
        if (t->Kind != KXDB_EXPR_COMPARE || t->CompareLength <= 0 || t->OptimizeLevel == KXDB_OPTIMIZE_NONE ||
            t->OptimizeIndex >= static_cast<std::uint32_t>(kTextIndexSlot))
            continue;
        const TKXDBIndexDescriptor& d = cursor.GetIndexDesc(static_cast<std::uint8_t>(t->OptimizeIndex));
        names.push_back(d.Name.empty() ? std::string("(primary)") : d.Name);
        keysAnswer = keysAnswer && t->Code == ec::Equal &&
                     TKXDBFilterOptimizer::KeysTellPrefix(
                                       d.CaseInsensitive, d.Descending || d.FieldDescending[0] != 0, t->CaseInsensitive);
    }
    if (names.empty()) return std::string();
    std::string line = "The LIKE prefix is searched as a range of keys of the index ";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
    line += " of the " + table.TableName + " table (" + table.CorrelationName + ")";
    if (keysAnswer) line += "; the texts of the run's keys are compared, not its records";
    // The filter's set came from keys alone: the walk does not test its
    // records again while the table stays unchanged.
    if (f->KeysAnswered && TKXDBFilterOptimizer::TrustKeyAnsweredSets())
        line += "; the rows are taken as the keys give them, without a second test of their records";
    return line;
}

bool TKXDBQueryManager::FilteredWalkInRecordOrder(TKXDBCursor* driver, std::uint8_t walkIndex) {
    // One table whose WHERE went to the cursor's filter: the walk along the
    // index passes every key of it to find the visible records. Where the
    // index's keys follow the record numbers, the walk in record order over
    // the visible records gives the same rows in the same order.
    if (driver == nullptr || SourceTables.Count() != 1 || HasJoins || joinPlan_.TableFilters.empty() ||
        !driver->UseRecordSets() || walkIndex == KXDB_RECORD_ORDER_INDEX)
        return false;
    const std::uint8_t index = OrderByIndexFound ? OrderByIndex : walkIndex;
    // A walk along the key list of a few records passes no other key: the
    // switch to record order and back would cost it more than it saves.
    if (driver->WalksKeyList() || !driver->IndexKeysInRecordOrder(index)) return false;
    if (PlanWanted()) {
        const TKXDBIndexDescriptor& d = driver->GetIndexDesc(index);
        AddPlanLine("The filtered rows of the " + FirstSourceTable()->TableName + " table (" +
                    FirstSourceTable()->CorrelationName + ") are read in record order: the keys of the index " +
                    (d.Name.empty() ? std::string("(primary)") : d.Name) + " follow the record numbers");
        AddPlanLine();
    }
    return true;
}

void TKXDBQueryManager::HandPostJoinConditionToFilter() {
    if (joinPlan_.PostJoinCondition == nullptr || HasJoins || SourceTables.Count() != 1) return;
    TKXDBSourceTable* table = FirstSourceTable();
    // A walk over candidates (the record of one key) passes no cursor
    // filter: the condition is tested on each of them.
    if (table == nullptr || table->Cursor == nullptr || table->OwnCondition != nullptr ||
        table->CandidateOffsets != nullptr)
        return;
    TKXDBCursor& cursor = *table->Cursor;
    // The filter compares under the table's locale, the walk under the
    // statement's: only where they agree.
    if (static_cast<TKXDBLocaleID>(cursor.GetLocaleID()) != LocaleID ||
        !FilterCanEvaluate(joinPlan_.PostJoinCondition, this))
        return;
    TKXDBExprToken* condition = joinPlan_.PostJoinCondition;
    joinPlan_.PostJoinCondition = nullptr;
    joinPlan_.HasPostJoinCondition = false;
    const std::uint32_t handle = cursor.AddFilter(std::string(), condition, true, nullptr, TKXDBFilterCallback(),
                                                  false, true, false, true);
    joinPlan_.TableFilters.emplace_back(table, handle);
    cursor.ActivateFilter(handle);
}

// ---- the select run: the working state of GenerateRows and its steps ----------------------

// Defined here only, from this file's own helper types: under the unity
// build this file is an included one, where GCC warns of fields whose types
// are local to a file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct TKXDBQueryManager::SelectRun {
    struct FirstRow {
        std::uint32_t place = 0;
        std::vector<std::uint8_t> row;
    };

    explicit SelectRun(TKXDBCursor& result) : out(result), recordSize(result.RecordSize()) {
        Spare& spare = ThreadSpare();
        if (spare.held) {
            spare.held = false;
            row = std::move(spare.row);
            argValues = std::move(spare.argValues);
            direct = std::move(spare.direct);
            directColumns = std::move(spare.directColumns);
            argValues.clear();
            direct.clear();
            directColumns.clear();
        }
        row.assign(recordSize, 0);
    }
    ~SelectRun() {
        Spare& spare = ThreadSpare();
        if (spare.held) return;
        spare.row = std::move(row);
        spare.argValues = std::move(argValues);
        spare.direct = std::move(direct);
        spare.directColumns = std::move(directColumns);
        spare.held = true;
    }
    SelectRun(const SelectRun&) = delete;
    SelectRun& operator=(const SelectRun&) = delete;

    TKXDBCursor& out;
    const std::size_t recordSize;
    bool grouped = false;
    int columns = 0;

    // Spans of the visible row identity (NULL byte and value of every field).
    std::vector<std::pair<std::size_t, std::size_t>> allSpans;
    std::vector<std::pair<std::size_t, std::size_t>> groupSpans;

    // The groups side by side in two arenas: group g's row at
    // g * recordSize in groupRows, its accumulators (one per aggregate
    // column, aggregateAt) at g * aggregates in groupAcc.
    std::size_t groupCount = 0;
    std::vector<std::uint8_t> groupRows;
    std::vector<Accumulator> groupAcc;
    std::size_t aggregates = 0;
    std::vector<std::size_t> aggregateAt;  // by column; meaningful for aggregate columns only
    // The groups went out while they were counted: none is kept.
    bool groupsWritten = false;

    std::uint8_t* GroupRow(std::size_t g) { return groupRows.data() + g * recordSize; }
    Accumulator* GroupAcc(std::size_t g) { return groupAcc.data() + g * aggregates; }
    std::size_t AddGroup(const std::uint8_t* from) {
        groupRows.insert(groupRows.end(), from, from + recordSize);
        groupAcc.resize(groupAcc.size() + aggregates);
        return groupCount++;
    }
    void ClearGroups() {
        groupCount = 0;
        groupRows.clear();
        groupAcc.clear();
    }

    std::map<std::string, std::size_t, GroupKeyLess> groupIndex;
    // Group keys seen byte for byte: equal bytes are the same group under
    // any collation, so a row of a known group needs no collation compare.
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> exactGroups;
    std::string groupKey;
    KeySet distinctSeen;
    std::string distinctKey;
    // The result row of the candidate the walk stands on.
    std::vector<std::uint8_t> row;
    // The aggregate arguments' values of the row being built.
    std::vector<const TKXDBExprToken*> argValues;
    TKXDBExprEvalContext ctx;

    // DISTINCT read in record order (PlaceRecordsInWalkOrder).
    bool distinctInRecordOrder = false;
    std::vector<std::uint32_t> walkPlace;  // by record number; 0: none
    std::vector<FirstRow> firstRows;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> firstRowOf;

    // Progress of the walk.
    TKXDBSourceTable* driver = nullptr;
    std::int32_t total = 1;
    int step = 1;
    std::int32_t changes = 1;
    std::int32_t lastRecord = 0;
    int lastPercent = -1;
    bool cancelled = false;
    std::int32_t taken = 0;

    // Result columns copied from their source records (FindDirectColumns);
    // direct[i]: column i is one of them.
    struct DirectColumn {
        const TKXDBSourceTable* table = nullptr;
        std::size_t from = 0;  // the field's NULL byte in the source record
        std::size_t to = 0;    // ... and in the result row
        std::size_t size = 0;  // the value's bytes after it
        bool text = false;     // a text: up to its terminator, blanks cut as the store cuts them
        bool cutBlanks = false;
        bool boolean = false;  // a truth value: normalised as the store normalises it
    };
    std::vector<DirectColumn> directColumns;
    std::vector<std::uint8_t> direct;

    // Where the rows go (StartRowOutput).
    std::unique_ptr<TKXDBResultSorter> sorter;
    std::optional<ResultAppendRun> appendRun;
    bool tieByRecord = false;

    // The buffers of the last run that ended on this thread, taken by the
    // next one (cleared): a statement of one row allocates none of them.
    struct Spare {
        bool held = false;
        std::vector<std::uint8_t> row;
        std::vector<const TKXDBExprToken*> argValues;
        std::vector<std::uint8_t> direct;
        std::vector<DirectColumn> directColumns;
    };
    static Spare& ThreadSpare() {
        thread_local Spare spare;
        return spare;
    }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool TKXDBQueryManager::GenerateRows() {
    SelectRun run(*ResultCursor);
    StartSelectRun(run);
    SetRowSpans(run);
    FindDirectColumns(run);
    if (run.distinctInRecordOrder) PlaceRecordsInWalkOrder(run);

    // A single table's conditions that no index answers are the driving
    // cursor's filter: it reads the table in large chunks and keeps the
    // rows it accepted for the walk, instead of the walk testing each row.
    HandPostJoinConditionToFilter();

    StartWalkProgress(run);
    StartRowOutput(run);
    {
        // The read locks the walk's look-ups keep go back with the walk,
        // also when it fails.
        struct KeptReadsEnd {
            TKXDBQueryManager& Query;
            ~KeptReadsEnd() {
                for (TKXDBSourceTable* t : Query.SourceTables) {
                    try {
                        if (t->Cursor != nullptr) t->Cursor->EndKeptReads();
                    } catch (...) {
                        // Given up either way (the cursor no longer keeps it).
                    }
                }
            }
        } keptReadsEnd{*this};
        if (run.grouped && CountGroupsFromIndex(run)) {
            // Every group is counted; the walk reads nothing.
        } else {
            WalkCandidates(run);
        }
        EndKeptLookupReads();
    }
    FinishWalkProgress(run);

    if (run.distinctInRecordOrder) WriteDistinctInRecordOrder(run);
    if (!run.grouped) {
        WriteSortedRows(run);
        run.appendRun->End();
    } else {
        WriteGroups(run);
        WriteSortedRows(run);
        run.appendRun->End();
        if (HasRunSum) AddRunningSums(run);
    }
    return !run.cancelled;
}

void TKXDBQueryManager::EndKeptLookupReads() {
    for (TKXDBSourceTable* t : SourceTables)
        if (t->Cursor != nullptr) t->Cursor->EndKeptReads();
}

bool TKXDBQueryManager::KeepsLookupReads() const { return KeepLookupReads && !InInsertSource(); }

void TKXDBQueryManager::StartSelectRun(SelectRun& run) {
    const TKXDBExprColumnReader reader = ColumnReader();
    run.grouped = SingleGroupedRow || HasGroupBy;
    run.columns = ResultFields.Count();
    run.argValues.assign(static_cast<std::size_t>(run.columns), nullptr);
    if (run.grouped) {
        run.aggregateAt.assign(static_cast<std::size_t>(run.columns), 0);
        for (int i = 0; i < run.columns; ++i)
            if (ResultFields[i]->AggregateKind != aggkind::None)
                run.aggregateAt[static_cast<std::size_t>(i)] = run.aggregates++;
    }

    TKXDBExprEvalContext& ctx = run.ctx;
    ctx.Row = this;
    ctx.LocaleID = LocaleID;
    ctx.TableAccess = TableAccess();
    ctx.ColumnReader = reader;
    ctx.SubQueryFilter = [this](TKXDBExprToken& holder, const TKXDBExprToken& value) {
        return InSubQueryHolds(holder, value);
    };

    run.distinctInRecordOrder = RecordWalk == RecordWalkKind::Distinct && !run.grouped &&
                                FirstSourceTable() != nullptr && FirstSourceTable()->Cursor != nullptr;
}

void TKXDBQueryManager::SetRowSpans(SelectRun& run) {
    // Only DISTINCT and GROUP BY compare rows by their spans: without
    // either, no span is read (the one group of a total has the empty key,
    // which an order without spans finds as well).
    if (!Distinct && GroupByColumns.empty()) return;
    TKXDBCursor& out = run.out;
    run.allSpans.reserve(static_cast<std::size_t>(run.columns));
    for (int i = 1; i <= run.columns; ++i) {
        const TKXDBFieldDescriptor* d = out.GetFieldDesc(i);
        run.allSpans.emplace_back(d->Offset, d->PhysicalSize + 1u);
    }
    for (int c : GroupByColumns) run.groupSpans.push_back(run.allSpans[static_cast<std::size_t>(c - 1)]);

    GroupKeyLess groupOrder;
    groupOrder.spans = run.groupSpans;
    groupOrder.locale = LocaleID;
    for (int c : GroupByColumns) groupOrder.text.push_back(out.GetFieldDesc(c)->FieldType == kxftString);
    run.groupIndex = std::map<std::string, std::size_t, GroupKeyLess>(groupOrder);
}

// DISTINCT read in record order: every distinct row keeps the place of
// its first record in the order of the index the walk would have
// followed (from that index's keys, no record read), and the rows go
// out in that order after the walk, as that walk would have made them.
void TKXDBQueryManager::PlaceRecordsInWalkOrder(SelectRun& run) {
    TKXDBCursor& cursor = *FirstSourceTable()->Cursor;
    std::vector<std::uint32_t>& walkPlace = run.walkPlace;
    std::uint32_t place = 0;
    cursor.VisitIndexKeys(
        RecordWalkIndex,
        [&] {
            walkPlace.assign(static_cast<std::size_t>(cursor.GetRecordSlotCount()) + 1, 0);
            place = 0;
        },
        [&](const std::uint8_t*, std::uint32_t recordNo) {
            if (recordNo >= walkPlace.size()) walkPlace.resize(static_cast<std::size_t>(recordNo) + 1, 0);
            walkPlace[recordNo] = ++place;
            return true;
        });
}

void TKXDBQueryManager::StartWalkProgress(SelectRun& run) {
    run.driver = FirstSourceTable();
    run.total = run.driver ? std::max(run.driver->Cursor->GetRecordCount(), 1) : 1;
    run.step = std::max<int>(1, StatementManager->Database->SessionManager().GetProgressStep());
}

void TKXDBQueryManager::ReportWalkProgress(SelectRun& run) {
    if (!OnQueryProgress || !run.driver) return;
    const std::int32_t record = TKXDBCursor::GetRecordNumber(run.driver->RecordBuffer.data());
    if (record == run.lastRecord) return;
    run.lastRecord = record;
    const int percent = static_cast<int>(static_cast<std::int64_t>(run.changes) * 100 / run.total);
    ++run.changes;
    if (percent >= run.lastPercent + run.step) {
        bool abort = false;
        OnQueryProgress(std::min(percent, 100), abort);
        run.lastPercent = percent;
        if (abort) run.cancelled = true;
    }
}

void TKXDBQueryManager::FinishWalkProgress(SelectRun& run) {
    if (!run.cancelled && OnQueryProgress && run.lastPercent != 100) {
        bool abort = false;
        OnQueryProgress(100, abort);
    }
}

// An ORDER BY that no index serves: the rows are sorted in the order of
// the result's primary index and then written in one pass.
void TKXDBQueryManager::StartRowOutput(SelectRun& run) {
    if (OrderBySorted() && !SubQueryCollecting)
        run.sorter = std::make_unique<TKXDBResultSorter>(run.out, StatementManager->MemoryBudget);
    RowsStreamed = 0;
    run.appendRun.emplace(run.out, !RowSink && !SubQueryCollecting);
    // Rows sorted in place of a walk along an index that has the order:
    // their keys end with their record's identity, as the index's keys do,
    // so that equal values sort as that index has them whatever the walk.
    run.tieByRecord = RecordWalk == RecordWalkKind::FewRows && run.sorter != nullptr;
}

bool TKXDBQueryManager::WalkLimitReached(const SelectRun& run) const {
    if (MaxRowCount >= 0 && run.taken >= MaxRowCount) return true;
    return TopCount >= 0 && run.taken >= TopCount && SetQueries.Count() == 0 && !HasHaving && !run.grouped &&
           !Distinct && !HasOrderBy;
}

void TKXDBQueryManager::WalkCandidates(SelectRun& run) {
    WalkedInChunks = false;
    if (WalkRecordsInChunks(run)) return;
    if (!FirstCandidate()) return;
    do {
        if (!TakeCandidate(run)) break;
    } while (NextCandidate());
}

bool TKXDBQueryManager::TakeCandidate(SelectRun& run) {
    ReportWalkProgress(run);
    if (run.cancelled) return false;
    if (!CandidateAccepted()) return true;
    if (WalkLimitReached(run)) return false;
    if (!RowSinkReadsTables) BuildResultRow(run);
    ++run.taken;
    if (run.grouped) {
        AccumulateRow(run, GroupOfRow(run, nullptr));
        return true;
    }
    if (Distinct && !TakeDistinctRow(run)) return true;
    EmitResultRow(run, run.row.data());
    return !run.cancelled;
}

bool TKXDBQueryManager::WalkRecordsInChunks(SelectRun& run) {
    TKXDBSourceTable* driver = FirstSourceTable();
    if (!RecordWalksInChunks || SourceTables.Count() != 1 || HasJoins || HasBlobColumns || driver == nullptr ||
        driver->Cursor == nullptr || driver->Joins.Count() != 0 || driver->CandidateOffsets != nullptr)
        return false;
    TKXDBCursor& cursor = *driver->Cursor;
    // The walk in record order passes every live record: no filter or
    // range leaves any out, and no computed field is made on the way.
    if (cursor.IsRemote() || cursor.ActiveIndex() != KXDB_RECORD_ORDER_INDEX || cursor.HasActiveFilter() ||
        cursor.RangeActive() || cursor.HasComputedFields() || driver->RecordBuffer.size() != cursor.RecordSize())
        return false;
    // A condition false for every row: no walk at all (FirstCandidate).
    auto constantFalse = [&](TKXDBExprToken* c) { return c && !ExprReferencesColumn(c) && !ConditionHolds(c); };
    if (constantFalse(joinPlan_.ScanCondition) || constantFalse(joinPlan_.PostJoinCondition)) return true;
    WalkedInChunks = true;
    if (PlanWanted()) {
        AddPlanLine("The records of the " + driver->TableName + " table (" + driver->CorrelationName +
                    ") are read in record order in large chunks straight from its file");
        AddPlanLine();
    }
    std::uint8_t* record = driver->RecordBuffer.data();
    // The read bracket is given back and taken anew every so many records,
    // so that other sessions' writes wait no longer than for a walk of
    // single reads; what was read ahead is dropped with it (the records
    // from there on are read afresh).
    constexpr std::uint32_t kRecordsPerBracket = 4096;
    std::optional<TKXDBCursor::ReadBracket> access;
    std::optional<TKXDBCursor::TScanReader> chunks;
    bool chunked = true;
    std::uint32_t slots = 0;
    for (std::uint32_t n = 1;; ++n) {
        if (!access || n % kRecordsPerBracket == 0) {
            if (access) access->End();
            chunks.reset();
            access.reset();
            access.emplace(cursor);
            chunks.emplace(cursor, nullptr);
            slots = cursor.GetRecordSlotCount();
        }
        if (n > slots) break;
        // A chunk that cannot be read (another session changed the table
        // and the cache started over): the rest goes through the cache.
        if (chunked && !chunks->Read(n, record)) chunked = false;
        if (!chunked && !cursor.ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, record, true)) continue;
        driver->NullRow = false;
        if (TKXDBCursor::GetRecordStatus(record) != 0) continue;
        if (driver->OwnCondition != nullptr && !driver->OwnConditionHolds()) continue;
        if (!TakeCandidate(run)) break;
    }
    chunks.reset();
    if (access) access->End();
    // Where the walk through the cursor ends: past the last record.
    std::fill(driver->RecordBuffer.begin(), driver->RecordBuffer.end(), 0);
    driver->NullRow = true;
    driver->AtEOF = true;
    cursor.SetToEnd();
    return true;
}

void TKXDBQueryManager::FindDirectColumns(SelectRun& run) {
    run.direct.assign(static_cast<std::size_t>(run.columns), 0);
    run.directColumns.clear();
    DirectColumnCount = 0;
    TKXDBCursor& out = run.out;
    if (!DirectColumnCopies || out.HasComputedFields()) return;
    run.directColumns.reserve(static_cast<std::size_t>(run.columns));
    for (int i = 0; i < run.columns; ++i) {
        const TKXDBResultField& f = *ResultFields[i];
        const TKXDBExprToken* e = f.Expression;
        if (e == nullptr || f.HasAggregateInside || f.AggregateKind != aggkind::None ||
            e->Kind != KXDB_EXPR_COLUMN || e->FieldNo <= 0)
            continue;
        const TKXDBSourceTable* t = e->SourceTable;
        if (t == nullptr || t->Cursor == nullptr || t->Cursor->TableManager() == nullptr || t->RecordBuffer.empty())
            continue;
        const TKXDBFieldDescriptor* source = t->Cursor->TableManager()->FindFieldDesc(e->FieldNo);
        const TKXDBFieldDescriptor* d = out.GetFieldDesc(f.ResultFieldNo);
        if (source == nullptr || d == nullptr || d->FieldNo < 0 || d->Computed || e->DataType != d->FieldType ||
            source->FieldType != d->FieldType || source->SubType != d->SubType ||
            source->PhysicalSize != d->PhysicalSize ||
            source->Offset + 1u + source->PhysicalSize > t->RecordBuffer.size() ||
            d->Offset + 1u + d->PhysicalSize > run.recordSize)
            continue;
        bool text = false;
        bool boolean = false;
        switch (d->FieldType) {
            case kxftString:
                // The evaluation reads the text up to its terminator within
                // the token's size; the store changes no case.
                if (d->SubType == kxstWideChar || d->CharCase != KXDB_CASE_AS_ENTERED || d->PhysicalSize < 1 ||
                    e->DataSize < static_cast<std::int32_t>(d->PhysicalSize) - 1)
                    continue;
                text = true;
                break;
            case kxftBoolean:
                if (d->PhysicalSize != sizeof(std::uint16_t)) continue;
                boolean = true;
                break;
            case kxftDate:
            case kxftSmallInt:
            case kxftInteger:
            case kxftFloat:
            case kxftTime:
            case kxftTimestamp:
            case kxftWord:
            case kxftLargeInt: break;
            default: continue;
        }
        SelectRun::DirectColumn c;
        c.table = t;
        c.from = source->Offset;
        c.to = d->Offset;
        c.size = d->PhysicalSize;
        c.text = text;
        c.cutBlanks = text && d->SubType != kxstFixedChar && !out.KeepTrailingBlanks();
        c.boolean = boolean;
        run.directColumns.push_back(c);
        run.direct[static_cast<std::size_t>(i)] = 1;
        ++DirectColumnCount;
    }
}

namespace {

// A source column's value into the result row as StoreValue stores what the
// column's evaluation gives: NULL as zeros, a text up to its terminator (at
// most the field's room, blanks at its end cut where the store cuts them,
// NULL when empty) with zeros after it, a truth value normalised, any other
// value's bytes as they are.
inline void CopyDirectColumn(const std::uint8_t* record, std::uint8_t* row, std::size_t from, std::size_t to,
                             std::size_t size, bool text, bool cutBlanks, bool boolean) {
    const std::uint8_t* source = record + from;
    std::uint8_t* target = row + to;
    if (source[0] == 0) {
        std::memset(target + 1, 0, size);
        target[0] = 0;
        return;
    }
    if (boolean) {
        std::uint16_t b = 0;
        std::memcpy(&b, source + 1, sizeof b);
        b = NormalizeBoolean(b);
        std::memcpy(target + 1, &b, sizeof b);
        target[0] = 1;
        return;
    }
    if (!text) {
        std::memcpy(target + 1, source + 1, size);
        target[0] = 1;
        return;
    }
    const auto* chars = reinterpret_cast<const char*>(source + 1);
    std::size_t length = strnlen(chars, size - 1);
    if (cutBlanks)
        while (length > 0 && chars[length - 1] == ' ') --length;
    std::memset(target + 1, 0, size);
    std::memcpy(target + 1, chars, length);
    target[0] = length > 0 ? 1 : 0;
}

}  // namespace

void TKXDBQueryManager::BuildResultRow(SelectRun& run) {
    TKXDBCursor& out = run.out;
    std::vector<std::uint8_t>& row = run.row;
    out.ClearRecord(row.data());
    std::fill(run.argValues.begin(), run.argValues.end(), nullptr);
    for (const SelectRun::DirectColumn& c : run.directColumns)
        CopyDirectColumn(c.table->RecordBuffer.data(), row.data(), c.from, c.to, c.size, c.text, c.cutBlanks,
                         c.boolean);
    for (int i = 0; i < run.columns; ++i) {
        TKXDBResultField& f = *ResultFields[i];
        if (f.HasAggregateInside || !f.Expression || run.direct[static_cast<std::size_t>(i)] != 0) continue;
        if (f.AggregateKind != aggkind::None) {
            TKXDBExprToken* arg = f.Expression->GetArg(0);
            if (arg && !(arg->Kind == KXDB_EXPR_CONSTANT && f.AggregateKind == aggkind::Count)) {
                ExprEvaluate(*arg, run.ctx);
                run.argValues[static_cast<std::size_t>(i)] = arg;
            }
            continue;
        }
        ExprEvaluate(*f.Expression, run.ctx);
        StoreValue(out, f.ResultFieldNo, row.data(), *f.Expression);
    }
}

// Whether the DISTINCT row just built goes out now: not when it was seen
// before, nor when the rows go out in record order after the walk.
bool TKXDBQueryManager::TakeDistinctRow(SelectRun& run) {
    RowKeyInto(run.distinctKey, run.row, run.allSpans);
    if (run.distinctInRecordOrder) {
        // A record the index walk did not see (the table changed
        // in between) comes after the others.
        const auto recordNo =
            static_cast<std::uint32_t>(TKXDBCursor::GetRecordNumber(run.driver->RecordBuffer.data()));
        const std::uint32_t place = recordNo < run.walkPlace.size() && run.walkPlace[recordNo] != 0
                                        ? run.walkPlace[recordNo]
                                        : std::numeric_limits<std::uint32_t>::max();
        auto seen = run.firstRowOf.find(std::string_view(run.distinctKey));
        if (seen == run.firstRowOf.end()) {
            run.firstRowOf.emplace(run.distinctKey, run.firstRows.size());
            run.firstRows.push_back(SelectRun::FirstRow{place, run.row});
        } else {
            std::uint32_t& first = run.firstRows[seen->second].place;
            first = std::min(first, place);
        }
        return false;
    }
    if (run.distinctSeen.find(std::string_view(run.distinctKey)) != run.distinctSeen.end()) {
        run.out.FreeAllBlobs(false);
        return false;
    }
    run.distinctSeen.insert(run.distinctKey);
    return true;
}

// The group of the row just built, made when new; merged (when asked)
// tells that it joined a group whose key differs in its bytes (equal
// under the collation only).
std::size_t TKXDBQueryManager::GroupOfRow(SelectRun& run, bool* merged) {
    std::string& groupKey = run.groupKey;
    if (SingleGroupedRow)
        groupKey.clear();
    else
        RowKeyInto(groupKey, run.row, run.groupSpans);
    auto exact = run.exactGroups.find(std::string_view(groupKey));
    if (exact != run.exactGroups.end()) return exact->second;
    auto it = run.groupIndex.find(groupKey);
    if (it == run.groupIndex.end()) {
        it = run.groupIndex.emplace(groupKey, run.AddGroup(run.row.data())).first;
    } else if (merged != nullptr) {
        *merged = true;
    }
    return run.exactGroups.emplace(groupKey, it->second).first->second;
}

// The aggregates of the group take the row just built.
void TKXDBQueryManager::AccumulateRow(SelectRun& run, std::size_t group) {
    auto accumulate = [&](Accumulator& a, const TKXDBResultField& f, const TKXDBExprToken* v) {
        // v: the argument's value (none for COUNT(*)).
        if (f.AggregateKind == aggkind::Count) {
            if (!v || !v->IsNull) ++a.count;
            return;
        }
        if (!v || v->IsNull) return;
        switch (f.AggregateKind) {
            case aggkind::Sum:
            case aggkind::RunSum:
            case aggkind::Avg:
                if (v->DataType == et::Float || v->DataType == et::Timestamp)
                    a.fsum += FloatValue(*v);
                else
                    a.isum += SumValue(*v);
                ++a.count;
                break;
            case aggkind::StdDev: {
                const double x = FloatValue(*v);
                a.fsum += x;
                a.squares += x * x;
                ++a.count;
                break;
            }
            case aggkind::Min:
            case aggkind::Max: {
                const bool better = !a.best || (f.AggregateKind == aggkind::Min
                                                    ? CompareValues(*v, *a.best, LocaleID) < 0
                                                    : CompareValues(*v, *a.best, LocaleID) > 0);
                if (better) {
                    TKXDBExprTreePtr copy = NewExprToken();
                    copy->AssignValue(*v);
                    a.best = std::move(copy);
                }
                break;
            }
            case aggkind::List:
                if (a.any) a.list += f.ListSeparator;
                a.list += v->StringValue();
                break;
            default:
                break;
        }
        a.any = true;
    };
    Accumulator* acc = run.GroupAcc(group);
    for (int i = 0; i < run.columns; ++i) {
        const TKXDBResultField& f = *ResultFields[i];
        if (f.AggregateKind == aggkind::None) continue;
        const auto k = static_cast<std::size_t>(i);
        accumulate(acc[run.aggregateAt[k]], f, run.argValues[k]);
    }
}

// The aggregates of the group's accumulators written into row, then the
// expressions over them. A number of the column's own type goes in from a
// zeroed buffer, as the store takes it from a value of that type; a MIN,
// MAX or LIST value (or one the store converts) goes through a value token.
void TKXDBQueryManager::FinishGroup(SelectRun& run, std::uint8_t* row, std::size_t group) {
    TKXDBCursor& out = run.out;
    Accumulator* acc = run.GroupAcc(group);
    for (int i = 0; i < run.columns; ++i) {
        const TKXDBResultField& f = *ResultFields[i];
        if (f.AggregateKind == aggkind::None) continue;
        Accumulator& a = acc[run.aggregateAt[static_cast<std::size_t>(i)]];
        const std::int32_t n = f.ResultFieldNo;
        if (f.AggregateKind == aggkind::Min || f.AggregateKind == aggkind::Max ||
            f.AggregateKind == aggkind::List) {
            TKXDBExprTreePtr v;
            if (f.AggregateKind == aggkind::List) {
                v = NewExprToken();
                v->DataType = et::String;
                v->SubType = f.ResultSubtype;
                v->Scale = f.ResultScale;
                v->SetDataSize(std::max<std::int32_t>(f.ResultSize, 34));
                v->SetStringValue(a.list);
                v->IsNull = a.list.empty();
            } else if (a.best) {
                v = std::move(a.best);
            } else {
                v = NewExprToken();
                v->DataType = f.ResultType;
                v->SubType = f.ResultSubtype;
                v->Scale = f.ResultScale;
                v->SetDataSize(std::max<std::int32_t>(f.ResultSize, 34));
                v->IsNull = true;
            }
            StoreValue(out, n, row, *v);
            continue;
        }
        alignas(16) std::uint8_t data[64] = {};
        bool isNull = false;
        auto put64 = [&](std::int64_t x) {
            switch (f.ResultType) {
                case et::LargeInt: std::memcpy(data, &x, 8); break;
                case et::BCD: {
                    TKXDBBCD bcd{};
                    CurrencyToBCD(f.ResultScale, bcd, x);
                    static_assert(sizeof bcd <= sizeof data);
                    std::memcpy(data, &bcd, sizeof bcd);
                    break;
                }
                case et::Float:
                case et::Timestamp: {
                    const double d = static_cast<double>(x);
                    std::memcpy(data, &d, 8);
                    break;
                }
                default: {
                    const auto y = static_cast<std::int32_t>(x);
                    std::memcpy(data, &y, 4);
                }
            }
        };
        auto putDouble = [&](double d) {
            if (f.ResultType == et::Float || f.ResultType == et::Timestamp)
                std::memcpy(data, &d, 8);
            else
                put64(static_cast<std::int64_t>(d));
        };
        switch (f.AggregateKind) {
            case aggkind::Count: put64(a.count); break;
            case aggkind::Sum:
            case aggkind::RunSum:
                if (!a.any) {
                    isNull = true;
                } else if (f.ResultType == et::Float || f.ResultType == et::Timestamp) {
                    putDouble(a.fsum + static_cast<double>(a.isum));
                } else {
                    put64(a.isum);
                }
                break;
            case aggkind::Avg:
                if (!a.any) {
                    isNull = true;
                } else if (f.ResultType == et::Float || f.ResultType == et::Timestamp) {
                    putDouble((a.fsum + static_cast<double>(a.isum)) / static_cast<double>(a.count));
                } else if (f.ResultType == et::BCD) {
                    put64(static_cast<std::int64_t>(
                        std::llround(static_cast<long double>(a.isum) / static_cast<long double>(a.count))));
                } else {
                    put64(a.isum / a.count);
                }
                break;
            case aggkind::StdDev:
                if (!a.any) {
                    isNull = true;
                } else {
                    const double n = static_cast<double>(a.count);
                    const double d = a.squares - (n > 0 ? a.fsum * a.fsum / n : 0);
                    putDouble(a.count == 1 ? 0.0 : std::sqrt(std::max(d, 0.0) / (n - 1)));
                }
                break;
            default: break;
        }
        const TKXDBFieldDescriptor* d = out.GetFieldDesc(n);
        if (isNull) {
            out.SetFieldData(n, row, nullptr);
        } else if (d->FieldType == f.ResultType && d->FieldType != kxftString && d->FieldType != kxftBLOB &&
                   d->PhysicalSize <= sizeof data) {
            out.SetFieldData(n, row, data);
        } else {
            TKXDBExprTreePtr v = NewExprToken();
            v->DataType = f.ResultType;
            v->SubType = f.ResultSubtype;
            v->Scale = f.ResultScale;
            v->SetDataSize(std::max<std::int32_t>(f.ResultSize, 34));
            v->IsNull = false;
            std::memcpy(v->Data.get(), data, std::min<std::size_t>(v->DataCapacity, sizeof data));
            StoreValue(out, n, row, *v);
        }
        if (f.AvgCountFieldNo != 0) {
            const auto count = static_cast<std::int32_t>(a.count);
            out.SetFieldData(f.AvgCountFieldNo, row, a.any ? &count : nullptr);
        }
        if (f.StdDevSumFieldNo != 0) out.SetFieldData(f.StdDevSumFieldNo, row, a.any ? &a.fsum : nullptr);
    }
    // Expressions over aggregates read the finished row.
    if (HasAggregateExpressions) {
        EvalResultRow = row;
        for (int i = 0; i < run.columns; ++i) {
            TKXDBResultField& f = *ResultFields[i];
            if (!f.HasAggregateInside) continue;
            ExprEvaluate(*f.Expression, run.ctx);
            StoreValue(out, f.ResultFieldNo, row, *f.Expression);
        }
        EvalResultRow = nullptr;
    }
}

// The group finished into row, tested against HAVING and passed on.
void TKXDBQueryManager::WriteGroupRow(SelectRun& run, std::uint8_t* row, std::size_t group) {
    FinishGroup(run, row, group);
    PassGroupRow(run, row);
}

void TKXDBQueryManager::PassGroupRow(SelectRun& run, std::uint8_t* row) {
    if (HavingCondition) {
        EvalResultRow = row;
        const bool keep = ConditionHolds(HavingCondition);
        EvalResultRow = nullptr;
        if (!keep) {
            run.out.FreeAllBlobs(false);
            return;
        }
    }
    EmitResultRow(run, row);
}

// COUNT per group from an index's keys: a run of keys that agree in
// the group columns' bytes is one group's rows; one record of the run
// gives the group's values. Groups equal under the collation but not
// in their bytes would take their values from whichever record came
// first: then the records are read after all.
bool TKXDBQueryManager::CountGroupsFromIndex(SelectRun& run) {
    GroupCountIndexName.clear();
    KeyRowsWritten = false;
    std::uint32_t prefix = 0;
    const std::int32_t slot = GroupCountIndexFor(*this, prefix);
    if (slot < 0) return false;
    TKXDBSourceTable& table = *FirstSourceTable();
    TKXDBCursor& cursor = *table.Cursor;
    struct Run {
        std::uint32_t record = 0;
        std::int64_t keys = 0;
    };
    std::vector<Run> runs;
    std::vector<std::uint8_t> last;
    // Group columns of whole numbers and dates give their values back from
    // the key's bytes: then no record is read at all.
    const std::vector<KeyField> keyFields = DecodableGroupKey(cursor, static_cast<std::uint8_t>(slot), prefix);
    const bool fromKeys = !keyFields.empty();
    std::vector<std::uint8_t> groupKeys;
    // Counting a group from the key counts searches the index twice; where
    // the first keys show short runs (about as many groups as keys) the
    // walk over the leaves costs less.
    bool shortRuns = false;
    if (IndexGroupCountSkips) {
        constexpr std::size_t kSampledKeys = 256;
        std::size_t seen = 0;
        std::size_t distinct = 0;
        cursor.VisitIndexKeys(
            static_cast<std::uint8_t>(slot),
            [&] {
                seen = 0;
                distinct = 0;
                last.clear();
            },
            [&](const std::uint8_t* key, std::uint32_t) {
                if (seen == 0 || std::memcmp(last.data(), key, prefix) != 0) {
                    last.assign(key, key + prefix);
                    ++distinct;
                }
                return ++seen < kSampledKeys;
            });
        shortRuns = seen == kSampledKeys && distinct * 4 > seen;
        last.clear();
    }
    GroupCountsBySkips =
        IndexGroupCountSkips && !shortRuns &&
        cursor.CountIndexKeyGroups(
            static_cast<std::uint8_t>(slot), prefix,
            [&] {
                runs.clear();
                groupKeys.clear();
            },
            [&](const std::uint8_t* key, std::uint32_t recordNo, std::int64_t keys) {
                runs.push_back(Run{recordNo, keys});
                if (fromKeys) groupKeys.insert(groupKeys.end(), key, key + prefix);
            });
    if (!GroupCountsBySkips)
        cursor.VisitIndexKeys(
        static_cast<std::uint8_t>(slot),
        [&] {
            runs.clear();
            last.clear();
            groupKeys.clear();
        },
        [&](const std::uint8_t* key, std::uint32_t recordNo) {
            // Against the run's first key: the last one kept among the
            // groups' keys, or in last.
            if (!runs.empty() &&
                SameBytes(fromKeys ? groupKeys.data() + (groupKeys.size() - prefix) : last.data(), key, prefix)) {
                ++runs.back().keys;
            } else {
                runs.push_back(Run{recordNo, 1});
                if (fromKeys) {
                    const std::size_t at = groupKeys.size();
                    groupKeys.resize(at + prefix);
                    std::memcpy(groupKeys.data() + at, key, prefix);
                } else {
                    last.assign(key, key + prefix);
                }
            }
            return true;
        });
    const auto giveUp = [&] {
        run.ClearGroups();
        run.groupIndex.clear();
        run.exactGroups.clear();
        return false;
    };
    // Texts in their bytes are groups under a collation only when no two
    // neighbouring runs are equal under it: else the records decide which
    // value a group shows.
    if (fromKeys && cursor.GetLocaleID() != 0) {
        bool anyText = false;
        for (const KeyField& f : keyFields) anyText = anyText || f.Text;
        const auto locale = static_cast<TKXDBLocaleID>(cursor.GetLocaleID());
        for (std::size_t at = 1; anyText && at < runs.size(); ++at)
            if (SameGroupUnderLocale(keyFields, locale, groupKeys.data() + (at - 1) * prefix,
                                     groupKeys.data() + at * prefix))
                return giveUp();
    }
    if (!fromKeys && !GroupRecordsBeatScan(cursor, runs.size())) {
        if (PlanWanted()) {
            const std::string& name = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot)).Name;
            AddPlanLine("The index " + (name.empty() ? std::string("(primary)") : name) + " of the " +
                        table.TableName + " table (" + table.CorrelationName + ") has " +
                        std::to_string(runs.size()) +
                        " groups: one pass over the table's records costs less than one record read per group");
            AddPlanLine();
        }
        return false;
    }
    // A record another session deleted or moved since its key was read
    // sends the statement to the records.
    const auto readLive = [&](std::uint32_t record) {
        try {
            return cursor.ReadRecordCopy(static_cast<std::int32_t>(record), rdNone, true,
                                         table.RecordBuffer.data()) &&
                   GetRecordStatus(table.RecordBuffer.data()) == KXDB_RECORD_LIVE;
        } catch (const EKXDBEngineError& e) {
            if (e.ErrorCode() != KXDB_KEYORRECDELETED) throw;
            return false;
        }
    };
    // The run's keys counted into the group's COUNT columns (a COUNT of a
    // column counts nothing in its NULL group).
    const auto count = [&](std::size_t group, std::int64_t keys) {
        Accumulator* acc = run.GroupAcc(group);
        for (int i = 0; i < run.columns; ++i) {
            if (ResultFields[i]->AggregateKind != aggkind::Count) continue;
            const auto k = static_cast<std::size_t>(i);
            const TKXDBExprToken* v = run.argValues[k];
            if (v == nullptr || !v->IsNull) acc[run.aggregateAt[k]].count += keys;
        }
    };
    // Where each column is a group column copied as it stands or a COUNT
    // into a whole-number column, the rows are written from the keys
    // straight away: the bytes the evaluation gives (a cleared row, the
    // group's values as the key has them, each count stored as it is).
    const auto writeKeyRows = [&] {
        struct KeyColumn {
            std::uint32_t keyPos = 0;
            std::uint32_t width = 0;
            std::size_t to = 0;
            bool text = false;
            bool cutBlanks = false;
        };
        struct CountColumn {
            std::int64_t keyPos = -1;  // the counted column's key entry; -1: every key counts
            std::size_t size = 0;
            std::size_t to = 0;
        };
        const auto keyFieldAt = [&](std::size_t offset) -> const KeyField* {
            for (const KeyField& k : keyFields)
                if (k.Desc->Offset == offset) return &k;
            return nullptr;
        };
        std::vector<KeyColumn> keyColumns;
        std::vector<CountColumn> countColumns;
        std::size_t plainColumns = 0;
        TKXDBCursor& out = run.out;
        for (int i = 0; i < run.columns; ++i) {
            const TKXDBResultField& f = *ResultFields[i];
            if (f.AggregateKind == aggkind::None) {
                ++plainColumns;
                continue;
            }
            if (f.AggregateKind != aggkind::Count || f.AvgCountFieldNo != 0 || f.StdDevSumFieldNo != 0) return false;
            const TKXDBFieldDescriptor* d = out.GetFieldDesc(f.ResultFieldNo);
            if (d == nullptr || d->FieldNo < 0 || d->Computed || d->FieldType != f.ResultType ||
                !((d->FieldType == kxftInteger && d->PhysicalSize == 4) ||
                  (d->FieldType == kxftLargeInt && d->PhysicalSize == 8)) ||
                d->Offset + 1u + d->PhysicalSize > run.recordSize)
                return false;
            CountColumn c;
            c.size = d->PhysicalSize;
            c.to = d->Offset;
            const TKXDBExprToken* arg = f.Expression->GetArg(0);
            if (arg != nullptr && arg->Kind != KXDB_EXPR_CONSTANT) {
                const TKXDBFieldDescriptor* source = cursor.TableManager()->FindFieldDesc(arg->FieldNo);
                const KeyField* k = source != nullptr ? keyFieldAt(source->Offset) : nullptr;
                if (k == nullptr) return false;
                c.keyPos = k->KeyPos;
            }
            countColumns.push_back(c);
        }
        if (run.directColumns.size() != plainColumns) return false;
        for (const SelectRun::DirectColumn& c : run.directColumns) {
            const KeyField* k = keyFieldAt(c.from);
            if (c.table != &table || k == nullptr || c.text != k->Text || c.boolean || k->Width != c.size)
                return false;
            keyColumns.push_back(KeyColumn{k->KeyPos, k->Width, c.to, c.text, c.cutBlanks});
        }
        std::uint8_t* row = run.row.data();
        // A text goes in as the column's copy from its record would put it.
        std::vector<std::uint8_t> value;
        for (const KeyColumn& c : keyColumns)
            if (c.text) value.resize(std::max<std::size_t>(value.size(), 1u + c.width));
        for (std::size_t at = 0; at < runs.size(); ++at) {
            const std::uint8_t* key = groupKeys.data() + at * prefix;
            std::memset(row, 0, run.recordSize);
            for (const KeyColumn& c : keyColumns) {
                if (!c.text) {
                    StoreKeyValue(key + c.keyPos, c.width, row + c.to);
                    continue;
                }
                StoreKeyValue(key + c.keyPos, c.width, value.data(), true);
                CopyDirectColumn(value.data(), row, 0, c.to, c.width, true, c.cutBlanks, false);
            }
            for (const CountColumn& c : countColumns) {
                const std::int64_t n = c.keyPos < 0 || key[c.keyPos] != 0 ? runs[at].keys : 0;
                row[c.to] = 1;
                if (c.size == 8) {
                    std::memcpy(row + c.to + 1, &n, 8);
                } else {
                    const auto n32 = static_cast<std::int32_t>(n);
                    std::memcpy(row + c.to + 1, &n32, 4);
                }
            }
            PassGroupRow(run, row);
        }
        return true;
    };
    KeyRowsWritten = fromKeys && KeyRowsWrittenDirectly && writeKeyRows();
    if (KeyRowsWritten) {
        run.groupsWritten = true;
    } else if (fromKeys) {
        // Runs of whole-number keys are distinct groups in key order: each
        // goes out as it is counted, built in the one row of the walk with
        // the accumulators of a single group, and none is kept.
        run.ClearGroups();
        run.AddGroup(run.row.data());
        Accumulator* acc = run.GroupAcc(0);
        for (std::size_t at = 0; at < runs.size(); ++at) {
            GroupRowFromKey(cursor, keyFields, groupKeys.data() + at * prefix, table.RecordBuffer.data());
            BuildResultRow(run);
            for (std::size_t k = 0; k < run.aggregates; ++k) acc[k].count = 0;
            count(0, runs[at].keys);
            WriteGroupRow(run, run.row.data(), 0);
        }
        run.ClearGroups();
        run.groupsWritten = true;
    } else {
        TKXDBCursor::ReadBracket bracket(cursor);
        for (const Run& r : runs) {
            if (!readLive(r.record)) return giveUp();
            BuildResultRow(run);
            bool merged = false;
            const std::size_t group = GroupOfRow(run, &merged);
            if (merged) return giveUp();
            count(group, r.keys);
        }
        bracket.End();
    }
    run.taken = static_cast<std::int32_t>(std::min<std::size_t>(runs.size(), INT32_MAX));
    GroupCountIndexName = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot)).Name;
    if (PlanWanted()) {
        AddPlanLine("The counts per group are taken from the keys of the index " +
                    (GroupCountIndexName.empty() ? std::string("(primary)") : GroupCountIndexName) + " of the " +
                    table.TableName + " table (" + table.CorrelationName + ")" +
                    (fromKeys ? ", the groups' values from the keys too" : ", one record read per group") +
                    (GroupCountsBySkips ? "; the keys of each group are counted from the index's key counts"
                                        : ""));
        AddPlanLine();
    }
    return true;
}

// A row of the result goes to the sub-query's values, the row sink, the
// sorter or the result table.
void TKXDBQueryManager::EmitResultRow(SelectRun& run, std::uint8_t* r) {
    if (SubQueryCollecting) {
        TakeSubQueryValue(r);
    } else if (RowSink) {
        ++RowsStreamed;
        if (!RowSink(r)) run.cancelled = true;
    } else if (run.sorter) {
        if (run.tieByRecord) SetRecordIDValue(r, GetRecordIDValue(FirstSourceTable()->RecordBuffer.data()));
        run.sorter->Add(r);
    } else
        run.appendRun->Append(r);
}

void TKXDBQueryManager::WriteSortedRows(SelectRun& run) {
    if (!run.sorter) return;
    // Rows past TOP would be trimmed again at once.
    const bool top = TopCount >= 0 && SetQueries.Count() == 0;
    std::int32_t written = 0;
    run.sorter->Emit([&](std::uint8_t* r) {
        if (top && written >= TopCount) return false;
        if (run.tieByRecord) SetRecordIDValue(r, 0);
        run.appendRun->Append(r);
        ++written;
        return true;
    });
    SortRuns = run.sorter->RunCount();
    run.sorter.reset();
}

void TKXDBQueryManager::WriteDistinctInRecordOrder(SelectRun& run) {
    std::stable_sort(run.firstRows.begin(), run.firstRows.end(),
                     [](const SelectRun::FirstRow& a, const SelectRun::FirstRow& b) { return a.place < b.place; });
    for (SelectRun::FirstRow& r : run.firstRows) {
        EmitResultRow(run, r.row.data());
        if (run.cancelled) break;
    }
}

void TKXDBQueryManager::WriteGroups(SelectRun& run) {
    if (run.groupsWritten) return;
    if (SingleGroupedRow && run.groupCount == 0) {
        run.out.ClearRecord(run.row.data());
        run.AddGroup(run.row.data());
    }
    // Each group is finished and written before the next one: a BLOB
    // handle belongs to the one row being written.
    for (std::size_t group = 0; group < run.groupCount; ++group) WriteGroupRow(run, run.GroupRow(group), group);
}

// Running totals in the order of the result's primary index.
void TKXDBQueryManager::AddRunningSums(SelectRun& run) {
    TKXDBCursor& out = run.out;
    const int columns = run.columns;
    std::vector<std::uint8_t> r(run.recordSize);
    std::vector<std::int64_t> itotal(static_cast<std::size_t>(columns), 0);
    std::vector<double> ftotal(static_cast<std::size_t>(columns), 0);
    out.SetToBegin();
    while (out.GetNextRecord(r.data()) == 0) {
        std::uint16_t rc = out.GetCurRecord(r.data(), true);
        if (rc != 0) break;
        for (int i = 0; i < columns; ++i) {
            const TKXDBResultField& f = *ResultFields[i];
            if (f.AggregateKind != aggkind::RunSum) continue;
            std::vector<std::uint8_t> value(64, 0);
            bool isNull = false;
            out.GetFieldData(f.ResultFieldNo, r.data(), value.data(), isNull);
            const auto k = static_cast<std::size_t>(i);
            if (f.ResultType == et::Float) {
                double x = 0;
                if (!isNull) std::memcpy(&x, value.data(), 8);
                ftotal[k] += x;
                std::memcpy(value.data(), &ftotal[k], 8);
            } else if (f.ResultType == et::LargeInt) {
                std::int64_t x = 0;
                if (!isNull) std::memcpy(&x, value.data(), 8);
                itotal[k] += x;
                std::memcpy(value.data(), &itotal[k], 8);
            } else if (f.ResultType == et::BCD) {
                const std::int64_t x = isNull ? 0 : BCDToCurrency(value.data());
                itotal[k] += x;
                TKXDBBCD bcd{};
                CurrencyToBCD(f.ResultScale, bcd, itotal[k]);
                std::memcpy(value.data(), &bcd, sizeof bcd);
            } else {
                std::int32_t x = 0;
                if (!isNull) std::memcpy(&x, value.data(), 4);
                itotal[k] += x;
                const auto y = static_cast<std::int32_t>(itotal[k]);
                std::memcpy(value.data(), &y, 4);
            }
            out.SetFieldData(f.ResultFieldNo, r.data(), value.data());
        }
        out.ModifyRecord(r.data(), true, false);
    }
}

// ---- set operations and TOP ------------------------------------------------------------------

void TKXDBQueryManager::TrimToTop() {
    if (TopCount < 0 || !ResultCursor) return;
    TKXDBCursor& out = *ResultCursor;
    std::vector<std::uint8_t> r(out.RecordSize());
    while (out.GetRecordCount() > TopCount) {
        out.SetToEnd();
        if (out.GetPriorRecord(r.data()) != 0) break;
        out.DeleteRecord(r.data(), false);
    }
}

void TKXDBQueryManager::MergeSetOperations() {
    if (SetQueries.Count() == 0) return;
    TKXDBCursor& out = *ResultCursor;
    const std::size_t recordSize = out.RecordSize();
    const int visible = VisibleColumnCount();
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (int i = 1; i <= visible; ++i) {
        const TKXDBFieldDescriptor* d = out.GetFieldDesc(i);
        spans.emplace_back(d->Offset, d->PhysicalSize + 1u);
    }
    struct Row {
        std::vector<std::uint8_t> data;
        std::string key;
    };
    auto readAll = [&](TKXDBCursor& c) {
        std::vector<std::vector<std::uint8_t>> rows;
        std::vector<std::uint8_t> r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) rows.push_back(r);
        return rows;
    };
    // One structure for the whole statement: the rows in result order, and
    // the keys they hold while the rows are free of duplicates, kept from
    // one partner to the next (each partner costs its own rows only).
    std::vector<Row> current;
    for (auto& data : readAll(out)) current.push_back(Row{data, RowKey(data, spans)});
    bool distinct = false;
    std::unordered_set<std::string> keys;
    auto dedupe = [&]() {
        if (distinct) return;
        keys.clear();
        std::vector<Row> kept;
        kept.reserve(current.size());
        for (Row& r : current)
            if (keys.insert(r.key).second) kept.push_back(std::move(r));
        current = std::move(kept);
        distinct = true;
    };
    // Keeps the rows of current in order, deciding each by keep(row).
    auto keepWhere = [&](auto keep) {
        std::vector<Row> kept;
        for (Row& r : current)
            if (keep(r)) kept.push_back(std::move(r));
        current = std::move(kept);
        if (distinct) {
            keys.clear();
            for (const Row& r : current) keys.insert(r.key);
        }
    };
    for (TKXDBQueryManager* partner : SetQueries) {
        const std::uint8_t op = partner->SetOperation;
        const bool all = op == KXDB_SET_UNION_ALL || op == KXDB_SET_INTERSECT_ALL || op == KXDB_SET_EXCEPT_ALL;
        if (!all) dedupe();
        // The partner's rows in this result's layout.
        std::vector<Row> incoming;
        if (partner->ResultShared) {
            incoming.reserve(partner->PartnerRows.size());
            for (auto& data : partner->PartnerRows) {
                std::string key = RowKey(data, spans);
                incoming.push_back(Row{std::move(data), std::move(key)});
            }
            partner->PartnerRows.clear();
        } else {
            TKXDBCursor& in = *partner->ResultCursor;
            for (auto& data : readAll(in)) {
                // A partner with a result table of its own: each value converted
                // to this result's column.
                std::vector<std::uint8_t> r(recordSize, 0);
                int k = 0;
                for (const TKXDBResultField* pf : partner->ResultFields) {
                    if (pf->IsAggregatePart) continue;
                    ++k;
                    TKXDBExprTreePtr v = NewExprToken();
                    v->FieldNo = static_cast<std::int16_t>(pf->ResultFieldNo);
                    v->DataType = pf->ResultType;
                    v->SubType = pf->ResultSubtype;
                    v->Scale = pf->ResultScale;
                    v->SetDataSize(std::max<std::int32_t>(pf->ResultSize, 8));
                    in.FilterColumnValue(data.data(), *v);
                    StoreValue(out, k, r.data(), *v);
                }
                incoming.push_back(Row{r, RowKey(r, spans)});
            }
        }
        // How many rows of each key the partner brings.
        auto incomingCounts = [&]() {
            std::unordered_map<std::string, std::size_t> counts;
            for (const Row& r : incoming) ++counts[r.key];
            return counts;
        };
        switch (op) {
            case KXDB_SET_UNION:
                for (Row& r : incoming)
                    if (keys.insert(r.key).second) current.push_back(std::move(r));
                break;
            case KXDB_SET_UNION_ALL:
                for (Row& r : incoming) current.push_back(std::move(r));
                distinct = false;
                break;
            case KXDB_SET_INTERSECT:
            case KXDB_SET_INTERSECT_ALL: {
                // Each partner row marks the first unmarked row of its key
                // (INTERSECT: the rows are distinct, one per key).
                std::unordered_map<std::string, std::size_t> counts = incomingCounts();
                keepWhere([&](const Row& r) {
                    auto it = counts.find(r.key);
                    if (it == counts.end() || it->second == 0) return false;
                    if (op == KXDB_SET_INTERSECT_ALL) --it->second;
                    return true;
                });
                break;
            }
            case KXDB_SET_EXCEPT:
            case KXDB_SET_EXCEPT_ALL: {
                // Each partner row removes the first remaining row of its key.
                std::unordered_map<std::string, std::size_t> counts = incomingCounts();
                keepWhere([&](const Row& r) {
                    auto it = counts.find(r.key);
                    if (it == counts.end() || it->second == 0) return true;
                    --it->second;
                    return false;
                });
                break;
            }
            default:
                break;
        }
    }
    out.EmptyTable();
    // As the rows of a statement go in (GenerateRows): one run of appends.
    if (MergedRowsInOneRunByDefault() && !RowSink && !SubQueryCollecting) {
        ResultAppendRun run(out, true);
        for (Row& r : current) {
            std::fill(r.data.begin(), r.data.begin() + std::min<std::size_t>(r.data.size(), KXDB_RECORD_HEADER_SIZE),
                      0);
            run.Append(r.data.data());
        }
        run.End();
        return;
    }
    for (Row& r : current) {
        std::fill(r.data.begin(), r.data.begin() + std::min<std::size_t>(r.data.size(), KXDB_RECORD_HEADER_SIZE), 0);
        out.AppendRecord(r.data.data(), false, true);
    }
}

// ---- the statement ------------------------------------------------------------------------------

void TKXDBQueryManager::ReleasePartnersRead() {
    if (PartnersRead == nullptr) return;
    std::exchange(PartnersRead, nullptr)->EndRead();
}

bool TKXDBQueryManager::ExecuteStatement(TKXDBCursor*& result) {
    if (StatementKind >= sqlkind::Insert && StatementKind <= sqlkind::Delete) return ExecuteDML(result);
    const std::uint32_t start = OSTickCount();
    if (StatementKind != sqlkind::Select) RaiseExecError("Internal error: only SELECT statements run here");
    if (!Prepared) PrepareSelect();
    WritePlanHeader();
    if (Live) return ExecuteLive(result, start);
    // A partner that reads more than a look-up of the host's shared scan
    // does not run under the host's read lock.
    if (ScanHost != nullptr && ScanHost->PartnersRead != nullptr &&
        (SourceTables.Count() != 1 || SourceTables[0]->Cursor != ScanHost->PartnersRead || SubQueries.Count() != 0 ||
         SetQueries.Count() != 0 || !HeldReadUntilFiltersByDefault()))
        ScanHost->ReleasePartnersRead();
    for (TKXDBQueryManager* sub : SubQueries) {
        TKXDBCursor* ignored = nullptr;
        if (!sub->ExecuteStatement(ignored)) return false;
        sub->CollectSubQueryValues();
    }
    if (SetQueries.Count() != 0) {
        // The partners' look-ups of one shared scan run under one read lock
        // of its table (see PartnersReadUnderOneLockByDefault); it goes back
        // before this statement's own run, also when a partner fails.
        struct PartnersReadRun {
            TKXDBQueryManager* host;
            ~PartnersReadRun() {
                try {
                    host->ReleasePartnersRead();
                } catch (...) {
                    // The partner's error is the one reported.
                }
            }
        } partnersRead{this};
        TKXDBCursor* shared = ScanHost == nullptr && PartnersReadUnderOneLockByDefault() &&
                                      HeldReadUntilFiltersByDefault() && SharedScans.size() == 1 &&
                                      SharedScans[0]->Cursor != nullptr && !SharedScans[0]->Cursor->IsRemote()
                                  ? SharedScans[0]->Cursor
                                  : nullptr;
        for (TKXDBQueryManager* partner : SetQueries) {
            if (shared != nullptr && PartnersRead == nullptr) {
                shared->BeginRead();
                PartnersRead = shared;
            }
            TKXDBCursor* ignored = nullptr;
            if (!partner->ExecuteStatement(ignored)) return false;
        }
        ReleasePartnersRead();
    }
    ResetExecutionState();
    // A cursor shared with set partners carries no filter of this run into
    // theirs: the filters come off when the run ends, also when it fails.
    struct SharedScanRun {
        TKXDBQueryManager* query;
        ~SharedScanRun() {
            if (query == nullptr) return;
            try {
                query->ResetExecutionState();
            } catch (...) {
                // The next run of this statement drops them.
            }
        }
    } sharedScanRun{nullptr};
    for (TKXDBSourceTable* t : SourceTables)
        if (t->SharedCursor) sharedScanRun.query = this;
    // The table's latest state: over one local table the read lock stays
    // until the filters are in place (they read under it); otherwise each
    // table is brought up to date on its own.
    TKXDBCursor* heldRead = SourceTables.Count() == 1 && HeldReadUntilFiltersByDefault() &&
                                    SourceTables[0]->Cursor != nullptr && !SourceTables[0]->Cursor->IsRemote()
                                ? SourceTables[0]->Cursor
                                : nullptr;
    struct ReadHeld {
        TKXDBCursor* cursor;
        ~ReadHeld() { End(); }
        void End() {
            if (cursor != nullptr) std::exchange(cursor, nullptr)->EndRead();
        }
    } readHeld{nullptr};
    if (heldRead != nullptr) {
        // Under WHERE filters the walk starts from the start of the rows
        // they leave: the table's first row is not read before they are
        // put on, and the start waits for the walk.
        const bool startAtWalk = HasWhere && TKXDBCursor::StartLaterByDefault();
        if (startAtWalk) heldRead->StandAtStartLater();
        heldRead->BeginRead();
        readHeld.cursor = heldRead;
        if (startAtWalk)
            SourceTables[0]->FirstRowPending = false;
        else
            SourceTables[0]->TakeFirstRow();
    } else {
        for (TKXDBSourceTable* t : SourceTables) {
            if (!t->FirstRowPending) {
                t->Cursor->Refresh();
                continue;
            }
            // The first row is read in the bracket that refreshes the table.
            t->Cursor->BeginRead();
            TKXDBCursor::ReadBracket access(*t->Cursor, false);
            t->TakeFirstRow();
            access.End();
        }
    }
    WritePlanTables();
    FindOrderByIndex();
    // An IN sub-query is ordered only for its lookups, whose values are
    // ordered again after the walk: over a single table without TOP or
    // aggregates (whose rows the walk order could decide) the table is read
    // in record order, in the data file's bulk reads, and the rows sorted.
    const bool subQueryRecordWalk = QueryRole == KXDB_ROLE_IN_SUBQUERY && ImplicitOrderBy &&
                                    SourceTables.Count() == 1 && TopCount < 0 && !HasAggregates;
    if (subQueryRecordWalk) OrderByIndexFound = false;
    RecordWalk = subQueryRecordWalk ? RecordWalkKind::None : ChooseRecordWalk();
    RecordWalkIndex = FirstSourceTable() && FirstSourceTable()->Cursor ? FirstSourceTable()->Cursor->ActiveIndex() : 0;
    SortRuns = 0;
    SubQueryPlanWritten = false;
    SubQueryCollecting = false;
    const bool collectDirectly = SubQueryCanCollectDirectly();
    // The order's lines of the plan: the temporary index and the sort.
    auto writeOrderPlan = [this]() {
        AddPlanLine();
        AddPlanLine(OrderByNoCase ? "Result set will be ordered by the following column(s) using a "
                                    "case-insensitive temporary index:"
                                  : "Result set will be ordered by the following column(s) using a "
                                    "case-sensitive temporary index:");
        AddPlanLine();
        for (std::size_t i = 0; i < OrderByColumns.size(); ++i)
            AddPlanLine(ResultFields[OrderByColumns[i] - 1]->ResultName +
                        (OrderByFields[static_cast<int>(i)]->Descending ? " DESC" : " ASC"));
        if (OrderBySorted()) {
            AddPlanLine();
            AddPlanLine("Result set rows will be sorted before they are added to the temporary index, in "
                        "memory up to " + IntegerToText(static_cast<std::int32_t>(std::min<std::size_t>(
                                              StatementManager->MemoryBudget, 0x7FFFFFFF))) +
                        " bytes and beyond that in sorted runs merged from a temporary file");
        }
    };
    // Where the plan names the index that serves the ORDER BY.
    std::size_t orderPlanLine = 0;
    if (PlanWanted()) {
        AddPlanLine("Result Set Generation");
        AddPlanLine("---------------------");
        AddPlanLine();
        AddPlanLine("Result set will be canned");
        AddPlanLine();
        if (SingleGroupedRow) {
            AddPlanLine("Result set will consist of one grouped row");
        } else if (HasGroupBy) {
            AddPlanLine("Result set will consist of one or more grouped rows");
            AddPlanLine();
            AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
            AddPlanLine();
            for (int c : GroupByColumns) AddPlanLine(ResultFields[c - 1]->ResultName);
            if (HavingCondition) {
                AddPlanLine();
                AddPlanLine("The expression:");
                AddPlanLine();
                AddPlanLine(ExprToText(HavingCondition));
                AddPlanLine();
                AddPlanLine("will be applied to each grouped row in the result set after the result set is "
                            "generated");
            }
        } else if (Distinct) {
            AddPlanLine("Result set will consist of one or more distinct rows");
            AddPlanLine();
            AddPlanLine("Duplicate result set rows will be removed using a temporary index on all of the result "
                        "set columns");
        } else {
            AddPlanLine("Result set will consist of one or more rows");
        }
        if (ResultShared) {
            AddPlanLine();
            AddPlanLine("Result set rows will be merged as they are generated, without a temporary table");
        } else if (RowSink) {
            AddPlanLine();
            AddPlanLine("Result set rows will be inserted as they are generated, without a temporary table");
        }
        if (OrderByIndexFound) {
            AddPlanLine();
            orderPlanLine = StatementManager->Plan.size();
            AddPlanLine(OrderByIndexLine());
        } else if (!OrderByColumns.empty()) {
            writeOrderPlan();
        } else if (HasGroupBy && !SingleGroupedRow) {
            AddPlanLine();
            AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
        }
        if (RecordWalk == RecordWalkKind::Sort) {
            AddPlanLine();
            AddPlanLine("The rows are read in record order: the ORDER BY columns hold a unique key of the table, "
                        "so the sort alone decides their order");
        } else if (RecordWalk == RecordWalkKind::Distinct) {
            AddPlanLine();
            AddPlanLine("The rows are read in record order: the distinct rows keep the order of their first "
                        "records in the index the table would be read by");
        }
        if (SetQueries.Count() > 0) {
            AddPlanLine();
            AddPlanLine("Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
                        "operations, and any distinct merging will use a temporary index");
        }
        AddPlanLine();
    }
    // A result table made for this execution is empty already.
    PartnerRows.clear();
    if (!ResultShared && ResultCursor->GetRecordCount() != 0) ResultCursor->EmptyTable();
    if (SelectIdentity) {
        std::vector<std::uint8_t> row(ResultCursor->RecordSize());
        ResultCursor->InitRecord(row.data());
        const std::int32_t identity = StatementManager->Database->SessionManager().LastAutoInc();
        ResultCursor->SetFieldData(1, row.data(), &identity);
        ResultCursor->AppendRecord(row.data(), false, true);
        ResultCursor->SetToBegin();
        RowsAffected = ResultCursor->GetRecordCount();
        result = ResultCursor;
        Executed = true;
        const std::uint32_t end = OSTickCount();
        ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
        WritePlanFooter();
        return true;
    }
    // The walk starts each table from its start: the WHERE filters do not
    // reposition the cursors as they are put on.
    if (HasWhere)
        for (TKXDBSourceTable* t : SourceTables)
            if (t->Cursor != nullptr) t->Cursor->StandAtStartLater();
    LookedUpOneKey = false;
    if (HasWhere) ApplyWhereConditions(1);
    if (HasJoins && OrderByColumns.empty()) ReorderJoins();
    if (HasWhere) ApplyWhereConditions(2);
    WritePlanScan();
    WritePlanJoins();
    for (TKXDBSourceTable* t : SourceTables) t->InstallJoinFilters();
    if (SortsFewRows()) {
        // The WHERE clause picks few rows: they are sorted instead of
        // walking the whole index, and the plan says so where it named it.
        OrderByIndexFound = false;
        RecordWalk = RecordWalkKind::FewRows;
        if (PlanWanted() && orderPlanLine > 0) {
            std::vector<std::string>& plan = StatementManager->Plan;
            std::vector<std::string> after(plan.begin() + static_cast<std::ptrdiff_t>(orderPlanLine) + 1, plan.end());
            plan.resize(orderPlanLine - 1);
            writeOrderPlan();
            AddPlanLine();
            AddPlanLine("The rows the WHERE clause picks are sorted instead of walking every key of the " +
                        (OrderByIndex == 0 ? std::string("primary index")
                                           : "secondary index " + FirstSourceTable()->Cursor->GetIndexDesc(OrderByIndex).Name) +
                        ": they are few beside the rows of the table " + FirstSourceTable()->TableName +
                        "; rows with equal ORDER BY values keep that index's order");
            plan.insert(plan.end(), after.begin(), after.end());
        }
    }
    // An index that serves the ORDER BY: the driving table walks it.
    TKXDBCursor* driverCursor = FirstSourceTable() ? FirstSourceTable()->Cursor : nullptr;
    const std::uint8_t walkIndex = driverCursor ? driverCursor->ActiveIndex() : 0;
    // Few rows picked by the WHERE clause keep the walk they have: the
    // sort alone orders them.
    bool recordWalk = (subQueryRecordWalk || RecordWalk == RecordWalkKind::Sort ||
                       RecordWalk == RecordWalkKind::Distinct) &&
                      driverCursor && walkIndex != KXDB_RECORD_ORDER_INDEX;
    // The filtered walk in record order keeps the filters' sets across its
    // switches.
    const bool filteredRecordWalk = !recordWalk && FilteredWalkInRecordOrder(driverCursor, walkIndex);
    recordWalk = recordWalk || filteredRecordWalk;
    const std::uint8_t walkTarget = recordWalk ? KXDB_RECORD_ORDER_INDEX : OrderByIndex;
    const bool switchWalk = (OrderByIndexFound || recordWalk) && driverCursor && walkIndex != walkTarget;
    const auto switchTo = [&](std::uint8_t index) {
        if (filteredRecordWalk)
            driverCursor->SwitchWalkKeepingSets(index);
        else
            driverCursor->SwitchIndex(index);
    };
    if (switchWalk) switchTo(walkTarget);
    // A walk over the few rows that a fully optimized filter picks is
    // short: it reads under the same lock. A longer walk takes the lock as
    // it goes, as every read does.
    const auto fewRowsPicked = [&] {
        for (const auto& [table, handle] : joinPlan_.TableFilters) {
            const TKXDBFilter* f = table->Cursor != nullptr ? table->Cursor->GetFilter(handle) : nullptr;
            if (f != nullptr && f->Expression != nullptr && f->OptimizeLevel == KXDB_OPTIMIZE_FULL &&
                f->Expression->EstimatedCount >= 0 && f->Expression->EstimatedCount <= kHeldReadWalkRows)
                return true;
        }
        return false;
    };
    const bool fewRows = fewRowsPicked();
    if (readHeld.cursor != nullptr && !fewRows) readHeld.End();
    // A partner's walk past a look-up reads as every walk does.
    if (!fewRows && !LookedUpOneKey && ScanHost != nullptr) ScanHost->ReleasePartnersRead();
    bool completed = true;
    SubQueryCollecting = collectDirectly;
    if (SubQueryCollecting) StartSubQueryValues();
    try {
        completed = CollectSubQueryKeys() || GenerateRows();
    } catch (...) {
        EvalResultRow = nullptr;
        if (switchWalk) switchTo(walkIndex);
        throw;
    }
    if (switchWalk) switchTo(walkIndex);
    readHeld.End();
    if (SubQueryCollecting) FinishSubQueryValues();
    if (ResultShared) {
        // The rows wait in PartnerRows for the parent's merge. The records
        // the partner's tables kept from their scans are of no use to it any
        // more: their room goes back for the next partner, instead of every
        // partner of a long UNION holding its own until the statement ends.
        RowsAffected = static_cast<std::int32_t>(PartnerRows.size());
        result = nullptr;
        for (TKXDBSourceTable* t : SourceTables)
            if (t->Cursor != nullptr) t->Cursor->DropKeptRecords(true);
    } else {
        MergeSetOperations();
        TrimToTop();
        ResultCursor->SetToBegin();
        RowsAffected = ResultCursor->GetRecordCount();
        result = ResultCursor;
    }
    Executed = true;
    const std::uint32_t end = OSTickCount();
    ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    WritePlanFooter();
    return completed;
}

}  // namespace kxdb

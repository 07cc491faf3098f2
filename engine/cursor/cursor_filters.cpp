// Filters of a cursor and the record sets that carry them.
//
// A filter is an expression (a text parsed here, or a tree handed over by the
// SQL engine) or a callback of the caller. Every active filter owns a record
// set: a sparse bitmap with one bit per record slot, set for the records the
// filter accepts. The cursor combines the sets of its active filters with
// the set of its range (RangeRecords) into VisibleRecords, counts them
// (FilteredCount) and, when only very few records are visible, keeps their
// keys as a sorted list (KeyList) that positioning walks instead of the
// index.
//
// Building a filter's set. Expression trees are evaluated node by node: a
// node that the filter optimisation rated as answerable by an index gets its
// set from index ranges, a node rated 0 (and every callback) is answered by
// a record scan, which reads the candidate records and evaluates the node or
// calls the callback for each. A scan can be restricted to a start set (the
// range, the left operand of an AND, the filters before a late filter) and
// then reads only those records.
//
// Every node keeps its set in its ResultBitmap so that a rebuild (after new
// values of a join condition, for instance) only recomputes the nodes that
// changed. A cached set is reused only when it was computed over all record
// slots (no start set) and nothing happened since: the cache is dropped on
// every full rebuild, on a resynchronisation and after the cursor's own
// writes (TKXDBFilter::CurrentNodeSets lists the nodes whose sets are
// current).
//
// Following the table: the sets are rebuilt when the cursor resynchronises,
// updated record by record after this cursor's own writes, and re-tested
// for the record the cursor lands on (RecordPassesFilters), so that a record
// another session changed since the last build leaves the visible records
// as soon as the cursor meets it.
#include <new>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/filter/cursor_filter_view.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

namespace ec = exprcode;
namespace et = exprtype;

namespace {

constexpr const char* kNotBooleanText = "filter expression must be a boolean expression";
constexpr const char* kInvalidFilterText = "invalid filter specified";


bool IsComparisonCode(std::uint8_t code) { return code >= ec::Equal && code <= ec::LessEqual; }

bool IsComparisonNode(const TKXDBExprToken& t) {
    return (t.Kind == KXDB_EXPR_BINARY || t.Kind == KXDB_EXPR_COMPARE) && IsComparisonCode(t.Code);
}

// IN / NOT IN with a list and BETWEEN / NOT BETWEEN.
bool IsListOrRangeNode(const TKXDBExprToken& t) {
    return t.Kind == KXDB_EXPR_EXTBINARY && (t.Code == ec::InList || t.Code == ec::NotInList ||
                                              t.Code == ec::Between || t.Code == ec::NotBetween);
}

// A comparison of a TEXTSEARCH call with a constant.
bool IsTextSearchComparison(const TKXDBExprToken& t) {
    return IsComparisonNode(t) && t.Left != nullptr && t.Right != nullptr && t.Left->Kind == KXDB_EXPR_FUNCTION &&
           t.Left->Code == ec::TextSearch && t.Right->Kind == KXDB_EXPR_CONSTANT;
}

// A boolean result (16-bit) that is TRUE.
bool IsTrue(const TKXDBExprToken& t) {
    if (t.IsNull || !t.Data || t.DataCapacity == 0) return false;
    return t.Data[0] != 0 || (t.DataCapacity > 1 && t.Data[1] != 0);
}

template <typename Fn>
void ForEachNode(TKXDBExprToken* t, Fn&& fn) {
    if (t == nullptr) return;
    ForEachNode(t->Left, fn);
    ForEachNode(t->Right, fn);
    for (TKXDBExprToken* a : t->Args) ForEachNode(a, fn);
    fn(*t);
}

void LinkParents(TKXDBExprToken* t, TKXDBExprToken* parent) {
    if (t == nullptr) return;
    t->Parent = parent;
    LinkParents(t->Left, t);
    LinkParents(t->Right, t);
    for (TKXDBExprToken* a : t->Args) LinkParents(a, t);
}

bool CallsTableFunction(TKXDBExprToken* tree) {
    bool found = false;
    ForEachNode(tree, [&](TKXDBExprToken& t) {
        if (t.Kind == KXDB_EXPR_FUNCTION && (t.Code == ec::TextSearch || t.Code == ec::TextOccurs ||
                                             t.Code == ec::LastAutoInc || t.Code == ec::IdentCurrent))
            found = true;
    });
    return found;
}

// A comparison at the top of the tree (or directly under NOT) with the
// column on the right and none on the left is turned round, so that the
// column stands left as the index ranges expect.
void PutColumnLeft(TKXDBExprToken* t) {
    if (t != nullptr && t->Kind == KXDB_EXPR_UNARY && t->Code == ec::Not) t = t->Left;
    if (t == nullptr || !IsComparisonNode(*t) || t->Left == nullptr || t->Right == nullptr) return;
    if (!ExprReferencesColumn(t->Left) && ExprReferencesColumn(t->Right)) ExprSwapComparison(*t);
}

// Whether "b op constant" holds, for a boolean b.
bool ComparisonHoldsFor(const TKXDBExprToken& comparison, bool b, TKXDBLocaleID locale) {
    TKXDBExprTreePtr left = NewExprToken();
    left->Kind = KXDB_EXPR_CONSTANT;
    left->DataType = et::Boolean;
    left->SetDataSize(2);
    left->Data[0] = b ? 1 : 0;
    left->IsNull = false;
    TKXDBExprTreePtr result = NewExprToken();
    result->DataType = et::Boolean;
    result->SetDataSize(2);
    ExprEvaluateBinary(comparison.Code, *left, *comparison.Right, *result, locale);
    return IsTrue(*result);
}

// Makes sure the token's value buffer holds at least size bytes.
void EnsureValueRoom(TKXDBExprToken& t, std::uint32_t size) {
    if (!t.Data || t.DataCapacity < size) t.AllocData(std::max<std::uint32_t>(size, 1));
}

using AccessBracket = TKXDBCursor::ReadBracket;

// Sets a flag for the lifetime of the object (the building flag).
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = saved_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
    bool saved_;
};

// A cursor waiting for its start (StandAtStartLater, or an open that left
// it to the first read) keeps waiting through a filter change: the
// change's read bracket does not stand it there first, the change does not
// reposition it, and its next read stands it at the start of the records
// visible then.
class WaitingStart {
public:
    explicit WaitingStart(bool& pending) : pending_(pending), waiting_(std::exchange(pending, false)) {}
    ~WaitingStart() {
        if (waiting_) pending_ = true;
    }
    WaitingStart(const WaitingStart&) = delete;
    WaitingStart& operator=(const WaitingStart&) = delete;
    bool Waiting() const { return waiting_; }

private:
    bool& pending_;
    bool waiting_;
};

bool startLater = true;

}  // namespace

void TKXDBCursor::SetStartLaterByDefault(bool on) { startLater = on; }

bool TKXDBCursor::StartLaterByDefault() { return startLater; }

void TKXDBCursor::StandAtStartLater() {
    if (!startLater || !active_ || tableManager_ == nullptr || IsRemote()) return;
    positionPending_ = true;
    startWaitsForRead_ = true;
    bof_ = true;
    eof_ = false;
}

// ---------------------------------------------------------------------------
// One key instead of a filter
// ---------------------------------------------------------------------------

namespace {

bool directKeyLookup = true;

// The first operand of the AND chain under t (t itself when it is no AND)
// for which the optimizer found the one key; null when none is such an
// equality.
TKXDBExprToken* OneKeyOperand(TKXDBExprToken* t, TKXDBFilterOptimizer& optimizer, std::uint32_t& recordNo) {
    if (t == nullptr) return nullptr;
    if (t->Kind == KXDB_EXPR_BINARY && t->Code == ec::And) {
        if (TKXDBExprToken* found = OneKeyOperand(t->Left, optimizer, recordNo)) return found;
        return OneKeyOperand(t->Right, optimizer, recordNo);
    }
    return optimizer.FindOneKeyRecord(*t, recordNo) ? t : nullptr;
}

}  // namespace

void TKXDBCursor::SetDirectKeyLookupByDefault(bool on) { directKeyLookup = on; }

bool TKXDBCursor::DirectKeyLookupByDefault() { return directKeyLookup; }

TKXDBCursor::OneKeyLookup TKXDBCursor::LookUpOneKey(TKXDBExprToken* condition, std::uint8_t* record) {
    if (!directKeyLookup || condition == nullptr || record == nullptr || !active_ || tableManager_ == nullptr ||
        IsRemote() || HasActiveFilter() || rangeActive_ || HasComputedFields() || CallsTableFunction(condition))
        return OneKeyLookup::NotAnswered;
    const WaitingStart waiting(positionPending_);
    AccessBracket bracket(*this);
    std::uint32_t recordNo = 0;
    {
        TKXDBCursorFilterView view(*this);
        TKXDBFilterOptimizer optimizer(view);
        if (OneKeyOperand(condition, optimizer, recordNo) == nullptr) return OneKeyLookup::NotAnswered;
    }
    if (recordNo == 0) {
        bracket.End();
        return OneKeyLookup::None;
    }
    if (!ReadRecordCopy(static_cast<std::int32_t>(recordNo), rdForward, true, record, false))
        return OneKeyLookup::NotAnswered;
    bool holds = false;
    if (GetRecordStatus(record) != KXDB_RECORD_DELETED) {
        TKXDBExprEvalContext ctx;
        ctx.Row = record;
        ctx.LocaleID = static_cast<TKXDBLocaleID>(localeId_);
        ctx.ColumnReader = [this](const void* row, TKXDBExprToken& column) { FilterColumnValue(row, column); };
        LinkParents(condition, nullptr);
        ExprEvaluate(*condition, ctx);
        holds = IsTrue(*condition);
    }
    bracket.End();
    return holds ? OneKeyLookup::Found : OneKeyLookup::None;
}

// ---------------------------------------------------------------------------
// The filter object
// ---------------------------------------------------------------------------

TKXDBFilter::TKXDBFilter(TKXDBCursor& cursor) : cursor_(&cursor) {}

TKXDBFilter::~TKXDBFilter() {
    if (OwnsTree) ExprFreeTree(Expression);
    Expression = nullptr;
    RecordSet.reset();
}

// ---------------------------------------------------------------------------
// Adding, finding, activating and dropping filters
// ---------------------------------------------------------------------------

std::uint32_t TKXDBCursor::AddFilter(const std::string& text, TKXDBExprToken* tree, bool ownsTree,
                                     void* callbackData, TKXDBFilterCallback callback, bool late,
                                     bool estimateCosts, bool caseInsensitive, bool noPartialCompare) try {
    // The filter takes an owned tree at once, so that it is freed with the
    // filter on every failure below.
    auto filter = std::make_unique<TKXDBFilter>(*this);
    if (text.empty() && tree != nullptr) {
        filter->Expression = tree;
        filter->OwnsTree = ownsTree;
    }
    filter->Late = late;

    TKXDBErrorItems items = ErrorItems();
    if (filters_.Count() >= static_cast<int>(KXDB_MAX_CURSOR_FILTERS)) kxdb::RaiseError(KXDB_INTERNALLIMIT, items);

    if (!text.empty()) {
        const TKXDBExprColumnReader reader = [this](const void* row, TKXDBExprToken& column) {
            FilterColumnValue(row, column);
        };
        TKXDBExprParser& parser = FilterParser();
        parser.ErrorCode = KXDB_INVALIDFILTER;
        parser.Context = KXDB_FILTER_CONTEXT;
        parser.DatabaseName = items.Database;
        parser.TableName = items.Table;
        parser.QueryManager = nullptr;
        TKXDBExprTreePtr parsed = parser.ParseFilterExpression(text);
        parser.ClearSource();

        TKXDBExprVerifier& verifier = FilterVerifier();
        verifier.ErrorCode = KXDB_INVALIDFILTER;
        verifier.Context = KXDB_FILTER_CONTEXT;
        verifier.DatabaseName = items.Database;
        verifier.TableName = items.Table;
        verifier.ColumnResolver = [this](TKXDBExprToken& column) {
            const TKXDBFieldDescriptor* desc = FindTableFieldDescByName(column.ColumnName);
            if (desc == nullptr) return false;
            column.FieldNo = desc->FieldNo;
            column.DataType = desc->FieldType;
            column.SubType = desc->SubType;
            column.Scale = desc->PhysicalScale;
            column.SetDataSize(static_cast<std::int32_t>(desc->PhysicalSize));
            return true;
        };
        verifier.Verify(parsed.get(), true, true, false);
        if (parsed->DataType != et::Boolean) {
            TKXDBErrorItems error = items;
            error.Message = kNotBooleanText;
            error.Line = parsed->Line;
            error.Column = parsed->Column;
            kxdb::RaiseError(KXDB_INVALIDFILTER, error);
        }
        PutColumnLeft(parsed.get());
        TKXDBExprTreePtr prepared = ExprPrepareForEvaluation(parsed.get(), static_cast<TKXDBLocaleID>(localeId_),
                                                             caseInsensitive, noPartialCompare, reader);
        if (!prepared) {
            TKXDBErrorItems error = items;
            error.Message = kInvalidFilterText;
            kxdb::RaiseError(KXDB_INVALIDFILTER, error);
        }
        filter->Expression = prepared.release();
        filter->OwnsTree = true;
        filter->ExpressionText = text;
    } else if (tree == nullptr) {
        if (!callback) {
            TKXDBErrorItems error = items;
            error.Message = kInvalidFilterText;
            kxdb::RaiseError(KXDB_INVALIDFILTER, error);
        }
        // The server would have to ask this client for every record it
        // tests, and the link has no callback for that: refused before the
        // server is asked.
        backend_->AcceptCallbackFilter(items);
        filter->IsCallback = true;
        filter->Callback = std::move(callback);
        filter->CallbackData = callbackData;
    }

    if (filter->IsCallback) {
        filter->OptimizeLevel = KXDB_OPTIMIZE_NONE;
        filter->EstimateCosts = false;
    } else {
        filter->EstimateCosts = estimateCosts;
        LinkParents(filter->Expression, nullptr);
        filter->NeedsTableAccess = CallsTableFunction(filter->Expression);
        backend_->RateFilter(*filter, estimateCosts);
    }
    // Non-late filters go before the first late one, late ones to the end.
    int position = filters_.Count();
    if (!late) {
        for (int i = 0; i < filters_.Count(); ++i) {
            if (filters_[i]->Late) {
                position = i;
                break;
            }
        }
    }
    const std::uint32_t handle = filterHandles_->Add(filter.get());
    try {
        filters_.Insert(position, filter.get());
    } catch (...) {
        filterHandles_->Remove(filter.get());
        throw;
    }
    filter.release();
    return handle;
} catch (const std::bad_alloc&) {
    // Out of memory while the filter was built: everything built so far was
    // freed on the way out; the caller gets an engine error.
    TKXDBErrorItems error = ErrorItems();
    error.Message = "Not enough memory for the filter expression";
    kxdb::RaiseError(KXDB_OSENOMEM, error);
}

void TKXDBCursor::LocalRateFilter(TKXDBFilter& filter, bool estimateCosts) {
    if (tableManager_ == nullptr) return;
    const WaitingStart waiting(positionPending_);
    AccessBracket bracket(*this);
    TKXDBCursorFilterView view(*this);
    TKXDBFilterOptimizer optimizer(view);
    filter.OneKeyFinds.Clear();
    if (estimateCosts && TKXDBFilterOptimizer::ReuseOneKeyFindsByDefault()) {
        optimizer.KeepOneKeyFinds(&filter.OneKeyFinds);
        filter.FindsDataChanges = tableManager_->GetDataChangeCount();
        filter.FindsIndexChanges = tableManager_->GetIndexChangeCount();
    }
    filter.OptimizeLevel = optimizer.RateFilter(filter.Expression, estimateCosts, filter.Rewritten);
}

TKXDBFilter* TKXDBCursor::GetFilter(std::uint32_t handle) const {
    if (filterHandles_ != nullptr && filterHandles_->IsValidHandle(handle) && filterHandles_->IsAllocated(handle)) {
        auto* filter = dynamic_cast<TKXDBFilter*>(filterHandles_->GetObject(handle));
        if (filter != nullptr && filters_.IndexOf(filter) >= 0) return filter;
    }
    kxdb::RaiseError(KXDB_NOSUCHFILTER, ErrorItems());
}

TKXDBFilter* TKXDBCursor::FilterAt(std::size_t i) const {
    if (i >= static_cast<std::size_t>(filters_.Count())) return nullptr;
    return filters_[static_cast<int>(i)];
}

bool TKXDBCursor::HasActiveFilter() const {
    for (TKXDBFilter* f : filters_)
        if (f->Active) return true;
    return false;
}

void TKXDBCursor::UpdateFilterState() {
    useRecordSets_ = HasActiveFilter() || activeIndex_ == KXDB_RECORD_ORDER_INDEX;
    if (useRecordSets_ && visibleRecordsPending_ && tableManager_ != nullptr) ResetVisibleRecords();
}

void TKXDBCursor::ActivateFilter(std::uint32_t handle) {
    std::vector<TKXDBFilter*> targets;
    if (handle == 0) {
        targets.assign(filters_.begin(), filters_.end());
    } else {
        targets.push_back(GetFilter(handle));
    }
    backend_->ActivateFilter(handle, targets);
}

void TKXDBCursor::LocalActivateFilter(std::uint32_t handle, const std::vector<TKXDBFilter*>& targets) {
    std::vector<bool> wasActive;
    for (TKXDBFilter* f : targets) {
        wasActive.push_back(f->Active);
        f->Active = true;
    }
    if (targets.empty() || tableManager_ == nullptr) {
        UpdateFilterState();
        if (tableManager_ == nullptr) return;
    } else {
        // A filter is active now: the combine below makes the visible
        // records from the filters' sets, so they are not first made from
        // every live record (work that grew with the table, not the result).
        useRecordSets_ = true;
    }

    const WaitingStart waiting(positionPending_);
    AccessBracket bracket(*this);
    try {
        CalcRangeBounds();
        const auto started = std::chrono::steady_clock::now();
        {
            FlagGuard building(recalcGuard_);
            if (handle == 0)
                BuildAllRecordSets();
            else
                BuildFilterSet(*targets.front(), false);
        }
        filterActivationTime_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        FinishFilterChange(!waiting.Waiting());
    } catch (...) {
        // A build that failed (an error of a callback or of an expression)
        // leaves the filters as they were before the activation.
        for (std::size_t i = 0; i < targets.size(); ++i) targets[i]->Active = wasActive[i];
        UpdateFilterState();
        try {
            CalcRangeBounds();
            CombineRecordSets();
            BuildKeyList();
        } catch (...) {
        }
        throw;
    }
}

void TKXDBCursor::DeactivateFilter(std::uint32_t handle) {
    TKXDBFilter* one = handle == 0 ? nullptr : GetFilter(handle);
    backend_->DeactivateFilter(one);
}

void TKXDBCursor::LocalDeactivateFilter(TKXDBFilter* one) {
    if (one == nullptr) {
        for (TKXDBFilter* f : filters_) f->Active = false;
    } else {
        one->Active = false;
    }
    UpdateFilterState();
    DropKeptRecords();
    if (tableManager_ == nullptr) return;
    const WaitingStart waiting(positionPending_);
    AccessBracket bracket(*this);
    CalcRangeBounds();
    RebuildLateFilters();
    FinishFilterChange(!waiting.Waiting());
}

void TKXDBCursor::DropFilter(std::uint32_t handle, bool noRequest) {
    TKXDBFilter* found = handle == 0 ? nullptr : GetFilter(handle);
    backend_->DropFilter(found, noRequest);
}

void TKXDBCursor::LocalDropFilter(TKXDBFilter* found) {
    if (found == nullptr) {
        while (filters_.Count() > 0) {
            std::unique_ptr<TKXDBFilter> filter(filters_.Extract(filters_.Count() - 1));
            filterHandles_->Remove(filter.get());
        }
    } else {
        std::unique_ptr<TKXDBFilter> filter(filters_.Extract(filters_.IndexOf(found)));
        filterHandles_->Remove(filter.get());
    }
    UpdateFilterState();
    DropKeptRecords();
    if (tableManager_ == nullptr) return;
    const WaitingStart waiting(positionPending_);
    AccessBracket bracket(*this);
    CalcRangeBounds();
    RebuildLateFilters();
    FinishFilterChange(!waiting.Waiting());
}

void TKXDBCursor::FinishFilterChange(bool reposition) {
    CombineRecordSets();
    BuildKeyList();
    if (reposition) Reposition();
}

void TKXDBCursor::RebuildLateFilters() {
    // A late filter was built over the records the filters before it
    // accepted; once one of those changed, its set lacks records that the
    // remaining filters now let through.
    if (!useRecordSets_) return;
    bool rangeReady = false;
    FlagGuard building(recalcGuard_);
    for (TKXDBFilter* f : filters_) {
        if (!f->Active || !f->Late || f->OptimizeLevel == KXDB_OPTIMIZE_FULL) continue;
        if (!rangeReady) {
            ComputeRangeRecords();
            rangeReady = true;
        }
        BuildFilterSet(*f, true);
    }
}

// ---------------------------------------------------------------------------
// New values for the constants of join conditions
// ---------------------------------------------------------------------------

bool TKXDBCursor::RefreshSourceConstants(TKXDBFilter& filter, TKXDBExprToken* node, bool force,
                                         TKXDBLocaleID locale, const TKXDBExprColumnReader& reader, void* data) {
    if (node == nullptr) return false;
    bool changed = RefreshSourceConstants(filter, node->Left, force, locale, reader, data);
    changed = RefreshSourceConstants(filter, node->Right, force, locale, reader, data) || changed;
    for (TKXDBExprToken* a : node->Args) changed = RefreshSourceConstants(filter, a, force, locale, reader, data) || changed;

    if (node->Kind == KXDB_EXPR_CONSTANT && node->SourceExpr != nullptr) {
        TKXDBExprToken& constant = *node;
        TKXDBExprToken& source = *node->SourceExpr;
        TKXDBExprEvalContext ctx;
        ctx.Row = data;
        ctx.LocaleID = locale;
        ctx.ColumnReader = reader;
        ExprEvaluate(source, ctx);

        const bool newNull = source.IsNull || !source.Data;
        const bool asText = source.DataType == et::String;
        std::string newText;
        std::vector<std::uint8_t> newValue;
        std::uint8_t clamped = 0;
        if (!newNull) {
            if (asText) {
                newText = source.StringValue();
            } else if (source.DataType == constant.DataType || constant.DataType == et::Untyped) {
                const auto size = static_cast<std::size_t>(
                    std::min<std::int64_t>(std::max<std::int32_t>(source.DataSize, 0), source.DataCapacity));
                newValue.assign(source.Data.get(), source.Data.get() + size);
            } else {
                // Numeric and date values take the constant's type where it
                // holds them exactly. A value it cannot hold (a fraction for
                // a whole number, a number outside its range) keeps its own
                // type, as a literal does: the comparison is then made in
                // the wider type and means what it says (2.3 is not 2).
                std::uint8_t converted[64] = {};
                ConvertExprValue(source.DataType, source.Data.get(), constant.DataType, constant.Scale, converted,
                                 clamped);
                std::uint8_t back[64] = {};
                std::uint8_t backClamped = 0;
                const bool fits = source.DataSize >= 0 && source.DataSize <= static_cast<std::int32_t>(sizeof back);
                if (fits)
                    ConvertExprValue(constant.DataType, converted, source.DataType, source.Scale, back, backClamped);
                if (clamped != 0 || !fits || backClamped != 0 || !source.ValueEquals(back, source.DataSize)) {
                    clamped = 0;
                    constant.DataType = source.DataType;
                    constant.SubType = source.SubType;
                    constant.Scale = source.Scale;
                    constant.SetDataSize(std::max<std::int32_t>(source.DataSize, 0));
                    const auto size = static_cast<std::size_t>(
                        std::min<std::int64_t>(std::max<std::int32_t>(source.DataSize, 0), source.DataCapacity));
                    newValue.assign(source.Data.get(), source.Data.get() + size);
                    force = true;
                } else {
                    const auto size = static_cast<std::size_t>(
                        std::clamp<std::int32_t>(constant.DataSize > 0 ? constant.DataSize : 64, 1, 64));
                    newValue.assign(converted, converted + size);
                }
            }
        }
        bool differs = newNull != constant.IsNull;
        if (!differs && !newNull) {
            if (asText) {
                differs = constant.StringValue() != newText;
            } else {
                differs = !constant.Data || constant.DataCapacity < newValue.size() ||
                          std::memcmp(constant.Data.get(), newValue.data(), newValue.size()) != 0;
            }
        }
        if (differs || force) {
            if (newNull) {
                ExprSetNull(constant);
            } else if (asText) {
                if (constant.DataType != et::String) {
                    constant.DataType = et::String;
                    constant.SubType = et::Plain;
                    constant.Scale = 0;
                }
                constant.SetStringValue(newText);
                constant.IsNull = newText.empty();
            } else {
                if (constant.DataType == et::Untyped) {
                    constant.DataType = source.DataType;
                    constant.SubType = source.SubType;
                    constant.Scale = source.Scale;
                    constant.SetDataSize(static_cast<std::int32_t>(newValue.size()));
                }
                EnsureValueRoom(constant, static_cast<std::uint32_t>(newValue.size()) + 1);
                std::memset(constant.Data.get(), 0, constant.DataCapacity);
                std::memcpy(constant.Data.get(), newValue.data(), newValue.size());
                constant.IsNull = false;
            }
            constant.Clamped = clamped != 0;
            changed = true;
        }
    }
    if (changed || force) {
        node->FreeResultBitmap();
        filter.CurrentNodeSets.erase(node);
    }
    return changed;
}

void TKXDBCursor::UpdateFilterValues(std::uint32_t handle, bool /*flag*/, bool force, TKXDBLocaleID locale,
                                     const TKXDBExprColumnReader& reader, void* data) {
    TKXDBFilter* filter = GetFilter(handle);
    backend_->UpdateFilterValues(filter, force, locale, reader, data);
}

void TKXDBCursor::LocalUpdateFilterValues(TKXDBFilter* filter, bool force, TKXDBLocaleID locale,
                                          const TKXDBExprColumnReader& reader, void* data) {
    if (tableManager_ == nullptr) return;
    const WaitingStart waiting(positionPending_);
    AccessBracket bracket(*this);
    const bool wasActive = filter->Active;
    filter->Active = true;
    UpdateFilterState();
    bool changed = false;
    if (filter->Expression != nullptr) changed = RefreshSourceConstants(*filter, filter->Expression, force, locale, reader, data);
    if (force) DropFilterNodeSets(*filter);
    // The keys found for the old constants do not answer the new ones.
    if (changed || force) filter->OneKeyFinds.Clear();
    // A filter that was not active has no current set yet.
    if (!changed && !force && wasActive) return;
    CalcRangeBounds();
    {
        FlagGuard building(recalcGuard_);
        BuildFilterSet(*filter, false);
    }
    RebuildLateFilters();
    FinishFilterChange(!waiting.Waiting());
}

// ---------------------------------------------------------------------------
// Building the record sets
// ---------------------------------------------------------------------------

void TKXDBCursor::FillLiveRecords(TKXDBSparseBitmap& set) {
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    set.Clear();
    set.SetSize(slots);
    if (slots == 0) return;
    if (static_cast<std::uint32_t>(std::max(tableManager_->GetRecordCount(), 0)) >= slots) {
        set.SetAll();
        return;
    }
    for (std::uint32_t n = 1; n <= slots; ++n)
        if (RecordSlotLive(n)) set.SetBit(n);
}

void TKXDBCursor::SizeFilterSets() {
    const std::uint32_t slots = tableManager_ != nullptr ? tableManager_->GetRecordSlotCount() : 0;
    visibleRecords_.SetSize(slots);
    rangeRecords_.SetSize(slots);
    for (TKXDBFilter* f : filters_) {
        if (!f->RecordSet) f->RecordSet = std::make_unique<TKXDBSparseBitmap>();
        f->RecordSet->SetSize(slots);
    }
}

void TKXDBCursor::ComputeRangeRecords() {
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    rangeRecords_.Clear();
    rangeRecords_.SetSize(slots);
    if (!rangeActive_ || activeIndex_ >= kIndexSlotCount || slots == 0) return;
    if (CompareKeys(rangeStartKey_.data(), rangeEndKey_.data(), keySize_) > 0) return;
    CollectKeyRange(rangeStartKey_.data(), rangeEndKey_.data(), rangeRecords_);
    rangeRecords_.SetSize(slots);
}

void TKXDBCursor::BuildAllRecordSets() {
    if (tableManager_ == nullptr || !useRecordSets_) return;
    SizeFilterSets();
    ComputeRangeRecords();
    for (TKXDBFilter* f : filters_)
        if (f->Active) BuildFilterSet(*f, true);
}

void TKXDBCursor::BuildFilterRecordSet(TKXDBFilter& filter) { BuildFilterSet(filter, false); }

void TKXDBCursor::BuildFilterSet(TKXDBFilter& filter, bool rangeReady) {
    if (!filter.Active || tableManager_ == nullptr) return;
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    if (!filter.RecordSet) filter.RecordSet = std::make_unique<TKXDBSparseBitmap>();
    TKXDBSparseBitmap& result = *filter.RecordSet;
    result.Clear();
    result.SetSize(slots);
    visibleRecords_.SetSize(slots);
    if (slots == 0) return;

    // The start set: the range's records, and for a late filter that the
    // index cannot answer alone also the records of the filters before it.
    TKXDBSparseBitmap start;
    bool restricted = false;
    if (rangeActive_ && activeIndex_ < kIndexSlotCount) {
        if (!rangeReady) ComputeRangeRecords();
        start.Assign(rangeRecords_);
        restricted = true;
    }
    if (filter.Late && filter.OptimizeLevel != KXDB_OPTIMIZE_FULL) {
        for (TKXDBFilter* before : filters_) {
            if (before == &filter) break;
            if (!before->Active || !before->RecordSet) continue;
            if (!restricted) {
                start.Assign(*before->RecordSet);
                restricted = true;
            } else {
                start.Intersect(*before->RecordSet);
            }
        }
    }
    start.SetSize(slots);

    filter.KeysAnswered = false;
    if (filter.IsCallback || filter.Expression == nullptr) {
        filter.OptimizeLevel = KXDB_OPTIMIZE_NONE;
        if (restricted)
            result.Assign(start);
        else
            result.SetAll();
        result.SetSize(slots);
        if (filter.IsCallback) ScanRecordSet(filter, nullptr, result);
        return;
    }
    EvaluateNodeRecordSet(filter, *filter.Expression, restricted ? &start : nullptr);
    result.Assign(*filter.Expression->ResultBitmap());
    result.SetSize(slots);
    if (restricted) result.Intersect(start);
    // Answered from keys alone: while the table stays as it is now, the set
    // is what the record test would give.
    filter.KeysAnswered = filter.KeyAnsweredNodes.count(filter.Expression) != 0;
    filter.KeysDataChanges = tableManager_->GetDataChangeCount();
    filter.KeysIndexChanges = tableManager_->GetIndexChangeCount();
}

void TKXDBCursor::EvaluateNodeRecordSet(TKXDBFilter& filter, TKXDBExprToken& node, const TKXDBSparseBitmap* start) {
    if (start == nullptr && node.ResultBitmap() != nullptr && filter.CurrentNodeSets.count(&node) != 0) return;
    filter.CurrentNodeSets.erase(&node);
    // Whether index keys alone give the node's set (no record read and
    // tested, nothing evaluated once that could change from record to
    // record).
    bool fromKeys = false;
    const auto keysGave = [&](const TKXDBExprToken* t) { return filter.KeyAnsweredNodes.count(t) != 0; };
    node.EnsureBitmap();
    TKXDBSparseBitmap& out = *node.ResultBitmap();
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    out.Clear();
    out.SetSize(slots);

    // The records the node is decided over: the start set, or every live
    // record.
    auto fillBase = [&](TKXDBSparseBitmap& set) {
        if (start != nullptr) {
            set.Assign(*start);
            set.SetSize(slots);
        } else {
            FillLiveRecords(set);
        }
    };
    auto scan = [&]() {
        if (start != nullptr)
            out.Assign(*start);
        else
            out.SetAll();
        out.SetSize(slots);
        ScanRecordSet(filter, &node, out);
    };

    if (!ExprReferencesColumn(&node)) {
        // A constant condition: decided once for all records.
        TKXDBExprEvalContext ctx = FilterEvalContext(filter, nullptr);
        ExprEvaluate(node, ctx);
        if (IsTrue(node)) fillBase(out);
    } else if (node.OptimizeLevel == KXDB_OPTIMIZE_NONE) {
        scan();
    } else if (node.Kind == KXDB_EXPR_UNARY && node.Code == ec::Not && node.Left != nullptr) {
        EvaluateNodeRecordSet(filter, *node.Left, start);
        fromKeys = keysGave(node.Left);
        fillBase(out);
        TKXDBSparseBitmap rest;
        rest.Assign(*node.Left->ResultBitmap());
        rest.SetSize(slots);
        rest.Invert();
        out.Intersect(rest);
    } else if (node.Kind == KXDB_EXPR_BINARY && node.Code == ec::And && node.Left != nullptr &&
               node.Right != nullptr) {
        EvaluateNodeRecordSet(filter, *node.Left, start);
        EvaluateNodeRecordSet(filter, *node.Right, node.Left->ResultBitmap());
        fromKeys = keysGave(node.Left) && keysGave(node.Right);
        out.Assign(*node.Left->ResultBitmap());
        out.SetSize(slots);
        out.Intersect(*node.Right->ResultBitmap());
    } else if (node.Kind == KXDB_EXPR_BINARY && node.Code == ec::Or && node.Left != nullptr &&
               node.Right != nullptr) {
        EvaluateNodeRecordSet(filter, *node.Left, start);
        EvaluateNodeRecordSet(filter, *node.Right, nullptr);
        fromKeys = keysGave(node.Left) && keysGave(node.Right);
        out.Assign(*node.Left->ResultBitmap());
        out.SetSize(slots);
        out.Union(*node.Right->ResultBitmap());
        if (start != nullptr) out.Intersect(*start);
    } else if (IsTextSearchComparison(node)) {
        TKXDBExprToken* words = node.Left->GetArg(0);
        TKXDBExprToken* column = node.Left->GetArg(1);
        const TKXDBFieldDescriptor* desc =
            column != nullptr && column->Kind == KXDB_EXPR_COLUMN ? tableManager_->FindFieldDesc(column->FieldNo)
                                                                  : nullptr;
        if (words == nullptr || words->Kind != KXDB_EXPR_CONSTANT || desc == nullptr) {
            scan();
        } else {
            // "TEXTSEARCH(...) = TRUE" takes the records that hold the
            // words; a comparison that holds for FALSE takes the others.
            const auto locale = static_cast<TKXDBLocaleID>(localeId_);
            const bool whenFound = ComparisonHoldsFor(node, true, locale);
            const bool whenMissing = ComparisonHoldsFor(node, false, locale);
            if (whenFound && whenMissing) {
                fillBase(out);
            } else if (whenFound || whenMissing) {
                TKXDBSparseBitmap found;
                found.SetSize(slots);
                const std::string searched = words->IsNull ? std::string() : words->StringValue();
                const std::uint8_t saved = activeIndex_;
                SetActiveIndex(kTextIndexSlot);
                try {
                    filter.TextSearch(found, static_cast<std::uint16_t>(desc->FieldNo),
                                      static_cast<std::uint32_t>(searched.size()), searched.c_str(), desc->Name);
                } catch (...) {
                    SetActiveIndex(saved);
                    throw;
                }
                SetActiveIndex(saved);
                found.SetSize(slots);
                fillBase(out);
                if (!whenFound) found.Invert();
                out.Intersect(found);
            }
        }
    } else if (IsComparisonNode(node) || IsListOrRangeNode(node)) {
        // The rating's search found the one key there can be, and nothing
        // changed since: its record is the set.
        const TKXDBOneKeyFind* find = filter.OneKeyFinds.Of(&node);
        if (find != nullptr && find->Index == node.OptimizeIndex &&
            tableManager_->GetDataChangeCount() == filter.FindsDataChanges &&
            tableManager_->GetIndexChangeCount() == filter.FindsIndexChanges) {
            if (find->RecordNo != 0 && find->RecordNo <= slots) out.SetBit(find->RecordNo);
            fromKeys = true;
        } else {
            fromKeys = ComparisonRecordSet(node, out);
        }
        out.SetSize(slots);
        if (start != nullptr) out.Intersect(*start);
    } else {
        // No index answers a node of this kind: its records are read.
        scan();
    }
    if (fromKeys)
        filter.KeyAnsweredNodes.insert(&node);
    else
        filter.KeyAnsweredNodes.erase(&node);
    if (start == nullptr) filter.CurrentNodeSets.insert(&node);
}

void TKXDBCursor::ScanRecordSet(TKXDBFilter& filter, TKXDBExprToken* node, TKXDBSparseBitmap& set) {
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    set.SetSize(slots);
    if (slots == 0) return;
    std::vector<std::uint8_t> record(std::max<std::size_t>(recordSize_, KXDB_RECORD_HEADER_SIZE), 0);
    // Without strict change detection the table's read lock goes back every
    // so many records, so that a long scan does not keep writers out.
    const bool releaseLocks = !tableManager_->StrictChangeDetection() && !exclusive_ && !lockFree_;
    const std::int32_t maxLocks = std::max<std::int32_t>(EngineManager().TableMaxReadLockCount(), 1);
    const std::uint32_t candidates = set.Count();
    const std::uint32_t every = std::max<std::uint32_t>(1, candidates / static_cast<std::uint32_t>(maxLocks));
    std::uint32_t sinceRelease = 0;
    // Read-ahead follows the candidates (the set is only ever cleared at
    // and behind the record being read, so the bits ahead stay valid).
    struct ScanHint {
        TKXDBCursor& cursor;
        ~ScanHint() {
            cursor.scanCandidates_ = nullptr;
            cursor.scanRecord_ = 0;
        }
    } hint{*this};
    scanCandidates_ = &set;
    // The candidates are read from the file in large chunks; an accepted
    // record is kept, so that the key list and the steps over the result
    // need not read it again.
    TScanReader reader(*this, &set);

    std::uint32_t n = 0;
    while (set.FindNext(n)) {
        bool keep = true;
        scanRecord_ = n;
        try {
            if (reader.Read(n, record.data()) ||
                ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, record.data(), true)) {
                if (GetRecordStatus(record.data()) == KXDB_RECORD_DELETED) {
                    keep = false;
                } else {
                    SetRecordNumber(record.data(), static_cast<std::int32_t>(n));
                    keep = FilterAccepts(filter, node, static_cast<std::int32_t>(n), record.data());
                    if (keep) KeepScannedRecord(n, record.data());
                }
            }
            // A record the cache could not give (the table kept changing)
            // stays; the record test decides when the cursor lands on it.
        } catch (const EKXDBEngineError& e) {
            // Another session deleted the record meanwhile: only that record
            // drops out.
            if (e.ErrorCode() != KXDB_KEYORRECDELETED) throw;
            keep = false;
        }
        if (!keep) set.ClearBit(n);
        if (releaseLocks && ++sinceRelease >= every) {
            sinceRelease = 0;
            tableManager_->Locks().ReadUnlock();
        }
    }
}

// ---------------------------------------------------------------------------
// Evaluating one record
// ---------------------------------------------------------------------------

TKXDBExprEvalContext TKXDBCursor::FilterEvalContext(TKXDBFilter& filter, const void* record) {
    TKXDBExprEvalContext ctx;
    ctx.Row = record;
    ctx.LocaleID = static_cast<TKXDBLocaleID>(localeId_);
    ctx.ColumnReader = [this](const void* row, TKXDBExprToken& column) { FilterColumnValue(row, column); };
    ctx.TableAccess = filter.NeedsTableAccess ? &ExprTableAccess() : nullptr;
    return ctx;
}

bool TKXDBCursor::FilterAccepts(TKXDBFilter& filter, TKXDBExprToken* node, std::int32_t recordNo,
                                const std::uint8_t* record) {
    if (filter.IsCallback) {
        if (!filter.Callback) return true;
        return filter.Callback(filter.CallbackData, *this, recordSize_, recordNo, record);
    }
    TKXDBExprToken* tree = node != nullptr ? node : filter.Expression;
    if (tree == nullptr) return true;
    TKXDBExprEvalContext ctx = FilterEvalContext(filter, record);
    ExprEvaluate(*tree, ctx);
    return IsTrue(*tree);
}

void TKXDBCursor::FilterColumnValue(const void* record, TKXDBExprToken& column) {
    const auto* row = static_cast<const std::uint8_t*>(record);
    if (row == nullptr) {
        ExprSetNull(column);
        return;
    }
    if (column.FieldNo == KXDB_RECORDID_FIELDNO || column.FieldNo == KXDB_RECORDHASH_FIELDNO) {
        const bool id = column.FieldNo == KXDB_RECORDID_FIELDNO;
        const std::uint32_t size = id ? 4 : 16;
        EnsureValueRoom(column, size + 1);
        std::memset(column.Data.get(), 0, column.DataCapacity);
        std::memcpy(column.Data.get(), row + (id ? KXDB_RECORD_ID_OFFSET : KXDB_RECORD_HASH_OFFSET), size);
        column.IsNull = false;
        return;
    }
    const TKXDBFieldDescriptor* desc = tableManager_ != nullptr ? tableManager_->FindFieldDesc(column.FieldNo) : nullptr;
    if (desc == nullptr) {
        TKXDBErrorItems items = ErrorItems();
        items.Field = column.ColumnName;
        kxdb::RaiseError(KXDB_OUTOFRANGE, items);
    }
    const bool isNull = row[desc->Offset] == 0;
    if (desc->FieldType == kxftBLOB) {
        const bool memo = desc->SubType == kxstMemo;
        if (isNull) {
            // A NULL memo is the empty string, another NULL BLOB an empty
            // value.
            EnsureValueRoom(column, 1);
            std::memset(column.Data.get(), 0, column.DataCapacity);
            column.DataSize = memo ? 1 : 0;
            column.IsNull = true;
            return;
        }
        // The content is read whole through a BLOB handle of this cursor.
        auto* data = const_cast<std::uint8_t*>(row);
        std::uint32_t size = 0;
        OpenBlob(desc->FieldNo, data, KXDB_BLOB_OPEN_READ, true, false, size);
        struct BlobCloser {
            TKXDBCursor& cursor;
            std::int32_t field;
            std::uint8_t* row;
            ~BlobCloser() {
                try {
                    cursor.FreeBlob(field, row, true);
                } catch (...) {
                }
            }
        } closer{*this, desc->FieldNo, data};
        EnsureValueRoom(column, size + 1);
        std::memset(column.Data.get(), 0, column.DataCapacity);
        std::uint32_t read = 0;
        if (size > 0) GetBlob(desc->FieldNo, data, 0, column.Data.get(), size, read, true);
        column.DataSize = static_cast<std::int32_t>(memo ? read + 1 : read);
        // The empty string is NULL.
        column.IsNull = memo && read == 0;
        return;
    }
    const std::uint32_t size = desc->PhysicalSize;
    EnsureValueRoom(column, std::max<std::uint32_t>(size + 1, static_cast<std::uint32_t>(std::max(column.DataSize, 0))));
    std::memset(column.Data.get(), 0, column.DataCapacity);
    if (isNull) {
        column.IsNull = true;
        return;
    }
    std::memcpy(column.Data.get(), row + desc->Offset + 1, size);
    column.IsNull = false;
    if (desc->FieldType == kxftString && column.Data[0] == 0) column.IsNull = true;
}

// ---------------------------------------------------------------------------
// Combining, counting and the key list
// ---------------------------------------------------------------------------

void TKXDBCursor::CombineRecordSets() {
    if (tableManager_ == nullptr) return;
    if (!useRecordSets_) {
        // Not navigating by record sets: every live record counts as
        // visible, made when a switch to record sets needs them.
        ForgetVisibleRecords();
        return;
    }
    SizeFilterSets();
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    if (slots == 0) {
        visibleRecords_.Clear();
        visibleRecordsPending_ = false;
        filteredCount_ = 0;
        return;
    }
    if (!HasActiveFilter()) {
        // Record-number order without filters: every live record.
        ResetVisibleRecords();
        filteredCount_ = tableManager_->GetRecordCount();
        return;
    }
    const bool withRange = rangeActive_ && activeIndex_ < kIndexSlotCount;
    bool first = true;
    if (withRange) {
        visibleRecords_.Assign(rangeRecords_);
        first = false;
    }
    for (TKXDBFilter* f : filters_) {
        if (!f->Active) continue;
        if (first) {
            visibleRecords_.Assign(*f->RecordSet);
            first = false;
        } else {
            visibleRecords_.Intersect(*f->RecordSet);
        }
    }
    visibleRecords_.SetSize(slots);
    visibleRecordsPending_ = false;
    std::int64_t count = visibleRecords_.Count();
    if (withRange) count = std::min<std::int64_t>(count, tableManager_->GetRecordCount());
    filteredCount_ = static_cast<std::int32_t>(count);
}

void TKXDBCursor::BuildKeyList() {
    keyList_.clear();
    keyListPos_ = 0;
    if (tableManager_ == nullptr || !useRecordSets_ || activeIndex_ >= kIndexSlotCount || rangeActive_ ||
        filteredCount_ <= 0)
        return;
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    const std::int64_t threshold = EngineManager().TableFilterIndexThreshhold();
    if (static_cast<std::int64_t>(filteredCount_) * 100 > threshold * static_cast<std::int64_t>(slots)) return;

    std::vector<std::uint8_t> record(std::max<std::size_t>(recordSize_, KXDB_RECORD_HEADER_SIZE), 0);
    keyList_.reserve(static_cast<std::size_t>(filteredCount_));
    // Records a scan kept are not read again; the others are read in file
    // order (in chunks where they lie close together) and kept for the
    // steps over the list.
    TScanReader reader(*this, &visibleRecords_);
    std::uint32_t n = 0;
    while (visibleRecords_.FindNext(n)) {
        if (!TakeKeptRecord(n, record.data())) {
            if (reader.Read(n, record.data())) {
                if (GetRecordStatus(record.data()) != KXDB_RECORD_DELETED) KeepScannedRecord(n, record.data());
            } else if (!ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, record.data(), false)) {
                continue;
            }
        }
        if (GetRecordStatus(record.data()) == KXDB_RECORD_DELETED) continue;
        TKXDBKeyListEntry entry;
        BuildKey(record.data(), entry.Key.data());
        entry.Cursor = this;
        keyList_.push_back(entry);
    }
    std::sort(keyList_.begin(), keyList_.end(), [this](const TKXDBKeyListEntry& a, const TKXDBKeyListEntry& b) {
        return CompareKeys(a.Key.data(), b.Key.data(), keySize_) < 0;
    });
    keyListIndex_ = activeIndex_;
}

void TKXDBCursor::RemoveKeyListEntry(const std::uint8_t* record) {
    if (keyList_.empty() || keyListIndex_ != activeIndex_ || record == nullptr) return;
    TKXDBKeyListEntry probe;
    BuildKey(record, probe.Key.data());
    auto less = [this](const TKXDBKeyListEntry& a, const TKXDBKeyListEntry& b) {
        return CompareKeys(a.Key.data(), b.Key.data(), keySize_) < 0;
    };
    auto it = std::lower_bound(keyList_.begin(), keyList_.end(), probe, less);
    if (it == keyList_.end() || CompareKeys(it->Key.data(), probe.Key.data(), keySize_) != 0) return;
    const auto index = static_cast<std::int32_t>(it - keyList_.begin());
    keyList_.erase(it);
    if (index < keyListPos_) --keyListPos_;
}

void TKXDBCursor::InsertKeyListEntry(const std::uint8_t* record) {
    if (keyListIndex_ != activeIndex_ || record == nullptr) return;
    TKXDBKeyListEntry entry;
    BuildKey(record, entry.Key.data());
    entry.Cursor = this;
    auto less = [this](const TKXDBKeyListEntry& a, const TKXDBKeyListEntry& b) {
        return CompareKeys(a.Key.data(), b.Key.data(), keySize_) < 0;
    };
    auto it = std::lower_bound(keyList_.begin(), keyList_.end(), entry, less);
    const auto index = static_cast<std::int32_t>(it - keyList_.begin());
    keyList_.insert(it, entry);
    if (index <= keyListPos_ && keyList_.size() > 1) ++keyListPos_;
}

// ---------------------------------------------------------------------------
// The record test and the updates after this cursor's writes
// ---------------------------------------------------------------------------

bool TKXDBCursor::RecordKeyInRange(const std::uint8_t* record) {
    if (!rangeActive_ || activeIndex_ >= kIndexSlotCount) return true;
    TKXDBKeyBuffer key{};
    BuildKey(record, key.data());
    return CompareKeys(key.data(), rangeStartKey_.data(), keySize_) >= 0 &&
           CompareKeys(key.data(), rangeEndKey_.data(), keySize_) <= 0;
}

bool TKXDBCursor::KeySetStillHolds(const TKXDBFilter& filter) {
    return filter.KeysAnswered && TKXDBFilterOptimizer::TrustKeyAnsweredSets() &&
           tableManager_->GetDataChangeCount() == filter.KeysDataChanges &&
           tableManager_->GetIndexChangeCount() == filter.KeysIndexChanges;
}

bool TKXDBCursor::RetestRecord(std::int32_t recordNo, const std::uint8_t* record, bool stopAtFailure,
                               bool trustKeys) {
    const auto n = static_cast<std::uint32_t>(recordNo);
    bool failed = false;
    if (rangeActive_ && activeIndex_ < kIndexSlotCount) {
        if (RecordKeyInRange(record)) {
            rangeRecords_.SetBit(n);
        } else {
            rangeRecords_.ClearBit(n);
            failed = true;
        }
    }
    for (TKXDBFilter* f : filters_) {
        if (!f->Active) continue;
        if (!f->RecordSet) f->RecordSet = std::make_unique<TKXDBSparseBitmap>();
        // A late filter only ever holds records that everything before it
        // accepts: it is not asked about a record that failed already.
        if (failed && (stopAtFailure || (f->Late && f->OptimizeLevel != KXDB_OPTIMIZE_FULL))) {
            f->RecordSet->ClearBit(n);
            continue;
        }
        if (trustKeys && KeySetStillHolds(*f)) {
            // The set is what the record test would give: its bit answers.
            if (!f->RecordSet->GetBit(n)) failed = true;
            continue;
        }
        f->RecordSet->SetBit(n);
        bool ok = false;
        try {
            ok = FilterAccepts(*f, nullptr, recordNo, record);
        } catch (const EKXDBEngineError& e) {
            if (e.ErrorCode() != KXDB_KEYORRECDELETED) throw;
            ok = false;
        }
        if (!ok) {
            f->RecordSet->ClearBit(n);
            failed = true;
        }
    }
    return !failed;
}

bool TKXDBCursor::RecordPassesFilters(std::int32_t recordNo, const std::uint8_t* record) {
    if (tableManager_ == nullptr || record == nullptr || recordNo <= 0) return false;
    if (tableManager_->GetRecordSlotCount() == 0) return false;
    const auto n = static_cast<std::uint32_t>(recordNo);
    if (GetRecordStatus(record) == KXDB_RECORD_DELETED) {
        rangeRecords_.ClearBit(n);
        for (TKXDBFilter* f : filters_)
            if (f->Active && f->RecordSet) f->RecordSet->ClearBit(n);
        return false;
    }
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) return true;
    if (!useRecordSets_) return RecordKeyInRange(record);
    return RetestRecord(recordNo, record, false, true);
}

void TKXDBCursor::FilterRecordFailed(bool forward) {
    if (!useRecordSets_) return;
    CombineRecordSets();
    if (keyList_.empty() || keyListIndex_ != activeIndex_) return;
    if (keyListPos_ < 0 || keyListPos_ >= static_cast<std::int32_t>(keyList_.size())) return;
    keyList_.erase(keyList_.begin() + keyListPos_);
    // The next step forward lands on the entry that followed the removed one.
    if (forward) --keyListPos_;
}

void TKXDBCursor::FiltersAfterWrite(std::int32_t recordNo, const std::uint8_t* newRecord,
                                    const std::uint8_t* oldRecord) {
    if (tableManager_ == nullptr || recordNo <= 0 || newRecord == nullptr) return;
    // The cached node sets do not follow single records.
    DropCachedNodeSets();
    if (!useRecordSets_) return;
    SizeFilterSets();
    if (!HasActiveFilter()) {
        UpdateVisibleRecord(recordNo, true);
        filteredCount_ = tableManager_->GetRecordCount();
        return;
    }
    RetestRecord(recordNo, newRecord, false);
    CombineRecordSets();
    if (keyList_.empty() || keyListIndex_ != activeIndex_) return;
    RemoveKeyListEntry(oldRecord);
    if (visibleRecords_.GetBit(static_cast<std::uint32_t>(recordNo))) InsertKeyListEntry(newRecord);
}

void TKXDBCursor::FiltersAfterDelete(std::int32_t recordNo, const std::uint8_t* record) {
    if (tableManager_ == nullptr || recordNo <= 0) return;
    DropCachedNodeSets();
    if (!useRecordSets_) return;
    const auto n = static_cast<std::uint32_t>(recordNo);
    if (!HasActiveFilter()) {
        UpdateVisibleRecord(recordNo, false);
        filteredCount_ = tableManager_->GetRecordCount();
        return;
    }
    rangeRecords_.ClearBit(n);
    for (TKXDBFilter* f : filters_)
        if (f->Active && f->RecordSet) f->RecordSet->ClearBit(n);
    if (filteredCount_ > 0) --filteredCount_;
    CombineRecordSets();
    RemoveKeyListEntry(record);
}

// ---------------------------------------------------------------------------
// Cached node sets
// ---------------------------------------------------------------------------

void TKXDBCursor::DropFilterNodeSets(TKXDBFilter& filter) {
    ForEachNode(filter.Expression, [](TKXDBExprToken& t) { t.FreeResultBitmap(); });
    filter.CurrentNodeSets.clear();
    filter.KeyAnsweredNodes.clear();
    filter.OneKeyFinds.Clear();
}

void TKXDBCursor::DropCachedNodeSets() {
    for (TKXDBFilter* f : filters_)
        if (!f->IsCallback) DropFilterNodeSets(*f);
}

void TKXDBCursor::SetCallbackFilterHandlers(const TKXDBFilterCallback& handler, void* data) {
    for (std::size_t i = 0; i < FilterCount(); ++i) {
        TKXDBFilter* filter = FilterAt(i);
        if (filter == nullptr || !filter->IsCallback) continue;
        filter->Callback = handler;
        filter->CallbackData = data;
    }
}

}  // namespace kxdb

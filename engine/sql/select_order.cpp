// The order of a SELECT result: which ORDER BY an index of the driving
// table serves (the walk then follows that index and the rows reach the
// result in order), and when the rows are sorted before they are written.
#include <algorithm>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/files/index_file.h"

namespace kxdb {

void TKXDBQueryManager::FindOrderByIndex(bool forLive) {
    OrderByIndexFound = false;
    OrderByIndex = 0;
    // Groups and set operations make rows of their own after the walk.
    if (OrderByColumns.empty() || SetQueries.Count() > 0 || HasGroupBy || SingleGroupedRow) return;
    TKXDBSourceTable* driver = FirstSourceTable();
    if (driver == nullptr || driver->Cursor == nullptr || (ResultCursor == nullptr && !forLive)) return;
    TKXDBCursor& cursor = *driver->Cursor;
    // The source index compares text by the table's locale, the result's
    // index by the statement's.
    if (cursor.GetLocaleID() != static_cast<std::uint32_t>(LocaleID)) return;
    std::vector<std::int16_t> fields;
    std::vector<bool> descending;
    std::vector<bool> text;
    for (std::size_t i = 0; i < OrderByColumns.size(); ++i) {
        const TKXDBResultField* f = ResultFields[OrderByColumns[i] - 1];
        if (f->IsExpression || f->AggregateKind != aggkind::None || f->SourceTable != driver || f->FieldNo <= 0)
            return;
        fields.push_back(f->FieldNo);
        descending.push_back(OrderByFields[static_cast<int>(i)]->Descending);
        // Before a live result is decided there is no result table: the
        // column's type is the source column's.
        text.push_back(forLive ? cursor.GetTableFieldDesc(f->FieldNo)->FieldType == kxftString
                               : ResultCursor->GetFieldDesc(f->ResultFieldNo)->FieldType == kxftString);
    }
    const int secondary = cursor.GetSecondaryIndexCount();
    for (int slot = 0; slot <= secondary && slot < kTextIndexSlot; ++slot) {
        const TKXDBIndexDescriptor& d = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot));
        if (d.KeySize == 0 || d.KeyFieldCount < fields.size()) continue;
        bool serves = true;
        for (std::size_t i = 0; i < fields.size() && serves; ++i) {
            const bool down = d.Descending || d.FieldDescending[i] != 0;
            serves = d.KeyFields[i] == fields[i] && down == descending[i] &&
                     (!text[i] || d.CaseInsensitive == OrderByNoCase);
        }
        if (!serves) continue;
        OrderByIndexFound = true;
        OrderByIndex = static_cast<std::uint8_t>(slot);
        return;
    }
}

bool TKXDBQueryManager::OrderBySorted() const {
    // A BLOB handle belongs to the one row being written: rows with BLOB
    // columns are written as they come.
    return !OrderByColumns.empty() && !OrderByIndexFound && !HasBlobColumns && ResultCursor != nullptr &&
           ResultCursor->ActiveIndex() == 0 && StatementManager != nullptr && StatementManager->MemoryBudget > 0;
}

namespace {

// Field types whose index key and ORDER BY tell the same values apart: two
// rows equal in them have equal bytes (text may differ in case or accents
// and still compare equal; floats have two zeros).
bool ExactKeyType(EngineFieldType type) {
    switch (type) {
        case kxftDate:
        case kxftBoolean:
        case kxftSmallInt:
        case kxftInteger:
        case kxftTime:
        case kxftWord:
        case kxftLargeInt: return true;
        default: return false;
    }
}

}  // namespace

TKXDBQueryManager::RecordWalkKind TKXDBQueryManager::ChooseRecordWalk() const {
    if (!RecordOrderWalks || SourceTables.Count() != 1 || HasJoins || HasGroupBy || SingleGroupedRow ||
        SetQueries.Count() > 0 || MaxRowCount >= 0 || HasBlobColumns || QueryRole == KXDB_ROLE_IN_SUBQUERY ||
        OrderByIndexFound)
        return RecordWalkKind::None;
    TKXDBSourceTable* driver = FirstSourceTable();
    if (driver == nullptr || driver->Cursor == nullptr) return RecordWalkKind::None;
    TKXDBCursor& cursor = *driver->Cursor;
    const std::uint8_t walkIndex = cursor.ActiveIndex();
    if (cursor.IsRemote() || walkIndex >= kTextIndexSlot) return RecordWalkKind::None;
    if (OrderBySorted()) {
        // The sort alone decides the order where no two rows tie: the
        // order columns hold every field of a unique index of the table.
        std::vector<std::int16_t> ordered;
        for (int c : OrderByColumns) {
            const TKXDBResultField* f = ResultFields[c - 1];
            if (!f->IsExpression && f->AggregateKind == aggkind::None && f->SourceTable == driver && f->FieldNo > 0)
                ordered.push_back(f->FieldNo);
        }
        const int secondary = cursor.GetSecondaryIndexCount();
        for (int slot = 0; slot <= secondary && slot < kTextIndexSlot; ++slot) {
            const TKXDBIndexDescriptor& d = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot));
            if (d.KeySize == 0 || !d.Unique || d.KeyFieldCount == 0) continue;
            bool covered = true;
            for (std::uint8_t i = 0; i < d.KeyFieldCount && covered; ++i) {
                const std::int16_t field = d.KeyFields[i];
                const TKXDBFieldDescriptor* desc = field > 0 ? cursor.GetFieldDesc(field) : nullptr;
                covered = desc != nullptr && ExactKeyType(desc->FieldType) &&
                          std::find(ordered.begin(), ordered.end(), field) != ordered.end();
            }
            if (covered) return RecordWalkKind::Sort;
        }
    }
    // The places of the first records come from every key of the index:
    // under a WHERE, which may pick a few records, the walk stays.
    if (Distinct && !HasWhere) return RecordWalkKind::Distinct;
    return RecordWalkKind::None;
}

bool TKXDBQueryManager::SortsFewRows() const {
    if (!SortFewRows || !OrderByIndexFound || !HasWhere || SourceTables.Count() != 1 || HasJoins || Distinct ||
        MaxRowCount >= 0 || RowSink || ResultShared || QueryRole == KXDB_ROLE_IN_SUBQUERY || HasBlobColumns ||
        ResultCursor == nullptr || ResultCursor->ActiveIndex() != 0 ||
        StatementManager == nullptr || StatementManager->MemoryBudget == 0)
        return false;
    TKXDBSourceTable* driver = FirstSourceTable();
    if (driver == nullptr || driver->Cursor == nullptr || driver->Cursor->IsRemote()) return false;
    TKXDBCursor& cursor = *driver->Cursor;
    // Rows with equal values keep the index's order through their record
    // identities, which ascend along an ascending index's equal keys where
    // the index has no further fields to order them by.
    const TKXDBIndexDescriptor& index = cursor.GetIndexDesc(OrderByIndex);
    if (index.Descending || index.KeyFieldCount != OrderByColumns.size()) return false;
    for (const TKXDBOrderByField* o : OrderByFields)
        if (o->Descending) return false;
    const std::int32_t rows = cursor.GetTableRecordCount();
    if (rows < FewRowsTableSize) return false;
    std::int64_t picked = -1;
    for (const auto& [table, handle] : joinPlan_.TableFilters) {
        if (table != driver) continue;
        const TKXDBFilter* f = cursor.GetFilter(handle);
        if (f == nullptr || f->Expression == nullptr || f->OptimizeLevel == KXDB_OPTIMIZE_NONE) continue;
        const std::int64_t count = std::max<std::int32_t>(f->Expression->EstimatedCount, 0);
        picked = picked < 0 ? count : std::min(picked, count);
    }
    return picked >= 0 && picked * 16 <= rows;
}

}  // namespace kxdb

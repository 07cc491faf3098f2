// Table references of a statement and the nested-loop walk over joined rows.
//
// Invariants of the walk:
//   1. A table's RecordBuffer always holds the row the walk stands on (of
//      the rows of a hash join that would not fit its budget whole, the
//      record's head and the fields the statement reads); when
//      the table stands on no row of its own (ran off an end, or is the
//      missing side of an outer join) the buffer is cleared, so every column
//      reads NULL, and NullRow is set.
//   2. A link's filter on its target holds the outer values of the driving
//      rows that were current at the link's last Refresh; the target is
//      walked only after that Refresh.
//   3. When an outer link finds no partner, the target and every table its
//      links reach stand on their empty rows together: no column of the
//      missing side shows a value left over from an earlier row.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/number_text.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace ec = exprcode;

namespace {

bool IsComparison(const TKXDBExprToken* t) {
    return t && (t->Kind == KXDB_EXPR_BINARY || t->Kind == KXDB_EXPR_COMPARE) && t->Code >= ec::Equal &&
           t->Code <= ec::LessEqual;
}

bool IsLogical(const TKXDBExprToken* t, std::uint8_t code) {
    return t && t->Kind == KXDB_EXPR_BINARY && t->Code == code;
}

// The table the first column of a subtree was bound to.
TKXDBSourceTable* FirstColumnTable(const TKXDBExprToken* t) {
    const TKXDBExprToken* c = ExprFindColumn(t);
    return c ? c->SourceTable : nullptr;
}

// Whether a column bound to `table` occurs in the subtree.
bool ReadsColumnOf(const TKXDBExprToken* t, const TKXDBSourceTable* table) {
    if (!t) return false;
    if (t->Kind == KXDB_EXPR_COLUMN) return t->SourceTable == table;
    if (ReadsColumnOf(t->Left, table) || ReadsColumnOf(t->Right, table)) return true;
    for (const TKXDBExprToken* a : t->Args)
        if (ReadsColumnOf(a, table)) return true;
    return false;
}

// Whether the missing side of an outer link, standing on its empty row,
// still needs a partner of its own: an INNER JOIN written after the outer
// join links a table of that side (through links of any kind). A missing
// row has no value to match, so the driving row goes without a result row.
// (A RIGHT OUTER JOIN turned round has its inner links, written before it,
// nested inside its missing side: they leave the row.)
bool MissingSideNeedsPartner(const TKXDBJoin& outer) {
    // Position: the place of the table in the statement's FROM list.
    const auto later = [](const TKXDBSourceTable* a, const TKXDBSourceTable* b) { return a->Position > b->Position; };
    // The outer join's clause stands where the later of its two tables is.
    const TKXDBSourceTable* clause = later(outer.DrivingTable, outer.TargetTable) ? outer.DrivingTable : outer.TargetTable;
    if (clause->Position <= 0) return false;
    std::vector<const TKXDBSourceTable*> open{outer.TargetTable};
    while (!open.empty()) {
        const TKXDBSourceTable* t = open.back();
        open.pop_back();
        for (const TKXDBJoin* link : t->Joins) {
            if (link->JoinKind == KXDB_LINK_INNER &&
                (later(link->TargetTable, clause) || later(link->DrivingTable, clause)))
                return true;
            open.push_back(link->TargetTable);
        }
    }
    return false;
}

// Frees one token that was taken out of its tree, without its operands.
void FreeNodeOnly(TKXDBExprToken* t) {
    t->Left = nullptr;
    t->Right = nullptr;
    t->Args.clear();
    ExprFreeTree(t);
}

// Whether the session's search for a database in home's own folder (as
// OpenDataDir searches) stops at home itself: a local session whose first
// database is home, a disk database whose folder is written as that search
// writes it.
bool OpensAsHome(TKXDBSessionManager& session, TKXDBDatabaseManager& home) {
    if (session.IsRemote()) return false;
    std::uint32_t n = 0;
    TKXDBSessionDatabase* first = nullptr;
    if (!session.GetNextDatabase(n, first) || first != &home) return false;
    const std::string& folder = home.Directory();
    if (folder.empty() || folder.back() != PathDelimiter || static_cast<unsigned char>(folder.front()) <= ' ')
        return false;
    // The name looked at in place: only a name of the length of "Memory" is
    // compared.
    static const std::string memory("Memory");
    std::string_view name(home.DatabaseName());
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    return name.size() != memory.size() || !SameText(std::string(name), memory);
}

}  // namespace

// ---- table references ------------------------------------------------------------

void TKXDBSourceTable::Open(bool writable, bool firstRowAtRun) {
    if (Cursor != nullptr) return;
    TKXDBStatementManager* statement = QueryManager->StatementManager;
    TKXDBDatabaseManager* home = statement ? statement->Database : nullptr;
    if (home == nullptr) QueryManager->RaiseExecError("Internal error: no database to open " + TableName);
    TKXDBSessionManager& session = home->SessionManager();
    const bool memory = IsMemoryDatabaseName(DatabaseName);
    bool ownFolder = false;
    if (!memory) {
        // The statement's own folder, as a rule written alike (looked at in
        // place as RemoveTrailingBackslashes leaves it).
        std::string_view own(home->Directory());
        while (!own.empty() && static_cast<unsigned char>(own.front()) <= ' ') own.remove_prefix(1);
        while (!own.empty() && static_cast<unsigned char>(own.back()) <= ' ') own.remove_suffix(1);
        while (!own.empty() && own.back() == PathDelimiter) own.remove_suffix(1);
        ownFolder = own == DatabaseName || CompareTextNoCaseView(own, DatabaseName) == 0;
    }
    TKXDBDatabaseManager* database = nullptr;
    if (ownFolder && OpensAsHome(session, *home)) {
        // The session's search would find the statement's own database
        // first: it gets its one more use here.
        TKXDBSessionDatabase& use = *home;
        use.SetUseCount(static_cast<std::uint16_t>(use.UseCount() + 1));
        database = home;
    } else {
        // The folder as the statement's database writes it when it is that one.
        const std::string directory = memory ? std::string() : ownFolder ? home->Directory() : DatabaseName;
        database = static_cast<TKXDBDatabaseManager*>(session.OpenDataDir(
            memory ? std::string("Memory") : DatabaseName, directory, home->KeepTablesOpen(), false, false));
    }
    if (!database->TableManagerFactory) database->TableManagerFactory = home->TableManagerFactory;
    Database = database;
    try {
        Cursor = TKXDBCursor::Create(*database);
        Cursor->SetTableName(TableName);
        Cursor->SetReadOnly(!writable);
        Cursor->SetExclusive(Exclusive);
        // Statements read the same tables again and again: the files of a
        // table read stay open in the session between them.
        Cursor->SetKeepTableAfterUse(!writable);
        Cursor->SetStatementReads(true);
        Cursor->SetPositionAtOpen(!(firstRowAtRun && !writable && !database->IsRemote()));
        Cursor->OpenCursor();
        RecordSize = Cursor->RecordSize();
        RecordBuffer.assign(RecordSize, 0);
        if (Cursor->PositionPending()) {
            FirstRowPending = true;
            NullRow = true;
            return;
        }
        // On the first row: a filter installed later finds its first
        // visible row forward from here. The open left the cursor before
        // the first row already.
        ReadRow(true);
    } catch (...) {
        Close();
        throw;
    }
}

void TKXDBSourceTable::TakeFirstRow() {
    if (!FirstRowPending || Cursor == nullptr) return;
    FirstRowPending = false;
    // The read's bracket stands the cursor at its start first.
    ReadRow(true);
}

void TKXDBSourceTable::Borrow(TKXDBSourceTable& owner) {
    if (Cursor != nullptr) return;
    Cursor = owner.Cursor;
    Database = nullptr;
    BorrowedCursor = true;
    SharedCursor = true;
    owner.SharedCursor = true;
    RecordSize = Cursor->RecordSize();
    RecordBuffer.assign(RecordSize, 0);
    NullRow = true;
}

void TKXDBSourceTable::Close() {
    FirstRowPending = false;
    if (BorrowedCursor) {
        // The owner closes it.
        Cursor = nullptr;
        BorrowedCursor = false;
        SharedCursor = false;
        FreeRecordBuffer();
        return;
    }
    if (Cursor != nullptr) {
        TKXDBCursor* c = Cursor;
        Cursor = nullptr;
        try {
            c->CloseCursor();
        } catch (...) {
            // Closing never fails the statement's release.
        }
        c->Destroy();
    }
    if (Database != nullptr) {
        TKXDBDatabaseManager* d = Database;
        Database = nullptr;
        // The tables read stay kept for the next statement.
        d->SessionManager().CloseDataDir(d, false, true);
    }
    FreeRecordBuffer();
}

void TKXDBSourceTable::FreeRecordBuffer() {
    RecordBuffer.clear();
    RecordSize = 0;
}

std::int32_t TKXDBSourceTable::GetFieldNoByName(const std::string& name) const {
    if (Cursor == nullptr) return 0;
    return Cursor->GetTableFieldNoByName(name);
}

void TKXDBSourceTable::GetFirstField(std::int16_t& number, std::string& name) const {
    number = 0;
    name.clear();
    if (Cursor == nullptr || Cursor->CursorFieldCount() == 0) return;
    const TKXDBFieldDescriptor* d = Cursor->GetFieldDescByIndex(1);
    number = d->FieldNo;
    name = d->Name;
}

TKXDBJoin* TKXDBSourceTable::AddJoin(std::uint8_t kind, TKXDBExprToken* condition, TKXDBSourceTable* target) {
    for (TKXDBJoin* link : Joins) {
        if (link->TargetTable == target && (link->JoinKind == kind || link->JoinKind == KXDB_LINK_NONE)) {
            link->MergeCondition(kind, condition);
            return link;
        }
    }
    auto* link = new TKXDBJoin(this, target, condition, kind);
    Joins.Add(link);
    return link;
}

bool TKXDBSourceTable::HasJoin(std::uint8_t kind, const TKXDBSourceTable* target) const {
    for (const TKXDBJoin* link : Joins)
        if (link->JoinKind == kind && link->TargetTable == target) return true;
    return false;
}

void TKXDBSourceTable::SetJoinOrder() {
    for (TKXDBJoin* link : Joins) {
        if (link->JoinKind == KXDB_LINK_NONE) continue;
        link->TargetTable->JoinOrder = static_cast<std::uint16_t>(JoinOrder + 1);
        link->TargetTable->SetJoinOrder();
    }
}

void TKXDBSourceTable::DistributeJoinConditions() {
    for (TKXDBJoin* link : Joins)
        if (link->Condition) link->ReduceCondition();
}

int TKXDBSourceTable::LastJoinReferencing(const TKXDBJoin& link) const {
    int last = 0;
    for (int i = 0; i < Joins.Count(); ++i)
        if (link.ReferencesTable(Joins[i]->TargetTable)) last = i + 1;
    return last;
}

void TKXDBSourceTable::InstallJoinFilters() {
    for (TKXDBJoin* link : Joins) link->InstallFilter();
}

void TKXDBSourceTable::RemoveJoinFilters() {
    for (TKXDBJoin* link : Joins) link->RemoveFilter();
}

void TKXDBSourceTable::AddOwnCondition(TKXDBExprToken* condition) {
    if (condition) ExprAndCombine(OwnCondition, condition);
}

void TKXDBSourceTable::AddJoinedCondition(TKXDBExprToken* condition) {
    if (condition) {
        condition->Parent = nullptr;
        ExprAndCombine(JoinedCondition, condition);
    }
}

bool TKXDBSourceTable::OwnConditionHolds() {
    return QueryManager->ConditionHolds(OwnCondition);
}

// ---- the walk ----------------------------------------------------------------------

bool TKXDBSourceTable::ReadRow(bool forward) {
    if (CandidateOffsets != nullptr) {
        // The partners a hash join found.
        const auto count = static_cast<std::ptrdiff_t>(CandidateOffsets->size());
        CandidatePos = std::clamp<std::ptrdiff_t>(CandidatePos + (forward ? 1 : -1), -1, count);
        if (CandidatePos < 0 || CandidatePos >= count) {
            std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
            NullRow = true;
            return false;
        }
        const std::uint8_t* row =
            CandidateRows->data() + (*CandidateOffsets)[static_cast<std::size_t>(CandidatePos)];
        if (CandidateParts.empty()) {
            std::memcpy(RecordBuffer.data(), row, RecordSize);
        } else {
            std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
            for (const auto& [offset, length] : CandidateParts) {
                std::memcpy(RecordBuffer.data() + offset, row, length);
                row += length;
            }
        }
        NullRow = false;
        return true;
    }
    const std::uint16_t rc = forward ? Cursor->GetNextRecord(RecordBuffer.data())
                                     : Cursor->GetPriorRecord(RecordBuffer.data());
    if (rc == KXDB_EOF || rc == KXDB_BOF) {
        std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
        NullRow = true;
        return false;
    }
    if (rc != 0) Cursor->RaiseError(rc);
    NullRow = false;
    return true;
}

bool TKXDBSourceTable::NextMatch() {
    AtEOF = false;
    while (true) {
        if (!ReadRow(true)) {
            AtEOF = true;
            return false;
        }
        if (TKXDBCursor::GetRecordStatus(RecordBuffer.data()) != 0) continue;
        if (OwnCondition == nullptr || OwnConditionHolds()) return true;
    }
}

bool TKXDBSourceTable::PriorMatch() {
    AtBOF = false;
    while (true) {
        if (!ReadRow(false)) {
            AtBOF = true;
            return false;
        }
        if (TKXDBCursor::GetRecordStatus(RecordBuffer.data()) != 0) continue;
        if (OwnCondition == nullptr || OwnConditionHolds()) return true;
    }
}

bool TKXDBSourceTable::FirstMatch() {
    if (CandidateOffsets != nullptr)
        CandidatePos = -1;
    else
        Cursor->SetToBegin();
    return NextMatch();
}

bool TKXDBSourceTable::LastMatch() {
    if (CandidateOffsets != nullptr)
        CandidatePos = static_cast<std::ptrdiff_t>(CandidateOffsets->size());
    else
        Cursor->SetToEnd();
    return PriorMatch();
}

void TKXDBSourceTable::SetNullRow() {
    std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
    NullRow = true;
    for (TKXDBJoin* link : Joins) link->TargetTable->SetNullRow();
}

namespace {

// The tables a table's links reach, the table itself included.
void Reached(const TKXDBSourceTable* t, std::vector<const TKXDBSourceTable*>& out) {
    out.push_back(t);
    for (const TKXDBJoin* link : t->Joins) Reached(link->TargetTable, out);
}

bool ReadsAnyOf(const TKXDBExprToken* t, const std::vector<const TKXDBSourceTable*>& tables) {
    if (t == nullptr) return false;
    if (t->Kind == KXDB_EXPR_COLUMN && std::find(tables.begin(), tables.end(), t->SourceTable) != tables.end())
        return true;
    if (ReadsAnyOf(t->Left, tables) || ReadsAnyOf(t->Right, tables)) return true;
    for (const TKXDBExprToken* a : t->Args)
        if (ReadsAnyOf(a, tables)) return true;
    return false;
}

// Whether link i of the table, or a condition of what it reaches, reads a
// table that an earlier link of the table reaches (the INNER JOIN after a
// RIGHT OUTER JOIN turned round, linked to the turned join's side): its
// partners then change with the earlier links' rows, not only with the
// table's own row.
bool ReadsEarlierLinks(const TKXDBSourceTable& table, int i) {
    if (i <= 0) return false;
    std::vector<const TKXDBSourceTable*> earlier;
    for (int j = 0; j < i; ++j) Reached(table.Joins[j]->TargetTable, earlier);
    std::vector<const TKXDBSourceTable*> own;
    Reached(table.Joins[i]->TargetTable, own);
    if (ReadsAnyOf(table.Joins[i]->Condition, earlier)) return true;
    for (const TKXDBSourceTable* t : own) {
        if (ReadsAnyOf(t->OwnCondition, earlier) || ReadsAnyOf(t->JoinedCondition, earlier)) return true;
        for (const TKXDBJoin* link : t->Joins)
            if (ReadsAnyOf(link->Condition, earlier)) return true;
    }
    return false;
}

}  // namespace

bool TKXDBSourceTable::RefreshLinks(bool stopAtFailure) {
    bool all = true;
    for (int i = 0; i < Joins.Count(); ++i) {
        bool found = Joins[i]->Refresh();
        // A link whose partners depend on the earlier links' rows: those
        // move on until it finds one.
        while (!found && ReadsEarlierLinks(*this, i) && AdvanceFrom(i - 1)) found = Joins[i]->Refresh();
        if (!found) {
            all = false;
            if (stopAtFailure) break;
        }
    }
    return all;
}

bool TKXDBSourceTable::FirstJoined() {
    return PassJoinedCondition(FirstJoinedRow());
}

bool TKXDBSourceTable::NextJoined() {
    return PassJoinedCondition(NextJoinedRow());
}

bool TKXDBSourceTable::ContinueJoined() {
    return PassJoinedCondition(ContinueJoinedRow());
}

namespace {

// Whether a column of a table standing on its empty row occurs in the tree.
bool ReadsMissingRow(const TKXDBExprToken* t) {
    if (t == nullptr) return false;
    if (t->Kind == KXDB_EXPR_COLUMN) return t->SourceTable != nullptr && t->SourceTable->NullRow;
    if (ReadsMissingRow(t->Left) || ReadsMissingRow(t->Right)) return true;
    for (const TKXDBExprToken* a : t->Args)
        if (ReadsMissingRow(a)) return true;
    return false;
}

// The operands of the ANDs at the top of a tree.
void AndParts(const TKXDBExprToken* t, std::vector<const TKXDBExprToken*>& out) {
    if (IsLogical(t, ec::And)) {
        AndParts(t->Left, out);
        AndParts(t->Right, out);
    } else if (t != nullptr) {
        out.push_back(t);
    }
}

// Whether a part of a joined-row condition fails for want of a row: a
// comparison between columns of two tables where either side stands on the
// empty row of an outer join (a missing row matches nothing, as in a link).
bool ComparesMissingRow(const TKXDBExprToken* t) {
    return IsComparison(t) && ExprReferencesColumn(t->Left) && ExprReferencesColumn(t->Right) &&
           FirstColumnTable(t->Left) != FirstColumnTable(t->Right) && ReadsMissingRow(t);
}

}  // namespace

bool TKXDBSourceTable::PassJoinedCondition(bool found) {
    if (JoinedCondition == nullptr || !found) return found;
    TKXDBQueryManager& qm = *QueryManager;
    if (JoinedParts.empty()) {
        std::vector<const TKXDBExprToken*> parts;
        AndParts(JoinedCondition, parts);
        for (const TKXDBExprToken* part : parts) {
            TKXDBExprTreePtr prepared = ExprPrepareForEvaluation(const_cast<TKXDBExprToken*>(part), qm.LocaleID,
                                                                 false, true, qm.ColumnReader());
            if (!prepared) qm.RaiseExecError("Internal error: join optimization error");
            JoinedParts.emplace_back(part, std::move(prepared));
        }
    }
    const auto holds = [&]() {
        for (auto& [part, prepared] : JoinedParts)
            if (ComparesMissingRow(part) || !qm.ConditionHolds(prepared.get())) return false;
        return true;
    };
    while (found && !holds()) found = NextJoinedRow();
    return found;
}

bool TKXDBSourceTable::FirstJoinedRow() {
    FirstMatch();
    if (AtEOF) {
        if (this != QueryManager->FirstSourceTable()) RefreshLinks(false);
        SetNullRow();
        return false;
    }
    if (Joins.Count() == 0) return true;
    bool result = false;
    while (!AtEOF) {
        result = RefreshLinks(false);
        if (result) break;
        NextMatch();
    }
    if (!result) SetNullRow();
    return result;
}

bool TKXDBSourceTable::LastJoined() {
    LastMatch();
    if (AtBOF) {
        RefreshLinks(false);
        SetNullRow();
        return false;
    }
    if (Joins.Count() == 0) return true;
    bool result = false;
    while (!AtBOF) {
        result = RefreshLinks(false);
        if (result) break;
        PriorMatch();
    }
    if (!result) SetNullRow();
    return result;
}

bool TKXDBSourceTable::ContinueJoinedRow() {
    NextMatch();
    if (AtEOF) {
        RefreshLinks(false);
        SetNullRow();
        return false;
    }
    if (Joins.Count() == 0) return true;
    bool result = false;
    while (!AtEOF) {
        result = RefreshLinks(true);
        if (result) break;
        NextMatch();
    }
    if (!result) SetNullRow();
    return result;
}

bool TKXDBSourceTable::NextJoinedRow() {
    // The empty row of an outer join's missing side has no successor.
    if (NullRow) return false;
    if (Joins.Count() == 0) return NextMatch();
    if (AdvanceFrom(Joins.Count() - 1)) return true;
    while (true) {
        NextMatch();
        if (AtEOF) {
            SetNullRow();
            return false;
        }
        if (RefreshLinks(true)) return true;
    }
}

bool TKXDBSourceTable::AdvanceFrom(int i) {
    if (i < 0) return false;
    TKXDBJoin* link = Joins[i];
    if (link->TargetTable->NextJoined()) return true;
    // An earlier link moved on: this link's target starts again for the new
    // rows (its outer values may have changed with them). Where its partners
    // depend on those rows, the earlier links move on until it finds one.
    while (AdvanceFrom(i - 1)) {
        if (link->Refresh()) return true;
        if (!ReadsEarlierLinks(*this, i)) return false;
    }
    return false;
}

bool TKXDBSourceTable::PriorJoined() {
    if (NullRow) return false;
    if (Joins.Count() == 0) return PriorMatch();
    if (RetreatFrom(Joins.Count() - 1)) return true;
    while (true) {
        PriorMatch();
        if (AtBOF) {
            SetNullRow();
            return false;
        }
        if (RefreshLinks(true)) return true;
    }
}

bool TKXDBSourceTable::RetreatFrom(int i) {
    if (i < 0) return false;
    TKXDBJoin* link = Joins[i];
    if (link->TargetTable->PriorJoined()) return true;
    if (!RetreatFrom(i - 1)) return false;
    return link->Refresh();
}

// ---- join links --------------------------------------------------------------------

TKXDBQueryManager& TKXDBJoin::Query() const {
    return *DrivingTable->QueryManager;
}

void TKXDBJoin::MergeCondition(std::uint8_t kind, TKXDBExprToken* condition) {
    if (!condition) return;
    JoinKind = kind;
    ExprAndCombine(Condition, condition);
}

namespace {
void MirrorAll(TKXDBExprToken* t) {
    if (!t) return;
    if (IsComparison(t)) {
        ExprSwapComparison(*t);
        return;
    }
    if (t->Kind == KXDB_EXPR_UNARY) {
        MirrorAll(t->Left);
    } else if (t->Kind == KXDB_EXPR_BINARY) {
        MirrorAll(t->Left);
        MirrorAll(t->Right);
    }
}
}  // namespace

void TKXDBJoin::MirrorComparisons() {
    MirrorAll(Condition);
}

void TKXDBJoin::ReduceCondition() {
    if (SplitCondition(Condition, nullptr, false)) Condition = nullptr;
}

bool TKXDBJoin::SplitCondition(TKXDBExprToken* token, TKXDBExprToken* parent, bool underOr) {
    if (!token) return false;
    token->Parent = parent;
    TKXDBQueryManager& qm = Query();
    auto toWhere = [&]() {
        qm.AddWhereCondition(token);
        return true;
    };
    auto toTarget = [&]() {
        TargetTable->AddOwnCondition(token);
        return true;
    };
    // An inner link inside the missing side of an outer join keeps its
    // single-table conditions: the WHERE clause would test them after that
    // outer join, on its empty rows too.
    auto innerToWhere = [&]() {
        if (underOr || qm.InsideMissingSide(*this)) return false;
        return toWhere();
    };
    // Steps 1 and 7: a single-table condition of an inner link goes to WHERE,
    // of an outer link to the target (unless an index serves it in the link).
    auto singleTable = [&](bool splitOperandOtherwise) -> bool {
        if (JoinKind == KXDB_LINK_INNER) return innerToWhere();
        if (JoinKind == KXDB_LINK_OUTER) {
            if (underOr || parent != nullptr || CanUseIndexOnTarget(token) != 0) return false;
            return toTarget();
        }
        if (splitOperandOtherwise && token->Left) SplitCondition(token->Left, token, underOr);
        return false;
    };
    const bool spans = qm.Spans(token);

    if (token->Kind == KXDB_EXPR_UNARY && token->Code == ec::Not) {
        if (spans) return toTarget();
        return singleTable(true);
    }
    if (IsComparison(token)) {
        const bool leftCol = ExprReferencesColumn(token->Left);
        const bool rightCol = ExprReferencesColumn(token->Right);
        if (leftCol && rightCol) return spans ? toTarget() : false;
        if (!leftCol && !rightCol) return false;
        if (rightCol) ExprSwapComparison(*token);
        if (spans) return toTarget();
        if (JoinKind == KXDB_LINK_INNER || JoinKind == KXDB_LINK_OUTER) return singleTable(false);
        return false;
    }
    if (IsLogical(token, ec::Or) && spans) return toTarget();
    if (IsLogical(token, ec::And) || IsLogical(token, ec::Or)) {
        const bool isOr = token->Code == ec::Or;
        if (qm.HasJoinComparison(token->Left) || qm.HasJoinComparison(token->Right)) {
            const bool childOr = isOr ? true : underOr;
            // An operand that is itself an AND or OR may replace itself in
            // this node by its own operand that stayed: the operands are read
            // again after each split, never from before it.
            const bool leftMoved = SplitCondition(token->Left, token, childOr);
            const bool rightMoved = SplitCondition(token->Right, token, childOr);
            if (leftMoved && rightMoved) {
                FreeNodeOnly(token);
                return true;
            }
            if (leftMoved || rightMoved) {
                // The node is replaced by the operand that stayed.
                TKXDBExprToken* kept = leftMoved ? token->Right : token->Left;
                TKXDBExprToken** slot = nullptr;
                if (parent == nullptr) {
                    slot = &Condition;
                } else if (parent->Left == token) {
                    slot = &parent->Left;
                } else if (parent->Right == token) {
                    slot = &parent->Right;
                }
                if (slot == nullptr && parent != nullptr) {
                    for (TKXDBExprToken*& arg : parent->Args)
                        if (arg == token) slot = &arg;
                }
                if (slot) {
                    *slot = kept;
                    kept->Parent = parent;
                    FreeNodeOnly(token);
                } else {
                    // The moved operand belongs to its new place now.
                    if (leftMoved) token->Left = nullptr;
                    if (rightMoved) token->Right = nullptr;
                }
            }
            return false;
        }
        if (JoinKind == KXDB_LINK_INNER) return innerToWhere();
        if (JoinKind == KXDB_LINK_OUTER) {
            if (underOr || parent != nullptr || CanUseIndexOnTarget(token) != 0) return false;
            return toTarget();
        }
        const bool childOr = isOr ? true : underOr;
        TKXDBExprToken* left = token->Left;
        TKXDBExprToken* right = token->Right;
        SplitCondition(left, token, childOr);
        SplitCondition(right, token, childOr);
        return false;
    }
    if (token->Kind == KXDB_EXPR_BINARY) return false;
    if (token->Kind == KXDB_EXPR_FUNCTION || token->Kind == KXDB_EXPR_EXTBINARY) {
        if (spans) return toTarget();
        if (JoinKind == KXDB_LINK_INNER || JoinKind == KXDB_LINK_OUTER) return singleTable(false);
        return false;
    }
    return false;
}

std::uint8_t TKXDBJoin::CanUseIndexOnTarget(TKXDBExprToken* token) {
    if (!token || TargetTable->Cursor == nullptr) return 0;
    TKXDBExprTreePtr rewritten = RewriteForTarget(token);
    if (!rewritten) return 0;
    return TargetTable->Cursor->GetExpressionOptimizeLevel(rewritten.get(), false);
}

namespace {
bool ComparisonRefersFirst(const TKXDBExprToken* t, const TKXDBSourceTable* table) {
    if (!t) return false;
    if (IsComparison(t)) return FirstColumnTable(t->Left) == table || FirstColumnTable(t->Right) == table;
    if (t->Kind == KXDB_EXPR_UNARY) return ComparisonRefersFirst(t->Left, table);
    if (IsLogical(t, ec::And) || IsLogical(t, ec::Or))
        return ComparisonRefersFirst(t->Left, table) || ComparisonRefersFirst(t->Right, table);
    return false;
}
}  // namespace

bool TKXDBJoin::ReferencesTable(const TKXDBSourceTable* table) const {
    if (ComparisonRefersFirst(Condition, table)) return true;
    for (const TKXDBJoin* link : TargetTable->Joins)
        if (link->ReferencesTable(table)) return true;
    return false;
}

TKXDBExprTreePtr TKXDBJoin::OuterValue(const TKXDBExprToken& paired, TKXDBExprToken& subtree) {
    TKXDBQueryManager& qm = Query();
    TKXDBExprTreePtr c = ExprFoldToConstant(paired, subtree, &qm, qm.LocaleID, qm.ColumnReader());
    // Re-read from the driving rows at every refresh of the link.
    c->SourceExpr = &subtree;
    return c;
}

TKXDBExprTreePtr TKXDBJoin::RewriteForTarget(TKXDBExprToken* token) {
    if (!token) return nullptr;
    TKXDBQueryManager& qm = Query();
    const TKXDBExprColumnReader reader = qm.ColumnReader();
    auto prepared = [&](TKXDBExprToken* t) {
        return ExprPrepareForEvaluation(t, qm.LocaleID, false, true, reader);
    };
    auto copyNode = [](const TKXDBExprToken& t) {
        TKXDBExprTreePtr copy = NewExprToken();
        copy->Assign(t);
        copy->Left = nullptr;
        copy->Right = nullptr;
        copy->Args.assign(t.Args.size(), nullptr);
        copy->Parent = nullptr;
        copy->Line = t.Line;
        copy->Column = t.Column;
        return copy;
    };
    auto link = [](TKXDBExprToken& parent, TKXDBExprTreePtr& left, TKXDBExprTreePtr& right) {
        parent.Left = left.release();
        parent.Right = right.release();
        if (parent.Left) parent.Left->Parent = &parent;
        if (parent.Right) parent.Right->Parent = &parent;
    };

    if (token->Kind == KXDB_EXPR_UNARY && ExprReferencesColumn(token->Left)) {
        TKXDBExprTreePtr copy = copyNode(*token);
        copy->Left = RewriteForTarget(token->Left).release();
        if (copy->Left) copy->Left->Parent = copy.get();
        return copy;
    }
    if (token->Kind == KXDB_EXPR_BINARY && !IsComparison(token)) {
        TKXDBExprTreePtr copy = copyNode(*token);
        TKXDBExprTreePtr l = ExprReferencesColumn(token->Left) ? RewriteForTarget(token->Left)
                                                               : TKXDBExprTreePtr(ExprCopyTree(token->Left));
        TKXDBExprTreePtr r = ExprReferencesColumn(token->Right) ? RewriteForTarget(token->Right)
                                                                : TKXDBExprTreePtr(ExprCopyTree(token->Right));
        link(*copy, l, r);
        return copy;
    }
    if (IsComparison(token)) {
        TKXDBSourceTable* lt = FirstColumnTable(token->Left);
        TKXDBSourceTable* rt = FirstColumnTable(token->Right);
        if (lt && rt) {
            if (lt == TargetTable && rt == TargetTable) return prepared(token);
            TKXDBExprTreePtr copy = copyNode(*token);
            copy->Kind = KXDB_EXPR_BINARY;
            if (rt == TargetTable) {
                TKXDBExprTreePtr l = RewriteForTarget(token->Right);
                TKXDBExprTreePtr r = OuterValue(*token->Right, *token->Left);
                ExprMirrorComparison(*copy);
                if (IsCaseFunctionOfColumn(token->Left) && IsCaseFunctionOfColumn(token->Right) &&
                    token->Left->Code == token->Right->Code)
                    copy->CaseInsensitive = true;
                link(*copy, l, r);
                return copy;
            }
            if (lt == TargetTable) {
                // The target's column on the left, the driving side as the
                // outer value.
                TKXDBExprTreePtr l = RewriteForTarget(token->Left);
                TKXDBExprTreePtr r = OuterValue(*token->Left, *token->Right);
                if (IsCaseFunctionOfColumn(token->Left) && IsCaseFunctionOfColumn(token->Right) &&
                    token->Left->Code == token->Right->Code)
                    copy->CaseInsensitive = true;
                link(*copy, l, r);
                return copy;
            }
            TKXDBExprTreePtr l = OuterValue(*token->Left, *token->Left);
            TKXDBExprTreePtr r = OuterValue(*token->Left, *token->Right);
            link(*copy, l, r);
            return copy;
        }
        if (lt || rt) {
            const bool mirrored = rt != nullptr;
            TKXDBExprToken* colSide = mirrored ? token->Right : token->Left;
            TKXDBExprToken* otherSide = mirrored ? token->Left : token->Right;
            TKXDBSourceTable* table = mirrored ? rt : lt;
            TKXDBExprTreePtr copy = copyNode(*token);
            copy->Kind = KXDB_EXPR_BINARY;
            if (mirrored) ExprMirrorComparison(*copy);
            TKXDBExprTreePtr l;
            TKXDBExprTreePtr r;
            if (table != TargetTable) {
                l = OuterValue(*colSide, *colSide);
                r = OuterValue(*colSide, *otherSide);
            } else {
                l = RewriteForTarget(colSide);
                r = ExprFoldToConstant(*colSide, *otherSide, &qm, qm.LocaleID, reader);
            }
            link(*copy, l, r);
            return copy;
        }
        return prepared(token);
    }
    if (token->Kind == KXDB_EXPR_FUNCTION && !token->Args.empty() && token->Args[0]) {
        TKXDBSourceTable* t0 = FirstColumnTable(token->Args[0]);
        if (t0 && t0 != TargetTable) {
            TKXDBExprTreePtr copy = copyNode(*token);
            for (std::size_t i = 0; i < token->Args.size(); ++i) {
                if (!token->Args[i]) continue;
                copy->Args[i] = OuterValue(*token->Args[0], *token->Args[i]).release();
                copy->Args[i]->Parent = copy.get();
            }
            return copy;
        }
    }
    // A predicate over the driving rows only (LIKE, BETWEEN, IN, IS NULL, a
    // Boolean column): the target's filter reads its own record, so the
    // predicate becomes an outer value, re-read at every refresh.
    if (ExprReferencesColumn(token) && !ReadsColumnOf(token, TargetTable)) return OuterValue(*token, *token);
    return prepared(token);
}

void TKXDBJoin::InstallFilter() {
    TKXDBQueryManager& qm = Query();
    if (Condition && FilterHandle == 0 && !HashJoin && !IndexLookup && !InstallIndexLookup(true) &&
        !InstallHashJoin(true) && !InstallIndexLookup(false) && !InstallHashJoin(false))
        InstallConditionFilter();
    if (TargetTable->OwnCondition && qm.PlanWanted()) {
        qm.AddPlanLine("The expression:");
        qm.AddPlanLine();
        qm.AddPlanLine(ExprToText(TargetTable->OwnCondition));
        qm.AddPlanLine();
        qm.AddPlanLine("is UN-OPTIMIZED");
        qm.AddPlanLine();
    }
}

void TKXDBJoin::InstallConditionFilter() {
    TKXDBQueryManager& qm = Query();
    TKXDBCursor& cursor = *TargetTable->Cursor;
    TKXDBExprTreePtr rewritten = RewriteForTarget(Condition);
    if (!rewritten) qm.RaiseExecError("Internal error: join optimization error");
    // The target is read through its filter's record set for every driving
    // row; in record order the cursor follows that set directly, where an
    // index order steps through the index past every key outside it.
    cursor.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    FilterHandle = cursor.AddFilter(std::string(), rewritten.release(), true, nullptr, TKXDBFilterCallback(), false,
                                    qm.JoinOptimizeCosts, false, true);
    FilterStale = true;
    StartPartnerMemo();
    if (qm.PlanWanted()) {
        if (ExprContainsTextSearch(Condition)) {
            qm.AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
                           "for any I/O costs");
            qm.AddPlanLine();
        }
        if (ExprContainsNot(Condition)) {
            qm.AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be "
                           "partially-optimized due to the need for an additional record scan to remove deleted "
                           "records");
            qm.AddPlanLine();
        }
        qm.AddPlanLine("The expression:");
        qm.AddPlanLine();
        qm.AddPlanLine(ExprToText(Condition));
        qm.AddPlanLine();
        TKXDBFilter* filter = cursor.GetFilter(FilterHandle);
        const std::uint8_t level = cursor.GetExpressionOptimizeLevel(filter->Expression, qm.JoinOptimizeCosts);
        filter->OptimizeLevel = level;
        std::string line = filter->Rewritten ? "has been rewritten and is " : "is ";
        line += OptimizationLevelText(level);
        if (qm.JoinOptimizeCosts)
            line += " and is estimated to cost " + LargeIntToText(filter->Expression->Cost) +
                    " bytes per candidate row";
        qm.AddPlanLine(line);
        qm.AddPlanLine();
        if (PartnerMemo) {
            qm.AddPlanLine("The partners the expression finds for each set of driving values will be kept for the "
                           "driving rows that follow with the same values");
            qm.AddPlanLine();
        }
    }
}

namespace {

// Whether the condition is made of comparisons, AND, OR, NOT, columns and
// constants alone (nothing whose value could change between two rows with
// the same column values), and collects its columns of other tables.
bool PlainCondition(const TKXDBExprToken* t, const TKXDBSourceTable* target,
                    std::vector<const TKXDBExprToken*>& outer) {
    if (t == nullptr) return true;
    switch (t->Kind) {
        case KXDB_EXPR_CONSTANT: return t->Args.empty();
        case KXDB_EXPR_COLUMN:
            if (t->SourceTable == nullptr) return false;
            if (t->SourceTable != target) outer.push_back(t);
            return true;
        case KXDB_EXPR_UNARY:
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE:
            return t->Args.empty() && PlainCondition(t->Left, target, outer) &&
                   PlainCondition(t->Right, target, outer);
        default: return false;
    }
}

// Target tables of at most this many rows keep their partners per value,
// where the driving table has at least so many rows (with fewer the filter
// alone costs next to nothing).
constexpr std::int32_t kMemoTableRows = 256;
constexpr std::int32_t kMemoDrivingRows = 64;

}  // namespace

void TKXDBJoin::StartPartnerMemo() {
    TKXDBQueryManager& qm = Query();
    TKXDBCursor& cursor = *TargetTable->Cursor;
    DropPartnerMemo();
    if (!qm.LinkPartnerMemo || qm.StatementKind != sqlkind::Select || !qm.StatementManager ||
        qm.StatementManager->MemoryBudget == 0 || cursor.GetBlobFieldCount() != 0 ||
        cursor.GetRecordCount() > kMemoTableRows || DrivingTable->Cursor == nullptr ||
        DrivingTable->Cursor->GetRecordCount() < kMemoDrivingRows)
        return;
    std::vector<const TKXDBExprToken*> outer;
    if (!PlainCondition(Condition, TargetTable, outer) || outer.empty()) return;
    for (const TKXDBExprToken* column : outer) {
        if (qm.SourceTables.IndexOf(column->SourceTable) < 0) {
            MemoColumns.clear();
            return;
        }
        MemoColumns.emplace_back(ExprCopyTree(column));
    }
    PartnerMemo = true;
}

void TKXDBJoin::DropPartnerMemo() {
    PartnerMemo = false;
    MemoColumns.clear();
    MemoPartners.clear();
    MemoRows.clear();
    MemoRows.shrink_to_fit();
}

bool TKXDBJoin::MemoPartnersOf() {
    TKXDBQueryManager& qm = Query();
    std::string key;
    for (TKXDBExprTreePtr& column : MemoColumns) {
        qm.ReadColumnValue(*column);
        if (column->IsNull || !column->Data) {
            key += '\0';
            continue;
        }
        // Each value with its length: no two sets of values run together.
        const auto size = static_cast<std::uint32_t>(std::max(column->DataSize, 0));
        key += '\1';
        key.append(reinterpret_cast<const char*>(&size), sizeof size);
        key.append(reinterpret_cast<const char*>(column->Data.get()), size);
    }
    auto found = MemoPartners.find(key);
    if (found == MemoPartners.end()) {
        // First for these values: the link filter shows the partners.
        TKXDBCursor& cursor = *TargetTable->Cursor;
        TargetTable->CandidateRows = nullptr;
        TargetTable->CandidateOffsets = nullptr;
        cursor.UpdateFilterValues(FilterHandle, false, FilterStale, qm.LocaleID, qm.ColumnReader(), &qm);
        FilterStale = false;
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint8_t> row(TargetTable->RecordSize);
        cursor.SetToBegin();
        while (cursor.GetNextRecord(row.data()) == 0) {
            if (TKXDBCursor::GetRecordStatus(row.data()) != 0) continue;
            offsets.push_back(static_cast<std::uint32_t>(MemoRows.size()));
            MemoRows.insert(MemoRows.end(), row.begin(), row.end());
        }
        if (MemoRows.size() + key.size() * MemoPartners.size() > qm.StatementManager->MemoryBudget / 4 ||
            MemoRows.size() > 0x7FFFFFFFu) {
            // Too many sets of values: the filter alone from here on.
            DropPartnerMemo();
            return false;
        }
        found = MemoPartners.emplace(std::move(key), std::move(offsets)).first;
    }
    TargetTable->CandidateRows = &MemoRows;
    TargetTable->CandidateOffsets = &found->second;
    return true;
}

void TKXDBJoin::DropHashRows() {
    HashRows.clear();
    HashRows.shrink_to_fit();
    HashIndex.clear();
    HashIndex.shrink_to_fit();
    HashKeys.clear();
    HashKeys.shrink_to_fit();
}

void TKXDBJoin::RemoveFilter() {
    if (FilterHandle != 0 && TargetTable->Cursor != nullptr) TargetTable->Cursor->DropFilter(FilterHandle);
    FilterHandle = 0;
    if (HashJoin || IndexLookup) {
        TargetTable->CandidateRows = nullptr;
        TargetTable->CandidateOffsets = nullptr;
        TargetTable->CandidateParts.clear();
    }
    if (HashJoin) {
        HashJoin = false;
        DropHashRows();
        HashBuckets.clear();
        HashBuckets.shrink_to_fit();
        HashHits.clear();
        HashColumns.clear();
    }
    if (IndexLookup) {
        IndexLookup = false;
        Lookup = {};
        if (KeepLookupReads && TargetTable->Cursor != nullptr) {
            try {
                TargetTable->Cursor->EndKeptReads();
            } catch (...) {
                // Given up either way (the cursor no longer keeps it).
            }
        }
        KeepLookupReads = false;
    }
    if (PartnerMemo) {
        TargetTable->CandidateRows = nullptr;
        TargetTable->CandidateOffsets = nullptr;
    }
    DropPartnerMemo();
}

namespace {

bool IntegerColumn(const TKXDBExprToken* t) {
    if (t == nullptr || t->Kind != KXDB_EXPR_COLUMN) return false;
    switch (t->DataType) {
        case exprtype::SmallInt:
        case exprtype::Integer:
        case exprtype::Word:
        case exprtype::LargeInt: return true;
        default: return false;
    }
}

// The AND-joined parts of a condition.
void Conjuncts(TKXDBExprToken* t, std::vector<TKXDBExprToken*>& out) {
    if (IsLogical(t, ec::And)) {
        Conjuncts(t->Left, out);
        Conjuncts(t->Right, out);
        return;
    }
    out.push_back(t);
}

// A column value as a hash key part: its NULL flag and its integer value.
void AppendKeyPart(std::string& key, const TKXDBExprToken& v) {
    std::int64_t x = 0;
    if (!v.IsNull && v.Data) {
        const std::uint8_t* d = v.Data.get();
        switch (v.DataType) {
            case exprtype::SmallInt: {
                std::int16_t y;
                std::memcpy(&y, d, 2);
                x = y;
                break;
            }
            case exprtype::Word: {
                std::uint16_t y;
                std::memcpy(&y, d, 2);
                x = y;
                break;
            }
            case exprtype::LargeInt: std::memcpy(&x, d, 8); break;
            default: {
                std::int32_t y;
                std::memcpy(&y, d, 4);
                x = y;
            }
        }
    }
    key += (v.IsNull || !v.Data) ? '\0' : '\1';
    key.append(reinterpret_cast<const char*>(&x), sizeof x);
}

// The link's condition as pairs of (target column, driving column) copies
// when every part of it is target column = driving column, both integers:
// equal keys are then exactly the matching rows (NULL matches NULL, as the
// engine's = has it). Empty otherwise.
std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> IntegerEquiColumns(TKXDBExprToken* condition,
                                                                             const TKXDBSourceTable* target,
                                                                             const TKXDBQueryManager& qm) {
    std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> columns;
    std::vector<TKXDBExprToken*> parts;
    Conjuncts(condition, parts);
    for (TKXDBExprToken* part : parts) {
        if (!IsComparison(part) || part->Code != ec::Equal || part->CaseInsensitive) return {};
        TKXDBExprToken* l = part->Left;
        TKXDBExprToken* r = part->Right;
        if (!IntegerColumn(l) || !IntegerColumn(r)) return {};
        if (r->SourceTable != target) std::swap(l, r);
        if (r->SourceTable != target || l->SourceTable == target || l->SourceTable == nullptr) return {};
        if (qm.SourceTables.IndexOf(l->SourceTable) < 0) return {};
        columns.emplace_back(TKXDBExprTreePtr(ExprCopyTree(r)), TKXDBExprTreePtr(ExprCopyTree(l)));
    }
    return columns;
}

// Stores an integer value (already read into its token) into field n of a
// record in the field's own width; false when the value does not fit it.
bool StoreIntegerKey(TKXDBCursor& cursor, std::int16_t n, std::uint8_t type, std::uint8_t* record,
                     const TKXDBExprToken& v) {
    if (v.IsNull || !v.Data) {
        cursor.SetTableFieldData(n, record, nullptr);
        return true;
    }
    std::string part;
    AppendKeyPart(part, v);
    std::int64_t x = 0;
    std::memcpy(&x, part.data() + 1, sizeof x);
    switch (type) {
        case exprtype::SmallInt: {
            if (x < INT16_MIN || x > INT16_MAX) return false;
            const auto y = static_cast<std::int16_t>(x);
            cursor.SetTableFieldData(n, record, &y);
            return true;
        }
        case exprtype::Word: {
            if (x < 0 || x > UINT16_MAX) return false;
            const auto y = static_cast<std::uint16_t>(x);
            cursor.SetTableFieldData(n, record, &y);
            return true;
        }
        case exprtype::LargeInt: cursor.SetTableFieldData(n, record, &x); return true;
        default: {
            if (x < INT32_MIN || x > INT32_MAX) return false;
            const auto y = static_cast<std::int32_t>(x);
            cursor.SetTableFieldData(n, record, &y);
            return true;
        }
    }
}

// The parts of a record (offset, length) a hash table keeps of the table's
// rows: the head before the first field and the fields the statement's
// columns were bound to, merged where they touch; the whole record where a
// column reads more than a stored field of its own (a computed field, a
// pseudo-column).
std::vector<std::pair<std::uint16_t, std::uint16_t>> RowPartsRead(TKXDBCursor& cursor,
                                                                  const TKXDBSourceTable& table) {
    const std::uint16_t size = table.RecordSize;
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> whole{{0, size}};
    const int count = cursor.GetTableFieldCount();
    std::uint16_t head = size;
    for (int n = 1; n <= count; ++n) {
        const TKXDBFieldDescriptor* d = cursor.GetTableFieldDesc(n);
        if (d == nullptr) return whole;
        head = std::min(head, d->Offset);
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> parts{{0, head}};
    for (const std::int16_t n : table.BoundFields) {
        if (n <= 0 || n > count) return whole;
        const TKXDBFieldDescriptor* d = cursor.GetTableFieldDesc(n);
        if (d == nullptr || d->Computed || d->Offset + 1 + d->PhysicalSize > size) return whole;
        parts.emplace_back(d->Offset, static_cast<std::uint16_t>(1 + d->PhysicalSize));
    }
    std::sort(parts.begin(), parts.end());
    std::vector<std::pair<std::uint16_t, std::uint16_t>> merged;
    for (const auto& [offset, length] : parts) {
        if (!merged.empty() && offset <= merged.back().first + merged.back().second) {
            const int end = std::max(merged.back().first + merged.back().second, offset + length);
            merged.back().second = static_cast<std::uint16_t>(end - merged.back().first);
        } else if (length > 0) {
            merged.emplace_back(offset, length);
        }
    }
    return merged;
}

}  // namespace

void TKXDBJoin::TakeCandidates(const std::vector<std::uint8_t>& rows, const std::vector<std::string>& verdict) {
    static const std::vector<std::uint32_t> none;
    TargetTable->CandidateRows = &rows;
    TargetTable->CandidateOffsets = &none;
    TKXDBQueryManager& qm = Query();
    if (!qm.PlanWanted()) return;
    qm.AddPlanLine("The expression:");
    qm.AddPlanLine();
    qm.AddPlanLine(ExprToText(Condition));
    qm.AddPlanLine();
    for (const std::string& line : verdict) {
        qm.AddPlanLine(line);
        qm.AddPlanLine();
    }
}

bool TKXDBJoin::InstallIndexLookup(bool duplicateKeys) {
    TKXDBQueryManager& qm = Query();
    TKXDBCursor& cursor = *TargetTable->Cursor;
    if (qm.StatementKind != sqlkind::Select) return false;
    if (JoinKind != KXDB_LINK_INNER && JoinKind != KXDB_LINK_OUTER) return false;
    // A BLOB column is read through the cursor's position on its row.
    if (cursor.GetBlobFieldCount() != 0) return false;
    using Choice = TKXDBQueryManager::DuplicateKeyLookup;
    if (duplicateKeys && qm.DuplicateKeyLookups == Choice::Never) return false;
    std::uint64_t searchLimit = 0;
    std::uint64_t drivingRows = 0;
    bool limitShown = false;
    if (duplicateKeys && qm.DuplicateKeyLookups == Choice::BySize) {
        if (!LookupBeatsHash()) {
            searchLimit = SearchesBeforeHashTable();
            if (searchLimit == 0) return false;
            limitShown = true;
        } else if (qm.ReadsHastenHandOver) {
            // The sizes favour the searches while they find the target's
            // pages cached; should they read the files instead, a hash table
            // costs less.
            searchLimit = HashTableSearches();
            if (!DrivingReached())
                drivingRows = static_cast<std::uint64_t>(std::max(DrivingTable->Cursor->GetRecordCount(), 0));
        }
    }
    std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> columns = IntegerEquiColumns(Condition, TargetTable, qm);
    if (columns.empty()) return false;
    for (auto& [target, driving] : columns) {
        if (target->FieldNo <= 0) return false;
        const TKXDBFieldDescriptor* desc = cursor.GetTableFieldDesc(target->FieldNo);
        if (desc == nullptr || desc->Computed) return false;
    }
    // A unique index whose key fields are the target columns, in any order,
    // or (duplicateKeys) an index with duplicate keys whose leading key
    // fields they are; the pairs are put in the key's order. (Over an index
    // with duplicate keys and many driving rows the link filter's record
    // set or one pass into a hash table costs less than a key search per
    // driving row.)
    const int secondary = cursor.GetSecondaryIndexCount();
    for (int slot = 0; slot <= secondary && slot < kTextIndexSlot; ++slot) {
        const TKXDBIndexDescriptor& d = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot));
        if (d.KeySize == 0 || d.KeyFieldCount < columns.size()) continue;
        const bool exact = d.Unique && d.KeyFieldCount == columns.size();
        if (exact == duplicateKeys) continue;
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (columns[c].first->FieldNo == d.KeyFields[k]) {
                    order.push_back(c);
                    break;
                }
            if (order.size() != k + 1) break;
        }
        if (order.size() != columns.size()) continue;
        std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> ordered;
        for (std::size_t c : order) ordered.push_back(std::move(columns[c]));
        cursor.SwitchIndex(static_cast<std::uint8_t>(slot));
        IndexLookup = true;
        LookupIndex = static_cast<std::uint8_t>(slot);
        Lookup.Unique = exact;
        Lookup.Columns = std::move(ordered);
        Lookup.SameRow = exact && DrivingTable->Cursor != nullptr && cursor.TableManager() != nullptr &&
                         DrivingTable->Cursor->TableManager() == cursor.TableManager() &&
                         DrivingTable->RecordBuffer.size() == TargetTable->RecordSize &&
                         TargetTable->RecordSize == cursor.RecordSize();
        for (const auto& [target, driving] : Lookup.Columns)
            Lookup.SameRow = Lookup.SameRow && driving->Kind == KXDB_EXPR_COLUMN &&
                             driving->SourceTable == DrivingTable && driving->FieldNo == target->FieldNo;
        Lookup.Record.assign(TargetTable->RecordSize, 0);
        Lookup.Row.assign(TargetTable->RecordSize, 0);
        Lookup.Key.assign(cursor.KeySize(), 0);
        LookupSearchLimit = searchLimit;
        LookupSearches = 0;
        LookupReads = 0;
        LookupDrivingRows = drivingRows;
        KeepLookupReads = qm.KeepsLookupReads();
        LookupsKept = 0;
        std::string how = "and will be joined by looking up the key of each driving row in the index " +
                          (d.Name.empty() ? std::string("(primary)") : d.Name) + " of the " +
                          TargetTable->TableName + " table (" + TargetTable->CorrelationName + ")";
        if (!exact) how += " and walking its equal keys";
        std::vector<std::string> verdict{"is OPTIMIZED", how};
        if (limitShown)
            verdict.push_back("Past " + std::to_string(searchLimit) +
                              " driving rows the rest will be joined through a hash table of the " +
                              TargetTable->TableName + " table (" + TargetTable->CorrelationName + ") built then");
        TakeCandidates(Lookup.Rows, verdict);
        return true;
    }
    return false;
}

namespace {

// Look-ups that share one kept read lock of the target: a writer of another
// session waits for at most a run of them.
constexpr std::uint32_t kLookupsPerKeptRead = 256;

}  // namespace

void TKXDBJoin::LookUpPartners() {
    TKXDBQueryManager& qm = Query();
    TKXDBCursor& cursor = *TargetTable->Cursor;
    if (KeepLookupReads) {
        if (LookupsKept >= kLookupsPerKeptRead) {
            cursor.EndKeptReads();
            LookupsKept = 0;
        }
        cursor.KeepReads();
        ++LookupsKept;
    }
    Lookup.Rows.clear();
    Lookup.Offsets.clear();
    std::string key;
    cursor.InitRecord(Lookup.Record.data());
    bool anyNull = false;
    for (auto& [target, driving] : Lookup.Columns) {
        qm.ReadColumnValue(*driving);
        AppendKeyPart(key, *driving);
        anyNull = anyNull || driving->IsNull || !driving->Data;
        // A value outside the target column's range equals none of its rows.
        if (!StoreIntegerKey(cursor, target->FieldNo, target->DataType, Lookup.Record.data(), *driving)) return;
    }
    const std::size_t rowSize = TargetTable->RecordSize;
    if (Lookup.SameRow && !anyNull && DrivingTable->CandidateParts.empty() && !DrivingTable->NullRow) {
        // Under a unique key the driving row (a whole record) is the one
        // row with its key.
        Lookup.Offsets.push_back(0);
        Lookup.Rows.assign(DrivingTable->RecordBuffer.begin(),
                           DrivingTable->RecordBuffer.begin() + static_cast<std::ptrdiff_t>(rowSize));
        return;
    }
    std::vector<std::uint8_t>& row = Lookup.Row;
    if (!Lookup.Unique && TargetTable->RecordSize == cursor.RecordSize()) {
        // The equal keys' records straight from the index's leaves.
        const auto fields = static_cast<std::uint32_t>(Lookup.Columns.size());
        std::uint8_t* searchKey = Lookup.Key.data();
        cursor.BuildKey(Lookup.Record.data(), searchKey);
        if (cursor.ReadEqualKeyRecords(searchKey, cursor.PartialKeyLength(fields, 0), Lookup.Rows, Lookup.Offsets))
            return;
    }
    if (!cursor.Find(false, Lookup.Record.data(), static_cast<std::uint8_t>(Lookup.Columns.size()), false, 0,
                     row.data()))
        return;
    // The equal keys follow each other in the index; a unique key has one.
    std::string rowKey;
    do {
        rowKey.clear();
        for (auto& [target, driving] : Lookup.Columns) {
            cursor.FilterColumnValue(row.data(), *target);
            AppendKeyPart(rowKey, *target);
        }
        if (rowKey != key) break;
        Lookup.Offsets.push_back(static_cast<std::uint32_t>(Lookup.Rows.size()));
        Lookup.Rows.insert(Lookup.Rows.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(rowSize));
    } while (!Lookup.Unique && cursor.GetNextRecord(row.data()) == 0);
}

namespace {

// A key search and the read of the equal keys' records cost about what
// putting kRowsPerSearch of the target's rows into a hash table does
// (measured on the absences of one class of 100,000 pupils).
constexpr std::uint64_t kRowsPerSearch = 8;
// Below this many target rows a hash table costs little either way.
constexpr std::uint64_t kLeastTargetRows = 8192;

}  // namespace

bool TKXDBJoin::LookupBeatsHash() const {
    TKXDBCursor& target = *TargetTable->Cursor;
    TKXDBCursor* driving = DrivingTable->Cursor;
    if (driving == nullptr || target.TableManager() == nullptr) return false;
    const auto targetRows = static_cast<std::uint64_t>(std::max(target.GetRecordCount(), 0));
    const auto drivingRows = static_cast<std::uint64_t>(std::max(driving->GetRecordCount(), 0));
    return targetRows >= kLeastTargetRows && drivingRows * kRowsPerSearch <= targetRows;
}

namespace {

// Whether each driving row finds at most one partner through the link: its
// condition is exactly the key of a unique index of the target.
bool FindsOnePartner(TKXDBJoin& link, const TKXDBQueryManager& qm) {
    if (link.Condition == nullptr || link.TargetTable->Cursor == nullptr) return false;
    const std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> columns =
        IntegerEquiColumns(link.Condition, link.TargetTable, qm);
    if (columns.empty()) return false;
    TKXDBCursor& cursor = *link.TargetTable->Cursor;
    const int secondary = cursor.GetSecondaryIndexCount();
    for (int slot = 0; slot <= secondary && slot < kTextIndexSlot; ++slot) {
        const TKXDBIndexDescriptor& d = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot));
        if (d.KeySize == 0 || !d.Unique || d.KeyFieldCount != columns.size()) continue;
        bool all = true;
        for (std::size_t k = 0; k < columns.size() && all; ++k) {
            bool found = false;
            for (const auto& column : columns) found = found || column.first->FieldNo == d.KeyFields[k];
            all = found;
        }
        if (all) return true;
    }
    return false;
}

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// The rows a table gives over one walk: a table that drives its tree gives
// its visible records (its filters applied), once for every row of the
// trees before it; a table reached through a link whose condition is a
// unique key of it gives at most a row per driving row; one reached
// otherwise is counted whole.
std::uint64_t WalkRows(const TKXDBQueryManager& qm, const TKXDBSourceTable* table, int depth) {
    const auto count = static_cast<std::uint64_t>(std::max(table->Cursor ? table->Cursor->GetRecordCount() : 0, 0));
    if (depth > qm.SourceTables.Count()) return count;
    for (const TKXDBSourceTable* t : qm.SourceTables)
        for (TKXDBJoin* link : t->Joins) {
            if (link->TargetTable != table) continue;
            const std::uint64_t driving = WalkRows(qm, link->DrivingTable, depth + 1);
            if (link->JoinKind == KXDB_LINK_NONE) return SaturatingProduct(count, std::max<std::uint64_t>(driving, 1));
            if (!FindsOnePartner(*link, qm)) return count;
            return link->JoinKind == KXDB_LINK_OUTER ? driving : std::min(driving, count);
        }
    return count;
}

}  // namespace

std::uint64_t TKXDBJoin::EstimatedDrivingRows() const {
    return WalkRows(Query(), DrivingTable, 0);
}

bool TKXDBJoin::DrivingReached() const {
    // Only the first table of the walk is read whole; a table reached
    // through a link gives as many rows as its partners of the rows before.
    bool reached = false;
    for (const TKXDBSourceTable* t : Query().SourceTables)
        for (const TKXDBJoin* link : t->Joins) reached = reached || link->TargetTable == DrivingTable;
    return reached;
}

std::uint64_t TKXDBJoin::HashTableSearches() const {
    if (TargetTable->Cursor->TableManager() == nullptr) return 0;
    const auto targetRows = static_cast<std::uint64_t>(std::max(TargetTable->Cursor->GetRecordCount(), 0));
    if (targetRows < kLeastTargetRows) return 0;
    return targetRows / kRowsPerSearch;
}

std::uint64_t TKXDBJoin::SearchesBeforeHashTable() const {
    if (!Query().LookupsBeforeHash || !DrivingReached()) return 0;
    // The searches that cost what building the hash table does: at worst
    // the link then costs twice what the better way would have.
    return HashTableSearches();
}

std::uint64_t TKXDBJoin::TargetReads() const {
    TKXDBTableManager* table = TargetTable->Cursor->TableManager();
    if (table == nullptr) return 0;
    return static_cast<std::uint64_t>(table->DataFile().PhysicalReadCount() +
                                      table->IndexFile().PhysicalReadCount());
}

bool TKXDBJoin::LookupsPastBudget() {
    // A read of a page or record from the file (the system calls, the
    // table's change check before it) cost about 15 searches over cached
    // pages (the absences of one class of 300,000 pupils, read after other
    // work had filled the cache); it counts as fewer, since a read also
    // brings pages the next searches find cached.
    constexpr std::uint64_t kSearchesPerRead = 6;
    // The pace is taken once this many searches have been made.
    constexpr std::uint64_t kPaceSearches = 32;
    const std::uint64_t reads = Query().ReadsHastenHandOver ? LookupReads : 0;
    if (++LookupSearches + kSearchesPerRead * reads > LookupSearchLimit) return true;
    const std::uint64_t made = LookupSearches - 1;
    if (reads == 0 || made < kPaceSearches || LookupDrivingRows <= made) return false;
    // The searches to come at the cost of those made: past the hash
    // table's, it takes over now.
    const std::uint64_t cost = made + kSearchesPerRead * reads;
    return (LookupDrivingRows - made) * cost > LookupSearchLimit * made;
}

void TKXDBJoin::SwitchLookupsToHashTable() {
    TKXDBQueryManager& qm = Query();
    LookupSearchLimit = 0;
    IndexLookup = false;
    if (BuildHashTable(false)) {
        Lookup = {};
        if (qm.PlanWanted()) {
            qm.AddPlanLine("After " + std::to_string(LookupSearches - 1) + " driving rows the " +
                           TargetTable->TableName + " table (" + TargetTable->CorrelationName +
                           ") is joined through a hash table of its " + std::to_string(HashIndex.size()) + " rows");
            qm.AddPlanLine();
        }
        return;
    }
    // Past the budget: the lookups go on.
    IndexLookup = true;
    TargetTable->Cursor->SwitchIndex(LookupIndex);
}

bool TKXDBJoin::HashBeatsIndex() const {
    // A key search costs a read of the file for each page the cache does not
    // hold; one pass over the rows in record order reads them in bulk. Once
    // the target's records outgrow its cache, a search for each driving row
    // costs about what a pass over 16 KB of its records does (measured on
    // tables of 60 and 700 bytes a record).
    constexpr std::uint64_t kSearchBytes = 16 * 1024;
    TKXDBCursor& target = *TargetTable->Cursor;
    TKXDBCursor* driving = DrivingTable->Cursor;
    if (driving == nullptr || target.TableManager() == nullptr) return false;
    const std::uint64_t slots = target.GetRecordSlotCount();
    if (slots <= static_cast<std::uint64_t>(std::max(target.TableManager()->DataFile().CacheLimit(), 0))) return false;
    // A table reached through unique keys gives no more rows than its
    // driver (the pupils of one class joined to themselves by their number
    // search the key of each, not build a table of every pupil).
    const std::uint64_t drivingRows = EstimatedDrivingRows();
    return slots * TargetTable->RecordSize <= SaturatingProduct(drivingRows, kSearchBytes);
}

bool TKXDBJoin::InstallHashJoin(bool overIndex) {
    TKXDBQueryManager& qm = Query();
    TKXDBCursor& cursor = *TargetTable->Cursor;
    const std::size_t budget = qm.StatementManager ? qm.StatementManager->MemoryBudget : 0;
    if (qm.StatementKind != sqlkind::Select || budget == 0) return false;
    if (JoinKind != KXDB_LINK_INNER && JoinKind != KXDB_LINK_OUTER) return false;
    if (cursor.GetBlobFieldCount() != 0) return false;
    if (IntegerEquiColumns(Condition, TargetTable, qm).empty()) return false;
    // An index of the target answers the condition: the link filter uses it
    // (unless one pass over the target costs less than the searches).
    if (overIndex ? !HashBeatsIndex() : CanUseIndexOnTarget(Condition) != 0) return false;
    return BuildHashTable(true);
}

bool TKXDBJoin::BuildHashTable(bool planned) {
    TKXDBQueryManager& qm = Query();
    TKXDBCursor& cursor = *TargetTable->Cursor;
    const std::size_t budget = qm.StatementManager ? qm.StatementManager->MemoryBudget : 0;
    if (budget == 0) return false;
    std::vector<std::pair<TKXDBExprTreePtr, TKXDBExprTreePtr>> columns = IntegerEquiColumns(Condition, TargetTable, qm);
    if (columns.empty()) return false;
    // Whole records while they fit the budget; past it of each row only the
    // record's head and the fields the statement reads. A table that cannot
    // fit is not read in vain.
    const auto rows = static_cast<std::uint64_t>(std::max(cursor.GetRecordCount(), 0));
    std::vector<std::pair<std::uint16_t, std::uint16_t>> parts;
    std::size_t rowSize = TargetTable->RecordSize;
    if (rows * (rowSize + 56) > budget) {
        parts = RowPartsRead(cursor, *TargetTable);
        rowSize = 0;
        for (const auto& part : parts) rowSize += part.second;
        if (rowSize >= TargetTable->RecordSize || rows * (rowSize + 56) > budget) return false;
    }
    // One pass over the target's rows (its table filters apply), in record
    // order as the link filter would read them.
    cursor.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    std::vector<std::uint8_t> row(TargetTable->RecordSize);
    std::size_t used = 0;
    const auto forget = [&] {
        DropHashRows();
        used = 0;
    };
    // False past the budget.
    const auto take = [&] {
        std::string key;
        for (auto& [target, driving] : columns) {
            cursor.FilterColumnValue(row.data(), *target);
            AppendKeyPart(key, *target);
        }
        used += rowSize + key.size() + 48;
        if (used > budget || HashRows.size() + rowSize > 0xFFFFFFFFu) return false;
        HashIndex.push_back({std::hash<std::string>{}(key), static_cast<std::uint32_t>(HashRows.size()),
                             static_cast<std::uint32_t>(HashKeys.size()), static_cast<std::uint32_t>(key.size()),
                             kNoHashEntry});
        HashKeys += key;
        if (parts.empty()) {
            HashRows.insert(HashRows.end(), row.begin(), row.end());
        } else {
            for (const auto& [offset, length] : parts)
                HashRows.insert(HashRows.end(), row.begin() + offset, row.begin() + offset + length);
        }
        return true;
    };
    bool taken = false;
    if (qm.HashReadsInChunks && !cursor.IsRemote() && !cursor.HasComputedFields() && cursor.UseRecordSets() &&
        TargetTable->RecordSize == cursor.RecordSize()) {
        // The visible records in large chunks straight from the file (the
        // cache's copy where it holds one), under one read bracket.
        TKXDBCursor::ReadBracket access(cursor);
        const TKXDBSparseBitmap& visible = cursor.VisibleRecords();
        TKXDBCursor::TScanReader chunks(cursor, &visible);
        taken = true;
        bool full = false;
        // The set bits a leaf of 256 at a time (a search per bit costs more).
        const std::uint32_t size = visible.Size();
        for (std::uint32_t base = 1; taken && !full && base <= size; base += 256) {
            const TKXDBBitmap* leaf = visible.LeafBits(base);
            if (leaf == nullptr) continue;
            for (std::uint32_t bit = 1; bit <= 256 && base + bit - 1 <= size; ++bit) {
                if (!leaf->GetBit(bit)) continue;
                // A failed read: another session changed the table and the
                // cache started over; the walk below reads under its rules.
                if (!chunks.Read(base + bit - 1, row.data())) {
                    taken = false;
                    break;
                }
                if (TKXDBCursor::GetRecordStatus(row.data()) != 0) continue;
                if (!take()) {
                    full = true;
                    break;
                }
            }
        }
        access.End();
        if (full) {
            // Past the budget: the link filter does the work as before.
            forget();
            cursor.SetToBegin();
            return false;
        }
        if (!taken) forget();
    }
    if (!taken) {
        cursor.SetToBegin();
        while (cursor.GetNextRecord(row.data()) == 0) {
            if (TKXDBCursor::GetRecordStatus(row.data()) != 0) continue;
            if (!take()) {
                forget();
                cursor.SetToBegin();
                return false;
            }
        }
    }
    // Chains per bucket, each in record order.
    std::size_t buckets = 16;
    while (buckets < 2 * HashIndex.size()) buckets *= 2;
    HashBuckets.assign(buckets, kNoHashEntry);
    for (std::size_t i = HashIndex.size(); i-- > 0;) {
        std::uint32_t& head = HashBuckets[HashIndex[i].Hash & (buckets - 1)];
        HashIndex[i].Next = head;
        head = static_cast<std::uint32_t>(i);
    }
    cursor.SetToBegin();
    HashColumns = std::move(columns);
    HashJoin = true;
    if (planned) {
        TakeCandidates(HashRows, {"is UN-OPTIMIZED and will be joined through a hash table of the " +
                                  TargetTable->TableName + " table (" + TargetTable->CorrelationName +
                                  ") built once from its " +
                                  IntegerToText(static_cast<std::int32_t>(HashIndex.size())) + " rows" +
                                  (taken ? ", read in large chunks straight from its file" : "")});
    } else {
        static const std::vector<std::uint32_t> none;
        TargetTable->CandidateRows = &HashRows;
        TargetTable->CandidateOffsets = &none;
    }
    TargetTable->CandidateParts = std::move(parts);
    return true;
}

bool TKXDBJoin::Refresh() {
    TKXDBQueryManager& qm = Query();
    if (IndexLookup && LookupSearchLimit != 0 && LookupsPastBudget()) SwitchLookupsToHashTable();
    if (HashJoin) {
        // The partners of the driving rows: one lookup.
        std::string key;
        for (auto& [target, driving] : HashColumns) {
            qm.ReadColumnValue(*driving);
            AppendKeyPart(key, *driving);
        }
        const std::size_t hash = std::hash<std::string>{}(key);
        HashHits.clear();
        for (std::uint32_t i = HashBuckets[hash & (HashBuckets.size() - 1)]; i != kNoHashEntry;
             i = HashIndex[i].Next) {
            const THashEntry& e = HashIndex[i];
            if (e.Hash == hash && HashKeys.compare(e.Key, e.KeySize, key) == 0) HashHits.push_back(e.Row);
        }
        TargetTable->CandidateRows = &HashRows;
        TargetTable->CandidateOffsets = &HashHits;
    } else if (IndexLookup) {
        if (LookupSearchLimit != 0 && qm.ReadsHastenHandOver) {
            const std::uint64_t before = TargetReads();
            LookUpPartners();
            LookupReads += TargetReads() - before;
        } else {
            LookUpPartners();
        }
        TargetTable->CandidateRows = &Lookup.Rows;
        TargetTable->CandidateOffsets = &Lookup.Offsets;
    } else if (FilterHandle != 0 && !(PartnerMemo && MemoPartnersOf())) {
        TargetTable->Cursor->UpdateFilterValues(FilterHandle, false, FilterStale, qm.LocaleID, qm.ColumnReader(),
                                                &qm);
        FilterStale = false;
    }
    const bool found = TargetTable->FirstJoined();
    if (!found && JoinKind == KXDB_LINK_OUTER) {
        // No partner: the whole missing side reads NULL.
        TargetTable->SetNullRow();
        return !MissingSideNeedsPartner(*this);
    }
    return found;
}

}  // namespace kxdb

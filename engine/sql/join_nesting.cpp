// How the joins of a statement nest as they were written, in the tree of
// links the walk follows.
//
// Joins are read from left to right: "p LEFT JOIN q ON ..., s" is
// (p LEFT JOIN q) CROSS JOIN s. The links form a tree and the walk finds the
// joined rows of a link's target and everything its links reach together;
// when an outer link finds none, that whole part (its missing side) stands
// on the empty row. So:
//   1. A table that a comma adds after an outer join (a cartesian link)
//      never hangs inside that join's missing side: its link leads from the
//      outer link's driving table, behind the outer link, so every row of
//      it pairs with the empty row as well.
//   2. A join written after an outer join and linked to its missing side
//      stays there: a missing row matches nothing, so a LEFT OUTER JOIN
//      from it finds no partner and an INNER JOIN from it drops the row
//      (TKXDBJoin::Refresh).
//   3. A link inside a missing side (an INNER JOIN inside the left side of
//      a RIGHT OUTER JOIN turned round) keeps its one-table conditions in
//      the link, where they are tested inside that join; only a join that
//      is not inside a missing side hands them to the WHERE clause.
//   4. A condition is tested where every table it reads stands on its row:
//      a part of a link condition or of a table's own condition that reads
//      a table the walk reaches only after the condition's table, or a
//      table other than the link's two, is tested on the joined row of
//      that table (JoinedCondition). A link that reads what a later link of
//      the same table reaches goes behind it.
//   5. What the links cannot nest as written is refused ("JOIN clause
//      expression for table ... is invalid"): a RIGHT OUTER JOIN whose
//      table does not reach everything written before it through one outer
//      link, a second RIGHT OUTER JOIN, a LEFT OUTER JOIN whose table
//      reaches a table written before it.
#include <algorithm>
#include <functional>
#include <vector>

#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"

namespace kxdb {

namespace ec = exprcode;

namespace {

// Whether table a stands after table b in the statement's FROM list.
bool WrittenAfter(const TKXDBSourceTable* a, const TKXDBSourceTable* b) {
    return a->Position > b->Position;
}

// The later of a link's two tables: where the join was written.
const TKXDBSourceTable* WrittenAt(const TKXDBJoin* link) {
    return WrittenAfter(link->DrivingTable, link->TargetTable) ? link->DrivingTable : link->TargetTable;
}

// The link that leads to the table; none for the root. A link with a
// condition comes first: until the tree is checked, a cartesian link made
// for the FROM list may still lead to a table that a JOIN clause links.
TKXDBJoin* LinkTo(const TKXDBObjectList<TKXDBSourceTable>& tables, const TKXDBSourceTable* table) {
    TKXDBJoin* cartesian = nullptr;
    for (TKXDBSourceTable* t : tables)
        for (TKXDBJoin* link : t->Joins) {
            if (link->TargetTable != table) continue;
            if (link->JoinKind != KXDB_LINK_NONE) return link;
            if (cartesian == nullptr) cartesian = link;
        }
    return cartesian;
}

bool IsAnd(const TKXDBExprToken* t) {
    return t && t->Kind == KXDB_EXPR_BINARY && t->Code == ec::And;
}

// The operands of the ANDs at the top of a tree; the AND nodes are freed.
void TakeConjuncts(TKXDBExprToken* t, std::vector<TKXDBExprToken*>& out) {
    if (t == nullptr) return;
    if (!IsAnd(t)) {
        t->Parent = nullptr;
        out.push_back(t);
        return;
    }
    TKXDBExprToken* left = t->Left;
    TKXDBExprToken* right = t->Right;
    t->Left = nullptr;
    t->Right = nullptr;
    t->Args.clear();
    ExprFreeTree(t);
    TakeConjuncts(left, out);
    TakeConjuncts(right, out);
}

// Whether a column of a table other than the two given occurs in the tree.
bool ReadsThirdTable(const TKXDBExprToken* t, const TKXDBSourceTable* a, const TKXDBSourceTable* b) {
    if (t == nullptr) return false;
    if (t->Kind == KXDB_EXPR_COLUMN && t->SourceTable != nullptr && t->SourceTable != a && t->SourceTable != b)
        return true;
    if (ReadsThirdTable(t->Left, a, b) || ReadsThirdTable(t->Right, a, b)) return true;
    for (const TKXDBExprToken* x : t->Args)
        if (ReadsThirdTable(x, a, b)) return true;
    return false;
}

// Whether a column of a table that ranks after `rank` occurs in the tree.
bool ReadsLaterTable(const TKXDBExprToken* t, const std::vector<const TKXDBSourceTable*>& order, std::size_t rank) {
    if (t == nullptr) return false;
    if (t->Kind == KXDB_EXPR_COLUMN && t->SourceTable != nullptr) {
        const auto at = std::find(order.begin(), order.end(), t->SourceTable);
        if (at != order.end() && static_cast<std::size_t>(at - order.begin()) > rank) return true;
    }
    if (ReadsLaterTable(t->Left, order, rank) || ReadsLaterTable(t->Right, order, rank)) return true;
    for (const TKXDBExprToken* a : t->Args)
        if (ReadsLaterTable(a, order, rank)) return true;
    return false;
}

// The tables a table's links reach, the table itself included.
void ReachedFrom(const TKXDBSourceTable* t, std::vector<const TKXDBSourceTable*>& out) {
    out.push_back(t);
    for (const TKXDBJoin* link : t->Joins) ReachedFrom(link->TargetTable, out);
}

bool ReadsOneOf(const TKXDBExprToken* t, const std::vector<const TKXDBSourceTable*>& tables) {
    if (t == nullptr) return false;
    if (t->Kind == KXDB_EXPR_COLUMN && std::find(tables.begin(), tables.end(), t->SourceTable) != tables.end())
        return true;
    if (ReadsOneOf(t->Left, tables) || ReadsOneOf(t->Right, tables)) return true;
    for (const TKXDBExprToken* a : t->Args)
        if (ReadsOneOf(a, tables)) return true;
    return false;
}

// Whether a link's condition, or a condition of what it reaches, reads one
// of the tables.
bool LinkReads(const TKXDBJoin* link, const std::vector<const TKXDBSourceTable*>& tables) {
    if (ReadsOneOf(link->Condition, tables)) return true;
    std::vector<const TKXDBSourceTable*> own;
    ReachedFrom(link->TargetTable, own);
    for (const TKXDBSourceTable* t : own) {
        if (ReadsOneOf(t->OwnCondition, tables) || ReadsOneOf(t->JoinedCondition, tables)) return true;
        for (const TKXDBJoin* l : t->Joins)
            if (ReadsOneOf(l->Condition, tables)) return true;
    }
    return false;
}

}  // namespace

void TKXDBQueryManager::OrderLinksByWhatTheyRead() {
    // A link that reads what a later link of the same table reaches goes
    // behind it: the walk stands the earlier links on their rows first.
    bool moved = false;
    for (TKXDBSourceTable* t : SourceTables) {
        const int n = t->Joins.Count();
        for (int guard = 0; guard < n * n; ++guard) {
            bool swapped = false;
            for (int i = 0; i + 1 < n && !swapped; ++i)
                for (int j = i + 1; j < n && !swapped; ++j) {
                    std::vector<const TKXDBSourceTable*> later;
                    ReachedFrom(t->Joins[j]->TargetTable, later);
                    std::vector<const TKXDBSourceTable*> earlier;
                    ReachedFrom(t->Joins[i]->TargetTable, earlier);
                    if (LinkReads(t->Joins[i], later) && !LinkReads(t->Joins[j], earlier)) {
                        t->Joins.Insert(i, t->Joins.Extract(j));
                        swapped = true;
                    }
                }
            if (!swapped) break;
            moved = true;
        }
    }
    if (moved) NumberTablesInWalkOrder();
}

bool TKXDBQueryManager::InMissingSide(const TKXDBSourceTable* table) const {
    const TKXDBSourceTable* cur = table;
    for (int guard = 0; cur != nullptr && guard <= SourceTables.Count(); ++guard) {
        const TKXDBJoin* link = LinkTo(SourceTables, cur);
        if (link == nullptr) return false;
        if (link->JoinKind == KXDB_LINK_OUTER) return true;
        cur = link->DrivingTable;
    }
    return false;
}

bool TKXDBQueryManager::InsideMissingSide(const TKXDBJoin& link) const {
    return InMissingSide(link.DrivingTable);
}

void TKXDBQueryManager::NumberTablesInWalkOrder() {
    TKXDBSourceTable* root = FirstSourceTable();
    if (root == nullptr) return;
    std::vector<TKXDBSourceTable*> order;
    std::function<void(TKXDBSourceTable*)> visit = [&](TKXDBSourceTable* t) {
        if (std::find(order.begin(), order.end(), t) != order.end())
            RaiseExecError("Internal error: join optimization error");
        order.push_back(t);
        for (TKXDBJoin* link : t->Joins) visit(link->TargetTable);
    };
    visit(root);
    if (static_cast<int>(order.size()) != SourceTables.Count())
        RaiseExecError("Internal error: join optimization error");
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        SourceTables.SetItem(i, order[static_cast<std::size_t>(i)]);
        order[static_cast<std::size_t>(i)]->JoinOrder = static_cast<std::uint16_t>(i + 1);
    }
}

void TKXDBQueryManager::NestJoinsAsWritten() {
    bool movedAny = false;
    // Each move takes a link one outer join further out; a link passes
    // every table at most once.
    const int limit = SourceTables.Count() * SourceTables.Count() + 1;
    for (int round = 0; round < limit; ++round) {
        bool moved = false;
        for (TKXDBSourceTable* driving : SourceTables) {
            for (int i = 0; i < driving->Joins.Count() && !moved; ++i) {
                const TKXDBJoin* outer = driving->Joins[i];
                if (outer->JoinKind != KXDB_LINK_OUTER) continue;
                const TKXDBSourceTable* written = WrittenAt(outer);
                if (written->Position <= 0) continue;
                std::vector<TKXDBSourceTable*> open{outer->TargetTable};
                while (!open.empty() && !moved) {
                    TKXDBSourceTable* x = open.back();
                    open.pop_back();
                    for (int j = 0; j < x->Joins.Count(); ++j) {
                        TKXDBJoin* link = x->Joins[j];
                        if (link->JoinKind != KXDB_LINK_NONE || !WrittenAfter(WrittenAt(link), written)) {
                            open.push_back(link->TargetTable);
                            continue;
                        }
                        // A comma table after the outer join: the link leaves
                        // its missing side for the outer link's driving
                        // table, behind the outer link and the links written
                        // before it.
                        TKXDBJoin* taken = x->Joins.Extract(j);
                        taken->DrivingTable = driving;
                        int at = i + 1;
                        while (at < driving->Joins.Count() &&
                               !WrittenAfter(WrittenAt(driving->Joins[at]), WrittenAt(taken)))
                            ++at;
                        driving->Joins.Insert(at, taken);
                        moved = true;
                        break;
                    }
                }
            }
            if (moved) break;
        }
        if (!moved) break;
        movedAny = true;
    }
    if (movedAny) NumberTablesInWalkOrder();
    OrderLinksByWhatTheyRead();
    CheckOuterJoinsNestAsWritten();
}

void TKXDBQueryManager::CheckOuterJoinsNestAsWritten() const {
    // The tables the walk reaches from a table through its links.
    auto reached = [](const TKXDBSourceTable* from) {
        std::vector<const TKXDBSourceTable*> out;
        std::vector<const TKXDBSourceTable*> open{from};
        while (!open.empty()) {
            const TKXDBSourceTable* t = open.back();
            open.pop_back();
            if (std::find(out.begin(), out.end(), t) != out.end()) continue;
            out.push_back(t);
            for (const TKXDBJoin* link : t->Joins) open.push_back(link->TargetTable);
        }
        return out;
    };
    for (const TKXDBJoinExpression* clause : JoinExpressions) {
        const TKXDBSourceTable* x = clause->SourceTable;
        if (x == nullptr || (clause->JoinKind != KXDB_JOIN_RIGHT && clause->JoinKind != KXDB_LINK_OUTER)) continue;
        bool nested = false;
        // A RIGHT OUTER JOIN after another one: the first one's turned link
        // lies inside the second one's missing side, which the walk does
        // not answer as written in every case.
        bool afterRight = false;
        for (const TKXDBJoinExpression* other : JoinExpressions)
            if (other != clause && other->JoinKind == KXDB_JOIN_RIGHT && other->SourceTable != nullptr &&
                other->SourceTable->Position < x->Position)
                afterRight = true;
        if (clause->JoinKind == KXDB_JOIN_RIGHT && !afterRight) {
            // Everything written before the RIGHT OUTER JOIN is its missing
            // side: one outer link of its table reaches all of it.
            for (const TKXDBJoin* link : x->Joins) {
                if (link->JoinKind != KXDB_LINK_OUTER) continue;
                const std::vector<const TKXDBSourceTable*> side = reached(link->TargetTable);
                bool all = true;
                for (const TKXDBSourceTable* t : SourceTables)
                    if (t->Position < x->Position && std::find(side.begin(), side.end(), t) == side.end()) all = false;
                nested = nested || all;
            }
        } else if (clause->JoinKind == KXDB_LINK_OUTER) {
            // A LEFT OUTER JOIN's missing side holds its table and what was
            // joined to it later, nothing written before it.
            const TKXDBJoin* into = LinkTo(SourceTables, x);
            nested = into != nullptr && into->JoinKind == KXDB_LINK_OUTER;
            for (const TKXDBSourceTable* t : reached(x))
                if (t->Position < x->Position) nested = false;
        }
        // A chain the links cannot nest so (a RIGHT OUTER JOIN whose
        // condition names a table inside an earlier outer join's missing
        // side, a second RIGHT OUTER JOIN): refused rather than answered
        // with other rows.
        if (!nested)
            StatementManager->Verifier.RaiseErrorAt(x->Line, x->Column,
                                                    "JOIN clause expression for table " + x->CorrelationName +
                                                        " is invalid");
    }
}

void TKXDBQueryManager::TestConditionsOnJoinedRows() {
    // The walk order: each table after the table whose link leads to it,
    // the links of a table in order.
    std::vector<const TKXDBSourceTable*> order;
    std::function<void(const TKXDBSourceTable*)> visit = [&](const TKXDBSourceTable* t) {
        if (std::find(order.begin(), order.end(), t) != order.end()) return;
        order.push_back(t);
        for (const TKXDBJoin* link : t->Joins) visit(link->TargetTable);
    };
    if (FirstSourceTable() != nullptr) visit(FirstSourceTable());
    // Moves the parts of the condition that read a later table than the
    // table (of the given rank) to its JoinedCondition; of a link's
    // condition also the parts that read a table other than its two (the
    // link's filter takes the outer values of its driving table's rows).
    auto place = [&](TKXDBSourceTable* table, TKXDBExprToken*& condition, std::size_t rank, const TKXDBJoin* link) {
        const auto moves = [&](const TKXDBExprToken* t) {
            return ReadsLaterTable(t, order, rank) ||
                   (link != nullptr && ReadsThirdTable(t, link->DrivingTable, link->TargetTable));
        };
        if (condition == nullptr || !moves(condition)) return;
        std::vector<TKXDBExprToken*> parts;
        TakeConjuncts(condition, parts);
        condition = nullptr;
        for (TKXDBExprToken* part : parts) {
            if (moves(part)) {
                table->AddJoinedCondition(part);
            } else {
                ExprAndCombine(condition, part);
                condition->Parent = nullptr;
            }
        }
    };
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        auto* table = const_cast<TKXDBSourceTable*>(order[rank]);
        place(table, table->OwnCondition, rank, nullptr);
        if (TKXDBJoin* link = LinkTo(SourceTables, table)) place(table, link->Condition, rank, link);
    }
}

}  // namespace kxdb

// The execution plan: a human-readable account of how a statement ran,
// written into the statement's plan list only while the plan is wanted.
// Every entry is wrapped at 80 columns (CR LF between the parts), breaking
// after blanks, commas and hyphens or at the line breaks the text holds.
#include "engine/base/number_text.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/cursor.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"

namespace kxdb {

namespace {

constexpr std::size_t kPlanWidth = 80;

// Copies the text one character at a time, counting columns since the last line break. Once a line
// passes the width, CR LF goes in at the latest break position, so the break character stays at
// the end of the upper line. A run with no break character is never split and may exceed 80
// columns.
std::string WrapPlanText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t column = 0;
    std::size_t lastBreak = std::string::npos;  // position in out after a break character
    for (char c : text) {
        out += c;
        // Line breaks held in the text restart the count and drop the remembered position, which
        // belongs to a finished line.
        if (c == '\r' || c == '\n') {
            column = 0;
            lastBreak = std::string::npos;
            continue;
        }
        ++column;
        if (c == ' ' || c == ',' || c == '-') lastBreak = out.size();
        // When character 81 is itself a blank, comma or hyphen, lastBreak equals out.size() and
        // nothing follows to move down. The break then waits for the next character, so a line can
        // end with its break character in column 81.
        if (column > kPlanWidth && lastBreak != std::string::npos && lastBreak < out.size()) {
            out.insert(lastBreak, "\r\n");
            // The new line already holds what followed the break. With the break after character
            // 75 and the overflow at 81, out grows to 83 and column becomes 83 - 77 = 6. That
            // carried piece contains no break character, hence the reset below.
            column = out.size() - (lastBreak + 2);
            lastBreak = std::string::npos;
        }
    }
    return out;
}

// Text made up only of blanks, tabs and line breaks comes back empty; leading blanks are kept.
std::string RightTrimmed(const std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r' || s[end - 1] == '\n')) --end;
    return s.substr(0, end);
}

}  // namespace

bool TKXDBQueryManager::PlanWanted() const {
    return StatementManager != nullptr && StatementManager->GeneratePlan;
}

// Adds one entry to the list, which may span several lines after wrapping. Empty text gives a
// blank entry. The method can be const because the list belongs to the statement manager, not to
// this object.
void TKXDBQueryManager::AddPlanLine(const std::string& text) const {
    if (!PlanWanted()) return;
    StatementManager->Plan.push_back(text.empty() ? std::string() : WrapPlanText(text));
}

void TKXDBQueryManager::WritePlanHeader() const {
    if (!PlanWanted()) return;
    // Parent is tested before the role, so the outermost query gets the statement banner whatever
    // its QueryRole. A nested query with the statement role is titled by its set operation.
    if (Parent == nullptr) {
        AddPlanLine(std::string(kPlanWidth, '='));
        AddPlanLine("SQL statement (Executed with 4.48 Build 4)");
        AddPlanLine(std::string(kPlanWidth, '='));
    } else if (QueryRole != KXDB_ROLE_STATEMENT) {
        AddPlanLine(std::string(kPlanWidth, '-'));
        AddPlanLine("Sub-query");
        AddPlanLine(std::string(kPlanWidth, '-'));
    } else {
        AddPlanLine(std::string(kPlanWidth, '-'));
        AddPlanLine(SetOperationText(SetOperation) + " query");
        AddPlanLine(std::string(kPlanWidth, '-'));
    }
    AddPlanLine();
    AddPlanLine(RightTrimmed(StatementText));
    AddPlanLine();
}

void TKXDBQueryManager::WritePlanTables() const {
    if (!PlanWanted()) return;
    AddPlanLine("Tables Involved");
    AddPlanLine("---------------");
    AddPlanLine();
    for (const TKXDBSourceTable* t : SourceTables) {
        // A table without a cursor is listed with 0 rows and as shared.
        const std::int32_t rows = t->Cursor ? t->Cursor->GetRecordCount() : 0;
        AddPlanLine(t->TableName + " (" + t->CorrelationName + ") table opened " +
                    (t->Cursor && t->Cursor->Exclusive() ? "exclusive" : "shared") + ", has " + IntegerToText(rows) +
                    " rows");
    }
    AddPlanLine();
}

void TKXDBQueryManager::WritePlanFooter() const {
    if (!PlanWanted()) return;
    // Only the outermost query reports row count and time; nested ones just close with a rule.
    if (Parent == nullptr) {
        AddPlanLine(std::string(kPlanWidth, '='));
        AddPlanLine(">>>>> " + IntegerToText(RowsAffected) + " rows affected in " + FloatToText(ExecutionTime) +
                    " seconds");
        AddPlanLine(std::string(kPlanWidth, '='));
    } else {
        AddPlanLine(std::string(kPlanWidth, '-'));
        AddPlanLine();
    }
}

// Returns the description unwrapped and without testing PlanWanted. It is empty when there is no
// first source table.
std::string TKXDBQueryManager::JoinDescription() const {
    const TKXDBSourceTable* driver = FirstSourceTable();
    if (driver == nullptr) return {};
    std::string text = "The driver table is the " + driver->TableName + " table (" + driver->CorrelationName + ")";
    for (const TKXDBSourceTable* t : SourceTables) {
        for (const TKXDBJoin* link : t->Joins) {
            text += "\r\n\r\n";
            const std::string head = "The " + t->TableName + " table (" + t->CorrelationName + ") is joined to the " +
                                     link->TargetTable->TableName + " table (" + link->TargetTable->CorrelationName +
                                     ") with ";
            // The target table's own condition is appended with AND to the link's condition, or
            // stands alone when the link has none. For KXDB_LINK_NONE neither is printed.
            const TKXDBExprToken* own = link->TargetTable->OwnCondition;
            if (link->JoinKind == KXDB_LINK_NONE) {
                text += head + "a " + JoinTypeText(0);
            } else if (link->Condition) {
                text += head + "the " + JoinTypeText(link->JoinKind) + " expression:\r\n\r\n" +
                        ExprToText(link->Condition);
                if (own) text += " AND " + ExprToText(own);
            } else if (own) {
                text += head + "the " + JoinTypeText(link->JoinKind) + " expression:\r\n\r\n" + ExprToText(own);
            }
        }
    }
    return text;
}

// Index 0 is the primary index; any other number is looked up in the driver table's cursor.
// Without a driver or cursor the result is empty, which AddPlanLine would record as a blank entry.
std::string TKXDBQueryManager::OrderByIndexLine() const {
    const TKXDBSourceTable* driver = FirstSourceTable();
    if (driver == nullptr || driver->Cursor == nullptr) return {};
    if (OrderByIndex == 0) return "Result set will be ordered by the primary index for the table " + driver->TableName;
    return "Result set will be ordered by the secondary index " + driver->Cursor->GetIndexDesc(OrderByIndex).Name +
           " for the table " + driver->TableName;
}

void TKXDBQueryManager::WriteSubQueryPlan(const TKXDBExprToken& holder) const {
    // The section is written once per query manager, not once per holder. The flag is set only
    // after PlanWanted succeeds, so calls made while no plan is wanted do not use it up.
    if (SubQueryPlanWritten || !PlanWanted()) return;
    SubQueryPlanWritten = true;
    const TKXDBQueryManager* sub = holder.QueryManager;
    // The enclosing expression is shown if there is one, so the reader sees the whole condition
    // rather than the sub-query alone.
    const TKXDBExprToken* predicate = holder.Parent;
    AddPlanLine("Sub-Query Execution");
    AddPlanLine("-------------------");
    AddPlanLine();
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(predicate ? ExprToText(predicate) : ExprToText(&holder));
    AddPlanLine();
    // Each candidate's value is sought in the sub-query's result through
    // its index on the single column: about one index page per lookup.
    const std::int64_t cost =
        sub && sub->ResultCursor ? static_cast<std::int64_t>(sub->ResultCursor->GetIndexPageSize()) : 0;
    AddPlanLine("is OPTIMIZED and is estimated to cost " + LargeIntToText(cost) + " bytes per candidate row");
    AddPlanLine();
}

void TKXDBQueryManager::WritePlanScan() const {
    // The flag and the pointer are both required, since the expression is converted to text below.
    if (!PlanWanted() || !joinPlan_.HasScanCondition || joinPlan_.ScanCondition == nullptr) return;
    AddPlanLine("Scan Expression Execution");
    AddPlanLine("-------------------------");
    AddPlanLine();
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExprToText(joinPlan_.ScanCondition));
    AddPlanLine();
    // This sentence wraps: "as " ends at column 79, the "h" of the next word is character 81, and
    // "the result set is generated" moves to a second line.
    AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is "
                "generated");
    AddPlanLine();
}

void TKXDBQueryManager::WritePlanJoins() const {
    // Joins in statements other than SELECT get no section here.
    if (!PlanWanted() || !HasJoins || StatementKind != sqlkind::Select) return;
    AddPlanLine("Join Execution");
    AddPlanLine("--------------");
    AddPlanLine();
    if (JoinOptimizeCosts) {
        AddPlanLine("Costs ARE being taken into account when executing this join");
        AddPlanLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                    "stop considering costs when optimizing this join");
    } else {
        AddPlanLine("Costs ARE NOT being taken into account when executing this join");
        AddPlanLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                    "consider costs when optimizing this join");
    }
    AddPlanLine();
}

}  // namespace kxdb

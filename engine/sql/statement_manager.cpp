/*
 * Drives one SQL statement from its text to its result. Parse points the parser at a tree of query
 * managers, which reads the text and calls back through the hooks to register parameters and
 * create sub-queries; Prepare then binds that tree, and Execute fills the parameter tokens and
 * runs it. Definitions and queries take separate paths through the tree in both later steps.
 * Params holds bare pointers into the tree, so the two have to be renewed together. Execute
 * refuses to run until a Prepare has succeeded.
 */
#include "engine/sql/statement_manager.h"

#include "engine/base/errors.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"

#include <cstring>
#include <string>
#include <utility>

namespace kxdb {

// A null database is accepted: the name then stays empty and the statement does not count as one
// of the in-memory database.
TKXDBStatementManager::TKXDBStatementManager(TKXDBDatabaseManager* database)
    : Database(database), Parser(this), Verifier(true), QueryManager(std::make_unique<TKXDBQueryManager>(this)) {
    if (database) {
        databaseName_ = database->GetDatabaseName();
        memory_ = database->IsMemoryDatabase();
    }
    ShareDatabaseName();
}

TKXDBStatementManager::TKXDBStatementManager(const std::string& databaseName)
    : Parser(this), Verifier(true), QueryManager(std::make_unique<TKXDBQueryManager>(this)) {
    memory_ = IsMemoryDatabaseName(databaseName);
    // Any spelling accepted as the in-memory database is replaced by the one name "Memory"; a
    // directory loses its trailing backslashes, so messages show one form.
    databaseName_ = memory_ ? std::string("Memory") : RemoveTrailingBackslashes(databaseName);
    ShareDatabaseName();
}

// Called from the constructor bodies because databaseName_ is declared after Parser and Verifier
// and does not exist yet while those are built. The stored address stays good because the class
// cannot be copied.
void TKXDBStatementManager::ShareDatabaseName() {
    // The parser's and the checker's errors name the statement's database:
    // they read the one name kept here instead of copies of it.
    Parser.OwnerDatabaseName = &databaseName_;
    Verifier.OwnerDatabaseName = &databaseName_;
}

TKXDBStatementManager::~TKXDBStatementManager() {
    // The tree first: its tokens are what Params points at.
    QueryManager.reset();
    Params.clear();
}

std::string TKXDBStatementManager::GetDatabaseName() const {
    return databaseName_;
}

bool TKXDBStatementManager::IsMemoryDatabase() const {
    return memory_;
}

// Also hands the limit to the present tree, so a change made after parsing still reaches it.
void TKXDBStatementManager::SetMaxRowCount(std::int32_t n) {
    if (n == MaxRowCount) return;
    MaxRowCount = n;
    QueryManager->MaxRowCount = n;
}

void TKXDBStatementManager::Parse(const std::string& text, std::int32_t firstLine, std::int32_t firstColumn) {
    Parser.ErrorCode = KXDB_SQLPARSE;
    Parser.TableName.clear();
    Parser.Context = KXDB_SQL_CONTEXT;
    Parser.SetSource(text, firstLine, firstColumn);
    Parser.NextToken();

    Verifier.ErrorCode = KXDB_SQLPARSE;
    Verifier.TableName.clear();
    Verifier.Context = KXDB_SQL_CONTEXT;

    // Emptied before the old tree is replaced, since its entries point at tokens that die with
    // that tree.
    Params.clear();
    ParamCount = 0;
    // A second text gets a tree of its own.
    if (parsed_) QueryManager = std::make_unique<TKXDBQueryManager>(this);
    // Set before the parsing starts, so that after a parse error the next call also gets a fresh
    // tree and not the half-filled one.
    parsed_ = true;
    // Has to follow the possible replacement above, or the parser would keep the address of the
    // deleted tree.
    Parser.QueryManager = QueryManager.get();

    QueryManager->ParseStatement(nullptr);

    StatementKind = QueryManager->StatementKind;
    // Only a SELECT takes over the caller's live request and row limit; other kinds get fixed
    // values, whatever was set.
    if (StatementKind == sqlkind::Select) {
        QueryManager->RequestLive = RequestLive;
        QueryManager->MaxRowCount = MaxRowCount;
    } else {
        QueryManager->RequestLive = true;
        QueryManager->MaxRowCount = -1;
    }
    SelectStar = QueryManager->SelectStar;
    ParamCount = static_cast<std::int32_t>(Params.size());
    TableName.clear();
    // Both range tests rely on the order of the sqlkind values; a new kind placed between the
    // bounds would be treated as one of the group.
    if (StatementKind >= sqlkind::Insert && StatementKind <= sqlkind::Delete) {
        if (TKXDBSourceTable* first = QueryManager->FirstSourceTable()) TableName = first->TableName;
    } else if (StatementKind >= sqlkind::CreateTable && StatementKind <= sqlkind::DropIndex) {
        TableName = QueryManager->TargetTableName;
    }
}

void TKXDBStatementManager::Prepare(const std::string& text, std::int32_t firstLine, std::int32_t firstColumn) {
    StatementText = text;
    // Cleared first and set again only at the successful ends, so an error on the way leaves the
    // statement refused by Execute.
    prepared_ = false;
    Parse(text, firstLine, firstColumn);
    if (TKXDBQueryManager::IsDefinitionKind(StatementKind)) {
        QueryManager->PrepareDefinition();
        ResultLive = false;
        ResultIsSourceCursor = false;
        prepared_ = true;
        return;
    }
    const bool dml = StatementKind >= sqlkind::Insert && StatementKind <= sqlkind::Delete;
    if (StatementKind != sqlkind::Select && !dml)
        RaiseExecError(TKXDBQueryManager::StatementKindName(StatementKind) + " statements cannot be run yet");
    // The callback is looked up at each call and not copied, so one set or exchanged after Prepare
    // still takes effect.
    QueryManager->OnQueryProgress = [this](int percent, bool& abort) {
        if (OnQueryProgress) OnQueryProgress(percent, abort);
    };
    if (dml)
        QueryManager->PrepareDML();
    else
        QueryManager->PrepareSelect();
    ResultLive = QueryManager->Live;
    ResultIsSourceCursor = QueryManager->ResultIsSourceCursor;
    SelectStar = QueryManager->SelectStar;
    ParamCount = static_cast<std::int32_t>(Params.size());
    prepared_ = true;
}

// Copies the caller's values into the parameter tokens, matched by position. Surplus values are
// ignored, and tokens beyond count keep what they held. Each value starts with a presence byte,
// where 0 means NULL, and its data follows from the next byte.
void TKXDBStatementManager::BindParams(std::int32_t count, const TKXDBFieldDescriptor* descriptors,
                                       const std::uint8_t* values) {
    for (std::int32_t i = 0; i < count && i < ParamCount; ++i) {
        TKXDBExprToken& t = *Params[static_cast<std::size_t>(i)];
        const TKXDBFieldDescriptor& d = descriptors[i];
        const std::uint8_t* at = values + d.Offset;
        t.DataType = d.FieldType;
        t.SubType = d.SubType;
        t.IsNull = at[0] == 0;
        if (d.FieldType != kxftBLOB) {
            t.SetDataSize(d.PhysicalSize);
            t.Scale = d.PhysicalScale;
            if (d.PhysicalSize) std::memcpy(t.Data.get(), at + 1, d.PhysicalSize);
            continue;
        }
        std::uint32_t length = 0;
        const std::uint8_t* bytes = nullptr;
        // A BLOB field holds a 4-byte length at offset 1 and the address of the bytes at offset 5.
        // Such offsets are not aligned, hence the copying.
        std::memcpy(&length, at + 1, 4);
        std::memcpy(&bytes, at + 5, sizeof bytes);
        const bool memo = d.SubType == kxstMemo;
        // A memo gets one byte more for its closing zero: 5 characters take 6 bytes. Other BLOBs
        // keep their exact length.
        t.SetDataSize(static_cast<std::int32_t>(memo ? length + 1 : length));
        t.Scale = 0;
        if (length && bytes) std::memcpy(t.Data.get(), bytes, length);
        if (memo) t.Data[length] = 0;
    }
}

bool TKXDBStatementManager::Execute(TKXDBCursor*& result, std::int32_t count, const TKXDBFieldDescriptor* descriptors,
                                    const std::uint8_t* values, bool planWanted, std::string& planText) {
    result = nullptr;
    GeneratePlan = planWanted;
    Plan.clear();
    planText.clear();
    if (!prepared_) RaiseExecError("The statement is not prepared");
    // With a count of 0 the tokens keep the values of an earlier run.
    if (count > 0) BindParams(count, descriptors, values);
    bool completed = true;
    if (TKXDBQueryManager::IsDefinitionKind(StatementKind))
        QueryManager->ExecuteDefinition();
    else
        completed = QueryManager->ExecuteStatement(result);
    ExecutionTime = QueryManager->ExecutionTime;
    RowsAffected = QueryManager->RowsAffected;
    // The call (with a copy of the statement's text) is made only for a
    // trigger that is there.
    if (Database && Database->SessionManager().EngineManager().OnSQLTrigger) {
        TKXDBSQLTriggerCall call;
        call.Session = &Database->SessionManager();
        call.Database = Database;
        call.StatementKind = StatementKind;
        call.ExecutionTime = ExecutionTime;
        call.RowsAffected = RowsAffected;
        // The call lends the statement's text for its length, whatever way
        // it ends.
        call.SQL = std::move(StatementText);
        // Declared after call, so it is destroyed first and moves the text back while call.SQL
        // still exists, also when the trigger raises an error.
        struct GiveBack {
            std::string& text;
            std::string& lent;
            ~GiveBack() { text = std::move(lent); }
        } giveBack{StatementText, call.SQL};
        Database->SessionManager().EngineManager().DoSQLTrigger(call);
    }
    if (planWanted) {
        // CR LF goes between entries only, so the text does not end with a line break.
        for (std::size_t i = 0; i < Plan.size(); ++i) {
            if (i) planText += "\r\n";
            planText += Plan[i];
        }
    }
    return completed;
}

void TKXDBStatementManager::RaiseExecError(const std::string& message) const {
    QueryManager->RaiseExecError(message);
}

// Compares addresses, not contents: two markers with equal values remain different parameters.
int TKXDBStatementManager::ParamIndex(const TKXDBExprToken* token) const {
    for (std::size_t i = 0; i < Params.size(); ++i)
        if (Params[i] == token) return static_cast<int>(i);
    return -1;
}

// The order of these calls fixes the parameter numbers that BindParams and ParamIndex use.
void TKXDBStatementManager::AddParameter(TKXDBExprToken* token) {
    Params.push_back(token);
}

// Ownership passes to the parent, or to the root query when no parent is given; the returned
// pointer is only borrowed and lasts as long as that tree.
TKXDBQueryManager* TKXDBStatementManager::CreateSubQuery(TKXDBQueryManager* parent) {
    auto subQuery = std::make_unique<TKXDBQueryManager>(this);
    subQuery->RequestLive = true;
    subQuery->QueryRole = KXDB_ROLE_IN_SUBQUERY;
    TKXDBQueryManager* raw = subQuery.get();
    (parent ? parent : QueryManager.get())->AddSubQuery(subQuery.release());
    return raw;
}

std::string TKXDBStatementManager::ParseSubQuery(TKXDBQueryManager* subQuery, TKXDBQueryManager* parent,
                                                 TKXDBExprParser& parser) {
    // The sub-query names its own keywords in its errors; the statement around
    // it gets its context back afterwards.
    struct ContextKeeper {
        TKXDBExprParser& parser;
        TKXDBExprVerifier& verifier;
        std::string parserContext;
        std::string verifierContext;
        ~ContextKeeper() {
            parser.Context = parserContext;
            verifier.Context = verifierContext;
        }
    } keeper{parser, Verifier, parser.Context, Verifier.Context};
    // Runs after keeper has saved both contexts, so they are restored on a normal return and on a
    // parse error alike.
    subQuery->ParseStatement(parent);
    return subQuery->StatementText;
}

}  // namespace kxdb

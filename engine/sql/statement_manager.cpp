#include "engine/sql/statement_manager.h"

#include "engine/base/errors.h"
#include "engine/base/text_utils.h"
#include "engine/storage/session/database_manager.h"

namespace kxdb {

TKXDBStatementManager::TKXDBStatementManager(TKXDBDatabaseManager* database)
    : Database(database), Parser(this), Verifier(true), QueryManager(std::make_unique<TKXDBQueryManager>(this)) {
    if (database) {
        databaseName_ = database->GetDatabaseName();
        memory_ = database->IsMemoryDatabase();
    }
}

TKXDBStatementManager::TKXDBStatementManager(const std::string& databaseName)
    : Parser(this), Verifier(true), QueryManager(std::make_unique<TKXDBQueryManager>(this)) {
    memory_ = IsMemoryDatabaseName(databaseName);
    databaseName_ = memory_ ? std::string("Memory") : RemoveTrailingBackslashes(databaseName);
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

void TKXDBStatementManager::SetMaxRowCount(std::int32_t n) {
    if (n == MaxRowCount) return;
    MaxRowCount = n;
    QueryManager->MaxRowCount = n;
}

void TKXDBStatementManager::Parse(const std::string& text, std::int32_t firstLine, std::int32_t firstColumn) {
    Parser.ErrorCode = KXDB_SQLPARSE;
    Parser.DatabaseName = GetDatabaseName();
    Parser.TableName.clear();
    Parser.Context = KXDB_SQL_CONTEXT;
    Parser.SetSource(text, firstLine, firstColumn);
    Parser.NextToken();

    Verifier.ErrorCode = KXDB_SQLPARSE;
    Verifier.DatabaseName = GetDatabaseName();
    Verifier.TableName.clear();
    Verifier.Context = KXDB_SQL_CONTEXT;

    Params.clear();
    ParamCount = 0;
    // A second text gets a tree of its own.
    if (parsed_) QueryManager = std::make_unique<TKXDBQueryManager>(this);
    parsed_ = true;
    Parser.QueryManager = QueryManager.get();

    QueryManager->ParseStatement(nullptr);

    StatementKind = QueryManager->StatementKind;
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
    if (StatementKind >= sqlkind::Insert && StatementKind <= sqlkind::Delete) {
        if (TKXDBSourceTable* first = QueryManager->FirstSourceTable()) TableName = first->TableName;
    } else if (StatementKind >= sqlkind::CreateTable && StatementKind <= sqlkind::DropIndex) {
        TableName = QueryManager->TargetTableName;
    }
}

void TKXDBStatementManager::RaiseExecError(const std::string& message) const {
    QueryManager->RaiseExecError(message);
}

int TKXDBStatementManager::ParamIndex(const TKXDBExprToken* token) const {
    for (std::size_t i = 0; i < Params.size(); ++i)
        if (Params[i] == token) return static_cast<int>(i);
    return -1;
}

void TKXDBStatementManager::AddParameter(TKXDBExprToken* token) {
    Params.push_back(token);
}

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
    subQuery->ParseStatement(parent);
    return subQuery->StatementText;
}

}  // namespace kxdb

#pragma once
// TKXDBStatementManager: the engine side of one SQL statement of a database.
// It owns the scanner and expression parser, the type checker and the root
// query manager of the statement tree, and collects the statement's "?"
// parameter markers in the order they appear.
//
// Parse reads one statement into the tree and leaves every table unopened;
// Prepare parses and binds it (opening its tables); Execute binds the
// parameter values, runs it, fires the engine's SQL trigger and answers the
// result cursor of a SELECT.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"

namespace kxdb {

class TKXDBCursor;
class TKXDBDatabaseManager;
struct TKXDBFieldDescriptor;

class TKXDBStatementManager : public TKXDBExprStatementHooks {
public:
    // A statement of an open database.
    explicit TKXDBStatementManager(TKXDBDatabaseManager* database);
    // A statement parsed without an open database: plain table names lie in
    // the database named here ("Memory" for the in-memory database).
    explicit TKXDBStatementManager(const std::string& databaseName);
    ~TKXDBStatementManager() override;
    TKXDBStatementManager(const TKXDBStatementManager&) = delete;
    TKXDBStatementManager& operator=(const TKXDBStatementManager&) = delete;

    TKXDBDatabaseManager* Database = nullptr;
    TKXDBExprParser Parser;
    TKXDBExprVerifier Verifier;
    std::unique_ptr<TKXDBQueryManager> QueryManager;
    std::int32_t ParamCount = 0;
    // Parameter tokens in the order of their markers (owned by their trees).
    std::vector<TKXDBExprToken*> Params;
    std::uint8_t StatementKind = sqlkind::None;
    bool RequestLive = false;
    std::int32_t MaxRowCount = -1;
    bool SelectStar = false;
    // Table the statement works on, for messages.
    std::string TableName;
    // The execution plan: written only while GeneratePlan is set, one entry
    // per plan line (a long line holds its wrapped parts).
    bool GeneratePlan = false;
    std::vector<std::string> Plan;
    // Bytes a statement may hold in memory for sorting result rows and for
    // the hash tables of its joins; beyond that it sorts through temporary
    // files and joins the old way. 0: result rows go straight into the
    // result table's index, unsorted.
    std::size_t MemoryBudget = 64u * 1024u * 1024u;

    // Progress of SELECT, INSERT, UPDATE and DELETE: (percent, abort).
    std::function<void(int, bool&)> OnQueryProgress;
    // Progress of ALTER TABLE, OPTIMIZE, EXPORT, IMPORT and CREATE INDEX.
    std::function<void(int)> OnProgress;
    // Progress of VERIFY, REPAIR and UPGRADE: (status text, percent).
    std::function<void(const std::string&, int)> OnStatusProgress;
    // Data loss of ALTER TABLE and CREATE INDEX: (cause, context, continue,
    // stop asking).
    std::function<void(int, const std::string&, bool&, bool&)> OnDataLost;
    std::function<void(const std::string&)> OnLog;

    // Results of the last execution.
    double ExecutionTime = 0.0;  // seconds
    std::int32_t RowsAffected = 0;
    bool ResultLive = false;
    bool ResultIsSourceCursor = false;
    // The whole text of the prepared statement (for the SQL trigger).
    std::string StatementText;

    // Name of the database for messages: the directory without trailing
    // backslash, or "Memory".
    std::string GetDatabaseName() const;
    const std::string& DatabaseNameText() const { return databaseName_; }
    bool IsMemoryDatabase() const;

    void SetMaxRowCount(std::int32_t n);

    // Reads one statement of `text` (whose first character stands at the
    // given line and column of the caller's text) into the tree. Raises the
    // parse errors (11949). Parsing again starts a new tree.
    void Parse(const std::string& text, std::int32_t firstLine = 1, std::int32_t firstColumn = 1);

    // Parses and binds one statement: a SELECT opens its tables and lays out
    // its result; INSERT, UPDATE and DELETE open theirs (the target writable)
    // and bind their columns and values; a definition, maintenance or
    // transaction statement places its target table and builds its table
    // structure. Statements of other kinds are refused with an execution
    // error naming the kind.
    void Prepare(const std::string& text, std::int32_t firstLine = 1, std::int32_t firstColumn = 1);

    // Binds `count` parameter values (descriptors give type, subtype,
    // physical size and scale and the offset of the presence byte in
    // `values`; a BLOB value is its 32-bit length and the address of its
    // bytes), runs the prepared statement and answers the result cursor of a
    // SELECT (nil for every other kind). With `planWanted` the plan text is
    // returned in `planText` (lines joined by CR LF), else it is emptied.
    // False when the walk was cancelled through OnQueryProgress.
    bool Execute(TKXDBCursor*& result, std::int32_t count, const TKXDBFieldDescriptor* descriptors,
                 const std::uint8_t* values, bool planWanted, std::string& planText);

    // Raises 11950 "SQL execution error - <message>" naming the database.
    [[noreturn]] void RaiseExecError(const std::string& message) const;

    // Index (0-based) of a parameter token in Params; -1 when not found.
    int ParamIndex(const TKXDBExprToken* token) const;

    // ---- TKXDBExprStatementHooks -------------------------------------------------
    void AddParameter(TKXDBExprToken* token) override;
    TKXDBQueryManager* CreateSubQuery(TKXDBQueryManager* parent) override;
    std::string ParseSubQuery(TKXDBQueryManager* subQuery, TKXDBQueryManager* parent,
                              TKXDBExprParser& parser) override;

private:
    std::string databaseName_;
    bool memory_ = false;
    bool parsed_ = false;
    bool prepared_ = false;
    void ShareDatabaseName();
    void BindParams(std::int32_t count, const TKXDBFieldDescriptor* descriptors, const std::uint8_t* values);
};

}  // namespace kxdb

#pragma once
// Parsing helpers of the SQL tests: a statement's tree as text, and the parse
// error a statement raises.
#include <ostream>
#include <string>

#include "engine/base/errors.h"
#include "engine/sql/statement_manager.h"

namespace kxtest {

// The database plain table names of the test statements lie in.
inline constexpr const char* kSqlTestDatabase = "\\daten\\schule";

inline std::string SqlDump(const std::string& sql) {
    kxdb::TKXDBStatementManager statement(kSqlTestDatabase);
    statement.Parse(sql);
    return statement.QueryManager->Dump();
}

// "<code> <message> @<line>:<column>" of the error the statement raises, or
// "no error".
inline std::string SqlError(const std::string& sql) {
    kxdb::TKXDBStatementManager statement(kSqlTestDatabase);
    try {
        statement.Parse(sql);
    } catch (const kxdb::EKXDBEngineError& e) {
        return std::to_string(e.ErrorCode()) + " " + e.Message() + " @" + std::to_string(e.Line()) + ":" +
               std::to_string(e.Column());
    }
    return "no error";
}

// A statement and the tree it parses into, or the parse error it raises, for
// tables of cases.
struct SqlTreeCase {
    const char* sql;
    const char* dump;
};
inline void PrintTo(const SqlTreeCase& c, std::ostream* os) { *os << c.sql; }

struct SqlErrorCase {
    const char* sql;
    const char* error;
};
inline void PrintTo(const SqlErrorCase& c, std::ostream* os) { *os << c.sql; }

}  // namespace kxtest

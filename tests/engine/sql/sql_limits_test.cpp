// Statements past the parser's limits are refused with a message that names
// the limit passed, not as an invalid expression; statements just within
// them parse.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/sql_test_support.h"

using namespace kxtest;

namespace {
namespace sql_limits_test {

// For n = 2 this gives WHERE ((Nr = 1)), so n is the nesting depth.
std::string NestedParentheses(int n) {
    return "SELECT Nr FROM Schueler WHERE " + std::string(static_cast<std::size_t>(n), '(') + "Nr = 1" +
           std::string(static_cast<std::size_t>(n), ')');
}

// The list starts with 0 and the loop adds 1 to n - 1, so n = 3 gives IN (0, 1, 2), three values.
std::string LongInList(int n) {
    std::string sql = "SELECT Nr FROM Schueler WHERE Nr IN (0";
    for (int i = 1; i < n; ++i) sql += ", " + std::to_string(i);
    return sql + ")";
}

// A round opens one more IN; the comparison = 1 lands in the innermost query, and n parentheses
// close the rest.
std::string NestedSubQueries(int n) {
    std::string sql = "SELECT Nr FROM Schueler WHERE Nr";
    for (int i = 0; i < n; ++i) sql += " IN (SELECT Nr FROM Schueler WHERE Nr";
    sql += " = 1";
    return sql + std::string(static_cast<std::size_t>(n), ')');
}

TEST(SqlLimits, PastALimitTheMessageNamesIt) {
    const struct {
        // Owns its text, since the builders return temporaries that a plain pointer would outlive.
        std::string sql;
        const char* words;
    } cases[] = {
        {NestedParentheses(1000), "nested more than"},
        {LongInList(100000), "more than"},
        {NestedSubQueries(65), "Sub-queries nested more than"},
    };
    for (const auto& c : cases) {
        const std::string error = SqlError(c.sql);
        EXPECT_EQ(error.find("Invalid expression"), std::string::npos) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        // rfind from position 0 can match at the very start alone, so this demands the code as a
        // prefix.
        EXPECT_EQ(error.rfind("11949 ", 0), 0u) << error;
    }
}

TEST(SqlLimits, WithinTheLimitsTheStatementParses) {
    EXPECT_EQ(SqlError(NestedParentheses(150)), "no error");
    EXPECT_EQ(SqlError(LongInList(20000)), "no error");
    EXPECT_EQ(SqlError(NestedSubQueries(20)), "no error");
}

}  // namespace sql_limits_test
}  // namespace

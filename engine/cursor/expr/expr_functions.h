#pragma once
// Evaluation of function tokens (kind 8): built-in scalar functions, CAST,
// EXTRACT, the conditional functions, text-index functions, current date,
// time and GUID, custom functions and aggregates.
//
// ExprEvaluate (expr_eval.h) calls EvaluateFunction for every function token
// after setting its IsNull to false. Functions report failures of their own
// (a conversion that does not work, LOG of 0, a custom function that fails) as
// NULL results; a NULL result's buffer is zero-filled. A floating-point result
// that is not finite (SQRT of a negative number, POWER overflowing) and a
// string result beyond KXDB_MAX_EXPR_STRING_RESULT bytes raise KXDB_SQLEXEC.
#include <cstdint>
#include <string>

#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_token.h"

namespace kxdb {

// Largest string result (with its terminator) a function builds.
constexpr std::int64_t KXDB_MAX_EXPR_STRING_RESULT = 64 * 1024 * 1024;

// What TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT need of a table:
// the SQL source table of a column (its SourceTable) or the filtering cursor.
// The cursor and the SQL layer implement it.
class TKXDBExprTableAccess {
public:
    virtual ~TKXDBExprTableAccess() = default;
    // Whether the column's current value (Data, DataSize) holds the words, by
    // the text index of the column's table. False without such a table.
    virtual bool TextSearchValue(const TKXDBExprToken& column, const std::string& words) = 0;
    // How often the words occur in the column's current value; 0 without a table.
    virtual std::int32_t TextOccursValue(const TKXDBExprToken& column, const std::string& words) = 0;
    // The last auto-increment value of the table the function token names
    // (its SourceTable); 0 without one.
    virtual std::int32_t LastAutoInc(const TKXDBExprToken& function) = 0;
};

// Evaluates a function token for the context's row; the result is the token's
// own value.
void EvaluateFunction(TKXDBExprToken& node, TKXDBExprEvalContext& ctx);

// Stores the source's current value into the target in the target's declared
// type (CAST, IF, IFNULL, COALESCE, CASE); a value that does not convert makes
// the target NULL.
void ExprEvaluateCast(TKXDBExprToken& target, const TKXDBExprToken& source);

// EXTRACT: the part selected by the function token's code, from an evaluated
// Date, Time or Timestamp source. Integer.
void ExprEvaluateExtract(const TKXDBExprToken& source, TKXDBExprToken& function);

// Evaluates the arguments and calls the engine's custom-function hook. No
// result, or any failure of the hook, gives NULL.
void ExprEvaluateCustomFunction(TKXDBExprToken& function, TKXDBExprEvalContext& ctx);

// SUM 21, RUNSUM 22, COUNT 23, MIN 24, MAX 25, AVG 26, STDDEV 27, LIST 109,
// else 0; names compared ignoring case.
std::uint8_t AggregateCodeFromName(const std::string& name);

}  // namespace kxdb

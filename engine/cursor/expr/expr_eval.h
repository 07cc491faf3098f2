#pragma once
// Evaluation of expression trees for one row.
//
// Every token holds its own current value: ExprEvaluate overwrites the values
// bottom-up and leaves the result in the root token (Data, IsNull and, for
// untyped nodes, the type fields).
//
// Value rules of the expression language:
//   - a NULL value's buffer holds zeros (an empty string for String values);
//     the empty string is NULL;
//   - the logic is two-valued: comparisons and logical operators never give
//     NULL; NULL = NULL is TRUE; AND, OR and NOT read NULL as FALSE;
//   - arithmetic with a NULL operand gives NULL (zero-filled), except string
//     concatenation, where NULL counts as the empty string;
//   - integer arithmetic wraps around in its width; a division or MOD by zero
//     gives NULL; a floating-point result that is not finite raises
//     KXDB_SQLEXEC.
//
// Function tokens (kind 8) are handed to EvaluateFunction (expr_functions.h).
#include <cstdint>
#include <functional>

#include "engine/cursor/expr/expr_token.h"
#include "engine/base/locales.h"

namespace kxdb {

class TKXDBExprTableAccess;  // text index and auto-increment (expr_functions.h)

// Fills a column token's value, IsNull, type, size and scale for the row.
// `row` is the caller's opaque row reference, passed through unchanged.
using TKXDBExprColumnReader = std::function<void(const void* row, TKXDBExprToken& column)>;

// IN (SELECT ...): restricts the sub-query held by `holder` (its QueryManager)
// to the rows equal to `value` and tells whether at least one row is left.
using TKXDBExprSubQueryFilter =
    std::function<bool(TKXDBExprToken& holder, const TKXDBExprToken& value)>;

// Everything one evaluation needs besides the tree.
struct TKXDBExprEvalContext {
    const void* Row = nullptr;           // opaque, handed to ColumnReader
    TKXDBLocaleID LocaleID = 0;          // locale of the table or statement
    TKXDBExprColumnReader ColumnReader;  // empty: a column raises KXDB_SQLPARSE
    TKXDBExprSubQueryFilter SubQueryFilter;
    // TEXTSEARCH, TEXTOCCURS and LASTAUTOINC ask their table through it;
    // none: no table (FALSE, 0).
    TKXDBExprTableAccess* TableAccess = nullptr;
};

// Record access for column readers: the value bytes and the NULL flag of a
// field of the current row. The cursor and the SQL layer implement it; tests
// use fakes.
class TKXDBExprRecordReader {
public:
    virtual ~TKXDBExprRecordReader() = default;
    // Points `data` at the field's value (`size` bytes, in the engine's value
    // format for the field's type) and sets `isNull`. False when the row has
    // no such field.
    virtual bool ReadFieldValue(const void* row, std::int16_t fieldNo, const std::uint8_t*& data,
                                std::int32_t& size, bool& isNull) = 0;
};

// A column reader that copies the field named by the column token's FieldNo
// from `reader` into the token. The token keeps the type, size and scale the
// type checker gave it; a NULL field and an empty String give NULL with a
// zero-filled buffer. An unknown field raises KXDB_OUTOFRANGE.
TKXDBExprColumnReader MakeRecordColumnReader(TKXDBExprRecordReader& reader);

// Evaluates the tree rooted at `token` for ctx.Row.
void ExprEvaluate(TKXDBExprToken& token, TKXDBExprEvalContext& ctx);
// The same with the parts of the context given one by one.
void ExprEvaluate(TKXDBExprToken& token, const void* row, TKXDBLocaleID localeID,
                  const TKXDBExprColumnReader& reader);

// NOT, unary minus and unary plus applied to an evaluated operand.
void ExprEvaluateUnary(std::uint8_t code, const TKXDBExprToken& operand, TKXDBExprToken& result);

// A comparison, logical or arithmetic operator applied to two evaluated
// operands; writes the result's value and IsNull. The result token's DataType
// (and, for BCD, Scale) must be set: the value is written in that format.
void ExprEvaluateBinary(std::uint8_t code, const TKXDBExprToken& left, const TKXDBExprToken& right,
                        TKXDBExprToken& result, TKXDBLocaleID localeID);

// = and <> of compare-operator tokens (kind 3): case-insensitive when asked,
// and over the first min(length, compareLength) characters of each text when
// compareLength is not 0.
void ExprComparePrefix(std::uint8_t code, std::int32_t compareLength, bool caseInsensitive,
                       TKXDBLocaleID localeID, TKXDBExprToken& result,
                       const TKXDBExprToken& right, const TKXDBExprToken& left);

// Sets a token to NULL: IsNull and a zero-filled buffer over DataSize.
void ExprSetNull(TKXDBExprToken& token);

}  // namespace kxdb

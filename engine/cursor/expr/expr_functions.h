#pragma once
// Evaluation of function tokens (kind 8): built-in scalar functions, CAST,
// EXTRACT, the conditional functions, text-index functions, current date,
// time and GUID, custom functions and aggregates.
//
// Note for the owner of this file: ExprEvaluate (expr_eval.h) calls
// EvaluateFunction for every function token after setting its IsNull to
// false. Evaluate arguments with ExprEvaluate(*arg, ctx); the operators
// (=, >=, <=, +, MOD) are ExprEvaluateBinary of expr_eval.h.
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_token.h"

namespace kxdb {

// Evaluates a function token for the context's row; the result is the token's
// own value.
void EvaluateFunction(TKXDBExprToken& node, TKXDBExprEvalContext& ctx);

}  // namespace kxdb

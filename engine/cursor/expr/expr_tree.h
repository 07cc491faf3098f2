#pragma once
// Operations on whole expression trees: preparation of a working copy for
// per-row evaluation (constant folding, prefix and case-insensitive string
// compares), tree tests, edits, comparison, the flat saved form and the text
// form used by execution plans and messages.
//
// Copying and freeing trees (ExprCopyTree, ExprFreeTree) and the error
// position (ExprErrorPositionToken) live with the token in expr_token.h.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_token.h"

namespace kxdb {

// ---- preparation and folding ---------------------------------------------------

// Builds the working copy of `tree` that filters, Locate and the SQL layer
// evaluate per row. Constant parts are evaluated once (in place in `tree`,
// whose shape stays as it was) and become constants of the type they are
// compared with; string = and <> against a constant become compare tokens
// (prefix compare for a trailing "*", case-insensitive with the option);
// LIKE with a pattern that only ends in "%" becomes a prefix compare. The
// caller owns the result; none for a kind the preparation does not know.
TKXDBExprTreePtr ExprPrepareForEvaluation(TKXDBExprToken* tree, TKXDBLocaleID localeID, bool caseInsensitive,
                                          bool noPartialCompare, const TKXDBExprColumnReader& reader);

// Evaluates `subtree` for `row` and returns a new constant holding its value.
// A String value, or one whose type already is `paired`'s, keeps its type;
// any other value is converted to `paired`'s type and scale when that
// conversion keeps the value exactly. A value the paired type cannot hold
// exactly (outside its range, or with a fraction the type drops) keeps its own
// type and value, so a comparison with it keeps its meaning; Clamped is set
// when it lies outside the paired type's range.
TKXDBExprTreePtr ExprFoldToConstant(const TKXDBExprToken& paired, TKXDBExprToken& subtree, const void* row,
                                    TKXDBLocaleID localeID, const TKXDBExprColumnReader& reader);

// Whether `text` is a pattern that matches by prefix: not empty, and either
// all wildcards (when it starts with one and the escape is not the wildcard),
// or ending in an unescaped wildcard with every unescaped wildcard in the run
// that ends the text. escape '\0' means none.
bool IsPrefixPattern(const std::string& text, char wildcard, char escape);

// ---- tree tests ------------------------------------------------------------------

bool ExprContainsNot(const TKXDBExprToken* tree);
bool ExprReferencesColumn(const TKXDBExprToken* tree);
bool ExprHasColumnOutsideAggregate(const TKXDBExprToken* tree);
bool ExprContainsConstant(const TKXDBExprToken* tree);
bool ExprContainsTextSearch(const TKXDBExprToken* tree);
bool ExprContainsAggregate(const TKXDBExprToken* tree);
// The first column token in walk order (operands before arguments).
const TKXDBExprToken* ExprFindColumn(const TKXDBExprToken* tree);
TKXDBExprToken* ExprFindColumn(TKXDBExprToken* tree);

bool IsAggregateFunction(const TKXDBExprToken* token);
bool IsCaseFunction(const TKXDBExprToken* token);
bool IsCaseFunctionOfColumn(const TKXDBExprToken* token);
bool IsTextSearchFunction(const TKXDBExprToken* token);

// ---- tree edits --------------------------------------------------------------------

// Stores `condition` in an empty variable, otherwise makes an AND token with
// the old tree on the left and the condition on the right the new root.
void ExprAndCombine(TKXDBExprToken*& tree, TKXDBExprToken* condition);
// > <-> <, >= <-> <=; = and <> and every other code stay.
void ExprMirrorComparison(TKXDBExprToken& token);
void ExprSwapOperands(TKXDBExprToken& token);
void ExprSwapComparison(TKXDBExprToken& token);
// a and b exchange their places in their parents' links, and their Parent
// fields.
void ExprExchangeSubtrees(TKXDBExprToken& a, TKXDBExprToken& b);

// ---- comparison -----------------------------------------------------------------------

// Same shape and, node by node, the same attributes (SameAttributes).
bool ExprTreesEqual(const TKXDBExprToken* a, const TKXDBExprToken* b);

// ---- saved form ------------------------------------------------------------------------

// Writes the tree as node records in pre-order into `buffer` (replaced);
// returns its size, 0 (and an empty buffer) for an empty tree.
std::int32_t ExprSaveToBuffer(TKXDBExprToken* tree, std::vector<std::uint8_t>& buffer);
// Reads a tree saved by ExprSaveToBuffer; returns the bytes read (0 and no
// tree for an empty buffer). A damaged buffer raises KXDB_FILECORRUPT and
// leaves `tree` empty.
std::int32_t ExprLoadFromBuffer(const std::vector<std::uint8_t>& buffer, TKXDBExprTreePtr& tree);

// Kind codes of remote peers of engine version 4.05 and older.
void ExprToOldKindCodes(TKXDBExprToken* tree);
void ExprFromOldKindCodes(TKXDBExprToken* tree);

// ---- text -------------------------------------------------------------------------------

// The tree as text (grouping is not shown); empty for an empty tree.
std::string ExprToText(const TKXDBExprToken* tree);

}  // namespace kxdb

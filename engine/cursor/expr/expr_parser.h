#pragma once
// TKXDBExprParser: the recursive-descent parser of the expression language
// (filters, Locate, defaults and constraints, and every expression of an SQL
// statement). It builds trees of TKXDBExprToken; result types are only
// provisional here, the verifier (expr_verifier.h) settles them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/expr/expr_scanner.h"
#include "engine/cursor/expr/expr_token.h"
#include "engine/storage/core/hooks.h"

namespace kxdb {

// Permission flags: what an expression may contain. Passed down through every
// parse operation.
constexpr std::uint8_t KXDB_PARSE_AGGREGATES = 1;  // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST
constexpr std::uint8_t KXDB_PARSE_STAR = 2;        // * or table.* as the whole operand
constexpr std::uint8_t KXDB_PARSE_PREDICATES = 4;  // LIKE, BETWEEN, IN, IS NULL and NOT forms
constexpr std::uint8_t KXDB_PARSE_PARAMS = 8;      // ? parameters
constexpr std::uint8_t KXDB_PARSE_SUBQUERIES = 16; // IN (SELECT ...)
constexpr std::uint8_t KXDB_PARSE_QUALIFIED = 32;  // table.column and table.*
// Flags of filter expressions.
constexpr std::uint8_t KXDB_PARSE_FILTER = KXDB_PARSE_PREDICATES;

// Deepest nesting of parentheses, function arguments and CASE branches a
// parse accepts; deeper texts are refused as invalid expressions instead of
// exhausting the stack.
constexpr int KXDB_MAX_EXPR_NESTING = 200;
// Most links of operator chains (a + b + c ..., x OR y OR ...) that can be
// open at once: each link puts the operands before it a level deeper into
// the tree, and every walk over the tree recurses along that edge. Long
// enough for filters built from lists of thousands of values, short enough
// to stay far from the stack's end.
constexpr int KXDB_MAX_EXPR_CHAIN_DEPTH = 4000;
// Whatever its shape (chains stacked in the leftmost operand, parentheses,
// function arguments, copied CASE operands), a parsed tree is at most this
// high and has at most this many tokens; larger texts are refused as invalid
// expressions before anything walks the tree. The height leaves room for the
// longest chain inside the deepest nesting.
constexpr int KXDB_MAX_EXPR_DEPTH = KXDB_MAX_EXPR_CHAIN_DEPTH + 4 * KXDB_MAX_EXPR_NESTING;
constexpr int KXDB_MAX_EXPR_NODES = 100000;

class TKXDBExprParser;

// What the parser needs of the SQL statement it parses for. Filters have none.
class TKXDBExprStatementHooks {
public:
    virtual ~TKXDBExprStatementHooks() = default;
    // Appends a "?" parameter token to the statement's parameter list (in
    // source order). The token stays owned by its tree.
    virtual void AddParameter(TKXDBExprToken* token) = 0;
    // Creates the query manager of an IN (SELECT ...) sub-query, registered
    // with (and owned by) `parent`, with sub-query kind 2 and result option 1.
    virtual TKXDBQueryManager* CreateSubQuery(TKXDBQueryManager* parent) = 0;
    // Parses the sub-query's SELECT statement, starting at the parser's current
    // token, with the same parser; on return the parser stands on the first
    // token after the statement. Returns the statement's source text.
    virtual std::string ParseSubQuery(TKXDBQueryManager* subQuery, TKXDBQueryManager* parent,
                                      TKXDBExprParser& parser) = 0;
};

// Looks up a custom function by name (case-insensitive); none when absent.
using TKXDBExprFindFunction = std::function<const TKXDBFunctionDefinition*(const std::string& name)>;
// The engine's custom-function table (the engine manager's FindFunction).
const TKXDBFunctionDefinition* FindEngineFunction(const std::string& name);

class TKXDBExprParser : public TKXDBExprScanner {
public:
    // `owner` is the SQL statement's hooks, or none for a filter.
    explicit TKXDBExprParser(TKXDBExprStatementHooks* owner = nullptr);

    TKXDBExprStatementHooks* Owner() const { return owner_; }

    // Custom-function lookup; empty means the engine's function table.
    TKXDBExprFindFunction FindFunction;

    // A full expression; the current token must be its first token. On return
    // the current token is the first one that cannot continue the expression.
    TKXDBExprTreePtr ParseExpression(std::uint8_t flags);
    TKXDBExprTreePtr ParsePrimary(std::uint8_t flags);
    TKXDBExprTreePtr ParseAdditive(std::uint8_t flags);

    // Whether an operand that is a single primary (a column, a constant, a
    // call, a parenthesised expression) is taken at once when the token
    // after it continues no operator, instead of through every operator
    // level; the trees are the same either way. Process-wide; tests turn
    // it off to compare the two.
    static void SetShortOperandParseByDefault(bool on);
    static bool ShortOperandParseByDefault();
    // Reads a data type name into the token's type, subtype and arguments 1
    // (length or precision) and 2 (scale). With `optional`, returns false
    // without consuming anything when no type name stands there.
    bool ParseDataType(TKXDBExprToken& token, std::uint8_t flags, bool optional);

    // Raises the invalid-expression error unless the whole text was read.
    void ExpectEndOfText();
    // Parses a complete filter expression: loads the text, parses it with the
    // filter flags and requires the end of the text after it.
    TKXDBExprTreePtr ParseFilterExpression(const std::string& text);

private:
    // Each level takes the leftmost primary of its operand already parsed
    // (`first`, when given): the levels below it then only look for their
    // operators after it.
    TKXDBExprTreePtr ParseAnd(std::uint8_t flags, TKXDBExprTreePtr first);
    TKXDBExprTreePtr ParseNot(std::uint8_t flags, TKXDBExprTreePtr first);
    TKXDBExprTreePtr ParseComparison(std::uint8_t flags, TKXDBExprTreePtr first);
    TKXDBExprTreePtr ParseAdditive(std::uint8_t flags, TKXDBExprTreePtr first);
    TKXDBExprTreePtr ParseMultiplicative(std::uint8_t flags, TKXDBExprTreePtr first);
    TKXDBExprTreePtr ParseUnary(std::uint8_t flags, TKXDBExprTreePtr first);
    // Whether the current token continues an operand with an operator: of
    // any level, or (`additiveOnly`) of the additive and multiplicative ones.
    bool OperatorFollows(bool additiveOnly) const;
    // Whether the current token starts an operand whose first step is a
    // primary (no sign, no NOT).
    bool PrimaryStartsOperand(bool additiveOnly) const;
    TKXDBExprTreePtr ParseColumn(std::uint8_t flags);
    // The same, with the current token's text already taken.
    TKXDBExprTreePtr ParseColumn(std::uint8_t flags, const std::string& tokenText);
    TKXDBExprTreePtr ParseNumber();
    TKXDBExprTreePtr ParseCharCode();
    TKXDBExprTreePtr ParseIdentifier(std::uint8_t flags);
    TKXDBExprTreePtr ParseBuiltIn(std::uint8_t code, int syntax, std::uint8_t flags);
    TKXDBExprTreePtr ParseCase(std::uint8_t flags);
    TKXDBExprTreePtr ParseCustomFunction(const TKXDBFunctionDefinition& def, std::uint8_t flags);
    TKXDBExprTreePtr ParseInList(TKXDBExprTreePtr node, std::uint8_t flags, bool negated);
    void ExpectSeparator(const char* word);
    void RejectStarColumn(const TKXDBExprToken& operand) const;
    TKXDBExprTreePtr MakeBinary(TKXDBExprTreePtr node, std::uint8_t code, TKXDBExprTreePtr left,
                                TKXDBExprTreePtr right, bool boolean);
    // Appends an argument and refuses the tree when it grows past the
    // height or token limit.
    [[noreturn]] void RaiseChainLimit() const;
    void AddArg(TKXDBExprToken& node, TKXDBExprTreePtr arg);
    // Takes `child`'s shape into `node` (just linked to it) and refuses the
    // tree when it grows past the height or token limit.
    void LinkShape(TKXDBExprToken& node, const TKXDBExprToken* child);

    TKXDBExprStatementHooks* owner_;
    // Primaries being parsed inside each other.
    int nesting_ = 0;
    // Links of the operator chains being parsed.
    int chainDepth_ = 0;
};

// Appends an argument to a token, handing its ownership to the tree; the
// token's TreeHeight and TreeNodes take in the argument's.
void AddExprArg(TKXDBExprToken& token, TKXDBExprTreePtr arg);

}  // namespace kxdb

// Long operator chains (a + a + a ..., x AND y AND ...) build trees whose
// left edge is as deep as the chain is long, and the type check, the
// evaluator and the tree walks recurse along that edge. A chain therefore
// counts against the nesting limit like parentheses do: tens of thousands of
// links used to run the type check off the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/base/errors.h"
#include "engine/base/field_types.h"
#include "engine/base/locales.h"
#include "support/engine_errors.h"

using namespace kxdb;

namespace {
namespace expression_chain_test {

std::string Chain(int operands, const std::string& operand, const std::string& op) {
    std::string text = operand;
    for (int i = 1; i < operands; ++i) text += op + operand;
    return text;
}

std::string Nested(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '(') + inner + std::string(static_cast<std::size_t>(depth), ')');
}

// Expressions of constants read no record.
class NoRecord : public TKXDBExprRecordReader {
public:
    bool ReadFieldValue(const void*, std::int16_t, const std::uint8_t*&, std::int32_t&, bool&) override {
        return false;
    }
};

struct ChainCase {
    const char* what;
    const char* operand;
    const char* op;
};

const ChainCase kChains[] = {
    {"addition", "1", "+"},           {"subtraction", "1", "-"},        {"multiplication", "1", "*"},
    {"concatenation", "'a'", "||"},   {"AND", "1=1", " AND "},          {"OR", "1=1", " OR "},
};

// A chain beyond the limit is a bad filter, refused by the parser before
// anything walks the tree; the parser stays usable.
TEST(ExpressionChains, ChainsBeyondTheLimitAreRefused) {
    for (const ChainCase& k : kChains) {
        SCOPED_TRACE(k.what);
        TKXDBExprParser parser;
        EXPECT_EQ(kxtest::CodeOf([&] { parser.ParseFilterExpression(Chain(20000, k.operand, k.op)); }),
                  KXDB_INVALIDFILTER);
        EXPECT_EQ(kxtest::CodeOf([&] { parser.ParseFilterExpression(Chain(KXDB_MAX_EXPR_CHAIN_DEPTH + 2, k.operand, k.op)); }),
                  KXDB_INVALIDFILTER);
        EXPECT_NE(parser.ParseFilterExpression(Chain(3, k.operand, k.op)), nullptr);
    }
}

// Chains inside each other (through parentheses) add up; chains one after
// the other (the operands of an OR) do not. Parentheses keep their own
// limit.
TEST(ExpressionChains, ChainsInsideParenthesesCountTogether) {
    const int half = KXDB_MAX_EXPR_CHAIN_DEPTH / 2;
    const std::string inner = "(" + Chain(half, "1", "+") + ")";
    TKXDBExprParser parser;
    // The inner chain is parsed while the outer one has its links open.
    EXPECT_NE(parser.ParseFilterExpression(Chain(half - 10, "1", "+") + "+" + inner + "=1"), nullptr);
    EXPECT_EQ(kxtest::CodeOf([&] { parser.ParseFilterExpression(Chain(half + 10, "1", "+") + "+" + inner + "=1"); }),
              KXDB_INVALIDFILTER);
    const std::string wide = Chain(3, inner + "=1", " OR ");
    EXPECT_NE(parser.ParseFilterExpression(wide), nullptr);
    EXPECT_NE(parser.ParseFilterExpression(Nested(KXDB_MAX_EXPR_NESTING - 5, Chain(half, "1", "+") + "=1")),
              nullptr);
    EXPECT_EQ(kxtest::CodeOf([&] { parser.ParseFilterExpression(Nested(KXDB_MAX_EXPR_NESTING + 5, "1=1")); }),
              KXDB_INVALIDFILTER);
}

// A chain just within the limit is checked and evaluated as before.
TEST(ExpressionChains, ChainsWithinTheLimitEvaluate) {
    const int operands = KXDB_MAX_EXPR_CHAIN_DEPTH - 10;
    NoRecord record;
    const TKXDBExprColumnReader reader = MakeRecordColumnReader(record);
    struct Case {
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {Chain(operands, "1", "+") + "=" + std::to_string(operands), true},
        {Chain(operands, "1", "+") + "=" + std::to_string(operands + 1), false},
        {Chain(operands, "1", "*") + "=1", true},
        {Chain(operands, "'a'", "||") + "=''", false},
        {Chain(operands, "1=1", " AND "), true},
        {Chain(operands, "1=2", " OR "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        TKXDBExprParser parser;
        TKXDBExprTreePtr tree = parser.ParseFilterExpression(c.text);
        ASSERT_NE(tree, nullptr);
        TKXDBExprVerifier verifier;
        verifier.Verify(tree.get(), true, true, false);
        const int row = 0;
        ExprEvaluate(*tree, &row, KXDB_GERMAN_LOCALE, reader);
        ASSERT_EQ(tree->DataType, kxftBoolean);
        std::uint16_t value = 0;
        std::memcpy(&value, tree->Data.get(), sizeof value);
        EXPECT_FALSE(tree->IsNull);
        EXPECT_EQ(value, c.expected ? 1 : 0);
    }
}

}  // namespace expression_chain_test
}  // namespace

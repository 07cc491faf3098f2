// Inputs the fuzz targets (fuzz/) found harmful, kept as regression cases:
// each must end in an engine error, never in a crash.
#include <gtest/gtest.h>

#include <string>

#include "engine/cursor/expr/expr_parser.h"
#include "engine/base/errors.h"
#include "support/engine_errors.h"

using namespace kxdb;

namespace {
namespace hostile_input_test {

std::string Nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// Deeply nested filter texts used to run the recursive parser off the stack.
TEST(HostileInput, DeeplyNestedExpressionsAreRefusedNotCrashed) {
    struct Case {
        const char* what;
        std::string open, inner, close;
    };
    const Case cases[] = {
        {"parentheses", "(", "1", ")"},
        {"function arguments", "UPPER(", "'a'", ")"},
        {"signs and parentheses", "-(", "2", ")"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Nesting a hand-written filter needs stays accepted.
        {
            TKXDBExprParser parser;
            EXPECT_NE(parser.ParseFilterExpression(Nested(KXDB_MAX_EXPR_NESTING - 10, k.open, k.inner, k.close)),
                      nullptr);
        }
        // Far deeper nesting is a bad filter, and the parser stays usable.
        TKXDBExprParser parser;
        EXPECT_EQ(kxtest::CodeOf([&] { parser.ParseFilterExpression(Nested(20000, k.open, k.inner, k.close)); }),
                  KXDB_INVALIDFILTER);
        EXPECT_NE(parser.ParseFilterExpression(Nested(3, k.open, k.inner, k.close)), nullptr);
    }
}

}  // namespace hostile_input_test
}  // namespace

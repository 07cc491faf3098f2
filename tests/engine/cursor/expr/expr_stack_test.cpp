// The expression walks on the deepest trees the parser accepts: on a
// thread's ordinary stack they finish, on a small stack they end in an
// engine error; no accepted text and no loaded tree overflows the stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/stack_room.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_verifier.h"

using namespace kxdb;

namespace {
namespace expr_stack_test {

// One Integer column "Nr", always 1.
bool ResolveNr(TKXDBExprToken& t) {
    t.FieldNo = 1;
    t.DataType = 6;
    t.SubType = 0;
    t.Scale = 0;
    t.SetDataSize(4);
    return true;
}

void ReadNr(const void*, TKXDBExprToken& t) {
    ResolveNr(t);
    const std::int32_t one = 1;
    std::memcpy(t.Data.get(), &one, 4);
    t.IsNull = false;
}

// Parses, checks, prepares and evaluates `text` for one row; the answer,
// or the engine error's code as a negative number.
int Filter(const std::string& text) {
    try {
        TKXDBExprParser parser;
        parser.ErrorCode = KXDB_INVALIDFILTER;
        parser.SetSource(text);
        parser.NextToken();
        TKXDBExprTreePtr tree = parser.ParseExpression(KXDB_PARSE_FILTER);
        TKXDBExprVerifier verifier;
        verifier.ColumnResolver = ResolveNr;
        verifier.Verify(tree.get(), true, true, false);
        TKXDBExprTreePtr prepared = ExprPrepareForEvaluation(tree.get(), KXDB_GERMAN_LOCALE, false, false, ReadNr);
        if (!prepared) return -1;
        ExprEvaluate(*prepared, nullptr, KXDB_GERMAN_LOCALE, ReadNr);
        std::uint16_t v = 0;
        std::memcpy(&v, prepared->Data.get(), 2);
        return v != 0 ? 1 : 0;
    } catch (const EKXDBEngineError& e) {
        return -static_cast<int>(e.ErrorCode());
    }
}

// Runs `work` on a thread of its own with a stack of `bytes`.
void OnStack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct DeepCase {
    const char* what;
    std::string text;
};

std::vector<DeepCase> DeepestAccepted() {
    return {
        {"the longest chain", Repeat("Nr+", KXDB_MAX_EXPR_CHAIN_DEPTH - 2) + "Nr > 0"},
        {"the deepest parentheses", Repeat("(", KXDB_MAX_EXPR_NESTING - 2) + "Nr=1" +
                                        Repeat(")", KXDB_MAX_EXPR_NESTING - 2)},
        {"a chain in the deepest parentheses",
         Repeat("(", KXDB_MAX_EXPR_NESTING - 2) + Repeat("Nr+", KXDB_MAX_EXPR_CHAIN_DEPTH - 2) + "Nr > 0" +
             Repeat(")", KXDB_MAX_EXPR_NESTING - 2)},
    };
}

// The stack a thread of the program gets by default on Linux.
constexpr std::size_t kOrdinaryStack = 8 * 1024 * 1024;

TEST(ExprStackTest, DeepestAcceptedTreesAreEvaluatedOnAnOrdinaryStack) {
    for (const DeepCase& c : DeepestAccepted()) {
        SCOPED_TRACE(c.what);
        int answer = -2;
        OnStack(kOrdinaryStack, [&] { answer = Filter(c.text); });
        EXPECT_EQ(answer, 1);
    }
}

TEST(ExprStackTest, DeepTreesOnASmallStackEndInAnEngineError) {
    for (const DeepCase& c : DeepestAccepted()) {
        for (std::size_t stack : {std::size_t{512 * 1024}, std::size_t{1024 * 1024}, std::size_t{2048 * 1024}}) {
            SCOPED_TRACE(std::string(c.what) + ", stack " + std::to_string(stack / 1024) + " KB");
            int answer = -2;
            OnStack(stack, [&] { answer = Filter(c.text); });
            // Finished, or refused as too deep; the process lives on.
            EXPECT_TRUE(answer == 1 || answer == -static_cast<int>(KXDB_INVALIDFILTER) ||
                        answer == -static_cast<int>(KXDB_INTERNALLIMIT))
                << answer;
        }
    }
    // The thread that ran out is not harmed: a small filter on a small stack.
    int answer = -2;
    OnStack(512 * 1024, [&] { answer = Filter("Nr = 1"); });
    EXPECT_EQ(answer, 1);
}

TEST(ExprStackTest, StackRoomShrinksWithEachFrame) {
    const std::size_t top = StackRoomLeft();
    ASSERT_GT(top, KXDB_STACK_RESERVE);
    std::function<std::size_t(int)> down = [&](int n) -> std::size_t {
        volatile char pad[1024];
        pad[0] = static_cast<char>(n);
        return n == 0 ? StackRoomLeft() + static_cast<std::size_t>(pad[0]) : down(n - 1);
    };
    EXPECT_LT(down(64), top - 64 * 1024);
    EXPECT_NO_THROW(CheckStackRoom(KXDB_INTERNALLIMIT, "test"));
}

// A saved tree deeper than any the parser builds (damage, or what a peer of
// the remote link sends) is refused when loaded, before any walk sees it.
TEST(ExprStackTest, LoadingATreeDeeperThanTheParserBuildsIsRefused) {
    const auto chain = [](int depth) {
        TKXDBExprTreePtr root = NewExprToken();
        root->Kind = KXDB_EXPR_COLUMN;
        root->ColumnName = "Nr";
        ResolveNr(*root);
        for (int i = 0; i < depth; ++i) {
            TKXDBExprTreePtr up = NewExprToken();
            up->Kind = KXDB_EXPR_UNARY;
            up->Code = exprcode::Negate;
            up->Text = "-";
            ResolveNr(*up);
            up->Left = root.release();
            root = std::move(up);
        }
        return root;
    };
    struct LoadCase {
        int depth;
        bool loads;
    };
    // (the test's own tree is built, saved and freed on a large stack)
    for (const LoadCase& c : {LoadCase{KXDB_MAX_EXPR_DEPTH, true}, LoadCase{2 * KXDB_MAX_EXPR_DEPTH, false}}) {
        SCOPED_TRACE(c.depth);
        std::int32_t saved = 0;
        std::uint16_t code = 0;
        bool loaded = false;
        OnStack(64 * 1024 * 1024, [&] {
            std::vector<std::uint8_t> buffer;
            TKXDBExprTreePtr tree = chain(c.depth);
            saved = ExprSaveToBuffer(tree.get(), buffer);
            TKXDBExprTreePtr back;
            try {
                ExprLoadFromBuffer(buffer, back);
            } catch (const EKXDBEngineError& e) {
                code = e.ErrorCode();
            }
            loaded = back != nullptr;
        });
        EXPECT_GT(saved, 0);
        EXPECT_EQ(code, c.loads ? 0 : KXDB_FILECORRUPT);
        EXPECT_EQ(loaded, c.loads);
    }
}

}  // namespace expr_stack_test
}  // namespace

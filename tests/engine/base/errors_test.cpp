/*
 * Checks how engine errors are worded, raised and classified. The table test sends a code and its
 * context items through Ctx into ErrorMessageText and compares the finished sentence, while the
 * RaiseError tests catch the thrown exception and read the same data back from it. The pending OS
 * error is state shared between tests on one thread, so a test that sets it must see it consumed
 * by a raise or set it back to 0.
 */
#include "engine/base/errors.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kxdb;

namespace {
namespace errors_test {

// Assigns the items to the base part of the context only, through the cast, and then sets the
// code. This lets a test write the items as a short designated list.
TKXDBErrorContext Ctx(std::uint16_t code, TKXDBErrorItems items) {
    TKXDBErrorContext c;
    static_cast<TKXDBErrorItems&>(c) = std::move(items);
    c.Code = code;
    return c;
}

struct MessageCase {
    std::uint16_t code;
    TKXDBErrorItems items;
    const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is shown by its
// code rather than as a dump of bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << "code " << c.code; }

class ErrorMessageTable : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTable, FillsPlaceholdersInDocumentedOrder) {
    const auto& c = GetParam();
    // The code goes in twice: once as the argument that selects the text, once inside the context.
    EXPECT_EQ(ErrorMessageText(c.code, Ctx(c.code, c.items)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorMessageTable,
    ::testing::Values(
        MessageCase{KXDB_KEYVIOL, {.Table = "schueler", .Index = "NameIdx"},
                    "Duplicate key found in the index 'NameIdx' of the table 'schueler'"},
        MessageCase{KXDB_INVALIDIDXDESC, {.Table = "t", .Field = "7", .Index = "ix"},
                    "Invalid field number '7' specified in the index 'ix' for the table 't'"},
        MessageCase{KXDB_SQLPARSE, {.Message = "Expected FROM", .Line = 3, .Column = 17},
                    "SQL parsing error - Expected FROM at line 3, column 17"},
        MessageCase{KXDB_INVALIDFILTER, {.Table = "t", .Message = "Missing )", .Line = 1, .Column = 9},
                    "Filter error for the table 't' - Missing ) at line 1, column 9"},
        MessageCase{10243, {.SessionNumber = 42}, "Cannot lock the session (ID: 42)"},
        MessageCase{KXDB_REMOTENOTAUTH, {.RemoteAddress = "10.1.1.1", .User = "u", .Database = "db"},
                    "The user 'u' is not authorized to perform this operation with the database 'db' on "
                    "the database server at '10.1.1.1'"},
        MessageCase{KXDB_OSENOMEM, {},
                    "There is insufficient operating system memory available for the current operation"},
        MessageCase{0, {}, "An unknown error occurred"},
        MessageCase{KXDB_REMOTECALLBACK, {}, "An unknown error occurred"},
        MessageCase{11316, {.Database = "d", .Message = "x"}, "An unknown error occurred"},
        MessageCase{4711, {.Table = "t"}, "An unknown error occurred"}));

TEST(ErrorNames, KnownUnnamedAndUnknownCodes) {
    EXPECT_EQ(ErrorCodeNameText(KXDB_KEYVIOL), "KXDB_KEYVIOL");
    EXPECT_EQ(ErrorCodeNameText(15878), "KXDB_CANNOTLOADLDDRV");
    EXPECT_EQ(ErrorCodeNameText(10243), "");  // documented without a name
    EXPECT_EQ(ErrorCodeNameText(4711), "");
}

TEST(ErrorMessage, IsCutTo254Characters) {
    // The 400 characters exceed the limit on their own, so the cut falls inside the name and the
    // fixed start of the sentence survives.
    std::string longName(400, 'x');
    std::string text = ErrorMessageText(KXDB_TABLEOPEN, Ctx(KXDB_TABLEOPEN, {.Table = longName}));
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text.rfind("The table 'xxx", 0), 0u);
}

TEST(RaiseError, CarriesCodeContextAndMessage) {
    try {
        // RaiseError leaves by throwing; the FAIL behind it turns a normal return into a test
        // failure.
        RaiseError(KXDB_REQDERR, {.Table = "schueler", .Field = "Name"});
        FAIL() << "RaiseError returned";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_REQDERR);
        EXPECT_EQ(e.ErrorTableName(), "schueler");
        EXPECT_EQ(e.ErrorFieldName(), "Name");
        EXPECT_STREQ(e.what(),
                     "KXDB Engine Error # 9732 A value must be provided for the field 'Name' in the table 'schueler'");
    }
}

TEST(RaiseError, TakesAndResetsThePendingOSError) {
    // The raise moves this thread's pending code into the exception and clears it. The second
    // raise therefore carries 0, not the code of the earlier failure.
    SetPendingOSErrorCode(KXDB_OSEACCES);
    try {
        RaiseError(KXDB_OSEACCES, {.Table = "a.dat"});
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.OSErrorCode(), KXDB_OSEACCES);
    }
    EXPECT_EQ(PendingOSErrorCode(), 0);
    try {
        RaiseError(KXDB_RECNOTFOUND, {.Table = "a"});
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.OSErrorCode(), 0);
    }
}

TEST(RaiseError, UnknownOSErrorShowsItsStoredCode) {
    SetPendingOSErrorCode(KXDB_OSUNKNOWN);
    try {
        RaiseError(KXDB_OSUNKNOWN, {.Table = "x.dat"});
    } catch (const EKXDBEngineError& e) {
        // The first 11047 is the engine error code in the prefix, the second is the stored OS code
        // filled into the message.
        EXPECT_STREQ(e.what(), "KXDB Engine Error # 11047 An unknown operating system error 11047 occurred with the "
                               "table or backup file 'x.dat'");
    }
}

TEST(RaiseError, PendingOSErrorIsPerThread) {
    SetPendingOSErrorCode(KXDB_OSENOENT);
    // The new thread reads 0 while this thread has a code set, and the join ends before this
    // thread checks that its own value survived.
    std::thread other([] { EXPECT_EQ(PendingOSErrorCode(), 0); });
    other.join();
    EXPECT_EQ(PendingOSErrorCode(), KXDB_OSENOENT);
    // No raise consumes the code here, so it is cleared by hand for the tests that run later on
    // this thread.
    SetPendingOSErrorCode(0);
}

TEST(GetErrorCode, ForeignExceptionsCountAsUnknownOSError) {
    EXPECT_EQ(GetErrorCode(std::runtime_error("boom")), KXDB_OSUNKNOWN);
    EXPECT_EQ(GetErrorCode(std::make_exception_ptr(std::logic_error("x"))), KXDB_OSUNKNOWN);
    try {
        RaiseError(KXDB_LOCKED, {.Table = "t"});
    } catch (const std::exception& e) {
        EXPECT_EQ(GetErrorCode(e), KXDB_LOCKED);
        // current_exception refers to the handled exception only inside the handler, so both
        // overloads are compared here.
        EXPECT_EQ(GetErrorCode(std::current_exception()), KXDB_LOCKED);
    }
}

}  // namespace errors_test
}  // namespace

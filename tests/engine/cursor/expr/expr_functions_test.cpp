/*
 * Runs SQL expression text through parsing, checking and evaluation against a one-row in-memory
 * table and compares the rendered result with the expected text. Evaluated drives that path: its
 * constructor connects the lookup hooks, builds the tree, verifies it and evaluates it, and the
 * value ends up in the root token, which Render turns into text. The tree and its context stay
 * alive, so some tests evaluate the same tree again after changing the row or the column reader.
 * The cast tests skip the path and pass tokens built by hand to ExprEvaluateCast. The column
 * table, the engine clock and the custom-function hook are shared by the whole process, so tests
 * that change them must put them back.
 */
#include "engine/cursor/expr/expr_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "engine/base/datetime_text.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/base/number_text.h"
#include "engine/base/sql_literals.h"
#include "engine/base/text_utils.h"
#include "engine/base/bcd.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace expr_functions_test {

// ---- a one-row table ------------------------------------------------------------

struct Column {
    // The type code decides how the value bytes are read back; Render lists the codes, for example
    // 1 for text, 6 for a 32-bit integer and 7 for a double.
    std::uint8_t type, sub;
    // Size of the token buffer in bytes. For text it includes the terminating zero, so a column of
    // 31 holds at most 30 characters.
    std::int32_t size;
    std::uint8_t scale;
    bool isNull;
    // Raw bytes in native byte order. They must not be longer than size, because ReadColumn clears
    // size bytes but copies value.size() bytes.
    std::vector<std::uint8_t> value;
};

// Copies the object representation, so T has to be trivially copyable and the width follows the
// argument type. The table therefore names T explicitly: a plain 1 would give four bytes where a
// boolean column needs two.
template <typename T>
std::vector<std::uint8_t> Bytes(T v) {
    std::vector<std::uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Adds no terminating zero; ReadColumn supplies it by clearing the whole buffer before it copies
// the characters.
std::vector<std::uint8_t> Text(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The currency integer carries four implied decimals, so -123500 stands for -12.35. The scale is
// stored separately from the value, and the result takes 34 bytes, the size given for the AMOUNT
// column.
std::vector<std::uint8_t> Bcd(std::int64_t currency, std::uint8_t scale) {
    std::vector<std::uint8_t> b(34);
    BCDToBytes(CurrencyToBCD(currency, scale), b.data());
    return b;
}

// A date that cannot be encoded is reported as a test failure, but the function still goes on and
// returns the day number of 0.
std::int32_t Day(int y, int m, int d) {
    double dt = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, dt));
    return DateTimeToDayNumber(dt);
}

// The keys are upper case because both lookups convert the column name first. BIG is 65536, whose
// low 16 bits are all zero, so a condition that looked only at a 16-bit boolean would take it for
// false. START is 13:05:07.250 as 47107250 milliseconds of the day, and STAMP is 2024-03-10 08:09
// as milliseconds in a double. BIRTH is a Friday in ISO week 53 of 2020, hence WEEK 53 beside YEAR
// 2021. The map is one mutable static, so a changed row is seen by later tests until it is
// restored.
std::map<std::string, Column>& Table() {
    static std::map<std::string, Column> t = {
        {"NAME", {1, 0, 31, 0, false, Text("Schmidt")}},
        {"NULLNAME", {1, 0, 31, 0, true, {}}},
        {"QTY", {6, 0, 4, 0, false, Bytes<std::int32_t>(42)}},
        {"BIG", {6, 0, 4, 0, false, Bytes<std::int32_t>(65536)}},
        {"SMALL", {5, 0, 2, 0, false, Bytes<std::int16_t>(-32768)}},
        {"PRICE", {7, 0, 8, 0, false, Bytes<double>(2.5)}},
        {"AMOUNT", {8, 0, 34, 2, false, Bcd(-123500, 2)}},
        {"ACTIVE", {4, 0, 2, 0, false, Bytes<std::uint16_t>(1)}},
        {"BIRTH", {2, 0, 4, 0, false, Bytes<std::int32_t>(Day(2021, 1, 1))}},
        {"START", {10, 0, 4, 0, false, Bytes<std::int32_t>(((13 * 60 + 5) * 60 + 7) * 1000 + 250)}},
        {"STAMP", {11, 0, 8, 0, false,
                   Bytes<double>(static_cast<double>(Day(2024, 3, 10)) * 86400000.0 + 8 * 3600000.0 + 9 * 60000.0)}},
    };
    return t;
}

// Gives the verifier the type and size of a column without its value. An unknown name returns
// false and leaves the token untouched.
bool Resolve(TKXDBExprToken& t) {
    auto it = Table().find(UpperCaseText(0, t.ColumnName));
    if (it == Table().end()) return false;
    t.FieldNo = 1;
    t.DataType = it->second.type;
    t.SubType = it->second.sub;
    t.Scale = it->second.scale;
    t.SetDataSize(it->second.size);
    return true;
}

// Reads a column as a record reader does: a NULL field is zero-filled.
void ReadColumn(const void*, TKXDBExprToken& t) {
    // Uses at(), which throws for an unknown name; Resolve has already turned such names down
    // during verification.
    const Column& c = Table().at(UpperCaseText(0, t.ColumnName));
    t.DataType = c.type;
    t.SubType = c.sub;
    t.Scale = c.scale;
    t.SetDataSize(c.size);
    // Clearing comes before copying so that a token reused for another row keeps no bytes of a
    // longer earlier value, and so that text ends in a zero.
    std::memset(t.Data.get(), 0, static_cast<std::size_t>(c.size));
    if (!c.value.empty()) std::memcpy(t.Data.get(), c.value.data(), c.value.size());
    t.IsNull = c.isNull;
}

// The definitions are static because the caller receives pointers to them. Tax returns type 7 and
// declares a type 7 and a type 1 parameter; Nothing returns type 6 and has no parameters. Other
// names give null.
const TKXDBFunctionDefinition* Functions(const std::string& name) {
    static const TKXDBFunctionDefinition tax{"Tax", 7, 0, {{7, 0}, {1, 0}}};
    static const TKXDBFunctionDefinition noArgs{"Nothing", 6, 0, {}};
    if (SameText(name, "TAX")) return &tax;
    if (SameText(name, "NOTHING")) return &noArgs;
    return nullptr;
}

// Parses, checks and evaluates an expression against the row.
struct Evaluated {
    TKXDBExprParser parser;
    TKXDBExprVerifier verifier;
    TKXDBExprTreePtr tree;
    TKXDBExprEvalContext ctx;

    // An exception from parsing, verifying or evaluating leaves the constructor, and the error
    // tests rely on that. The access object is only pointed to, so it has to outlive each
    // evaluation that uses this context.
    explicit Evaluated(const std::string& text, TKXDBExprTableAccess* access = nullptr) {
        parser.FindFunction = Functions;
        verifier.FindFunction = Functions;
        verifier.ColumnResolver = Resolve;
        parser.SetSource(text);
        // Moves to the first token, from which ParseExpression goes on.
        parser.NextToken();
        tree = parser.ParseExpression(KXDB_PARSE_PREDICATES | KXDB_PARSE_AGGREGATES | KXDB_PARSE_STAR);
        verifier.Verify(tree.get(), false, true, false);
        ctx.ColumnReader = ReadColumn;
        ctx.LocaleID = KXDB_GERMAN_LOCALE;
        ctx.TableAccess = access;
        ExprEvaluate(*tree, ctx);
    }
    // The reference points into the tree owned by this object. Render(Evaluated(...).Result()) is
    // still valid, since the temporary lives to the end of the full expression, but keeping the
    // reference longer than the object is not.
    const TKXDBExprToken& Result() const { return *tree; }
};

// The value of a token as text: NULL, 'text', numbers, TRUE/FALSE, dates
// and times in their SQL forms.
std::string Render(const TKXDBExprToken& t) {
    if (t.IsNull) return "NULL";
    const std::uint8_t* d = t.Data.get();
    // The argument serves only to pick the type: its size sets how many bytes are copied from the
    // buffer. memcpy avoids any demand on the alignment of the data.
    auto get = [d](auto v) {
        std::memcpy(&v, d, sizeof v);
        return v;
    };
    switch (t.DataType) {
        case 1: return "'" + t.StringValue() + "'";
        case 2: return DateToSQLText(DayNumberToDateTime(get(std::int32_t{})));
        case 4: return get(std::uint16_t{}) ? "TRUE" : "FALSE";
        case 5: return std::to_string(get(std::int16_t{}));
        case 6: return std::to_string(get(std::int32_t{}));
        case 7: return FormatFloatText(get(double{}), '.');
        // The scale is appended so that a wrong scale fails even when the amount is right.
        // ROUND(Amount TO 1) expects -12.4/2: -12.35 is rounded to one decimal while the type
        // keeps its scale of 2.
        case 8: return CurrencyToSQLText(BCDToCurrency(d)) + "/" + std::to_string(t.Scale);
        case 10: return TimeToSQLText(true, TimeMSecsToDateTime(get(std::int32_t{})));
        case 11: return TimestampToSQLText(true, TimestampMSecsToDateTime(get(double{})));
        case 12: return std::to_string(get(std::uint16_t{}));
        case 18: return std::to_string(get(std::int64_t{}));
        // Types without a case of their own, such as memo type 3, show their code, which makes an
        // unexpected result type readable in the failure message.
        default: return "type" + std::to_string(t.DataType);
    }
}

struct FunctionCase {
    // Characters above 127 stand as a hex escape in a separate literal. A hex escape takes in
    // every hex digit that follows, so writing the B and C directly after C4 would make them part
    // of the escape.
    const char* text;
    // Expected text in the notation of Render, so text values carry single quotes: 'abc' and NULL
    // cannot be confused with a string holding those letters.
    const char* result;
};

// GoogleTest finds this overload through the namespace of the argument type and names a failing
// case by its expression instead of dumping the bytes of the struct.
void PrintTo(const FunctionCase& c, std::ostream* os) { *os << c.text; }

// The cases fix some rules that are easy to break. An empty text result is NULL, as in ALLTRIM('
// '), yet CONCAT treats a NULL operand as empty text and gives 'x' for NullName with 'x'. LEFT
// limits a count that is too large, while RIGHT gives NULL for it. A cast to a shorter VARCHAR
// cuts text, Schmidt to Sch, but the number 42 in VARCHAR(1) becomes NULL. Without table access,
// TEXTSEARCH gives FALSE and LASTAUTOINC gives 0.
class BuiltInFunctions : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(BuiltInFunctions, GiveTheirValue) {
    Evaluated e(GetParam().text);
    EXPECT_EQ(Render(e.Result()), GetParam().result);
    // At least one byte is checked even when DataSize is 0, so a NULL result still needs a buffer
    // whose first byte is zero; that byte is what makes the token read as empty text.
    if (e.Result().IsNull) {
        // A NULL result leaves no bytes of an earlier value behind.
        for (std::int32_t i = 0; i < std::max(e.Result().DataSize, 1); ++i)
            ASSERT_EQ(e.Result().Data[i], 0) << "byte " << i;
    }
}

// One row per built-in function (and the cases that matter for it).
INSTANTIATE_TEST_SUITE_P(
    Table, BuiltInFunctions,
    ::testing::Values(
        FunctionCase{"UPPER(Name)", "'SCHMIDT'"},
        FunctionCase{"LOWER('\xC4" "BC')", "'\xE4" "bc'"},
        FunctionCase{"UPPER(NullName)", "NULL"},
        FunctionCase{"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
        FunctionCase{"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
        FunctionCase{"SUBSTRING('abcdef' FROM 4)", "'def'"},
        FunctionCase{"SUBSTRING('abcdef' FROM 7)", "NULL"},
        FunctionCase{"SUBSTRING('abcdef' FROM 2 FOR -1)", "NULL"},
        FunctionCase{"REPLACE('a' WITH 'bb' IN 'banana')", "'bbbnbbnbb'"},
        FunctionCase{"REPLACE('x' WITH 'x' IN 'xyz')", "'xyz'"},
        FunctionCase{"REPLACE('an' WITH '' IN 'anan')", "NULL"},
        FunctionCase{"POSITION('c' IN 'abc')", "3"},
        FunctionCase{"POS('' IN 'abc')", "0"},
        FunctionCase{"POSITION('a' IN NullName)", "0"},
        FunctionCase{"OCCURS('aa' IN 'aaaa')", "2"},
        FunctionCase{"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
        FunctionCase{"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
        FunctionCase{"TRIM(TRAILING 'x' FROM 'xxaxx')", "'xxa'"},
        FunctionCase{"LTRIM('  a ')", "'a '"},
        FunctionCase{"RTRIM('  a ')", "'  a'"},
        FunctionCase{"ALLTRIM('   ')", "NULL"},
        FunctionCase{"TRIM(BOTH '' FROM ' a ')", "' a '"},
        FunctionCase{"LENGTH('abc')", "3"},
        FunctionCase{"LENGTH(NullName)", "0"},
        FunctionCase{"LEFT('abc' FOR 5)", "'abc'"},
        FunctionCase{"LEFT('abc' FOR 2)", "'ab'"},
        FunctionCase{"LEFT('abc' FOR -1)", "NULL"},
        FunctionCase{"RIGHT('abcde' FOR 2)", "'de'"},
        FunctionCase{"RIGHT('abc' FOR 5)", "NULL"},
        FunctionCase{"REPEAT('ab' FOR 3)", "'ababab'"},
        FunctionCase{"REPEAT('ab' FOR 0)", "NULL"},
        FunctionCase{"REPEAT(NullName FOR 2147483647)", "NULL"},
        FunctionCase{"CONCAT('ab' WITH 'cd')", "'abcd'"},
        FunctionCase{"CONCAT(NullName WITH 'x')", "'x'"},
        FunctionCase{"CONCAT(NullName WITH NullName)", "NULL"},
        FunctionCase{"CAST(Name AS INTEGER)", "NULL"},
        FunctionCase{"CAST(3.7 AS INTEGER)", "3"},
        FunctionCase{"CAST(Name AS VARCHAR(3))", "'Sch'"},
        FunctionCase{"CAST(Qty AS VARCHAR(1))", "NULL"},
        FunctionCase{"CAST('2024-2-3' AS DATE)", "2024-02-03"},
        FunctionCase{"CAST(5 AS BOOLEAN)", "TRUE"},
        FunctionCase{"CAST(Price AS DECIMAL(10,2))", "2.5/2"},
        FunctionCase{"EXTRACT(YEAR FROM Birth)", "2021"},
        FunctionCase{"EXTRACT(WEEK FROM Birth)", "53"},
        FunctionCase{"EXTRACT(HOUR FROM Birth)", "0"},
        FunctionCase{"EXTRACT(DAYOFWEEK FROM Stamp)", "7"},
        FunctionCase{"EXTRACT(DAYOFYEAR FROM Stamp)", "70"},
        FunctionCase{"EXTRACT(MINUTE FROM Stamp)", "9"},
        FunctionCase{"EXTRACT(MONTH FROM Start)", "0"},
        FunctionCase{"EXTRACT(SECOND FROM Start)", "7"},
        FunctionCase{"EXTRACT(MSECOND FROM Start)", "250"},
        FunctionCase{"EXTRACT(DAY FROM '2024-05-06 07:08')", "6"},
        FunctionCase{"YEARSFROMMSECS(31536000005)", "1"},
        FunctionCase{"DAYSFROMMSECS(90000000)", "1"},
        FunctionCase{"HOURSFROMMSECS(90000000)", "1"},
        FunctionCase{"MINSFROMMSECS(61000)", "1"},
        FunctionCase{"SECSFROMMSECS(61005)", "1"},
        FunctionCase{"MSECSFROMMSECS(61005)", "5"},
        FunctionCase{"IF(NULL THEN 1 ELSE 2)", "2"},
        FunctionCase{"IF(Qty > 40 THEN 'big' ELSE 'small')", "'big'"},
        FunctionCase{"IF(Big THEN 'yes' ELSE 'no')", "'yes'"},
        FunctionCase{"IFNULL(NULL THEN 1 ELSE 2)", "1"},
        FunctionCase{"IFNULL(Name THEN 'none' ELSE Name)", "'Schmidt'"},
        FunctionCase{"COALESCE(NullName, NullName)", "NULL"},
        FunctionCase{"COALESCE(NullName, 'x', Name)", "'x'"},
        FunctionCase{"ABS(-5)", "5"},
        FunctionCase{"ABS(Small)", "-32768"},
        FunctionCase{"ABS(-Price)", "2.5"},
        FunctionCase{"ABS(Amount)", "12.35/2"},
        FunctionCase{"ROUND(2.5)", "3"},
        FunctionCase{"ROUND(-2.5)", "-3"},
        FunctionCase{"ROUND(17 TO 1)", "17"},
        FunctionCase{"ROUND(1.25 TO 1)", "1.3"},
        FunctionCase{"ROUND(Amount TO 1)", "-12.4/2"},
        FunctionCase{"TRUNCATE(2.789 TO 1)", "2.7"},
        FunctionCase{"TRUNC(-2.7)", "-2"},
        FunctionCase{"TRUNCATE(Amount TO 1)", "-12.3/2"},
        FunctionCase{"MOD(7, 3)", "1"},
        FunctionCase{"MOD(-7, 3)", "-1"},
        FunctionCase{"MOD(7, 0)", "NULL"},
        FunctionCase{"ACOS(1)", "0"},
        FunctionCase{"ACOS(2)", "NULL"},
        FunctionCase{"ASIN(1)", "1.5707963267949"},
        FunctionCase{"ATAN(1)", "0.785398163397448"},
        FunctionCase{"ATAN2(1, -1)", "2.35619449019234"},
        FunctionCase{"ATAN2(NULL, 1)", "NULL"},
        FunctionCase{"CEILING(2.1)", "3"},
        FunctionCase{"CEIL(-2.1)", "-2"},
        FunctionCase{"CEILING(5000000000.5)", "5000000001"},
        FunctionCase{"FLOOR(-2.1)", "-3"},
        FunctionCase{"COS(0)", "1"},
        FunctionCase{"COS(NULL)", "NULL"},
        FunctionCase{"COT(0)", "NULL"},
        FunctionCase{"COT(1)", "0.642092615934331"},
        FunctionCase{"DEGREES(PI)", "180"},
        FunctionCase{"EXP(1)", "2.71828182845905"},
        FunctionCase{"EXP(1000)", "NULL"},
        FunctionCase{"LOG(0)", "NULL"},
        FunctionCase{"LOG(EXP(2))", "2"},
        FunctionCase{"LOG10(1000)", "3"},
        FunctionCase{"LOG10(-1)", "NULL"},
        FunctionCase{"PI()", "3.14159265358979"},
        FunctionCase{"POWER(2 TO 10)", "1024"},
        FunctionCase{"POWER(0 TO 0)", "1"},
        FunctionCase{"POWER(0 TO 3)", "0"},
        FunctionCase{"RADIANS(180)", "3.14159265358979"},
        FunctionCase{"RAND(RANGE 1)", "0"},
        FunctionCase{"SIGN(-3.5)", "-1"},
        FunctionCase{"SIGN(0)", "0"},
        FunctionCase{"SIN(0)", "0"},
        FunctionCase{"SQRT(16)", "4"},
        FunctionCase{"TAN(0)", "0"},
        FunctionCase{"NULLIF(5, 5)", "NULL"},
        FunctionCase{"NULLIF(5, 6)", "5"},
        FunctionCase{"NULLIF(NullName, 'a')", "NULL"},
        FunctionCase{"CASE Qty WHEN 1 THEN 'one' WHEN 42 THEN 'answer' END", "'answer'"},
        FunctionCase{"CASE Qty WHEN 1 THEN 'one' END", "NULL"},
        FunctionCase{"CASE WHEN Qty > 100 THEN 'big' WHEN Big THEN 'wide' ELSE 'small' END", "'wide'"},
        FunctionCase{"LASTAUTOINC('Schueler')", "0"},
        FunctionCase{"TEXTSEARCH('Schmidt' IN Name)", "FALSE"},
        FunctionCase{"TEXTOCCURS('Schmidt' IN Name)", "0"},
        FunctionCase{"SUM(Qty)", "42"},
        FunctionCase{"COUNT(*)", "0"},
        FunctionCase{"MAX(NullName)", "NULL"},
        FunctionCase{"LIST(Name, ';')", "'Schmidt'"}));

// ---- failures that end the evaluation -------------------------------------------------

struct ErrorCase {
    const char* text;
    // Compared with ErrorCode() of the exception, so an engine error of another kind fails the
    // case as well.
    std::uint16_t code;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }

class FunctionErrors : public ::testing::TestWithParam<ErrorCase> {};

// The size cases multiply out beyond what may be allocated: two characters times 2147483647
// exceeds a signed 32-bit size, and four matches replaced by 40000000 characters each would need
// 160000000. An exception of another type is not caught here and is reported by GoogleTest as a
// failure.
TEST_P(FunctionErrors, RaiseEngineError) {
    try {
        Evaluated e(GetParam().text);
        FAIL() << "no error, result " << Render(e.Result());
    } catch (const EKXDBEngineError& err) {
        EXPECT_EQ(err.ErrorCode(), GetParam().code);
    }
}

// Non-finite results and absurd string sizes are errors, never garbage or
// an overflowing allocation.
INSTANTIATE_TEST_SUITE_P(
    Table, FunctionErrors,
    ::testing::Values(ErrorCase{"SQRT(-1)", KXDB_SQLEXEC}, ErrorCase{"POWER(10 TO 400)", KXDB_SQLEXEC},
                      ErrorCase{"POWER(-8 TO 0.5)", KXDB_SQLEXEC}, ErrorCase{"CEILING(1E300)", KXDB_SQLEXEC},
                      ErrorCase{"YEARSFROMMSECS(1E300)", KXDB_SQLEXEC},
                      ErrorCase{"REPEAT('ab' FOR 2147483647)", KXDB_SQLEXEC},
                      ErrorCase{"REPLACE('a' WITH REPEAT('x' FOR 40000000) IN 'aaaa')", KXDB_SQLEXEC}));

// The size is three characters plus the terminating zero. Sizing by the count instead would ask
// for 2147483647 + 1 bytes, which does not fit a signed 32-bit integer.
TEST(FunctionSizes, LeftOfHugeCountSizesByTheResult) {
    Evaluated e("LEFT('abc' FOR 2147483647)");
    EXPECT_EQ(Render(e.Result()), "'abc'");
    EXPECT_EQ(e.Result().DataSize, 4);
}

// The column is declared with 31 bytes, so these sizes show that the result is measured anew:
// 'chm' takes 3 + 1 bytes and the doubled name 14 + 1.
TEST(FunctionSizes, SubstringAndRepeatSetSizeFromResult) {
    Evaluated sub("SUBSTRING(Name FROM 2 FOR 3)");
    EXPECT_EQ(sub.Result().DataSize, 4);
    Evaluated rep("REPEAT(Name FOR 2)");
    EXPECT_EQ(Render(rep.Result()), "'SchmidtSchmidt'");
    EXPECT_EQ(rep.Result().DataSize, 15);
}

// ---- re-evaluation: a token reused for the next row --------------------------------------

TEST(FunctionReuse, NullAfterValueLeavesZeroedBuffer) {
    // LEFT of the column gives text for one row and NULL for the next.
    Evaluated e("LEFT(Name FOR 3)");
    EXPECT_EQ(Render(e.Result()), "'Sch'");
    Column saved = Table()["NAME"];
    Table()["NAME"].isNull = true;
    // ReadColumn copies whatever value holds, even for a NULL column, so the flag alone would
    // still put Schmidt into the buffer.
    Table()["NAME"].value.clear();
    ExprEvaluate(*e.tree, e.ctx);
    // Restored before the checks, as the other tests read the same static row.
    Table()["NAME"] = saved;
    EXPECT_TRUE(e.Result().IsNull);
    EXPECT_EQ(e.Result().Data[0], 0);
    EXPECT_EQ(e.Result().StringValue(), "");
}

TEST(FunctionReuse, CoalesceStopsAtFirstValue) {
    // The column after the first non-NULL argument is not read: a reader that
    // fails for it proves it.
    Evaluated e("COALESCE(NullName, 'x', Name)");
    // The constructor has already evaluated once with the ordinary reader; only the second
    // evaluation below goes through this one. Reads of NullName are passed on, so the result has
    // to stay 'x'.
    e.ctx.ColumnReader = [](const void* row, TKXDBExprToken& t) {
        if (SameText(t.ColumnName, "Name")) ADD_FAILURE() << "Name was read";
        ReadColumn(row, t);
    };
    ExprEvaluate(*e.tree, e.ctx);
    EXPECT_EQ(Render(e.Result()), "'x'");
}

// ---- functions of the moment -------------------------------------------------------------

class FixedClock : public ::testing::Test {
protected:
    // Date and time add up to one value, whole days plus the fraction of a day. The sum is
    // captured by value because the clock is called after SetUp has returned and its locals are
    // gone.
    void SetUp() override {
        double dt = 0;
        double t = 0;
        ASSERT_TRUE(TryEncodeDate(2024, 3, 7, dt));
        ASSERT_TRUE(TryEncodeTime(10, 20, 30, 400, t));
        SetEngineClock([v = dt + t] { return v; });
    }
    // Takes the fixed clock out again, otherwise tests that run later in the same process would
    // keep getting this moment.
    void TearDown() override { SetEngineClock({}); }
};

// The three results come from one clock value: the date drops the fraction, the time drops the
// days and the timestamp keeps both. The expressions also cover the functions with and without
// parentheses.
TEST_F(FixedClock, CurrentDateTimeAndTimestamp) {
    EXPECT_EQ(Render(Evaluated("CURRENT_DATE").Result()), "2024-03-07");
    EXPECT_EQ(Render(Evaluated("CURRENT_TIME()").Result()), "10:20:30.400");
    EXPECT_EQ(Render(Evaluated("CURRENT_TIMESTAMP").Result()), "2024-03-07 10:20:30.400");
}

TEST(CurrentGuid, IsANewBracedGuid) {
    Evaluated a("CURRENT_GUID");
    Evaluated b("CURRENT_GUID");
    const std::string g = a.Result().StringValue();
    // 36 characters of the GUID plus two braces. The check is fatal because front() and back()
    // must not be called on an empty string.
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g.front(), '{');
    EXPECT_EQ(g.back(), '}');
    EXPECT_NE(g, b.Result().StringValue());
}

// Evaluates the same two trees 200 times, so each round has to draw again instead of keeping the
// value from construction. Without an argument the result lies in [0, 1); with 10 it is a whole
// number from 0 to 9, though still stored as a double.
TEST(Rand, StaysInItsRange) {
    Evaluated unit("RAND");
    Evaluated range("RAND(10)");
    for (int i = 0; i < 200; ++i) {
        ExprEvaluate(*unit.tree, unit.ctx);
        ExprEvaluate(*range.tree, range.ctx);
        double u = 0;
        double r = 0;
        std::memcpy(&u, unit.Result().Data.get(), 8);
        std::memcpy(&r, range.Result().Data.get(), 8);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 10.0);
        ASSERT_EQ(r, std::floor(r));
    }
}

// ---- CAST and the stored results ---------------------------------------------------------

TEST(StoreValue, StringIsCutToTargetSize) {
    TKXDBExprTreePtr src = NewExprToken();
    src->DataType = 1;
    src->SetStringValue("abcdefghij");
    TKXDBExprTreePtr dst = NewExprToken();
    dst->DataType = 1;
    // Six bytes leave room for five characters and the terminating zero, so abcdefghij arrives as
    // abcde.
    dst->SetDataSize(6);
    ExprEvaluateCast(*dst, *src);
    EXPECT_FALSE(dst->IsNull);
    EXPECT_EQ(dst->StringValue(), "abcde");
}

TEST(StoreValue, NullSourceZeroFillsTarget) {
    TKXDBExprTreePtr src = NewExprToken();
    src->DataType = 6;
    src->SetDataSize(4);
    src->IsNull = true;
    TKXDBExprTreePtr dst = NewExprToken();
    dst->DataType = 7;
    dst->SetDataSize(8);
    // A fresh buffer might already be zero, which would let the test pass without any clearing;
    // the filler makes leftover bytes visible.
    std::memset(dst->Data.get(), 0xAB, 8);
    ExprEvaluateCast(*dst, *src);
    EXPECT_TRUE(dst->IsNull);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst->Data[i], 0);
}

// The cast must store exactly 1 for a nonzero source, not copy the 7, so that booleans can be
// compared by their bytes.
TEST(StoreValue, BooleanTargetIsNormalised) {
    TKXDBExprTreePtr src = NewExprToken();
    src->DataType = 6;
    src->SetDataSize(4);
    std::int32_t v = 7;
    std::memcpy(src->Data.get(), &v, 4);
    TKXDBExprTreePtr dst = NewExprToken();
    dst->DataType = 4;
    dst->SetDataSize(2);
    ExprEvaluateCast(*dst, *src);
    std::uint16_t b = 0;
    std::memcpy(&b, dst->Data.get(), 2);
    EXPECT_EQ(b, 1);
}

TEST(StoreValue, MemoIntoStringAndStringIntoMemo) {
    TKXDBExprTreePtr memo = NewExprToken();
    memo->DataType = 3;
    memo->SubType = 22;
    memo->SetStringValue("a long memo text");
    TKXDBExprTreePtr str = NewExprToken();
    str->DataType = 1;
    // Seven bytes hold six characters and the terminating zero, which cuts the memo to 'a long'.
    str->SetDataSize(7);
    ExprEvaluateCast(*str, *memo);
    EXPECT_EQ(str->StringValue(), "a long");

    TKXDBExprTreePtr target = NewExprToken();
    target->DataType = 3;
    target->SubType = 22;
    TKXDBExprTreePtr text = NewExprToken();
    text->DataType = 1;
    text->SetStringValue("memo");
    // The memo target has no size set beforehand. The cast gives it one from the source, four
    // characters plus the terminating zero, whereas a string target keeps its size and cuts the
    // text.
    ExprEvaluateCast(*target, *text);
    EXPECT_EQ(target->DataSize, 5);
    EXPECT_EQ(target->StringValue(), "memo");
}

// ---- text index and tables through the access interface ----------------------------------

class FakeAccess : public TKXDBExprTableAccess {
public:
    std::string seenWords;
    std::string seenValue;
    // Records its arguments so the test can see what the evaluator passed: the words without
    // quotes and the column token with its value already read. The SQL form names the words first,
    // this call the column first.
    bool TextSearchValue(const TKXDBExprToken& column, const std::string& words) override {
        seenWords = words;
        seenValue = column.StringValue();
        return seenValue.find(words) != std::string::npos;
    }
    // Returns a fixed 3, just as LastAutoInc returns 77. Both differ from the 0 that is given
    // without table access, so the result proves the call was made.
    std::int32_t TextOccursValue(const TKXDBExprToken&, const std::string&) override { return 3; }
    std::int32_t LastAutoInc(const TKXDBExprToken&) override { return 77; }
};

TEST(TableFunctions, AskTheTableOfTheColumn) {
    FakeAccess access;
    EXPECT_EQ(Render(Evaluated("TEXTSEARCH('mid' IN Name)", &access).Result()), "TRUE");
    EXPECT_EQ(access.seenWords, "mid");
    EXPECT_EQ(access.seenValue, "Schmidt");
    EXPECT_EQ(Render(Evaluated("TEXTOCCURS('x' IN Name)", &access).Result()), "3");
    EXPECT_EQ(Render(Evaluated("IDENT_CURRENT('Schueler')", &access).Result()), "77");
}

// ---- custom functions ------------------------------------------------------------------------

class CustomFunctions : public ::testing::Test {
protected:
    // The hooks capture locals of the test body by reference. Left in the engine manager, they
    // would refer to destroyed objects when a later test calls a custom function.
    void TearDown() override { GetEngineManager().OnCustomFunction = nullptr; }
};

// The argument record holds one presence byte per argument followed by its PhysicalSize bytes.
// Price has its flag at 0 and its double at 1 to 8; NullName has its flag at 9 and 31 bytes from
// 10, so the record is 9 + 1 + 31 = 41 bytes long. The hook returns 2.5 * 1.19, which renders as
// 2.975.
TEST_F(CustomFunctions, PassArgumentsAndTakeResult) {
    TKXDBFunctionCall seen;
    std::vector<std::uint8_t> record;
    std::vector<TKXDBFieldDescriptor> descs;
    GetEngineManager().OnCustomFunction = [&](const TKXDBFunctionCall& call,
                                              std::optional<std::vector<std::uint8_t>>& result) {
        seen = call;
        for (int i = 0; i < call.ArgCount; ++i) {
            TKXDBFieldDescriptor d;
            ReadFieldDescriptor(call.ArgDescs[i], d);
            descs.push_back(d);
        }
        // The descriptor list is closed by a null pointer after the last argument.
        EXPECT_EQ(call.ArgDescs[call.ArgCount], nullptr);
        const std::size_t size = descs.back().Offset + 1u + descs.back().PhysicalSize;
        // The bytes are copied while the hook runs. The checks after the evaluation use this copy
        // and do not follow the pointers kept in seen.
        record.assign(call.ArgRecord, call.ArgRecord + size);
        double price = 0;
        std::memcpy(&price, call.ArgRecord + descs[0].Offset + 1, 8);
        // The result is handed back as raw bytes, which have to match the declared result type,
        // here the eight bytes of a double.
        result = Bytes<double>(price * 1.19);
    };
    Evaluated e("Tax(Price, NullName)");
    EXPECT_EQ(seen.Name, "TAX");
    EXPECT_EQ(seen.ArgCount, 2);
    EXPECT_EQ(seen.ResultType, 7);
    EXPECT_EQ(seen.DescCapacity, 1023u);
    ASSERT_EQ(descs.size(), 2u);
    EXPECT_EQ(descs[0].FieldNo, 1);
    // A column argument is named after its column plus its position counted from 1, which keeps
    // names distinct when a column is passed twice.
    EXPECT_EQ(descs[0].Name, "Price_1");
    EXPECT_EQ(descs[0].FieldType, 7);
    EXPECT_EQ(descs[0].PhysicalSize, 8);
    EXPECT_EQ(descs[0].Offset, 0);
    EXPECT_EQ(descs[1].Name, "NullName_2");
    EXPECT_EQ(descs[1].FieldType, 1);
    EXPECT_EQ(descs[1].PhysicalSize, 31);
    EXPECT_EQ(descs[1].Offset, 9);
    EXPECT_EQ(record[0], 1);  // Price present
    EXPECT_EQ(record[9], 0);  // NullName absent
    EXPECT_EQ(Render(e.Result()), "2.975");
}

// Text of blanks only is passed with presence byte 0, like NULL. An argument that is not a column
// has no name to use and becomes Param_ plus its position.
TEST_F(CustomFunctions, BlankTextIsAbsentAndConstantsAreNamedByPosition) {
    std::vector<std::uint8_t> record;
    std::string firstName;
    GetEngineManager().OnCustomFunction = [&](const TKXDBFunctionCall& call,
                                              std::optional<std::vector<std::uint8_t>>& result) {
        TKXDBFieldDescriptor d;
        ReadFieldDescriptor(call.ArgDescs[1], d);
        // The last argument is read first, since its offset and size give the length of the
        // record; the descriptor variable is then reused for the first argument.
        record.assign(call.ArgRecord, call.ArgRecord + d.Offset + 1 + d.PhysicalSize);
        ReadFieldDescriptor(call.ArgDescs[0], d);
        firstName = d.Name;
        result.reset();
    };
    Evaluated e("Tax(1.5, '   ')");
    EXPECT_EQ(firstName, "Param_1");
    EXPECT_EQ(record[9], 0);
    EXPECT_TRUE(e.Result().IsNull);  // no result given
}

// This text of 600 characters does not travel inside the record, although Tax declares a string
// parameter. The descriptor changes to type 3 with subtype 22, and the slot holds a 4-byte length
// followed by the address of the characters.
TEST_F(CustomFunctions, LongTextIsPassedAsLengthAndAddress) {
    TKXDBFieldDescriptor d;
    std::uint32_t length = 0;
    std::string text;
    GetEngineManager().OnCustomFunction = [&](const TKXDBFunctionCall& call,
                                              std::optional<std::vector<std::uint8_t>>& result) {
        ReadFieldDescriptor(call.ArgDescs[1], d);
        const std::uint8_t* slot = call.ArgRecord + d.Offset + 1;
        const char* p = nullptr;
        std::memcpy(&length, slot, 4);
        // With the first argument taking nine bytes, the slot starts at 10 and the address at 14,
        // where a pointer is not aligned; hence memcpy instead of a cast.
        std::memcpy(&p, slot + 4, sizeof p);
        // Copied by length and within the hook, because the address belongs to the running call.
        text.assign(p, length);
        result = Bytes<double>(1.0);
    };
    Evaluated e("Tax(Price, REPEAT('xy' FOR 300))");
    EXPECT_EQ(d.FieldType, 3);
    EXPECT_EQ(d.SubType, 22);
    EXPECT_EQ(d.PhysicalSize, 4 + sizeof(void*));
    EXPECT_EQ(length, 600u);
    EXPECT_EQ(text, RepeatText("xy", 300));
    EXPECT_EQ(Render(e.Result()), "1");
}

// An exception thrown by the hook must not end the evaluation; the function gives NULL. The same
// holds when no hook is set, which the second half checks with a function that has no arguments.
TEST_F(CustomFunctions, FailingHookGivesNull) {
    GetEngineManager().OnCustomFunction = [](const TKXDBFunctionCall&, std::optional<std::vector<std::uint8_t>>&) {
        throw std::runtime_error("broken");
    };
    EXPECT_TRUE(Evaluated("Tax(Price, Name)").Result().IsNull);
    GetEngineManager().OnCustomFunction = nullptr;
    EXPECT_TRUE(Evaluated("Nothing()").Result().IsNull);
}

// Names match regardless of case, and a name that is not an aggregate gives 0, so 0 can never
// serve as an aggregate code.
TEST(AggregateNames, MapToCodes) {
    EXPECT_EQ(AggregateCodeFromName("sum"), 21);
    EXPECT_EQ(AggregateCodeFromName("RunSum"), 22);
    EXPECT_EQ(AggregateCodeFromName("COUNT"), 23);
    EXPECT_EQ(AggregateCodeFromName("min"), 24);
    EXPECT_EQ(AggregateCodeFromName("MAX"), 25);
    EXPECT_EQ(AggregateCodeFromName("avg"), 26);
    EXPECT_EQ(AggregateCodeFromName("STDDEV"), 27);
    EXPECT_EQ(AggregateCodeFromName("List"), 109);
    EXPECT_EQ(AggregateCodeFromName("MEDIAN"), 0);
}

}  // namespace expr_functions_test
}  // namespace

/*
 * Runs SQL expressions from text to result and compares the outcome as short text. An Expr parses
 * the text, lets the verifier resolve its columns against a fixed field table, and evaluates the
 * tree for one row, whose values FakeRecord hands out by field number. Render then turns the root
 * token's typed buffer into a string that shows both value and type, which is what the tables
 * list. Tests that need tokens in a particular state build them by hand and call the evaluator
 * directly. The field table and the fixture row share their numbering, so they have to change
 * together.
 */
#include "engine/cursor/expr/expr_eval.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/base/datetime_text.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/base/number_text.h"
#include "engine/base/text_utils.h"
#include "engine/base/bcd.h"
#include "engine/base/errors.h"
#include "engine/base/field_types.h"

using namespace kxdb;

namespace {
namespace expr_eval_test {

// Milliseconds in a day; a timestamp is a day number times this plus the milliseconds since
// midnight.
constexpr double kMs = 86400000.0;

// A day number as yyyy-mm-dd.
std::string DateToSQLTextForTest(std::int32_t day) {
    int y = 0, m = 0, d = 0;
    // A day that cannot be decoded becomes a readable word, so it shows up as a mismatch in the
    // test output.
    if (!DecodeDate(DayNumberToDateTime(day), y, m, d)) return "invalid";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::int32_t Day(int y, int m, int d) {
    double dt = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, dt));
    return DateTimeToDayNumber(dt);
}

// One field of the fixture table and its value in a row.
struct Field {
    // Links the three parts of the fixture: Resolve copies it into the token, the evaluator passes
    // it to FakeRecord, and a Row uses it as its key.
    std::int16_t no;
    std::uint8_t type;
    std::int32_t size;
    std::uint8_t scale = 0;
};

struct FieldValue {
    // NULL unless a builder says otherwise, which makes a default FieldValue a NULL.
    bool isNull = true;
    std::vector<std::uint8_t> bytes;
};

using Row = std::map<std::int16_t, FieldValue>;

// Callers name T explicitly because it decides the stored width: V<std::int16_t>(32767) gives 2
// bytes, where a plain V(32767) would give an int's 4. The width has to match the field's size in
// Fields().
template <typename T>
FieldValue V(T v) {
    FieldValue f{false, std::vector<std::uint8_t>(sizeof v)};
    std::memcpy(f.bytes.data(), &v, sizeof v);
    return f;
}
FieldValue Text(const std::string& s) {
    FieldValue f{false, std::vector<std::uint8_t>(s.begin(), s.end())};
    // The terminator is stored too, so even Text("") has one byte and is not NULL as far as the
    // row is concerned.
    f.bytes.push_back(0);
    return f;
}
// currency counts ten-thousandths: Money(12345000, 2) is 1234.50, shown with two decimals.
FieldValue Money(std::int64_t currency, std::uint8_t scale) {
    FieldValue f{false, std::vector<std::uint8_t>(kBCDValueSize)};
    BCDToBytes(CurrencyToBCD(currency, scale), f.bytes.data());
    return f;
}
// Stands in for fields a row does not contain. Its byte vector is empty, so it is delivered with
// size 0.
const FieldValue Null{};

const std::map<std::string, Field>& Fields() {
    // Names are in upper case because Resolve looks them up that way. Numbers run from 1 to 26
    // without a gap, which ReadFieldValue relies on when it takes the table's size as the highest
    // valid number.
    static const std::map<std::string, Field> fields = {
        {"S", {1, kxftString, 31}},     {"NS", {2, kxftString, 31}},     {"ES", {3, kxftString, 31}},
        {"I", {4, kxftInteger, 4}},     {"IN", {5, kxftInteger, 4}},     {"IN2", {6, kxftInteger, 4}},
        {"SI", {7, kxftSmallInt, 2}},   {"SMIN", {8, kxftSmallInt, 2}},  {"IMIN", {9, kxftInteger, 4}},
        {"W", {10, kxftWord, 2}},       {"L", {11, kxftLargeInt, 8}},    {"LMIN", {12, kxftLargeInt, 8}},
        {"F", {13, kxftFloat, 8}},      {"FN", {14, kxftFloat, 8}},      {"BIGF", {15, kxftFloat, 8}},
        {"A", {16, kxftBCD, 34, 2}},    {"AN", {17, kxftBCD, 34, 2}},    {"AMAX", {18, kxftBCD, 34, 0}},
        {"BT", {19, kxftBoolean, 2}},   {"BN", {20, kxftBoolean, 2}},    {"D", {21, kxftDate, 4}},
        {"D2", {22, kxftDate, 4}},      {"T", {23, kxftTime, 4}},        {"TS", {24, kxftTimestamp, 8}},
        {"X", {25, kxftInteger, 4}},    {"DN", {26, kxftDate, 4}},
    };
    return fields;
}

// Both constants are computed at start-up in the order they are written, so kStamp has to stay
// below kDay.
const std::int32_t kDay = Day(2024, 2, 3);
const double kStamp = kDay * kMs + 47107000;  // 2024-02-03 13:05:07

// Keys are the numbers from Fields(). NS, IN, IN2, FN, AN, BN and DN are left out on purpose of
// the NULL tests: a number missing here reads as NULL.
Row FirstRow() {
    Row r;
    r[1] = Text("Schmidt");
    // ES is present but empty, unlike NS, which is absent; the tests expect both to read as NULL.
    r[3] = Text("");
    r[4] = V<std::int32_t>(7);
    r[7] = V<std::int16_t>(32767);
    r[8] = V<std::int16_t>(-32768);
    r[9] = V<std::int32_t>(std::numeric_limits<std::int32_t>::min());
    r[10] = V<std::uint16_t>(0);
    r[11] = V<std::int64_t>(std::numeric_limits<std::int64_t>::max());
    r[12] = V<std::int64_t>(std::numeric_limits<std::int64_t>::min());
    r[13] = V<double>(2.5);
    // Large enough that its square, 1e400, exceeds what a double can hold.
    r[15] = V<double>(1e200);
    r[16] = Money(12345000, 2);  // 1234.50
    // This is 90000000000. Times 100000 it would be 9e15, beyond the 9.2e14 that 64 bits of
    // ten-thousandths can hold.
    r[18] = Money(900000000000000, 0);
    r[19] = V<std::uint16_t>(1);
    r[21] = V<std::int32_t>(kDay);
    r[22] = V<std::int32_t>(Day(2024, 1, 1));
    r[23] = V<std::int32_t>(47100000);  // 13:05
    r[24] = V<double>(kStamp);
    r[25] = V<std::int32_t>(1);
    return r;
}

// Record access of the fixture: rows are Row objects; counts the reads of
// each field.
class FakeRecord : public TKXDBExprRecordReader {
public:
    std::map<std::int16_t, int> reads;
    bool ReadFieldValue(const void* row, std::int16_t fieldNo, const std::uint8_t*& data, std::int32_t& size,
                        bool& isNull) override {
        // The row arrives as an untyped pointer, so callers must pass the address of a Row and
        // nothing else.
        const Row& r = *static_cast<const Row*>(row);
        // false means that the field does not exist, which the evaluator reports as an error. A
        // NULL field returns true with isNull set.
        if (fieldNo < 1 || fieldNo > static_cast<std::int16_t>(Fields().size())) return false;
        // Counted before the lookup, so reads of NULL fields count as well.
        ++reads[fieldNo];
        auto it = r.find(fieldNo);
        // Both branches are const FieldValue objects, so v refers to the stored one without a
        // copy. A temporary copy here would leave data pointing at freed memory once the method
        // returns.
        const FieldValue& v = it == r.end() ? Null : it->second;
        isNull = v.isNull;
        data = v.bytes.data();
        size = static_cast<std::int32_t>(v.bytes.size());
        return true;
    }
};

bool Resolve(TKXDBExprToken& t) {
    // Upper-casing the name first makes column names in the test expressions independent of case.
    auto it = Fields().find(UpperCaseText(0, t.ColumnName));
    if (it == Fields().end()) return false;
    t.FieldNo = it->second.no;
    t.DataType = it->second.type;
    t.Scale = it->second.scale;
    t.SetDataSize(it->second.size);
    return true;
}

// A parsed and type-checked expression over the fixture table.
struct Expr {
    TKXDBExprParser parser;
    TKXDBExprVerifier verifier;
    TKXDBExprTreePtr tree;

    explicit Expr(const std::string& text) {
        // The resolver has to be in place before Verify, which needs it to give column tokens
        // their number, type and size.
        verifier.ColumnResolver = Resolve;
        parser.SetSource(text);
        // Loads the first token, from which ParseExpression starts.
        parser.NextToken();
        tree = parser.ParseExpression(KXDB_PARSE_PREDICATES);
        // Without this a text with something left over after a complete expression would pass as
        // its first part.
        parser.ExpectEndOfText();
        verifier.Verify(tree.get(), false, true, false);
    }
    // Returns the root of the tree itself, not a copy. The next Eval on the same Expr overwrites
    // it, so the result has to be rendered before then.
    TKXDBExprToken& Eval(const Row& row, FakeRecord& record, TKXDBLocaleID locale = KXDB_GERMAN_LOCALE) {
        ExprEvaluate(*tree, &row, locale, MakeRecordColumnReader(record));
        return *tree;
    }
};

bool BufferIsZero(const TKXDBExprToken& t) {
    for (std::int32_t i = 0; i < t.DataSize; ++i)
        if (t.Data[i] != 0) return false;
    return true;
}

// The result as compact text: NULL, TRUE/FALSE, 7i (Integer), 7s (SmallInt),
// 7w (Word), 7L (LargeInt), 3.5f (Float), 1234.50m (BCD with its places),
// 'text', D:yyyy-mm-dd, T:ms, TS:ms.
std::string Render(const TKXDBExprToken& t) {
    // A NULL result must also have a zeroed buffer. If it does not, the text differs from the
    // "NULL" in the tables and the case fails.
    if (t.IsNull) return BufferIsZero(t) ? "NULL" : "NULL(buffer not zero)";
    // The argument only picks the type and serves as the destination: load(std::int16_t{}) copies
    // 2 bytes out of the buffer. memcpy makes this independent of the buffer's alignment.
    auto load = [&](auto v) {
        std::memcpy(&v, t.Data.get(), sizeof v);
        return v;
    };
    switch (t.DataType) {
        case kxftBoolean: {
            const auto v = load(std::uint16_t{});
            // Evaluated Booleans have to be exactly 0 or 1. A true stored as 0xFFFF would appear
            // as BOOL(65535) and fail its case.
            return v == 1 ? "TRUE" : v == 0 ? "FALSE" : "BOOL(" + std::to_string(v) + ")";
        }
        case kxftSmallInt: return std::to_string(load(std::int16_t{})) + "s";
        case kxftInteger: return std::to_string(load(std::int32_t{})) + "i";
        case kxftWord: return std::to_string(load(std::uint16_t{})) + "w";
        case kxftLargeInt: return std::to_string(load(std::int64_t{})) + "L";
        // The point is passed explicitly, so expected texts do not depend on the current format
        // settings.
        case kxftFloat: return FormatFloatText(load(double{}), '.') + "f";
        case kxftBCD: return BCDToText(BCDFromBytes(t.Data.get()), '.') + "m";
        case kxftString:
        case kxftBLOB: return "'" + t.StringValue() + "'";
        case kxftDate: return "D:" + DateToSQLTextForTest(load(std::int32_t{}));
        case kxftTime: return "T:" + std::to_string(load(std::int32_t{}));
        case kxftTimestamp: return "TS:" + FormatFloatText(load(double{}), '.');
        default: return "type " + std::to_string(t.DataType);
    }
}

struct Case {
    const char* text;
    const char* expected;
};

void RunTable(const std::vector<Case>& cases) {
    const Row row = FirstRow();
    for (const auto& c : cases) {
        // A new record and a new Expr per case keep one case's buffers and counts out of the next.
        FakeRecord record;
        try {
            Expr e(c.text);
            EXPECT_EQ(Render(e.Eval(row, record)), c.expected) << c.text;
        } catch (const EKXDBEngineError& err) {
            // An engine error in parsing, checking or evaluation fails only its own case and names
            // it; the loop goes on.
            ADD_FAILURE() << c.text << ": " << err.what();
        }
    }
}

// With NULL operands a comparison still gives TRUE or FALSE: two NULLs are equal, and a NULL
// number is unequal to 5 but neither above nor below it. A NULL Boolean counts as FALSE. The NOT
// forms negate the finished answer, so IN NOT BETWEEN 1 AND 10 is TRUE because the BETWEEN is
// FALSE.
TEST(ExprEvaluateNullRules, ComparisonsAndLogicAreTwoValued) {
    RunTable({
        {"IN = IN2", "TRUE"},
        {"IN <> IN2", "FALSE"},
        {"IN = 5", "FALSE"},
        {"IN <> 5", "TRUE"},
        {"IN > 5", "FALSE"},
        {"IN <= 5", "FALSE"},
        {"AN >= 0", "FALSE"},
        {"NS < 'a'", "TRUE"},   // a NULL string orders as the empty text
        {"NS > 'a'", "FALSE"},
        {"NS = 'a'", "FALSE"},
        {"NS <> 'a'", "TRUE"},
        {"S = NS", "FALSE"},
        {"NS = ''", "TRUE"},     // the empty string is NULL
        {"ES = NS", "TRUE"},     // a stored empty text reads as NULL
        {"NOT BN", "TRUE"},
        {"BN AND TRUE", "FALSE"},
        {"BN OR TRUE", "TRUE"},
        {"BN OR BN", "FALSE"},
        {"NOT (BN AND BT)", "TRUE"},
        {"NS LIKE '%'", "FALSE"},
        {"NS NOT LIKE 'a%'", "TRUE"},
        {"S LIKE NS", "FALSE"},
        {"IN IN (1, IN2)", "TRUE"},
        {"IN IN (1, 2)", "FALSE"},
        {"IN NOT IN (1, 2)", "TRUE"},
        {"IN BETWEEN 1 AND 10", "FALSE"},
        {"IN NOT BETWEEN 1 AND 10", "TRUE"},
        {"I BETWEEN IN AND 10", "FALSE"},
    });
}

// Concatenation takes a NULL as the empty text, with || and with + alike, so one filled side is
// enough for a result. Every other operator in this table gives NULL as soon as one operand is
// NULL.
TEST(ExprEvaluateNullRules, ArithmeticWithNullIsNullExceptConcatenation) {
    RunTable({
        {"IN + 5", "NULL"},
        {"5 - IN", "NULL"},
        {"IN * 2", "NULL"},
        {"IN / 2", "NULL"},
        {"IN MOD 2", "NULL"},
        {"AN + 1", "NULL"},
        {"A * AN", "NULL"},
        {"FN * 2.0", "NULL"},
        {"DN + 3", "NULL"},
        {"TS - DN", "NULL"},
        {"-IN", "NULL"},
        {"+AN", "NULL"},
        {"'ab' || NS", "'ab'"},
        {"NS + 'ab'", "'ab'"},
        {"NS || NS", "NULL"},  // the empty result is NULL
    });
}

// SmallInt and Word widen to 32 bits, so 32767 + 1 is 32768 and 0 - 1 is -1. Integer and LargeInt
// wrap at their own width. Division gives a Float even for two integers, a zero divisor gives
// NULL, and MOD takes the sign of the left side. The smallest value MOD -1 has its own rows
// because a plain C++ % overflows there.
TEST(ExprEvaluateArithmetic, IntegersComputeIn32Or64BitsAndWrap) {
    RunTable({
        {"7 / 2", "3.5f"},
        {"7 / 0", "NULL"},
        {"7 MOD 0", "NULL"},
        {"-7 MOD 3", "-1i"},
        {"7 MOD -3", "1i"},
        {"IMIN MOD -1", "0i"},
        {"LMIN MOD -1", "0L"},
        {"L MOD 10", "7L"},
        {"SI + 1", "32768i"},
        {"2147483647 + 1", "-2147483648i"},
        {"IMIN - 1", "2147483647i"},
        {"I * 3", "21i"},
        {"I - 10", "-3i"},
        {"W - 1", "-1i"},
        {"L + 1", "-9223372036854775808L"},
        {"LMIN * -1", "-9223372036854775808L"},
        {"L / 2", "4.61168601842739E18f"},
    });
}

TEST(ExprEvaluateArithmetic, FloatAndBCD) {
    RunTable({
        {"F * 2", "5f"},
        {"F + 1", "3.5f"},
        {"F / 0.0", "NULL"},
        {"F / 0", "NULL"},
        {"1 - F", "-1.5f"},
        {"A + 1", "1235.50m"},
        {"1 - A", "-1233.50m"},
        {"A * 2", "2469.00m"},
        {"A / 4", "308.63m"},  // 308.625 with the operand's two decimals
        {"A - A", "0.00m"},
        {"A * A", "1523990.25m"},
        {"A / A", "1.00m"},
        {"A / 0", "NULL"},
        {"A / (A - A)", "NULL"},
        {"10 / A", "0.01m"},
        {"A * 0.5", "617.25f"},
        {"A - 0.5", "1234f"},
        {"2.5 / A", "0.00202511138112596f"},
    });
}

// Numbers added to a date are days, those added to a time or timestamp are milliseconds. February
// 2024 has 29 days, so 3 February + 30 is 4 March. TS - D takes the date as its midnight and
// leaves 47107000, the time of day.
TEST(ExprEvaluateArithmetic, DatesTimesAndTimestamps) {
    // Formatted with the same function as in Render, so the comparison does not depend on how many
    // digits a large timestamp is given.
    const std::string stamp = FormatFloatText(kStamp, '.');
    const std::string stampPlus = FormatFloatText(kStamp + 1000, '.');
    RunTable({
        {"D + 30", "D:2024-03-04"},
        {"30 + D", "D:2024-03-04"},
        {"D - 3", "D:2024-01-31"},
        {"D - D2", "33i"},
        {"T + 7000", "T:47107000"},
        {"T - 47200000", "T:-100000"},  // no wrap at midnight
        {"T - T", "0i"},
    });
    RunTable({
        {"TS - D", "47107000f"},
        {"TS - TS", "0f"},
    });
    const Row row = FirstRow();
    FakeRecord record;
    Expr plus("TS + 1000");
    EXPECT_EQ(Render(plus.Eval(row, record)), "TS:" + stampPlus);
    // Evaluated from the left: 1000 + TS is already a timestamp, and taking 1000 off again must
    // give the starting value exactly.
    Expr minus("1000 + TS - 1000");
    EXPECT_EQ(Render(minus.Eval(row, record)), "TS:" + stamp);
    // A timestamp minus a time subtracts the time's milliseconds.
    Expr time("TS - T");
    EXPECT_EQ(Render(time.Eval(row, record)), FormatFloatText(kStamp - 47100000, '.') + "f");
}

// Negation does not widen, unlike SI + 1, which becomes an Integer. The smallest value of each
// integer type therefore wraps back to itself: -(-32768) stays -32768 as a SmallInt.
TEST(ExprEvaluateArithmetic, UnaryOperatorsNegateInTheirOwnWidth) {
    RunTable({
        {"-SI", "-32767s"},
        {"-SMIN", "-32768s"},
        {"-IMIN", "-2147483648i"},
        {"-LMIN", "-9223372036854775808L"},
        {"-I", "-7i"},
        {"+I", "7i"},
        {"-F", "-2.5f"},
        {"-A", "-1234.50m"},
        {"+A", "1234.50m"},
        {"NOT BT", "FALSE"},
        {"NOT (NOT BT)", "TRUE"},
    });
}

TEST(ExprEvaluateArithmetic, NonFiniteAndOutOfRangeResultsRaiseAnEngineError) {
    const Row row = FirstRow();
    for (const char* text : {"BIGF * BIGF", "-BIGF * BIGF", "BIGF / 1e-200", "AMAX * AMAX", "AMAX * 100000"}) {
        FakeRecord record;
        // Built outside the try block, so that an error from parsing or checking cannot pass for
        // the expected evaluation error.
        Expr e(text);
        try {
            e.Eval(row, record);
            ADD_FAILURE() << text << " did not raise";
        } catch (const EKXDBEngineError& err) {
            // Overflow in Float and BCD raises this error, while integers wrap and a division by
            // zero gives NULL.
            EXPECT_EQ(err.ErrorCode(), KXDB_SQLEXEC) << text;
        }
    }
}

// A date against a timestamp counts as its midnight, so D is below TS on the same day. Text
// constants are read as the other side's type, as in T = '13:05'. The byte FC would sort after 'z'
// by its value, so the Mzz row proves that texts are not ordered bytewise. BETWEEN does not swap
// its bounds. Each doubled backslash is a single one in the expression.
TEST(ExprEvaluateCompare, ValuesCompareByTypePair) {
    RunTable({
        {"'ABC' = 'abc'", "FALSE"},
        {"S = 'Schmidt'", "TRUE"},
        {"S = 'Schmidt '", "FALSE"},  // trailing blanks of a constant count
        {"S > 'Sch'", "TRUE"},
        {"S <> 'schmidt'", "TRUE"},    // case-sensitive
        {"'M\xFCller' < 'Mzz'", "TRUE"},  // umlauts as their base letters
        {"D = TS", "FALSE"},
        {"D < TS", "TRUE"},
        {"D = '2024-02-03'", "TRUE"},
        {"D2 < D", "TRUE"},
        {"T = '13:05'", "TRUE"},
        {"TS > '2024-02-03 13:05'", "TRUE"},
        {"BT = TRUE", "TRUE"},
        {"BT <> FALSE", "TRUE"},
        {"I = 7.0", "TRUE"},
        {"I < 7.5", "TRUE"},
        {"A = 1234.5", "TRUE"},
        {"A > 1234", "TRUE"},
        {"1235 > A", "TRUE"},
        {"A = A", "TRUE"},
        {"A >= 1234.51", "FALSE"},
        {"L > I", "TRUE"},
        {"LMIN < IMIN", "TRUE"},
        {"W = 0", "TRUE"},
        {"SI = 32767", "TRUE"},
        {"F BETWEEN 2 AND 3", "TRUE"},
        {"5 BETWEEN 10 AND 1", "FALSE"},
        {"'abc' LIKE 'a_c'", "TRUE"},
        {"'abc' LIKE 'A%'", "FALSE"},
        {"'a%c' LIKE 'a\\%c' ESCAPE '\\'", "TRUE"},
        {"'abc' LIKE 'a\\%c' ESCAPE '\\'", "FALSE"},
        {"S NOT LIKE 'Sch%'", "FALSE"},
        {"I IN (1, 7)", "TRUE"},
        {"S IN ('Meyer', 'Schmidt')", "TRUE"},
        {"S NOT IN ('Meyer', 'Schmidt')", "FALSE"},
    });
}

TEST(ExprEvaluateCompare, BooleanTruthAndBytesAndUntypedOperands) {
    // Builds a constant directly from its bytes, lowest first: {5, 0, 0, 0} is the Integer 5. The
    // size has to be set before the copy, since it determines the buffer written to.
    auto make = [](std::uint8_t type, std::vector<std::uint8_t> bytes) {
        TKXDBExprTreePtr t = NewExprToken();
        t->Kind = KXDB_EXPR_CONSTANT;
        t->DataType = type;
        t->SetDataSize(static_cast<std::int32_t>(bytes.size()));
        std::memcpy(t->Data.get(), bytes.data(), bytes.size());
        return t;
    };
    auto boolTrue = make(kxftBoolean, {1, 0});
    auto int5 = make(kxftInteger, {5, 0, 0, 0});
    auto int0 = make(kxftInteger, {0, 0, 0, 0});
    auto bytesA = make(kxftBytes, {1, 2, 3});
    auto bytesB = make(kxftVarBytes, {1, 2, 4});
    auto untyped = make(kxftNone, {1});
    TKXDBExprTreePtr result = NewExprToken();
    // The caller prepares the result's type and size. One token serves all rows, so each call has
    // to overwrite the answer of the row before.
    result->DataType = kxftBoolean;
    result->SetDataSize(2);
    // The rows only borrow the tokens, which the smart pointers above keep alive. Against a
    // Boolean a number counts by whether it is zero, so TRUE equals 5. Byte values know only equal
    // and unequal, and an untyped operand is not even equal to itself.
    const struct {
        std::uint8_t code;
        const TKXDBExprToken* l;
        const TKXDBExprToken* r;
        const char* expected;
    } cases[] = {
        {exprcode::Equal, boolTrue.get(), int5.get(), "TRUE"},
        {exprcode::Equal, boolTrue.get(), int0.get(), "FALSE"},
        {exprcode::Equal, bytesA.get(), bytesA.get(), "TRUE"},
        {exprcode::NotEqual, bytesA.get(), bytesB.get(), "TRUE"},
        {exprcode::Greater, bytesB.get(), bytesA.get(), "FALSE"},  // bytes are not ordered
        {exprcode::Equal, untyped.get(), untyped.get(), "FALSE"},
        {exprcode::NotEqual, untyped.get(), int5.get(), "TRUE"},
        {exprcode::And, int5.get(), boolTrue.get(), "TRUE"},
        {exprcode::Or, int0.get(), int0.get(), "FALSE"},
    };
    for (const auto& c : cases) {
        ExprEvaluateBinary(c.code, *c.l, *c.r, *result, 0);
        EXPECT_EQ(Render(*result), c.expected) << int(c.code) << " " << c.l->DataType << "/" << c.r->DataType;
    }
}

TEST(ExprEvaluateCompare, PrefixAndCaseInsensitiveCompareTokens) {
    const struct {
        const char* left;
        const char* right;
        std::uint8_t code;
        // Number of leading characters to compare; 0 compares the whole texts. With 3, "Schmidt"
        // equals "Sch", but "Sc" does not, as it is too short to match.
        std::int32_t length;
        bool ci;
        const char* expected;
    } cases[] = {
        {"Schmidt", "Sch", exprcode::Equal, 3, false, "TRUE"},
        {"Sc", "Sch", exprcode::Equal, 3, false, "FALSE"},
        {"Schmidt", "Sch", exprcode::NotEqual, 3, false, "FALSE"},
        {"schmidt", "Sch", exprcode::Equal, 3, false, "FALSE"},
        {"schmidt", "Sch", exprcode::Equal, 3, true, "TRUE"},
        {"ABC", "abc", exprcode::Equal, 0, true, "TRUE"},
        {"ABC", "abc", exprcode::Equal, 0, false, "FALSE"},
        {"ABCD", "abc", exprcode::Equal, 0, true, "FALSE"},
        {"", "Sch", exprcode::Equal, 3, false, "FALSE"},   // NULL left
        {"", "", exprcode::Equal, 3, false, "TRUE"},       // NULL = NULL
        {"", "Sch", exprcode::NotEqual, 3, true, "TRUE"},
    };
    for (const auto& c : cases) {
        TKXDBExprTreePtr node = NewExprToken();
        node->Kind = KXDB_EXPR_COMPARE;
        node->Code = c.code;
        node->CompareLength = c.length;
        node->CaseInsensitive = c.ci;
        node->DataType = kxftBoolean;
        node->SetDataSize(2);
        TKXDBExprToken* sides[2];
        for (int i = 0; i < 2; ++i) {
            TKXDBExprTreePtr side = NewExprToken();
            side->Kind = KXDB_EXPR_CONSTANT;
            side->DataType = kxftString;
            const std::string text = i == 0 ? c.left : c.right;
            // One byte more than the text, for the terminator; the size is set before the value is
            // stored.
            side->SetDataSize(static_cast<std::int32_t>(text.size() + 1));
            side->SetStringValue(text);
            // The tokens are set by hand, so the rule that an empty text is NULL has to be applied
            // here.
            side->IsNull = text.empty();
            // release() gives up ownership, so the token survives the end of this loop pass and
            // can be linked into the node.
            sides[i] = side.release();
        }
        node->Left = sides[0];
        node->Right = sides[1];
        // Both sides are constants, so the context needs a locale but no column reader.
        TKXDBExprEvalContext ctx;
        ctx.LocaleID = KXDB_GERMAN_LOCALE;
        ExprEvaluate(*node, ctx);
        EXPECT_EQ(Render(*node), c.expected) << c.left << " / " << c.right << " len " << c.length;
    }
}

// X holds 1 and is read only if evaluation reaches it, so its read count shows where the walk
// stopped. 3 IN (1, 2, 3, X) ends at the third item with no read, while 4 has to go on to X. A
// NULL Boolean on the left of AND stops the walk just as FALSE does.
TEST(ExprEvaluateWalk, ShortCircuitsSkipOperandsThatCannotMatter) {
    const Row row = FirstRow();
    const std::int16_t x = Fields().at("X").no;
    const struct {
        const char* text;
        const char* expected;
        int xReads;
    } cases[] = {
        {"3 IN (1, 2, 3, X)", "TRUE", 0},
        {"4 IN (1, 2, 3, X)", "FALSE", 1},
        {"FALSE AND X = 1", "FALSE", 0},
        {"TRUE OR X = 1", "TRUE", 0},
        {"BN AND X = 1", "FALSE", 0},
        {"TRUE AND X = 1", "TRUE", 1},
        {"FALSE OR X = 1", "TRUE", 1},
    };
    for (const auto& c : cases) {
        // New for each case, so the counts start at zero. A field never read has no entry, and
        // reads[x] then yields 0.
        FakeRecord record;
        Expr e(c.text);
        EXPECT_EQ(Render(e.Eval(row, record)), c.expected) << c.text;
        EXPECT_EQ(record.reads[x], c.xReads) << c.text;
    }
}

TEST(ExprEvaluateWalk, ReevaluationPerRowLeavesNoStaleValues) {
    Row first = FirstRow();
    Row second = FirstRow();
    second[4] = Null;
    // Shorter than "Schmidt", so characters left from the first row would be visible in the second
    // result.
    second[1] = Text("Meyer");
    FakeRecord record;
    Expr sum("I + 5");
    // The order value, NULL, value checks that the NULL mark is set for the second row and taken
    // back for the next.
    EXPECT_EQ(Render(sum.Eval(first, record)), "12i");
    EXPECT_EQ(Render(sum.Eval(second, record)), "NULL");
    EXPECT_EQ(Render(sum.Eval(first, record)), "12i");

    Expr text("S || '!'");
    EXPECT_EQ(Render(text.Eval(first, record)), "'Schmidt!'");
    EXPECT_EQ(Render(text.Eval(second, record)), "'Meyer!'");

    Expr cond("I = 7 AND S = 'Schmidt'");
    EXPECT_EQ(Render(cond.Eval(first, record)), "TRUE");
    EXPECT_EQ(Render(cond.Eval(second, record)), "FALSE");
    // A NULL column's buffer is cleared, not left from the previous row.
    sum.Eval(second, record);
    EXPECT_TRUE(sum.tree->Left->IsNull);
    // Checked on the column token below the sum, since the root's buffer alone would not show what
    // the column still holds.
    EXPECT_TRUE(BufferIsZero(*sum.tree->Left));
}

TEST(ExprEvaluateWalk, ColumnsNeedAReader) {
    Expr e("S = 'Schmidt'");
    // An empty context has no column reader. Constants would still evaluate, but the first column
    // must end in an error.
    TKXDBExprEvalContext ctx;
    try {
        ExprEvaluate(*e.tree, ctx);
        ADD_FAILURE() << "no error";
    } catch (const EKXDBEngineError& err) {
        EXPECT_EQ(err.ErrorCode(), KXDB_SQLPARSE);
        EXPECT_EQ(err.ErrorMessage(), "Internal error: Column \"S\" specified illegally");
    }
    // A reader that does not know the field reports it.
    TKXDBExprTreePtr column = NewExprToken();
    column->Kind = KXDB_EXPR_COLUMN;
    column->ColumnName = "Gone";
    // Beyond the 26 fields of the fixture, so ReadFieldValue returns false. The error then carries
    // the token's column name.
    column->FieldNo = 99;
    const Row row = FirstRow();
    FakeRecord record;
    try {
        ExprEvaluate(*column, &row, 0, MakeRecordColumnReader(record));
        ADD_FAILURE() << "no error";
    } catch (const EKXDBEngineError& err) {
        EXPECT_EQ(err.ErrorCode(), KXDB_OUTOFRANGE);
        EXPECT_EQ(err.ErrorFieldName(), "Gone");
    }
}

TEST(ExprEvaluateWalk, InWithASubQueryAsksTheQuery) {
    for (std::uint8_t code : {exprcode::InSelect, exprcode::NotInSelect}) {
        TKXDBExprTreePtr node = NewExprToken();
        node->Kind = KXDB_EXPR_EXTBINARY;
        node->Code = code;
        node->DataType = kxftBoolean;
        node->SetDataSize(2);
        TKXDBExprTreePtr value = NewExprToken();
        value->Kind = KXDB_EXPR_CONSTANT;
        value->DataType = kxftInteger;
        value->SetDataSize(4);
        // Only the lowest byte is set, and only that byte is read back by the filter below.
        value->Data[0] = 42;
        TKXDBExprTreePtr holder = NewExprToken();
        holder->Kind = KXDB_EXPR_COLUMN;
        // The node links its operands by position: the tested value is argument 0, the token
        // standing for the subquery argument 1. release() hands over each token, so the local
        // pointers no longer free them.
        node->SetArg(0, value.release());
        node->SetArg(1, holder.release());

        TKXDBExprEvalContext ctx;
        // Without a SubQueryFilter the evaluator cannot answer and must raise an error instead of
        // assuming an empty result.
        EXPECT_THROW(ExprEvaluate(*node, ctx), EKXDBEngineError);

        std::vector<int> asked;
        ctx.SubQueryFilter = [&](TKXDBExprToken& h, const TKXDBExprToken& v) {
            // Compares addresses: the filter has to receive the very token from the tree, not a
            // copy of it.
            EXPECT_EQ(&h, node->GetArg(1));
            asked.push_back(v.Data[0]);
            // The value is recorded first, so the size is 1 during the first call and 2 during the
            // second. The answers are true, then false.
            return asked.size() == 1;  // rows for the first question only
        };
        ExprEvaluate(*node, ctx);
        EXPECT_EQ(Render(*node), code == exprcode::InSelect ? "TRUE" : "FALSE");
        // The same node again: the changed answer must come through, so the first one may not be
        // kept. The two entries in asked confirm one question per evaluation.
        ExprEvaluate(*node, ctx);
        EXPECT_EQ(Render(*node), code == exprcode::InSelect ? "FALSE" : "TRUE");
        EXPECT_EQ(asked, (std::vector<int>{42, 42}));
    }
}

}  // namespace expr_eval_test
}  // namespace

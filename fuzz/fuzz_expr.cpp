// Fuzz target: expression texts through the parser, the type checker and
// the evaluator, as a filter and as an SQL expression would take them.
//
// Input: one mode byte, then the expression text.
//   mode % 3 == 0  filter: ParseFilterExpression, checked as a condition,
//                  evaluated directly and after preparation
//   mode % 3 == 1  SQL: every parse permission but sub-queries, parameters
//                  inferred, evaluated
//   mode % 3 == 2  predicates only, parsed to the end, evaluated
// Bad input must end in an engine error; anything else (a crash, a
// sanitizer report, another exception, std::bad_alloc) is a finding. Run
// with -max_len=262144 to let inputs reach the depth limit; the seed corpus
// (fuzz/corpus/fuzz_expr) holds such texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/base/text_utils.h"
#include "engine/base/errors.h"
#include "engine/base/field_types.h"
#include "engine/base/locales.h"

using namespace kxdb;

namespace {

struct Field {
    std::int16_t No;
    std::uint8_t Type;
    std::int32_t Size;
    std::uint8_t Scale;
};

// The columns an expression may name.
const std::map<std::string, Field>& Fields() {
    static const std::map<std::string, Field> fields = {
        {"NAME", {1, kxftString, 31, 0}},   {"NR", {2, kxftInteger, 4, 0}},   {"KLASSE", {3, kxftSmallInt, 2, 0}},
        {"NOTE", {4, kxftFloat, 8, 0}},     {"AKTIV", {5, kxftBoolean, 2, 0}}, {"GEBURT", {6, kxftDate, 4, 0}},
        {"BEGINN", {7, kxftTime, 4, 0}},    {"STAND", {8, kxftTimestamp, 8, 0}}, {"BETRAG", {9, kxftBCD, 34, 2}},
        {"ZAHL", {10, kxftLargeInt, 8, 0}}, {"WORT", {11, kxftWord, 2, 0}},  {"LEER", {12, kxftString, 31, 0}},
    };
    return fields;
}

bool Resolve(TKXDBExprToken& t) {
    auto it = Fields().find(UpperCaseText(0, t.ColumnName));
    if (it == Fields().end()) return false;
    t.FieldNo = it->second.No;
    t.DataType = it->second.Type;
    t.SubType = 0;
    t.Scale = it->second.Scale;
    t.SetDataSize(it->second.Size);
    t.TableName.clear();
    return true;
}

const TKXDBFunctionDefinition* Functions(const std::string& name) {
    static const TKXDBFunctionDefinition tax{"Tax", 7, 0, {{7, 0}, {4, 0}}};
    return SameText(name, "TAX") ? &tax : nullptr;
}

// One fixed row: each field's value bytes (field 12 is NULL).
class Row : public TKXDBExprRecordReader {
public:
    Row() {
        auto put = [&](std::int16_t no, const void* p, std::size_t n) {
            values_[no].assign(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
        };
        const char name[] = "M\xFC" "ller-L\xFC" "denscheid";
        put(1, name, sizeof name);
        const std::int32_t nr = 4711;
        put(2, &nr, 4);
        const std::int16_t klasse = 7;
        put(3, &klasse, 2);
        const double note = 2.3;
        put(4, &note, 8);
        const std::uint16_t aktiv = 1;
        put(5, &aktiv, 2);
        const std::int32_t day = 738000;
        put(6, &day, 4);
        const std::int32_t ms = 27000000;
        put(7, &ms, 4);
        const double stamp = 738000.0 * 86400000.0 + 27000000.0;
        put(8, &stamp, 8);
        values_[9].assign(34, 0);
        const std::int64_t zahl = -9000000000000LL;
        put(10, &zahl, 8);
        const std::uint16_t wort = 65535;
        put(11, &wort, 2);
    }
    bool ReadFieldValue(const void*, std::int16_t fieldNo, const std::uint8_t*& data, std::int32_t& size,
                        bool& isNull) override {
        if (fieldNo < 1 || fieldNo > 12) return false;
        auto it = values_.find(fieldNo);
        isNull = it == values_.end();
        data = isNull ? nullptr : it->second.data();
        size = isNull ? 0 : static_cast<std::int32_t>(it->second.size());
        return true;
    }

private:
    std::map<std::int16_t, std::vector<std::uint8_t>> values_;
};

constexpr std::uint8_t kSqlFlags =
    KXDB_PARSE_AGGREGATES | KXDB_PARSE_STAR | KXDB_PARSE_PREDICATES | KXDB_PARSE_PARAMS | KXDB_PARSE_QUALIFIED;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Large enough for texts that reach the height and token limits of a
    // tree (chains of thousands of links, deep nesting).
    if (size == 0 || size > 256 * 1024) return 0;
    const int mode = data[0] % 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static Row row;
    const TKXDBExprColumnReader reader = MakeRecordColumnReader(row);
    try {
        TKXDBExprParser parser;
        parser.FindFunction = Functions;
        TKXDBExprVerifier verifier(mode == 1);
        verifier.ColumnResolver = Resolve;
        verifier.FindFunction = Functions;
        TKXDBExprTreePtr tree;
        if (mode == 0) {
            tree = parser.ParseFilterExpression(text);
        } else {
            parser.SetSource(text);
            parser.NextToken();
            tree = parser.ParseExpression(mode == 1 ? kSqlFlags : KXDB_PARSE_PREDICATES);
            parser.ExpectEndOfText();
        }
        if (!tree) return 0;
        verifier.Verify(tree.get(), mode != 1, mode != 1, mode == 1);
        ExprEvaluate(*tree, &row, KXDB_GERMAN_LOCALE, reader);
        if (mode == 0) {
            TKXDBExprTreePtr prepared = ExprPrepareForEvaluation(tree.get(), KXDB_GERMAN_LOCALE, true, false, reader);
            if (prepared) ExprEvaluate(*prepared, &row, KXDB_GERMAN_LOCALE, reader);
        }
    } catch (const EKXDBEngineError&) {
        // Refused with an engine error: the expected end of bad input.
    }
    return 0;
}

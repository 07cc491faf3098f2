// Differential check of filtering: random tables (fixed seeds) with NULLs,
// duplicates, mixed case and umlauts, and random filter texts. Every filter
// gives three answers that must agree:
//   1. the visible records of a cursor on the table with its indexes
//      (ascending, descending, case-insensitive and compound ones), where
//      comparisons are answered from index ranges;
//   2. the visible records of a cursor on a copy of the table that has no
//      secondary index, where every condition is evaluated record by record;
//   3. the prepared expression evaluated with ExprEvaluate over every live
//      record of the table.
// They must also agree with a range set on the indexed cursor, after the
// range is reset, and after the indexed cursor appended, modified and deleted
// records while its filter was active.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace filter_differential_test {

using Buffer = std::vector<std::uint8_t>;
using IdSet = std::set<int>;

// Fields by position: 1 Id Integer (primary), 2 I Integer, 3 J Integer,
// 4 S String 12, 5 U String 12, 6 F Float, 7 D Date, 8 N Integer,
// 9 K String 12, 10 V String 12.
// Secondary indexes of the indexed table: ByI (I), ByJDesc (J descending),
// ByS (S), ByUNoCase (U, case-insensitive), ByF (F), ByDI (D, I),
// ByVDesc (V descending).
// N and K have no index in either table.
constexpr int kId = 1, kI = 2, kJ = 3, kS = 4, kU = 5, kF = 6, kD = 7, kN = 8, kK = 9, kV = 10;
// Slot number handed to SwitchIndex. It depends on ByI standing first in the index list of
// CreateTables, so inserting an index before it means changing this number.
constexpr std::uint8_t kByI = 1;
// 2020-01-01 as a day number (days since 0001-01-01, plus one).
constexpr std::int32_t kBaseDay = 737425;

// Single-byte characters written as hex escapes. The words come in families that differ only in
// case, umlaut or sharp s, which is where collation decides whether two texts are equal. One
// literal is split in two because a hex escape takes in every hex digit that follows, so the e
// after \xDF would become part of the escape.
const char* const kWords[] = {"M\xFCller", "m\xFCller", "M\xDCLLER", "Muller", "Mueller", "Maier", "meier",
                              "Stra\xDF" "e", "Strasse", "STRASSE", "\xD6zt\xFCrk", "Ozturk", "\xC4pfel", "apfel",
                              "Zander", "zander", "abc", "ABC", "Ab", "a", "B", "\xC4rger", "arger", "Ma\xDF",
                              "Masse", "", "z"};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// One random row without its Id, which travels separately so that the same values can go into both
// tables. An empty optional stands for NULL.
struct Values {
    std::optional<int> I, J, N;
    std::optional<std::string> S, U, K, V;
    std::optional<double> F;
    std::optional<int> D;  // days after kBaseDay
};

// Source of rows and filter texts, drawn from one random stream. A seed therefore fixes the whole
// run for a given build, and an added, removed or reordered draw changes every row and filter that
// comes after it.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Draws from 1 to 100, so Chance(10) holds for the values 1 to 10, Chance(0) never and
    // Chance(100) always.
    bool Chance(int percent) { return Uniform(1, 100) <= percent; }

    // About one value in ten is NULL. The rest fall on 31 distinct numbers, so 320 rows hold
    // roughly nine of each, and the indexes get long runs of equal keys.
    std::optional<int> Int() {
        if (Chance(10)) return std::nullopt;
        return Uniform(-5, 25);
    }
    std::optional<std::string> Word() {
        if (Chance(10)) return std::nullopt;
        return std::string(kWords[Uniform(0, kWordCount - 1)]);
    }
    std::optional<double> Float() {
        static const double kFloats[] = {-3.5, -1, 0, 0.5, 1, 2.5, 7, 1e6, -0.25};
        if (Chance(10)) return std::nullopt;
        return kFloats[Uniform(0, 8)];
    }
    // An offset of 0 to 20 days, which Fill adds to kBaseDay: the stored dates run from 2020-01-01
    // to 2020-01-21.
    std::optional<int> Day() {
        if (Chance(10)) return std::nullopt;
        return Uniform(0, 20);
    }
    Values Row() {
        Values v;
        v.I = Int();
        v.J = Int();
        v.N = Int();
        v.S = Word();
        v.U = Word();
        v.K = Word();
        v.V = Word();
        v.F = Float();
        v.D = Day();
        return v;
    }

    // ---- filter texts ----

    static std::string Quote(const std::string& s) {
        std::string out = "'";
        for (char ch : s) {
            out += ch;
            // A quote inside the text is doubled, so ab'c becomes 'ab''c' and does not end the
            // literal early.
            if (ch == '\'') out += '\'';
        }
        return out + "'";
    }

    // The stored integers run from -5 to 25. The list holds both ends, values between them, and
    // -100 and 1000, which lie outside and make comparisons that match no number or every one.
    std::string IntConstant() {
        static const char* const kInts[] = {"-100", "-5", "0", "3", "7", "12", "25", "1000", "NULL", "-1", "18"};
        return kInts[Uniform(0, 10)];
    }
    // Most of these are written without a decimal point although the column is a Float. 10000000
    // lies above the largest stored value, 1e6, and -3.5 is the smallest one stored.
    std::string FloatConstant() {
        static const char* const kFloats[] = {"-3.5", "0", "0.5", "2.5", "10000000", "NULL", "-1", "7"};
        return kFloats[Uniform(0, 7)];
    }
    std::string DateConstant() {
        if (Chance(8)) return "NULL";
        // The first date lies one day before the stored range and the last one well after it;
        // 2020-01-01 and 2020-01-21 are its two ends.
        static const char* const kDates[] = {"'2019-12-31'", "'2020-01-01'", "'2020-01-05'", "'2020-01-11'",
                                             "'2020-01-21'", "'2020-03-01'"};
        return kDates[Uniform(0, 5)];
    }
    // The chances are taken one after the other: 6 percent NULL, 6 percent of the remainder the
    // overlong text, then 20 percent of what is left from kMore. Roughly 71 percent of the
    // constants are thus words that the rows can hold too.
    std::string StringConstant() {
        if (Chance(6)) return "NULL";
        if (Chance(6)) return "'Zander und Sohn GmbH'";  // longer than the field
        static const char* const kMore[] = {"zzz", "A", "M", "Ma", "Mu", "Str"};
        if (Chance(20)) return Quote(kMore[Uniform(0, 5)]);
        return Quote(kWords[Uniform(0, kWordCount - 1)]);
    }

    std::string Constant(char type) {
        switch (type) {
            case 'i': return IntConstant();
            case 'f': return FloatConstant();
            case 'd': return DateConstant();
            default: return StringConstant();
        }
    }

    // Builds one condition. The arrays of columns and types run in parallel, and the type letter
    // selects the constants that suit the column. Id is left out. Forms 0 to 9 suit each type, 10
    // to 13 need text, so a new form has to be added to the right range and to the bounds of the
    // draw.
    std::string Atom() {
        static const char* const kColumns[] = {"I", "J", "N", "S", "U", "K", "F", "D", "V"};
        static const char kTypes[] = {'i', 'i', 'i', 's', 's', 's', 'f', 'd', 's'};
        const int k = Uniform(0, 8);
        const std::string col = kColumns[k];
        const char type = kTypes[k];
        static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
        const int form = Uniform(0, type == 's' ? 13 : 9);
        switch (form) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: return col + " " + kOps[Uniform(0, 5)] + " " + Constant(type);
            // The constant stands left here, as in 7 > I. This gives Prepare a comparison to turn
            // round.
            case 5: return Constant(type) + " " + kOps[Uniform(0, 5)] + " " + col;
            // The two bounds are drawn independently, so the lower one can exceed the upper, as in
            // BETWEEN 12 AND 3, and either can be NULL.
            case 6: return col + " BETWEEN " + Constant(type) + " AND " + Constant(type);
            case 7: return col + " NOT BETWEEN " + Constant(type) + " AND " + Constant(type);
            case 8:
            case 9: {
                std::string list;
                const int n = Uniform(1, 4);
                // One to four entries, drawn independently: a list can repeat a value or contain
                // NULL.
                for (int i = 0; i < n; ++i) list += (i ? ", " : "") + Constant(type);
                return col + (Chance(50) ? " IN (" : " NOT IN (") + list + ")";
            }
            case 10: {
                static const char* const kPrefixes[] = {"M", "Ma", "M\xFC", "St", "Str", "a", "AB", "Zan", "\xC4"};
                return col + (Chance(70) ? " LIKE " : " NOT LIKE ") + Quote(std::string(kPrefixes[Uniform(0, 8)]) + "%");
            }
            case 11: {
                // The function is drawn once and put on both sides, so column and constant are
                // folded in the same way.
                const std::string fn = Chance(50) ? "UPPER" : "LOWER";
                return fn + "(" + col + ") " + (Chance(70) ? "=" : "<>") + " " + fn + "(" + StringConstant() + ")";
            }
            // Starts at operator 2 and so picks one of the four ordering operators; equality and
            // inequality of folded text belong to the form above.
            case 12: return "UPPER(" + col + ") " + kOps[Uniform(2, 5)] + " UPPER(" + StringConstant() + ")";
            default: {
                static const char* const kStars[] = {"'Ma*'", "'str*'", "'M\xFC*'", "'*'", "'ab*'"};
                return col + (Chance(70) ? " = " : " <> ") + kStars[Uniform(0, 4)];
            }
        }
    }

    // Builds a nested condition: of ten draws four give a plain atom, one a NOT, three an AND and
    // two an OR. At depth 3 an atom is forced, which ends the recursion and limits a filter to
    // eight atoms. Operands are put in parentheses, so the text does not depend on operator
    // precedence.
    std::string Filter(int depth = 0) {
        const int pick = depth >= 3 ? 0 : Uniform(0, 9);
        if (pick <= 3) return Atom();
        if (pick == 4) return "NOT (" + Filter(depth + 1) + ")";
        if (pick <= 7) return "(" + Filter(depth + 1) + ") AND (" + Filter(depth + 1) + ")";
        return "(" + Filter(depth + 1) + ") OR (" + Filter(depth + 1) + ")";
    }

private:
    std::mt19937 rng_;
};

// A filter text with the two options that change its meaning. Prepare and AddFilter must be given
// the same pair, otherwise the evaluator and the cursor would answer different questions.
struct FilterCase {
    std::string Text;
    bool NoCase = false;
    bool NoPartial = false;
};

// Found by argument-dependent lookup when PrintToString formats a case for SCOPED_TRACE, so it has
// to stay in the namespace of FilterCase. A failure then shows the text with its options.
std::ostream& operator<<(std::ostream& os, const FilterCase& f) {
    return os << "filter [" << f.Text << "]" << (f.NoCase ? " no-case" : "") << (f.NoPartial ? " no-partial" : "");
}

// The parameter is the locale of both tables. A test calls CreateTables, then Populate, opens its
// cursors, and compares what Filtered or Visible finds through a cursor with what Evaluated works
// out record by record.
class FilterDifferentialTest : public kxtest::CursorFixture, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    void TearDown() override {
        // The cursors were created on the fixture's database, so they are destroyed before the
        // base class takes its own state down.
        for (TKXDBCursor* c : cursors) c->Destroy();
        cursors.clear();
        kxtest::CursorFixture::TearDown();
    }

    void CreateTables() {
        // The order fixes the field numbers: it must match kId to kV, which the index definitions,
        // Fill and the record readers use as positions.
        const std::vector<kxtest::FieldSpec> fields = {{"Id", kxftInteger}, {"I", kxftInteger}, {"J", kxftInteger},
                                                       {"S", kxftString, 12}, {"U", kxftString, 12},
                                                       {"F", kxftFloat},    {"D", kxftDate},    {"N", kxftInteger},
                                                       {"K", kxftString, 12}, {"V", kxftString, 12}};
        // The position in this list gives an index its slot. Of the flags behind the field list,
        // the second makes the index case-insensitive and the third descending.
        TKXDBTableDefinition indexed = kxtest::MakeTableDefinition(
            fields,
            {{"ByI", {kI}},
             {"ByJDesc", {kJ}, false, false, true},
             {"ByS", {kS}},
             {"ByUNoCase", {kU}, false, true},
             {"ByF", {kF}},
             {"ByDI", {kD, kI}},
             {"ByVDesc", {kV}, false, false, true}},
            {"", {kId}});
        // Both tables get the same locale. Text is compared under it, so different locales could
        // give different answers to the same filter without any error in the filtering.
        indexed.LocaleID = GetParam();
        indexed.IndexPageSize = 1024;
        CreateTable("Idx", indexed);
        // The same fields with an empty list of secondary indexes; the primary index on Id
        // remains.
        TKXDBTableDefinition plain = kxtest::MakeTableDefinition(fields, {}, {"", {kId}});
        plain.LocaleID = GetParam();
        plain.IndexPageSize = 1024;
        CreateTable("Plain", plain);
    }

    TKXDBCursor& Open(const std::string& table, bool recordOrder = false) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        // Registered before it is opened, so TearDown destroys the cursor even when opening fails
        // with an exception. The returned reference stays valid until then, because the vector
        // holds pointers and can grow without moving the cursors.
        cursors.push_back(c);
        c->SetTableName(table);
        c->SetRecordOrderOnly(recordOrder);
        c->OpenCursor();
        return *c;
    }

    // Writes every field, the missing ones as a null pointer. That matters for a modify, where the
    // buffer still holds the old record and a skipped field would keep its former value.
    static void Fill(TKXDBCursor& c, std::uint8_t* r, int id, const Values& v) {
        const auto put = [&](int field, const void* value) { c.SetFieldData(field, r, value); };
        put(kId, &id);
        put(kI, v.I ? &*v.I : nullptr);
        put(kJ, v.J ? &*v.J : nullptr);
        put(kN, v.N ? &*v.N : nullptr);
        put(kS, v.S ? v.S->c_str() : nullptr);
        put(kU, v.U ? v.U->c_str() : nullptr);
        put(kK, v.K ? v.K->c_str() : nullptr);
        put(kV, v.V ? v.V->c_str() : nullptr);
        put(kF, v.F ? &*v.F : nullptr);
        // An offset of 10 gives 737435, which is 2020-01-11. The value needs a variable of its own
        // because SetFieldData takes an address.
        const std::int32_t day = v.D ? kBaseDay + *v.D : 0;
        put(kD, v.D ? &day : nullptr);
    }

    static void Append(TKXDBCursor& c, int id, const Values& v) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        Fill(c, r.data(), id, v);
        c.AppendRecord(r.data(), true, true);
    }

    static int IdOf(TKXDBCursor& c, const std::uint8_t* record) {
        return GetLEInt32(record + c.CursorFieldDesc(kId)->Offset + 1);
    }
    static std::optional<int> IntOf(TKXDBCursor& c, const std::uint8_t* record, int field) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(field);
        if (record[d->Offset] == 0) return std::nullopt;
        return GetLEInt32(record + d->Offset + 1);
    }

    // Ids of the visible records, walked forward; the walk must not repeat a
    // record and must see as many records as the cursor counts.
    static IdSet Visible(TKXDBCursor& c) {
        IdSet ids;
        Buffer r(c.RecordSize());
        c.SetToBegin();
        int seen = 0;
        // The limit lies far above the size of the test tables. It ends a walk that runs in
        // circles, which would otherwise hang the test instead of failing it.
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK && seen < 100000) {
            ++seen;
            EXPECT_TRUE(ids.insert(IdOf(c, r.data())).second) << "record " << IdOf(c, r.data()) << " seen twice";
        }
        EXPECT_EQ(c.GetRecordCount(), seen);
        return ids;
    }

    // The filter text parsed, type-checked and prepared as a filter is.
    static TKXDBExprTreePtr Prepare(TKXDBCursor& c, const FilterCase& f) {
        TKXDBExprParser parser;
        parser.ErrorCode = KXDB_INVALIDFILTER;
        TKXDBExprTreePtr parsed = parser.ParseFilterExpression(f.Text);
        TKXDBExprVerifier verifier;
        verifier.ErrorCode = KXDB_INVALIDFILTER;
        verifier.ColumnResolver = [&c](TKXDBExprToken& column) {
            const TKXDBFieldDescriptor* desc = c.FindTableFieldDescByName(column.ColumnName);
            // An unknown name is refused. For a known one the token takes over the field's number,
            // type and size, which the verifier and later the column reader work from.
            if (desc == nullptr) return false;
            column.FieldNo = desc->FieldNo;
            column.DataType = desc->FieldType;
            column.SubType = desc->SubType;
            column.Scale = desc->PhysicalScale;
            column.SetDataSize(static_cast<std::int32_t>(desc->PhysicalSize));
            return true;
        };
        verifier.Verify(parsed.get(), true, true, false);
        // A comparison at the top (or right under NOT) whose column stands
        // right is turned round, so that the column stands left.
        TKXDBExprToken* top = parsed.get();
        // Looks through one NOT at the top and no deeper; comparisons nested under AND or OR are
        // not touched here.
        if (top->Kind == KXDB_EXPR_UNARY && top->Code == exprcode::Not) top = top->Left;
        if (top != nullptr && (top->Kind == KXDB_EXPR_BINARY || top->Kind == KXDB_EXPR_COMPARE) &&
            top->Code >= exprcode::Equal && top->Code <= exprcode::LessEqual && top->Left != nullptr &&
            top->Right != nullptr && !ExprReferencesColumn(top->Left) && ExprReferencesColumn(top->Right))
            ExprSwapComparison(*top);
        return ExprPrepareForEvaluation(parsed.get(), c.LocaleId(), f.NoCase, f.NoPartial, MakeRecordColumnReader(c));
    }

    // Answer 3: the evaluator over every live record, optionally only those
    // whose I lies in [lo, hi].
    static IdSet Evaluated(TKXDBCursor& c, const FilterCase& f, std::optional<std::pair<int, int>> iRange = {}) {
        TKXDBExprTreePtr tree = Prepare(c, f);
        EXPECT_TRUE(tree) << f;
        IdSet ids;
        if (!tree) return ids;
        // Another cursor may have written to the table since this one last read it, as mirror does
        // for plain in the write test. The refresh therefore comes before the slot count and the
        // reads.
        c.Refresh();
        const TKXDBExprColumnReader reader = MakeRecordColumnReader(c);
        const std::uint32_t slots = c.TableManager()->GetRecordSlotCount();
        Buffer r(c.RecordSize());
        // Record numbers start at 1 and the slots include deleted records, which the status test
        // below leaves out.
        for (std::uint32_t n = 1; n <= slots; ++n) {
            EXPECT_TRUE(c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data()));
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            if (iRange) {
                const std::optional<int> i = IntOf(c, r.data(), kI);
                // Both ends belong to the range: with 3 and 15 those two values stay, while 2 and
                // 16 go. A NULL lies in no range and is dropped as well.
                if (!i || *i < iRange->first || *i > iRange->second) continue;
            }
            ExprEvaluate(*tree, r.data(), c.LocaleId(), reader);
            // A condition can come out as NULL, which does not select the record. A truth value
            // takes two bytes, and either of them being nonzero means true.
            if (!tree->IsNull && (tree->Data[0] != 0 || tree->Data[1] != 0)) ids.insert(IdOf(c, r.data()));
        }
        return ids;
    }

    // Ids of the records in the filter's record set, and the cursor's count
    // of visible records (both read before any navigation re-tests records).
    static IdSet SetIds(TKXDBCursor& c, std::uint32_t h) {
        IdSet ids;
        const TKXDBSparseBitmap* set = c.GetFilter(h)->RecordSet.get();
        EXPECT_NE(set, nullptr);
        // EXPECT_NE records the failure but carries on, so the null set has to be caught before it
        // is walked.
        if (set == nullptr) return ids;
        Buffer r(c.RecordSize());
        std::uint32_t n = 0;
        // FindNext moves n to the next set bit after it. Starting at 0 is right because record
        // numbers begin at 1.
        while (set->FindNext(n)) {
            EXPECT_TRUE(c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data()));
            EXPECT_EQ(TKXDBCursor::GetRecordStatus(r.data()), KXDB_RECORD_LIVE) << "record " << n << " in the set";
            ids.insert(IdOf(c, r.data()));
        }
        return ids;
    }

    // Answers 1 and 2: the filter's record set and count right after the
    // activation, and the visible records walked.
    static IdSet Filtered(TKXDBCursor& c, const FilterCase& f, std::uint8_t* level = nullptr) {
        // The order matters: the level is read once the filter is added, activation produces the
        // record set, and set and count are taken before the walk. Comparing all of them with the
        // walk tells a wrong set from wrong navigation.
        const std::uint32_t h = c.AddFilter(f.Text, nullptr, false, nullptr, nullptr, false, true, f.NoCase, f.NoPartial);
        if (level != nullptr) *level = c.GetFilter(h)->OptimizeLevel;
        c.ActivateFilter(h);
        const IdSet inSet = SetIds(c, h);
        const std::int32_t count = c.GetRecordCount();
        IdSet ids = Visible(c);
        EXPECT_EQ(inSet, ids) << "record set";
        EXPECT_EQ(count, static_cast<std::int32_t>(ids.size())) << "count before the walk";
        // The cursor is used again for the next filter, so this one must be gone before another is
        // added.
        c.DropFilter(h);
        return ids;
    }

    // Fills both tables with the same rows.
    void Populate(Generator& g, int count) {
        TKXDBCursor& idx = Open("Idx");
        TKXDBCursor& plain = Open("Plain");
        for (int id = 1; id <= count; ++id) {
            // Drawn once per Id and appended to both tables, so they hold equal rows under equal
            // Ids. Drawing separately for each table would make the comparison meaningless.
            const Values v = g.Row();
            Append(idx, id, v);
            Append(plain, id, v);
        }
        // Appended records continue after the highest Id, so an Id is not given out a second time,
        // even if its record was deleted.
        nextId = count + 1;
        // Some deleted slots among the records.
        TKXDBCursor& idxOrder = Open("Idx", true);
        TKXDBCursor& plainOrder = Open("Plain", true);
        // Deletes Ids 5, 14, 23 and so on. Of 320 rows 36 go and 284 stay, which leaves slots that
        // neither the record sets nor the evaluator may report.
        for (int id = 5; id <= count; id += 9) {
            // One buffer serves both cursors, because the two tables have the same fields and so
            // the same record size.
            Buffer r(idxOrder.RecordSize());
            ASSERT_TRUE(Seek(idxOrder, id, r));
            idxOrder.DeleteRecord(r.data(), true);
            ASSERT_TRUE(Seek(plainOrder, id, r));
            plainOrder.DeleteRecord(r.data(), true);
        }
    }

    std::vector<FilterCase> MakeFilters(Generator& g, int count) {
        // The whole list is drawn before the first filter runs. In the write test the random steps
        // therefore come later in the stream and do not influence which filters are used.
        std::vector<FilterCase> out;
        for (int i = 0; i < count; ++i) {
            FilterCase f;
            f.Text = g.Filter();
            f.NoCase = g.Chance(30);
            f.NoPartial = g.Chance(15);
            out.push_back(f);
        }
        return out;
    }

    // Positions the cursor on its k-th visible record (0-based); false when
    // there are fewer.
    static bool GoTo(TKXDBCursor& c, int k, Buffer& r) {
        c.SetToBegin();
        // Reads k + 1 records, so k = 0 stops on the first one. The cursor stays on the last
        // record read, which the caller then modifies or deletes.
        for (int i = 0; i <= k; ++i)
            if (c.GetNextRecord(r.data()) != KXDB_READ_OK) return false;
        return true;
    }

    // Positions a record-order cursor on the live record with this Id.
    static bool Seek(TKXDBCursor& c, int id, Buffer& r) {
        c.SetToBegin();
        // Walks from the beginning until the Id turns up. The status is tested along with it, so a
        // record that is no longer live cannot match by its Id.
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK)
            if (TKXDBCursor::GetRecordStatus(r.data()) == KXDB_RECORD_LIVE && IdOf(c, r.data()) == id) return true;
        return false;
    }

    // Cursors made by Open, destroyed in TearDown; tests hold references and do not free them.
    std::vector<TKXDBCursor*> cursors;
    int nextId = 1;
};

TEST_P(FilterDifferentialTest, IndexedPlainAndEvaluatedAnswersAgree) {
    CreateTables();
    // Each locale has its own seed and so its own rows and filters; parameter 0 is the ANSI
    // locale.
    Generator g(GetParam() == 0 ? 4711 : 2114);
    Populate(g, 320);
    TKXDBCursor& idx = Open("Idx");
    TKXDBCursor& plain = Open("Plain");
    int nonEmpty = 0;
    int levels[3] = {0, 0, 0};
    for (const FilterCase& f : MakeFilters(g, 400)) {
        SCOPED_TRACE(::testing::PrintToString(f));
        // The evaluator uses no index and no record set, so its answer serves as the reference for
        // both cursors.
        const IdSet expected = Evaluated(idx, f);
        std::uint8_t level = 0;
        EXPECT_EQ(Filtered(idx, f, &level), expected);
        EXPECT_EQ(Filtered(plain, f), expected);
        if (!expected.empty()) ++nonEmpty;
        // Counts the filters of the indexed cursor by optimize level: 0 none, 1 partial, 2 full.
        // The minimum keeps a higher level inside the array.
        ++levels[std::min<int>(level, 2)];
        // Stops at the first filter that disagrees, so the output shows one case instead of
        // hundreds that follow from it.
        if (HasFailure()) break;
    }
    // The generated filters select something, and the indexes answer many of
    // them wholly or in part.
    EXPECT_GT(nonEmpty, 100);
    // The answers would agree even if no index were used. These floors make the test fail when
    // filters fall back to scanning and the index ranges are hardly exercised.
    EXPECT_GT(levels[2], 80);
    EXPECT_GT(levels[1], 40);
}

// Every column with every comparison against NULL, values at and beyond the
// ends of the data and a value in the middle, plainly and under NOT.
std::vector<FilterCase> SystematicFilters() {
    // Constants[1] and Constants[2] also serve as fixed bounds below, so a column needs at least
    // three entries.
    struct Column {
        const char* Name;
        std::vector<std::string> Constants;
    };
    const std::vector<Column> columns = {
        {"I", {"NULL", "-5", "7", "25", "-1000", "1000"}},
        {"J", {"NULL", "-5", "7", "25", "1000"}},
        {"F", {"NULL", "-3.5", "0.5", "1000000", "-99"}},
        {"D", {"NULL", "'2020-01-01'", "'2020-01-11'", "'2030-01-01'"}},
        {"S", {"NULL", "''", "'M\xFCller'", "'Strasse'", "'zzz'", "'Zander und Sohn GmbH'"}},
        {"U", {"NULL", "'abc'", "'STRASSE'"}},
        {"V", {"NULL", "''", "'Ma\xDF'", "'Masse'", "'zzz'", "'A'"}},
    };
    static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
    std::vector<FilterCase> out;
    for (const Column& col : columns) {
        for (const std::string& k : col.Constants) {
            const std::string& text = k;
            // Each constant yields sixteen filters: six operators, plain and under NOT, and the
            // four range and list forms. The 35 constants make 560, and the seven special cases at
            // the end bring the total to 567.
            for (const char* op : kOps) {
                const std::string atom = std::string(col.Name) + " " + op + " " + text;
                out.push_back({atom, false, false});
                out.push_back({"NOT (" + atom + ")", false, false});
            }
            out.push_back({std::string(col.Name) + " BETWEEN " + text + " AND " + col.Constants[2], false, false});
            out.push_back({std::string(col.Name) + " NOT BETWEEN " + col.Constants[1] + " AND " + text, false, false});
            out.push_back({std::string(col.Name) + " IN (" + text + ", " + col.Constants[2] + ")", false, false});
            out.push_back({std::string(col.Name) + " NOT IN (" + text + ")", false, false});
        }
    }
    // Case-insensitive filters on U, the column whose index ignores case. The pattern with the
    // umlaut and star comes twice, once with NoPartial off and once with it on.
    out.push_back({"U = 'stra\xDF" "e'", true, false});
    out.push_back({"U <> 'm\xFCller'", true, false});
    out.push_back({"U = 'M\xDC*'", true, false});
    out.push_back({"U = 'M\xDC*'", true, true});
    out.push_back({"S = 'Ma*'", false, false});
    out.push_back({"S LIKE 'Stra%'", false, false});
    out.push_back({"NOT (S LIKE 'Stra%')", false, false});
    return out;
}

TEST_P(FilterDifferentialTest, ComparisonsWithNullAndOutlyingConstantsAgree) {
    CreateTables();
    Generator g(GetParam() == 0 ? 17 : 71);
    Populate(g, 240);
    TKXDBCursor& idx = Open("Idx");
    TKXDBCursor& plain = Open("Plain");
    for (const FilterCase& f : SystematicFilters()) {
        SCOPED_TRACE(::testing::PrintToString(f));
        const IdSet expected = Evaluated(idx, f);
        // Each filter runs on the indexed and on the plain cursor against the same reference, so a
        // failure on one side alone points to that side's way of answering.
        EXPECT_EQ(Filtered(idx, f), expected);
        EXPECT_EQ(Filtered(plain, f), expected);
        if (HasFailure()) break;
    }
}

TEST_P(FilterDifferentialTest, RangesAndTheirResetKeepTheAnswers) {
    CreateTables();
    Generator g(GetParam() == 0 ? 99 : 1903);
    Populate(g, 260);
    TKXDBCursor& idx = Open("Idx");
    // The range below is given in the key of the active index, so ByI must be active for its
    // bounds to apply to I.
    idx.SwitchIndex(kByI);
    Buffer low(idx.RecordSize());
    Buffer high(idx.RecordSize());
    const int lo = 3;
    const int hi = 15;
    idx.InitRecord(low.data());
    idx.InitRecord(high.data());
    idx.SetFieldData(kI, low.data(), &lo);
    idx.SetFieldData(kI, high.data(), &hi);
    for (const FilterCase& f : MakeFilters(g, 60)) {
        SCOPED_TRACE(::testing::PrintToString(f));
        const std::uint32_t h =
            idx.AddFilter(f.Text, nullptr, false, nullptr, nullptr, false, true, f.NoCase, f.NoPartial);
        // The filter is activated before there is a range, so its record set covers the whole
        // table and must equal the unrestricted answer.
        idx.ActivateFilter(h);
        const IdSet all = Evaluated(idx, f);
        EXPECT_EQ(SetIds(idx, h), all);
        EXPECT_EQ(Visible(idx), all);
        idx.SetRange(false, low.data(), 1, high.data(), 1);
        EXPECT_EQ(Visible(idx), Evaluated(idx, f, std::make_pair(lo, hi)));
        // Without the reset the next filter would start inside the range, and its comparison with
        // the whole table would fail.
        idx.ResetRange();
        EXPECT_EQ(Visible(idx), all);
        idx.DropFilter(h);
        if (HasFailure()) break;
    }
}

TEST_P(FilterDifferentialTest, TheCursorsOwnWritesKeepTheAnswers) {
    CreateTables();
    Generator g(GetParam() == 0 ? 31337 : 8086);
    Populate(g, 200);
    TKXDBCursor& idx = Open("Idx");
    TKXDBCursor& plain = Open("Plain");
    // Carries out on the plain table each write that idx makes. It has no filter, so Seek can find
    // any live record, and it is separate from plain, whose position and filters stay undisturbed.
    TKXDBCursor& mirror = Open("Plain", true);
    for (const FilterCase& f : MakeFilters(g, 30)) {
        SCOPED_TRACE(::testing::PrintToString(f));
        const std::uint32_t h =
            idx.AddFilter(f.Text, nullptr, false, nullptr, nullptr, false, true, f.NoCase, f.NoPartial);
        idx.ActivateFilter(h);
        // The writes are kept from one filter to the next, so the tables drift away from their
        // first contents. A step missed in one of them would spoil the later comparisons too.
        for (int step = 0; step < 12; ++step) {
            const int kind = g.Uniform(0, 2);
            Buffer r(idx.RecordSize());
            Buffer m(mirror.RecordSize());
            if (kind == 0) {
                // The new row may or may not meet the active filter, so an append can add to the
                // record set or leave it as it was.
                const Values v = g.Row();
                const int id = nextId++;
                Append(idx, id, v);
                Append(mirror, id, v);
                continue;
            }
            const int visible = idx.GetRecordCount();
            // Modifies and deletes start from a record the filter shows. With none visible the
            // step is skipped before a position is drawn, because the distribution needs a lower
            // bound that does not exceed the upper.
            if (visible == 0 || !GoTo(idx, g.Uniform(0, visible - 1), r)) continue;
            const int id = IdOf(idx, r.data());
            ASSERT_TRUE(Seek(mirror, id, m)) << "id " << id;
            if (kind == 1) {
                // The new values may no longer meet the filter, in which case the modify has to
                // take the record out of the set.
                const Values v = g.Row();
                // Both cursors read their current record again before it is filled with the same
                // values and written back under its old Id.
                ASSERT_EQ(idx.GetCurRecord(r.data(), true), KXDB_READ_OK);
                Fill(idx, r.data(), id, v);
                idx.ModifyRecord(r.data(), true, true);
                ASSERT_EQ(mirror.GetCurRecord(m.data(), true), KXDB_READ_OK);
                Fill(mirror, m.data(), id, v);
                mirror.ModifyRecord(m.data(), true, true);
            } else {
                idx.DeleteRecord(r.data(), true);
                mirror.DeleteRecord(m.data(), true);
            }
        }
        // The active filter followed the writes without a rebuild.
        const IdSet expected = Evaluated(idx, f);
        // Set, count and walk are checked separately, because each could miss a write that the
        // others took in.
        EXPECT_EQ(SetIds(idx, h), expected);
        EXPECT_EQ(idx.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(Visible(idx), expected);
        // First shows that the plain table still has the same matching rows; only then does a
        // difference in the next line speak for the filtering and not for the mirrored writes.
        EXPECT_EQ(Evaluated(plain, f), expected);
        EXPECT_EQ(Filtered(plain, f), expected);
        // And a rebuild gives the same.
        idx.DeactivateFilter(h);
        idx.ActivateFilter(h);
        EXPECT_EQ(SetIds(idx, h), expected);
        EXPECT_EQ(Visible(idx), expected);
        idx.DropFilter(h);
        if (HasFailure()) break;
    }
}

// Runs each test once per locale. The name function returns plain letters, since test names may
// hold only letters, digits and underscores and must differ within the suite.
INSTANTIATE_TEST_SUITE_P(Locales, FilterDifferentialTest, ::testing::Values(KXDB_GERMAN_LOCALE, KXDB_ANSI_LOCALE),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return info.param == 0 ? std::string("Ansi") : std::string("German");
                         });

}  // namespace filter_differential_test
}  // namespace

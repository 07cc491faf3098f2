// Filter optimisation: the choice of an index for a column, the ratings of
// filter trees (levels, AND demotion and reordering), the estimates, the
// record sets of comparisons answered from ascending, descending,
// case-sensitive and case-insensitive indexes (NULL constants, duplicates,
// values outside the data, German collation), the key ranges and the key
// steps, and the cursor's own index and position left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/base/field_types.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace filter_optimize_test {

// Table "T" (fields by position):
//   1 Id Integer (primary), 2 I Integer, 3 S String 12, 4 U String 12,
//   5 F Float, 6 B Boolean, 7 N Integer (no index).
// Secondary indexes:
//   1 "ByIS" (I, S)   - the wider index on I, listed first
//   2 "ByI" (I)       - the narrower one, chosen for I
//   3 "ByIDesc" (I) descending, as wide as ByI (found later)
//   4 "ByS" (S) case-sensitive
//   5 "ByUNoCase" (U) case-insensitive, the only index on U
//   6 "ByFDesc" (F) descending, the only index on F
//   7 "ByB" (B)
constexpr std::uint8_t kByIS = 1;
constexpr std::uint8_t kOptByI = 2;
constexpr std::uint8_t kByIDesc = 3;
constexpr std::uint8_t kByS = 4;
constexpr std::uint8_t kByUNoCase = 5;
constexpr std::uint8_t kByFDesc = 6;
constexpr std::uint8_t kByB = 7;

struct Row {
    int Id = 0;
    std::optional<int> I;
    std::optional<std::string> S;
    std::optional<std::string> U;
    std::optional<double> F;
    std::optional<bool> B;
    std::optional<int> N;
};

using Buffer = std::vector<std::uint8_t>;
using IdSet = std::set<int>;

class FilterOptimizeTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        for (TKXDBCursor* c : cursors) c->Destroy();
        cursors.clear();
        kxtest::CursorFixture::TearDown();
    }

    void CreateT(std::uint32_t locale) {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Id", kxftInteger},
             {"I", kxftInteger},
             {"S", kxftString, 12},
             {"U", kxftString, 12},
             {"F", kxftFloat},
             {"B", kxftBoolean},
             {"N", kxftInteger}},
            {{"ByIS", {2, 3}},
             {"ByI", {2}},
             {"ByIDesc", {2}, false, false, true},
             {"ByS", {3}},
             {"ByUNoCase", {4}, false, true},
             {"ByFDesc", {5}, false, false, true},
             {"ByB", {6}}},
            {"", {1}});
        def.LocaleID = locale;
        // Small pages: a few hundred keys make trees of several levels.
        def.IndexPageSize = 1024;
        CreateTable("T", def);
    }

    TKXDBCursor& Open() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        cursors.push_back(c);
        c->SetTableName("T");
        c->OpenCursor();
        return *c;
    }

    static void Put(TKXDBCursor& c, std::uint8_t* r, int field, const void* value) { c.SetFieldData(field, r, value); }

    static void Append(TKXDBCursor& c, const Row& row) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        Put(c, r.data(), 1, &row.Id);
        Put(c, r.data(), 2, row.I ? &*row.I : nullptr);
        Put(c, r.data(), 3, row.S ? row.S->c_str() : nullptr);
        Put(c, r.data(), 4, row.U ? row.U->c_str() : nullptr);
        Put(c, r.data(), 5, row.F ? &*row.F : nullptr);
        std::uint16_t b = row.B && *row.B ? 1 : 0;
        Put(c, r.data(), 6, row.B ? &b : nullptr);
        Put(c, r.data(), 7, row.N ? &*row.N : nullptr);
        c.AppendRecord(r.data(), false, true);
    }

    static int IdOf(TKXDBCursor& c, const std::uint8_t* record) {
        return GetLEInt32(record + c.CursorFieldDesc(1)->Offset + 1);
    }

    // Ids of the records whose bits are set.
    static IdSet IdsOf(TKXDBCursor& c, const TKXDBSparseBitmap& set) {
        IdSet ids;
        std::uint32_t n = 0;
        Buffer r(c.RecordSize());
        while (set.FindNext(n)) {
            EXPECT_TRUE(c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data()));
            EXPECT_EQ(TKXDBCursor::GetRecordStatus(r.data()), KXDB_RECORD_LIVE) << "record " << n;
            ids.insert(IdOf(c, r.data()));
        }
        return ids;
    }

    // A filter's prepared and rated tree (the filter stays inactive).
    TKXDBExprToken& Tree(TKXDBCursor& c, const std::string& text, bool caseInsensitive = false) {
        const std::uint32_t h = c.AddFilter(text, nullptr, false, nullptr, nullptr, false, true, caseInsensitive, false);
        return *c.GetFilter(h)->Expression;
    }

    // The ids for which the prepared tree evaluates TRUE, record by record.
    static IdSet Evaluated(TKXDBCursor& c, TKXDBExprToken& tree) {
        IdSet ids;
        const std::uint32_t slots = c.TableManager()->GetRecordSlotCount();
        const TKXDBExprColumnReader reader = MakeRecordColumnReader(c);
        Buffer r(c.RecordSize());
        for (std::uint32_t n = 1; n <= slots; ++n) {
            EXPECT_TRUE(c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data()));
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            ExprEvaluate(tree, r.data(), c.LocaleId(), reader);
            if (!tree.IsNull && tree.Data[0] != 0) ids.insert(IdOf(c, r.data()));
        }
        return ids;
    }

    // Rows with duplicates, NULLs, mixed case and umlauts.
    std::vector<Row> Fill(TKXDBCursor& c) {
        static const char* const kWords[] = {"M\xFCller", "m\xFCller", "Muller", "Mueller", "Maier", "meier",
                                             "Stra\xDF" "e", "Strasse", "STRASSE", "\xC4pfel", "apfel", "Zander",
                                             "abc", "ABC", "Ab", "a", "Ma\xDF", "Masse"};
        std::vector<Row> rows;
        for (int k = 0; k < 240; ++k) {
            Row row;
            row.Id = k + 1;
            if (k % 11 != 3) row.I = (k * 7) % 23 - 4;  // -4..18, many duplicates
            if (k % 9 != 5) row.S = kWords[(k * 5) % 18];
            if (k % 13 != 7) row.U = kWords[(k * 7 + 3) % 18];
            if (k % 10 != 1) row.F = static_cast<double>((k * 3) % 17) / 2.0 - 3.0;
            if (k % 6 != 0) row.B = (k % 4) == 1;
            row.N = k % 5;
            rows.push_back(row);
            Append(c, row);
        }
        return rows;
    }

    std::vector<TKXDBCursor*> cursors;
};

// ---- index choice ------------------------------------------------------------------

TEST_F(FilterOptimizeTest, ChooseFilterIndexTakesTheNarrowestQualifyingIndex) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    struct Case {
        int Field;
        bool NoCase;
        int Expected;  // -1: none
    } cases[] = {
        {2, false, kOptByI},        // ByI is narrower than ByIS, and found before ByIDesc
        {2, true, kOptByI},         // the case flag does not matter on an integer
        {3, false, kByS},        //
        {3, true, -1},           // only a case-sensitive index on S
        {4, false, -1},          // only a case-insensitive index on U
        {4, true, kByUNoCase},   //
        {5, false, kByFDesc},    // a descending index qualifies
        {7, false, -1},          // N has no index
        {1, false, 0},           // the primary index
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("field " + std::to_string(k.Field) + (k.NoCase ? " no case" : ""));
        c.SetActiveIndex(0);
        const bool found = c.ChooseFilterIndex(k.Field, k.NoCase);
        EXPECT_EQ(found, k.Expected >= 0);
        EXPECT_EQ(c.ActiveIndex(), k.Expected >= 0 ? k.Expected : 0);
    }
}

// ---- ratings -------------------------------------------------------------------------

TEST_F(FilterOptimizeTest, RatingsOfFilterTrees) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    Fill(c);
    struct Case {
        const char* Text;
        bool NoCase;
        std::uint8_t Level;
    } cases[] = {
        {"I = 5", false, 2},
        {"5 = I", false, 2},
        {"N = 5", false, 0},
        {"I = 5 AND S LIKE '%x%'", false, 1},
        {"I = 5 OR S LIKE '%x%'", false, 0},
        {"NOT (I = 5)", false, 1},
        {"I = 5 OR S = 'abc'", false, 2},
        {"I IN (1, 2, 3)", false, 2},
        {"I NOT IN (1, 2)", false, 2},
        {"I BETWEEN 1 AND 3", false, 2},
        {"I NOT BETWEEN 1 AND 3", false, 2},
        {"U = 'abc'", false, 0},   // only a case-insensitive index on U
        {"U = 'abc'", true, 2},    // a case-insensitive filter uses it
        {"S = 'abc'", true, 0},    // and cannot use the case-sensitive one
        {"UPPER(U) = UPPER('abc')", false, 2},
        {"S LIKE 'Ma%'", false, 2},
        {"S NOT LIKE 'Ma%'", false, 1},  // <> with a compare length
        {"1 = 1", false, 2},
        {"I = 5 AND 1 = 1", false, 1},
        {"I + 1 = 5", false, 0},
        {"B = TRUE", false, 2},
        {"LOWER(U) < LOWER('m')", false, 0},  // lower-cased texts do not sort like the keys
        {"I = 2.5", false, 0},            // a constant the column cannot hold
        {"F > 1.5", false, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.Text) + (k.NoCase ? " (no case)" : ""));
        const std::uint32_t h = c.AddFilter(k.Text, nullptr, false, nullptr, nullptr, false, true, k.NoCase, false);
        EXPECT_EQ(c.GetFilter(h)->OptimizeLevel, k.Level);
        EXPECT_EQ(c.GetFilter(h)->Expression->OptimizeLevel, k.Level);
        c.DropFilter(h);
    }
}

TEST_F(FilterOptimizeTest, ComparisonNodesNameTheirIndexAndEstimate) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    const std::vector<Row> rows = Fill(c);
    const auto count = [&](auto pred) {
        return static_cast<std::int32_t>(std::count_if(rows.begin(), rows.end(), pred));
    };
    TKXDBExprToken& eq = Tree(c, "I = 5");
    EXPECT_EQ(eq.OptimizeIndex, kOptByI);
    EXPECT_EQ(eq.EstimatedCount, count([](const Row& r) { return r.I == 5; }));
    // Index cost: count x key size plus 40 percent for an uncompressed index.
    const std::int64_t bytes = static_cast<std::int64_t>(eq.EstimatedCount) * c.TableManager()->GetIndexDesc(kOptByI).KeySize;
    EXPECT_EQ(eq.Cost, bytes + static_cast<std::int64_t>(static_cast<double>(bytes) * 0.4));

    // <> counts every record but the equal ones: NULLs included.
    EXPECT_EQ(Tree(c, "I <> 5").EstimatedCount, count([](const Row& r) { return r.I != 5; }));
    EXPECT_EQ(Tree(c, "I > 5").EstimatedCount, count([](const Row& r) { return r.I && *r.I > 5; }));
    EXPECT_EQ(Tree(c, "I <= 5").EstimatedCount, count([](const Row& r) { return r.I && *r.I <= 5; }));
    EXPECT_EQ(Tree(c, "I IN (1, 2)").EstimatedCount, count([](const Row& r) { return r.I == 1 || r.I == 2; }));
    EXPECT_EQ(Tree(c, "I BETWEEN 0 AND 3").EstimatedCount,
              std::min(count([](const Row& r) { return r.I && *r.I >= 0; }),
                       count([](const Row& r) { return r.I && *r.I <= 3; })));
    EXPECT_EQ(Tree(c, "I = NULL").EstimatedCount, count([](const Row& r) { return !r.I; }));
    EXPECT_EQ(Tree(c, "I > NULL").EstimatedCount, 0);
    EXPECT_EQ(Tree(c, "F > 1").OptimizeIndex, kByFDesc);
    EXPECT_EQ(Tree(c, "F > 1").EstimatedCount, count([](const Row& r) { return r.F && *r.F > 1; }));
    // A full scan: every slot read whole.
    TKXDBExprToken& scan = Tree(c, "N = 1");
    EXPECT_EQ(scan.EstimatedCount, 240);
    EXPECT_EQ(scan.Cost, 240LL * c.RecordSize());
}

TEST_F(FilterOptimizeTest, AndDemotesTheDearOperandAndPutsTheCheapOneFirst) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    Fill(c);
    // I >= -4 holds for nearly every record; I = 5 for a few: scanning the
    // few beats the wide index range, so the wide side is demoted to a scan.
    const std::uint32_t h = c.AddFilter("I >= -4 AND I = 5", nullptr, false, nullptr, nullptr, false, true, false, false);
    TKXDBFilter* f = c.GetFilter(h);
    EXPECT_TRUE(f->Rewritten);
    TKXDBExprToken& root = *f->Expression;
    ASSERT_NE(root.Left, nullptr);
    EXPECT_EQ(ExprToText(root.Left), "I = 5");
    EXPECT_EQ(root.Left->OptimizeLevel, 2);
    EXPECT_EQ(root.Right->OptimizeLevel, 0);
    EXPECT_EQ(root.Right->EstimatedCount, root.Left->EstimatedCount);
    EXPECT_EQ(root.OptimizeLevel, 1);
    EXPECT_EQ(f->OptimizeLevel, 1);

    // An unindexed condition before an indexed one moves behind it.
    const std::uint32_t g = c.AddFilter("N = 1 AND (S = 'abc' AND I = 3)", nullptr, false, nullptr, nullptr, false,
                                        true, false, false);
    TKXDBExprToken& other = *c.GetFilter(g)->Expression;
    EXPECT_TRUE(c.GetFilter(g)->Rewritten);
    EXPECT_NE(other.Left->OptimizeLevel, 0) << ExprToText(&other);
}

TEST_F(FilterOptimizeTest, ReorderWithoutEstimatesPrefersTheBetterLevel) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    Fill(c);
    const std::uint32_t h =
        c.AddFilter("S LIKE '%b%' AND I = 2", nullptr, false, nullptr, nullptr, false, false, false, false);
    TKXDBExprToken& root = *c.GetFilter(h)->Expression;
    EXPECT_EQ(ExprToText(root.Left), "I = 2");
    EXPECT_EQ(root.OptimizeLevel, 1);
    // Nothing to move in a chain whose first operand is already the best.
    const std::uint32_t g = c.AddFilter("I = 2 AND N = 1", nullptr, false, nullptr, nullptr, false, false, false, false);
    EXPECT_FALSE(c.GetFilter(g)->Rewritten);
}

TEST_F(FilterOptimizeTest, CombinedLevels) {
    struct Case {
        std::uint8_t L, R, And, Or;
    } cases[] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 2, 1, 0}, {1, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 2, 2}};
    for (const Case& k : cases) {
        EXPECT_EQ(TKXDBCursor::CombineOptimizeLevels(k.L, k.R), k.And);
        EXPECT_EQ(TKXDBCursor::CombineOptimizeLevels(k.R, k.L), k.And);
        EXPECT_EQ(TKXDBCursor::CombineOrOptimizeLevels(k.L, k.R), k.Or);
        EXPECT_EQ(TKXDBCursor::CombineOrOptimizeLevels(k.R, k.L), k.Or);
    }
}

// ---- record sets of comparisons -------------------------------------------------------

// Every comparison's record set, answered from its index, equals the records
// for which the evaluator says TRUE: ascending, descending and compound
// indexes, NULL constants, values outside the data, strings by German
// collation, prefix and case-insensitive comparisons.
class FilterOptimizeSetTest : public FilterOptimizeTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(FilterOptimizeSetTest, ComparisonRecordSetsMatchTheEvaluator) {
    CreateT(GetParam());
    TKXDBCursor& c = Open();
    Fill(c);
    struct Case {
        const char* Text;
        bool NoCase;
        int Index;  // force this index instead of the rated one (-1: keep)
    } cases[] = {
        {"I = 5", false, -1},        {"I = 5", false, kByIDesc},  {"I = 5", false, kByIS},
        {"I <> 5", false, -1},       {"I <> 5", false, kByIDesc}, {"I > 5", false, -1},
        {"I > 5", false, kByIDesc},  {"I >= 5", false, kByIDesc}, {"I < 5", false, kByIDesc},
        {"I <= 5", false, kByIS},    {"I < -4", false, -1},       {"I <= -4", false, kByIDesc},
        {"I > 18", false, -1},       {"I >= 1000", false, -1},    {"I < -1000", false, kByIDesc},
        {"I = NULL", false, -1},     {"I = NULL", false, kByIDesc}, {"I <> NULL", false, -1},
        {"I > NULL", false, -1},     {"I >= NULL", false, -1},    {"I <= NULL", false, kByIDesc},
        {"I < NULL", false, -1},     {"I IN (1, 18, 99, NULL)", false, -1},
        {"I NOT IN (1, 18, 99)", false, kByIDesc},                {"I BETWEEN 0 AND 3", false, kByIDesc},
        {"I NOT BETWEEN 0 AND 3", false, -1},                     {"I BETWEEN 3 AND 0", false, -1},
        {"I BETWEEN NULL AND 3", false, -1},                      {"I NOT BETWEEN NULL AND 3", false, -1},
        {"I BETWEEN NULL AND NULL", false, -1},                   {"F > 0.5", false, -1},
        {"F <= -0.5", false, -1},    {"F = 0", false, -1},        {"F <> 2.5", false, -1},
        {"F BETWEEN -1 AND 1", false, -1},                         {"B = TRUE", false, -1},
        {"B <> FALSE", false, -1},   {"S = 'Muller'", false, -1}, {"S = 'M\xFCller'", false, -1},
        {"S = 'Strasse'", false, -1}, {"S > 'Masse'", false, -1}, {"S >= 'Ma'", false, -1},
        {"S < 'Masse'", false, -1},  {"S <= 'M\xFCller'", false, -1}, {"S > NULL", false, -1},
        {"S >= NULL", false, -1},    {"S < NULL", false, -1},     {"S <= NULL", false, -1},
        {"S = ''", false, -1},       {"S <> ''", false, -1},      {"S > ''", false, -1},
        {"S >= ''", false, -1},      {"S < ''", false, -1},       {"S <= ''", false, -1},      {"S = 'Zander und Sohn GmbH'", false, -1},
        {"S < 'Zander und Sohn GmbH'", false, -1},                {"S LIKE 'Ma%'", false, -1},
        {"S LIKE 'M\xFC%'", false, -1}, {"S NOT LIKE 'Ma%'", false, -1}, {"S = 'Ma*'", false, -1},
        {"S IN ('abc', 'Ab', 'Stra\xDF" "e')", false, -1},        {"S NOT IN ('abc', 'a')", false, -1},
        {"S BETWEEN 'B' AND 'Mz'", false, -1},                    {"S NOT BETWEEN 'B' AND 'Mz'", false, -1},
        {"U = 'abc'", true, -1},     {"U = 'STRASSE'", true, -1}, {"U = 'stra\xDF" "e'", true, -1},
        {"U <> 'm\xFCller'", true, -1},                           {"U = 'MA*'", true, -1},
        {"U <> 'str*'", true, -1},                          {"UPPER(U) = UPPER('abc')", false, -1},
        {"LOWER(U) = LOWER('STRASSE')", false, -1},               {"UPPER(U) > UPPER('m')", false, -1},
        {"UPPER(U) IN (UPPER('a'), UPPER('Zander'))", false, -1}, {"LOWER(U) NOT IN (LOWER('ABC'))", false, -1},
        {"UPPER(U) BETWEEN UPPER('b') AND UPPER('n')", false, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.Text) + (k.NoCase ? " (no case)" : "") + " index " + std::to_string(k.Index));
        const std::uint32_t h = c.AddFilter(k.Text, nullptr, false, nullptr, nullptr, false, true, k.NoCase, false);
        TKXDBExprToken& node = *c.GetFilter(h)->Expression;
        EXPECT_NE(node.OptimizeLevel, 0) << ExprToText(&node);
        if (k.Index >= 0) node.OptimizeIndex = static_cast<std::uint32_t>(k.Index);
        TKXDBSparseBitmap set;
        c.ComparisonRecordSet(node, set);
        const IdSet fromIndex = IdsOf(c, set);
        EXPECT_EQ(fromIndex, Evaluated(c, node));
        c.DropFilter(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterOptimizeSetTest, ::testing::Values(KXDB_GERMAN_LOCALE, KXDB_ANSI_LOCALE));

TEST_F(FilterOptimizeTest, ComparisonRecordSetLeavesTheCursorWhereItWas) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    Fill(c);
    c.SwitchIndex(kByS);
    c.SetToBegin();
    Buffer first(c.RecordSize());
    ASSERT_EQ(c.GetNextRecord(first.data()), KXDB_READ_OK);
    ASSERT_EQ(c.GetNextRecord(first.data()), KXDB_READ_OK);
    const std::int32_t position = c.Position();
    TKXDBExprToken& node = Tree(c, "I > 3");
    EXPECT_EQ(c.ActiveIndex(), kByS);
    TKXDBSparseBitmap set;
    c.ComparisonRecordSet(node, set);
    EXPECT_GT(set.Count(), 0u);
    EXPECT_EQ(c.ActiveIndex(), kByS);
    EXPECT_EQ(c.Position(), position);
    Buffer next(c.RecordSize());
    ASSERT_EQ(c.GetNextRecord(next.data()), KXDB_READ_OK);
    // The walk goes on in S order from the record it stood on.
    Buffer check(c.RecordSize());
    c.SetToBegin();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.GetNextRecord(check.data()), KXDB_READ_OK);
    EXPECT_EQ(IdOf(c, next.data()), IdOf(c, check.data()));
}

TEST_F(FilterOptimizeTest, EmptyTableGivesEmptySetsAndZeroEstimates) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    TKXDBExprToken& node = Tree(c, "I <> 5");
    EXPECT_EQ(node.OptimizeLevel, 2);
    EXPECT_EQ(node.EstimatedCount, 0);
    TKXDBSparseBitmap set;
    c.ComparisonRecordSet(node, set);
    EXPECT_EQ(set.Count(), 0u);
}

// An equality on the only field of a unique index (the primary index and
// a descending unique one) is estimated by a single search for the one key
// it can meet: the estimates are those of counting the keys before and
// after it, for keys present, between them, before the first and after
// the last, and NULL.
TEST_F(FilterOptimizeTest, EqualitiesOnAUniqueKeyAreEstimatedAsByCountingTheRun) {
    struct Restore {
        ~Restore() { TKXDBFilterOptimizer::SetOneKeyEqualityByDefault(true); }
    } restore;
    TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Id", kxftInteger}, {"I", kxftInteger}},
                                                           {{"ByUDesc", {2}, true, false, true}}, {"", {1}});
    def.IndexPageSize = 1024;
    CreateTable("Q", def);
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    cursors.push_back(c);
    c->SetTableName("Q");
    c->OpenCursor();
    // Even Ids 2..600 and I = -Id: trees of several levels.
    Buffer r(c->RecordSize());
    for (int id = 2; id <= 600; id += 2) {
        const int i = -id;
        c->InitRecord(r.data());
        c->SetFieldData(1, r.data(), &id);
        c->SetFieldData(2, r.data(), &i);
        c->AppendRecord(r.data(), false, true);
    }
    const char* conditions[] = {"Id = 2",   "Id = 3",    "Id = 300", "Id = 600",  "Id = 601", "Id = 0",
                                "Id = -7",  "Id = NULL", "I = -2",   "I = -301",  "I = -600", "I = 5",
                                "I = -900", "I = NULL",  "Id = 4.5", "I = -44.0"};
    // -1: as counting gives it (a constant of another type).
    const std::int32_t expected[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, -1, -1};
    for (std::size_t k = 0; k < std::size(conditions); ++k) {
        SCOPED_TRACE(conditions[k]);
        std::vector<std::int32_t> estimates;
        for (const bool oneSearch : {false, true}) {
            TKXDBFilterOptimizer::SetOneKeyEqualityByDefault(oneSearch);
            estimates.push_back(Tree(*c, conditions[k]).EstimatedCount);
        }
        EXPECT_EQ(estimates[1], estimates[0]);
        if (expected[k] >= 0) {
            EXPECT_EQ(estimates[1], expected[k]);
        }
    }
}

// ---- key ranges and steps ---------------------------------------------------------------

class KeyRangeTest : public FilterOptimizeTest {
protected:
    // Key of the integer v (or NULL) for the active index's first field.
    static TKXDBKeyBuffer IntKey(TKXDBCursor& /*c*/, std::optional<int> v) {
        TKXDBKeyBuffer key{};
        if (v) {
            key[0] = 1;
            EncodeIntegerKey(*v, key.data() + 1);
        }
        return key;
    }
    static IdSet RangeIds(TKXDBCursor& c, std::uint8_t op, std::optional<int> v, bool twoRange = false) {
        TKXDBKeyBuffer low{};
        TKXDBKeyBuffer high = IntKey(c, v);
        c.BuildComparisonRange(op, kxftInteger, twoRange, !v, low.data(), high.data(), 0, 4);
        TKXDBSparseBitmap set;
        set.SetSize(c.TableManager()->GetRecordSlotCount());
        c.CollectKeyRange(low.data(), high.data(), set);
        EXPECT_EQ(c.CountKeysInRange(low.data(), high.data()), static_cast<std::int32_t>(set.Count()));
        return IdsOf(c, set);
    }
};

TEST_F(KeyRangeTest, IntegerRangesOnAscendingAndDescendingIndexes) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    const std::vector<Row> rows = Fill(c);
    const auto ids = [&](auto pred) {
        IdSet out;
        for (const Row& r : rows)
            if (pred(r)) out.insert(r.Id);
        return out;
    };
    for (std::uint8_t index : {kOptByI, kByIDesc, kByIS}) {
        SCOPED_TRACE("index " + std::to_string(index));
        c.SetActiveIndex(index);
        EXPECT_EQ(RangeIds(c, 3, 5), ids([](const Row& r) { return r.I == 5; }));
        EXPECT_EQ(RangeIds(c, 5, 5), ids([](const Row& r) { return r.I && *r.I > 5; }));
        EXPECT_EQ(RangeIds(c, 6, 5), ids([](const Row& r) { return r.I && *r.I < 5; }));
        EXPECT_EQ(RangeIds(c, 7, 5), ids([](const Row& r) { return r.I && *r.I >= 5; }));
        EXPECT_EQ(RangeIds(c, 8, 5), ids([](const Row& r) { return r.I && *r.I <= 5; }));
        // The < half of an inequality keeps the NULL rows.
        EXPECT_EQ(RangeIds(c, 6, 5, true), ids([](const Row& r) { return !r.I || *r.I < 5; }));
        EXPECT_EQ(RangeIds(c, 3, std::nullopt), ids([](const Row& r) { return !r.I; }));
        EXPECT_EQ(RangeIds(c, 4, std::nullopt), ids([](const Row& r) { return r.I.has_value(); }));
        for (std::uint8_t op : {5, 6, 7, 8}) EXPECT_TRUE(RangeIds(c, op, std::nullopt).empty()) << int(op);
        EXPECT_TRUE(RangeIds(c, 5, 2147483647).empty());
        EXPECT_TRUE(RangeIds(c, 6, -2147483647 - 1).empty());
    }
}

TEST_F(KeyRangeTest, IntegerStepsCarryAndFollowTheFieldDirection) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    c.SetActiveIndex(kOptByI);
    struct Case {
        int Value;
        int Next;
    } cases[] = {{5, 6}, {255, 256}, {-1, 0}, {65535, 65536}};
    for (const Case& k : cases) {
        TKXDBKeyBuffer copy = IntKey(c, k.Value);
        TKXDBKeyBuffer key = copy;
        c.SuccessorKey(key.data(), copy.data(), 4, kxftInteger);
        EXPECT_EQ(std::memcmp(key.data(), IntKey(c, k.Next).data(), 5), 0) << k.Value;
        key = IntKey(c, k.Next);
        copy = key;
        c.PredecessorKey(key.data(), copy.data(), 4, kxftInteger);
        EXPECT_EQ(std::memcmp(key.data(), IntKey(c, k.Value).data(), 5), 0) << k.Next;
    }
    // On a descending field the successor in index order is the next lower value.
    c.SetActiveIndex(kByIDesc);
    TKXDBKeyBuffer copy = IntKey(c, 5);
    TKXDBKeyBuffer key = copy;
    c.SuccessorKey(key.data(), copy.data(), 4, kxftInteger);
    EXPECT_EQ(std::memcmp(key.data(), IntKey(c, 4).data(), 5), 0);
    EXPECT_GT(c.CompareKeys(key.data(), copy.data(), 5), 0);
}

TEST_F(KeyRangeTest, GermanStringStepsSkipCharactersThatCollateAlike) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    c.SetActiveIndex(kByS);
    const auto key = [&](const std::string& s) {
        TKXDBKeyBuffer k{};
        k[0] = 1;
        std::memcpy(k.data() + 1, s.data(), s.size());
        return k;
    };
    const std::uint32_t prefix = 3;  // presence byte and two characters
    // "Ma" and "M\xE4" (a with diaeresis) collate alike: the successor of either
    // at two characters lies above both, and the next prefix is above it.
    for (const std::string s : {"Ma", "M\xE4"}) {
        TKXDBKeyBuffer copy = key(s);
        TKXDBKeyBuffer next = copy;
        c.SuccessorKey(next.data(), copy.data(), 3, kxftString);
        SCOPED_TRACE(s + " -> " + std::string(reinterpret_cast<const char*>(next.data() + 1), 2));
        EXPECT_GT(c.CompareKeys(next.data(), key("Ma").data(), prefix), 0);
        EXPECT_GT(c.CompareKeys(next.data(), key("M\xE4").data(), prefix), 0);
        EXPECT_LE(c.CompareKeys(next.data(), key("Mb").data(), prefix), 0);
        TKXDBKeyBuffer prior = copy;
        c.PredecessorKey(prior.data(), copy.data(), 3, kxftString);
        EXPECT_LT(c.CompareKeys(prior.data(), key("Ma").data(), prefix), 0);
        EXPECT_GE(c.CompareKeys(prior.data(), key("M9").data(), prefix), 0);
    }
}

TEST_F(KeyRangeTest, LowestAndHighestKeysBracketEveryKey) {
    CreateT(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = Open();
    Fill(c);
    for (std::uint8_t index : {kOptByI, kByIDesc, kByIS, kByS, kByUNoCase, kByFDesc}) {
        SCOPED_TRACE("index " + std::to_string(index));
        c.SetActiveIndex(index);
        TKXDBKeyBuffer low{};
        TKXDBKeyBuffer high{};
        c.LowestKey(low.data());
        c.HighestKey(high.data());
        EXPECT_EQ(c.CountKeysInRange(low.data(), high.data()), 240);
        EXPECT_EQ(c.CountKeysInRange(high.data(), low.data()), 0);
        TKXDBSparseBitmap set;
        set.SetSize(c.TableManager()->GetRecordSlotCount());
        c.CollectKeyRange(low.data(), high.data(), set);
        EXPECT_EQ(set.Count(), 240u);
    }
}

}  // namespace filter_optimize_test
}  // namespace

namespace {
namespace filter_optimize_test {

TEST_F(FilterOptimizeTest, TextSearchComparisonsUseTheTextIndex) {
    TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Id", kxftInteger}, {"S", kxftString, 40}, {"K", kxftString, 40}},
                                                           {}, {"", {1}}, {2});
    def.LocaleID = KXDB_GERMAN_LOCALE;
    CreateTable("T", def);
    TKXDBCursor& c = Open();
    struct Case {
        const char* Text;
        std::uint8_t Level;
    } cases[] = {
        {"TEXTSEARCH('Haus' IN S) = TRUE", 2},
        {"TEXTSEARCH('Haus' IN K) = TRUE", 0},  // K is not in the text index
        {"TEXTSEARCH('Haus' IN S) = TRUE AND K = 'x'", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Text);
        const std::uint32_t h = c.AddFilter(k.Text, nullptr, false, nullptr, nullptr, false, true, false, false);
        TKXDBFilter* f = c.GetFilter(h);
        EXPECT_EQ(f->OptimizeLevel, k.Level);
        if (k.Level == 2) {
            EXPECT_EQ(f->Expression->OptimizeIndex, static_cast<std::uint32_t>(kTextIndexSlot));
        }
        EXPECT_EQ(c.ActiveIndex(), 0);
        c.DropFilter(h);
    }
}

}  // namespace filter_optimize_test
}  // namespace

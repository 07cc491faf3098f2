// Filters and record sets of the cursor: adding, activating, deactivating and
// dropping filters and their handles; the records that expression and
// callback filters let through, answered from indexes or by reading the
// records; positioning and counting over the visible records in index order,
// in record-number order and together with a range; late filters; the record
// sets following this cursor's own writes, other sessions' changes and the
// record test; the key list of small results; new values of join constants.
//
// The test table "Schueler" holds the integer columns A (indexed) and B (not
// indexed) and the string columns S (indexed) and T (not indexed). Every
// record has A = B and S = T, so that a condition on A (answered from the
// index) and the same condition on B (answered by reading the records) must
// give the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "support/engine_errors.h"

using namespace kxdb;

namespace {
namespace cursor_filters_test {

using Buffer = std::vector<std::uint8_t>;

constexpr int kFilterNr = 1;
constexpr int kFilterName = 2;
constexpr int kA = 3;
constexpr int kB = 4;
constexpr int kS = 5;
constexpr int kT = 6;

constexpr std::uint8_t kPrimary = 0;
constexpr std::uint8_t kByName = 1;

struct Row {
    std::int32_t Nr = 0;
    std::optional<std::int32_t> Value;  // A and B
    std::optional<std::string> Text;    // S and T
    std::string Name;
};

class FilterTest : public kxtest::CursorFixture {
protected:
    void MakeTable(const std::string& name = "Schueler") {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger},
             {"Name", kxftString, 30},
             {"A", kxftInteger},
             {"B", kxftInteger},
             {"S", kxftString, 20},
             {"T", kxftString, 20}},
            {{"NachName", {kFilterName}}, {"IdxA", {kA}}, {"IdxS", {kS}}}, {"", {kFilterNr}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable(name, def);
    }

    TKXDBCursor* Open(TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName("Schueler");
        c->OpenCursor();
        return c;
    }

    static void SetInt(TKXDBCursor& c, std::uint8_t* r, int f, std::optional<std::int32_t> v) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        if (!v) return;
        r[d->Offset] = 1;
        PutLEInt32(r + d->Offset + 1, *v);
    }
    static void SetStr(TKXDBCursor& c, std::uint8_t* r, int f, const std::optional<std::string>& s) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        if (!s || s->empty()) return;
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, s->data(), s->size());
    }
    static std::int32_t Nr(const TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(kFilterNr)->Offset + 1);
    }
    static std::int32_t CurrentNr(TKXDBCursor& c) {
        c.ReadCurrentRecord(rdNone);
        return Nr(c, c.GetCurrentRecord()->Data());
    }

    static void Fill(TKXDBCursor& c, std::uint8_t* r, const Row& row) {
        SetInt(c, r, kFilterNr, row.Nr);
        SetStr(c, r, kFilterName, row.Name.empty() ? "N" + std::to_string(row.Nr) : row.Name);
        SetInt(c, r, kA, row.Value);
        SetInt(c, r, kB, row.Value);
        SetStr(c, r, kS, row.Text);
        SetStr(c, r, kT, row.Text);
    }
    // Appends the row; returns its record slot.
    static std::int32_t Add(TKXDBCursor& c, const Row& row) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        Fill(c, r.data(), row);
        c.AppendRecord(r.data(), true, true);
        return TKXDBCursor::GetRecordNumber(r.data());
    }
    // Rows Nr 1..n with A = B = Nr (shuffled insert order).
    static void AddNumbers(TKXDBCursor& c, int n, unsigned seed = 7) {
        std::vector<int> nrs(static_cast<std::size_t>(n));
        std::iota(nrs.begin(), nrs.end(), 1);
        std::mt19937 rng(seed);
        std::shuffle(nrs.begin(), nrs.end(), rng);
        for (int nr : nrs) Add(c, Row{nr, nr, std::nullopt, ""});
    }

    // Positions the cursor on the visible record with that Nr (primary
    // index active).
    static bool GoTo(TKXDBCursor& c, std::int32_t nr) {
        Buffer r(c.RecordSize(), 0);
        SetInt(c, r.data(), kFilterNr, nr);
        return c.Find(false, r.data(), 1, false, 0, nullptr);
    }
    static void ModifyCurrent(TKXDBCursor& c, const Row& row) {
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
        ASSERT_EQ(c.GetCurRecord(r.data(), true), KXDB_READ_OK);
        Fill(c, r.data(), row);
        c.ModifyRecord(r.data(), true, true);
    }
    static void DeleteCurrent(TKXDBCursor& c) {
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
        c.DeleteRecord(r.data(), true);
    }

    // The Nr of every visible record in the cursor's order.
    static std::vector<std::int32_t> Visible(TKXDBCursor& c) {
        std::vector<std::int32_t> seen;
        Buffer r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK && seen.size() < 100000) seen.push_back(Nr(c, r.data()));
        return seen;
    }
    static std::vector<std::int32_t> Sorted(std::vector<std::int32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // A callback filter deciding by the record's Nr; calls (when given)
    // receives the Nr of every record it is asked about.
    static TKXDBFilterCallback ByNr(std::function<bool(std::int32_t)> accept,
                                    std::vector<std::int32_t>* calls = nullptr) {
        return [accept, calls](void*, TKXDBCursor& cursor, std::uint16_t, std::int32_t, const std::uint8_t* record) {
            const std::int32_t nr = Nr(cursor, record);
            if (calls != nullptr) calls->push_back(nr);
            return accept(nr);
        };
    }
    static std::uint32_t AddCallback(TKXDBCursor& c, TKXDBFilterCallback callback, bool late = false) {
        return c.AddFilter("", nullptr, false, nullptr, std::move(callback), late, true, false, false);
    }
    static std::uint32_t AddText(TKXDBCursor& c, const std::string& text, bool late = false) {
        return c.AddFilter(text, nullptr, true, nullptr, {}, late, true, false, false);
    }
    // Adds the filter, activates it and returns the visible Nr (sorted);
    // the filter is dropped again.
    static std::vector<std::int32_t> Through(TKXDBCursor& c, const std::string& text,
                                             std::uint8_t* level = nullptr) {
        const std::uint32_t h = AddText(c, text);
        if (level != nullptr) *level = c.GetFilter(h)->OptimizeLevel;
        c.ActivateFilter(h);
        std::vector<std::int32_t> result = Sorted(Visible(c));
        EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(result.size())) << text;
        c.DropFilter(h);
        return result;
    }
};

// ---------------------------------------------------------------------------
// Handles, limits and errors
// ---------------------------------------------------------------------------

TEST_F(FilterTest, FiltersAreNumberedByHandlesAndUnknownHandlesRaise10050) {
    MakeTable();
    TKXDBCursor& c = *Open();
    const std::uint32_t h1 = AddCallback(c, ByNr([](std::int32_t) { return true; }));
    const std::uint32_t h2 = AddText(c, "B = 1");
    EXPECT_NE(h1, 0u);
    EXPECT_NE(h2, 0u);
    EXPECT_NE(h1, h2);
    EXPECT_TRUE(c.GetFilter(h1)->IsCallback);
    EXPECT_FALSE(c.GetFilter(h1)->Active);
    EXPECT_EQ(c.GetFilter(h2)->ExpressionText, "B = 1");
    EXPECT_FALSE(c.GetFilter(h2)->Active);
    EXPECT_EQ(c.FilterCount(), 2u);

    for (std::uint32_t bad : {999u, h2 + 7, 65u}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(kxtest::CodeOf([&] { c.GetFilter(bad); }), KXDB_NOSUCHFILTER);
        EXPECT_EQ(kxtest::CodeOf([&] { c.ActivateFilter(bad); }), KXDB_NOSUCHFILTER);
        EXPECT_EQ(kxtest::CodeOf([&] { c.DeactivateFilter(bad); }), KXDB_NOSUCHFILTER);
        EXPECT_EQ(kxtest::CodeOf([&] { c.DropFilter(bad); }), KXDB_NOSUCHFILTER);
    }
    EXPECT_EQ(kxtest::CodeOf([&] { c.GetFilter(0); }), KXDB_NOSUCHFILTER);

    c.DropFilter(h1);
    EXPECT_EQ(kxtest::CodeOf([&] { c.GetFilter(h1); }), KXDB_NOSUCHFILTER);
    EXPECT_EQ(c.GetFilter(h2)->ExpressionText, "B = 1");
    EXPECT_EQ(c.FilterCount(), 1u);
    // A dropped handle is free for the next filter.
    EXPECT_EQ(AddCallback(c, ByNr([](std::int32_t) { return true; })), h1);
    c.DropFilter(0);
    EXPECT_EQ(c.FilterCount(), 0u);
    EXPECT_EQ(kxtest::CodeOf([&] { c.GetFilter(h2); }), KXDB_NOSUCHFILTER);
}

TEST_F(FilterTest, The65thFilterRaises9482AndFreesTheTreeItWasGiven) {
    MakeTable();
    TKXDBCursor& c = *Open();
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < 64; ++i) handles.push_back(AddCallback(c, ByNr([](std::int32_t) { return true; })));
    EXPECT_EQ(c.FilterCount(), 64u);

    // An owned tree handed over with the 65th filter is freed with it (the
    // leak check of the sanitizer build would report it otherwise).
    TKXDBExprTreePtr tree = NewExprToken();
    tree->Kind = KXDB_EXPR_CONSTANT;
    tree->DataType = exprtype::Boolean;
    tree->SetDataSize(2);
    tree->Data[0] = 1;
    TKXDBExprToken* given = tree.release();
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { c.AddFilter("", given, true, nullptr, {}, false, true, false, false); }, &raised),
              KXDB_INTERNALLIMIT);
    EXPECT_EQ(ErrorMessageText(KXDB_INTERNALLIMIT, raised), "Too many filters defined for the table 'Schueler'");
    EXPECT_EQ(kxtest::CodeOf([&] { AddText(c, "B = 1"); }), KXDB_INTERNALLIMIT);
    EXPECT_EQ(c.FilterCount(), 64u);

    c.DropFilter(handles[10]);
    EXPECT_EQ(AddText(c, "B = 1"), handles[10]);
}

TEST_F(FilterTest, BadFiltersRaise10051WithTheirMessage) {
    MakeTable();
    TKXDBCursor& c = *Open();
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"B =", "in filter expression"},
        {"B = 1 AND", "in filter expression"},
        {"Name", "filter expression must be a boolean expression"},
        {"'abc'", "filter expression must be a boolean expression"},
        {"Unbekannt = 1", "in filter expression"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        TKXDBErrorContext raised;
        EXPECT_EQ(kxtest::CodeOf([&] { AddText(c, k.text); }, &raised), KXDB_INVALIDFILTER);
        EXPECT_NE(raised.Message.find(k.message), std::string::npos) << raised.Message;
        EXPECT_EQ(raised.Table, "Schueler");
    }
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { c.AddFilter("", nullptr, false, nullptr, {}, false, true, false, false); }, &raised),
              KXDB_INVALIDFILTER);
    EXPECT_EQ(raised.Message, "invalid filter specified");
    EXPECT_EQ(c.FilterCount(), 0u);
}

// ---------------------------------------------------------------------------
// Activation, deactivation and the records filters let through
// ---------------------------------------------------------------------------

TEST_F(FilterTest, ActivationHidesRejectedRecordsAndDeactivationShowsThemAgain) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 20);
    std::vector<std::int32_t> all(20);
    std::iota(all.begin(), all.end(), 1);

    const std::uint32_t even = AddCallback(c, ByNr([](std::int32_t nr) { return nr % 2 == 0; }));
    const std::uint32_t small = AddText(c, "B <= 10");
    EXPECT_EQ(Visible(c), all);
    EXPECT_EQ(c.GetRecordCount(), 20);

    c.ActivateFilter(even);
    EXPECT_TRUE(c.UseRecordSets());
    EXPECT_EQ(c.GetRecordCount(), 10);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
    EXPECT_GE(c.FilterActivationTime(), 0.0);

    c.ActivateFilter(0);
    EXPECT_EQ(c.GetRecordCount(), 5);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{2, 4, 6, 8, 10}));

    c.DeactivateFilter(even);
    EXPECT_EQ(c.GetRecordCount(), 10);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    c.DeactivateFilter(0);
    EXPECT_FALSE(c.UseRecordSets());
    EXPECT_EQ(c.GetRecordCount(), 20);
    EXPECT_EQ(Visible(c), all);

    c.ActivateFilter(small);
    c.DropFilter(0);
    EXPECT_FALSE(c.UseRecordSets());
    EXPECT_EQ(Visible(c), all);
}

// A selection written out as a long OR chain (thousands of conditions, as
// a list of chosen pupils gives) is optimised, answered and counted like a
// short one, from the index and by reading the records.
TEST_F(FilterTest, LongOrChainsOfChosenRecordsAreAnswered) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 60);
    for (const char* column : {"A", "B"}) {
        SCOPED_TRACE(column);
        std::string text;
        std::vector<std::int32_t> expected;
        for (int v = 3; v < 3 + 3 * (KXDB_MAX_EXPR_CHAIN_DEPTH - 10); v += 3) {
            if (!text.empty()) text += " OR ";
            text += std::string(column) + " = " + std::to_string(v);
            if (v <= 60) expected.push_back(v);
        }
        const std::uint32_t handle = AddText(c, text);
        c.ActivateFilter(handle);
        EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(Visible(c), expected);
        c.DropFilter(handle);
    }
}

TEST_F(FilterTest, AFilterOnAnEmptyTableShowsNothing) {
    MakeTable();
    TKXDBCursor& c = *Open();
    c.ActivateFilter(AddText(c, "B = 1"));
    c.ActivateFilter(AddCallback(c, ByNr([](std::int32_t) { return true; })));
    EXPECT_EQ(c.GetRecordCount(), 0);
    c.SetToBegin();
    EXPECT_TRUE(c.Bof());
    EXPECT_TRUE(c.Eof());
    EXPECT_TRUE(Visible(c).empty());
}

TEST_F(FilterTest, ConstantConditionsShowAllLiveRecordsOrNone) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 10);
    for (std::int32_t nr : {2, 5, 9}) {
        ASSERT_TRUE(GoTo(c, nr));
        DeleteCurrent(c);
    }
    const std::vector<std::int32_t> live = {1, 3, 4, 6, 7, 8, 10};
    EXPECT_EQ(Through(c, "1 = 1"), live);
    EXPECT_TRUE(Through(c, "1 = 0").empty());
    EXPECT_EQ(Through(c, "NOT (1 = 0)"), live);
    // In record-number order the deleted slots stay hidden as well.
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(Through(c, "1 = 1"), live);
    EXPECT_TRUE(Through(c, "1 = 0").empty());
}

// Rows with NULLs among the values and texts.
std::vector<Row> MixedRows() {
    std::vector<Row> rows;
    const std::optional<std::int32_t> values[] = {1, 2, 3, std::nullopt, 2, 5, 0, -4, std::nullopt, 3};
    const std::optional<std::string> texts[] = {"a", "b", "bc", std::nullopt, "B", "c", "ab", "b", "z", std::nullopt};
    for (int i = 0; i < 10; ++i)
        rows.push_back(Row{i + 1, values[i], texts[i], ""});
    return rows;
}

TEST_F(FilterTest, ExpressionFiltersShowTheRecordsTheirConditionHoldsFor) {
    MakeTable();
    TKXDBCursor& c = *Open();
    const std::vector<Row> rows = MixedRows();
    for (const Row& r : rows) Add(c, r);

    struct Case {
        std::string text;
        std::function<bool(const Row&)> holds;
    };
    auto v = [](const Row& r) { return r.Value.value_or(-1000); };
    auto t = [](const Row& r) { return r.Text.value_or(""); };
    const Case cases[] = {
        {"B = 2", [&](const Row& r) { return r.Value && v(r) == 2; }},
        {"B > 2", [&](const Row& r) { return r.Value && v(r) > 2; }},
        {"B IS NULL", [&](const Row& r) { return !r.Value; }},
        {"NOT (B = 2)", [&](const Row& r) { return !(r.Value && v(r) == 2); }},
        {"B = 2 OR T = 'c'", [&](const Row& r) { return (r.Value && v(r) == 2) || t(r) == "c"; }},
        {"B >= 1 AND T = 'b'", [&](const Row& r) { return r.Value && v(r) >= 1 && t(r) == "b"; }},
        {"B IN (1, 3)", [&](const Row& r) { return r.Value && (v(r) == 1 || v(r) == 3); }},
        {"B BETWEEN 0 AND 2", [&](const Row& r) { return r.Value && v(r) >= 0 && v(r) <= 2; }},
        {"T LIKE 'b%'", [&](const Row& r) { return !t(r).empty() && t(r)[0] == 'b'; }},
        {"Nr = 4", [&](const Row& r) { return r.Nr == 4; }},
        {"A = 2 AND T LIKE '%b%'", [&](const Row& r) { return r.Value && v(r) == 2 && t(r).find('b') != std::string::npos; }},
        {"5 < Nr", [&](const Row& r) { return r.Nr > 5; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        std::vector<std::int32_t> expected;
        for (const Row& r : rows)
            if (k.holds(r)) expected.push_back(r.Nr);
        EXPECT_EQ(Through(c, k.text), expected);
    }
}

TEST_F(FilterTest, AnIndexAndARecordScanGiveTheSameRecords) {
    MakeTable();
    TKXDBCursor& c = *Open();
    for (const Row& r : MixedRows()) Add(c, r);

    // X is the indexed column, Y the one that is read record by record.
    const std::string numeric[] = {
        "X = 2",           "X <> 2",          "X > 2",           "X < 2",
        "X >= 2",          "X <= 2",          "X = NULL",        "X <> NULL",
        "X > NULL",        "X < NULL",        "X >= NULL",       "X <= NULL",
        "X BETWEEN 1 AND 3", "X BETWEEN NULL AND NULL", "X BETWEEN NULL AND 3", "X NOT BETWEEN 1 AND 3",
        "X IN (1, 3)",     "X NOT IN (1, 3)", "X IS NULL",       "X IS NOT NULL",
        "NOT (X = 2)",     "X = 2 OR X = 5",
    };
    const std::string text[] = {
        "X = 'b'",  "X <> 'b'",  "X > 'b'",  "X < 'b'",  "X >= 'b'", "X = NULL", "X > NULL",
        "X >= NULL", "X <> NULL", "X BETWEEN 'a' AND 'b'", "X IN ('a', 'c')", "X LIKE 'b%'", "X = 'b*'",
    };
    auto with = [](std::string pattern, const std::string& column) {
        for (std::size_t at = pattern.find('X'); at != std::string::npos; at = pattern.find('X'))
            pattern.replace(at, 1, column);
        return pattern;
    };
    for (const std::string& p : numeric) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Through(c, with(p, "A")), Through(c, with(p, "B")));
    }
    for (const std::string& p : text) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Through(c, with(p, "S")), Through(c, with(p, "T")));
    }
    // Both ways were really taken.
    std::uint8_t indexed = 0;
    std::uint8_t scanned = 0;
    Through(c, "A = 2", &indexed);
    Through(c, "B = 2", &scanned);
    EXPECT_EQ(indexed, KXDB_OPTIMIZE_FULL);
    EXPECT_EQ(scanned, KXDB_OPTIMIZE_NONE);
}

// ---------------------------------------------------------------------------
// Positioning and counting over the visible records
// ---------------------------------------------------------------------------

TEST_F(FilterTest, PositioningWalksOnlyVisibleRecordsInIndexOrder) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 30);
    c.ActivateFilter(AddCallback(c, ByNr([](std::int32_t nr) { return nr % 3 == 0; })));
    EXPECT_TRUE(c.KeyList().empty());  // a third of the records: no key list

    EXPECT_EQ(c.GetRecordCount(), 10);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));

    c.SetToBegin();
    EXPECT_TRUE(c.Bof());
    EXPECT_EQ(CurrentNr(c), 3);
    c.MoveBy(2);
    EXPECT_EQ(CurrentNr(c), 9);
    c.MoveBy(-1);
    EXPECT_EQ(CurrentNr(c), 6);
    c.MoveBy(100);
    EXPECT_TRUE(c.Eof());
    EXPECT_EQ(CurrentNr(c), 30);
    c.MoveBy(-100);
    EXPECT_TRUE(c.Bof());
    EXPECT_EQ(CurrentNr(c), 3);

    c.SetToEnd();
    EXPECT_TRUE(c.Eof());
    EXPECT_EQ(CurrentNr(c), 30);

    // Logical record numbers are the ordinals of the index: a hidden record's
    // number lands on the next visible one.
    EXPECT_TRUE(c.SetToRecNo(12));
    EXPECT_EQ(CurrentNr(c), 12);
    EXPECT_FALSE(c.SetToRecNo(13));
    EXPECT_EQ(CurrentNr(c), 15);

    // The secondary index walks the same records in its own order.
    c.SwitchIndex(kByName);
    std::vector<std::int32_t> byName = {3, 6, 9, 12, 15, 18, 21, 24, 27, 30};
    std::sort(byName.begin(), byName.end(),
              [](std::int32_t a, std::int32_t b) { return "N" + std::to_string(a) < "N" + std::to_string(b); });
    EXPECT_EQ(Visible(c), byName);
    EXPECT_EQ(c.GetRecordCount(), 10);
}

TEST_F(FilterTest, SparseVisibleRecordsAreFoundAcrossManyLeavesInBothDirections) {
    // Records appended in shuffled order, so that neighbouring keys refer to
    // record slots far apart; the visible ones leave whole leaves empty.
    MakeTable();
    TKXDBCursor& c = *Open();
    constexpr int kRows = 3000;
    AddNumbers(c, kRows, 11);
    auto shown = [](std::int32_t nr) { return nr <= 5 || nr % 97 == 0 || (nr >= 1500 && nr <= 1502) || nr >= 2995; };
    std::vector<std::int32_t> expected;
    for (std::int32_t nr = 1; nr <= kRows; ++nr)
        if (shown(nr)) expected.push_back(nr);
    c.ActivateFilter(AddCallback(c, ByNr(shown)));
    ASSERT_TRUE(c.KeyList().empty());
    ASSERT_GT(c.GetIndexPageCount(), 40u) << "the primary index spans many leaves";

    EXPECT_EQ(Visible(c), expected);
    std::vector<std::int32_t> backward;
    Buffer r(c.RecordSize());
    c.SetToEnd();
    while (c.GetPriorRecord(r.data()) == KXDB_READ_OK && backward.size() < 10000) backward.push_back(Nr(c, r.data()));
    EXPECT_EQ(backward, std::vector<std::int32_t>(expected.rbegin(), expected.rend()));

    // Moves by more than one land where the model says; the ends stop them.
    struct Move {
        std::int32_t by;
        std::size_t at;  // index into expected afterwards
    };
    c.SetToBegin();  // on the first visible record
    for (const Move& m : {Move{7, 7}, Move{-3, 4}, Move{10, 14}, Move{-14, 0}, Move{25, 25}, Move{-1, 24}}) {
        c.MoveBy(m.by);
        EXPECT_EQ(CurrentNr(c), expected[m.at]) << "by " << m.by;
    }
    c.MoveBy(1000);
    EXPECT_TRUE(c.Eof());
    EXPECT_EQ(CurrentNr(c), expected.back());
    c.MoveBy(-1000);
    EXPECT_TRUE(c.Bof());
    EXPECT_EQ(CurrentNr(c), expected.front());

    // A record hidden by a change of this cursor is passed over as well.
    ASSERT_TRUE(GoTo(c, 1500));
    ModifyCurrent(c, Row{1500, 1500, std::nullopt, "Weg"});
    EXPECT_EQ(Visible(c), expected) << "still shown by its Nr";
    ASSERT_TRUE(GoTo(c, 1501));
    DeleteCurrent(c);
    expected.erase(std::find(expected.begin(), expected.end(), 1501));
    EXPECT_EQ(Visible(c), expected);
}

TEST_F(FilterTest, PositioningWalksOnlyVisibleRecordsInRecordNumberOrder) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 30);
    c.ActivateFilter(AddCallback(c, ByNr([](std::int32_t nr) { return nr % 3 == 0; })));
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);

    // Slot order: the order of the appends.
    std::vector<std::int32_t> slotOrder;
    {
        std::vector<int> nrs(30);
        std::iota(nrs.begin(), nrs.end(), 1);
        std::mt19937 rng(7);
        std::shuffle(nrs.begin(), nrs.end(), rng);
        for (int nr : nrs)
            if (nr % 3 == 0) slotOrder.push_back(nr);
    }
    EXPECT_EQ(c.GetRecordCount(), 10);
    EXPECT_EQ(Visible(c), slotOrder);
    c.SetToBegin();
    c.MoveBy(3);
    EXPECT_EQ(CurrentNr(c), slotOrder[3]);
    c.SetToRecNo(5);
    EXPECT_EQ(CurrentNr(c), slotOrder[4]);
    c.SetToEnd();
    EXPECT_EQ(CurrentNr(c), slotOrder.back());

    // Without the filter every live record is visible again.
    c.DeactivateFilter(0);
    EXPECT_TRUE(c.UseRecordSets());
    EXPECT_EQ(c.GetRecordCount(), 30);
    EXPECT_EQ(Visible(c).size(), 30u);
}

TEST_F(FilterTest, SparseVisibleRecordsAreWalkedInRecordNumberOrderAcrossEmptyStretches) {
    // Visible records in runs, alone, at the edges of stretches of 256
    // record slots, and far apart (whole stretches without one): each
    // step forward lands on the next of them in slot order.
    MakeTable();
    TKXDBCursor& c = *Open();
    constexpr int kRows = 3000;
    AddNumbers(c, kRows);
    std::vector<int> nrs(kRows);
    std::iota(nrs.begin(), nrs.end(), 1);
    std::mt19937 rng(7);
    std::shuffle(nrs.begin(), nrs.end(), rng);
    std::vector<std::int32_t> shownSlots;  // slots 1.., of the appends
    for (int slot : {1, 2, 3, 255, 256, 257, 258, 511, 512, 513, 1024, 1800, 2047, 2048, 2049, 2999, 3000})
        shownSlots.push_back(slot);
    std::vector<std::int32_t> expected;
    for (std::int32_t slot : shownSlots) expected.push_back(nrs[static_cast<std::size_t>(slot - 1)]);
    c.ActivateFilter(AddCallback(c, ByNr([&](std::int32_t nr) {
        return std::find(expected.begin(), expected.end(), nr) != expected.end();
    })));
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(Visible(c), expected);
    // Moves by one and by more agree; the end stops the walk.
    c.SetToBegin();  // on the first visible record
    c.MoveBy(4);
    EXPECT_EQ(CurrentNr(c), expected[4]);
    c.MoveBy(1);
    EXPECT_EQ(CurrentNr(c), expected[5]);
    c.MoveBy(5);
    EXPECT_EQ(CurrentNr(c), expected[10]);
    for (std::size_t i = 11; i < expected.size(); ++i) {
        c.MoveBy(1);
        EXPECT_EQ(CurrentNr(c), expected[i]) << i;
    }
    c.MoveBy(1);
    EXPECT_TRUE(c.Eof());
    EXPECT_EQ(CurrentNr(c), expected.back());
}

TEST_F(FilterTest, AFilterCombinesWithARange) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 30);
    const std::uint32_t even = AddCallback(c, ByNr([](std::int32_t nr) { return nr % 2 == 0; }));
    Buffer low(c.RecordSize(), 0);
    Buffer high(c.RecordSize(), 0);
    SetInt(c, low.data(), kFilterNr, 10);
    SetInt(c, high.data(), kFilterNr, 20);

    // Range first, then the filter; and the other way round.
    c.SetRange(false, low.data(), 1, high.data(), 1);
    c.ActivateFilter(even);
    const std::vector<std::int32_t> both = {10, 12, 14, 16, 18, 20};
    EXPECT_EQ(Visible(c), both);
    EXPECT_EQ(c.GetRecordCount(), 6);
    EXPECT_TRUE(c.KeyList().empty());

    c.ResetRange();
    EXPECT_EQ(c.GetRecordCount(), 15);
    EXPECT_EQ(Visible(c).size(), 15u);

    c.SetRange(false, low.data(), 1, high.data(), 1);
    EXPECT_EQ(Visible(c), both);

    // An expression filter with a range: only records inside the range.
    c.DeactivateFilter(even);
    c.ActivateFilter(AddText(c, "B > 17 OR A < 12"));
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{10, 11, 18, 19, 20}));

    // Reversed bounds hold no record.
    c.SetRange(false, high.data(), 1, low.data(), 1);
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_TRUE(Visible(c).empty());
}

// ---------------------------------------------------------------------------
// Late filters
// ---------------------------------------------------------------------------

TEST_F(FilterTest, ALateCallbackIsAskedOnlyAboutRecordsTheEarlierFiltersAccept) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 20);
    std::vector<std::int32_t> calls;
    const std::uint32_t late = AddCallback(c, ByNr([](std::int32_t nr) { return nr > 8; }, &calls), true);
    // Added later, but a non-late filter goes before the late ones.
    const std::uint32_t early = AddText(c, "B IN (1, 5, 9, 13, 17)");
    ASSERT_EQ(c.FilterCount(), 2u);
    EXPECT_EQ(c.FilterAt(0)->Handle(), early);
    EXPECT_EQ(c.FilterAt(1)->Handle(), late);

    c.ActivateFilter(0);
    EXPECT_FALSE(calls.empty());
    for (std::int32_t nr : calls) EXPECT_EQ((nr - 1) % 4, 0) << nr;
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{9, 13, 17}));

    // Without the earlier filter the late one decides over every record.
    c.DeactivateFilter(early);
    EXPECT_EQ(c.GetRecordCount(), 12);
    EXPECT_EQ(Sorted(Visible(c)), (std::vector<std::int32_t>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(FilterTest, ALateExpressionFilterIsRebuiltWhenAFilterBeforeItGoes) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 20);
    const std::uint32_t first = AddCallback(c, ByNr([](std::int32_t nr) { return nr <= 10; }));
    const std::uint32_t late = AddText(c, "B < 4 OR B > 16", true);
    c.ActivateFilter(0);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 2, 3}));
    // The late filter's records were read only among those of the first
    // filter; its cached set must not stand for all records now.
    c.DropFilter(first);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 2, 3, 17, 18, 19, 20}));
    c.DeactivateFilter(late);
    c.ActivateFilter(late);
    EXPECT_EQ(c.GetRecordCount(), 7);
}

// ---------------------------------------------------------------------------
// Following the table
// ---------------------------------------------------------------------------

TEST_F(FilterTest, OwnWritesUpdateTheRecordSetsWithoutARebuild) {
    MakeTable();
    TKXDBCursor& c = *Open();
    for (std::int32_t nr : {1, 2, 3, 100, 101, 102, 103}) Add(c, Row{nr, nr, std::nullopt, ""});
    std::vector<std::int32_t> calls;
    c.ActivateFilter(AddCallback(c, ByNr([](std::int32_t nr) { return nr >= 100; }, &calls)));
    const std::uint32_t expr = AddText(c, "B <> 102");
    c.ActivateFilter(expr);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{100, 101, 103}));

    // An appended record that passes is visible at once.
    Add(c, Row{104, 104, std::nullopt, ""});
    EXPECT_EQ(c.GetRecordCount(), 4);
    // One that fails is not.
    Add(c, Row{4, 4, std::nullopt, ""});
    EXPECT_EQ(c.GetRecordCount(), 4);
    // One the expression rejects neither.
    Add(c, Row{105, 102, std::nullopt, ""});
    EXPECT_EQ(c.GetRecordCount(), 4);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{100, 101, 103, 104}));

    // A record modified so that it fails leaves.
    ASSERT_TRUE(GoTo(c, 101));
    ModifyCurrent(c, Row{101, 102, std::nullopt, ""});
    EXPECT_EQ(c.GetRecordCount(), 3);
    ASSERT_TRUE(GoTo(c, 103));
    ModifyCurrent(c, Row{50, 50, std::nullopt, ""});
    EXPECT_EQ(c.GetRecordCount(), 2);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{100, 104}));

    // A delete lowers the count by one; the callback is not asked about
    // every record again.
    ASSERT_TRUE(GoTo(c, 100));
    calls.clear();
    DeleteCurrent(c);
    EXPECT_EQ(c.GetRecordCount(), 1);
    EXPECT_LE(calls.size(), 2u);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{104}));

    // Built again, the expression shows the table as the writes left it:
    // nothing it cached before them is reused.
    c.DeactivateFilter(0);
    c.ActivateFilter(expr);
    EXPECT_EQ(Sorted(Visible(c)), (std::vector<std::int32_t>{1, 2, 3, 4, 50, 104}));
    // Also after a write that does not reposition the cursor.
    Buffer r(c.RecordSize());
    c.InitRecord(r.data());
    Fill(c, r.data(), Row{106, 106, std::nullopt, ""});
    c.AppendRecord(r.data(), false, true);
    c.DeactivateFilter(expr);
    c.ActivateFilter(expr);
    EXPECT_EQ(Sorted(Visible(c)), (std::vector<std::int32_t>{1, 2, 3, 4, 50, 104, 106}));
}

// An activation makes the visible records from the filters' own sets: the
// records shown, their count and the own writes after it follow the table
// as it stands, in index order and in record-number order.
TEST_F(FilterTest, AnActivationShowsTheFilteredRecordsAndFollowsOwnWritesAfterIt) {
    struct Case {
        const char* Name;
        int Rows;                        // Nr 1..Rows, A = B = Nr
        std::vector<std::int32_t> Gone;  // deleted before the activation
        const char* Filter;
        int GrowTo;  // rows added between a first and a second activation (0: none)
        std::vector<std::int32_t> Expected;
        std::int32_t Passing;  // A and B of a row appended after the activation: shown
        std::int32_t Failing;  // the same for a row not shown
    };
    auto span = [](std::int32_t from, std::int32_t to) {
        std::vector<std::int32_t> v;
        for (std::int32_t n = from; n <= to; ++n) v.push_back(n);
        return v;
    };
    const std::vector<Case> cases = {
        {"empty table", 0, {}, "A = 3", 0, {}, 3, 4},
        {"one row, by the index", 1, {}, "A = 1", 0, {1}, 1, 2},
        {"one row, read", 1, {}, "B = 1", 0, {1}, 1, 2},
        {"a range of the index", 300, {}, "A >= 250 AND A <= 260", 0, span(250, 260), 255, 400},
        {"a deleted record", 10, {4}, "B <= 5", 0, {1, 2, 3, 5}, -1, 600},
        {"a table grown between activations", 10, {}, "A > 7", 300, span(8, 300), 700, 0},
    };
    int round = 0;
    for (const bool recordOrder : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.Name) + (recordOrder ? ", record-number order" : ", index order"));
            const std::string table = "Schueler" + std::to_string(++round);
            MakeTable(table);
            TKXDBCursor& c = *TKXDBCursor::Create(*db);
            c.SetTableName(table);
            c.OpenCursor();
            AddNumbers(c, k.Rows);
            for (std::int32_t nr : k.Gone) {
                ASSERT_TRUE(GoTo(c, nr));
                DeleteCurrent(c);
            }
            if (recordOrder) c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
            const std::uint32_t h = AddText(c, k.Filter);
            if (k.GrowTo > 0) {
                c.ActivateFilter(h);
                c.DeactivateFilter(h);
                for (std::int32_t nr = k.Rows + 1; nr <= k.GrowTo; ++nr) Add(c, Row{nr, nr, std::nullopt, ""});
            }
            c.ActivateFilter(h);
            EXPECT_EQ(Sorted(Visible(c)), k.Expected);
            EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(k.Expected.size()));

            std::vector<std::int32_t> after = k.Expected;
            Add(c, Row{k.Failing + 2000, k.Failing, std::nullopt, ""});
            if (k.Passing > 0) {
                Add(c, Row{k.Passing + 2000, k.Passing, std::nullopt, ""});
                after.push_back(k.Passing + 2000);
            }
            EXPECT_EQ(Sorted(Visible(c)), Sorted(after));
            EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(after.size()));
            c.CloseCursor();
        }
    }
}

TEST_F(FilterTest, ARecordThatStopsPassingLeavesWhenTheCursorLandsOnIt) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 10);
    std::set<std::int32_t> rejected;
    c.ActivateFilter(AddCallback(c, ByNr([&](std::int32_t nr) { return rejected.count(nr) == 0; })));
    EXPECT_EQ(c.GetRecordCount(), 10);

    // The callback changes its mind: the count only follows once the
    // cursor meets the record.
    rejected = {1, 5, 10};
    EXPECT_EQ(c.GetRecordCount(), 10);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{2, 3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(c.GetRecordCount(), 7);
    c.SetToEnd();
    EXPECT_EQ(CurrentNr(c), 9);
}

TEST_F(FilterTest, AnotherSessionsChangesAppearAfterResynchronisation) {
    MakeTable();
    TKXDBCursor& c = *Open();
    for (std::int32_t nr = 1; nr <= 10; ++nr) Add(c, Row{nr, nr % 2, std::nullopt, ""});
    const std::uint32_t callback = AddCallback(c, ByNr([](std::int32_t nr) { return nr != 3; }));
    c.ActivateFilter(AddText(c, "B = 1"));
    c.ActivateFilter(callback);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 5, 7, 9}));

    TKXDBCursor& other = *Open(OpenSecondSession());
    Add(other, Row{11, 1, std::nullopt, ""});
    Add(other, Row{12, 0, std::nullopt, ""});
    ASSERT_TRUE(GoTo(other, 5));
    ModifyCurrent(other, Row{5, 0, std::nullopt, ""});
    ASSERT_TRUE(GoTo(other, 9));
    DeleteCurrent(other);

    // The read lock of the refresh sees the changed table and rebuilds.
    c.Refresh();
    EXPECT_EQ(c.GetRecordCount(), 3);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 7, 11}));
    EXPECT_EQ(c.GetRecordCount(), 3);
}

TEST_F(FilterTest, ARowThatWasDeletedMeanwhileDropsOnlyThatRowAndOtherErrorsEndTheActivation) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 8);
    const std::uint32_t gone = AddCallback(c, ByNr([](std::int32_t nr) {
        if (nr == 4) kxdb::RaiseError(KXDB_KEYORRECDELETED);
        return true;
    }));
    c.ActivateFilter(gone);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 2, 3, 5, 6, 7, 8}));
    c.DropFilter(gone);

    const std::uint32_t broken = AddCallback(c, ByNr([](std::int32_t nr) {
        if (nr == 6) kxdb::RaiseError(KXDB_OUTOFRANGE);
        return nr % 2 == 0;
    }));
    EXPECT_EQ(kxtest::CodeOf([&] { c.ActivateFilter(broken); }), KXDB_OUTOFRANGE);
    // The failed activation leaves the cursor as it was.
    EXPECT_FALSE(c.GetFilter(broken)->Active);
    EXPECT_FALSE(c.UseRecordSets());
    EXPECT_EQ(c.GetRecordCount(), 8);
    EXPECT_EQ(Visible(c).size(), 8u);
}

TEST_F(FilterTest, ACallbackFilterIsAskedAgainAtEveryReadUnderStrictChangeDetection) {
    session->SetStrictChangeDetection(true);
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 6);
    std::vector<std::int32_t> calls;
    const std::uint32_t h = AddCallback(c, ByNr([](std::int32_t nr) { return nr != 2; }, &calls));
    EXPECT_FALSE(c.HasActiveCallbackFilter());
    c.ActivateFilter(h);
    EXPECT_TRUE(c.HasActiveCallbackFilter());
    calls.clear();
    c.SetToBegin();
    // Every record was asked about again.
    EXPECT_EQ(std::set<std::int32_t>(calls.begin(), calls.end()), (std::set<std::int32_t>{1, 2, 3, 4, 5, 6}));
    c.DeactivateFilter(h);
    EXPECT_FALSE(c.HasActiveCallbackFilter());
}

// ---------------------------------------------------------------------------
// The key list of small results
// ---------------------------------------------------------------------------

TEST_F(FilterTest, TheKeyListIsBuiltUpToTheThresholdPercentOfTheSlots) {
    engine.SetTableFilterIndexThreshhold(50);
    MakeTable();
    TKXDBCursor& c = *Open();
    // Names in the reverse order of the numbers.
    for (std::int32_t nr = 1; nr <= 200; ++nr) Add(c, Row{nr, nr, std::nullopt, "N" + std::to_string(10000 - nr)});
    c.SwitchIndex(kByName);
    std::int32_t limit = 100;
    const std::uint32_t h = AddCallback(c, ByNr([&](std::int32_t nr) { return nr <= limit; }));

    // 100 of 200 slots is 50 percent: listed.
    c.ActivateFilter(h);
    ASSERT_EQ(c.KeyList().size(), 100u);
    EXPECT_EQ(c.KeyListIndex(), kByName);
    for (std::size_t i = 1; i < c.KeyList().size(); ++i)
        EXPECT_LT(c.CompareKeys(c.KeyList()[i - 1].Key.data(), c.KeyList()[i].Key.data(), c.KeySize()), 0);
    std::vector<std::int32_t> expected(100);
    std::iota(expected.rbegin(), expected.rend(), 1);
    EXPECT_EQ(Visible(c), expected);
    EXPECT_EQ(c.GetRecordCount(), 100);
    c.SetToBegin();
    c.MoveBy(3);
    EXPECT_EQ(CurrentNr(c), 97);

    // The list follows this cursor's writes.
    Add(c, Row{0, 0, std::nullopt, "N99999"});
    EXPECT_EQ(c.KeyList().size(), 101u);
    Buffer byName(c.RecordSize(), 0);
    SetStr(c, byName.data(), kFilterName, std::string("N9950"));
    ASSERT_TRUE(c.Find(false, byName.data(), 1, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(c), 50);
    DeleteCurrent(c);
    EXPECT_EQ(c.KeyList().size(), 100u);
    expected.erase(std::find(expected.begin(), expected.end(), 50));
    expected.push_back(0);
    EXPECT_EQ(Visible(c), expected);

    // 101 of 201 slots is above 50 percent: no list, same records.
    limit = 101;
    c.DeactivateFilter(h);
    c.ActivateFilter(h);
    EXPECT_TRUE(c.KeyList().empty());
    EXPECT_EQ(c.GetRecordCount(), 101);

    // No list with a range or in record-number order.
    limit = 10;
    c.DeactivateFilter(h);
    c.ActivateFilter(h);
    EXPECT_EQ(c.KeyList().size(), 11u);  // Nr 0 to 10
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    EXPECT_TRUE(c.KeyList().empty());
    c.SwitchIndex(kPrimary);
    EXPECT_EQ(c.KeyList().size(), 11u);
    EXPECT_EQ(c.KeyListIndex(), kPrimary);
    Buffer low(c.RecordSize(), 0);
    Buffer high(c.RecordSize(), 0);
    SetInt(c, low.data(), kFilterNr, 0);
    SetInt(c, high.data(), kFilterNr, 5);
    c.SetRange(false, low.data(), 1, high.data(), 1);
    EXPECT_TRUE(c.KeyList().empty());
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(FilterTest, TheDefaultThresholdIsOnePercent) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 300);
    std::int32_t limit = 3;
    const std::uint32_t h = AddCallback(c, ByNr([&](std::int32_t nr) { return nr <= limit; }));
    c.ActivateFilter(h);
    EXPECT_EQ(c.KeyList().size(), 3u);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 2, 3}));
    limit = 4;
    c.DeactivateFilter(h);
    c.ActivateFilter(h);
    EXPECT_TRUE(c.KeyList().empty());
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------
// New values of join constants
// ---------------------------------------------------------------------------

TEST_F(FilterTest, UpdateFilterValuesTakesTheSourcesNewValuesAndRebuilds) {
    MakeTable();
    TKXDBCursor& c = *Open();
    for (std::int32_t nr = 1; nr <= 12; ++nr) Add(c, Row{nr, nr % 4, std::nullopt, ""});

    // A = <value of another table> AND B >= 1: the constant of A takes the
    // source's value at every update.
    const std::uint32_t h = AddText(c, "A = 1 AND B >= 1");
    TKXDBFilter& filter = *c.GetFilter(h);
    TKXDBExprToken* constant = nullptr;
    std::vector<TKXDBExprToken*> stack = {filter.Expression};
    while (!stack.empty()) {
        TKXDBExprToken* t = stack.back();
        stack.pop_back();
        if (t == nullptr) continue;
        if (t->Kind == KXDB_EXPR_CONSTANT && t->Parent != nullptr && t->Parent->Left != nullptr &&
            t->Parent->Left->Kind == KXDB_EXPR_COLUMN && t->Parent->Left->FieldNo == kA)
            constant = t;
        stack.push_back(t->Left);
        stack.push_back(t->Right);
    }
    ASSERT_NE(constant, nullptr);
    TKXDBExprTreePtr source = NewExprToken();
    source->Kind = KXDB_EXPR_COLUMN;
    source->ColumnName = "Andere";
    source->FieldNo = 1;
    source->DataType = exprtype::Integer;
    source->SetDataSize(4);
    constant->SourceExpr = source.get();
    const TKXDBExprColumnReader reader = [](const void* row, TKXDBExprToken& column) {
        column.AllocData(8);
        std::int32_t v = *static_cast<const std::int32_t*>(row);
        std::memcpy(column.Data.get(), &v, 4);
        column.IsNull = false;
    };

    std::int32_t value = 1;
    c.UpdateFilterValues(h, false, false, 0, reader, &value);
    EXPECT_TRUE(filter.Active);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{1, 5, 9}));
    value = 3;
    c.UpdateFilterValues(h, false, false, 0, reader, &value);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{3, 7, 11}));
    EXPECT_EQ(c.GetRecordCount(), 3);
    value = 0;
    c.UpdateFilterValues(h, false, false, 0, reader, &value);
    EXPECT_TRUE(Visible(c).empty());
    value = 2;
    c.UpdateFilterValues(h, false, true, 0, reader, &value);
    EXPECT_EQ(Visible(c), (std::vector<std::int32_t>{2, 6, 10}));
    constant->SourceExpr = nullptr;
}

// ---------------------------------------------------------------------------
// Memo and text-index conditions
// ---------------------------------------------------------------------------

class FilterTextTest : public kxtest::CursorFixture {
protected:
    static constexpr int kTitel = 2;
    static constexpr int kNotiz = 3;

    void SetUp() override {
        CursorFixture::SetUp();
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Titel", kxftString, 40}, {"Notiz", kxftBLOB}}, {}, {"", {1}}, {kTitel});
        def.Fields[kNotiz - 1].SubType = kxstMemo;
        CreateTable("Notizen", def);
        c = TKXDBCursor::Create(*db);
        c->SetTableName("Notizen");
        c->OpenCursor();
    }

    void Add(std::int32_t nr, const std::string& titel, const std::string& notiz) {
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        const TKXDBFieldDescriptor* d = c->CursorFieldDesc(1);
        r[d->Offset] = 1;
        PutLEInt32(r.data() + d->Offset + 1, nr);
        d = c->CursorFieldDesc(kTitel);
        if (!titel.empty()) {
            r[d->Offset] = 1;
            std::memcpy(r.data() + d->Offset + 1, titel.data(), titel.size());
        }
        if (!notiz.empty()) {
            std::uint32_t size = 0;
            c->OpenBlob(kNotiz, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
            c->PutBlob(kNotiz, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
        }
        c->AppendRecord(r.data(), true, true);
        c->FreeAllBlobs(true);
    }

    std::vector<std::int32_t> Through(const std::string& text, std::uint8_t* level = nullptr) {
        const std::uint32_t h = c->AddFilter(text, nullptr, true, nullptr, {}, false, true, false, false);
        if (level != nullptr) *level = c->GetFilter(h)->OptimizeLevel;
        c->ActivateFilter(h);
        std::vector<std::int32_t> seen;
        Buffer r(c->RecordSize());
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == KXDB_READ_OK) seen.push_back(GetLEInt32(r.data() + c->CursorFieldDesc(1)->Offset + 1));
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(c->GetRecordCount(), static_cast<std::int32_t>(seen.size())) << text;
        c->DropFilter(h);
        return seen;
    }

    TKXDBCursor* c = nullptr;
};

TEST_F(FilterTextTest, MemoColumnsAreReadWholeForTheCondition) {
    // The word sits behind the first BLOB block of a long memo.
    Add(1, "eins", std::string(3000, 'x') + " himmelblau");
    Add(2, "zwei", "gruen");
    Add(3, "drei", "");
    Add(4, "vier", "blau und rot");
    EXPECT_EQ(Through("Notiz LIKE '%blau%'"), (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(Through("Notiz IS NULL"), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(Through("Notiz IS NOT NULL AND NOT (Notiz LIKE '%rot%')"), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(FilterTextTest, TextSearchConditionsAreAnsweredFromTheTextIndex) {
    Add(1, "rot und blau", "");
    Add(2, "gruen", "");
    Add(3, "Rotwein", "");
    Add(4, "blau ROT", "");
    Add(5, "", "");
    std::uint8_t level = 0;
    EXPECT_EQ(Through("TEXTSEARCH('rot' IN Titel)", &level), (std::vector<std::int32_t>{1, 4}));
    EXPECT_GT(level, KXDB_OPTIMIZE_NONE);
    EXPECT_EQ(Through("TEXTSEARCH('rot*' IN Titel)"), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(Through("TEXTSEARCH('rot blau' IN Titel)"), (std::vector<std::int32_t>{1, 4}));
    // The records that do not hold the word.
    EXPECT_EQ(Through("TEXTSEARCH('rot' IN Titel) = FALSE"), (std::vector<std::int32_t>{2, 3, 5}));
    EXPECT_EQ(Through("NOT TEXTSEARCH('blau' IN Titel)"), (std::vector<std::int32_t>{2, 3, 5}));
}

// ---------------------------------------------------------------------------
// A start left for later
// ---------------------------------------------------------------------------

// A cursor told to stand at its start later keeps waiting through filter
// changes (activation, deactivation, drop) and a bracket that only takes
// the read lock: its next read starts at the first record visible then,
// forward and backward. Without it (or with the switch off) a change
// keeps the cursor on its record as before.
TEST_F(FilterTest, AStartLeftForLaterIsTheStartOfTheRecordsVisibleAtTheNextRead) {
    struct Restore {
        ~Restore() { TKXDBCursor::SetStartLaterByDefault(true); }
    } restore;
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 20);
    Buffer r(c.RecordSize());

    for (const bool later : {true, false}) {
        SCOPED_TRACE(later ? "start later" : "switched off");
        TKXDBCursor::SetStartLaterByDefault(later);
        ASSERT_TRUE(GoTo(c, 15));
        c.StandAtStartLater();
        EXPECT_EQ(c.PositionPending(), later);
        const std::uint32_t from10 = AddText(c, "A >= 10");
        c.ActivateFilter(from10);
        EXPECT_EQ(c.PositionPending(), later);
        ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(c, r.data()), later ? 10 : 16);
        EXPECT_FALSE(c.PositionPending());

        // Without being told, a change keeps the cursor on its record.
        ASSERT_TRUE(GoTo(c, 12));
        const std::uint32_t upTo15 = AddText(c, "B <= 15");
        c.ActivateFilter(upTo15);
        EXPECT_EQ(CurrentNr(c), 12);
        ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(c, r.data()), 13);

        // Deactivated: all of 1..15 visible; a read backward from the start
        // finds nothing before it.
        c.StandAtStartLater();
        c.DeactivateFilter(from10);
        c.BeginRead();
        c.EndRead();
        EXPECT_EQ(c.PositionPending(), later);
        if (later) {
            EXPECT_NE(c.GetPriorRecord(r.data()), KXDB_READ_OK);
            ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(c, r.data()), 1);
        } else {
            ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(c, r.data()), 14);
        }

        // Dropped: every record visible again; the end is found from a
        // start still waiting.
        c.StandAtStartLater();
        c.DropFilter(0);
        EXPECT_EQ(c.GetRecordCount(), 20);
        c.SetToEnd();
        EXPECT_FALSE(c.PositionPending());
        ASSERT_EQ(c.GetPriorRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(c, r.data()), 20);
        EXPECT_EQ(Sorted(Visible(c)).size(), 20u);
    }
}

// A filter whose set cannot be built leaves a waiting cursor waiting: its
// next read starts at the start of the records visible without it.
TEST_F(FilterTest, AFailedActivationLeavesTheStartWaiting) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddNumbers(c, 10);
    const std::uint32_t failing = AddCallback(c, [](void*, TKXDBCursor&, std::uint16_t, std::int32_t,
                                                    const std::uint8_t*) -> bool {
        throw std::runtime_error("callback failed");
    });
    ASSERT_TRUE(GoTo(c, 7));
    c.StandAtStartLater();
    EXPECT_ANY_THROW(c.ActivateFilter(failing));
    EXPECT_TRUE(c.PositionPending());
    Buffer r(c.RecordSize());
    ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
    EXPECT_EQ(Nr(c, r.data()), 1);
}

}  // namespace cursor_filters_test
}  // namespace

// Filters whose condition at most one key of a unique index can meet (an
// equality on the primary key or on a unique text column in byte order):
// the record set built from the key the filter's rating found, the
// estimates of such equalities on text columns, and the index switches the
// ratings and builds make on the way. Every case is compared with the
// slower ways the engine keeps switches for, and with the records the
// condition holds for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_token.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/filter/cursor_filter_view.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace filter_one_key_test {

using Buffer = std::vector<std::uint8_t>;
using Ids = std::vector<std::int32_t>;

// Table "K": 1 Id Integer (primary), 2 Code String 10 (unique,
// case-sensitive), 3 Name String 10 (unique, case-insensitive), 4 Grade
// Integer (not unique), 5 Rank Integer (unique, descending).
constexpr int kId = 1;
constexpr int kCode = 2;
constexpr int kName = 3;
constexpr int kGrade = 4;
constexpr int kRank = 5;
constexpr std::uint8_t kByCode = 1;
constexpr std::uint8_t kByGrade = 3;

// The switches of the faster ways, all on again when a test ends.
struct Ways {
    bool ReuseFinds = true;
    bool OneKeyText = true;
    bool LightSwitch = true;
    void Apply() const {
        TKXDBFilterOptimizer::SetReuseOneKeyFindsByDefault(ReuseFinds);
        TKXDBFilterOptimizer::SetOneKeyTextByDefault(OneKeyText);
        TKXDBCursorFilterView::SetLightIndexSwitchByDefault(LightSwitch);
    }
};
const Ways kAllWays[] = {{true, true, true}, {false, true, true}, {true, false, true},
                         {true, true, false}, {false, false, false}};

class FilterOneKeyTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        Ways{}.Apply();
        TKXDBCursor::SetDirectKeyLookupByDefault(true);
        kxtest::CursorFixture::TearDown();
    }

    void MakeTable(std::uint32_t locale = 0) {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Id", kxftInteger}, {"Code", kxftString, 10}, {"Name", kxftString, 10}, {"Grade", kxftInteger},
             {"Rank", kxftInteger}},
            {{"ByCode", {kCode}, true}, {"ByName", {kName}, true, true}, {"ByGrade", {kGrade}},
             {"ByRank", {kRank}, true, false, true}},
            {"", {kId}});
        def.LocaleID = locale;
        // Small pages: a few hundred keys make trees of several levels.
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable("K", def);
    }

    static void SetInt(TKXDBCursor& c, std::uint8_t* r, int f, std::int32_t v) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        r[d->Offset] = 1;
        PutLEInt32(r + d->Offset + 1, v);
    }
    static void SetStr(TKXDBCursor& c, std::uint8_t* r, int f, const std::string& s) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        if (s.empty()) return;
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, s.data(), std::min<std::size_t>(s.size(), d->PhysicalSize));
    }
    static std::string CodeOf(std::int32_t id) { return "C" + std::to_string(1000 + id); }
    static std::string NameOf(std::int32_t id) { return "n" + std::to_string(1000 + id); }

    // Id, Code C<1000 + Id>, Name n<1000 + Id>, Grade Id % 5, Rank -Id.
    static void Add(TKXDBCursor& c, std::int32_t id, const std::string& code) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        SetInt(c, r.data(), kId, id);
        SetStr(c, r.data(), kCode, code);
        SetStr(c, r.data(), kName, NameOf(id));
        SetInt(c, r.data(), kGrade, id % 5);
        SetInt(c, r.data(), kRank, -id);
        c.AppendRecord(r.data(), true, true);
    }
    // Ids 2, 4, .. 600.
    static void Fill(TKXDBCursor& c) {
        for (std::int32_t id = 2; id <= 600; id += 2) Add(c, id, CodeOf(id));
    }

    static std::int32_t IdOf(const TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(kId)->Offset + 1);
    }
    // The Id of every visible record, sorted.
    static Ids Visible(TKXDBCursor& c) {
        Ids seen;
        Buffer r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK && seen.size() < 1000) seen.push_back(IdOf(c, r.data()));
        std::sort(seen.begin(), seen.end());
        return seen;
    }
    static bool GoTo(TKXDBCursor& c, std::int32_t id) {
        Buffer r(c.RecordSize(), 0);
        SetInt(c, r.data(), kId, id);
        return c.Find(false, r.data(), 1, false, 0, nullptr);
    }

    static std::uint32_t AddText(TKXDBCursor& c, const std::string& text) {
        return c.AddFilter(text, nullptr, true, nullptr, {}, false, true, false, false);
    }
    // The records the filter shows once activated, and its root's estimate;
    // the filter is dropped again.
    struct Shown {
        Ids Records;
        std::int32_t Estimate = 0;
        std::int32_t Count = 0;
    };
    static Shown Through(TKXDBCursor& c, const std::string& text) {
        const std::uint32_t h = AddText(c, text);
        Shown shown;
        shown.Estimate = c.GetFilter(h)->Expression->EstimatedCount;
        c.ActivateFilter(h);
        shown.Records = Visible(c);
        shown.Count = c.GetRecordCount();
        c.DropFilter(h);
        return shown;
    }
};

// Equalities on the unique keys (found, missing, case, blanks, a text
// longer than the column, NULL) alone and under AND, OR and NOT show the
// records the condition holds for, with the same estimates, in every way
// and whichever index the cursor walks.
TEST_F(FilterOneKeyTest, EqualitiesOnUniqueKeysShowTheRecordsTheyHoldFor) {
    MakeTable();
    TKXDBCursor& c = *OpenTableCursor("K");
    Fill(c);
    struct Case {
        const char* Text;
        Ids Expected;
    };
    const std::vector<Case> cases = {
        {"Id = 2", {2}},
        {"Id = 600", {600}},
        {"Id = 301", {}},
        {"Id = 0", {}},
        {"Id = 1000", {}},
        {"Id = NULL", {}},
        {"Rank = -44", {44}},
        {"Rank = 44", {}},
        {"Code = 'C1002'", {2}},
        {"Code = 'C1600'", {600}},
        {"Code = 'c1002'", {}},
        {"Code = 'C1002 '", {}},
        {"Code = 'C100'", {}},
        {"Code = 'C1002000000000'", {}},
        {"Code = 'C1001'", {}},
        {"Code = ''", {}},
        {"Name = 'N1010'", {}},
        {"Name = 'n1010'", {10}},
        {"Id = 4 AND Code = 'C1004'", {4}},
        {"Id = 4 AND Code = 'C1006'", {}},
        {"Code = 'C1008' AND Grade = 3", {8}},
        {"Id = 4 OR Id = 8 OR Code = 'C1010'", {4, 8, 10}},
        {"NOT (Id = 4) AND Id < 9", {2, 6, 8}},
        {"Id <> 4 AND Id <= 8", {2, 6, 8}},
        {"Code IN ('C1002', 'C1003', 'C1600')", {2, 600}},
    };
    for (const std::uint8_t index : {std::uint8_t{kPrimaryIndexSlot}, kByCode, kByGrade}) {
        c.SwitchIndex(index);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.Text) + ", index " + std::to_string(index));
            std::vector<Shown> shown;
            for (const Ways& ways : kAllWays) {
                ways.Apply();
                shown.push_back(Through(c, k.Text));
            }
            Ways{}.Apply();
            EXPECT_EQ(shown[0].Records, k.Expected);
            EXPECT_EQ(shown[0].Count, static_cast<std::int32_t>(k.Expected.size()));
            for (std::size_t w = 1; w < shown.size(); ++w) {
                EXPECT_EQ(shown[w].Records, shown[0].Records) << "way " << w;
                EXPECT_EQ(shown[w].Estimate, shown[0].Estimate) << "way " << w;
            }
        }
        EXPECT_EQ(c.ActiveIndex(), index);
    }
}

// The look-up of one key in place of a filter answers an equality of a
// unique key (ascending or descending, alone or under AND) with the record
// the filter shows, and leaves every other condition, and every text
// equality under a collation or on a case-insensitive index, to the filter.
TEST_F(FilterOneKeyTest, TheLookUpOfOneKeyTakesTheRecordTheFilterShows) {
    struct Case {
        const char* Text;
        bool Answered;
    };
    const std::vector<Case> cases = {
        {"Id = 2", true},
        {"Id = 301", true},
        {"Id = 1000", true},
        {"Id = NULL", false},
        {"Rank = -44", true},
        {"Rank = 44", true},
        {"Code = 'C1002'", true},
        {"Code = 'c1002'", true},
        {"Code = 'C1002 '", true},
        {"Code = 'C1002000000000'", true},
        {"Code = ''", false},
        {"Name = 'n1010'", false},
        {"Grade = 3", false},
        {"Id = 4 AND Code = 'C1004'", true},
        {"Id = 4 AND Code = 'C1006'", true},
        {"Grade = 3 AND Code = 'C1008'", true},
        {"Grade = 2 AND Code = 'C1008'", true},
        {"Id = 4 OR Id = 8", false},
        {"NOT (Id = 4) AND Id < 9", false},
        {"Code IN ('C1002')", false},
    };
    MakeTable();
    TKXDBCursor& c = *OpenTableCursor("K");
    Fill(c);
    for (const std::uint8_t index : {std::uint8_t{kPrimaryIndexSlot}, kByCode, kByGrade}) {
        c.SwitchIndex(index);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.Text) + ", index " + std::to_string(index));
            const std::uint32_t h = AddText(c, k.Text);
            Buffer r(c.RecordSize(), 0);
            const TKXDBCursor::OneKeyLookup way = c.LookUpOneKey(c.GetFilter(h)->Expression, r.data());
            c.DropFilter(h);
            const Ids shown = Through(c, k.Text).Records;
            if (!k.Answered) {
                EXPECT_EQ(way, TKXDBCursor::OneKeyLookup::NotAnswered);
            } else if (shown.empty()) {
                EXPECT_EQ(way, TKXDBCursor::OneKeyLookup::None);
            } else {
                ASSERT_EQ(way, TKXDBCursor::OneKeyLookup::Found);
                EXPECT_EQ(Ids{IdOf(c, r.data())}, shown);
            }
            // Switched off, nothing is answered.
            TKXDBCursor::SetDirectKeyLookupByDefault(false);
            const std::uint32_t off = AddText(c, k.Text);
            EXPECT_EQ(c.LookUpOneKey(c.GetFilter(off)->Expression, r.data()), TKXDBCursor::OneKeyLookup::NotAnswered);
            c.DropFilter(off);
            TKXDBCursor::SetDirectKeyLookupByDefault(true);
        }
        EXPECT_EQ(c.ActiveIndex(), index);
    }
    // An active filter would be joined by the next one: no look-up then.
    const std::uint32_t active = AddText(c, "Grade = 2");
    c.ActivateFilter(active);
    const std::uint32_t h = AddText(c, "Id = 2");
    Buffer r(c.RecordSize(), 0);
    EXPECT_EQ(c.LookUpOneKey(c.GetFilter(h)->Expression, r.data()), TKXDBCursor::OneKeyLookup::NotAnswered);
    c.DropFilter(h);
    c.DropFilter(active);
}

// Under a collation different keys can be equal texts: the estimate of a
// text equality counts the keys as before, and the sets stay those of the
// condition.
TEST_F(FilterOneKeyTest, TextEqualitiesUnderACollationAreCountedAsBefore) {
    MakeTable(KXDB_GERMAN_LOCALE);
    TKXDBCursor& c = *OpenTableCursor("K");
    Fill(c);
    for (const char* text : {"Code = 'C1002'", "Code = 'C1003'", "Code = 'c1002'"}) {
        SCOPED_TRACE(text);
        std::vector<Shown> shown;
        for (const Ways& ways : kAllWays) {
            ways.Apply();
            shown.push_back(Through(c, text));
        }
        for (std::size_t w = 1; w < shown.size(); ++w) {
            EXPECT_EQ(shown[w].Records, shown[0].Records) << "way " << w;
            EXPECT_EQ(shown[w].Estimate, shown[0].Estimate) << "way " << w;
        }
    }
    Ways{}.Apply();
    EXPECT_EQ(Through(c, "Code = 'C1002'").Records, Ids{2});
    // Nor is such a text looked up in place of a filter; a number is.
    Buffer r(c.RecordSize(), 0);
    for (const auto& [text, way] : {std::pair{"Code = 'C1002'", TKXDBCursor::OneKeyLookup::NotAnswered},
                                    std::pair{"Id = 2", TKXDBCursor::OneKeyLookup::Found}}) {
        const std::uint32_t h = AddText(c, text);
        EXPECT_EQ(c.LookUpOneKey(c.GetFilter(h)->Expression, r.data()), way) << text;
        c.DropFilter(h);
    }
}

// The table changes between the rating (when the filter is added) and the
// activation: the key the rating found no longer answers, and the
// activation shows the records as they are then.
TEST_F(FilterOneKeyTest, ChangesBetweenAddingAndActivatingAreSeen) {
    MakeTable();
    TKXDBCursor& c = *OpenTableCursor("K");
    Fill(c);
    TKXDBCursor& other = *OpenTableCursor("K");

    struct Step {
        const char* Text;
        std::function<void()> Change;
        Ids Expected;
    };
    const std::vector<Step> steps = {
        // A key that was missing is added (by another cursor, by this one).
        {"Id = 301", [&] { Add(other, 301, "X301"); }, {301}},
        {"Code = 'Y303'", [&] { Add(c, 303, "Y303"); }, {303}},
        // The record found is deleted.
        {"Id = 10",
         [&] {
             ASSERT_TRUE(GoTo(other, 10));
             Buffer r(other.RecordSize());
             ASSERT_EQ(other.GetCurRecord(r.data(), false), KXDB_READ_OK);
             other.DeleteRecord(r.data(), true);
         },
         {}},
        // The record found gets another code, and another record this one.
        {"Code = 'C1012'",
         [&] {
             ASSERT_TRUE(GoTo(other, 12));
             Buffer r(other.RecordSize());
             ASSERT_EQ(other.GetCurRecord(r.data(), false), KXDB_READ_OK);
             ASSERT_EQ(other.GetCurRecord(r.data(), true), KXDB_READ_OK);
             SetStr(other, r.data(), kCode, "Z12");
             other.ModifyRecord(r.data(), true, true);
             Add(other, 305, "C1012");
         },
         {305}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Text);
        const std::uint32_t h = AddText(c, step.Text);
        other.Refresh();
        step.Change();
        c.ActivateFilter(h);
        EXPECT_EQ(Visible(c), step.Expected);
        EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(step.Expected.size()));
        c.DropFilter(h);
    }
}

// Another session's write between adding and activating is seen as well.
TEST_F(FilterOneKeyTest, AnotherSessionsWriteBetweenAddingAndActivatingIsSeen) {
    MakeTable();
    TKXDBCursor& c = *OpenTableCursor("K");
    Fill(c);
    TKXDBCursor& other = *OpenTableCursor("K", OpenSecondSession());
    const std::uint32_t h = AddText(c, "Id = 307");
    Add(other, 307, "S307");
    // The write is seen from the next resynchronisation on.
    c.Refresh();
    c.ActivateFilter(h);
    EXPECT_EQ(Visible(c), Ids{307});
}

// A join hands the filter new values for its constant: the key found for
// the old value does not answer the new one.
TEST_F(FilterOneKeyTest, NewConstantsOfAJoinAreSoughtAgain) {
    MakeTable();
    TKXDBCursor& c = *OpenTableCursor("K");
    Fill(c);
    const std::uint32_t h = AddText(c, "Id = 2");
    TKXDBExprToken* constant = c.GetFilter(h)->Expression->Right;
    ASSERT_NE(constant, nullptr);
    ASSERT_EQ(constant->Kind, KXDB_EXPR_CONSTANT);
    TKXDBExprTreePtr source = NewExprToken();
    source->Kind = KXDB_EXPR_COLUMN;
    source->ColumnName = "Other";
    source->FieldNo = 1;
    source->DataType = exprtype::Integer;
    source->SetDataSize(4);
    constant->SourceExpr = source.get();
    const TKXDBExprColumnReader reader = [](const void* row, TKXDBExprToken& column) {
        column.AllocData(8);
        std::memcpy(column.Data.get(), row, 4);
        column.IsNull = false;
    };
    for (const std::int32_t value : {8, 9, 8, 600}) {
        SCOPED_TRACE(value);
        std::int32_t v = value;
        c.UpdateFilterValues(h, false, false, 0, reader, &v);
        EXPECT_EQ(Visible(c), value % 2 == 0 ? Ids{value} : Ids{});
    }
    constant->SourceExpr = nullptr;
}

// Ratings and record sets switch to the index they need and back; a cursor
// in record-number order (which always walks its visible records) walks all
// of them afterwards, with and without filters.
TEST_F(FilterOneKeyTest, RatingsLeaveARecordOrderCursorWalkingItsRecords) {
    MakeTable();
    TKXDBCursor& c = *OpenTableCursor("K");
    for (std::int32_t id = 1; id <= 40; ++id) Add(c, id, CodeOf(id));
    Ids all(40);
    for (std::int32_t id = 1; id <= 40; ++id) all[static_cast<std::size_t>(id - 1)] = id;
    for (const Ways& ways : kAllWays) {
        ways.Apply();
        c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
        const std::uint32_t h = AddText(c, "Code = 'C1007' OR Grade = 2");
        EXPECT_EQ(c.ActiveIndex(), KXDB_RECORD_ORDER_INDEX);
        EXPECT_EQ(Visible(c), all);
        EXPECT_GT(c.GetExpressionOptimizeLevel(c.GetFilter(h)->Expression, true), 0);
        EXPECT_EQ(Visible(c), all);
        c.ActivateFilter(h);
        EXPECT_EQ(Visible(c), (Ids{2, 7, 12, 17, 22, 27, 32, 37}));
        c.DropFilter(h);
        EXPECT_EQ(Visible(c), all);
        c.SwitchIndex(kPrimaryIndexSlot);
    }
}

}  // namespace filter_one_key_test
}  // namespace

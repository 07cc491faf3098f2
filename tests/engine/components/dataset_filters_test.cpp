// Filters of the engine datasets (the expression filter from Filter and the
// OnFilterRecord handler), the Find operations, Locate and Lookup through
// the cursor's search, and ranges over partial keys.
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/table_component.h"

using namespace kxdb;
using kxplatform::TFieldType;
using kxplatform::TLocateOption;
using kxplatform::TVariant;

namespace {
namespace dataset_filters_test {

// Days since 1899-12-30 of a calendar date.
double Day(int y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end. That way the month formula below needs no leap year case.
    y -= m <= 2 ? 1 : 0;
    // C++ division cuts towards zero. Taking off 399 first for a negative year makes this a floor
    // division, which keeps yoe within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of the year counted from 1 March as 0. For 1 August the month term is 5, (153 * 5 + 2) /
    // 5 is 153, and d - 1 adds nothing, so doy is 153.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The first constant moves the count to start at 1970-01-01, the second to start at
    // 1899-12-30. Traced for 2024-08-01: era 5, yoe 24, doe 8760 + 6 - 0 + 153 = 8919, so 730485 +
    // 8919 - 719468 + 25569 = 45505.
    return static_cast<double>(era * 146097 + doe - 719468 + 25569);
}

// One expected row of the test table. The dates are day counts as Day returns them, which
// CreatePupils hands unchanged to SetAsDateTime.
struct Pupil {
    int nr;
    std::string name;
    std::string klasse;
    double zugang;
    double abgang;  // 0: none
    bool fahrschueler;
};

class DataSetFilterTest : public kxtest::DataSetFixture {
protected:
    // Names the table without opening it, so that a test can still choose the index, the filter
    // and its options before Open.
    void Bind(TKXDBTable& t, const std::string& name) {
        t.SetDatabaseName(dir.path());
        t.SetTableName(name);
    }

    // The pupils of a small school; with indexes, Nr (unique) and
    // Klasse;Name are indexed.
    void CreatePupils(const std::string& table, bool withIndexes) {
        TKXDBTable t;
        Bind(t, table);
        t.FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
        t.FieldDefs().Add("Name", TFieldType::ftString, 20);
        t.FieldDefs().Add("Klasse", TFieldType::ftString, 5);
        t.FieldDefs().Add("Zugangdatum", TFieldType::ftDate);
        t.FieldDefs().Add("Abgangdatum", TFieldType::ftDate);
        // The umlaut is written as one byte. A hex escape swallows every hex digit that follows
        // it, and the 'l' ends it here; a name going on with a letter from a to f would need the
        // literal split in two.
        t.FieldDefs().Add("Fahrsch\xfcler", TFieldType::ftBoolean);
        t.FieldDefs().Add("Notiz", TFieldType::ftMemo);
        if (withIndexes) {
            t.IndexDefs().Add("NrIdx", "Nr", {TIndexOption::ixUnique});
            // This index ignores case, so 5a and 5A sort together and the names decide within
            // them. The range tests depend on that order.
            t.IndexDefs().Add("KlasseIdx", "Klasse;Name", {TIndexOption::ixCaseInsensitive});
        }
        t.CreateTable(1031, 1, 0, false, "", "", 4096, 512, 0);
        t.Open();
        for (const Pupil& p : Pupils()) {
            t.Append();
            t.FieldByName("Nr").SetAsInteger(p.nr);
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("Zugangdatum").SetAsDateTime(p.zugang);
            // Without a leaving date the field is never assigned and stays null. The IS NULL part
            // of the reference filter needs that; a stored 0 would be a real date.
            if (p.abgang != 0) t.FieldByName("Abgangdatum").SetAsDateTime(p.abgang);
            t.FieldByName("Fahrsch\xfcler").SetAsBoolean(p.fahrschueler);
            t.Post();
        }
    }

    // The rows sit around the reference date 2024-08-01 and the class 5a, so that a single
    // condition decides about many of them. Gustav and Hanna join on the date itself and test the
    // equal case of <=. Expected names and counts throughout the tests come from these eight rows,
    // so a changed or added row means going through those lists again.
    static std::vector<Pupil> Pupils() {
        return {
            {1, "Anna", "5a", Day(2020, 8, 1), 0, true},
            {2, "Bernd", "5a", Day(2024, 9, 1), 0, true},                 // comes after the reference date
            {3, "Carla", "5aR", Day(2019, 8, 1), Day(2024, 7, 31), true},  // left before it
            {4, "Dora", "5aR", Day(2019, 8, 1), Day(2025, 1, 31), true},   // leaves after it
            {5, "Emil", "5b", Day(2020, 8, 1), 0, true},
            {6, "Frieda", "15a", Day(2020, 8, 1), 0, true},
            {7, "Gustav", "5a", Day(2024, 8, 1), 0, false},  // no bus pupil
            {8, "Hanna", "5A", Day(2024, 8, 1), 0, true},
        };
    }

    // Collects the names in the order of the active index, within the range and filters in force.
    // The walk ends at Eof, so the former position is lost; a test that cares about the position
    // has to check it before calling this.
    static std::vector<std::string> Names(TKXDBTable& t) {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name").AsString());
        return out;
    }
};

// ---- the expression filter --------------------------------------------------------

TEST_F(DataSetFilterTest, TheProgramsFilterTextsSelectTheExpectedPupils) {
    CreatePupils("Schueler", true);
    // Bernd fails the first half, joining on 2024-09-01. Carla passes it but left on 2024-07-31,
    // so the second half drops her. Dora leaves in 2025 and stays, and the pupils without a
    // leaving date come in through IS NULL.
    const std::string reference =
        "(Zugangdatum<='2024-08-01') AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))";
    struct Case {
        std::string filter;
        TKXDBDataSet::TFilterOptions options;
        std::vector<std::string> names;
    };
    // A trailing * matches any rest, so 5a* takes 5aR but not 15a, which merely ends in 5a. With
    // foNoPartialCompare the star is an ordinary character and no class contains one. In the last
    // case the six names of the reference filter lose Emil (5b), Frieda (15a), Hanna (5A, as case
    // counts) and Gustav (no bus), which leaves Anna and Dora.
    const std::vector<Case> cases = {
        {"Klasse='5a*'", {}, {"Anna", "Bernd", "Carla", "Dora", "Gustav"}},
        {"Klasse='5a*'", {TKXDBDataSet::TFilterOption::foCaseInsensitive},
         {"Anna", "Bernd", "Carla", "Dora", "Gustav", "Hanna"}},
        {"Klasse='5a*'", {TKXDBDataSet::TFilterOption::foNoPartialCompare}, {}},
        {"Klasse='5a'", {}, {"Anna", "Bernd", "Gustav"}},
        {reference, {}, {"Anna", "Dora", "Emil", "Frieda", "Gustav", "Hanna"}},
        {reference + " AND Klasse='5a*' AND (Fahrsch\xfcler=True)", {}, {"Anna", "Dora"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        TKXDBTable t;
        Bind(t, "Schueler");
        // Walking by Nr gives the names in the order of Pupils(), which the expected lists follow.
        t.SetIndexName("NrIdx");
        t.SetFilterOptions(c.options);
        t.SetFilter(c.filter);
        // Switched on before Open, so this test covers a filter that takes hold as the dataset
        // opens.
        t.SetFiltered(true);
        t.Open();
        EXPECT_EQ(Names(t), c.names);
        EXPECT_EQ(t.RecordCount(), static_cast<int>(c.names.size()));
    }
}

TEST_F(DataSetFilterTest, FilterTextTakesEffectOnlyWhileFiltered) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("NrIdx");
    t.Open();
    // Starting on the last record makes an unwanted move visible: Hanna must still be current
    // after SetFilter.
    t.Last();
    t.SetFilter("Klasse='5b'");
    EXPECT_EQ(t.RecordCount(), 8);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Hanna");  // only stored: no move
    // Hanna does not pass the filter, so the cursor has to land on a record that does.
    t.SetFiltered(true);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Emil");
    EXPECT_EQ(t.RecordCount(), 1);
    t.SetFilter("Klasse='15a'");  // while filtered: replaced at once
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Frieda"}));
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 8);
    // Names had left the cursor at the end of the filtered set; dropping the filter starts again
    // at the first record.
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Anna");
    // Closing forgets the cursor's filters; opening filtered rebuilds them.
    t.SetFiltered(true);
    t.Close();
    t.Open();
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Frieda"}));
}

TEST_F(DataSetFilterTest, ABadFilterTextIsRefusedAndLeavesTheDatasetUnfiltered) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.Open();
    t.SetFilter("Klasse = = '5a'");
    // SetFilter took the malformed text without complaint, since it is not yet in use. The error
    // comes when filtering is switched on.
    EXPECT_NE(kxtest::CodeOf([&] { t.SetFiltered(true); }), 0);
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), 8);
    // A refused text must not spoil the dataset: the same open table takes a good filter
    // afterwards.
    t.SetFilter("Klasse='5b'");
    t.SetFiltered(true);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Emil"}));
}

// ---- the handler filter -----------------------------------------------------------

TEST_F(DataSetFilterTest, HandlerAndExpressionFilterBothApply) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("NrIdx");
    t.SetFilter("Klasse='5a*'");
    t.SetOnFilterRecord([](kxplatform::TDataSet& ds, bool& accept) {
        accept = ds.FieldByName("Fahrsch\xfcler").AsBoolean();
    });
    t.SetFiltered(true);
    t.Open();
    // The expression lets Anna, Bernd, Carla, Dora and Gustav through, and the handler then drops
    // Gustav, who takes no bus.
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Anna", "Bernd", "Carla", "Dora"}));
    // Replaced while filtered: the new handler decides at once.
    t.SetOnFilterRecord([](kxplatform::TDataSet& ds, bool& accept) {
        // Applied to the same five pupils with the numbers 1, 2, 3, 4 and 7, this leaves 2 and 4.
        accept = ds.FieldByName("Nr").AsInteger() % 2 == 0;
    });
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Bernd", "Dora"}));
    // A null handler takes away just the handler's part. The expression stays on, hence five
    // records and not eight.
    t.SetOnFilterRecord(nullptr);
    EXPECT_EQ(t.RecordCount(), 5);
}

TEST_F(DataSetFilterTest, AFailingHandlerStopsTheFilteringAndAcceptsNothing) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("NrIdx");
    t.Open();
    // Captured by reference, so clearing it later cures the handler already installed, with no
    // need to set it again.
    bool fail = true;
    t.SetOnFilterRecord([&](kxplatform::TDataSet& ds, bool& accept) {
        accept = ds.FieldByName("Klasse").AsString() == "5b";
        // Nr 5 is Emil, the one pupil in 5b, so accept is already true when the handler throws.
        // The exception has to count for more than the value left in accept.
        if (fail && ds.FieldByName("Nr").AsInteger() == 5) throw std::runtime_error("Handler defekt");
    });
    // The handler's exception reaches the caller of SetFiltered with its text unchanged.
    EXPECT_EQ(ErrorText([&] { t.SetFiltered(true); }), "Handler defekt");
    EXPECT_FALSE(t.Filtered());
    // The record the failing call was about was not let through.
    EXPECT_EQ(t.State(), kxplatform::TDataSetState::dsBrowse);
    EXPECT_EQ(t.RecordCount(), 8);
    fail = false;
    t.SetFiltered(true);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Emil"}));
}

// ---- Find operations --------------------------------------------------------------

TEST_F(DataSetFilterTest, FindSearchesWithTheFilterButLeavesTheDatasetUnfiltered) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("NrIdx");
    t.Open();
    // Filtered stays off. The Find calls use the stored text for their own search, while Next and
    // RecordCount go on seeing all records.
    t.SetFilter("Klasse='5aR'");
    ASSERT_TRUE(t.FindFirst());
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Carla");
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), 8);
    ASSERT_TRUE(t.FindNext());
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Dora");
    EXPECT_FALSE(t.FindNext());
    EXPECT_FALSE(t.Found());
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Dora");  // stays on the last found
    t.Next();  // the unfiltered order goes on from there
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Emil");
    ASSERT_TRUE(t.FindLast());
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Dora");
    ASSERT_TRUE(t.FindPrior());
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Carla");
}

// ---- Locate and Lookup ------------------------------------------------------------

TEST_F(DataSetFilterTest, LocateFindsTheSameRecordWithAndWithoutAnIndex) {
    // "MitIndex" is searched through the index that matches the key fields
    // (opened as the active index), "OhneIndex" by reading the records.
    CreatePupils("MitIndex", true);
    // Same rows but no index at all, so each search here has to read records.
    CreatePupils("OhneIndex", false);
    using Opts = kxplatform::TLocateOptions;
    struct Case {
        std::string index;
        std::string fields;
        std::vector<TVariant> values;
        Opts options;
        int nr;  // 0: not found
    };
    // KlasseIdx ignores case, yet 5ar with dora must miss unless loCaseInsensitive is given, so a
    // match in the index alone is not enough. With loPartialKey the last value may be a beginning,
    // as Em for Emil; without it 5 does not find 5b.
    const std::vector<Case> cases = {
        {"NrIdx", "Nr", {TVariant(4)}, {}, 4},
        {"NrIdx", "Nr", {TVariant(99)}, {}, 0},
        {"KlasseIdx", "Klasse;Name", {TVariant(std::string("5aR")), TVariant(std::string("Dora"))}, {}, 4},
        {"KlasseIdx", "Klasse;Name", {TVariant(std::string("5ar")), TVariant(std::string("dora"))}, {}, 0},
        {"KlasseIdx",
         "Klasse;Name",
         {TVariant(std::string("5ar")), TVariant(std::string("dora"))},
         {TLocateOption::loCaseInsensitive},
         4},
        {"KlasseIdx",
         "Klasse;Name",
         {TVariant(std::string("5b")), TVariant(std::string("Em"))},
         {TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive},
         5},
        {"NrIdx", "Klasse", {TVariant(std::string("5b"))}, {}, 5},
        {"NrIdx", "Klasse", {TVariant(std::string("5"))}, {}, 0},
        {"NrIdx", "Name", {TVariant(std::string("Fr"))}, {TLocateOption::loPartialKey}, 6},
        {"NrIdx", "Name", {TVariant(std::string("Fr "))}, {TLocateOption::loPartialKey}, 0},  // the blank counts
        {"NrIdx", "Abgangdatum", {TVariant::Date(Day(2025, 1, 31))}, {}, 4},
    };
    // The matching index is the active one, or the table's default order is
    // and the search goes through the matching index behind it.
    for (bool defaultIndex : {false, true})
    for (const Case& c : cases) {
        std::vector<int> located;
        for (const std::string table : {"MitIndex", "OhneIndex"}) {
            SCOPED_TRACE(table + ": " + c.fields + " " + c.values.back().AsString() +
                         (defaultIndex ? " (default index active)" : ""));
            TKXDBTable t;
            Bind(t, table);
            if (table == "MitIndex" && !defaultIndex) t.SetIndexName(c.index);
            t.Open();
            // No case expects number 2, so a hit shows as a move and a miss as staying on Bernd.
            ASSERT_TRUE(t.Locate("Nr", {TVariant(2)}, {}));  // on Bernd
            const bool found = t.Locate(c.fields, c.values, c.options);
            EXPECT_EQ(found, c.nr != 0);
            EXPECT_EQ(t.Found(), c.nr != 0);
            located.push_back(t.FieldByName("Nr").AsInteger());
            EXPECT_EQ(located.back(), c.nr != 0 ? c.nr : 2);  // not found: no move
        }
    }
}

TEST_F(DataSetFilterTest, LocateStaysWithinTheFilter) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("NrIdx");
    t.SetFilter("Klasse='5a*'");
    t.SetFiltered(true);
    t.Open();
    // Emil exists but is in 5b, outside the filter, so the search must not reach him.
    EXPECT_FALSE(t.Locate("Nr", {TVariant(5)}, {}));
    EXPECT_TRUE(t.Locate("Nr", {TVariant(4)}, {}));
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Dora");
}

TEST_F(DataSetFilterTest, LookupReadsTheFoundRecordWithoutMoving) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("NrIdx");
    t.Open();
    t.Next();
    // The search runs over Klasse and Name although the active index is on Nr, and returns the
    // value of the result field.
    EXPECT_EQ(t.Lookup("Klasse;Name", {TVariant(std::string("5b")), TVariant(std::string("Emil"))}, "Nr").AsInteger(),
              5);
    EXPECT_TRUE(t.Lookup("Nr", {TVariant(42)}, "Name").IsNull());
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Bernd");
    // Moving on checks the cursor itself and not just the field values: had Lookup left it on
    // Emil, Next would not give Carla.
    t.Next();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Carla");
}

TEST_F(DataSetFilterTest, LocateRefusesWhatItCannotSearch) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.Open();
    EXPECT_EQ(ErrorText([&] { t.Locate("Notiz", {TVariant(std::string("x"))}, {}); }),
              "Blob field 'Notiz' not allowed in locate or lookup");
    EXPECT_EQ(ErrorText([&] { t.Locate("", {}, {}); }), "No fields specified for locate");
    EXPECT_EQ(ErrorText([&] { t.Locate("Fehlt", {TVariant(1)}, {}); }), "Das Feld 'Fehlt' wurde nicht gefunden");
    // After the three refusals the dataset must still be browsing, on the record it opened on.
    EXPECT_EQ(t.State(), kxplatform::TDataSetState::dsBrowse);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Anna");
}

// ---- ranges from partial keys -----------------------------------------------------

TEST_F(DataSetFilterTest, RangeOverTheLeadingFieldsOfAKey) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    // Range keys are built from the fields of the active index, so KlasseIdx has to be active
    // before SetRangeStart.
    t.SetIndexName("KlasseIdx");
    t.Open();
    struct Case {
        std::string from, to;
        std::vector<std::string> names;
    };
    // The index compares without case: 5A and 5a are one class.
    const std::vector<Case> cases = {
        {"5a", "5a", {"Anna", "Bernd", "Gustav", "Hanna"}},
        {"5aR", "5b", {"Carla", "Dora", "Emil"}},
        {"15a", "15a", {"Frieda"}},
        {"6", "9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + ".." + c.to);
        // Between SetRangeStart and ApplyRange the field assignments fill the key for the start or
        // the end, not the current record. The key field count of 1 makes Klasse alone decide, and
        // it is set for each bound separately.
        t.SetRangeStart();
        t.SetKeyFieldCount(1);
        t.FieldByName("Klasse").SetAsString(c.from);
        t.SetRangeEnd();
        t.SetKeyFieldCount(1);
        t.FieldByName("Klasse").SetAsString(c.to);
        t.ApplyRange();
        EXPECT_EQ(Names(t), c.names);
        EXPECT_EQ(t.RecordCount(), static_cast<int>(c.names.size()));
    }
    // A range and a filter together.
    t.SetRangeStart();
    t.SetKeyFieldCount(1);
    t.FieldByName("Klasse").SetAsString("5a");
    t.SetRangeEnd();
    t.SetKeyFieldCount(1);
    t.FieldByName("Klasse").SetAsString("5b");
    t.ApplyRange();
    t.SetFilter("Fahrsch\xfcler=False");
    t.SetFiltered(true);
    // Gustav is the one pupil without the bus, and his class 5a lies within the range.
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Gustav"}));
    // Range and filter are independent, so both have to go before all eight records are back.
    t.CancelRange();
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 8);
    // With no key being edited, the key field count cannot be set and the call is refused.
    EXPECT_EQ(ErrorText([&] { t.SetKeyFieldCount(1); }), "Dataset is not in edit or insert mode");
}

TEST_F(DataSetFilterTest, IndexFieldsOfTheActiveIndex) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("KlasseIdx");
    t.Open();
    ASSERT_EQ(t.IndexFieldCount(), 2);
    EXPECT_EQ(t.GetIndexField(0).FieldName(), "Klasse");
    EXPECT_EQ(t.GetIndexField(1).FieldName(), "Name");
    EXPECT_EQ(ErrorText([&] { t.GetIndexField(2); }), "Field index out of range");
    t.SetRangeStart();
    // The number is the position within the index: 0 is Klasse, 1 is Name. Both fields are filled
    // and no key field count is set, so equal bounds narrow the range to Emil's key.
    t.SetIndexField(0, TVariant(std::string("5b")));
    t.SetIndexField(1, TVariant(std::string("Emil")));
    t.SetRangeEnd();
    t.SetIndexField(0, TVariant(std::string("5b")));
    t.SetIndexField(1, TVariant(std::string("Emil")));
    t.ApplyRange();
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Emil"}));
}

// ---- saving and restoring filters and ranges ---------------------------------------

TEST_F(DataSetFilterTest, FiltersAndRangeArePutAsideAndBack) {
    CreatePupils("Schueler", true);
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("KlasseIdx");
    t.Open();
    t.SetRangeStart();
    t.SetKeyFieldCount(1);
    t.FieldByName("Klasse").SetAsString("5a");
    t.SetRangeEnd();
    t.SetKeyFieldCount(1);
    t.FieldByName("Klasse").SetAsString("5aR");
    t.ApplyRange();
    t.SetFilter("Fahrsch\xfcler=True");
    t.SetFiltered(true);
    // Hanna comes before Carla because the index ignores case and puts 5A with 5a, ahead of 5aR.
    // Gustav is in the range but fails the filter.
    ASSERT_EQ(Names(t), (std::vector<std::string>{"Anna", "Bernd", "Hanna", "Carla", "Dora"}));

    // Saving also switches the filter off and empties its text.
    t.SaveFiltersAndRange();
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(t.Filter(), "");
    EXPECT_TRUE(t.ClearFiltersAndRange());
    t.First();
    EXPECT_EQ(t.RecordCount(), 8);
    EXPECT_TRUE(t.RestoreFiltersAndRange());
    EXPECT_TRUE(t.Filtered());
    EXPECT_EQ(t.Filter(), "Fahrsch\xfcler=True");
    // This list needs both parts back: without the range Emil and Frieda would appear, without the
    // filter Gustav.
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Anna", "Bernd", "Hanna", "Carla", "Dora"}));
}

// A search through an index behind the active one, with a filter on, misses
// or finds without losing the cursor's place.
TEST_F(DataSetFilterTest, LocateThroughAnIndexBehindAFilter) {
    CreatePupils("MitIndex", true);
    TKXDBTable t;
    Bind(t, "MitIndex");
    // True for every pupil, so the filter is active without hiding any record and a miss below is
    // due to the search alone.
    t.SetFilter("Nr>0");
    t.SetFiltered(true);
    // No index name is set, so the table stays in its default order and the key searches use
    // another index than the active one.
    t.Open();
    ASSERT_TRUE(t.Locate("Nr", {TVariant(2)}, {}));
    EXPECT_FALSE(t.Locate("Nr", {TVariant(99)}, {}));
    EXPECT_EQ(t.FieldByName("Nr").AsInteger(), 2);
    EXPECT_TRUE(t.Locate("Klasse;Name", {TVariant(std::string("5aR")), TVariant(std::string("Dora"))}, {}));
    EXPECT_EQ(t.FieldByName("Nr").AsInteger(), 4);
    // The hit must leave a usable position in the active order too: Dora is not the last record
    // there, so Next still finds one.
    t.Next();
    EXPECT_FALSE(t.Eof());
}

}  // namespace dataset_filters_test
}  // namespace

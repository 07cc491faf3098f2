// Field values: calculated fields per record, validation, old and new values,
// conversions of the typed fields, bookmarks and event filters.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mem_dataset.h"

namespace kxtest {
namespace {
namespace dataset_fields_test {

// These tests check what fields show and accept while the dataset moves, edits, filters and
// searches. They work on small in-memory tables and read results back through the fields. A
// recurring pattern is to move once more after an operation: the record shown could look right
// while the cursor beneath it stands elsewhere, and the next move reveals that. This first fixture
// declares its fields itself, adds a calculated one, and counts how often the calculation runs.
class CalcFields : public ::testing::Test {
protected:
    TMemDataSet ds;
    // Set from the return value of Add and never deleted here.
    TField* anzeige = nullptr;
    int calcCalls = 0;

    void SetUp() override {
        FillPupils(ds);
        // Fields are declared before the dataset opens. The first four carry the names of table
        // columns; the fifth has no column and gets its value from OnCalcFields.
        ds.Fields().Add<TIntegerField>("ID");
        ds.Fields().Add<TStringField>("Name");
        ds.Fields().Add<TStringField>("Vorname");
        ds.Fields().Add<TStringField>("Klasse");
        anzeige = ds.Fields().Add<TStringField>("Anzeige", TFieldKind::fkCalculated);
        ds.OnCalcFields = [this](TDataSet& d) {
            ++calcCalls;
            // This state is what permits writing Anzeige although the dataset is not being edited.
            EXPECT_EQ(d.State(), TDataSetState::dsCalcFields);
            d.FieldByName("Anzeige").SetAsString(d.FieldByName("Vorname").AsString() + " " +
                                                 d.FieldByName("Name").AsString());
        };
    }
};

TEST_F(CalcFields, EachFetchedRecordGetsItsOwnValues) {
    ds.Open();
    EXPECT_EQ(anzeige->AsString(), "Anna Adler");
    EXPECT_LT(anzeige->FieldNo(), 0) << "a calculated field has no column";
    std::vector<std::string> seen;
    while (!ds.Eof()) {
        seen.push_back(anzeige->AsString());
        ds.Next();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Anna Adler", "Ben Becker", "Clara Cohen"}));
    // The loop ended with Cohen still current, so one step back reaches Becker.
    ds.Prior();
    EXPECT_EQ(anzeige->AsString(), "Ben Becker") << "moving back recalculates for the record reached";
    ds.First();
    // The test measures the difference, because the number of calculations up to this point
    // depends on all the earlier moves.
    const int before = calcCalls;
    ds.Next();
    EXPECT_EQ(calcCalls, before + 1) << "one calculation per fetched record";
}

TEST_F(CalcFields, ChangingAFieldWhileEditingRecalculatesUnlessAutoCalcIsOff) {
    ds.Open();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Albers");
    // Writing Name ran the calculation at once, before any Post.
    EXPECT_EQ(anzeige->AsString(), "Anna Albers");
    ds.Post();
    EXPECT_EQ(anzeige->AsString(), "Anna Albers");

    ds.SetAutoCalcFields(false);
    ds.Edit();
    ds.FieldByName("Vorname").SetAsString("Antje");
    EXPECT_EQ(anzeige->AsString(), "Anna Albers") << "no recalculation per field change";
    ds.Post();
    // Name kept "Albers" from the first edit, so the full text after re-reading is "Antje Albers".
    EXPECT_EQ(anzeige->AsString(), "Antje Albers") << "the posted record is re-read and calculated";
}

TEST_F(CalcFields, OnlyCalculatedFieldsCanBeWrittenDuringTheCalculation) {
    std::string error;
    ds.OnCalcFields = [&](TDataSet& d) {
        // The handler catches the error itself, so Open completes and the test can examine the
        // message afterwards.
        try {
            d.FieldByName("Name").SetAsString("X");
        } catch (const EDatabaseError& e) {
            error = e.what();
        }
    };
    ds.Open();
    EXPECT_EQ(error, "Dataset is not in edit or insert mode");
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Adler");
    // Even a calculated field refuses a write outside the calculation.
    EXPECT_THROW(anzeige->SetAsString("Y"), EDatabaseError) << "browse state";
}

TEST_F(CalcFields, AnEmptyDataSetShowsNullEverywhere) {
    ds.Rows.clear();
    ds.Open();
    // No record is fetched, so the handler is never called and Anzeige stays null.
    EXPECT_EQ(calcCalls, 0);
    EXPECT_TRUE(anzeige->IsNull());
    EXPECT_TRUE(ds.FieldByName("ID").IsNull());
    // A null integer field reads as 0; only IsNull tells it apart from a stored 0.
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 0);
}

// Validation, old and new values ------------------------------------------------

class FieldValues : public ::testing::Test {
protected:
    TMemDataSet ds;
    // No fields are declared here, so those the tests look up come from the table's columns when
    // the dataset opens.
    void SetUp() override {
        FillPupils(ds);
        ds.Open();
    }
};

TEST_F(FieldValues, OnValidateSeesTheNewValueAndCanRejectIt) {
    TField& name = ds.FieldByName("Name");
    std::string seenInside;
    bool changed = false;
    // While the handler runs, the field returns the proposed value. Throwing rejects it: the
    // earlier value stays and OnChange is not called.
    name.OnValidate = [&](TField& f) {
        seenInside = f.AsString();
        if (f.AsString().empty()) throw EDatabaseError("Name darf nicht leer sein");
    };
    name.OnChange = [&](TField&) { changed = true; };
    ds.Edit();
    name.SetAsString("Albers");
    EXPECT_EQ(seenInside, "Albers");
    EXPECT_TRUE(changed);
    changed = false;
    EXPECT_THROW(name.SetAsString(""), EDatabaseError);
    EXPECT_EQ(name.AsString(), "Albers") << "a rejected value is not stored";
    EXPECT_FALSE(changed);
}

TEST_F(FieldValues, OldValueIsTheRecordBeforeTheEdit) {
    TField& name = ds.FieldByName("Name");
    ds.Edit();
    name.SetAsString("Albers");
    EXPECT_EQ(name.OldValue().AsString(), "Adler");
    EXPECT_EQ(name.NewValue().AsString(), "Albers");
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit) << "reading old values does not change the state";
    ds.Cancel();
    // An inserted record has no earlier version, so its old value is null.
    ds.Insert();
    EXPECT_TRUE(name.OldValue().IsNull());
    ds.Cancel();
}

// One conversion: which column to write, which setter to use, and the text to expect. With error
// set, asString holds the message instead of the field's text.
struct ConvCase {
    const char* column;
    std::function<void(TField&)> set;
    std::string asString;  // expected text, or the error text
    bool error;
};

TEST(FieldConversions, TypedFieldsConvertOrRefuse) {
    TMemDataSet ds;
    // The third number is the column's size. For Str it is the maximum length, so "Abcdefg" is cut
    // to "Abcde" without an error.
    ds.Columns = {{"I", TFieldType::ftInteger}, {"S", TFieldType::ftSmallint}, {"W", TFieldType::ftWord},
                  {"F", TFieldType::ftFloat},   {"B", TFieldType::ftBoolean},  {"D", TFieldType::ftDate},
                  {"T", TFieldType::ftTime},    {"DT", TFieldType::ftDateTime}, {"C", TFieldType::ftBCD, 4},
                  {"L", TFieldType::ftLargeint}, {"Str", TFieldType::ftString, 5}};
    ds.Open();
    // The whole part of a date value counts days and the fraction is the time of day: xmas + 0.5
    // is noon. The date field drops the fraction, the time field drops the day.
    const double xmas = EncodeDate(2026, 12, 24);
    // Out-of-range numbers are refused, not wrapped: 40000 exceeds the 16-bit maximum of 32767,
    // and 5000000000 exceeds the 32-bit maximum of 2147483647. Integer fields take 3.0 but refuse
    // 2.5, and an empty string gives empty text rather than "0". Text is read with a decimal
    // comma, so "3,25" passes and "3.25" does not.
    const std::vector<ConvCase> cases = {
        {"I", [](TField& f) { f.SetAsString("42"); }, "42", false},
        {"I", [](TField& f) { f.SetAsString(" -7 "); }, "-7", false},
        {"I", [](TField& f) { f.SetAsString("abc"); }, "'abc' ist kein g\xfcltiger Integerwert", true},
        {"I", [](TField& f) { f.SetAsFloat(2.5); }, "'2,5' ist kein g\xfcltiger Integerwert", true},
        {"I", [](TField& f) { f.SetAsFloat(3.0); }, "3", false},
        {"I", [](TField& f) { f.SetAsLargeInt(5000000000LL); },
         "5000000000 ist kein g\xfcltiger Wert f\xfcr das Feld 'I'", true},
        {"I", [](TField& f) { f.SetAsString(""); }, "", false},
        {"S", [](TField& f) { f.SetAsInteger(40000); }, "40000 ist kein g\xfcltiger Wert f\xfcr das Feld 'S'", true},
        {"S", [](TField& f) { f.SetAsInteger(-32768); }, "-32768", false},
        {"W", [](TField& f) { f.SetAsInteger(-1); }, "-1 ist kein g\xfcltiger Wert f\xfcr das Feld 'W'", true},
        {"F", [](TField& f) { f.SetAsString("3,25"); }, "3,25", false},
        {"F", [](TField& f) { f.SetAsString("3.25"); }, "'3.25' ist kein g\xfcltiger Gleitkommawert", true},
        {"B", [](TField& f) { f.SetAsString("True"); }, "True", false},
        {"B", [](TField& f) { f.SetAsString("falsch"); }, "False", false},
        {"B", [](TField& f) { f.SetAsString("vielleicht"); }, "'vielleicht' ist kein g\xfcltiger Boolescher Wert",
         true},
        {"D", [](TField& f) { f.SetAsString("24.12.2026"); }, "24.12.2026", false},
        {"D", [&](TField& f) { f.SetAsDateTime(xmas + 0.75); }, "24.12.2026", false},
        {"D", [](TField& f) { f.SetAsString("31.02.2026"); }, "'31.02.2026' ist kein g\xfcltiges Datum", true},
        {"T", [](TField& f) { f.SetAsString("13:45"); }, "13:45:00", false},
        {"T", [&](TField& f) { f.SetAsDateTime(xmas + 0.5); }, "12:00:00", false},
        {"DT", [](TField& f) { f.SetAsString("2026-12-24 08:30:15"); }, "24.12.2026 08:30:15", false},
        {"DT", [&](TField& f) { f.SetAsDateTime(xmas); }, "24.12.2026", false},
        {"C", [](TField& f) { f.SetAsFloat(12.345); }, "12,345", false},
        {"C", [](TField& f) { f.SetAsString("0,5"); }, "0,5", false},
        {"L", [](TField& f) { f.SetAsString("9000000000"); }, "9000000000", false},
        {"Str", [](TField& f) { f.SetAsString("Abcdefg"); }, "Abcde", false},
        {"Str", [](TField& f) { f.SetAsInteger(12); }, "12", false},
    };
    for (const ConvCase& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " -> " + c.asString);
        // Each case writes into a newly inserted record, so the field starts out null and a
        // refused value can be recognised by IsNull.
        ds.Insert();
        TField& f = ds.FieldByName(c.column);
        std::string error;
        try {
            c.set(f);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (c.error) {
            EXPECT_EQ(error, c.asString);
            EXPECT_TRUE(f.IsNull()) << "a refused value leaves the field as it was";
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(f.AsString(), c.asString);
        }
        // Discards the record, so no case leaves a row behind for the next.
        ds.Cancel();
    }
}

TEST(FieldConversions, TypedGettersOfAFilledRecord) {
    TMemDataSet ds;
    ds.Columns = {{"D", TFieldType::ftDate}, {"C", TFieldType::ftBCD, 2}, {"B", TFieldType::ftBoolean}};
    // Currency is held as a whole number of ten-thousandths: 123450 stands for 12.345.
    ds.AddRow({TVariant::Date(EncodeDate(2024, 2, 29)), TVariant::Currency(123450), true});
    ds.Open();
    EXPECT_EQ(ds.FieldByName("D").AsDateTime(), EncodeDate(2024, 2, 29));
    // AsCurrency returns the scaled number, AsFloat the real value and AsInteger only the whole
    // part, 12. The column size of 2 does not round the stored value.
    EXPECT_EQ(ds.FieldByName("C").AsCurrency(), 123450);
    EXPECT_DOUBLE_EQ(ds.FieldByName("C").AsFloat(), 12.345);
    EXPECT_EQ(ds.FieldByName("C").AsInteger(), 12);
    EXPECT_TRUE(ds.FieldByName("B").AsBoolean());
    EXPECT_EQ(ds.FieldByName("B").AsVariant().VarType(), TVarType::varBoolean);
}

TEST(FieldConversions, SizesAreCheckedByType) {
    TIntegerField i;
    // An integer field has no adjustable size, so 0 is the value it accepts here.
    EXPECT_THROW(i.SetSize(4), EDatabaseError);
    i.SetSize(0);
    TBCDField b;
    // 32 is the largest size a BCD field takes; 33 is refused.
    b.SetSize(32);
    EXPECT_THROW(b.SetSize(33), EDatabaseError);
    TStringField s;
    EXPECT_EQ(s.Size(), 20);
    try {
        s.SetSize(-1);
        FAIL();
    } catch (const EDatabaseError& e) {
        // The literal is split before the last letter because e is a hex digit and would otherwise
        // be read as part of the \xdf escape.
        EXPECT_STREQ(e.what(), "Ung\xfcltige Feldgr\xf6\xdf" "e");
    }
}

// Bookmarks ----------------------------------------------------------------------

TEST(Bookmarks, ReturnToARecordAndRefuseADeletedOne) {
    TMemDataSet ds;
    FillPupils(ds);
    ds.Open();
    ds.Next();
    // Stays valid while the cursor moves away, and names the record itself, as the deletion below
    // shows.
    const TBookmark becker = ds.GetBookmark();
    ds.Last();
    ds.GotoBookmark(becker);
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Becker");
    EXPECT_FALSE(ds.Bof() || ds.Eof());
    ds.Next();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Cohen") << "the cursor follows the bookmark";

    ds.GotoBookmark(becker);
    // After the deletion the following record, Cohen, becomes current.
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(becker));
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Cohen");
    try {
        // The failed jump must restore the position. Prior then reaches Adler, which is only right
        // if the cursor stands on Cohen.
        ds.GotoBookmark(becker);
        FAIL() << "a deleted record was found";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Datensatz nicht gefunden");
    }
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Cohen") << "the current record is kept";
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Adler") << "and the cursor is back on it";
}

TEST(Bookmarks, CompareAndEmptyBookmarks) {
    TMemDataSet ds;
    FillPupils(ds);
    ds.Open();
    const TBookmark first = ds.GetBookmark();
    ds.Last();
    const TBookmark last = ds.GetBookmark();
    // Bookmarks compare by record order. An empty one equals another empty one and sorts before
    // any real one.
    EXPECT_EQ(ds.CompareBookmarks(first, last), -1);
    EXPECT_EQ(ds.CompareBookmarks(last, first), 1);
    EXPECT_EQ(ds.CompareBookmarks(last, last), 0);
    EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
    EXPECT_EQ(ds.CompareBookmarks({}, first), -1);
    EXPECT_EQ(ds.CompareBookmarks(first, {}), 1);
    ds.GotoBookmark({});
    EXPECT_EQ(ds.GetBookmark(), last) << "an empty bookmark goes nowhere";
    ds.Insert();
    EXPECT_TRUE(ds.GetBookmark().empty()) << "a record being inserted has no bookmark";
}

// Filters by event --------------------------------------------------------------

TEST(EventFilter, OnlyAcceptedRecordsAreVisitedAndAFailingHandlerDoesNotStopTheFilter) {
    std::vector<std::string> log;
    TMemDataSet ds;
    FillPupils(ds);
    ds.Log = &log;
    // For class 5b the handler rejects the record and then throws. The error is logged through
    // HandleException and the loop goes on to the next record.
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) {
        EXPECT_EQ(d.State(), TDataSetState::dsFilter);
        const std::string k = d.FieldByName("Klasse").AsString();
        if (k == "5b") {
            accept = false;
            throw EDatabaseError("Filterfehler");
        }
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the class begins with "5": "5a" passes, "6a" does not.
        accept = k.rfind("5", 0) == 0;
    };
    ds.Open();
    ds.SetFiltered(true);
    std::vector<std::string> names;
    for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("Name").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Adler"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "HandleException: Filterfehler"), log.end());
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.Log = nullptr;
}

// Searching ----------------------------------------------------------------------

class Searching : public ::testing::Test {
protected:
    // Declared before ds, so that it outlives the handlers LogEvents attaches to the dataset.
    std::vector<std::string> log;
    TMemDataSet ds;
    void SetUp() override {
        FillPupils(ds);
        // A second Becker, with ID 4, lets the tests tell the first match from a later one.
        ds.AddRow({4, "Becker", "Berta", "6a"});
        ds.Open();
        // Attached after Open, so the log starts without the opening events.
        LogEvents(ds, log);
    }
};

TEST_F(Searching, LocateMovesToTheFirstMatchAndScrollsOnce) {
    // Both fields must match. Name alone would stop at ID 2; with class "6a" the search goes on to
    // ID 4. Passing over other records raises no scroll events.
    EXPECT_TRUE(ds.Locate("Name;Klasse", {"Becker", "6a"}, {}));
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
    EXPECT_TRUE(ds.Found());
    ds.Next();
    EXPECT_TRUE(ds.Eof()) << "the cursor stands on the located record";

    struct Case {
        const char* fields;
        std::vector<TVariant> values;
        TLocateOptions options;
        int id;  // 0: not found
    };
    // Without options the whole text must match exactly. Partial and case-insensitive searches
    // stop at ID 2, the first Becker. The key "3" finds ID 3 because it is converted to the
    // field's type.
    const std::vector<Case> cases = {
        {"Name", {"becker"}, {}, 0},
        {"Name", {"becker"}, {TLocateOption::loCaseInsensitive}, 2},
        {"Name", {"Be"}, {TLocateOption::loPartialKey}, 2},
        {"Name", {"Be"}, {}, 0},
        {"ID", {3}, {}, 3},
        {"ID", {"3"}, {}, 3},
        {"Vorname", {TVariant::Null()}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + c.values[0].AsString());
        // Starts from ID 1, so a failed search has a known record to stay on.
        ds.First();
        EXPECT_EQ(ds.Locate(c.fields, c.values, c.options), c.id != 0);
        EXPECT_EQ(ds.FieldByName("ID").AsInteger(), c.id != 0 ? c.id : 1) << "not found: the record stays";
    }
    ds.First();
    ds.Next();
    EXPECT_FALSE(ds.Locate("Name", {"Zander"}, {}));
    // The failed search began on Becker. Had it left the cursor at the end of the table, this step
    // would not reach Cohen.
    ds.Next();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Cohen") << "the cursor is back on the record shown";
}

TEST(SearchingKinds, KeysOfAnotherNumberKindStillMatch) {
    TMemDataSet ds;
    ds.Columns = {{"Jahrgang", TFieldType::ftSmallint}, {"Note", TFieldType::ftFloat}};
    ds.AddRow({5, 2.5});  // held as 32-bit and double by the test dataset
    ds.AddRow({6, 1.0});
    ds.Open();
    // The 16-bit key matches a value held in 32 bits. Below, the text "2,5" and the integer 1
    // match floating-point values in the same way.
    EXPECT_TRUE(ds.Locate("Jahrgang", {TVariant::Smallint(6)}, {}));
    EXPECT_EQ(ds.FieldByName("Note").AsFloat(), 1.0);
    EXPECT_TRUE(ds.Locate("Note", {"2,5"}, {}));
    EXPECT_EQ(ds.FieldByName("Jahrgang").AsInteger(), 5);
    EXPECT_TRUE(ds.Locate("Note", {1}, {}));
    EXPECT_EQ(ds.FieldByName("Jahrgang").AsInteger(), 6);
}

TEST_F(Searching, LocateRefusesMissingOrMismatchedKeys) {
    // The first three calls fail on the field list: it is empty, has more fields than values, or
    // names an unknown field. The last fails on converting the key, so the exception class
    // differs.
    EXPECT_THROW(ds.Locate("", {}, {}), EDatabaseError);
    EXPECT_THROW(ds.Locate("Name;Klasse", {"Adler"}, {}), EDatabaseError);
    EXPECT_THROW(ds.Locate("Strasse", {"X"}, {}), EDatabaseError);
    EXPECT_THROW(ds.Locate("ID", {"drei"}, {}), EConvertError);
}

TEST_F(Searching, LookupReadsAValueWithoutMoving) {
    ds.Next();
    // Drops the scroll events of the Next above, so that any entry found later must come from
    // Lookup.
    log.clear();
    EXPECT_EQ(ds.Lookup("ID", {3}, "Vorname").AsString(), "Clara");
    EXPECT_TRUE(ds.Lookup("ID", {9}, "Vorname").IsNull());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    EXPECT_TRUE(log.empty()) << "no scroll events";
    // Reaching ID 3 shows that Lookup also left the cursor on ID 2.
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
}

TEST_F(Searching, FindFirstAndNextFollowTheFilterEventWithoutFiltering) {
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("Name").AsString() == "Becker"; };
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    // Without a further match the current record stays, so FindPrior starts from ID 4 and returns
    // to ID 2.
    EXPECT_FALSE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
    EXPECT_FALSE(ds.Filtered());
    // All four rows still count: the event steers the search but hides nothing.
    EXPECT_EQ(ds.RecordCount(), 4);
}

}  // namespace dataset_fields_test
}  // namespace
}  // namespace kxtest

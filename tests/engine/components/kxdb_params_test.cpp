// Query parameters: the scan that cuts scripts into statements and turns
// :Name into "?" markers, values shared by name, typed setters, and the
// value buffer handed to the engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/bcd.h"
#include "engine/base/field_types.h"
#include "engine/components/kxdb_params.h"
#include "platform/dataset/db_common.h"

namespace {
namespace kxdb_params_test {

using kxdb::TKXDBParams;
using kxdb::TKXDBParsePosition;
using kxplatform::TFieldType;

// Sql goes into the scan, Text is the statement expected back, and Names lists the parameters in
// the order of their markers, repeats included.
struct ScanCase {
    const char* Sql;
    const char* Text;
    std::vector<std::string> Names;
};

TEST(ParamScan, MarkersReplaceParametersOutsideQuotesBracketsAndComments) {
    // Each use of a name makes its own parameter, so :X twice gives two entries. Names in quotes
    // or brackets may hold blanks and lose their delimiters, and a type suffix is cut out with the
    // name: ":Nr::INTEGER+1" becomes "?+1".
    const ScanCase cases[] = {
        {"SELECT * FROM T WHERE A=:X OR B=:X", "SELECT * FROM T WHERE A=? OR B=?", {"X", "X"}},
        {"SELECT * FROM T WHERE Zeit='12:30'", "SELECT * FROM T WHERE Zeit='12:30'", {}},
        {"SELECT 'it''s :no' FROM T WHERE A=:Yes", "SELECT 'it''s :no' FROM T WHERE A=?", {"Yes"}},
        {"SELECT \"a:b\" FROM [c:d] WHERE x=:e", "SELECT \"a:b\" FROM [c:d] WHERE x=?", {"e"}},
        {"SELECT 1 -- :c ; still comment\nFROM T WHERE A=:p", "SELECT 1 -- :c ; still comment\nFROM T WHERE A=?", {"p"}},
        {"SELECT /* ; :c */ A FROM T WHERE A=:p", "SELECT /* ; :c */ A FROM T WHERE A=?", {"p"}},
        {"UPDATE T SET A=:\"Neuer Wert\", B=:[Alt Wert]", "UPDATE T SET A=?, B=?", {"Neuer Wert", "Alt Wert"}},
        {"SELECT * FROM T WHERE A=:id_2$@!x", "SELECT * FROM T WHERE A=?", {"id_2$@!x"}},
        {"SELECT * FROM T WHERE A=:Nr::INTEGER+1", "SELECT * FROM T WHERE A=?+1", {"Nr"}},
        {"SELECT * FROM T WHERE Name=:Gr\xf6\xdf" "e", "SELECT * FROM T WHERE Name=?", {"Gr\xf6\xdf" "e"}},
        // A colon with no name after it stays text and moves no later
        // parameter out of its place.
        {"SELECT a : b, :c FROM T", "SELECT a : b, ? FROM T", {"c"}},
        {"SELECT :", "SELECT :", {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        // A fresh collection and position for each row, since ParseSQL goes on from where the
        // position stands.
        TKXDBParams params;
        TKXDBParsePosition pos;
        EXPECT_EQ(params.ParseSQL(c.Sql, pos, true), c.Text);
        // This must stop the test on a mismatch, because the loop below indexes Names by the
        // parameter count.
        ASSERT_EQ(params.Count(), static_cast<int>(c.Names.size()));
        for (int i = 0; i < params.Count(); ++i) EXPECT_EQ(params[i].Name(), c.Names[static_cast<std::size_t>(i)]);
        // Pos counts from 1 and ends one past the last character: "SELECT :" has 8 characters, so
        // Pos is 9.
        EXPECT_EQ(pos.Pos, static_cast<std::int32_t>(std::strlen(c.Sql)) + 1);
    }
}

// The suffix is matched without case, as "word" and "LargeInt" show. An unknown one such as
// NOSUCHTYPE is still removed from the text and leaves the type at ftUnknown.
TEST(ParamScan, TypeSuffixSetsTheParameterType) {
    const struct {
        const char* Suffix;
        TFieldType Type;
    } cases[] = {
        {"SMALLINT", TFieldType::ftSmallint}, {"word", TFieldType::ftWord},       {"INT", TFieldType::ftInteger},
        {"LargeInt", TFieldType::ftLargeint}, {"AUTOINC", TFieldType::ftAutoInc}, {"NUMERIC", TFieldType::ftBCD},
        {"FLOAT", TFieldType::ftFloat},       {"MONEY", TFieldType::ftCurrency},  {"CHAR", TFieldType::ftFixedChar},
        {"VARCHAR", TFieldType::ftString},    {"WIDECHAR", TFieldType::ftWideString}, {"GUID", TFieldType::ftGuid},
        {"BINARY", TFieldType::ftBytes},      {"VARBINARY", TFieldType::ftVarBytes}, {"DATE", TFieldType::ftDate},
        {"TIME", TFieldType::ftTime},         {"TIMESTAMP", TFieldType::ftDateTime}, {"BIT", TFieldType::ftBoolean},
        {"BLOB", TFieldType::ftBlob},         {"LONGVARCHAR", TFieldType::ftMemo}, {"GRAPHIC", TFieldType::ftGraphic},
        {"NOSUCHTYPE", TFieldType::ftUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Suffix);
        TKXDBParams params;
        TKXDBParsePosition pos;
        // The text after the suffix shows where it ends: the blank before FROM stays in the
        // statement.
        EXPECT_EQ(params.ParseSQL(std::string("SELECT :P::") + c.Suffix + " FROM T", pos, true), "SELECT ? FROM T");
        ASSERT_EQ(params.Count(), 1);
        EXPECT_EQ(params[0].DataType(), c.Type);
    }
}

// One position object is passed to call after call and carries the scan through the script. The
// semicolon is dropped from the text, and white space behind it goes to the statement just ended.
TEST(ParamScan, ScriptIsCutIntoStatementsWithTheirStartPositions) {
    const std::string script = "UPDATE T SET A=1;\r\nDELETE FROM T WHERE B=:b; SELECT :c\n;\n  \n";
    TKXDBParams params;
    TKXDBParsePosition pos;

    EXPECT_EQ(params.ParseSQL(script, pos, true), "UPDATE T SET A=1\r\n");
    EXPECT_EQ(params.Count(), 0);
    EXPECT_EQ(pos.StartLine, 1);
    EXPECT_EQ(pos.StartColumn, 1);
    EXPECT_EQ(pos.Line, 2);
    EXPECT_EQ(pos.Column, 1);

    EXPECT_EQ(params.ParseSQL(script, pos, true), "DELETE FROM T WHERE B=? ");
    // The collection is rebuilt for each statement: empty after the first, "b" here and "c" after
    // the third.
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params[0].Name(), "b");
    EXPECT_EQ(pos.StartLine, 2);
    EXPECT_EQ(pos.StartColumn, 1);
    EXPECT_EQ(pos.Line, 2);
    // "DELETE FROM T WHERE B=:b;" fills columns 1 to 25 and the blank after it column 26, so the
    // scan stands at 27. Columns count the script's characters, not those of the text with
    // markers.
    EXPECT_EQ(pos.Column, 27);

    // Only white space follows the last semicolon, so it is added to this statement and no empty
    // fourth one arises.
    EXPECT_EQ(params.ParseSQL(script, pos, true), "SELECT ?\n\n  \n");
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params[0].Name(), "c");
    EXPECT_EQ(pos.StartLine, 2);
    EXPECT_EQ(pos.StartColumn, 27);
    EXPECT_EQ(pos.Pos, static_cast<std::int32_t>(script.size()) + 1);
    EXPECT_EQ(pos.Line, 5);
}

TEST(ParamScan, DashesAndSlashesInsideTheTextKeepTheirPlaceAndPosition) {
    // "-" and "/" alone are text; "--" and "/*" start comments that the
    // scan copies without looking inside.
    const std::string script = "SELECT a-b/c-- x;:y\nFROM T/*;*/WHERE d=-:e;SELECT 1";
    TKXDBParams params;
    TKXDBParsePosition pos;
    EXPECT_EQ(params.ParseSQL(script, pos, true), "SELECT a-b/c-- x;:y\nFROM T/*;*/WHERE d=-?");
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params[0].Name(), "e");
    EXPECT_EQ(pos.Line, 2);
    EXPECT_EQ(pos.Column, 24);
    // The first line takes 20 characters with its line feed and the second 23 up to and including
    // the semicolon, so the next character is number 44.
    EXPECT_EQ(pos.Pos, 44);

    EXPECT_EQ(params.ParseSQL(script, pos, true), "SELECT 1");
    EXPECT_EQ(pos.StartLine, 2);
    EXPECT_EQ(pos.StartColumn, 24);
    // The eight characters of "SELECT 1" move the column from 24 to 32.
    EXPECT_EQ(pos.Column, 32);
    EXPECT_EQ(pos.Pos, static_cast<std::int32_t>(script.size()) + 1);
}

// Each statement of a script, as the scan cuts it, with the positions it
// leaves behind.
struct ScanStep {
    std::string Text;
    std::vector<std::string> Names;
    TKXDBParsePosition Position;
};

// Runs the scan over the whole script with one collection and one position, as a caller working
// through a script does, and records what each call leaves behind.
std::vector<ScanStep> CutScript(const std::string& script) {
    std::vector<ScanStep> steps;
    TKXDBParams params;
    TKXDBParsePosition pos;
    // The scan is finished once Pos lies beyond the last character. The guard ends the loop after
    // 20 statements in case the position stops advancing.
    for (int guard = 0; guard < 20 && static_cast<std::size_t>(pos.Pos) <= script.size(); ++guard) {
        ScanStep step;
        step.Text = params.ParseSQL(script, pos, true);
        // The names are copied out now because the next ParseSQL replaces the parameters.
        for (int i = 0; i < params.Count(); ++i) step.Names.push_back(params[i].Name());
        step.Position = pos;
        steps.push_back(step);
    }
    return steps;
}

TEST(ParamScan, PlainTextInOnePassCutsAndCountsAsCharacterByCharacter) {
    // Line ends of every kind inside and between statements, tabs and other
    // control characters, lone "-" and "/" next to comments, a CR at the
    // very end, and words running up to every mark.
    const char* scripts[] = {
        "SELECT a, b FROM t WHERE id = 5\r\nUNION ALL SELECT a, b FROM t WHERE id = :p\r\n",
        "SELECT a\rFROM t\n\rWHERE b=1;\r\r\nUPDATE t SET a=a-1/2 WHERE c=:x::INTEGER\r",
        "SELECT\ta\x01" "b FROM [t u]\nWHERE x='a;b\r\nc'--c:;\r\nAND y=\"q\";SELECT 1/*\n:z;*/+2",
        "SELECT a-b-c/d/e FROM t WHERE a=-:v-1;\n\n  ;SELECT x:y FROM t\r\n",
        "UPDATE t SET a = 1 WHERE b = 'x' -- done",
        "",
        "\r\n\r\n",
    };
    // The setting is shared by the whole program, so the old value is kept and put back at the end
    // for the tests that follow.
    const bool saved = TKXDBParams::PlainTextInOnePassByDefault();
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        // CutScript creates its collection after this switch, so each of the two runs starts under
        // the setting made just before it.
        TKXDBParams::SetPlainTextInOnePassByDefault(false);
        const std::vector<ScanStep> oneByOne = CutScript(script);
        TKXDBParams::SetPlainTextInOnePassByDefault(true);
        const std::vector<ScanStep> onePass = CutScript(script);
        // The number of statements must agree before the loop compares them index by index.
        ASSERT_EQ(onePass.size(), oneByOne.size());
        for (std::size_t i = 0; i < onePass.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(onePass[i].Text, oneByOne[i].Text);
            EXPECT_EQ(onePass[i].Names, oneByOne[i].Names);
            EXPECT_EQ(onePass[i].Position.Pos, oneByOne[i].Position.Pos);
            EXPECT_EQ(onePass[i].Position.Line, oneByOne[i].Position.Line);
            EXPECT_EQ(onePass[i].Position.Column, oneByOne[i].Position.Column);
            EXPECT_EQ(onePass[i].Position.StartLine, oneByOne[i].Position.StartLine);
            EXPECT_EQ(onePass[i].Position.StartColumn, oneByOne[i].Position.StartColumn);
        }
    }
    TKXDBParams::SetPlainTextInOnePassByDefault(saved);
}

// With false as the last argument the text still gets its marker, but "Other" is not added and
// "Keep" stays with its value.
TEST(ParamScan, WithoutCreatingTheCollectionStaysAsItIs) {
    TKXDBParams params;
    params.Add("Keep").SetAsInteger(7);
    TKXDBParsePosition pos;
    EXPECT_EQ(params.ParseSQL("SELECT :Other", pos, false), "SELECT ?");
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params[0].GetAsInteger(), 7);
}

TEST(Params, NamesakesShareValueAndTypeAndAreFoundWithoutCase) {
    TKXDBParams params;
    TKXDBParsePosition pos;
    params.ParseSQL("SELECT * FROM T WHERE A=:ID OR B=:id", pos, true);
    ASSERT_EQ(params.Count(), 2);
    // The value is set through the second parameter and read through the first: ":ID" and ":id"
    // count as one name.
    params[1].SetAsInteger(5);
    EXPECT_EQ(params[0].DataType(), TFieldType::ftInteger);
    EXPECT_EQ(params[0].GetAsInteger(), 5);
    // Among namesakes the first in order is returned. For a name that is not there, FindParam
    // gives nullptr and ParamByName throws.
    EXPECT_EQ(&params.ParamByName("Id"), &params[0]);
    EXPECT_EQ(params.FindParam("nope"), nullptr);
    try {
        params.ParamByName("Nope");
        FAIL() << "no error";
    } catch (const kxplatform::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Parameter 'Nope' nicht gefunden");
    }
}

TEST(Params, SettingTheTypeDiscardsTheValue) {
    TKXDBParams params;
    kxdb::TKXDBParam& p = params.Add("X");
    p.SetAsInteger(5);
    ASSERT_FALSE(p.IsNull());
    // The type is the same as before, and the value is discarded all the same. Code that needs
    // both must set the type first.
    p.SetDataType(TFieldType::ftInteger);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.GetAsInteger(), 0);
}

TEST(Params, GettersOfNullAndBooleanParameters) {
    TKXDBParams params;
    kxdb::TKXDBParam& p = params.Add("B");
    // A parameter without a value can be read through these getters: they give an empty string,
    // 0.0 and false instead of an error.
    EXPECT_EQ(p.GetAsString(), "");
    EXPECT_EQ(p.GetAsDateTime(), 0.0);
    EXPECT_FALSE(p.GetAsBoolean());
    EXPECT_FALSE(p.Bound());
    p.SetAsBoolean(true);
    EXPECT_EQ(p.GetAsString(), "Wahr");
    p.SetAsBoolean(false);
    EXPECT_EQ(p.GetAsString(), "Falsch");
    // False is a value like any other, so the parameter counts as bound.
    EXPECT_TRUE(p.Bound());
}

TEST(Params, ValuesAreCopiedByNameOnly) {
    TKXDBParams oldParams, newParams;
    oldParams.Add("ID").SetAsInteger(3);
    oldParams.Add("Gone").SetAsString("x");
    newParams.Add("id");
    newParams.Add("Fresh").SetAsString("keep");
    // Values go over to parameters whose name is in the source, whatever its case. "Fresh" has no
    // partner and keeps its own value, and "Gone" is not added.
    newParams.AssignValues(oldParams);
    EXPECT_EQ(newParams[0].GetAsInteger(), 3);
    EXPECT_EQ(newParams[1].GetAsString(), "keep");
    EXPECT_EQ(newParams.Count(), 2);
}

// The value buffer of a statement with an integer, a string, a NULL, a date,
// a Boolean and an all-blank string, byte for byte.
TEST(ParamRecords, GoldenValueBuffer) {
    TKXDBParams params;
    params.Add("ID").SetAsInteger(42);
    params.Add("Name").SetAsString("Ab");
    // It has a type but no value. The type is still needed, as it decides how many bytes the NULL
    // takes.
    params.Add("Leer", TFieldType::ftInteger);
    params.Add("Datum").SetAsDate(46370.75);  // 14 December 2026, 18:00
    params.Add("Aktiv").SetAsBoolean(true);
    params.Add("Blank").SetAsString("  ");

    const kxdb::TKXDBParamRecords r = params.WriteParamRecords();
    // Each value starts with a byte that is 1 for a value and 0 for NULL, followed by the data,
    // low byte first. A NULL keeps its full width, so "Leer" still takes 1 + 4 bytes. For the date
    // only the whole days count: 46370 + 693594 = 739964, or 0x0B4A7C.
    const std::vector<std::uint8_t> golden = {
        0x01, 0x2A, 0x00, 0x00, 0x00,  // ID
        0x01, 'A',  'b',  0x00,        // Name
        0x00, 0x00, 0x00, 0x00, 0x00,  // Leer: NULL
        0x01, 0x7C, 0x4A, 0x0B, 0x00,  // Datum: day 739964
        0x01, 0x01, 0x00,              // Aktiv
        0x00, ' ',  ' ',  0x00,        // Blank: sent as NULL
    };
    EXPECT_EQ(r.Values, golden);
    ASSERT_EQ(r.Count(), 6);
    // Size leaves out the leading byte but includes a string's closing zero, so "Ab" has size 3.
    // The next offset is offset + 1 + size: 5 + 1 + 3 = 9.
    const struct {
        std::uint8_t Type;
        std::uint16_t Size, Offset;
    } descs[] = {{kxdb::kxftInteger, 4, 0}, {kxdb::kxftString, 3, 5}, {kxdb::kxftInteger, 4, 9},
                 {kxdb::kxftDate, 4, 14},   {kxdb::kxftBoolean, 2, 19}, {kxdb::kxftString, 3, 22}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const kxdb::TKXDBFieldDescriptor& d = r.Descriptors[static_cast<std::size_t>(i)];
        // Field numbers start at 1, while the descriptors are indexed from 0.
        EXPECT_EQ(d.FieldNo, i + 1);
        EXPECT_EQ(d.FieldType, descs[i].Type);
        EXPECT_EQ(d.PhysicalSize, descs[i].Size);
        EXPECT_EQ(d.Offset, descs[i].Offset);
    }
    EXPECT_EQ(r.Descriptors[1].Name, "Name");
}

TEST(ParamRecords, EveryNumberAndTimeType) {
    TKXDBParams params;
    params.Add("s").SetAsSmallInt(-2);
    params.Add("w").SetAsWord(65535);
    params.Add("l").SetAsLargeInt(-5000000000LL);
    params.Add("f").SetAsFloat(2.5);
    params.Add("c").SetAsCurrency(1.25);
    params.Add("b").SetAsBCD(12.3456);
    params.Add("t").SetAsTime(0.5);          // 12:00
    params.Add("dt").SetAsDateTime(1.25);    // 31 Dec 1899, 06:00
    const kxdb::TKXDBParamRecords r = params.WriteParamRecords();
    // Gives the start of a parameter's slot, which is its NULL byte; the reads below add 1 to
    // reach the data.
    auto at = [&](int i) { return r.Values.data() + r.Descriptors[static_cast<std::size_t>(i)].Offset; };
    std::int16_t s;
    // The data follows a single byte and need not be aligned for its type, so it is copied out
    // instead of being read through a cast pointer.
    std::memcpy(&s, at(0) + 1, 2);
    EXPECT_EQ(s, -2);
    std::uint16_t w;
    std::memcpy(&w, at(1) + 1, 2);
    EXPECT_EQ(w, 65535);
    std::int64_t l;
    std::memcpy(&l, at(2) + 1, 8);
    EXPECT_EQ(l, -5000000000LL);
    double f;
    std::memcpy(&f, at(3) + 1, 8);
    EXPECT_EQ(f, 2.5);
    std::memcpy(&f, at(4) + 1, 8);
    EXPECT_EQ(f, 1.25);
    // Currency travels as a double just like ftFloat, so the subtype has to tell the two apart.
    EXPECT_EQ(r.Descriptors[4].SubType, kxdb::kxstCurrency);
    EXPECT_EQ(r.Descriptors[5].FieldType, kxdb::kxftBCD);
    EXPECT_EQ(r.Descriptors[5].PhysicalScale, 4);
    // The BCD value has four decimal places, and as currency it is counted in ten-thousandths:
    // 12.3456 gives 123456.
    EXPECT_EQ(kxdb::BCDToCurrency(at(5) + 1), 123456);
    std::int32_t ms;
    std::memcpy(&ms, at(6) + 1, 4);
    // A time is sent as milliseconds since midnight: 0.5 * 86400000 = 43200000.
    EXPECT_EQ(ms, 43200000);
    std::memcpy(&f, at(7) + 1, 8);
    // A date with time is sent as milliseconds in a double. Day 1 becomes 1 + 693594 = 693595, and
    // the quarter day adds 0.25 * 86400000 = 21600000.
    EXPECT_EQ(f, 693595.0 * 86400000.0 + 21600000.0);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(r.Values[r.Descriptors[i].Offset], 1) << i;

    // Read back, every value comes home with its type.
    TKXDBParams back;
    // The descriptors and the value buffer are enough to rebuild the collection, types included.
    back.ReadParamRecords(r.Count(), r.Descriptors.data(), r.Values.data());
    ASSERT_EQ(back.Count(), 8);
    EXPECT_EQ(back[0].GetAsInteger(), -2);
    EXPECT_EQ(back[1].GetAsInteger(), 65535);
    EXPECT_EQ(back[2].GetAsLargeInt(), -5000000000LL);
    // The getter returns the scaled integer, although SetAsBCD was given 12.3456.
    EXPECT_EQ(back[5].GetAsBCD(), 123456);
    EXPECT_EQ(back[6].GetAsDateTime(), 0.5);
    EXPECT_EQ(back[7].GetAsDateTime(), 1.25);
    EXPECT_EQ(back[7].DataType(), TFieldType::ftDateTime);
}

// Both a string of 600 characters and a short text set as memo are sent as BLOB with the memo
// subtype. The value buffer then holds a length and a pointer instead of the characters.
TEST(ParamRecords, LongStringsTravelAsMemoByReference) {
    TKXDBParams params;
    const std::string text(600, 'x');
    params.Add("Lang").SetAsString(text);
    params.Add("Memo").SetAsMemo("kurz");
    params.Add("LeerLang").SetAsString(std::string(600, ' '));
    const kxdb::TKXDBParamRecords r = params.WriteParamRecords();
    ASSERT_EQ(r.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Descriptors[static_cast<std::size_t>(i)].FieldType, kxdb::kxftBLOB);
        EXPECT_EQ(r.Descriptors[static_cast<std::size_t>(i)].SubType, kxdb::kxstMemo);
    }
    const std::uint8_t* v = r.Values.data() + r.Descriptors[0].Offset;
    EXPECT_EQ(v[0], 1);
    std::uint32_t len;
    const char* ptr;
    std::memcpy(&len, v + 1, 4);
    // The slot is laid out as one NULL byte, four bytes of length and then the pointer, which
    // therefore starts at offset 5.
    std::memcpy(&ptr, v + 5, sizeof ptr);
    EXPECT_EQ(len, 600u);
    EXPECT_EQ(std::string(ptr, len), text);
    EXPECT_EQ(r.Values[r.Descriptors[1].Offset], 1);
    EXPECT_EQ(r.Values[r.Descriptors[2].Offset], 0);  // all blank: NULL
    // The all-blank text has an entry here too, although its slot is marked NULL.
    EXPECT_EQ(r.Blobs.size(), 3u);
}

// Some parameters cannot be written at all: those without a type, those of a type the engine does
// not take as a parameter, and collections with too many entries or too much data.
TEST(ParamRecords, RefusedParameters) {
    const struct {
        TFieldType Type;
        const char* Message;
    } cases[] = {
        {TFieldType::ftUnknown, "No parameter type for parameter 'P'"},
        {TFieldType::ftCursor, "Der Typ von Feld 'P' wird nicht unterst\xfctzt"},
        {TFieldType::ftADT, "Der Typ von Feld 'P' wird nicht unterst\xfctzt"},
    };
    for (const auto& c : cases) {
        TKXDBParams params;
        params.Add("P", c.Type);
        try {
            params.WriteParamRecords();
            // This records the failure without leaving the test, so the remaining types are still
            // tried.
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const kxplatform::EDatabaseError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    TKXDBParams many;
    // Small values in large number: with 1025 parameters it is the count that is refused.
    for (int i = 0; i < 1025; ++i) many.Add("p" + std::to_string(i)).SetAsInteger(i);
    EXPECT_THROW(many.WriteParamRecords(), kxplatform::EDatabaseError);
    TKXDBParams big;
    // Few parameters but much data: laid out like the short strings above, they would take 200 *
    // (1 + 500 + 1) = 100400 bytes.
    for (int i = 0; i < 200; ++i) big.Add("p" + std::to_string(i)).SetAsString(std::string(500, 'a'));
    EXPECT_THROW(big.WriteParamRecords(), kxplatform::EDatabaseError);
    // An empty collection is no error and gives zero records.
    EXPECT_EQ(TKXDBParams().WriteParamRecords().Count(), 0);
}

}  // namespace kxdb_params_test
}  // namespace

// Custom function declarations: finding by name, the engine function records
// they become, and no changes while the engine is active.
#include <string>

#include "components_fixture.h"
#include "engine/components/custom_functions.h"

using namespace kxdb;
using kxdb::components::TKXDBFunction;
using kxdb::components::TKXDBFunctionRecord;
using kxdb::components::TKXDBFunctions;
using kxplatform::TFieldType;

namespace {
namespace custom_functions_test {

// The collection asks the callback whether the engine is active before it accepts a change. Here
// the callback answers false throughout, so the declarations can be built up freely.
TEST(CustomFunctionsTest, RecordsCarryTheEngineTypesInCollectionOrder) {
    TKXDBFunctions functions([] { return false; });
    // One stale record is put in first, so the test shows that an empty collection clears the
    // caller's vector instead of leaving or extending its content.
    std::vector<TKXDBFunctionRecord> records{{"alt", 1, 1, {}}};
    EXPECT_EQ(functions.WriteFunctionRecords(records), 0);  // the system declares none
    EXPECT_TRUE(records.empty());

    TKXDBFunction& alter = functions.Add();
    alter.SetName("Alter");
    alter.SetResultType(TFieldType::ftInteger);
    alter.AddParam(TFieldType::ftDate);
    alter.AddParam(TFieldType::ftDate);
    TKXDBFunction& notiz = functions.Add();
    notiz.SetName("Notiz");
    notiz.SetResultType(TFieldType::ftMemo);
    notiz.AddParam(TFieldType::ftGraphic);
    // ASSERT rather than EXPECT, because the lines below index into the vector and would read past
    // its end if fewer records came back.
    ASSERT_EQ(functions.WriteFunctionRecords(records), 2);
    EXPECT_EQ(records[0].Name, "Alter");
    EXPECT_EQ(records[0].ResultType, EngineTypeOf(TFieldType::ftInteger).Type);
    ASSERT_EQ(records[0].Params.size(), 2u);
    EXPECT_EQ(records[0].Params[1].first, EngineTypeOf(TFieldType::ftDate).Type);
    // Memo and graphic are different field types to the component, but both reach the engine as
    // the one BLOB type.
    EXPECT_EQ(records[1].ResultType, kxftBLOB);
    EXPECT_EQ(records[1].Params[0].first, kxftBLOB);

    // The lower-case "notiz" finds "Notiz", so the search ignores case. Comparing addresses shows
    // that the collection's own element is returned, not a copy.
    EXPECT_EQ(&functions.FunctionByName("notiz"), &notiz);
    EXPECT_EQ(kxtest::ErrorText([&] { functions.FunctionByName("Fehlt"); }), "Function 'Fehlt' not found");

    TKXDBFunctions copy([] { return false; });
    copy.Assign(functions);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Item(1).Name(), "Notiz");
    EXPECT_EQ(copy.Item(0).ParamCount(), 2);
}

TEST(CustomFunctionsTest, DeclarationsThatDoNotFitAreRefusedBeforeAnyRecord) {
    struct Case {
        TFieldType result;
        TFieldType param;
        int params;
        std::string name;
        std::string error;
    };
    // Both sides of the parameter limit are covered: 65 is refused and 64 passes. The
    // 129-character name has no parameters, so its length is the only thing that can fail. The
    // literal is split after \xf6 because the following c is a hex digit and would otherwise
    // become part of the escape.
    const std::vector<Case> cases = {
        {TFieldType::ftUnknown, TFieldType::ftInteger, 1, "F", "No function result type for function 'F'"},
        {TFieldType::ftInteger, TFieldType::ftUnknown, 1, "F", "Function parameter data type missing for function 'F'"},
        {TFieldType::ftInteger, TFieldType::ftInteger, 65, "F", "Zu viele Parameter f\xfcr die Funktion 'F' (h\xf6" "chstens 64)"},
        {TFieldType::ftInteger, TFieldType::ftInteger, 64, "F", ""},
        {TFieldType::ftInteger, TFieldType::ftInteger, 0, std::string(129, 'x'),
         "Der Funktionsname '" + std::string(129, 'x') + "' ist zu lang (h\xf6" "chstens 128 Zeichen)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TKXDBFunctions functions([] { return false; });
        // A valid function stands before the tested one. If records were written while checking,
        // "Gut" would already be in the vector when the second function fails. A failing case must
        // therefore leave 0 records, and the passing case 2.
        TKXDBFunction& ok = functions.Add();
        ok.SetName("Gut");
        ok.SetResultType(TFieldType::ftString);
        TKXDBFunction& f = functions.Add();
        f.SetName(c.name);
        f.SetResultType(c.result);
        for (int i = 0; i < c.params; ++i) f.AddParam(c.param);
        std::vector<TKXDBFunctionRecord> records;
        EXPECT_EQ(kxtest::ErrorText([&] { functions.WriteFunctionRecords(records); }), c.error);
        EXPECT_EQ(records.size(), c.error.empty() ? 2u : 0u);
    }
}

TEST(CustomFunctionsTest, NothingChangesWhileTheEngineIsActive) {
    bool active = false;
    // The callback captures the flag by reference, so setting it later changes the collection's
    // answer. The function and its parameter have to be declared before that, since Add would be
    // refused afterwards.
    TKXDBFunctions functions([&] { return active; });
    TKXDBFunction& f = functions.Add();
    f.SetName("Alter");
    auto& p = f.AddParam(TFieldType::ftDate);
    active = true;
    const std::string refused = "Cannot perform this operation when the engine is active";
    EXPECT_EQ(kxtest::ErrorText([&] { functions.Add(); }), refused);
    EXPECT_EQ(kxtest::ErrorText([&] { f.SetName("Neu"); }), refused);
    EXPECT_EQ(kxtest::ErrorText([&] { f.SetResultType(TFieldType::ftFloat); }), refused);
    // The parameter was obtained before activation, yet its setter is refused as well: the check
    // reaches from the collection through the function down to each parameter.
    EXPECT_EQ(kxtest::ErrorText([&] { p.SetDataType(TFieldType::ftString); }), refused);
    EXPECT_EQ(kxtest::ErrorText([&] { functions.Clear(); }), refused);
    // The old name and the count of 1 show that the refused calls raised before changing anything;
    // neither Add nor Clear took partial effect.
    EXPECT_EQ(f.Name(), "Alter");
    EXPECT_EQ(functions.Count(), 1);
}

}  // namespace custom_functions_test
}  // namespace

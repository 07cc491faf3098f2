// Field and index definitions, parameters and the value type.
#include <gtest/gtest.h>

#include <string>

#include "mem_dataset.h"
#include "platform/dataset/db_connection.h"
#include "platform/dataset/db_params.h"

namespace kxtest {
namespace {
namespace dataset_defs_params_test {

// Field definitions ----------------------------------------------------------------

TEST(FieldDefs, AddFindAndTheirErrors) {
    TMemDataSet ds;
    TFieldDefs& defs = ds.FieldDefs();
    TFieldDef& name = defs.Add("Name", TFieldType::ftString, 40, true);
    EXPECT_EQ(name.Size(), 40);
    EXPECT_TRUE(name.Required());
    // Required and faRequired are two views of one setting, which is why SetRequired(false) below
    // leaves the attribute set empty.
    EXPECT_TRUE(name.Attributes().Contains(TFieldAttribute::faRequired));
    EXPECT_EQ(name.FieldNo(), 1);
    // Comparing addresses shows that Find ignores case and returns the definition held in the
    // list, not a copy.
    EXPECT_EQ(&defs.Find("NAME"), &name);
    EXPECT_EQ(ErrorOf([&] { defs.Add("", TFieldType::ftInteger); }), "Feldname fehlt");
    EXPECT_EQ(defs.Count(), 1) << "a refused definition is not added";
    EXPECT_EQ(ErrorOf([&] { defs.Find("Strasse"); }), "Das Feld 'Strasse' wurde nicht gefunden");
    name.SetRequired(false);
    EXPECT_TRUE(name.Attributes().Empty());
}

TEST(FieldDefs, ChangesInsideAnUpdateBracketAreReportedOnce) {
    TMemDataSet ds;
    TFieldDefs& defs = ds.FieldDefs();
    int updates = 0;
    defs.OnUpdate = [&] { ++updates; };
    defs.Add("A", TFieldType::ftInteger);
    EXPECT_EQ(updates, 1);
    // Brackets nest. The inner EndUpdate reports nothing, so the count stays at 1; the outer one
    // reports the addition, the size change and the deletion together, which makes 2.
    defs.BeginUpdate();
    defs.Add("B", TFieldType::ftString, 10);
    defs.Items(0).SetSize(0);
    defs.BeginUpdate();
    defs.Delete(0);
    defs.EndUpdate();
    EXPECT_EQ(updates, 1);
    defs.EndUpdate();
    EXPECT_EQ(updates, 2);
}

TEST(FieldDefs, UpdateReadsTheTableAndAssignCopiesEverything) {
    TMemDataSet ds;
    FillPupils(ds);
    ds.FieldDefs().Update();
    ASSERT_EQ(ds.FieldDefs().Count(), 4);
    EXPECT_TRUE(ds.FieldDefs().Updated());
    // The subscript counts from 0 but FieldNo from 1, so Klasse is the fourth field, and the
    // definition at [1] has number 2.
    EXPECT_EQ(ds.FieldDefs()[3].Name(), "Klasse");
    EXPECT_EQ(ds.FieldDefs()[3].Size(), 5);

    TMemDataSet other;
    TFieldDef& copy = other.FieldDefs().AddFieldDef();
    copy.Assign(ds.FieldDefs()[1]);
    EXPECT_EQ(copy.Name(), "Name");
    EXPECT_EQ(copy.DataType(), TFieldType::ftString);
    EXPECT_EQ(copy.Size(), 30);
    EXPECT_TRUE(copy.Required());
    // The number comes from the source definition: copy is the first entry in its own list and
    // still reports 2.
    EXPECT_EQ(copy.FieldNo(), 2);
}

// Index definitions ----------------------------------------------------------------

TEST(IndexDefs, AddRefusesDuplicateNamesAndFindsByName) {
    TMemDataSet ds;
    TIndexDefs defs(&ds);
    // The primary index has an empty name, which Add accepts here, whereas a field definition
    // without a name is refused.
    defs.Add("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
    defs.Add("KlasseName", "Klasse;Name", {TIndexOption::ixCaseInsensitive});
    // The duplicate check ignores case like Find does, and the refused index leaves the count at
    // 2.
    EXPECT_EQ(ErrorOf([&] { defs.Add("klassename", "Name", {}); }), "Doppelter Indexname 'klassename'");
    EXPECT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs.Find("KLASSENAME").Fields(), "Klasse;Name");
    EXPECT_EQ(ErrorOf([&] { defs.Find("Datum"); }), "Index 'Datum' wurde nicht gefunden");
}

TEST(IndexDefs, IndexForFieldsPrefersExactThenPrefixAtAFieldBoundary) {
    TMemDataSet ds;
    TIndexDefs defs(&ds);
    defs.Add("Lehrer", "Klassenlehrer", {});
    defs.Add("KlasseName", "Klasse;Name", {});
    // Its text would be an exact match for the field list Klasse, yet the lookup must pass over it
    // because the text is an expression.
    defs.Add("Expr", "Klasse", {TIndexOption::ixExpression});
    defs.Add("NameCI", "Name", {TIndexOption::ixCaseInsensitive});
    defs.Add("NameExact", "Name", {});

    // In "Klasse;Name" a semicolon follows the prefix, so the match ends at a field boundary.
    // "Klassenlehrer" was added earlier and starts with the same letters, but goes on with an n.
    EXPECT_EQ(defs.GetIndexForFields("Klasse", false), &defs.Find("KlasseName")) << "not Klassenlehrer";
    EXPECT_EQ(defs.GetIndexForFields("klasse;name", false), &defs.Find("KlasseName"));
    // False does not demand a case-sensitive index: both indexes on Name match, and the one added
    // first is returned.
    EXPECT_EQ(defs.GetIndexForFields("Name", false), &defs.Find("NameCI"));
    EXPECT_EQ(defs.GetIndexForFields("Name", true), &defs.Find("NameCI"));
    // With true, KlasseName is no candidate although its prefix fits, because it lacks
    // ixCaseInsensitive.
    EXPECT_EQ(defs.GetIndexForFields("Klasse", true), nullptr) << "no case-insensitive index on Klasse";
    EXPECT_EQ(defs.GetIndexForFields("Datum", false), nullptr);
    EXPECT_EQ(defs.Find("Expr").Fields(), "") << "an expression index has no field list";
    // GetIndexForFields returns null when nothing fits, while FindIndexForFields raises an error.
    // The expected text holds the umlaut as the single byte FC; the escape ends before the r,
    // which is no hex digit.
    EXPECT_EQ(ErrorOf([&] { defs.FindIndexForFields("Datum"); }), "Kein Index f\xfcr die Felder 'Datum' vorhanden");
}

// Parameters -------------------------------------------------------------------------

TEST(Params, ParamByNameIgnoresCaseAndNamesTheMissingOne) {
    TParams params("qrySuche");
    params.CreateParam(TFieldType::ftInteger, "ID");
    params.CreateParam(TFieldType::ftString, "Suchname");
    EXPECT_EQ(&params.ParamByName("id"), &params[0]);
    // FindParam answers an unknown name with null, so callers must check it; ParamByName raises an
    // error that names the parameter.
    EXPECT_EQ(params.FindParam("Klasse"), nullptr);
    EXPECT_EQ(ErrorOf([&] { params.ParamByName("Klasse"); }), "Parameter 'Klasse' nicht gefunden");
}

TEST(Params, TypedSettersGettersAndNull) {
    TParam p;
    // A new parameter is null, and the getters then return the zero value of their type instead of
    // failing.
    EXPECT_TRUE(p.IsNull());
    EXPECT_FALSE(p.Bound());
    EXPECT_EQ(p.GetAsInteger(), 0);
    EXPECT_EQ(p.GetAsString(), "");
    EXPECT_FALSE(p.GetAsBoolean());
    EXPECT_EQ(p.GetAsDateTime(), 0.0);

    // The typed setter fixes the data type and marks the parameter as bound in one step.
    p.SetAsInteger(5);
    EXPECT_EQ(p.DataType(), TFieldType::ftInteger);
    EXPECT_TRUE(p.Bound());
    EXPECT_EQ(p.GetAsString(), "5");
    p.SetDataType(TFieldType::ftString);
    // Code that needs both must therefore set the type first and the value afterwards.
    EXPECT_TRUE(p.IsNull()) << "changing the type discards the value";

    p.SetAsBoolean(true);
    EXPECT_EQ(p.GetAsString(), "Wahr");
    p.SetAsBoolean(false);
    EXPECT_EQ(p.GetAsString(), "Falsch");
    // Half a day is added to show that SetAsDate drops the time: noon on 1 August comes back as
    // the bare date.
    p.SetAsDate(EncodeDate(2026, 8, 1) + 0.5);
    EXPECT_EQ(p.DataType(), TFieldType::ftDate);
    EXPECT_EQ(p.GetAsDateTime(), EncodeDate(2026, 8, 1));
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    // Clear resets the bound mark too, so a cleared parameter differs from one that was given NULL
    // through SetValue.
    EXPECT_FALSE(p.Bound());
}

TEST(Params, AValueOfAnUnknownTypeDecidesTheType) {
    struct Case {
        TVariant value;
        TFieldType type;
    };
    // Some pairs are not one to one: Currency becomes ftBCD, and Date becomes ftDateTime, not
    // ftDate. NULL leaves the type at ftUnknown but still counts as a bound value.
    for (const Case& c : {Case{TVariant::Smallint(3), TFieldType::ftSmallint}, Case{TVariant(3), TFieldType::ftInteger},
                          Case{TVariant(3.5), TFieldType::ftFloat}, Case{TVariant::Currency(5), TFieldType::ftBCD},
                          Case{TVariant::Date(1), TFieldType::ftDateTime}, Case{TVariant("x"), TFieldType::ftString},
                          Case{TVariant(true), TFieldType::ftBoolean}, Case{TVariant::Word(3), TFieldType::ftWord},
                          Case{TVariant(3LL), TFieldType::ftLargeint}, Case{TVariant::Null(), TFieldType::ftUnknown}}) {
        SCOPED_TRACE(VarTypeName(c.value.VarType()));
        TParam p;
        p.SetValue(c.value);
        EXPECT_EQ(p.DataType(), c.type);
        EXPECT_TRUE(p.Bound());
    }
    TParam typed("X", TFieldType::ftString);
    // The integer 7 would turn an untyped parameter into ftInteger; here the type was declared
    // beforehand.
    typed.SetValue(TVariant(7));
    EXPECT_EQ(typed.DataType(), TFieldType::ftString) << "a known type stays";
}

TEST(Params, AssignValuesCopiesByNameAndFieldsCarryTheirValues) {
    TParams target, source;
    target.CreateParam(TFieldType::ftUnknown, "ID");
    target.CreateParam(TFieldType::ftString, "Name");
    source.CreateParam(TFieldType::ftInteger, "id").SetAsInteger(9);
    source.CreateParam(TFieldType::ftString, "Klasse").SetAsString("5a");
    // Only names present on both sides are copied, ignoring case: ID receives 9, Klasse is not
    // added to target, and Name stays null because source has no such parameter.
    target.AssignValues(source);
    EXPECT_EQ(target.ParamByName("ID").GetAsInteger(), 9);
    EXPECT_EQ(target.Count(), 2);
    EXPECT_TRUE(target.ParamByName("Name").IsNull());

    TParams copy;
    copy.Assign(target);
    EXPECT_TRUE(copy.IsEqual(target));
    // Changing the copy must not reach target; if the two shared their parameters, they would
    // still compare equal.
    copy[1].SetAsString("Adler");
    EXPECT_FALSE(copy.IsEqual(target));

    TMemDataSet ds;
    FillPupils(ds);
    ds.Open();
    TParam fromField;
    // AssignField takes over name, type and current value, here those of the record the dataset
    // stands on after Open.
    fromField.AssignField(ds.FieldByName("Name"));
    EXPECT_EQ(fromField.Name(), "Name");
    EXPECT_EQ(fromField.DataType(), TFieldType::ftString);
    EXPECT_EQ(fromField.GetAsString(), "Adler");
    ds.Edit();
    TParam value("V", TFieldType::ftString);
    value.SetAsString("Albers");
    value.AssignTo(ds.FieldByName("Name"));
    // Read back before Cancel and without a Post, so this sees the value in the record being
    // edited.
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Albers");
    ds.Cancel();
}

// Values ---------------------------------------------------------------------------

TEST(Values, DatesCountDaysFrom18991230) {
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and earlier dates are negative.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    int y, m, d;
    DecodeDate(EncodeDate(2024, 2, 29), y, m, d);
    // Packs the three parts into one number, so a single comparison covers them: 2024 * 10000 + 2
    // * 100 + 29 = 20240229.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_EQ(DateTimeToText(EncodeDate(2026, 12, 24) + EncodeTime(8, 5, 9)), "24.12.2026 08:05:09");
    EXPECT_EQ(TextToDateTime("24.12.2026 08:05:09"), EncodeDate(2026, 12, 24) + EncodeTime(8, 5, 9));
    // The day comes first, and the two-digit year 26 is read as 2026.
    EXPECT_EQ(TextToDateTime("1.2.26"), EncodeDate(2026, 2, 1));
    // The whole text must be used up: a valid date followed by another character is an error, as
    // is an hour beyond the day.
    EXPECT_THROW(TextToDateTime("24.12.2026x"), EConvertError);
    EXPECT_THROW(TextToDateTime("25:00"), EConvertError);
}

TEST(Values, ConversionsBetweenKinds) {
    EXPECT_EQ(TVariant("12").AsInteger(), 12);
    EXPECT_EQ(TVariant(2.5).AsInt64(), 3) << "rounded half away from zero";
    EXPECT_EQ(TVariant(-2.5).AsInt64(), -3);
    // Currency holds whole ten-thousandths: 25000 stands for 2.5 and rounds to 3, -12345 prints as
    // -1,2345 with a decimal comma, and 1.5 converts to 15000.
    EXPECT_EQ(TVariant::Currency(25000).AsInt64(), 3);
    EXPECT_EQ(TVariant::Currency(-12345).AsString(), "-1,2345");
    EXPECT_EQ(TVariant(1.5).AsCurrency(), 15000);
    // Five billion exceeds the 32-bit maximum of 2147483647, and the conversion throws instead of
    // wrapping around.
    EXPECT_THROW(TVariant(5000000000LL).AsInteger(), EConvertError);
    EXPECT_THROW(TVariant::Bytes("ab").AsFloat(), EConvertError);
    EXPECT_EQ(TVariant::Null().AsString(), "");
    // IsNull is true for an unassigned value as well, so it can't tell that kind from NULL; the
    // comparison below can.
    EXPECT_TRUE(TVariant().IsNull());
    EXPECT_FALSE(TVariant() == TVariant::Null()) << "unassigned and NULL are different kinds";
    EXPECT_TRUE(TVariant("a") == TVariant(std::string("a")));
}

}  // namespace dataset_defs_params_test
}  // namespace
}  // namespace kxtest

// Connections -----------------------------------------------------------------------

namespace kxtest {
namespace {
namespace dataset_defs_params_test {

// Stands in for a real connection: the two overrides write their names to the log and switch the
// flag that GetConnected reports. The log belongs to the test and must outlive the connection.
class TestConnection : public TCustomConnection {
public:
    std::vector<std::string>& log;
    bool connected = false;
    explicit TestConnection(std::vector<std::string>& l) : log(l) {}

protected:
    void DoConnect() override {
        log.push_back("DoConnect");
        connected = true;
    }
    void DoDisconnect() override {
        log.push_back("DoDisconnect");
        connected = false;
    }
    bool GetConnected() const override { return connected; }
};

TEST(Connection, EventsRunAroundConnectAndDisconnectAndClientsAreTold) {
    std::vector<std::string> log;
    TestConnection c(log);
    TMemDataSet a, b;
    c.RegisterClient(&a, [&](bool on) { log.push_back(on ? "a:connected" : "a:disconnecting"); });
    c.RegisterClient(&b);
    // Registering the same dataset again replaces its callback and adds no client, so only the a2
    // entries appear in the log.
    c.RegisterClient(&a, [&](bool on) { log.push_back(on ? "a2:connected" : "a2:disconnecting"); });
    EXPECT_EQ(c.DataSetCount(), 2) << "a client registers once";
    c.BeforeConnect = [&](TCustomConnection&) { log.push_back("BeforeConnect"); };
    c.AfterConnect = [&](TCustomConnection&) { log.push_back("AfterConnect"); };
    c.BeforeDisconnect = [&](TCustomConnection&) { log.push_back("BeforeDisconnect"); };
    c.AfterDisconnect = [&](TCustomConnection&) { log.push_back("AfterDisconnect"); };

    c.Open();
    // The repeated call must leave no trace: the expected log holds a single round of events, and
    // the same goes for Close.
    c.Open();
    // Clients are told after DoConnect but before AfterConnect. On closing they are told before
    // DoDisconnect, while the connection still stands.
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "a2:connected", "AfterConnect"}));
    log.clear();
    c.Close();
    c.Close();
    EXPECT_EQ(log,
              (std::vector<std::string>{"BeforeDisconnect", "a2:disconnecting", "DoDisconnect", "AfterDisconnect"}));
    c.UnRegisterClient(&a);
    ASSERT_EQ(c.DataSetCount(), 1);
    // The clients close up after a removal: b was second and is now found at index 0.
    EXPECT_EQ(c.DataSets(0), &b);
}

}  // namespace dataset_defs_params_test
}  // namespace
}  // namespace kxtest

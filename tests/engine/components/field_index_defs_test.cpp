// Field and index definitions: the type mapping in both directions, the size
// rules, adding definitions and finding indexes for fields.
#include <string>

#include "components_fixture.h"
#include "engine/components/field_index_defs.h"

using namespace kxdb;
using kxplatform::TFieldType;
using kxtest::ErrorText;

namespace {
namespace field_index_defs_test {

// One round trip. Type goes forward to the pair EngineType/SubType, and Back is what that pair
// gives on the way home. Back differs from Type where several types share one pair: ftWideString
// becomes 1/0, which reads back as ftString.
struct MappingCase {
    TFieldType Type;
    EngineFieldType EngineType;
    EngineFieldSubtype SubType;
    TFieldType Back;
};

TEST(FieldTypeMapping, BothDirections) {
    using T = TFieldType;
    // The subtype keeps types apart that share an engine type: 6/0 is ftInteger and 6/29 is
    // ftAutoInc. Where the pair is the same, the difference is lost, so ftParadoxOle and ftOraClob
    // both come back as ftBlob from 3/0. ftCursor has a code of its own, 17, yet reads back as
    // ftUnknown.
    const MappingCase cases[] = {
        {T::ftString, 1, 0, T::ftString},        {T::ftFixedChar, 1, 31, T::ftFixedChar},
        {T::ftWideString, 1, 0, T::ftString},    {T::ftGuid, 1, 50, T::ftGuid},
        {T::ftDate, 2, 0, T::ftDate},            {T::ftBlob, 3, 0, T::ftBlob},
        {T::ftParadoxOle, 3, 0, T::ftBlob},      {T::ftDBaseOle, 3, 0, T::ftBlob},
        {T::ftTypedBinary, 3, 0, T::ftBlob},     {T::ftOraBlob, 3, 0, T::ftBlob},
        {T::ftOraClob, 3, 0, T::ftBlob},         {T::ftMemo, 3, 22, T::ftMemo},
        {T::ftFmtMemo, 3, 22, T::ftMemo},        {T::ftGraphic, 3, 26, T::ftGraphic},
        {T::ftBoolean, 4, 0, T::ftBoolean},      {T::ftSmallint, 5, 0, T::ftSmallint},
        {T::ftInteger, 6, 0, T::ftInteger},      {T::ftAutoInc, 6, 29, T::ftAutoInc},
        {T::ftFloat, 7, 0, T::ftFloat},          {T::ftCurrency, 7, 21, T::ftCurrency},
        {T::ftBCD, 8, 0, T::ftBCD},              {T::ftBytes, 9, 0, T::ftBytes},
        {T::ftTime, 10, 0, T::ftTime},           {T::ftDateTime, 11, 0, T::ftDateTime},
        {T::ftWord, 12, 0, T::ftWord},           {T::ftVarBytes, 15, 0, T::ftVarBytes},
        {T::ftCursor, 17, 0, T::ftUnknown},      {T::ftLargeint, 18, 0, T::ftLargeint},
        {T::ftADT, 20, 0, T::ftADT},             {T::ftArray, 21, 0, T::ftArray},
        {T::ftReference, 22, 0, T::ftReference}, {T::ftDataSet, 23, 0, T::ftDataSet},
        {T::ftUnknown, 0, 0, T::ftUnknown},      {T::ftVariant, 0, 0, T::ftUnknown},
        {T::ftInterface, 0, 0, T::ftUnknown},    {T::ftIDispatch, 0, 0, T::ftUnknown},
        {T::ftTimeStamp, 0, 0, T::ftUnknown},    {T::ftFMTBcd, 0, 0, T::ftUnknown},
    };
    for (const MappingCase& c : cases) {
        const TKXDBEngineTypeCode code = EngineTypeOf(c.Type);
        EXPECT_EQ(code.Type, c.EngineType) << kxplatform::FieldTypeName(c.Type);
        EXPECT_EQ(code.SubType, c.SubType) << kxplatform::FieldTypeName(c.Type);
        // The way back is fed with the pair just computed, not with the expected columns, so this
        // checks the real round trip.
        EXPECT_EQ(FieldTypeOf(code.Type, code.SubType), c.Back) << kxplatform::FieldTypeName(c.Type);
    }
}

// These pairs come from no row of the table above, but FieldTypeOf must still answer them. Types
// 13 and 19 fold into ftInteger and ftLargeint, and other types give ftUnknown. Under type 3 an
// unfamiliar subtype such as 99 falls back to ftBlob instead of ftUnknown.
TEST(FieldTypeMapping, EngineCodesNoTypeProduces) {
    using T = TFieldType;
    const struct {
        EngineFieldType Type;
        EngineFieldSubtype SubType;
        TFieldType Back;
    } cases[] = {
        {13, 0, T::ftInteger}, {19, 0, T::ftLargeint}, {14, 0, T::ftUnknown}, {16, 0, T::ftUnknown},
        {24, 0, T::ftUnknown}, {200, 0, T::ftUnknown}, {3, 24, T::ftMemo},    {3, 33, T::ftMemo},
        {3, 23, T::ftBlob},    {3, 25, T::ftBlob},     {3, 27, T::ftBlob},    {3, 36, T::ftBlob},
        {3, 99, T::ftBlob},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldTypeOf(c.Type, c.SubType), c.Back) << int(c.Type) << "/" << int(c.SubType);
}

// One descriptor is changed step by step, so values set for an earlier type stay in it. That shows
// which items DescribeField ignores for the later types.
TEST(DescribeField, TakesSizeByTypeAndTheOtherItems) {
    TKXDBFieldDescriptor d;
    d.FieldNo = 3;
    d.Name = "Klasse";
    d.FieldType = kxftString;
    d.SubType = kxstFixedChar;
    d.Size = 6;
    d.Required = true;
    d.CharCase = KXDB_CASE_UPPER;
    d.DefaultValue = "5A";
    d.Description = "Klasse des Schülers";
    TKXDBFieldDescription r = DescribeField(d);
    EXPECT_EQ(r.FieldNo, 3);
    EXPECT_EQ(r.Name, "Klasse");
    EXPECT_EQ(r.DataType, TFieldType::ftFixedChar);
    EXPECT_EQ(r.Size, 6);
    EXPECT_TRUE(r.Required);
    EXPECT_EQ(r.CharCase, TFieldCharCase::fcUpperCase);
    EXPECT_EQ(r.DefaultValue, "5A");

    d.FieldType = kxftBCD;
    d.SubType = 0;
    d.Size = 20;
    d.Scale = 2;
    // For BCD the described size is the scale, 2, and not the descriptor's Size of 20.
    EXPECT_EQ(DescribeField(d).Size, 2);
    d.FieldType = kxftBLOB;
    d.SubType = kxstMemo;
    // Size is still 20 and Scale still 2 from the BCD step, yet a memo reports 0.
    EXPECT_EQ(DescribeField(d).Size, 0);
    EXPECT_EQ(DescribeField(d).DataType, TFieldType::ftMemo);
    d.FieldType = kxftInteger;
    d.SubType = kxstAutoInc;
    EXPECT_EQ(DescribeField(d).DataType, TFieldType::ftAutoInc);
    EXPECT_EQ(DescribeField(d).Size, 0);
}

TEST(FieldDefs, SizeRules) {
    TKXDBFieldDefs defs(nullptr);
    // The reference is used again after more definitions have been added, so growing the
    // collection must not move the existing ones.
    TKXDBFieldDef& name = defs.Add("Name", TFieldType::ftString, 40, true);
    EXPECT_EQ(name.Size(), 40);
    EXPECT_TRUE(name.Required());
    // A string size of 0 is accepted and kept; Add puts no default in its place.
    EXPECT_EQ(defs.Add("Leer", TFieldType::ftString, 0).Size(), 0);
    EXPECT_EQ(defs.Add("Betrag", TFieldType::ftBCD, 32).Size(), 32);
    EXPECT_EQ(defs.Add("Nr", TFieldType::ftInteger, 0).Size(), 0);

    // Each refused Add below must leave the collection as it was, so the count is taken first and
    // compared after the last of them.
    const int before = defs.Count();
    // The literal is split before the last letter because a hex escape takes as many hex digits as
    // follow, and "e" is one of them.
    EXPECT_EQ(ErrorText([&] { defs.Add("Zu lang", TFieldType::ftString, 513); }), "Ung\xfcltige Feldgr\xf6\xdf" "e");
    // Even a size of 4 is refused for an integer, where 0 was accepted above.
    EXPECT_EQ(ErrorText([&] { defs.Add("Zahl", TFieldType::ftInteger, 4); }), "Ung\xfcltige Feldgr\xf6\xdf" "e");
    // 33 is the first BCD size refused; 32 went through above.
    EXPECT_EQ(ErrorText([&] { defs.Add("Dezimal", TFieldType::ftBCD, 33); }), "Ung\xfcltige Feldgr\xf6\xdf" "e");
    EXPECT_EQ(ErrorText([&] { defs.Add("", TFieldType::ftString, 10); }), "Feldname fehlt");
    EXPECT_EQ(defs.Count(), before);

    // Setting the type replaces the size with the type's default.
    name.SetDataType(TFieldType::ftGuid);
    // The size of 40 given to Add is gone: SetDataType puts 38 in its place, then 16 for ftBytes
    // and 0 for ftDate.
    EXPECT_EQ(name.Size(), 38);
    name.SetDataType(TFieldType::ftBytes);
    EXPECT_EQ(name.Size(), 16);
    name.SetDataType(TFieldType::ftDate);
    EXPECT_EQ(name.Size(), 0);

    // Names are found without regard to case, and the result is the stored definition itself, not
    // a copy.
    EXPECT_EQ(&defs.Find("NAME"), &name);
    EXPECT_EQ(ErrorText([&] { defs.Find("Fehlt"); }), "Das Feld 'Fehlt' wurde nicht gefunden");
}

TEST(FieldDefs, AssignCopiesEverythingAndToTheDatasetLayer) {
    TKXDBFieldDefs defs(nullptr);
    TKXDBFieldDef& a = defs.AddWithFieldNo(7, "Ort", TFieldType::ftString, 30, true, "Berlin", "", "", "Wohnort",
                                           TFieldCharCase::fcUpperCase, 0);
    TKXDBFieldDef& b = defs.Add("Kopie", TFieldType::ftInteger);
    // Assign overwrites the name and field number too. Both definitions are then called "Ort" in
    // one collection, so the duplicate is not refused on this path.
    b.Assign(a);
    EXPECT_EQ(b.FieldNo(), 7);
    EXPECT_EQ(b.Name(), "Ort");
    EXPECT_EQ(b.Size(), 30);
    EXPECT_EQ(b.DefaultValue(), "Berlin");
    EXPECT_EQ(b.CharCase(), TFieldCharCase::fcUpperCase);

    kxplatform::TFieldDefs plain(nullptr);
    kxplatform::TFieldDef& p = plain.AddFieldDef();
    // AssignTo carries the definition over to the platform's own field definition, which belongs
    // to a different collection type.
    a.AssignTo(p);
    EXPECT_EQ(p.FieldNo(), 7);
    EXPECT_EQ(p.DataType(), TFieldType::ftString);
    EXPECT_EQ(p.Size(), 30);
    EXPECT_TRUE(p.Required());
}

TEST(IndexDefs, AddOptionsAndDescendingFields) {
    TKXDBIndexDefs defs(nullptr);
    // Only ixUnique is passed. Naming a descending field in the last argument adds ixDescending by
    // itself.
    TKXDBIndexDef& d = defs.Add("Datum", "Datum", {TIndexOption::ixUnique}, "Datum");
    EXPECT_TRUE(d.Options().Contains(TIndexOption::ixUnique));
    EXPECT_TRUE(d.Options().Contains(TIndexOption::ixDescending));
    // Index names are compared without case, and the message repeats the name as the caller wrote
    // it.
    EXPECT_EQ(ErrorText([&] { defs.Add("DATUM", "X"); }), "Doppelter Indexname 'DATUM'");

    TKXDBIndexDef& k = defs.Add("KlasseName", "Klasse;Name");
    // The link also works the other way: setting ixDescending without naming fields makes each
    // field of the index descending.
    k.SetOptions({TIndexOption::ixDescending});
    EXPECT_EQ(k.DescFields(), "Klasse;Name");

    // A primary index may have an empty name; DisplayName then supplies a readable one.
    TKXDBIndexDef& primary = defs.Add("", "ID", {TIndexOption::ixPrimary});
    EXPECT_EQ(primary.DisplayName(), "<Primary>");
}

TEST(IndexDefs, IndexForFieldsExactThenPrefix) {
    TKXDBIndexDefs defs(nullptr);
    // "Klassenlehrer" starts with the letters of "Klasse" and is added first, so a search
    // comparing raw text instead of whole field names would wrongly return this index.
    defs.Add("Lehrer", "Klassenlehrer");
    TKXDBIndexDef& kn = defs.Add("KlasseName", "Klasse;Name");
    // No index is on Klasse alone yet, so the one that has it as leading field serves.
    EXPECT_EQ(defs.GetIndexForFields("klasse", false), &kn);
    TKXDBIndexDef& k = defs.Add("Klasse", "Klasse", {TIndexOption::ixCaseInsensitive});
    // The exact match now wins over the longer index, although it was added later. Passing false
    // does not rule out a case-insensitive index.
    EXPECT_EQ(defs.GetIndexForFields("Klasse", false), &k);
    EXPECT_EQ(defs.GetIndexForFields("Klasse", true), &k);
    // Name is only the second field of KlasseName, so that index cannot serve. GetIndexForFields
    // answers nullptr here, while FindIndexForFields throws.
    EXPECT_EQ(defs.GetIndexForFields("Name", false), nullptr);
    EXPECT_EQ(ErrorText([&] { defs.FindIndexForFields("Name"); }), "Kein Index f\xfcr die Felder 'Name' vorhanden");
    EXPECT_EQ(ErrorText([&] { defs.Find("Fehlt"); }), "Index 'Fehlt' wurde nicht gefunden");
}

}  // namespace field_index_defs_test
}  // namespace

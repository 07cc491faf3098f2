// Finding fields and definitions by name in lists long enough to be indexed:
// names compare without case (Windows-1252), the first of equal names wins,
// and renames, removals and clears are seen by the next look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "mem_dataset.h"

namespace kxtest {
namespace {
namespace dataset_names_test {

// Forty names, some sharing long beginnings and endings.
std::vector<std::string> ManyNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("Feld" + std::to_string(i));
    for (int i = 0; i < 10; ++i) names.push_back("Erziehungsberechtigter" + std::to_string(i) + "Telefonnummer");
    for (int i = 0; i < 10; ++i) names.push_back("Pr\xfc" "fung" + std::string(1, static_cast<char>('A' + i)));
    return names;
}

TEST(NameLookup, SameTextAndTextHashAgree) {
    struct Case {
        const char* A;
        const char* B;
        bool Same;
    };
    const Case cases[] = {
        {"Nachname", "NACHNAME", true},
        {"\xc4rger", "\xe4RGER", true},                   // Windows-1252 umlauts
        {"\x8a\x8c\x8e\x9f", "\x9a\x9c\x9e\xff", true},  // S, OE, Z with caron, Y with diaeresis
        {"Ma\xdf", "MA\xdf", true},                       // sharp s stays itself
        {"x\xd7y", "X\xf7Y", false},                      // multiplication and division sign differ
        {"Erziehungsberechtigter1Telefonnummer", "ERZIEHUNGSBERECHTIGTER1TELEFONNUMMER", true},
        {"Erziehungsberechtigter1Telefonnummer", "Erziehungsberechtigter2Telefonnummer", false},
        {"Feld1", "Feld10", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        EXPECT_EQ(SameText(c.A, c.B), c.Same);
        if (c.Same) {
            EXPECT_EQ(TextHash(c.A), TextHash(c.B));
        }
    }
}

TEST(NameLookup, FieldDefsFindEveryNameInAnyCaseAndNameTheMissingOne) {
    TMemDataSet ds;
    TFieldDefs& defs = ds.FieldDefs();
    const std::vector<std::string> names = ManyNames();
    for (const std::string& n : names) defs.Add(n, TFieldType::ftInteger);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(defs.IndexOf(names[i]), static_cast<int>(i));
        EXPECT_EQ(defs.Find(LowerText(names[i])).FieldNo(), static_cast<int>(i) + 1);
    }
    EXPECT_EQ(defs.IndexOf("PR\xdc" "FUNGC"), 32);
    EXPECT_EQ(defs.FindDef("Feld20"), nullptr);
    EXPECT_EQ(defs.FindDef("Erziehungsberechtigter1Telefonnumme"), nullptr);
    EXPECT_EQ(ErrorOf([&] { defs.Find("Klasse"); }), "Das Feld 'Klasse' wurde nicht gefunden");
}

TEST(NameLookup, FieldDefsSeeRenamesRemovalsAndTheFirstOfEqualNames) {
    TMemDataSet ds;
    TFieldDefs& defs = ds.FieldDefs();
    for (const std::string& n : ManyNames()) defs.Add(n, TFieldType::ftInteger);
    ASSERT_EQ(defs.IndexOf("Feld3"), 3);

    // A later definition of an existing name is found only once the first goes.
    defs.Add("FELD3", TFieldType::ftString, 10);
    EXPECT_EQ(defs.IndexOf("feld3"), 3);
    defs.Delete(3);
    EXPECT_EQ(defs.IndexOf("feld3"), 39);
    EXPECT_EQ(defs.IndexOf("Feld4"), 3) << "the items after a removed one moved up";

    defs[0].SetName("Klasse");
    EXPECT_EQ(defs.FindDef("Feld0"), nullptr);
    EXPECT_EQ(defs.IndexOf("KLASSE"), 0);

    // A definition added and named afterwards (the engine's way) is found.
    TFieldDef& added = defs.AddFieldDef();
    added.SetName("Nachname");
    EXPECT_EQ(defs.FindDef("nachname"), &added);

    defs.Clear();
    EXPECT_EQ(defs.FindDef("Klasse"), nullptr);
    for (const std::string& n : ManyNames()) defs.Add(n, TFieldType::ftInteger);
    EXPECT_EQ(defs.IndexOf("feld19"), 19);
}

TEST(NameLookup, IndexDefsRefuseADuplicateInALongList) {
    TMemDataSet ds;
    TIndexDefs defs(&ds);
    for (const std::string& n : ManyNames()) defs.Add(n, n, {});
    EXPECT_EQ(ErrorOf([&] { defs.Add("ERZIEHUNGSBERECHTIGTER7TELEFONNUMMER", "X", {}); }),
              "Doppelter Indexname 'ERZIEHUNGSBERECHTIGTER7TELEFONNUMMER'");
    EXPECT_EQ(defs.Count(), 40);
    EXPECT_EQ(defs.Find("pr\xfc" "fungj").Fields(), "Pr\xfc" "fungJ");
    EXPECT_EQ(ErrorOf([&] { defs.Find("Feld40"); }), "Index 'Feld40' wurde nicht gefunden");
}

TEST(NameLookup, FieldsRefuseADuplicateAndSeeRenamesAndRemovals) {
    TMemDataSet ds;
    TFields& fields = ds.Fields();
    std::vector<TField*> added;
    for (const std::string& n : ManyNames()) added.push_back(fields.Add<TIntegerField>(n));
    for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(fields.FindField(LowerText(added[i]->FieldName())), added[i]);

    EXPECT_EQ(ErrorOf([&] { fields.Add<TStringField>("FELD7"); }), "Ein Feld namens 'FELD7' existiert bereits");
    EXPECT_EQ(fields.Count(), 40);

    added[7]->SetFieldName("Klasse");
    EXPECT_EQ(fields.FindField("Feld7"), nullptr);
    EXPECT_EQ(&fields.FieldByName("KLASSE"), added[7]);
    EXPECT_NE(fields.Add<TStringField>("Feld7"), nullptr) << "the old name is free again";

    fields.Remove(added[0]);
    EXPECT_EQ(fields.FindField("Feld0"), nullptr);
    EXPECT_EQ(&fields.FieldByName("feld1"), added[1]);
    EXPECT_EQ(fields.IndexOf(added[1]), 0);
    EXPECT_EQ(ErrorOf([&] { fields.FieldByName("Feld0"); }), "Das Feld 'Feld0' wurde nicht gefunden");

    fields.Clear();
    EXPECT_EQ(fields.FindField("Klasse"), nullptr);
}

// One integer column per name and one row holding 0, 10, 20, ... in them.
void AddWideRow(TMemDataSet& ds, const std::vector<std::string>& names) {
    std::vector<TVariant> row;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ds.Columns.push_back({names[i], TFieldType::ftInteger});
        row.emplace_back(static_cast<int>(i) * 10);
    }
    ds.AddRow(row);
}

TEST(NameLookup, OpeningAWideDataSetBindsEveryFieldToItsColumn) {
    TMemDataSet ds;
    const std::vector<std::string> names = ManyNames();
    AddWideRow(ds, names);

    ds.Open();
    ASSERT_EQ(ds.Fields().Count(), 40);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const TField& f = ds.FieldByName(LowerText(names[i]));
        EXPECT_EQ(f.FieldNo(), static_cast<int>(i) + 1);
        EXPECT_EQ(f.AsInteger(), static_cast<int>(i) * 10);
    }
    ds.Close();

    // Persistent fields in another order and case bind by name.
    ds.Fields().Add<TIntegerField>("PR\xdc" "FUNGB");
    ds.Fields().Add<TIntegerField>("feld2");
    ds.Open();
    EXPECT_EQ(ds.Fields()[0].FieldNo(), 32);
    EXPECT_EQ(ds.Fields()[0].AsInteger(), 310);
    EXPECT_EQ(ds.Fields()[1].FieldNo(), 3);
    EXPECT_EQ(ds.Fields()[1].AsInteger(), 20);
}

// The name in capitals (the names given here are plain ASCII).
std::string Capitals(std::string name) {
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

// A dataset whose definitions hide some columns (no default field is made
// for them).
class THidingDataSet : public TMemDataSet {
public:
    std::vector<int> Hidden;  // positions of hidden definitions

protected:
    void InternalInitFieldDefs() override {
        TMemDataSet::InternalInitFieldDefs();
        for (int i : Hidden) {
            TFieldAttributes a = FieldDefs()[i].Attributes();
            a.Include(TFieldAttribute::faHiddenCol);
            FieldDefs()[i].SetAttributes(a);
        }
    }
};

// The default fields of a wide dataset each read their own column: behind a
// hidden column, too, and whichever definition the table lists first. Names
// that differ only in case are refused at the open, which fails as a whole.
TEST(NameLookup, DefaultFieldsReadTheirOwnColumnsPastHiddenOnesAndRefuseEqualNames) {
    const std::vector<std::string> names = ManyNames();
    struct Case {
        std::vector<int> Hidden;
    };
    const Case cases[] = {{{}}, {{0}}, {{12}}, {{5, 39}}};
    for (const Case& c : cases) {
        THidingDataSet ds;
        ds.Hidden = c.Hidden;
        AddWideRow(ds, names);
        ds.Open();
        ASSERT_EQ(ds.Fields().Count(), static_cast<int>(names.size() - c.Hidden.size()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const bool hidden = std::find(c.Hidden.begin(), c.Hidden.end(), static_cast<int>(i)) != c.Hidden.end();
            const TField* f = ds.FindField(names[i]);
            if (hidden) {
                EXPECT_EQ(f, nullptr);
                continue;
            }
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->FieldNo(), static_cast<int>(i) + 1);
            EXPECT_EQ(f->AsInteger(), static_cast<int>(i) * 10);
        }
        ds.Close();
        EXPECT_EQ(ds.Fields().Count(), 0);
    }

    // Two columns whose names differ only in case, early and late in the list.
    for (const std::size_t at : {std::size_t{3}, std::size_t{8}, std::size_t{30}}) {
        TMemDataSet ds;
        for (const std::string& n : names) ds.Columns.push_back({n, TFieldType::ftInteger});
        ds.Columns.insert(ds.Columns.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                          {Capitals(names[at]), TFieldType::ftInteger});
        EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Ein Feld namens '" + Capitals(names[at]) + "' existiert bereits");
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.Fields().Count(), 0);
    }
}

}  // namespace dataset_names_test
}  // namespace
}  // namespace kxtest

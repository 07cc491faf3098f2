// Keys of the active index and the searches on them: key order per type and
// option (NULL first, descending, locales, case-insensitive indexes, ties by
// RecordID), prefix comparison and key padding; Find with whole, partial and
// nearest keys; FindNearestKey, FindRecord and KeyExists; Locate through an
// index and through a filter, case-insensitive and partial; the choice of an
// index for a field list; positions in trees of several levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/field_types.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace cursor_keys_test {

// ---- record images -----------------------------------------------------------------

// A record image of the cursor's table.
struct Row {
    explicit Row(TKXDBCursor& c) : cursor(c), data(c.RecordSize(), 0) {}

    Row& Null(int fieldNo) {
        const TKXDBFieldDescriptor* d = cursor.CursorFieldDesc(fieldNo);
        std::memset(data.data() + d->Offset, 0, d->PhysicalSize + 1u);
        return *this;
    }
    Row& Text(int fieldNo, const std::string& text) {
        const TKXDBFieldDescriptor* d = cursor.CursorFieldDesc(fieldNo);
        Null(fieldNo);
        data[d->Offset] = 1;
        std::memcpy(data.data() + d->Offset + 1, text.data(), std::min<std::size_t>(text.size(), d->PhysicalSize - 1u));
        return *this;
    }
    // A number in the field's own value format.
    Row& Number(int fieldNo, double v) {
        const TKXDBFieldDescriptor* d = cursor.CursorFieldDesc(fieldNo);
        Null(fieldNo);
        data[d->Offset] = 1;
        std::uint8_t* p = data.data() + d->Offset + 1;
        switch (d->FieldType) {
            case kxftSmallInt: {
                auto x = static_cast<std::int16_t>(v);
                std::memcpy(p, &x, 2);
                break;
            }
            case kxftInteger:
            case kxftDate: {
                auto x = static_cast<std::int32_t>(v);
                std::memcpy(p, &x, 4);
                break;
            }
            case kxftLargeInt: {
                auto x = static_cast<std::int64_t>(v);
                std::memcpy(p, &x, 8);
                break;
            }
            default:
                std::memcpy(p, &v, 8);
                break;
        }
        return *this;
    }
    Row& Id(std::uint32_t id) {
        SetRecordIDValue(data.data(), id);
        return *this;
    }
    std::vector<std::uint8_t> Key() {
        std::vector<std::uint8_t> key(KXDB_KEY_BUFFER_SIZE, 0);
        cursor.BuildKey(data.data(), key.data());
        return key;
    }
    const std::uint8_t* Ptr() const { return data.data(); }

    TKXDBCursor& cursor;
    std::vector<std::uint8_t> data;
};

std::int32_t IntField(TKXDBCursor& c, const std::uint8_t* data, int fieldNo) {
    return GetLEInt32(data + c.CursorFieldDesc(fieldNo)->Offset + 1);
}
std::string TextField(TKXDBCursor& c, const std::uint8_t* data, int fieldNo) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(fieldNo);
    if (data[d->Offset] == 0) return "<null>";
    return std::string(reinterpret_cast<const char*>(data + d->Offset + 1));
}

class CursorKeysTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        for (TKXDBCursor* c : cursors) c->Destroy();
        cursors.clear();
        kxtest::CursorFixture::TearDown();
    }

    TKXDBCursor& Open(const std::string& table) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        cursors.push_back(c);
        c->SetTableName(table);
        c->OpenCursor();
        return *c;
    }

    // Appends the row as a live record with the next RecordID and enters its
    // key into every index of the table (under the table's write lock).
    // Returns the record's slot number.
    std::uint32_t Append(TKXDBCursor& c, Row& row) {
        TKXDBTableManager& t = *c.TableManager();
        const std::uint8_t before = c.ActiveIndex();
        t.Locks().WriteLock();
        TKXDBRecord* rec = nullptr;
        EXPECT_TRUE(t.DataFile().AllocateRecordSlot(nullptr, rec));
        const std::uint32_t n = rec->BufferNo();
        std::memcpy(rec->Data() + KXDB_RECORD_HASH_OFFSET + 16, row.data.data() + KXDB_RECORD_HASH_OFFSET + 16,
                    c.RecordSize() - (KXDB_RECORD_HASH_OFFSET + 16));
        rec->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
        std::uint8_t hash[16];
        ComputeRecordHash(rec->Data(), t.GetRecordSize(), t.DataFile().FieldDescs(), hash);
        rec->SetRecordHash(hash);
        rec->SetModified(true);
        t.IncRecordCount();
        std::vector<std::uint8_t> image(rec->Data(), rec->Data() + c.RecordSize());
        t.ReleaseRecordBuffer(rec);
        for (int slot = 0; slot <= t.GetSecondaryIndexCount(); ++slot) {
            c.SetActiveIndex(static_cast<std::uint8_t>(slot));
            std::vector<std::uint8_t> key(KXDB_KEY_BUFFER_SIZE, 0);
            c.BuildKey(image.data(), key.data());
            c.InsertKey(key.data(), n);
        }
        t.MarkHeadersChanged(true, true, false);
        t.FlushBuffers(false, false);
        t.Locks().WriteUnlock();
        c.SetActiveIndex(before);
        return n;
    }

    std::vector<TKXDBCursor*> cursors;
};

// ---- key order per type and option ---------------------------------------------------

// One value of a key-order case: NULL, a number or a text, with the record's
// RecordID.
struct V {
    bool Null = false;
    double Num = 0;
    std::string Text;
    std::uint32_t Id = 1;
};
V NullV(std::uint32_t id = 1) { return V{true, 0, {}, id}; }
V Num(double n, std::uint32_t id = 1) { return V{false, n, {}, id}; }
V Txt(const std::string& t, std::uint32_t id = 1) { return V{false, 0, t, id}; }

struct OrderCase {
    const char* Label;
    kxtest::FieldSpec Field;
    bool Unique;
    bool CaseInsensitive;
    bool Descending;
    TKXDBLocaleID Locale;
    // Values in the index's ascending order.
    std::vector<V> Order;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Label; }

class CursorKeyOrderTest : public CursorKeysTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CursorKeyOrderTest, KeysOfRecordsSortInIndexOrder) {
    const OrderCase& oc = GetParam();
    kxtest::IndexSpec index{"Ix", {1}, oc.Unique, oc.CaseInsensitive, oc.Descending};
    TKXDBTableDefinition def = kxtest::MakeTableDefinition({oc.Field}, {index});
    def.LocaleID = static_cast<std::uint32_t>(oc.Locale);
    CreateTable("T", def);
    TKXDBCursor& c = Open("T");
    c.SetActiveIndex(1);

    std::vector<std::vector<std::uint8_t>> keys;
    for (const V& v : oc.Order) {
        Row r(c);
        r.Id(v.Id);
        if (v.Null)
            r.Null(1);
        else if (oc.Field.Type == kxftString)
            r.Text(1, v.Text);
        else
            r.Number(1, v.Num);
        keys.push_back(r.Key());
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(c.CompareKeys(keys[i].data(), keys[j].data(), c.KeySize()), expected)
                << oc.Label << ": value " << i << " against " << j;
        }
    }
}

const OrderCase kOrderCases[] = {
    {"integer ascending, NULL first", {"V", kxftInteger}, false, false, false, 0,
     {NullV(), Num(-5, 2), Num(0, 3), Num(7, 4)}},
    {"integer descending, NULL last", {"V", kxftInteger}, false, false, true, 0,
     {Num(7, 4), Num(0, 3), Num(-5, 2), NullV()}},
    {"smallint across zero", {"V", kxftSmallInt}, true, false, false, 0,
     {NullV(), Num(-32768), Num(-1), Num(0), Num(1), Num(32767)}},
    {"largeint", {"V", kxftLargeInt}, true, false, false, 0,
     {Num(-1e15), Num(-3), Num(0), Num(4e12)}},
    {"float with negatives", {"V", kxftFloat}, true, false, false, 0,
     {NullV(), Num(-1e10), Num(-1.5), Num(0), Num(0.25), Num(2.25), Num(1e300)}},
    {"date", {"V", kxftDate}, true, false, false, 0, {NullV(), Num(1), Num(730000), Num(740000)}},
    {"equal values ordered by RecordID", {"V", kxftInteger}, false, false, false, 0,
     {Num(5, 1), Num(5, 3), Num(5, 200), Num(6, 2)}},
    {"descending field keeps RecordID ascending", {"V", kxftInteger}, false, false, true, 0,
     {Num(9, 7), Num(5, 1), Num(5, 3)}},
    {"strings in byte order (locale 0)", {"V", kxftString, 10}, false, false, false, 0,
     {NullV(), Txt("Apfel", 4), Txt("Birne", 3), Txt("apfel", 2), Txt("\xC4pfel", 1)}},
    {"strings by German collation", {"V", kxftString, 10}, false, false, false, KXDB_GERMAN_LOCALE,
     {NullV(9), Txt("apfel", 1), Txt("Apfel", 2), Txt("Birne", 3), Txt("zebra", 4), Txt("Zebra", 5)}},
    {"German umlaut ties broken by RecordID", {"V", kxftString, 10}, false, false, false, KXDB_GERMAN_LOCALE,
     {Txt("M\xFCller", 1), Txt("Muller", 2), Txt("M\xFCller", 3)}},
    {"strings descending by collation", {"V", kxftString, 10}, false, false, true, KXDB_GERMAN_LOCALE,
     {Txt("Zebra", 1), Txt("Birne", 2), Txt("Apfel", 3), NullV(4)}},
    {"case-insensitive: case does not order, RecordID does", {"V", kxftString, 10}, false, true, false, 0,
     {Txt("ABC", 1), Txt("abc", 2), Txt("aBc", 3), Txt("abd", 1)}},
    {"case-insensitive German", {"V", kxftString, 10}, false, true, false, KXDB_GERMAN_LOCALE,
     {Txt("meier", 1), Txt("MEIER", 2), Txt("Meiers", 1)}},
};

INSTANTIATE_TEST_SUITE_P(Types, CursorKeyOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(CursorKeysTest, KeyLayoutFollowsTheActiveIndex) {
    CreateTestTable("T", {{"Nr", kxftInteger}, {"Name", kxftString, 20}},
                    {{"Name", {2, 1}, false, true, false}});
    TKXDBCursor& c = Open("T");
    EXPECT_EQ(c.KeySize(), 5);  // the RecordID primary index
    EXPECT_EQ(c.KeyFieldCount(), 1);
    EXPECT_EQ(c.KeyFieldNumber(0), 0xFFFF);
    EXPECT_TRUE(c.KeyUnique());
    c.SetActiveIndex(1);
    EXPECT_EQ(c.IndexName(), "Name");
    EXPECT_EQ(c.KeySize(), 21 + 1 + 4 + 1 + 4);
    EXPECT_EQ(c.KeyFieldCount(), 2);
    EXPECT_EQ(c.KeyFieldNumber(0), 2);
    EXPECT_EQ(c.KeyFieldNumber(1), 1);
    EXPECT_FALSE(c.KeyUnique());
    EXPECT_TRUE(c.KeyCaseInsensitive());
    c.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(c.KeySize(), 0);
    EXPECT_EQ(c.KeyFieldCount(), 0);
    EXPECT_EQ(c.IndexName(), "");
}

TEST_F(CursorKeysTest, BuildKeyWritesPresenceBytesValuesAndRecordID) {
    CreateTestTable("T", {{"Nr", kxftInteger}, {"Name", kxftString, 6}}, {{"NameNr", {2, 1}, false, true}});
    TKXDBCursor& c = Open("T");
    c.SetActiveIndex(1);
    Row r(c);
    r.Text(2, "abc").Null(1).Id(0x01020304);
    std::vector<std::uint8_t> key = r.Key();
    // Name: presence 1, upper-cased text, zero padded to 7 bytes.
    const std::vector<std::uint8_t> name = {1, 'A', 'B', 'C', 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(name.begin(), name.end(), key.begin()));
    // Nr NULL: presence 0 and the bytes of a zero value.
    const std::vector<std::uint8_t> nr = {0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(nr.begin(), nr.end(), key.begin() + 8));
    // RecordID big-endian with the sign bit inverted.
    const std::vector<std::uint8_t> id = {0x81, 0x02, 0x03, 0x04};
    EXPECT_TRUE(std::equal(id.begin(), id.end(), key.begin() + 13));
    EXPECT_EQ(c.KeySize(), 17);
    // The record keeps its case.
    EXPECT_EQ(TextField(c, r.Ptr(), 2), "abc");
}

TEST_F(CursorKeysTest, ShortLengthsCompareOnlyThePrefix) {
    TKXDBTableDefinition def =
        kxtest::MakeTableDefinition({{"Name", kxftString, 20}, {"Nr", kxftInteger}}, {{"NameNr", {1, 2}}});
    for (TKXDBLocaleID locale : {KXDB_ANSI_LOCALE, KXDB_GERMAN_LOCALE}) {
        SCOPED_TRACE(locale);
        def.LocaleID = static_cast<std::uint32_t>(locale);
        const std::string name = locale == 0 ? "A" : "G";
        CreateTable(name, def);
        TKXDBCursor& c = Open(name);
        c.SetActiveIndex(1);
        auto schmidt = Row(c).Text(1, "Schmidt").Number(2, 5).Id(1).Key();
        auto schulz = Row(c).Text(1, "Schulz").Number(2, 1).Id(2).Key();
        auto schmidt2 = Row(c).Text(1, "Schmidt").Number(2, 9).Id(3).Key();
        const std::uint32_t l1 = c.PartialKeyLength(1, 0);
        EXPECT_EQ(l1, 22u);
        EXPECT_EQ(c.PartialKeyLength(1, 3), 26u);
        EXPECT_EQ(c.PartialKeyLength(0, 2), 3u);
        // Whole first field: the second field and the RecordID do not count.
        EXPECT_EQ(c.CompareKeys(schmidt.data(), schmidt2.data(), l1), 0);
        EXPECT_LT(c.CompareKeys(schmidt.data(), schmidt2.data(), c.KeySize()), 0);
        EXPECT_LT(c.CompareKeys(schmidt.data(), schulz.data(), l1), 0);
        // A length inside the string compares that many characters.
        EXPECT_EQ(c.CompareKeys(schmidt.data(), schulz.data(), c.PartialKeyLength(0, 3)), 0);
        EXPECT_LT(c.CompareKeys(schmidt.data(), schulz.data(), c.PartialKeyLength(0, 4)), 0);
        // A length ending at the presence byte compares only that byte.
        EXPECT_EQ(c.CompareKeys(schmidt.data(), schulz.data(), 1), 0);
    }
}

TEST_F(CursorKeysTest, PaddedKeysEncloseEveryKeyWithTheSamePrefix) {
    // Name ascending, Nr descending, non-unique: the padding must respect each
    // field's direction so that low <= key <= high for all keys with the prefix.
    TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Name", kxftString, 8}, {"Nr", kxftInteger}},
                                                           {{"NameNr", {1, 2}}});
    def.Indexes[1].FieldDescending[1] = 1;
    def.LocaleID = KXDB_GERMAN_LOCALE;
    CreateTable("T", def);
    TKXDBCursor& c = Open("T");
    c.SetActiveIndex(1);

    const std::vector<std::string> names = {"", "Aa", "Ab", "Abc", "B", "\xC4rger", "zz"};
    const std::vector<int> numbers = {-100, 0, 100};
    for (const std::string& prefixName : names) {
        for (std::uint16_t p : {0, 1, 2}) {
            if (p > prefixName.size()) continue;
            // The search key: whole Name (p == 0) or its first p characters.
            Row search(c);
            if (prefixName.empty())
                search.Null(1);
            else
                search.Text(1, prefixName);
            search.Number(2, 0).Id(77);
            const std::uint32_t length = p == 0 ? c.PartialKeyLength(1, 0) : c.PartialKeyLength(0, p);
            auto low = search.Key();
            auto high = search.Key();
            c.FillKeyLow(low.data(), length);
            c.FillKeyHigh(high.data(), length);
            for (const std::string& n : names) {
                for (int nr : numbers) {
                    Row r(c);
                    if (n.empty())
                        r.Null(1);
                    else
                        r.Text(1, n);
                    r.Number(2, nr).Id(5);
                    auto k = r.Key();
                    const bool samePrefix = c.CompareKeys(k.data(), low.data(), length) == 0;
                    SCOPED_TRACE("prefix '" + prefixName + "' p=" + std::to_string(p) + " key '" + n + "' " +
                                 std::to_string(nr));
                    if (samePrefix) {
                        EXPECT_LE(c.CompareKeys(low.data(), k.data(), c.KeySize()), 0);
                        EXPECT_GE(c.CompareKeys(high.data(), k.data(), c.KeySize()), 0);
                    } else {
                        // Outside the prefix: on the same side of both bounds.
                        EXPECT_EQ(c.CompareKeys(low.data(), k.data(), c.KeySize()),
                                  c.CompareKeys(high.data(), k.data(), c.KeySize()));
                    }
                }
            }
        }
    }
}

TEST_F(CursorKeysTest, TextIndexKeysCompareWordsWithinSixtyOneCharacters) {
    CreateTable("T", kxtest::MakeTableDefinition({{"Text", kxftString, 100}}, {}, {}, {1}));
    TKXDBCursor& c = Open("T");
    c.SetActiveIndex(kTextIndexSlot);
    ASSERT_EQ(c.KeySize(), kTextIndexKeySize);
    auto make = [](std::uint8_t field, const std::string& word, std::uint8_t tail) {
        std::vector<std::uint8_t> k(kTextIndexKeySize, 0);
        k[1] = field;
        std::memcpy(k.data() + 3, word.data(), std::min<std::size_t>(word.size(), 61));
        k[67] = tail;
        return k;
    };
    const std::string stem(61, 'w');
    auto a = make(1, stem + "a", 9);
    auto b = make(1, stem + "b", 2);
    EXPECT_GT(c.CompareKeys(a.data(), b.data(), 0), 0);  // equal words, tail decides
    auto low = make(1, "apfel", 9);
    auto high = make(1, "birne", 1);
    EXPECT_LT(c.CompareKeys(low.data(), high.data(), 0), 0);
    auto otherField = make(0, "zebra", 9);
    EXPECT_LT(c.CompareKeys(otherField.data(), low.data(), 0), 0);
}

// ---- searches on a populated table -------------------------------------------------------

// Fields: 1 Nr (Integer), 2 Name (String 20), 3 Vorname (String 20).
// Indexes: 1 "NameVorname" (Name, Vorname), 2 "NameCI" (Name,
// case-insensitive), 3 "Nr" (Nr, unique).
class CursorSearchTest : public CursorKeysTest {
protected:
    void SetUp() override {
        CursorKeysTest::SetUp();
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Vorname", kxftString, 20}},
                        {{"NameVorname", {2, 3}}, {"NameCI", {2}, false, true}, {"Nr", {1}, true}});
        c = &Open("Schueler");
        struct P {
            int Nr;
            const char* Name;
            const char* Vorname;
        };
        const P people[] = {{30, "Schmidt", "Carla"}, {10, "Meier", "Anna"}, {50, "MEIER", "Emil"},
                            {40, "Schulz", "Dora"},   {20, "Meier", "Bernd"}, {60, "Adler", nullptr}};
        for (const P& p : people) {
            Row r(*c);
            r.Number(1, p.Nr).Text(2, p.Name);
            if (p.Vorname != nullptr)
                r.Text(3, p.Vorname);
            else
                r.Null(3);
            Append(*c, r);
        }
    }

    Row Search() { return Row(*c); }
    std::int32_t CurrentNr() { return IntField(*c, c->GetCurrentRecord()->Data(), 1); }
    std::string CurrentName() { return TextField(*c, c->GetCurrentRecord()->Data(), 2); }

    TKXDBCursor* c = nullptr;
};

TEST_F(CursorSearchTest, FindOnTheFirstFieldOfATwoFieldIndex) {
    c->SetActiveIndex(1);
    std::vector<std::uint8_t> out(c->RecordSize(), 0);
    // "Meier" Anna is the first "Meier" (Vorname and RecordID padded low).
    EXPECT_TRUE(c->Find(false, Search().Text(2, "Meier").Ptr(), 1, false, 0, out.data()));
    EXPECT_EQ(IntField(*c, out.data(), 1), 10);
    EXPECT_EQ(CurrentNr(), 10);
    // Byte order: "MEIER" < "Meier" < "Schmidt"; Adler comes first.
    EXPECT_TRUE(c->Find(false, Search().Text(2, "Adler").Ptr(), 1, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 60);
    EXPECT_EQ(c->Position(), 1);
    // Not there: false, on the next key.
    EXPECT_FALSE(c->Find(false, Search().Text(2, "Mueller").Ptr(), 1, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 30);
    // Above every key: false, on the last visible record.
    EXPECT_FALSE(c->Find(false, Search().Text(2, "Zimmer").Ptr(), 1, false, 0, out.data()));
    EXPECT_EQ(CurrentNr(), 40);
    EXPECT_EQ(IntField(*c, out.data(), 1), 40);
    // Both fields.
    EXPECT_TRUE(c->Find(false, Search().Text(2, "Meier").Text(3, "Bernd").Ptr(), 2, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 20);
    EXPECT_FALSE(c->Find(false, Search().Text(2, "Meier").Text(3, "Berta").Ptr(), 2, false, 0, nullptr));
}

TEST_F(CursorSearchTest, FindWithAPartialStringMatchesEveryValueWithThatStart) {
    c->SetActiveIndex(1);
    struct Case {
        const char* Value;
        std::uint16_t Partial;
        bool Found;
        int Nr;  // record reached
    };
    const Case cases[] = {
        {"Scxyz", 2, true, 30},   // Schmidt is the first "Sc"
        {"Schu", 4, true, 40},    // Schulz
        {"Schu", 3, true, 30},    // "Sch": Schmidt again
        {"Sa", 2, false, 30},     // nothing starts with "Sa": next key
        {"Me", 2, true, 10},      // "Meier" (byte order: "MEIER" starts with "ME")
        {"ME", 2, true, 50},
        {"Zz", 2, false, 40},     // above all: last record
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.Value) + " partial " + std::to_string(k.Partial));
        EXPECT_EQ(c->Find(false, Search().Text(2, k.Value).Ptr(), 0, false, k.Partial, nullptr), k.Found);
        EXPECT_EQ(CurrentNr(), k.Nr);
    }
}

TEST_F(CursorSearchTest, FindOnAUniqueIndexExactAndNearest) {
    c->SetActiveIndex(3);
    EXPECT_TRUE(c->Find(false, Search().Number(1, 30).Ptr(), 0, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 30);
    EXPECT_EQ(c->Position(), 3);
    EXPECT_FALSE(c->Bof());
    EXPECT_FALSE(c->Eof());
    // Missing without Nearest: false.
    EXPECT_FALSE(c->Find(false, Search().Number(1, 35).Ptr(), 0, false, 0, nullptr));
    // Missing with Nearest: on the next key, false.
    EXPECT_FALSE(c->Find(false, Search().Number(1, 35).Ptr(), 0, true, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 40);
    EXPECT_EQ(c->Position(), 4);
    // A built key.
    std::vector<std::uint8_t> key = Search().Number(1, 60).Key();
    EXPECT_TRUE(c->Find(true, key.data(), 0, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 60);
    EXPECT_EQ(c->Position(), 6);
    // No record: false, nothing moves.
    EXPECT_FALSE(c->Find(false, nullptr, 0, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 60);
}

TEST_F(CursorSearchTest, CaseInsensitiveIndexFindsCapitalsForSmallLetters) {
    // Case-sensitive index: "meier" is not there.
    c->SetActiveIndex(1);
    EXPECT_FALSE(c->Find(false, Search().Text(2, "meier").Ptr(), 1, false, 0, nullptr));
    // Case-insensitive index: all three Meiers match, the first by RecordID.
    c->SetActiveIndex(2);
    EXPECT_TRUE(c->Find(false, Search().Text(2, "meier").Ptr(), 1, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 10);
    EXPECT_TRUE(c->Find(false, Search().Text(2, "mEiEr").Ptr(), 0, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 10);
}

TEST_F(CursorSearchTest, FindNearestKeyIsTrueWhenEveryKeyIsBelow) {
    c->SetActiveIndex(1);
    EXPECT_TRUE(c->FindNearestKey(Search().Text(2, "Zimmer").Ptr(), 1));
    EXPECT_EQ(CurrentNr(), 40);
    EXPECT_TRUE(c->FindNearestKey(Search().Text(2, "Meier").Ptr(), 1));
    EXPECT_EQ(CurrentNr(), 10);
    // A key between others: the cursor reaches a key above it.
    EXPECT_FALSE(c->FindNearestKey(Search().Text(2, "Mueller").Ptr(), 1));
    EXPECT_EQ(CurrentNr(), 30);
    EXPECT_FALSE(c->FindNearestKey(nullptr, 1));
}

TEST_F(CursorSearchTest, FindRecordIgnoresTheRecordIDOfTheGivenRecord) {
    c->SetActiveIndex(1);
    std::vector<std::uint8_t> out(c->RecordSize(), 0);
    // Another RecordID than the stored one: still found.
    EXPECT_TRUE(c->FindRecord(Search().Text(2, "Schulz").Text(3, "Dora").Id(999).Ptr(), out.data()));
    EXPECT_EQ(IntField(*c, out.data(), 1), 40);
    EXPECT_FALSE(c->Bof());
    EXPECT_FALSE(c->Eof());
    EXPECT_FALSE(c->FindRecord(Search().Text(2, "Schulz").Text(3, "Doris").Id(4).Ptr(), out.data()));
    // NULL Vorname is a value of its own.
    EXPECT_TRUE(c->FindRecord(Search().Text(2, "Adler").Null(3).Ptr(), nullptr));
    EXPECT_EQ(CurrentNr(), 60);
}

TEST_F(CursorSearchTest, KeyExistsNeedsTheWholeKey) {
    c->SetActiveIndex(3);
    EXPECT_TRUE(c->KeyExists(Search().Number(1, 20).Key().data()));
    EXPECT_FALSE(c->KeyExists(Search().Number(1, 21).Key().data()));
    c->SetActiveIndex(1);
    // The non-unique key includes the RecordID: the stored one (5) exists,
    // another does not.
    EXPECT_TRUE(c->KeyExists(Search().Text(2, "Meier").Text(3, "Bernd").Id(5).Key().data()));
    EXPECT_FALSE(c->KeyExists(Search().Text(2, "Meier").Text(3, "Bernd").Id(6).Key().data()));
}

TEST_F(CursorSearchTest, IndexChoiceForAFieldList) {
    struct Case {
        std::vector<std::uint16_t> Fields;
        bool CaseInsensitive;
        bool Found;
        std::uint8_t Index;
    };
    const Case cases[] = {
        {{2}, false, true, 1},      // leading field of the longer index
        {{2}, true, true, 2},       // case-insensitive index for a string field
        {{2, 3}, false, true, 1},
        {{2, 3}, true, false, 0},   // no case-insensitive index on both
        {{3, 2}, false, false, 0},  // order matters
        {{3}, false, false, 0},
        {{1}, false, true, 3},
        {{1}, true, true, 3},       // no string field: the option does not count
        {{0xFFFF}, false, true, 0}, // RecordID: the primary index
    };
    for (const Case& k : cases) {
        std::uint8_t index = 99;
        SCOPED_TRACE(::testing::PrintToString(k.Fields) + (k.CaseInsensitive ? " ci" : ""));
        EXPECT_EQ(c->FindIndexForFields(static_cast<std::uint8_t>(k.Fields.size()), k.Fields.data(), k.CaseInsensitive,
                                        false, index),
                  k.Found);
        if (k.Found) {
            EXPECT_EQ(index, k.Index);
        }
    }
    EXPECT_TRUE(c->IndexNameExists("namevorname"));
    EXPECT_TRUE(c->IndexNameExists("NR"));
    EXPECT_FALSE(c->IndexNameExists("Vorname"));
}

TEST_F(CursorSearchTest, IndexMatchingWithOptions) {
    TKXDBIndexDescriptor index = c->TableManager()->GetIndexDesc(1);  // Name, Vorname
    TKXDBIndexDescriptor wanted;
    wanted.KeyFieldCount = 1;
    wanted.KeyFields[0] = 2;
    EXPECT_TRUE(c->IndexMatchesFields(wanted, index, false, true));
    EXPECT_FALSE(c->IndexMatchesFields(wanted, index, false, false));  // not longer
    wanted.KeyFieldCount = 2;
    wanted.KeyFields[1] = 3;
    EXPECT_TRUE(c->IndexMatchesFields(wanted, index, true, false));
    wanted.FieldDescending[1] = 1;
    EXPECT_TRUE(c->IndexMatchesFields(wanted, index, false, false));
    EXPECT_FALSE(c->IndexMatchesFields(wanted, index, true, false));
    wanted.FieldDescending[1] = 0;
    wanted.Descending = true;
    EXPECT_FALSE(c->IndexMatchesFields(wanted, index, true, false));
    EXPECT_TRUE(c->IndexMatchesFields(wanted, index, false, false));
}

TEST_F(CursorSearchTest, LocateThroughAnIndexKeepsTheActiveIndex) {
    c->SetActiveIndex(3);  // Nr order
    std::vector<std::uint8_t> out(c->RecordSize(), 0);
    const std::uint16_t name[] = {2};
    EXPECT_TRUE(c->Locate(1, name, Search().Text(2, "Schulz").Ptr(), false, 0, out.data()));
    EXPECT_EQ(c->ActiveIndex(), 3);
    EXPECT_EQ(IntField(*c, out.data(), 1), 40);
    EXPECT_EQ(CurrentNr(), 40);
    EXPECT_EQ(c->Position(), 4);  // its place in Nr order
    // Case-insensitive through the case-insensitive index.
    EXPECT_TRUE(c->Locate(1, name, Search().Text(2, "mEIER").Ptr(), true, 0, out.data()));
    EXPECT_EQ(CurrentNr(), 10);
    EXPECT_EQ(c->Position(), 1);
    // Case-sensitive: "MEIER" is its own value.
    EXPECT_TRUE(c->Locate(1, name, Search().Text(2, "MEIER").Ptr(), false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 50);
    // Two fields with a partial second field.
    const std::uint16_t both[] = {2, 3};
    EXPECT_TRUE(c->Locate(2, both, Search().Text(2, "Meier").Text(3, "Bexx").Ptr(), false, 2, nullptr));
    EXPECT_EQ(CurrentNr(), 20);
    EXPECT_EQ(c->ActiveIndex(), 3);
    // Partial on the only field.
    EXPECT_TRUE(c->Locate(1, name, Search().Text(2, "Schm").Ptr(), false, 3, nullptr));
    EXPECT_EQ(CurrentNr(), 30);
}

TEST_F(CursorSearchTest, LocateThroughAFilterWhenNoIndexFits) {
    c->SetActiveIndex(3);
    ASSERT_TRUE(c->Find(false, Search().Number(1, 20).Ptr(), 0, false, 0, nullptr));
    const std::uint16_t vorname[] = {3};
    std::vector<std::uint8_t> out(c->RecordSize(), 0);
    struct Case {
        const char* Value;  // nullptr: NULL
        bool CaseInsensitive;
        std::uint16_t Partial;
        bool Found;
        int Nr;
    };
    const Case cases[] = {
        {"Carla", false, 0, true, 30},
        {"carla", false, 0, false, 0},
        {"carla", true, 0, true, 30},
        {"Do", false, 2, true, 40},
        {"dorothea", true, 2, true, 40},
        {"Doris", false, 0, false, 0},
        {nullptr, false, 0, true, 60},  // the NULL Vorname
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Value == nullptr ? "NULL" : k.Value);
        // Start each search from Nr 20.
        ASSERT_TRUE(c->Find(false, Search().Number(1, 20).Ptr(), 0, false, 0, nullptr));
        Row s = Search();
        if (k.Value == nullptr)
            s.Null(3);
        else
            s.Text(3, k.Value);
        EXPECT_EQ(c->Locate(1, vorname, s.Ptr(), k.CaseInsensitive, k.Partial, out.data()), k.Found);
        EXPECT_EQ(c->ActiveIndex(), 3);
        if (k.Found) {
            EXPECT_EQ(CurrentNr(), k.Nr);
            EXPECT_EQ(IntField(*c, out.data(), 1), k.Nr);
            EXPECT_FALSE(c->Bof());
            EXPECT_FALSE(c->Eof());
        } else {
            // Back on the record it stood on.
            EXPECT_EQ(CurrentNr(), 20);
            EXPECT_EQ(c->Position(), 2);
        }
    }
    // Two fields where the case-sensitive index does not fit a
    // case-insensitive search of Name and Vorname together.
    const std::uint16_t both[] = {2, 3};
    EXPECT_TRUE(c->Locate(2, both, Search().Text(2, "meier").Text(3, "emil").Ptr(), true, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 50);
    // Nothing to search with.
    EXPECT_FALSE(c->Locate(1, vorname, nullptr, false, 0, nullptr));
    // A closed cursor finds nothing and raises nothing.
    Row s = Search().Text(2, "Meier").Text(3, "Anna");
    c->CloseCursor();
    EXPECT_FALSE(c->Locate(1, vorname, s.Ptr(), false, 0, nullptr));
    EXPECT_FALSE(c->Find(false, s.Ptr(), 1, false, 0, nullptr));
    EXPECT_FALSE(c->FindRecord(s.Ptr(), nullptr));
    EXPECT_FALSE(c->FindNearestKey(s.Ptr(), 1));
    EXPECT_FALSE(c->IndexNameExists("Nr"));
}

// Locate through a filter meets only what the cursor shows: a callback
// filter (tested record by record) and a late expression filter hide
// records from it as from positioning, and the temporary filter is gone
// afterwards.
TEST_F(CursorSearchTest, LocateThroughAFilterHonoursTheCursorsOwnFilters) {
    c->SetActiveIndex(3);
    const std::uint32_t hideDora = c->AddFilter(
        std::string(), nullptr, false, nullptr,
        [this](void*, TKXDBCursor&, std::uint16_t, std::int32_t, const std::uint8_t* record) {
            return IntField(*c, record, 1) != 40;
        },
        false, false, false, false);
    c->ActivateFilter(hideDora);
    const std::uint32_t late = c->AddFilter("Nr <> 50", nullptr, false, nullptr, {}, true, false, false, false);
    c->ActivateFilter(late);
    ASSERT_EQ(c->FilterCount(), 2u);
    const std::uint16_t vorname[] = {3};
    struct Case {
        const char* Vorname;
        bool Found;
        int Nr;
    };
    const Case cases[] = {{"Dora", false, 0}, {"Emil", false, 0}, {"Carla", true, 30}, {"Bernd", true, 20}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Vorname);
        ASSERT_TRUE(c->Find(false, Search().Number(1, 10).Ptr(), 0, false, 0, nullptr));
        EXPECT_EQ(c->Locate(1, vorname, Search().Text(3, k.Vorname).Ptr(), false, 0, nullptr), k.Found);
        EXPECT_EQ(CurrentNr(), k.Found ? k.Nr : 10);
        EXPECT_EQ(c->FilterCount(), 2u);
        EXPECT_EQ(c->GetRecordCount(), 4);  // 10, 20, 30, 60
    }
    // Every visible record is still reached in order.
    std::vector<std::int32_t> seen;
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    c->SetToBegin();
    while (c->GetNextRecord(rec.data()) == 0) seen.push_back(IntField(*c, rec.data(), 1));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{10, 20, 30, 60}));
}

TEST_F(CursorSearchTest, AnEmptyIndexPageIsReportedAndLocateRestoresTheActiveIndex) {
    // Index 1's page loses its entries in the cache.
    TKXDBTableManager& t = *c->TableManager();
    TKXDBPage* page = nullptr;
    ASSERT_TRUE(t.GetPageBuffer(c, 1, static_cast<std::uint32_t>(t.GetIndexRootPage(1)), page));
    page->SetKeyCount(0);
    t.ReleasePageBuffer(page);

    c->SetActiveIndex(3);
    const std::uint16_t name[] = {2};
    EXPECT_EQ(ErrorCodeOf([&] { c->Locate(1, name, Search().Text(2, "Meier").Ptr(), false, 0, nullptr); }),
              KXDB_INDEXCORRUPT);
    EXPECT_EQ(c->ActiveIndex(), 3);
    // The other indexes still work.
    EXPECT_TRUE(c->Find(false, Search().Number(1, 40).Ptr(), 0, false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 40);
    c->SetActiveIndex(1);
    EXPECT_EQ(ErrorCodeOf([&] { c->Find(false, Search().Text(2, "Meier").Ptr(), 1, false, 0, nullptr); }),
              KXDB_INDEXCORRUPT);
}

TEST_F(CursorSearchTest, LocateInRecordNumberOrder) {
    c->SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    const std::uint16_t vorname[] = {3};
    EXPECT_TRUE(c->Locate(1, vorname, Search().Text(3, "Bernd").Ptr(), false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 20);
    EXPECT_EQ(c->ActiveIndex(), KXDB_RECORD_ORDER_INDEX);
    const std::uint16_t nr[] = {1};
    EXPECT_TRUE(c->Locate(1, nr, Search().Number(1, 50).Ptr(), false, 0, nullptr));
    EXPECT_EQ(CurrentNr(), 50);
    EXPECT_EQ(c->ActiveIndex(), KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(c->GetCurrentRecordNumber(), 3);
}

// A cursor whose range and visible records a test sets directly (the range
// and filter operations build them in normal use).
class BoundedCursor : public TKXDBCursor {
public:
    using TKXDBCursor::TKXDBCursor;
    void SetRangeKeys(const std::vector<std::uint8_t>& start, const std::vector<std::uint8_t>& end) {
        std::copy(start.begin(), start.begin() + keySize_, rangeStartKey_.begin());
        std::copy(end.begin(), end.begin() + keySize_, rangeEndKey_.begin());
        rangeActive_ = true;
    }
    void ShowOnly(const std::vector<std::uint32_t>& slots) {
        visibleRecords_.Clear();
        for (std::uint32_t n : slots) visibleRecords_.SetBit(n);
        useRecordSets_ = true;
    }
    void SetBof(bool v) { bof_ = v; }
    // The sorted key list of the visible records for the active index.
    void UseKeyList(const std::vector<std::vector<std::uint8_t>>& keys) {
        keyList_.clear();
        for (const auto& k : keys) {
            TKXDBKeyListEntry e;
            std::copy(k.begin(), k.begin() + keySize_, e.Key.begin());
            e.Cursor = this;
            keyList_.push_back(e);
        }
        keyListIndex_ = activeIndex_;
    }
    std::int32_t KeyListPos() const { return keyListPos_; }
};

class CursorBoundedSearchTest : public CursorSearchTest {
protected:
    void SetUp() override {
        CursorSearchTest::SetUp();
        bounded = std::make_unique<BoundedCursor>(*db, false);
        bounded->SetTableName("Schueler");
        bounded->OpenCursor();
        bounded->SetActiveIndex(3);  // Nr
    }
    void TearDown() override {
        bounded.reset();
        CursorSearchTest::TearDown();
    }
    std::vector<std::uint8_t> NrKey(int nr) { return Row(*bounded).Number(1, nr).Key(); }
    std::int32_t BoundedNr() {
        bounded->ReadCurrentRecord(rdNone);
        return IntField(*bounded, bounded->GetCurrentRecord()->Data(), 1);
    }

    std::unique_ptr<BoundedCursor> bounded;
};

TEST_F(CursorBoundedSearchTest, GotoKeyStaysWithinTheRange) {
    bounded->SetRangeKeys(NrKey(20), NrKey(40));
    struct Case {
        int Key;
        bool Nearest;
        bool Found;
        int Nr;
    };
    const Case cases[] = {
        {30, false, true, 30},  {20, false, true, 20}, {40, true, true, 40},
        {10, true, false, 20},  // below the range: its first record
        {50, true, false, 40},  // above the range: its last record
        {60, false, false, 40},
        {25, true, false, 30},  // between keys: the next one
        {39, true, false, 40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Key);
        EXPECT_EQ(bounded->GotoKey(NrKey(k.Key).data(), k.Nearest, false), k.Found);
        EXPECT_EQ(BoundedNr(), k.Nr);
    }
}

TEST_F(CursorBoundedSearchTest, GotoKeySkipsRecordsThatAreNotVisible) {
    // Visible: Nr 10 (slot 2), 30 (slot 1) and 50 (slot 3).
    bounded->ShowOnly({1, 2, 3});
    EXPECT_TRUE(bounded->GotoKey(NrKey(30).data(), true, false));
    EXPECT_EQ(BoundedNr(), 30);
    // Nr 20 exists but is not visible: not found, on the next visible key.
    EXPECT_FALSE(bounded->GotoKey(NrKey(20).data(), true, false));
    EXPECT_EQ(BoundedNr(), 30);
    EXPECT_FALSE(bounded->GotoKey(NrKey(40).data(), true, false));
    EXPECT_EQ(BoundedNr(), 50);
    // Beyond the last visible record (60 is hidden): the last visible, Eof.
    EXPECT_FALSE(bounded->GotoKey(NrKey(60).data(), true, false));
    EXPECT_EQ(BoundedNr(), 50);
    EXPECT_TRUE(bounded->Eof());
    // Find settles on visible records only.
    EXPECT_FALSE(bounded->Find(false, Row(*bounded).Number(1, 15).Ptr(), 0, true, 0, nullptr));
    EXPECT_EQ(IntField(*bounded, bounded->GetCurrentRecord()->Data(), 1), 30);
    // Locate through a filter meets visible records only.
    const std::uint16_t vorname[] = {3};
    EXPECT_FALSE(bounded->Locate(1, vorname, Row(*bounded).Text(3, "Dora").Ptr(), false, 0, nullptr));
    EXPECT_TRUE(bounded->Locate(1, vorname, Row(*bounded).Text(3, "Emil").Ptr(), false, 0, nullptr));
    EXPECT_EQ(IntField(*bounded, bounded->GetCurrentRecord()->Data(), 1), 50);
}

TEST_F(CursorBoundedSearchTest, GotoKeySearchesTheKeyListOfAFilter) {
    bounded->ShowOnly({1, 2, 3});  // Nr 30, 10, 50
    bounded->UseKeyList({NrKey(10), NrKey(30), NrKey(50)});
    EXPECT_TRUE(bounded->GotoKey(NrKey(30).data(), false, false));
    EXPECT_EQ(bounded->KeyListPos(), 1);
    EXPECT_EQ(BoundedNr(), 30);
    EXPECT_EQ(bounded->Position(), 3);  // its ordinal in the whole index
    // Not in the list without Nearest: nothing moves.
    EXPECT_FALSE(bounded->GotoKey(NrKey(20).data(), false, false));
    EXPECT_EQ(bounded->KeyListPos(), 1);
    EXPECT_EQ(BoundedNr(), 30);
    // Nearest: the entry at the insertion point.
    EXPECT_FALSE(bounded->GotoKey(NrKey(35).data(), true, false));
    EXPECT_EQ(bounded->KeyListPos(), 2);
    EXPECT_EQ(BoundedNr(), 50);
    EXPECT_FALSE(bounded->Eof());
    // Past the end: the last entry with Eof.
    EXPECT_FALSE(bounded->GotoKey(NrKey(99).data(), true, false));
    EXPECT_EQ(bounded->KeyListPos(), 2);
    EXPECT_EQ(BoundedNr(), 50);
    EXPECT_TRUE(bounded->Eof());
}

TEST_F(CursorBoundedSearchTest, RestoreEndsKeepsBofOnlyOnTheFirstRecord) {
    bounded->SetBof(true);
    EXPECT_TRUE(bounded->GotoKey(NrKey(10).data(), true, true));
    EXPECT_TRUE(bounded->Bof());
    EXPECT_EQ(BoundedNr(), 10);
    bounded->SetBof(true);
    EXPECT_TRUE(bounded->GotoKey(NrKey(20).data(), true, true));
    EXPECT_FALSE(bounded->Bof());
    EXPECT_EQ(BoundedNr(), 20);
    EXPECT_EQ(bounded->Position(), 2);
    // Without RestoreEnds the flags are those of the search.
    bounded->SetBof(true);
    EXPECT_TRUE(bounded->GotoKey(NrKey(10).data(), true, false));
    EXPECT_FALSE(bounded->Bof());
}

// ---- trees of several levels -------------------------------------------------------------

TEST_F(CursorKeysTest, SearchesAgreeWithASortedModelInADeepTree) {
    TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 30}},
                                                           {{"Nr", {1}, true}, {"Name", {2}}});
    def.IndexPageSize = 1024;
    CreateTable("Big", def);
    TKXDBCursor& c = Open("Big");
    std::mt19937 rng(4711);
    std::vector<int> values;
    for (int i = 0; i < 400; ++i) values.push_back(i * 3);
    std::shuffle(values.begin(), values.end(), rng);
    for (int v : values) {
        Row r(c);
        r.Number(1, v).Text(2, "N" + std::to_string(v % 37));
        Append(c, r);
    }
    std::sort(values.begin(), values.end());

    c.SetActiveIndex(1);
    for (int probe = -2; probe <= 1200; probe += 7) {
        SCOPED_TRACE(probe);
        const auto it = std::lower_bound(values.begin(), values.end(), probe);
        const bool exists = it != values.end() && *it == probe;
        EXPECT_EQ(c.Find(false, Row(c).Number(1, probe).Ptr(), 0, true, 0, nullptr), exists);
        const int expected = it == values.end() ? values.back() : *it;
        EXPECT_EQ(IntField(c, c.GetCurrentRecord()->Data(), 1), expected);
        // Positions are exact ordinals.
        const auto rank = static_cast<std::int32_t>((it == values.end() ? values.end() - 1 : it) - values.begin()) + 1;
        EXPECT_EQ(c.Position(), rank);
        EXPECT_EQ(c.Eof(), it == values.end());
    }

    // Non-unique index: the first of each name is the one with the lowest
    // RecordID, found across leaf boundaries.
    c.SetActiveIndex(2);
    for (int n = 0; n < 37; n += 5) {
        const std::string name = "N" + std::to_string(n);
        ASSERT_TRUE(c.Find(false, Row(c).Text(2, name).Ptr(), 1, false, 0, nullptr));
        EXPECT_EQ(TextField(c, c.GetCurrentRecord()->Data(), 2), name);
        const std::uint32_t foundId = GetRecordIDValue(c.GetCurrentRecord()->Data());
        std::uint32_t firstId = 0;
        // Every record of that name has a RecordID at least as large.
        c.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        c.MoveToFirst();
        while (!c.Eof()) {
            c.ReadCurrentRecord(rdForward);
            const std::uint8_t* d = c.GetCurrentRecord()->Data();
            if (TextField(c, d, 2) == name && (firstId == 0 || GetRecordIDValue(d) < firstId))
                firstId = GetRecordIDValue(d);
            c.MoveBy(1);
        }
        EXPECT_EQ(foundId, firstId);
        c.SetActiveIndex(2);
    }
}

}  // namespace cursor_keys_test
}  // namespace

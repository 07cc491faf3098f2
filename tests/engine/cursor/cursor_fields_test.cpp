// Field access on record buffers (store rules per type, NULL handling, BLOB
// references, pseudo-fields, computed fields), field descriptor lookups, and
// bookmarks in record-number and index order across writes of another
// session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_token.h"
#include "engine/base/field_types.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace cursor_fields_test {

// Cursor whose computed-field state a test can switch on (result tables set
// it up in the SQL layer).
class ComputingCursor : public TKXDBCursor {
public:
    using TKXDBCursor::TKXDBCursor;
    // Exposes the inherited flag because the computed-field test edits the descriptors in place. A
    // cursor given its fields through SetFieldDefinitions, as in the result-set test below,
    // reports computed fields without this help.
    void EnableComputedFields() { hasComputedFields_ = true; }
};

class CursorFieldsTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        // Both kinds of cursor have to go before the base TearDown, since they were created on
        // databases the fixture set up. computing is released through its unique_ptr, while the
        // cursors in the list are released by their own Destroy().
        computing.reset();
        for (TKXDBCursor* c : cursors) c->Destroy();
        cursors.clear();
        kxtest::CursorFixture::TearDown();
    }

    TKXDBCursor& Open(const std::string& table, std::uint8_t index = KXDB_RECORD_ORDER_INDEX,
                      TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        // Registered before the table is opened, so a cursor whose OpenCursor throws is still
        // destroyed in TearDown. The reference returned to the test is good until then.
        cursors.push_back(c);
        c->SetTableName(table);
        c->OpenCursor();
        c->SetActiveIndex(index);
        c->SetToBegin();
        return *c;
    }

    // "Werte" (German locale): one field per store rule.
    void MakeWerte() {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({
            {"Name", kxftString, 10},                  // 1
            {"Kuerzel", kxftString, 6, kxstFixedChar},  // 2
            {"Ort", kxftString, 12},                   // 3 upper case
            {"Klasse", kxftString, 8},                 // 4 lower case
            {"Nr", kxftInteger},                       // 5
            {"Aktiv", kxftBoolean},                    // 6
            {"Note", kxftFloat},                       // 7
            {"Notiz", kxftBLOB, 0, kxstMemo},          // 8
            {"Doppelt", kxftInteger},                  // 9
        });
        def.LocaleID = KXDB_GERMAN_LOCALE;
        // Fields counts from 0 while field numbers count from 1, so Fields[2] is field 3 (Ort) and
        // Fields[3] is field 4 (Klasse).
        def.Fields[2].CharCase = KXDB_CASE_UPPER;
        def.Fields[3].CharCase = KXDB_CASE_LOWER;
        CreateTable("Werte", def);
    }

    // "Schueler" with a secondary index "NachName" on Name and the names in
    // slots 1..n (Nr = slot).
    void MakeSchueler(const std::vector<std::string>& names) {
        // The key list {2} is a field number and means Name. As the first secondary index it is
        // the one that Open(table, 1) selects.
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NachName", {2}}});
        TKXDBCursor& writer = Open("Schueler");
        int nr = 1;
        // The slot numbers hold because the table is new and the names are appended one after the
        // other: {"Bauer", "Meier", "Schulz"} gives Meier slot 2 and Nr 2. Tests that build
        // bookmarks by hand depend on this.
        for (const std::string& n : names) OtherAppend(writer, nr++, n);
    }

    // The default field 2 is Name in "Schueler" but Kuerzel in "Werte". NULL comes back as the
    // text "<NULL>", so a failed comparison tells it apart from an empty string.
    static std::string NameOf(TKXDBCursor& c, const std::uint8_t* record, int field = 2) {
        // One byte more than the physical size, all zero, so the buffer ends in a terminator even
        // when the field fills its whole storage.
        std::vector<char> buf(c.GetFieldDesc(field)->PhysicalSize + 1u, 0);
        bool isNull = false;
        c.GetFieldData(field, record, buf.data(), isNull);
        return isNull ? std::string("<NULL>") : std::string(buf.data());
    }

    // Name of the record at the cursor's position.
    static std::string CurrentName(TKXDBCursor& c) {
        std::vector<std::uint8_t> rec(c.RecordSize(), 0);
        if (c.GetCurRecord(rec.data(), false) != KXDB_READ_OK) return "<none>";
        return NameOf(c, rec.data());
    }

    // Writes through a cursor (another session's, mostly): append, rename,
    // delete by name.
    void OtherAppend(TKXDBCursor& other, std::int32_t nr, const std::string& name) {
        std::vector<std::uint8_t> rec(other.RecordSize(), 0);
        // The buffer is initialised before the two stores, so a column that is not set here still
        // has a defined state when the record is appended.
        other.InitRecord(rec.data());
        other.SetFieldData(1, rec.data(), &nr);
        other.SetFieldData(2, rec.data(), name.c_str());
        other.AppendRecord(rec.data(), false, true);
    }
    // Positions the other cursor (record-number order) on the record named
    // name and returns its image.
    std::vector<std::uint8_t> OtherFind(TKXDBCursor& other, const std::string& name) {
        std::vector<std::uint8_t> rec(other.RecordSize(), 0);
        // Rewinds first, because an earlier helper call may have left the cursor anywhere in the
        // table. The scan is linear and stops at the first match, so names should be unique within
        // a test.
        other.SetToBegin();
        while (other.GetNextRecord(rec.data()) == KXDB_READ_OK)
            if (NameOf(other, rec.data()) == name) return rec;
        // ADD_FAILURE is used because a fatal assertion returns without a value and does not
        // compile in a function that returns one. The caller therefore goes on with whatever
        // record was read last.
        ADD_FAILURE() << "record " << name << " not found";
        return rec;
    }
    void OtherRename(TKXDBCursor& other, const std::string& from, const std::string& to) {
        std::vector<std::uint8_t> rec = OtherFind(other, from);
        // Reads the record again at the position OtherFind left, so the image that is changed and
        // written back is the current one. A failing ASSERT leaves this helper but not the test
        // that called it.
        ASSERT_EQ(other.GetCurRecord(rec.data(), true), KXDB_READ_OK);
        other.SetFieldData(2, rec.data(), to.c_str());
        other.ModifyRecord(rec.data(), true, false);
    }
    void OtherDelete(TKXDBCursor& other, const std::string& name) {
        std::vector<std::uint8_t> rec = OtherFind(other, name);
        // Deletes the record the cursor stands on after OtherFind, with the image that was just
        // read for it.
        other.DeleteRecord(rec.data(), false);
    }

    // Filled by Open() and emptied in TearDown, which calls Destroy() on each entry. Tests hold
    // plain references and must not destroy a cursor themselves.
    std::vector<TKXDBCursor*> cursors;
    std::unique_ptr<ComputingCursor> computing;
};

// Copies the bytes into a vector so that EXPECT_EQ compares contents instead of addresses and
// prints both sides on a mismatch.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

// ---------------------------------------------------------------------------
// Store rules
// ---------------------------------------------------------------------------

TEST_F(CursorFieldsTest, StringStoreRulesTrimCutCaseAndEmptyIsNull) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    struct Case {
        const char* what;
        int field;
        std::string input;
        bool keepBlanks;
        std::string stored;
        bool isNull;
    };
    // The order of the rules shows in "Abcdefghi  Z". Cutting to 10 characters gives "Abcdefghi "
    // and trimming then gives "Abcdefghi". Trimming first would remove nothing, because the text
    // ends in Z, and the cut would leave a trailing blank.
    const Case cases[] = {
        {"trailing blanks removed", 1, "Meier   ", false, "Meier", false},
        {"trailing blanks kept by the cursor option", 1, "Meier  ", true, "Meier  ", false},
        {"leading blanks stay", 1, "  Meier", false, "  Meier", false},
        {"fixed-size text keeps its blanks", 2, "AB  ", false, "AB  ", false},
        {"blanks-only fixed text is a value", 2, "  ", false, "  ", false},
        {"empty string is NULL", 1, "", false, "", true},
        {"blanks only become empty and NULL", 1, "    ", false, "", true},
        {"cut to the declared size", 1, "Mustermann-Schulz", false, "Mustermann", false},
        {"cut first, then blanks removed", 1, "Abcdefghi  Z", false, "Abcdefghi", false},
        {"upper case with umlauts", 3, "K\xF6ln-m\xFClheim", false, "K\xD6LN-M\xDCLHEIM", false},
        {"lower case", 4, "5A GYM", false, "5a gym", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The option belongs to the cursor and outlasts the case that sets it, so it is set again
        // in each round. Otherwise the case after "Meier  " would keep its blanks too.
        c.SetKeepTrailingBlanks(k.keepBlanks);
        const TKXDBFieldDescriptor* d = c.GetFieldDesc(k.field);
        std::vector<std::uint8_t> rec(c.RecordSize(), 0);
        // Leftovers of an earlier, longer value must not survive.
        rec[d->Offset] = 1;
        std::memset(rec.data() + d->Offset + 1, 'x', d->PhysicalSize);
        c.SetFieldData(k.field, rec.data(), k.input.c_str());

        // A field is stored as a null byte at Offset, 1 for a value and 0 for NULL, followed by
        // PhysicalSize bytes of data.
        EXPECT_EQ(rec[d->Offset], k.isNull ? 0 : 1);
        std::vector<char> out(d->PhysicalSize, '?');
        bool isNull = false;
        c.GetFieldData(k.field, rec.data(), out.data(), isNull);
        EXPECT_EQ(isNull, k.isNull);
        // The expected image is zero behind the text. For "Meier" that is five letters and then
        // zeros to the end of the field, so a single 'x' left from the fill fails the comparison.
        std::vector<std::uint8_t> expected(d->PhysicalSize, 0);
        std::memcpy(expected.data(), k.stored.data(), k.stored.size());
        EXPECT_EQ(Bytes(rec.data() + d->Offset + 1, d->PhysicalSize), expected);
    }
}

TEST_F(CursorFieldsTest, OtherTypesStoreTheirValueAndNullZeroFills) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    const std::int32_t nr = 42;
    const double note = 2.5;
    // Booleans are handed over and stored as 16-bit values. Any non-zero input is normalised to 1,
    // which is {1, 0} in the record, so 5 and 0xFFFF end up as the same bytes.
    const std::uint16_t five = 5, zero = 0, all = 0xFFFF;
    struct Case {
        const char* what;
        int field;
        const void* input;  // null: store NULL
        std::vector<std::uint8_t> stored;
        std::uint8_t nullByte;
    };
    const Case cases[] = {
        {"integer", 5, &nr, {42, 0, 0, 0}, 1},
        {"NULL integer", 5, nullptr, {0, 0, 0, 0}, 0},
        {"float", 7, &note, Bytes(&note, 8), 1},
        {"boolean 5 becomes true", 6, &five, {1, 0}, 1},
        {"boolean with every bit set becomes true", 6, &all, {1, 0}, 1},
        {"boolean false is a value", 6, &zero, {0, 0}, 1},
        {"NULL boolean", 6, nullptr, {0, 0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const TKXDBFieldDescriptor* d = c.GetFieldDesc(k.field);
        std::vector<std::uint8_t> rec(c.RecordSize(), 0);
        rec[d->Offset] = 1;
        // The fill differs from every expected image, so the NULL cases show that the data bytes
        // are cleared along with the null byte and no old value stays behind in the record.
        std::memset(rec.data() + d->Offset + 1, 0xAB, d->PhysicalSize);
        c.SetFieldData(k.field, rec.data(), k.input);
        EXPECT_EQ(rec[d->Offset], k.nullByte);
        EXPECT_EQ(Bytes(rec.data() + d->Offset + 1, d->PhysicalSize), k.stored);
        // Nothing beyond the field was touched.
        EXPECT_EQ(rec[d->Offset + 1 + d->PhysicalSize], 0);
    }
}

TEST_F(CursorFieldsTest, BlobReferenceSetsNullByteOnlyForInMemoryBlobs) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    const TKXDBFieldDescriptor* d = c.GetFieldDesc(8);
    struct Case {
        const char* what;
        std::optional<std::int32_t> reference;  // none: store NULL
        bool blobIsNull;
        // For the in-memory cases this is the opposite of the expected result (0 to 1, 1 to 0),
        // which proves that the store set it. For stored chains it equals the result, although
        // blobIsNull says otherwise in one of them.
        std::uint8_t nullBefore;
        std::int32_t referenceAfter;
        std::uint8_t nullAfter;
    };
    const Case cases[] = {
        {"in-memory BLOB with content", -3, false, 0, -3, 1},
        {"in-memory BLOB that is empty", -3, true, 1, -3, 0},
        {"stored chain keeps a NULL byte of 0", 7, false, 0, 7, 0},
        {"stored chain keeps a NULL byte of 1", 7, true, 1, 7, 1},
        {"NULL keeps the reference", std::nullopt, false, 1, 9, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::uint8_t> rec(c.RecordSize(), 0);
        rec[d->Offset] = k.nullBefore;
        // The old reference 9 differs from both -3 and 7, so the check can tell a replaced
        // reference from one that was kept. Storing NULL clears the null byte but leaves the 9 in
        // place.
        PutLEInt32(rec.data() + d->Offset + 1, 9);
        PutLEInt32(rec.data() + d->Offset + 5, 1234);  // stamp
        if (k.reference) {
            std::uint8_t ref[4];
            PutLEInt32(ref, *k.reference);
            // The last argument tells the cursor whether the BLOB is empty. It counts for the
            // negative, in-memory reference and is ignored for the positive one, whose null byte
            // stays as it was.
            c.SetFieldData(8, rec.data(), ref, false, k.blobIsNull);
        } else {
            c.SetFieldData(8, rec.data(), nullptr);
        }
        EXPECT_EQ(rec[d->Offset], k.nullAfter);
        EXPECT_EQ(GetLEInt32(rec.data() + d->Offset + 1), k.referenceAfter);
        EXPECT_EQ(GetLEInt32(rec.data() + d->Offset + 5), 1234);
        // Reading gives the 4-byte reference only.
        std::uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        bool isNull = false;
        c.GetFieldData(8, rec.data(), out, isNull);
        EXPECT_EQ(GetLEInt32(out), k.referenceAfter);
        // The output buffer is longer than the reference and prefilled, so an untouched fifth byte
        // shows that the stamp behind the reference is not copied to the caller.
        EXPECT_EQ(out[4], 0xEE);
        EXPECT_EQ(isNull, k.nullAfter == 0);
    }
}

TEST_F(CursorFieldsTest, PseudoFieldsReadFromTheHeaderAndIgnoreStores) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    std::vector<std::uint8_t> rec(c.RecordSize(), 0);
    SetRecordIDValue(rec.data(), 4711);
    std::uint8_t hash[16];
    for (int i = 0; i < 16; ++i) hash[i] = static_cast<std::uint8_t>(i + 1);
    SetRecordHashValue(rec.data(), hash);
    // Image of the whole record, so the final comparison also catches a refused store that damaged
    // some other part of the record.
    const std::vector<std::uint8_t> before = rec;

    std::int32_t id = 0;
    // Starts as true so that the check below proves the read cleared it. Pseudo-fields have a
    // value even in this record, where all ordinary fields are still NULL.
    bool isNull = true;
    c.GetFieldData(KXDB_RECORDID_FIELDNO, rec.data(), &id, isNull);
    EXPECT_EQ(id, 4711);
    EXPECT_FALSE(isNull);
    std::uint8_t readHash[16] = {};
    isNull = true;
    c.GetTableFieldData(KXDB_RECORDHASH_FIELDNO, rec.data(), readHash, isNull);
    EXPECT_EQ(Bytes(readHash, 16), Bytes(hash, 16));
    EXPECT_FALSE(isNull);

    const std::int32_t other = 1;
    // The true at the end lets a store through to a computed field, as the next test shows. It
    // does not open the pseudo-fields, so the record number stays 4711.
    c.SetFieldData(KXDB_RECORDID_FIELDNO, rec.data(), &other, true);
    c.SetTableFieldData(KXDB_RECORDHASH_FIELDNO, rec.data(), hash + 1);
    EXPECT_EQ(rec, before);
}

TEST_F(CursorFieldsTest, ComputedFieldsFollowEveryStoreAndRefuseDirectStores) {
    MakeWerte();
    // Constructed directly because the test needs the derived class, and kept outside the cursors
    // list because the unique_ptr deletes it.
    computing = std::make_unique<ComputingCursor>(*db, false);
    ComputingCursor& c = *computing;
    c.SetTableName("Werte");
    c.OpenCursor();

    // Doppelt = Nr * 2, Kuerzel = Name (a copy of a string column).
    auto column = [](std::int16_t fieldNo, std::uint8_t type, std::int32_t size) {
        auto t = std::make_unique<TKXDBExprToken>();
        t->Kind = KXDB_EXPR_COLUMN;
        t->FieldNo = fieldNo;
        t->DataType = type;
        t->SetDataSize(size);
        return t;
    };
    std::unique_ptr<TKXDBExprToken> nr = column(5, kxftInteger, 4);
    auto two = std::make_unique<TKXDBExprToken>();
    two->Kind = KXDB_EXPR_CONSTANT;
    two->DataType = kxftInteger;
    // The data size is set before the constant is written through Data, as the write needs room
    // for four bytes.
    two->SetDataSize(4);
    PutLEInt32(two->Data.get(), 2);
    auto times = std::make_shared<TKXDBExprToken>();
    times->Kind = KXDB_EXPR_BINARY;
    times->Code = exprcode::Multiply;
    times->DataType = kxftInteger;
    times->SetDataSize(4);
    // Left and Right are plain pointers, so nr and two remain the owners of the operands. Both
    // must live as long as the cursor may evaluate the product.
    times->Left = nr.get();
    times->Right = two.get();
    nr->Parent = two->Parent = times.get();
    // The size 11 is one more than the 10 characters Name is declared with. The token moves into a
    // shared_ptr because ComputedExpression shares ownership of the root of an expression.
    std::shared_ptr<TKXDBExprToken> name(column(1, kxftString, 11).release());

    c.CursorFieldDesc(9)->Computed = true;
    c.CursorFieldDesc(9)->ComputedExpression = times;
    c.CursorFieldDesc(2)->Computed = true;
    c.CursorFieldDesc(2)->ComputedExpression = name;
    // Editing the descriptors does not go through SetFieldDefinitions, so the cursor has to be
    // told separately that it has fields to compute.
    c.EnableComputedFields();

    std::vector<std::uint8_t> rec(c.RecordSize(), 0);
    const std::int32_t value = 21;
    // Storing Nr is enough to bring Doppelt up to date in the same buffer: 21 * 2 = 42. No record
    // is read or written in between.
    c.SetFieldData(5, rec.data(), &value);
    c.SetFieldData(1, rec.data(), "Lehmann");
    std::int32_t doubled = 0;
    bool isNull = true;
    c.GetFieldData(9, rec.data(), &doubled, isNull);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(doubled, 42);
    // Name holds all seven letters of "Lehmann", but Kuerzel is declared with six, so the computed
    // copy obeys the size of its own field.
    EXPECT_EQ(NameOf(c, rec.data(), 2), "Lehman");  // cut to the copy's size

    // A direct store into a computed field is ignored unless allowed.
    const std::int32_t seven = 7;
    c.SetFieldData(9, rec.data(), &seven);
    c.GetFieldData(9, rec.data(), &doubled, isNull);
    EXPECT_EQ(doubled, 42);
    // The forced 7 lasts just until the next store recomputes the field. Setting Nr to NULL below
    // replaces it with NULL.
    c.SetFieldData(9, rec.data(), &seven, true);
    c.GetFieldData(9, rec.data(), &doubled, isNull);
    EXPECT_EQ(doubled, 7);

    // NULL operands give NULL results.
    c.SetFieldData(5, rec.data(), nullptr);
    c.GetFieldData(9, rec.data(), &doubled, isNull);
    EXPECT_TRUE(isNull);
    // An empty string is stored as NULL in Name, and the copy in Kuerzel takes over the NULL, not
    // an empty text.
    c.SetFieldData(1, rec.data(), "");
    EXPECT_EQ(NameOf(c, rec.data(), 2), "<NULL>");

    // Stores through the table's descriptors never write a computed field.
    c.SetTableFieldData(9, rec.data(), &seven);
    c.GetFieldData(9, rec.data(), &doubled, isNull);
    EXPECT_TRUE(isNull);
    // Closed here, while nr and two still exist. They go out of scope at the end of the test,
    // before TearDown destroys the cursor that refers to them.
    c.CloseCursor();
}

// ---------------------------------------------------------------------------
// Descriptor lookups
// ---------------------------------------------------------------------------

TEST_F(CursorFieldsTest, FieldNumbersByNameIncludeThePseudoFieldsInAnyCase) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    // Pseudo-fields have negative numbers and real fields start at 1, which leaves 0 to mean "not
    // found". An empty name gives 0 as well and raises no error.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"RecordID", -1}, {"rEcOrDiD", -1}, {"RECORDHASH", -2}, {"name", 1}, {"NOTIZ", 8}, {"Fehlt", 0}, {"", 0},
    };
    for (const auto& [name, no] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(c.GetTableFieldNoByName(name), no);
        const TKXDBFieldDescriptor* d = c.FindTableFieldDescByName(name);
        if (no == 0) {
            EXPECT_EQ(d, nullptr);
        } else {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->FieldNo, no);
        }
    }
    EXPECT_TRUE(c.FieldExists("kLaSsE"));
    EXPECT_FALSE(c.FieldExists("RecordID"));  // no cursor field
    EXPECT_EQ(c.FindFieldDesc("ORT")->FieldNo, 3);
    EXPECT_EQ(c.GetTableFieldDesc(KXDB_RECORDID_FIELDNO)->Name, "RecordID");
    // Compares addresses: the source of a cursor field is the table manager's own descriptor and
    // not a copy with equal contents.
    EXPECT_EQ(c.GetSourceFieldDesc("nr"), c.TableManager()->GetFieldDesc(5));
}

// A field's name and flags are read without making the cursor's copy: the
// table's own descriptor answers until the copy is made, then the copy.
TEST_F(CursorFieldsTest, PeekedFieldsAreTheTablesUntilTheCursorsCopyIsMade) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    const TKXDBFieldDescriptor* own = c.TableManager()->GetFieldDesc(3);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(c.PeekFieldDesc(3), own);
    EXPECT_EQ(c.PeekFieldDesc(3)->Name, "Ort");
    // This lookup is what makes the cursor's copy. A pointer peeked earlier still refers to the
    // table's descriptor, so it must not be taken for the cursor's own field afterwards.
    const TKXDBFieldDescriptor* copy = c.GetFieldDescByIndex(3);
    EXPECT_NE(copy, own);
    EXPECT_EQ(c.PeekFieldDesc(3), copy);
    EXPECT_EQ(c.PeekFieldDesc(3)->Name, "Ort");
    // Peeking outside 1..CursorFieldCount() gives a null pointer, whereas GetFieldDesc raises an
    // error for the same positions. Callers of the peek have to check the result.
    EXPECT_EQ(c.PeekFieldDesc(0), nullptr);
    EXPECT_EQ(c.PeekFieldDesc(c.CursorFieldCount() + 1), nullptr);
}

TEST_F(CursorFieldsTest, UnknownFieldsRaiseOutOfRange) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    // The calls are wrapped in functions so that each one runs inside ErrorCodeOf, where its
    // exception is turned into a code. The limits follow from the table: nine fields make 10 the
    // first bad position, and -1 and -2 are pseudo-fields, which makes -3 the first bad negative
    // number.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"position 0", [&] { c.GetFieldDesc(0); }},
        {"position past the last field", [&] { c.GetFieldDesc(10); }},
        {"slot -1", [&] { c.GetFieldDescByIndex(-1); }},
        {"unknown name", [&] { c.FindFieldDesc("Fehlt"); }},
        {"source of an unknown name", [&] { c.GetSourceFieldDesc("Fehlt"); }},
        {"table field past the last", [&] { c.GetTableFieldDesc(99); }},
        {"table slot of a pseudo-field number", [&] { c.GetTableFieldDescByIndex(-3); }},
        {"reading an unknown field", [&] {
             std::vector<std::uint8_t> rec(c.RecordSize(), 0);
             bool isNull = false;
             // Passing no output buffer works because the unknown field number raises the error
             // before anything is copied out.
             c.GetFieldData(10, rec.data(), nullptr, isNull);
         }},
        {"storing into an unknown field", [&] {
             std::vector<std::uint8_t> rec(c.RecordSize(), 0);
             c.SetFieldData(-3, rec.data(), nullptr);
         }},
    };
    for (const auto& [what, action] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ErrorCodeOf(action), KXDB_OUTOFRANGE);
    }
    try {
        c.GetFieldDesc(12);
        FAIL();
    } catch (const EKXDBEngineError& e) {
        // The message has to name both the requested position and the table, so that an error from
        // a long query can be traced to its field.
        EXPECT_NE(std::string(e.what()).find("'12'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Werte"), std::string::npos) << e.what();
    }
}

TEST_F(CursorFieldsTest, FieldsByNumberLooksUpFieldNumbersInsteadOfPositions) {
    MakeWerte();
    TKXDBCursor& c = Open("Werte");
    // A result cursor numbers its fields after their origin.
    c.CursorFieldDesc(2)->FieldNo = 40;
    c.CursorFieldDesc(2)->OriginFieldNo = 0;
    c.SetFieldsByNumber(true);
    EXPECT_EQ(c.GetFieldDesc(40)->Name, "Kuerzel");
    EXPECT_EQ(ErrorCodeOf([&] { c.GetFieldDesc(2); }), KXDB_OUTOFRANGE);
    EXPECT_EQ(c.GetFieldDescByIndex(2)->Name, "Kuerzel");
    // The field exists on the cursor but has no origin in the table, so the result is null. A name
    // the cursor does not know raises an error instead.
    EXPECT_EQ(c.GetSourceFieldDesc("Kuerzel"), nullptr);
    c.SetFieldsByNumber(false);
    EXPECT_EQ(c.GetFieldDesc(2)->Name, "Kuerzel");
}

// ---------------------------------------------------------------------------
// Bookmarks
// ---------------------------------------------------------------------------

std::vector<std::uint8_t> NumberBookmark(std::int32_t n) {
    std::vector<std::uint8_t> b(4);
    PutLEInt32(b.data(), n);
    return b;
}

TEST_F(CursorFieldsTest, RecordOrderBookmarksAreSignedRecordNumbers) {
    MakeSchueler({"Bauer", "Meier", "Schulz"});
    TKXDBCursor& c = Open("Schueler");
    EXPECT_EQ(c.GetBookmarkSize(), 4u);
    // Each row holds the two numbers and the expected sign. The rows with -5 need a signed
    // comparison: read as unsigned, -5 would be larger than 1 and both results would flip.
    const std::int32_t cases[][3] = {{1, 3, -1}, {3, 1, 1}, {2, 2, 0}, {-5, 1, -1}, {1, -5, 1}};
    for (const auto& k : cases)
        EXPECT_EQ(c.CompareBookmarks(NumberBookmark(k[0]).data(), NumberBookmark(k[1]).data()), k[2])
            << k[0] << " vs " << k[1];

    std::vector<std::uint8_t> rec(c.RecordSize(), 0);
    ASSERT_EQ(c.GetNextRecord(rec.data()), KXDB_READ_OK);
    ASSERT_EQ(c.GetNextRecord(rec.data()), KXDB_READ_OK);
    // Prefilled with 0xFF, so the comparison with record number 2 shows that all four bytes are
    // written, including the three that are zero.
    std::vector<std::uint8_t> mark(4, 0xFF);
    c.GetBookmark(mark.data());
    EXPECT_EQ(mark, NumberBookmark(2));
    c.ClearBookmark(mark.data());
    EXPECT_EQ(mark, NumberBookmark(0));
}

TEST_F(CursorFieldsTest, RecordOrderBookmarkSurvivesOtherWritesAndFailsWhenItsRecordIsGone) {
    MakeSchueler({"Bauer", "Meier", "Schulz"});
    // Every read access looks at the files for other sessions' changes.
    session->SetStrictChangeDetection(true);
    TKXDBCursor& c = Open("Schueler");
    // Opened on the database of a second session, so its writes reach c through the files and not
    // through state the two cursors share.
    TKXDBCursor& other = Open("Schueler", KXDB_RECORD_ORDER_INDEX, OpenSecondSession());

    // Built by hand from the slot number: Meier was the second name appended. The append and the
    // rename that follow do not touch slot 2, so the bookmark stays valid.
    const std::vector<std::uint8_t> meier = NumberBookmark(2);
    OtherAppend(other, 4, "Adler");
    OtherRename(other, "Schulz", "Schulze");
    EXPECT_TRUE(c.SetToBookmark(meier.data()));
    EXPECT_EQ(CurrentName(c), "Meier");

    OtherDelete(other, "Meier");
    EXPECT_FALSE(c.SetToBookmark(meier.data()));
    // After a miss the cursor stands on the next remaining record, here slot 3. It shows the new
    // name Schulze, so the other session's rename has been seen as well.
    EXPECT_EQ(CurrentName(c), "Schulze");
    // A slot past the end clamps to the last slot and is no match.
    EXPECT_FALSE(c.SetToBookmark(NumberBookmark(99).data()));
}

TEST_F(CursorFieldsTest, IndexBookmarkSurvivesOtherWritesAndFailsWhenKeyOrRecordIsGone) {
    MakeSchueler({"Meier", "Schulz", "Bauer"});
    session->SetStrictChangeDetection(true);
    TKXDBCursor& c = Open("Schueler", 1);
    // The second cursor stays in record-number order, which OtherFind expects, while c walks the
    // name index.
    TKXDBCursor& other = Open("Schueler", KXDB_RECORD_ORDER_INDEX, OpenSecondSession());
    EXPECT_EQ(c.GetBookmarkSize(), c.KeySize());

    // Bookmarks of Bauer and Meier (first and second in name order).
    std::vector<std::uint8_t> rec(c.RecordSize(), 0);
    std::vector<std::uint8_t> bauer(c.GetBookmarkSize()), meier(c.GetBookmarkSize());
    ASSERT_EQ(c.GetNextRecord(rec.data()), KXDB_READ_OK);
    ASSERT_EQ(NameOf(c, rec.data()), "Bauer");
    c.GetBookmark(bauer.data());
    ASSERT_EQ(c.GetNextRecord(rec.data()), KXDB_READ_OK);
    ASSERT_EQ(NameOf(c, rec.data()), "Meier");
    c.GetBookmark(meier.data());
    EXPECT_EQ(c.CompareBookmarks(bauer.data(), meier.data()), -1);
    EXPECT_EQ(c.CompareBookmarks(meier.data(), bauer.data()), 1);
    EXPECT_EQ(c.CompareBookmarks(meier.data(), meier.data()), 0);

    // Keys before Meier move it within the leaf; the bookmark still finds it.
    OtherAppend(other, 4, "Adler");
    OtherAppend(other, 5, "Becker");
    // Moves the cursor off Meier first, so the success below comes from the bookmark and not from
    // a position the cursor still held.
    c.SetToBegin();
    EXPECT_TRUE(c.SetToBookmark(meier.data()));
    EXPECT_EQ(CurrentName(c), "Meier");

    // Meier's key changed: the cursor lands on the next key and says so.
    OtherRename(other, "Meier", "Neumann");
    EXPECT_FALSE(c.SetToBookmark(meier.data()));
    EXPECT_EQ(CurrentName(c), "Neumann");
    // With true as second argument the same bookmark is accepted, although no key equals Meier any
    // more.
    EXPECT_TRUE(c.SetToBookmark(meier.data(), true));

    // Bauer deleted: the record with the next key, and false.
    OtherDelete(other, "Bauer");
    EXPECT_FALSE(c.SetToBookmark(bauer.data()));
    EXPECT_EQ(CurrentName(c), "Becker");
}

// The query engine installs a result set's own fields on a cursor: a
// computed field gets its slot behind the record, the record buffers grow
// with it and the cursor computes it on every read.
TEST_F(CursorFieldsTest, ResultSetFieldsInstalledOnTheCursorComputeTheirValues) {
    MakeSchueler({"Anna", "Ben", "Cem"});
    TKXDBCursor& c = Open("Schueler");
    EXPECT_FALSE(c.HasComputedFields());
    const std::uint16_t storedSize = c.RecordSize();

    std::vector<TKXDBFieldDescriptor> descs = {*c.CursorFieldDesc(1), *c.CursorFieldDesc(2)};
    TKXDBFieldDescriptor doubled;
    doubled.FieldNo = 3;
    doubled.Name = "Doppelt";
    doubled.FieldType = kxftInteger;
    doubled.Computed = true;
    auto nr = std::make_unique<TKXDBExprToken>();
    nr->Kind = KXDB_EXPR_COLUMN;
    nr->FieldNo = 1;
    nr->DataType = kxftInteger;
    nr->SetDataSize(4);
    auto two = std::make_unique<TKXDBExprToken>();
    two->Kind = KXDB_EXPR_CONSTANT;
    two->DataType = kxftInteger;
    two->SetDataSize(4);
    PutLEInt32(two->Data.get(), 2);
    auto times = std::make_shared<TKXDBExprToken>();
    times->Kind = KXDB_EXPR_BINARY;
    times->Code = exprcode::Multiply;
    times->DataType = kxftInteger;
    times->SetDataSize(4);
    times->Left = nr.get();
    times->Right = two.get();
    nr->Parent = two->Parent = times.get();
    doubled.ComputedExpression = times;
    descs.push_back(doubled);

    // A bad descriptor is refused and changes nothing.
    std::vector<TKXDBFieldDescriptor> bad = descs;
    // The second field now has the same name as the first. The definitions are refused as a whole,
    // so the field count stays 2 and no computed field is announced.
    bad[1].Name = "Nr";
    EXPECT_EQ(ErrorCodeOf([&] { c.SetFieldDefinitions(3, bad); }), KXDB_INVALIDFIELDNAME);
    EXPECT_EQ(c.CursorFieldCount(), 2);
    EXPECT_FALSE(c.HasComputedFields());

    c.SetFieldDefinitions(3, descs);
    EXPECT_TRUE(c.HasComputedFields());
    EXPECT_EQ(c.CursorFieldCount(), 3);
    EXPECT_EQ(c.CursorFieldDesc(3)->Offset, storedSize);
    // The computed integer takes five bytes behind the stored record, one for the null byte and
    // four for the value.
    EXPECT_EQ(c.RecordSize(), storedSize + 5);

    // Must be allocated after SetFieldDefinitions. A buffer of the earlier size would be five
    // bytes too short for the computed slot that reading a record fills in.
    std::vector<std::uint8_t> rec(c.RecordSize(), 0);
    std::vector<std::int32_t> values;
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == 0) {
        std::int32_t value = 0;
        bool isNull = true;
        c.GetFieldData(3, rec.data(), &value, isNull);
        EXPECT_FALSE(isNull);
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<std::int32_t>{2, 4, 6}));

    // The origins name the table's fields; the computed field keeps its slot
    // behind the record and the cursor its note.
    c.SetFieldOrigins();
    EXPECT_TRUE(c.HasComputedFields());
    EXPECT_EQ(c.CursorFieldDesc(2)->OriginText, "Schueler.Name");
    EXPECT_EQ(c.CursorFieldDesc(2)->OriginFieldNo, 2);
    // The offset was storedSize before SetFieldOrigins and is storedSize + 5 after it, so an
    // offset remembered from before the call no longer points at the field.
    EXPECT_EQ(c.CursorFieldDesc(3)->Offset, storedSize + 5);

    // The page size of a result table by its largest key.
    TKXDBIndexDescriptorSlots indexes{};
    indexes[1].Name = "NachName";
    // Key fields are numbers counted from 1, so 2 means Name, which is descs[1] in the vector.
    indexes[1].KeyFields[0] = 2;
    EXPECT_EQ(c.CalcIndexPageSize(descs, indexes, 1), 4096);
    std::vector<TKXDBFieldDescriptor> wide = descs;
    wide[1].Size = 300;
    // Name is the key, and widening it from 20 to 300 characters doubles the page from 4096 to
    // 8192 bytes. The size comes from the descriptors passed in, as the cursor's own fields are
    // unchanged.
    EXPECT_EQ(c.CalcIndexPageSize(wide, indexes, 1), 8192);
}

}  // namespace cursor_fields_test
}  // namespace

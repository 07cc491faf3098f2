/*
 * Exercises TKXDBDefinitionChecks with GoogleTest, from table, field and index definitions through
 * page size choice and restructure comparisons to cursor field sets and access preconditions. A
 * check refuses its input by throwing EKXDBEngineError; RunCheck turns that into an Outcome, so
 * tables of cases can compare the error code and the database, table, field and index named with
 * it. Table-level tests start from the valid TableFixture and let a lambda spoil it, while others
 * call a single check directly. The checks also write into the descriptors they receive (trimmed
 * names, physical sizes, offsets, key sizes), and the tests read those results back after the
 * call. Index slot 0 holds the primary index, slots from 1 up to the index count hold the
 * secondary ones, and kTextIndexSlot holds the text index.
 */
#include "engine/storage/maintenance/definition_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/errors.h"

namespace kxdb {
namespace {

// Fills in only what a caller would declare. PhysicalSize, PhysicalScale and Offset are left at
// their defaults, because deriving them is part of what the checks are tested for.
TKXDBFieldDescriptor MakeField(std::int16_t no, const std::string& name, EngineFieldType type,
                               std::uint16_t size = 0, EngineFieldSubtype subtype = kxstNone) {
    TKXDBFieldDescriptor f;
    f.FieldNo = no;
    f.Name = name;
    f.FieldType = type;
    f.SubType = subtype;
    f.Size = size;
    return f;
}

// Leaves KeyFieldCount and KeySize alone, since the checks work them out from KeyFields. A 0
// inside keyFields is copied as it stands, which is how the tests build a gap such as {1, 0, 2}.
// The list must fit into KeyFields, as the loop writes by position.
TKXDBIndexDescriptor MakeIndex(const std::string& name, std::vector<std::int16_t> keyFields, bool unique = false) {
    TKXDBIndexDescriptor d;
    d.Name = name;
    d.Unique = unique;
    for (std::size_t i = 0; i < keyFields.size(); ++i) d.KeyFields[i] = keyFields[i];
    return d;
}

// The outcome of one check: the error code (0 when accepted) and its context.
struct Outcome {
    std::uint16_t Code = 0;
    // These stay empty when the check passes, so a case that expects success can still compare its
    // field context with an empty string.
    std::string Database, Table, Field, Index;
};

// Only EKXDBEngineError is turned into an Outcome. Another exception type leaves this function and
// makes GoogleTest fail the running test, so an unexpected failure is not mistaken for a refusal.
Outcome RunCheck(const std::function<void()>& fn) {
    Outcome o;
    try {
        fn();
    } catch (const EKXDBEngineError& e) {
        o.Code = e.ErrorCode();
        o.Database = e.ErrorDatabaseName();
        o.Table = e.ErrorTableName();
        o.Field = e.ErrorFieldName();
        o.Index = e.ErrorIndexName();
    }
    return o;
}

// A small valid table: an id, a name and a memo; no secondary index.
struct TableFixture {
    TKXDBLocaleID Locale = 0;
    bool Encrypted = false;
    std::string Password;
    std::int32_t PageSize = 4096;
    std::int32_t BlockSize = 512;
    // Field numbers equal position + 1 here, so Fields[1] is field 2, "Name". The cases below rely
    // on this order: they spoil Fields[1] as the string, Fields[0] as the integer and Fields[2] as
    // the BLOB.
    std::vector<TKXDBFieldDescriptor> Fields{MakeField(1, "ID", kxftInteger),
                                             MakeField(2, "Name", kxftString, 10),
                                             MakeField(3, "Notiz", kxftBLOB, 0, kxstMemo)};
    // Counts secondary indexes only; slot 0 is not included. With the slots empty, the primary
    // index is filled in by the checks, so the untouched fixture is valid.
    std::int32_t IndexCount = 0;
    TKXDBIndexDescriptorSlots Indexes{};

    // Fields and Indexes are passed as the fixture's own members and are completed in place, so a
    // test can read sizes, offsets and names from the fixture afterwards. Fixed database and table
    // names make the error context predictable.
    Outcome Validate() {
        TKXDBDefinitionChecks checks("Schule", "Schueler");
        return RunCheck([&] {
            checks.ValidateTableDefinition(Locale, Encrypted, Password, PageSize, BlockSize, 0, Fields, IndexCount,
                                           Indexes);
        });
    }
};

// ---------------------------------------------------------------------------
// Table attributes
// ---------------------------------------------------------------------------

TEST(DefinitionChecksTable, AttributeLimits) {
    // One row per variation: change spoils or adjusts a fresh fixture, and code is the expected
    // error, 0 meaning accepted. The text in what is printed on failure, since the loop would
    // otherwise not show which row failed.
    struct Case {
        const char* what;
        std::function<void(TableFixture&)> change;
        std::uint16_t code;
    };
    // Limits are tested in pairs, the last accepted value and one just outside it, for example
    // page size 16384 against 16392 or block size 64 against 56. The case with 31 indexes leaves
    // the slots empty, so KXDB_INDEXLIMIT also shows that the count is refused before a slot is
    // examined; an empty secondary slot would give a different code. The ordering cases plant two
    // faults at once, and the code returned tells which check ran first.
    const std::vector<Case> cases = {
        {"valid table", [](TableFixture&) {}, 0},
        {"encrypted with password", [](TableFixture& t) { t.Encrypted = true; t.Password = " geheim "; }, 0},
        {"encrypted, blank password", [](TableFixture& t) { t.Encrypted = true; t.Password = "   "; },
         KXDB_INVALIDPASSWORD},
        {"encrypted, 128 chars", [](TableFixture& t) { t.Encrypted = true; t.Password = std::string(128, 'x'); }, 0},
        {"encrypted, 129 chars", [](TableFixture& t) { t.Encrypted = true; t.Password = std::string(129, 'x'); },
         KXDB_INVALIDPASSWORD},
        {"not encrypted, empty password ignored", [](TableFixture& t) { t.Password = ""; }, 0},
        {"installed locale", [](TableFixture& t) { t.Locale = KXDB_GERMAN_LOCALE; }, 0},
        {"locale not installed", [](TableFixture& t) { t.Locale = 0x7777; }, KXDB_CANNOTLOADLDDRV},
        {"no fields", [](TableFixture& t) { t.Fields.clear(); }, KXDB_FLDLIMIT},
        {"page size 1024", [](TableFixture& t) { t.PageSize = 1024; }, 0},
        {"page size 1016", [](TableFixture& t) { t.PageSize = 1016; }, KXDB_INDEXLIMIT},
        {"page size 16384", [](TableFixture& t) { t.PageSize = 16384; }, 0},
        {"page size 16392", [](TableFixture& t) { t.PageSize = 16392; }, KXDB_INDEXLIMIT},
        {"block size 64", [](TableFixture& t) { t.BlockSize = 64; }, 0},
        {"block size 56", [](TableFixture& t) { t.BlockSize = 56; }, KXDB_BLOBLIMIT},
        {"block size 65536", [](TableFixture& t) { t.BlockSize = 65536; }, 0},
        {"block size 65544", [](TableFixture& t) { t.BlockSize = 65544; }, KXDB_BLOBLIMIT},
        {"31 secondary indexes", [](TableFixture& t) { t.IndexCount = 31; }, KXDB_INDEXLIMIT},
        // Order of the checks: password before locale before field count
        // before page size before block size.
        {"password before locale",
         [](TableFixture& t) { t.Encrypted = true; t.Locale = 0x7777; }, KXDB_INVALIDPASSWORD},
        {"locale before field count", [](TableFixture& t) { t.Locale = 0x7777; t.Fields.clear(); },
         KXDB_CANNOTLOADLDDRV},
        {"field count before page size", [](TableFixture& t) { t.Fields.clear(); t.PageSize = 0; }, KXDB_FLDLIMIT},
        {"page size before block size", [](TableFixture& t) { t.PageSize = 0; t.BlockSize = 0; }, KXDB_INDEXLIMIT},
        {"attributes before fields",
         [](TableFixture& t) { t.BlockSize = 0; t.Fields[0].FieldType = kxftNone; }, KXDB_BLOBLIMIT},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps one change from leaking into the next, and also
        // discards what the checks wrote into the descriptors.
        TableFixture t;
        c.change(t);
        const Outcome o = t.Validate();
        EXPECT_EQ(o.Code, c.code) << c.what;
        // The context is compared for refusals only, because an accepted definition raises no
        // error and leaves these strings empty.
        if (c.code != 0) {
            EXPECT_EQ(o.Database, "Schule") << c.what;
            EXPECT_EQ(o.Table, "Schueler") << c.what;
        }
    }
}

// Integer fields keep the record small: 1024 of them take 25 + 1024 x 5 = 5145 bytes, far below
// the 16-bit offset range. The refusal at 1025 can therefore come only from the field count and
// not from the record size.
TEST(DefinitionChecksTable, FieldCountLimit) {
    for (const auto& [count, code] : std::vector<std::pair<int, std::uint16_t>>{{1024, 0}, {1025, KXDB_FLDLIMIT}}) {
        TableFixture t;
        t.Fields.clear();
        for (int i = 1; i <= count; ++i) t.Fields.push_back(MakeField(i, "F" + std::to_string(i), kxftInteger));
        EXPECT_EQ(t.Validate().Code, code) << count;
    }
}

// The upper limit of 30 secondary indexes is tested with filled slots, as each used slot needs a
// valid name and at least one key field. Several indexes may share the same key field, here field
// 1.
TEST(DefinitionChecksTable, ThirtySecondaryIndexesPass) {
    TableFixture t;
    t.IndexCount = 30;
    for (int i = 1; i <= 30; ++i) t.Indexes[i] = MakeIndex("I" + std::to_string(i), {1});
    ASSERT_EQ(t.Validate().Code, 0);
    // The last slot is read to show that the check reached the end of the used range. The size is
    // 9: 4 bytes of integer, 1 extra byte for the key field and 4 bytes of RecordID suffix because
    // the index is not unique.
    EXPECT_EQ(t.Indexes[30].KeySize, 4 + 1 + 4);
}

// ---------------------------------------------------------------------------
// Field definitions
// ---------------------------------------------------------------------------

TEST(DefinitionChecksFields, FaultsAndTheirContext) {
    // The change gets just the field list, since nothing else of the fixture matters here. The
    // expected field context is the name after trimming, or an empty string when the name was
    // blank.
    struct Case {
        const char* what;
        std::function<void(std::vector<TKXDBFieldDescriptor>&)> change;
        std::uint16_t code;
        std::string field;  // expected field context
    };
    using Fs = std::vector<TKXDBFieldDescriptor>;
    // For duplicates, the context names the first field of the pair and not the one that was
    // altered: renaming f[1] to " id" reports "ID", which is f[0]. A repeated field number is
    // KXDB_INVALIDFLDTYPE, whereas a repeated name is KXDB_INVALIDFIELDNAME. A string may have 1
    // to 512 characters, but a wide one only 256, as it takes two bytes per character. Constraint
    // faults have a code of their own, KXDB_INVALIDVCHKSTRUCT.
    const std::vector<Case> cases = {
        {"empty name", [](Fs& f) { f[1].Name = "   "; }, KXDB_INVALIDFIELDNAME, ""},
        {"recordid any case", [](Fs& f) { f[1].Name = "recordid"; }, KXDB_INVALIDFIELDNAME, "recordid"},
        {"RecordHash", [](Fs& f) { f[1].Name = " RECORDHASH "; }, KXDB_INVALIDFIELDNAME, "RECORDHASH"},
        {"digit first", [](Fs& f) { f[1].Name = "1Name"; }, KXDB_INVALIDFIELDNAME, "1Name"},
        {"byte 255 first", [](Fs& f) { f[1].Name = "\xFFname"; }, KXDB_INVALIDFIELDNAME, "\xFFname"},
        {"duplicate name ignoring case and blanks", [](Fs& f) { f[1].Name = " id"; }, KXDB_INVALIDFIELDNAME, "ID"},
        {"duplicate field number", [](Fs& f) { f[1].FieldNo = 1; }, KXDB_INVALIDFLDTYPE, "ID"},
        {"type 0", [](Fs& f) { f[1].FieldType = kxftNone; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"type without value form", [](Fs& f) { f[1].FieldType = 13; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"string size 0", [](Fs& f) { f[1].Size = 0; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"string size 513", [](Fs& f) { f[1].Size = 513; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"wide string size 257",
         [](Fs& f) { f[1].SubType = kxstWideChar; f[1].Size = 257; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"bytes size 0", [](Fs& f) { f[1].FieldType = kxftBytes; f[1].Size = 0; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"varbytes size 513",
         [](Fs& f) { f[1].FieldType = kxftVarBytes; f[1].Size = 513; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"compression on string", [](Fs& f) { f[1].CompressionLevel = 1; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"compression 10 on BLOB", [](Fs& f) { f[2].CompressionLevel = 10; }, KXDB_INVALIDFLDTYPE, "Notiz"},
        {"computed field refused", [](Fs& f) { f[1].Computed = true; }, KXDB_INVALIDFLDTYPE, "Name"},
        {"default on BLOB", [](Fs& f) { f[2].DefaultValue = "x"; }, KXDB_INVALIDVCHKSTRUCT, "Notiz"},
        {"minimum not an integer", [](Fs& f) { f[0].MinValue = "1,5"; }, KXDB_INVALIDVCHKSTRUCT, "ID"},
        {"maximum beyond 32 bits", [](Fs& f) { f[0].MaxValue = "2147483648"; }, KXDB_INVALIDVCHKSTRUCT, "ID"},
        // Every passing variant.
        {"name starting with underscore", [](Fs& f) { f[1].Name = "_intern"; }, 0, ""},
        {"name starting with byte above 127", [](Fs& f) { f[1].Name = "\xC4nderung"; }, 0, ""},
        {"string size 512", [](Fs& f) { f[1].Size = 512; }, 0, ""},
        {"wide string size 256", [](Fs& f) { f[1].SubType = kxstWideChar; f[1].Size = 256; }, 0, ""},
        {"compression 9 on BLOB", [](Fs& f) { f[2].CompressionLevel = 9; }, 0, ""},
        {"pseudo field numbers may repeat",
         [](Fs& f) { f[0].FieldNo = kRecordIDFieldNo; f[1].FieldNo = kRecordIDFieldNo; }, 0, ""},
    };
    for (const Case& c : cases) {
        TableFixture t;
        c.change(t.Fields);
        const Outcome o = t.Validate();
        EXPECT_EQ(o.Code, c.code) << c.what;
        // The field name is the part that varies by case. Table and database are compared as well,
        // so that a field fault is known to carry the full context.
        if (c.code != 0) {
            EXPECT_EQ(o.Field, c.field) << c.what;
            EXPECT_EQ(o.Table, "Schueler") << c.what;
            EXPECT_EQ(o.Database, "Schule") << c.what;
        }
    }
}

// Runs each text through the minimum, maximum and default of a single field, so the 27 rows make
// 81 checks. All three slots must follow the same rules for a given type.
TEST(DefinitionChecksFields, ConstraintTextsByType) {
    struct Case {
        EngineFieldType type;
        std::uint16_t size;
        const char* text;
        bool valid;
    };
    // Number types are tested at the edge of their range, such as 32767 + 1 for kxftSmallInt and
    // 9223372036854775808 for kxftLargeInt, which is one more than a signed 64-bit value can hold.
    // The keywords depend on the type: CURRENT_DATE suits a date and a timestamp but not a time.
    // String and bytes fields take free text. The BLOB row passes because an empty text counts as
    // no constraint; a BLOB with a default of "x" is refused in the test above.
    const std::vector<Case> cases = {
        {kxftDate, 0, "CURRENT_DATE", true},
        {kxftDate, 0, "2024-02-29", true},
        {kxftDate, 0, "2024-13-01", false},
        {kxftDate, 0, "NOW", false},
        {kxftTime, 0, "CURRENT_TIME", true},
        {kxftTime, 0, "13:45", true},
        {kxftTime, 0, "CURRENT_DATE", false},
        {kxftTimestamp, 0, "CURRENT_DATE", true},
        {kxftTimestamp, 0, "CURRENT_TIMESTAMP", true},
        {kxftTimestamp, 0, "2024-01-31 08:00", true},
        {kxftTimestamp, 0, "NOW", false},
        {kxftBoolean, 0, "TRUE", true},
        {kxftBoolean, 0, "ja", false},
        {kxftSmallInt, 0, "-32768", true},
        {kxftSmallInt, 0, "32768", false},
        {kxftWord, 0, "65535", true},
        {kxftWord, 0, "-1", false},
        {kxftLargeInt, 0, "9223372036854775807", true},
        {kxftLargeInt, 0, "9223372036854775808", false},
        {kxftFloat, 0, "1.5", true},
        {kxftFloat, 0, "1.2.3", false},
        {kxftFloat, 0, "eins", false},
        {kxftBCD, 0, "12.34", true},
        {kxftBCD, 0, "zwölf", false},
        {kxftString, 10, "beliebig 'Text'", true},
        {kxftBytes, 4, "irgendwas", true},
        {kxftBLOB, 0, "", true},
    };
    for (const Case& c : cases) {
        // Slot 0 is the minimum, 1 the maximum and 2 the default. The field list is built anew for
        // each slot, so only one constraint is set at a time and a refusal can be traced to it.
        for (int which = 0; which < 3; ++which) {
            std::vector<TKXDBFieldDescriptor> fields{MakeField(1, "F", c.type, c.size)};
            (which == 0 ? fields[0].MinValue : which == 1 ? fields[0].MaxValue : fields[0].DefaultValue) = c.text;
            TKXDBDefinitionChecks checks("D", "T");
            const Outcome o = RunCheck([&] { checks.ValidateFieldDescs(true, fields, false); });
            EXPECT_EQ(o.Code, c.valid ? 0 : KXDB_INVALIDVCHKSTRUCT)
                << int(c.type) << " '" << c.text << "' slot " << which;
        }
    }
}

// Checks what ValidateFieldDescs writes back when offsets are requested. The input deliberately
// gives sizes and scales to types that do not use them, such as 3 for the boolean, to show that
// they are cleared.
TEST(DefinitionChecksFields, CompletesSizesScalesAndOffsets) {
    std::vector<TKXDBFieldDescriptor> fields{
        MakeField(1, "  Nachname  ", kxftString, 30),
        MakeField(2, "Betrag", kxftBCD, 20),
        MakeField(3, "Preis", kxftFloat, 15),
        MakeField(4, "Wide", kxftString, 10, kxstWideChar),
        MakeField(5, "Roh", kxftVarBytes, 7),
        MakeField(6, "Flag", kxftBoolean, 3),
        MakeField(7, "Bild", kxftBLOB, 0, kxstGraphic),
    };
    // The same kind of scale is set on a BCD and on a float field: the BCD keeps its 2, the float
    // loses its 4.
    fields[1].Scale = 2;
    fields[2].Scale = 4;
    TKXDBDefinitionChecks checks("D", "T");
    checks.ValidateFieldDescs(true, fields, false);

    struct Expect {
        std::uint16_t size, physical, offset;
        std::uint8_t scale;
    };
    // The first field starts at byte 25, and each later offset is the previous one plus the
    // previous physical size plus 1 byte. The 30-character string has physical size 31 and so
    // takes 32 bytes, which puts the BCD at 57; its 34 + 1 bytes then put the float at 92.
    const std::vector<Expect> expected = {
        {30, 31, 25, 0},             // string: size + 1
        {0, 34, 25 + 32, 2},         // BCD keeps its scale, size cleared
        {0, 8, 57 + 35, 0},          // float: scale cleared
        {10, 21, 92 + 9, 0},         // wide: 2 x size + 1
        {7, 7, 101 + 22, 0},         // varbytes: its size
        {0, 2, 123 + 8, 0},          // boolean
        {0, 8, 131 + 3, 0},          // BLOB reference
    };
    // Must stop the test on a mismatch, because the loop below uses one index for both vectors.
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].Size, expected[i].size) << i;
        EXPECT_EQ(fields[i].PhysicalSize, expected[i].physical) << i;
        EXPECT_EQ(fields[i].Offset, expected[i].offset) << i;
        EXPECT_EQ(fields[i].Scale, expected[i].scale) << i;
        // The physical scale has no column of its own in the table, as it must equal the scale
        // that was kept or cleared.
        EXPECT_EQ(fields[i].PhysicalScale, expected[i].scale) << i;
    }
    EXPECT_EQ(fields[0].Name, "Nachname");
}

// Names are cut to 60 characters without an error, and uniqueness is decided on the cut name. If
// the comparison used the full names, the second pair would pass and then be stored as two fields
// with the same name.
TEST(DefinitionChecksFields, LongNamesAreCutAndCutNamesMustStayDistinct) {
    const std::string base(60, 'a');
    std::vector<TKXDBFieldDescriptor> fields{MakeField(1, base + "X", kxftInteger), MakeField(2, "b", kxftInteger)};
    TKXDBDefinitionChecks checks("D", "T");
    checks.ValidateFieldDescs(true, fields, false);
    EXPECT_EQ(fields[0].Name, base);

    // Two names that differ only after character 60 collide once cut.
    std::vector<TKXDBFieldDescriptor> clash{MakeField(1, base + "X", kxftInteger),
                                            MakeField(2, base + "Y", kxftInteger)};
    EXPECT_EQ(RunCheck([&] { checks.ValidateFieldDescs(true, clash, false); }).Code, KXDB_INVALIDFIELDNAME);
}

// Uses enough fields to place the twins far apart and in both orders. A duplicate is reported at
// the earlier of the two positions, whichever of them was changed.
TEST(DefinitionChecksFields, TwinsAmongManyFieldsAreFoundAtTheFirstOfTheTwo) {
    // Forty fields of names of the same length; one change makes a twin.
    auto fields = [] {
        // Field i is called "Feld" + (100 + i) and stands at position i - 1, so f[5] is "Feld106"
        // and f[11] is "Feld112". The offset of 100 gives all names the same length.
        std::vector<TKXDBFieldDescriptor> f;
        for (int i = 1; i <= 40; ++i) f.push_back(MakeField(static_cast<std::int16_t>(i), "Feld" + std::to_string(100 + i), kxftInteger));
        return f;
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<TKXDBFieldDescriptor>&)> change;
        std::uint16_t code;
        std::string field;
    };
    using Fs = std::vector<TKXDBFieldDescriptor>;
    // "same name earlier" turns f[2] into the twin of f[35], and f[2] is reported. In the case
    // with 60 letters z, blanks must be trimmed before the cut: cutting first would leave just 58
    // letters of the second name, and the pair would not match. In the last case f[38] has both a
    // bad name and the number of f[11]; the number wins, because the fault is raised when position
    // 11 is examined, before position 38 is reached.
    const std::vector<Case> cases = {
        {"none", [](Fs&) {}, 0, ""},
        {"names differing in one letter only", [](Fs& f) { f[5].Name = "Feld1x6"; f[30].Name = "Feld1y6"; }, 0, ""},
        {"same name later", [](Fs& f) { f[33].Name = "FELD106"; }, KXDB_INVALIDFIELDNAME, "Feld106"},
        {"same name earlier", [](Fs& f) { f[2].Name = "feld136"; }, KXDB_INVALIDFIELDNAME, "feld136"},
        {"accented capitals fold", [](Fs& f) { f[7].Name = "\xC4nderung"; f[20].Name = " \xE4nderung"; },
         KXDB_INVALIDFIELDNAME, "\xC4nderung"},
        {"same after trimming and cutting",
         [](Fs& f) { f[9].Name = std::string(60, 'z') + "1"; f[10].Name = "  " + std::string(60, 'Z') + "2"; },
         KXDB_INVALIDFIELDNAME, std::string(60, 'z')},
        {"same number later", [](Fs& f) { f[38].FieldNo = 12; }, KXDB_INVALIDFLDTYPE, "Feld112"},
        {"same number, the bad name first", [](Fs& f) { f[38].FieldNo = 12; f[38].Name = "9x"; },
         KXDB_INVALIDFLDTYPE, "Feld112"},
    };
    for (const Case& c : cases) {
        Fs f = fields();
        c.change(f);
        TKXDBDefinitionChecks checks("D", "T");
        const Outcome o = RunCheck([&] { checks.ValidateFieldDescs(true, f, false); });
        EXPECT_EQ(o.Code, c.code) << c.what;
        // Compared for accepted cases too, where both sides are empty.
        EXPECT_EQ(o.Field, c.field) << c.what;
    }
}

// Shows the effect of the two flags. With the first one false, the given offsets stay; with it
// true, they are assigned anew. The last one lets computed fields pass, which a table definition
// refuses.
TEST(DefinitionChecksFields, OffsetsKeptAndComputedFieldsTakeNoRecordSpace) {
    std::vector<TKXDBFieldDescriptor> fields{MakeField(1, "A", kxftInteger), MakeField(2, "C", kxftInteger),
                                             MakeField(3, "B", kxftInteger)};
    // The odd values 777 and 888 could not result from a layout that starts at 25, so finding them
    // again proves that the offsets were not touched.
    fields[0].Offset = 777;
    fields[1].Computed = true;
    fields[1].Offset = 888;
    TKXDBDefinitionChecks checks("D", "T");
    checks.ValidateFieldDescs(false, fields, true);
    EXPECT_EQ(fields[0].Offset, 777);
    EXPECT_EQ(fields[1].Offset, 888);

    // Cleared so that the values expected below can come only from the second call. The computed
    // field keeps its 888 to show that it is skipped and not merely set to the same value.
    fields[0].Offset = fields[2].Offset = 0;
    checks.ValidateFieldDescs(true, fields, true);
    EXPECT_EQ(fields[0].Offset, 25);
    EXPECT_EQ(fields[1].Offset, 888);  // computed: no record slot
    EXPECT_EQ(fields[2].Offset, 30);   // directly behind A
}

// With 128 strings the last field would still start at 25 + 127 x 514 = 65303, which fits into 16
// bits, but it would end at 65817. The check must therefore look at the end of the record and not
// just at the last offset.
TEST(DefinitionChecksFields, RecordBeyondSixteenBitOffsetsIsRefused) {
    // 128 strings of 512 characters need 128 x 514 bytes behind the header,
    // more than a record (and a 16-bit offset) can hold.
    TableFixture t;
    t.Fields.clear();
    for (int i = 1; i <= 128; ++i) t.Fields.push_back(MakeField(i, "S" + std::to_string(i), kxftString, 512));
    const Outcome o = t.Validate();
    EXPECT_EQ(o.Code, KXDB_RECTOOBIG);
    EXPECT_EQ(o.Table, "Schueler");

    // One string fewer ends at 25 + 127 x 514 = 65303 and passes, which pins the refusal above to
    // the size and not to the number of fields.
    TableFixture fits;
    fits.Fields.clear();
    for (int i = 1; i <= 127; ++i) fits.Fields.push_back(MakeField(i, "S" + std::to_string(i), kxftString, 512));
    EXPECT_EQ(fits.Validate().Code, 0);
    EXPECT_EQ(fits.Fields.back().Offset, 25 + 126 * 514);
}

// ---------------------------------------------------------------------------
// Index definitions
// ---------------------------------------------------------------------------

TEST(DefinitionChecksIndexes, EmptyPrimaryBecomesRecordIDIndex) {
    TableFixture t;
    // Leftover attributes are set although slot 0 has no key fields. The check must overwrite all
    // of them, or the generated RecordID index would inherit a name, a direction or a compression.
    t.Indexes[0].Name = "Quatsch";
    t.Indexes[0].Descending = true;
    t.Indexes[0].Compression = icFull;
    t.Indexes[0].FieldDescending[0] = 1;
    ASSERT_EQ(t.Validate().Code, 0);
    const TKXDBIndexDescriptor& p = t.Indexes[0];
    EXPECT_TRUE(p.Name.empty());
    EXPECT_TRUE(p.Unique);
    EXPECT_FALSE(p.Descending);
    EXPECT_FALSE(p.CaseInsensitive);
    EXPECT_EQ(p.Compression, icNone);
    EXPECT_FALSE(p.NoKeyStatistics);
    EXPECT_EQ(p.KeyFieldCount, 1);
    EXPECT_EQ(p.KeyFields[0], kRecordIDFieldNo);
    EXPECT_EQ(p.FieldDescending[0], 0);
    // The RecordID takes 4 bytes plus 1 byte for the key field. Being unique, the index gets no
    // 4-byte suffix.
    EXPECT_EQ(p.KeySize, 5);
}

// A primary index with key fields keeps its fields and their order, but loses its name and becomes
// unique even if declared otherwise. Uniqueness has to be settled before the key size, since a
// non-unique key would be 4 bytes longer.
TEST(DefinitionChecksIndexes, GivenPrimaryIsMadeUniqueAndNamelessAndSized) {
    TableFixture t;
    t.Indexes[0] = MakeIndex("PK", {2, 1}, false);
    ASSERT_EQ(t.Validate().Code, 0);
    EXPECT_TRUE(t.Indexes[0].Name.empty());
    EXPECT_TRUE(t.Indexes[0].Unique);
    EXPECT_EQ(t.Indexes[0].KeyFieldCount, 2);
    EXPECT_EQ(t.Indexes[0].KeySize, (11 + 1) + (4 + 1));  // no RecordID suffix
}

// Validates fields and indexes directly instead of through TableFixture, so that each case can
// bring its own page size, field list and primary index. Accepted cases compare the resulting key
// size and field count, refused ones the error context.
TEST(DefinitionChecksIndexes, KeySizesAndFaults) {
    struct Case {
        const char* what;
        std::int32_t pageSize;
        std::vector<TKXDBFieldDescriptor> fields;
        std::vector<TKXDBIndexDescriptor> secondary;  // slots 1..
        TKXDBIndexDescriptor primary;
        std::uint16_t code;
        std::string field, index;  // expected context
        // For a refused case, this column and the next two are placeholders that are not compared.
        int checkedSlot;           // slot whose key size is expected
        std::uint16_t keySize;
        std::uint8_t fieldCount;
    };
    const auto str = [](std::int16_t no, std::uint16_t size) {
        return MakeField(no, "S" + std::to_string(no), kxftString, size);
    };
    std::vector<TKXDBFieldDescriptor> wide;  // 7 x 512 + one of 506: keys of exactly 4106 bytes
    for (int i = 1; i <= 7; ++i) wide.push_back(str(static_cast<std::int16_t>(i), 512));
    wide.push_back(str(8, 506));
    std::vector<TKXDBFieldDescriptor> tooWide = wide;
    // One more character in the last string moves the key from 7 x 514 + 508 = 4106 bytes to 4107,
    // just over the limit.
    tooWide[7].Size = 507;

    const std::vector<TKXDBFieldDescriptor> basic{MakeField(1, "ID", kxftInteger), str(2, 10),
                                                  MakeField(3, "Notiz", kxftBLOB, 0, kxstMemo),
                                                  MakeField(4, "Betrag", kxftBCD, 0)};
    const TKXDBIndexDescriptor none{};
    // A key field takes its physical size plus 1 byte, so a string of 10 characters gives 12
    // bytes, and 16 with the suffix of a non-unique index. The limit applies before that suffix:
    // on a page of 1024 bytes the key of 337 passes and ends up as 341. The pseudo fields give 5
    // bytes for the RecordID and 17 for the RecordHash, 22 together. The field context is a number
    // for fields that cannot be found or follow a gap, but a name for a BLOB. The primary index
    // has no name, so errors call it "Primary".
    const std::vector<Case> cases = {
        {"non-unique string key", 4096, basic, {MakeIndex("Name", {2})}, none, 0, "", "", 1, 16, 1},
        {"unique string key", 4096, basic, {MakeIndex("Name", {2}, true)}, none, 0, "", "", 1, 12, 1},
        {"BCD key is 8 bytes", 4096, basic, {MakeIndex("B", {4}, true)}, none, 0, "", "", 1, 9, 1},
        {"pseudo fields", 4096, basic, {MakeIndex("P", {kRecordIDFieldNo, kRecordHashFieldNo}, true)}, none, 0, "",
         "", 1, 22, 2},
        {"page 1024 allows 337", 1024, {str(1, 335)}, {MakeIndex("K", {1}, true)}, none, 0, "", "", 1, 337, 1},
        {"page 1024 refuses 338", 1024, {str(1, 336)}, {MakeIndex("K", {1}, true)}, none, KXDB_INVALIDKEY, "", "K",
         0, 0, 0},
        {"non-unique suffix added after the check", 1024, {str(1, 335)}, {MakeIndex("K", {1})}, none, 0, "", "", 1,
         341, 1},
        {"4106 bytes allowed", 16384, wide, {MakeIndex("W", {1, 2, 3, 4, 5, 6, 7, 8}, true)}, none, 0, "", "", 1,
         4106, 8},
        {"4107 bytes refused", 16384, tooWide, {MakeIndex("W", {1, 2, 3, 4, 5, 6, 7, 8}, true)}, none,
         KXDB_INVALIDKEY, "", "W", 0, 0, 0},
        {"primary too big names Primary", 1024, {str(1, 336)}, {}, MakeIndex("", {1}), KXDB_INVALIDKEY, "",
         "Primary", 0, 0, 0},
        {"secondary without fields", 4096, basic, {MakeIndex("Leer", {})}, none, KXDB_INVALIDKEY, "", "Leer", 0, 0,
         0},
        {"gap in the field list", 4096, basic, {MakeIndex("Gap", {1, 0, 2})}, none, KXDB_INVALIDIDXDESC, "2", "Gap",
         0, 0, 0},
        {"unknown field number", 4096, basic, {MakeIndex("X", {9})}, none, KXDB_INVALIDIDXDESC, "9", "X", 0, 0, 0},
        {"unknown field in primary", 4096, basic, {}, MakeIndex("", {9}), KXDB_INVALIDIDXDESC, "9", "Primary", 0, 0,
         0},
        {"BLOB key field", 4096, basic, {MakeIndex("Memo", {3})}, none, KXDB_SEARCHCOLREQD, "Notiz", "Memo", 0, 0, 0},
        {"name with digit first", 4096, basic, {MakeIndex("1x", {1})}, none, KXDB_INVALIDINDEXNAME, "", "1x", 0, 0,
         0},
        {"blank name", 4096, basic, {MakeIndex("  ", {1})}, none, KXDB_INVALIDINDEXNAME, "", "", 0, 0, 0},
        {"same name ignoring case", 4096, basic, {MakeIndex("Name", {2}), MakeIndex(" NAME ", {1})}, none,
         KXDB_INDEXEXISTS, "", "Name", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A copy is needed because the case is const and the checks modify the field list.
        std::vector<TKXDBFieldDescriptor> fields = c.fields;
        TKXDBIndexDescriptorSlots slots{};
        slots[0] = c.primary;
        for (std::size_t i = 0; i < c.secondary.size(); ++i) slots[i + 1] = c.secondary[i];
        TKXDBDefinitionChecks checks("Schule", "Schueler");
        const Outcome o = RunCheck([&] {
            // The fields go first, so that the index check sees them with their physical sizes
            // filled in, in the same state as a validated table definition.
            checks.ValidateFieldDescs(true, fields, false);
            checks.ValidateIndexDescs(c.pageSize, slots, static_cast<std::int32_t>(c.secondary.size()), fields);
        });
        EXPECT_EQ(o.Code, c.code) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(o.Field, c.field) << c.what;
            EXPECT_EQ(o.Index, c.index) << c.what;
            EXPECT_EQ(o.Table, "Schueler") << c.what;
            EXPECT_EQ(o.Database, "Schule") << c.what;
        } else {
            EXPECT_EQ(slots[c.checkedSlot].KeySize, c.keySize) << c.what;
            EXPECT_EQ(slots[c.checkedSlot].KeyFieldCount, c.fieldCount) << c.what;
        }
    }
}

// Trimming must come before the cut: the name is 61 letters between blanks, and cutting first
// would spend two of the 60 characters on the leading blanks and leave 58 letters.
TEST(DefinitionChecksIndexes, SecondaryNamesAreTrimmedAndCut) {
    TableFixture t;
    t.IndexCount = 1;
    t.Indexes[1] = MakeIndex("  " + std::string(61, 'n') + "  ", {2});
    ASSERT_EQ(t.Validate().Code, 0);
    EXPECT_EQ(t.Indexes[1].Name, std::string(60, 'n'));
}

// The text index has stricter rules than the others: only string and memo fields may be listed,
// and the RecordID, which a normal index accepts, is refused as an unknown field number.
TEST(DefinitionChecksIndexes, TextIndexSlot) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> fields;
        std::uint16_t code;
        std::string field;
        std::uint8_t count;
    };
    // Fixture fields: 1 ID integer, 2 Name string, 3 Notiz memo, 4 Bild graphic.
    const std::vector<Case> cases = {
        {"no text index", {}, 0, "", 0},
        {"string and memo", {2, 3}, 0, "", 2},
        {"integer field", {1}, KXDB_SEARCHCOLREQD, "ID", 0},
        {"graphic BLOB", {4}, KXDB_SEARCHCOLREQD, "Bild", 0},
        {"RecordID pseudo field", {kRecordIDFieldNo}, KXDB_INVALIDIDXDESC, "-1", 0},
        {"unknown field", {7}, KXDB_INVALIDIDXDESC, "7", 0},
        {"gap", {2, 0, 3}, KXDB_INVALIDIDXDESC, "3", 0},
    };
    for (const Case& c : cases) {
        TableFixture t;
        t.Fields.push_back(MakeField(4, "Bild", kxftBLOB, 0, kxstGraphic));
        // The given name is meant to be lost. Accepted or refused, the slot is known as "Sys
        // Text", which the error context shows too.
        t.Indexes[kTextIndexSlot] = MakeIndex("whatever", c.fields);
        const Outcome o = t.Validate();
        EXPECT_EQ(o.Code, c.code) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(o.Field, c.field) << c.what;
            EXPECT_EQ(o.Index, "Sys Text") << c.what;
        } else {
            // These attributes are fixed and do not depend on the listed fields. They are also set
            // when there is no text index at all; in that case a key field count of 0 is what
            // marks the slot as unused.
            const TKXDBIndexDescriptor& d = t.Indexes[kTextIndexSlot];
            EXPECT_EQ(d.Name, "Sys Text") << c.what;
            EXPECT_EQ(d.KeySize, 68) << c.what;
            EXPECT_EQ(d.Compression, icFull) << c.what;
            EXPECT_TRUE(d.NoKeyStatistics) << c.what;
            EXPECT_EQ(d.KeyFieldCount, c.count) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Page size of result tables
// ---------------------------------------------------------------------------

TEST(DefinitionChecksPageSize, LargestKeyDecides) {
    struct Case {
        std::uint16_t stringSize;
        bool unique;
        std::int32_t pageSize;
    };
    // A string of n characters gives a key of n + 2 bytes (+4 when not unique).
    const std::vector<Case> cases = {{254, true, 4096},  {255, true, 8192},  {510, true, 8192},
                                     {511, true, 16384}, {250, false, 4096}, {251, false, 8192}};
    // The page doubles as soon as the largest key outgrows it. A unique string of 254 characters
    // gives 256 bytes and stays at 4096, 255 gives 257 and needs 8192; 510 gives 512 and still
    // fits 8192, 511 needs 16384. For a non-unique index the 4-byte suffix counts, so 250
    // characters is the last size that stays at 4096.
    for (const Case& c : cases) {
        // Physical sizes are not set yet: the calculation derives them.
        std::vector<TKXDBFieldDescriptor> fields{MakeField(1, "ID", kxftInteger), MakeField(2, "S", kxftString, c.stringSize)};
        TKXDBIndexDescriptorSlots slots{};
        slots[1] = MakeIndex("K", {2}, c.unique);
        TKXDBDefinitionChecks checks("D", "T");
        EXPECT_EQ(checks.CalcIndexPageSize(fields, slots, 1), c.pageSize) << c.stringSize << " " << c.unique;
        // The calculation also fills an empty primary slot with the RecordID index, as the
        // validation does, so callers get the slots back changed.
        EXPECT_EQ(slots[0].KeyFields[0], kRecordIDFieldNo);
        EXPECT_EQ(slots[0].KeySize, 5);
    }
    // A large primary key counts as well.
    std::vector<TKXDBFieldDescriptor> fields{MakeField(1, "S", kxftString, 300)};
    TKXDBIndexDescriptorSlots slots{};
    slots[0] = MakeIndex("", {1}, true);
    TKXDBDefinitionChecks checks("D", "T");
    // The index count is 0 here, so the key of 300 + 2 bytes can be found only if slot 0 is
    // examined regardless of the count.
    EXPECT_EQ(checks.CalcIndexPageSize(fields, slots, 0), 8192);
}

// ---------------------------------------------------------------------------
// Restructure comparisons
// ---------------------------------------------------------------------------

TEST(DefinitionChecksRestructure, FieldDescChanged) {
    // The physical size must be derived first, because the comparison looks at it: 20 characters
    // give 21, and the case below changes that to 22.
    TKXDBFieldDescriptor base = MakeField(3, "Name", kxftString, 20);
    base.DerivePhysical();
    base.DefaultValue = "abc";
    struct Case {
        const char* what;
        std::function<void(TKXDBFieldDescriptor&)> change;
        bool changed;
    };
    // Separates changes that matter to the comparison from those that do not. Name and description
    // do not count, and defaults are compared without regard to case, so "ABC" equals "abc" while
    // "abd" is a change.
    const std::vector<Case> cases = {
        {"nothing", [](TKXDBFieldDescriptor&) {}, false},
        {"name and description", [](TKXDBFieldDescriptor& f) { f.Name = "Other"; f.Description = "x"; }, false},
        {"default differs only in case", [](TKXDBFieldDescriptor& f) { f.DefaultValue = "ABC"; }, false},
        {"field number", [](TKXDBFieldDescriptor& f) { f.FieldNo = 4; }, true},
        {"type", [](TKXDBFieldDescriptor& f) { f.FieldType = kxftBytes; }, true},
        {"physical size", [](TKXDBFieldDescriptor& f) { f.PhysicalSize = 22; }, true},
        {"scale", [](TKXDBFieldDescriptor& f) { f.Scale = 1; }, true},
        {"required", [](TKXDBFieldDescriptor& f) { f.Required = true; }, true},
        {"character case", [](TKXDBFieldDescriptor& f) { f.CharCase = KXDB_CASE_UPPER; }, true},
        {"compression", [](TKXDBFieldDescriptor& f) { f.CompressionLevel = 5; }, true},
        {"default", [](TKXDBFieldDescriptor& f) { f.DefaultValue = "abd"; }, true},
        {"minimum", [](TKXDBFieldDescriptor& f) { f.MinValue = "a"; }, true},
        {"maximum", [](TKXDBFieldDescriptor& f) { f.MaxValue = "z"; }, true},
    };
    for (const Case& c : cases) {
        TKXDBFieldDescriptor n = base;
        c.change(n);
        EXPECT_EQ(TKXDBDefinitionChecks::FieldDescChanged(base, n), c.changed) << c.what;
    }
    // Becoming auto-increment counts; leaving it or another subtype does not.
    TKXDBFieldDescriptor i0 = MakeField(1, "N", kxftInteger);
    TKXDBFieldDescriptor i29 = i0;
    i29.SubType = kxstAutoInc;
    EXPECT_TRUE(TKXDBDefinitionChecks::FieldDescChanged(i0, i29));
    EXPECT_FALSE(TKXDBDefinitionChecks::FieldDescChanged(i29, i0));
}

// An index and its fields before and after a restructure, identical at first. A case alters the
// new side, and Changed() then tells whether that difference counts for the index.
struct IndexChangeFixture {
    std::vector<TKXDBFieldDescriptor> tableFields{MakeField(1, "ID", kxftInteger), MakeField(2, "Name", kxftString, 10)};
    std::vector<TKXDBFieldDescriptor> newFields = tableFields;
    TKXDBIndexDescriptor tableIndex = MakeIndex("Name", {2, 1});
    TKXDBIndexDescriptor newIndex = tableIndex;
    IndexChangeFixture() {
        // IndexDescChanged is called without a validation before it, so the derived values have to
        // be set by hand. The key of {2, 1} is (11 + 1) + (4 + 1) = 17 bytes, plus 4 for the
        // suffix of a non-unique index, which gives 21.
        for (auto* fs : {&tableFields, &newFields})
            for (auto& f : *fs) f.DerivePhysical();
        tableIndex.KeyFieldCount = newIndex.KeyFieldCount = 2;
        tableIndex.KeySize = newIndex.KeySize = 21;
    }
    bool Changed() {
        TKXDBDefinitionChecks checks("D", "T");
        return checks.IndexDescChanged(tableIndex, newIndex, tableFields, newFields);
    }
};

TEST(DefinitionChecksRestructure, IndexDescChanged) {
    struct Case {
        const char* what;
        std::function<void(IndexChangeFixture&)> change;
        bool changed;
    };
    // An index counts as changed through its own attributes or through a field in its key. Making
    // field 2 required is enough although the descriptor stays the same, while an added field 3
    // that is not in the key has no effect, nor has a new name for a key field.
    const std::vector<Case> cases = {
        {"nothing", [](IndexChangeFixture&) {}, false},
        {"unrelated field changed", [](IndexChangeFixture& f) { f.newFields.push_back(MakeField(3, "X", kxftDate)); },
         false},
        {"key size", [](IndexChangeFixture& f) { f.newIndex.KeySize = 25; }, true},
        {"field count", [](IndexChangeFixture& f) { f.newIndex.KeyFieldCount = 1; }, true},
        {"case-insensitive", [](IndexChangeFixture& f) { f.newIndex.CaseInsensitive = true; }, true},
        {"unique", [](IndexChangeFixture& f) { f.newIndex.Unique = true; }, true},
        {"compression", [](IndexChangeFixture& f) { f.newIndex.Compression = icTrailingByte; }, true},
        {"key statistics", [](IndexChangeFixture& f) { f.newIndex.NoKeyStatistics = true; }, true},
        {"field order", [](IndexChangeFixture& f) { f.newIndex.KeyFields[0] = 1; f.newIndex.KeyFields[1] = 2; }, true},
        {"field direction", [](IndexChangeFixture& f) { f.newIndex.FieldDescending[1] = 1; }, true},
        {"key field made required", [](IndexChangeFixture& f) { f.newFields[1].Required = true; }, true},
        {"key field renamed", [](IndexChangeFixture& f) { f.newFields[1].Name = "Nachname"; }, false},
    };
    for (const Case& c : cases) {
        IndexChangeFixture f;
        c.change(f);
        EXPECT_EQ(f.Changed(), c.changed) << c.what;
    }
}

TEST(DefinitionChecksRestructure, IndexOnDroppedFieldIsOutOfRange) {
    IndexChangeFixture f;
    // The index descriptors still list fields 2 and 1. After this, field 2 stands at position 0 of
    // the new list; that the error names field 1 shows that key fields are looked up by number and
    // not by position. A missing field is an error here and not a "changed" result.
    f.newFields.erase(f.newFields.begin());  // field 1 dropped
    TKXDBDefinitionChecks checks("Schule", "Schueler");
    const Outcome o = RunCheck([&] { checks.IndexDescChanged(f.tableIndex, f.newIndex, f.tableFields, f.newFields); });
    EXPECT_EQ(o.Code, KXDB_OUTOFRANGE);
    EXPECT_EQ(o.Field, "1");
    EXPECT_EQ(o.Table, "Schueler");
}

// Fields get the numbers 1, 2, 3 by position, and key fields are translated from the old numbers:
// 5 becomes 1, 2 stays 2 and 9 becomes 3. Pseudo field numbers and the 0 that ends a key list must
// pass through untouched.
TEST(DefinitionChecksRestructure, RenumberTableFields) {
    // After a restructure the fields carry their old numbers 5, 2, 9.
    std::vector<TKXDBFieldDescriptor> fields{MakeField(5, "A", kxftInteger), MakeField(2, "B", kxftInteger),
                                             MakeField(9, "C", kxftString, 4)};
    TKXDBIndexDescriptorSlots slots{};
    slots[0] = MakeIndex("", {5}, true);
    slots[1] = MakeIndex("I1", {9, kRecordIDFieldNo, 2});
    slots[2] = MakeIndex("I2", {1});  // already position 1? no: 1 is no field's number and stays
    slots[3] = MakeIndex("I3", {2});  // field 2 stands at position 2: unchanged
    slots[4] = MakeIndex("beyond count", {5});
    slots[kTextIndexSlot] = MakeIndex("", {9});

    // The count of 3 covers slots 1 to 3. The primary slot and the text index slot are handled in
    // addition to it, whereas slot 4 lies outside and keeps its old number.
    const std::vector<int> changed = TKXDBDefinitionChecks::RenumberTableFields(fields, slots, 3);
    // Only slots whose key fields really got another number are returned, in ascending order. Slot
    // 3 is absent because field 2 was already at position 2.
    EXPECT_EQ(changed, (std::vector<int>{0, 1, kTextIndexSlot}));
    EXPECT_EQ(slots[0].KeyFields[0], 1);
    EXPECT_EQ(slots[1].KeyFields[0], 3);
    EXPECT_EQ(slots[1].KeyFields[1], kRecordIDFieldNo);
    EXPECT_EQ(slots[1].KeyFields[2], 2);
    EXPECT_EQ(slots[1].KeyFields[3], 0);
    EXPECT_EQ(slots[2].KeyFields[0], 1);
    EXPECT_EQ(slots[3].KeyFields[0], 2);
    EXPECT_EQ(slots[4].KeyFields[0], 5);  // not a used slot
    EXPECT_EQ(slots[kTextIndexSlot].KeyFields[0], 3);
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].FieldNo, static_cast<int>(i + 1));
}

// ---------------------------------------------------------------------------
// Result-set fields and origins
// ---------------------------------------------------------------------------

TEST(DefinitionChecksResultSets, SetFieldDefinitionsPlacesComputedFieldsBehindTheRecord) {
    TKXDBCursorFieldSet cursor;
    // An old field list is present so that the test can see it replaced and not extended.
    cursor.Fields = {MakeField(1, "Alt", kxftInteger)};
    cursor.RecordSize = 40;
    std::vector<TKXDBFieldDescriptor> descs{MakeField(1, "A", kxftInteger), MakeField(2, "Summe", kxftFloat),
                                            MakeField(3, "Text", kxftString, 9)};
    descs[0].Offset = 25;
    descs[1].Computed = true;
    descs[2].Computed = true;
    TKXDBDefinitionChecks checks("D", "T");
    // Computed fields are appended behind the record of 40 bytes. The float starts at 40 and takes
    // 8 + 1 bytes, so the string starts at 49 and takes 10 + 1, which brings the record size to
    // 60. The stored field A keeps its offset of 25.
    checks.SetFieldDefinitions(cursor, descs);
    ASSERT_EQ(cursor.Fields.size(), 3u);
    EXPECT_EQ(cursor.Fields[0].Name, "A");
    EXPECT_EQ(cursor.Fields[0].Offset, 25);
    EXPECT_EQ(cursor.Fields[1].Offset, 40);
    EXPECT_EQ(cursor.Fields[2].Offset, 40 + 9);
    EXPECT_EQ(cursor.RecordSize, 40u + 9 + 11);
    EXPECT_TRUE(cursor.HasComputedFields);
}

// The definitions have to be checked completely before the cursor is touched. Otherwise a refused
// list would leave a cursor with new fields and an old record size, or the reverse.
TEST(DefinitionChecksResultSets, RejectedDefinitionsLeaveTheCursorAlone) {
    TKXDBCursorFieldSet cursor;
    cursor.Fields = {MakeField(1, "Alt", kxftInteger)};
    cursor.RecordSize = 32;
    std::vector<TKXDBFieldDescriptor> descs{MakeField(1, "A", kxftInteger), MakeField(2, "a", kxftInteger)};
    TKXDBDefinitionChecks checks("D", "T");
    EXPECT_EQ(RunCheck([&] { checks.SetFieldDefinitions(cursor, descs); }).Code, KXDB_INVALIDFIELDNAME);
    ASSERT_EQ(cursor.Fields.size(), 1u);
    EXPECT_EQ(cursor.Fields[0].Name, "Alt");
    EXPECT_EQ(cursor.RecordSize, 32u);

    // Computed slots that would run past 16-bit offsets are refused too.
    cursor.RecordSize = 65000;
    // Each of these fields takes 514 bytes. The first would end at 65514 and still fit, the second
    // at 66028 and not, so the fault appears only after one field has already been placed. The
    // cursor must be unchanged even then.
    std::vector<TKXDBFieldDescriptor> big{MakeField(1, "Lang", kxftString, 512), MakeField(2, "Lang2", kxftString, 512)};
    big[0].Computed = big[1].Computed = true;
    EXPECT_EQ(RunCheck([&] { checks.SetFieldDefinitions(cursor, big); }).Code, KXDB_RECTOOBIG);
    EXPECT_EQ(cursor.RecordSize, 65000u);
    EXPECT_EQ(cursor.Fields[0].Name, "Alt");
}

TEST(DefinitionChecksResultSets, SetFieldOrigins) {
    TKXDBCursorFieldSet cursor;
    cursor.Fields = {MakeField(1, "Name", kxftString, 10), MakeField(2, std::string(60, 'f'), kxftInteger)};
    cursor.RecordSize = 48;
    cursor.HasComputedFields = true;
    TKXDBDefinitionChecks checks("D", "T");
    // Table name, dot and field name make 45 + 1 + 60 = 106 characters for the second field, and
    // the database path has 110. Both are cut to 100 without an error.
    checks.SetFieldOrigins(cursor, std::string(45, 't'), "C:\\Schule\\" + std::string(100, 'd'));
    EXPECT_EQ(cursor.Fields[0].OriginText, std::string(45, 't') + ".Name");
    EXPECT_EQ(cursor.Fields[0].OriginFieldNo, 1);
    EXPECT_EQ(cursor.Fields[1].OriginText.size(), 100u);
    EXPECT_EQ(cursor.Fields[1].OriginText, (std::string(45, 't') + "." + std::string(60, 'f')).substr(0, 100));
    EXPECT_EQ(cursor.Fields[1].OriginFieldNo, 2);
    EXPECT_EQ(cursor.Fields[1].OriginDatabase.size(), 100u);
    EXPECT_EQ(cursor.Fields[1].OriginDatabase.substr(0, 10), "C:\\Schule\\");
    // Setting the origins also clears this flag, which the test set beforehand, but leaves the
    // record size alone.
    EXPECT_FALSE(cursor.HasComputedFields);
    EXPECT_EQ(cursor.RecordSize, 48u);
}

// ---------------------------------------------------------------------------
// Preconditions
// ---------------------------------------------------------------------------

TEST(DefinitionChecksPreconditions, RaiseWithDatabaseAndTable) {
    TKXDBDefinitionChecks checks("Schule", "Lehrer");
    struct Case {
        const char* what;
        std::function<void()> call;
        std::uint16_t code;
    };
    // The lambdas hold a reference to checks, which must therefore outlive this table. The three
    // flags do not point the same way: CheckExclusive refuses false, while the other two refuse
    // true.
    const std::vector<Case> cases = {
        {"exclusive", [&] { checks.CheckExclusive(true); }, 0},
        {"not exclusive", [&] { checks.CheckExclusive(false); }, KXDB_NEEDEXCLACCESS},
        {"writable", [&] { checks.CheckNotReadOnly(false); }, 0},
        {"read-only", [&] { checks.CheckNotReadOnly(true); }, KXDB_OSEACCES},
        {"closed", [&] { checks.CheckNotOpen(false); }, 0},
        {"open", [&] { checks.CheckNotOpen(true); }, KXDB_TABLEOPEN},
    };
    for (const Case& c : cases) {
        const Outcome o = RunCheck(c.call);
        EXPECT_EQ(o.Code, c.code) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(o.Database, "Schule") << c.what;
            EXPECT_EQ(o.Table, "Lehrer") << c.what;
        }
    }
    // Only a query's result table (result table, counted) skips the commit.
    EXPECT_FALSE(TKXDBDefinitionChecks::MustCommitPendingTransaction(true, false));
    EXPECT_TRUE(TKXDBDefinitionChecks::MustCommitPendingTransaction(true, true));
    EXPECT_TRUE(TKXDBDefinitionChecks::MustCommitPendingTransaction(false, false));
}

}  // namespace
}  // namespace kxdb

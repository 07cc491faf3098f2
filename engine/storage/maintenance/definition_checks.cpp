/*
 * Checks and completes table, field and index definitions for creating or restructuring a table,
 * and lays out the fields of result sets. ValidateTableDefinition tests the plain limits first,
 * then the fields, then the indexes, because key sizes are summed from the physical sizes that the
 * field pass derives. The checks also write into the descriptors: they trim names, clear sizes and
 * scales that do not apply, assign offsets and fill in key sizes and field counts. A violation
 * goes to Raise, which adds the database and table names and reports the error. FieldDescChanged
 * and IndexDescChanged compare definitions completed this way, and RenumberTableFields replaces
 * field numbers with positions.
 */
#include "engine/storage/maintenance/definition_checks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/base/text_utils.h"
#include "engine/base/errors.h"
#include "engine/base/field_types.h"
#include "engine/base/locales.h"
#include "engine/storage/session/database_manager.h"

namespace kxdb {

namespace {

// The types whose declared Size is kept and range-checked; ValidateFieldDescs sets Size to 0 for
// the others.
bool IsStringLikeType(EngineFieldType type) {
    return type == kxftString || type == kxftBytes || type == kxftVarBytes;
}

// These two numbers may stand in an index key without a field descriptor behind them, so callers
// must test for them before looking a number up in the field list.
bool IsPseudoFieldNo(std::int16_t fieldNo) {
    return fieldNo == kRecordIDFieldNo || fieldNo == kRecordHashFieldNo;
}

// Two names equal without regard to case. Case folding keeps the length of a
// Windows-1252 text, so names of different lengths are never equal.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SameText(a, b);
}

// Returns the first match as a pointer into the vector, which holds only as long as the vector is
// not resized or replaced; nullptr when no field has the number.
const TKXDBFieldDescriptor* FindFieldByNumber(const std::vector<TKXDBFieldDescriptor>& fields,
                                              std::int16_t fieldNo) {
    for (const TKXDBFieldDescriptor& f : fields)
        if (f.FieldNo == fieldNo) return &f;
    return nullptr;
}

std::string CutText(const std::string& text, std::size_t length) {
    return text.size() > length ? text.substr(0, length) : text;
}

// The slot a computed field takes behind the cursor's record. Offsets are
// 16-bit, so a slot beyond them cannot be addressed.
bool AppendComputedSlot(TKXDBFieldDescriptor& field, std::uint32_t& recordSize) {
    // A slot is the physical size plus one byte: with recordSize 100 and a physical size of 4 the
    // field gets offset 100 and recordSize becomes 105. When the slot does not fit, neither the
    // field nor recordSize is changed.
    const std::uint32_t physical = FieldPhysicalSize(field.FieldType, field.SubType, field.Size);
    if (recordSize + physical + 1 > KXDB_MAX_RECORD_SIZE) return false;
    field.Offset = static_cast<std::uint16_t>(recordSize);
    recordSize += physical + 1;
    return true;
}

// A name trimmed and cut to the longest field name, as a view into it.
std::string_view DefinitionNameView(const std::string& name) {
    // The view points into name and must not outlive it or a change to it. "  Id " gives b = 2 and
    // e = 4, so "Id"; a name of blanks only ends with b equal to e and gives an empty view.
    std::size_t b = 0;
    std::size_t e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ') --e;
    return std::string_view(name).substr(b, std::min<std::size_t>(e - b, KXDB_MAX_FIELD_NAME_LENGTH));
}

// Bits, not values: one byte per field can carry both marks at once.
constexpr std::uint8_t kSharedName = 1;
constexpr std::uint8_t kSharedNumber = 2;

// Room for count items: in place for the few fields of most tables (and of
// every statement's result), else on the heap.
template <class T>
class TFieldItems {
public:
    // Both branches leave the items zeroed: resize value-initialises the heap items, while the
    // local array is not initialised by itself and must be filled. SharedNamesAndNumbers relies on
    // this, since it only adds bits to the marks.
    explicit TFieldItems(std::size_t count) : count_(count) {
        if (count > kInPlace) {
            heap_.resize(count);
            data_ = heap_.data();
        } else {
            std::fill_n(local_.begin(), count, T{});
        }
    }
    // data_ may point into the object's own local_ array, so a member-wise copy would go on using
    // the items of its source.
    TFieldItems(const TFieldItems&) = delete;
    TFieldItems& operator=(const TFieldItems&) = delete;

    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }

private:
    static constexpr std::size_t kInPlace = 16;
    std::size_t count_;
    std::array<T, kInPlace> local_;
    std::vector<T> heap_;
    // Points to local_ until the constructor finds that count exceeds kInPlace and switches it to
    // heap_. heap_ is not resized after that, so the pointer stays valid.
    T* data_ = local_.data();
};

// For each field whether another field may have the same name (same
// length and lower-case bytes) or has the same number.
void SharedNamesAndNumbers(const TFieldItems<std::string_view>& names,
                           const std::vector<TKXDBFieldDescriptor>& fields, TFieldItems<std::uint8_t>& shared) {
    const std::size_t count = fields.size();
    // A single field has nobody to share with; the marks stay zero.
    if (count < 2) return;
    struct Key {
        std::uint64_t value = 0;
        std::uint32_t field = 0;
        // The field number breaks ties, which makes the sorted order definite; which fields get
        // marked depends on value alone.
        bool operator<(const Key& o) const { return value < o.value || (value == o.value && field < o.field); }
    };
    TFieldItems<Key> keys(count);
    // Sorting brings equal values side by side, so comparing neighbours is enough to mark a whole
    // run: for 7, 7, 7 the step k = 1 marks the first two and k = 2 the last two. This replaces
    // comparing each field with all the others.
    auto mark = [&](std::uint8_t flag) {
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 1; k < count; ++k)
            if (keys[k].value == keys[k - 1].value) {
                shared[keys[k].field] |= flag;
                shared[keys[k - 1].field] |= flag;
            }
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Hashes the lower-case bytes, so names that differ only in case get the same value.
        // Different names may collide as well, which merely costs the caller a full comparison.
        // LowerCaseChar has to fold letters as SameText does, or two equal names could go
        // unmarked.
        std::uint64_t h = 14695981039346656037ull;
        for (const char c : names[i]) h = (h ^ static_cast<std::uint8_t>(LowerCaseChar(c))) * 1099511628211ull;
        // The length is mixed into the top byte. It is the same for equal names, so it can never
        // separate true twins.
        keys[i] = {h ^ (static_cast<std::uint64_t>(names[i].size()) << 56), static_cast<std::uint32_t>(i)};
    }
    mark(kSharedName);
    // The key array is used again, and each entry is overwritten, because the sort for the names
    // has left them out of field order. The cast keeps negative numbers distinct: -1 becomes
    // 65535.
    for (std::size_t i = 0; i < count; ++i)
        keys[i] = {static_cast<std::uint16_t>(fields[i].FieldNo), static_cast<std::uint32_t>(i)};
    mark(kSharedNumber);
}

}  // namespace

// The trim comes before the cut, so leading blanks do not use up the permitted length.
std::string NormalizeDefinitionName(const std::string& name) {
    return CutText(TrimText(name), KXDB_MAX_FIELD_NAME_LENGTH);
}

TKXDBDefinitionChecks::TKXDBDefinitionChecks(std::string databaseName, std::string tableName,
                                             TKXDBEngineManager& manager)
    : databaseName_(std::move(databaseName)), tableName_(std::move(tableName)), manager_(manager) {}

// Sets neither databaseName_ nor tableName_; Raise calls TakeNames before it reads them.
TKXDBDefinitionChecks::TKXDBDefinitionChecks(TNames names, TKXDBEngineManager& manager)
    : names_(std::move(names)), manager_(manager) {}

// Callers go on after a Raise as if the tested condition held, for example by dereferencing a
// field pointer just tested for nullptr. They depend on RaiseError not returning.
void TKXDBDefinitionChecks::Raise(std::uint16_t code, const std::string& field, const std::string& index) const {
    TakeNames();
    TKXDBErrorItems items;
    items.Database = databaseName_;
    items.Table = tableName_;
    items.Field = field;
    items.Index = index;
    RaiseError(code, items);
}

// ---------------------------------------------------------------------------
// Table definition
// ---------------------------------------------------------------------------

void TKXDBDefinitionChecks::ValidateTableDefinition(TKXDBLocaleID localeID, bool encrypted,
                                                    const std::string& password, std::int32_t indexPageSize,
                                                    std::int32_t blobBlockSize, std::int32_t /*lastAutoInc*/,
                                                    std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                                    std::int32_t indexCount,
                                                    TKXDBIndexDescriptorSlots& indexDescs) {
    // The limits apply to the trimmed password, so one made of blanks only counts as empty. The
    // trimmed copy serves this test alone and is not handed back.
    if (encrypted) {
        const std::string trimmed = TrimText(password);
        if (trimmed.empty() || trimmed.size() > kMaxTablePasswordLength) Raise(KXDB_INVALIDPASSWORD);
    }
    // The ANSI locale is accepted without asking the manager; any other must be known to it.
    if (localeID != KXDB_ANSI_LOCALE && !manager_.IsValidLocaleID(localeID)) Raise(KXDB_CANNOTLOADLDDRV);
    if (fieldDescs.empty() || fieldDescs.size() > KXDB_MAX_FIELD_COUNT) Raise(KXDB_FLDLIMIT);
    if (indexPageSize < kMinIndexPageSize || indexPageSize > kMaxIndexPageSize) Raise(KXDB_INDEXLIMIT);
    if (indexCount < 0 || indexCount > kMaxSecondaryIndexes) Raise(KXDB_INDEXLIMIT);
    if (blobBlockSize < kMinBlobBlockSize || blobBlockSize > kMaxBlobBlockSize) Raise(KXDB_BLOBLIMIT);
    // The fields must come first: this pass derives the PhysicalSize from which ValidateIndexDescs
    // sums the keys. The arguments ask for offsets to be assigned and refuse computed fields,
    // which have no place in a stored record.
    ValidateFieldDescs(true, fieldDescs, false);
    ValidateIndexDescs(indexPageSize, indexDescs, indexCount, fieldDescs);
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

void TKXDBDefinitionChecks::ValidateFieldDescs(bool assignOffsets, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                               bool allowComputed) {
    static const std::string recordIdName(KXDB_RECORDID_FIELDNAME);
    static const std::string recordHashName(KXDB_RECORDHASH_FIELDNAME);
    // Trimmed names of all fields (views into the names as given, each one
    // taken over as its field's name in turn): a duplicate is found at the
    // first of the two fields, whichever way round they stand.
    const std::size_t count = fieldDescs.size();
    TFieldItems<std::string_view> names(count);
    // All views are taken before the loop below rewrites the first name, so that field 0 is
    // already compared with the trimmed form of the last field.
    for (std::size_t i = 0; i < count; ++i) names[i] = DefinitionNameView(fieldDescs[i].Name);
    // Only a field whose name or number another one may share is compared
    // with all the others: names equal without regard to case have equal
    // lengths and lower-case bytes, so a name with a fingerprint of its own
    // has no twin.
    TFieldItems<std::uint8_t> suspects(count);
    SharedNamesAndNumbers(names, fieldDescs, suspects);

    // The first field starts right behind the record header, and each stored field takes its
    // physical size plus one byte. With a header of H bytes, fields of 4 and 8 bytes get offsets H
    // and H + 5, and running ends at H + 14.
    std::uint32_t running = KXDB_RECORD_HEADER_SIZE;
    for (std::size_t i = 0; i < count; ++i) {
        TKXDBFieldDescriptor& d = fieldDescs[i];
        // The view is a part of d.Name, so equal lengths mean equal text and nothing to rewrite.
        // Otherwise the text is copied out before d.Name is replaced, and the view is then pointed
        // at the new string; left as it was, it would refer to the old characters when later
        // fields are compared with it.
        if (names[i].size() != d.Name.size()) {
            d.Name = std::string(names[i]);
            names[i] = d.Name;
        }
        // The test for an empty name has to stand before d.Name[0] is looked at. The names of the
        // two pseudo fields are reserved in any case of letters.
        if (d.Name.empty() || SameName(d.Name, recordIdName) || SameName(d.Name, recordHashName) ||
            !IsIdentStartChar(d.Name[0]))
            Raise(KXDB_INVALIDFIELDNAME, d.Name);
        // The mark only says that the hashes agree, so the names themselves decide here.
        if (suspects[i] & kSharedName) {
            for (std::size_t j = 0; j < count; ++j)
                if (j != i && names[j].size() == d.Name.size() && SameName(std::string(names[j]), d.Name))
                    Raise(KXDB_INVALIDFIELDNAME, d.Name);
        }
        // Several fields may carry the same pseudo number; for other numbers a duplicate would
        // make lookups by number ambiguous.
        if ((suspects[i] & kSharedNumber) && !IsPseudoFieldNo(d.FieldNo)) {
            for (std::size_t j = 0; j < count; ++j)
                if (j != i && fieldDescs[j].FieldNo == d.FieldNo) Raise(KXDB_INVALIDFLDTYPE, d.Name);
        }
        // Codes without a value form (0 and the unused codes) have no size
        // or storage rule at all.
        if (!IsValidEngineFieldType(d.FieldType)) Raise(KXDB_INVALIDFLDTYPE, d.Name);

        // A size given for a type that takes none is dropped, not refused: an integer field
        // declared with Size 20 passes with Size 0.
        if (IsStringLikeType(d.FieldType)) {
            const std::uint16_t maxSize = d.SubType == kxstWideChar ? kMaxWideStringFieldSize : kMaxStringFieldSize;
            if (d.Size < 1 || d.Size > maxSize) Raise(KXDB_INVALIDFLDTYPE, d.Name);
        } else {
            d.Size = 0;
        }

        if (!IsValidConstraintText(d.MinValue, d.FieldType) || !IsValidConstraintText(d.MaxValue, d.FieldType) ||
            !IsValidConstraintText(d.DefaultValue, d.FieldType))
            Raise(KXDB_INVALIDVCHKSTRUCT, d.Name);

        // Level 0 is accepted for every type; any other level needs a BLOB field and must not
        // exceed the maximum.
        if (d.CompressionLevel != 0 && (d.FieldType != kxftBLOB || d.CompressionLevel > kMaxFieldCompressionLevel))
            Raise(KXDB_INVALIDFLDTYPE, d.Name);
        if (d.Computed && !allowComputed) Raise(KXDB_INVALIDFLDTYPE, d.Name);

        // Clearing Scale keeps a stray value on another type from looking like a change to
        // FieldDescChanged. Size and Scale must both be settled before the physical values are
        // derived.
        if (d.FieldType != kxftBCD) d.Scale = 0;
        d.DerivePhysical();

        // Computed fields take no space in this sum; AppendComputedSlot places them behind the
        // record later.
        if (!d.Computed) {
            if (assignOffsets) {
                // Offsets are 16-bit; a record that large is refused anyway.
                if (running + d.PhysicalSize + 1u > KXDB_MAX_RECORD_SIZE) Raise(KXDB_RECTOOBIG);
                d.Offset = static_cast<std::uint16_t>(running);
            }
            running += d.PhysicalSize + 1u;
        }
    }
}

// ---------------------------------------------------------------------------
// Indexes
// ---------------------------------------------------------------------------

std::uint32_t TKXDBDefinitionChecks::SumKeyFields(const TKXDBIndexDescriptor& desc, const std::string& errorName,
                                                  const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                                  std::uint8_t& fieldCount) const {
    // Adds up the key length and counts the fields up to the first 0. An ordinary field adds its
    // key size plus one byte, a pseudo field its fixed size alone: two ordinary fields with key
    // sizes 4 and 20 give 5 + 21 = 26 and a count of 2. PhysicalSize must have been derived
    // before.
    std::uint32_t keySize = 0;
    fieldCount = 0;
    for (int pos = 0; pos < kMaxIndexKeyFields; ++pos) {
        const std::int16_t fieldNo = desc.KeyFields[pos];
        if (fieldNo == 0) {
            // A 0 ends the key, and a number right behind it is refused as a gap: 1, 0, 3 raises
            // an error that names field 3. The bound on pos keeps the look ahead inside the array.
            if (pos + 1 < kMaxIndexKeyFields && desc.KeyFields[pos + 1] != 0)
                Raise(KXDB_INVALIDIDXDESC, std::to_string(desc.KeyFields[pos + 1]), errorName);
            break;
        }
        // Pseudo fields are handled before the lookup, which would find no descriptor for them and
        // raise.
        if (fieldNo == kRecordIDFieldNo) {
            keySize += kRecordIDKeyBytes;
        } else if (fieldNo == kRecordHashFieldNo) {
            keySize += kRecordHashKeyBytes;
        } else {
            const TKXDBFieldDescriptor* field = FindFieldByNumber(fieldDescs, fieldNo);
            if (field == nullptr) Raise(KXDB_INVALIDIDXDESC, std::to_string(fieldNo), errorName);
            if (field->FieldType == kxftBLOB) Raise(KXDB_SEARCHCOLREQD, field->Name, errorName);
            keySize += GetFieldKeySize(field->FieldType, field->PhysicalSize) + 1u;
        }
        ++fieldCount;
    }
    // A key without fields returns 0. ValidateIndexDescs refuses that, while CalcIndexPageSize
    // simply lets it count as 0.
    return keySize;
}

// Name, key size, compression and key statistics of the text index are fixed, so whatever the
// caller put there is overwritten. What remains to be checked is the list of fields.
void TKXDBDefinitionChecks::CheckTextIndex(TKXDBIndexDescriptor& desc,
                                           const std::vector<TKXDBFieldDescriptor>& fieldDescs) const {
    desc.Name = kTextIndexName;
    desc.KeySize = kTextIndexKeySize;
    desc.Compression = icFull;
    desc.NoKeyStatistics = true;
    std::uint8_t count = 0;
    for (int pos = 0; pos < kMaxIndexKeyFields; ++pos) {
        const std::int16_t fieldNo = desc.KeyFields[pos];
        if (fieldNo == 0) {
            if (pos + 1 < kMaxIndexKeyFields && desc.KeyFields[pos + 1] != 0)
                Raise(KXDB_INVALIDIDXDESC, std::to_string(desc.KeyFields[pos + 1]), desc.Name);
            break;
        }
        // Unlike an ordinary key, the text index takes no pseudo fields; they are turned into
        // nullptr and refused like unknown numbers.
        const TKXDBFieldDescriptor* field = IsPseudoFieldNo(fieldNo) ? nullptr : FindFieldByNumber(fieldDescs, fieldNo);
        if (field == nullptr) Raise(KXDB_INVALIDIDXDESC, std::to_string(fieldNo), desc.Name);
        // Strings and memo BLOBs qualify. This is the one index that accepts a BLOB field, which
        // SumKeyFields refuses.
        const bool textual = field->FieldType == kxftString ||
                             (field->FieldType == kxftBLOB && field->SubType == kxstMemo);
        if (!textual) Raise(KXDB_SEARCHCOLREQD, field->Name, desc.Name);
        ++count;
    }
    // A count of 0 is accepted here: a table need not index any text.
    desc.KeyFieldCount = count;
}

void TKXDBDefinitionChecks::ValidateIndexDescs(std::int32_t indexPageSize, TKXDBIndexDescriptorSlots& indexDescs,
                                               std::int32_t indexCount,
                                               const std::vector<TKXDBFieldDescriptor>& fieldDescs) {
    // Tested again because the count sizes the name list and bounds the slot loops below, also
    // when this method is called on its own.
    if (indexCount < 0 || indexCount > kMaxSecondaryIndexes) Raise(KXDB_INDEXLIMIT);
    // Three keys of the greatest permitted length must fit into a page beside its overhead, so a
    // small page can allow less than kMaxIndexKeyLength does.
    const std::int64_t maxByPage = (static_cast<std::int64_t>(indexPageSize) - kIndexPageOverhead) / 3;

    // The secondary indexes' names (a table with none needs no list).
    std::vector<std::string> names;
    // One entry more than there are indexes, so that a slot number is used directly as the
    // position; entry 0 stays unused because the primary index has no name.
    if (indexCount > 0) names.resize(static_cast<std::size_t>(indexCount) + 1);
    // All names are normalised before the main loop, so a duplicate is found at the first of the
    // two slots although the second descriptor still holds its name as given.
    for (int slot = 1; slot <= indexCount; ++slot) names[slot] = NormalizeDefinitionName(indexDescs[slot].Name);

    for (int slot = 0; slot <= indexCount; ++slot) {
        TKXDBIndexDescriptor& d = indexDescs[slot];
        std::string errorName;
        // The primary index is nameless and unique whatever the caller says, and gets the default
        // key when it has none. errorName gives messages something to call it.
        if (slot == kPrimaryIndexSlot) {
            d.Name.clear();
            d.Unique = true;
            if (d.KeyFields[0] == 0) d = DefaultPrimaryIndexDescriptor();
            errorName = kPrimaryIndexErrorName;
        } else {
            d.Name = names[slot];
            errorName = d.Name;
            if (d.Name.empty() || !IsIdentStartChar(d.Name[0])) Raise(KXDB_INVALIDINDEXNAME, {}, d.Name);
            for (int other = 1; other <= indexCount; ++other)
                if (other != slot && SameName(names[other], d.Name)) Raise(KXDB_INDEXEXISTS, {}, d.Name);
        }
        std::uint8_t count = 0;
        std::uint32_t keySize = SumKeyFields(d, errorName, fieldDescs, count);
        // The limits apply to the key before the suffix of a non-unique index is added, so the
        // stored KeySize may be larger than the length tested here.
        if (keySize == 0 || keySize > kMaxIndexKeyLength || static_cast<std::int64_t>(keySize) > maxByPage)
            Raise(KXDB_INVALIDKEY, {}, errorName);
        if (!d.Unique) keySize += kNonUniqueKeySuffix;
        d.KeyFieldCount = count;
        d.KeySize = static_cast<std::uint16_t>(keySize);
    }
    // The text index has a slot of its own that indexCount does not cover, so it is checked even
    // when there are no secondary indexes.
    CheckTextIndex(indexDescs[kTextIndexSlot], fieldDescs);
}

std::int32_t TKXDBDefinitionChecks::CalcIndexPageSize(const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                                      TKXDBIndexDescriptorSlots& indexDescs,
                                                      std::int32_t indexCount) {
    if (indexCount < 0 || indexCount > kMaxSecondaryIndexes) Raise(KXDB_INDEXLIMIT);
    // The sizes are derived on a copy, so the caller's fields stay as they are. The primary index
    // slot, in contrast, is filled in for the caller when it has no key yet.
    std::vector<TKXDBFieldDescriptor> fields = fieldDescs;
    for (TKXDBFieldDescriptor& f : fields) f.DerivePhysical();
    if (indexDescs[kPrimaryIndexSlot].KeyFields[0] == 0)
        indexDescs[kPrimaryIndexSlot] = DefaultPrimaryIndexDescriptor();

    std::uint32_t largest = 0;
    for (int slot = 0; slot <= indexCount; ++slot) {
        const TKXDBIndexDescriptor& d = indexDescs[slot];
        const std::string errorName = slot == kPrimaryIndexSlot ? std::string(kPrimaryIndexErrorName) : d.Name;
        std::uint8_t count = 0;
        std::uint32_t keySize = SumKeyFields(d, errorName, fields, count);
        // The primary index is always unique once the table is created.
        if (slot != kPrimaryIndexSlot && !d.Unique) keySize += kNonUniqueKeySuffix;
        // The widest key of all the indexes decides, because they share one page size.
        largest = std::max(largest, keySize);
    }
    // The bounds are inclusive: a largest key of 256 bytes gives 4096, 257 gives 8192 and 513
    // gives 16384. A key that is too long for any page is not refused here but by
    // ValidateIndexDescs.
    if (largest <= 256) return 4096;
    if (largest <= 512) return 8192;
    return 16384;
}

// ---------------------------------------------------------------------------
// Restructure
// ---------------------------------------------------------------------------

bool TKXDBDefinitionChecks::FieldDescChanged(const TKXDBFieldDescriptor& oldDesc, const TKXDBFieldDescriptor& newDesc) {
    // Both descriptors need their physical sizes derived beforehand. Name and Offset are not
    // compared, so renaming a field is no change in this sense.
    if (oldDesc.FieldNo != newDesc.FieldNo || oldDesc.FieldType != newDesc.FieldType ||
        oldDesc.PhysicalSize != newDesc.PhysicalSize || oldDesc.Scale != newDesc.Scale ||
        oldDesc.Required != newDesc.Required || oldDesc.CharCase != newDesc.CharCase ||
        oldDesc.CompressionLevel != newDesc.CompressionLevel || !SameName(oldDesc.DefaultValue, newDesc.DefaultValue) ||
        !SameName(oldDesc.MinValue, newDesc.MinValue) || !SameName(oldDesc.MaxValue, newDesc.MaxValue))
        return true;
    // A field that becomes auto-increment needs its values assigned.
    return newDesc.SubType == kxstAutoInc && oldDesc.SubType == kxstNone;
}

bool TKXDBDefinitionChecks::IndexDescChanged(const TKXDBIndexDescriptor& tableIndexDesc,
                                             const TKXDBIndexDescriptor& newIndexDesc,
                                             const std::vector<TKXDBFieldDescriptor>& tableFields,
                                             const std::vector<TKXDBFieldDescriptor>& newFields) {
    const TKXDBIndexDescriptor& t = tableIndexDesc;
    const TKXDBIndexDescriptor& n = newIndexDesc;
    // KeySize and KeyFieldCount are compared as stored, so the new descriptor must have been
    // through ValidateIndexDescs first; with values not yet filled in, an unchanged index would
    // look changed. The index name is not compared.
    if (t.KeySize != n.KeySize || t.KeyFieldCount != n.KeyFieldCount || t.CaseInsensitive != n.CaseInsensitive ||
        t.Unique != n.Unique || t.Compression != n.Compression || t.NoKeyStatistics != n.NoKeyStatistics)
        return true;
    for (int pos = 0; pos < kMaxIndexKeyFields && n.KeyFields[pos] != 0; ++pos) {
        const std::int16_t newNo = n.KeyFields[pos];
        const TKXDBFieldDescriptor* newField = nullptr;
        if (!IsPseudoFieldNo(newNo)) {
            newField = FindFieldByNumber(newFields, newNo);
            // A key field missing from the new definition is an error, not a change. It is noticed
            // only if nothing before it has already returned true.
            if (newField == nullptr) Raise(KXDB_OUTOFRANGE, std::to_string(newNo));
        }
        if (t.KeyFields[pos] != newNo || t.FieldDescending[pos] != n.FieldDescending[pos]) return true;
        if (newField != nullptr) {
            // At this point both keys hold the same number, but each is looked up in its own field
            // list: the number can stay while the field behind it changes, and then the stored
            // keys no longer fit.
            const TKXDBFieldDescriptor* tableField = FindFieldByNumber(tableFields, t.KeyFields[pos]);
            // A key field the table does not know cannot be kept as it is.
            if (tableField == nullptr || FieldDescChanged(*tableField, *newField)) return true;
        }
    }
    return false;
}

// Replaces each key field number by the field's position, counted from 1. With fields numbered 3,
// 7, 5 the key 7, 5 becomes 2, 3. Each key entry is looked up once by its old number, so a new
// value is never mapped a second time; a number that no field has is left alone. Returns whether
// anything was replaced.
bool TKXDBDefinitionChecks::MapIndexFieldNumbers(TKXDBIndexDescriptor& indexDesc,
                                                 const std::vector<TKXDBFieldDescriptor>& fieldDescs) {
    bool changed = false;
    for (int pos = 0; pos < kMaxIndexKeyFields && indexDesc.KeyFields[pos] != 0; ++pos) {
        const std::int16_t fieldNo = indexDesc.KeyFields[pos];
        if (IsPseudoFieldNo(fieldNo)) continue;
        for (std::size_t i = 0; i < fieldDescs.size(); ++i) {
            if (fieldDescs[i].FieldNo != fieldNo) continue;
            const auto position = static_cast<std::int16_t>(i + 1);
            // A field that already stands at its own number does not count as changed, which keeps
            // its index out of the list that RenumberTableFields returns.
            if (position != fieldNo) {
                indexDesc.KeyFields[pos] = position;
                changed = true;
            }
            break;
        }
    }
    return changed;
}

std::vector<int> TKXDBDefinitionChecks::RenumberTableFields(std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                                            TKXDBIndexDescriptorSlots& indexDescs,
                                                            std::int32_t indexCount) {
    std::vector<int> changedSlots;
    // A count out of range is limited to the existing slots here, not reported as an error.
    const int lastSecondary = std::clamp(indexCount, 0, kMaxSecondaryIndexes);
    for (int slot = 0; slot <= lastSecondary; ++slot)
        if (MapIndexFieldNumbers(indexDescs[slot], fieldDescs)) changedSlots.push_back(slot);
    // The text index lies outside the counted slots and is mapped separately.
    if (MapIndexFieldNumbers(indexDescs[kTextIndexSlot], fieldDescs)) changedSlots.push_back(kTextIndexSlot);
    // This must come last: the mapping above finds fields by their old numbers, which are lost
    // once this loop has run.
    for (std::size_t i = 0; i < fieldDescs.size(); ++i) fieldDescs[i].FieldNo = static_cast<std::int16_t>(i + 1);
    return changedSlots;
}

// ---------------------------------------------------------------------------
// Result-set fields
// ---------------------------------------------------------------------------

void TKXDBDefinitionChecks::SetFieldDefinitions(TKXDBCursorFieldSet& cursorFields,
                                                const std::vector<TKXDBFieldDescriptor>& descs) {
    // Everything is done on a copy and taken over at the end, so an error raised on the way leaves
    // cursorFields as it was.
    std::vector<TKXDBFieldDescriptor> fields = descs;
    // The offsets of stored fields are kept as given, and computed fields are allowed.
    ValidateFieldDescs(false, fields, true);
    // Computed fields are lined up behind the existing record: with RecordSize 100, two of them
    // with physical sizes 4 and 8 get offsets 100 and 105, and the record grows to 114.
    std::uint32_t recordSize = cursorFields.RecordSize;
    bool hasComputed = false;
    for (TKXDBFieldDescriptor& f : fields) {
        if (!f.Computed) continue;
        if (!AppendComputedSlot(f, recordSize)) Raise(KXDB_RECTOOBIG);
        hasComputed = true;
    }
    cursorFields.Fields = std::move(fields);
    cursorFields.RecordSize = recordSize;
    cursorFields.HasComputedFields = hasComputed;
}

void TKXDBDefinitionChecks::SetFieldOrigins(TKXDBCursorFieldSet& cursorFields, const std::string& originTableName,
                                            const std::string& databaseDirectory) {
    // Works directly on cursorFields and appends the computed slots to its RecordSize, which must
    // therefore not include them yet. If a slot does not fit, the fields handled before it have
    // already been changed.
    cursorFields.HasComputedFields = false;
    const std::string database = CutText(databaseDirectory, KXDB_MAX_CONSTRAINT_TEXT_LENGTH);
    for (TKXDBFieldDescriptor& f : cursorFields.Fields) {
        if (f.Computed) {
            if (!AppendComputedSlot(f, cursorFields.RecordSize)) Raise(KXDB_RECTOOBIG);
            cursorFields.HasComputedFields = true;
        }
        // Gives "Customer.Name" for the field Name of a table Customer, cut to the longest
        // constraint text.
        f.OriginText = CutText(originTableName + "." + f.Name, KXDB_MAX_CONSTRAINT_TEXT_LENGTH);
        f.OriginFieldNo = f.FieldNo;
        f.OriginDatabase = database;
    }
}

// ---------------------------------------------------------------------------
// Preconditions
// ---------------------------------------------------------------------------

void TKXDBDefinitionChecks::CheckExclusive(bool exclusive) const {
    if (!exclusive) Raise(KXDB_NEEDEXCLACCESS);
}

void TKXDBDefinitionChecks::CheckNotReadOnly(bool readOnly) const {
    if (readOnly) Raise(KXDB_OSEACCES);
}

void TKXDBDefinitionChecks::CheckNotOpen(bool active) const {
    if (active) Raise(KXDB_TABLEOPEN);
}

// Of the four combinations one gives false: a result table that is not uncounted leaves the open
// transaction alone.
bool TKXDBDefinitionChecks::MustCommitPendingTransaction(bool resultTable, bool uncounted) {
    return !(resultTable && !uncounted);
}

void TKXDBDefinitionChecks::CommitPendingTransaction(TKXDBDatabaseManager& database, bool resultTable,
                                                     bool uncounted) {
    // Whether a transaction is open at all is left to the database manager.
    if (MustCommitPendingTransaction(resultTable, uncounted)) database.CommitIfInTransaction();
}

}  // namespace kxdb

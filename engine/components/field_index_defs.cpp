/*
 * Translates between the engine's type and subtype pairs and the dataset layer's field types, and
 * keeps the editable field and index definitions that use those types. EngineTypeOf leads to the
 * engine, FieldTypeOf leads back, and DescribeField uses the latter to turn one stored descriptor
 * into plain values. Setters store a value and call Changed(); the Assign, AssignTo and Add
 * methods do their steps inside an update bracket on the collection concerned. Order matters
 * twice: a field's type goes before its size, because setting the type overwrites the size, and an
 * index's fields go before its options, because SetFields clears ixExpression and SetOptions may
 * copy the fields.
 */
#include "engine/components/field_index_defs.h"

#include "platform/dataset/db_common.h"

namespace kxdb {

using kxplatform::EDatabaseError;
using kxplatform::FormatMessage;
using kxplatform::SameText;
namespace msg = kxplatform::msg;

// ---------------------------------------------------------------------------
// Type mapping
// ---------------------------------------------------------------------------

TKXDBEngineTypeCode EngineTypeOf(TFieldType type) {
    // Several field types share one pair, so the mapping cannot be fully reversed: ftWideString is
    // stored like ftString and reads back as ftString.
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftWideString: return {kxftString, kxstNone};
        case TFieldType::ftFixedChar: return {kxftString, kxstFixedChar};
        case TFieldType::ftGuid: return {kxftString, kxstGUID};
        case TFieldType::ftDate: return {kxftDate, kxstNone};
        case TFieldType::ftBlob:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob: return {kxftBLOB, kxstNone};
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo: return {kxftBLOB, kxstMemo};
        case TFieldType::ftGraphic: return {kxftBLOB, kxstGraphic};
        case TFieldType::ftBoolean: return {kxftBoolean, kxstNone};
        case TFieldType::ftSmallint: return {kxftSmallInt, kxstNone};
        case TFieldType::ftInteger: return {kxftInteger, kxstNone};
        case TFieldType::ftAutoInc: return {kxftInteger, kxstAutoInc};
        case TFieldType::ftFloat: return {kxftFloat, kxstNone};
        case TFieldType::ftCurrency: return {kxftFloat, kxstCurrency};
        case TFieldType::ftBCD: return {kxftBCD, kxstNone};
        case TFieldType::ftBytes: return {kxftBytes, kxstNone};
        case TFieldType::ftTime: return {kxftTime, kxstNone};
        case TFieldType::ftDateTime: return {kxftTimestamp, kxstNone};
        case TFieldType::ftWord: return {kxftWord, kxstNone};
        case TFieldType::ftVarBytes: return {kxftVarBytes, kxstNone};
        // FieldTypeOf has no case for 17, so a cursor field reads back as ftUnknown, whereas 20 to
        // 23 below return to the type they came from.
        case TFieldType::ftCursor: return {17, kxstNone};
        case TFieldType::ftLargeint: return {kxftLargeInt, kxstNone};
        case TFieldType::ftADT: return {20, kxstNone};
        case TFieldType::ftArray: return {21, kxstNone};
        case TFieldType::ftReference: return {22, kxstNone};
        case TFieldType::ftDataSet: return {23, kxstNone};
        default: return {kxftNone, kxstNone};
    }
}

TFieldType FieldTypeOf(EngineFieldType type, EngineFieldSubtype subType) {
    switch (type) {
        case kxftString:
            if (subType == kxstFixedChar) return TFieldType::ftFixedChar;
            if (subType == kxstGUID) return TFieldType::ftGuid;
            return TFieldType::ftString;
        case kxftDate: return TFieldType::ftDate;
        case kxftBLOB:
            // Each branch of this inner switch returns, so control cannot fall through into the
            // kxftBoolean case.
            switch (subType) {
                case 22:
                case 24:
                case 33: return TFieldType::ftMemo;
                case 26: return TFieldType::ftGraphic;
                default: return TFieldType::ftBlob;
            }
        case kxftBoolean: return TFieldType::ftBoolean;
        case kxftSmallInt: return TFieldType::ftSmallint;
        case kxftInteger: return subType == kxstAutoInc ? TFieldType::ftAutoInc : TFieldType::ftInteger;
        case kxftFloat: return subType == kxstCurrency ? TFieldType::ftCurrency : TFieldType::ftFloat;
        case kxftBCD: return TFieldType::ftBCD;
        case kxftBytes: return TFieldType::ftBytes;
        case kxftTime: return TFieldType::ftTime;
        case kxftTimestamp: return TFieldType::ftDateTime;
        case kxftWord: return TFieldType::ftWord;
        // EngineTypeOf has no way back to 13 or 19: a field read from type 13 becomes ftInteger
        // and would be written as kxftInteger.
        case 13: return TFieldType::ftInteger;  // 32-bit unsigned
        case kxftVarBytes: return TFieldType::ftVarBytes;
        case kxftLargeInt: return TFieldType::ftLargeint;
        case 19: return TFieldType::ftLargeint;  // 64-bit unsigned
        case 20: return TFieldType::ftADT;
        case 21: return TFieldType::ftArray;
        case 22: return TFieldType::ftReference;
        case 23: return TFieldType::ftDataSet;
        default: return TFieldType::ftUnknown;  // 0, 14, 16, 17 and above 23
    }
}

int DefaultFieldSize(TFieldType type) {
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString: return 20;
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes: return 16;
        case TFieldType::ftBCD: return 4;
        case TFieldType::ftGuid: return 38;
        case TFieldType::ftArray: return 10;
        default: return 0;
    }
}

bool ValidFieldSize(TFieldType type, int size) {
    // Zero is accepted for every type, including those that take no size. The ranges below
    // therefore decide on non-zero sizes: a string of 512 passes and 513 fails, and an ftInteger
    // with size 4 fails.
    if (size == 0) return true;
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftGuid:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes: return size >= 1 && size <= 512;
        case TFieldType::ftBCD: return size >= 0 && size <= 32;
        default: return false;
    }
}

TKXDBFieldDescription DescribeField(const TKXDBFieldDescriptor& d) {
    TKXDBFieldDescription r;
    // 1.
    r.FieldNo = d.FieldNo;
    r.Name = d.Name;
    r.Description = d.Description;
    r.DefaultValue = d.DefaultValue;
    r.MinValue = d.MinValue;
    r.MaxValue = d.MaxValue;
    r.Required = d.Required;
    // Any value other than the upper and lower constants reads as no change.
    r.CharCase = d.CharCase == KXDB_CASE_UPPER   ? TFieldCharCase::fcUpperCase
                 : d.CharCase == KXDB_CASE_LOWER ? TFieldCharCase::fcLowerCase
                                                 : TFieldCharCase::fcNoChange;
    r.Compression = d.CompressionLevel;
    // 2. and 3.
    r.DataType = FieldTypeOf(d.FieldType, d.SubType);
    // The size is chosen by the engine type, not by the translated one, so fixed-char and GUID
    // strings take their length here too. For BCD the definition's size means decimals, hence a
    // descriptor with Scale 4 gives Size 4 whatever its own Size holds. Other types keep the
    // initial 0.
    if (d.FieldType == kxftString || d.FieldType == kxftBytes || d.FieldType == kxftVarBytes)
        r.Size = d.Size;
    else if (d.FieldType == kxftBCD)
        r.Size = d.Scale;
    return r;
}

// ---------------------------------------------------------------------------
// Field definitions
// ---------------------------------------------------------------------------

void TKXDBFieldDef::SetFieldNo(int no) {
    fieldNo_ = no;
    Changed();
}

// Writes size_ directly, without the check in SetSize. Setting size 50 and then ftString ends with
// 20; setting ftString and then 50 ends with 50.
void TKXDBFieldDef::SetDataType(TFieldType type) {
    dataType_ = type;
    size_ = DefaultFieldSize(type);
    Changed();
}

void TKXDBFieldDef::SetSize(int size) {
    // The check comes before the store, so a rejected size leaves the old one in place and
    // Changed() is not called. While the type is ftUnknown there is no range to test and any
    // number is accepted.
    if (dataType_ != TFieldType::ftUnknown && size != 0 && !ValidFieldSize(dataType_, size))
        throw EDatabaseError(msg::InvalidFieldSize);
    size_ = size;
    Changed();
}

void TKXDBFieldDef::SetAttributes(TFieldAttributes attributes) {
    attributes_ = attributes;
    Changed();
}

void TKXDBFieldDef::SetRequired(bool on) {
    // The required flag has no field of its own; it lives in attributes_, where Required() reads
    // it. Working on a copy and storing it through SetAttributes keeps the other attributes and
    // calls Changed() once.
    TFieldAttributes a = attributes_;
    if (on)
        a.Include(TFieldAttribute::faRequired);
    else
        a.Exclude(TFieldAttribute::faRequired);
    SetAttributes(a);
}

void TKXDBFieldDef::SetDefaultValue(const std::string& v) {
    defaultValue_ = v;
    Changed();
}
void TKXDBFieldDef::SetMinValue(const std::string& v) {
    minValue_ = v;
    Changed();
}
void TKXDBFieldDef::SetMaxValue(const std::string& v) {
    maxValue_ = v;
    Changed();
}
void TKXDBFieldDef::SetDescription(const std::string& v) {
    description_ = v;
    Changed();
}
void TKXDBFieldDef::SetCharCase(TFieldCharCase v) {
    charCase_ = v;
    Changed();
}
void TKXDBFieldDef::SetCompression(std::uint8_t v) {
    compression_ = v;
    Changed();
}

namespace {
// BeginUpdate ... EndUpdate of a collection that may be absent.
class TUpdateBracket {
public:
    // A definition need not belong to a collection, so null is accepted and turns the bracket into
    // a no-op.
    explicit TUpdateBracket(kxplatform::TDefCollection* c) : c_(c) {
        if (c_) c_->BeginUpdate();
    }
    // Runs on every way out of the scope, including an exception, so each BeginUpdate gets its
    // EndUpdate.
    ~TUpdateBracket() {
        if (c_) c_->EndUpdate();
    }
    // A copy would call EndUpdate a second time for a single BeginUpdate.
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    // Not owned; the collection must outlive the bracket.
    kxplatform::TDefCollection* c_;
};
}  // namespace

void TKXDBFieldDef::Assign(const TKXDBFieldDef& s) {
    // Needed for more than speed: on self-assignment SetDataType would reset the size before
    // s.Size() is read, and a string of 50 would become 20.
    if (&s == this) return;
    TUpdateBracket bracket(Collection());
    SetFieldNo(s.FieldNo());
    SetName(s.Name());
    SetDataType(s.DataType());
    SetSize(s.Size());
    // Carries the required flag as well, since it is one of the attributes.
    SetAttributes(s.Attributes());
    SetDefaultValue(s.DefaultValue());
    SetMinValue(s.MinValue());
    SetMaxValue(s.MaxValue());
    SetDescription(s.Description());
    SetCharCase(s.CharCase());
    SetCompression(s.Compression());
}

// Default, minimum, maximum, description, character case and compression are not touched, so a
// definition that is reused keeps its earlier values for them.
void TKXDBFieldDef::Assign(const kxplatform::TFieldDef& s) {
    TUpdateBracket bracket(Collection());
    SetFieldNo(s.FieldNo());
    SetName(s.Name());
    SetDataType(s.DataType());
    SetSize(s.Size());
    SetAttributes(s.Attributes());
}

void TKXDBFieldDef::AssignTo(kxplatform::TFieldDef& t) const {
    // The target is what changes here, so its collection is bracketed rather than this
    // definition's own.
    TUpdateBracket bracket(t.Collection());
    t.SetFieldNo(fieldNo_);
    t.SetName(Name());
    t.SetDataType(dataType_);
    t.SetSize(size_);
    // This class holds neither a precision nor a calculated flag; both are written as fixed values
    // so that nothing older survives in a reused target.
    t.SetPrecision(0);
    t.SetAttributes(attributes_);
    t.SetInternalCalcField(false);
}

TKXDBFieldDef& TKXDBFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required,
                                   const std::string& defaultValue, const std::string& minValue,
                                   const std::string& maxValue, const std::string& description,
                                   TFieldCharCase charCase, std::uint8_t compression) {
    // Passes field number 0; the name check and the removal after a failure are in AddWithFieldNo.
    return AddWithFieldNo(0, name, dataType, size, required, defaultValue, minValue, maxValue, description,
                          charCase, compression);
}

TKXDBFieldDef& TKXDBFieldDefs::AddWithFieldNo(int fieldNo, const std::string& name, TFieldType dataType, int size,
                                              bool required, const std::string& defaultValue,
                                              const std::string& minValue, const std::string& maxValue,
                                              const std::string& description, TFieldCharCase charCase,
                                              std::uint8_t compression) {
    // Tested before an item exists, so there is nothing to undo.
    if (name.empty()) throw EDatabaseError(msg::FieldNameMissing);
    // Declared outside the try block, so it is still open while the handler deletes the item:
    // adding and removing fall within the same update.
    TUpdateBracket bracket(this);
    // The cast relies on CreateItem of this collection, which builds TKXDBFieldDef objects.
    auto& def = static_cast<TKXDBFieldDef&>(AddItem());
    try {
        def.SetFieldNo(fieldNo);
        def.SetName(name);
        def.SetDataType(dataType);
        // Runs for a size of 0 too, which replaces the default just set by SetDataType: a string
        // added without a size ends with 0, not 20.
        def.SetSize(size);
        def.SetRequired(required);
        def.SetDefaultValue(defaultValue);
        def.SetMinValue(minValue);
        def.SetMaxValue(maxValue);
        def.SetDescription(description);
        def.SetCharCase(charCase);
        def.SetCompression(compression);
    } catch (...) {
        // Takes the new item to be the last one, so no step in the try block may add or reorder
        // items. The reference def must not be used after this.
        Delete(Count() - 1);
        throw;
    }
    return def;
}

TKXDBFieldDef& TKXDBFieldDefs::Find(const std::string& name) const {
    auto* d = static_cast<TKXDBFieldDef*>(FindItem(name));
    // Turns the null of FindItem into an exception, so callers can use the reference without a
    // test.
    if (d == nullptr) throw EDatabaseError(FormatMessage(msg::FieldNotFound, {name}));
    return *d;
}

// ---------------------------------------------------------------------------
// Index definitions
// ---------------------------------------------------------------------------

std::string TKXDBIndexDef::Fields() const {
    // The text is hidden, not erased: with fields "A;B", setting ixExpression makes this return an
    // empty string, and SetOptions without it brings "A;B" back.
    return options_.Contains(TIndexOption::ixExpression) ? std::string() : fields_;
}

void TKXDBIndexDef::SetFields(const std::string& fields) {
    // Equal text is no reason to stop while ixExpression is set, because the call must still clear
    // that flag and make the fields visible.
    if (fields == fields_ && !options_.Contains(TIndexOption::ixExpression)) return;
    options_.Exclude(TIndexOption::ixExpression);
    fields_ = fields;
    Changed();
}

void TKXDBIndexDef::SetDescFields(const std::string& fields) {
    if (fields == descFields_) return;
    // Works in one direction: a non-empty text adds the flag, while emptying the text leaves the
    // options as they are.
    if (!fields.empty()) options_.Include(TIndexOption::ixDescending);
    descFields_ = fields;
    Changed();
}

void TKXDBIndexDef::SetOptions(TIndexOptions options) {
    if (options == options_) return;
    options_ = options;
    // With fields "A;B", no descending fields and ixDescending given, descFields_ becomes "A;B".
    // The copy is made at this moment, so the fields must already be set, and a later SetFields
    // does not update it.
    if (options_.Contains(TIndexOption::ixDescending) && descFields_.empty()) descFields_ = fields_;
    Changed();
}

void TKXDBIndexDef::SetCompression(TIndexCompression v) {
    compression_ = v;
    Changed();
}

void TKXDBIndexDef::SetNoKeyStatistics(bool v) {
    noKeyStatistics_ = v;
    Changed();
}

std::string TKXDBIndexDef::DisplayName() const {
    if (Name().empty() && options_.Contains(TIndexOption::ixPrimary)) return "<Primary>";
    return Name();
}

// Copies the members directly because the setters have side effects: SetFields clears ixExpression
// and SetOptions may fill descFields_. Reading s.fields_ instead of s.Fields() also keeps the text
// an expression index hides. One Changed() then covers all the copied members.
void TKXDBIndexDef::Assign(const TKXDBIndexDef& s) {
    if (&s == this) return;
    TUpdateBracket bracket(Collection());
    SetName(s.Name());
    fields_ = s.fields_;
    descFields_ = s.descFields_;
    options_ = s.options_;
    compression_ = s.compression_;
    noKeyStatistics_ = s.noKeyStatistics_;
    Changed();
}

void TKXDBIndexDef::Assign(const kxplatform::TIndexDef& s) {
    TUpdateBracket bracket(Collection());
    SetName(s.Name());
    fields_ = s.Fields();
    descFields_ = s.DescFields();
    options_ = s.Options();
    // Not taken from the source, so both engine settings go back to their defaults, unlike the
    // field version of Assign, which leaves its extra values alone.
    compression_ = TIndexCompression::icNone;
    noKeyStatistics_ = false;
    Changed();
}

void TKXDBIndexDef::AssignTo(kxplatform::TIndexDef& t) const {
    TUpdateBracket bracket(t.Collection());
    t.SetName(Name());
    // Goes through Fields(), so an expression index hands over an empty list. Compression and the
    // key statistics setting are not passed on.
    t.SetFields(Fields());
    t.SetDescFields(descFields_);
    t.SetOptions(options_);
}

TKXDBIndexDef& TKXDBIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options,
                                   const std::string& descFields, TIndexCompression compression,
                                   bool noKeyStatistics) {
    // Checked before AddItem, so a duplicate name leaves the collection unchanged.
    if (FindItem(name) != nullptr) throw EDatabaseError(FormatMessage(msg::DuplicateIndexName, {name}));
    TUpdateBracket bracket(this);
    auto& def = static_cast<TKXDBIndexDef&>(AddItem());
    def.SetName(name);
    def.SetFields(fields);
    def.SetDescFields(descFields);
    // The given options plus ixDescending when the descending fields set it.
    TIndexOptions all = options;
    // SetOptions replaces the whole set, so the flag added by SetDescFields has to be merged in or
    // it would be lost. Options {ixPrimary} with descending fields "B" give {ixPrimary,
    // ixDescending}.
    if (def.Options().Contains(TIndexOption::ixDescending)) all.Include(TIndexOption::ixDescending);
    // Must follow SetFields, which would clear an ixExpression given by the caller, and which
    // supplies the text copied when ixDescending comes without descending fields.
    def.SetOptions(all);
    def.SetCompression(compression);
    def.SetNoKeyStatistics(noKeyStatistics);
    return def;
}

TKXDBIndexDef* TKXDBIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
    // With caseInsensitive false the second test is off, so a case-insensitive index can still be
    // returned; false means no demand, not a demand for case-sensitive ones.
    auto skipped = [&](const TKXDBIndexDef& d) {
        return d.Options().Contains(TIndexOption::ixExpression) ||
               (caseInsensitive && !d.Options().Contains(TIndexOption::ixCaseInsensitive));
    };
    // 2. Exact.
    for (int i = 0; i < Count(); ++i) {
        TKXDBIndexDef& d = Items(i);
        if (!skipped(d) && SameText(d.Fields(), fields)) return &d;
    }
    // 3. Prefix followed by ";" or the end.
    for (int i = 0; i < Count(); ++i) {
        TKXDBIndexDef& d = Items(i);
        if (skipped(d)) continue;
        const std::string f = d.Fields();
        // The length test comes first, so the prefix taken here has the full length of the
        // searched list. Field order counts: "City;Name" does not match "Name;City".
        if (f.size() < fields.size() || !SameText(std::string_view(f).substr(0, fields.size()), fields)) continue;
        // The separator test keeps a match from ending inside a field name: for "Name",
        // "Name;City" has ';' at position 4 and matches, while "Name2" has '2' there and does not.
        if (f.size() == fields.size() || f[fields.size()] == ';') return &d;
    }
    return nullptr;
}

TKXDBIndexDef& TKXDBIndexDefs::FindIndexForFields(const std::string& fields) {
    // Case sensitivity is not asked for, so the index found may be of either kind.
    TKXDBIndexDef* d = GetIndexForFields(fields, false);
    if (d == nullptr) throw EDatabaseError(FormatMessage(msg::NoIndexForFields, {fields}));
    return *d;
}

TKXDBIndexDef& TKXDBIndexDefs::Find(const std::string& name) const {
    auto* d = static_cast<TKXDBIndexDef*>(FindItem(name));
    if (d == nullptr) throw EDatabaseError(FormatMessage(msg::IndexNotFound, {name}));
    return *d;
}

}  // namespace kxdb

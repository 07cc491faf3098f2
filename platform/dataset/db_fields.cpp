/*
 * Converts values between callers and a dataset's record, one field class per group of data types,
 * and keeps the dataset's list of fields. A write goes through SetAsVariant, where the class's
 * ToNative brings the value into its stored form before the dataset receives it; a read fetches
 * the value from the dataset, and AsString formats it as text. CreateFieldForType picks the class
 * for a data type, and TFields::Add then binds the field to its dataset. Name, size and kind can
 * be changed only while that dataset is closed or before the field has one.
 */
#include "platform/dataset/db_fields.h"

#include <cmath>

#include "platform/dataset/db_dataset.h"

namespace kxplatform {

// The table is indexed by the enum value, so its order must follow TFieldType and a new type needs
// its name at the same position. Values beyond the table give "?".
const char* FieldTypeName(TFieldType t) {
    static const char* const names[] = {
        "Unknown", "String", "Smallint", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date", "Time",
        "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo", "ParadoxOle", "DBaseOle",
        "TypedBinary", "Cursor", "FixedChar", "WideString", "Largeint", "ADT", "Array", "Reference", "DataSet",
        "OraBlob", "OraClob", "Variant", "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd"};
    const auto i = static_cast<std::size_t>(t);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

// TField ------------------------------------------------------------------------

void TField::SetFieldName(std::string name) {
    if (dataSet_ && dataSet_->Active()) throw EDatabaseError(msg::DataSetOpen);
    fieldName_ = std::move(name);
    // The list finds fields through a name index that still knows the old name, so it is dropped
    // here.
    if (dataSet_) dataSet_->Fields().names_.Reset();
}

void TField::SetSize(int size) {
    if (dataSet_ && dataSet_->Active()) throw EDatabaseError(msg::DataSetOpen);
    // The check comes before the assignment, so a refused size leaves the old one in place.
    CheckTypeSize(size);
    size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
    if (dataSet_ && dataSet_->Active()) throw EDatabaseError(msg::DataSetOpen);
    fieldKind_ = kind;
}

// The base rule allows no size at all; the string, BCD, bytes and blob classes bring their own
// wider ranges.
void TField::CheckTypeSize(int size) const {
    if (size != 0) throw EDatabaseError(msg::InvalidFieldSize);
}

int TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

bool TField::CanModify() const {
    if (!dataSet_ || readOnly_ || fieldKind_ != TFieldKind::fkData) return false;
    return dataSet_->CanModify();
}

TVariant TField::GetAsVariant() const {
    // While validating_ is set, its value stands in for the stored one, and this works even for a
    // field without a dataset.
    if (validating_) return *validating_;
    if (!dataSet_) throw EDatabaseError(FormatMessage(msg::FieldDataSetMissing, {DisplayName()}));
    return dataSet_->GetFieldValue(*this);
}

void TField::SetAsVariant(const TVariant& value) {
    if (!dataSet_) throw EDatabaseError(FormatMessage(msg::FieldDataSetMissing, {DisplayName()}));
    // Null skips ToNative, so the conversions below need no null handling for values that arrive
    // this way.
    dataSet_->SetFieldValue(*this, value.IsNull() ? TVariant::Null() : ToNative(value));
}

std::string TField::AsString() const {
    const TVariant v = GetAsVariant();
    // Null and an empty string both read as empty text; a caller that must tell them apart has to
    // use GetAsVariant.
    return v.IsNull() ? std::string() : FormatValue(v);
}

void TField::SetAsString(const std::string& text) {
    // An empty text clears every field but the text fields.
    if (text.empty() && !(dataType_ == TFieldType::ftString || dataType_ == TFieldType::ftFixedChar ||
                          dataType_ == TFieldType::ftWideString || dataType_ == TFieldType::ftMemo)) {
        Clear();
        return;
    }
    SetAsVariant(TVariant(text));
}

TVariant TField::OldValue() const {
    if (!dataSet_) throw EDatabaseError(FormatMessage(msg::FieldDataSetMissing, {DisplayName()}));
    return dataSet_->GetStateFieldValue(TDataSetState::dsOldValue, *this);
}

TVariant TField::NewValue() const {
    if (!dataSet_) throw EDatabaseError(FormatMessage(msg::FieldDataSetMissing, {DisplayName()}));
    return dataSet_->GetStateFieldValue(TDataSetState::dsNewValue, *this);
}

// Never returns normally; TIntegerField::ToNative relies on this to keep an out-of-range value
// away from its casts.
void TField::RangeError(const std::string& valueText) const {
    throw EDatabaseError(FormatMessage(msg::FieldRangeError, {valueText, DisplayName()}));
}

// Typed fields ------------------------------------------------------------------

TVariant TStringField::ToNative(const TVariant& value) const {
    std::string s = value.AsString();
    // Text that is too long is cut without an error: with size 5, "Hamburg" becomes "Hambu". Size
    // 0 means no limit. The length counts chars, that is bytes, not letters of a multi-byte
    // encoding.
    if (Size() > 0 && s.size() > static_cast<std::size_t>(Size())) s.resize(static_cast<std::size_t>(Size()));
    return TVariant(std::move(s));
}

void TStringField::CheckTypeSize(int size) const {
    if (size < 0) throw EDatabaseError(msg::InvalidFieldSize);
}

TVariant TIntegerField::ToNative(const TVariant& value) const {
    if (value.VarType() == TVarType::varDouble || value.VarType() == TVarType::varCurrency) {
        // A number with a fraction is no integer value.
        const double d = value.AsFloat();
        // 3.0 passes and 3.5 throws, so a fraction is refused here, not rounded away by the
        // conversion below.
        if (d != std::trunc(d)) throw EConvertError(FormatMessage(msg::InvalidInteger, {FloatToText(d)}));
    }
    const std::int64_t v = value.AsInt64();
    // This must stay ahead of the narrowing casts: without it 70000 would become 4464 in a 16-bit
    // smallint. The bounds therefore have to fit the type chosen in the switch.
    if (v < minValue_ || v > maxValue_) RangeError(std::to_string(v));
    switch (DataType()) {
        case TFieldType::ftSmallint: return TVariant::Smallint(static_cast<std::int16_t>(v));
        case TFieldType::ftWord: return TVariant::Word(static_cast<std::uint16_t>(v));
        default: return TVariant(static_cast<int>(v));
    }
}

TVariant TLargeintField::ToNative(const TVariant& value) const {
    if (value.VarType() == TVarType::varDouble) {
        const double d = value.AsFloat();
        if (d != std::trunc(d)) throw EConvertError(FormatMessage(msg::InvalidInteger, {FloatToText(d)}));
    }
    // No field-specific bounds apply here, unlike in TIntegerField.
    return TVariant(static_cast<long long>(value.AsInt64()));
}

TVariant TFloatField::ToNative(const TVariant& value) const { return TVariant(value.AsFloat()); }

// BCD values are held as Currency. The field's size takes no part in the conversion.
TVariant TBCDField::ToNative(const TVariant& value) const { return TVariant::Currency(value.AsCurrency()); }

void TBCDField::CheckTypeSize(int size) const {
    if (size < 0 || size > 32) throw EDatabaseError(msg::InvalidFieldSize);
}

TVariant TBooleanField::ToNative(const TVariant& value) const { return TVariant(value.AsBoolean()); }

TVariant TDateTimeField::ToNative(const TVariant& value) const {
    double dt = value.AsDateTime();
    // The whole part of the number is the day and the fraction the time of day: 45000.75 becomes
    // 45000 in a date field and 0.75, or 18:00, in a time field. fabs keeps the time positive for
    // negative values, so -1.25 gives 0.25. A date-time field keeps both parts.
    if (DataType() == TFieldType::ftDate) dt = std::trunc(dt);
    if (DataType() == TFieldType::ftTime) dt = std::fabs(dt - std::trunc(dt));
    return TVariant::Date(dt);
}

std::string TDateTimeField::FormatValue(const TVariant& value) const {
    // AsString filters out null before it calls this, so an empty field is not shown as a date.
    const double dt = value.AsDateTime();
    switch (DataType()) {
        case TFieldType::ftDate: return DateToText(dt);
        case TFieldType::ftTime: return TimeToText(dt);
        default: return DateTimeToText(dt);
    }
}

TVariant TBytesField::ToNative(const TVariant& value) const {
    std::string b = value.VarType() == TVarType::varBytes || value.VarType() == TVarType::varString
                        ? value.RawBytes()
                        : value.AsString();
    // Fixed-length fields get exactly Size bytes, padded with zero bytes or cut; variable-length
    // ones are only cut. With size 4, the two bytes of "AB" become four in ftBytes and stay two in
    // ftVarBytes. Size 0 leaves the length alone in both.
    if (DataType() == TFieldType::ftBytes && Size() > 0) b.resize(static_cast<std::size_t>(Size()), '\0');
    if (DataType() == TFieldType::ftVarBytes && Size() > 0 && b.size() > static_cast<std::size_t>(Size()))
        b.resize(static_cast<std::size_t>(Size()));
    return TVariant::Bytes(std::move(b));
}

void TBytesField::CheckTypeSize(int size) const {
    if (size < 0) throw EDatabaseError(msg::InvalidFieldSize);
}

TVariant TBlobField::ToNative(const TVariant& value) const {
    // The two memo types keep text, the other blob types raw bytes. Size does not limit the
    // content.
    if (DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo) return TVariant(value.AsString());
    return TVariant::Bytes(value.VarType() == TVarType::varBytes || value.VarType() == TVarType::varString
                               ? value.RawBytes()
                               : value.AsString());
}

void TBlobField::CheckTypeSize(int size) const {
    if (size < 0) throw EDatabaseError(msg::InvalidFieldSize);
}

std::unique_ptr<TField> CreateFieldForType(TFieldType type, const std::string& fieldName) {
    std::unique_ptr<TField> f;
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftGuid: f = std::make_unique<TStringField>(type); break;
        case TFieldType::ftSmallint: f = std::make_unique<TSmallintField>(); break;
        case TFieldType::ftInteger: f = std::make_unique<TIntegerField>(); break;
        case TFieldType::ftWord: f = std::make_unique<TWordField>(); break;
        case TFieldType::ftAutoInc: f = std::make_unique<TAutoIncField>(); break;
        case TFieldType::ftLargeint: f = std::make_unique<TLargeintField>(); break;
        case TFieldType::ftBoolean: f = std::make_unique<TBooleanField>(); break;
        case TFieldType::ftFloat: f = std::make_unique<TFloatField>(); break;
        case TFieldType::ftCurrency: f = std::make_unique<TCurrencyField>(); break;
        case TFieldType::ftBCD: f = std::make_unique<TBCDField>(); break;
        case TFieldType::ftDate: f = std::make_unique<TDateField>(); break;
        case TFieldType::ftTime: f = std::make_unique<TTimeField>(); break;
        case TFieldType::ftDateTime: f = std::make_unique<TDateTimeField>(); break;
        case TFieldType::ftBytes: f = std::make_unique<TBytesField>(); break;
        case TFieldType::ftVarBytes: f = std::make_unique<TVarBytesField>(); break;
        case TFieldType::ftMemo: f = std::make_unique<TMemoField>(); break;
        // TBlobField serves several data types, so it is told which one it has; ToNative depends
        // on that to choose between text and bytes.
        case TFieldType::ftFmtMemo: f = std::make_unique<TBlobField>(type); break;
        case TFieldType::ftGraphic: f = std::make_unique<TGraphicField>(); break;
        case TFieldType::ftBlob:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob: f = std::make_unique<TBlobField>(type); break;
        // Types without a field class end here, among them ftUnknown, which a new TFieldDef has
        // until its type is set.
        default:
            throw EDatabaseError(FormatMessage("Der Typ von Feld '%s' wird nicht unterst\xfctzt", {fieldName}));
    }
    f->SetFieldName(fieldName);
    return f;
}

// TFields -----------------------------------------------------------------------

TField* TFields::FindField(std::string_view name) const {
    // The index works with positions, and the callback supplies the name at a position. The
    // returned pointer stays owned by the list.
    const int i = names_.Find(name, Count(), [this](int k) -> std::string_view {
        return fields_[static_cast<std::size_t>(k)]->FieldName();
    });
    return i < 0 ? nullptr : fields_[static_cast<std::size_t>(i)].get();
}

TField& TFields::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    if (!f) throw EDatabaseError(FormatMessage(msg::FieldNotFound, {name}));
    return *f;
}

int TFields::IndexOf(const TField* field) const {
    // Compares addresses, not names, so an equally named field of another dataset gives -1.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].get() == field) return static_cast<int>(i);
    return -1;
}

TField* TFields::Add(std::unique_ptr<TField> field) {
    if (dataSet_.Active()) throw EDatabaseError(msg::DataSetOpen);
    if (field->FieldName().empty()) throw EDatabaseError(msg::FieldNameMissing);
    // The duplicate check takes the new name into the name index as well.
    const int taken = names_.FindOrAdd(field->FieldName(), Count(), [this](int k) -> std::string_view {
        return fields_[static_cast<std::size_t>(k)]->FieldName();
    });
    if (taken >= 0) throw EDatabaseError(FormatMessage(msg::FieldInUse, {field->FieldName()}));
    // From here on the field's setters see the dataset and refuse changes while it is open.
    field->dataSet_ = &dataSet_;
    fields_.push_back(std::move(field));
    return fields_.back().get();
}

void TFields::Remove(TField* field) {
    if (dataSet_.Active()) throw EDatabaseError(msg::DataSetOpen);
    const int i = IndexOf(field);
    // Erasing destroys the field, so the caller's pointer is dead afterwards. A field that is not
    // in the list is ignored.
    if (i >= 0) fields_.erase(fields_.begin() + i);
    names_.Reset();
}

void TFields::Clear() {
    // Destroys the fields, so pointers obtained from Add or FindField must not be used after this.
    fields_.clear();
    names_.Reset();
}

}  // namespace kxplatform

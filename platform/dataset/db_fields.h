#pragma once
// Fields: the typed view of one column of a dataset's current record.
//
// A field holds no value of its own. Reading asks its dataset for the value
// in the record buffer that the dataset's state selects (browse: the current
// record; edit and insert: the record being edited; old value: the record as
// it was; calculated fields: the record being calculated). Writing hands the
// value, converted to the field's own type, to the dataset, which checks the
// state, runs OnValidate and stores it (TDataSet::SetFieldValue).
//
// Kinds: data fields map to a column (FieldNo > 0); calculated fields
// (fkCalculated) are filled by the dataset's OnCalcFields for every record
// fetched and whenever a field of the edited record changes; internal
// calculated fields belong to the dataset.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_common.h"
#include "platform/dataset/db_variant.h"

namespace kxplatform {

class TDataSet;

enum class TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
    ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
    ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
    ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};
const char* FieldTypeName(TFieldType t);

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

class TField {
public:
    using TFieldNotifyEvent = std::function<void(TField&)>;

    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // Identity and layout.
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string name);
    TFieldType DataType() const { return dataType_; }
    int Size() const { return size_; }
    // REQUIRES: the dataset is inactive. Throws "Ungültige Feldgröße" when the
    // size does not suit the type.
    void SetSize(int size);
    int FieldNo() const { return fieldNo_; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return fieldKind_ == TFieldKind::fkCalculated; }
    void SetCalculated(bool on) { SetFieldKind(on ? TFieldKind::fkCalculated : TFieldKind::fkData); }
    TDataSet* DataSet() const { return dataSet_; }
    int Index() const;  // position in the dataset's field list, -1 without one
    virtual bool IsBlob() const { return false; }

    // Presentation and rules.
    const std::string& DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
    const std::string& DisplayName() const { return DisplayLabel(); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    bool Required() const { return required_; }
    void SetRequired(bool on) { required_ = on; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on) { visible_ = on; }
    // Writable now: a data field that is not read-only on a modifiable
    // dataset in an editing state.
    bool CanModify() const;

    // Events. OnValidate runs before a new value is stored, reading the field
    // inside it gives the new value and throwing rejects it. OnChange runs
    // after the value was stored and the data links were told.
    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

    // Values. NULL reads as "", 0, 0.0, false and date-time 0.
    bool IsNull() const { return GetAsVariant().IsNull(); }
    void Clear() { SetAsVariant(TVariant::Null()); }
    TVariant GetAsVariant() const;
    TVariant AsVariant() const { return GetAsVariant(); }
    void SetAsVariant(const TVariant& value);
    TVariant Value() const { return GetAsVariant(); }
    void SetValue(const TVariant& value) { SetAsVariant(value); }
    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& text);
    std::int32_t AsInteger() const { return GetAsVariant().AsInteger(); }
    void SetAsInteger(std::int32_t v) { SetAsVariant(TVariant(static_cast<int>(v))); }
    std::int64_t AsLargeInt() const { return GetAsVariant().AsInt64(); }
    void SetAsLargeInt(std::int64_t v) { SetAsVariant(TVariant(static_cast<long long>(v))); }
    double AsFloat() const { return GetAsVariant().AsFloat(); }
    void SetAsFloat(double v) { SetAsVariant(TVariant(v)); }
    std::int64_t AsCurrency() const { return GetAsVariant().AsCurrency(); }  // ten-thousandths
    void SetAsCurrency(std::int64_t scaled) { SetAsVariant(TVariant::Currency(scaled)); }
    bool AsBoolean() const { return GetAsVariant().AsBoolean(); }
    void SetAsBoolean(bool v) { SetAsVariant(TVariant(v)); }
    double AsDateTime() const { return GetAsVariant().AsDateTime(); }
    void SetAsDateTime(double v) { SetAsVariant(TVariant::Date(v)); }
    std::string Text() const { return AsString(); }
    std::string DisplayText() const { return AsString(); }

    // The value as it was before the record was edited, and the value being
    // posted.
    TVariant OldValue() const;
    TVariant NewValue() const;

    // Converts a value to this field's own kind; throws EConvertError or
    // EDatabaseError (range) when it does not fit. NULL stays NULL.
    virtual TVariant ToNative(const TVariant& value) const = 0;

    // Checks a size for this field type; throws "Ungültige Feldgröße".
    virtual void CheckTypeSize(int size) const;

protected:
    explicit TField(TFieldType type) : dataType_(type) {}
    void InitSize(int size) { size_ = size; }  // the type's default size, unchecked
    virtual std::string FormatValue(const TVariant& value) const { return value.AsString(); }
    [[noreturn]] void RangeError(const std::string& valueText) const;

private:
    friend class TDataSet;
    friend class TFields;

    std::string fieldName_;
    std::string displayLabel_;
    TFieldType dataType_;
    int size_ = 0;
    int fieldNo_ = 0;
    TFieldKind fieldKind_ = TFieldKind::fkData;
    bool readOnly_ = false;
    bool required_ = false;
    bool visible_ = true;
    TDataSet* dataSet_ = nullptr;
    int calcIndex_ = -1;                      // slot in a record's calculated values
    const TVariant* validating_ = nullptr;    // the new value while OnValidate runs
};

class TStringField : public TField {
public:
    TStringField() : TField(TFieldType::ftString) { InitSize(20); }
    explicit TStringField(TFieldType type) : TField(type) { InitSize(20); }
    // Texts longer than Size are cut to Size (Size 0: no limit).
    TVariant ToNative(const TVariant& value) const override;
    void CheckTypeSize(int size) const override;
    bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
};

class TIntegerField : public TField {
public:
    TIntegerField() : TField(TFieldType::ftInteger) {}
    TVariant ToNative(const TVariant& value) const override;
    std::int64_t MinValue() const { return minValue_; }
    std::int64_t MaxValue() const { return maxValue_; }

protected:
    TIntegerField(TFieldType type, std::int64_t lo, std::int64_t hi) : TField(type), minValue_(lo), maxValue_(hi) {}

private:
    std::int64_t minValue_ = INT32_MIN;
    std::int64_t maxValue_ = INT32_MAX;
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField() : TIntegerField(TFieldType::ftSmallint, INT16_MIN, INT16_MAX) {}
};

class TWordField : public TIntegerField {
public:
    TWordField() : TIntegerField(TFieldType::ftWord, 0, UINT16_MAX) {}
};

class TAutoIncField : public TIntegerField {
public:
    TAutoIncField() : TIntegerField(TFieldType::ftAutoInc, INT32_MIN, INT32_MAX) {}
};

class TLargeintField : public TField {
public:
    TLargeintField() : TField(TFieldType::ftLargeint) {}
    TVariant ToNative(const TVariant& value) const override;
};

class TFloatField : public TField {
public:
    TFloatField() : TField(TFieldType::ftFloat) {}
    TVariant ToNative(const TVariant& value) const override;

protected:
    explicit TFloatField(TFieldType type) : TField(type) {}
};

class TCurrencyField : public TFloatField {
public:
    TCurrencyField() : TFloatField(TFieldType::ftCurrency) {}
};

// Decimal values held as currency (four decimals); Size is the number of
// decimal places (0 to 32).
class TBCDField : public TField {
public:
    TBCDField() : TField(TFieldType::ftBCD) {}
    TVariant ToNative(const TVariant& value) const override;
    void CheckTypeSize(int size) const override;
};

class TBooleanField : public TField {
public:
    TBooleanField() : TField(TFieldType::ftBoolean) {}
    TVariant ToNative(const TVariant& value) const override;
};

// Date-time fields; TDateField keeps whole days, TTimeField only the time.
class TDateTimeField : public TField {
public:
    TDateTimeField() : TField(TFieldType::ftDateTime) {}
    TVariant ToNative(const TVariant& value) const override;

protected:
    explicit TDateTimeField(TFieldType type) : TField(type) {}
    std::string FormatValue(const TVariant& value) const override;
};

class TDateField : public TDateTimeField {
public:
    TDateField() : TDateTimeField(TFieldType::ftDate) {}
};

class TTimeField : public TDateTimeField {
public:
    TTimeField() : TDateTimeField(TFieldType::ftTime) {}
};

class TBytesField : public TField {
public:
    TBytesField() : TField(TFieldType::ftBytes) { InitSize(16); }
    explicit TBytesField(TFieldType type) : TField(type) { InitSize(16); }
    TVariant ToNative(const TVariant& value) const override;
    void CheckTypeSize(int size) const override;
};

class TVarBytesField : public TBytesField {
public:
    TVarBytesField() : TBytesField(TFieldType::ftVarBytes) {}
};

// BLOB fields: bytes (TBlobField, TGraphicField) or text (TMemoField).
class TBlobField : public TField {
public:
    TBlobField() : TField(TFieldType::ftBlob) {}
    explicit TBlobField(TFieldType type) : TField(type) {}
    bool IsBlob() const override { return true; }
    TVariant ToNative(const TVariant& value) const override;
    void CheckTypeSize(int size) const override;
};

class TMemoField : public TBlobField {
public:
    TMemoField() : TBlobField(TFieldType::ftMemo) {}
};

class TGraphicField : public TBlobField {
public:
    TGraphicField() : TBlobField(TFieldType::ftGraphic) {}
};

// The field class a definition of the given type creates; throws
// "Der Typ von Feld '%s' wird nicht unterstützt" for types without one.
std::unique_ptr<TField> CreateFieldForType(TFieldType type, const std::string& fieldName);

// The fields of one dataset, in order; owns them.
class TFields {
public:
    explicit TFields(TDataSet& dataSet) : dataSet_(dataSet) {}

    int Count() const { return static_cast<int>(fields_.size()); }
    TField& operator[](int i) const { return *fields_.at(static_cast<std::size_t>(i)); }
    TField& Fields(int i) const { return (*this)[i]; }
    TField* FindField(std::string_view name) const;
    // Throws "Das Feld '%s' wurde nicht gefunden".
    TField& FieldByName(std::string_view name) const;
    int IndexOf(const TField* field) const;

    // Adds a field (persistent field); REQUIRES: the dataset is inactive.
    // Throws when a field of that name exists.
    TField* Add(std::unique_ptr<TField> field);
    template <class F>
    F* Add(const std::string& name, TFieldKind kind = TFieldKind::fkData) {
        auto f = std::make_unique<F>();
        F* raw = f.get();
        f->SetFieldName(name);
        f->SetFieldKind(kind);
        Add(std::move(f));
        return raw;
    }
    void Remove(TField* field);
    void Clear();
    // Room for count fields without growing the list.
    void Reserve(int count) { fields_.reserve(static_cast<std::size_t>(count)); }

private:
    friend class TField;

    TDataSet& dataSet_;
    std::vector<std::unique_ptr<TField>> fields_;
    TNameIndex names_;
};

}  // namespace kxplatform

#pragma once
// Parameters: named, typed values handed to a statement or a function.
//
// A parameter's value is NULL (or unassigned) until set. The typed setters
// set the data type and the value together; setting a value of an unknown
// type derives the type from the value; changing the data type discards the
// value. Typed getters give a neutral value (false, 0, "", date-time 0) for
// a NULL parameter.
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_common.h"
#include "platform/dataset/db_fields.h"
#include "platform/dataset/db_variant.h"

namespace kxplatform {

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParams;

class TParam {
public:
    TParam() = default;
    TParam(std::string name, TFieldType type, TParamType paramType = TParamType::ptInput)
        : name_(std::move(name)), dataType_(type), paramType_(paramType) {}
    virtual ~TParam() = default;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TFieldType DataType() const { return dataType_; }
    // Stores the type and clears the value to NULL.
    void SetDataType(TFieldType type);
    TParamType ParamType() const { return paramType_; }
    void SetParamType(TParamType t) { paramType_ = t; }
    bool IsNull() const { return value_.IsNull(); }
    // A value was assigned (also NULL counts as assigned; Clear unassigns).
    bool Bound() const { return bound_; }
    void SetBound(bool on) { bound_ = on; }

    const TVariant& Value() const { return value_; }
    // Stores the value; an unknown data type is derived from the value's kind.
    void SetValue(const TVariant& value);
    void Clear();

    void SetAsBoolean(bool v) { SetTyped(TFieldType::ftBoolean, TVariant(v)); }
    void SetAsSmallInt(int v) { SetTyped(TFieldType::ftSmallint, TVariant::Smallint(static_cast<std::int16_t>(v))); }
    void SetAsWord(int v) { SetTyped(TFieldType::ftWord, TVariant::Word(static_cast<std::uint16_t>(v))); }
    void SetAsInteger(std::int32_t v) { SetTyped(TFieldType::ftInteger, TVariant(static_cast<int>(v))); }
    void SetAsLargeInt(std::int64_t v) { SetTyped(TFieldType::ftLargeint, TVariant(static_cast<long long>(v))); }
    void SetAsFloat(double v) { SetTyped(TFieldType::ftFloat, TVariant(v)); }
    void SetAsCurrency(double v) { SetTyped(TFieldType::ftCurrency, TVariant(v)); }
    void SetAsBCD(std::int64_t scaled) { SetTyped(TFieldType::ftBCD, TVariant::Currency(scaled)); }
    void SetAsString(const std::string& v) { SetTyped(TFieldType::ftString, TVariant(v)); }
    void SetAsMemo(const std::string& v) { SetTyped(TFieldType::ftMemo, TVariant(v)); }
    void SetAsBlob(const std::string& bytes) { SetTyped(TFieldType::ftBlob, TVariant::Bytes(bytes)); }
    void SetAsDate(double v);
    void SetAsTime(double v);
    void SetAsDateTime(double v) { SetTyped(TFieldType::ftDateTime, TVariant::Date(v)); }

    bool GetAsBoolean() const { return IsNull() ? false : value_.AsBoolean(); }
    std::int32_t GetAsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
    std::int64_t GetAsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
    double GetAsFloat() const { return IsNull() ? 0.0 : value_.AsFloat(); }
    std::int64_t GetAsBCD() const { return IsNull() ? 0 : value_.AsCurrency(); }
    double GetAsDateTime() const { return IsNull() ? 0.0 : value_.AsDateTime(); }
    // A Boolean parameter reads as "Wahr" or "Falsch".
    std::string GetAsString() const;

    // Copies type, value or NULL, bound flag and name.
    void Assign(const TParam& source);
    // Takes a field's type, value and name (a fixed-width text field becomes
    // FixedChar); bound afterwards.
    void AssignField(const TField& field);
    // Sets the field's value to this parameter's value.
    void AssignTo(TField& field) const;
    bool IsEqual(const TParam& other) const;

private:
    void SetTyped(TFieldType type, const TVariant& value);

    std::string name_;
    TFieldType dataType_ = TFieldType::ftUnknown;
    TParamType paramType_ = TParamType::ptUnknown;
    TVariant value_;
    bool bound_ = false;
};

class TParams {
public:
    TParams() = default;
    explicit TParams(std::string ownerName) : ownerName_(std::move(ownerName)) {}
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TParam& Items(int i) const { return *items_.at(static_cast<std::size_t>(i)); }
    TParam& operator[](int i) const { return Items(i); }
    TParam& AddParam(std::unique_ptr<TParam> param);
    TParam& CreateParam(TFieldType type, const std::string& name, TParamType paramType = TParamType::ptInput);
    void RemoveParam(TParam& param);
    void Clear() { items_.clear(); }
    // Linear search; names compare without case. nullptr when absent.
    TParam* FindParam(std::string_view name) const;
    // Throws "Parameter '%s' nicht gefunden".
    TParam& ParamByName(std::string_view name) const;
    // For each parameter of the source whose name exists here, copies it.
    void AssignValues(const TParams& source);
    // Copies the whole list.
    void Assign(const TParams& source);
    bool IsEqual(const TParams& other) const;

private:
    std::string ownerName_;
    std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace kxplatform

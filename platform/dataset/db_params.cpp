/*
 * Holds typed parameter values and moves them between parameters and dataset fields. A parameter
 * carries a type, a value and a bound flag, and the setters decide which of the three change
 * together. TParams owns its parameters and finds them by name or position; Assign builds new
 * objects, while AssignValues writes into those already there.
 */
#include "platform/dataset/db_params.h"

#include <cmath>

namespace kxplatform {

void TParam::SetDataType(TFieldType type) {
    // bound_ keeps its old state, so a parameter that was bound stays bound, now to NULL.
    dataType_ = type;
    value_ = TVariant::Null();
}

void TParam::SetValue(const TVariant& value) {
    // NULL still binds; only an unassigned value unbinds. The type is derived once: after a
    // currency value has made it ftBCD, a later string leaves it ftBCD. NULL and bytes match no
    // case and leave it ftUnknown.
    bound_ = !value.IsEmpty();
    if (dataType_ == TFieldType::ftUnknown) {
        switch (value.VarType()) {
            case TVarType::varSmallint: dataType_ = TFieldType::ftSmallint; break;
            case TVarType::varInteger: dataType_ = TFieldType::ftInteger; break;
            case TVarType::varWord: dataType_ = TFieldType::ftWord; break;
            case TVarType::varInt64: dataType_ = TFieldType::ftLargeint; break;
            case TVarType::varDouble: dataType_ = TFieldType::ftFloat; break;
            case TVarType::varCurrency: dataType_ = TFieldType::ftBCD; break;
            case TVarType::varDate: dataType_ = TFieldType::ftDateTime; break;
            case TVarType::varString: dataType_ = TFieldType::ftString; break;
            case TVarType::varBoolean: dataType_ = TFieldType::ftBoolean; break;
            default: break;
        }
    }
    value_ = value;
}

void TParam::Clear() {
    value_ = TVariant();
    bound_ = false;
}

void TParam::SetTyped(TFieldType type, const TVariant& value) {
    dataType_ = type;
    value_ = value;
    bound_ = true;
}

void TParam::SetAsDate(double v) { SetTyped(TFieldType::ftDate, TVariant::Date(std::trunc(v))); }

// fabs keeps the time positive for negative dates: -1.25 gives 0.25, which is 06:00.
void TParam::SetAsTime(double v) { SetTyped(TFieldType::ftTime, TVariant::Date(std::fabs(v - std::trunc(v)))); }

std::string TParam::GetAsString() const {
    if (IsNull()) return {};
    // Uses the msg texts; value_.AsString would give the configurable ones from
    // DataFormatSettings.
    if (dataType_ == TFieldType::ftBoolean) return value_.AsBoolean() ? msg::TrueText : msg::FalseText;
    return value_.AsString();
}

void TParam::Assign(const TParam& source) {
    dataType_ = source.dataType_;
    value_ = source.value_;
    bound_ = source.bound_;
    name_ = source.name_;
    paramType_ = source.paramType_;
}

void TParam::AssignField(const TField& field) {
    TFieldType type = field.DataType();
    if (type == TFieldType::ftMemo && field.Size() > 512) type = TFieldType::ftString;
    dataType_ = type;
    const TVariant v = field.GetAsVariant();
    value_ = v.IsNull() ? TVariant::Null() : v;
    bound_ = true;
    name_ = field.FieldName();
}

void TParam::AssignTo(TField& field) const { field.SetAsVariant(value_); }

bool TParam::IsEqual(const TParam& o) const {
    const bool sameValue = value_.VarType() == o.value_.VarType() && (value_.IsEmpty() || value_ == o.value_);
    return sameValue && name_ == o.name_ && dataType_ == o.dataType_ && IsNull() == o.IsNull() &&
           bound_ == o.bound_ && paramType_ == o.paramType_;
}

TParam& TParams::AddParam(std::unique_ptr<TParam> param) {
    // Names are not checked for duplicates; FindParam returns the first match. The list stores
    // pointers, so the returned reference stays valid as it grows.
    items_.push_back(std::move(param));
    return *items_.back();
}

TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
    return AddParam(std::make_unique<TParam>(name, type, paramType));
}

void TParams::RemoveParam(TParam& param) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->get() == &param) {
            // Destroys the parameter, so the caller's reference dangles afterwards. The loop must
            // stop here because erase invalidates the iterator.
            items_.erase(it);
            return;
        }
}

TParam* TParams::FindParam(std::string_view name) const {
    for (const auto& p : items_)
        if (SameText(p->Name(), name)) return p.get();
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
    TParam* p = FindParam(name);
    if (!p) throw EDatabaseError(FormatMessage(msg::ParameterNotFound, {name}));
    return *p;
}

void TParams::AssignValues(const TParams& source) {
    for (const auto& s : source.items_)
        if (TParam* p = FindParam(s->Name())) p->Assign(*s);
}

void TParams::Assign(const TParams& source) {
    // Without this test, clearing the list would also empty the source.
    if (&source == this) return;
    items_.clear();
    for (const auto& s : source.items_) {
        auto p = std::make_unique<TParam>();
        p->Assign(*s);
        items_.push_back(std::move(p));
    }
}

bool TParams::IsEqual(const TParams& other) const {
    if (Count() != other.Count()) return false;
    // Compares by position, so the same parameters in another order are unequal.
    for (int i = 0; i < Count(); ++i)
        if (!Items(i).IsEqual(other.Items(i))) return false;
    return true;
}

}  // namespace kxplatform

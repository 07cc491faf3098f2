/*
 * Keeps the declarations of custom SQL functions and turns them into engine records. Each setter
 * and each change to a list first asks the owning collection, through CheckInactive, whether the
 * engine is running. Lengths, counts and types are not checked while declarations are edited, but
 * together in WriteFunctionRecords, which fills the caller's list only when every declaration
 * passes.
 */
#include "engine/components/custom_functions.h"

#include "engine/base/text_utils.h"
#include "engine/components/engine_component.h"
#include "platform/dataset/db_common.h"

namespace kxdb::components {

using kxplatform::EDatabaseError;
using kxplatform::FormatMessage;

namespace {
constexpr const char* FunctionNotFound = "Function '%s' not found";
constexpr const char* NoResultType = "No function result type for function '%s'";
constexpr const char* NoParamType = "Function parameter data type missing for function '%s'";
// The literal is split after \xf6 because a hex escape takes in every hex digit that follows, and
// the c of the next piece is one. The r after \xfc is not, so no split is needed there.
constexpr const char* TooManyParams = "Zu viele Parameter f\xfcr die Funktion '%s' (h\xf6" "chstens 64)";
constexpr const char* NameTooLong = "Der Funktionsname '%s' ist zu lang (h\xf6" "chstens 128 Zeichen)";
constexpr std::size_t kMaxParams = 64;
constexpr std::size_t kMaxName = 128;

// The BLOB kinds all travel as the engine's BLOB type.
TKXDBEngineTypeCode FunctionTypeOf(TFieldType type) {
    // These kinds lose their subtype, so a memo and a graphic parameter produce the same record
    // entry.
    switch (type) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary: return {kxftBLOB, kxstNone};
        default: return EngineTypeOf(type);
    }
}
}  // namespace

void TKXDBFunctionParam::SetDataType(TFieldType type) {
    owner_->CheckInactive();
    dataType_ = type;
}

// Neither the length nor a clash with another function's name is checked here.
void TKXDBFunction::SetName(const std::string& name) {
    owner_->CheckInactive();
    name_ = name;
}

void TKXDBFunction::SetResultType(TFieldType type) {
    owner_->CheckInactive();
    resultType_ = type;
}

// Parameters are held by pointer, so the returned reference survives further additions. It ends
// with ClearParams or with the function itself.
TKXDBFunctionParam& TKXDBFunction::AddParam(TFieldType type) {
    owner_->CheckInactive();
    params_.push_back(std::make_unique<TKXDBFunctionParam>(*owner_));
    params_.back()->SetDataType(type);
    return *params_.back();
}

void TKXDBFunction::ClearParams() {
    owner_->CheckInactive();
    params_.clear();
}

// The default looks up the engine instance at each check rather than once here, so an instance
// made later still counts. No instance means inactive.
TKXDBFunctions::TKXDBFunctions(std::function<bool()> engineActive) : engineActive_(std::move(engineActive)) {
    if (!engineActive_)
        engineActive_ = [] {
            TKXDBEngineInstance* instance = CurrentEngineInstance();
            return instance != nullptr && instance->Active();
        };
}

void TKXDBFunctions::CheckInactive() const {
    if (engineActive_()) throw EDatabaseError(compmsg::EngineActive);
}

TKXDBFunction& TKXDBFunctions::Add() {
    CheckInactive();
    items_.push_back(std::make_unique<TKXDBFunction>(*this));
    return *items_.back();
}

void TKXDBFunctions::Delete(int i) {
    CheckInactive();
    // Item uses at(), which throws std::out_of_range; a negative index turns into a huge one and
    // throws too. Without this, erase would get an invalid iterator.
    Item(i);  // range check
    items_.erase(items_.begin() + i);
}

void TKXDBFunctions::Clear() {
    CheckInactive();
    items_.clear();
}

void TKXDBFunctions::Assign(const TKXDBFunctions& other) {
    CheckInactive();
    if (&other == this) return;
    // The copy is built aside, so an exception on the way leaves the present declarations
    // untouched.
    std::vector<std::unique_ptr<TKXDBFunction>> copy;
    for (const auto& f : other.items_) {
        // New objects are made instead of sharing the other's, because each one must point to this
        // collection for its CheckInactive calls.
        auto item = std::make_unique<TKXDBFunction>(*this);
        item->name_ = f->name_;
        item->resultType_ = f->resultType_;
        for (const auto& p : f->params_) {
            item->params_.push_back(std::make_unique<TKXDBFunctionParam>(*this));
            item->params_.back()->SetDataType(p->DataType());
        }
        copy.push_back(std::move(item));
    }
    items_ = std::move(copy);
}

TKXDBFunction* TKXDBFunctions::FindFunction(const std::string& name) const {
    for (const auto& f : items_)
        if (SameText(f->Name(), name)) return f.get();
    return nullptr;
}

TKXDBFunction& TKXDBFunctions::FunctionByName(const std::string& name) const {
    TKXDBFunction* f = FindFunction(name);
    if (f == nullptr) throw EDatabaseError(FormatMessage(FunctionNotFound, {name}));
    return *f;
}

int TKXDBFunctions::WriteFunctionRecords(std::vector<TKXDBFunctionRecord>& out) const {
    // Everything is checked before anything is handed over.
    std::vector<TKXDBFunctionRecord> records;
    // The lookup cannot return null, since the item itself matches at the latest. Repeated names
    // still give one record each: Area with one parameter followed by AREA with two yields two
    // records, both named Area with one parameter.
    for (const auto& item : items_) {
        // A later declaration of the same name reads the first one.
        const TKXDBFunction& f = *FindFunction(item->Name());
        // The limits are inclusive: 128 characters and 64 parameters pass, 129 or 65 raise.
        if (f.Name().size() > kMaxName) throw EDatabaseError(FormatMessage(NameTooLong, {f.Name()}));
        if (f.params_.size() > kMaxParams) throw EDatabaseError(FormatMessage(TooManyParams, {f.Name()}));
        TKXDBFunctionRecord r;
        r.Name = f.Name();
        const TKXDBEngineTypeCode result = FunctionTypeOf(f.ResultType());
        if (result.Type == kxftNone) throw EDatabaseError(FormatMessage(NoResultType, {f.Name()}));
        r.ResultType = static_cast<std::uint8_t>(result.Type);
        r.ResultSubType = static_cast<std::uint8_t>(result.SubType);
        for (const auto& p : f.params_) {
            const TKXDBEngineTypeCode t = FunctionTypeOf(p->DataType());
            if (t.Type == kxftNone) throw EDatabaseError(FormatMessage(NoParamType, {f.Name()}));
            r.Params.emplace_back(static_cast<std::uint8_t>(t.Type), static_cast<std::uint8_t>(t.SubType));
        }
        records.push_back(std::move(r));
    }
    // Replaces whatever the caller's list held; after an exception above, that list is unchanged.
    out = std::move(records);
    return static_cast<int>(out.size());
}

}  // namespace kxdb::components

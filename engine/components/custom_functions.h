#pragma once
// The declarations of custom SQL functions that the engine component
// publishes (TKXDBFunctions) and the engine function records they become
// when the engine starts.
//
// Invariants:
//  1. Nothing in the collection changes while the engine is active.
//  2. A record is written only for a declaration that fits it: a name of at
//     most 128 characters, a result type and parameter types the engine
//     knows, at most 64 parameters; anything else is refused before any
//     record is written.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/field_index_defs.h"

namespace kxdb {
// In a namespace of their own: the storage layer's engine-side parameter
// record carries the name TKXDBFunctionParam.
namespace components {

class TKXDBFunctions;

class TKXDBFunctionParam {
public:
    explicit TKXDBFunctionParam(TKXDBFunctions& owner) : owner_(&owner) {}
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type);

private:
    TKXDBFunctions* owner_;
    TFieldType dataType_ = TFieldType::ftUnknown;
};

class TKXDBFunction {
public:
    explicit TKXDBFunction(TKXDBFunctions& owner) : owner_(&owner) {}
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    TFieldType ResultType() const { return resultType_; }
    void SetResultType(TFieldType type);
    int ParamCount() const { return static_cast<int>(params_.size()); }
    TKXDBFunctionParam& Param(int i) const { return *params_.at(static_cast<std::size_t>(i)); }
    TKXDBFunctionParam& AddParam(TFieldType type);
    void ClearParams();

private:
    friend class TKXDBFunctions;
    TKXDBFunctions* owner_;
    std::string name_;
    TFieldType resultType_ = TFieldType::ftUnknown;
    std::vector<std::unique_ptr<TKXDBFunctionParam>> params_;
};

// One function as the engine manager takes it at engine start.
struct TKXDBFunctionRecord {
    std::string Name;  // at most 128 characters
    std::uint8_t ResultType = 0;
    std::uint8_t ResultSubType = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> Params;  // type, subtype; at most 64
};

class TKXDBFunctions {
public:
    // engineActive tells whether changes are refused; by default the
    // process's engine instance decides.
    explicit TKXDBFunctions(std::function<bool()> engineActive = {});

    int Count() const { return static_cast<int>(items_.size()); }
    TKXDBFunction& Item(int i) const { return *items_.at(static_cast<std::size_t>(i)); }
    TKXDBFunction& Add();
    void Delete(int i);
    void Clear();
    // Copies another collection's declarations.
    void Assign(const TKXDBFunctions& other);
    // Case-insensitive, first match; null when none.
    TKXDBFunction* FindFunction(const std::string& name) const;
    // "Function '%s' not found" when none.
    TKXDBFunction& FunctionByName(const std::string& name) const;
    // One record per function in collection order; the count.
    int WriteFunctionRecords(std::vector<TKXDBFunctionRecord>& out) const;

    // "Cannot perform this operation when the engine is active".
    void CheckInactive() const;

private:
    std::function<bool()> engineActive_;
    std::vector<std::unique_ptr<TKXDBFunction>> items_;
};

}  // namespace components
}  // namespace kxdb

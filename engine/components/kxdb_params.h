#pragma once
// Query parameters: TKXDBParam items in a TKXDBParams collection.
//
// Items with the same name share one value and type: every read and write of
// DataType, Value and the null state goes to the first item of that name (the
// "resolved" item), so a parameter written twice in a statement is set once.
//
// ParseSQL cuts one statement off an SQL script, turns every :Name (also
// :"Name", :[Name] and :Name::TYPE) into a positional "?" marker and keeps
// the parse position (character, line, column) in the whole text.
// WriteParamRecords turns the values into engine parameter descriptors and
// one value buffer (a NULL byte and the value per parameter).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/files/record_format.h"
#include "platform/dataset/db_fields.h"
#include "platform/dataset/db_variant.h"

namespace kxdb {

using kxplatform::TFieldType;
using kxplatform::TVariant;

class TKXDBParams;

// Day number of 30 December 1899 (day 0 of a date-time value); 1 January of
// year 1 is day 1.
constexpr std::int32_t KXDB_DATE_DELTA = 693594;
constexpr std::int32_t KXDB_MAX_PARAMS = 1024;

class TKXDBParam {
public:
    explicit TKXDBParam(TKXDBParams* collection = nullptr) : collection_(collection) {}

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    TFieldType DataType() const;
    // At run time the value is discarded (the parameter becomes NULL).
    void SetDataType(TFieldType type);
    const TVariant& Value() const;
    void SetValue(const TVariant& value);
    bool IsNull() const;
    bool Bound() const;
    // Whether the value counts as given by the caller. A detail query takes
    // the values of unbound parameters from its master and leaves them
    // unbound, so that the next run takes the master's values again.
    void SetBound(bool on);
    void Clear();
    void Assign(const TKXDBParam& source);

    void SetAsBoolean(bool v);
    void SetAsFloat(double v);
    void SetAsCurrency(double v);
    void SetAsBCD(double v);
    void SetAsInteger(std::int32_t v);
    void SetAsLargeInt(std::int64_t v);
    void SetAsWord(std::uint16_t v);
    void SetAsSmallInt(std::int16_t v);
    void SetAsString(const std::string& v);
    void SetAsDate(double dateTime);
    void SetAsTime(double dateTime);
    void SetAsDateTime(double dateTime);
    void SetAsMemo(const std::string& v);
    void SetAsBlob(const std::string& bytes);

    bool GetAsBoolean() const;
    double GetAsFloat() const;
    std::int64_t GetAsBCD() const;  // currency, ten-thousandths
    std::int32_t GetAsInteger() const;
    std::int64_t GetAsLargeInt() const;
    std::string GetAsString() const;  // "Wahr"/"Falsch" for a Boolean
    double GetAsDateTime() const;

    bool IsEqual(const TKXDBParam& other) const;

private:
    friend class TKXDBParams;
    TKXDBParam& Resolved();
    const TKXDBParam& Resolved() const;
    void SetTyped(TFieldType type, const TVariant& value);

    TKXDBParams* collection_;
    std::string name_;
    TVariant value_;
    TFieldType dataType_ = TFieldType::ftUnknown;
    bool null_ = true;
    bool bound_ = false;
};

// A place in an SQL text: character position (1-based), line and column, and
// where the statement read last starts.
struct TKXDBParsePosition {
    std::int32_t Pos = 1;
    std::int32_t Line = 1;
    std::int32_t Column = 1;
    std::int32_t StartLine = 1;
    std::int32_t StartColumn = 1;
    bool operator==(const TKXDBParsePosition&) const = default;
};

// Parameters converted for one execution: descriptors (number, name, engine
// type and subtype, size, scale and the offset of the NULL byte in Values),
// the value buffer, and the copies of the values passed by reference (they
// must live until the statement has run).
struct TKXDBParamRecords {
    std::vector<TKXDBFieldDescriptor> Descriptors;
    std::vector<std::uint8_t> Values;
    std::vector<std::unique_ptr<std::string>> Blobs;
    std::int32_t Count() const { return static_cast<std::int32_t>(Descriptors.size()); }
};

class TKXDBParams {
public:
    TKXDBParams() = default;
    TKXDBParams(const TKXDBParams&) = delete;
    TKXDBParams& operator=(const TKXDBParams&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TKXDBParam& operator[](int i) { return *items_.at(static_cast<std::size_t>(i)); }
    const TKXDBParam& operator[](int i) const { return *items_.at(static_cast<std::size_t>(i)); }
    TKXDBParam& Add(const std::string& name = std::string(), TFieldType type = TFieldType::ftUnknown);
    void Clear();
    // Copies the whole collection.
    void Assign(const TKXDBParams& source);

    // Case-insensitive; none when absent.
    TKXDBParam* FindParam(const std::string& name);
    // Raises "Parameter '%s' nicht gefunden" when absent.
    TKXDBParam& ParamByName(const std::string& name);
    // Items of the source with a namesake here are copied onto it.
    void AssignValues(const TKXDBParams& source);
    bool IsEqual(const TKXDBParams& other) const;

    // Reads the statement that starts at `position` and returns its text with
    // each parameter replaced by "?"; `position` moves past the statement and
    // its semicolon. With `createParams` the collection is rebuilt from the
    // parameters found.
    std::string ParseSQL(const std::string& sql, TKXDBParsePosition& position, bool createParams);
    // Whether ParseSQL copies plain text, blanks and line ends between two
    // marks in one pass (on unless switched off: tests compare the ways).
    static void SetPlainTextInOnePassByDefault(bool on);
    static bool PlainTextInOnePassByDefault();

    // Converts the values for execution. Raises for a parameter without a
    // type, for unsupported types, beyond 1024 parameters and beyond 65,535
    // value bytes.
    TKXDBParamRecords WriteParamRecords() const;
    // Rebuilds the collection from converted records.
    void ReadParamRecords(std::int32_t count, const TKXDBFieldDescriptor* descriptors, const std::uint8_t* values);

    // The first item of that name (or the item itself).
    TKXDBParam* ResolveItem(const TKXDBParam& item);

    // A parameter's name changed: the look-up by names is built again.
    void NamesChanged() { namesIndexed_ = false; }
    // The name in lower case, the key of the look-up by names.
    static std::string NameKey(const std::string& name);

private:
    // The items by name, found through a hash of the name in lower case
    // (names equal without regard to case are equal in lower case), each
    // list in the items' order; built as names are looked up, extended by
    // the items added since.
    void IndexNames() const;

    std::vector<std::unique_ptr<TKXDBParam>> items_;
    mutable std::unordered_map<std::string, std::vector<TKXDBParam*>> byName_;
    mutable std::size_t indexedItems_ = 0;
    mutable bool namesIndexed_ = false;
};

// The field type of a type name after "::" (unknown when not known).
TFieldType ParamTypeFromName(const std::string& name);

}  // namespace kxdb

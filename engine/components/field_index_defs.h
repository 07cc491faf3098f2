#pragma once
// Field and index definitions of engine tables, and the translation between
// the engine's field descriptors and the dataset layer's field types.
//
// A table describes the table it creates or restructures with these two
// collections; the same collections are filled from an existing table.
//
// Size rules of a field definition:
//  - setting DataType replaces the size with the type's default size
//    (strings 20, bytes 16, BCD 4, GUID 38, array 10, all others 0);
//  - a size written with type and size both non-zero must be valid for the
//    type (strings, GUID, bytes: 1..512; BCD: up to 32 decimals; all others
//    0 only), else "Ungültige Feldgröße".
#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/field_types.h"
#include "engine/storage/files/record_format.h"
#include "platform/dataset/db_defs.h"

namespace kxdb {

using kxplatform::TFieldAttribute;
using kxplatform::TFieldAttributes;
using kxplatform::TFieldType;
using kxplatform::TIndexOption;
using kxplatform::TIndexOptions;

enum class TFieldCharCase { fcNoChange, fcLowerCase, fcUpperCase };
enum class TIndexCompression { icNone, icDuplicateByte, icTrailingByte, icFull };

// ---------------------------------------------------------------------------
// Type mapping
// ---------------------------------------------------------------------------

struct TKXDBEngineTypeCode {
    EngineFieldType Type = kxftNone;
    EngineFieldSubtype SubType = kxstNone;
};

// The engine type and subtype a field type is stored as.
TKXDBEngineTypeCode EngineTypeOf(TFieldType type);
// The field type an engine type and subtype read back as.
TFieldType FieldTypeOf(EngineFieldType type, EngineFieldSubtype subType);
// Default size of a field type when it is set.
int DefaultFieldSize(TFieldType type);
// Whether the size is valid for the type (a size of 0 always is).
bool ValidFieldSize(TFieldType type, int size);

// The values of a field definition that an engine descriptor gives.
struct TKXDBFieldDescription {
    int FieldNo = 0;
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    bool Required = false;
    std::string DefaultValue, MinValue, MaxValue, Description;
    TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
    std::uint8_t Compression = 0;
};
TKXDBFieldDescription DescribeField(const TKXDBFieldDescriptor& descriptor);

// ---------------------------------------------------------------------------
// Field definitions
// ---------------------------------------------------------------------------

class TKXDBFieldDef : public kxplatform::TNamedItem {
public:
    int FieldNo() const { return fieldNo_; }
    void SetFieldNo(int no);
    int Size() const { return size_; }
    // "Ungültige Feldgröße" for a size the type does not allow.
    void SetSize(int size);
    TFieldType DataType() const { return dataType_; }
    // Sets the type's default size (replacing any earlier size).
    void SetDataType(TFieldType type);
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes attributes);
    bool Required() const { return attributes_.Contains(TFieldAttribute::faRequired); }
    void SetRequired(bool on);
    const std::string& DefaultValue() const { return defaultValue_; }
    void SetDefaultValue(const std::string& v);
    const std::string& MinValue() const { return minValue_; }
    void SetMinValue(const std::string& v);
    const std::string& MaxValue() const { return maxValue_; }
    void SetMaxValue(const std::string& v);
    const std::string& Description() const { return description_; }
    void SetDescription(const std::string& v);
    TFieldCharCase CharCase() const { return charCase_; }
    void SetCharCase(TFieldCharCase v);
    std::uint8_t Compression() const { return compression_; }
    void SetCompression(std::uint8_t v);

    // Everything from another engine field definition; number, name, type,
    // size and attributes from a dataset-layer field definition (type
    // before size, so the source's size wins).
    void Assign(const TKXDBFieldDef& source);
    void Assign(const kxplatform::TFieldDef& source);
    // Number, name, type, size, precision 0, attributes, not internally
    // calculated.
    void AssignTo(kxplatform::TFieldDef& target) const;

private:
    int fieldNo_ = 0;
    int size_ = 0;
    TFieldType dataType_ = TFieldType::ftUnknown;
    TFieldAttributes attributes_;
    std::string defaultValue_, minValue_, maxValue_, description_;
    TFieldCharCase charCase_ = TFieldCharCase::fcNoChange;
    std::uint8_t compression_ = 0;
};

class TKXDBFieldDefs : public kxplatform::TDefCollection {
public:
    using TDefCollection::TDefCollection;
    TKXDBFieldDef& Items(int i) const { return static_cast<TKXDBFieldDef&>(Item(i)); }
    TKXDBFieldDef& operator[](int i) const { return Items(i); }

    TKXDBFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false,
                       const std::string& defaultValue = {}, const std::string& minValue = {},
                       const std::string& maxValue = {}, const std::string& description = {},
                       TFieldCharCase charCase = TFieldCharCase::fcNoChange, std::uint8_t compression = 0);
    // "Feldname fehlt" for an empty name; a failing step (the size check)
    // removes the new definition again.
    TKXDBFieldDef& AddWithFieldNo(int fieldNo, const std::string& name, TFieldType dataType, int size = 0,
                                  bool required = false, const std::string& defaultValue = {},
                                  const std::string& minValue = {}, const std::string& maxValue = {},
                                  const std::string& description = {},
                                  TFieldCharCase charCase = TFieldCharCase::fcNoChange,
                                  std::uint8_t compression = 0);
    // "Das Feld '%s' wurde nicht gefunden" when absent.
    TKXDBFieldDef& Find(const std::string& name) const;

protected:
    std::unique_ptr<kxplatform::TNamedItem> CreateItem() override { return std::make_unique<TKXDBFieldDef>(); }
};

// ---------------------------------------------------------------------------
// Index definitions
// ---------------------------------------------------------------------------

class TKXDBIndexDef : public kxplatform::TNamedItem {
public:
    // Empty while ixExpression is set.
    std::string Fields() const;
    void SetFields(const std::string& fields);
    const std::string& DescFields() const { return descFields_; }
    // A non-empty text adds ixDescending.
    void SetDescFields(const std::string& fields);
    TIndexOptions Options() const { return options_; }
    // With ixDescending and no descending fields, all fields are descending.
    void SetOptions(TIndexOptions options);
    TIndexCompression Compression() const { return compression_; }
    void SetCompression(TIndexCompression v);
    bool NoKeyStatistics() const { return noKeyStatistics_; }
    void SetNoKeyStatistics(bool v);

    // The name; an unnamed primary index shows "<Primary>".
    std::string DisplayName() const override;

    void Assign(const TKXDBIndexDef& source);
    void Assign(const kxplatform::TIndexDef& source);
    void AssignTo(kxplatform::TIndexDef& target) const;

private:
    std::string fields_, descFields_;
    TIndexOptions options_;
    TIndexCompression compression_ = TIndexCompression::icNone;
    bool noKeyStatistics_ = false;
};

class TKXDBIndexDefs : public kxplatform::TDefCollection {
public:
    using TDefCollection::TDefCollection;
    TKXDBIndexDef& Items(int i) const { return static_cast<TKXDBIndexDef&>(Item(i)); }
    TKXDBIndexDef& operator[](int i) const { return Items(i); }

    // "Doppelter Indexname '%s'" for a name that exists (ignoring case).
    TKXDBIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options = {},
                       const std::string& descFields = {}, TIndexCompression compression = TIndexCompression::icNone,
                       bool noKeyStatistics = false);
    // The first definition whose fields equal the list (ignoring case), else
    // the first whose fields begin with it followed by ";" or the end;
    // expression indexes are skipped, and with caseInsensitive those without
    // ixCaseInsensitive. Null when none.
    TKXDBIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
    // "Kein Index für die Felder '%s' vorhanden" when none.
    TKXDBIndexDef& FindIndexForFields(const std::string& fields);
    // "Index '%s' wurde nicht gefunden" when absent.
    TKXDBIndexDef& Find(const std::string& name) const;

protected:
    std::unique_ptr<kxplatform::TNamedItem> CreateItem() override { return std::make_unique<TKXDBIndexDef>(); }
};

}  // namespace kxdb

#pragma once
// Field and index definitions and their collections.
//
// A definition collection belongs to a dataset. Its items are named; names
// compare without case. Changes made inside BeginUpdate ... EndUpdate are
// reported once, at the last EndUpdate, through OnUpdate. Engine components
// derive their own item classes and collections from these (CreateItem).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_common.h"
#include "platform/dataset/db_fields.h"

namespace kxplatform {

class TDataSet;
class TDefCollection;

class TNamedItem {
public:
    virtual ~TNamedItem() = default;
    const std::string& Name() const { return name_; }
    void SetName(std::string name);
    virtual std::string DisplayName() const { return name_; }
    TDefCollection* Collection() const { return collection_; }
    int Index() const;

protected:
    // Reports a change of this item to its collection.
    void Changed();

private:
    friend class TDefCollection;
    std::string name_;
    TDefCollection* collection_ = nullptr;
};

class TDefCollection {
public:
    explicit TDefCollection(TDataSet* dataSet) : dataSet_(dataSet) {}
    virtual ~TDefCollection() = default;
    TDefCollection(const TDefCollection&) = delete;
    TDefCollection& operator=(const TDefCollection&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TNamedItem& Item(int i) const { return *items_.at(static_cast<std::size_t>(i)); }
    int IndexOf(std::string_view name) const;  // -1 when absent
    TNamedItem* FindItem(std::string_view name) const;
    TNamedItem& AddItem();                     // appends a CreateItem()
    // Room for count items without growing the list.
    void Reserve(int count) { items_.reserve(static_cast<std::size_t>(count)); }
    void Delete(int index);
    void Clear();

    // Whether the definitions reflect the dataset's table (set by Update).
    bool Updated() const { return updated_; }
    void SetUpdated(bool on) { updated_ = on; }

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    // Called after a change (once per outermost update bracket).
    std::function<void()> OnUpdate;

protected:
    virtual std::unique_ptr<TNamedItem> CreateItem() = 0;
    void NotifyChanged();

private:
    friend class TNamedItem;
    // An item was renamed.
    void ItemRenamed(const TNamedItem& item);

    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TNamedItem>> items_;
    TNameIndex names_;
    bool updated_ = false;
    int updateCount_ = 0;
    bool pending_ = false;
};

// Field definitions ------------------------------------------------------------

enum class TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

class TFieldDef : public TNamedItem {
public:
    int FieldNo() const { return fieldNo_; }
    void SetFieldNo(int no) { fieldNo_ = no; Changed(); }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; Changed(); }
    int Size() const { return size_; }
    void SetSize(int size) { size_ = size; Changed(); }
    int Precision() const { return precision_; }
    void SetPrecision(int p) { precision_ = p; Changed(); }
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes a) { attributes_ = a; Changed(); }
    bool Required() const { return attributes_.Contains(TFieldAttribute::faRequired); }
    void SetRequired(bool on);
    bool InternalCalcField() const { return internalCalc_; }
    void SetInternalCalcField(bool on) { internalCalc_ = on; Changed(); }

    // Copies number, name, type, size, precision, attributes and the
    // internal-calculation flag.
    virtual void Assign(const TFieldDef& source);
    // Creates the field this definition describes and adds it to the
    // dataset's fields (size checked by the field class).
    TField* CreateField(TDataSet& dataSet) const;

private:
    int fieldNo_ = 0;
    TFieldType dataType_ = TFieldType::ftUnknown;
    int size_ = 0;
    int precision_ = 0;
    TFieldAttributes attributes_;
    bool internalCalc_ = false;
};

class TFieldDefs : public TDefCollection {
public:
    using TDefCollection::TDefCollection;
    TFieldDef& Items(int i) const { return static_cast<TFieldDef&>(Item(i)); }
    TFieldDef& operator[](int i) const { return Items(i); }
    // Appends a definition; an empty name raises "Feldname fehlt". The field
    // number is the position (1-based) unless one is given.
    TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
    TFieldDef& AddFieldDef() { return static_cast<TFieldDef&>(AddItem()); }
    TFieldDef* FindDef(std::string_view name) const { return static_cast<TFieldDef*>(FindItem(name)); }
    // Throws "Das Feld '%s' wurde nicht gefunden".
    TFieldDef& Find(std::string_view name) const;
    // Lets the dataset refresh the definitions from its table.
    void Update();

protected:
    std::unique_ptr<TNamedItem> CreateItem() override { return std::make_unique<TFieldDef>(); }
};

// Index definitions ------------------------------------------------------------

enum class TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

class TIndexDef : public TNamedItem {
public:
    // Field names separated by ";". Empty for an expression index.
    const std::string& Fields() const { return fields_; }
    void SetFields(std::string f) { fields_ = std::move(f); Changed(); }
    const std::string& DescFields() const { return descFields_; }
    void SetDescFields(std::string f) { descFields_ = std::move(f); Changed(); }
    const std::string& CaseInsFields() const { return caseInsFields_; }
    void SetCaseInsFields(std::string f) { caseInsFields_ = std::move(f); Changed(); }
    const std::string& Expression() const { return expression_; }
    void SetExpression(std::string e) { expression_ = std::move(e); Changed(); }
    TIndexOptions Options() const { return options_; }
    void SetOptions(TIndexOptions o) { options_ = o; Changed(); }
    const std::string& Source() const { return source_; }
    void SetSource(std::string s) { source_ = std::move(s); Changed(); }

    virtual void Assign(const TIndexDef& source);

private:
    std::string fields_, descFields_, caseInsFields_, expression_, source_;
    TIndexOptions options_;
};

class TIndexDefs : public TDefCollection {
public:
    using TDefCollection::TDefCollection;
    TIndexDef& Items(int i) const { return static_cast<TIndexDef&>(Item(i)); }
    TIndexDef& operator[](int i) const { return Items(i); }
    // A name that exists already raises "Doppelter Indexname '%s'".
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    TIndexDef& AddIndexDef() { return static_cast<TIndexDef&>(AddItem()); }
    TIndexDef* FindDef(std::string_view name) const { return static_cast<TIndexDef*>(FindItem(name)); }
    // Throws "Index '%s' wurde nicht gefunden".
    TIndexDef& Find(std::string_view name) const;
    // First index (expression indexes skipped; with caseInsensitive only those
    // with ixCaseInsensitive) whose fields equal the list, else the first whose
    // fields begin with it followed by ";" or the end. nullptr when none.
    TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive);
    // Throws "Kein Index für die Felder '%s' vorhanden" when there is none.
    TIndexDef& FindIndexForFields(std::string_view fields);
    // Lets the dataset refresh the definitions from its table.
    void Update();

protected:
    std::unique_ptr<TNamedItem> CreateItem() override { return std::make_unique<TIndexDef>(); }
};

}  // namespace kxplatform

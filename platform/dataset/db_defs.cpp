/*
 * Holds named definitions in an ordered list and turns a field definition into a real field of a
 * dataset. A change to an item travels from its setter through Changed to the owning collection,
 * which calls OnUpdate or, inside an update bracket, only remembers that something changed.
 * Lookups by name go through the collection's name index, so renaming, deleting and clearing must
 * keep that index in step with the list. The Update methods hand over to the dataset, which
 * refreshes the definitions.
 */
#include "platform/dataset/db_defs.h"

#include "platform/dataset/db_dataset.h"

namespace kxplatform {

// TNamedItem / TDefCollection -------------------------------------------------------

void TNamedItem::SetName(std::string name) {
    name_ = std::move(name);
    // The name index must learn of the new name before OnUpdate runs, or a lookup made in the
    // callback could work on the old one.
    if (collection_) collection_->ItemRenamed(*this);
    Changed();
}

int TNamedItem::Index() const {
    if (!collection_) return -1;
    for (int i = 0; i < collection_->Count(); ++i)
        if (&collection_->Item(i) == this) return i;
    return -1;
}

void TNamedItem::Changed() {
    if (collection_) collection_->NotifyChanged();
}

int TDefCollection::IndexOf(std::string_view name) const {
    return names_.Find(name, Count(), [this](int i) -> std::string_view {
        return items_[static_cast<std::size_t>(i)]->Name();
    });
}

void TDefCollection::ItemRenamed(const TNamedItem& item) {
    // A new item is named after it was added: the index has not seen it yet.
    const bool last = !items_.empty() && items_.back().get() == &item;
    names_.Renamed(last ? Count() - 1 : -1);
}

TNamedItem* TDefCollection::FindItem(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

TNamedItem& TDefCollection::AddItem() {
    auto item = CreateItem();
    // The back pointer has to be set before the item is handed out, since its setters report
    // through it. The list stores owning pointers, so the returned reference survives later growth
    // and ends with Delete or Clear.
    item->collection_ = this;
    items_.push_back(std::move(item));
    NotifyChanged();
    return *items_.back();
}

// The index must lie in 0 to Count() - 1; erase does not check it. Later items move down one
// place, which makes the positions in the name index stale.
void TDefCollection::Delete(int index) {
    items_.erase(items_.begin() + index);
    names_.Reset();
    NotifyChanged();
}

void TDefCollection::Clear() {
    if (items_.empty()) return;
    items_.clear();
    names_.Reset();
    NotifyChanged();
}

void TDefCollection::EndUpdate() {
    // With two nested brackets and one change, the first call takes the count from 2 to 1 and
    // stays silent, the second reaches 0 and calls OnUpdate. Without a change nothing is called.
    if (updateCount_ > 0 && --updateCount_ == 0 && pending_) {
        pending_ = false;
        if (OnUpdate) OnUpdate();
    }
}

void TDefCollection::NotifyChanged() {
    if (updateCount_ > 0) {
        pending_ = true;
        return;
    }
    if (OnUpdate) OnUpdate();
}

// Field definitions --------------------------------------------------------------

void TFieldDef::SetRequired(bool on) {
    TFieldAttributes a = attributes_;
    if (on) a.Include(TFieldAttribute::faRequired);
    else a.Exclude(TFieldAttribute::faRequired);
    SetAttributes(a);
}

void TFieldDef::Assign(const TFieldDef& source) {
    TDefCollection* c = Collection();
    // SetName and Changed both notify; the bracket folds them into one OnUpdate.
    if (c) c->BeginUpdate();
    fieldNo_ = source.fieldNo_;
    SetName(source.Name());
    dataType_ = source.dataType_;
    size_ = source.size_;
    precision_ = source.precision_;
    attributes_ = source.attributes_;
    internalCalc_ = source.internalCalc_;
    Changed();
    if (c) c->EndUpdate();
}

TField* TFieldDef::CreateField(TDataSet& dataSet) const {
    std::unique_ptr<TField> f = CreateFieldForType(dataType_, Name());
    // The field has no dataset yet, so only its class's size check can refuse the size. If a step
    // throws, the unique_ptr frees the field; after Add the dataset's field list owns it.
    f->SetSize(size_);
    f->SetRequired(Required());
    f->SetReadOnly(attributes_.Contains(TFieldAttribute::faReadonly));
    if (internalCalc_) f->SetFieldKind(TFieldKind::fkInternalCalc);
    return dataSet.Fields().Add(std::move(f));
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
    if (name.empty()) throw EDatabaseError(msg::FieldNameMissing);
    BeginUpdate();
    TFieldDef& d = AddFieldDef();
    d.SetName(name);
    // The new item is already counted, so the third definition gets number 3.
    d.SetFieldNo(Count());
    d.SetDataType(type);
    d.SetSize(size);
    d.SetRequired(required);
    EndUpdate();
    return d;
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
    TFieldDef* d = FindDef(name);
    if (!d) throw EDatabaseError(FormatMessage(msg::FieldNotFound, {name}));
    return *d;
}

void TFieldDefs::Update() {
    if (DataSet()) DataSet()->UpdateFieldDefs();
}

// Index definitions --------------------------------------------------------------

void TIndexDef::Assign(const TIndexDef& source) {
    TDefCollection* c = Collection();
    if (c) c->BeginUpdate();
    SetName(source.Name());
    fields_ = source.fields_;
    descFields_ = source.descFields_;
    caseInsFields_ = source.caseInsFields_;
    expression_ = source.expression_;
    source_ = source.source_;
    options_ = source.options_;
    Changed();
    if (c) c->EndUpdate();
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    if (FindDef(name)) throw EDatabaseError(FormatMessage(msg::DuplicateIndexName, {name}));
    BeginUpdate();
    TIndexDef& d = AddIndexDef();
    d.SetName(name);
    // The fields argument carries the expression text when ixExpression is set.
    if (options.Contains(TIndexOption::ixExpression)) d.SetExpression(fields);
    else d.SetFields(fields);
    d.SetOptions(options);
    EndUpdate();
    return d;
}

TIndexDef& TIndexDefs::Find(std::string_view name) const {
    TIndexDef* d = FindDef(name);
    if (!d) throw EDatabaseError(FormatMessage(msg::IndexNotFound, {name}));
    return *d;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) {
    Update();
    auto skip = [&](const TIndexDef& d) {
        return d.Options().Contains(TIndexOption::ixExpression) ||
               (caseInsensitive && !d.Options().Contains(TIndexOption::ixCaseInsensitive));
    };
    for (int i = 0; i < Count(); ++i) {
        TIndexDef& d = Items(i);
        if (!skip(d) && SameText(d.Fields(), fields)) return &d;
    }
    // The second pass accepts a longer index whose leading fields match. For "Name", "Name;City"
    // fits because position 4 holds ";", while "NameExt" does not.
    for (int i = 0; i < Count(); ++i) {
        TIndexDef& d = Items(i);
        if (skip(d) || d.Fields().size() < fields.size()) continue;
        if (!SameText(std::string_view(d.Fields()).substr(0, fields.size()), fields)) continue;
        if (d.Fields().size() == fields.size() || d.Fields()[fields.size()] == ';') return &d;
    }
    return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
    // Passing false also admits case-insensitive indexes.
    TIndexDef* d = GetIndexForFields(fields, false);
    if (!d) throw EDatabaseError(FormatMessage(msg::NoIndexForFields, {fields}));
    return *d;
}

void TIndexDefs::Update() {
    if (DataSet()) DataSet()->UpdateIndexDefs();
}

}  // namespace kxplatform

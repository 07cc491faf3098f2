/*
 * Turns SQL text with named parameters into text with "?" marks, holds the parameters' types and
 * values, and converts them to and from the engine's binary records. ParseSQL drives a scanner
 * over one statement and adds one item per parameter it meets, in order. Callers then set values,
 * and WriteParamRecords lays them out as descriptors plus one value buffer; ReadParamRecords goes
 * the other way. Items whose names match without regard to case share the state of the earliest
 * one, found through a name index built on demand, so code that adds, renames or removes items
 * must keep that index right.
 */
#include "engine/components/kxdb_params.h"

#include <array>
#include <cmath>
#include <cstring>

#include "engine/base/bcd.h"
#include "engine/base/locales.h"
#include "engine/components/field_index_defs.h"
#include "platform/dataset/db_common.h"

namespace kxdb {

using kxplatform::EDatabaseError;
using kxplatform::FormatMessage;
using kxplatform::TVarType;
namespace msg = kxplatform::msg;

namespace {

constexpr const char* NoParamType = "No parameter type for parameter '%s'";
// A hex escape runs on until a character that is no hex digit. Here "r" ends it, and "t" in the
// next text; a following letter from a to f would be read as part of the byte.
constexpr const char* UnknownFieldType = "Typ f\xfcr Feld '%s' ist unbekannt";
constexpr const char* UnsupportedFieldType = "Der Typ von Feld '%s' wird nicht unterst\xfctzt";
constexpr const char* TooManyParams = "Too many parameters (at most 1024)";
constexpr const char* ParamValuesTooLarge = "The parameter values need more than 65535 bytes";
// Longest text stored inside the value buffer, compared without its closing zero byte: 512
// characters stay inline, 513 go by reference as a BLOB.
constexpr std::size_t MaxInlineText = 512;

// Types whose text travels inline or by reference depending on its length, and for which empty
// text is written as null.
bool IsStringType(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString;
}

// Types stored by reference whatever their length, so even an empty value gets a length and a
// pointer.
bool IsBlobType(TFieldType t) {
    switch (t) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary: return true;
        default: return false;
    }
}

// Relies on the order of the TFieldType enumerators: whatever is declared at or after ftADT is
// refused, except ftGuid. A new type placed there is refused until it is exempted here.
bool IsUnsupportedType(TFieldType t) {
    if (t == TFieldType::ftCursor) return true;
    if (t == TFieldType::ftGuid) return false;
    return static_cast<int>(t) >= static_cast<int>(TFieldType::ftADT);
}

// Parameter name characters: letters, digits, "_", "!", "$", "@" and bytes
// 128-254.
bool IsNameChar(unsigned char c) {
    // The zero that Peek() gives past the end is not in the set, so a name also stops at the end
    // of the text. "-" and "." end a name too: ":a-b" is parameter "a" followed by "-b".
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '!' ||
           c == '$' || c == '@' || (c >= 128 && c <= 254);
}

// Drops the time part towards zero and shifts to the engine's day count. ReadParamRecords
// subtracts the same KXDB_DATE_DELTA, so the two must change together.
std::int32_t DayNumber(double dateTime) {
    return static_cast<std::int32_t>(std::trunc(dateTime)) + KXDB_DATE_DELTA;
}

// Rounds the day fraction to whole milliseconds: 0.75 gives 64800000. A fraction such as
// 0.9999999999 rounds up to 86400000, which is a full day, and is held at 86399999 so that the
// time does not spill into the next day.
std::int32_t MillisecondsOfDay(double dateTime) {
    const double frac = std::fabs(dateTime - std::trunc(dateTime));
    auto ms = static_cast<std::int32_t>(std::llround(frac * 86400000.0));
    return ms >= 86400000 ? 86399999 : ms;
}

// Text of a string-typed value (trailing blanks kept).
std::string TextOf(const TVariant& v) {
    // Null counts as empty text, so WriteParamRecords can size a null string (one byte, for the
    // closing zero) without converting it.
    if (v.IsNull()) return std::string();
    // Strings and bytes are taken as they are; other values, such as a number put into a string
    // parameter, go through the text conversion.
    if (v.VarType() == TVarType::varString || v.VarType() == TVarType::varBytes) return v.RawBytes();
    return v.AsString();
}

}  // namespace

// ---------------------------------------------------------------------------
// TKXDBParam
// ---------------------------------------------------------------------------

TKXDBParam& TKXDBParam::Resolved() {
    // The accessors go through here, so two items named "ID" and "id" read and write the state of
    // whichever stands first in the collection. Code that needs an item's own state must use the
    // fields directly, as TKXDBParams::Assign does.
    if (collection_) {
        if (TKXDBParam* p = collection_->ResolveItem(*this)) return *p;
    }
    // An item outside a collection, or one with an empty name, stands for itself.
    return *this;
}

const TKXDBParam& TKXDBParam::Resolved() const {
    // Const is dropped just to share the look-up above; the item itself is not changed by it.
    return const_cast<TKXDBParam*>(this)->Resolved();
}

// Renames this very item, not the one it resolves to. The collection must be told because byName_
// still files the item under its old key; afterwards the item shares state with its new namesakes.
void TKXDBParam::SetName(const std::string& name) {
    name_ = name;
    if (collection_) collection_->NamesChanged();
}

TFieldType TKXDBParam::DataType() const {
    return Resolved().dataType_;
}

// Discards the value even when the type stays the same, so the type has to be set before the
// value. The bound flag is left alone.
void TKXDBParam::SetDataType(TFieldType type) {
    TKXDBParam& r = Resolved();
    r.dataType_ = type;
    // At run time a new type discards the value.
    r.value_ = TVariant::Null();
    r.null_ = true;
}

const TVariant& TKXDBParam::Value() const {
    return Resolved().value_;
}

// Stores the value and, while the type is still ftUnknown, derives the type from it: a Currency
// value gives ftBCD, a Date value ftDateTime. A type already set is kept, whatever kind of value
// comes later.
void TKXDBParam::SetValue(const TVariant& value) {
    TKXDBParam& r = Resolved();
    r.bound_ = !value.IsEmpty();
    r.null_ = value.IsNull();
    if (r.dataType_ == TFieldType::ftUnknown) {
        switch (value.VarType()) {
            case TVarType::varSmallint: r.dataType_ = TFieldType::ftSmallint; break;
            case TVarType::varInteger: r.dataType_ = TFieldType::ftInteger; break;
            case TVarType::varDouble: r.dataType_ = TFieldType::ftFloat; break;
            case TVarType::varCurrency: r.dataType_ = TFieldType::ftBCD; break;
            case TVarType::varDate: r.dataType_ = TFieldType::ftDateTime; break;
            case TVarType::varString: r.dataType_ = TFieldType::ftString; break;
            case TVarType::varBoolean: r.dataType_ = TFieldType::ftBoolean; break;
            case TVarType::varWord: r.dataType_ = TFieldType::ftWord; break;
            case TVarType::varInt64: r.dataType_ = TFieldType::ftLargeint; break;
            // Other kinds, such as varBytes, leave the type unknown, and WriteParamRecords refuses
            // such a parameter. Set the type first for those.
            default: break;
        }
    }
    r.value_ = value;
}

bool TKXDBParam::IsNull() const {
    return Resolved().null_;
}

bool TKXDBParam::Bound() const {
    return Resolved().bound_;
}

void TKXDBParam::SetBound(bool on) { Resolved().bound_ = on; }

// Drops the value but keeps the type and the bound flag, unlike SetDataType, which replaces the
// type, and SetValue, which sets the flag anew.
void TKXDBParam::Clear() {
    TKXDBParam& r = Resolved();
    r.null_ = true;
    r.value_ = TVariant();
}

// Both sides are resolved: the state is read through the source's getters and written to the item
// that holds this name's state. The name, in contrast, is changed on this item itself.
void TKXDBParam::Assign(const TKXDBParam& source) {
    TKXDBParam& r = Resolved();
    r.dataType_ = source.DataType();
    // A source marked null passes on a plain Null, whatever its stored value is, for instance
    // after Clear().
    r.value_ = source.IsNull() ? TVariant::Null() : source.Value();
    r.null_ = source.IsNull();
    r.bound_ = source.Bound();
    if (name_ != source.Name()) {
        // A change of case alone keeps the item's place in the look-up.
        const bool moved = TKXDBParams::NameKey(name_) != TKXDBParams::NameKey(source.Name());
        name_ = source.Name();
        if (collection_ && moved) collection_->NamesChanged();
    }
}

// The type goes first because SetDataType wipes the value. With the type known, SetValue does not
// infer one, so SetAsDate keeps ftDate instead of ftDateTime and SetAsCurrency keeps ftCurrency
// although its value is a double.
void TKXDBParam::SetTyped(TFieldType type, const TVariant& value) {
    SetDataType(type);
    SetValue(value);
}

void TKXDBParam::SetAsBoolean(bool v) { SetTyped(TFieldType::ftBoolean, TVariant(v)); }
void TKXDBParam::SetAsFloat(double v) { SetTyped(TFieldType::ftFloat, TVariant(v)); }
void TKXDBParam::SetAsCurrency(double v) { SetTyped(TFieldType::ftCurrency, TVariant(v)); }
// Goes through Currency, not double, because the engine record is built from AsCurrency() with
// four decimals. GetAsBCD hands back that Currency integer as well.
void TKXDBParam::SetAsBCD(double v) { SetTyped(TFieldType::ftBCD, TVariant::Currency(FloatToCurrency(v))); }
void TKXDBParam::SetAsInteger(std::int32_t v) { SetTyped(TFieldType::ftInteger, TVariant(static_cast<int>(v))); }
void TKXDBParam::SetAsLargeInt(std::int64_t v) { SetTyped(TFieldType::ftLargeint, TVariant(static_cast<long long>(v))); }
void TKXDBParam::SetAsWord(std::uint16_t v) { SetTyped(TFieldType::ftWord, TVariant::Word(v)); }
void TKXDBParam::SetAsSmallInt(std::int16_t v) { SetTyped(TFieldType::ftSmallint, TVariant::Smallint(v)); }
void TKXDBParam::SetAsString(const std::string& v) { SetTyped(TFieldType::ftString, TVariant(v)); }
// Date, time and timestamp hold the same kind of value; the type decides what WriteParamRecords
// takes from it. For 2.75, ftDate writes day 2 plus the delta, ftTime writes 64800000 ms, and
// ftDateTime combines both.
void TKXDBParam::SetAsDate(double d) { SetTyped(TFieldType::ftDate, TVariant::Date(d)); }
void TKXDBParam::SetAsTime(double d) { SetTyped(TFieldType::ftTime, TVariant::Date(d)); }
void TKXDBParam::SetAsDateTime(double d) { SetTyped(TFieldType::ftDateTime, TVariant::Date(d)); }
void TKXDBParam::SetAsMemo(const std::string& v) { SetTyped(TFieldType::ftMemo, TVariant(v)); }
void TKXDBParam::SetAsBlob(const std::string& bytes) { SetTyped(TFieldType::ftBlob, TVariant(bytes)); }

// The getters return false, zero or empty text for null without asking the variant to convert it.
// Callers that must tell null from zero have to ask IsNull().
bool TKXDBParam::GetAsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
double TKXDBParam::GetAsFloat() const { return IsNull() ? 0.0 : Value().AsFloat(); }
std::int64_t TKXDBParam::GetAsBCD() const { return IsNull() ? 0 : Value().AsCurrency(); }
std::int32_t TKXDBParam::GetAsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
std::int64_t TKXDBParam::GetAsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
double TKXDBParam::GetAsDateTime() const { return IsNull() ? 0.0 : Value().AsDateTime(); }

std::string TKXDBParam::GetAsString() const {
    if (IsNull()) return std::string();
    // Chosen by the parameter's type, not the variant's: a number held in an ftBoolean parameter
    // also comes out as the true or false text.
    if (DataType() == TFieldType::ftBoolean) return Value().AsBoolean() ? msg::TrueText : msg::FalseText;
    return Value().AsString();
}

// Stricter than the look-up by name: names must agree in case too, and the variants must be of the
// same kind, so an integer 1 differs from a double 1.0.
bool TKXDBParam::IsEqual(const TKXDBParam& other) const {
    const TVariant& a = Value();
    const TVariant& b = other.Value();
    if (a.VarType() != b.VarType()) return false;
    // Two empty values count as equal without being compared.
    if (!a.IsEmpty() && !(a == b)) return false;
    return Name() == other.Name() && DataType() == other.DataType() && IsNull() == other.IsNull() &&
           Bound() == other.Bound();
}

// ---------------------------------------------------------------------------
// TKXDBParams
// ---------------------------------------------------------------------------

std::string TKXDBParams::NameKey(const std::string& name) {
    // The key under which byName_ files an item. It just narrows the search; the look-ups still
    // confirm a hit with CompareTextNoCase.
    std::string key(name);
    for (char& c : key) c = LowerCaseChar(c);
    return key;
}

// Brings the name index up to date. Items added since the last call are appended, so with three
// indexed and one new the loop runs once; after a rename or removal the index is rebuilt. It
// changes members although it is const, so even reading a value may write here, and threads
// sharing a list need a lock around reads.
void TKXDBParams::IndexNames() const {
    if (!namesIndexed_) {
        byName_.clear();
        indexedItems_ = 0;
        namesIndexed_ = true;
    }
    for (; indexedItems_ < items_.size(); ++indexedItems_) {
        TKXDBParam* p = items_[indexedItems_].get();
        // Namesakes are filed in the order of items_, which is what makes the earliest one hold
        // the shared state. The raw pointers survive growth of items_ because the vector holds
        // unique_ptrs, but not removal of an item.
        byName_[NameKey(p->name_)].push_back(p);
    }
}

TKXDBParam* TKXDBParams::ResolveItem(const TKXDBParam& item) {
    // Unnamed parameters must not share a value, so they are not looked up.
    if (item.name_.empty()) return nullptr;
    IndexNames();
    const auto it = byName_.find(NameKey(item.name_));
    if (it == byName_.end()) return nullptr;
    for (TKXDBParam* p : it->second) {
        // Reaching the item itself before another match means it is the first of its name; the
        // text comparison is then spared.
        if (p == &item) return p;
        if (CompareTextNoCase(p->name_, item.name_) == 0) return p;
    }
    return nullptr;
}

// Returns the new item even if an earlier namesake holds its state. The name is written directly,
// with no call to NamesChanged, because IndexNames picks up appended items by itself.
TKXDBParam& TKXDBParams::Add(const std::string& name, TFieldType type) {
    items_.push_back(std::make_unique<TKXDBParam>(this));
    TKXDBParam& p = *items_.back();
    p.name_ = name;
    // A namesake already there keeps its type.
    if (type != TFieldType::ftUnknown) p.SetDataType(type);
    return p;
}

void TKXDBParams::Clear() {
    items_.clear();
    // The index still points at the destroyed items and must be dropped before the next look-up.
    NamesChanged();
}

void TKXDBParams::Assign(const TKXDBParams& source) {
    // Without this, clearing the list would destroy the very items to be copied.
    if (&source == this) return;
    items_.clear();
    NamesChanged();
    for (const auto& p : source.items_) {
        items_.push_back(std::make_unique<TKXDBParam>(this));
        TKXDBParam& q = *items_.back();
        // Fields are copied directly, not through the setters, which would send a later namesake's
        // state to the first one. As the order is kept too, names resolve in the copy as they do
        // in the source.
        q.name_ = p->name_;
        q.value_ = p->value_;
        q.dataType_ = p->dataType_;
        q.null_ = p->null_;
        q.bound_ = p->bound_;
    }
}

// Finds the earliest item of that name, which is the one holding the shared state; null if there
// is none.
TKXDBParam* TKXDBParams::FindParam(const std::string& name) {
    IndexNames();
    const auto it = byName_.find(NameKey(name));
    if (it == byName_.end()) return nullptr;
    for (TKXDBParam* p : it->second)
        if (CompareTextNoCase(p->name_, name) == 0) return p;
    return nullptr;
}

TKXDBParam& TKXDBParams::ParamByName(const std::string& name) {
    TKXDBParam* p = FindParam(name);
    if (!p) throw EDatabaseError(FormatMessage(msg::ParameterNotFound, {name}));
    return *p;
}

// Source parameters unknown here are passed over, and parameters the source lacks keep their
// values. A matched item also takes over the source's spelling of the name.
void TKXDBParams::AssignValues(const TKXDBParams& source) {
    for (const auto& s : source.items_)
        if (TKXDBParam* p = FindParam(s->name_)) p->Assign(*s);
}

// Compares by position, so the same parameters in another order are not equal.
bool TKXDBParams::IsEqual(const TKXDBParams& other) const {
    if (items_.size() != other.items_.size()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->IsEqual(*other.items_[i])) return false;
    return true;
}

TFieldType ParamTypeFromName(const std::string& name) {
    static const struct {
        const char* Name;
        TFieldType Type;
    } names[] = {
        {"SMALLINT", TFieldType::ftSmallint},   {"WORD", TFieldType::ftWord},
        {"INTEGER", TFieldType::ftInteger},     {"INT", TFieldType::ftInteger},
        {"LARGEINT", TFieldType::ftLargeint},   {"AUTOINC", TFieldType::ftAutoInc},
        {"DECIMAL", TFieldType::ftBCD},         {"NUMERIC", TFieldType::ftBCD},
        {"FLOAT", TFieldType::ftFloat},         {"MONEY", TFieldType::ftCurrency},
        {"CHARACTER", TFieldType::ftFixedChar}, {"CHAR", TFieldType::ftFixedChar},
        {"VARCHAR", TFieldType::ftString},      {"WIDECHAR", TFieldType::ftWideString},
        {"GUID", TFieldType::ftGuid},           {"BYTES", TFieldType::ftBytes},
        {"BINARY", TFieldType::ftBytes},        {"VARBYTES", TFieldType::ftVarBytes},
        {"VARBINARY", TFieldType::ftVarBytes},  {"DATE", TFieldType::ftDate},
        {"TIME", TFieldType::ftTime},           {"TIMESTAMP", TFieldType::ftDateTime},
        {"BOOLEAN", TFieldType::ftBoolean},     {"BOOL", TFieldType::ftBoolean},
        {"BIT", TFieldType::ftBoolean},         {"LONGVARBINARY", TFieldType::ftBlob},
        {"BLOB", TFieldType::ftBlob},           {"LONGVARCHAR", TFieldType::ftMemo},
        {"MEMO", TFieldType::ftMemo},           {"GRAPHIC", TFieldType::ftGraphic},
    };
    for (const auto& n : names)
        if (CompareTextNoCase(name, n.Name) == 0) return n.Type;
    // An unknown type name is no error: ":a::FOO" acts like ":a", and the type then comes from the
    // first value set.
    return TFieldType::ftUnknown;
}

// ---- the scan ----------------------------------------------------------------

namespace {

// Reads the text through the caller's own position, so ParseSQL's caller sees how far the scan
// came. Both the text and the position are held by reference and must outlive the scanner.
class SqlScanner {
public:
    SqlScanner(const std::string& sql, TKXDBParsePosition& pos) : sql_(sql), pos_(pos) {}

    bool AtEnd() const { return Index() >= sql_.size(); }
    char Peek(std::size_t ahead = 0) const {
        const std::size_t i = Index() + ahead;
        // A zero byte in the text looks the same as the end, which is why loops test AtEnd() as
        // well.
        return i < sql_.size() ? sql_[i] : '\0';
    }
    // Moves one character on, counting lines (LF, CR or CR LF).
    char Take() {
        // Must not be called at the end of the text, or the position would run past it.
        const char c = sql_[Index()];
        ++pos_.Pos;
        // The position has already moved, so Peek() is the character after c. In CR LF the CR
        // changes neither line nor column and the LF starts the new line, so the pair counts once.
        if (c == '\n' || (c == '\r' && Peek() != '\n')) {
            ++pos_.Line;
            pos_.Column = 1;
        } else if (c != '\r') {
            ++pos_.Column;
        }
        return c;
    }
    // Copies white space and comments, repeatedly.
    void CopyBlanks(std::string& out) {
        // Comments are copied whole, so a colon, quote or semicolon inside one has no effect on
        // the parse. On return the scanner is at the end or at a character that starts neither a
        // blank nor a comment.
        for (;;) {
            if (AtEnd()) return;
            const auto c = static_cast<unsigned char>(Peek());
            if (c == ' ') {
                // A blank moves only the column.
                out += ' ';
                ++pos_.Pos;
                ++pos_.Column;
            } else if (c < 33) {
                out += Take();
            } else if (c == '-' && Peek(1) == '-') {
                while (!AtEnd() && Peek() != '\n' && Peek() != '\r') out += Take();
            } else if (c == '/' && Peek(1) == '*') {
                out += Take();
                out += Take();
                while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) out += Take();
                // A comment left open runs to the end of the text, with no closing pair to copy.
                if (!AtEnd()) {
                    out += Take();
                    out += Take();
                }
            } else {
                return;
            }
        }
    }
    // A quoted text up to its closing quote; doubled quotes stay inside.
    std::string Quoted(char quote) {
        // Used for parameter names, so the quotes are dropped and doubled ones become single:
        // "a""b" yields a"b. Without a closing quote the rest of the text is taken.
        std::string text;
        Take();
        while (!AtEnd()) {
            if (Peek() == quote) {
                if (Peek(1) == quote) {
                    Take();
                    Take();
                    text += quote;
                    continue;
                }
                Take();
                break;
            }
            text += Take();
        }
        return text;
    }
    // Copies the text from the current character up to the next blank,
    // comment, quote, bracket, colon or semicolon (the current character
    // always): characters that move neither line nor meaning.
    void CopyPlainRun(std::string& out) {
        const std::size_t from = Index();
        // Starting one past the current character ensures progress when that is a lone "-" or "/".
        // It must not be a line end, since only the column is advanced; ParseSQL sees to that by
        // copying blanks first.
        std::size_t to = from + 1;
        const std::size_t size = sql_.size();
        static const auto stops = [] {
            std::array<bool, 256> t{};
            for (int c = 0; c < 33; ++c) t[static_cast<std::size_t>(c)] = true;
            for (const unsigned char c : {';', '\'', '"', '[', ':', '-', '/'}) t[c] = true;
            return t;
        }();
        while (to < size) {
            const auto c = static_cast<unsigned char>(sql_[to]);
            if (stops[c]) {
                // "-" and "/" stop the run only where a comment starts.
                if (c != '-' && c != '/') break;
                // "a-b" is one run, while "a--b" stops before the first dash so that CopyBlanks
                // takes the comment.
                if (to + 1 < size && sql_[to + 1] == (c == '-' ? '-' : '*')) break;
            }
            ++to;
        }
        out.append(sql_, from, to - from);
        const auto n = static_cast<std::int32_t>(to - from);
        pos_.Pos += n;
        pos_.Column += n;
    }
    // Copies the current character (always) and what follows up to the
    // next quote, bracket, colon, semicolon, "-" or "/" (where a comment
    // may start): plain text, blanks and line ends in one pass, lines and
    // columns counted as Take() counts them.
    void CopyPlainText(std::string& out) {
        static const auto kinds = [] {
            // 0 plain, 1 line end, 2 stop.
            std::array<std::uint8_t, 256> t{};
            t[static_cast<unsigned char>('\n')] = 1;
            t[static_cast<unsigned char>('\r')] = 1;
            for (const unsigned char c : {';', '\'', '"', '[', ':', '-', '/'}) t[c] = 2;
            return t;
        }();
        const std::size_t from = Index();
        const std::size_t size = sql_.size();
        const char* text = sql_.data();
        std::size_t lineStart = 0;  // just after the last line end; 0 for none
        std::int32_t lines = 0;
        std::size_t to = from;
        for (bool first = true; to < size; ++to, first = false) {
            const std::uint8_t kind = kinds[static_cast<unsigned char>(text[to])];
            if (kind == 0) continue;
            if (kind == 2) {
                // A stop character in first place is a "-" or "/" that CopyBlanks did not take as
                // a comment, so it is copied as text. "a-b" thus takes two calls, "a" and then
                // "-b".
                if (first) continue;
                break;
            }
            // CR before LF ends no line: the LF does.
            if (text[to] == '\r' && to + 1 < size && text[to + 1] == '\n') continue;
            ++lines;
            lineStart = to + 1;
        }
        out.append(sql_, from, to - from);
        pos_.Pos += static_cast<std::int32_t>(to - from);
        if (lines == 0) {
            pos_.Column += static_cast<std::int32_t>(to - from);
        } else {
            pos_.Line += lines;
            // Counts from the last line end: for "a\nbc" starting at column 1, lineStart is 2 and
            // the end is 4, which gives column 3 on the next line.
            pos_.Column = 1 + static_cast<std::int32_t>(to - lineStart);
        }
    }
    std::string NameRun() {
        std::string name;
        while (!AtEnd() && IsNameChar(static_cast<unsigned char>(Peek()))) name += Take();
        return name;
    }

private:
    // Pos counts from 1, so it must be at least 1 here; ParseSQL resets a smaller one.
    std::size_t Index() const { return static_cast<std::size_t>(pos_.Pos - 1); }
    const std::string& sql_;
    TKXDBParsePosition& pos_;
};

}  // namespace

namespace {
// Shared by the whole program and read without a lock. It selects how ParseSQL copies plain text;
// the resulting text and position are the same either way.
bool plainTextInOnePass = true;
}  // namespace

void TKXDBParams::SetPlainTextInOnePassByDefault(bool on) { plainTextInOnePass = on; }

bool TKXDBParams::PlainTextInOnePassByDefault() { return plainTextInOnePass; }

// Handles one statement and leaves the position where the next begins. For "select :a; select 1"
// it returns "select ? " and stops at Pos 12, so repeated calls walk through a script. With
// createParams off the marks are still replaced, but the parameter list is untouched.
std::string TKXDBParams::ParseSQL(const std::string& sql, TKXDBParsePosition& position, bool createParams) {
    if (createParams) Clear();
    if (position.Pos < 1) position = TKXDBParsePosition{};
    SqlScanner s(sql, position);
    std::string out;
    out.reserve(sql.size());
    position.StartLine = position.Line;
    position.StartColumn = position.Column;
    s.CopyBlanks(out);
    while (!s.AtEnd()) {
        const char c = s.Peek();
        if (c == ';') {
            // The semicolon is dropped from the result, while the blanks and comments after it are
            // still copied to this statement.
            s.Take();
            s.CopyBlanks(out);
            break;
        }
        if (c == '\'' || c == '"') {
            // Copied as written, doubled quotes included.
            out += s.Take();
            while (!s.AtEnd()) {
                const char d = s.Take();
                out += d;
                if (d == c) {
                    // A doubled quote stays inside the literal: in 'it''s' the second of the pair
                    // is copied and the loop goes on.
                    if (s.Peek() == c) {
                        out += s.Take();
                        continue;
                    }
                    break;
                }
            }
        } else if (c == '[') {
            // Bracketed text is copied up to the first "]", with no escape for it, so a colon
            // inside starts no parameter.
            while (!s.AtEnd()) {
                const char d = s.Take();
                out += d;
                if (d == ']') break;
            }
        } else if (c == ':') {
            // ":" with no name after it is plain text: a time literal's
            // colon outside quotes, or a typing slip, never a parameter.
            const char n = s.Peek(1);
            const bool starts = n == '"' || n == '[' || IsNameChar(static_cast<unsigned char>(n));
            if (!starts) {
                out += s.Take();
            } else {
                s.Take();
                std::string name;
                if (s.Peek() == '"') {
                    name = s.Quoted('"');
                } else if (s.Peek() == '[') {
                    s.Take();
                    while (!s.AtEnd() && s.Peek() != ']') name += s.Take();
                    if (!s.AtEnd()) s.Take();
                } else {
                    name = s.NameRun();
                }
                TFieldType type = TFieldType::ftUnknown;
                // A type may follow the name: ":id::INTEGER" adds "id" as ftInteger and leaves
                // just "?" in the text.
                if (s.Peek() == ':' && s.Peek(1) == ':') {
                    s.Take();
                    s.Take();
                    type = ParamTypeFromName(s.NameRun());
                }
                // A repeated name gets an item of its own, so that the items match the "?" marks
                // one to one by position, while sharing one value.
                if (createParams && !name.empty()) Add(name, type);
                out += '?';
            }
        } else if (plainTextInOnePass) {
            s.CopyPlainText(out);
        } else {
            s.CopyPlainRun(out);
        }
        // Keeps the scanner off blanks and comments at the top of the loop, which both plain text
        // copiers count on.
        s.CopyBlanks(out);
    }
    return out;
}

// ---- engine records ----------------------------------------------------------

TKXDBParamRecords TKXDBParams::WriteParamRecords() const {
    // Works in two passes: the first settles each parameter's size and form, the second fills a
    // buffer allocated once, so pointers into it stay valid. An exception leaves nothing behind,
    // as the records are still local.
    TKXDBParamRecords r;
    if (items_.empty()) return r;
    // A parameter left without a value is named before the count is
    // checked: it is the fault to mend first.
    for (const auto& p : items_)
        if (p->DataType() == TFieldType::ftUnknown) throw EDatabaseError(FormatMessage(NoParamType, {p->Name()}));
    if (items_.size() > static_cast<std::size_t>(KXDB_MAX_PARAMS)) throw EDatabaseError(TooManyParams);

    struct Plan {
        TFieldType Type;
        bool ByReference;
        std::size_t Size;
    };
    std::vector<Plan> plans;
    std::size_t total = 0;
    for (const auto& p : items_) {
        const TFieldType type = p->DataType();
        const TVariant& v = p->Value();
        if (type == TFieldType::ftUnknown) throw EDatabaseError(FormatMessage(NoParamType, {p->Name()}));
        if (IsUnsupportedType(type)) throw EDatabaseError(FormatMessage(UnsupportedFieldType, {p->Name()}));
        Plan plan{type, false, 0};
        if (IsBlobType(type) || (IsStringType(type) && TextOf(v).size() > MaxInlineText)) {
            plan.ByReference = true;
            // By reference means a 4-byte length followed by a pointer, which makes 12 bytes where
            // pointers have 8.
            plan.Size = 4 + sizeof(void*);
        } else {
            switch (type) {
                case TFieldType::ftSmallint:
                case TFieldType::ftWord:
                case TFieldType::ftBoolean: plan.Size = 2; break;
                case TFieldType::ftInteger:
                case TFieldType::ftDate:
                case TFieldType::ftTime:
                case TFieldType::ftAutoInc: plan.Size = 4; break;
                case TFieldType::ftFloat:
                case TFieldType::ftCurrency:
                case TFieldType::ftDateTime:
                case TFieldType::ftLargeint: plan.Size = 8; break;
                case TFieldType::ftBCD: plan.Size = kBCDValueSize; break;
                case TFieldType::ftBytes:
                case TFieldType::ftVarBytes:
                    plan.Size = v.VarType() == TVarType::varBytes ? v.RawBytes().size() : 0;
                    break;
                // One byte more than the text, for a closing zero.
                default: plan.Size = TextOf(v).size() + 1; break;
            }
        }
        // Each value is preceded by a byte that is 1 if a value is present and 0 for null. An
        // ftInteger followed by an ftSmallint lies at offsets 0 and 5 and needs 8 bytes in all.
        total += 1 + plan.Size;
        // Offsets and sizes are cut to 16 bits below; this limit keeps them from wrapping.
        if (total > 65535) throw EDatabaseError(ParamValuesTooLarge);
        plans.push_back(plan);
    }
    // The zero fill supplies the closing zero of inline texts and the contents of null values,
    // neither of which is written later.
    r.Values.assign(total, 0);

    std::size_t offset = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const TKXDBParam& p = *items_[i];
        const Plan& plan = plans[i];
        TKXDBFieldDescriptor d;
        d.FieldNo = static_cast<std::int16_t>(i + 1);
        d.Name = p.Name().substr(0, 60);
        TKXDBEngineTypeCode code = EngineTypeOf(plan.Type);
        // Long text must be announced as a memo BLOB, since its slot holds a length and a pointer
        // instead of characters.
        if (plan.ByReference && IsStringType(plan.Type)) code = {kxftBLOB, kxstMemo};
        if (code.Type == kxftNone) throw EDatabaseError(FormatMessage(UnknownFieldType, {p.Name()}));
        d.FieldType = code.Type;
        d.SubType = code.SubType;
        d.Size = static_cast<std::uint16_t>(plan.Size);
        d.PhysicalSize = static_cast<std::uint16_t>(plan.Size);
        if (plan.Type == TFieldType::ftBCD) d.Scale = d.PhysicalScale = 4;
        d.Offset = static_cast<std::uint16_t>(offset);

        std::uint8_t* nullByte = &r.Values[offset];
        std::uint8_t* out = nullByte + 1;
        const TVariant& v = p.Value();
        // Null values keep their slot and descriptor. The string cases below may still turn this
        // to false.
        bool present = !p.IsNull();
        if (present) {
            if (plan.ByReference) {
                auto copy = std::make_unique<std::string>(TextOf(v));
                if (IsStringType(plan.Type)) {
                    // Trimmed just to decide on null: blanks alone count as no value, except for
                    // ftFixedChar. The text itself is passed on with its blanks.
                    std::string kept = *copy;
                    if (plan.Type != TFieldType::ftFixedChar) {
                        const std::size_t end = kept.find_last_not_of(' ');
                        kept.erase(end == std::string::npos ? 0 : end + 1);
                    }
                    present = !kept.empty();
                }
                const auto len = static_cast<std::uint32_t>(copy->size());
                const char* ptr = copy->data();
                std::memcpy(out, &len, 4);
                std::memcpy(out + 4, &ptr, sizeof ptr);
                // The record holds a raw pointer to this string's characters. Keeping the string
                // behind a unique_ptr means they stay put when Blobs grows; the result must live
                // as long as its buffer is in use.
                r.Blobs.push_back(std::move(copy));
            } else {
                switch (plan.Type) {
                    case TFieldType::ftSmallint: {
                        const auto x = static_cast<std::int16_t>(v.AsInt64());
                        std::memcpy(out, &x, 2);
                        break;
                    }
                    case TFieldType::ftWord: {
                        const auto x = static_cast<std::uint16_t>(v.AsInt64());
                        std::memcpy(out, &x, 2);
                        break;
                    }
                    case TFieldType::ftBoolean: {
                        const std::uint16_t x = v.AsBoolean() ? 1 : 0;
                        std::memcpy(out, &x, 2);
                        break;
                    }
                    case TFieldType::ftInteger:
                    case TFieldType::ftAutoInc: {
                        const std::int32_t x = v.AsInteger();
                        std::memcpy(out, &x, 4);
                        break;
                    }
                    case TFieldType::ftDate: {
                        const std::int32_t x = DayNumber(v.AsDateTime());
                        std::memcpy(out, &x, 4);
                        break;
                    }
                    case TFieldType::ftTime: {
                        const std::int32_t x = MillisecondsOfDay(v.AsDateTime());
                        std::memcpy(out, &x, 4);
                        break;
                    }
                    case TFieldType::ftDateTime: {
                        const double dt = v.AsDateTime();
                        // Milliseconds on the engine's day count: 2.75 becomes (2 +
                        // KXDB_DATE_DELTA) * 86400000 + 64800000.
                        const double x = static_cast<double>(DayNumber(dt)) * 86400000.0 + MillisecondsOfDay(dt);
                        std::memcpy(out, &x, 8);
                        break;
                    }
                    case TFieldType::ftFloat:
                    case TFieldType::ftCurrency: {
                        const double x = v.AsFloat();
                        std::memcpy(out, &x, 8);
                        break;
                    }
                    case TFieldType::ftLargeint: {
                        const std::int64_t x = v.AsInt64();
                        std::memcpy(out, &x, 8);
                        break;
                    }
                    // Four decimals, matching the Scale put into the descriptor above.
                    case TFieldType::ftBCD: BCDToBytes(CurrencyToBCD(v.AsCurrency(), 4), out); break;
                    case TFieldType::ftBytes:
                    case TFieldType::ftVarBytes:
                        if (plan.Size) std::memcpy(out, v.RawBytes().data(), plan.Size);
                        break;
                    default: {
                        std::string text = TextOf(v);
                        std::memcpy(out, text.data(), text.size());
                        // The text is already in the buffer, so trimming here affects only the
                        // null flag: "   " is null as ftString but a value as ftFixedChar. Types
                        // that are not strings, such as ftGuid, keep their flag.
                        if (IsStringType(plan.Type) && plan.Type != TFieldType::ftFixedChar) {
                            const std::size_t end = text.find_last_not_of(' ');
                            text.erase(end == std::string::npos ? 0 : end + 1);
                            present = !text.empty();
                        } else if (plan.Type == TFieldType::ftFixedChar) {
                            present = !text.empty();
                        }
                        break;
                    }
                }
            }
        }
        *nullByte = present ? 1 : 0;
        // Must advance exactly as the total was summed in the first pass.
        offset += 1 + plan.Size;
        r.Descriptors.push_back(std::move(d));
    }
    return r;
}

void TKXDBParams::ReadParamRecords(std::int32_t count, const TKXDBFieldDescriptor* descriptors,
                                   const std::uint8_t* values) {
    // Replaces the present list. The buffer must cover each descriptor's offset and value; values
    // are copied out with memcpy, so they need no alignment.
    Clear();
    for (std::int32_t i = 0; i < count; ++i) {
        const TKXDBFieldDescriptor& d = descriptors[i];
        const TFieldType type = FieldTypeOf(d.FieldType, d.SubType);
        // Add sets the type first, so SetValue below does not infer another one unless the engine
        // type maps to ftUnknown.
        TKXDBParam& p = Add(d.Name, type);
        const std::uint8_t* at = values + d.Offset;
        if (at[0] == 0) {
            p.SetValue(TVariant::Null());
            continue;
        }
        const std::uint8_t* v = at + 1;
        switch (d.FieldType) {
            // Reads up to the zero byte that WriteParamRecords leaves after inline text.
            case kxftString: p.SetValue(TVariant(std::string(reinterpret_cast<const char*>(v)))); break;
            case kxftSmallInt: {
                std::int16_t x;
                std::memcpy(&x, v, 2);
                p.SetValue(TVariant::Smallint(x));
                break;
            }
            case kxftWord: {
                std::uint16_t x;
                std::memcpy(&x, v, 2);
                p.SetValue(TVariant::Word(x));
                break;
            }
            case kxftBoolean: {
                std::uint16_t x;
                std::memcpy(&x, v, 2);
                p.SetValue(TVariant(x != 0));
                break;
            }
            case kxftInteger: {
                std::int32_t x;
                std::memcpy(&x, v, 4);
                p.SetValue(TVariant(static_cast<int>(x)));
                break;
            }
            case kxftLargeInt: {
                std::int64_t x;
                std::memcpy(&x, v, 8);
                p.SetValue(TVariant(static_cast<long long>(x)));
                break;
            }
            case kxftDate: {
                std::int32_t x;
                std::memcpy(&x, v, 4);
                p.SetValue(TVariant::Date(static_cast<double>(x - KXDB_DATE_DELTA)));
                break;
            }
            case kxftTime: {
                std::int32_t x;
                std::memcpy(&x, v, 4);
                p.SetValue(TVariant::Date(x / 86400000.0));
                break;
            }
            case kxftTimestamp: {
                double x;
                std::memcpy(&x, v, 8);
                // Undoes the sum made for ftDateTime: rounded to whole milliseconds, split into
                // days and rest, and the delta taken off, so the example above comes back as 2.75.
                const double ms = std::round(x);
                const double days = std::floor(ms / 86400000.0);
                p.SetValue(TVariant::Date(days - KXDB_DATE_DELTA + (ms - days * 86400000.0) / 86400000.0));
                break;
            }
            case kxftFloat: {
                double x;
                std::memcpy(&x, v, 8);
                p.SetValue(TVariant(x));
                break;
            }
            case kxftBCD: {
                const TKXDBBCD bcd = BCDFromBytes(v);
                // A malformed BCD is read as 0, not as null.
                p.SetValue(TVariant::Currency(IsValidBCD(bcd) ? BCDToCurrency(bcd) : 0));
                break;
            }
            case kxftBLOB: {
                std::uint32_t len;
                const char* ptr;
                std::memcpy(&len, v, 4);
                std::memcpy(&ptr, v + 4, sizeof ptr);
                // Copies the bytes, so the memory behind the pointer has to last just until this
                // call returns.
                p.SetValue(TVariant(std::string(ptr, len)));
                break;
            }
            default: break;
        }
    }
}

}  // namespace kxdb

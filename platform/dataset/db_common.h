#pragma once
// Shared pieces of the dataset layer: the layer's exceptions, its message
// texts, a small set type for option sets and the name comparison used for
// field, index and parameter names.
//
// Texts are Windows-1252 byte strings, as everywhere in Kladdix.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kxplatform {

// A failure of the dataset layer (misuse of a dataset, a field or a
// definition). The engine's own errors are separate classes; the dataset's
// error events receive both.
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that does not convert to the requested type.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent exception: an operation was abandoned on purpose (an error event
// chose "abort"). Callers catch it and show nothing.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation abgebrochen") {}
};

// Message texts of the layer. "%s" is replaced by FormatMessage.
namespace msg {
inline constexpr const char* DataSetClosed = "Operation bei geschlossener Datenmenge nicht ausf\xfchrbar";
inline constexpr const char* DataSetOpen = "Operation bei ge\xf6" "ffneter Datenmenge nicht ausf\xfchrbar";
inline constexpr const char* DataSetReadOnly = "Eine schreibgesch\xfctzte Datenmenge kann nicht ge\xe4ndert werden";
inline constexpr const char* DataSetEmpty = "Operation bei leerer Datenmenge nicht ausf\xfchrbar";
inline constexpr const char* NotEditing = "Dataset is not in edit or insert mode";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldRequired = "Feld '%s' muss einen Wert haben";
inline constexpr const char* FieldNotFound = "Das Feld '%s' wurde nicht gefunden";
inline constexpr const char* FieldNameMissing = "Feldname fehlt";
inline constexpr const char* InvalidFieldSize = "Ung\xfcltige Feldgr\xf6\xdf" "e";
inline constexpr const char* DuplicateIndexName = "Doppelter Indexname '%s'";
inline constexpr const char* IndexNotFound = "Index '%s' wurde nicht gefunden";
inline constexpr const char* NoIndexForFields = "Kein Index f\xfcr die Felder '%s' vorhanden";
inline constexpr const char* ParameterNotFound = "Parameter '%s' nicht gefunden";
inline constexpr const char* RecordNotFound = "Datensatz nicht gefunden";
inline constexpr const char* NotBrowsing = "Datenmenge ist nicht im Browse-Modus";
inline constexpr const char* NoLocateFields = "No fields specified for locate";
inline constexpr const char* LocateValueCount = "Anzahl der Suchwerte passt nicht zu den Feldern '%s'";
inline constexpr const char* CircularDataLink = "Circular data links are not allowed";
inline constexpr const char* FieldDataSetMissing = "Feld '%s' hat keine Datenmenge";
inline constexpr const char* FieldInUse = "Ein Feld namens '%s' existiert bereits";
inline constexpr const char* InvalidInteger = "'%s' ist kein g\xfcltiger Integerwert";
inline constexpr const char* InvalidFloat = "'%s' ist kein g\xfcltiger Gleitkommawert";
inline constexpr const char* InvalidDateTime = "'%s' ist kein g\xfcltiges Datum und Zeit";
inline constexpr const char* InvalidBoolean = "'%s' ist kein g\xfcltiger Boolescher Wert";
inline constexpr const char* FieldRangeError = "%s ist kein g\xfcltiger Wert f\xfcr das Feld '%s'";
inline constexpr const char* CannotConvert = "Wert vom Typ %s kann nicht in den Typ %s umgewandelt werden";
inline constexpr const char* TrueText = "Wahr";
inline constexpr const char* FalseText = "Falsch";
}  // namespace msg

// Replaces each "%s" of the pattern by the next argument, in order.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// Case-insensitive comparison of names over Windows-1252 (A-Z and the
// accented capitals fold to lower case).
bool SameText(std::string_view a, std::string_view b);
std::string LowerText(std::string_view s);
// A hash of a name that agrees with SameText: names SameText takes for equal
// hash alike.
std::uint32_t TextHash(std::string_view s);

// The positions of the names of a list, found without regard to case in
// constant time. The list keeps its items; the index only remembers which
// position holds which name and covers the list's leading items, growing
// with it on the next look-up. A name held by several items is found at its
// first position. The owner calls Reset when an item is removed, moved or
// renamed (Renamed for the rename of one item).
class TNameIndex {
public:
    // Lists this short are searched from the front: no index pays off.
    static constexpr int kLinearCount = 8;

    // The first position below count whose name (nameAt(i)) is SameText to
    // name, -1 when none.
    template <class NameAt>
    int Find(std::string_view name, int count, const NameAt& nameAt) const {
        if (count <= kLinearCount) {
            for (int i = 0; i < count; ++i)
                if (SameText(nameAt(i), name)) return i;
            return -1;
        }
        Cover(count, nameAt);
        const std::uint32_t hash = TextHash(name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            const TSlot& slot = slots_[s];
            if (slot.Index < 0) return -1;
            if (slot.Hash == hash && SameText(nameAt(slot.Index), name)) return slot.Index;
        }
    }

    // Adding an item at position (the list holds position items before
    // it): the first position below it whose name is SameText to name, -1
    // when none. With -1 the index covers the new item already, so that a
    // list growing item by item hashes each name once.
    template <class NameAt>
    int FindOrAdd(std::string_view name, int position, const NameAt& nameAt) {
        if (position < kLinearCount) {
            for (int i = 0; i < position; ++i)
                if (SameText(nameAt(i), name)) return i;
            return -1;
        }
        if (covered_ > position) Forget();
        Reserve(position + 1);
        Cover(position, nameAt);
        const std::uint32_t hash = TextHash(name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            TSlot& slot = slots_[s];
            if (slot.Index < 0) {
                slot = TSlot{hash, position};
                covered_ = position + 1;
                return -1;
            }
            if (slot.Hash == hash && SameText(nameAt(slot.Index), name)) return slot.Index;
        }
    }

    void Reset() { Forget(); }
    // The item at position index was renamed (-1: at a position not
    // known). An item the index does not cover yet costs nothing.
    void Renamed(int index) {
        if (index < 0 || index < covered_) Reset();
    }

private:
    struct TSlot {
        std::uint32_t Hash;
        int Index;
    };

    // Room for count names (at most half the slots taken); a table made
    // anew covers nothing.
    void Reserve(int count) const {
        if (slots_.size() >= 2 * static_cast<std::size_t>(count)) return;
        std::size_t size = 32;
        while (size < 2 * static_cast<std::size_t>(count)) size *= 2;
        slots_.assign(size, TSlot{0, -1});
        covered_ = 0;
    }

    template <class NameAt>
    void Cover(int count, const NameAt& nameAt) const {
        if (covered_ > count) Forget();
        if (covered_ == count) return;
        Reserve(count);
        const std::size_t mask = slots_.size() - 1;
        for (int i = covered_; i < count; ++i) {
            const std::string_view name = nameAt(i);
            const std::uint32_t hash = TextHash(name);
            for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
                TSlot& slot = slots_[s];
                if (slot.Index < 0) {
                    slot = TSlot{hash, i};
                    break;
                }
                // The name is indexed at an earlier position already.
                if (slot.Hash == hash && SameText(nameAt(slot.Index), name)) break;
            }
        }
        covered_ = count;
    }
    void Forget() const {
        slots_.clear();
        covered_ = 0;
    }

    mutable std::vector<TSlot> slots_;
    mutable int covered_ = 0;
};

// A set of enumerators (up to 64), the form option sets take.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr TSet& Include(E e) { bits_ |= Bit(e); return *this; }
    constexpr TSet& Exclude(E e) { bits_ &= ~Bit(e); return *this; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TSet operator+(TSet o) const { TSet r; r.bits_ = bits_ | o.bits_; return r; }
    constexpr TSet operator-(TSet o) const { TSet r; r.bits_ = bits_ & ~o.bits_; return r; }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr std::uint64_t Bit(E e) { return std::uint64_t{1} << static_cast<unsigned>(e); }
    std::uint64_t bits_ = 0;
};

}  // namespace kxplatform

#include "engine/base/locales.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "engine/base/os_services.h"

namespace kxdb {

namespace {

// One byte's collation: one or two elements (two for sharp s and the
// ligatures, and for the phone book's umlauts), each with a primary weight;
// the accent weight belongs to the first element, the case to all.
struct TCollationEntry {
    std::uint8_t Count;
    std::uint8_t Primary[2];
    std::uint8_t Accent;
    std::uint8_t Upper;
};

#include "engine/base/collation_tables.inc"

constexpr std::uint32_t kGermanPrimaryLanguage = 7;
constexpr std::uint32_t kGermanySubLanguage = 1;
constexpr std::uint32_t kPhoneBookSortID = 1;

// The collation of a locale; null for locale 0 (byte order).
const TCollationEntry* CollationFor(TKXDBLocaleID locale) {
    if (locale == KXDB_ANSI_LOCALE) return nullptr;
    const auto id = static_cast<std::uint32_t>(locale);
    if ((id >> 16) == kPhoneBookSortID && (id & 0x3FF) == kGermanPrimaryLanguage)
        return kPhoneBookCollation;
    return kStandardCollation;
}

// The collation of the user's locale, used for names.
const TCollationEntry* UserCollation() { return kStandardCollation; }

enum class TLevel { Primary, Accent, Case };

// Walks the collation elements of a byte span.
class TElementWalker {
public:
    TElementWalker(const TCollationEntry* table, const std::uint8_t* p, std::size_t n)
        : table_(table), p_(p), end_(p + n) {}

    // The next element's weight at the level; false at the end.
    bool Next(TLevel level, int& weight) {
        if (p_ == end_) return false;
        const TCollationEntry& e = table_[*p_];
        switch (level) {
            case TLevel::Primary: weight = e.Primary[sub_]; break;
            case TLevel::Accent: weight = sub_ == 0 ? e.Accent : 0; break;
            case TLevel::Case: weight = e.Upper; break;
        }
        if (++sub_ >= e.Count) {
            sub_ = 0;
            ++p_;
        }
        return true;
    }

private:
    const TCollationEntry* table_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    int sub_ = 0;
};

int CompareLevel(const TCollationEntry* table, const std::uint8_t* a, std::size_t na,
                 const std::uint8_t* b, std::size_t nb, TLevel level) {
    TElementWalker wa(table, a, na);
    TElementWalker wb(table, b, nb);
    for (;;) {
        int va = 0;
        int vb = 0;
        const bool ha = wa.Next(level, va);
        const bool hb = wb.Next(level, vb);
        if (!ha && !hb) return 0;
        if (!ha) return -1;
        if (!hb) return 1;
        if (va != vb) return va < vb ? -1 : 1;
    }
}

// Collation over the given levels, in order (a later level is consulted only
// when all earlier ones are equal).
int Collate(const TCollationEntry* table, const std::uint8_t* a, std::size_t na,
            const std::uint8_t* b, std::size_t nb, bool accents, bool caseMatters) {
    int r = CompareLevel(table, a, na, b, nb, TLevel::Primary);
    if (r == 0 && accents) r = CompareLevel(table, a, na, b, nb, TLevel::Accent);
    if (r == 0 && caseMatters) r = CompareLevel(table, a, na, b, nb, TLevel::Case);
    return r;
}

// Unsigned byte comparison of two spans, optionally through a case map; the
// shorter span sorts first when it is a prefix of the other (its terminator
// is the smaller byte).
int CompareBytesMapped(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb,
                       const unsigned char* map) {
    const std::size_t n = std::min(na, nb);
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = map ? map[a[i]] : a[i];
        const int cb = map ? map[b[i]] : b[i];
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (na == nb) return 0;
    return na < nb ? -1 : 1;
}

const std::uint8_t* Bytes(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

std::size_t LimitedLength(const char* s, int maxLength) {
    if (s == nullptr) return 0;
    return maxLength > 0 ? strnlen(s, static_cast<std::size_t>(maxLength)) : std::strlen(s);
}


}  // namespace

// ---------------------------------------------------------------------------
// Comparison primitives
// ---------------------------------------------------------------------------

int CompareTextNoCase(const std::string& a, const std::string& b) {
    return CompareTextNoCaseView(a, b);
}

int CompareTextNoCaseView(std::string_view a, std::string_view b) {
    // The same bytes are the same name: most look-ups find what they ask
    // for, and the walk through the collation levels is left out for them.
    if (a == b) return 0;
    const auto* pa = Bytes(a.data());
    const auto* pb = Bytes(b.data());
    int r = Collate(UserCollation(), pa, a.size(), pb, b.size(), true, false);
    // Names that collate alike (sharp s and "ss", a ligature and its letters)
    // are still different names unless they differ in case only.
    if (r == 0) r = CompareBytesMapped(pa, a.size(), pb, b.size(), kLowerCaseMap);
    return r;
}

int CompareLocaleText(const std::string& a, const std::string& b) {
    const auto* pa = Bytes(a.data());
    const auto* pb = Bytes(b.data());
    int r = Collate(UserCollation(), pa, a.size(), pb, b.size(), true, true);
    if (r == 0) r = CompareBytesMapped(pa, a.size(), pb, b.size(), nullptr);
    return r;
}

int CompareStringsLocale(TKXDBLocaleID locale, const char* a, const char* b, bool caseInsensitive,
                         int maxLength) {
    const std::size_t na = LimitedLength(a, maxLength);
    const std::size_t nb = LimitedLength(b, maxLength);
    const std::uint8_t* pa = na ? Bytes(a) : Bytes("");
    const std::uint8_t* pb = nb ? Bytes(b) : Bytes("");
    const TCollationEntry* table = CollationFor(locale);
    if (table == nullptr)
        return CompareBytesMapped(pa, na, pb, nb, caseInsensitive ? kUpperCaseMap : nullptr);
    return Collate(table, pa, na, pb, nb, false, !caseInsensitive);
}

int CompareStringsLocale(TKXDBLocaleID locale, const std::string& a, const std::string& b,
                         bool caseInsensitive, int maxLength) {
    return CompareStringsLocale(locale, a.c_str(), b.c_str(), caseInsensitive, maxLength);
}

int CompareCharLocale(TKXDBLocaleID locale, char a, char b) {
    const auto ua = static_cast<std::uint8_t>(a);
    const auto ub = static_cast<std::uint8_t>(b);
    const TCollationEntry* table = CollationFor(locale);
    if (table == nullptr) return ua == ub ? 0 : (ua < ub ? -1 : 1);
    return Collate(table, &ua, ua ? 1 : 0, &ub, ub ? 1 : 0, false, true);
}

char UpperCaseChar(char c) { return static_cast<char>(kUpperCaseMap[static_cast<std::uint8_t>(c)]); }
char LowerCaseChar(char c) { return static_cast<char>(kLowerCaseMap[static_cast<std::uint8_t>(c)]); }

// Every locale carried here uses Windows-1252, so locale 0's default
// upper-casing and the locales' linguistic upper-casing are the same map.
void UpperCaseLocale(TKXDBLocaleID, char* text) {
    if (text == nullptr) return;
    for (; *text; ++text) *text = UpperCaseChar(*text);
}

void UpperCaseLocale(TKXDBLocaleID, std::string& text) {
    for (char& c : text) c = UpperCaseChar(c);
}

void LowerCaseLocale(TKXDBLocaleID, char* text) {
    if (text == nullptr) return;
    for (; *text; ++text) *text = LowerCaseChar(*text);
}

void LowerCaseLocale(TKXDBLocaleID, std::string& text) {
    for (char& c : text) c = LowerCaseChar(c);
}

std::string UpperCaseText(TKXDBLocaleID locale, std::string text) {
    UpperCaseLocale(locale, text);
    return text;
}

std::string LowerCaseText(TKXDBLocaleID locale, std::string text) {
    LowerCaseLocale(locale, text);
    return text;
}

// ---------------------------------------------------------------------------
// Locales
// ---------------------------------------------------------------------------

TKXDBLocale::TKXDBLocale(TKXDBEngineManager* engine, TKXDBLocaleID localeID, std::string name,
                         std::string shortName)
    : engine_(engine), localeID_(localeID), name_(std::move(name)), shortName_(std::move(shortName)) {}

const TKXDBSortTable& TKXDBLocale::GetSortTable() const {
    std::call_once(sortTableOnce_, [this] {
        std::iota(sortTable_.begin(), sortTable_.end(), std::uint8_t{0});
        if (localeID_ != KXDB_ANSI_LOCALE) {
            const TKXDBLocaleID locale = localeID_;
            std::stable_sort(sortTable_.begin() + 32, sortTable_.end(),
                             [locale](std::uint8_t a, std::uint8_t b) {
                                 return CompareCharLocale(locale, static_cast<char>(a),
                                                          static_cast<char>(b)) < 0;
                             });
        }
        sortTableBuilt_ = true;
    });
    return sortTable_;
}

const std::vector<TKXDBSystemLocaleEntry>& SystemLocaleEntries() {
    static const std::vector<TKXDBSystemLocaleEntry> entries = {
        {"00000407", "German (Germany)", "DEU"},
        {"00000409", "English (United States)", "ENU"},
    };
    return entries;
}


}  // namespace kxdb

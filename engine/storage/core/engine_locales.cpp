// The engine manager's list of locales.
#include "engine/storage/core/engine_manager.h"

#include <numeric>

#include "engine/base/format_settings.h"
#include "engine/base/locales.h"
#include "engine/base/os_services.h"

namespace kxdb {

namespace {

// German as used in Germany is language 0x0407: the low 10 bits give primary language 7, the bits
// above them sublanguage 1.
constexpr std::uint32_t kGermanPrimaryLanguage = 7;
constexpr std::uint32_t kGermanySubLanguage = 1;
constexpr std::uint32_t kPhoneBookSortID = 1;

// Maps each byte to itself, so text sorts by plain byte value. The table is built once, on first
// use.
const TKXDBSortTable& IdentitySortTable() {
    static const TKXDBSortTable table = [] {
        TKXDBSortTable t{};
        std::iota(t.begin(), t.end(), std::uint8_t{0});
        return t;
    }();
    return table;
}

}  // namespace

namespace {

struct TLocaleFormatData {
    TKXDBFormatSettings Settings;  // everything but the time formats
    bool LeadingZeroHours;
    bool TwelveHourClock;
};

// The locale's own number and date values.
bool LocaleFormatData(TKXDBLocaleID id, TLocaleFormatData& data) {
    // The bits above the low 16 hold the sort ID; dropping them lets locales that differ only in
    // sorting share one set of formats.
    const auto language = static_cast<std::uint32_t>(id) & 0xFFFF;
    if (language == static_cast<std::uint32_t>(KXDB_GERMAN_LOCALE)) {
        data.Settings = GermanFormatSettings();
        data.LeadingZeroHours = true;
        data.TwelveHourClock = false;
        return true;
    }
    if (language == static_cast<std::uint32_t>(KXDB_ENGLISH_US_LOCALE)) {
        TKXDBFormatSettings s = AnsiFormatSettings();
        // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
        s.CurrencyString = std::string("$");
        s.CurrencyFormat = 0;
        s.NegCurrFormat = 0;
        s.CurrencyDecimals = 2;
        s.DateSeparator = '/';
        s.ShortDateFormat = "m/d/yyyy";
        s.LongDateFormat = "dddd, mmmm dd, yyyy";
        data.Settings = s;
        data.LeadingZeroHours = false;
        data.TwelveHourClock = true;
        return true;
    }
    return false;
}

}  // namespace

// Rebuilds the list from the system's entries. The order of steps matters: ANSI is added last, so
// it is neither offered to the system for registration nor sorted in among the names.
void TKXDBEngineManager::LoadLocales() {
    locales_.Clear();
    for (const TKXDBSystemLocaleEntry& entry : SystemLocaleEntries()) {
        if (entry.ShortName.empty() || entry.IDText.size() < 4) continue;
        // Only the last four digits count: "00000407" gives "0407", read as hexadecimal 0x407. The
        // length check above keeps the substring from starting before the text.
        const std::string lastFour = entry.IDText.substr(entry.IDText.size() - 4);
        char* end = nullptr;
        const unsigned long value = std::strtoul(lastFour.c_str(), &end, 16);
        // A character that is not a hex digit stops the conversion early, as the G in "04G7" does,
        // and the entry is skipped.
        if (end == nullptr || *end != '\0') continue;
        const auto id = static_cast<std::uint32_t>(value);
        locales_.Add(std::make_unique<TKXDBLocale>(this, static_cast<TKXDBLocaleID>(id), entry.Name,
                                                   entry.ShortName));
        // Adds a second German entry with the same language but sort ID 1, so 0x0407 is joined by
        // 0x10407.
        if (PrimaryLanguageID(id) == kGermanPrimaryLanguage && SubLanguageID(id) == kGermanySubLanguage) {
            locales_.Add(std::make_unique<TKXDBLocale>(
                this, static_cast<TKXDBLocaleID>(MakeLocaleID(id, kPhoneBookSortID)),
                "German (German Phone Book)", "DEP"));
        }
    }
    for (const TKXDBLocale* locale : locales_) {
        if (!IsLocaleInstalled(static_cast<std::uint32_t>(locale->LocaleID())))
            OSRegisterInstalledLocale(static_cast<std::uint32_t>(locale->LocaleID()));
    }
    locales_.Sort([](const TKXDBLocale* a, const TKXDBLocale* b) {
        return CompareLocaleText(a->Name(), b->Name());
    });
    // GetLocaleSortTable relies on this position: it falls back to the first item for an unknown
    // ID.
    auto ansi = std::make_unique<TKXDBLocale>(this, KXDB_ANSI_LOCALE, "ANSI Standard", "ANSI");
    locales_.Insert(0, ansi.release());
}

void TKXDBEngineManager::ClearLocales() { locales_.Clear(); }

// Asks the system and not the loaded list, so the answer does not depend on LoadLocales having
// run.
bool TKXDBEngineManager::IsValidLocaleID(TKXDBLocaleID id) const {
    return id == KXDB_ANSI_LOCALE || IsLocaleInstalled(static_cast<std::uint32_t>(id));
}

bool TKXDBEngineManager::LocaleNameExists(const std::string& name) const {
    for (const TKXDBLocale* locale : locales_)
        if (CompareTextNoCase(locale->Name(), name) == 0) return true;
    return false;
}

// An unknown name gives the ANSI locale, the same answer as the ANSI name itself; LocaleNameExists
// tells the two cases apart.
TKXDBLocaleID TKXDBEngineManager::GetLocaleID(const std::string& name) const {
    for (const TKXDBLocale* locale : locales_)
        if (CompareTextNoCase(locale->Name(), name) == 0) return locale->LocaleID();
    return KXDB_ANSI_LOCALE;
}

const TKXDBSortTable& TKXDBEngineManager::GetLocaleSortTable(TKXDBLocaleID id) const {
    for (const TKXDBLocale* locale : locales_)
        if (locale->LocaleID() == id) return locale->GetSortTable();
    // The identity table is reached only while the list is empty, that is before LoadLocales or
    // after ClearLocales.
    if (locales_.Count() > 0) return locales_.GetItem(0)->GetSortTable();
    return IdentitySortTable();
}

// The time formats are put together at the end from the two flags: US English gives "h:mm AMPM",
// German "hh:mm". ANSI returns early and keeps the time formats of its own settings.
void TKXDBEngineManager::GetLocaleFormatSettings(TKXDBLocaleID id, TKXDBFormatSettings& settings) const {
    if (id == KXDB_ANSI_LOCALE) {
        settings = AnsiFormatSettings();
        return;
    }
    TLocaleFormatData data;
    if (!LocaleFormatData(id, data)) {
        // A locale without values of its own: the defaults.
        TKXDBFormatSettings s = AnsiFormatSettings();
        // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
        s.CurrencyString = std::string("$");
        // Unlike US English, the fallback has no currency decimals and a 24-hour clock with
        // leading zeros.
        s.CurrencyDecimals = 0;
        s.DateSeparator = '/';
        s.ShortDateFormat = "m/d/yyyy";
        s.LongDateFormat = "dddd, mmmm dd, yyyy";
        data.Settings = s;
        data.LeadingZeroHours = true;
        data.TwelveHourClock = false;
    }
    const std::string hour = data.LeadingZeroHours ? "hh" : "h";
    const std::string suffix = data.TwelveHourClock ? " AMPM" : "";
    data.Settings.ShortTimeFormat = hour + ":mm" + suffix;
    data.Settings.LongTimeFormat = hour + ":mm:ss" + suffix;
    settings = data.Settings;
}

// The copy belongs to the caller and the manager keeps none, so nested save and restore pairs work
// as long as each has its own variable.
void TKXDBEngineManager::SaveFormatSettings(TKXDBFormatSettings& settings) const {
    settings = CurrentFormatSettings();
}

void TKXDBEngineManager::RestoreFormatSettings(const TKXDBFormatSettings& settings) {
    SetCurrentFormatSettings(settings);
}

}  // namespace kxdb

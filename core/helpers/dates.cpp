/*
 * Reads, formats and calculates dates held as doubles, passing 0 along as the mark for no date.
 * Month, school-year and half-year calculations share one path: SplitDate turns the value into
 * year, month and day, the rule picks new parts, and MakeDate turns them back or yields 0 when
 * they name no day. The Easter and Advent days hang on two anchors, EasterSunday and
 * FirstAdventSunday, and GetKalendertag gathers them with the fixed days in one ordered list. Two
 * values outlive a call, the display format and the remembered quick date; both sit in
 * function-local statics, and ParseQuickDate reads and updates the second.
 */
#include "core/helpers/dates.h"

#include <QStringView>
#include <array>
#include <cmath>
#include <exception>
#include <string>

#include "engine/base/datetime_text.h"
#include "engine/base/format_settings.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"

namespace kx {

namespace {

// The program's own German names and short formats.
const kxdb::TKXDBFormatSettings& GermanSettings() {
    static const kxdb::TKXDBFormatSettings settings = kxdb::GermanFormatSettings();
    return settings;
}

QString& DisplayFormatState() {
    static QString format = QStringLiteral("dd.mm.yyyy");
    return format;
}

// The flag tells a memory that was never filled from a filled one, so the clock is not asked
// before the first use.
struct QuickDateState {
    bool set = false;
    QuickDateMemory date;
};

QuickDateState& QuickState() {
    static QuickDateState state;
    return state;
}

double TodayValue() { return CurrentClock().Today(); }

// The date of year, month and day; 0 when it does not exist.
double MakeDate(int year, int month, int day) {
    double dt = 0;
    // The failure value 0 is also the number of 30 December 1899, so that one day cannot be told
    // from "no date".
    return kxdb::TryEncodeDate(year, month, day, dt) ? dt : 0;
}

bool SplitDate(double date, int& year, int& month, int& day) {
    // NaN and infinity are stopped here, so DecodeDate only gets finite numbers.
    if (!std::isfinite(date)) return false;
    return kxdb::DecodeDate(date, year, month, day);
}

// The day of a value (the part before the point) and its time of day (the
// distance from it).
double DayPart(double date) { return std::trunc(date); }
double TimeOfDay(double date) { return std::fabs(date - std::trunc(date)); }

// The day moved by whole days, the time of day kept.
double ShiftDays(double date, double days) {
    // Day and time are joined by ComposeDateTime because before day 0 the fraction points away
    // from zero: -1.25 is 06:00 on day -1, and plainly adding 2 would give 0.75, which is 18:00.
    return kxdb::ComposeDateTime(DayPart(date) + days, TimeOfDay(date));
}

// A text of ASCII digits only as a number; -1 for anything else (also an
// empty text and numbers beyond nine digits).
int DigitsOrMinusOne(QStringView text) {
    // Nine digits at most keep the sum below the int limit: 999999999 fits, ten digits might not.
    if (text.isEmpty() || text.size() > 9) return -1;
    int n = 0;
    for (QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return -1;
        n = n * 10 + (ch.unicode() - '0');
    }
    return n;
}

std::string Bytes(const QString& text) { return QStringToCp1252(text); }

// day, month, year from a quick-entry text; 0 when a part is 0, -1 (no
// number) or the date does not exist.
double QuickParts(int day, int month, int year) {
    if (day == 0 || month == 0 || year == 0) return 0;
    // The -1 of DigitsOrMinusOne ends here, so callers can pass its results on unchecked.
    if (day < 0 || month < 0 || year < 0) return 0;
    return MakeDate(year, month, day);
}

void EnsureQuickDate() {
    if (!QuickState().set) ResetRememberedQuickDate();
}

}  // namespace

QString DisplayDateFormat() { return DisplayFormatState(); }

void SetDisplayDateFormat(const QString& format) { DisplayFormatState() = format; }

bool IsValidDateTime(const QString& text) {
    try {
        // The parsed value is dropped; only whether the call throws matters.
        kxdb::LocaleTextToDateTime(Bytes(text), GermanSettings());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString FormatDateOrEmpty(const QString& format, double date) {
    // Written as !(date > 0) so that NaN is refused too; date <= 0 would let it through.
    if (!(date > 0) || !std::isfinite(date)) return {};
    const QString pattern = format.isEmpty() ? DisplayDateFormat() : format;
    std::string out;
    // The formatter works on Windows-1252 bytes, so the pattern goes in and the result comes back
    // through the codec; otherwise the umlaut in a name such as "März" would be lost.
    if (!kxdb::TryFormatDateTime(Bytes(pattern), date, GermanSettings(), out)) return {};
    return Cp1252ToQString(out);
}

double ParseYearOrDate(const QString& text) {
    if (text.isEmpty()) return 0;
    const int year = DigitsOrMinusOne(text);
    // A positive number is settled here: "2008" gives 1 January 2008, and a number that is no
    // possible year gives 0 without a second try as a date. "0" and texts with other characters go
    // on to the parser.
    if (year > 0) return MakeDate(year, 1, 1);
    try {
        return kxdb::LocaleTextToDate(Bytes(text), GermanSettings());
    } catch (const std::exception&) {
        return 0;
    }
}

QuickDateMemory RememberedQuickDate() {
    EnsureQuickDate();
    return QuickState().date;
}

void ResetRememberedQuickDate() {
    QuickDateMemory today;
    SplitDate(TodayValue(), today.year, today.month, today.day);
    QuickState().date = today;
    QuickState().set = true;
}

double ParseQuickDate(const QString& input) {
    EnsureQuickDate();
    // A copy, so the whole call works from the date as it was before this input.
    const QuickDateMemory memo = QuickState().date;
    QString text = input;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const QStringView t(text);

    double result = 0;
    // The point is tested before the lengths, because "1.5." also has four characters and would
    // otherwise be taken for ddmm.
    if (text.contains(QLatin1Char('.'))) {                                        // 1
        result = IsValidDateTime(text) ? ParseYearOrDate(text) : 0;
    } else if (text == QLatin1String(" ") || text == QLatin1String("0")) {        // 2
        result = MakeDate(memo.year, memo.month, memo.day);
    } else if (text == QLatin1String("+") || text == QLatin1String("-")) {        // 3
        // With 31 January remembered, "+" asks for day 32, MakeDate gives 0 and the memory stays
        // as it was. The test for day >= 1 does the same for "-" on the first of a month.
        const int day = memo.day + (text == QLatin1String("+") ? 1 : -1);
        result = day >= 1 ? MakeDate(memo.year, memo.month, day) : 0;
    } else if (text.size() == 2) {                                                // 4
        result = QuickParts(DigitsOrMinusOne(t.mid(0, 2)), memo.month, memo.year);
    } else if (text.size() == 4) {                                                // 5
        // With 2007 remembered, "2412" gives 24 December 2007.
        result = QuickParts(DigitsOrMinusOne(t.mid(0, 2)), DigitsOrMinusOne(t.mid(2, 2)), memo.year);
    } else if (text.size() == 6) {                                                // 6
        // The two digits are checked before 2000 is added; otherwise the -1 of an unreadable part
        // would turn into the year 1999. "00" gives 0 as well, so the year 2000 needs eight
        // digits.
        const int yy = DigitsOrMinusOne(t.mid(4, 2));
        result = yy > 0 ? QuickParts(DigitsOrMinusOne(t.mid(0, 2)), DigitsOrMinusOne(t.mid(2, 2)), 2000 + yy) : 0;
    } else if (text.size() == 8) {                                                // 7
        result = QuickParts(DigitsOrMinusOne(t.mid(0, 2)), DigitsOrMinusOne(t.mid(2, 2)),
                            DigitsOrMinusOne(t.mid(4, 4)));
    }                                                                             // 8: 0

    // Failed input (0) must not overwrite the memory. Values up to 10, which is 9 January 1900,
    // are returned but not remembered either.
    if (result > 10) {                                                            // 9
        QuickDateMemory next;
        if (SplitDate(result, next.year, next.month, next.day)) QuickState().date = next;
    }
    return result;
}

QString FormatAge(double referenceDate, double dateOfBirth) {
    int y = 0, m = 0, d = 0;
    // The parts are thrown away; the two calls only check that both values are dates.
    if (!SplitDate(referenceDate, y, m, d) || !SplitDate(dateOfBirth, y, m, d)) return QStringLiteral("###");
    // Counting from the day before birth makes the age change on the birthday itself: from 1 March
    // 2001 to 1 March 2002 are 365 days, plus one is 366, and 366 / 365.25 truncates to 1. Without
    // the extra day it would be 0.
    const double span = std::fabs(referenceDate - (dateOfBirth - 1.0));
    return QString::number(static_cast<long long>(std::trunc(span / 365.25)));
}

QString AgeInCalendarYear(int year, double dateOfBirth) {
    int by = 0, bm = 0, bd = 0;
    if (!SplitDate(dateOfBirth, by, bm, bd)) return {};
    if (year == 0) {
        int tm = 0, td = 0;
        // Overwrites the parameter, so the subtraction below serves both cases.
        SplitDate(TodayValue(), year, tm, td);
    }
    return QString::number(year - by);
}

int DayOfWeekMondayFirst(double date) { return kxdb::ISODayOfWeek(date); }

// A Wednesday is 3, so the week starts 2 days earlier and, in EndOfWeekSunday, ends 4 days later.
double StartOfWeekMonday(double date) { return ShiftDays(date, -(DayOfWeekMondayFirst(date) - 1)); }

double EndOfWeekSunday(double date) { return ShiftDays(date, 7 - DayOfWeekMondayFirst(date)); }

double FirstDayOfMonth(double date) {
    int y = 0, m = 0, d = 0;
    return SplitDate(date, y, m, d) ? MakeDate(y, m, 1) : 0;
}

double LastDayOfMonth(double date) {
    int y = 0, m = 0, d = 0;
    return SplitDate(date, y, m, d) ? MakeDate(y, m, kxdb::DaysInMonth(y, m)) : 0;
}

int WeekNumber(double date) {
    // Goes to the Monday of the week and three days on. Friday 1 January 2010 leads to Thursday 31
    // December 2009, which is 364 days after 1 January 2009; 364 / 7 + 1 makes it week 53 of 2009.
    const double thursday = DayPart(date) - (DayOfWeekMondayFirst(date) - 1) + 3;
    int y = 0, m = 0, d = 0;
    if (!SplitDate(thursday, y, m, d)) return 0;
    const double jan1 = MakeDate(y, 1, 1);
    return static_cast<int>((thursday - jan1) / 7) + 1;
}

QString SchuljahrText(double date) {
    int y = 0, m = 0, d = 0;
    if (!(date >= 1) || !SplitDate(date, y, m, d)) return {};
    // From August on the school year starts in the date's own year, before that in the year
    // before: 31 July 2008 gives 2007/2008, the next day 2008/2009.
    const int first = m >= 8 ? y : y - 1;
    return QString::number(first) + QLatin1Char('/') + QString::number(first + 1);
}

int HalbjahrOf(double date) {
    int y = 0, m = 0, d = 0;
    if (!(date >= 1) || !SplitDate(date, y, m, d)) return 0;
    return (m >= 8 || m == 1) ? 1 : 2;
}

double SchuljahrStart(double date) {
    int y = 0, m = 0, d = 0;
    if (!SplitDate(date, y, m, d)) return 0;
    return MakeDate(m >= 8 ? y : y - 1, 8, 1);
}

double SchuljahrEnd(double date) {
    int y = 0, m = 0, d = 0;
    if (!SplitDate(date, y, m, d)) return 0;
    return MakeDate(m >= 8 ? y + 1 : y, 7, 31);
}

double HalbjahrStart(double date) {
    int y = 0, m = 0, d = 0;
    if (!SplitDate(date, y, m, d)) return 0;
    // January is the one month whose half-year began in the previous calendar year, so it is
    // handled before the two plain cases; HalbjahrEnd mirrors this.
    if (m == 1) return MakeDate(y - 1, 8, 1);
    if (m >= 8) return MakeDate(y, 8, 1);
    return MakeDate(y, 2, 1);
}

double HalbjahrEnd(double date) {
    int y = 0, m = 0, d = 0;
    if (!SplitDate(date, y, m, d)) return 0;
    if (m == 1) return MakeDate(y, 1, 31);
    if (m >= 8) return MakeDate(y + 1, 1, 31);
    return MakeDate(y, 7, 31);
}

int ChristmasWeekday(int year) {
    const double christmas = MakeDate(year, 12, 25);
    return christmas > 0 ? DayOfWeekMondayFirst(christmas) : 0;
}

double EasterSunday(int year) {
    if (year < 1 || year > 9999) return 0;
    const int a = year % 19;
    const int b = year % 4;
    const int c = year % 7;
    // d is the distance in days from 21 March to the Easter full moon, and e leads on to the
    // Sunday after it. For 2008, a = 13, b = 0 and c = 6 give d = 1 and e = 0, so Easter is 22 + 1
    // + 0 = 23 March.
    const int d = (19 * a + 24) % 30;
    const int e = (2 * b + 4 * c + 6 * d + 5) % 7;
    int month = 3;
    int day = 22 + d + e;
    if (day > 31) {
        month = 4;
        // The same day counted in April, since 22 - 31 = -9. For 2007, d = 12 and e = 5 give 39
        // March, which is 8 April.
        day = d + e - 9;
        // Two exceptions of the rule move Easter a week forward: 1981 comes out as 26 April and
        // becomes the 19th, and 1954 (d = 28, e = 6, a = 16) comes out as the 25th and becomes the
        // 18th.
        if (day == 26) day = 19;
        if (day == 25 && d == 28 && e == 6 && a > 10) day = 18;
    }
    return MakeDate(year, month, day);
}

namespace {

double EasterPlus(int year, int days) {
    const double easter = EasterSunday(year);
    // A missing Easter has to stay 0; adding the offset would turn Ascension Day into day 39,
    // which is 7 February 1900.
    return easter > 0 ? easter + days : 0;
}

double AdventPlus(int year, int days) {
    const double advent = FirstAdventSunday(year);
    return advent > 0 ? advent + days : 0;
}

}  // namespace

double EasterMonday(int year) { return EasterPlus(year, 1); }
double GoodFriday(int year) { return EasterPlus(year, -2); }
double AscensionDay(int year) { return EasterPlus(year, 39); }
double WhitSunday(int year) { return EasterPlus(year, 49); }
double CorpusChristi(int year) { return EasterPlus(year, 60); }
double CarnivalMonday(int year) { return EasterPlus(year, -48); }

double MothersDay(int year) {
    const double april30 = MakeDate(year, 4, 30);
    if (april30 == 0) return 0;
    // The remainder turns Sunday's 7 into 0, so 30 April counts as its own Sunday. In 2008 it is a
    // Wednesday, which leads to 27 April and then to 11 May; that is also Whit Sunday, so the
    // result is 4 May.
    const double sundayBefore = april30 - (DayOfWeekMondayFirst(april30) % 7);
    const double day = sundayBefore + 14;
    return day == WhitSunday(year) ? day - 7 : day;
}

double HarvestFestival(int year) {
    const double october1 = MakeDate(year, 10, 1);
    if (october1 == 0) return 0;
    // 1 October 2008 is a Wednesday (3), so the feast falls 4 days later, on the 5th; a Sunday (7)
    // adds nothing.
    return october1 + (7 - DayOfWeekMondayFirst(october1)) % 7;
}

double FirstAdventSunday(int year) {
    const int weekday = ChristmasWeekday(year);
    if (weekday == 0) return 0;
    // Going back by the weekday reaches the last Sunday before Christmas, and 21 days more the
    // first Advent Sunday. For 2008 (Thursday, 4) that is 21 December and then 30 November. When
    // Christmas is itself a Sunday, 7 leads to 18 December, because the fourth Advent Sunday must
    // lie before the 25th.
    return MakeDate(year, 12, 25) - weekday - 21;
}

double SundayOfTheDead(int year) { return AdventPlus(year, -7); }
double MourningDay(int year) { return AdventPlus(year, -14); }
double RepentanceDay(int year) { return AdventPlus(year, -11); }
double AllSaintsDay(int year) { return MakeDate(year, 11, 1); }

void GetKalendertag(TQVKalendertag& tag, double date) {
    // Cleared before the date is checked, so a reused record keeps no name from an earlier day.
    // Datum is left alone.
    tag.Name.clear();
    tag.Feiertag = false;
    int year = 0, month = 0, day = 0;
    if (!SplitDate(date, year, month, day)) return;

    const double carnival = CarnivalMonday(year);
    const double advent = FirstAdventSunday(year);
    const double whit = WhitSunday(year);
    struct Named {
        double date;
        const char16_t* name;
        bool holiday;
    };
    // The order decides the name when days coincide: on 1 May 2008, also Ascension Day,
    // "Maifeierstag" wins because it stands first. A new entry needs a larger array size, or the
    // list does not compile.
    const std::array<Named, 34> days = {{
        {MakeDate(year, 3, 21), u"Frühlingsanfang", false},
        {MakeDate(year, 6, 21), u"Sommeranfang", false},
        {MakeDate(year, 9, 23), u"Herbstanfang", false},
        {MakeDate(year, 12, 22), u"Winteranfang", false},
        {MakeDate(year, 1, 1), u"Neujahr", true},
        {MakeDate(year, 1, 6), u"Hl. 3 Könige", false},
        {MakeDate(year, 5, 1), u"Maifeierstag", true},
        {MakeDate(year, 10, 3), u"Tag der dt. Einheit", true},
        {GoodFriday(year), u"Karfreitag", true},
        {EasterSunday(year), u"Ostersonntag", true},
        {EasterMonday(year), u"Ostermontag", true},
        {AscensionDay(year), u"Christi Himmelfahrt", true},
        {whit, u"Pfingstsonntag", true},
        {whit + 1, u"Pfingstmontag", true},
        {CorpusChristi(year), u"Fronleichnam", false},
        {carnival, u"Rosenmontag", false},
        {carnival + 1, u"Fastnacht", false},
        {carnival + 2, u"Aschermittwoch", false},
        {MothersDay(year), u"Muttertag", false},
        {HarvestFestival(year), u"Erntedanktag", false},
        {MourningDay(year), u"Volkstrauertag", false},
        {SundayOfTheDead(year), u"Totensonntag", false},
        {MakeDate(year, 11, 1), u"Allerheiligen", false},
        {MakeDate(year, 10, 31), u"Reformationstag", false},
        {RepentanceDay(year), u"Buß- und Bettag", false},
        {advent, u"1. Advent", false},
        {advent + 7, u"2. Advent", false},
        {advent + 14, u"3. Advent", false},
        {advent + 21, u"4. Advent", false},
        {MakeDate(year, 12, 6), u"Nikolaus", false},
        {MakeDate(year, 12, 24), u"Heiligabend", false},
        {MakeDate(year, 12, 26), u"2. Weihnachtstag", true},
        {MakeDate(year, 12, 25), u"1. Weihnachtstag", true},
        {MakeDate(year, 12, 31), u"Silvester", false},
    }};
    for (const Named& named : days) {
        // Days that cannot be formed (0) never match: their year is not the
        // year of the date.
        if (named.date == 0 || named.date != date) continue;
        if (tag.Name.isEmpty()) tag.Name = QString::fromUtf16(named.name);
        // The loop does not stop at the first match, so a later entry can still set the flag.
        tag.Feiertag = tag.Feiertag || named.holiday;
    }
}

}  // namespace kx

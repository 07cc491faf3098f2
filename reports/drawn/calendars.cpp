/*
 * Draws blank calendar sheets on the canvas of the open drawn-page preview, with every position
 * given as a fixed distance from the page's top left corner. The public routines follow one path:
 * set title and page format, ask for input that was passed as 0, check the year, then draw. A
 * cancelled question also cancels the form before the routine returns. The helpers share the one
 * canvas, so pen, brush and font stay as the last call left them, and each helper sets what it
 * needs and switches filling off again. Dates are doubles counting whole days, so adding 1 gives
 * the next day.
 */
#include "reports/drawn/calendars.h"

#include <QColor>
#include <QString>
#include <stdexcept>

#include "core/helpers/dates.h"
#include "engine/base/datetime_text.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "reports/drawn/drawn_input.h"
#include "reports/drawn/gm_canvas.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {

using reports::PageOrientation;
using reports::PaperSize;
using reports::PenStyle;

namespace {

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QString kArial = QStringLiteral("Arial");

// The year a prompt offers: the current year, or for the school-year sheet
// the year the current school year began in (August to December: this
// year, January to July: the year before).
int CurrentYear() {
    // 2000 is the fallback when today's date cannot be decoded, the same year an unreadable entry
    // counts as.
    int y = 0, m = 0, d = 0;
    return kxdb::DecodeDate(CurrentClock().Today(), y, m, d) ? y : 2000;
}

int CurrentSchoolYear() {
    int y = 0, m = 0, d = 0;
    return kxdb::DecodeDate(SchuljahrStart(CurrentClock().Today()), y, m, d) ? y : CurrentYear();
}

// Asks for a year, offering preset; false when cancelled, and then the
// form shows no preview.
bool AskYear(const QString& caption, int& year, int preset) {
    // text carries the preset into the box and the user's entry out of it. On a cancel year keeps
    // its old value, and callers must return at once because the form has already been cancelled
    // here.
    QString text = QString::number(preset);
    if (!DrawnInputBox(caption, QStringLiteral("Jahr (JJJJ)"), text)) {
        QVGmPrint().CancelForm();
        return false;
    }
    year = YearOfEntry(text);
    return true;
}

bool AskYear(const QString& caption, int& year) { return AskYear(caption, year, CurrentYear()); }

// Runs before any question is asked, so the page format is settled before the first stroke. The
// coordinates depend on it: the fiscal-year sheet reaches x = 28.6, which fits A4 only in
// landscape.
void Prepare(const QString& title, PageOrientation orientation) {
    TQVGmCanvas& c = GmCanvas();
    c.SetTitle(title);
    c.SetPaper(PaperSize::A4);
    c.SetOrientation(orientation);
}

// The twelve 5 x 5 cm blocks of the year sheets, months running down the
// three columns.
void DrawTwelveBlocks(int firstYear, int firstMonth) {
    static const double kColumns[] = {2, 8, 14};
    static const double kRows[] = {3.5, 9.5, 15.5, 21.5};
    int year = firstYear;
    int month = firstMonth;
    for (int i = 0; i < 12; ++i) {
        // i / 4 picks the column and i % 4 the row: the sixth block (i = 5) stands at 8 / 9.5. The
        // columns lie 6 apart and the blocks are 5 wide, which leaves a gap of 1.
        QVGmPrint().DrawMiniMonth(year, month, kColumns[i / 4], kRows[i % 4], 5, 5);
        // A school year starting with month 8 passes 12 after five blocks, so the sixth is January
        // of the following year.
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

// The grey-shadowed white title box of the month sheet and the week plan.
void TitleBox(double l, double t, double w) {
    // The order matters: the grey box goes down first, without an outline, and the white one
    // covers it except for a strip of 0.1 at the right and bottom. Filling is switched off at the
    // end, otherwise later rectangles would hide what lies beneath them. Pen 1 stays set for the
    // caller.
    TQVGmCanvas& c = GmCanvas();
    c.SetPen(1, PenStyle::None);
    c.SetBrush(kGrey);
    c.Rectangle(l + 0.1, t + 0.1, l + w + 0.1, t + 1.1);
    c.SetPen(1);
    c.SetBrush(Qt::white);
    c.Rectangle(l, t, l + w, t + 1.0);
    c.NoBrush();
}

// One month as a column of rows 0.5 high under a heading. The longest month needs 0.6 + 31 * 0.5 =
// 16.1, so a column starting at y = 2.7 ends at 18.8, within the height of a landscape page.
void DrawMonatsspalte(int year, int month, double x, double y, double w) {
    TQVGmCanvas& c = GmCanvas();
    const double first = kxplatform::EncodeDate(year, month, 1);
    c.SetFont(kArial, 10);
    c.TextLeft(x, y, FormatDateOrEmpty(QStringLiteral("mmmm yyyy"), first));
    double e = y + 0.6;
    c.Line(x, e, x + w, e);
    const int days = kxdb::DaysInMonth(year, month);
    for (int d = 0; d < days; ++d) {
        const double date = first + d;
        if (IsSundayOrHoliday(date)) {
            // The band is painted before the day's texts so that they stay readable on it. It also
            // covers the line at the bottom of the previous row, which is why that line is drawn
            // again right after.
            c.SetPen(1, PenStyle::None);
            c.SetBrush(kSilver);
            c.Rectangle(x, e, x + w, e + 0.5);
            c.SetPen(1);
            c.Line(x, e, x + w, e);
            c.NoBrush();
            c.SetFont(kArial, 9, true);
        } else {
            c.SetFont(kArial, 9);
        }
        c.Line(x, e + 0.5, x + w, e + 0.5);
        c.TextRight(x + 0.4, e + 0.1, FormatDateOrEmpty(QStringLiteral("d"), date));
        c.TextLeft(x + 0.6, e + 0.1, FormatDateOrEmpty(QStringLiteral("ddd"), date));
        c.SetFont(kArial, 6);
        const QString name = NamedDayText(date);
        if (!name.isEmpty()) c.TextLeft(x + 1.2, e + 0.2, name);
        c.TextRight(x + w - 0.05, e + 0.2, DayCountText(date, year, QStringLiteral(".W ")));
        e += 0.5;
    }
}

// One month as a week grid, 17 wide with seven columns, below a heading and a row of weekday
// names. A 31-day month starting on a Sunday fills six lines, the last about 6.7 below y, so the
// caller must leave that much room.
void DrawFotoMonat(int year, int month, double x, double y) {
    TQVGmCanvas& c = GmCanvas();
    const double cw = 17.0 / 7;
    const double rh = 6.0 / 7;
    const double first = kxplatform::EncodeDate(year, month, 1);
    c.SetFont(kArial, 22);
    c.TextCentre(x + 17.0 / 2, y, FormatDateOrEmpty(QStringLiteral("mmmm yyyy"), first));
    c.SetPen(2);
    c.Line(x, y + 1.2, x + 17, y + 1.2);
    c.Line(x, y + 1.8, x + 17, y + 1.8);
    c.NoBrush();
    c.SetPen(1);
    c.SetFont(kArial, 12, true);
    static const char* const kDays[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    for (int k = 0; k < 7; ++k) c.TextCentre(x + cw / 2 + k * cw, y + 1.3, QString::fromLatin1(kDays[k]));
    // Column 0 is Monday: a month that begins on a Thursday (4) starts in column 3 and leaves the
    // first three cells empty.
    int column = DayOfWeekMondayFirst(first) - 1;
    double line = y + 2.4;
    const int days = kxdb::DaysInMonth(year, month);
    for (int d = 1; d <= days; ++d) {
        const double date = first + (d - 1);
        c.SetFont(kArial, 16, IsSundayOrHoliday(date));
        c.TextCentre(x + column * cw + cw / 2, line - 0.2, QString::number(d));
        if (++column > 6) {
            column = 0;
            line += rh;
        }
    }
}

}  // namespace

// year must be the calendar year of date, or the second count is wrong. Example: with a school
// year begun on 1 August 2023, Monday 1 January 2024 in week 1 gives "1.W 154-1" with the
// separator ".W ", as 153 days lie between the two dates. Only the low byte of the week number is
// used.
QString DayCountText(double date, int year, const QString& mondaySeparator) {
    const int sy = static_cast<int>(date - SchuljahrStart(date)) + 1;
    const int yd = static_cast<int>(date - kxplatform::EncodeDate(year, 1, 1)) + 1;
    QString text = QString::number(sy) + QStringLiteral("-") + QString::number(yd);
    if (DayOfWeekMondayFirst(date) == 1) text = QString::number(WeekNumber(date) & 0xFF) + mondaySeparator + text;
    return text;
}

void DrawJahreskalender(int year) {
    Prepare(QStringLiteral("Vordruck: Jahreskalenderblatt"), PageOrientation::Portrait);
    if (year == 0 && !AskYear(QStringLiteral("Jahreskalenderblatt"), year)) return;
    // The result is not needed: the call is made for its range check, so that a bad year stops the
    // routine before anything is drawn.
    FirstOfYear(year);
    TQVGmCanvas& c = GmCanvas();
    c.SetFont(kArial, 24);
    c.TextCentre(10.5, 1.8, QString::number(year));
    DrawTwelveBlocks(year, 1);
}

void DrawSchuljahrskalender(int year) {
    Prepare(QStringLiteral("Vordruck: Schuljahrskalenderblatt"), PageOrientation::Portrait);
    if (year == 0 && !AskYear(QStringLiteral("Schuljahrskalenderblatt"), year, CurrentSchoolYear())) return;
    FirstOfYear(year);
    // The blocks from January to July belong to the following year, so that year must be valid
    // too: 9999 is refused here although it passes the line above.
    FirstOfYear(year + 1);
    TQVGmCanvas& c = GmCanvas();
    c.SetFont(kArial, 24);
    c.TextCentre(10.5, 1.8,
                 QStringLiteral("Schuljahr ") + SchuljahrText(kxplatform::EncodeDate(year, 8, 1)));
    DrawTwelveBlocks(year, 8);
}

void DrawMonatskalender(int year, int month) {
    Prepare(QStringLiteral("Vordruck: Monatskalenderblatt"), PageOrientation::Portrait);
    // If either value is missing both are asked, and a year or month that was passed in is
    // replaced by the entry.
    if (year == 0 || month == 0) {
        if (!AskYear(QStringLiteral("Monatskalenderblatt"), year)) return;
        QString text = QStringLiteral("1");
        // Declared outside the loop, so after a refused month the box comes up again with the last
        // entry instead of "1".
        for (;;) {
            if (!DrawnInputBox(QStringLiteral("Monatskalenderblatt"), QStringLiteral("Monat (MM)"), text)) {
                QVGmPrint().CancelForm();
                return;
            }
            // The year parser serves for the month as well: an entry that is no whole number
            // becomes 2000, fails the range test and leads to the message.
            month = YearOfEntry(text);
            if (month >= 1 && month <= 12) break;
            Ui().MessageBox(QStringLiteral("Bitte einen Monat von 1 bis 12 eingeben."),
                            QStringLiteral("Monatskalenderblatt"), UiIcon::Warning);
        }
    }
    FirstOfYear(year);
    // Matters only for a month passed in by the caller, since the question above lets nothing else
    // through. Such a call leaves the page empty.
    if (month < 1 || month > 12) return;

    TQVGmCanvas& c = GmCanvas();
    const double l = 1.5;
    const double t = 1.0;
    const double w = 18.0;
    const int days = kxdb::DaysInMonth(year, month);
    // The row height is stretched so that any month fills the same 25 units: about 0.81 for 31
    // days and 0.89 for 28. The last line is therefore always at y = 28.
    const double s = 25.0 / days;
    const double first = kxplatform::EncodeDate(year, month, 1);

    TitleBox(l, t, w);
    c.SetFont(kArial, 24, true);
    c.TextLeft(l + 0.1, t, FormatDateOrEmpty(QStringLiteral("mmmm yyyy"), first));
    c.SetFont(kArial, 10, true);
    c.TextRight(l + w - 0.2, t + 0.1, SchoolName1());
    c.TextRight(l + w - 0.2, t + 0.55, SchoolName2());

    double y = t + 2.0;
    for (int d = 0; d < days; ++d) {
        const double date = first + d;
        if (IsSundayOrHoliday(date)) {
            // The thick pen applies to both lines of the day, above and below. Both branches must
            // set pen and font, because the small font further down would otherwise carry over to
            // the next day.
            c.SetPen(4);
            c.SetFont(kArial, 10, true);
        } else {
            c.SetPen(1);
            c.SetFont(kArial, 10);
        }
        c.Line(l, y, l + w, y);
        c.Line(l, y + s, l + w, y + s);
        c.TextRight(l + 0.4, y + 0.2, FormatDateOrEmpty(QStringLiteral("d"), date));
        c.TextLeft(l + 0.6, y + 0.2, FormatDateOrEmpty(QStringLiteral("ddd"), date));
        c.SetFont(kArial, 6);
        const QString name = NamedDayText(date);
        if (!name.isEmpty()) c.TextLeft(l + 1.5, y + 0.3, name);
        c.TextRight(l + w, y + 0.3, DayCountText(date, year, QStringLiteral(". W  ")));
        y += s;
    }
}

void DrawKalenderHaushaltsjahr(int year) {
    Prepare(QStringLiteral("Vordruck: Kalender Haushaltsjahr"), PageOrientation::Landscape);
    if (year == 0 && !AskYear(QStringLiteral("Kalender"), year)) return;
    FirstOfYear(year);
    TQVGmCanvas& c = GmCanvas();
    for (int half = 0; half < 2; ++half) {
        // The first half is drawn on the page that is already there; only the second half needs a
        // new one.
        if (half == 1) c.NewPage();
        c.SetPen(1, PenStyle::None);
        c.SetBrush(kGrey);
        c.Rectangle(1.6, 1.3, 28.6, 2.3);
        c.SetPen(1);
        c.SetBrush(Qt::white);
        c.Rectangle(1.5, 1.2, 28.5, 2.2);
        c.NoBrush();
        c.SetFont(kArial, 24, true);
        c.TextLeft(1.6, 1.2, QString::number(year));
        c.SetFont(kArial, 10, true);
        c.TextRight(28.3, 1.3, SchoolName1());
        c.TextRight(28.3, 1.75, SchoolName2());
        // half * 6 + i + 1 gives months 1 to 6, then 7 to 12. The sixth column starts at 24.1 and
        // ends at 28.4, just inside the title box.
        for (int i = 0; i < 6; ++i) DrawMonatsspalte(year, half * 6 + i + 1, 1.6 + 4.5 * i, 2.7, 4.3);
    }
}

void DrawWochenplan(double day) {
    Prepare(QStringLiteral("Vordruck: Wochenplan"), PageOrientation::Portrait);
    QString text;
    if (day == 0) {
        text = FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), StartOfWeekMonday(CurrentClock().Today()));
        if (!DrawnInputBox(QStringLiteral("Wochenplan"), QStringLiteral("Datum (DD.MM.JJJJ)"), text)) {
            QVGmPrint().CancelForm();
            return;
        }
        day = ParseYearOrDate(text.trimmed());
        // An entry that yields no date counts as today, so the plan then shows the current week.
        if (day == 0) day = CurrentClock().Today();
    }
    int y = 0, m = 0, d = 0;
    // Used only as a validity test before the Monday is worked out; the decoded parts are not read
    // afterwards.
    if (!kxdb::DecodeDate(day, y, m, d))
        throw std::runtime_error(QStringLiteral("\"%1\" ist kein gültiges Datum.").arg(text.trimmed()).toStdString());
    // The cast drops a time of day, so the dates printed below are whole days.
    const double monday = StartOfWeekMonday(static_cast<double>(static_cast<long long>(day)));

    TQVGmCanvas& c = GmCanvas();
    const double l = 1.5;
    const double t = 1.0;
    const double w = 18.0;
    TitleBox(l, t, w);
    c.SetFont(kArial, 24, true);
    c.TextLeft(l + 0.1, t, QStringLiteral("Wochenplan"));
    c.TextRight(l + w - 0.2, t,
                FormatDateOrEmpty(QStringLiteral("d.m."), monday) + QStringLiteral(" - ") +
                    FormatDateOrEmpty(QStringLiteral("d.m.yyyy"), monday + 4));
    c.SetFont(kArial, 9);
    c.TextRight(l + w, t + 1.2, QString::number(WeekNumber(monday) & 0xFF) + QStringLiteral(". Woche"));

    static const char* const kNames[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag"};
    for (int i = 0; i < 5; ++i) {
        const double b = t + 1.6 + i * 5.0;
        c.SetPen(0, PenStyle::Dot);
        for (int k = 1; k <= 7; ++k) c.Line(l + 1.5, b + 0.6 * k, l + w, b + 0.6 * k);
        c.SetPen(2);
        c.Rectangle(l + 1.5, b, l + w, b + 4.8);
        c.SetFont(kArial, 24);
        c.TextRotated(l, b + 4.8, QString::fromLatin1(kNames[i]));
        c.SetFont(kArial, 12);
        c.TextRotated(l + 1.0, b + 4.8, FormatDateOrEmpty(QStringLiteral("d.m.yyyy"), monday + i));
    }
}

void DrawFotokalender(int year) {
    Prepare(QStringLiteral("Vordruck: Fotokalender"), PageOrientation::Portrait);
    if (year == 0 && !AskYear(QStringLiteral("Fotokalender"), year)) return;
    FirstOfYear(year);
    TQVGmCanvas& c = GmCanvas();
    c.SetPen(1);
    c.NoBrush();
    c.Rectangle(2, 2.5, 19, 20);
    c.SetFont(kArial, 52);
    c.TextCentre(10.5, 24, QString::number(year));
    // The cover is the page already open, so the calendar has 13 pages. The frame on a month page
    // ends at 19, one less than on the cover, to make room for the grid that starts at 20.
    for (int month = 1; month <= 12; ++month) {
        c.NewPage();
        c.SetPen(1);
        c.Rectangle(2, 2.5, 19, 19);
        DrawFotoMonat(year, month, 2, 20);
    }
}

}  // namespace kx

#pragma once
// The drawn calendars: blank year, school-year, month, fiscal-year, week and
// photo calendars for the school office. Sundays and public holidays are
// drawn bold (with thick lines on the month sheet, a silver band in the
// fiscal-year columns); named days carry their name; the month and fiscal-
// year sheets count the days of the school year and of the calendar year.
//
// Each routine asks its input when its parameter is 0 (the index passes 0)
// and draws on the canvas of the open drawn-page preview (GmCanvas).
// Cancelling an input box draws nothing. A year entry that is no whole
// number counts as 2000; a year outside 1 to 9999 stops the drawing with a
// std::runtime_error (German message). The month sheet asks again, after a
// message, for a month outside 1 to 12.
#include <QString>

namespace kx {

void DrawJahreskalender(int year);
void DrawSchuljahrskalender(int year);
void DrawMonatskalender(int year, int month);
void DrawKalenderHaushaltsjahr(int year);
// day: any day of the week to show (its Monday is taken); 0 asks.
void DrawWochenplan(double day);
void DrawFotokalender(int year);

// The count text of a day on the month and fiscal-year sheets: the days
// since the start of the school year and since 1 January of the year,
// each plus 1, joined by "-"; on a Monday the week number and the
// separator ahead.
QString DayCountText(double date, int year, const QString& mondaySeparator);

}  // namespace kx

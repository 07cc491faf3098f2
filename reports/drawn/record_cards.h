#pragma once
// The pupil record cards ("Schülerkarteikarte") drawn from the current
// record of the pupil table tbDaten: a compact card on A5, two compact
// cards per A4 sheet (with a cut mark between them), a long card on A4 and
// an A6 placeholder card.
//
// Scope: 0 asks (the current pupil or a serial print of the pupil table as
// the main window shows it, filter and order included), 1 or more the
// current pupil, -1 nothing (one empty page). A serial print walks the
// table from its first record to its end, one card per record, and leaves
// the table on the pupil it stood on before.
#include <QString>

namespace kx {

// The column of the current pupil as display text (dates "dd.mm.yyyy");
// empty when the column does not exist or cannot be read.
QString PupilFieldText(const QString& column);
// mark when the column's value is true; empty otherwise and when the column
// cannot be read.
QString PupilFlagText(const QString& column, const QString& mark);

void PrintKarteikarteA5(int scope);
void PrintKarteikarteA4x2(int scope);
void PrintKarteikarteA4(int scope);
void PrintKarteikarteA6(int scope);

}  // namespace kx

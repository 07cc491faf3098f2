#pragma once
// The statistics lists of the chooser group "Statistik": counts of the
// pupils present on the reference date by class, birth year, birth month,
// nationality or first name, each a grouping statement over the pupil table
// printed by its banded form with the sums per school form.
#include <QString>
#include <QStringList>

namespace kx {

// The nationality codes the statistics count as German: the program's own
// code first.
QStringList StatisticsGermanCodes();
// The eight captions in the chooser's order.
const QStringList& StatisticsListCaptions();
// The grouping statement of the caption for the reference date d; empty for
// a caption that is none of the eight.
QStringList StatisticsListStatement(const QString& caption, double d);
// The subtitle of the caption's form: its title text and the reference date,
// " (Vorschau)" when today is before it; empty for the lists that print their
// own date line.
QString StatisticsListTitle(const QString& caption, double d, double today);
// Runs the statistics list of the caption over the open school.
void RunStatisticsList(const QString& caption);

}  // namespace kx

#pragma once
// The fixed pupil lists of the chooser group "Gesamtlisten" (all pupils by
// name, class or place of residence, and the pupils of one group), the
// newcomer and leaver lists, and the registration of every banded list
// routine of this folder with the list dispatcher.
//
// Each routine writes its statement into the data module's shared query and
// runs its banded list form (RunBandedList): no rows gives "Keine passenden
// Schüler gefunden" and no form.
#include <QString>
#include <QStringList>
#include <functional>

namespace kx {

// The statement of a fixed list, line by line, for the reference date d;
// empty for a caption that is none of the fourteen.
QStringList FixedListStatement(const QString& caption, double d);
// The fourteen captions in the chooser's order.
const QStringList& FixedListCaptions();
// Runs the fixed list of the caption over the open school.
void RunFixedList(const QString& caption);

// Newcomers ("Liste Zugänge") and leavers ("Liste Abgänge").
enum class Movement { Newcomers, Leavers };
// The period offered at first: from the start of today's school half-year
// (1 August or 1 February) to today.
void DefaultMovementPeriod(double today, double& from, double& to);
// The statement for the period and a school ("" for any school).
QStringList MovementStatement(Movement kind, double from, double to, const QString& school);
// The subtitle: the start date, " - " and the end when they differ, and the
// school after "  von " or "  nach ".
QString MovementTitle(Movement kind, double from, double to, const QString& school);
// Asks for the period and the school (TfrmDateSelect) and prints the list;
// cancelling the dialog prints nothing.
void RunMovementList(Movement kind);

// Registers the routines of the fixed lists, the newcomer and leaver lists
// and the statistics lists under their captions.
void RegisterBandedPrintLists(const std::function<void(const QString& caption, std::function<void()> routine)>& add);

}  // namespace kx

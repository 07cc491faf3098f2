#pragma once
// The class-chosen class forms, name tags, photo list and check slips (rows
// of the class-chosen routine, class_chosen_lists.h), and the pupil ID
// cards, which ask in a dialog of their own (TfrmAusweise) for the validity
// text and for whom they are: the current pupil, a class, the newcomers, all
// pupils present or the marked ones.
#include <QString>
#include <QStringList>
#include <optional>

namespace kx {

// Adds the rows of the seven class forms, the three name tags, the photo
// list and the check slips to the class-chosen routine and registers the
// three ID card routines with the list dispatcher.
void AddClassChosenCardLists();

// The three ID card captions ("Schülerausweise A", "… B", "… C").
const QStringList& IdCardCaptions();

// The statement of the ID cards for a choice of TfrmAusweise ("xx": the
// pupil currentId, who must be given; a class, "<Zugänger>", "M*", empty
// for all pupils present on the reference date d), line by line.
QStringList IdCardStatement(const QString& choice, std::optional<int> currentId, double d);

// The ID cards of the caption: the dialog (preset with the class of the
// main window's filter), then the cards in the list preview or on the
// printer. Cancel ends without output; the current pupil while no pupil is
// current, or no matching pupil, gives "Keine passenden Schüler gefunden".
void RunIdCards(const QString& caption);

}  // namespace kx

/*
 * Keeps the table of class-chosen lists and runs one of its rows by caption. Adding a row also
 * registers a routine that holds only the caption and looks the row up again at each run, so a
 * replaced row takes effect without further steps. A run goes from the chooser through the
 * preparation and the statement to RunBandedList, which calls back for the form and its set-up.
 */
#include "reports/lists/class_chosen_lists.h"

#include <vector>

#include "engine/components/query_component.h"
#include "records/school_db/dm_data.h"
#include "records/selection/selection.h"
#include "reports/list_forms/list_form.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/lists/list_routines.h"

namespace kx {

namespace {

const QString kMarkedChoice = QStringLiteral("M*");
const QString kCancelledChoice = QStringLiteral("-1");

// A static inside the function exists from its first use, so rows can be added at any point of the
// program's start.
std::vector<TClassChosenList>& Rows() {
    static std::vector<TClassChosenList> rows;
    return rows;
}

}  // namespace

void AddClassChosenList(TClassChosenList row) {
    // Copied before the row is moved away, as the caption is still needed for the registration.
    const QString caption = row.caption;
    bool replaced = false;
    for (TClassChosenList& existing : Rows())
        if (existing.caption == caption) {
            // Replacing in place keeps the row's position in ClassChosenListCaptions.
            existing = std::move(row);
            replaced = true;
            break;
        }
    if (!replaced) Rows().push_back(std::move(row));
    RegisterPrintListRoutine(caption, [caption] { RunClassChosenList(caption); });
}

// The pointer leads into the vector: adding a row or clearing the table can make it invalid, so it
// is for immediate use.
const TClassChosenList* FindClassChosenList(const QString& caption) {
    for (const TClassChosenList& row : Rows())
        if (row.caption == caption) return &row;
    return nullptr;
}

QStringList ClassChosenListCaptions() {
    QStringList out;
    for (const TClassChosenList& row : Rows()) out << row.caption;
    return out;
}

void ClearClassChosenLists() { Rows().clear(); }

QString ClassChosenFromLine(TClassChosenFrom from) {
    return from == TClassChosenFrom::Table ? QStringLiteral("FROM schueler WHERE")
                                           : QStringLiteral("FROM \"schueler.dat\" WHERE");
}

QStringList ClassChosenStatement(const QString& select, TClassChosenFrom from, const QString& choice, double d,
                                 const QString& order) {
    // The from line ends in an open WHERE, so the class block must follow it directly and the
    // order line comes last.
    QStringList lines{select, ClassChosenFromLine(from)};
    lines << ClassListClassLines(choice, d);
    lines << order;
    return lines;
}

QStringList ClassChosenStatement(const TClassChosenList& row, const QString& choice, double d) {
    return ClassChosenStatement(row.select, row.from, choice, d, row.order);
}

QString ClassGroupExpression(const QString& choice) {
    return choice == kMarkedChoice ? QString() : QStringLiteral("Klasse");
}

void SetClassGroupExpression(TListForm& form, const QString& choice) {
    // A form without this band, or with a band of another type under that name, stays unchanged.
    if (auto* group = dynamic_cast<reports::TBandGroup*>(form.QR.FindBand(QStringLiteral("QRGroupKlasse"))))
        group->Expression = ClassGroupExpression(choice);
}

void RunClassChosenList(const QString& caption) {
    const TClassChosenList* found = FindClassChosenList(caption);
    if (found == nullptr) return;
    // A copy: a preparation or set-up may not pull the row away under the run.
    const TClassChosenList row = *found;
    const QString choice = SelectKlasseForPrint(row.chooserTitle, FilterKlasse);
    if (choice == kCancelledChoice) return;
    if (row.prepare && !row.prepare(choice)) return;
    TdmData& dm = dmData();
    // The set-up callback gets a TBandedListForm, but the row's functions want a TListForm. The
    // factory therefore notes its form here before giving up ownership; the pointer is for use
    // during the run only.
    TListForm* made = nullptr;
    RunBandedList(
        dm, ClassChosenStatement(row, choice, ReferenceDate),
        [&]() -> std::unique_ptr<TBandedListForm> {
            std::unique_ptr<TListForm> form = row.form ? row.form(&dm.Qy) : nullptr;
            made = form.get();
            return form;
        },
        [&](TBandedListForm&) {
            if (made == nullptr) return;
            // The group is set first, so that the row's own set-up sees it and may still change
            // it.
            if (row.group == TClassChosenGroup::ByChoice) SetClassGroupExpression(*made, choice);
            if (row.setUp) row.setUp(*made, choice);
        });
}

}  // namespace kx

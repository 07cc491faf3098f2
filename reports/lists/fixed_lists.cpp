/*
 * Builds and runs the lists that need no class choice: those described by a constant table, and
 * the newcomers and leavers of a period asked for in a dialog. A table row is turned into
 * statement lines around the presence condition for the reference date, while the movement lists
 * select by their entry or leaving date alone. Both kinds end in RunBandedList with a form maker
 * and a callback that writes the subtitle. One registration function hands their captions and
 * routines, along with those of the statistics lists, to the caller.
 */
#include "reports/lists/fixed_lists.h"

#include <memory>

#include "core/domain/pupil_counting.h"
#include "core/helpers/dates.h"
#include "engine/components/query_component.h"
#include "platform/system/clock.h"
#include "records/school_db/dm_data.h"
#include "reports/list_forms/qr_gruppenlisten.h"
#include "reports/list_forms/qr_schuelerliste.h"
#include "reports/lists/frm_date_select.h"
#include "reports/lists/list_routines.h"
#include "reports/lists/statistics_lists.h"

namespace kx {

namespace {

using FixedFormFactory = std::unique_ptr<TListForm> (*)(kxplatform::TDataSet*);

// Each instance matches FixedFormFactory, so the constant table can name the form class of a list
// directly.
template <class Form>
std::unique_ptr<TListForm> MakeFixedListForm(kxplatform::TDataSet* rows) {
    return std::make_unique<Form>(rows);
}

enum class FixedListFrom { Table, File };

// One row describes a list completely. The condition on the pupils may stand before the presence
// lines (group or condition) or after them (trailing), and its opening word differs accordingly:
// WHERE before, AND after.
struct FixedList {
    const char* caption;
    FixedFormFactory form;
    const char* select;  // "" : all columns
    FixedListFrom from;
    const char* group;     // the group condition, opening the WHERE clause
    // Must begin with AND, because by then the WHERE clause has been opened by the group or by the
    // presence lines.
    const char* trailing;  // after the presence condition
    const char* order;
    bool stand;  // lbTitle2 := "Stand: " + today
    // The group condition by one of the program's counting rules, in place
    // of group (then empty).
    QString (*condition)() = nullptr;
};

// The foreign pupils as the statistics count them (pupil_counting.h).
QString ForeignPupils() { return ForeignNationalityCondition(QStringLiteral("Staat")); }

constexpr const char* kFixedSelectAll = "SELECT * ";
constexpr const char* kFixedSelectShort = "SELECT ID,Name,Vorname,Stufe,Klasse ";
constexpr const char* kFixedOrderByClass = "ORDER BY Stufe,Klasse,Name,Vorname";

// The captions are the keys for lookup and registration and have to be unique: FindFixedList
// returns the first match. The sort order of a row has to suit the grouping of its form, as with
// Betreuungsgruppe in front for the list by groups and Klasse in front for the list by classes.
const FixedList kFixedLists[] = {
    {"Schülerliste nach Namen", MakeFixedListForm<TfrmQRSchuelerliste>, kFixedSelectAll, FixedListFrom::File, "", "",
     "ORDER BY Geschlecht,Name,Vorname", false},
    {"Schülerliste nach Klassen", MakeFixedListForm<TfrmQRListeKlassen>, kFixedSelectAll, FixedListFrom::Table, "", "",
     "ORDER BY Stufe,Klasse,Geschlecht,Name,Vorname", false},
    {"Schülerliste nach Wohnort", MakeFixedListForm<TfrmQRSchuelerlisteOrt>,
     "SELECT Name,Vorname,Schulform,Klasse,SNR,ID,Strasse,(Ort ||' '|| Ortsteil) AS Ort", FixedListFrom::Table, "", "",
     "ORDER BY Ort,Strasse,Name,Vorname", false},
    {"Schülerliste Ausländer", MakeFixedListForm<TfrmQRListeAuslaender>, kFixedSelectAll, FixedListFrom::Table, "",
     "", "ORDER BY Stufe,Klasse,Geschlecht,Name,Vorname", true, ForeignPupils},
    {"Schülerliste Aussiedler", MakeFixedListForm<TfrmQRListeAussiedler>, kFixedSelectShort, FixedListFrom::File, "",
     "AND (Aussiedler=True)", kFixedOrderByClass, true},
    {"Schülerliste Religion", MakeFixedListForm<TfrmQRListeReligion>, kFixedSelectAll, FixedListFrom::Table, "", "",
     "ORDER BY Stufe,Klasse,Religion,Geschlecht,Name,Vorname", true},
    {"Schülerliste Fahrschüler", MakeFixedListForm<TfrmQRListeFahrschueler>, kFixedSelectAll, FixedListFrom::Table,
     "WHERE (Fahrschüler=True)", "", "ORDER BY Linie,Haltestelle,Name,Vorname", true},
    {"Schülerliste Betreuungsgruppen nach Gruppen", MakeFixedListForm<TfrmQRListeBetreuung>, kFixedSelectAll,
     FixedListFrom::Table, "WHERE (Betreuungsgruppe<>'')", "", "ORDER BY Betreuungsgruppe,Name,Vorname", true},
    {"Schülerliste Betreuungsgruppen nach Klassen", MakeFixedListForm<TfrmQRListeBetreuungKlassen>, kFixedSelectAll,
     FixedListFrom::Table, "WHERE (Betreuungsgruppe<>'')", "", "ORDER BY Klasse,Betreuungsgruppe,Name,Vorname", true},
    {"Schülerliste Förderunterricht", MakeFixedListForm<TfrmQRListeFUnterricht>, kFixedSelectAll, FixedListFrom::Table,
     "WHERE (FUnterricht<>'')", "", kFixedOrderByClass, true},
    {"Schülerliste Wiederholer", MakeFixedListForm<TfrmQRListeWiederholer>, kFixedSelectAll, FixedListFrom::File, "",
     "AND (NV=True)", kFixedOrderByClass, true},
    {"Schülerliste Nichtschwimmer", MakeFixedListForm<TfrmQRListeNichtschwimmer>, kFixedSelectShort,
     FixedListFrom::File, "", "AND (Nichtschwimmer=True)", kFixedOrderByClass, true},
    {"Teilnehmerliste Schulessen", MakeFixedListForm<TfrmQRListeSchulessen>,
     "SELECT ID,Name,Vorname,Stufe,Klasse,Strasse,PLZ,Ort,Telefon1,EB1Name,EB1Vorname", FixedListFrom::File, "",
     "AND (Schulessen=True)", kFixedOrderByClass, true},
    {"Teilnehmerliste Lernmittelausleihe", MakeFixedListForm<TfrmQRListeLMATeilnehmer>,
     "SELECT ID,Name,Vorname,Klasse,Stufe,LMATeilnahme,LMAZahlung,LMAPaket,LMAEntgelt,LMABezahlt ",
     FixedListFrom::Table, "WHERE (LMATeilnahme=True)", "", kFixedOrderByClass, true},
};

// The result points into the constant table and stays valid for the whole program; an unknown
// caption gives nullptr.
const FixedList* FindFixedList(const QString& caption) {
    for (const FixedList& list : kFixedLists)
        if (caption == QString::fromUtf8(list.caption)) return &list;
    return nullptr;
}

QString FixedListDate(double date) { return FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), date); }

void SetFixedListSubtitle(TBandedListForm& form, const QString& text) {
    // Both the form type and the label are tested, so a form without lbTitle2 prints with its
    // title as it is.
    if (auto* list = dynamic_cast<TListForm*>(&form))
        if (auto* label = list->QR.Find<reports::TBandLabel>(QStringLiteral("lbTitle2"))) label->Caption = text;
}

}  // namespace

const QStringList& FixedListCaptions() {
    // Collected from the table once, on the first call, so a new table row appears here, and in
    // the registration, by itself.
    static const QStringList captions = [] {
        QStringList out;
        for (const FixedList& list : kFixedLists) out << QString::fromUtf8(list.caption);
        return out;
    }();
    return captions;
}

// "Schülerliste Wiederholer" has no group: the select and from lines are followed by the presence
// lines, which open the WHERE, then "AND (NV=True)" and the order. "Schülerliste Fahrschüler"
// opens the clause itself with "WHERE (Fahrschüler=True)", and the presence lines continue it. An
// unknown caption gives no lines at all.
QStringList FixedListStatement(const QString& caption, double d) {
    const FixedList* list = FindFixedList(caption);
    if (list == nullptr) return {};
    QStringList lines{QString::fromUtf8(list->select), list->from == FixedListFrom::Table
                                                           ? QStringLiteral("FROM schueler")
                                                           : QStringLiteral("FROM \"schueler.dat\"")};
    // A counting rule wins over the text in group. It is asked each time a statement is built.
    const QString group =
        list->condition != nullptr ? QStringLiteral("WHERE ") + list->condition() : QString::fromUtf8(list->group);
    if (!group.isEmpty()) lines << group;
    // The second argument tells PresenceLines whether it has to open the WHERE clause. It must
    // follow from the group as built above: a wrong value would give two WHEREs or none.
    lines << PresenceLines(d, group.isEmpty());
    const QString trailing = QString::fromUtf8(list->trailing);
    if (!trailing.isEmpty()) lines << trailing;
    lines << QString::fromUtf8(list->order);
    return lines;
}

void RunFixedList(const QString& caption) {
    const FixedList* list = FindFixedList(caption);
    if (list == nullptr) return;
    TdmData& dm = dmData();
    // Taken out of the row so that the callbacks capture plain values and need no look at the
    // table.
    const FixedFormFactory factory = list->form;
    const bool stand = list->stand;
    RunBandedList(
        dm, FixedListStatement(caption, ReferenceDate),
        [&dm, factory] { return std::unique_ptr<TBandedListForm>(factory(&dm.Qy)); },
        [stand](TBandedListForm& form) {
            // The subtitle shows today's date from the clock, read while the form is set up; the
            // pupils are selected by ReferenceDate, which can be another day.
            if (stand) SetFixedListSubtitle(form, QStringLiteral("Stand: ") + FixedListDate(CurrentClock().Today()));
        });
}

// ---- newcomers and leavers ------------------------------------------------------------------

void DefaultMovementPeriod(double today, double& from, double& to) {
    from = HalbjahrStart(today);
    to = today;
}

QStringList MovementStatement(Movement kind, double from, double to, const QString& school) {
    const bool newcomers = kind == Movement::Newcomers;
    const QString a = SqlDateLiteral(from);
    const QString b = SqlDateLiteral(to);
    QStringList lines{QStringLiteral("SELECT * "), QStringLiteral("FROM schueler WHERE")};
    // The school line ends in AND because a date condition follows in both branches. An empty
    // school leaves the line out, so movements from or to any school are listed.
    if (!school.isEmpty())
        lines << (newcomers ? QStringLiteral("(Zugangschule=") : QStringLiteral("(Abgangschule=")) +
                     SqlTextLiteral(school) + QStringLiteral(") AND");
    if (newcomers) {
        // A pupil without entry date is listed too, but never one of another
        // school than the one chosen: the OR stays inside the brackets.
        lines << QStringLiteral("((Zugangdatum>=") + a + QStringLiteral(") AND (Zugangdatum<=") + b + QLatin1Char(')');
        lines << QStringLiteral("OR (Zugangdatum IS NULL))");
        lines << QStringLiteral("ORDER BY Zugangdatum,Schulform,Klasse,Name,Vorname");
    } else {
        // Both end days count. Unlike the newcomers, a pupil without a date is left out here,
        // since a comparison with NULL is not true in SQL.
        lines << QStringLiteral("(Abgangdatum>=") + a + QStringLiteral(") AND (Abgangdatum<=") + b + QLatin1Char(')');
        lines << QStringLiteral("ORDER BY Abgangdatum,Abgangschule,Name,Vorname");
    }
    return lines;
}

// A period from 1 February to 31 July 2025 gives "01.02.2025 - 31.07.2025", and a single day gives
// its date once. A school follows after two blanks, with "von" for newcomers and "nach" for
// leavers.
QString MovementTitle(Movement kind, double from, double to, const QString& school) {
    QString title = FixedListDate(from);
    if (to != from) title += QStringLiteral(" - ") + FixedListDate(to);
    if (!school.isEmpty())
        title += (kind == Movement::Newcomers ? QStringLiteral("  von ") : QStringLiteral("  nach ")) + school;
    return title;
}

void RunMovementList(Movement kind) {
    const bool newcomers = kind == Movement::Newcomers;
    double from = 0, to = 0;
    DefaultMovementPeriod(CurrentClock().Today(), from, to);
    QString school;
    {
        // The dialog lives only in this block. Its values are read back after Execute has
        // succeeded, so the statement and the title below rest on the same period and school.
        TfrmDateSelect dialog;
        dialog.Titel = newcomers ? QStringLiteral("Liste Zugänge") : QStringLiteral("Liste Abgänge");
        dialog.SetSchoolLabel(newcomers ? QStringLiteral("von Schule") : QStringLiteral("nach Schule"));
        dialog.DatumVon = from;
        dialog.DatumBis = to;
        // Cancelling the dialog ends the list without printing anything.
        if (!dialog.Execute()) return;
        from = dialog.DatumVon;
        to = dialog.DatumBis;
        school = dialog.Schule;
    }
    TdmData& dm = dmData();
    const QString title = MovementTitle(kind, from, to, school);
    RunBandedList(
        dm, MovementStatement(kind, from, to, school),
        [&dm, newcomers]() -> std::unique_ptr<TBandedListForm> {
            // The return type is written out on the lambda because the two branches make different
            // form classes, from which it could not be deduced.
            if (newcomers) return std::make_unique<TfrmQRListeZugang>(&dm.Qy);
            return std::make_unique<TfrmQRListeAbgang>(&dm.Qy);
        },
        [title](TBandedListForm& form) { SetFixedListSubtitle(form, title); });
}

// ---- registration ---------------------------------------------------------------------------

void RegisterBandedPrintLists(const std::function<void(const QString& caption, std::function<void()> routine)>& add) {
    // The caption is captured by value, as the routines outlive this loop and are called much
    // later. The row and its statement are looked up only when the list is run.
    for (const QString& caption : FixedListCaptions()) add(caption, [caption] { RunFixedList(caption); });
    // These two captions are not in the table, so they are missing from FixedListCaptions and are
    // known only through this registration.
    add(QStringLiteral("Liste Zugänge"), [] { RunMovementList(Movement::Newcomers); });
    add(QStringLiteral("Liste Abgänge"), [] { RunMovementList(Movement::Leavers); });
    for (const QString& caption : StatisticsListCaptions()) add(caption, [caption] { RunStatisticsList(caption); });
}

}  // namespace kx

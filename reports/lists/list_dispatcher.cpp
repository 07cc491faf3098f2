/*
 * Maps a caption to the code that prints its list, through a fixed caption table and a registry
 * filled at run time. Registration accepts table captions only; running a caption stores the
 * preview flag, finds the first equal table entry and tries its own routine, then the shared one,
 * then the built-in template, and finally shows the not-yet notice. Captions outside the table run
 * only if they contain ".kxr". The registry is one process-wide object without locking, so
 * routines have to be registered before their caption is run.
 */
#include "reports/lists/list_dispatcher.h"

#include <QCoreApplication>
#include <map>

#include "core/seams/seam_calls.h"

namespace kx {

unsigned char PrintPreviewFlag = 0;

namespace {

// One caption of the table: the routine registered under it runs; without
// one, the routine of `sameAs` (a caption whose routine it shares), or the
// template run for the built-in template `resource`.
struct TCaptionEntry {
    // UTF-8 bytes, so each comparison goes through QString::fromUtf8 to keep the umlauts intact.
    const char* caption;
    // Followed for one step only: the routine registered under that caption is used, but not that
    // entry's own sameAs or resource.
    const char* sameAs = nullptr;
    const char* resource = nullptr;
};

// In the order the captions are compared.
const TCaptionEntry kCaptions[] = {
    {"Schülerliste nach Namen"},
    {"Schülerliste nach Klassen"},
    {"Schülerliste nach Wohnort"},
    {"Schülerliste Ausländer"},
    {"Schülerliste Aussiedler"},
    {"Schülerliste Förderunterricht"},
    {"Schülerliste Betreuungsgruppen nach Gruppen"},
    {"Schülerliste Betreuungsgruppen nach Klassen"},
    {"Schülerliste Fahrschüler"},
    {"Schülerliste Wiederholer"},
    {"Schülerliste Nichtschwimmer"},
    {"Schülerliste Religion"},
    {"Teilnehmerliste Lernmittelausleihe"},
    {"Teilnehmerliste Schulessen"},
    {"Klassenliste A"},
    {"Klassenliste B"},
    {"Klassenliste F (mit Schülerfotos)"},
    {"Adressenliste"},
    {"Namensliste"},
    {"Telefonliste"},
    {"Organisationsliste"},
    {"Beurteilungsliste"},
    {"Konferenzliste"},
    {"Checkliste"},
    {"Schulempfehlungen weiterführende Schule"},
    {"Schulabschlüsse"},
    {"Anwesenheitsliste Elternversammlung"},
    {"Geburtstagsliste"},
    {"Geburtstagskalender"},
    {"Teilnehmerliste AG/Gruppen/Projekte"},
    {"Teilnehmerliste Förderunterricht"},
    {"Teilnehmerliste Ganztagsangebote"},
    {"Unterricht Wahlfächer (WPF, WF, AG)"},
    {"Unterricht Religionsunterricht (RE) und Sprachen (HS, FS)"},
    {"Namensschilder A"},
    {"Namensschilder B (mit Foto)"},
    {"Namensschilder C"},
    {"Schülerausweise A"},
    {"Schülerausweise B"},
    {"Schülerausweise C"},
    {"Schülerkontrollzettel"},
    {"Schülerfotos"},
    {"Adressetiketten 1 (Schüler)"},
    {"Adressetiketten 1 (Eltern)"},
    {"Adressetiketten 2 (Schüler)"},
    {"Adressetiketten 2 (Eltern)"},
    {"Liste Zugänge"},
    {"Liste Abgänge"},
    {"Statistik A"},
    {"Klassenübersicht"},
    {"Anzahl Schulversäumnisse", "Übersicht Schulversäumnisse Schule"},
    {"Teilnehmerzahlen Lernmittelausleihe"},
    {"Geburtsjahrgänge"},
    {"Geburtsmonate"},
    {"Staatsangehörigkeiten"},
    {"Vornamen"},
    {"Anzahl Schullaufbahnempfehlungen"},
    {"Übersicht Schulversäumnisse Schule"},
    {"Übersicht Schulversäumnisse Klassen/Gruppen"},
    {"Liste Schulversäumnisse nach Schülern"},
    {"Liste Schulversäumnisse nach Datum"},
    {"Erfassungsbogen Fehlzeiten Monat (Vordruck)", nullptr, "KXR_Erfassungsbogen_Fehlzeiten_Monat"},
    {"Erfassungsbogen Fehlzeiten Schuljahr (Vordruck)", nullptr, "KXR_Erfassungsbogen_Fehlzeiten_Schuljahr"},
    {"Kalender Schuljahr"},
    {"Schülerkarteikarte DIN A4"},
    {"Schülerkarteikarte DIN A5"},
    {"Schülerkarteikarte DIN A6"},
    {"Schülerkarteikarte DIN A4 (2 pro Blatt)"},
    {"Schülerverzeichnis für Klassenbuch"},
    // The drawn forms that have no caption above, each by its name.
    {"Jahreskalender"},
    {"KalenderHaushaltsjahr"},
    {"Monatskalender"},
    {"Wochenplan"},
    {"Fotokalender"},
    {"allgemeine Zensurenliste A (Halbjahr)"},
    {"allgemeine Zensurenliste A (Schuljahr)"},
    {"allgemeine Zensurenliste B (Halbjahr)"},
    {"allgemeine Zensurenliste B (Schuljahr)"},
    {"Zensurenliste GS NI"},
    {"Zensurenliste OS NI"},
    {"Zensurenliste HS NI"},
    {"Zensurenliste SOS 5-6 NI"},
    {"Zensurenliste SOS 7-10 NI"},
    {"Versäumnisliste (Fehltage)"},
};

// The key is the exact caption; templateRun is the single handler for all template reports and may
// be empty.
struct TListRoutineRegistry {
    std::map<QString, TPrintListRoutine> routines;
    TPrintTemplateForSelection templateRun;
};

// A function-local static is built on the first call, so registration works however early it
// happens during program start.
TListRoutineRegistry& ListRoutineRegistry() {
    static TListRoutineRegistry registry;
    return registry;
}

// Null both for a caption without an entry and for one registered with an empty function, so
// callers may invoke what they get. The pointer goes into the map and is valid only while that
// entry stays.
const TPrintListRoutine* RoutineOf(const QString& caption) {
    const auto found = ListRoutineRegistry().routines.find(caption);
    if (found == ListRoutineRegistry().routines.end() || !found->second) return nullptr;
    return &found->second;
}

// Callers fill either templateFile or resourceName and leave the other empty; what names the item
// in the notice shown when no template run is registered.
void RunTemplateForSelection(const QString& templateFile, const QString& resourceName, const QString& what) {
    const TPrintTemplateForSelection routine = ListRoutineRegistry().templateRun;
    if (routine)
        routine(templateFile, resourceName);
    else
        ShowNotYetAvailable(what);
}

}  // namespace

const QStringList& PrintListCaptions() {
    // Built once on the first call, so the returned reference stays valid for the rest of the
    // program.
    static const QStringList captions = [] {
        QStringList list;
        for (const TCaptionEntry& entry : kCaptions) list << QString::fromUtf8(entry.caption);
        return list;
    }();
    return captions;
}

bool IsPrintListCaption(const QString& caption) { return PrintListCaptions().contains(caption); }

// Follows the same order of choices as RunPrintListByCaption without running anything. A new way
// to serve a caption has to go into both, or the chooser and the run will disagree.
bool HasPrintListRoutine(const QString& caption) {
    for (const TCaptionEntry& entry : kCaptions) {
        if (caption != QString::fromUtf8(entry.caption)) continue;
        if (RoutineOf(caption) != nullptr) return true;
        if (entry.sameAs != nullptr && RoutineOf(QString::fromUtf8(entry.sameAs)) != nullptr) return true;
        // A built-in template alone is not enough: the caption counts as available only once a
        // template run is registered.
        return entry.resource != nullptr && static_cast<bool>(ListRoutineRegistry().templateRun);
    }
    return false;
}

QStringList RegisteredPrintListCaptions() {
    QStringList out;
    for (const QString& caption : PrintListCaptions())
        if (HasPrintListRoutine(caption)) out << caption;
    return out;
}

void RegisterPrintListRoutine(const QString& caption, TPrintListRoutine routine) {
    if (!IsPrintListCaption(caption)) return;
    // Registering an empty function is possible and makes the caption count as having no routine
    // again, because RoutineOf checks for it.
    ListRoutineRegistry().routines[caption] = std::move(routine);
}

void RegisterPrintTemplateForSelection(TPrintTemplateForSelection routine) {
    ListRoutineRegistry().templateRun = std::move(routine);
}

void ClearPrintListRoutines() {
    ListRoutineRegistry().routines.clear();
    ListRoutineRegistry().templateRun = nullptr;
}

void RunPrintListByCaption(const QString& caption, unsigned char previewFlag) {
    // Stored before any routine starts, since RunBandedList reads it later to choose between
    // preview and printer.
    PrintPreviewFlag = previewFlag;
    // The closed chooser is painted away before the list takes its time.
    QCoreApplication::processEvents();
    for (const TCaptionEntry& entry : kCaptions) {
        if (caption != QString::fromUtf8(entry.caption)) continue;
        // Copied: a routine may register routines itself.
        if (const TPrintListRoutine* routine = RoutineOf(caption)) {
            // Registering the same caption again or clearing the registry during the run would
            // destroy the function being executed; the local copy outlives both.
            const TPrintListRoutine run = *routine;
            run();
        } else if (const TPrintListRoutine* shared =
                       entry.sameAs != nullptr ? RoutineOf(QString::fromUtf8(entry.sameAs)) : nullptr) {
            const TPrintListRoutine run = *shared;
            run();
        } else if (entry.resource != nullptr) {
            // The empty file name tells the template run to use the built-in resource instead.
            RunTemplateForSelection(QString(), QString::fromUtf8(entry.resource),
                                    QStringLiteral("Die Liste \"%1\"").arg(caption));
        } else {
            ShowNotYetAvailable(QStringLiteral("Die Liste \"%1\"").arg(caption));
        }
        // The first match ends the search even when only the notice was shown, so a table caption
        // never reaches the ".kxr" test below.
        return;
    }
    // Template files are found whatever the case of their extension.
    if (caption.contains(QLatin1String(".kxr"), Qt::CaseInsensitive))
        RunTemplateForSelection(caption, QString(), QStringLiteral("Das Formular \"%1\"").arg(caption));
}

}  // namespace kx

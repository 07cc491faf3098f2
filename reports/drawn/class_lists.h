#pragma once
// The drawn class lists: the class-book pupil register, nine blank grade
// lists and the monthly absence sheet. They share one driver:
//   1. the class choice (SelectKlasseForPrint, preset with the class of the
//      main window's filter); cancelled ("-1"): nothing, no message;
//   2. the pupils of the choice on the shared query Qy, ordered by class,
//      sex, name and first name (DrawnClassListStatement);
//   3. none: "Keine passenden Schüler gefunden" (CheckPupilsFound);
//   4. the print title, A4 and the list's orientation;
//   5. one page block per class: the list's page routine with the class's
//      title, then one row per pupil in the page's row slots; a new page
//      when the slots are used up (same title, the running number goes
//      on) and for each new class (slots and number start at 1 again); no
//      page is ever left without a row;
//   6. page 1 shown, Qy closed.
#include <QString>
#include <string>
#include <vector>

namespace kx {

enum class TDrawnClassList {
    Klassenbuch,
    ZensurenlisteAHalbjahr,
    ZensurenlisteASchuljahr,
    ZensurenlisteBHalbjahr,
    ZensurenlisteBSchuljahr,
    ZensurenlisteGS,
    ZensurenlisteOS,
    ZensurenlisteHS,
    ZensurenlisteSOS56,
    ZensurenlisteSOS710,
    Versaeumnisliste,
};

// Runs the driver for the list.
void PrintClassList(TDrawnClassList list);
// The class-book register ("Schülerverzeichnis für Klassenbuch").
void PrintKlassenbuchVerzeichnis();

// The driver's statement, line by line (engine text): choice is a class,
// "<Zugänger>", "M*" or empty for all classes; withId for the absence sheet.
// A class is matched by its start ("Klasse LIKE '<class>%'"), as in the
// banded class lists.
std::vector<std::string> DrawnClassListStatement(const QString& choice, double referenceDate, bool withId);

// The page routines.
void DrawKlassenbuchSeite(const QString& title, double x0, double y0);
void DrawVersaeumnislisteSeite(const QString& title);

}  // namespace kx

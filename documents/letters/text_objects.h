#pragma once
// Text objects and document variables of letters, certificates and
// templates.
//
// Text objects show a text computed whenever the page is drawn (table of
// TextObjectDisplayText). Two of them are tick objects the user clicks:
//   "FORMCHECKBOX"  a check box; Params "true" shows the ticked box, any
//                   other value the empty one. A click keeps the kind of
//                   value ("on"/"off", "yes"/"no", "T"/"F", "1"/"0", else
//                   "true"/"false"); "on", "true", "yes", "T" (any case) and
//                   "1" count as checked for the click.
//   "ANKREUZFELD"   a tick field; Source "checked#unchecked[#field]", Params
//                   "true" shows the first part, anything else the second,
//                   trimmed; an empty result shows one space.
// Document variables are named texts of the document; names compare
// without case, a missing variable reads as empty.
#include <QString>

class QFont;

namespace kx {

class TWPDocument;
struct TWPTextObject;

// What a text object's display text depends on besides the clock.
struct TextObjectContext {
    QString documentFile;  // the document's file; empty when it has none
    int pageCount = 1;
    int wordCount = 0;
};

// "DATUM" today "d.m.yyyy"; "DATUM_LANG" "d. mmmm yyyy"; "WOCHENTAG" the
// weekday's name; "ZEIT" "hh:nn"; "JAHR"; "MONAT" the month's name;
// "DATEINAME" the document file's name without folder; "SEITENZAHL" the
// page count (at least 1); "WORTZAHL"; "SCHULJAHR" "2007/2008";
// "HALBJAHR" "1" or "2"; "HALBJAHR12" "1." or "1. und 2."; "RANDOM10" 0..9;
// "RANDOM100" 0..99; "FORMCHECKBOX" a box character (U+2612 ticked, U+2610
// empty, for fonts without the symbol font); "ANKREUZFELD" the tick
// field's text. Any other name: false (nothing of the program's).
bool TextObjectDisplayText(const TWPTextObject& object, const TextObjectContext& context, QString& text);

// One item of the "Textfeld" submenu of the letter and form editors: the
// caption shown and the text object's name it inserts.
struct TextObjectMenuItem {
    const char* caption;  // UTF-8
    const char* name;
};
// The 13 items of that submenu, in menu order.
inline constexpr TextObjectMenuItem kTextObjectMenuItems[] = {
    {"Seitennummer", "PAGE"},     {"Seitenzahl", "NUMPAGES"}, {"Wortzahl", "WORTZAHL"},
    {"Dateiname", "DATEINAME"},   {"Uhrzeit", "ZEIT"},        {"Datum kurz", "DATUM"},
    {"Datum lang", "DATUM_LANG"}, {"Jahr", "JAHR"},           {"Monat", "MONAT"},
    {"Wochentag", "WOCHENTAG"},   {"Schuljahr", "SCHULJAHR"}, {"Halbjahr", "HALBJAHR"},
    {"Halbjahr12", "HALBJAHR12"}};

// The check box in the symbol font: sets the font's family to "Wingdings"
// and gives character 253 (ticked, Params exactly "true") or 168 (empty).
QString GetFormCheckBoxText(QFont& canvasFont, const TWPTextObject& object);
QString GetTickFieldText(const TWPTextObject& object);
bool IsTickFieldChecked(const TWPTextObject& object);
void SetTickFieldChecked(TWPTextObject& object, bool checked);
// True when a check box's Params count as checked for a click.
bool IsFormCheckBoxChecked(const QString& params);
// A click on the object: a check box or tick field changes its state; true
// when the object is one of them.
bool ClickTextObject(TWPTextObject& object);

QString GetDocumentVariable(const TWPDocument& doc, const QString& name);
// Sets the text variable (replacing one of that name in any case) or adds it.
void SetDocumentVariable(TWPDocument& doc, const QString& name, const QString& value);

}  // namespace kx

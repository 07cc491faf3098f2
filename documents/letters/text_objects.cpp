/*
 * Computes the texts shown for named text objects, handles clicks on the two tick objects and
 * reads or writes named document variables. The tick state lives in the object's params string,
 * which ClickTextObject rewrites and the display functions read back at the next drawing. Object
 * names are trimmed and compared without case, both for drawing and for clicking.
 */
#include "documents/letters/text_objects.h"

#include <QFileInfo>
#include <QFont>
#include <QRandomGenerator>
#include <QStringList>

#include "core/helpers/dates.h"
#include "platform/system/clock.h"
#include "platform/wordproc/wp_document.h"

namespace kx {

// Leaves text untouched and returns false for a name not in the chain, such as "PAGE" or
// "NUMPAGES" from the menu table. The random names draw a new number at each call, so their text
// can differ from one drawing to the next.
bool TextObjectDisplayText(const TWPTextObject& object, const TextObjectContext& context, QString& text) {
    const QString name = object.name.trimmed().toUpper();
    const double now = CurrentClock().Now();
    const double today = CurrentClock().Today();
    // Further down, DATEINAME turns backslashes into slashes first, because QFileInfo splits at a
    // backslash only on Windows: "C:\Briefe\a.rtf" gives "a.rtf".
    if (name == QLatin1String("DATUM")) text = FormatDateOrEmpty(QStringLiteral("d.m.yyyy"), today);
    else if (name == QLatin1String("DATUM_LANG")) text = FormatDateOrEmpty(QStringLiteral("d. mmmm yyyy"), today);
    else if (name == QLatin1String("WOCHENTAG")) text = FormatDateOrEmpty(QStringLiteral("dddd"), now);
    else if (name == QLatin1String("ZEIT")) text = FormatDateOrEmpty(QStringLiteral("hh:nn"), now);
    else if (name == QLatin1String("JAHR")) text = FormatDateOrEmpty(QStringLiteral("yyyy"), today);
    else if (name == QLatin1String("MONAT")) text = FormatDateOrEmpty(QStringLiteral("mmmm"), today);
    else if (name == QLatin1String("DATEINAME"))
        text = context.documentFile.isEmpty()
                   ? QString()
                   : QFileInfo(QString(context.documentFile).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    else if (name == QLatin1String("SEITENZAHL")) text = QString::number(std::max(1, context.pageCount));
    else if (name == QLatin1String("WORTZAHL")) text = QString::number(context.wordCount);
    else if (name == QLatin1String("SCHULJAHR")) text = SchuljahrText(today);
    else if (name == QLatin1String("HALBJAHR")) text = QString::number(HalbjahrOf(today));
    else if (name == QLatin1String("HALBJAHR12"))
        text = HalbjahrOf(today) == 2 ? QStringLiteral("1. und 2.") : QStringLiteral("1.");
    else if (name == QLatin1String("RANDOM10")) text = QString::number(QRandomGenerator::global()->bounded(10));
    else if (name == QLatin1String("RANDOM100")) text = QString::number(QRandomGenerator::global()->bounded(100));
    else if (name == QLatin1String("FORMCHECKBOX"))
        text = object.params == QLatin1String("true") ? QStringLiteral("\u2612") : QStringLiteral("\u2610");
    else if (name == QLatin1String("ANKREUZFELD")) text = GetTickFieldText(object);
    else return false;
    return true;
}

QString GetFormCheckBoxText(QFont& canvasFont, const TWPTextObject& object) {
    // Changes the caller's font; the returned character shows as a box only when drawn with it.
    canvasFont.setFamily(QStringLiteral("Wingdings"));
    return QString(QChar(object.params == QLatin1String("true") ? 253 : 168));
}

QString GetTickFieldText(const TWPTextObject& object) {
    const QStringList parts = object.source.split(QLatin1Char('#'));
    // "ja#nein#Feld" gives "ja" when checked and "nein" otherwise; the third part is not used
    // here. value() returns an empty string for a missing part, so a source without "#" shows a
    // blank when unchecked.
    const QString text = (IsTickFieldChecked(object) ? parts.value(0) : parts.value(1)).trimmed();
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

bool IsTickFieldChecked(const TWPTextObject& object) { return object.params == QLatin1String("true"); }

void SetTickFieldChecked(TWPTextObject& object, bool checked) {
    object.params = checked ? QStringLiteral("true") : QStringLiteral("false");
}

bool IsFormCheckBoxChecked(const QString& params) {
    // Accepts more spellings than the exact "true" that the display functions test for.
    const QString p = params.trimmed().toLower();
    return p == QLatin1String("on") || p == QLatin1String("true") || p == QLatin1String("yes") ||
           p == QLatin1String("t") || p == QLatin1String("1");
}

namespace {

// The check box's value after a click, in the kind of value it had.
QString ToggledCheckBoxValue(const QString& params) {
    const bool checked = IsFormCheckBoxChecked(params);
    const QString p = params.trimmed().toLower();
    struct Kind {
        const char* on;
        const char* off;
    };
    // The spelling written is the one in this table, whatever case the old value had: "ON" becomes
    // "off" and "t" becomes "F".
    static const Kind kKinds[] = {{"on", "off"}, {"yes", "no"}, {"T", "F"}, {"1", "0"}};
    for (const Kind& k : kKinds)
        if (p == QString::fromLatin1(k.on).toLower() || p == QString::fromLatin1(k.off).toLower())
            return QString::fromLatin1(checked ? k.off : k.on);
    // Reached for "true", "false", an empty value and unknown words; the last two count as
    // unchecked and become "true".
    return checked ? QStringLiteral("false") : QStringLiteral("true");
}

}  // namespace

bool ClickTextObject(TWPTextObject& object) {
    if (object.type != WPOBJ_TextObject) return false;
    const QString name = object.name.trimmed().toUpper();
    if (name == QLatin1String("FORMCHECKBOX")) {
        object.params = ToggledCheckBoxValue(object.params);
        return true;
    }
    if (name == QLatin1String("ANKREUZFELD")) {
        // Any value other than exactly "true" counts as unchecked, so the first click on a new
        // field stores "true".
        SetTickFieldChecked(object, !IsTickFieldChecked(object));
        return true;
    }
    return false;
}

QString GetDocumentVariable(const TWPDocument& doc, const QString& name) {
    // Binary variables are passed over, so a name held only by one reads as empty.
    for (const TWPVariable& v : doc.variables)
        if (!v.binary && v.name.compare(name, Qt::CaseInsensitive) == 0) return v.text;
    return {};
}

void SetDocumentVariable(TWPDocument& doc, const QString& name, const QString& value) {
    for (TWPVariable& v : doc.variables) {
        // Binary variables match here too: the first of that name is turned into a text variable,
        // which GetDocumentVariable can then read. It keeps the spelling of its stored name.
        if (v.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        v.binary = false;
        v.data.clear();
        v.text = value;
        return;
    }
    TWPVariable v;
    v.name = name;
    v.text = value;
    doc.variables.push_back(v);
}

}  // namespace kx

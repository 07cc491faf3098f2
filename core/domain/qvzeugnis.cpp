/*
 * Answers the merge fields of a report card and owns the two shared objects behind them.
 * GetVariable walks one chain of name tests over the context's fields, and the first match
 * returns, so the order of the tests is part of the result. Some names look beyond the context, to
 * the current pupil, a code list or the letter services. The Create functions have to run before
 * the reference accessors, which otherwise throw, while the Find forms return null.
 */
#include "core/domain/qvzeugnis.h"

#include <memory>
#include <stdexcept>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/domain/qvschueler.h"
#include "core/seams/letter_services.h"
#include "platform/settings/ini_file.h"
#include "platform/system/clock.h"

namespace kx {

namespace {

// Both pointers own their object and are null before Create and after Free. A repeated Create
// destroys the former object, so a reference taken earlier must not be kept across it.
std::unique_ptr<TQVZeugnis> gZeugnis;
std::unique_ptr<TQVZeugnisnoten> gZeugnisnoten;

QString Date(double date) { return FormatDateOrEmpty(QString(), date); }

// A count of days, hours or late arrivals: empty when negative.
QString CountOrEmpty(int n) { return n < 0 ? QString() : QString::number(n); }

// The first word of a "male/female" pair for "M", the second for "W" (either
// case), the whole text for anything else.
QString GenderWord(const QString& pair, const QString& sex) {
    // For "Er/Sie", "m" gives "Er" and "w" gives "Sie"; an empty sex matches neither and keeps the
    // whole "Er/Sie".
    const QString s = sex.toUpper();
    if (s == QLatin1String("M")) return pair.section(QLatin1Char('/'), 0, 0);
    if (s == QLatin1String("W")) return pair.section(QLatin1Char('/'), 1, 1);
    return pair;
}

// Comes from the shared pupil object, not from this context. Without a pupil the empty result
// makes GenderWord keep both forms.
QString PupilSex() {
    const TQVSchueler* pupil = FindQVSchueler();
    return pupil != nullptr ? pupil->Geschlecht : QString();
}

}  // namespace

TQVZeugnis::TQVZeugnis() {
    const double today = CurrentClock().Today();
    Schuljahr = SchuljahrText(today);
    Halbjahr = HalbjahrOf(today);
}

void TQVZeugnis::Clear() {
    ZID = SID = -1;
    // The clock is read once, so school year and half-year belong to the same day even around
    // midnight.
    const double today = CurrentClock().Today();
    Schuljahr = SchuljahrText(today);
    Halbjahr = HalbjahrOf(today);
    Stufe = Einschuljahr = FTGE = FTGUE = FSTE = FSTUE = VSP = VSPUE = 0;
    Geburtsdatum = Zugangdatum = Abgangdatum = Ausstellungsdatum = Konferenzdatum = 0;
    // A text field added to the class has to be listed here as well, or its value would carry over
    // from one report run to the next.
    for (QString* s : {&Schulform, &SNR, &Klasse, &Name, &Vorname, &Geburtsort, &VersetzungsvermerkKZ,
                       &Schulartempfehlung, &Abschluss, &Ausstellungsort, &Unterrichtsbeginn, &Elternsprechtag,
                       &UnterschriftKL, &UnterschriftSL})
        s->clear();
}

// The separator is ignored. A wrongly cased form of an exact name, such as "einschuljahr", passes
// every test and ends as defaultValue.
QString TQVZeugnis::GetVariable(const QString& name, const QString& defaultValue, const QString&) const {
    auto exact = [&name](const char* n) { return name == QString::fromUtf8(n); };
    auto is = [&name](const char* n) { return name.compare(QString::fromUtf8(n), Qt::CaseInsensitive) == 0; };
    // Just the value 1 counts as the first half-year; 2 and 3 both take the second wording of the
    // half-year forms.
    const bool firstHalf = Halbjahr == 1;

    // The half-year forms come first: they override the plain fields.
    if (is("Halbjahr12")) return firstHalf ? QStringLiteral("1.") : QStringLiteral("1. und 2.");
    if (is("HJ1SJ")) return firstHalf ? QStringLiteral("1. Halbjahr") : QStringLiteral("Schuljahr");
    // RTF that prints both words and strikes out the one that does not apply: "Schuljahr" in
    // half-year 1, "1. Halbjahr" otherwise.
    if (is("#HJ1SJ"))
        return firstHalf ? QStringLiteral("{\\rtf {\\plain 1. Halbjahr/{\\strike Schuljahr} } }")
                         : QStringLiteral("{\\rtf {\\plain {\\strike 1. Halbjahr} /Schuljahr} }");
    if (is("OrtDatum"))
        return Ausstellungsort + QStringLiteral(", den ") +
               FormatDateOrEmpty(QStringLiteral("d. mmmm yyyy"), Ausstellungsdatum);
    // Other codes pass through unchanged, so "GE" stays "GE".
    if (exact("Schulartempfehlung")) {
        if (Schulartempfehlung == QLatin1String("HS")) return QStringLiteral("Hauptschule");
        if (Schulartempfehlung == QLatin1String("RS")) return QStringLiteral("Realschule");
        if (Schulartempfehlung == QLatin1String("GY")) return QStringLiteral("Gymnasiums");
        return Schulartempfehlung;
    }
    // For a girl in 2023/2024 this gives "Sie ist im Schuljahr 2023/2024" in half-year 1,
    // otherwise "Sie ist im kommenden Schuljahr".
    if (is("VS_BE_Z1")) {
        const QString word = GenderWord(QStringLiteral("Er/Sie"), PupilSex());
        return firstHalf ? word + QStringLiteral(" ist im Schuljahr ") + Schuljahr
                         : word + QStringLiteral(" ist im kommenden Schuljahr");
    }
    // Continues the sentence of VS_BE_Z1, so both must use the same half-year and pupil. A girl in
    // class 4a gets "Schülerin der Klasse 4a." in half-year 1; later, Stufe 4 gives "Schülerin der
    // Jahrgangsstufe 5."
    if (is("VS_BE_Z2")) {
        const QString word = GenderWord(QStringLiteral("Schüler/Schülerin"), PupilSex());
        return firstHalf ? word + QStringLiteral(" der Klasse ") + Klasse + QLatin1Char('.')
                         : word + QStringLiteral(" der Jahrgangsstufe ") + QString::number(Stufe + 1) +
                               QLatin1Char('.');
    }

    if (is("Schulname1")) return Schulname1;
    if (is("Schulname2")) return Schulname2;
    if (is("Schulname3")) return Schulname3;
    if (is("Schulform")) return Schulform;
    if (is("SchulformB")) {
        static const std::pair<const char*, const char*> names[] = {
            {"GS", "Grundschule"}, {"HS", "Hauptschule"},    {"RS", "Realschule"},    {"OBS", "Oberschule"},
            {"GY", "Gymnasium"},   {"FÖS", "Förderschule"}, {"GE", "Gesamtschule"}, {"GES", "Gesamtschule"},
            {"WS", "Wirtschaftsschule"}};
        // The codes are compared exactly and as UTF-8, which "FÖS" needs. An unlisted code gives
        // defaultValue, not the code itself.
        for (const auto& [code, text] : names)
            if (Schulform == QString::fromUtf8(code)) return QString::fromUtf8(text);
        return defaultValue;
    }
    if (is("Jahr")) return FormatDateOrEmpty(QStringLiteral("yyyy"), Ausstellungsdatum);
    if (is("Monat")) return FormatDateOrEmpty(QStringLiteral("mm"), Ausstellungsdatum);
    if (is("Schuljahr")) return Schuljahr;
    // Half-year 2 prints as "2." here, whereas "Halbjahr12" turns it into "1. und 2.".
    if (is("Halbjahr")) return Halbjahr == 3 ? QStringLiteral("1. und 2.") : QString::number(Halbjahr) + QLatin1Char('.');
    if (is("Stufe") || is("Jahrgangsstufe")) return QString::number(Stufe);
    if (is("Klasse")) return Klasse;
    // Without the code list the plain class stands in for its name.
    if (is("KlasseBezeichnung")) {
        const TQVFaecher* list = CodeList(QStringLiteral("Klassenbezeichnungen"));
        return list != nullptr ? list->GetName(Klasse, true) : Klasse;
    }
    if (is("NeueStufe")) return firstHalf ? QStringLiteral("----") : QString::number(Stufe + 1);
    if (is("NeuesSchuljahr")) {
        bool ok = false;
        // "2023/2024" is read as 2023 and gives "2024/2025". A text that does not start with a
        // four-digit number counts as year 0 and gives "1/2".
        int y = Schuljahr.left(4).toInt(&ok);
        if (!ok) y = 0;
        return QString::number(y + 1) + QLatin1Char('/') + QString::number(y + 2);
    }
    if (is("ZID")) return QString::number(ZID);
    if (is("SID")) return QString::number(SID);
    if (is("SNR")) return SNR;
    if (is("Name")) return Name;
    if (is("Vorname")) return Vorname;
    if (is("Geburtsort")) return Geburtsort;
    if (is("Geburtsdatum")) return Date(Geburtsdatum);
    if (exact("Einschuljahr")) return QString::number(Einschuljahr);
    if (exact("Zugangdatum")) return Date(Zugangdatum);
    if (exact("Abgangdatum")) return Date(Abgangdatum);
    // Uses the pupil's own leaving date, not the Abgangdatum of this context; no pupil or no date
    // gives defaultValue.
    if (exact("Text_Abgangsdatum")) {
        const TQVSchueler* pupil = FindQVSchueler();
        return pupil != nullptr && pupil->Abgangdatum > 0 ? Date(pupil->Abgangdatum) : defaultValue;
    }
    if (is("VersetzungsvermerkKZ")) return VersetzungsvermerkKZ;
    if (is("Versetzungsvermerk")) return Letters().TQVTextbausteine_ExpandAndSubstitute(VersetzungsvermerkKZ);
    if (is("Abschluss")) return Abschluss;
    if (is("FTG")) return CountOrEmpty(FTGE + FTGUE);
    if (is("FST")) return CountOrEmpty(FSTE + FSTUE);
    if (is("FTGE")) return CountOrEmpty(FTGE);
    if (is("FTGUE")) return CountOrEmpty(FTGUE);
    if (is("FSTE")) return CountOrEmpty(FSTE);
    if (is("FSTUE")) return CountOrEmpty(FSTUE);
    // Late arrivals of 0 print nothing, while the absence counts above print "0".
    if (is("VSP")) return VSP == 0 ? QString() : QString::number(VSP);
    if (is("VSPUE")) return VSPUE == 0 ? QString() : QString::number(VSPUE);
    if (is("Ausstellungsdatum")) return Date(Ausstellungsdatum);
    if (is("Konferenzdatum")) return Date(Konferenzdatum);
    if (is("Ausstellungsort")) return Ausstellungsort;
    if (is("AusstellungsOrtDatum")) return Ausstellungsort + QStringLiteral(", den ") + Date(Ausstellungsdatum);
    if (is("Unterrichtsbeginn") || is("WiederbeginnUnterricht")) return Unterrichtsbeginn;
    if (is("Elternsprechtag")) return Elternsprechtag;
    // An empty signature gives defaultValue, so the caller can supply a substitute; the other
    // plain text fields return their empty text.
    if (is("UnterschriftSL")) return UnterschriftSL.isEmpty() ? defaultValue : UnterschriftSL;
    if (is("UnterschriftKL")) return UnterschriftKL.isEmpty() ? defaultValue : UnterschriftKL;

    // Must stay behind all the variable tests, so that a known name wins over a word pair.
    // "Halbjahr/Jahr" gives "Halbjahr" in half-year 1, otherwise "Jahr"; anything after a second
    // "/" is dropped.
    if (name.contains(QLatin1Char('/')))
        return firstHalf ? name.section(QLatin1Char('/'), 0, 0) : name.section(QLatin1Char('/'), 1, 1);
    return defaultValue;
}

void TQVZeugnisnoten::LoadFromIni(const IniFile& ini) {
    const QString section = QStringLiteral("Zeugnis");
    DNotenFormat = ini.ReadInteger(section, QStringLiteral("DNotenFormat"), 1);
    DNotenBerechnungsmethode = ini.ReadInteger(section, QStringLiteral("DNotenBerechnungsmethode"), 0);
    // The keys run from "Note_DX1" to "Note_DX50", and each text is written through the reference
    // that Note_DX returns. Liste is not touched.
    for (int n = 1; n <= kNoteCount; ++n) Note_DX(n) = ini.ReadString(section, QStringLiteral("Note_DX%1").arg(n));
}

TQVZeugnis& QVZeugnis() {
    if (!gZeugnis) throw std::logic_error("QVZeugnis is not created");
    return *gZeugnis;
}
TQVZeugnis* FindQVZeugnis() { return gZeugnis.get(); }
void CreateQVZeugnis() { gZeugnis = std::make_unique<TQVZeugnis>(); }
void FreeQVZeugnis() { gZeugnis.reset(); }

TQVZeugnisnoten& QVZeugnisnoten() {
    if (!gZeugnisnoten) throw std::logic_error("QVZeugnisnoten is not created");
    return *gZeugnisnoten;
}
TQVZeugnisnoten* FindQVZeugnisnoten() { return gZeugnisnoten.get(); }
void CreateQVZeugnisnoten() { gZeugnisnoten = std::make_unique<TQVZeugnisnoten>(); }
void FreeQVZeugnisnoten() { gZeugnisnoten.reset(); }

}  // namespace kx

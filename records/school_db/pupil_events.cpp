/*
 * Does the work around a pupil record: defaults for a new one, tidying before a post, calculated
 * fields, answers to engine errors and the search for a pupil by name and birth date. The defaults
 * take two steps: FillNewPupilDefaults returns what it derived from the class, and
 * FollowClassOfNewPupil needs that same result to tell untouched defaults from values the user
 * entered. Texts are Unicode in the program and Windows-1252 bytes in the dataset, so they are
 * converted on the way in and out. Dates are numbers, where 0 stands for no date.
 */
#include "records/school_db/pupil_events.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/domain/faecher.h"
#include "core/helpers/dates.h"
#include "core/helpers/text_helpers.h"
#include "engine/base/datetime_text.h"
#include "engine/base/errors.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"

namespace kx {

using kxplatform::TDataAction;
using kxplatform::TDataSet;
using kxplatform::TField;
using kxplatform::TVariant;

namespace {

// Column names in the engine's bytes.
constexpr const char* kFahrschueler = "Fahrsch\xFC" "ler";
// The literal is split because a hex escape takes in every hex digit that follows; the "c" of
// "ckstellung" would otherwise become part of it.
constexpr const char* kRueckstellung = "R\xFC" "ckstellung";
constexpr const char* kAufoe = "AuF\xF6";

constexpr std::uint16_t kKeyViolation = 9729;
constexpr std::uint16_t kRecordLocked = 10258;
constexpr std::uint16_t kTableLocked = 10241;
constexpr std::uint16_t kRecordChanged = 8708;

// Keeps the dataset's controls disabled for the life of a scope.
class ControlsDisabled {
public:
    // Pairing the two calls through constructor and destructor enables the controls again even
    // when a field assignment throws.
    explicit ControlsDisabled(TDataSet& t) : t_(t) { t_.DisableControls(); }
    ~ControlsDisabled() { t_.EnableControls(); }
    // A copy would enable the controls a second time for a single disable.
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    // Only a reference is held, so the dataset must outlive the guard.
    TDataSet& t_;
};

std::string Bytes(const QString& text) { return QStringToCp1252(text); }

void SetText(TDataSet& t, const char* name, const std::string& value) { t.FieldByName(name).SetAsString(value); }

void SetFlag(TDataSet& t, const char* name, bool value) { t.FieldByName(name).SetAsBoolean(value); }

// Leading and trailing blanks (and control characters) removed.
std::string Trimmed(const std::string& s) {
    // The casts to unsigned char below matter where char is signed: a byte such as 0xFC would be
    // negative, count as less than a blank and be cut off as if it were one.
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Writes a text only when it differs; a null field stays null when the text
// is empty.
void StoreText(TField& f, const std::string& value) {
    if (f.IsNull() && value.empty()) return;
    if (!f.IsNull() && f.AsString() == value) return;
    f.SetAsString(value);
}

// A null field is left null, while a field holding only blanks is given an empty text.
void TrimField(TDataSet& t, const char* name) {
    TField& f = t.FieldByName(name);
    if (f.IsNull()) return;
    StoreText(f, Trimmed(f.AsString()));
}

const kxdb::EKXDBEngineError* EngineError(const std::exception& e) {
    // Gives nullptr for an exception of another type, so callers must test the result before
    // asking for a code.
    return dynamic_cast<const kxdb::EKXDBEngineError*>(&e);
}

QString ErrorText(const std::exception& e) { return MessageBytesToQString(e.what()); }

// A stored 0 is treated like null, so both mean that no date is given.
bool HasDate(const TVariant& v) { return !v.IsNull() && v.AsDateTime() > 0; }

}  // namespace

// ---- new record -------------------------------------------------------------------

QString SchulformFixedByClass(const QStringList& schoolForms, const QStringList& formsInClass) {
    // Forms are compared after trimming but with regard to case, so "A" and "A " count as one form
    // while "A" and "a" count as two.
    auto distinct = [](const QStringList& forms) {
        QStringList out;
        for (const QString& form : forms) {
            const QString f = form.trimmed();
            if (!f.isEmpty() && !out.contains(f)) out << f;
        }
        return out;
    };
    const QStringList inClass = distinct(formsInClass);
    // The class decides as soon as it has any form. Forms "A" and "A" give "A"; "A" and "B" give
    // an empty text, even if the school as a whole has a single form. The school's forms are
    // consulted only for a class without any.
    if (!inClass.isEmpty()) return inClass.size() == 1 ? inClass.first() : QString();
    const QStringList school = distinct(schoolForms);
    return school.size() == 1 ? school.first() : QString();
}

ClassDefaults ClassDefaultsFor(const NewPupilValues& values, const QString& klasse) {
    ClassDefaults d;
    d.klasse = klasse;
    d.stufe = GetStufeFromKlasse(klasse.trimmed());
    // A class that names no grade falls back to the preset entry grade: with a grade of 0 and a
    // preset of 5, stufe stays 0 and zugangStufe becomes 5.
    d.zugangStufe = d.stufe > 0 ? d.stufe : values.zugangStufe;
    d.schulform = values.schulform;
    // A preset school form wins over the class. The lookup function is optional; when it is unset,
    // the form stays empty.
    if (d.schulform.isEmpty() && values.schulformOfClass) d.schulform = values.schulformOfClass(klasse.trimmed());
    return d;
}

ClassDefaults FillNewPupilDefaults(TDataSet& t, const NewPupilValues& values, const QString& klasse) {
    ControlsDisabled guard(t);
    const ClassDefaults fromClass = ClassDefaultsFor(values, klasse);
    // 1. Origin, class and entry; grade, school form and entry grade as the
    //    class gives them.
    SetText(t, "Staat", "D");
    SetText(t, "Religion", Bytes(values.religion));
    SetText(t, "Geschlecht", "M");
    SetText(t, "Schulform", Bytes(fromClass.schulform));
    t.FieldByName("ZugangStufe").SetAsInteger(fromClass.zugangStufe);
    SetText(t, "Klasse", Bytes(klasse));
    // Without a grade from the class the field is not written. If it is still null later,
    // FollowClassOfNewPupil treats it as open.
    if (fromClass.stufe > 0) t.FieldByName("Stufe").SetAsInteger(fromClass.stufe);
    SetText(t, "PLZ", Bytes(values.plz));
    SetText(t, "Ort", Bytes(values.ort));
    SetText(t, "Ortsteil", Bytes(values.ortsteil));
    if (values.zugangdatum > 0) t.FieldByName("Zugangdatum").SetAsDateTime(values.zugangdatum);
    // 2. No leaving certificate yet.
    SetText(t, "Abschluss", "---");
    // 3. School history flags.
    for (const char* name : {"Kindergarten", "Vorklasse", kRueckstellung, kFahrschueler, "Aussiedler", "Beurlaubt", "NV"})
        SetFlag(t, name, false);
    // 4. Support and religion course.
    SetText(t, kAufoe, "0");
    SetText(t, "Relikurs", "--");
    // 5. Free flags, pre-school year and teaching-aid loan.
    for (const char* name : {"F4", "F5", "F6", "MVJ", "LMATeilnahme", "LMABezahlt"}) SetFlag(t, name, false);
    // 6. Loan payment in percent.
    t.FieldByName("LMAZahlung").SetAsInteger(100);
    // 7. Daily-life flags.
    for (const char* name : {"Nichtschwimmer", "Schulessen", "Ganztagsschule", "MIK", "MHBG"}) SetFlag(t, name, false);
    return fromClass;
}

// Adjusts grade, school form and entry grade after the user has changed the class, but only where
// the field is empty or still holds the default. If the first class gave grade 5 and the new one
// gives 7, a stored 5 becomes 7, while a 6 entered by the user stays. The filled argument must be
// the result of FillNewPupilDefaults for this same record.
void FollowClassOfNewPupil(TDataSet& t, const NewPupilValues& values, const ClassDefaults& filled) {
    const QString klasse = Cp1252ToQString(Trimmed(t.FieldByName("Klasse").AsString()));
    // Both sides are trimmed, so added blanks do not count as a change of class.
    const bool moved = klasse != filled.klasse.trimmed();
    TField& stufe = t.FieldByName("Stufe");
    TField& schulform = t.FieldByName("Schulform");
    TField& zugangStufe = t.FieldByName("ZugangStufe");
    // What the record still holds from the defaults (or never got).
    const bool stufeOpen = stufe.IsNull() || (moved && filled.stufe > 0 && stufe.AsInteger() == filled.stufe);
    // An empty form is open even when the class is unchanged; a filled one is open only if the
    // class changed and the form still equals the default.
    const bool formOpen = Trimmed(schulform.AsString()).empty() ||
                          (moved && Cp1252ToQString(schulform.AsString()) == filled.schulform);
    const bool entryOpen = zugangStufe.IsNull() || (moved && zugangStufe.AsInteger() == filled.zugangStufe);
    if (!stufeOpen && !formOpen && !entryOpen) return;
    // For an unchanged class the earlier result is used again, which spares another call of the
    // lookup function.
    const ClassDefaults now = moved ? ClassDefaultsFor(values, klasse) : filled;
    // A class that names no grade or fixes no form takes back what the
    // class before gave.
    if (stufeOpen) {
        if (now.stufe > 0) {
            if (stufe.IsNull() || stufe.AsInteger() != now.stufe) stufe.SetAsInteger(now.stufe);
        } else if (!stufe.IsNull()) {
            stufe.Clear();
        }
    }
    if (formOpen) {
        if (!now.schulform.isEmpty())
            StoreText(schulform, Bytes(now.schulform));
        else if (moved && !schulform.IsNull())
            schulform.SetAsString(std::string());
    }
    // Unlike grade and form, the entry grade is never taken back, because ClassDefaultsFor
    // supplies the preset one when the class names no grade.
    if (entryOpen && (zugangStufe.IsNull() || zugangStufe.AsInteger() != now.zugangStufe))
        zugangStufe.SetAsInteger(now.zugangStufe);
}

// ---- before post ------------------------------------------------------------------

void TidyPupilRecord(TDataSet& t) {
    // 1. Blanks around address, contact, class and school form.
    for (const char* name : {"Klasse", "Schulform", "Telefon1", "Telefon2", "EMail", "Ort", "Ortsteil", "Strasse", "PLZ"})
        TrimField(t, name);
    // 2. The placeholder "--" of the code lists means "none".
    for (const char* name :
         {"Staat", "Staat2", "EB1Anrede", "EB2Anrede", "Schulempfehlung", "Muttersprache", "Religion", "Relikurs"}) {
        TField& f = t.FieldByName(name);
        if (f.IsNull()) continue;
        StoreText(f, Bytes(EmptyIfEqual(QStringLiteral("--"), Cp1252ToQString(f.AsString()))));
    }
    // 3. A profile number of 0 or less is no profile.
    for (const char* name : {"Profil1", "Profil2"}) {
        TField& f = t.FieldByName(name);
        // A null number is skipped, and 0 or a negative one becomes null, so readers have one way
        // to recognise "no profile".
        if (!f.IsNull() && f.AsInteger() <= 0) f.Clear();
    }
    // 4. Bus line and stop only for pupils who come by bus.
    TrimField(t, "Linie");
    TrimField(t, "Haltestelle");
    const TField& bus = t.FieldByName(kFahrschueler);
    // A null flag counts as "does not come by bus", so line and stop are cleared in that case too.
    if (bus.IsNull() || !bus.AsBoolean()) {
        for (const char* name : {"Linie", "Haltestelle"}) {
            TField& f = t.FieldByName(name);
            if (!f.IsNull()) f.Clear();
        }
    }
    // 5. These flags are never null.
    for (const char* name : {"Nichtschwimmer", "Schulessen", "Ganztagsschule", "MIK", "MHBG"}) {
        TField& f = t.FieldByName(name);
        if (f.IsNull()) f.SetAsBoolean(false);
    }
}

// ---- after post -------------------------------------------------------------------

const std::vector<std::string>& PickListColumns() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<std::string> columns = {"Klasse",           "Schulform", "Klassenlehrer", "Linie",
                                                     "Haltestelle",      "Betreuungsgruppe", "Religion", "Staat",
                                                     "Arzt",             "Krankenkasse"};
    return columns;
}

bool AddPickListValue(QStringList& list, const QString& value) {
    // The first spelling wins: with "AOK" in the list, "Aok" is refused and false is returned. New
    // values go to the end, so the list is not sorted here.
    for (const QString& entry : list)
        if (entry.compare(value, Qt::CaseInsensitive) == 0) return false;
    list.append(value);
    return true;
}

// ---- calculated fields ------------------------------------------------------------

QString PupilStatus(double abgangdatum, double zugangdatum, double referenceDate, double today) {
    // Leaving on the reference date itself already counts as "AB". A departure of 0 means none and
    // gives ".".
    QString status = abgangdatum > 0 && abgangdatum <= referenceDate ? QStringLiteral("AB") : QStringLiteral(".");
    // Comes last so that an entry still ahead overrides "AB". It is measured against today, not
    // the reference date, and an entry today no longer counts as ahead.
    if (zugangdatum > today) status = QStringLiteral("ZU");
    return status;
}

QString SchoolAttendanceYear(double einschuldatum, const QString& status, double today) {
    // Pupils who have left show "AB" in place of a year; other states are still counted.
    if (status == QLatin1String("AB")) return status;
    int ey = 0, em = 0, ed = 0, ty = 0, tm = 0, td = 0;
    // The negated comparison also catches a value that is not a number. A date that cannot be
    // decoded ends in "*" just like a missing one.
    if (!(einschuldatum > 0) || !kxdb::DecodeDate(einschuldatum, ey, em, ed) || !kxdb::DecodeDate(today, ty, tm, td))
        return QStringLiteral("*");
    // Counted in school years (1 August to 31 July): the school year of the
    // enrolment is the first, so a first-grader is in year 1, not 0.
    const int enrolmentYear = em >= 8 ? ey : ey - 1;
    // Enrolled in September 2020 and viewed in March 2024, the school years are 2020 and 2023,
    // which gives 2023 - 2020 + 1 = 4.
    const int currentYear = tm >= 8 ? ty : ty - 1;
    // An enrolment in the next school year gives exactly 0; one further ahead would go below zero
    // and is held at 0.
    return QString::number(std::max(0, currentYear - enrolmentYear + 1));
}

// The status has to be worked out first, because the year of attendance at the end depends on it.
// Both dates are passed in, so the result does not depend on the clock.
void CalculatePupilFields(TDataSet& t, double referenceDate, double today) {
    const TVariant abgang = t.FieldByName("Abgangdatum").GetAsVariant();
    const TVariant zugang = t.FieldByName("Zugangdatum").GetAsVariant();
    // 1. Present, left or still to come.
    const QString status = PupilStatus(HasDate(abgang) ? abgang.AsDateTime() : 0,
                                       HasDate(zugang) ? zugang.AsDateTime() : 0, referenceDate, today);
    t.FieldByName("Status").SetAsString(Bytes(status));
    // 2. The name as lists show it.
    t.FieldByName("NameVorname").SetAsString(t.FieldByName("Name").AsString() + ", " +
                                             t.FieldByName("Vorname").AsString());
    // 3. Age in whole years; none without a date of birth.
    const TVariant birth = t.FieldByName("Geburtsdatum").GetAsVariant();
    TField& age = t.FieldByName("Alter");
    bool ok = false;
    // The flag stays false without a date of birth and also when the age text is not a plain
    // number. Either way the age is cleared rather than shown as 0.
    const int years = HasDate(birth) ? FormatAge(today, birth.AsDateTime()).toInt(&ok) : 0;
    if (ok) age.SetAsInteger(years);
    else age.Clear();
    // 4. Year of school attendance.
    const TVariant einschul = t.FieldByName("Einschuldatum").GetAsVariant();
    t.FieldByName("Schulbesuchsjahr")
        .SetAsString(Bytes(SchoolAttendanceYear(HasDate(einschul) ? einschul.AsDateTime() : 0, status, today)));
}

// ---- errors -----------------------------------------------------------------------

QString PupilPostErrorText(const std::exception& e) {
    const kxdb::EKXDBEngineError* engine = EngineError(e);
    // Only the engine's key violation gets its own wording; other exceptions show the message they
    // carry.
    if (engine != nullptr && engine->ErrorCode() == kKeyViolation)
        return QStringLiteral(
            "Datenbankfehler: Doppelter Eintrag in Schlüsselfeld!\r"
            "Ein Datensatz mit diesem Eintrag ist bereits vorhanden.\r"
            "Bitte ändern Sie die Daten und speichern Sie erneut.");
    return ErrorText(e);
}

TDataAction AnswerPupilPostError(const std::exception& e) {
    Ui().MessageBox(PupilPostErrorText(e), QStringLiteral("Fehler"), UiIcon::Error, ubOk);
    // A failed post is never retried automatically, since the same data would meet the same error
    // until the user changes it.
    return TDataAction::daAbort;
}

TDataAction AnswerPupilEditError(TDataSet& t, const std::exception& e) {
    const kxdb::EKXDBEngineError* engine = EngineError(e);
    // Exceptions from outside the engine get code 0, which matches no case and so ends in the
    // default branch with their own message.
    const std::uint16_t code = engine != nullptr ? engine->ErrorCode() : 0;
    const QString warning = QStringLiteral("Warnung");
    switch (code) {
        case kRecordLocked:
            // Any answer other than Yes aborts. The question is put again for each failed attempt,
            // so the user decides how long to keep trying.
            return Ui().MessageBox(QStringLiteral("Datenbankfehler:\rDer Datensatz ist zur Zeit gesperrt. "
                                                  "Möchten Sie es erneut versuchen."),
                                   warning, UiIcon::Warning, ubYes | ubNo) == mrYes
                       ? TDataAction::daRetry
                       : TDataAction::daAbort;
        case kTableLocked:
            return Ui().MessageBox(QStringLiteral("Datenbankfehler:\rDie Tabelle ist zur Zeit gesperrt. "
                                                  "Möchten Sie es erneut versuchen."),
                                   warning, UiIcon::Warning, ubYes | ubNo) == mrYes
                       ? TDataAction::daRetry
                       : TDataAction::daAbort;
        case kRecordChanged: {
            Ui().MessageBox(QStringLiteral("Der Datensatz wurde von einem anderen Benutzer geändert. "
                                           "Die Daten werden jetzt aktualisiert."),
                            warning, UiIcon::Warning, ubOk);
            // The retry must reach the same pupil: after a refresh a pupil
            // deleted elsewhere is gone and the neighbour is current, which
            // must never be edited or deleted in his place.
            const TField* idField = t.FindField("ID");
            // The ID must be read before the refresh, because afterwards the field shows whichever
            // record is then current.
            const TVariant before = idField != nullptr ? idField->GetAsVariant() : TVariant::Null();
            t.Refresh();
            // Without an ID field the pupil cannot be recognised again, and an empty dataset has
            // nothing left to edit, so both abort after the refresh.
            if (idField == nullptr || t.IsEmpty()) return TDataAction::daAbort;
            const TVariant after = idField->GetAsVariant();
            // A missing ID on either side proves nothing and aborts as well. With 12 before and 13
            // after, the edit is given up; with 12 both times it is retried.
            if (before.IsNull() || after.IsNull() || before.AsInt64() != after.AsInt64()) return TDataAction::daAbort;
            return TDataAction::daRetry;
        }
        default:
            Ui().MessageBox(ErrorText(e), QStringLiteral("Fehler"), UiIcon::Error, ubOk);
            return TDataAction::daAbort;
    }
}

// ---- finding a pupil --------------------------------------------------------------

std::vector<std::string> FindPupilSQL(const QString& name, const QString& vorname, double geburtsdatum) {
    // All three conditions must hold together. The names go into the query as given, without
    // trimming, so the caller has to pass them as they are stored.
    return {"SELECT ID FROM schueler", "WHERE ((Name=" + QuotedSQL(name) + ") AND (Vorname=" + QuotedSQL(vorname) +
                                           ") AND (Geburtsdatum=" + SQLDate(geburtsdatum) + "))"};
}

int FindPupilID(const std::string& sessionName, const std::string& databaseName, const QString& name,
                const QString& vorname, double geburtsdatum) {
    // The smart pointer frees the query even when Open throws; the exception itself goes on to the
    // caller.
    auto query = std::make_unique<kxdb::TKXDBQuery>();
    query->SetSessionName(sessionName);
    query->SetDatabaseName(databaseName);
    query->SetSQL(FindPupilSQL(name, vorname, geburtsdatum));
    query->Open();
    // -1 means that no pupil matches. If several do, the first row is taken, and the statement
    // sets no order among them.
    const int id = query->IsEmpty() ? -1 : query->FieldByName("ID").AsInteger();
    query->Close();
    return id;
}

}  // namespace kx

#pragma once
// The rules every change of a pupil record passes, whoever makes it (record
// editor, main grid, bulk changes, school-year change, imports). The data
// module binds them to its pupil table tbDaten (dm_data_pupil_events.cpp);
// here they work on any open dataset over "schueler", so that each rule can
// be run and checked on its own.
//
//   new record      FillNewPupilDefaults
//   before post     TidyPupilRecord
//   after post      AddPickListValue for each remembered column
//   calc fields     CalculatePupilFields (PupilStatus, SchoolAttendanceYear)
//   post error      AnswerPupilPostError
//   edit/delete     AnswerPupilEditError
//   finding         FindPupilSQL / FindPupilID
//
// Field names are the engine's Windows-1252 bytes ("Fahrsch\xFCler").
// REQUIRES for every function taking a dataset: the dataset has the columns
// of "schueler" (and, for CalculatePupilFields, the four calculated fields
// Status, NameVorname, Alter and Schulbesuchsjahr).
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/db_dataset.h"

namespace kx {

// The values a new pupil record receives beside the fixed ones.
struct NewPupilValues {
    QString plz;
    QString ort;
    QString ortsteil;
    QString religion = QStringLiteral("EV");
    QString schulform;  // non-empty: every new pupil's school form
    int zugangStufe = 1;  // the entry grade when the class names none
    double zugangdatum = 0;  // 0 or less: left empty
    // The school form a class fixes (SchulformFixedByClass over the open
    // school), or empty; unset: none.
    std::function<QString(const QString& klasse)> schulformOfClass;
};

// What a class gives a new pupil of it: the grade its name stands for
// (GetStufeFromKlasse; 0: none) and the school form (values.schulform when
// set, else the one the class fixes; empty: none).
struct ClassDefaults {
    QString klasse;
    int stufe = 0;
    QString schulform;
    int zugangStufe = 1;  // stufe, or values.zugangStufe when the class names no grade
};
ClassDefaults ClassDefaultsFor(const NewPupilValues& values, const QString& klasse);

// The school form a class fixes: the one school form that the class's
// present pupils have (empty forms not counted); for a class without such
// pupils, the school's own form when it has exactly one. Empty when the
// class's pupils have several forms or the school several and the class
// none. Compared after trimming.
QString SchulformFixedByClass(const QStringList& schoolForms, const QStringList& formsInClass);

// Fills the defaults of a record being inserted (Staat "D", Geschlecht "M",
// Abschluss "---", AuFö "0", Relikurs "--", LMAZahlung 100, the flags
// false, Klasse = klasse, Stufe, Schulform and ZugangStufe from the class
// (ClassDefaultsFor; Stufe stays empty when the class names no grade), the
// rest from values), with the dataset's controls disabled meanwhile.
// Returns the class defaults it filled in.
ClassDefaults FillNewPupilDefaults(kxplatform::TDataSet& t, const NewPupilValues& values, const QString& klasse);

// Before a new record is written: its Stufe, Schulform and ZugangStufe
// follow the class it is written with. A field that is empty, or still
// holds what filled gave it while the class has changed since, takes the
// value of the record's class (ClassDefaultsFor; emptied when that class
// names no grade or fixes no form); a value the user chose stays. Class
// names are compared without their blanks around.
void FollowClassOfNewPupil(kxplatform::TDataSet& t, const NewPupilValues& values, const ClassDefaults& filled);

// Tidies a record about to be written, in this order: trims the address and
// contact texts and Klasse/Schulform; "--" becomes empty in the code fields;
// Profil1/Profil2 of 0 or less become null; Linie/Haltestelle are trimmed,
// and cleared when Fahrschüler is not true; five flags that are not true
// become false. A field is written only when its value changes.
void TidyPupilRecord(kxplatform::TDataSet& t);

// The columns whose values a written record adds to the pick lists, in the
// order they are added: Klasse, Schulform, Klassenlehrer, Linie,
// Haltestelle, Betreuungsgruppe, Religion, Staat, Arzt, Krankenkasse.
const std::vector<std::string>& PickListColumns();

// Appends the value unless the list holds it already, compared without
// regard to case (the empty value counts like any other). True when added.
bool AddPickListValue(QStringList& list, const QString& value);

// "AB" when the leaving date is set (above 0) and not after referenceDate,
// else "."; "ZU" when the entry date lies after today (overrides "AB").
// Dates are day numbers (days since 30 December 1899); 0 means none.
QString PupilStatus(double abgangdatum, double zugangdatum, double referenceDate, double today);

// The year of school attendance, as text: the school years (1 August to
// 31 July) from the one of the school-entry date to today's, the first
// counting as 1 (0 for an entry still to come); "AB" for a pupil whose
// status is "AB"; "*" when there is no entry date to count from.
QString SchoolAttendanceYear(double einschuldatum, const QString& status, double today);

// Sets Status, NameVorname ("Name, Vorname"), Alter (whole years today;
// null without a date of birth) and Schulbesuchsjahr of the record being
// calculated.
void CalculatePupilFields(kxplatform::TDataSet& t, double referenceDate, double today);

// The message a failed post shows: the key-violation text for engine error
// 9729, else the error's own text.
QString PupilPostErrorText(const std::exception& e);
// Shows the post error in an error box (OK) and answers abort, so that the
// record stays in edit or insert state.
kxplatform::TDataAction AnswerPupilPostError(const std::exception& e);

// Edit and delete errors: 10258 and 10241 ask whether to try again (Yes:
// retry); 8708 tells that the record changed, refreshes the dataset and
// retries when the same pupil (by ID) is still the current record, else
// aborts; any other error shows its text and aborts.
kxplatform::TDataAction AnswerPupilEditError(kxplatform::TDataSet& t, const std::exception& e);

// The two lines of the pupil search by name, first name and date of birth;
// every value goes through the one quoting helper.
std::vector<std::string> FindPupilSQL(const QString& name, const QString& vorname, double geburtsdatum);

// Runs FindPupilSQL on a new query in the given session and database; the
// ID of the first row, or -1 when no pupil matches. Engine errors
// propagate.
int FindPupilID(const std::string& sessionName, const std::string& databaseName, const QString& name,
                const QString& vorname, double geburtsdatum);

}  // namespace kx

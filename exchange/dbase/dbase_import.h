#pragma once
// The dBase pupil import without its window: reading one record of a dBase
// file into a staging pupil (MapDbfRecord), the run over the whole file
// into the school (RunDbfImport), the class list of a file and the photos
// of the school administration program SIBANK.
//
// Layouts: a file with both fields FELD1 and FELD2 is a SIBANK export
// (fields FELD0, FELD1, ...); any other file has named fields, each column
// taking the last of its accepted names that the file has. A file with a
// field SGL gets SIBANK's extra fields on top of either layout.
//
// The run (RunDbfImport):
//   1. opens the file (header, fields and record sizes checked against the
//      file; a damaged file is refused before anything is written);
//   2. per record: MapDbfRecord; a record without surname or first name or
//      of another class than the chosen one is skipped (a pupil without
//      birth date is taken);
//      otherwise the pupil is found by surname, first name and birth date
//      (without regard to case) and updated, or appended (TPupilImport);
//   3. with photos, the pupil's SIBANK photo, scaled to 200 pixels high and
//      stored as JPEG of quality 60;
//   4. after each record the progress callback runs; false from it stops
//      the run;
//   5. only a run that reached the end is committed: a stop or an error
//      leaves the school as it was.
// A found pupil keeps the values of columns the file leaves empty.
#include <QString>
#include <QStringList>
#include <functional>

#include "core/domain/qvschueler.h"
#include "platform/dbase/dbase_file.h"

namespace kx {

class TPupilImport;

// The SIBANK picture folder of the Windows program.
inline constexpr const char* kSibankPictureFolder = "c:\\sibwin\\Bilder\\";
// The class filter that takes every class.
inline constexpr const char* kAllClasses = "<alle>";

// ---- code tables --------------------------------------------------------------------
// Each gives the code for the text, or current when the table does not know
// the text. Nationality and religion take every code the program writes:
// a code of the school's list ("Staaten", the religions in use) first, then
// the table's names, then any text written as a code (capital letters, at
// most three for a nationality and two for a religion, or "--").
QString SchoolFormOfNumber(const QString& text, const QString& current);
QString NationalityCode(const QString& text, const QString& current);
QString ReligionCode(const QString& text, const QString& current);
QString SexCode(const QString& text);
QString ReligiousEducationOfDigit(const QString& text);
QString RecommendationCode(const QString& text);
// 1 August of the year in the text; 0 when it is no year.
double AugustFirstOf(const QString& yearText);
// A date "yymmdd" (years below 60 in 20yy); 0 when it is none.
double DateOfYyMmDd(const QString& text);

// ---- one record -----------------------------------------------------------------------

bool IsSibankFile(const kxdbase::TDbfReader& file);
// Empties the staging pupil for the next record: TQVSchueler::Clear, and
// the values Clear keeps (guardians, bus line and stop) and the entry date
// emptied too.
void ClearStagingPupil(TQVSchueler& pupil);
// Maps the file's current record into pupil (cleared first); true when the
// record is to be imported: surname and first name set and the class equal
// to classFilter (any class for "<alle>" or an empty filter). The school's
// recommendation (column EmpfehlungOS) travels in Schulempfehlung.
bool MapDbfRecord(const kxdbase::TDbfReader& file, TQVSchueler& pupil, const QString& classFilter);
// The classes of the file's field "Klasse" in file order, each once,
// without empty ones, after "<alle>". A file without that field, or one
// that cannot be read, gives "<alle>" alone.
QStringList DbfClassList(const QString& fileName);

// ---- photos ---------------------------------------------------------------------------

// "mea05031.bmp" for Anna Meyer, a girl born on 5 March, with extension
// "bmp"; characters that are not allowed in a file name are dropped, and
// the name is in lower case.
QString SibankPhotoName(const TQVSchueler& pupil, const QString& extension);
// The existing photo of the pupil inside folder (".bmp" first, then ".jpg",
// letters without regard to case); empty when there is none or the name
// would lead out of the folder.
QString FindSibankPhoto(const QString& folder, const TQVSchueler& pupil);
// The picture scaled to 200 pixels high (width in proportion) as JPEG of
// quality 60; empty when the file is no picture.
QByteArray SibankPhotoJpeg(const QString& file);
// Sets the photo of the pupil being imported (begun, not yet stored) from
// the picture folder; false, and the column as it was, when there is none
// or it cannot be read.
bool ImportSibankPhoto(TPupilImport& import, const QString& folder, const TQVSchueler& pupil);

// ---- the run --------------------------------------------------------------------------

struct DbfImportOptions {
    QString fileName;
    kxdbase::TDbfTextEncoding encoding = kxdbase::TDbfTextEncoding::Oem;
    QString classFilter = QString::fromLatin1(kAllClasses);
    bool photos = false;
    QString photoFolder;  // native, with or without trailing "/"
};

struct DbfImportResult {
    int inserted = 0;
    int updated = 0;
    int skipped = 0;
    int records = 0;       // the file's record count
    bool completed = false;  // committed
    bool stopped = false;    // the progress callback said stop
    QString error;           // the reason the run failed (German), else empty
};

// Progress: records done so far and the surname of the pupil last handled;
// false stops the run.
using DbfImportProgress = std::function<bool(int done, const QString& name)>;
// The whole run (see the header); never throws.
DbfImportResult RunDbfImport(const DbfImportOptions& options, const QString& sessionName,
                             const QString& databaseName, const DbfImportProgress& progress = {},
                             const std::function<void(int records)>& started = {});

}  // namespace kx

#pragma once
// The one check of a school's name, for every way a school folder comes
// into the data folder: a new school (the dialog and kladdix-admin create)
// and both restores (ZIP archive and engine backup).
//
// A school name is one folder directly below the data folder that the
// school selection lists:
//   1. 1 to 40 characters: blanks, digits, A-Z, a-z, "_", "ß" and the
//      accented letters of Windows-1252 (196 to 220, 228 to 252), neither
//      beginning nor ending with a blank;
//   2. not beginning with "." or "_" (such folders are not listed);
//   3. not "Backup" or "Formulare" in any case (the folders of the backups
//      and the forms);
//   4. not taken without regard to case: two folders whose names differ
//      only in case are one folder on Windows and on a copy to a case-blind
//      disk. A restore may replace the school of exactly its own name.
#include <QChar>
#include <QString>

namespace kx {

inline constexpr int kMaxSchoolNameLength = 40;

// Rule 1's characters.
bool IsAllowedSchoolNameChar(QChar c);
// Rules 1 to 3 (the name alone).
bool IsAllowedSchoolName(const QString& name);

enum class SchoolNameUse {
    NewSchool,  // the name must be free
    Restore,    // a folder of exactly this name may be replaced
};

// Why name cannot become a school folder of dataFolder (German, one
// sentence or two); empty when it can.
QString SchoolNameRefusal(const QString& dataFolder, const QString& name, SchoolNameUse use);

}  // namespace kx

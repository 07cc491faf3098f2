#pragma once
// The program's two kinds of settings and the move of an older school into
// the settings table.
//
// Installation settings (data-folder mode, folders, the last school, the
// backup prompt) live in the installation store under QVProg->RegistryKey:
//   Datei/DO, Datei/DatenordnerA (older name Datei/Datenordner, read only),
//   Datei/Datenbank, Datei/Backupordner, Programm/AutoBackup.
// A portable installation keeps Datei/Datenbank, Datei/Backupordner and
// Programm/AutoBackup (read only) in the INI file beside the program and
// never reads or writes the installation store for them; its mode is "P".
//
// School settings live in `einstellungen` through QVOptions(): the program
// options of the school (DATEI, PROGRAMM), the master data of QVSchule()
// (SCHULE, BRIEF, KONTO), the current period's term dates and school
// recommendations ("TERMINE-<yyyy>-<h>", "SLE", "SLE-<yyyy>-<h>"), the
// captions of the extra pupil fields (ZUSATZFELD) and the selection lists.
// Categories are written in upper case and read in the same spelling.
//
// DATEI/PWAdmin holds the administrator password's salted hash
// (core/password_hash.h). A clear password found in an older table is
// hashed when the school is loaded and stored as the hash by the next save.
//
// Loading a school always reads the term dates and recommendation texts of
// the period it names, after emptying those of the school before, so a save
// at close writes back what it read and never another school's dates.
#include <QString>
#include <QStringList>
#include <vector>

namespace kx {

// Program-wide values that the school settings carry besides the program
// object and QVSchule().
struct ProgramWideSettings {
    QString ImportFile;              // PROGRAMM/Importdatei
    bool MainListMultiLine = false;  // PROGRAMM/HauptlisteEW
    bool Sound = true;               // PROGRAMM/Sound
    // ZUSATZFELD/Zusatzfeld1 .. Zusatzfeld6.
    QStringList ExtraFieldCaptions = {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"),
                                      QStringLiteral("F4"), QStringLiteral("F5"), QStringLiteral("F6")};
};
ProgramWideSettings& ProgramWide();

// The name of the sample form collection among the built-in resources, and
// of the temporary file it is written to before unpacking.
inline constexpr const char* kSampleFormsResource = "ZIP_Musterformulare";
inline constexpr const char* kSampleFormsTempFile = "KDX_Musterformulare.zip";

// QVProg->ExeFolder := QVProg->GetExeFolder().
void StoreExeFolder();
// Reads the installation settings, settles the data folder by its mode
// (S/empty standard, P beside the program, E personal documents, A the
// user's folder), makes it, sets the forms folder and unpacks the sample
// form collection into it when it holds no file. Errors of the portable INI
// file and of the unpacking are ignored; errors of the installation store
// propagate.
void LoadProgramSettings();
// Writes the installation settings (portable: the INI file, errors ignored).
void SaveProgramSettings();
// With QVOptions() open on the school: reads the school settings, migrates a
// table of fewer than five rows from "schule.ini", seeds the empty default
// lists and loads the code lists (LoadCodeLists). Never throws: a closed
// store (its opening has told the user) gives the defaults; a store that
// cannot be read gives the defaults and one message (kSettingsUnreadable).
// False when the defaults had to stand in.
bool LoadSchoolSettings();
// Writes the school settings; false when a value could not be written
// (read-only table, a row held by another session, damage). Tells the user
// nothing: the caller shows one message (kSettingsNotSaved).
bool SaveSchoolSettings();

// The message of SaveSchoolSettings' caller (kSettingsUnreadable: qvoptions.h).
extern const char* const kSettingsNotSaved;

// The eighteen code lists (core/domain/faecher.h) from the settings
// categories that hold them (LegacySectionMappings); a list whose category
// is empty or cannot be read, or that has none, gets its built-in defaults.
// Runs whenever a school is opened.
void LoadCodeLists();
// The settings category of a code list ("Fehlzeiten-Grund" -> "FEHLZEITEN"),
// empty for the lists that have none.
QString CodeListCategory(const QString& section);
// Writes the code list of the section into its category, in list order, so
// that the next LoadCodeLists gives it back. False when the list has no
// category or it could not be written.
bool StoreCodeList(const QString& section);
// Reads the texts that belong to QVSchule()'s current period (start of
// lessons, parents' day, the recommendation date texts) from that period's
// categories, after the current period was changed, so that the next save
// does not carry the old period's texts into the new one.
void LoadPeriodTexts();
// Reads "schule.ini" of the open school into QVSchule() and its sections
// into the empty list categories; the extra-field captions from its section
// "Kladdix" when ZUSATZFELD is empty.
void MigrateLegacySchoolIni();
// Replaces the category by the "key=value" lines of the INI file's section
// (the value ends at a second "=").
void ImportIniSection(const QString& legacyFile, const QString& section, const QString& category);

// The legacy sections and the categories they fill, in migration order.
struct LegacySectionMapping {
    const char* section;
    const char* category;
};
const std::vector<LegacySectionMapping>& LegacySectionMappings();

}  // namespace kx

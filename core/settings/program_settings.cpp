/*
 * Moves settings between their stores and the program's shared objects. LoadProgramSettings and
 * SaveProgramSettings deal with the installation: folders, database name and backup, kept in an
 * INI file in portable use and in InstallationSettings otherwise. LoadSchoolSettings and
 * SaveSchoolSettings do the same for the open school through QVOptions(), walking tables of key
 * and field that both directions share. Loading also migrates an old schule.ini, seeds the default
 * lists and fills the code lists. The period in QVSchule() selects the categories of its dates and
 * texts, so it must be set before those are read or written.
 */
#include "core/settings/program_settings.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "core/helpers/dates.h"
#include "core/settings/default_lists.h"
#include "core/helpers/file_helpers.h"
#include "core/program/password_hash.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/domain/faecher.h"
#include "core/settings/settings_bridge.h"
#include "core/seams/data_module.h"
#include "core/helpers/text_helpers.h"
#include "platform/archive/zip_archive.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"

namespace kx {

namespace {

TQVProg& Prog() {
    if (QVProg == nullptr) throw std::logic_error("the program object does not exist");
    return *QVProg;
}

const QString kDatei = QStringLiteral("Datei");
const QString kProgramm = QStringLiteral("Programm");

// Writes the built-in collection to a temporary file, unpacks it into the
// forms folder (every entry checked before anything is written) and removes
// the temporary file again. Failures are ignored: the program goes on
// without samples.
void UnpackSampleForms(const QString& formsFolder) {
    try {
        if (!EnsureDirectory(formsFolder)) return;
        const QString zipFile = GetTempDirectory() + QLatin1String(kSampleFormsTempFile);
        // The inner try lets the temporary file be removed when saving or unpacking fails; the
        // outer one also covers the folder check and the path.
        try {
            SaveDataResourceToFile(QLatin1String(kSampleFormsResource), zipFile);
            ZipReader zip(zipFile);
            zip.ExtractAll(formsFolder);
        } catch (...) {
        }
        QFile::remove(zipFile);
    } catch (...) {
    }
}

// The SCHULE text keys and their fields.
struct TextKey {
    // Both LoadSchoolSettings and SaveSchoolSettings walk these tables, so a field added here is
    // read and written without further code. The names are the stored keys: renaming one loses the
    // value saved under the old name.
    const char* category;
    const char* name;
    QString TQVSchule::*field;
};

const std::vector<TextKey>& SchoolTextKeys() {
    static const std::vector<TextKey> keys = {
        {"SCHULE", "Schulnummer", &TQVSchule::Schulnummer},
        {"SCHULE", "Schulname1", &TQVSchule::Schulname1},
        {"SCHULE", "Schulname2", &TQVSchule::Schulname2},
        {"SCHULE", "Schulname3", &TQVSchule::Schulname3},
        {"SCHULE", "Strasse", &TQVSchule::Strasse},
        {"SCHULE", "PLZ", &TQVSchule::PLZ},
        {"SCHULE", "Ort", &TQVSchule::Ort},
        {"SCHULE", "Ortsteil", &TQVSchule::Ortsteil},
        {"SCHULE", "Telefon", &TQVSchule::Telefon},
        {"SCHULE", "Fax", &TQVSchule::Fax},
        {"SCHULE", "EMail", &TQVSchule::EMail},
        {"SCHULE", "Internet", &TQVSchule::Internet},
        {"SCHULE", "Schulträger", &TQVSchule::Schultraeger},
        {"SCHULE", "Bundesland", &TQVSchule::Bundesland},
        {"SCHULE", "Landkreis", &TQVSchule::Landkreis},
        {"SCHULE", "Aufsichtsbehörde", &TQVSchule::Bezirksregierung},
        {"SCHULE", "Unfallverband", &TQVSchule::Unfallverband},
        {"SCHULE", "UnfallverbandMitgliedsNr", &TQVSchule::UnfallverbandMitgliedsNr},
        {"SCHULE", "Schulform1", &TQVSchule::Schulform1},
        {"SCHULE", "Schulform2", &TQVSchule::Schulform2},
        {"SCHULE", "Schulform3", &TQVSchule::Schulform3},
        {"SCHULE", "LeitungName", &TQVSchule::LeitungName},
        {"SCHULE", "Gruppenbezeichnung", &TQVSchule::Gruppenbezeichnung},
    };
    return keys;
}

const std::vector<TextKey>& LetterAndAccountKeys() {
    static const std::vector<TextKey> keys = {
        {"BRIEF", "BriefkopfZ1", &TQVSchule::BriefkopfZ1},
        {"BRIEF", "BriefkopfZ2", &TQVSchule::BriefkopfZ2},
        {"BRIEF", "BriefkopfZ3", &TQVSchule::BriefkopfZ3},
        {"BRIEF", "Adresszeile", &TQVSchule::BriefAdresszeile},
        {"BRIEF", "Postanschrift", &TQVSchule::BriefPostanschrift},
        {"BRIEF", "BriefUnterschrift", &TQVSchule::BriefUnterschrift},
        {"BRIEF", "BriefBearbeitet", &TQVSchule::BriefBearbeitet},
        {"BRIEF", "LeitungUnterschrift", &TQVSchule::LeitungUnterschrift},
        {"KONTO", "Kontoinhaber", &TQVSchule::KontoInhaber},
        {"KONTO", "Konto-Nr", &TQVSchule::KontoNr},
        {"KONTO", "BLZ", &TQVSchule::KontoBLZ},
        {"KONTO", "IBAN", &TQVSchule::KontoIBAN},
        {"KONTO", "BIC", &TQVSchule::KontoBIC},
        {"KONTO", "Bank", &TQVSchule::KontoBank},
    };
    return keys;
}

// The period's values: in the term-dates category (dates, then texts), in
// SLE (the schools) and in the recommendation category (date texts).
struct DateKey {
    const char* name;
    double TQVSchule::*field;
};
// The same seven names serve as keys in the term-date grid of the school data dialog. Both places
// read and write the dates of a period, so the two tables must agree on them.
const std::vector<DateKey>& TermDateKeys() {
    static const std::vector<DateKey> keys = {
        {"ErsterSchultagHJ", &TQVSchule::ErsterSchultagHJ}, {"LetzterSchultagHJ", &TQVSchule::LetzterSchultagHJ},
        {"Zeugniskonferenz", &TQVSchule::Zeugniskonferenz}, {"Zeugnisausgabe", &TQVSchule::Zeugnisausgabe},
        {"ErsterSchultagSJ", &TQVSchule::ErsterSchultagSJ}, {"LetzterSchultagSJ", &TQVSchule::LetzterSchultagSJ},
        {"Einschulung", &TQVSchule::Einschulung},
    };
    return keys;
}
struct PeriodTextKey {
    const char* name;
    QString TQVSchule::*field;
};
const std::vector<PeriodTextKey>& TermTextKeys() {
    static const std::vector<PeriodTextKey> keys = {{"Unterrichtsbeginn", &TQVSchule::Unterrichtsbeginn},
                                                    {"Elternsprechtag", &TQVSchule::Elternsprechtag}};
    return keys;
}
const std::vector<PeriodTextKey>& RecommendedSchoolKeys() {
    static const std::vector<PeriodTextKey> keys = {{"SchuleHS", &TQVSchule::SLESchuleHS},
                                                    {"SchuleRS", &TQVSchule::SLESchuleRS},
                                                    {"SchuleGY", &TQVSchule::SLESchuleGY},
                                                    {"SchuleGE", &TQVSchule::SLESchuleGE}};
    return keys;
}
const std::vector<PeriodTextKey>& RecommendationDateKeys() {
    static const std::vector<PeriodTextKey> keys = {
        {"HJAusgabe", &TQVSchule::SLEDatumHJAusgabe},     {"HJRueckgabe", &TQVSchule::SLEDatumHJRueckgabe},
        {"EMAusgabe", &TQVSchule::SLEDatumEMAusgabe},     {"ASAusgabe", &TQVSchule::SLEDatumASAusgabe},
        {"ASAnmeldung", &TQVSchule::SLEDatumASAnmeldung}, {"ASRueckgabe", &TQVSchule::SLEDatumASRueckgabe}};
    return keys;
}

// Keys such as "Schulträger" hold non-ASCII letters in UTF-8; read as Latin-1 they would name
// other entries.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The index counts from 0, the stored key from 1: i = 0 gives "Zusatzfeld1" with the default
// caption "F1".
QString ExtraFieldName(int i) { return QStringLiteral("Zusatzfeld") + QString::number(i + 1); }
QString ExtraFieldDefault(int i) { return QStringLiteral("F") + QString::number(i + 1); }

}  // namespace

// One shared object for the whole program, created on first use; callers get a reference, so a
// change made through it is seen by the others at once.
ProgramWideSettings& ProgramWide() {
    static ProgramWideSettings values;
    return values;
}

// Used in two ways: the migration copies each INI section into its category, and CodeListCategory
// finds the category of a code list by its section name. The section texts are the names looked up
// in the old file, so they must stay exactly as they are.
const std::vector<LegacySectionMapping>& LegacySectionMappings() {
    static const std::vector<LegacySectionMapping> map = {
        {"F-PF", "FACH-PF"},
        {"F-WPF", "FACH-WPF"},
        {"F-WF", "FACH-WF"},
        {"F-Fremdsprachen", "FACH-FS"},
        {"F-Herkunftssprachen", "FACH-HS"},
        {"F-AG", "FACH-AG"},
        {"F-FU", "FACH-FU"},
        {"F-Relgionsunterricht", "FACH-RE"},
        {"Kurse", "KURS"},
        {"F-Ganztagsangebote", "FACH-GTA"},
        {"F-Ausbildungsberuf", "BERUF"},
        {"Staaten", "STAAT"},
        {"Abschluesse", "ABSCHLUSS"},
        {"Notenkuerzel", "NOTENKUERZEL"},
        {"Schulformen", "SCHULFORM"},
        {"Fehlzeiten-Grund", "FEHLZEITEN"},
    };
    return map;
}

// ---- installation settings --------------------------------------------------------

void StoreExeFolder() { Prog().ExeFolder = Prog().GetExeFolder(); }

// Portable, and RegistryKey for a normal installation, must be set beforehand, as they choose
// where the values come from. The folder mode is settled next, and DataFolder has to be final
// before FormsFolder is derived from it and, if empty, filled with samples.
void LoadProgramSettings() {
    TQVProg& p = Prog();
    // 1.
    p.ReadOnly = false;
    p.ProductTag = QStringLiteral("ZIDoderezirorazur");
    p.FilePrefix = QStringLiteral("KDX_");
    QString mode = p.DataFolderMode;
    if (p.Portable) {
        // 3. Everything from the INI file beside the program; the
        // installation store is not asked for any folder.
        mode = QStringLiteral("P");
        // Prepared before the INI file is opened, so the data folder is set even when reading
        // fails and the program goes on with the values gathered so far.
        p.DataFolder = p.GetExeFolder() + QStringLiteral("Daten/");
        EnsureDirectory(p.DataFolder);
        try {
            const IniFile ini(p.GetProgramIniFileName());
            p.DatabaseName = ini.ReadString(kDatei, QStringLiteral("Datenbank"));
            p.AutoBackup = ini.ReadBool(kProgramm, QStringLiteral("AutoBackup"), true);
            p.SetBackupFolder(ini.ReadString(kDatei, QStringLiteral("Backupordner")));
        } catch (...) {
        }
    } else {
        // 2.
        const InstallationSettings reg(p.RegistryKey);
        p.AutoBackup = reg.ReadBool(kProgramm, QStringLiteral("AutoBackup"), true);
        mode = reg.ReadString(kDatei, QStringLiteral("DO"));
        p.CustomDataFolder = reg.ReadString(kDatei, QStringLiteral("DatenordnerA"));
        p.DatabaseName = reg.ReadString(kDatei, QStringLiteral("Datenbank"));
        p.SetBackupFolder(reg.ReadString(kDatei, QStringLiteral("Backupordner")));
        // Only mode A needs the folder of the user's choice; an empty DatenordnerA is then
        // replaced by the value under the key Datenordner.
        if (mode == QLatin1String("A") && p.CustomDataFolder.isEmpty())
            p.CustomDataFolder = reg.ReadString(kDatei, QStringLiteral("Datenordner"));
    }
    p.DataFolderMode = mode;

    // 4. A mode whose folder is unknown (no documents folder, no folder of
    // the user's) keeps the standard data folder instead of an empty path.
    if (mode.isEmpty() || mode == QLatin1String("S")) {
        // An empty mode counts as S. A mode other than S, P, E or A matches no branch and leaves
        // DataFolder as it was.
        p.DataFolder = p.GetDefaultDataFolder();
    } else if (mode == QLatin1String("P")) {
        p.DataFolder = p.GetExeFolder() + QStringLiteral("Daten/");
    } else if (mode == QLatin1String("E")) {
        const QString documents = GetMyDocumentsFolder();
        p.DataFolder = documents.isEmpty() ? p.GetDefaultDataFolder()
                                           : WithTrailingBackslash(documents) + p.ProductName + QLatin1Char('/');
    } else if (mode == QLatin1String("A")) {
        p.DataFolder = p.CustomDataFolder.isEmpty() ? p.GetDefaultDataFolder() : WithTrailingBackslash(p.CustomDataFolder);
    }
    // 5.
    EnsureDirectory(p.DataFolder);
    // 6.
    p.FormsFolder = WithTrailingBackslash(p.DataFolder) + QStringLiteral("Formulare");
    // 7.
    if (FolderIsEmpty(p.FormsFolder)) UnpackSampleForms(p.FormsFolder);
    // 8.
    ProgramWide().MainListMultiLine = false;
}

// In portable use the data folder is not written, because LoadProgramSettings derives it from the
// program folder each time.
void SaveProgramSettings() {
    TQVProg& p = Prog();
    if (p.Portable) {
        try {
            IniFile ini(p.GetProgramIniFileName());
            ini.WriteString(kDatei, QStringLiteral("Datenbank"), p.DatabaseName);
            ini.WriteString(kDatei, QStringLiteral("Backupordner"), p.BackupFolder());
            ini.Save();
        } catch (...) {
        }
        return;
    }
    InstallationSettings reg(p.RegistryKey);
    reg.WriteString(kDatei, QStringLiteral("DO"), p.DataFolderMode);
    reg.WriteString(kDatei, QStringLiteral("DatenordnerA"), p.CustomDataFolder);
    reg.WriteString(kDatei, QStringLiteral("Datenbank"), p.DatabaseName);
    reg.WriteString(kDatei, QStringLiteral("Backupordner"), p.BackupFolder());
    reg.WriteBool(kProgramm, QStringLiteral("AutoBackup"), p.AutoBackup);
}

// ---- school settings -----------------------------------------------------------

const char* const kSettingsNotSaved =
    "Die Einstellungen der Schule konnten nicht gespeichert werden. Die Einstellungstabelle ist "
    "schreibgeschützt, wird gerade an einem anderen Arbeitsplatz bearbeitet oder ist beschädigt.";

// Returns false when the store is closed or when migration or seeding throws. The values read
// before that are kept, and the code lists are loaded in either case.
bool LoadSchoolSettings() {
    TQVProg& p = Prog();
    TQVOptions& o = QVOptions();
    TQVSchule& s = QVSchule();
    ProgramWideSettings& w = ProgramWide();

    // 1. The administrator password as its hash; a clear one of an older
    // table becomes a hash now and is stored so by the next save. A school
    // without one is guarded by the installation's.
    const QString stored = o.GetString(U("DATEI"), U("PWAdmin"), QString());
    // Only a non-empty text that is not yet a hash is hashed, so a stored hash passes through
    // unchanged and is not hashed twice.
    const QString own = stored.isEmpty() || IsPasswordHash(stored) ? stored : HashPassword(stored);
    p.AdminPassword = own.isEmpty() ? p.InstallationAdminPassword : own;

    // 2. (The getters answer their defaults when the store is closed or
    // cannot be read.)
    p.AutoBackup = o.GetBool(U("PROGRAMM"), U("Backupmeldung"), true);
    w.ImportFile = o.GetString(U("PROGRAMM"), U("Importdatei"), QString());
    w.MainListMultiLine = o.GetBool(U("PROGRAMM"), U("HauptlisteEW"), false);
    w.Sound = o.GetBool(U("PROGRAMM"), U("Sound"), true);
    SetDisplayDateFormat(o.GetString(U("PROGRAMM"), U("Datumsformat"), U("dd.mm.yyyy")));
    p.ColorScheme = o.GetInteger(U("PROGRAMM"), U("Farbmuster"), 0);
    p.AutoBackup = o.GetBool(U("PROGRAMM"), U("Datensicherung"), true);

    // 3.
    s.Clear();
    for (const TextKey& k : SchoolTextKeys()) s.*k.field = o.GetString(U(k.category), U(k.name), QString());
    s.StufeVon = o.GetInteger(U("SCHULE"), U("StufeVon"), 1);
    s.StufeBis = o.GetInteger(U("SCHULE"), U("StufeBis"), 10);
    for (const TextKey& k : LetterAndAccountKeys()) s.*k.field = o.GetString(U(k.category), U(k.name), QString());
    s.BriefkopfArt = static_cast<unsigned char>(o.GetInteger(U("BRIEF"), U("BriefkopfArt"), 0));
    const double today = CurrentClock().Today();
    // The defaults come from today's date, so a school without a stored period starts in the
    // current one. Both fields have to be set before TermDatesCategory and RecommendationCategory
    // are asked below, since the period decides what those return.
    s.Schuljahr = o.GetString(U("SCHULE"), U("Schuljahr"), SchuljahrText(today));
    s.Halbjahr = o.GetInteger(U("SCHULE"), U("Halbjahr"), HalbjahrOf(today));
    s.Schulformen.clear();
    // Empty entries are left out, so with only Schulform1 and Schulform3 set the list has two
    // entries, in that order.
    for (const QString& f : {s.Schulform1, s.Schulform2, s.Schulform3})
        if (!f.isEmpty()) s.Schulformen << f;
    // The period named by Schuljahr and Halbjahr: its term dates and the
    // school recommendations.
    const QString terms = s.TermDatesCategory();
    for (const DateKey& k : TermDateKeys()) s.*k.field = o.GetDateTime(terms, U(k.name), 0);
    for (const PeriodTextKey& k : TermTextKeys()) s.*k.field = o.GetString(terms, U(k.name), QString());
    for (const PeriodTextKey& k : RecommendedSchoolKeys()) s.*k.field = o.GetString(U("SLE"), U(k.name), QString());
    const QString recommendation = s.RecommendationCategory();
    for (const PeriodTextKey& k : RecommendationDateKeys())
        s.*k.field = o.GetString(recommendation, U(k.name), QString());
    for (int i = 0; i < 6; ++i)
        w.ExtraFieldCaptions[i] = o.GetString(U("ZUSATZFELD"), ExtraFieldName(i), ExtraFieldDefault(i));

    // 4. and 5. need a readable store; a closed one has told the user
    // when it failed to open.
    bool readable = o.IsOpen();
    if (readable) {
        try {
            // Fewer than five entries under kAll start the migration: 4 does, 5 does not. It runs
            // after the getters, so the captions it reads replace their defaults, and before the
            // seeding, because it skips categories that already have entries.
            if (o.CountEntries(QLatin1String(TQVOptions::kAll)) < 5) MigrateLegacySchoolIni();
            for (const DefaultListResource& list : DefaultListResources())
                o.SeedListFromResource(list.resource, list.category, 0);
        } catch (const std::exception&) {
            readable = false;
            settings_bridge::ShowPlainMessage(QString::fromUtf8(kSettingsUnreadable));
        }
    }
    // 6.
    LoadCodeLists();
    return readable;
}

// Expects QVSchule() to hold the dates and texts of the same period as its Schuljahr and Halbjahr,
// since those pick the category they are written to; values left from another period would
// overwrite the ones stored there.
bool SaveSchoolSettings() {
    TQVProg& p = Prog();
    TQVOptions& o = QVOptions();
    TQVSchule& s = QVSchule();
    const ProgramWideSettings& w = ProgramWide();

    bool ok = true;
    // The argument is evaluated before keep is entered, so each setter runs whatever happened
    // before; ok turns false at the first failure and stays so.
    auto keep = [&ok](bool stored) { ok = stored && ok; };
    keep(o.SetString(U("DATEI"), U("Programm"), p.ProductName));
    keep(o.SetString(U("DATEI"), U("Programmversion"), p.ProductVersion));
    // Never the clear text: the hash the program object holds. The
    // installation's password standing in for a school without one stays
    // the installation's: the school's row is left as it is.
    const QString admin = p.AdminPassword.isEmpty() || IsPasswordHash(p.AdminPassword) ? p.AdminPassword
                                                                                         : HashPassword(p.AdminPassword);
    // Without an installation password the school's row is written in any case, even with an empty
    // value. With one, a differing hash is written, and so is an empty text, which is how a
    // removed password leaves the table. A value equal to the installation's is skipped.
    if (p.InstallationAdminPassword.isEmpty() || admin != p.InstallationAdminPassword)
        keep(o.SetString(U("DATEI"), U("PWAdmin"), admin));
    keep(o.SetDateTime(U("DATEI"), U("Datum"), CurrentClock().Today()));
    keep(o.SetBool(U("PROGRAMM"), U("Backupmeldung"), p.AutoBackup));
    keep(o.SetBool(U("PROGRAMM"), U("Datensicherung"), p.AutoBackup));
    for (const TextKey& k : SchoolTextKeys()) keep(o.SetString(U(k.category), U(k.name), s.*k.field));
    keep(o.SetInteger(U("SCHULE"), U("StufeVon"), s.StufeVon));
    keep(o.SetInteger(U("SCHULE"), U("StufeBis"), s.StufeBis));
    for (const TextKey& k : LetterAndAccountKeys()) keep(o.SetString(U(k.category), U(k.name), s.*k.field));
    keep(o.SetInteger(U("BRIEF"), U("BriefkopfArt"), s.BriefkopfArt));
    keep(o.SetString(U("SCHULE"), U("Schuljahr"), s.Schuljahr));
    keep(o.SetInteger(U("SCHULE"), U("Halbjahr"), s.Halbjahr));
    const QString terms = s.TermDatesCategory();
    for (const DateKey& k : TermDateKeys()) keep(o.SetDateTime(terms, U(k.name), s.*k.field));
    for (const PeriodTextKey& k : TermTextKeys()) keep(o.SetString(terms, U(k.name), s.*k.field));
    for (const PeriodTextKey& k : RecommendedSchoolKeys()) keep(o.SetString(U("SLE"), U(k.name), s.*k.field));
    const QString recommendation = s.RecommendationCategory();
    for (const PeriodTextKey& k : RecommendationDateKeys()) keep(o.SetString(recommendation, U(k.name), s.*k.field));
    for (int i = 0; i < 6; ++i) keep(o.SetString(U("ZUSATZFELD"), ExtraFieldName(i), w.ExtraFieldCaptions.value(i)));
    return ok;
}

// "F-PF" gives "FACH-PF"; an unknown section gives an empty text, which the callers here take as
// no category.
QString CodeListCategory(const QString& section) {
    for (const LegacySectionMapping& m : LegacySectionMappings())
        if (section == QLatin1String(m.section)) return U(m.category);
    return {};
}

void LoadCodeLists() {
    // Stays null when QVOptions() throws std::logic_error; the lists then still get their
    // defaults.
    TQVOptions* o = nullptr;
    try {
        o = &QVOptions();
    } catch (const std::logic_error&) {
    }
    for (const QString& section : CodeListSections()) {
        TQVFaecher* list = CodeList(section);
        if (list == nullptr) continue;
        std::vector<std::pair<QString, QString>> pairs;
        const QString category = CodeListCategory(section);
        if (o != nullptr && !category.isEmpty()) o->ReadListPairs(pairs, category);
        // No pairs may mean no store, no category or an empty one; in each case the built-in
        // entries are used, so a list emptied in the table comes back with its defaults.
        if (pairs.empty()) {
            list->LoadDefaults();
            continue;
        }
        // Without Clear the entries of the school loaded before would stay in the list beside the
        // new ones.
        list->Clear();
        for (const auto& [code, text] : pairs) list->Add(code, text);
    }
}

// The counterpart to LoadCodeLists for one list: the entries in memory replace the whole category,
// handed over in list order. The result is also false when the section has no list or no category,
// and then nothing is written.
bool StoreCodeList(const QString& section) {
    const TQVFaecher* list = CodeList(section);
    const QString category = CodeListCategory(section);
    if (list == nullptr || category.isEmpty()) return false;
    std::vector<std::pair<QString, QString>> pairs;
    for (int i = 0; i < list->Count(); ++i) pairs.emplace_back(list->Item(i).Kuerzel, list->Item(i).Name);
    return QVOptions().ReplaceList(category, pairs);
}

// For a change of period: reads the texts that depend on it, but not the term dates, which the
// caller must have set. QVSchule() has to name the new period first. Without this step the next
// SaveSchoolSettings would write the old period's texts into the new one's categories.
void LoadPeriodTexts() {
    TQVOptions& o = QVOptions();
    TQVSchule& s = QVSchule();
    const QString terms = s.TermDatesCategory();
    for (const PeriodTextKey& k : TermTextKeys()) s.*k.field = o.GetString(terms, U(k.name), QString());
    const QString recommendation = s.RecommendationCategory();
    for (const PeriodTextKey& k : RecommendationDateKeys())
        s.*k.field = o.GetString(recommendation, U(k.name), QString());
}

// ---- legacy migration ------------------------------------------------------------

void ImportIniSection(const QString& legacyFile, const QString& section, const QString& category) {
    TQVOptions& o = QVOptions();
    // Emptied first, so that only the entries of the section remain in the category afterwards.
    o.DeleteCategory(category);
    const IniFile ini(legacyFile);
    for (const QString& line : ini.SectionLines(section)) {
        // The line "D=Deutsch" becomes the entry D with the text Deutsch. A line with nothing
        // before the equals sign is skipped, since it has no code.
        const QString key = ExtractField(line, QLatin1Char('='), 1);
        if (key.isEmpty()) continue;
        o.SetString(category, key, ExtractField(line, QLatin1Char('='), 2));
    }
}

// Imports only the lists that are missing: a category with entries is left alone, so another run
// does not overwrite lists already in the table. The captions go into ProgramWide() only and reach
// the table with the next SaveSchoolSettings.
void MigrateLegacySchoolIni() {
    TQVOptions& o = QVOptions();
    TQVSchule& s = QVSchule();
    Prog().ShowWaitInfo(QStringLiteral("Einstellungen laden"));
    // The destructor hides the wait display on every way out, also when an import throws. It tests
    // QVProg itself because Prog() could throw, and an exception leaving a destructor ends the
    // program.
    struct HideAtEnd {
        ~HideAtEnd() {
            if (QVProg != nullptr) QVProg->HideWaitInfo();
        }
    } hide;

    // The file as it is named in the school folder, in whatever case.
    const QString folder = WithTrailingBackslash(DataModule().GetDatabaseFolder());
    const QString found = FindFirstFileName(folder + QStringLiteral("schule.ini"));
    s.LegacyIniFile = folder + (found.isEmpty() ? QStringLiteral("schule.ini") : found);
    s.LoadFromLegacyIni();
    for (const LegacySectionMapping& m : LegacySectionMappings()) {
        if (o.CountEntries(U(m.category)) <= 0) ImportIniSection(s.LegacyIniFile, U(m.section), U(m.category));
    }

    if (o.CountEntries(U("ZUSATZFELD")) <= 0) {
        const IniFile ini(s.LegacyIniFile);
        for (int i = 0; i < 6; ++i)
            ProgramWide().ExtraFieldCaptions[i] =
                ini.ReadString(QStringLiteral("Kladdix"), ExtraFieldName(i), ExtraFieldDefault(i));
    }
}

}  // namespace kx

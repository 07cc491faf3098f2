#include "records/school_db/school_tables.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <vector>

#include "core/helpers/file_helpers.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"

namespace kx {

using kxplatform::TFieldType;
using kxplatform::TIndexOption;

namespace {

constexpr std::uint32_t kGermanLocale = 1031;
constexpr std::int32_t kIndexPageSize = 4096;
constexpr std::int32_t kBlobBlockSize = 512;
constexpr std::int32_t kKeepAutoInc = -1;
constexpr std::uint8_t kFeldDatenCompression = 6;

SchoolPasswordSettings& PasswordStore() {
    static SchoolPasswordSettings settings;
    return settings;
}

SchoolField Str(const char* name, int size) { return {name, TFieldType::ftString, size}; }
SchoolField Of(const char* name, TFieldType type) { return {name, type, type == TFieldType::ftGuid ? 38 : 0}; }

std::vector<SchoolTableLayout> BuildLayouts() {
    const TFieldType autoInc = TFieldType::ftAutoInc, integer = TFieldType::ftInteger,
                     smallint = TFieldType::ftSmallint, boolean = TFieldType::ftBoolean, date = TFieldType::ftDate,
                     blob = TFieldType::ftBlob, flt = TFieldType::ftFloat;
    std::vector<SchoolTableLayout> layouts;

    layouts.push_back({"dokumente", "Dokumente", true, 26,
                     {Of("ID", autoInc), Of("GUID", TFieldType::ftGuid), Of("SID", integer), Of("Status", smallint),
                      Of("DatumE", date), Of("DatumB", date), Of("DatumV", date), Str("Schuljahr", 9),
                      Of("Halbjahr", smallint), Str("Bezeichnung", 100), Str("Kategorie", 25), Str("Typ", 6),
                      Str("Bearbeiter", 10), Of("Daten", blob)},
                     {{"ixSID", "SID;DatumE"}, {"ixBezeichnung", "Bezeichnung;DatumE"}}});

    layouts.push_back({"fehlzeiten", "Sch\xFCler: Fehlzeiten", false, 26,
                     {Of("ID", autoInc), Of("SchuelerID", integer), Of("Datum", date), Of("FTG_E", flt),
                      Of("FTG_UE", flt), Of("FST_E", flt), Of("FST_UE", flt), Of("VSP_E", flt), Of("VSP_UE", flt),
                      Str("Grund_K", 2), Str("Grund_T", 200)},
                     {{"ixSchueler", "SchuelerID;Datum"}}});

    std::vector<SchoolField> pupil = {
        Of("ID", autoInc), Of("M0", boolean), Of("MVJ", boolean), Of("SNR", TFieldType::ftLargeint),
        Str("Schulform", 6), Of("Stufe", integer), Str("Klasse", 25), Str("Name", 40), Str("Vorname", 40),
        Str("Geburtsname", 40), Str("Geschlecht", 1), Of("Geburtsdatum", date), Str("Geburtsort", 40),
        Str("Staat", 5), Str("Staat2", 5), Str("Religion", 2), Str("PLZ", 5), Str("Ort", 40), Str("Ortsteil", 40),
        Str("Strasse", 40), Str("Telefon1", 20), Str("Telefon2", 20), Str("Telefon3", 20), Str("Fax", 20),
        Str("EMail", 160), Of("SKG", boolean), Of("Einschuldatum", date), Str("Einschulschule", 40),
        Of("Zugangdatum", date), Str("Zugangschule", 40), Of("ZugangStufe", integer), Of("Abgangdatum", date),
        Str("Abgangschule", 40), Of("AbgangStufe", integer), Str("EmpfehlungOS", 2), Str("Abschluss", 4),
        Str("Wiederholungen", 8), Of("Bemerkung", blob), Of("Laufbahn", blob), Of("Bild", blob),
        Str("Geburtsland", 25), Of("Zuzugsjahr", integer), Str("Verkehrssprache", 20), Str("Muttersprache", 6)};
    for (const char* eb : {"EB1", "EB2"}) {
        const std::string p = eb;
        const std::vector<std::pair<const char*, int>> guardian = {
            {"Art", 15},     {"Kategorie", 2}, {"Anrede", 8},   {"Titel", 10},    {"Name", 40},     {"Vorname", 40},
            {"Strasse", 40}, {"Ort", 40},      {"Telefon", 40}, {"Telefon2", 20}, {"Fax", 20},      {"EMail", 40}};
        for (const auto& [suffix, size] : guardian) pupil.push_back({p + suffix, TFieldType::ftString, size});
    }
    const std::vector<SchoolField> rest = {
        Of("Aussiedler", boolean), Of("Kindergarten", boolean), Of("Vorklasse", boolean),
        Of("R\xFC" "ckstellung", boolean), Of("ZugangD", date), Str("AuF\xF6", 2), Of("F\xF6rderbeginn", date),
        Of("Beurlaubt", boolean), Of("NV", boolean), Str("Arzt", 40), Str("Krankenkasse", 40),
        Str("Notfallhinweis", 60), Of("Nichtschwimmer", boolean), Of("Schulessen", boolean),
        Of("Ganztagsschule", boolean), Str("F1", 60), Str("F2", 60), Str("F3", 60), Of("F4", boolean),
        Of("F5", boolean), Of("F6", boolean), Of("Fahrsch\xFCler", boolean), Str("Linie", 20),
        Str("Haltestelle", 20), Str("Betreuungsgruppe", 4), Str("Fremdsprachen", 10), Of("Profil1", integer),
        Of("Profil2", integer), Str("F\xE4" "cher", 6), Str("PF", 150), Str("WPF", 60), Str("WF", 60),
        Str("AG", 200), Str("Ganztagsangebote", 60), Str("HKSU", 6), Str("Relikurs", 2), Str("FUnterricht", 20),
        Str("Berufswunsch", 40), Str("Klassenlehrer", 40), Str("Schulempfehlung", 4), Str("SLE_TR", 4),
        Str("SLE_EW", 4), Str("SLE_AM", 4), Str("SLE_KM", 4), Of("SLE_DatumElterninfo", date),
        Of("SLE_ZeitElterninfo", TFieldType::ftTime), Of("SLE_Begruendung", blob), Str("SLE_Schuljahr", 9),
        Of("LMATeilnahme", boolean), Of("LMABezahlt", boolean), Of("LMAZahlung", smallint),
        Of("LMAPaket", smallint), Of("LMAEntgelt", TFieldType::ftCurrency), Of("LMADatumAusleihe", date),
        Of("LMADatumRueckgabe", date), Str("AGS", 1), Of("Bankeinzug", boolean), Str("Kontonummer", 10),
        Str("Kontoinhaber", 30), Str("Bank", 40), Str("BLZ", 10), Of("GYMZweig", boolean), Str("KursFS1", 6),
        Str("KursFS2", 6), Str("KursMA", 6), Str("KursDE", 6), Str("KursNW", 6), Str("Team", 16),
        Str("Mentor", 16), Of("Profil", integer), Of("MIK", boolean), Of("MHBG", boolean),
        Str("Ausbildungsberuf", 25), Str("Ausbildungsbetrieb", 60)};
    pupil.insert(pupil.end(), rest.begin(), rest.end());
    layouts.push_back({"schueler", "Sch\xFClerdaten", true, 36, std::move(pupil),
                     {{"ixName", "Name;Vorname"},
                      {"ixKlasse", "Schulform;Stufe;Klasse;Name;Vorname"},
                      {"ixGeschlecht", "Geschlecht;Name;Vorname"}}});

    layouts.push_back({"zeugnisdaten", "Zeugnisdaten", true, 36,
                     {Of("ID", autoInc), Of("SID", integer), Of("Jahr", smallint), Of("Halbjahr", smallint),
                      Str("Feldart", 4), Str("Feldname", 25), Str("Feldtext", 60), Of("Felddaten", blob),
                      Str("Kurs", 1), Str("Anmerkung", 10)},
                     {{"ixSchueler", "SID;Jahr;Halbjahr"}}});
    return layouts;
}

// The fields a repair appends to an older pupil table when they are missing,
// in this order and at these sizes (four differ from the created sizes).
const std::vector<SchoolField>& PupilRepairFields() {
    static const std::vector<SchoolField> fields = [] {
        const TFieldType integer = TFieldType::ftInteger, smallint = TFieldType::ftSmallint,
                         boolean = TFieldType::ftBoolean, date = TFieldType::ftDate;
        return std::vector<SchoolField>{
            Str("F\xE4" "cher", 6), Str("Muttersprache", 6), Str("Fremdsprachen", 20), Str("PF", 150),
            Str("WPF", 25), Str("WF", 25), Str("Klassenlehrer", 40), Str("Schulempfehlung", 2), Of("MVJ", boolean),
            Of("LMATeilnahme", boolean), Of("LMABezahlt", boolean), Of("LMAZahlung", smallint),
            Of("LMAPaket", smallint), Of("LMAEntgelt", TFieldType::ftCurrency), Of("LMADatumAusleihe", date),
            Of("LMADatumRueckgabe", date), Of("Nichtschwimmer", boolean), Of("Schulessen", boolean),
            Of("Ganztagsschule", boolean), Of("Profil1", integer), Of("Profil2", integer), Str("SLE_TR", 4),
            Str("SLE_EW", 4), Str("SLE_AM", 4), Str("SLE_KM", 4), Of("SLE_DatumElterninfo", date),
            Of("SLE_ZeitElterninfo", TFieldType::ftTime), Of("SLE_Begruendung", TFieldType::ftBlob),
            Str("SLE_Schuljahr", 9), Str("Berufswunsch", 40), Str("Geburtsland", 25), Str("Verkehrssprache", 20),
            Of("Zuzugsjahr", integer), Str("EB1Art", 15), Str("EB2Art", 15), Str("HKSU", 6),
            Of("Bankeinzug", boolean), Str("Kontonummer", 10), Str("Kontoinhaber", 30), Str("Bank", 40),
            Str("BLZ", 10), Of("GYMZWEIG", boolean), Str("KursFS1", 6), Str("KursFS2", 6), Str("KursMA", 6),
            Str("KursDE", 6), Str("KursNW", 6), Str("Ganztagsangebote", 60), Str("Team", 16), Str("Mentor", 16),
            Str("Telefon3", 20), Str("EB1Telefon2", 20), Str("EB2Telefon2", 20), Of("Profil", integer),
            Of("MIK", boolean), Of("MHBG", boolean), Str("Ausbildungsberuf", 25), Str("Ausbildungsbetrieb", 60)};
    }();
    return fields;
}

std::string EnginePath(const QString& folder) { return NativePath(folder).toStdString(); }

std::string SessionNameOf(const SchoolDatabaseContext& context) {
    return context.session == nullptr ? std::string() : context.session->SessionName();
}

kxdb::TKXDBSession& SessionOf(const SchoolDatabaseContext& context) {
    return context.session != nullptr ? *context.session : kxdb::GetDefaultSession();
}

// The hourglass for the life of a scope (only where there is a screen).
class WaitCursor {
public:
    WaitCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool shown_;
};

// An exclusive table component on the tables of a folder in the context's
// session.
void Bind(kxdb::TKXDBTable& table, const SchoolDatabaseContext& context, const QString& folder) {
    table.SetExclusive(true);
    table.SetSessionName(SessionNameOf(context));
    table.SetDatabaseName(EnginePath(folder));
}

void AddPasswordQuietly(kxdb::TKXDBSession& session, const std::string& password) {
    try {
        if (session.Active()) session.AddPassword(password);
    } catch (...) {
    }
}

bool HasField(kxdb::TKXDBTable& table, const std::string& name) { return table.FieldDefs().IndexOf(name) >= 0; }

void LoadDefinitions(kxdb::TKXDBTable& table) {
    table.DataSetFieldDefs().Update();
    table.UpdateIndexDefs();
}

void AppendMissing(kxdb::TKXDBTable& table, const std::vector<SchoolField>& fields) {
    for (const SchoolField& f : fields)
        if (!HasField(table, f.name)) table.FieldDefs().Add(f.name, f.type, f.size);
}

void Widen(kxdb::TKXDBTable& table, const std::string& name, int size) {
    if (!HasField(table, name)) return;
    kxdb::TKXDBFieldDef& def = table.FieldDefs().Find(name);
    if (def.DataType() == TFieldType::ftString && def.Size() < size) def.SetSize(size);
}

// Upgrade to the engine's format (when asked) and repair, then load the
// definitions.
void UpgradeAndRepair(kxdb::TKXDBTable& table, bool upgrade) {
    // A version that cannot be read (a lost index file of an encrypted
    // table, say) is left to the repair, which reads the files itself.
    bool older = false;
    if (upgrade) {
        try {
            older = table.GetTableVersion() != "4.00";
        } catch (const std::exception&) {
            older = false;
        }
    }
    if (older) table.UpgradeTable();
    table.RepairTable(false);
    LoadDefinitions(table);
}

// The file of the folder with that name, found as the engine finds it
// (the exact name first, then without regard to case); empty when none.
QString TableFile(const QString& folder, const QString& fileName) {
    const QDir dir(NativePath(folder));
    if (QFileInfo(dir.filePath(fileName)).isFile()) return dir.filePath(fileName);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return {};
}

// Repairs as UpgradeAndRepair does. When that fails while the table has an
// index file, the index file may be what stops it (an empty file, a zeroed
// header): it holds nothing the records do not, so it is set aside, the
// table repaired without it (which makes a new one; the caller adds the
// layout's indexes), and removed once that worked. When the table still
// cannot be repaired, its index file is put back and that error raised.
void RepairWithDamagedIndex(kxdb::TKXDBTable& table, const QString& folder, const std::string& name, bool upgrade) {
    std::exception_ptr first;
    try {
        UpgradeAndRepair(table, upgrade);
        return;
    } catch (const kxdb::EKXDBEngineError& e) {
        if (e.ErrorCode() == kxdb::KXDB_NOTSUFFTABLERIGHTS) throw;
        first = std::current_exception();
    }
    // Only a whole data file is repaired without its index file.
    const QString index = TableFile(folder, QString::fromLatin1(name.c_str()) + QStringLiteral(".idx"));
    if (index.isEmpty() || StoredRecordCount(folder, name) < 0) std::rethrow_exception(first);
    QString aside = index + QStringLiteral(".defekt");
    for (int n = 2; QFileInfo::exists(aside); ++n) aside = index + QStringLiteral(".defekt") + QString::number(n);
    ReleaseSchoolFolder(folder);
    if (!QFile::rename(index, aside)) std::rethrow_exception(first);
    try {
        UpgradeAndRepair(table, upgrade);
    } catch (...) {
        ReleaseSchoolFolder(folder);
        const QString made = TableFile(folder, QString::fromLatin1(name.c_str()) + QStringLiteral(".idx"));
        if (!made.isEmpty()) QFile::remove(made);
        QFile::rename(aside, index);
        std::rethrow_exception(first);
    }
    QFile::remove(aside);
}

// Re-stamps with the current version, keeping encryption, password and
// description.
void Restamp(kxdb::TKXDBTable& table) {
    const bool encrypted = table.GetEncrypted();
    const std::string password = encrypted ? table.GetPassword() : std::string();
    table.AlterTable(kGermanLocale, SchoolSchemaMajor, SchoolSchemaMinor, encrypted, password,
                     table.GetDescription(), kIndexPageSize, kBlobBlockSize, kKeepAutoInc, "", nullptr, "", "",
                     false);
}

void RebuildIndexes(kxdb::TKXDBTable& table, const std::vector<SchoolIndex>& indexes) {
    table.DeleteAllIndexes();
    table.AddIndex("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
    for (const SchoolIndex& ix : indexes) table.AddIndex(ix.name, ix.fields, {});
}

// Refuses a table that lacks a field of an index the repair builds, before
// the table or its indexes change.
void CheckIndexFields(kxdb::TKXDBTable& table, const std::vector<SchoolIndex>& indexes) {
    for (const SchoolIndex& ix : indexes) {
        std::size_t start = 0;
        while (start <= ix.fields.size()) {
            const std::size_t end = std::min(ix.fields.find(';', start), ix.fields.size());
            const std::string field = ix.fields.substr(start, end - start);
            if (!HasField(table, field))
                throw SchoolSchemaError("Der Tabelle \"" + table.TableName() + "\" fehlt das Feld \"" + field +
                                        "\"; sie kann nicht repariert werden");
            start = end + 1;
        }
    }
}

const SchoolTableLayout& LayoutOf(const std::string& name) {
    for (const SchoolTableLayout& s : SchoolTableLayouts())
        if (s.name == name) return s;
    throw std::logic_error("unknown school table " + name);
}

}  // namespace

namespace {
std::vector<OrphanedPupilRows> FindOrphanedPupilRows(kxdb::TKXDBTable& table, std::int64_t& pupilsRead);

// Copies the files of every school table in the folder to "<file>.vor-reparatur"
// beside them, replacing such copies of an earlier repair. Raises
// SchoolRepairError (with no copy left behind) when a file cannot be copied.
void KeepFilesBeforeRepair(const QString& folder) {
    QStringList made;
    const auto fail = [&](const QString& file) {
        for (const QString& copy : made) QFile::remove(copy);
        throw SchoolRepairError(QStringToCp1252(
            QStringLiteral("Die Datei \"%1\" konnte vor der Reparatur nicht gesichert werden; es wurde nichts "
                           "verändert. Ist genug Platz auf dem Laufwerk?")
                .arg(QDir::toNativeSeparators(file))));
    };
    for (const std::string& name : SchoolTableNames()) {
        for (const char* extension : {".dat", ".idx", ".blb"}) {
            const QString wanted = QString::fromLatin1(name.c_str()) + QLatin1String(extension);
            const QString file = TableFile(folder, wanted);
            const QString copy = QDir(NativePath(folder)).filePath(wanted + QStringLiteral(".vor-reparatur"));
            if (QFileInfo::exists(copy) && !QFile::remove(copy)) fail(file.isEmpty() ? wanted : file);
            if (file.isEmpty()) continue;
            if (!QFile::copy(file, copy)) fail(file);
            made << copy;
        }
    }
}
}  // namespace

// ---- settings and schema ----------------------------------------------------------

const SchoolPasswordSettings& SchoolPasswords() { return PasswordStore(); }

void SetSchoolPasswords(const SchoolPasswordSettings& settings) { PasswordStore() = settings; }

SchemaAge CompareSchoolSchema(std::uint16_t major, std::uint16_t minor) {
    if (major > SchoolSchemaMajor) return SchemaAge::Newer;
    if (major < SchoolSchemaMajor || minor < SchoolSchemaMinor) return SchemaAge::Older;
    return SchemaAge::Current;
}

const std::vector<SchoolTableLayout>& SchoolTableLayouts() {
    static const std::vector<SchoolTableLayout> layouts = BuildLayouts();
    return layouts;
}

// ---- creating ---------------------------------------------------------------------

void CreateSchoolTables(const QString& folder) {
    // 1. One exclusive component on the folder, in the default session.
    kxdb::TKXDBTable table;
    table.SetExclusive(true);
    table.SetDatabaseName(EnginePath(folder));
    // 2. Each missing table, field by field.
    for (const SchoolTableLayout& layout : SchoolTableLayouts()) {
        table.SetTableName(layout.name);
        if (table.Exists()) continue;
        table.FieldDefs().Clear();
        for (const SchoolField& f : layout.fields) {
            const bool required = layout.name == "schueler" && f.name == "Name";
            const std::uint8_t compression =
                layout.name == "zeugnisdaten" && f.name == "Felddaten" ? kFeldDatenCompression : 0;
            table.FieldDefs().Add(f.name, f.type, f.size, required, {}, {}, {}, {},
                                  kxdb::TFieldCharCase::fcNoChange, compression);
        }
        table.IndexDefs().Clear();
        table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
        for (const SchoolIndex& ix : layout.indexes) table.IndexDefs().Add(ix.name, ix.fields, {});
        table.CreateTable(kGermanLocale, SchoolSchemaMajor, layout.minorVersion, layout.encrypted,
                          layout.encrypted ? SchoolPasswords().tablePassword : std::string(), layout.description,
                          kIndexPageSize, kBlobBlockSize, 0);
    }
}

int ReleaseSchoolFolder(const QString& folder) {
    const auto same = [](const QString& a, const QString& b) {
        const QString ca = QFileInfo(a).canonicalFilePath();
        const QString cb = QFileInfo(b).canonicalFilePath();
        if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
        return QDir::cleanPath(a) == QDir::cleanPath(b);
    };
    const QString wanted = NativePath(folder);
    int inUse = 0;
    try {
        kxdb::TKXDBEngineInstance& engine = kxdb::GetEngineInstance();
        std::vector<kxdb::TKXDBSession*> sessions;
        for (int i = 0; i < engine.SessionCount(); ++i)
            if (kxdb::TKXDBSession* session = engine.Session(i)) sessions.push_back(session);
        if (kxdb::TKXDBSession* fallback = engine.DefaultSessionOrNull();
            fallback != nullptr && std::find(sessions.begin(), sessions.end(), fallback) == sessions.end())
            sessions.push_back(fallback);
        for (kxdb::TKXDBSession* session : sessions) {
            std::vector<kxdb::TKXDBDatabase*> found;
            for (int d = 0; d < session->DatabaseCount(); ++d) {
                kxdb::TKXDBDatabase* database = session->Databases(d);
                if (database != nullptr && !database->Directory().empty() &&
                    same(NativePath(QString::fromStdString(database->Directory())), wanted))
                    found.push_back(database);
            }
            for (kxdb::TKXDBDatabase* database : found) {
                if (database->UserCount() > 0) {
                    ++inUse;
                    continue;
                }
                try {
                    if (database->SessionCreated())
                        session->FreeCreatedDatabase(database);
                    else
                        database->SetConnected(false);
                } catch (const std::exception&) {
                    ++inUse;
                }
            }
        }
    } catch (const std::exception&) {
    }
    return inUse;
}

// ---- re-stamping ------------------------------------------------------------------

void AlterSchoolTable(SchoolDatabaseContext& context, const QString& folder, const std::string& tableName,
                      const std::string& description, const std::string& password, std::int32_t startValue) {
    // 1. The table password, when the session runs.
    AddPasswordQuietly(SessionOf(context), SchoolPasswords().tablePassword);
    // 2. An exclusive component on the table.
    kxdb::TKXDBTable table;
    Bind(table, context, folder);
    table.SetTableName(tableName);
    // 3. Defaults for description and password.
    const std::string newDescription = description.empty() ? table.GetDescription() : description;
    const std::string newPassword = password.empty() ? SchoolPasswords().tablePassword : password;
    // The counter for a start value: the next record gets at least that
    // number; existing numbers are never handed out again.
    std::int32_t lastAutoInc = kKeepAutoInc;
    if (startValue > 0) {
        table.Open();
        const std::int32_t current = table.GetLastAutoInc();
        table.Close();
        if (startValue - 1 > current) lastAutoInc = startValue - 1;
    }
    // 4. Re-stamp with the loaded definitions.
    LoadDefinitions(table);
    table.AlterTable(kGermanLocale, SchoolSchemaMajor, SchoolSchemaMinor, !newPassword.empty(), newPassword,
                     newDescription, kIndexPageSize, kBlobBlockSize, lastAutoInc, "", nullptr, "", "", false);
}

// ---- repairing --------------------------------------------------------------------

bool RepairSchoolDatabase(SchoolDatabaseContext& context, const QString& folder, SchoolRepairReport* report) {
    // 1. Nothing to repair without the pupil table (found as the engine
    // finds it, whatever the case of the file name).
    const QString base = NativePath(folder);
    bool pupilsExist = false;
    {
        kxdb::TKXDBTable probe;
        probe.SetSessionName(SessionNameOf(context));
        probe.SetDatabaseName(EnginePath(folder));
        probe.SetTableName("schueler.dat");
        pupilsExist = QFileInfo(base).isDir() && probe.Exists();
    }
    if (!pupilsExist) {
        Ui().MessageBox(QStringLiteral("Die ausgewählte Datenbank existiert nicht und kann daher nicht repariert "
                                       "werden"),
                        QString());
        return false;
    }
    // 2. The tables must be free.
    if (context.closeSchoolDatabase) context.closeSchoolDatabase();
    // 4. Every password a table of the school may carry.
    kxdb::TKXDBSession& session = SessionOf(context);
    session.SetActive(true);
    const SchoolPasswordSettings& pw = SchoolPasswords();
    session.AddPassword(pw.tablePassword);
    session.AddPassword(pw.tablePassword + pw.firstSuffix);
    session.AddPassword(context.databasePassword + pw.firstSuffix);
    if (!context.databasePassword.empty()) session.AddPassword(context.databasePassword);

    // A table of a newer program is never touched: check them all first. A
    // header that cannot be read is no reason to stop: the repair is for
    // exactly such tables.
    {
        kxdb::TKXDBTable probe;
        probe.SetSessionName(SessionNameOf(context));
        probe.SetDatabaseName(EnginePath(folder));
        for (const std::string& name : SchoolTableNames()) {
            probe.SetTableName(name);
            std::uint16_t major = 0, minor = 0;
            try {
                if (!probe.Exists() || probe.GetTableVersion() != "4.00") continue;
                major = probe.GetUserMajorVersion();
                minor = probe.GetUserMinorVersion();
            } catch (const std::exception&) {
                continue;
            }
            if (CompareSchoolSchema(major, minor) == SchemaAge::Newer)
                throw SchoolSchemaError("Die Tabelle \"" + name + "\" hat die Version " + std::to_string(major) +
                                        "." + std::to_string(minor) +
                                        " eines neueren Programms und wird nicht ver\xE4ndert");
        }
    }

    // 3. Read-only files would stop the rewrite.
    ClearReadOnlyInTree(base);

    // The files as they are now stay beside the tables until the next
    // repair the user starts (an earlier pass of this one kept them
    // already): whatever the repair makes of a table, its damaged bytes are
    // kept for a closer look.
    if (report == nullptr || report->counts.empty()) KeepFilesBeforeRepair(folder);

    // What the tables hold before anything changes (an earlier pass of the
    // same repair counted already).
    if (report != nullptr && report->counts.empty()) {
        for (const std::string& name : SchoolTableNames())
            report->counts.push_back({name, StoredRecordCount(folder, name), -1});
        // Rows that had no pupil before are no loss of this repair; known
        // only when every pupil the file holds could be read.
        kxdb::TKXDBTable probe;
        probe.SetSessionName(SessionNameOf(context));
        probe.SetDatabaseName(EnginePath(folder));
        std::int64_t pupils = -1;
        const std::vector<OrphanedPupilRows> before = FindOrphanedPupilRows(probe, pupils);
        const std::int64_t stored = StoredRecordCount(folder, "schueler");
        if (pupils >= 0 && pupils == stored)
            for (const OrphanedPupilRows& rows : before) report->orphanedBefore.push_back(rows.pupilId);
    }

    // The tables that could not be mended, with the engine's reason.
    std::vector<SchoolTableFault> failed;
    // A table without its password is no damage: that error goes to the
    // caller as it is, as does a table of a newer program.
    auto mend = [&](const std::string& name, const std::function<void()>& work) {
        if (std::any_of(failed.begin(), failed.end(), [&](const SchoolTableFault& f) { return f.table == name; }))
            return;
        try {
            work();
        } catch (const SchoolSchemaError&) {
            throw;
        } catch (const kxdb::EKXDBEngineError& e) {
            if (e.ErrorCode() == kxdb::KXDB_NOTSUFFTABLERIGHTS) throw;
            failed.push_back({name, QStringLiteral("Reparatur fehlgeschlagen: ") + Cp1252ToQString(e.what())});
        } catch (const std::exception& e) {
            failed.push_back({name, QStringLiteral("Reparatur fehlgeschlagen: ") + Cp1252ToQString(e.what())});
        }
    };

    {
        // 5. One exclusive component on the folder; 10. freed, cursor back.
        WaitCursor wait;
        kxdb::TKXDBTable table;
        Bind(table, context, folder);

        // 6. The pupils.
        mend("schueler", [&] {
            table.SetTableName("schueler.dat");
            if (!table.Exists()) return;
            RepairWithDamagedIndex(table, folder, "schueler", true);
            AppendMissing(table, PupilRepairFields());
            Widen(table, "EMail", 150);
            Widen(table, "AG", 200);
            Widen(table, "Klasse", 25);
            const std::vector<SchoolIndex> indexes = {{"ixName", "Name;Vorname"},
                                                      {"ixGeschlecht", "Geschlecht;Name;Vorname"},
                                                      {"ixKlasse", "Schulform;Stufe;Klasse;Name;Vorname"}};
            CheckIndexFields(table, indexes);
            Restamp(table);
            RebuildIndexes(table, indexes);
        });
        // 7. The absences.
        mend("fehlzeiten", [&] {
            table.SetTableName("fehlzeiten.dat");
            if (!table.Exists()) return;
            RepairWithDamagedIndex(table, folder, "fehlzeiten", true);
            AppendMissing(table, {Of("VSP_E", TFieldType::ftFloat), Of("VSP_UE", TFieldType::ftFloat)});
            CheckIndexFields(table, LayoutOf("fehlzeiten").indexes);
            Restamp(table);
            RebuildIndexes(table, LayoutOf("fehlzeiten").indexes);
        });
        // 8. The pupil-file entries.
        mend("dokumente", [&] {
            table.SetTableName("dokumente.dat");
            if (!table.Exists()) return;
            RepairWithDamagedIndex(table, folder, "dokumente", false);
            AppendMissing(table, {Of("GUID", TFieldType::ftGuid), Str("Schuljahr", 9),
                                  Of("Halbjahr", TFieldType::ftSmallint)});
            CheckIndexFields(table, LayoutOf("dokumente").indexes);
            Restamp(table);
            RebuildIndexes(table, LayoutOf("dokumente").indexes);
        });
        // 9. The report-card data; its index is named after the field now.
        mend("zeugnisdaten", [&] {
            table.SetTableName("zeugnisdaten.dat");
            if (!table.Exists()) return;
            RepairWithDamagedIndex(table, folder, "zeugnisdaten", false);
            const std::vector<SchoolIndex> indexes = {{"ixSID", "SID;Jahr;Halbjahr"}};
            CheckIndexFields(table, indexes);
            Restamp(table);
            RebuildIndexes(table, indexes);
        });
        // The settings: repaired with their one (primary) index; version and
        // fields are the settings store's.
        mend("einstellungen", [&] {
            table.SetTableName("einstellungen.dat");
            if (!table.Exists()) return;
            RepairWithDamagedIndex(table, folder, "einstellungen", true);
            table.DeleteAllIndexes();
            table.AddIndex("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
        });
    }

    // 11. Flags that older versions left empty read False: row by row
    // through the pupil table, one post for each pupil with an empty flag
    // (the effect of "Update Schueler SET <flag>=False WHERE <flag> IS NULL"
    // for each flag, without a statement per flag).
    mend("schueler", [&] {
        kxdb::TKXDBTable pupils;
        Bind(pupils, context, folder);
        pupils.SetTableName("schueler.dat");
        pupils.Open();
        const char* const flags[] = {"Ganztagsschule", "Nichtschwimmer", "Schulessen", "MIK", "MHBG"};
        for (pupils.First(); !pupils.Eof(); pupils.Next()) {
            bool empty = false;
            for (const char* flag : flags) empty = empty || pupils.FieldByName(flag).IsNull();
            if (!empty) continue;
            pupils.Edit();
            for (const char* flag : flags)
                if (pupils.FieldByName(flag).IsNull()) pupils.FieldByName(flag).SetAsBoolean(false);
            pupils.Post();
        }
        pupils.Close();
    });

    // 12. Each table is checked afterwards; a repair that left a fault says so.
    for (SchoolTableFault& fault : CheckSchoolTables(context, folder)) {
        const bool known = std::any_of(failed.begin(), failed.end(),
                                       [&](const SchoolTableFault& f) { return f.table == fault.table; });
        if (!known) failed.push_back(std::move(fault));
    }
    if (report != nullptr) CountRepairedTables(context, folder, *report);
    if (!failed.empty())
        throw SchoolRepairError(QStringToCp1252(QStringLiteral("Nicht repariert:\n") +
                                                DescribeSchoolTableFaults(failed)));
    return true;
}

// ---- counting ---------------------------------------------------------------------

std::int64_t StoredRecordCount(const QString& folder, const std::string& table) {
    const QString file = TableFile(folder, QString::fromLatin1(table.c_str()) + QStringLiteral(".dat"));
    if (file.isEmpty()) return -1;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = f.read(512);
    if (bytes.size() < 512) return -1;
    kxdb::TKXDBDataHeader header;
    kxdb::ReadDataHeader(reinterpret_cast<const std::uint8_t*>(bytes.constData()), header);
    if (header.Version != kxdb::KXDB_CURRENT_TABLE_VERSION || header.RecordSize == 0 || header.FieldCount == 0 ||
        header.RecordCount < 0)
        return -1;
    // The header's count is not trusted as it stands: the damage that cut
    // the file may have changed it too. Every slot the header made that the
    // file no longer holds may have held a record; of the slots it holds,
    // the live ones count.
    const std::int64_t first = kxdb::FirstRecordSlotOffset(header);
    const std::int64_t size = header.RecordSize;
    const std::int64_t made = header.NextRecordSlot > 0 ? header.NextRecordSlot - 1 : 0;
    const std::int64_t inFile = std::max<std::int64_t>(0, (f.size() - first) / size);
    const std::int64_t cutOff = std::max<std::int64_t>(0, made - inFile);
    if (header.Encrypted) {
        // The slots of an enciphered table cannot be told apart here: the
        // header's count stands, but never for more records than the file
        // has slots.
        return std::min<std::int64_t>(header.RecordCount, inFile) + cutOff;
    }
    if (!f.seek(first)) return std::min<std::int64_t>(header.RecordCount, inFile) + cutOff;
    std::int64_t slotsRead = 0;
    std::int64_t live = 0;
    constexpr std::int64_t kSlotsAtOnce = 1024;
    for (;;) {
        const QByteArray chunk = f.read(size * kSlotsAtOnce);
        const std::int64_t whole = chunk.size() / size;
        for (std::int64_t i = 0; i < whole; ++i) {
            ++slotsRead;
            const auto* record = reinterpret_cast<const std::uint8_t*>(chunk.constData()) + i * size;
            if (kxdb::IsLiveRecordSlot(record, static_cast<std::uint32_t>(slotsRead))) ++live;
        }
        if (chunk.size() < size * kSlotsAtOnce) break;
    }
    return live + cutOff;
}

std::int64_t SchoolTableCount::Lost() const {
    if (before <= 0) return 0;
    if (after < 0) return before;
    return before > after ? before - after : 0;
}

bool SchoolRepairReport::RecordsLost() const {
    return !orphans.empty() ||
           std::any_of(counts.begin(), counts.end(), [](const SchoolTableCount& c) { return c.Lost() > 0; });
}

QString SchoolRepairReport::DescribeLosses() const {
    QStringList lines;
    for (const SchoolTableCount& c : counts) {
        if (c.Lost() <= 0) continue;
        const QString table = QString::fromLatin1(c.table.c_str());
        if (c.after < 0)
            lines << QStringLiteral("%1: keiner der %2 Datensätze konnte erhalten werden (die Tabelle lässt sich "
                                    "nicht öffnen)")
                         .arg(table)
                         .arg(c.before);
        else
            lines << QStringLiteral("%1: %2 von %3 Datensätzen konnten nicht erhalten werden (%4 erhalten)")
                         .arg(table)
                         .arg(c.Lost())
                         .arg(c.before)
                         .arg(c.after);
    }
    if (!orphans.empty()) {
        int absences = 0, documents = 0, reportCard = 0;
        for (const OrphanedPupilRows& o : orphans) {
            absences += o.absences;
            documents += o.documents;
            reportCard += o.reportCard;
        }
        lines << QStringLiteral("Zu %1 Schülern, die nicht mehr in der Schülertabelle stehen, gibt es noch %2 "
                                "Fehlzeiten, %3 Dokumente und %4 Zeugniseinträge; sie wurden nicht gelöscht:")
                     .arg(orphans.size())
                     .arg(absences)
                     .arg(documents)
                     .arg(reportCard);
        for (const OrphanedPupilRows& o : orphans)
            lines << QStringLiteral("  Schüler Nr. %1: %2 Fehlzeiten, %3 Dokumente, %4 Zeugniseinträge")
                         .arg(o.pupilId)
                         .arg(o.absences)
                         .arg(o.documents)
                         .arg(o.reportCard);
    }
    if (!lines.isEmpty())
        lines << QStringLiteral("Die Tabellendateien, wie sie vor der Reparatur waren, liegen bis zur nächsten "
                                "Reparatur als \"<Datei>.vor-reparatur\" im Ordner der Schule.");
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The rows of the absences, documents and report card whose pupil the
// pupil table does not hold, by pupil number; pupilsRead is the number of
// pupils read, -1 when the pupil table could not be read to its end (and
// nothing is looked for then). Never throws.
std::vector<OrphanedPupilRows> FindOrphanedPupilRows(kxdb::TKXDBTable& table, std::int64_t& pupilsRead) {
    pupilsRead = -1;
    std::vector<OrphanedPupilRows> out;
    const auto closeQuietly = [&] {
        try {
            table.Close();
        } catch (...) {
        }
    };
    std::set<std::int32_t> pupils;
    try {
        table.SetTableName("schueler");
        table.Open();
        std::int64_t read = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            pupils.insert(table.FieldByName("ID").AsInteger());
            ++read;
        }
        table.Close();
        pupilsRead = read;
    } catch (const std::exception&) {
        closeQuietly();
        return out;
    }
    std::map<std::int32_t, OrphanedPupilRows> found;
    const auto scan = [&](const std::string& name, const char* field, int OrphanedPupilRows::*count) {
        try {
            table.SetTableName(name);
            if (!table.Exists()) return;
            table.Open();
            for (table.First(); !table.Eof(); table.Next()) {
                const std::int32_t id = table.FieldByName(field).AsInteger();
                if (pupils.count(id) != 0) continue;
                OrphanedPupilRows& o = found[id];
                o.pupilId = id;
                ++(o.*count);
            }
            table.Close();
        } catch (const std::exception&) {
            closeQuietly();
        }
    };
    scan("fehlzeiten", "SchuelerID", &OrphanedPupilRows::absences);
    scan("dokumente", "SID", &OrphanedPupilRows::documents);
    scan("zeugnisdaten", "SID", &OrphanedPupilRows::reportCard);
    for (const auto& [id, rows] : found) out.push_back(rows);
    return out;
}

}  // namespace

void CountRepairedTables(SchoolDatabaseContext& context, const QString& folder, SchoolRepairReport& report) {
    kxdb::TKXDBTable table;
    table.SetSessionName(SessionNameOf(context));
    table.SetDatabaseName(EnginePath(folder));
    // The records each table gives when it is opened now.
    const auto readable = [&](const std::string& name) -> std::int64_t {
        try {
            table.SetTableName(name);
            if (!table.Exists()) return -1;
            table.Open();
            std::int64_t n = 0;
            for (table.First(); !table.Eof(); table.Next()) ++n;
            table.Close();
            return n;
        } catch (const std::exception&) {
            try {
                table.Close();
            } catch (...) {
            }
            return -1;
        }
    };
    if (report.counts.empty())
        for (const std::string& name : SchoolTableNames()) report.counts.push_back({name, -1, -1});
    for (SchoolTableCount& c : report.counts) c.after = readable(c.table);
    // The rows of pupils the pupil table no longer holds stay where they
    // are; they are only listed. They are looked for whatever the counts
    // say: a damage may have hidden the loss from them.
    report.orphans.clear();
    std::int64_t pupils = -1;
    for (const OrphanedPupilRows& rows : FindOrphanedPupilRows(table, pupils))
        if (std::find(report.orphanedBefore.begin(), report.orphanedBefore.end(), rows.pupilId) ==
            report.orphanedBefore.end())
            report.orphans.push_back(rows);
}

// ---- layouts ----------------------------------------------------------------------

std::vector<SchoolTableFault> CheckSchoolTableLayouts(SchoolDatabaseContext& context, const QString& folder) {
    std::vector<SchoolTableFault> faults;
    kxdb::TKXDBTable table;
    table.SetSessionName(SessionNameOf(context));
    table.SetDatabaseName(EnginePath(folder));
    // What every version of a table has: its number and the fields of its
    // indexes (the repair needs them too). Older tables may lack others.
    struct Wanted {
        std::string table;
        std::vector<SchoolField> fields;
    };
    std::vector<Wanted> wanted;
    for (const SchoolTableLayout& layout : SchoolTableLayouts()) {
        Wanted w{layout.name, {}};
        std::set<std::string> keys = {"ID"};
        for (const SchoolIndex& ix : layout.indexes) {
            std::size_t start = 0;
            while (start <= ix.fields.size()) {
                const std::size_t end = std::min(ix.fields.find(';', start), ix.fields.size());
                keys.insert(ix.fields.substr(start, end - start));
                start = end + 1;
            }
        }
        for (const SchoolField& f : layout.fields)
            if (keys.count(f.name) != 0) w.fields.push_back(f);
        wanted.push_back(std::move(w));
    }
    wanted.push_back({"einstellungen", {Str("Kategorie", 40), Str("Name", 150)}});
    for (const Wanted& w : wanted) {
        try {
            table.SetTableName(w.table);
            if (!table.Exists() || table.GetTableVersion() != "4.00") continue;
            table.DataSetFieldDefs().Update();
        } catch (const std::exception&) {
            continue;  // unreadable: CheckSchoolTables names it
        }
        QStringList missing, differing;
        for (const SchoolField& f : w.fields) {
            const int at = table.FieldDefs().IndexOf(f.name);
            if (at < 0) {
                missing << Cp1252ToQString(f.name);
                continue;
            }
            // Sizes and number types changed over the versions; text stayed text.
            const bool text = table.FieldDefs()[at].DataType() == TFieldType::ftString;
            if (text != (f.type == TFieldType::ftString)) differing << Cp1252ToQString(f.name);
        }
        if (missing.isEmpty() && differing.isEmpty()) continue;
        QString fault = QStringLiteral("Die Tabelle gehört nicht zu einer Schuldatenbank");
        if (!missing.isEmpty())
            fault += QStringLiteral(" (es fehlt das Feld \"%1\")").arg(missing.first());
        else
            fault += QStringLiteral(" (das Feld \"%1\" hat einen anderen Typ)").arg(differing.first());
        faults.push_back({w.table, fault});
    }
    return faults;
}

// ---- checking ---------------------------------------------------------------------

const std::vector<std::string>& SchoolTableNames() {
    static const std::vector<std::string> names = {"schueler", "einstellungen", "zeugnisdaten", "dokumente",
                                                   "fehlzeiten"};
    return names;
}

std::vector<SchoolTableFault> CheckSchoolTables(SchoolDatabaseContext& context, const QString& folder) {
    std::vector<SchoolTableFault> faults;
    kxdb::TKXDBTable table;
    Bind(table, context, folder);
    for (const std::string& name : SchoolTableNames()) {
        table.SetTableName(name);
        try {
            if (!table.Exists()) {
                if (name == "schueler") faults.push_back({name, QStringLiteral("Die Tabelle fehlt")});
                continue;
            }
            if (table.GetTableVersion() == "4.00" && !table.VerifyTable()) {
                faults.push_back({name, QStringLiteral("Die Tabelle ist beschädigt")});
                continue;
            }
            table.Open();
            table.First();
            table.Close();
        } catch (const kxdb::EKXDBEngineError& e) {
            try {
                table.Close();
            } catch (...) {
            }
            if (e.ErrorCode() == kxdb::KXDB_NOTSUFFTABLERIGHTS) continue;  // another password: header read
            faults.push_back({name, QStringLiteral("Die Tabelle lässt sich nicht öffnen: ") + Cp1252ToQString(e.what())});
        } catch (const std::exception& e) {
            try {
                table.Close();
            } catch (...) {
            }
            faults.push_back({name, QStringLiteral("Die Tabelle lässt sich nicht öffnen: ") + Cp1252ToQString(e.what())});
        }
    }
    return faults;
}

QString DescribeSchoolTableFaults(const std::vector<SchoolTableFault>& faults) {
    QStringList lines;
    for (const SchoolTableFault& f : faults) lines << QString::fromLatin1(f.table.c_str()) + QStringLiteral(": ") + f.fault;
    return lines.join(QLatin1Char('\n'));
}

// ---- optimising -------------------------------------------------------------------

void OptimizeSchoolDatabase(SchoolDatabaseContext& context, const QString& folder) {
    // 1. The tables must be free; the table password is needed.
    if (context.closeSchoolDatabase) context.closeSchoolDatabase();
    kxdb::TKXDBSession& session = SessionOf(context);
    session.SetActive(true);
    session.AddPassword(SchoolPasswords().tablePassword);
    // 2. Each of the three in its primary order, without backups.
    WaitCursor wait;
    kxdb::TKXDBTable table;
    Bind(table, context, folder);
    for (const char* name : {"schueler.dat", "fehlzeiten.dat", "dokumente.dat"}) {
        table.SetTableName(name);
        if (table.Exists()) table.OptimizeTable("", true);
    }
}

bool SchoolNameLess(const QString& a, const QString& b) {
    const int c = kxdb::CompareTextNoCase(QStringToCp1252(a), QStringToCp1252(b));
    if (c != 0) return c < 0;
    return a < b;
}

}  // namespace kx

/*
 * Runs the life of one school's database: session set-up, opening and closing, pick lists, backup,
 * password change and school creation. Opening closes the former school, checks and repairs the
 * schema, opens the pupil table, then loads settings and lists; closing stores the settings before
 * the tables go. Many operations share the query Qy, so its result must be read and closed before
 * another one uses it. The global status, lists and filter text mirror the open school, and the
 * program object carries its name and passwords between steps.
 */
#include "records/school_db/dm_data.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/letter_services.h"
#include "core/seams/seam_calls.h"
#include "engine/base/errors.h"
#include "platform/archive/zip_archive.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/database_dialogs.h"
#include "records/school_db/school_names.h"

namespace kx {

using kxplatform::TDataSet;
using kxplatform::TField;
using kxplatform::TFieldKind;
using kxplatform::TFieldType;

// ---- globals ------------------------------------------------------------------------

TQVDBStatus QVDBStatus;
// The day for which CurrentPupilsFilter selects pupils; the data module's constructor sets it to
// today.
double ReferenceDate = 0;
QStringList KlassenList;
QStringList StufenList;
QStringList KlassenlehrerList;
QStringList LinienList;
QStringList HaltestellenList;
QStringList BetreuungsgruppenList;
QStringList ZugangschulenList;
QStringList AbgangschulenList;
QStringList ReligionenList;
QStringList StaatenList;
QStringList KrankenkassenList;
QStringList AerzteList;
QStringList ZugangdatumList;
QStringList AbgangdatumList;
QStringList SchulformList;
// Empty when no index is stored or when the table refused the stored name while opening.
QString SortIndexName;
QString CurrentKlasse;
// SetPupilFilter clears this on each call, so a caller that filters by class has to set it
// afterwards.
QString FilterKlasse;
TNewPupilDefaults NewPupilDefaults;

namespace {

// Not owned: the first module built registers itself here, and only that one clears the pointer
// again.
TdmData* gDataModule = nullptr;

// Session, database, pupil table and Qy all carry this name, so they share one set of passwords
// and one connection.
constexpr const char* kSessionName = "Session_1";
constexpr const char* kDatabaseName = "Data";
constexpr const char* kPupilTable = "schueler.dat";

// E and Q stand at the border to the engine, whose strings are Windows-1252 bytes; QString text
// must pass through E on the way in and through Q on the way out.
std::string E(const QString& text) { return QStringToCp1252(text); }
QString Q(const std::string& bytes) { return Cp1252ToQString(bytes); }
// A folder as the engine's components take it (as the school-table routines
// pass it).
std::string EngineFolder(const QString& folder) { return NativePath(folder).toStdString(); }

// The hourglass while it lives (only where a GUI application runs).
class WaitCursor {
public:
    // The cast gives null without an application object and for a console application, and then no
    // cursor is touched.
    WaitCursor() : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (active_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor() { Restore(); }
    // Override cursors form a stack. Clearing the flag lets the destructor run after an early
    // Restore without taking off a cursor that someone else has set.
    void Restore() {
        if (active_) QGuiApplication::restoreOverrideCursor();
        active_ = false;
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool active_;
};

void ProcessPendingMessages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

QString ErrorText(const std::exception& e) { return MessageBytesToQString(e.what()); }

// The side tables (absences, pupil file, report-card data) are opened only
// when they are used: the ones that do not open now. A table encrypted with
// a password the session lacks is no damage.
QStringList DamagedSideTables(const std::string& sessionName, const std::string& databaseName) {
    // Each table is tried on its own, so one that fails does not hide the state of the next.
    QStringList damaged;
    for (const char* name : {"fehlzeiten", "dokumente", "zeugnisdaten"}) {
        kxdb::TKXDBTable table;
        table.SetSessionName(sessionName);
        table.SetDatabaseName(databaseName);
        table.SetTableName(name);
        try {
            // A table that is not there is not counted as damaged.
            if (!table.Exists()) continue;
            table.Open();
            // Opening alone is not the whole test: the move to the first record must succeed too.
            table.First();
            table.Close();
        } catch (const kxdb::EKXDBEngineError& e) {
            // Missing rights mean that a password is lacking; other engine errors put the table on
            // the list.
            if (e.ErrorCode() != kxdb::KXDB_NOTSUFFTABLERIGHTS) damaged << QString::fromLatin1(name);
        } catch (const std::exception&) {
            damaged << QString::fromLatin1(name);
        }
    }
    return damaged;
}

}  // namespace

// ---- passwords ----------------------------------------------------------------------

std::string FirstDerivedPassword(const std::string& typed) { return typed + SchoolPasswords().firstSuffix; }
// Both derived forms append a configured suffix to the typed text. ChangeDatabasePassword encrypts
// with the first one, and SessionPassword offers both to the session.
std::string SecondDerivedPassword(const std::string& typed) { return typed + SchoolPasswords().secondSuffix; }

// ---- status -----------------------------------------------------------------------------

QString DatabasePasswordScopeText() {
    return QStringLiteral(
        "Das Datenbankkennwort schützt die Schülertabelle (Stamm-, Adress- und Laufbahndaten "
        "der Schüler). Dokumente der Schülerakten, Zeugnisdaten und Fehlzeiten werden damit "
        "nicht verschlüsselt.");
}

// The argument is placed in the SQL text as it stands, so it must already be a finished date
// literal, as SQLDate makes it. A pupil without an entry date counts as entered.
QString EnteredByCondition(const QString& d) {
    return QStringLiteral("((Zugangdatum<=") + d + QStringLiteral(") OR (Zugangdatum IS NULL))");
}

// The comparison is strict, so the leaving day itself no longer counts. A missing leaving date
// means that the pupil is still there.
QString NotLeftByCondition(const QString& d) {
    return QStringLiteral("((Abgangdatum>") + d + QStringLiteral(") OR (Abgangdatum IS NULL))");
}

// With entry on 1 August and leaving on 31 January a pupil is present from 1 August up to and
// including 30 January.
QString PresentPupilsCondition(const QString& d) {
    return EnteredByCondition(d) + QStringLiteral(" AND ") + NotLeftByCondition(d);
}

QString PresentPupilsCondition(double day) { return PresentPupilsCondition(QString::fromLatin1(SQLDate(day))); }

QString TQVDBStatus::CurrentPupilsFilter() const { return PresentPupilsCondition(ReferenceDate); }

// Throws when there is no module; code that may run before or after its lifetime asks dmDataOrNull
// instead.
TdmData& dmData() {
    if (gDataModule == nullptr) throw std::logic_error("The data module does not exist");
    return *gDataModule;
}

TdmData* dmDataOrNull() { return gDataModule; }

// ---- creation ---------------------------------------------------------------------------

TdmData::TdmData(TQVProg* prog) : DataBase(&Session), prog_(prog != nullptr ? prog : QVProg) {
    if (prog_ == nullptr) throw std::logic_error("The data module needs the program object");
    Session.SetSessionName(kSessionName);
    // The handlers have to be set before the session is made active further down, since its start
    // already calls SessionStartup.
    Session.OnStartup = [this](kxdb::TKXDBSession& s) { SessionStartup(s); };
    Session.OnPassword = [this](kxdb::TKXDBSession& s, bool& go) { SessionPassword(s, go); };

    DataBase.SetSessionName(kSessionName);
    DataBase.SetDatabaseName(kDatabaseName);
    DataBase.AfterConnect = [this](kxplatform::TCustomConnection& c) { DataBaseAfterConnect(c); };

    tbDaten.SetName("tbDaten");
    tbDaten.SetSessionName(kSessionName);
    tbDaten.SetDatabaseName(kDatabaseName);
    tbDaten.SetTableName(kPupilTable);
    tbDaten.SetStoreDefs(true);
    // The field objects must be there before the table is opened for the first time.
    BuildPupilFields();
    dsDaten.SetDataSet(&tbDaten);
    dsDaten.OnDataChange = [this](kxplatform::TDataSource& s, TField* f) { dsDatenDataChange(s, f); };

    Qy.SetName("Qy");
    Qy.SetSessionName(kSessionName);
    dsQuery.SetDataSet(&Qy);

    // Kept as a replaceable function. An empty array means that there is no archive, and
    // UnpackSampleSchool then stops before it touches the disk.
    SampleSchoolSource = [] {
        QFile resource(DefaultSampleSchoolResource());
        if (!resource.open(QIODevice::ReadOnly)) return QByteArray();
        return resource.readAll();
    };

    BindPupilTableEvents();

    ReferenceDate = CurrentClock().Today();
    // The session is stored active: the engine, "Default" and "Session_1"
    // start here, and the start handler sets the private folder first.
    Session.SetActive(true);
    // Runs after the session has started, because it adds a password to that session.
    DataModuleCreate();

    // A second module does not push the first one aside; dmData() goes on returning the first.
    if (gDataModule == nullptr) gDataModule = this;
    previousStatus_ = SetDataModuleStatus(this);
}

TdmData::~TdmData() {
    // The status hook and the global pointer are withdrawn before anything closes, so nobody
    // reaches a half-closed module through them.
    SetDataModuleStatus(previousStatus_);
    if (gDataModule == this) gDataModule = nullptr;
    // An exception must not leave a destructor, so errors while closing are dropped.
    try {
        Qy.Close();
        tbDaten.Close();
        DataBase.Close();
    } catch (...) {
    }
}

QString TdmData::DefaultSampleSchoolResource() { return QStringLiteral(":/DBDATA/ZIP_Musterdaten"); }

void TdmData::BuildPupilFields() {
    for (const SchoolTableLayout& layout : SchoolTableLayouts()) {
        // Only the pupil layout gives fields to tbDaten; the other school tables are passed over.
        if (layout.name != "schueler") continue;
        for (const SchoolField& f : layout.fields) {
            if (f.name == "AGS") continue;
            auto field = kxplatform::CreateFieldForType(f.type, f.name);
            // Only strings take their length from the layout; other types keep the size that
            // belongs to the type.
            if (f.type == TFieldType::ftString) field->SetSize(f.size);
            if (f.name == "Name") field->SetRequired(true);
            tbDaten.Fields().Add(std::move(field));
        }
    }
    // Calculated fields have no column in the file. They are added after the stored ones, and a
    // size of 0 leaves the type's own size in place.
    auto calculated = [this](TFieldType type, const char* name, int size) {
        auto field = kxplatform::CreateFieldForType(type, name);
        if (size > 0) field->SetSize(size);
        field->SetFieldKind(TFieldKind::fkCalculated);
        tbDaten.Fields().Add(std::move(field));
    };
    calculated(TFieldType::ftString, "Status", 2);
    calculated(TFieldType::ftString, "NameVorname", 80);
    calculated(TFieldType::ftString, "Schulbesuchsjahr", 2);
    calculated(TFieldType::ftInteger, "Alter", 0);
}

void TdmData::DataModuleCreate() {
    // 1. The save and open dialogs start in the user's documents folder
    //    (they are asked through the UI services, which know it).
    // 2.
    Prog().TablePassword = Q(SchoolPasswords().tablePassword);
    // The program object keeps the same password as text, because SelectSchoolDatabase empties the
    // session's list and AddSessionPasswords has to fill it again.
    Session.AddPassword(SchoolPasswords().tablePassword);
}

void TdmData::SessionStartup(kxdb::TKXDBSession& sender) {
    // 1. A private folder of this user and process, never the working folder.
    QString folder = Prog().TempFolder;
    // Three candidates are tried in order: the program's temporary folder, the private one, then
    // the default data folder. The next is taken when the one before is empty or no existing
    // folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = PrivateTempRoot();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = Prog().GetDefaultDataFolder();
    folder = WithTrailingBackslash(folder);
    sender.SetPrivateDir(EngineFolder(folder));
    // 2.
    const QString lockFile = folder + QStringLiteral("kxdb.lck");
    // A lock file left with the read-only flag could not be written again, so the flag is taken
    // off before the engine needs the file.
    if (QFileInfo::exists(lockFile)) ClearReadOnlyFlag(lockFile);
    // 3.
    Prog().SessionName = Q(sender.SessionName());
}

void TdmData::SessionPassword(kxdb::TKXDBSession& sender, bool& Continue) {
    // 1.
    AddSessionPasswords();
    // 2.
    const QString typed = Prog().AskDatabasePassword(QStringLiteral("Datenbankkennwort"), Prog().DatabaseName);
    // 3.
    Continue = !typed.isEmpty();
    // An empty answer, which is also what a cancelled prompt must give, ends the attempt with
    // Continue false and leaves the stored password as it was.
    if (!Continue) return;
    // 4.
    const std::string clear = E(typed);
    // The typed text and both derived forms are offered, so a table encrypted with any one of the
    // three can be opened after a single question.
    sender.AddPassword(clear);
    sender.AddPassword(FirstDerivedPassword(clear));
    sender.AddPassword(SecondDerivedPassword(clear));
    // Only the first derived form is kept; later openings add it again through AddSessionPasswords
    // without asking.
    Prog().DatabasePassword = Q(FirstDerivedPassword(clear));
}

// Does nothing while the session is inactive. Empty passwords are left out, so only those known to
// the program object are added.
void TdmData::AddSessionPasswords() {
    if (!Session.Active()) return;
    if (!Prog().TablePassword.isEmpty()) Session.AddPassword(E(Prog().TablePassword));
    if (!Prog().DatabasePassword.isEmpty()) Session.AddPassword(E(Prog().DatabasePassword));
}

void TdmData::DataBaseAfterConnect(kxplatform::TCustomConnection&) {
    // The pick lists and DeleteAbsence take the database name from the program object, so it has
    // to be refreshed with each connection.
    Prog().EngineDatabaseName = Q(DataBase.DatabaseName());
}

void TdmData::dsDatenDataChange(kxplatform::TDataSource&, TField*) {}

bool TdmData::DatabaseConnected() const { return DataBase.Connected(); }
// Differs from DatabaseConnected: the connection exists early during opening, but this flag is set
// only once the pupil table is open and filtered.
bool TdmData::DatabaseOpen() const { return QVDBStatus.DatabaseOpen; }

QString TdmData::GetDatabaseFolder() const {
    if (Prog().DatabaseName.isEmpty()) return QString();
    QString folder = Prog().GetDataFolder() + Prog().DatabaseName;
    // Trailing separators are cut so that callers can append "/name": data folder "/daten/" and
    // school "Nord/" give "/daten/Nord". The size test keeps a bare root "/" intact.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

// The context points to this module's session and calls back into the module, so it must not
// outlive it. The password is a copy of the moment; each operation therefore builds a new context.
SchoolDatabaseContext TdmData::SchoolContext() {
    SchoolDatabaseContext context;
    context.session = &Session;
    context.closeSchoolDatabase = [this] { CloseSchoolDatabase(); };
    context.databasePassword = E(Prog().DatabasePassword);
    return context;
}

void TdmData::AlterSchoolTable(const QString& folder, const std::string& tableName, const std::string& description,
                               const std::string& password, std::int32_t startValue) {
    SchoolDatabaseContext context = SchoolContext();
    // The qualified name calls the free function; without it the method would be looked up here
    // and hide that function.
    kx::AlterSchoolTable(context, folder, tableName, description, password, startValue);
}

void TdmData::OptimizeSchoolDatabase(const QString& folder) {
    SchoolDatabaseContext context = SchoolContext();
    kx::OptimizeSchoolDatabase(context, folder);
}

// ---- opening and closing --------------------------------------------------------------

bool TdmData::OpenSchoolDatabase() {
    // 1.
    bool result = false;
    QString openCause;  // a cause the opening error names, when known
    // These checks come before CloseSchoolDatabase, so when one of them fails the school that is
    // open stays open.
    if (!Prog().EnsureDataFolder()) return false;
    if (Prog().DatabaseName.isEmpty()) return false;
    const QString folder = GetDatabaseFolder();
    if (folder.isEmpty()) return false;
    // 2.
    CloseSchoolDatabase();
    // A folder in the place of the engine's lock file would cost every open
    // its waiting time and then fail without saying why.
    if (QFileInfo(folder + QStringLiteral("/kxdb.lck")).isDir()) {
        Ui().MessageBox(QStringLiteral("Die Datenbank %1 kann nicht geöffnet werden: In ihrem Ordner liegt ein Ordner "
                                       "\"kxdb.lck\", wo die Datenbank ihre Sperrdatei anlegt.\n\nBenennen Sie "
                                       "diesen Ordner um oder entfernen Sie ihn:\n%2")
                            .arg(Prog().DatabaseName, NativePath(folder + QStringLiteral("/kxdb.lck"))),
                        Prog().ProductName, UiIcon::Error);
        QVDBStatus.DatabaseOpen = false;
        // A failed opening leaves no school name behind, so GetDatabaseFolder and what depends on
        // it see that no school is chosen.
        Prog().DatabaseName.clear();
        return false;
    }
    // 5. (first, so that the version of an encrypted pupil table can be read
    //    before anything in the folder changes). Errors are ignored.
    try {
        // The passwords have to be in the session before the probe below reads the version of an
        // encrypted table.
        AddSessionPasswords();
    } catch (...) {
    }
    try {
        // A pupil table of a newer program is refused before the folder
        // changes at all.
        {
            kxdb::TKXDBTable probe;
            probe.SetSessionName(Session.SessionName());
            // The probe names the folder itself as its database, since the component DataBase is
            // not connected to this school yet.
            probe.SetDatabaseName(EngineFolder(folder));
            probe.SetTableName(kPupilTable);
            if (QFileInfo(folder).isDir() && probe.Exists() &&
                CompareSchoolSchema(probe.GetUserMajorVersion(), probe.GetUserMinorVersion()) == SchemaAge::Newer)
                throw SchoolSchemaError("The pupil table was written by a newer program");
        }
        // 3. Files copied from a medium come read-only; a folder whose own
        //    write permission was taken away stays as the administrator
        //    locked it.
        const QFileInfo folderInfo(folder);
        // Both tests must hold before the flags in the tree are cleared: the folder is writable
        // for this user and its owner's write permission is set.
        if (folderInfo.isWritable() && folderInfo.permission(QFileDevice::WriteOwner)) ClearReadOnlyInTree(folder);
        // 4.
        CreateSchoolTables(folder);
        // 6.1
        DataBase.Close();
        // The connection was closed in the step before, so the new directory applies to the next
        // Open and not to a running connection.
        DataBase.SetDirectory(EngineFolder(folder));
        DataBase.Open();
        // 6.2
        {
            // The version is read again, now through the connected database, because the steps in
            // between may have created the pupil table.
            const auto major = tbDaten.GetUserMajorVersion();
            const auto minor = tbDaten.GetUserMinorVersion();
            const SchemaAge age = CompareSchoolSchema(major, minor);
            if (age == SchemaAge::Newer) throw SchoolSchemaError("The pupil table was written by a newer program");
            // Failures of the single repair steps are shown there and do not come back as
            // exceptions, so opening goes on and the layout check below decides.
            if (age == SchemaAge::Older) RepairOlderSchema(folder);
        }
        // A table of another program under a school table's name (absences
        // copied over the documents, say) is refused before anything uses it.
        {
            SchoolDatabaseContext context = SchoolContext();
            const std::vector<SchoolTableFault> foreign = CheckSchoolTableLayouts(context, folder);
            if (!foreign.empty()) {
                // The description is stored before the throw, because the handler below does not
                // look into the exception and shows only this text as the cause.
                openCause = DescribeSchoolTableFaults(foreign);
                throw SchoolSchemaError("A table of the school has another layout");
            }
        }
        // 6.3
        tbDaten.SetSessionName(Session.SessionName());
        // The name of the connected database replaces the folder, so the pupil table and Qy work
        // through the same connection.
        tbDaten.SetDatabaseName(DataBase.DatabaseName());
        tbDaten.SetReadOnly(false);
        tbDaten.Open();
        Qy.SetSessionName(Session.SessionName());
        Qy.SetDatabaseName(DataBase.DatabaseName());
        // 6.4
        SetPupilFilter(QVDBStatus.CurrentPupilsFilter());
        // 6.5
        result = true;
        // Set only after the table is open and the filter accepted; an error before this point
        // never leaves the flag on.
        QVDBStatus.DatabaseOpen = true;
        QVDBStatus.PupilCount = tbDaten.RecordCount();
    } catch (const std::exception&) {
        result = false;
        // Must be false before CloseSchoolDatabase runs: that method stores settings only for an
        // open school, and those of a half-opened one must not be written.
        QVDBStatus.DatabaseOpen = false;
        try {
            CloseSchoolDatabase();
        } catch (...) {
        }
        Ui().Beep();
        // The name is still needed for the message and is cleared only afterwards.
        ShowOpenError(Prog().DatabaseName, openCause);
        Prog().DatabaseName.clear();
    }
    // 7.
    ProcessPendingMessages();
    // The table was asked to open for writing, so a read-only state found here came about during
    // opening. The program object carries it to the guards and to CloseSchoolDatabase.
    Prog().ReadOnly = result && tbDaten.Active() && tbDaten.ReadOnly();
    if (result) {
        // 8.
        QVOptions().OpenSettingsTable(folder, QVDBStatus.SchemaMajor, QVDBStatus.SchemaMinor);
        // Needs the settings table opened just above; the defaults for new pupils further down
        // read the school's address from what is loaded here.
        LoadSchoolSettings();
        Letters().TQVTextbausteine_LoadFromFile(folder + QStringLiteral("/textbausteine.tbs"));
        SetLetterheadFileName(folder + QStringLiteral("/Briefkopf.xqv"));
        Letters().TQVAkte_LoadCategories();
        // Seven of the lists are loaded with the school. The others stay as they are until their
        // own Load method is called.
        LoadKlassenList();
        LoadBetreuungsgruppenList();
        LoadLinienList();
        LoadHaltestellenList();
        LoadAbgangschulenList();
        LoadKrankenkassenList();
        LoadAerzteList();
        // 9.
        NewPupilDefaults.PLZ = QVSchule().PLZ;
        NewPupilDefaults.Ort = QVSchule().Ort;
        NewPupilDefaults.Ortsteil = QVSchule().Ortsteil;
        // Religion, grade and entry date start with fixed values or today, while the address above
        // follows the school.
        NewPupilDefaults.Religion = QStringLiteral("EV");
        NewPupilDefaults.ZugangStufe = 1;
        NewPupilDefaults.Zugangdatum = CurrentClock().Today();
        // 10.
        SortIndexName = QVOptions().GetString(QStringLiteral("DATEI"), QStringLiteral("DBIndex"), QString());
        // The stored index may no longer exist in this table. An empty index name then replaces
        // it, and opening does not fail because of a sort order.
        try {
            tbDaten.SetIndexName(E(SortIndexName));
        } catch (const std::exception&) {
            SortIndexName.clear();
            tbDaten.SetIndexName(std::string());
        }
    }
    // A damaged side table is named at once, not when it is first used.
    if (result) {
        // Runs after the school is open, so a damaged side table leads to a warning and the pupils
        // remain usable.
        const QStringList damaged = DamagedSideTables(Session.SessionName(), DataBase.DatabaseName());
        if (!damaged.isEmpty())
            Ui().MessageBox(QStringLiteral("Die folgenden Tabellen der Datenbank %1 sind beschädigt und lassen sich "
                                           "nicht öffnen:\n\n%2\n\nFühren Sie die eingebaute Reparaturfunktion aus "
                                           "(Datei>Datensicherung>Reparieren).")
                                .arg(Prog().DatabaseName, damaged.join(QStringLiteral(", "))),
                            Prog().ProductName, UiIcon::Warning);
    }
    // 11.
    if (Prog().ReadOnly) ShowReadOnlyNotice();
    // 12.
    return result;
}

void TdmData::RepairOlderSchema(const QString& folder) {
    Prog().ShowNumberedMessage(111);
    QString failedStep;
    QString failure;
    // Shows the progress text, runs the work and keeps only the first failure, which is the
    // likeliest cause of later ones. The following steps still run.
    auto step = [&](int number, const std::function<void()>& work) {
        const QString text = QStringLiteral("Datenbankreparatur: Schritt %1 von 3").arg(number);
        Prog().ShowWaitInfo(text);
        try {
            work();
        } catch (const std::exception& e) {
            if (failedStep.isEmpty()) {
                failedStep = text;
                failure = ErrorText(e);
            }
        }
    };
    // The second pass decides whether the tables are sound; the records of
    // each table are counted before the first and after the last step.
    SchoolRepairReport report;
    // The report is shared by both passes and by the final count, so losses are measured over the
    // whole repair and not per pass.
    auto repair = [&](bool decides) {
        SchoolDatabaseContext context = SchoolContext();
        try {
            // A missing pupil table is raised as a different exception than a repair error, so it
            // counts as a failure in the first pass too.
            if (!RepairSchoolDatabase(context, folder, &report))
                throw std::runtime_error("The pupil table is missing");
        } catch (const SchoolRepairError&) {
            // A repair error of the first pass is dropped, because the second pass works on the
            // tables the first has already treated.
            if (decides) throw;
        }
    };
    step(1, [&] { repair(false); });
    step(2, [&] { repair(true); });
    // The count comes after the optimizing, so records lost in that step are noticed as well.
    step(3, [&] {
        OptimizeSchoolDatabase(folder);
        SchoolDatabaseContext context = SchoolContext();
        CountRepairedTables(context, folder, report);
    });
    Prog().HideWaitInfo();
    if (SignalSound) SignalSound();
    const QString losses = report.DescribeLosses();
    // Three endings are possible: all well, all steps done but records lost, or a failed step,
    // whose message also names the losses found.
    if (failedStep.isEmpty() && losses.isEmpty()) {
        Prog().ShowNumberedMessage(112);
    } else if (failedStep.isEmpty()) {
        Ui().MessageBox(QStringLiteral("Die Datenbank wurde auf den aktuellen Stand gebracht, aber nicht alle "
                                       "Datensätze konnten erhalten werden:\n\n") +
                            losses,
                        Prog().ProductName, UiIcon::Warning);
    } else {
        Ui().MessageBox(failedStep + QStringLiteral(" ist fehlgeschlagen:\n") + failure +
                            (losses.isEmpty() ? QString() : QStringLiteral("\n\n") + losses),
                        Prog().ProductName, UiIcon::Error);
    }
}

void TdmData::ShowOpenError(const QString& databaseName, const QString& cause) {
    TaskDialogSpec spec;
    spec.title = Prog().ProductName;
    spec.instruction = QStringLiteral("Datenbank konnte nicht geöffnet werden (Fehler 200)");
    spec.icon = UiIcon::Error;
    spec.commonButtons = ubOk;
    spec.content =
        QStringLiteral("Die ausgewählte Datenbank <b>") + databaseName +
        QStringLiteral("</b> wurde nicht gefunden, ist beschädigt, durch ein Kennwort geschützt oder konnte aus "
                       "anderen Gründen nicht geöffnet werden.<BR><BR>") +
        QStringLiteral("•<b> Führen Sie die eingebaute Reparaturfunktion aus<BR>   "
                       "(Datei>Datensicherung>Reparieren)</b><br><br>") +
        QStringLiteral("• Wählen Sie eine andere Datenbank<BR>   (<i>Datei>Schule öffnen</i>)<br><br>") +
        QStringLiteral("• Geben Sie ein gültiges Datenbankkennwort ein<br><br>") +
        QStringLiteral("• Kontrollieren Sie die Netzwerkverbindungen<br><br>") +
        QStringLiteral("• Ändern Sie den Datenordner<br>   (<i>Datei>Datensicherung>Speichern</i>)<br><br>") +
        QStringLiteral("aktueller Datenordner:<br><br>") + Prog().GetDataFolder();
    // The content is shown as markup, so the cause is escaped first and its line breaks turned
    // into tags afterwards; in the other order the tags themselves would be escaped.
    if (!cause.isEmpty())
        spec.content += QStringLiteral("<br><br>Ursache:<br>") +
                        cause.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    Ui().TaskDialog(spec);
}

void TdmData::ShowReadOnlyNotice() {
    TaskDialogSpec spec;
    spec.title = Prog().ProductName;
    spec.instruction = QStringLiteral("Datenbank schreibgeschützt!");
    spec.icon = UiIcon::Shield;
    spec.commonButtons = ubOk;
    spec.content = QStringLiteral(
        "<b>Die ausgewählte Datenbank ist schreibgeschützt.<br>Sie können die vorhandenen Daten anzeigen aber keine "
        "neuen Daten eingeben und speichern.</b><br><br>Ein Schreibschutz kann entstehen, weil der Administrator die "
        "Eingabe absichtlich gesperrt hat oder weil Sie unter einem Benutzerkonto mit eingeschränkten Rechten "
        "arbeiten und keine Zugriffsrechte für dem aktuellen Datenordner besitzen. In diesem Fall können Sie unter "
        "<i>Datei>Datensicherung>Speichern</i> einen anderen <i>Datenordner</i> auswählen.");
    Ui().TaskDialog(spec);
}

bool TdmData::CloseSchoolDatabase() {
    // 1.
    if (QVDBStatus.DatabaseOpen) {
        // A read-only school takes no writes: its settings stay as they were
        // read, and closing it raises no error.
        if (!Prog().ReadOnly) {
            // Stored in a variable first, so that SaveSchoolSettings below runs even when the
            // index name could not be stored.
            const bool indexStored =
                QVOptions().SetString(QStringLiteral("DATEI"), QStringLiteral("DBIndex"), Q(tbDaten.IndexName()));
            // A store that never opened has told the user when it failed.
            if ((!SaveSchoolSettings() || !indexStored) && QVOptions().IsOpen())
                Ui().MessageBox(QString::fromUtf8(kSettingsNotSaved), Prog().ProductName, UiIcon::Warning);
        }
        // The settings store is closed for a read-only school too; only the writing is left out.
        QVOptions().Close();
    }
    // 2.
    ProcessPendingMessages();
    // Buffered records are written while the table and its connection still exist.
    FlushAllTables();
    // Falls before the components close, so a second call, or a handler asking during the closing,
    // no longer sees an open school.
    QVDBStatus.DatabaseOpen = false;
    // 3.
    try {
        DataBase.Close();
        tbDaten.Close();
        Qy.Close();
        // True means that the three components closed without an error. Settings that could not be
        // saved have been shown above and do not change the result.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Shows a write error instead of passing it on, so closing and backup continue after it.
void TdmData::FlushAllTables() {
    try {
        if (tbDaten.Active()) tbDaten.FlushBuffers();
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Datenfehler beim Schreiben auf Festplatte"), Prog().ProductName,
                        UiIcon::Error);
    }
}

// ---- creating, selecting, administering -------------------------------------------------

QString ExistingDataFolderEntry(const QString& dataFolder, const QString& name) {
    if (name.isEmpty() || dataFolder.isEmpty()) return {};
    // Hidden and system folders are listed as well, since they occupy a name just like visible
    // ones.
    const QStringList entries =
        QDir(dataFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Returns the spelling found on disk: asked for "nord", it answers "Nord" if the folder is
    // called that. An empty result means that the name is free.
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
    return {};
}

bool TdmData::CreateSchoolDatabase(const QString& name) {
    // 1.
    CloseSchoolDatabase();
    // 2. The typed start value is the number of the first pupil.
    QString newName;
    int startValue = 0;
    // A cancelled dialog is treated like an empty name; a name made of blanks ends the same way
    // after trimming.
    if (!DbDialogs().NewSchool(name, &newName, &startValue)) newName.clear();
    newName = newName.trimmed();
    // 3.
    if (newName.isEmpty()) {
        // The former school was closed at the start, so giving up has to open it again.
        OpenSchoolDatabase();
        return false;
    }
    // A name that is taken, whatever its case (the same folder on Windows),
    // or that is no school's name (school_names.h) is refused before
    // anything is written: creating the tables again would re-stamp the
    // school that is there.
    const QString refusal = SchoolNameRefusal(Prog().GetDataFolder(), newName, SchoolNameUse::NewSchool);
    // An empty refusal means that the name may be used. Otherwise the reason is shown and the
    // former school returns.
    if (!refusal.isEmpty()) {
        TaskDialogSpec spec;
        spec.title = Prog().ProductName;
        spec.instruction = QStringLiteral("Datenbank konnte nicht angelegt werden");
        spec.icon = UiIcon::Warning;
        spec.commonButtons = ubOk;
        spec.content = refusal +
                       QStringLiteral(
                           "\r\n\r\nDie vorhandenen Schulen bleiben unverändert. Bitte wählen Sie für "
                           "die neue Schule einen anderen Namen.\r\n\r\n") +
                       Prog().GetDataFolder();
        Ui().TaskDialog(spec);
        OpenSchoolDatabase();
        return false;
    }
    // 4.
    try {
        // The name is one folder directly below the data folder.
        if (newName == QStringLiteral(".") || newName == QStringLiteral("..") || newName.contains(QLatin1Char('/')) ||
            newName.contains(QLatin1Char('\\')))
            throw std::invalid_argument("A school name names one folder of the data folder");
        // The form with the trailing separator names the folder for the steps below; the checks
        // before it make sure that it lies directly in the data folder.
        const QString folder = WithTrailingBackslash(Prog().GetDataFolder() + newName);
        if (!EnsureDirectory(folder)) throw std::runtime_error("The folder cannot be made");
        CreateSchoolTables(folder);
        const std::string password = SchoolPasswords().tablePassword;
        // Only the pupil table receives the typed start value, so its first record gets the number
        // the user asked for. The two tables after it are altered with 0.
        AlterSchoolTable(folder, "schueler.dat", std::string(), password, startValue);
        AlterSchoolTable(folder, "zeugnisdaten.dat", std::string(), password, 0);
        AlterSchoolTable(folder, "dokumente.dat", std::string(), password, 0);
        // No school is open at this point: opening the new one is left to the caller.
        return true;
    } catch (const std::exception&) {
        // 5.
        TaskDialogSpec spec;
        spec.title = Prog().ProductName;
        spec.instruction = QStringLiteral("Datenbank konnte nicht angelegt werden (Fehler 100)");
        spec.icon = UiIcon::Error;
        spec.commonButtons = ubOk;
        spec.content = QStringLiteral("Die Datenbank konnte nicht angelegt werden\r\nSie haben keine Berechtigung "
                                      "zum Speichern von Daten im aktuellen Datenordner.\r\n\r\n") +
                       Prog().GetDataFolder() + QStringLiteral("\r\n\r\n") +
                       QStringLiteral("Wenden Sie sich an den Administrator") + QStringLiteral("\r\n") +
                       QStringLiteral("oder") + QStringLiteral("\r\n") +
                       QStringLiteral("Wählen Sie unter \"Datei>Datensicherung>Speichern\" einen anderen Datenordner") +
                       QStringLiteral("\r\n") + QStringLiteral("(z.B. den vom Programm vorgegebenen Standardordner)");
        Ui().TaskDialog(spec);
        return false;
    }
}

void TdmData::SelectSchoolDatabase() {
    QString chosen;
    if (!DbDialogs().SelectSchool(Prog().GetDataFolder(), &chosen) || chosen.isEmpty()) return;
    // Read before closing and renaming, because the release below needs the name of the school
    // that is left.
    const QString previous = Prog().DatabaseName;
    CloseSchoolDatabase();
    // The sessions let go of the school that is left, its lock file among
    // it: another workstation would take it for in use.
    if (!previous.isEmpty() && previous != chosen) ReleaseSchoolFolder(Prog().GetDataFolder() + previous);
    // The session still holds what was typed for the former school. After emptying it,
    // OpenSchoolDatabase adds the passwords known to the program object.
    Session.RemoveAllPasswords();
    Prog().DatabaseName = chosen;
    OpenSchoolDatabase();
}

void TdmData::RunDatabaseAdmin() {
    CloseSchoolDatabase();
    // A local object whose destructor reopens the school however the dialog ends, even by an
    // exception. Its own errors are dropped, since a second exception during unwinding would end
    // the program.
    struct Reopen {
        TdmData& module;
        ~Reopen() {
            try {
                module.OpenSchoolDatabase();
            } catch (...) {
            }
        }
    } reopen{*this};
    // The dialog is set from outside; without one the call is recorded and the user gets the
    // notice.
    if (DatabaseAdminDialog) {
        DatabaseAdminDialog(*this);
    } else {
        RecordSeamCall(QStringLiteral("TfrmDBAdmin.Execute"));
        ShowNotYetAvailable(QStringLiteral("Die Datenbankverwaltung"));
    }
}

bool TdmData::SchoolFolderLost() {
    // Once the loss is noticed, further calls answer true without another message until
    // CloseLostSchool has run.
    if (schoolLost_) return true;
    if (!QVDBStatus.DatabaseOpen) return false;
    const QString folder = GetDatabaseFolder();
    // A folder that can still be reached means no loss; the error that led here then has another
    // cause.
    if (folder.isEmpty() || QFileInfo(folder).isDir()) return false;
    // Set before the message box, whose event loop may lead back into this method.
    schoolLost_ = true;
    Ui().MessageBox(QStringLiteral("Der Ordner der Schule \"%1\" ist nicht mehr erreichbar:\n\n%2\n\nDie Schule wird "
                                   "geschlossen. Was seit dem letzten Speichern eingegeben wurde, konnte nicht "
                                   "gespeichert werden.\n\nPrüfen Sie die Verbindung zum Datenordner (Netzlaufwerk, "
                                   "USB-Stick) und öffnen Sie die Schule dann über Datei > Schule öffnen wieder.")
                        .arg(Prog().DatabaseName, NativePath(folder)),
                    Prog().ProductName, UiIcon::Error);
    // The table that reported the loss may be inside one of its own
    // operations: it is closed once that has ended.
    if (!lostSchoolContext_) lostSchoolContext_ = std::make_unique<QObject>();
    // The zero timer fires from the event loop, after the running table operation has returned.
    // Its context object belongs to the module, so the call is dropped if the module is destroyed
    // first.
    QTimer::singleShot(0, lostSchoolContext_.get(), [this] { CloseLostSchool(); });
    return true;
}

void TdmData::CloseLostSchool() {
    // Guards against a second queued call after the first has already cleaned up.
    if (!schoolLost_) return;
    // Switched off at once, so that no later CloseSchoolDatabase tries to save settings into the
    // lost folder.
    QVDBStatus.DatabaseOpen = false;
    try {
        // A record in edit or insert state is discarded here, as posting it would write to the
        // missing folder.
        if (tbDaten.Active() && (tbDaten.State() == kxplatform::TDataSetState::dsEdit ||
                                 tbDaten.State() == kxplatform::TDataSetState::dsInsert))
            tbDaten.Cancel();
    } catch (const std::exception&) {
    }
    try {
        QVOptions().Close();
    } catch (const std::exception&) {
    }
    // Nothing is written to the folder that is gone: the handler that
    // posts before closing is left out.
    const auto beforeClose = std::move(tbDaten.BeforeClose);
    tbDaten.BeforeClose = nullptr;
    // Each component is closed under its own handler, so a failing query does not keep the table
    // and the connection open.
    for (const std::function<void()>& step : std::initializer_list<std::function<void()>>{
             [this] { Qy.Close(); }, [this] { tbDaten.Close(); }, [this] { DataBase.Close(); }}) {
        try {
            step();
        } catch (const std::exception&) {
        }
    }
    // The handler is put back for the next school, which posts before closing as usual.
    tbDaten.BeforeClose = beforeClose;
    Prog().DatabaseName.clear();
    Prog().ReadOnly = false;
    schoolLost_ = false;
    // Called last, when name, flags and tables are already reset, so the callback may open another
    // school.
    if (AfterSchoolLost) AfterSchoolLost();
}

// ---- engine backup -----------------------------------------------------------------------

namespace {

const std::vector<std::string>& EngineBackupTables() {
    static const std::vector<std::string> tables = {"Einstellungen", "Schueler", "Zeugnisdaten", "Dokumente",
                                                    "Fehlzeiten"};
    return tables;
}

// Takes the time from the replaceable clock, so file name and description can be fixed from
// outside.
QString Stamp(const QString& format) { return FromDateTimeValue(CurrentClock().Now()).toString(format); }

}  // namespace

void SaveOpenSchoolBeforeBackup() {
    TdmData* dm = dmDataOrNull();
    if (dm == nullptr || !dm->DatabaseOpen()) return;
    try {
        // Posts a record that is still being edited, so the backup contains it; a refusal does not
        // stop the remaining steps.
        if (dm->tbDaten.Active()) dm->tbDaten.CheckBrowseMode();
    } catch (const std::exception&) {
        // the table's own error handlers have told the user
    }
    try {
        SaveSchoolSettings();
    } catch (const std::exception&) {
    }
    dm->FlushAllTables();
}

void TdmData::BackupSchoolDatabase() {
    // 1.
    if (Prog().DatabaseName.isEmpty()) return;
    // 2.
    QString folder = WithTrailingBackslash(Prog().BackupFolder());
    // The fallback is a subfolder of the data folder; it is made on the next line if it does not
    // exist.
    if (folder.isEmpty()) folder = WithTrailingBackslash(Prog().GetDataFolder() + QStringLiteral("_Backup"));
    EnsureDirectory(folder);
    // 3.
    if (!QFileInfo(folder).isDir()) {
        Ui().MessageBox(QStringLiteral("Datenbanksicherung konnte nicht angelegt werden"), Prog().ProductName,
                        UiIcon::Error);
        return;
    }
    // Comes before the file is written, so the backup holds what is on the screen and not only
    // what was stored last.
    SaveOpenSchoolBeforeBackup();
    // For a school "Nord" on 5 March 2024 at 14:07 this gives "KDX1Nord_20240305-1407.bkp". The
    // stamp ends with the minute, so two backups within one minute share a name.
    const QString file = folder + QStringLiteral("KDX1") + Prog().DatabaseName + QLatin1Char('_') +
                         Stamp(QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral(".bkp");
    const QString description = Prog().DatabaseName + QStringLiteral(" # Datenbanksicherung ") +
                                Stamp(QStringLiteral("dd.MM.yyyy HH:mm"));
    Prog().ShowWaitInfo(QStringLiteral("Automatische Datenbanksicherung"));
    bool ok = false;
    try {
        // A database that is not connected counts as a failed backup and leads to the same message
        // as an engine error.
        ok = DataBase.Connected() &&
             DataBase.Backup(file.toStdString(), description.toStdString(), 9, EngineBackupTables());
    } catch (const std::exception&) {
        ok = false;
    }
    // Stands outside the try block, so the wait notice also disappears after an error.
    Prog().HideWaitInfo();
    if (!ok)
        Ui().MessageBox(QStringLiteral("Fehler beim Anlegen der Datenbanksicherung"), Prog().ProductName,
                        UiIcon::Error);
}

// An empty text takes the database password away by encrypting with the program's table password
// again; a typed one is used in its first derived form.
bool TdmData::ChangeDatabasePassword(const QString& password) {
    // 1.
    const std::string newPassword =
        password.isEmpty() ? E(Prog().TablePassword) : FirstDerivedPassword(E(password));
    try {
        // 2.
        Session.SetActive(true);
        // The present passwords must be in the session, because the table has to be read with the
        // old one before it is written with the new one.
        AddSessionPasswords();
        // The school is closed before its table is altered and stays closed afterwards; this
        // method does not open it again.
        CloseSchoolDatabase();
        // 3.
        AlterSchoolTable(GetDatabaseFolder(), kPupilTable, "Kladdix", newPassword, 0);
        Ui().MessageBox(QStringLiteral("Das Datenbankkennwort wurde geändert."), Prog().ProductName,
                        UiIcon::Information);
        return true;
    } catch (const std::exception&) {
        // 4.
        Ui().MessageBox(QStringLiteral("Fehler beim Ändern des Datenbankkenwworts"), Prog().ProductName,
                        UiIcon::Error);
        return false;
    }
}

bool TdmData::EmptySchuelerTable() {
    try {
        // Closing and reopening starts from a known state: pending changes are settled, and Qy
        // points to this school's database.
        CloseSchoolDatabase();
        bool done = false;
        if (OpenSchoolDatabase()) {
            // Every pupil, present or not, with his pupil-file entries and
            // absences.
            std::vector<int> ids;
            {
                Qy.Close();
                Qy.SetSQL(std::string("SELECT ID FROM schueler"));
                Qy.Open();
                // All IDs are collected before the first deletion, so Qy is free again when the
                // pupil-file entries are removed.
                for (Qy.First(); !Qy.Eof(); Qy.Next()) ids.push_back(Qy.FieldByName("ID").AsInteger());
                Qy.Close();
            }
            for (int id : ids) Letters().TQVAkte_DeletePupilEntries(id);
            // The dependent tables are emptied before the pupils, so a failure on the way does not
            // leave absences or documents without their pupil.
            for (const char* sql : {"DELETE FROM fehlzeiten", "DELETE FROM dokumente", "DELETE FROM schueler"}) {
                Qy.Close();
                Qy.SetSQL(std::string(sql));
                Qy.ExecSQL();
                Qy.Close();
            }
            done = true;
        }
        // The closing stands first, so it happens whether or not the deletion took place; the
        // result is true only when both succeeded.
        return CloseSchoolDatabase() && done;
    } catch (const std::exception&) {
        return false;
    }
}

bool TdmData::UnpackSampleSchool() {
    try {
        const QByteArray archive = SampleSchoolSource ? SampleSchoolSource() : QByteArray();
        if (archive.isEmpty()) return false;
        // The archive is written to a temporary folder of its own, below the program's one if that
        // exists.
        PrivateTempDir temp(QFileInfo(Prog().TempFolder).isDir() ? Prog().TempFolder : QString());
        if (!temp.IsValid()) return false;
        const QString zipFile = temp.FilePath(QStringLiteral("KDX_Musterdaten.zip"));
        {
            QFile out(zipFile);
            // A short write, as on a full disk, is treated like a failed opening, so no truncated
            // archive is unpacked.
            if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size()) return false;
        }
        ZipReader reader(zipFile);
        reader.ExtractAll(Prog().GetDataFolder(), true);
    } catch (...) {
        // errors are ignored
    }
    return false;
}

void TdmData::SetPupilFilter(const QString& filter) {
    // Kept so that a refused filter can be replaced by the one in force before.
    const QString previous = FilterText;
    FilterText = filter;
    // A new filter is not by class until its caller says so.
    if (!tbDaten.Active()) {
        // With the table closed there is nothing to apply; FilterText still holds the new text.
        FilterKlasse.clear();
        return;
    }
    const auto apply = [this](const QString& text) {
        // Filtering is switched off while the text changes, so the table never works with a
        // half-set filter. An empty text leaves it off and shows all records.
        tbDaten.SetFiltered(false);
        tbDaten.SetFilter(E(text));
        tbDaten.SetFiltered(!text.isEmpty());
        tbDaten.First();
        tbDaten.Refresh();
    };
    // Bound controls stay still during the change. Each way out of this method must enable them
    // again, or the grid would remain frozen.
    tbDaten.DisableControls();
    try {
        apply(filter);
    } catch (...) {
        // A text the filter language refuses: the filter in force before
        // stays, and FilterText tells which one that is (the status bar
        // would show "Filter EIN" over an unfiltered table otherwise).
        try {
            // The text is set back before it is applied, so FilterText and the table agree when
            // this second attempt succeeds.
            FilterText = previous;
            apply(previous);
        } catch (...) {
            // If the former filter fails as well, the table is left unfiltered and both texts say
            // so.
            FilterText.clear();
            FilterKlasse.clear();
            try {
                tbDaten.SetFiltered(false);
                tbDaten.SetFilter(std::string());
            } catch (...) {
            }
        }
        tbDaten.EnableControls();
        // The caller still learns of the refusal, although the former filter is already back in
        // force.
        throw;
    }
    FilterKlasse.clear();
    tbDaten.EnableControls();
}

int TdmData::SearchSchueler() {
    const int id = DbDialogs().SearchPupil();
    if (id < 0) return -1;
    // The search runs in the filtered table, so a pupil outside the current filter is not found
    // although the ID exists; the message says just that.
    if (!tbDaten.Active() || !tbDaten.Locate("ID", {kxplatform::TVariant(id)}, {})) {
        Ui().MessageBox(QStringLiteral("Der ausgewählte Schüler gehört nicht zu der im Hauptfenster ausgewählten Klasse."),
                        Prog().ProductName, UiIcon::Information);
        return -1;
    }
    return id;
}

// ---- pick lists ---------------------------------------------------------------------------

enum class PickValues { Text, Class, Grade, Date };

// Describes one pick list for LoadPickList. The Load methods fill it by position, so a field added
// or moved here changes the meaning of every such call.
struct TdmData::PickListSpec {
    QStringList* list;
    const char* column;
    const char* memoryTable;  // nullptr: the result stays where the engine puts it
    const char* source;       // "schueler" or "\"schueler.dat\""
    bool descending;
    PickValues values;
    const char* message;
    bool setDatabase;  // Qy's database set to the program's engine database first
};

namespace {
constexpr const char* kPupilsUnreadable = "Fehler 301: Schülerdaten können nicht gelesen werden";
constexpr const char* kClassesUnreadable = "Fehler 301: Klassendaten können nicht gelesen werden";
constexpr const char* kPupilsPlain = "schueler";
constexpr const char* kPupilsFile = "\"schueler.dat\"";
// Several lists use this one memory table in turn. That works because LoadPickList drops it after
// reading.
constexpr const char* kTmp = "\\Memory\\TMP";
}  // namespace

// Builds one query from the specification, for example SELECT Stufe FROM "schueler.dat" GROUP BY
// Stufe ORDER BY Stufe, and converts its rows to text. The list is emptied first, so after a
// failed query it is empty and not outdated.
void TdmData::LoadPickList(const PickListSpec& spec) {
    // 1.
    spec.list->clear();
    WaitCursor cursor;
    // 2.
    Qy.Close();
    if (spec.setDatabase) Qy.SetDatabaseName(E(Prog().EngineDatabaseName));
    const std::string column = spec.column;
    std::vector<std::string> sql = {"SELECT " + column};
    if (spec.memoryTable != nullptr) sql.push_back(std::string("INTO \"") + spec.memoryTable + "\"");
    sql.push_back(std::string("FROM ") + spec.source);
    // Classes come only from pupils present today. The clock's date counts here, not
    // ReferenceDate, so the list does not follow a changed reference day.
    if (spec.values == PickValues::Class) {
        const QString d = QString::fromLatin1(SQLDate(CurrentClock().Today()));
        sql.push_back("WHERE " + E(EnteredByCondition(d)));
        sql.push_back("AND " + E(NotLeftByCondition(d)));
    }
    // Grouping gives each value once, so the list needs no check for duplicates.
    sql.push_back("GROUP BY " + column);
    sql.push_back("ORDER BY " + column + (spec.descending ? " DESC" : ""));
    Qy.SetSQL(sql);
    try {
        // An error is not reported here: the inactive query is what leads to the message in the
        // next step.
        Qy.Open();
    } catch (const std::exception&) {
        try {
            Qy.Close();
        } catch (...) {
        }
    }
    // 3.
    if (!Qy.Active()) {
        // The hourglass goes before the message, which waits for the user.
        cursor.Restore();
        Ui().MessageBox(QString::fromUtf8(spec.message), Prog().ProductName, UiIcon::None);
        return;
    }
    // 4.
    for (Qy.First(); !Qy.Eof(); Qy.Next()) {
        TField& field = Qy.Fields()[0];
        switch (spec.values) {
            case PickValues::Text:
            case PickValues::Class: {
                const QString value = Q(field.AsString());
                // Pupils without an entry form a group of their own with an empty value, which is
                // no choice for the user.
                if (value.isEmpty()) break;
                // This value is kept out of the class list only; the plain text lists would show
                // it.
                if (spec.values == PickValues::Class && value == QStringLiteral("<AB>")) break;
                spec.list->append(value);
                break;
            }
            case PickValues::Grade:
                // Missing grades and those of 0 or below are left out: of the values 0, 1 and 4
                // the list gets "1" and "4".
                if (!field.IsNull() && field.AsInteger() > 0) spec.list->append(QString::number(field.AsInteger()));
                break;
            case PickValues::Date:
                // Date values up to 10 are treated like missing ones, so a 0 stored instead of an
                // empty field does not appear as a date.
                if (!field.IsNull() && field.AsDateTime() > 10)
                    spec.list->append(FormatDateOrEmpty(QString(), field.AsDateTime()));
                break;
        }
    }
    // 5.
    Qy.Close();
    // The memory table has to go before the next list is selected into the same name.
    if (spec.memoryTable != nullptr) {
        Qy.SetSQL(std::string("DROP TABLE IF EXISTS \"") + spec.memoryTable + "\"");
        Qy.ExecSQL();
        Qy.Close();
    }
}

void TdmData::LoadKlassenList() {
    LoadPickList({&KlassenList, "Klasse", "\\Memory\\Klassen", kPupilsPlain, false, PickValues::Class,
                  kClassesUnreadable, false});
}
// Grades are read without a memory table and sorted by the engine before they become text, so 10
// comes after 9 if the column is numeric.
void TdmData::LoadStufenList() {
    LoadPickList({&StufenList, "Stufe", nullptr, kPupilsFile, false, PickValues::Grade, kClassesUnreadable, true});
}
void TdmData::LoadSchulformList() {
    LoadPickList({&SchulformList, "Schulform", kTmp, kPupilsFile, false, PickValues::Text, kPupilsUnreadable, true});
}
void TdmData::LoadHaltestellenList() {
    LoadPickList({&HaltestellenList, "Haltestelle", kTmp, kPupilsPlain, false, PickValues::Text, kPupilsUnreadable,
                  false});
}
void TdmData::LoadLinienList() {
    LoadPickList({&LinienList, "Linie", kTmp, kPupilsPlain, false, PickValues::Text, kPupilsUnreadable, false});
}
void TdmData::LoadBetreuungsgruppenList() {
    LoadPickList({&BetreuungsgruppenList, "Betreuungsgruppe", kTmp, kPupilsPlain, false, PickValues::Text,
                  kPupilsUnreadable, false});
}
void TdmData::LoadKlassenlehrerList() {
    LoadPickList({&KlassenlehrerList, "Klassenlehrer", kTmp, kPupilsPlain, false, PickValues::Text,
                  kPupilsUnreadable, false});
}
void TdmData::LoadZugangschulenList() {
    LoadPickList({&ZugangschulenList, "Zugangschule", kTmp, kPupilsFile, false, PickValues::Text, kPupilsUnreadable,
                  true});
}
void TdmData::LoadAbgangschulenList() {
    LoadPickList({&AbgangschulenList, "Abgangschule", kTmp, kPupilsPlain, false, PickValues::Text, kPupilsUnreadable,
                  false});
}
void TdmData::LoadReligionenList() {
    LoadPickList({&ReligionenList, "Religion", kTmp, kPupilsPlain, false, PickValues::Text, kPupilsUnreadable, false});
}
void TdmData::LoadStaatenList() {
    LoadPickList({&StaatenList, "Staat", kTmp, kPupilsPlain, false, PickValues::Text, kPupilsUnreadable, false});
}
void TdmData::LoadKrankenkassenList() {
    LoadPickList({&KrankenkassenList, "Krankenkasse", kTmp, kPupilsPlain, false, PickValues::Text, kPupilsUnreadable,
                  false});
}
void TdmData::LoadAerzteList() {
    LoadPickList({&AerzteList, "Arzt", kTmp, kPupilsPlain, false, PickValues::Text, kPupilsUnreadable, false});
}
// Dates are sorted descending, so the latest entry date stands at the top of the list.
void TdmData::LoadZugangdatumList() {
    LoadPickList({&ZugangdatumList, "Zugangdatum", kTmp, kPupilsPlain, true, PickValues::Date, kPupilsUnreadable,
                  false});
}
void TdmData::LoadAbgangdatumList() {
    LoadPickList({&AbgangdatumList, "Abgangdatum", kTmp, kPupilsPlain, true, PickValues::Date, kPupilsUnreadable,
                  false});
}

// ---- absences -------------------------------------------------------------------------------

bool TdmData::DeleteAbsence(int absenceId) {
    // A query of its own leaves Qy and its current result alone. An engine error goes to the
    // caller, unlike in DeletePupilAbsences.
    auto query = std::make_unique<kxdb::TKXDBQuery>();
    query->SetSessionName(E(Prog().SessionName));
    query->SetDatabaseName(E(Prog().EngineDatabaseName));
    query->SetSQL("DELETE FROM fehlzeiten WHERE ID=" + std::to_string(absenceId));
    query->ExecSQL();
    return true;
}

int TdmData::DeletePupilAbsences(int pupilId) {
    try {
        Qy.Close();
        Qy.SetSQL(std::vector<std::string>{"DELETE FROM fehlzeiten", "WHERE (SchuelerID=" + std::to_string(pupilId) + ")"});
        Qy.ExecSQL();
        // Qy is closed after use, as the next user of the shared query expects it.
        Qy.Close();
    } catch (const std::exception& e) {
        // The query may be half open after the error; it is closed before the message so that Qy
        // stays usable.
        try {
            Qy.Close();
        } catch (...) {
        }
        Ui().MessageBox(QStringLiteral("Die Fehlzeiten des Schülers Nr. %1 konnten nicht gelöscht werden; sie "
                                       "stehen noch in der Tabelle der Fehlzeiten.\n\n%2\n\nFühren Sie die "
                                       "Reparaturfunktion aus (Datei>Datensicherung>Reparieren).")
                            .arg(pupilId)
                            .arg(MessageBytesToQString(e.what())),
                        Prog().ProductName, UiIcon::Error);
    }
    if (SignalSound) SignalSound();
    return 1;
}

// Returns the engine's message when the pupil's absences cannot be read, and an empty text when
// they can.
QString TdmData::AbsencesOfPupilUnreadable(int pupilId) {
    try {
        Qy.Close();
        Qy.SetSQL(std::vector<std::string>{"SELECT * FROM fehlzeiten",
                                           "WHERE (SchuelerID=" + std::to_string(pupilId) + ")"});
        Qy.Open();
        // The empty loop is the test itself: each record is fetched, since damage may show only at
        // a later one.
        for (Qy.First(); !Qy.Eof(); Qy.Next()) {
        }
        Qy.Close();
        return {};
    } catch (const std::exception& e) {
        try {
            Qy.Close();
        } catch (...) {
        }
        return MessageBytesToQString(e.what());
    }
}

QString TdmData::AbsenceReasonText(const QString& code) {
    // Only the comparison ignores case: "k" gives "krank", while an unknown code such as "x" comes
    // back exactly as it was passed in.
    const QString upper = code.toUpper();
    if (upper == QStringLiteral("K")) return QStringLiteral("krank");
    if (upper == QStringLiteral("U")) return QStringLiteral("beurlaubt");
    if (upper == QStringLiteral("S")) return QStringLiteral("sonstiges");
    return code;
}

}  // namespace kx

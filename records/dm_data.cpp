/*
 * Sets up the data module: the database session, the connection, the pupil table tbDaten and the
 * query Qy, next to the global lists and defaults that forms share. The constructor names and
 * links the components, then activates the session, whose start handler chooses the private
 * folder, and adds the table password after that. When the session needs a password, its event
 * comes back here to ask the user. The finished object is published through dmData() and
 * dmDataOrNull(), and the destructor withdraws it before it closes anything.
 */
#include "records/dm_data.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <stdexcept>

#include "core/dates.h"
#include "core/file_helpers.h"
#include "core/program_settings.h"
#include "core/qvoptions.h"
#include "core/qvprog.h"
#include "core/qvschule.h"
#include "core/seams/letter_services.h"
#include "core/seams/seam_calls.h"
#include "platform/archive/zip_archive.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/database_dialogs.h"

namespace kx {

using kxplatform::TDataSet;
using kxplatform::TField;
using kxplatform::TFieldKind;
using kxplatform::TFieldType;

// ---- globals ------------------------------------------------------------------------

TQVDBStatus QVDBStatus;
// The day for which CurrentPupilsFilter decides who counts as present. It is 0 until the data
// module's constructor sets it to today.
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
QString SortIndexName;
QString CurrentKlasse;
TNewPupilDefaults NewPupilDefaults;

namespace {

// Not an owner: the first module constructed enters itself here, and its destructor clears the
// pointer again.
TdmData* gDataModule = nullptr;

// tbDaten and Qy find their session by this name, so the session and both datasets have to be
// given the same constant.
constexpr const char* kSessionName = "Session_1";
constexpr const char* kDatabaseName = "Data";
constexpr const char* kPupilTable = "schueler.dat";

// Names and passwords go to the engine as Windows-1252 bytes. E converts to them and Q converts
// back.
std::string E(const QString& text) { return QStringToCp1252(text); }
QString Q(const std::string& bytes) { return Cp1252ToQString(bytes); }

// The hourglass while it lives (only where a GUI application runs).
class WaitCursor {
public:
    // Override cursors need a QGuiApplication. In a run without one, active_ is false and the
    // object does nothing.
    WaitCursor() : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (active_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor() { Restore(); }
    // Can be called before the object dies. Clearing active_ keeps the destructor from popping a
    // second cursor off Qt's stack, which might belong to someone else.
    void Restore() {
        if (active_) QGuiApplication::restoreOverrideCursor();
        active_ = false;
    }
    // A copy would restore the same cursor twice.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool active_;
};

[[maybe_unused]] void ProcessPendingMessages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

[[maybe_unused]] QString ErrorText(const std::exception& e) { return Q(e.what()); }

}  // namespace

// ---- passwords ----------------------------------------------------------------------

std::string FirstDerivedPassword(const std::string& typed) { return typed + SchoolPasswords().firstSuffix; }
std::string SecondDerivedPassword(const std::string& typed) { return typed + SchoolPasswords().secondSuffix; }

// ---- status -----------------------------------------------------------------------------

QString TQVDBStatus::CurrentPupilsFilter() const {
    // Someone whose Zugangdatum is the reference day already counts, someone whose Abgangdatum is
    // that day no longer does. Without an Abgangdatum the pupil is still present.
    const QString d = QString::fromLatin1(SQLDate(ReferenceDate));
    return QStringLiteral("(Zugangdatum<=") + d + QStringLiteral(") AND ((Abgangdatum>") + d +
           QStringLiteral(") OR (Abgangdatum IS NULL))");
}

TdmData& dmData() {
    // Callers that may run before the module exists, or after it is gone, use dmDataOrNull and
    // test for null.
    if (gDataModule == nullptr) throw std::logic_error("The data module does not exist");
    return *gDataModule;
}

TdmData* dmDataOrNull() { return gDataModule; }

// ---- creation ---------------------------------------------------------------------------

TdmData::TdmData(TQVProg* prog) : DataBase(&Session), prog_(prog != nullptr ? prog : QVProg) {
    // A null argument falls back to the global QVProg. If that is null too, construction stops
    // here, since the handlers bound below work through Prog().
    if (prog_ == nullptr) throw std::logic_error("The data module needs the program object");
    Session.SetSessionName(kSessionName);
    // Both handlers have to be bound before SetActive below; bound later, the start handler would
    // miss the activation and the private folder would not be set.
    Session.OnStartup = [this](kxdb::TKXDBSession& s) { SessionStartup(s); };
    Session.OnPassword = [this](kxdb::TKXDBSession& s, bool& go) { SessionPassword(s, go); };

    DataBase.SetDatabaseName(kDatabaseName);
    DataBase.AfterConnect = [this](kxplatform::TCustomConnection& c) { DataBaseAfterConnect(c); };

    tbDaten.SetName("tbDaten");
    tbDaten.SetSessionName(kSessionName);
    tbDaten.SetDatabaseName(kDatabaseName);
    tbDaten.SetTableName(kPupilTable);
    tbDaten.SetStoreDefs(true);
    BuildPupilFields();
    dsDaten.SetDataSet(&tbDaten);
    dsDaten.OnDataChange = [this](kxplatform::TDataSource& s, TField* f) { dsDatenDataChange(s, f); };

    Qy.SetName("Qy");
    Qy.SetSessionName(kSessionName);
    dsQuery.SetDataSet(&Qy);

    // Held as a function so that the source of the sample data can be exchanged. A resource that
    // cannot be opened gives an empty array.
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
    // Follows the activation, so the table password is added to a session that is already running.
    DataModuleCreate();

    if (gDataModule == nullptr) gDataModule = this;
    // The status object registered before is kept, and the destructor puts it back. With several
    // modules alive this works out only if they are destroyed in reverse order of creation.
    previousStatus_ = SetDataModuleStatus(this);
}

TdmData::~TdmData() {
    // Both registrations are withdrawn before the closing starts, so code that runs during it no
    // longer finds this module through them.
    SetDataModuleStatus(previousStatus_);
    if (gDataModule == this) gDataModule = nullptr;
    // An exception leaving a destructor would end the program, so errors while closing are
    // dropped. The datasets are closed before the connection they work on.
    try {
        Qy.Close();
        tbDaten.Close();
        DataBase.Close();
    } catch (...) {
    }
}

QString TdmData::DefaultSampleSchoolResource() { return QStringLiteral(":/DBDATA/ZIP_Musterdaten"); }

// Creates the field objects of tbDaten from the "schueler" layout and then appends four calculated
// ones. Code that calls FieldByName on tbDaten depends on the names given here.
void TdmData::BuildPupilFields() {
    for (const SchoolTableLayout& layout : SchoolTableLayouts()) {
        if (layout.name != "schueler") continue;
        for (const SchoolField& f : layout.fields) {
            // A column of this name gets no field object, so it cannot be reached through the
            // fields of tbDaten.
            if (f.name == "AGS") continue;
            auto field = kxplatform::CreateFieldForType(f.type, f.name);
            // Only text fields take their size from the layout; the other types keep what
            // CreateFieldForType gave them.
            if (f.type == TFieldType::ftString) field->SetSize(f.size);
            if (f.name == "Name") field->SetRequired(true);
            tbDaten.Fields().Add(std::move(field));
        }
    }
    // These fields are not stored columns, and the kind tells the dataset so. Size 0 stands for a
    // type without a length, such as the integer Alter.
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
    Prog().TablePassword = QString::fromStdString(SchoolPasswords().tablePassword);
    // The copy in Prog().TablePassword is the one AddSessionPasswords adds again later; this call
    // covers the session from the start.
    Session.AddPassword(SchoolPasswords().tablePassword);
}

void TdmData::SessionStartup(kxdb::TKXDBSession& sender) {
    // 1. A private folder of this user and process, never the working folder.
    QString folder = Prog().TempFolder;
    // The folders are tried in turn: the program's temp folder, the private temp root, then the
    // default data folder. Each of the first two is passed over when it is empty or not an
    // existing directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = PrivateTempRoot();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = Prog().GetDefaultDataFolder();
    folder = WithTrailingBackslash(folder);
    sender.SetPrivateDir(E(folder));
    // 2.
    const QString lockFile = folder + QStringLiteral("kxdb.lck");
    // Only an existing lock file needs its flag cleared; a missing one is the normal case.
    if (QFileInfo::exists(lockFile)) ClearReadOnlyFlag(lockFile);
    // 3.
    Prog().SessionName = Q(sender.SessionName());
}

// Adds the passwords already known before asking the user for another one. Continue goes back to
// the session; an empty answer sets it to false, and no password is added or remembered.
void TdmData::SessionPassword(kxdb::TKXDBSession& sender, bool& Continue) {
    // 1.
    AddSessionPasswords();
    // 2.
    const QString typed = Prog().AskDatabasePassword(QStringLiteral("Datenbankkennwort"), Prog().DatabaseName);
    // 3.
    Continue = !typed.isEmpty();
    if (!Continue) return;
    // 4.
    const std::string clear = E(typed);
    // The typed password is added as it is and in both derived forms, so any of the three can
    // match.
    sender.AddPassword(clear);
    sender.AddPassword(FirstDerivedPassword(clear));
    sender.AddPassword(SecondDerivedPassword(clear));
    // The first derived form is what AddSessionPasswords and SchoolContext use from now on. It is
    // stored before the session has tried it, so a filled DatabasePassword does not prove that it
    // fits.
    Prog().DatabasePassword = Q(FirstDerivedPassword(clear));
}

void TdmData::AddSessionPasswords() {
    // Does nothing while the session is inactive. An empty password means none is set and is not
    // added.
    if (!Session.Active()) return;
    if (!Prog().TablePassword.isEmpty()) Session.AddPassword(E(Prog().TablePassword));
    if (!Prog().DatabasePassword.isEmpty()) Session.AddPassword(E(Prog().DatabasePassword));
}

void TdmData::DataBaseAfterConnect(kxplatform::TCustomConnection&) {
    // Queries created outside the module, such as the one in FindSchuelerID, reach the database by
    // this name, so they depend on a connection having been made.
    Prog().EngineDatabaseName = Q(DataBase.DatabaseName());
}

void TdmData::dsDatenDataChange(kxplatform::TDataSource&, TField*) {}

bool TdmData::DatabaseConnected() const { return DataBase.Connected(); }
// This is the program's own flag, whereas DatabaseConnected asks the engine's connection; the two
// are separate states.
bool TdmData::DatabaseOpen() const { return QVDBStatus.DatabaseOpen; }

QString TdmData::GetDatabaseFolder() const {
    if (Prog().DatabaseName.isEmpty()) return QString();
    QString folder = Prog().GetDataFolder() + Prog().DatabaseName;
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

// Built anew for each operation, so it carries the current password. It points to this module's
// session and captures this, and must not outlive the module.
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
    // The kx:: prefix selects the free function. Unqualified, the name would find this member,
    // which takes no context, and the call would not compile.
    kx::AlterSchoolTable(context, folder, tableName, description, password, startValue);
}

void TdmData::OptimizeSchoolDatabase(const QString& folder) {
    SchoolDatabaseContext context = SchoolContext();
    kx::OptimizeSchoolDatabase(context, folder);
}

// ---- opening and closing --------------------------------------------------------------

bool TdmData::OpenSchoolDatabase() {
    return false;
}

bool TdmData::CloseSchoolDatabase() { return false; }

void TdmData::FlushAllTables() {}

void TdmData::RepairOlderSchema(const QString&) {}

void TdmData::ShowOpenError(const QString&) {}

void TdmData::ShowReadOnlyNotice() {}

bool TdmData::CreateSchoolDatabase(const QString&) { return false; }

void TdmData::SelectSchoolDatabase() {}

void TdmData::RunDatabaseAdmin() {}

bool TdmData::ChangeDatabasePassword(const QString&) { return false; }

bool TdmData::EmptySchuelerTable() { return false; }

bool TdmData::UnpackSampleSchool() { return false; }

void TdmData::SetPupilFilter(const QString& filter) { FilterText = filter; }

int TdmData::SearchSchueler() { return -1; }

// ---- pick lists ---------------------------------------------------------------------------

struct TdmData::PickListSpec {};

void TdmData::LoadPickList(const PickListSpec&) {}

void TdmData::LoadKlassenList() {}
void TdmData::LoadStufenList() {}
void TdmData::LoadSchulformList() {}
void TdmData::LoadHaltestellenList() {}
void TdmData::LoadLinienList() {}
void TdmData::LoadBetreuungsgruppenList() {}
void TdmData::LoadKlassenlehrerList() {}
void TdmData::LoadZugangschulenList() {}
void TdmData::LoadAbgangschulenList() {}
void TdmData::LoadReligionenList() {}
void TdmData::LoadStaatenList() {}
void TdmData::LoadKrankenkassenList() {}
void TdmData::LoadAerzteList() {}
void TdmData::LoadZugangdatumList() {}
void TdmData::LoadAbgangdatumList() {}

// ---- absences -------------------------------------------------------------------------------

bool TdmData::DeleteAbsence(int) { return true; }
int TdmData::DeletePupilAbsences(int) { return 1; }
QString TdmData::AbsenceReasonText(const QString& code) { return code; }

}  // namespace kx

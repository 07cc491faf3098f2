#pragma once
// TdmData: the program's data module. It owns the engine component, the one
// engine session of the program ("Session_1"), the database of the open
// school ("Data"), the pupil table tbDaten with its four calculated fields,
// and the shared query Qy, and it runs the lifecycle of a school database:
// open, close, create, select, re-key, empty, and the sample school.
//
// One instance (dmData()), made by the program entry after the program
// object and before the main window; it installs itself as the core's
// DataModuleStatus while it lives. Everything runs on the main thread.
//
// Opening a school (OpenSchoolDatabase), in its numbered steps:
//    1. data folder, database name and folder must exist, else false;
//    2. close the open school;
//       (a pupil table written by a newer program, major version above 1,
//       is refused here with "Fehler 200" before any file changes);
//    3. clear the read-only flags of the folder tree;
//    4. create the missing tables;
//    5. table password and database password into the session;
//    6. protected: connect "Data" on the folder; an older schema is repaired
//       twice and optimised between messages 111 and 112 (112 only when all
//       three steps succeeded, else the failing step is named); open the
//       tables, give the query its names, apply the current-pupil filter,
//       count the pupils; any error: "Fehler 200" and the name is cleared;
//    7. read-only state of tbDaten into TQVProg::ReadOnly;
//    8. settings, school settings, text modules, letterhead, pupil file,
//       seven pick lists;
//    9. NewPupilDefaults from the school;
//   10. the stored sort index (a stale one is dropped);
//   11. the read-only notice;
//   12. the result.
//
// Passwords: the table password and the two suffixes of the derived forms
// come from SchoolPasswords() (records/school_db/school_tables.h). A typed database
// password goes to the engine session only; nothing here logs or shows one.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/seams/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_dataset.h"
#include "records/school_db/pupil_events.h"
#include "records/school_db/school_tables.h"

namespace kx {

class TQVProg;

// ---- status of the school database ------------------------------------------

class TQVDBStatus {
public:
    // A school database is open (set by OpenSchoolDatabase, cleared on close
    // and on failure).
    bool DatabaseOpen = false;
    // Record count of tbDaten right after opening, under the current-pupil
    // filter.
    std::int32_t PupilCount = 0;
    // The main window's command caption is this word + " &auswählen...".
    QString SelectWord = QStringLiteral("Schule");
    // The main window's caption.
    QString ProgramLabel = QStringLiteral("QVS Kladdix");
    // Required user version of the school tables.
    std::uint16_t SchemaMajor = SchoolSchemaMajor;
    std::uint16_t SchemaMinor = SchoolSchemaMinor;

    // The filter for the pupils present on ReferenceDate,
    // PresentPupilsCondition of its SQL date literal.
    QString CurrentPupilsFilter() const;
};

// What a database password protects, for the password dialogs: the pupil
// table only; documents, report-card data and absences stay under the fixed
// table password or are not enciphered.
QString DatabasePasswordScopeText();

// The one rule for the pupils present on a day, for filters and SQL alike;
// d is the day as quoted SQL date literal ('2024-08-01') or a parameter
// (:Stichtag). A pupil without entry date counts as entered (an empty date
// compares false with any day, and such a pupil would vanish from every
// list); one without leaving date has not left.
//   EnteredByCondition:  ((Zugangdatum<=d) OR (Zugangdatum IS NULL))
//   NotLeftByCondition:  ((Abgangdatum>d) OR (Abgangdatum IS NULL))
//   PresentPupilsCondition: the two joined by " AND ".
QString EnteredByCondition(const QString& d);
QString NotLeftByCondition(const QString& d);
QString PresentPupilsCondition(const QString& d);
// The same for a date-time value (whole days).
QString PresentPupilsCondition(double day);

extern TQVDBStatus QVDBStatus;

// ---- globals of the data module ---------------------------------------------

// The reference date for "present" pupils (a date-time value, whole days):
// today (from the program's clock) when the data module is made; the
// statistics window may change it for the rest of the run.
extern double ReferenceDate;

// The pick lists (unsorted; look-ups compare without regard to case).
extern QStringList KlassenList;
extern QStringList StufenList;
extern QStringList KlassenlehrerList;
extern QStringList LinienList;
extern QStringList HaltestellenList;
extern QStringList BetreuungsgruppenList;
extern QStringList ZugangschulenList;
extern QStringList AbgangschulenList;
extern QStringList ReligionenList;
extern QStringList StaatenList;
extern QStringList KrankenkassenList;
extern QStringList AerzteList;
extern QStringList ZugangdatumList;
extern QStringList AbgangdatumList;
// The school forms in use; filled by TdmData::LoadSchulformList.
extern QStringList SchulformList;

// The index name of tbDaten restored at opening (empty: primary index).
extern QString SortIndexName;
// The class of the last saved pupil record: the default class of new pupils.
extern QString CurrentKlasse;
// The class of the main window's current filter (the class lists take it as
// their preset); empty when the filter is not by class.
extern QString FilterKlasse;

// The values new pupil records receive.
struct TNewPupilDefaults {
    QString PLZ;       // the school's
    QString Ort;       // the school's
    QString Ortsteil;  // the school's
    QString Religion = QStringLiteral("EV");
    std::int32_t ZugangStufe = 1;
    double Zugangdatum = 0;  // the day the school was opened
    QString Schulform;       // nothing sets it
};
extern TNewPupilDefaults NewPupilDefaults;

// The letterhead file ("Briefkopf.xqv" of the open school's folder) is kept
// by the letter services: LetterheadFileName() / SetLetterheadFileName() in
// core/seams/letter_services.h; the data module sets it at opening.

// The folder of the data folder whose name equals name without regard to
// case, as it is spelt there; empty when there is none. A new school may not
// take such a name.
QString ExistingDataFolderEntry(const QString& dataFolder, const QString& name);

// ---- the data module ---------------------------------------------------------

class TdmData : public DataModuleStatus {
public:
    // Makes the components and runs DataModuleCreate: the session
    // "Session_1" becomes active (the engine and "Default" with it).
    // prog: the program object to work with; nullptr = the global QVProg
    // (which must exist then). The first instance becomes dmData().
    explicit TdmData(TQVProg* prog = nullptr);
    ~TdmData() override;
    TdmData(const TdmData&) = delete;
    TdmData& operator=(const TdmData&) = delete;

    // ---- components, in creation order ---------------------------------------
    kxdb::TKXDBEngine KXDBEngine;
    kxdb::TKXDBSession Session;          // "Session_1"
    kxdb::TKXDBDatabase DataBase;        // "Data"; directory set at each opening
    kxdb::TKXDBTable tbDaten;            // "schueler.dat", persistent fields + 4 calculated
    kxplatform::TDataSource dsDaten;
    kxdb::TKXDBQuery Qy;                 // shared by lists, statistics, pick lists, exports
    kxplatform::TDataSource dsQuery;

    // The filter last given to SetPupilFilter.
    QString FilterText;

    // ---- event handlers bound at creation ------------------------------------
    void DataModuleCreate();
    void SessionStartup(kxdb::TKXDBSession& sender);
    void SessionPassword(kxdb::TKXDBSession& sender, bool& Continue);
    void DataBaseAfterConnect(kxplatform::TCustomConnection& sender);
    void dsDatenDataChange(kxplatform::TDataSource& sender, kxplatform::TField* field);

    // ---- school lifecycle ------------------------------------------------------
    // Opens the school named by TQVProg::DatabaseName; true when open.
    bool OpenSchoolDatabase();
    // Saves sort order and school settings, flushes, disconnects; false when
    // disconnecting failed.
    bool CloseSchoolDatabase();
    // Writes the buffers of every open table of the module; a failure shows
    // "Datenfehler beim Schreiben auf Festplatte".
    void FlushAllTables();
    // Asks for a new school (preset with name) and creates its folder and
    // tables; the new school is not opened. True when created. A name that
    // the data folder holds already (whatever its case) is refused with its
    // reason before anything is written, and the school open before is
    // opened again, as after a cancel.
    bool CreateSchoolDatabase(const QString& name);
    // Lets the user choose a school of the data folder and opens it.
    void SelectSchoolDatabase();
    // Closes the school, shows the database administration, opens again.
    void RunDatabaseAdmin();
    // The open school's folder is gone (a network drive lost, a stick
    // pulled): true. The first time, the user is told in one message and
    // the school is closed as soon as the running operation has ended
    // (CloseLostSchool), without writing anything to it; later calls only
    // answer true. False while the folder is there or no school is open.
    bool SchoolFolderLost();
    // Closes the school whose folder is gone: pending input is dropped,
    // nothing is saved or flushed, the database name is cleared (so that
    // neither a backup nor the next start tries the folder), and
    // AfterSchoolLost runs.
    void CloseLostSchool();
    // Re-keys the pupil table (empty: back to the table password). True
    // when the table was changed. The caller opens the school again.
    bool ChangeDatabasePassword(const QString& password);
    // Deletes every pupil of the open school with their absences and
    // pupil-file entries; false on any error.
    bool EmptySchuelerTable();
    // The engine backup of the open school's five tables into the backup
    // folder; nothing without a database name.
    void BackupSchoolDatabase();
    // Unpacks the built-in sample school into the data folder; errors are
    // ignored; always false.
    bool UnpackSampleSchool();
    // Data folder + database name, without trailing separator.
    QString GetDatabaseFolder() const override;
    // Keeps the text in FilterText and filters tbDaten by it (an empty text:
    // no filter) and empties FilterKlasse. A text the filter language
    // refuses throws; the filter in force before stays, FilterText and
    // FilterKlasse included.
    void SetPupilFilter(const QString& filter);
    // The pupil search; the ID found in tbDaten, or -1.
    int SearchSchueler();
    // The ID of the pupil with exactly this name, first name and date of
    // birth, or -1. Engine errors propagate.
    int FindSchuelerID(const QString& name, const QString& firstName, double dateOfBirth);
    // The school form the class fixes for a new pupil (SchulformFixedByClass
    // over the forms of the class's pupils present on ReferenceDate and the
    // school's forms); empty when it fixes none or the table cannot be read.
    QString SchulformOfClass(const QString& klasse);
    // What a new pupil record receives from NewPupilDefaults and the open
    // school (the school form of its class by SchulformOfClass).
    NewPupilValues NewPupilValuesOfSchool();
    // While tbDaten inserts a new pupil: her Stufe, Schulform and
    // ZugangStufe follow her class at once (FollowClassOfNewPupil), as they
    // do when she is saved; nothing in any other state.
    void FollowClassOfNewRecord();

    // ---- the school-table routines on this module's session -------------------
    void AlterSchoolTable(const QString& folder, const std::string& tableName, const std::string& description,
                          const std::string& password, std::int32_t startValue);
    void OptimizeSchoolDatabase(const QString& folder);
    // What the routines of records/school_db/school_tables.h borrow from this module.
    SchoolDatabaseContext SchoolContext();

    // ---- pick lists (each refills its list from the pupil table through Qy) ---
    void LoadKlassenList();
    void LoadStufenList();
    void LoadSchulformList();
    void LoadHaltestellenList();
    void LoadLinienList();
    void LoadBetreuungsgruppenList();
    void LoadKlassenlehrerList();
    void LoadZugangschulenList();
    void LoadAbgangschulenList();
    void LoadReligionenList();
    void LoadStaatenList();
    void LoadKrankenkassenList();
    void LoadAerzteList();
    void LoadZugangdatumList();
    void LoadAbgangdatumList();

    // ---- absences ----------------------------------------------------------------
    // Deletes one row of fehlzeiten; errors propagate; true.
    bool DeleteAbsence(int absenceId);
    // Deletes all rows of the pupil (a failure is told, naming the pupil); 1.
    int DeletePupilAbsences(int pupilId);
    // Reads every absence of the pupil through Qy: empty when that works,
    // else the engine's reason (the absence table is damaged, say).
    QString AbsencesOfPupilUnreadable(int pupilId);
    // "K" krank, "U" beurlaubt, "S" sonstiges (any case); other codes as given.
    static QString AbsenceReasonText(const QString& code);

    // ---- handlers of tbDaten (records/school_db/dm_data_pupil_events.cpp) ---------------
    void tbDatenNewRecord(kxplatform::TDataSet& dataSet);
    void tbDatenBeforePost(kxplatform::TDataSet& dataSet);
    void tbDatenAfterPost(kxplatform::TDataSet& dataSet);
    void tbDatenBeforeDelete(kxplatform::TDataSet& dataSet);
    void tbDatenBeforeClose(kxplatform::TDataSet& dataSet);
    void tbDatenCalcFields(kxplatform::TDataSet& dataSet);
    void tbDatenPostError(kxplatform::TDataSet& dataSet, const std::exception& error,
                          kxplatform::TDataAction& action);
    // Edit errors and delete errors.
    void tbDatenEditError(kxplatform::TDataSet& dataSet, const std::exception& error,
                          kxplatform::TDataAction& action);
    // Binds the handlers above to tbDaten; the constructor calls it.
    void BindPupilTableEvents();

    // ---- DataModuleStatus ------------------------------------------------------
    bool DatabaseConnected() const override;
    bool DatabaseOpen() const override;

    // ---- seams -------------------------------------------------------------------
    // The sample school's archive; by default the built-in resource
    // ":/DBDATA/ZIP_Musterdaten" (empty when there is none).
    std::function<QByteArray()> SampleSchoolSource;
    // The database administration dialog (set by InstallBackupServices of
    // records/backup/backup.h); while unset, RunDatabaseAdmin records the
    // call and tells the user it is not there yet.
    std::function<void(TdmData&)> DatabaseAdminDialog;
    // The sound "signal" (the program entry installs PlaySignal); silent
    // while unset.
    std::function<void()> SignalSound;
    // Runs when CloseLostSchool has closed the school (the main window
    // shows that no school is open).
    std::function<void()> AfterSchoolLost;

    // The program object this module works with.
    TQVProg& Prog() const { return *prog_; }

    static QString DefaultSampleSchoolResource();

private:
    void BuildPupilFields();
    // cause: what made the opening fail, when known (added to the content).
    void ShowOpenError(const QString& databaseName, const QString& cause = QString());
    void ShowReadOnlyNotice();
    // Step 6.2: the repair between the messages 111 and 112.
    void RepairOlderSchema(const QString& folder);
    void AddSessionPasswords();
    // One pick-list loader of the family.
    struct PickListSpec;
    void LoadPickList(const PickListSpec& spec);

    TQVProg* prog_ = nullptr;
    const DataModuleStatus* previousStatus_ = nullptr;
    bool schoolLost_ = false;                    // told about the lost folder; closing follows
    ClassDefaults newPupilClass_;                // what the class gave the record being inserted
    std::unique_ptr<QObject> lostSchoolContext_;  // the queued close goes with the module
};

// Flushes and saves the open school of the data module (when there is one
// and it has a school open), so that a backup reads the current files.
void SaveOpenSchoolBeforeBackup();

// The data module while it exists (the first one made); throws
// std::logic_error when there is none.
TdmData& dmData();
// The data module, or nullptr.
TdmData* dmDataOrNull();

// The derived forms of a typed database password.
std::string FirstDerivedPassword(const std::string& typed);
std::string SecondDerivedPassword(const std::string& typed);

}  // namespace kx

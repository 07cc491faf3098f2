// The handlers of the pupil table tbDaten and finding a pupil by name and
// date of birth. The handlers are bound once, when the data module is made;
// the rules themselves live in records/pupil_events.*.
//
// Deleting a pupil: his pupil-file entries and absences go only after his
// own record is gone. tbDatenBeforeDelete notes whose record is about to be
// deleted; the handler bound to AfterDelete removes the dependent rows. A
// deletion that fails (the record locked elsewhere and the user declines to
// try again) thus leaves the pupil with all his entries.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "platform/dataset/db_common.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/pupil_events.h"

namespace kx {

using kxplatform::TDataAction;
using kxplatform::TDataSet;
using kxplatform::TDataSetState;

namespace {

// The pupil whose record a data module is deleting, between BeforeDelete
// and AfterDelete.
std::map<const TdmData*, int>& PendingDeletions() {
    static std::map<const TdmData*, int> pending;
    return pending;
}

// The pick list that remembers the values of a column.
QStringList& PickListOf(const std::string& column) {
    static const std::map<std::string, QStringList*> lists = {
        {"Klasse", &KlassenList},           {"Schulform", &SchulformList},
        {"Klassenlehrer", &KlassenlehrerList}, {"Linie", &LinienList},
        {"Haltestelle", &HaltestellenList}, {"Betreuungsgruppe", &BetreuungsgruppenList},
        {"Religion", &ReligionenList},      {"Staat", &StaatenList},
        {"Arzt", &AerzteList},              {"Krankenkasse", &KrankenkassenList}};
    return *lists.at(column);
}

// Removes the pupil-file entries and then the absences of a deleted pupil.
// A failure of the pupil file is shown (the pupil is already gone); the
// absences report their own failure.
void DeletePupilDependents(TdmData& dm, int pupilId) {
    try {
        Letters().TQVAkte_DeletePupilEntries(pupilId);
    } catch (const std::exception& e) {
        Ui().MessageBox(MessageBytesToQString(e.what()), QStringLiteral("Fehler"), UiIcon::Error, ubOk);
    }
    dm.DeletePupilAbsences(pupilId);
}

}  // namespace

void TdmData::BindPupilTableEvents() {
    tbDaten.OnNewRecord = [this](TDataSet& ds) { tbDatenNewRecord(ds); };
    tbDaten.BeforePost = [this](TDataSet& ds) { tbDatenBeforePost(ds); };
    tbDaten.AfterPost = [this](TDataSet& ds) { tbDatenAfterPost(ds); };
    tbDaten.BeforeDelete = [this](TDataSet& ds) { tbDatenBeforeDelete(ds); };
    tbDaten.AfterDelete = [this](TDataSet&) {
        const auto it = PendingDeletions().find(this);
        if (it == PendingDeletions().end()) return;
        const int pupilId = it->second;
        PendingDeletions().erase(it);
        DeletePupilDependents(*this, pupilId);
    };
    tbDaten.BeforeClose = [this](TDataSet& ds) { tbDatenBeforeClose(ds); };
    tbDaten.OnCalcFields = [this](TDataSet& ds) { tbDatenCalcFields(ds); };
    tbDaten.OnPostError = [this](TDataSet& ds, const std::exception& e, TDataAction& a) { tbDatenPostError(ds, e, a); };
    tbDaten.OnEditError = [this](TDataSet& ds, const std::exception& e, TDataAction& a) { tbDatenEditError(ds, e, a); };
    tbDaten.OnDeleteError = [this](TDataSet& ds, const std::exception& e, TDataAction& a) { tbDatenEditError(ds, e, a); };
}

NewPupilValues TdmData::NewPupilValuesOfSchool() {
    NewPupilValues values;
    values.plz = NewPupilDefaults.PLZ;
    values.ort = NewPupilDefaults.Ort;
    values.ortsteil = NewPupilDefaults.Ortsteil;
    values.religion = NewPupilDefaults.Religion;
    values.schulform = NewPupilDefaults.Schulform;
    values.zugangStufe = NewPupilDefaults.ZugangStufe;
    values.zugangdatum = NewPupilDefaults.Zugangdatum;
    values.schulformOfClass = [this](const QString& klasse) { return SchulformOfClass(klasse); };
    return values;
}

QString TdmData::SchulformOfClass(const QString& klasse) {
    QStringList schoolForms;
    try {
        schoolForms = QVSchule().Schulformen;
    } catch (const std::logic_error&) {
        // No school data made (a module without program start-up).
    }
    QStringList inClass;
    if (!klasse.trimmed().isEmpty()) {
        try {
            kxdb::TKXDBQuery q;
            q.SetSessionName(Session.SessionName());
            q.SetDatabaseName(DataBase.DatabaseName());
            q.SetSQL(std::vector<std::string>{
                "SELECT Schulform FROM schueler", "WHERE (Klasse=:Klasse)",
                "AND " + QStringToCp1252(PresentPupilsCondition(ReferenceDate))});
            q.ParamByName("Klasse").SetAsString(QStringToCp1252(klasse.trimmed()));
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) inClass << Cp1252ToQString(q.FieldByName("Schulform").AsString());
            q.Close();
        } catch (const std::exception&) {
            return {};  // a default only: the user still chooses the form
        }
    }
    return SchulformFixedByClass(schoolForms, inClass);
}

void TdmData::tbDatenNewRecord(TDataSet& dataSet) {
    newPupilClass_ = FillNewPupilDefaults(dataSet, NewPupilValuesOfSchool(), CurrentKlasse);
}

void TdmData::FollowClassOfNewRecord() {
    if (!tbDaten.Active() || tbDaten.State() != TDataSetState::dsInsert) return;
    const QString klasse = Cp1252ToQString(tbDaten.FieldByName("Klasse").AsString()).trimmed();
    if (klasse == newPupilClass_.klasse) return;
    const NewPupilValues values = NewPupilValuesOfSchool();
    FollowClassOfNewPupil(tbDaten, values, newPupilClass_);
    // The class chosen now is the one a later choice moves her from.
    newPupilClass_ = ClassDefaultsFor(values, klasse);
}

void TdmData::tbDatenBeforePost(TDataSet& dataSet) {
    // Nothing is written into a school folder that is gone (the files still
    // open would take the record unseen).
    if (SchoolFolderLost()) throw kxplatform::EAbort();
    TidyPupilRecord(dataSet);
    // A new pupil's grade and school form follow the class he is saved in.
    if (dataSet.State() == TDataSetState::dsInsert)
        FollowClassOfNewPupil(dataSet, NewPupilValuesOfSchool(), newPupilClass_);
}

void TdmData::tbDatenAfterPost(TDataSet& dataSet) {
    // 1. New pupils go to the class of the pupil saved last.
    CurrentKlasse = Cp1252ToQString(dataSet.FieldByName("Klasse").AsString());
    // 2. The record's values join the pick lists.
    for (const std::string& column : PickListColumns())
        AddPickListValue(PickListOf(column), Cp1252ToQString(dataSet.FieldByName(column).AsString()));
}

void TdmData::tbDatenBeforeDelete(TDataSet& dataSet) {
    // 1. Nothing to delete in an empty (filtered) table: stop silently.
    if (dataSet.IsEmpty()) throw kxplatform::EAbort();
    // 2. The pupil's entries follow once his record is gone (AfterDelete).
    // When his absences cannot even be read (a damaged absence table), they
    // could not be deleted either: the pupil stays, rather than leave them
    // behind without him.
    const int pupilId = dataSet.FieldByName("ID").AsInteger();
    const QString unreadable = AbsencesOfPupilUnreadable(pupilId);
    if (!unreadable.isEmpty()) {
        Ui().MessageBox(QStringLiteral("Der Schüler wird nicht gelöscht: seine Fehlzeiten lassen sich nicht lesen "
                                       "und könnten daher nicht mit ihm gelöscht werden (die Tabelle der "
                                       "Fehlzeiten ist beschädigt).\n\n%1\n\nFühren Sie die Reparaturfunktion "
                                       "aus (Datei>Datensicherung>Reparieren) und löschen Sie den Schüler danach.")
                            .arg(unreadable),
                        Prog().ProductName, UiIcon::Error);
        throw kxplatform::EAbort();
    }
    PendingDeletions()[this] = pupilId;
}

void TdmData::tbDatenBeforeClose(TDataSet& dataSet) {
    if (dataSet.State() == TDataSetState::dsEdit || dataSet.State() == TDataSetState::dsInsert) dataSet.Post();
}

void TdmData::tbDatenCalcFields(TDataSet& dataSet) {
    CalculatePupilFields(dataSet, ReferenceDate, CurrentClock().Today());
}

void TdmData::tbDatenPostError(TDataSet&, const std::exception& error, TDataAction& action) {
    // A school folder that is gone says so once, in place of the engine's
    // file errors.
    if (SchoolFolderLost()) {
        action = TDataAction::daAbort;
        return;
    }
    action = AnswerPupilPostError(error);
}

void TdmData::tbDatenEditError(TDataSet& dataSet, const std::exception& error, TDataAction& action) {
    if (SchoolFolderLost()) {
        action = TDataAction::daAbort;
        return;
    }
    action = AnswerPupilEditError(dataSet, error);
}

int TdmData::FindSchuelerID(const QString& name, const QString& firstName, double dateOfBirth) {
    return FindPupilID(QStringToCp1252(Prog().SessionName), QStringToCp1252(Prog().EngineDatabaseName), name,
                       firstName, dateOfBirth);
}

}  // namespace kx

// The handlers of the pupil table tbDaten and finding a pupil by name and
// date of birth. The handlers are bound once, when the data module is made.
#include <memory>

#include "core/qvprog.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "records/dm_data.h"

namespace kx {

using kxplatform::TDataAction;
using kxplatform::TDataSet;

// Called from the constructor before the session is activated, so the handlers are in place before
// the table can be opened. The lambdas capture this, which ties them to the life of the module.
void TdmData::BindPupilTableEvents() {
    tbDaten.OnNewRecord = [this](TDataSet& ds) { tbDatenNewRecord(ds); };
    tbDaten.BeforePost = [this](TDataSet& ds) { tbDatenBeforePost(ds); };
    tbDaten.AfterPost = [this](TDataSet& ds) { tbDatenAfterPost(ds); };
    tbDaten.BeforeDelete = [this](TDataSet& ds) { tbDatenBeforeDelete(ds); };
    tbDaten.BeforeClose = [this](TDataSet& ds) { tbDatenBeforeClose(ds); };
    tbDaten.OnCalcFields = [this](TDataSet& ds) { tbDatenCalcFields(ds); };
    tbDaten.OnPostError = [this](TDataSet& ds, const std::exception& e, TDataAction& a) { tbDatenPostError(ds, e, a); };
    tbDaten.OnEditError = [this](TDataSet& ds, const std::exception& e, TDataAction& a) { tbDatenEditError(ds, e, a); };
    // Delete errors share the handler of edit errors; a change to tbDatenEditError affects both.
    tbDaten.OnDeleteError = [this](TDataSet& ds, const std::exception& e, TDataAction& a) { tbDatenEditError(ds, e, a); };
}

void TdmData::tbDatenNewRecord(TDataSet&) {}
void TdmData::tbDatenBeforePost(TDataSet&) {}
void TdmData::tbDatenAfterPost(TDataSet&) {}
void TdmData::tbDatenBeforeDelete(TDataSet&) {}
void TdmData::tbDatenBeforeClose(TDataSet&) {}
void TdmData::tbDatenCalcFields(TDataSet&) {}
void TdmData::tbDatenPostError(TDataSet&, const std::exception&, TDataAction&) {}
void TdmData::tbDatenEditError(TDataSet&, const std::exception&, TDataAction&) {}

// Returns the ID of a pupil whose name, first name and date of birth all match, or -1 when there
// is none.
int TdmData::FindSchuelerID(const QString& name, const QString& firstName, double dateOfBirth) {
    auto query = std::make_unique<kxdb::TKXDBQuery>();
    // Both names come from Prog(): SessionStartup fills the first and DataBaseAfterConnect the
    // second, so the search needs a connected database.
    query->SetSessionName(QStringToCp1252(Prog().SessionName));
    query->SetDatabaseName(QStringToCp1252(Prog().EngineDatabaseName));
    // The names go in as SQL literals through QuotedSQL, since a raw apostrophe, as in O'Neil,
    // would end a literal early.
    query->SetSQL(std::vector<std::string>{
        "SELECT ID FROM schueler", "WHERE ((Name=" + QuotedSQL(name) + ") AND (Vorname=" + QuotedSQL(firstName) +
                                       ") AND (Geburtsdatum=" + SQLDate(dateOfBirth) + "))"});
    query->Open();
    if (query->IsEmpty()) return -1;
    // If several pupils match, the first row counts; the statement sets no order among them.
    return query->FieldByName("ID").AsInteger();
}

}  // namespace kx

/*
 * Holds one services object and one probe for the program and registers their plain pointers with
 * the seams, so exchange calls arrive here. Installing comes before creating the module, and the
 * module is made only when the program object exists. Each window call goes to its hook when that
 * is set, else to the base class.
 */
#include "exchange/exchange_file/exchange_file_services.h"

#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "exchange/exchange_file/exchange_file.h"
#include "exchange/exchange_file/lite_db.h"
#include "exchange/statistics_export/frm_export_izn.h"
#include "records/school_db/dm_data.h"

#include <QApplication>

namespace kx {

// An exception from Open becomes false, so the answer does not tell a needed password from another
// failure to open.
bool ExchangeFileProbe::OpensWithoutKey(const QString& fileName) {
    try {
        LiteDb db;
        db.Open(fileName, LiteOpenMode::ReadOnly);
        return true;
    } catch (...) {
        return false;
    }
}

ExchangeFileServices::ExchangeFileServices() = default;
ExchangeFileServices::~ExchangeFileServices() = default;

void ExchangeFileServices::CreateTdmQVSDatenaustausch(const QString& sessionName,
                                                      const QString& engineDatabaseName) {
    PlaceholderExchangeServices::CreateTdmQVSDatenaustausch(sessionName, engineDatabaseName);
    if (QVProg == nullptr) return;
    module_ = std::make_unique<TdmQVSDatenaustausch>(*QVProg);
    // The function is copied, so a sound set on the services later does not reach a module that
    // already exists.
    module_->SignalSound = SignalSound;
    module_->DataModuleCreate(sessionName, engineDatabaseName);
}

void ExchangeFileServices::FreeTdmQVSDatenaustausch() {
    PlaceholderExchangeServices::FreeTdmQVSDatenaustausch();
    if (!module_) return;
    module_->DataModuleDestroy();
    module_.reset();
}

void ExchangeFileServices::TfrmExportIZN_Execute() {
    if (TdmData* dm = dmDataOrNull()) ExecuteExportIZN(*dm, QApplication::activeWindow());
}

void ExchangeFileServices::TfrmDatenexport_Execute() {
    if (ExportWindow) {
        RecordSeamCall(QStringLiteral("TfrmDatenexport.Execute"));
        ExportWindow();
    } else
        PlaceholderExchangeServices::TfrmDatenexport_Execute();
}

void ExchangeFileServices::TfrmDatenimport_Execute() {
    if (ImportWindow) {
        RecordSeamCall(QStringLiteral("TfrmDatenimport.Execute"));
        ImportWindow();
    } else
        PlaceholderExchangeServices::TfrmDatenimport_Execute();
}

namespace {
std::unique_ptr<ExchangeFileServices> g_services;
std::unique_ptr<ExchangeFileProbe> g_probe;
}  // namespace

void InstallExchangeFileServices(std::function<void()> signalSound) {
    // An earlier installation goes first; otherwise the assignments below would destroy objects
    // whose pointers are still registered.
    UninstallExchangeFileServices();
    g_services = std::make_unique<ExchangeFileServices>();
    g_services->SignalSound = std::move(signalSound);
    g_probe = std::make_unique<ExchangeFileProbe>();
    SetExchangeServices(g_services.get());
    SetSQLiteProbe(g_probe.get());
}

void UninstallExchangeFileServices() {
    // The seams are reset before the objects are destroyed, so no registered pointer outlives its
    // object.
    if (g_services) SetExchangeServices(nullptr);
    if (g_probe) SetSQLiteProbe(nullptr);
    g_services.reset();
    g_probe.reset();
}

TdmQVSDatenaustausch* QVSDatenaustausch() { return g_services ? g_services->Module() : nullptr; }

ExchangeFileServices* InstalledExchangeFileServices() { return g_services.get(); }

}  // namespace kx

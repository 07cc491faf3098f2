#include "core/seams/exchange_services.h"

#include "core/seams/seam_calls.h"

namespace kx {

namespace {
ExchangeServices* g_exchange = nullptr;
}

void PlaceholderExchangeServices::CreateTdmQVSDatenaustausch(const QString& sessionName,
                                                             const QString& engineDatabaseName) {
    // The two names are kept as call arguments only; nothing is bound to the session or database.
    RecordSeamCall(QStringLiteral("TdmQVSDatenaustausch.Create"), {sessionName, engineDatabaseName});
}

void PlaceholderExchangeServices::FreeTdmQVSDatenaustausch() {
    RecordSeamCall(QStringLiteral("TdmQVSDatenaustausch.Free"));
}

void PlaceholderExchangeServices::TfrmDatenexport_Execute() {
    RecordSeamCall(QStringLiteral("TfrmDatenexport.Execute"));
    ShowNotYetAvailable(QStringLiteral("Der Datenexport"));
}

void PlaceholderExchangeServices::TfrmDatenimport_Execute() {
    RecordSeamCall(QStringLiteral("TfrmDatenimport.Execute"));
    ShowNotYetAvailable(QStringLiteral("Der Datenimport"));
}

void PlaceholderExchangeServices::TfrmExportIZN_Execute() {
    RecordSeamCall(QStringLiteral("TfrmExportIZN.Execute"));
    ShowNotYetAvailable(QStringLiteral("Der Export für izn-stabil"));
}

ExchangeServices& Exchange() {
    static PlaceholderExchangeServices placeholder;
    return g_exchange != nullptr ? *g_exchange : placeholder;
}

ExchangeServices* SetExchangeServices(ExchangeServices* services) {
    ExchangeServices* previous = g_exchange;
    // The installed object must outlive its installation: Exchange() dereferences this pointer
    // without a check, so its owner has to put the previous one back before destroying it.
    g_exchange = services;
    return previous;
}

}  // namespace kx

#pragma once
// The exchange services of the program: the exchange data module
// (TdmQVSDatenaustausch) made and freed with the program, and the probe
// that tells whether an exchange file opens without a password, through
// the same connection code (and page cipher) as the import, and the
// izn-stabil export. The import and export windows run through the two
// window hooks that their folder (exchange/import_export) sets; without
// them the stand-ins' notices remain.
#include <QString>
#include <functional>
#include <memory>

#include "core/program/sqlite_probe.h"
#include "core/seams/exchange_services.h"

namespace kx {

class TdmQVSDatenaustausch;

class ExchangeFileProbe : public SQLiteFileProbe {
public:
    // Opens read-only without a key and reads the schema.
    bool OpensWithoutKey(const QString& fileName) override;
};

class ExchangeFileServices : public PlaceholderExchangeServices {
public:
    ExchangeFileServices();
    ~ExchangeFileServices() override;

    void CreateTdmQVSDatenaustausch(const QString& sessionName, const QString& engineDatabaseName) override;
    void FreeTdmQVSDatenaustausch() override;
    // The izn-stabil export on the data module's open school.
    void TfrmExportIZN_Execute() override;
    // The export and import windows through their hooks (the stand-ins'
    // notices while a hook is empty).
    void TfrmDatenexport_Execute() override;
    void TfrmDatenimport_Execute() override;

    // The windows' hooks (exchange/import_export sets them).
    std::function<void()> ExportWindow;
    std::function<void()> ImportWindow;

    // The module while it exists, else nullptr.
    TdmQVSDatenaustausch* Module() const { return module_.get(); }

    // The sound at the end of an export.
    std::function<void()> SignalSound;

private:
    std::unique_ptr<TdmQVSDatenaustausch> module_;
};

// Installs the exchange services and the probe (both kept here); the
// composition root calls it once the program object exists, with the
// program's sound "signal".
void InstallExchangeFileServices(std::function<void()> signalSound);
// Removes them again (the stand-ins return).
void UninstallExchangeFileServices();
// The exchange data module of the installed services, or nullptr.
TdmQVSDatenaustausch* QVSDatenaustausch();
// The installed services, or nullptr.
ExchangeFileServices* InstalledExchangeFileServices();

}  // namespace kx

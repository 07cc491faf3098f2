#pragma once
// What the application core and the records administration use of data
// exchange, import and export: the exchange data module (made after the data
// module, bound to the engine session and database the data module names in
// QVProg) and the import, export and izn-stabil windows. The exchange part
// installs its implementation with SetExchangeServices; until then the
// stand-in records each call, and the windows tell the user that they are
// not there yet (making and freeing the module is only recorded).
#include <QString>

namespace kx {

class ExchangeServices {
public:
    virtual ~ExchangeServices() = default;

    // TdmQVSDatenaustausch created: binds its engine queries to the session
    // and database of the data module.
    virtual void CreateTdmQVSDatenaustausch(const QString& sessionName, const QString& engineDatabaseName) = 0;
    // TdmQVSDatenaustausch freed: its SQLite connection closed, the personal
    // documents folder made current.
    virtual void FreeTdmQVSDatenaustausch() = 0;
    // The export window (all exports); modal.
    virtual void TfrmDatenexport_Execute() = 0;
    // The import window (all imports); modal; the pupil table may have new
    // and changed records afterwards.
    virtual void TfrmDatenimport_Execute() = 0;
    // The izn-stabil export dialog; modal.
    virtual void TfrmExportIZN_Execute() = 0;
};

class PlaceholderExchangeServices : public ExchangeServices {
public:
    void CreateTdmQVSDatenaustausch(const QString& sessionName, const QString& engineDatabaseName) override;
    void FreeTdmQVSDatenaustausch() override;
    void TfrmDatenexport_Execute() override;
    void TfrmDatenimport_Execute() override;
    void TfrmExportIZN_Execute() override;
};

// The installed services; the stand-in when none is installed.
ExchangeServices& Exchange();
// Installs services (not owned); nullptr restores the stand-in. Returns the
// previous (nullptr for the stand-in).
ExchangeServices* SetExchangeServices(ExchangeServices* services);

}  // namespace kx

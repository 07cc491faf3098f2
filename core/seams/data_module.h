#pragma once
// What the settings store and the school settings need of the data module
// (the school database's lifecycle): whether its database is connected,
// whether a school database is open, and the open school's folder. The data
// module installs itself here when it exists; until then the stand-in
// answers "nothing open", so every setting that needs an open school keeps
// its default. Tests install a fixed answer.
#include <QString>

namespace kx {

class DataModuleStatus {
public:
    virtual ~DataModuleStatus() = default;
    // The data module's database component is connected.
    virtual bool DatabaseConnected() const = 0;
    // A school database is open (TQVDBStatus.DatabaseOpen).
    virtual bool DatabaseOpen() const = 0;
    // The open school's folder (TdmData.GetDatabaseFolder); empty when none.
    virtual QString GetDatabaseFolder() const = 0;
};

// Answers given in advance (tests; the stand-in before the data module).
class FixedDataModuleStatus : public DataModuleStatus {
public:
    bool DatabaseConnected() const override { return connected; }
    bool DatabaseOpen() const override { return open; }
    QString GetDatabaseFolder() const override { return folder; }

    bool connected = false;
    bool open = false;
    QString folder;
};

// The installed status; the "nothing open" stand-in when none is installed.
const DataModuleStatus& DataModule();
// Installs a status (not owned); nullptr restores the stand-in. Returns the
// previous one (nullptr for the stand-in).
const DataModuleStatus* SetDataModuleStatus(const DataModuleStatus* status);

class ScopedDataModuleStatus {
public:
    explicit ScopedDataModuleStatus(const DataModuleStatus& status) : previous_(SetDataModuleStatus(&status)) {}
    ~ScopedDataModuleStatus() { SetDataModuleStatus(previous_); }
    ScopedDataModuleStatus(const ScopedDataModuleStatus&) = delete;
    ScopedDataModuleStatus& operator=(const ScopedDataModuleStatus&) = delete;

private:
    const DataModuleStatus* previous_;
};

}  // namespace kx

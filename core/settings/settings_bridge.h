#pragma once
// What the settings store and the program settings take from the program
// object, in one place: the engine session and database of the open school,
// the folders, the plain message, the wait window and the password hash.
#include <QString>
#include <string>

namespace kxdb {
class TKXDBQuery;
}

namespace kx::settings_bridge {

// TQVProg.SessionName / TQVProg.EngineDatabaseName (empty without a
// program object).
std::string ProgramSessionName();
std::string ProgramDatabaseName();
// The folder below which the settings table goes when no school folder is
// given: the program folder in a portable installation, else the default
// data folder.
QString DefaultSettingsBase();
// A plain message box (the program's title as caption).
void ShowPlainMessage(const QString& text);
void ShowWait(const QString& text);
void HideWait();
// The settings preview over an open query on `einstellungen`.
void ShowSettingsPreview(kxdb::TKXDBQuery& query);

}  // namespace kx::settings_bridge

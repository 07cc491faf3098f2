/*
 * Serves the bridge functions from namespace variables instead of a program object: the wait calls
 * do nothing and a preview is counted, not shown. The functions share names with the other bridge,
 * so a program links one of the two.
 */
#include "core/settings_bridge.h"

#include <QFile>

#include "core/file_helpers.h"
#include "platform/ui/user_interface.h"

namespace kx::settings_bridge {

// Until the program object exists: the values tests give.
std::string gSession;
std::string gDatabase;
QString gBase;

std::string ProgramSessionName() { return gSession; }
std::string ProgramDatabaseName() { return gDatabase; }
QString DefaultSettingsBase() { return gBase; }
void ShowPlainMessage(const QString& text) { Ui().MessageBox(text, QStringLiteral("QVS Kladdix")); }
void ShowWait(const QString&) {}
void HideWait() {}
int gPreviews = 0;
void ShowSettingsPreview(kxdb::TKXDBQuery&) { ++gPreviews; }

}  // namespace kx::settings_bridge

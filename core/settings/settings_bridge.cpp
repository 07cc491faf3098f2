/*
 * Answers the settings store from the global program object and passes its messages and previews
 * on to the user interface and the report services. The functions that read QVProg test it on each
 * call, so they also work without a program object: names and folder are then empty and the wait
 * calls do nothing.
 */
#include "core/settings/settings_bridge.h"

#include <QFile>

#include "core/program/qvprog.h"
#include "core/seams/report_services.h"
#include "platform/ui/user_interface.h"

namespace kx::settings_bridge {

namespace {
std::string Bytes(const QString& name) { return QFile::encodeName(name).toStdString(); }
}  // namespace

std::string ProgramSessionName() { return QVProg != nullptr ? Bytes(QVProg->SessionName) : std::string(); }

std::string ProgramDatabaseName() { return QVProg != nullptr ? Bytes(QVProg->EngineDatabaseName) : std::string(); }

QString DefaultSettingsBase() {
    if (QVProg == nullptr) return {};
    return QVProg->Portable ? QVProg->GetExeFolder() : QVProg->GetDefaultDataFolder();
}

void ShowPlainMessage(const QString& text) {
    // The message still needs a caption without a program object, so the build's own version data
    // supplies it.
    const QString caption = QVProg != nullptr ? QVProg->ProductName : BuildVersionInfo().ProductName;
    Ui().MessageBox(text, caption);
}

void ShowWait(const QString& text) {
    if (QVProg != nullptr) QVProg->ShowWaitInfo(text);
}

void HideWait() {
    if (QVProg != nullptr) QVProg->HideWaitInfo();
}

void ShowSettingsPreview(kxdb::TKXDBQuery& query) { Reports().TfrmQVAuswahldatenDBPrint_ShowQueryPreview(query); }

}  // namespace kx::settings_bridge

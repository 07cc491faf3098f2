/*
 * Keeps the work of named commands in a map and runs it on request. Run looks the name up and
 * either shows the not-yet notice or makes one guarded call, through the policy if there is one,
 * so that an exception from the work becomes a message box instead of reaching the caller.
 */
#include "core/seams/main_commands.h"

#include <exception>

#include "core/helpers/version_info.h"
#include "core/seams/seam_calls.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"

namespace kx {

void TMainCommands::Register(const QString& name, Handler handler) {
    if (handler)
        handlers_[name] = std::move(handler);
    else
        handlers_.erase(name);
}

bool TMainCommands::IsRegistered(const QString& name) const { return handlers_.count(name) != 0; }

void TMainCommands::SetPolicy(Policy policy) { policy_ = std::move(policy); }

void TMainCommands::SetCaptionLookup(CaptionLookup lookup) { captions_ = std::move(lookup); }

bool TMainCommands::Run(const QString& name, const QString& caption) const {
    const auto it = handlers_.find(name);
    // 1.
    if (it == handlers_.end()) {
        QString what = caption;
        if (what.trimmed().isEmpty() && captions_) what = captions_(name);
        // Removes the mnemonic marks, so "&Suchen" is shown as "Suchen"; a caption of "&" alone
        // becomes empty and gives way to the name.
        what.remove(QLatin1Char('&'));
        what = what.trimmed();
        ShowNotYetAvailable(what.isEmpty() ? name : what);
        return false;
    }
    // Copies: the work may register or remove commands, or set another
    // policy, while it runs.
    const Handler work = it->second;
    const Policy policy = policy_;
    // 4.
    try {
        if (policy)
            policy(name, work);  // 2.
        else
            work();  // 3.
    } catch (const std::exception& e) {
        ShowCommandFailure(name, caption, MessageBytesToQString(e.what()));
    } catch (...) {
        ShowCommandFailure(name, caption, QStringLiteral("Unbekannter Fehler"));
    }
    // True even after a failure: work was registered, which does not mean that it succeeded.
    return true;
}

QString CommandFailureText(const QString& what, const QString& error) {
    // One arg call fills both places, so a "%2" inside the caption stays plain text.
    return QStringLiteral("Bei \u201E%1\u201C ist ein Fehler aufgetreten:\n\n%2\n\n"
                          "Der Vorgang wurde abgebrochen; das Programm l\u00E4uft weiter.")
        .arg(what, error);
}

void TMainCommands::ShowCommandFailure(const QString& name, const QString& caption, const QString& error) const {
    QString what = caption;
    // This runs inside Run's catch handlers, where a throwing caption lookup would escape to the
    // caller; the name then stands in for the caption.
    try {
        if (what.trimmed().isEmpty() && captions_) what = captions_(name);
    } catch (...) {
    }
    what.remove(QLatin1Char('&'));
    what = what.trimmed();
    try {
        Ui().MessageBox(CommandFailureText(what.isEmpty() ? name : what, error), MessageProductName(), UiIcon::Error);
    } catch (...) {
        // Telling the user failed as well: the program still goes on.
    }
}

}  // namespace kx

#include "core/seams/main_commands.h"

#include "core/seams/seam_calls.h"

namespace kx {

void TMainCommands::Register(const QString& name, Handler handler) {
    if (handler)
        handlers_[name] = std::move(handler);
    else
        handlers_.erase(name);
}

bool TMainCommands::IsRegistered(const QString& name) const { return handlers_.count(name) != 0; }

bool TMainCommands::Run(const QString& name, const QString& caption) const {
    const auto it = handlers_.find(name);
    if (it == handlers_.end()) {
        QString what = caption.isEmpty() ? name : caption;
        what.remove(QLatin1Char('&'));
        ShowNotYetAvailable(what.trimmed());
        return false;
    }
    // A copy: the handler may register or remove commands while it runs.
    const Handler handler = it->second;
    handler();
    return true;
}

}  // namespace kx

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

void TMainCommands::SetPolicy(Policy policy) { policy_ = std::move(policy); }

void TMainCommands::SetCaptionLookup(CaptionLookup lookup) { captions_ = std::move(lookup); }

bool TMainCommands::Run(const QString& name, const QString& caption) const {
    const auto it = handlers_.find(name);
    // 1.
    if (it == handlers_.end()) {
        QString what = caption;
        if (what.trimmed().isEmpty() && captions_) what = captions_(name);
        what.remove(QLatin1Char('&'));
        what = what.trimmed();
        ShowNotYetAvailable(what.isEmpty() ? name : what);
        return false;
    }
    // Copies: the work may register or remove commands, or set another
    // policy, while it runs.
    const Handler work = it->second;
    const Policy policy = policy_;
    if (policy)
        policy(name, work);  // 2.
    else
        work();  // 3.
    return true;
}

}  // namespace kx

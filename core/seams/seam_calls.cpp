#include "core/seams/seam_calls.h"

#include "core/helpers/version_info.h"
#include "platform/ui/user_interface.h"

namespace kx {

namespace {
// SeamCalls hands out this same vector, so its callers see later entries and a clearing too.
std::vector<SeamCall>& Log() {
    static std::vector<SeamCall> log;
    return log;
}
}  // namespace

const std::vector<SeamCall>& SeamCalls() { return Log(); }

void RecordSeamCall(const QString& function, const QStringList& arguments) { Log().push_back({function, arguments}); }

void ClearSeamCalls() { Log().clear(); }

void ShowNotYetAvailable(const QString& what) {
    const QString caption = MessageProductName();
    Ui().MessageBox(QStringLiteral("%1 ist in dieser Version noch nicht verfügbar.").arg(what), caption,
                    UiIcon::Information);
}

}  // namespace kx

/*
 * Owns the single label-sheet settings object: installing creates it once, the accessor throws
 * before that, and uninstalling frees it, leaving earlier references dangling.
 */
#include "reports/drawn/qv_etiketten.h"

#include <memory>
#include <stdexcept>

namespace kx {

namespace {
std::unique_ptr<TQVEtiketten> gQVEtiketten;
}

TQVEtiketten& QVEtiketten() {
    if (!gQVEtiketten) throw std::logic_error("the label-sheet settings are not installed");
    return *gQVEtiketten;
}

void InstallLabelSheet() {
    if (!gQVEtiketten) gQVEtiketten = std::make_unique<TQVEtiketten>();
}

void UninstallLabelSheet() { gQVEtiketten.reset(); }

}  // namespace kx

#include "core/domain/qvkollegion.h"

#include <memory>
#include <stdexcept>

namespace kx {

namespace {
std::unique_ptr<TQVKollegion> gKollegion;
}

TQVKollegion& QVKollegion() {
    if (!gKollegion) throw std::logic_error("QVKollegion is not created");
    return *gKollegion;
}
TQVKollegion* FindQVKollegion() { return gKollegion.get(); }
void CreateQVKollegion() { gKollegion = std::make_unique<TQVKollegion>(); }
void FreeQVKollegion() { gKollegion.reset(); }

}  // namespace kx

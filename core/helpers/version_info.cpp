#include "core/helpers/version_info.h"

#include "core/helpers/build_version.h"

namespace kx {

namespace {
// Zero-initialised before any constructor runs, so installing the source
// from another file's static initialiser is safe.
ProductNameSource g_productNameSource = nullptr;
}  // namespace

VersionInfo BuildVersionInfo() {
    return {QStringLiteral(KX_VERSION_PRODUCT_NAME), QStringLiteral(KX_VERSION_INTERNAL_NAME),
            QStringLiteral(KX_VERSION_PRODUCT_VERSION), QString::fromUtf8(KX_VERSION_COPYRIGHT)};
}

QString MessageProductName() {
    const QString* name = g_productNameSource != nullptr ? g_productNameSource() : nullptr;
    return name != nullptr ? *name : BuildVersionInfo().ProductName;
}

void SetProductNameSource(ProductNameSource source) { g_productNameSource = source; }

}  // namespace kx

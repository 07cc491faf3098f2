#pragma once
// Helpers that many of the program's tests share (kept here once, so that
// test sources compiled in one batch do not define them twice).
#include <gtest/gtest.h>

#include <QString>
#include <ostream>

#include "platform/settings/installation_settings.h"

// GoogleTest prints a QString in a failed expectation as its text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kxtest {

// The program's installation settings (the private HOME of the test process).
inline kx::InstallationSettings Registry() {
    return kx::InstallationSettings(kx::InstallationSettings::ProductKey(QStringLiteral("QVS Kladdix")));
}

}  // namespace kxtest

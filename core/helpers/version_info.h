#pragma once
// The version strings this build writes into the program, and the product
// name that messages are titled with.
#include <QString>

namespace kx {

// Version strings the build writes into the program (generated header).
struct VersionInfo {
    QString ProductName;
    QString InternalName;
    QString ProductVersion;
    QString Copyright;
};

// The version strings of this build.
VersionInfo BuildVersionInfo();

// The product name that a message is titled with: the program object's while
// one exists, else this build's. The program object hands in its name through
// the source below (core/program/qvprog.cpp installs it), so that the layers
// below it title their messages alike without knowing it.
QString MessageProductName();
// Returns the program object's product name, or nullptr while there is no
// program object. A null source: always this build's name.
using ProductNameSource = const QString* (*)();
void SetProductNameSource(ProductNameSource source);

}  // namespace kx

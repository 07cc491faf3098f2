#pragma once
// The built-in default selection lists: ten text resources ":/DBDATA/<name>"
// (resources/default_lists.qrc), Windows-1252 text with CR LF lines. Each
// list starts with a section line in brackets ("[Faecher]"), except
// "TXT_VorgabeSTAAT", followed by lines "code=text", some with "#" and a
// statistics code after the text ("RK=Katholisch#3"). The lines are data,
// misspellings included; the settings store seeds its empty list categories
// from them. Read the resources through the functions below: they register
// them with Qt's resource system (the core is a static library).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kx {

struct DefaultListResource {
    QString resource;  // "TXT_VorgabeSTAAT"
    QString category;  // the settings category it seeds: "STAAT"
};

// The ten lists in a fixed order: STAAT, REL, RE, PF, FS, HS, KURS, PROFIL,
// SCHULFORM, ABSCHLUSS.
const std::vector<DefaultListResource>& DefaultListResources();

// The bytes of the built-in resource ":/DBDATA/<name>"; found (when given)
// tells whether it exists (a missing one gives empty bytes).
QByteArray ReadDataResource(const QString& name, bool* found = nullptr);
// The resource's lines decoded from Windows-1252, without line ends; a last
// line end adds no empty line. Empty for a missing resource.
QStringList ReadDataResourceLines(const QString& name, bool* found = nullptr);

}  // namespace kx

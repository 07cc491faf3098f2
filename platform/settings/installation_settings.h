#pragma once
// The installation's settings as a registry-like store on QSettings. A key
// path in the documented form "Software\Quivel Software\<product>[\sub...]"
// ("/" accepted as well) names QSettings' organisation ("Quivel Software")
// and application (the product); further parts and the section become
// groups. So the current user's "Software\Quivel Software\QVS Kladdix",
// section "Datei", value "DO" lives in
// $XDG_CONFIG_HOME/Quivel Software/QVS Kladdix.conf, group [Datei].
//
// Booleans are stored as the strings "1" and "0". A failed write throws
// SettingsError (registry errors reach the caller).
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>
#include <stdexcept>

namespace kx {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InstallationSettings {
public:
    enum class Root { CurrentUser, LocalMachine };

    // Throws std::invalid_argument unless the path has at least the parts
    // "Software", the maker and the product.
    explicit InstallationSettings(const QString& keyPath, Root root = Root::CurrentUser);
    ~InstallationSettings();

    // The registry key of a product under the current user.
    static QString ProductKey(const QString& productName);

    QString ReadString(const QString& section, const QString& name, const QString& defaultValue = {}) const;
    // "1" is true and "0" false; any other stored text: a number is true
    // unless 0, else the default.
    bool ReadBool(const QString& section, const QString& name, bool defaultValue) const;
    int ReadInteger(const QString& section, const QString& name, int defaultValue) const;
    QByteArray ReadBinary(const QString& section, const QString& name) const;
    bool ValueExists(const QString& section, const QString& name) const;
    bool SectionExists(const QString& section) const;

    void WriteString(const QString& section, const QString& name, const QString& value);
    void WriteBool(const QString& section, const QString& name, bool value);
    void WriteInteger(const QString& section, const QString& name, int value);
    void WriteBinary(const QString& section, const QString& name, const QByteArray& value);
    void DeleteValue(const QString& section, const QString& name);

    // The file behind the key.
    QString FileName() const;

private:
    QString Key(const QString& section, const QString& name) const;
    void Flush();

    std::unique_ptr<QSettings> settings_;
    QString group_;  // "sub/sub/" or empty
};

}  // namespace kx

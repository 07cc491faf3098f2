/*
 * Presents QSettings as a registry-like store. The constructor splits the key path: maker and
 * product pick the settings file, and the rest becomes group_, which Key() puts before section and
 * name. Writes set or remove a value and then call Flush(), so a failure is thrown from the write
 * that met it. Booleans and integers travel as text through WriteString().
 */
#include "platform/settings/installation_settings.h"

#include <QRegularExpression>
#include <QStringList>

namespace kx {

namespace {

// Empty parts are dropped, so leading, trailing or doubled separators change nothing: "\A//B\"
// gives "A" and "B".
QStringList SplitKey(const QString& path) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return path.split(separators, Qt::SkipEmptyParts);
}

}  // namespace

InstallationSettings::InstallationSettings(const QString& keyPath, Root root) {
    const QStringList parts = SplitKey(keyPath);
    // The size is tested first, because parts[0] to parts[2] are read without a further check.
    if (parts.size() < 3 || parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        throw std::invalid_argument("settings key needs Software\\<maker>\\<product>: " + keyPath.toStdString());
    settings_ = std::make_unique<QSettings>(QSettings::NativeFormat,
                                            root == Root::CurrentUser ? QSettings::UserScope : QSettings::SystemScope,
                                            parts[1], parts[2]);
    // "Software\M\P\A\B" makes group_ "A/B/"; with just three parts it stays empty.
    for (qsizetype i = 3; i < parts.size(); ++i) group_ += parts[i] + QLatin1Char('/');
}

InstallationSettings::~InstallationSettings() = default;

QString InstallationSettings::ProductKey(const QString& productName) {
    return QStringLiteral("Software\\Quivel Software\\") + productName;
}

// The section may nest, while the name is appended unsplit: group_ "A/", section "B\C" and name
// "N" give "A/B/C/N".
QString InstallationSettings::Key(const QString& section, const QString& name) const {
    QString key = group_;
    for (const QString& part : SplitKey(section)) key += part + QLatin1Char('/');
    return key + name;
}

void InstallationSettings::Flush() {
    // setValue() and remove() return no result, so the status is read after sync() has tried to
    // write.
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw SettingsError("cannot write the settings file " + settings_->fileName().toStdString());
}

QString InstallationSettings::ReadString(const QString& section, const QString& name,
                                         const QString& defaultValue) const {
    // A stored empty string is still a valid QVariant and comes back empty; the default serves a
    // missing value.
    const QVariant v = settings_->value(Key(section, name));
    return v.isValid() ? v.toString() : defaultValue;
}

bool InstallationSettings::ReadBool(const QString& section, const QString& name, bool defaultValue) const {
    const QVariant v = settings_->value(Key(section, name));
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n != 0 : defaultValue;
}

int InstallationSettings::ReadInteger(const QString& section, const QString& name, int defaultValue) const {
    const QVariant v = settings_->value(Key(section, name));
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    // Text that is no decimal number ("0x10") or does not fit an int ("3000000000") gives the
    // default.
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

QByteArray InstallationSettings::ReadBinary(const QString& section, const QString& name) const {
    return settings_->value(Key(section, name)).toByteArray();
}

bool InstallationSettings::ValueExists(const QString& section, const QString& name) const {
    return settings_->contains(Key(section, name));
}

bool InstallationSettings::SectionExists(const QString& section) const {
    QString group = Key(section, QString());
    // Key() with an empty name ends in "/", which is cut to get the group's name.
    group.chop(1);
    settings_->beginGroup(group);
    const bool exists = !settings_->allKeys().isEmpty();
    // An open group would prefix the full keys that the other methods pass, so it is closed before
    // returning.
    settings_->endGroup();
    return exists;
}

void InstallationSettings::WriteString(const QString& section, const QString& name, const QString& value) {
    settings_->setValue(Key(section, name), value);
    Flush();
}

void InstallationSettings::WriteBool(const QString& section, const QString& name, bool value) {
    WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void InstallationSettings::WriteInteger(const QString& section, const QString& name, int value) {
    WriteString(section, name, QString::number(value));
}

void InstallationSettings::WriteBinary(const QString& section, const QString& name, const QByteArray& value) {
    settings_->setValue(Key(section, name), value);
    Flush();
}

void InstallationSettings::DeleteValue(const QString& section, const QString& name) {
    // QSettings also removes keys below the given one, so a subsection of the same name goes too.
    settings_->remove(Key(section, name));
    Flush();
}

QString InstallationSettings::FileName() const { return settings_->fileName(); }

}  // namespace kx

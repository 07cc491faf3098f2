#pragma once
// INI files as Windows reads and writes them (the portable installation's
// settings beside the program, setup.ini, the legacy schule.ini): sections
// "[Name]" and lines "key=value"; section and key names compare without
// regard to case; key and value are trimmed, and one pair of quotes around a
// value is dropped. The file holds Windows-1252 bytes.
//
// Writing keeps every other line as it was and replaces the file in one step
// (a new file beside it, then a rename), so a failed save leaves the old
// file whole.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace kx {

class IniFile {
public:
    // Reads the file; a missing file is an empty INI (Loaded() tells whether
    // the file could be read).
    explicit IniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }
    bool Loaded() const { return loaded_; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal or "0x" hexadecimal; the default for anything else.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // An integer, not 0 = true.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList Sections() const;
    QStringList Keys(const QString& section) const;
    // The section's lines as written (trimmed), without empty and comment
    // lines; "key=value" lines keep everything after the first "=".
    QStringList SectionLines(const QString& section) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    // "1" / "0".
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

    // Writes the file; false (old file untouched) when that failed.
    bool Save();

private:
    // Index of the line "[section]", or -1.
    int FindSection(const QString& section) const;
    // Index of the key line within the section starting at sectionLine, or -1.
    int FindKey(int sectionLine, const QString& key) const;
    int SectionEnd(int sectionLine) const;

    QString fileName_;
    bool loaded_ = false;
    std::vector<QString> lines_;
};

}  // namespace kx

/*
 * Reads a Windows-1252 INI file into a list of text lines and answers each query by searching that
 * list again, without a parsed index. Comments, blank lines and the order of entries therefore
 * survive a load and a save. Reads and writes alike find the section header first, then the key
 * between it and the next header. Changes touch the lines in memory, and the disk sees them when
 * Save replaces the file as a whole.
 */
#include "platform/settings/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"

namespace kx {

namespace {

// Blanks outside and inside the brackets are dropped, so " [ Main ] " yields the name "Main".
bool IsSectionLine(const QString& line, QString* name = nullptr) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']'))) return false;
    if (name) *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool IsComment(const QString& trimmed) { return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')); }

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The first equals sign divides the line: "a=b=c" has the key "a" and the value "b=c".
QString KeyOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

// Expects a line with an equals sign, as FindKey returns. One matching pair of quotes is removed
// after trimming, so blanks inside the quotes are kept; the size test stops a lone quote from
// counting as a pair.
QString ValueOf(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    QString v = line.mid(eq + 1).trimmed();
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
                          (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    return v;
}

}  // namespace

// A file that cannot be opened leaves the list empty, and values can still be written and saved.
IniFile::IniFile(const QString& fileName) : fileName_(fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray data = f.readAll();
    loaded_ = true;
    QString text = Cp1252ToQString(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    // Must come before the single CR is replaced, or each CRLF would turn into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : text.split(QLatin1Char('\n'))) lines_.push_back(line);
    // The split leaves an empty piece after the final line break. Save ends every line with CRLF,
    // so keeping it would add a blank line on each load and save.
    if (!lines_.empty() && lines_.back().isEmpty()) lines_.pop_back();
}

int IniFile::FindSection(const QString& section) const {
    QString name;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (IsSectionLine(lines_[i], &name) && SameName(name, section)) return static_cast<int>(i);
    return -1;
}

// Index just past the section, which is the next header or the end of the list. With [A] at 0, x=1
// at 1, a blank at 2 and [B] at 3, SectionEnd(0) is 3.
int IniFile::SectionEnd(int sectionLine) const {
    std::size_t i = static_cast<std::size_t>(sectionLine) + 1;
    while (i < lines_.size() && !IsSectionLine(lines_[i])) ++i;
    return static_cast<int>(i);
}

int IniFile::FindKey(int sectionLine, const QString& key) const {
    const int end = SectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i) {
        const QString t = lines_[static_cast<std::size_t>(i)].trimmed();
        // Without the test for an equals sign, a bare word would have an empty key and match a
        // search for one. Of duplicate keys the first counts.
        if (!IsComment(t) && t.contains(QLatin1Char('=')) && SameName(KeyOf(t), key)) return i;
    }
    return -1;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const int s = FindSection(section);
    if (s < 0) return defaultValue;
    const int k = FindKey(s, key);
    return k < 0 ? defaultValue : ValueOf(lines_[static_cast<std::size_t>(k)]);
}

// Takes decimal or 0x notation: "0x1F" gives 31. Text that is not wholly a number, such as
// "12abc", or that overflows int gives the default.
int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const QString v = ReadString(section, key);
    bool ok = false;
    int n = 0;
    if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        n = v.mid(2).toInt(&ok, 16);
    } else {
        n = v.toInt(&ok);
    }
    return ok ? n : defaultValue;
}

// Any number but 0 is true; words such as "yes" do not parse and give the default.
bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString& section) const { return FindSection(section) >= 0; }

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    const int s = FindSection(section);
    return s >= 0 && FindKey(s, key) >= 0;
}

QStringList IniFile::Sections() const {
    QStringList out;
    QString name;
    for (const QString& line : lines_)
        if (IsSectionLine(line, &name)) out << name;
    return out;
}

QStringList IniFile::Keys(const QString& section) const {
    QStringList out;
    for (const QString& line : SectionLines(section))
        if (line.contains(QLatin1Char('='))) out << KeyOf(line);
    return out;
}

// Lines come back trimmed but otherwise raw, so quotes around values remain. Only the first
// section of that name is read.
QStringList IniFile::SectionLines(const QString& section) const {
    QStringList out;
    const int s = FindSection(section);
    if (s < 0) return out;
    const int end = SectionEnd(s);
    for (int i = s + 1; i < end; ++i) {
        const QString t = lines_[static_cast<std::size_t>(i)].trimmed();
        if (!IsComment(t)) out << t;
    }
    return out;
}

// An existing key has its whole line replaced, including the spelling of the key and the spacing
// around the equals sign.
void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString line = key + QLatin1Char('=') + value;
    int s = FindSection(section);
    if (s < 0) {
        if (!lines_.empty() && !lines_.back().trimmed().isEmpty()) lines_.emplace_back();
        lines_.push_back(QLatin1Char('[') + section + QLatin1Char(']'));
        lines_.push_back(line);
        return;
    }
    const int k = FindKey(s, key);
    if (k >= 0) {
        lines_[static_cast<std::size_t>(k)] = line;
        return;
    }
    // After the section's last non-empty line.
    int at = SectionEnd(s);
    while (at > s + 1 && lines_[static_cast<std::size_t>(at - 1)].trimmed().isEmpty()) --at;
    // Keeps the blank lines before the next header below the new entry. With [A] at 0, x=1 at 1, a
    // blank at 2 and [B] at 3, the position moves from 3 back to 2.
    lines_.insert(lines_.begin() + at, line);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::DeleteKey(const QString& section, const QString& key) {
    const int s = FindSection(section);
    if (s < 0) return;
    const int k = FindKey(s, key);
    if (k >= 0) lines_.erase(lines_.begin() + k);
}

void IniFile::EraseSection(const QString& section) {
    const int s = FindSection(section);
    if (s < 0) return;
    // The blank lines that part it from the next section stay.
    int end = SectionEnd(s);
    while (end > s + 1 && lines_[static_cast<std::size_t>(end - 1)].trimmed().isEmpty()) --end;
    lines_.erase(lines_.begin() + s, lines_.begin() + end);
}

bool IniFile::Save() {
    QString text;
    for (const QString& line : lines_) text += line + QStringLiteral("\r\n");
    const std::string bytes = QStringToCp1252(text);
    const QFileInfo info(fileName_);
    int fd = -1;
    // The temporary file lies in the target's own directory because rename cannot cross file
    // systems.
    const QString temp = CreateExclusiveFile(info.absolutePath(), QStringLiteral(".ini-"), QStringLiteral(".tmp"), fd);
    if (temp.isEmpty()) return false;
    bool ok = true;
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from what is done.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash does not leave the final name on data that never
    // reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
        // rename replaces the old file in one step, so a reader sees either the old content or the
        // new.
        ok = ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    }
    if (!ok) {
        ::unlink(QFile::encodeName(temp).constData());
        return false;
    }
    loaded_ = true;
    return true;
}

}  // namespace kx

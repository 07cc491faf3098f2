#pragma once
// The one converter between the engine's Windows-1252 bytes and QString.
//
// Bytes to text never loses anything: every byte has its character (the five
// bytes that Windows-1252 leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D,
// become the C1 controls of the same number, as the engine's own converter
// does), so bytes -> text -> bytes gives the bytes back.
//
// Text to bytes: a character without a Windows-1252 byte is never written
// as a silent "?". It becomes its nearest Windows-1252 letters (ı -> i,
// ş -> s, ł -> l, č -> c, the ligature "ﬁ" -> "fi", a minus sign -> "-");
// only what has no such neighbour (Cyrillic, Greek, emoji ...) becomes "?".
// Every such change is counted and listed, so that input can tell the user
// and imports can count it.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct Cp1252Change {
    char32_t from = 0;   // the character that had no byte
    QString to;          // what was written instead
    int count = 0;       // how often
};

struct Cp1252Report {
    int changed = 0;                    // characters replaced, every occurrence
    std::vector<Cp1252Change> changes;  // distinct characters, in order of first sight
    bool Clean() const { return changed == 0; }
    // "ş → s, ı → i" for messages.
    QString Describe() const;
};

// The character of a byte.
QChar Cp1252ToChar(unsigned char byte);
// The byte of a character, or -1 when Windows-1252 has none.
int CharToCp1252(char32_t ch);
// The nearest Windows-1252 text for a character that has no byte of its
// own, as a QString of characters that all have bytes; "?" when there is none.
QString NearestCp1252(char32_t ch);

QString Cp1252ToQString(std::string_view bytes);
// Adds to report (when given) every change it makes.
std::string QStringToCp1252(const QString& text, Cp1252Report* report = nullptr);

// The text of an error message whose bytes may be Windows-1252 (the
// engine's messages) or UTF-8 (messages made from Qt strings): valid UTF-8
// is read as such, anything else as Windows-1252.
QString MessageBytesToQString(std::string_view bytes);

}  // namespace kx

#pragma once
// The word processor's file formats: loading with detection ("AUTO":
// the native format, RTF, HTML, else plain text) and saving as the native
// format ("KXTEXT"), RTF, HTML or Windows-1252 text ("ANSI"), and the
// character formatting the conversions share.
//
// Design notes
//  1. Detection looks at the start of the data: "<!KxText_Format" anywhere
//     in the first 4 KiB is the native format, "{\rtf" (after blanks) is
//     RTF, "<html", "<!doctype html", "<body" or "<p" (without case) is
//     HTML; anything else is text, read as UTF-8 when it carries a byte-order
//     mark or is valid UTF-8 with characters above 127, else Windows-1252.
//  2. Saving under a file name picks the format by the extension: ".rtf"
//     RTF, ".htm" and ".html" HTML, ".txt" text, anything else the native
//     format. Files are written whole or not at all.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "platform/wordproc/wp_document.h"

namespace kx {

enum class TWPFileFormat { KxText, Rtf, Html, Text };

TWPFileFormat WPDetectFormat(QByteArrayView data);
// "KXTEXT", "RTF", "HTML", "ANSI" for the format.
QString WPFormatName(TWPFileFormat format);
// The format a name ("AUTO" detects; "KXT", "TXT" and "TEXT" are accepted)
// stands for; false for an unknown name.
bool WPFormatByName(QStringView name, QByteArrayView data, TWPFileFormat& format);
TWPFileFormat WPFormatForFileName(const QString& fileName);

constexpr qint64 kWPMaxTextBytes = qint64(32) * 1024 * 1024;
// The refusal of a text of that many bytes (German).
QString WPTooLargeMessage(const QString& fileName, qint64 bytes);

enum class TWPReadResult { Ok, Unreadable, TooLarge };
// Reads a text file whole; a file larger than kWPMaxTextBytes is not read
// (its size is checked first). The error message is German.
TWPReadResult WPReadTextFile(const QString& fileName, QByteArray& data, QString* error = nullptr);

// Replaces the document's content by the data. False with a German message
// for an unknown format name and for data larger than kWPMaxTextBytes (the
// document is then left as it was).
bool WPLoad(TWPDocument& doc, QByteArrayView data, QStringView format = u"AUTO", QString* error = nullptr);
// Empty for an unknown format name.
QByteArray WPSave(const TWPDocument& doc, QStringView format);
bool WPLoadFile(TWPDocument& doc, const QString& fileName, QString* error = nullptr);
bool WPSaveFile(const TWPDocument& doc, const QString& fileName, QString* error = nullptr);

// The plain text of a document as it would print: paragraphs by "\r\n",
// table cells by tabs.
QString WPPlainText(const TWPDocument& doc);

// Character formatting resolved from a character set, the paragraph's
// default set and style, and the document's default font.
struct TWPCharStyle {
    QString font = QStringLiteral("Arial");
    double points = 11;
    bool bold = false, italic = false, underline = false, strikeOut = false;
    bool hasColor = false;
    uint32_t color = 0;  // $00BBGGRR
    bool operator==(const TWPCharStyle&) const = default;
};
TWPCharStyle WPResolveCharStyle(const TWPDocument& doc, const TWPParagraph* paragraph, int charSet);
// The document's character set for the formatting (found or added).
int WPCharSetFor(TWPDocument& doc, const TWPCharStyle& style);

// A document without content (keeps nothing of what it held).
void WPClearDocument(TWPDocument& doc);

}  // namespace kx

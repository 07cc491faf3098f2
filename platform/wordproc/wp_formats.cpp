/*
 * Moves documents between bytes and TWPDocument in four formats. WPLoadFile reads a bounded file
 * through WPReadTextFile and hands the bytes to WPLoad, which settles the format by name or by
 * detection and calls the matching reader. WPSaveFile goes the other way, from the file extension
 * through WPSave to a writer. Plain text is read and written here, while the other formats are
 * passed on to their own modules. WPResolveCharStyle and WPCharSetFor translate between the
 * document's layered attribute lists and the flat TWPCharStyle.
 */
#include "platform/wordproc/wp_formats.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <cmath>

#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/kxtext_format.h"
#include "platform/wordproc/wp_html.h"
#include "platform/wordproc/wp_rtf.h"

namespace kx {

namespace {

// These two attributes work as a pair of bit fields: the mask names the style bits a list decides,
// the other says which of them are on.
constexpr int kFmtStyleMask = 6, kFmtStyleOn = 7;

// Tells UTF-8 from single-byte text. Pure ASCII gives false, which changes nothing in the result,
// as bytes below 128 read the same in Windows-1252.
bool ValidUtf8WithHighChars(QByteArrayView data) {
    bool high = false;
    for (char c : data)
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    if (!high) return false;
    QStringDecoder decoder(QStringConverter::Utf8);
    // The decoder does its work when its result is turned into a QString, so hasError must be
    // asked after this line even though the text itself is not used.
    const QString text = decoder(data);
    return !decoder.hasError();
}

void ReadText(TWPDocument& doc, QByteArrayView data) {
    QString text;
    if (data.startsWith("\xEF\xBB\xBF")) text = QString::fromUtf8(data.sliced(3));
    else if (ValidUtf8WithHighChars(data)) text = QString::fromUtf8(data);
    else text = Cp1252ToQString(std::string_view(data.data(), static_cast<size_t>(data.size())));
    // The pairs have to go first: replacing lone "\r" before them would turn "\r\n" into two line
    // ends and put an empty paragraph after each line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and "", and gives two paragraphs. Empty input is the single ""
    // at index 0, which the test on i keeps as one empty paragraph.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty() && i > 0) break;  // the final line end
        doc.AddParagraph(WPPAR_P)->AppendText(lines[i], 0);
    }
}

// Walks the tree in document order and appends one entry to out for a paragraph or a table row.
// What is nested in a cell is gathered in a list of its own and joined by blanks, so a row stays
// on one line however many paragraphs its cells hold.
void PlainText(const std::vector<std::unique_ptr<TWPParagraph>>& list, QStringList& out) {
    for (const auto& p : list) {
        if (p->type == WPPAR_Table) {
            PlainText(p->children, out);
            continue;
        }
        if (p->type == WPPAR_Row) {
            QStringList cells;
            for (const auto& c : p->children) {
                QStringList inner;
                inner << c->Text();
                PlainText(c->children, inner);
                cells << inner.join(QLatin1Char(' '));
            }
            out << cells.join(QLatin1Char('\t'));
            continue;
        }
        // A paragraph without characters but with children is a mere container and gives no line;
        // one without either is a real empty line and must be kept.
        if (!p->chars.empty() || p->children.empty()) out << p->Text();
        PlainText(p->children, out);
    }
}

}  // namespace

TWPFileFormat WPDetectFormat(QByteArrayView data) {
    // first() may not be asked for more bytes than there are, so shorter data is taken whole.
    const QByteArrayView head = data.first(std::min<qsizetype>(data.size(), 4096));
    if (KxTextDetect(head)) return TWPFileFormat::KxText;
    if (WPDetectRtf(head)) return TWPFileFormat::Rtf;
    const QByteArray lower = QByteArray(head.data(), head.size()).trimmed().toLower();
    QByteArray start = lower;
    // Blanks may stand before the byte-order mark as well as after it, hence the second trim.
    if (start.startsWith("\xEF\xBB\xBF")) start = start.mid(3).trimmed();
    if (start.startsWith("<html") || start.startsWith("<!doctype html") || start.startsWith("<body") ||
        start.startsWith("<p>") || start.startsWith("<p ") || (start.startsWith("<?xml") && start.contains("<html")))
        return TWPFileFormat::Html;
    return TWPFileFormat::Text;
}

QString WPFormatName(TWPFileFormat format) {
    switch (format) {
        case TWPFileFormat::KxText: return QStringLiteral("KXTEXT");
        case TWPFileFormat::Rtf: return QStringLiteral("RTF");
        case TWPFileFormat::Html: return QStringLiteral("HTML");
        case TWPFileFormat::Text: return QStringLiteral("ANSI");
    }
    return {};
}

// Sets format only when it returns true, so a caller has to test the result first. The data
// matters for "AUTO" alone.
bool WPFormatByName(QStringView name, QByteArrayView data, TWPFileFormat& format) {
    const QString n = name.toString().trimmed().toUpper();
    if (n == QLatin1String("AUTO")) format = WPDetectFormat(data);
    else if (KxTextIsFormat(name)) format = TWPFileFormat::KxText;
    else if (n == QLatin1String("RTF")) format = TWPFileFormat::Rtf;
    else if (n == QLatin1String("HTML") || n == QLatin1String("HTM")) format = TWPFileFormat::Html;
    else if (n == QLatin1String("ANSI") || n == QLatin1String("TXT") || n == QLatin1String("TEXT"))
        format = TWPFileFormat::Text;
    else return false;
    return true;
}

TWPFileFormat WPFormatForFileName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("rtf")) return TWPFileFormat::Rtf;
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html")) return TWPFileFormat::Html;
    if (suffix == QLatin1String("txt")) return TWPFileFormat::Text;
    return TWPFileFormat::KxText;
}

void WPClearDocument(TWPDocument& doc) { doc = TWPDocument(); }

QString WPTooLargeMessage(const QString& fileName, qint64 bytes) {
    const QString size = QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1).replace(u'.', u',');
    const QString name = fileName.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(fileName);
    return QStringLiteral("Der Text%1 ist mit %2 MB zu groß und wird nicht geöffnet. "
                          "Es können Texte bis %3 MB geöffnet werden.")
        .arg(name, size)
        .arg(kWPMaxTextBytes / (1024 * 1024));
}

// Each failure leaves data empty, so a caller cannot go on with half a file by mistake.
TWPReadResult WPReadTextFile(const QString& fileName, QByteArray& data, QString* error) {
    data.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(fileName);
        return TWPReadResult::Unreadable;
    }
    const qint64 size = file.size();
    if (size > kWPMaxTextBytes) {
        if (error) *error = WPTooLargeMessage(fileName, size);
        return TWPReadResult::TooLarge;
    }
    // Read no more than the bound, whatever the file grew to meanwhile.
    data = file.read(kWPMaxTextBytes + 1);
    // The one byte asked for beyond the bound is what shows that the file grew after the size
    // check: 33554432 bytes are still taken, 33554433 are too many.
    if (data.size() > kWPMaxTextBytes) {
        if (error) *error = WPTooLargeMessage(fileName, data.size());
        data.clear();
        return TWPReadResult::TooLarge;
    }
    if (file.error() != QFileDevice::NoError) {
        data.clear();
        if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(fileName);
        return TWPReadResult::Unreadable;
    }
    return TWPReadResult::Ok;
}

bool WPLoad(TWPDocument& doc, QByteArrayView data, QStringView format, QString* error) {
    if (data.size() > kWPMaxTextBytes) {
        if (error) *error = WPTooLargeMessage(QString(), data.size());
        return false;
    }
    TWPFileFormat f;
    if (!WPFormatByName(format, data, f)) {
        if (error) *error = QStringLiteral("Das Format \"%1\" ist unbekannt.").arg(format.toString());
        return false;
    }
    // The old content is gone from here on, so the checks that can refuse the data must stay above
    // this line.
    WPClearDocument(doc);
    switch (f) {
        case TWPFileFormat::KxText: KxTextLoad(doc, data, u"KXTEXT"); break;
        case TWPFileFormat::Rtf: WPReadRtf(doc, data); break;
        case TWPFileFormat::Html: WPReadHtml(doc, data); break;
        case TWPFileFormat::Text: ReadText(doc, data); break;
    }
    // A loaded document has at least one paragraph, even when the reader found nothing to add.
    if (doc.body.empty()) doc.AddParagraph(WPPAR_P);
    return true;
}

QByteArray WPSave(const TWPDocument& doc, QStringView format) {
    TWPFileFormat f;
    // There is no data to detect from when saving. WPFormatByName would accept "AUTO" and choose a
    // format from empty input, so it is turned away first.
    if (format.compare(QLatin1String("AUTO"), Qt::CaseInsensitive) == 0) return {};
    if (!WPFormatByName(format, {}, f)) return {};
    switch (f) {
        case TWPFileFormat::KxText: return KxTextSave(doc, format);
        case TWPFileFormat::Rtf: return WPWriteRtf(doc);
        case TWPFileFormat::Html: return WPWriteHtml(doc);
        case TWPFileFormat::Text: {
            const std::string bytes = QStringToCp1252(WPPlainText(doc));
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        }
    }
    return {};
}

bool WPLoadFile(TWPDocument& doc, const QString& fileName, QString* error) {
    QByteArray data;
    if (WPReadTextFile(fileName, data, error) != TWPReadResult::Ok) return false;
    return WPLoad(doc, data, u"AUTO", error);
}

bool WPSaveFile(const TWPDocument& doc, const QString& fileName, QString* error) {
    const QByteArray data = WPSave(doc, WPFormatName(WPFormatForFileName(fileName)));
    QSaveFile file(fileName);
    // Without a commit QSaveFile discards its temporary file, so a failed open or a short write
    // leaves an existing file as it was. The order of the tests keeps commit from running after an
    // incomplete write.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(fileName);
        return false;
    }
    return true;
}

QString WPPlainText(const TWPDocument& doc) {
    QStringList lines;
    PlainText(doc.body, lines);
    return lines.join(QLatin1String("\r\n"));
}

// Fonts, sizes and colours come from the first list that has the attribute, going from the
// character's set over the paragraph's set and its chain of styles to the default font. The style
// bits are merged from all these lists instead.
TWPCharStyle WPResolveCharStyle(const TWPDocument& doc, const TWPParagraph* p, int charSet) {
    std::vector<const TWPAttrList*> lists;  // highest priority first
    auto addSet = [&](int index) {
        if (index < 0 || static_cast<size_t>(index) >= doc.charSets.size()) return;
        lists.push_back(&doc.charSets[static_cast<size_t>(index)].attrs);
    };
    addSet(charSet);
    if (p) {
        addSet(p->charSet);
        // The guard ends the walk after 32 styles, so styles that name each other as base cannot
        // loop for ever.
        for (int style = p->style, guard = 0;
             style >= 0 && static_cast<size_t>(style) < doc.parStyles.size() && guard < 32; ++guard) {
            lists.push_back(&doc.parStyles[static_cast<size_t>(style)].attrs);
            style = doc.parStyles[static_cast<size_t>(style)].base;
        }
    }
    lists.push_back(&doc.defaultFont);
    auto get = [&](int number, int& value) {
        for (const TWPAttrList* l : lists)
            if (l->Get(number, value)) return true;
        return false;
    };
    TWPCharStyle s;
    int v = 0;
    if (get(WPAT_CharFont, v) && !doc.tables.FontName(v).isEmpty()) s.font = doc.tables.FontName(v);
    // Sizes are stored in hundredths of a point: 1150 gives 11.5.
    if (get(WPAT_CharFontSize, v) && v > 0) s.points = v / 100.0;
    uint32_t styles = 0;
    // Runs from the lowest priority to the highest, each list overwriting just the bits in its
    // mask; a list with styles but no mask decides the low 16 bits. With bold (1) from the default
    // font and a set with mask 0xF and value 2, the result is 2: italic and no longer bold.
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        int on = 0, mask = 0;
        const bool hasOn = (*it)->Get(kFmtStyleOn, on);
        if (!(*it)->Get(kFmtStyleMask, mask)) mask = hasOn ? 0xFFFF : 0;
        styles = (styles & ~static_cast<uint32_t>(mask)) | (static_cast<uint32_t>(on) & static_cast<uint32_t>(mask));
    }
    s.bold = styles & 0x1;
    s.italic = styles & 0x2;
    s.underline = styles & 0x4;
    s.strikeOut = styles & 0x8;
    if (get(WPAT_CharColor, v)) {
        s.hasColor = true;
        s.color = doc.tables.ColorValue(v);
    }
    return s;
}

int WPCharSetFor(TWPDocument& doc, const TWPCharStyle& style) {
    TWPCharSet set;
    set.attrs.Set(WPAT_CharFont, doc.tables.FontIndex(style.font));
    set.attrs.Set(WPAT_CharFontSize, static_cast<int>(std::lround(style.points * 100)));
    const int on = (style.bold ? 1 : 0) | (style.italic ? 2 : 0) | (style.underline ? 4 : 0) | (style.strikeOut ? 8 : 0);
    if (on) {
        // The mask covers the four styles together, so the ones that are off here also override
        // what the paragraph would pass down.
        set.attrs.Set(kFmtStyleMask, 0xF);
        set.attrs.Set(kFmtStyleOn, on);
    }
    if (style.hasColor) set.attrs.Set(WPAT_CharColor, doc.tables.ColorIndex(style.color));
    return doc.CharSetIndex(set);
}

}  // namespace kx

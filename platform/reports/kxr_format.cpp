/*
 * Reads report templates from XML with the root element kxr and writes them back. Reading checks
 * the size, brings the bytes to UTF-8, parses them with pugixml, checks the nesting and then walks
 * the page and the bands recursively; the first unknown or unacceptable item ends it with a
 * TemplateError naming file and line. Writing builds the XML tree from the same element tables and
 * leaves out many values that equal the reader's defaults. A default, a name or an attribute
 * changed on one side therefore has to be changed on the other.
 */
#include "platform/reports/kxr_format.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <cmath>
#include <functional>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "platform/text/cp1252_codec.h"

namespace kx::reports {

// A line of 0 or less means that no line is known, and the message then names just the file. The
// parts are also kept separately, beside the composed text in the base class.
TemplateError::TemplateError(const QString& file, int line, const QString& message)
    : std::runtime_error((line > 0 ? QStringLiteral("%1, Zeile %2: %3").arg(file).arg(line).arg(message)
                                   : QStringLiteral("%1: %2").arg(file, message))
                             .toStdString()),
      file_(file),
      line_(line),
      message_(message) {}

// toStdString wrote UTF-8 and fromStdString reads UTF-8, so umlauts in the message survive the way
// through std::runtime_error.
QString TemplateError::Text() const { return QString::fromStdString(what()); }

// The switch has no default, so a compiler with switch warnings can point at a new kind without a
// caption. The empty string at the end covers values outside the enumeration.
QString BandKindCaption(TemplateBandKind kind) {
    switch (kind) {
        case TemplateBandKind::Title: return QStringLiteral("Berichtstitel");
        case TemplateBandKind::PageHeader: return QStringLiteral("Seitenkopf");
        case TemplateBandKind::ColumnHeader: return QStringLiteral("Spaltenkopf");
        case TemplateBandKind::Master: return QStringLiteral("Stammdaten");
        case TemplateBandKind::Detail: return QStringLiteral("Detaildaten");
        case TemplateBandKind::Group: return QStringLiteral("Gruppenkopf");
        case TemplateBandKind::GroupFooter: return QStringLiteral("Gruppenfuß");
        case TemplateBandKind::Child: return QStringLiteral("Unterband");
        case TemplateBandKind::Summary: return QStringLiteral("Zusammenfassung");
        case TemplateBandKind::PageFooter: return QStringLiteral("Seitenfuß");
    }
    return QString();
}

QString ObjectKindCaption(TemplateObjectKind kind) {
    switch (kind) {
        case TemplateObjectKind::Memo: return QStringLiteral("Textfeld");
        case TemplateObjectKind::Picture: return QStringLiteral("Bild");
        case TemplateObjectKind::Line: return QStringLiteral("Linie");
        case TemplateObjectKind::Shape: return QStringLiteral("Form");
        case TemplateObjectKind::CheckBox: return QStringLiteral("Kontrollkästchen");
        case TemplateObjectKind::Barcode: return QStringLiteral("Strichcode");
    }
    return QString();
}

namespace {

// ---- names shared by reader and writer --------------------------------------

struct BandTag {
    TemplateBandKind kind;
    const char* element;
};
// Used in both directions: BandKind looks up the kind for an element, BandElement the element for
// a kind. Each kind and each name stands here once, so a written band is read back as the same
// kind.
constexpr BandTag kBandTags[] = {
    {TemplateBandKind::Title, "title"},           {TemplateBandKind::PageHeader, "page-header"},
    {TemplateBandKind::ColumnHeader, "column-header"}, {TemplateBandKind::Master, "master"},
    {TemplateBandKind::Detail, "detail"},         {TemplateBandKind::Group, "group"},
    {TemplateBandKind::GroupFooter, "group-footer"}, {TemplateBandKind::Child, "child"},
    {TemplateBandKind::Summary, "summary"},       {TemplateBandKind::PageFooter, "page-footer"},
};
struct ObjectTag {
    TemplateObjectKind kind;
    const char* element;
};
// ReadBand uses this table to tell objects from nested bands, so an object's element name must not
// also appear in kBandTags.
constexpr ObjectTag kObjectTags[] = {
    {TemplateObjectKind::Memo, "memo"},         {TemplateObjectKind::Picture, "picture"},
    {TemplateObjectKind::Line, "line"},         {TemplateObjectKind::Shape, "shape"},
    {TemplateObjectKind::CheckBox, "checkbox"}, {TemplateObjectKind::Barcode, "barcode"},
};

const char* BandElement(TemplateBandKind kind) {
    for (const auto& t : kBandTags)
        if (t.kind == kind) return t.element;
    return "";
}
const char* ObjectElement(TemplateObjectKind kind) {
    for (const auto& t : kObjectTags)
        if (t.kind == kind) return t.element;
    return "";
}

QString PaperName(PaperSize p) { return PaperSizeName(p); }

// HexRgb gives #rrggbb without the alpha part, which is the form the reader's Color accepts.
QString ColorText(const QColor& c) { return c.name(QColor::HexRgb); }

// These words have to match the styles table in Reader::Pen, or a written pen could not be read
// back.
const char* PenStyleName(PenStyle s) {
    switch (s) {
        case PenStyle::Solid: return "solid";
        case PenStyle::Dot: return "dot";
        case PenStyle::Dash: return "dash";
        case PenStyle::None: return "none";
    }
    return "solid";
}

QString Num(double v) {
    QString s = QString::number(v, 'f', 2);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
    return s;
}

// ---- reader ---------------------------------------------------------------------

class Reader {
public:
    // One Reader serves one call of Read, because Read replaces data_ by its converted form and
    // objects_ is not reset.
    Reader(const QByteArray& data, QString source) : data_(data), source_(std::move(source)) {}

    // Fails on the first problem and returns a template only when the whole file was accepted, so
    // a caller does not get a half-filled one.
    ReportTemplate Read() {
        // A file of exactly the limit passes. The shift by 20 turns bytes into megabytes for the
        // message.
        if (data_.size() > KxrLimits::kMaxFileBytes)
            Fail(0, QStringLiteral("Die Vorlage ist größer als %1 MB").arg(KxrLimits::kMaxFileBytes >> 20));
        // The converted bytes replace the original ones before parsing, because pugixml reports
        // byte offsets into the buffer it parsed and LineOf counts line ends in data_.
        data_ = AsUtf8();
        pugi::xml_document doc;
        // parse_ws_pcdata_single keeps blank text when it is the sole content of an element, so a
        // memo made of spaces does not come back empty. parse_doctype puts a DOCTYPE into the
        // tree, without which the check further down would find nothing. The encoding is fixed to
        // UTF-8, so pugixml does not guess it.
        const pugi::xml_parse_result parsed =
            doc.load_buffer(data_.constData(), static_cast<size_t>(data_.size()),
                            pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype, pugi::encoding_utf8);
        if (!parsed)
            Fail(LineOf(parsed.offset),
                 QStringLiteral("Die Vorlage ist kein gültiges XML (%1)").arg(QString::fromUtf8(parsed.description())));
        // Has to come before the bands are read, since ReadBand calls itself for nested bands and
        // relies on this limit for its stack depth.
        CheckDepth(doc);
        for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_doctype) Fail(Line(n), QStringLiteral("Eine DOCTYPE-Angabe ist nicht erlaubt"));
        const pugi::xml_node root = doc.document_element();
        if (std::string(root.name()) != "kxr")
            Fail(Line(root), QStringLiteral("Die Datei ist keine Kladdix-Vorlage (Wurzelelement <%1> statt <kxr>)")
                                 .arg(QString::fromUtf8(root.name())));
        CheckAttributes(root, {"version", "name"});
        const QString version = Attr(root, "version");
        // Compared as text, so "1.0" or "01" is refused as well. A missing attribute reads as
        // empty and gets a message of its own.
        if (version != QLatin1String("1"))
            Fail(Line(root), version.isEmpty()
                                 ? QStringLiteral("Die Vorlage nennt keine Formatversion")
                                 : QStringLiteral("Die Vorlage hat die Formatversion %1; gelesen wird Version 1")
                                       .arg(version));
        ReportTemplate report;
        report.name = Attr(root, "name");
        // The page element is optional and may stand between or after the bands. Without it the
        // report keeps the default page.
        bool pageSeen = false;
        for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
            if (Skip(n)) continue;
            const std::string name = n.name();
            if (name == "page") {
                if (pageSeen) Fail(Line(n), QStringLiteral("Das Element <page> steht mehr als einmal in der Vorlage"));
                pageSeen = true;
                ReadPage(n, report.page);
                continue;
            }
            const TemplateBandKind kind = BandKind(n);
            // The kinds left out, detail, group footer and child, make sense just inside another
            // band, and ReadBand accepts them there.
            static const std::set<TemplateBandKind> topLevel = {
                TemplateBandKind::Title,  TemplateBandKind::PageHeader, TemplateBandKind::ColumnHeader,
                TemplateBandKind::Master, TemplateBandKind::Group,      TemplateBandKind::Summary,
                TemplateBandKind::PageFooter};
            if (!topLevel.count(kind)) Misplaced(n, "kxr");
            report.bands.push_back(ReadBand(n, kind));
        }
        return report;
    }

private:
    // Marked noreturn so that functions with a result, such as Bool or Choice, may end in a
    // failure without a return statement.
    [[noreturn]] void Fail(int line, const QString& message) const { throw TemplateError(source_, line, message); }

    // The file's text as UTF-8: a file declared as Windows-1252 (or
    // ISO-8859-1) is converted; one declared as UTF-8 (or not declared) that
    // is no valid UTF-8 is refused, never shown with replacement characters.
    QByteArray AsUtf8() const {
        // The declaration is searched in the first 200 bytes before the encoding is known. Latin-1
        // maps each byte to one character, so this step cannot fail on bytes of another encoding.
        static const QRegularExpression declared(
            QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
        const QRegularExpressionMatch m = declared.match(QString::fromLatin1(data_.left(200)));
        const QString encoding = m.hasMatch() ? m.captured(1).toLower() : QString();
        // The XML declaration stays in the converted text and still names the old encoding. That
        // does no harm, because the parser is told to read UTF-8.
        if (encoding == QLatin1String("windows-1252") || encoding == QLatin1String("cp1252") ||
            encoding == QLatin1String("iso-8859-1") || encoding == QLatin1String("latin1") ||
            encoding == QLatin1String("iso-8859-15"))
            return Cp1252ToQString(std::string_view(data_.constData(), static_cast<size_t>(data_.size()))).toUtf8();
        if (!encoding.isEmpty() && encoding != QLatin1String("utf-8") && encoding != QLatin1String("utf8"))
            Fail(1, QStringLiteral("Die Vorlage hat die Zeichenkodierung \"%1\"; gelesen werden UTF-8 und Windows-1252")
                        .arg(m.captured(1)));
        // Stateless makes a sequence cut off at the end of a line an error instead of carrying it
        // into the next call. Splitting at line feeds is sound because that byte does not occur
        // inside a multi-byte UTF-8 character.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        qsizetype start = 0;
        while (start < data_.size()) {
            // Line by line, so that the message names the line.
            qsizetype end = data_.indexOf('\n', start);
            if (end < 0) end = data_.size();
            // The decoded text itself is not needed; the call is made for the error state it
            // leaves in the decoder.
            const QString decoded = utf8.decode(QByteArrayView(data_.constData() + start, end - start));
            if (utf8.hasError())
                Fail(LineOf(start),
                     QStringLiteral("Die Vorlage ist als UTF-8 angegeben, enthält aber Zeichen einer anderen "
                                    "Kodierung (etwa Windows-1252); bitte als UTF-8 speichern"));
            (void)decoded;
            start = end + 1;
        }
        return data_;
    }

    int LineOf(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        int line = 1;
        const qsizetype end = std::min<qsizetype>(offset, data_.size());
        for (qsizetype i = 0; i < end; ++i)
            if (data_[i] == '\n') ++line;
        return line;
    }
    // offset_debug returns -1 when pugixml knows no position, and LineOf turns that into 0.
    int Line(const pugi::xml_node& n) const { return LineOf(n.offset_debug()); }

    // Depth first, without recursion: a deep file must not exhaust the stack.
    void CheckDepth(const pugi::xml_document& doc) const {
        pugi::xml_node n = doc.first_child();
        // The root element is level 1, a band in it level 2, a memo in the band level 3 and the
        // memo's text level 4; text nodes count as a level too.
        int depth = 1;
        while (n) {
            if (depth > KxrLimits::kMaxDepth)
                Fail(Line(n), QStringLiteral("Die Vorlage ist zu tief verschachtelt (mehr als %1 Ebenen)")
                                  .arg(KxrLimits::kMaxDepth));
            if (n.first_child()) {
                n = n.first_child();
                ++depth;
                continue;
            }
            // Climbs to the nearest ancestor that has a next sibling. The document node has
            // neither sibling nor parent, so after the last element n becomes null and both loops
            // end.
            while (n && !n.next_sibling()) {
                n = n.parent();
                --depth;
            }
            if (n) n = n.next_sibling();
        }
    }

    // Comments and blank text between elements are allowed; any other text
    // where elements belong is refused.
    bool Skip(const pugi::xml_node& n) const {
        if (n.type() == pugi::node_comment) return true;
        // A CDATA section counts as text: a blank one is passed over, one with words is refused.
        // The message quotes at most 40 characters of it.
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            if (QString::fromUtf8(n.value()).trimmed().isEmpty()) return true;
            Fail(Line(n), QStringLiteral("Unerwarteter Text „%1“").arg(QString::fromUtf8(n.value()).trimmed().left(40)));
        }
        if (n.type() == pugi::node_pi) Fail(Line(n), QStringLiteral("Verarbeitungsanweisungen sind nicht erlaubt"));
        return false;
    }

    // Chooses the wording of a refusal and does not decide about it, since the callers ask after a
    // name was found unknown. The comparison ignores case, so "OnClick" counts as a script name;
    // the length test keeps a bare "on" out.
    static bool LooksLikeScript(const std::string& name) {
        std::string lower;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which the bytes of non-ASCII names can be where char is signed.
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find("script") != std::string::npos || (lower.size() > 2 && lower.rfind("on", 0) == 0) ||
               lower == "code" || lower == "expression" || lower == "file" || lower == "href" || lower == "url";
    }

    // Must run before the attributes of an element are read. ReadBand and ReadObject afterwards
    // read attributes without regard to the kind, and it is the list passed here that ensures that
    // those foreign to the kind are absent and fall back to their defaults.
    void CheckAttributes(const pugi::xml_node& n, std::initializer_list<const char*> allowed) const {
        std::set<std::string> seen;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string name = a.name();
            // pugixml keeps repeated attributes and a lookup returns the first, so without this
            // check a second value would be ignored silently.
            if (!seen.insert(name).second)
                Fail(Line(n), QStringLiteral("Das Attribut „%1“ steht mehr als einmal in <%2>")
                                  .arg(QString::fromUtf8(a.name()), QString::fromUtf8(n.name())));
            bool ok = false;
            for (const char* x : allowed) ok = ok || name == x;
            if (ok) {
                // The length is counted in QString units (UTF-16), not in the bytes of the file.
                if (QString::fromUtf8(a.value()).size() > KxrLimits::kMaxTextLength)
                    Fail(Line(n), QStringLiteral("Der Wert von „%1“ ist länger als %2 Zeichen")
                                      .arg(QString::fromUtf8(a.name()))
                                      .arg(KxrLimits::kMaxTextLength));
                continue;
            }
            if (LooksLikeScript(name))
                Fail(Line(n), QStringLiteral("Vorlagen dürfen keine Skripte, Dateien oder Adressen enthalten "
                                             "(Attribut „%1“ in <%2>)")
                                  .arg(QString::fromUtf8(a.name()), QString::fromUtf8(n.name())));
            Fail(Line(n), QStringLiteral("Unbekanntes Attribut „%1“ in <%2>")
                              .arg(QString::fromUtf8(a.name()), QString::fromUtf8(n.name())));
        }
    }

    // Ends in Fail on both paths, so callers need no return after it.
    [[noreturn]] void Unknown(const pugi::xml_node& n) const {
        if (LooksLikeScript(n.name()))
            Fail(Line(n), QStringLiteral("Vorlagen dürfen keine Skripte enthalten (Element <%1>)")
                              .arg(QString::fromUtf8(n.name())));
        Fail(Line(n), QStringLiteral("Unbekanntes Element <%1>").arg(QString::fromUtf8(n.name())));
    }
    [[noreturn]] void Misplaced(const pugi::xml_node& n, const char* parent) const {
        Fail(Line(n), QStringLiteral("Das Element <%1> ist in <%2> nicht erlaubt")
                          .arg(QString::fromUtf8(n.name()), QString::fromUtf8(parent)));
    }

    // Bands and objects share one counter, and exactly kMaxObjects of them pass. ReadBand and
    // ReadObject call this first, so reading stops before the surplus item is built.
    void Count(const pugi::xml_node& n) {
        if (++objects_ > KxrLimits::kMaxObjects)
            Fail(Line(n), QStringLiteral("Die Vorlage enthält mehr als %1 Bänder und Objekte").arg(KxrLimits::kMaxObjects));
    }

    // A missing attribute gives an empty string, the same as an empty one. Where the difference
    // matters, the caller tests n.attribute(name) first.
    static QString Attr(const pugi::xml_node& n, const char* name) {
        return QString::fromUtf8(n.attribute(name).value());
    }

    [[noreturn]] void BadValue(const pugi::xml_node& n, const char* attr) const {
        Fail(Line(n), QStringLiteral("Ungültiger Wert „%1“ für „%2“ in <%3>")
                          .arg(Attr(n, attr).left(40), QString::fromUtf8(attr), QString::fromUtf8(n.name())));
    }

    double Mm(const pugi::xml_node& n, const char* attr, double fallback, bool allowNegative = false) const {
        if (!n.attribute(attr)) return fallback;
        bool ok = false;
        const double v = Attr(n, attr).toDouble(&ok);
        if (!ok || !std::isfinite(v) || std::abs(v) > KxrLimits::kMaxMm || (!allowNegative && v < 0)) BadValue(n, attr);
        return v;
    }
    // Both bounds are inclusive, and text such as "2.0" is refused because toInt takes whole
    // numbers.
    int Int(const pugi::xml_node& n, const char* attr, int fallback, int lo, int hi) const {
        if (!n.attribute(attr)) return fallback;
        bool ok = false;
        const int v = Attr(n, attr).toInt(&ok);
        if (!ok || v < lo || v > hi) BadValue(n, attr);
        return v;
    }
    // Accepts exactly "true" and "false"; "1", "True" or an empty value is an error instead of
    // being taken as false.
    bool Bool(const pugi::xml_node& n, const char* attr, bool fallback) const {
        if (!n.attribute(attr)) return fallback;
        const QString v = Attr(n, attr);
        if (v == QLatin1String("true")) return true;
        if (v == QLatin1String("false")) return false;
        BadValue(n, attr);
    }
    QColor Color(const pugi::xml_node& n, const char* attr, const QColor& fallback) const {
        if (!n.attribute(attr)) return fallback;
        const QString v = Attr(n, attr);
        // The pattern narrows what QColor would take by itself, which includes names such as
        // "red", to the form that ColorText writes.
        static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
        if (!hex.match(v).hasMatch()) BadValue(n, attr);
        return QColor(v);
    }
    // Compares with regard to case and fails on a word outside the table, so a misspelt value is
    // reported and not replaced by the fallback. The table is passed by reference, which lets the
    // compiler deduce its length N.
    template <class E, size_t N>
    E Choice(const pugi::xml_node& n, const char* attr, E fallback, const std::pair<const char*, E> (&choices)[N]) const {
        if (!n.attribute(attr)) return fallback;
        const std::string v = n.attribute(attr).value();
        for (const auto& c : choices)
            if (v == c.first) return c.second;
        BadValue(n, attr);
    }

    void ReadPage(const pugi::xml_node& n, TemplatePage& page) {
        CheckAttributes(n, {"paper", "orientation", "margin-left", "margin-top", "margin-right", "margin-bottom",
                            "columns", "column-gap"});
        static const std::pair<const char*, PaperSize> papers[] = {
            {"A4", PaperSize::A4}, {"A5", PaperSize::A5}, {"A6", PaperSize::A6}};
        static const std::pair<const char*, PageOrientation> orientations[] = {
            {"portrait", PageOrientation::Portrait}, {"landscape", PageOrientation::Landscape}};
        // Each missing attribute keeps the value that page already has, which is the default of
        // TemplatePage.
        page.paper = Choice(n, "paper", page.paper, papers);
        page.orientation = Choice(n, "orientation", page.orientation, orientations);
        page.marginLeft = Mm(n, "margin-left", page.marginLeft);
        page.marginTop = Mm(n, "margin-top", page.marginTop);
        page.marginRight = Mm(n, "margin-right", page.marginRight);
        page.marginBottom = Mm(n, "margin-bottom", page.marginBottom);
        page.columns = Int(n, "columns", 1, 1, 4);
        page.columnGap = Mm(n, "column-gap", 0);
        // Checked after paper and orientation are read, because the orientation decides which side
        // is the width. More than 10 mm must remain in both directions: on a width of 105 mm,
        // margins of 50 and 45 are refused, while 50 and 44 leave 11 mm and pass.
        const QSizeF paper = PaperSizeMm(page.paper, page.orientation);
        if (page.marginLeft + page.marginRight >= paper.width() - 10 ||
            page.marginTop + page.marginBottom >= paper.height() - 10)
            Fail(Line(n), QStringLiteral("Die Seitenränder lassen keinen Platz zum Drucken"));
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (!Skip(c)) Unknown(c);
    }

    // Returns for band elements and throws for the rest. ReadBand takes out objects before it asks
    // here, so the message about an object outside a band comes up for children of the root.
    TemplateBandKind BandKind(const pugi::xml_node& n) const {
        const std::string name = n.name();
        for (const auto& t : kBandTags)
            if (name == t.element) return t.kind;
        for (const auto& t : kObjectTags)
            if (name == t.element) Fail(Line(n), QStringLiteral("Das Objekt <%1> steht außerhalb eines Bandes").arg(QString::fromUtf8(t.element)));
        Unknown(n);
    }

    // Reads a band with its objects and, by recursion, its nested bands. The caller has already
    // decided that this kind may stand at this place; the rules for the children are applied here.
    TemplateBand ReadBand(const pugi::xml_node& n, TemplateBandKind kind) {
        Count(n);
        TemplateBand band;
        band.kind = kind;
        switch (kind) {
            case TemplateBandKind::Master:
            case TemplateBandKind::Detail:
                CheckAttributes(n, {"name", "height", "dataset", "print-if-empty"});
                break;
            case TemplateBandKind::Group:
                CheckAttributes(n, {"name", "height", "condition", "keep-together", "reprint", "new-page"});
                break;
            default:
                CheckAttributes(n, {"name", "height"});
        }
        band.name = Attr(n, "name");
        band.height = Mm(n, "height", 0);
        // Read for each kind alike. For kinds whose list above lacks the attribute this yields an
        // empty text or false.
        band.dataset = Attr(n, "dataset");
        band.printIfEmpty = Bool(n, "print-if-empty", false);
        band.condition = Attr(n, "condition");
        band.keepTogether = Bool(n, "keep-together", false);
        band.reprint = Bool(n, "reprint", false);
        band.newPage = Bool(n, "new-page", false);
        // A condition that is missing and one that is empty are treated the same, as both give an
        // empty text.
        if (kind == TemplateBandKind::Group && band.condition.isEmpty())
            Fail(Line(n), QStringLiteral("Der Gruppenkopf „%1“ hat keine Bedingung").arg(band.name));

        // Counters of the nested bands seen so far: data bands or groups inside a group, group
        // footers, and child bands.
        int inner = 0, footers = 0, childs = 0;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (Skip(c)) continue;
            const std::string name = c.name();
            bool isObject = false;
            for (const auto& t : kObjectTags)
                if (name == t.element) {
                    band.objects.push_back(ReadObject(c, t.kind));
                    isObject = true;
                }
            if (isObject) continue;
            const TemplateBandKind childKind = BandKind(c);
            // A child band may hang under each kind except another child band, and a master band
            // also takes details. The tests below add what a group takes and limit the numbers,
            // and whatever stays disallowed is reported as misplaced.
            bool allowed = childKind == TemplateBandKind::Child && kind != TemplateBandKind::Child;
            if (kind == TemplateBandKind::Master && childKind == TemplateBandKind::Detail) allowed = true;
            if (kind == TemplateBandKind::Group &&
                (childKind == TemplateBandKind::Group || childKind == TemplateBandKind::Master)) {
                // A group encloses exactly one group or master band. The first raises inner to 1
                // and is allowed, a second raises it to 2 and fails; several levels are built by
                // nesting, as in group, group, master.
                allowed = ++inner == 1;
                if (!allowed)
                    Fail(Line(c), QStringLiteral("Der Gruppenkopf „%1“ umfasst mehr als ein Band").arg(band.name));
            }
            if (kind == TemplateBandKind::Group && childKind == TemplateBandKind::GroupFooter) allowed = ++footers == 1;
            // The order of the two conditions matters: the counter goes up for child bands and not
            // for the other kinds.
            if (childKind == TemplateBandKind::Child && ++childs > 1) allowed = false;
            if (!allowed) Misplaced(c, n.name());
            band.bands.push_back(ReadBand(c, childKind));
        }
        // A group holding just a footer, a child band or objects has nothing to group and is
        // refused.
        if (kind == TemplateBandKind::Group && inner == 0)
            Fail(Line(n), QStringLiteral("Der Gruppenkopf „%1“ umfasst kein Datenband").arg(band.name));
        return band;
    }

    // A comment or a CDATA section splits the content into several nodes, so the pieces are joined
    // in file order. Blanks are kept, because they may belong to a memo's text; callers trim where
    // they do not matter.
    QString Text(const pugi::xml_node& n) const {
        QString text;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_comment) continue;
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                text += QString::fromUtf8(c.value());
                continue;
            }
            Unknown(c);
        }
        if (text.size() > KxrLimits::kMaxTextLength)
            Fail(Line(n), QStringLiteral("Der Text in <%1> ist länger als %2 Zeichen")
                              .arg(QString::fromUtf8(n.name()))
                              .arg(KxrLimits::kMaxTextLength));
        return text;
    }

    // style may be null, in which case the pen keeps its default style.
    PagePen Pen(const pugi::xml_node& n, const char* width, const char* color, const char* style) const {
        PagePen pen;
        pen.widthMm = Mm(n, width, pen.widthMm);
        pen.color = Color(n, color, pen.color);
        static const std::pair<const char*, PenStyle> styles[] = {
            {"solid", PenStyle::Solid}, {"dot", PenStyle::Dot}, {"dash", PenStyle::Dash}, {"none", PenStyle::None}};
        if (style) pen.style = Choice(n, style, pen.style, styles);
        return pen;
    }

    // First checks the attributes against the kind, then fills the fields with one common
    // sequence, and at the end interprets the element's text according to the kind.
    TemplateObject ReadObject(const pugi::xml_node& n, TemplateObjectKind kind) {
        Count(n);
        TemplateObject o;
        o.kind = kind;
        switch (kind) {
            case TemplateObjectKind::Memo:
                CheckAttributes(n, {"name", "left", "top", "width", "height", "dataset", "field", "font", "size", "bold",
                                    "italic", "underline", "color", "align", "frame", "frame-width", "frame-color",
                                    "fill", "stretch", "format"});
                break;
            case TemplateObjectKind::Picture:
                CheckAttributes(n, {"name", "left", "top", "width", "height", "dataset", "field"});
                break;
            case TemplateObjectKind::Line:
                CheckAttributes(n, {"name", "left", "top", "width", "height", "pen-width", "color", "style"});
                break;
            case TemplateObjectKind::Shape:
                CheckAttributes(n, {"name", "left", "top", "width", "height", "shape", "corner", "pen-width", "color",
                                    "style", "fill"});
                break;
            case TemplateObjectKind::CheckBox:
                CheckAttributes(n, {"name", "left", "top", "width", "height", "dataset", "field", "tag", "checked"});
                break;
            case TemplateObjectKind::Barcode:
                CheckAttributes(n, {"name", "left", "top", "width", "height", "dataset", "field", "show-text", "font",
                                    "size"});
                break;
        }
        o.name = Attr(n, "name");
        o.left = Mm(n, "left", 0);
        o.top = Mm(n, "top", 0);
        // A line may run up or to the left.
        const bool line = kind == TemplateObjectKind::Line;
        o.width = Mm(n, "width", 0, line);
        o.height = Mm(n, "height", 0, line);
        o.dataset = Attr(n, "dataset");
        o.field = Attr(n, "field");
        // True when exactly one of the two is set. WriteObject depends on the pair being complete:
        // it tests the field and then writes both.
        if (o.dataset.isEmpty() != o.field.isEmpty())
            Fail(Line(n), QStringLiteral("Das Objekt „%1“ nennt nur Datenquelle oder Datenfeld, nicht beide").arg(o.name));
        o.font.name = n.attribute("font") ? Attr(n, "font") : o.font.name;
        if (n.attribute("size")) {
            bool ok = false;
            o.font.sizePt = Attr(n, "size").toDouble(&ok);
            // Sizes from 1 to 200 pt are accepted, bounds included. As in Mm, the finite test is
            // what catches NaN.
            if (!ok || !std::isfinite(o.font.sizePt) || o.font.sizePt < 1 || o.font.sizePt > 200) BadValue(n, "size");
        }
        o.font.bold = Bool(n, "bold", false);
        o.font.italic = Bool(n, "italic", false);
        o.font.underline = Bool(n, "underline", false);
        // On lines and shapes the same attribute is the pen's colour and is read by Pen further
        // down, so it must not reach the font.
        if (kind == TemplateObjectKind::Memo) o.font.color = Color(n, "color", o.font.color);
        static const std::pair<const char*, TextAnchor> aligns[] = {
            {"left", TextAnchor::Left}, {"center", TextAnchor::Centre}, {"right", TextAnchor::Right}};
        o.align = Choice(n, "align", TextAnchor::Left, aligns);
        // A list of sides separated by blanks, added up as flags: "left bottom" sets two. "none"
        // adds nothing and does not clear sides named beside it.
        if (n.attribute("frame")) {
            const QStringList sides = Attr(n, "frame").split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& s : sides) {
                if (s == QLatin1String("all")) o.frame |= FrameAll;
                else if (s == QLatin1String("left")) o.frame |= FrameLeft;
                else if (s == QLatin1String("top")) o.frame |= FrameTop;
                else if (s == QLatin1String("right")) o.frame |= FrameRight;
                else if (s == QLatin1String("bottom")) o.frame |= FrameBottom;
                else if (s != QLatin1String("none")) BadValue(n, "frame");
            }
        }
        o.framePen.widthMm = Mm(n, "frame-width", o.framePen.widthMm);
        o.framePen.color = Color(n, "frame-color", o.framePen.color);
        // An invalid QColor stands for no fill; the writer tests isValid before it writes the
        // attribute.
        o.fill = Color(n, "fill", QColor());
        o.stretch = Bool(n, "stretch", false);
        o.format = Attr(n, "format");
        // Drawn kinds keep their fill in the brush, and o.fill is emptied so that the colour is
        // held in one place. The fill attribute is not allowed on lines, so a brush is set here
        // for shapes.
        if (kind == TemplateObjectKind::Line || kind == TemplateObjectKind::Shape) {
            o.pen = Pen(n, "pen-width", "color", "style");
            if (o.fill.isValid()) o.brush = PageBrush{o.fill, true};
            o.fill = QColor();
        }
        static const std::pair<const char*, TemplateShape> shapes[] = {{"rectangle", TemplateShape::Rectangle},
                                                                       {"rounded", TemplateShape::RoundedRectangle},
                                                                       {"ellipse", TemplateShape::Ellipse}};
        o.shape = Choice(n, "shape", TemplateShape::Rectangle, shapes);
        o.corner = Mm(n, "corner", 0);
        o.tag = Int(n, "tag", 0, 0, 1000000);
        o.checked = Bool(n, "checked", false);
        o.showText = Bool(n, "show-text", true);

        // Read for each kind, also those without text, because Text is what refuses child elements
        // inside an object.
        const QString text = Text(n);
        if (kind == TemplateObjectKind::Memo || kind == TemplateObjectKind::Barcode) {
            o.text = text;
        } else if (kind == TemplateObjectKind::Picture) {
            const QByteArray raw = text.trimmed().toLatin1();
            // Base64 turns 3 bytes into 4 characters, and the extra 4 cover the remainder lost in
            // the integer division: 10 bytes give 10 / 3 * 4 + 4 = 16 characters, which is their
            // exact encoded length.
            if (raw.size() > KxrLimits::kMaxImageBytes / 3 * 4 + 4)
                Fail(Line(n), QStringLiteral("Das Bild „%1“ ist größer als %2 MB").arg(o.name).arg(KxrLimits::kMaxImageBytes >> 20));
            // Blanks around the data were trimmed above. With this flag a foreign character inside
            // the data is an error; by default Qt would skip it and could return a damaged image.
            auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) Fail(Line(n), QStringLiteral("Die Bilddaten von „%1“ sind kein gültiges Base64").arg(o.name));
            o.imageData = *decoded;
        } else if (!text.trimmed().isEmpty()) {
            Fail(Line(n), QStringLiteral("Das Element <%1> hat keinen Text").arg(QString::fromUtf8(n.name())));
        }
        return o;
    }

    QByteArray data_;  // as read; UTF-8 once Read converted it
    QString source_;
    // Counts over the whole file, through all nested bands, and not per band.
    int objects_ = 0;
};

// ---- writer ---------------------------------------------------------------------

void SetAttr(pugi::xml_node& n, const char* name, const QString& value) {
    // pugixml copies the value, so the temporary UTF-8 array may go away after the call.
    // Characters special to XML are escaped when the document is saved, not here.
    n.append_attribute(name).set_value(value.toUtf8().constData());
}

void WritePen(pugi::xml_node& n, const PagePen& pen) {
    // Fields equal to a default pen are left out. Reader::Pen starts from the same default, so
    // they come back unchanged.
    const PagePen def;
    if (pen.widthMm != def.widthMm) SetAttr(n, "pen-width", Num(pen.widthMm));
    if (pen.color != def.color) SetAttr(n, "color", ColorText(pen.color));
    if (pen.style != def.style) SetAttr(n, "style", QString::fromLatin1(PenStyleName(pen.style)));
}

// Writes position and size even when they are 0, and most other attributes when they differ from
// the default. ReadObject refuses attributes missing from its list for the kind, so a new one has
// to be entered there too.
void WriteObject(pugi::xml_node& parent, const TemplateObject& o) {
    pugi::xml_node n = parent.append_child(ObjectElement(o.kind));
    if (!o.name.isEmpty()) SetAttr(n, "name", o.name);
    SetAttr(n, "left", Num(o.left));
    SetAttr(n, "top", Num(o.top));
    SetAttr(n, "width", Num(o.width));
    SetAttr(n, "height", Num(o.height));
    if (!o.field.isEmpty()) {
        SetAttr(n, "dataset", o.dataset);
        SetAttr(n, "field", o.field);
    }
    const PageFont defFont;
    // Memo and barcode are the two kinds for which the reader allows font and size; on another
    // kind they would make the file unreadable.
    const bool hasFont = o.kind == TemplateObjectKind::Memo || o.kind == TemplateObjectKind::Barcode;
    if (hasFont) {
        if (o.font.name != defFont.name) SetAttr(n, "font", o.font.name);
        if (o.font.sizePt != defFont.sizePt) SetAttr(n, "size", Num(o.font.sizePt));
    }
    switch (o.kind) {
        case TemplateObjectKind::Memo: {
            if (o.font.bold) SetAttr(n, "bold", QStringLiteral("true"));
            if (o.font.italic) SetAttr(n, "italic", QStringLiteral("true"));
            if (o.font.underline) SetAttr(n, "underline", QStringLiteral("true"));
            if (o.font.color != defFont.color) SetAttr(n, "color", ColorText(o.font.color));
            // Left is the reader's fallback and is therefore not written.
            if (o.align == TextAnchor::Centre) SetAttr(n, "align", QStringLiteral("center"));
            if (o.align == TextAnchor::Right) SetAttr(n, "align", QStringLiteral("right"));
            if (o.frame) {
                QStringList sides;
                // The full mask has to be compared, since a single side already makes the plain
                // test non-zero. Four set sides become "all", while left and top become "left
                // top".
                if ((o.frame & FrameAll) == FrameAll) sides << QStringLiteral("all");
                else {
                    if (o.frame & FrameLeft) sides << QStringLiteral("left");
                    if (o.frame & FrameTop) sides << QStringLiteral("top");
                    if (o.frame & FrameRight) sides << QStringLiteral("right");
                    if (o.frame & FrameBottom) sides << QStringLiteral("bottom");
                }
                SetAttr(n, "frame", sides.join(QLatin1Char(' ')));
            }
            const PagePen def;
            if (o.framePen.widthMm != def.widthMm) SetAttr(n, "frame-width", Num(o.framePen.widthMm));
            if (o.framePen.color != def.color) SetAttr(n, "frame-color", ColorText(o.framePen.color));
            if (o.fill.isValid()) SetAttr(n, "fill", ColorText(o.fill));
            if (o.stretch) SetAttr(n, "stretch", QStringLiteral("true"));
            if (!o.format.isEmpty()) SetAttr(n, "format", o.format);
            // The text goes out as it is, blanks included; the reader's parse flags keep a text
            // that consists of blanks.
            if (!o.text.isEmpty()) n.append_child(pugi::node_pcdata).set_value(o.text.toUtf8().constData());
            break;
        }
        case TemplateObjectKind::Picture:
            if (!o.imageData.isEmpty())
                n.append_child(pugi::node_pcdata).set_value(o.imageData.toBase64().constData());
            break;
        case TemplateObjectKind::Line:
            WritePen(n, o.pen);
            break;
        case TemplateObjectKind::Shape:
            if (o.shape == TemplateShape::RoundedRectangle) SetAttr(n, "shape", QStringLiteral("rounded"));
            if (o.shape == TemplateShape::Ellipse) SetAttr(n, "shape", QStringLiteral("ellipse"));
            if (o.corner != 0) SetAttr(n, "corner", Num(o.corner));
            WritePen(n, o.pen);
            // The counterpart of the reader's move from fill to brush: the brush colour is written
            // as the fill attribute, and a shape without it is read back unfilled.
            if (o.brush.filled) SetAttr(n, "fill", ColorText(o.brush.color));
            break;
        case TemplateObjectKind::CheckBox:
            if (o.tag) SetAttr(n, "tag", QString::number(o.tag));
            if (o.checked) SetAttr(n, "checked", QStringLiteral("true"));
            break;
        case TemplateObjectKind::Barcode:
            // The text under the barcode is on by default in the reader, so it is the false value
            // that needs writing.
            if (!o.showText) SetAttr(n, "show-text", QStringLiteral("false"));
            if (!o.text.isEmpty()) n.append_child(pugi::node_pcdata).set_value(o.text.toUtf8().constData());
            break;
    }
}

// Calls itself for nested bands and does not check whether the nesting is one the reader allows.
void WriteBand(pugi::xml_node& parent, const TemplateBand& b) {
    pugi::xml_node n = parent.append_child(BandElement(b.kind));
    if (!b.name.isEmpty()) SetAttr(n, "name", b.name);
    SetAttr(n, "height", Num(b.height));
    if (b.kind == TemplateBandKind::Master || b.kind == TemplateBandKind::Detail) {
        if (!b.dataset.isEmpty()) SetAttr(n, "dataset", b.dataset);
        if (b.printIfEmpty) SetAttr(n, "print-if-empty", QStringLiteral("true"));
    }
    if (b.kind == TemplateBandKind::Group) {
        // Written without a test for a default, because the reader insists on a condition for a
        // group.
        SetAttr(n, "condition", b.condition);
        if (b.keepTogether) SetAttr(n, "keep-together", QStringLiteral("true"));
        if (b.reprint) SetAttr(n, "reprint", QStringLiteral("true"));
        if (b.newPage) SetAttr(n, "new-page", QStringLiteral("true"));
    }
    // Objects come before nested bands. The two are held in separate lists, so a file that mixed
    // them is written in this order, while the order within each list is kept.
    for (const auto& o : b.objects) WriteObject(n, o);
    for (const auto& c : b.bands) WriteBand(n, c);
}

}  // namespace

ReportTemplate ReadKxr(const QByteArray& data, const QString& sourceName) { return Reader(data, sourceName).Read(); }

ReportTemplate ReadKxrStream(QIODevice& device, const QString& sourceName) {
    // Asks for one byte more than allowed: a longer input then exceeds the limit in Reader::Read
    // and is refused, without its whole content being loaded. The device must already be open for
    // reading.
    const QByteArray data = device.read(KxrLimits::kMaxFileBytes + 1);
    return ReadKxr(data, sourceName);
}

ReportTemplate ReadKxrFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateError(path, 0, QStringLiteral("Die Vorlage kann nicht gelesen werden (%1)").arg(file.errorString()));
    return ReadKxrStream(file, path);
}

// The result can be passed to ReadKxr again as far as the template keeps the reader's rules;
// nothing is validated here. Lengths are rounded to hundredths by Num.
QByteArray WriteKxr(const ReportTemplate& report) {
    pugi::xml_document doc;
    // pugixml writes a declaration of its own when the document has none. This one names the
    // encoding, which must agree with the one given to save below, because AsUtf8 goes by it on
    // reading.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = doc.append_child("kxr");
    // The format version that Reader::Read compares with, unrelated to the XML version above. Both
    // places have to change together.
    root.append_attribute("version").set_value("1");
    if (!report.name.isEmpty()) SetAttr(root, "name", report.name);
    pugi::xml_node page = root.append_child("page");
    const TemplatePage& p = report.page;
    SetAttr(page, "paper", PaperName(p.paper));
    SetAttr(page, "orientation",
            p.orientation == PageOrientation::Portrait ? QStringLiteral("portrait") : QStringLiteral("landscape"));
    // Margins are written even when they equal the defaults, so a later change of the defaults
    // does not move the content of saved templates.
    SetAttr(page, "margin-left", Num(p.marginLeft));
    SetAttr(page, "margin-top", Num(p.marginTop));
    SetAttr(page, "margin-right", Num(p.marginRight));
    SetAttr(page, "margin-bottom", Num(p.marginBottom));
    // 1 column and a gap of 0 are the fallbacks in ReadPage and are left out.
    if (p.columns != 1) SetAttr(page, "columns", QString::number(p.columns));
    if (p.columnGap != 0) SetAttr(page, "column-gap", Num(p.columnGap));
    for (const auto& b : report.bands) WriteBand(root, b);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

bool WriteKxrFile(const ReportTemplate& report, const QString& path, QString* error) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an existing template as it was. The conditions are evaluated in order, and commit is
    // reached just after a successful open and write.
    if (!file.open(QIODevice::WriteOnly) || file.write(WriteKxr(report)) < 0 || !file.commit()) {
        // The caller may pass null when the message is of no interest; the return value still
        // tells of the failure.
        if (error)
            *error = QStringLiteral("Die Vorlage „%1“ kann nicht gespeichert werden (%2).")
                         .arg(QFileInfo(path).fileName(), file.errorString());
        return false;
    }
    return true;
}

}  // namespace kx::reports

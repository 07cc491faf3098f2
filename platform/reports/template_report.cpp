/*
 * Turns a report template and its datasets into finished pages, and lets the finished pages be
 * edited, exported and printed. Prepare makes a Run, which walks the template's bands and the
 * dataset rows, fills each band with its values and hands it to BandLayout as a LaidBand. Values
 * are resolved when a band is made, page numbers when it is drawn, because the page is not known
 * earlier. Groups, running sums and the buffer for kept groups live in the Run. Afterwards
 * instances_ links each primitive to the band that drew it, and the editing methods rely on that
 * link.
 */
#include "platform/reports/template_report.h"

#include <QDateTime>
#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "platform/dataset/db_dataset.h"
#include "platform/dataset/db_fields.h"
#include "platform/reports/font_map.h"
#include "platform/reports/printer_service.h"
#include "platform/reports/template_layout.h"
#include "platform/text/cp1252_codec.h"

namespace kx::reports {

// ---- datasets -------------------------------------------------------------------

namespace {

// The whole part counts days from 30 December 1899 and the fraction is the time of day: 2.25 gives
// 1 January 1900, 06:00. Using floor keeps the fraction at 0 or above for negative values too.
QDateTime DaysToDateTime(double days) {
    const double whole = std::floor(days);
    const qint64 ms = static_cast<qint64>(std::llround((days - whole) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(whole)), QTime(0, 0).addMSecs(static_cast<int>(ms)));
}

// The QVariant type chosen here decides how FormatValue prints the value and how Truthy reads it.
// A null number, boolean or date becomes an empty string and not 0, so it prints as nothing and
// Count leaves it out of the sums.
QVariant FieldValue(const kxplatform::TField& field) {
    using kxplatform::TFieldType;
    const kxplatform::TVariant v = field.GetAsVariant();
    switch (field.DataType()) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
            return v.IsNull() ? QVariant(QString()) : QVariant(static_cast<qlonglong>(v.AsInt64()));
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
            return v.IsNull() ? QVariant(QString()) : QVariant(v.AsFloat());
        case TFieldType::ftBoolean:
            return v.IsNull() ? QVariant(QString()) : QVariant(v.AsBoolean());
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp:
            return v.IsNull() ? QVariant(QString()) : QVariant(DaysToDateTime(v.AsDateTime()));
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftTypedBinary:
            // Handed on as bytes and not as text: MakeBand knows a picture by this type.
            return QVariant(QByteArray::fromStdString(v.RawBytes()));
        default:
            return QVariant(Cp1252ToQString(v.IsNull() ? std::string() : v.AsString()));
    }
}

}  // namespace

void DbTemplateDataset::First() {
    if (source_ && source_->Active()) source_->First();
}

void DbTemplateDataset::Next() {
    if (source_ && source_->Active()) source_->Next();
}

// A missing, closed or empty source counts as ended, so ForEachRow never enters its loop on one.
bool DbTemplateDataset::Eof() const { return !source_ || !source_->Active() || source_->IsEmpty() || source_->Eof(); }

// False means that the field is not known here, which lets Lookup go on to OnGetValue. A null
// field is known and answers true with an empty value.
bool DbTemplateDataset::Value(const QString& field, QVariant& value) const {
    if (!source_ || !source_->Active()) return false;
    const kxplatform::TField* f = source_->FindField(QStringToCp1252(field));
    if (!f) return false;
    value = FieldValue(*f);
    return true;
}

// ---- texts and values ------------------------------------------------------------

namespace {

// These names are passed over while a band is made and filled in by PageText when it is drawn.
bool IsPageName(const QString& name) {
    return name.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("PAGE#"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("TOTALPAGES#"), Qt::CaseInsensitive) == 0;
}

// Calls resolve for every bracketed name; an unanswered name stays as
// written.
QString ExpandPlaceholders(const QString& text, const std::function<std::optional<QString>(const QString&)>& resolve) {
    if (!text.contains(QLatin1Char('['))) return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        // An opening bracket that is never closed ends the search, and the rest of the text is
        // copied as it stands.
        if (close < 0) break;
        const qsizetype inner = text.lastIndexOf(QLatin1Char('['), close);  // "[[x]" : the innermost
        // For "a[[x]b" open is 1, inner is 2 and close is 4: "a[" is copied, then the value of x,
        // then "b". The text put in is not searched again in this call.
        out += text.mid(i, inner - i);
        const QString name = text.mid(inner + 1, close - inner - 1);
        // Empty brackets "[]" are not asked for and stay in the text.
        const std::optional<QString> value = name.isEmpty() ? std::nullopt : resolve(name);
        out += value ? *value : text.mid(inner, close - inner + 1);
        i = close + 1;
    }
    out += text.mid(i);
    return out;
}

// Delphi-style date patterns ("dd.mm.yyyy hh:nn") as Qt patterns; "mm"
// right after an hour is minutes.
QString QtDatePattern(const QString& pattern) {
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        qsizetype n = 1;
        while (i + n < pattern.size() && pattern[i + n].toLower() == c) ++n;
        const QString run(n, c);
        if (c == QLatin1Char('d') || c == QLatin1Char('y') || c == QLatin1Char('s')) {
            out += run;
            afterHour = false;
        } else if (c == QLatin1Char('h')) {
            out += run;
            afterHour = true;
        } else if (c == QLatin1Char('n')) {
            // Qt writes minutes as "m", so the "n" has to be renamed.
            out += QString(n, QLatin1Char('m'));
        } else if (c == QLatin1Char('m')) {
            // The separator between hour and minute leaves afterHour set, which is how the "mm" in
            // "hh:mm" is still seen as minutes. Three or more letters are a month name even there.
            out += afterHour && n <= 2 ? QString(n, QLatin1Char('m')) : QString(n, QLatin1Char('M'));
            afterHour = false;
        } else if (c.isLetter()) {
            // Quoted, so that Qt prints a letter without a meaning here instead of reading it as
            // part of its own pattern.
            out += QLatin1Char('\'') + pattern.mid(i, n) + QLatin1Char('\'');
        } else {
            out += pattern.mid(i, n);
        }
        i += n;
    }
    return out;
}

// "#,##0.00" and the like: decimals after ".", thousands with ",", any text
// around the digits kept; German separators.
QString FormatNumber(double v, const QString& pattern) {
    static const QRegularExpression number(QStringLiteral("[#0][#0,]*(\\.[#0]*)?|\\.[#0]+"));
    const QRegularExpressionMatch m = number.match(pattern);
    // A pattern without a digit place prints as it is, and the value does not appear.
    if (!m.hasMatch()) return pattern;
    const QString digits = m.captured(0);
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    const int decimals = dot < 0 ? 0 : static_cast<int>(digits.size() - dot - 1);
    QLocale german(QLocale::German, QLocale::Germany);
    if (!digits.contains(QLatin1Char(','))) german.setNumberOptions(QLocale::OmitGroupSeparator);
    return pattern.left(m.capturedStart()) + german.toString(v, 'f', decimals) + pattern.mid(m.capturedEnd());
}

// The type of the value picks the branch, so a null field, which arrives as an empty string,
// prints as nothing even when a number or date format is set.
QString FormatValue(const QVariant& value, const QString& format) {
    const QLocale german(QLocale::German, QLocale::Germany);
    switch (value.typeId()) {
        case QMetaType::QDateTime:
        case QMetaType::QDate: {
            const QDateTime dt = value.toDateTime();
            if (!format.isEmpty()) return german.toString(dt, QtDatePattern(format));
            // A time of midnight is taken to mean a plain date and is not printed.
            return german.toString(dt, dt.time() == QTime(0, 0) ? QStringLiteral("dd.MM.yyyy")
                                                                : QStringLiteral("dd.MM.yyyy hh:mm"));
        }
        case QMetaType::QTime:
            return german.toString(value.toTime(), format.isEmpty() ? QStringLiteral("hh:mm") : QtDatePattern(format));
        case QMetaType::Bool:
            // A true value prints as the mark X and a false one as nothing; the format is not
            // used.
            return value.toBool() ? QStringLiteral("X") : QString();
        case QMetaType::Double:
        case QMetaType::Float:
            if (!format.isEmpty()) return FormatNumber(value.toDouble(), format);
            // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0,3. There
            // is no grouping without a format.
            return QString::number(value.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            if (!format.isEmpty()) return FormatNumber(value.toDouble(), format);
            return value.toString();
        case QMetaType::QByteArray:
            // Picture bytes have no text form, so a memo or barcode bound to such a field stays
            // empty.
            return QString();
        default:
            return value.toString();
    }
}

// Decides whether a check box bound to a field is ticked. Text counts as true for X, 1, true and
// ja; other text, "2" included, is false. Numbers are true unless 0, and a value that was not
// found converts to 0 and is false.
bool Truthy(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("X"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1") ||
               s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               s.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0;
    }
    return v.toDouble() != 0;
}

// Visits band conditions as well as object texts, through all nested bands. The constructor of Run
// and UsesPlaceholder both depend on this, since a placeholder missed here would get no sum and no
// counting pass.
template <class F>
void ForEachText(const std::vector<TemplateBand>& bands, const F& f) {
    for (const auto& b : bands) {
        f(b.condition);
        for (const auto& o : b.objects) f(o.text);
        ForEachText(b.bands, f);
    }
}

// Gives the first nested band of that kind; further ones of the same kind are not looked at by
// callers that use this.
const TemplateBand* ChildOf(const TemplateBand& band, TemplateBandKind kind) {
    for (const auto& c : band.bands)
        if (c.kind == kind) return &c;
    return nullptr;
}

constexpr double kMemoPadding = 0.5;  // mm inside a memo's box, left and right

// Pictures are kept at 300 dots per inch of their printed size: a camera
// photo printed 22 mm wide needs some 260 pixels, not its 4000.
constexpr double kPictureDotsPerMm = 300.0 / 25.4;

// The picture of the bytes decoded no larger than the box needs (the aspect
// kept); the decoder scales while reading where the format allows it, so
// the full-size picture is never held.
QImage PictureForBox(const QByteArray& bytes, double widthMm, double heightMm) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Sides under 1 mm are taken as 1 mm, so the target size is never 0.
    const QSize wanted(std::max(1, static_cast<int>(std::ceil(std::max(widthMm, 1.0) * kPictureDotsPerMm))),
                       std::max(1, static_cast<int>(std::ceil(std::max(heightMm, 1.0) * kPictureDotsPerMm))));
    // The size is invalid when the format does not tell it in advance; the picture is then read in
    // full and scaled below.
    if (full.isValid() && (full.width() > wanted.width() || full.height() > wanted.height()))
        reader.setScaledSize(full.scaled(wanted, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A decoder that cannot scale while reading gave the full size.
    if (image.width() > wanted.width() || image.height() > wanted.height())
        image = image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace

// Searches the template's own texts and not the data, ignoring case in line with IsPageName.
bool UsesPlaceholder(const ReportTemplate& report, const QString& name) {
    const QString needle = QLatin1Char('[') + name + QLatin1Char(']');
    bool found = false;
    ForEachText(report.bands, [&](const QString& text) { found = found || text.contains(needle, Qt::CaseInsensitive); });
    return found;
}

// ---- one run of the layout ---------------------------------------------------------

class TemplateReport::Run {
public:
    // Collects the sums the template asks for before a row is read, because Count has to add them
    // up from the first row on. "[SUM(Items, Items.Price)]" is recorded as band "Items" and field
    // "Items.Price". The word SUM may be in any case, but the names must match exactly.
    Run(TemplateReport& report, PageStore& store, int pageOffset, int totalPages)
        : report_(report), tpl_(report.template_), store_(store), offset_(pageOffset), total_(totalPages),
          layout_(store, Setup(report.template_.page)) {
        static const QRegularExpression sum(QStringLiteral("\\[SUM\\(([^,\\]]*),([^\\]]*)\\)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
        ForEachText(tpl_.bands, [&](const QString& text) {
            for (auto it = sum.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                // One running sum per band and field, however often the
                // template prints it (a group footer and the summary).
                SumRef ref{m.captured(1).trimmed(), m.captured(2).trimmed()};
                const bool known = std::any_of(sums_.begin(), sums_.end(), [&](const SumRef& r) {
                    return r.band == ref.band && r.field == ref.field;
                });
                if (!known) sums_.push_back(std::move(ref));
            }
        });
        // The scope of the whole report. It lies at the bottom of the stack and is never popped,
        // so scopes_.back() is valid at any time during the run.
        scopes_.emplace_back();
    }

    // Works in two passes over the top bands. The header and footer functions come first, since
    // placing the first band already starts a page and calls them; then the printing bands follow
    // in template order.
    void Execute() {
        for (const auto& b : tpl_.bands) {
            if (b.kind == TemplateBandKind::PageHeader)
                layout_.PageHeader = [this, &b] { return Combine(MakeBands(b, PageWidth())); };
            if (b.kind == TemplateBandKind::PageFooter) {
                // A page ends when a band no longer fits; by then the rows
                // have moved on, so the footer shows what it was made with
                // after the page's last band.
                pageFooter_ = &b;
                layout_.PageFooter = [this] {
                    // Nothing has been placed when the first page asks for the footer's height, so
                    // it is made here that once. Later on Placed renews it.
                    if (!footerAfterLastBand_) footerAfterLastBand_ = Combine(MakeBands(*pageFooter_, PageWidth()));
                    // Returns a copy, because BandLayout asks once for the height at the start of
                    // the page and again for the drawing at its end.
                    return *footerAfterLastBand_;
                };
            }
            if (b.kind == TemplateBandKind::ColumnHeader)
                layout_.ColumnHeader = [this, &b] { return Combine(MakeBands(b, layout_.ColumnWidth())); };
        }
        for (const auto& b : tpl_.bands) {
            switch (b.kind) {
                case TemplateBandKind::Title:
                case TemplateBandKind::Summary:
                    EmitKept(MakeBands(b, layout_.ColumnWidth()));
                    break;
                case TemplateBandKind::Master:
                case TemplateBandKind::Group:
                    RunSection(b);
                    break;
                default:
                    break;
            }
        }
        layout_.Finish();
    }

    int PagesMade() const { return layout_.PagesMade(); }
    const std::vector<std::vector<int>>& Instances() const { return layout_.PrimitiveInstances(); }

private:
    // The running totals of one open group, or of the whole report. The stack scopes_ holds the
    // report at the bottom and one entry for each open group above it, the innermost last.
    struct Scope {
        std::map<QString, double> sums;
        std::map<QString, int> counts;
    };
    struct SumRef {
        QString band;
        QString field;
    };

    // Leaves across at false, so the keep rules and the reprinted group headers are in force for
    // template reports.
    static LayoutPageSetup Setup(const TemplatePage& p) {
        LayoutPageSetup s;
        s.paper = p.paper;
        s.orientation = p.orientation;
        s.marginLeft = p.marginLeft;
        s.marginTop = p.marginTop;
        s.marginRight = p.marginRight;
        s.marginBottom = p.marginBottom;
        s.columns = p.columns;
        s.columnGap = p.columnGap;
        return s;
    }
    double PageWidth() const {
        return PaperSizeMm(tpl_.page.paper, tpl_.page.orientation).width() - tpl_.page.marginLeft -
               tpl_.page.marginRight;
    }

    // ---- values (note 1 of the header) ----
    std::optional<QString> Resolve(const QString& name, const QString& format) {
        if (IsPageName(name)) return std::nullopt;  // drawn with the page
        static const QRegularExpression aggregate(QStringLiteral("^(SUM|COUNT)\\((.*)\\)$"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const auto m = aggregate.match(name);
        if (m.hasMatch()) {
            const Scope& scope = scopes_.back();
            if (m.captured(1).compare(QLatin1String("COUNT"), Qt::CaseInsensitive) == 0) {
                // A band that has not been counted in this scope gives 0, so a report without rows
                // prints 0 and not the placeholder.
                const auto it = scope.counts.find(m.captured(2).trimmed());
                return QString::number(it == scope.counts.end() ? 0 : it->second);
            }
            // Without exactly two parts this is not a sum of ours, and the whole name goes on to
            // Lookup.
            const QStringList parts = m.captured(2).split(QLatin1Char(','));
            if (parts.size() == 2) {
                // The key must be put together as in Count: band, line break, field.
                const auto it = scope.sums.find(parts[0].trimmed() + QLatin1Char('\n') + parts[1].trimmed());
                return FormatValue(QVariant(it == scope.sums.end() ? 0.0 : it->second), format);
            }
        }
        QVariant value;
        if (Lookup(name, value)) return FormatValue(value, format);
        return std::nullopt;
    }

    // Splits at the first dot, so "Orders.Customer.Name" asks the dataset Orders for
    // "Customer.Name". When the dataset or the field is not known, OnGetValue gets the full name;
    // an answer left invalid means that it does not know the name either.
    bool Lookup(const QString& name, QVariant& value) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            if (TemplateDataset* ds = report_.FindDataset(name.left(dot)))
                if (ds->Value(name.mid(dot + 1), value)) return true;
        }
        if (report_.OnGetValue) {
            QVariant answer;
            report_.OnGetValue(name, answer);
            if (answer.isValid()) {
                value = answer;
                return true;
            }
        }
        return false;
    }

    QString Expand(const QString& text, const QString& format = QString()) {
        return ExpandPlaceholders(text, [&](const QString& name) { return Resolve(name, format); });
    }

    // Runs at drawing time, when the page is known. If three pages were there before an appended
    // run, its second page shows 2 for Page and 5 for PAGE#. In the counting pass total_ is 0, so
    // TOTALPAGES# stays as written there.
    QString PageText(const QString& text, const LayoutPageNumbers& n) const {
        return ExpandPlaceholders(text, [&](const QString& name) -> std::optional<QString> {
            if (name.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0) return QString::number(n.inRun);
            if (name.compare(QLatin1String("PAGE#"), Qt::CaseInsensitive) == 0)
                return QString::number(offset_ + n.inRun);
            if (name.compare(QLatin1String("TOTALPAGES#"), Qt::CaseInsensitive) == 0 && total_ > 0)
                return QString::number(total_);
            return std::nullopt;
        });
    }

    // ---- making bands ----
    struct Prepared {
        // Points into the template, which therefore must not change while a run is going on.
        const TemplateObject* object;
        QString text;      // memo, barcode
        double height = 0;  // memo after stretching
        bool checked = false;
        QImage image;
        double shift = 0;  // moved down under a memo that grew
    };

    // Measures with the width that DrawObject uses, the padding taken off both sides. With a
    // different width the lines would wrap differently, and the height found here would not suit
    // the drawn text.
    double MeasureMemo(const TemplateObject& o, const QString& text) const {
        PagePrimitive p;
        p.kind = PrimitiveKind::Text;
        p.text = text;
        p.font = o.font;
        p.width = std::max(1.0, o.width - 2 * kMemoPadding);
        p.overflow = TextOverflow::Wrap;
        return LayoutText(p).box.height();
    }

    // Asks the object's dataset first. If that gives nothing, Lookup tries the joined name, which
    // also gives OnGetValue a chance. The result stays invalid for an object without a field or a
    // name nobody answers.
    QVariant DataField(const TemplateObject& o) {
        QVariant v;
        if (o.field.isEmpty()) return v;
        if (TemplateDataset* ds = report_.FindDataset(o.dataset)) ds->Value(o.field, v);
        if (!v.isValid()) Lookup(o.dataset + QLatin1Char('.') + o.field, v);
        return v;
    }

    // Fills in one band: resolves each object, lets memos grow, moves down what lies under them
    // and returns the band with its final height. Everything read from the datasets is copied into
    // the Prepared entries, because the band may be drawn after the rows have moved on, and a
    // reprinted header is drawn many times.
    LaidBand MakeBand(const TemplateBand& band) {
        std::vector<Prepared> objects;
        double height = band.height;
        for (const auto& o : band.objects) {
            Prepared p{&o, QString(), o.height, o.checked, QImage()};
            switch (o.kind) {
                case TemplateObjectKind::Memo: {
                    if (!o.field.isEmpty()) {
                        const QVariant v = DataField(o);
                        p.text = v.isValid() ? FormatValue(v, o.format) : QString();
                    } else {
                        p.text = Expand(o.text, o.format);
                    }
                    if (o.stretch) p.height = std::max(o.height, MeasureMemo(o, p.text));
                    // The band keeps the room it had under the memo.
                    height = std::max(height, o.top + p.height + std::max(0.0, band.height - o.top - o.height));
                    break;
                }
                case TemplateObjectKind::Barcode:
                    p.text = o.field.isEmpty() ? Expand(o.text) : FormatValue(DataField(o), QString());
                    break;
                case TemplateObjectKind::CheckBox:
                    if (!o.field.isEmpty()) p.checked = Truthy(DataField(o));
                    break;
                case TemplateObjectKind::Picture: {
                    const QVariant v = DataField(o);
                    // A picture field decides by its type alone: empty bytes print no picture and
                    // do not fall back to the one in the template.
                    if (v.typeId() == QMetaType::QByteArray) {
                        p.image = PictureForBox(v.toByteArray(), o.width, o.height);
                    } else if (!o.imageData.isEmpty()) {
                        // The template's own picture: decoded once, shared
                        // by every row.
                        auto it = pictures_.find(&o);
                        if (it == pictures_.end())
                            it = pictures_.emplace(&o, PictureForBox(o.imageData, o.width, o.height)).first;
                        p.image = it->second;
                    }
                    break;
                }
                default:
                    break;
            }
            objects.push_back(std::move(p));
        }
        // Objects wholly below a memo that grew move down with it.
        for (const Prepared& grown : objects) {
            // Objects that start at or below the memo's old lower edge move by its growth. With
            // the memo above, grown from 4 to 9, an object at 7 moves down by 5 to 12. The small
            // tolerance accepts edges that differ by rounding alone.
            const double growth = grown.height - grown.object->height;
            if (grown.object->kind != TemplateObjectKind::Memo || growth <= 1e-6) continue;
            const double bottom = grown.object->top + grown.object->height;
            // The larger growth counts: two memos side by side that grow by 3 and 5 move an object
            // below them by 5, not by 8.
            for (Prepared& p : objects)
                if (&p != &grown && p.object->top >= bottom - 1e-6) p.shift = std::max(p.shift, growth);
        }
        for (const Prepared& p : objects)
            if (p.shift > 0) {
                // A line's height may be negative when it runs upwards, and then it needs no room
                // below its start.
                const double extent = p.object->kind == TemplateObjectKind::Line ? std::max(0.0, p.object->height)
                                                                                 : p.height;
                // The moved objects must lie inside the band, or the next band would be placed
                // over them.
                height = std::max({height, band.height + p.shift, p.object->top + p.shift + extent});
            }
        LaidBand laid;
        laid.height = height;
        // A new number for each band made, and the counter is not reset between runs here.
        // ToggleCheckBox and MemoText use it to tell one row's objects from those of another row
        // with the same names.
        laid.instance = report_.nextInstance_++;
        // The list moves into the function, so the band carries its own values and can be copied
        // and drawn again by the layout.
        laid.draw = [this, objects = std::move(objects)](Page& page, double x, double y, double, const LayoutPageNumbers& n) {
            for (const Prepared& p : objects) DrawObject(page, x, y + p.shift, p, n);
        };
        return laid;
    }

    // Draws one object at its place in the band, where y already includes the shift. Each
    // primitive gets the object's name and tag, because the editing methods find their way back
    // through them: a frame line or a filled background leads to the memo text of the same name.
    void DrawObject(Page& page, double x, double y, const Prepared& p, const LayoutPageNumbers& n) const {
        const TemplateObject& o = *p.object;
        const QRectF box(x + o.left, y + o.top, o.width, p.height);
        // A tag of 0 is stored as empty text, which ToggleCheckBox reads as a box that stands
        // alone.
        const QString tag = o.tag ? QString::number(o.tag) : QString();
        auto named = [&](PagePrimitive& prim) {
            prim.objectName = o.name;
            prim.tag = tag;
        };
        switch (o.kind) {
            case TemplateObjectKind::Memo: {
                // The background comes first, so that text and frame lie on top of it.
                if (o.fill.isValid()) {
                    PagePen none;
                    none.style = PenStyle::None;
                    named(page.AddRectangle(box, none, PageBrush{o.fill, true}));
                }
                const QString text = PageText(p.text, n);
                // The anchor follows the alignment. For a box from 20 to 60 the text is anchored
                // at 20.5 on the left, 40 in the middle or 59.5 on the right.
                double ax = box.left() + kMemoPadding;
                if (o.align == TextAnchor::Centre) ax = box.center().x();
                if (o.align == TextAnchor::Right) ax = box.right() - kMemoPadding;
                named(page.AddTextBox(ax, box.top(), std::max(1.0, o.width - 2 * kMemoPadding), p.height, text, o.font,
                                      o.align, TextOverflow::Wrap));
                // The four sides are separate flags, so each one is a line of its own and not part
                // of a rectangle.
                if (o.frame & FrameLeft) named(page.AddLine(box.left(), box.top(), box.left(), box.bottom(), o.framePen));
                if (o.frame & FrameTop) named(page.AddLine(box.left(), box.top(), box.right(), box.top(), o.framePen));
                if (o.frame & FrameRight)
                    named(page.AddLine(box.right(), box.top(), box.right(), box.bottom(), o.framePen));
                if (o.frame & FrameBottom)
                    named(page.AddLine(box.left(), box.bottom(), box.right(), box.bottom(), o.framePen));
                break;
            }
            case TemplateObjectKind::Picture:
                if (!p.image.isNull()) named(page.AddImage(box, p.image));
                break;
            case TemplateObjectKind::Line:
                named(page.AddLine(x + o.left, y + o.top, x + o.left + o.width, y + o.top + o.height, o.pen));
                break;
            case TemplateObjectKind::Shape:
                if (o.shape == TemplateShape::Ellipse) named(page.AddEllipse(box, o.pen, o.brush));
                else if (o.shape == TemplateShape::RoundedRectangle)
                    named(page.AddRoundedRectangle(box, o.corner, o.pen, o.brush));
                else
                    named(page.AddRectangle(box, o.pen, o.brush));
                break;
            case TemplateObjectKind::CheckBox:
                named(page.AddCheckBox(box, p.checked));
                break;
            case TemplateObjectKind::Barcode:
                // A barcode without content is left out altogether.
                if (!p.text.isEmpty()) named(page.AddBarcode(box, PageText(p.text, n), o.showText, o.font));
                break;
        }
    }

    // The band and its child band, in that order.
    std::vector<LaidBand> MakeBands(const TemplateBand& band, double) {
        std::vector<LaidBand> out;
        out.push_back(MakeBand(band));
        if (const TemplateBand* child = ChildOf(band, TemplateBandKind::Child)) out.push_back(MakeBand(*child));
        return out;
    }

    // Makes one band of several by drawing them below each other; BandLayout takes a single
    // LaidBand for a page or column header. The primitives of all parts are recorded under the
    // instance of the first.
    static LaidBand Combine(std::vector<LaidBand> bands) {
        LaidBand all;
        all.instance = bands.empty() ? 0 : bands.front().instance;
        for (const auto& b : bands) all.height += b.height;
        all.draw = [bands = std::move(bands)](Page& page, double x, double y, double w, const LayoutPageNumbers& n) {
            for (const auto& b : bands) {
                if (b.draw) b.draw(page, x, y, w, n);
                y += b.height;
            }
        };
        return all;
    }

    // ---- placing, with the keep buffer of a kept group ----
    void Emit(std::vector<LaidBand> bands, int keepFirst) {
        if (buffering_) {
            // The keep count of the first bands in the buffer holds for the whole group, should it
            // be too tall for a column: it covers the group headers and the first row.
            if (buffer_.empty()) bufferKeep_ = std::max(keepFirst, 1);
            for (auto& b : bands) buffer_.push_back(std::move(b));
            return;
        }
        if (bands.size() == 1 && keepFirst <= 1) layout_.Place(bands.front());
        else layout_.PlaceKept(bands, std::max(keepFirst, 1));
        Placed();
    }

    // After bands are placed: the page footer of the page they stand on.
    void Placed() {
        if (pageFooter_ != nullptr) footerAfterLastBand_ = Combine(MakeBands(*pageFooter_, PageWidth()));
    }

    // A band with its child band, kept together.
    void EmitKept(std::vector<LaidBand> bands) {
        // The count has to be read before the vector is moved away.
        const int keep = static_cast<int>(bands.size());
        Emit(std::move(bands), keep);
    }

    // Adds the present row to every open scope, so a group's sum and the report's sum grow
    // together and a closing group has nothing to carry over. It needs the dataset to stand on the
    // row.
    void Count(const TemplateBand& band) {
        for (Scope& s : scopes_) ++s.counts[band.name];
        for (const SumRef& ref : sums_) {
            if (ref.band != band.name) continue;
            QVariant v;
            // A field that is unknown or is no number, such as the empty text of a null, leaves
            // the sum unchanged.
            if (!Lookup(ref.field, v)) continue;
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok) continue;
            for (Scope& s : scopes_) s.sums[ref.band + QLatin1Char('\n') + ref.field] += d;
        }
    }

    // A master row (with its child band, kept with the bands in front of it)
    // and the rows of its detail bands.
    void EmitRow(const TemplateBand& master, std::vector<LaidBand> front) {
        // Counts and sums include the row itself (a running number).
        Count(master);
        std::vector<LaidBand> row = MakeBands(master, layout_.ColumnWidth());
        const int keep = static_cast<int>(front.size() + row.size());
        for (auto& b : row) front.push_back(std::move(b));
        Emit(std::move(front), keep);
        for (const auto& detail : master.bands) {
            if (detail.kind != TemplateBandKind::Detail) continue;
            // The detail rows come after the master row and are placed one by one, so a long list
            // can run over columns and pages.
            ForEachRow(detail, [&] {
                Count(detail);
                EmitKept(MakeBands(detail, layout_.ColumnWidth()));
            });
        }
    }

    // Note 3 and 4 of the header.
    template <class F>
    void ForEachRow(const TemplateBand& band, const F& row) {
        TemplateDataset* ds = band.dataset.isEmpty() ? nullptr : report_.FindDataset(band.dataset);
        if (!ds) {
            row();
            return;
        }
        ds->First();
        if (ds->Eof()) {
            // Here row runs without a current record, so its fields get whatever the dataset
            // answers at its end.
            if (band.printIfEmpty) row();
            return;
        }
        if (ds->OnFirst) ds->OnFirst();
        while (!ds->Eof()) {
            row();
            ds->Next();
            // Not called after the last record, as there is no new row to react to.
            if (!ds->Eof() && ds->OnNext) ds->OnNext();
        }
    }

    // Prints a master band with the groups around it. The groups are put in a list from the
    // outermost to the innermost; for each row their conditions are compared with the last ones,
    // groups that changed are closed and new ones opened. Here open counts the open groups, and
    // scopes_ grows and shrinks with it.
    void RunSection(const TemplateBand& top) {
        std::vector<const TemplateBand*> groups;
        const TemplateBand* master = &top;
        // Goes down one group at a time, an inner group being preferred to a master on the same
        // level, until the master is found.
        while (master && master->kind == TemplateBandKind::Group) {
            groups.push_back(master);
            const TemplateBand* inner = ChildOf(*master, TemplateBandKind::Group);
            master = inner ? inner : ChildOf(*master, TemplateBandKind::Master);
        }
        // Groups without a master have no rows to run over and print nothing.
        if (!master) return;
        const size_t k = groups.size();
        std::vector<QString> current(k);
        size_t open = 0;
        int bufferLevel = -1;

        // Closes groups from the inside out until level of them are left open. Within a group the
        // order is fixed: footer, end of the reprinting, end of the scope, and last the placing of
        // a collected group.
        auto closeTo = [&](size_t level) {
            while (open > level) {
                --open;
                const TemplateBand& g = *groups[open];
                // The footer is made while the group's scope is still on top, so its sums and
                // counts are those of this group.
                if (const TemplateBand* footer = ChildOf(g, TemplateBandKind::GroupFooter))
                    EmitKept(MakeBands(*footer, layout_.ColumnWidth()));
                if (g.reprint) {
                    LaidBand pop;
                    pop.popReprint = true;
                    // The marker takes the same way as the bands. In a collected group it must
                    // stay behind the bands it follows, or the header would leave the reprint
                    // stack too early.
                    Emit({pop}, 0);
                }
                scopes_.pop_back();
                // Only the group that began the collecting ends it; inner groups that close before
                // it leave their bands in the buffer.
                if (static_cast<int>(open) == bufferLevel) {
                    // Switched off before the placing, so that bands from here on reach the layout
                    // again.
                    buffering_ = false;
                    bufferLevel = -1;
                    std::vector<LaidBand> kept = std::move(buffer_);
                    buffer_.clear();
                    layout_.PlaceKept(kept, bufferKeep_);
                    Placed();
                }
            }
        };

        ForEachRow(*master, [&] {
            std::vector<QString> values(k);
            // Conditions are compared as expanded text, and all of them are read before a group is
            // closed or opened.
            for (size_t i = 0; i < k; ++i) values[i] = Expand(groups[i]->condition);
            size_t level = open;
            // Looks for the outermost group that changed. With region and city, going from
            // North/Bonn to North/Kiel gives level 1 and closes the city; going on to South/Kiel
            // gives level 0 and closes both, though the city is the same.
            for (size_t i = 0; i < open; ++i)
                if (values[i] != current[i]) {
                    level = i;
                    break;
                }
            // The old groups close before new ones open, so a collected group is placed before
            // NewPage asks for the next page.
            closeTo(level);
            std::vector<LaidBand> front;
            for (size_t i = open; i < k; ++i) {
                const TemplateBand& g = *groups[i];
                // Inside a collected group there is no page break, since its bands are meant to
                // stand together.
                if (g.newPage && !buffering_) layout_.NewPage();
                if (g.keepTogether && !buffering_) {
                    // The whole group is collected and placed at its end.
                    buffering_ = true;
                    // Remembers which group began the collecting, counted from the outermost as 0.
                    // closeTo compares this with the group it closes.
                    bufferLevel = static_cast<int>(i);
                }
                std::vector<LaidBand> header = MakeBands(g, layout_.ColumnWidth());
                // The mark goes on the group header alone; its child band is not repeated.
                header.front().pushReprint = g.reprint;
                for (auto& b : header) front.push_back(std::move(b));
                current[i] = values[i];
                scopes_.emplace_back();
                ++open;
            }
            EmitRow(*master, std::move(front));
        });
        // The last groups have no following row that would close them. This also places a group
        // that is still in the buffer.
        closeTo(0);
    }

    TemplateReport& report_;
    const ReportTemplate& tpl_;
    PageStore& store_;
    int offset_;
    int total_;
    BandLayout layout_;
    // Holds open + 1 entries while rows are run over.
    std::vector<Scope> scopes_;
    std::vector<SumRef> sums_;
    // Keyed by the object's address, which holds because the template stays as it is during the
    // run.
    std::map<const TemplateObject*, QImage> pictures_;
    const TemplateBand* pageFooter_ = nullptr;
    // The footer as it was after the last placed band; empty until it is first asked for or a band
    // is placed.
    std::optional<LaidBand> footerAfterLastBand_;
    bool buffering_ = false;
    std::vector<LaidBand> buffer_;
    int bufferKeep_ = 1;
};

// ---- the report ----------------------------------------------------------------------

TemplateReport::TemplateReport() = default;
TemplateReport::~TemplateReport() = default;

void TemplateReport::LoadFromFile(const QString& path) { SetTemplate(ReadKxrFile(path), path); }

// A stream has no path, so the file name is cleared.
void TemplateReport::LoadFromStream(QIODevice& device, const QString& sourceName) {
    SetTemplate(ReadKxrStream(device, sourceName), QString());
}

// Replaces the whole template. Pointers got earlier from FindBand or FindObject belong to the old
// one and must be fetched again.
void TemplateReport::SetTemplate(ReportTemplate report, const QString& fileName) {
    template_ = std::move(report);
    fileName_ = fileName;
}

bool TemplateReport::SaveToFile(const QString& path, QString* error) const {
    return WriteKxrFile(template_, path, error);
}

namespace {
// Searches depth first: a band, then the bands nested in it, then its neighbour. If a name occurs
// twice, the first in this order is returned. The pointer leads into a vector and does not survive
// bands being added or removed there.
TemplateBand* FindBandIn(std::vector<TemplateBand>& bands, const QString& name) {
    for (auto& b : bands) {
        if (b.name == name) return &b;
        if (TemplateBand* found = FindBandIn(b.bands, name)) return found;
    }
    return nullptr;
}
// Looks through a band's own objects before those of its nested bands.
TemplateObject* FindObjectIn(std::vector<TemplateBand>& bands, const QString& name) {
    for (auto& b : bands) {
        for (auto& o : b.objects)
            if (o.name == name) return &o;
        if (TemplateObject* found = FindObjectIn(b.bands, name)) return found;
    }
    return nullptr;
}
}  // namespace

TemplateBand* TemplateReport::FindBand(const QString& name) {
    // Bands may have no name, so an empty one must not match the first of them.
    return name.isEmpty() ? nullptr : FindBandIn(template_.bands, name);
}

TemplateObject* TemplateReport::FindObject(const QString& name) {
    return name.isEmpty() ? nullptr : FindObjectIn(template_.bands, name);
}

// Points the objects that show a field to another dataset, nested bands included. Names inside
// bracketed texts and the bands' own dataset names are not touched.
void TemplateReport::RebindViews(TemplateBand& band, const QString& dataset) {
    for (auto& o : band.objects)
        if (!o.field.isEmpty()) o.dataset = dataset;
    for (auto& b : band.bands) RebindViews(b, dataset);
}

// A dataset registered under a name already in use takes the place of the old one, so FindDataset
// has one answer per name. Only the pointer is kept and nothing is deleted here, so the dataset
// must live as long as the report uses it.
void TemplateReport::RegisterDataset(TemplateDataset* dataset) {
    if (!dataset) return;
    datasets_.erase(std::remove_if(datasets_.begin(), datasets_.end(),
                                   [&](TemplateDataset* d) { return d == dataset || d->Name() == dataset->Name(); }),
                    datasets_.end());
    datasets_.push_back(dataset);
}

TemplateDataset* TemplateReport::FindDataset(const QString& name) const {
    for (TemplateDataset* d : datasets_)
        if (d->Name() == name) return d;
    return nullptr;
}

// Makes the pages, either afresh or behind the ones already there. A template that prints the
// total page count is run twice, since the total is known only at the end; the datasets are then
// read twice, and their callbacks and OnGetValue are called in both passes.
void TemplateReport::Prepare(bool append) {
    if (!append) {
        pages_.Clear();
        instances_.clear();
        modified_ = false;
    }
    // Taken after the clearing, so it is 0 for a fresh run. PAGE# and the total both count from
    // it.
    const int offset = pages_.PageCount();
    int total = 0;
    // Note 2: the first pass only counts the pages.
    if (UsesPlaceholder(template_, QStringLiteral("TOTALPAGES#"))) {
        PageStore scratch;
        Run count(*this, scratch, offset, 0);
        count.Execute();
        // With 3 pages there before and 4 counted, each page of this run prints 7 as the total.
        total = offset + count.PagesMade();
    }
    Run run(*this, pages_, offset, total);
    try {
        run.Execute();
    } catch (...) {
        // Pages made before the failure stay in the store. Their lists are empty, for which
        // InstanceOf answers 0, and the exception goes on to the caller.
        instances_.resize(static_cast<size_t>(pages_.PageCount()));
        throw;
    }
    instances_.resize(static_cast<size_t>(pages_.PageCount()));
    const auto& made = run.Instances();
    // The run has empty lists for the pages before offset, so copying starts there and keeps the
    // records of earlier runs.
    for (size_t i = static_cast<size_t>(offset); i < made.size() && i < instances_.size(); ++i) instances_[i] = made[i];
}

// Finds the primitive by its address, so hit must point into the page's own list; a copy with the
// same content gives -1. The editing methods begin with this check.
int TemplateReport::PrimitiveIndex(int pageIndex, const PagePrimitive* hit) const {
    if (!hit || pageIndex < 0 || pageIndex >= pages_.PageCount()) return -1;
    const auto& prims = pages_.PageAt(pageIndex).Primitives();
    for (size_t i = 0; i < prims.size(); ++i)
        if (&prims[i] == hit) return static_cast<int>(i);
    return -1;
}

// Answers 0 for a page or primitive without a record.
int TemplateReport::InstanceOf(int pageIndex, int primitive) const {
    if (pageIndex < 0 || static_cast<size_t>(pageIndex) >= instances_.size()) return 0;
    const auto& list = instances_[static_cast<size_t>(pageIndex)];
    return primitive >= 0 && static_cast<size_t>(primitive) < list.size() ? list[static_cast<size_t>(primitive)] : 0;
}

// Switches a box on the finished page. Boxes with the same tag above 0 in the same band act as one
// choice: ticking the second of three clears the other two, while the same tag in another row is
// left alone. A ticked box can be cleared again, which leaves none ticked.
bool TemplateReport::ToggleCheckBox(int pageIndex, const PagePrimitive* hit) {
    const int index = PrimitiveIndex(pageIndex, hit);
    if (index < 0 || hit->kind != PrimitiveKind::CheckBox) return false;
    auto& prims = pages_.PageAt(pageIndex).MutablePrimitives();
    // Read before the loop below, which clears the clicked box along with the others.
    const bool before = prims[static_cast<size_t>(index)].checked;
    const int tag = hit->tag.toInt();
    if (tag > 0) {
        const int instance = InstanceOf(pageIndex, index);
        for (size_t i = 0; i < prims.size(); ++i)
            if (prims[i].kind == PrimitiveKind::CheckBox && prims[i].tag.toInt() == tag &&
                InstanceOf(pageIndex, static_cast<int>(i)) == instance)
                prims[i].checked = false;
    }
    prims[static_cast<size_t>(index)].checked = !before;
    modified_ = true;
    return true;
}

namespace {
// Finds the text that belongs to the part of a memo that was hit. A frame line or background leads
// to the text with the same object name and instance, so in a list the text of the right row is
// found. A line object of its own has no such text and gives -1.
int MemoTextIndex(const std::vector<PagePrimitive>& prims, const PagePrimitive& hit, const std::function<int(int)>& instanceOf,
                  int hitIndex) {
    if (hit.objectName.isEmpty()) return -1;
    if (hit.kind == PrimitiveKind::Text) return hitIndex;
    if (hit.kind != PrimitiveKind::Line && hit.kind != PrimitiveKind::Rectangle) return -1;
    const int instance = instanceOf(hitIndex);
    for (size_t i = 0; i < prims.size(); ++i)
        if (prims[i].kind == PrimitiveKind::Text && prims[i].objectName == hit.objectName &&
            instanceOf(static_cast<int>(i)) == instance)
            return static_cast<int>(i);
    return -1;
}
}  // namespace

// Gives the text as drawn, with values and page numbers filled in.
QString TemplateReport::MemoText(int pageIndex, const PagePrimitive* hit) const {
    const int index = PrimitiveIndex(pageIndex, hit);
    if (index < 0) return QString();
    const auto& prims = pages_.PageAt(pageIndex).Primitives();
    const int text = MemoTextIndex(prims, *hit, [&](int i) { return InstanceOf(pageIndex, i); }, index);
    return text < 0 ? QString() : prims[static_cast<size_t>(text)].text;
}

// Changes the text of the finished page and not the template, so a fresh Prepare loses it.
// Position, size and the rest of the band stay as they were laid out.
bool TemplateReport::SetMemoText(int pageIndex, const PagePrimitive* hit, const QString& text) {
    const int index = PrimitiveIndex(pageIndex, hit);
    if (index < 0) return false;
    auto& prims = pages_.PageAt(pageIndex).MutablePrimitives();
    const int textIndex = MemoTextIndex(prims, *hit, [&](int i) { return InstanceOf(pageIndex, i); }, index);
    if (textIndex < 0) return false;
    prims[static_cast<size_t>(textIndex)].text = text;
    modified_ = true;
    return true;
}

// Copies the other pages into a new store and takes it over. Page numbers already drawn are not
// renewed: without page 2 of 3, the pages still read 1 and 3.
bool TemplateReport::DeletePage(int pageIndex) {
    if (pageIndex < 0 || pageIndex >= pages_.PageCount()) return false;
    PageStore kept;
    kept.Info() = pages_.Info();
    for (int i = 0; i < pages_.PageCount(); ++i) {
        if (i == pageIndex) continue;
        const Page& page = pages_.PageAt(i);
        kept.AddPage(page.Size(), page.Orientation()) = page;
    }
    pages_ = std::move(kept);
    // The list of the page must go too, or all later pages would be matched with the records of
    // the page before them.
    if (static_cast<size_t>(pageIndex) < instances_.size()) instances_.erase(instances_.begin() + pageIndex);
    modified_ = true;
    return true;
}

// Writes the pages as they are now, with ticks, texts and deletions made since Prepare; nothing is
// laid out again. Print works on the same pages.
bool TemplateReport::ExportPdf(const QString& fileName, QString* error, PageRange range) const {
    return WritePdf(pages_, fileName, range, error);
}

bool TemplateReport::Print(PrinterService& printers, const PrintJobOptions& options, QString* error) const {
    return printers.Print(pages_, options, error);
}

}  // namespace kx::reports

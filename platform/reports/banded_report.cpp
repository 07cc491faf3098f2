/*
 * Turns a dataset's rows and a set of bands into finished pages. Prepare empties the page store
 * and starts a Run, which walks the rows once for the group values and once to print. Emit makes a
 * band and fixes its height, the layout finds its place, and DrawBand paints it there, so making
 * and drawing are separate moments. Controls get their texts through the report, which asks the
 * current Run for sums and counts. Preview and Print call Prepare themselves.
 */
#include "platform/reports/banded_report.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/reports/banded_preview.h"
#include "platform/reports/font_map.h"
#include "platform/reports/printer_service.h"
#include "platform/reports/template_layout.h"

namespace kx::reports {

// ---- values ------------------------------------------------------------------------------

QString BandValueText(const QVariant& value) {
    // A NULL field prints as nothing, whatever its type.
    if (!value.isValid() || value.isNull()) return QString();
    switch (value.typeId()) {
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            // Midnight is taken to mean a date without a time: 5 March 2024 00:00 prints as
            // 05.03.2024, and 14:30 on that day as 05.03.2024 14:30.
            return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                            : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0,3.
            return QString::number(value.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        // Raw bytes have no text form; a text control on a picture field stays blank.
        case QMetaType::QByteArray:
            return QString();
        default:
            return value.toString();
    }
}

namespace {

TextAnchor AnchorOf(BandAlignment alignment) {
    switch (alignment) {
        case BandAlignment::taCenter:
            return TextAnchor::Centre;
        case BandAlignment::taRightJustify:
            return TextAnchor::Right;
        default:
            return TextAnchor::Left;
    }
}

// The match is greedy up to the last closing parenthesis, so SUM(Price (net)) names the column
// "Price (net)".
const QRegularExpression& SumPattern() {
    static const QRegularExpression sum(QStringLiteral("^\\s*SUM\\s*\\((.*)\\)\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return sum;
}

// Accepts COUNT, count() and COUNT ( ). COUNT(Name) does not match, and ExpressionText then looks
// it up as a field name.
bool IsCountExpression(const QString& expression) {
    static const QRegularExpression count(QStringLiteral("^\\s*COUNT\\s*(\\(\\s*\\))?\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return count.match(expression).hasMatch();
}

// Uses the same number format as BandValueText, so a total looks like the values it adds up.
QString BandNumberText(double v) {
    return QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

// ---- controls ----------------------------------------------------------------------------

QString TBandControl::Text(const TBandedReport&) const { return QString(); }

void TBandControl::DrawText(Page& page, double x, double y, const QString& text, TextOverflow overflow) const {
    const TextAnchor anchor = AnchorOf(Alignment);
    PagePrimitive* p = nullptr;
    // A control without width has no box; its text hangs on the point Left, Top, to the side its
    // alignment asks for.
    if (Width <= 0) {
        p = &page.AddText(x + Left, y + Top, text, Font, anchor);
    } else {
        double ax = x + Left;
        // The anchor point moves inside the box: with Left 10 and Width 40 centred text hangs at
        // 30 and right-aligned text at 50, counted from the band's left edge.
        if (anchor == TextAnchor::Centre) ax += Width / 2;
        if (anchor == TextAnchor::Right) ax += Width;
        p = &page.AddTextBox(ax, y + Top, Width, Height, text, Font, anchor, overflow);
    }
    p->objectName = Name;
}

void TBandControl::DrawFrame(Page& page, double x, double y) const {
    const double l = x + Left, t = y + Top, r = l + Width, b = t + Height;
    auto line = [&](double x1, double y1, double x2, double y2) { page.AddLine(x1, y1, x2, y2, FramePen).objectName = Name; };
    if (Frame & bfTop) line(l, t, r, t);
    if (Frame & bfBottom) line(l, b, r, b);
    if (Frame & bfLeft) line(l, t, l, b);
    if (Frame & bfRight) line(r, t, r, b);
}

void TBandControl::Draw(Page& page, double x, double y, const QString& text) const {
    // Measure computes the grown height with the same wrapping, so the lines drawn here fill the
    // height it found.
    DrawText(page, x, y, text, AutoStretch ? TextOverflow::Wrap : TextOverflow::Overflow);
    DrawFrame(page, x, y);
}

QString TBandDBText::Text(const TBandedReport& report) const { return report.FieldText(DataField); }

QString TBandExpr::Text(const TBandedReport& report) const { return report.ExpressionText(Expression); }

QString TBandSysData::Text(const TBandedReport& report) const {
    return QString::number(Data == SysDataKind::bsPageNumber ? report.PageNumber() : report.DetailNo());
}

void TBandMemo::Draw(Page& page, double x, double y, const QString& text) const {
    DrawText(page, x, y, text, TextOverflow::Wrap);
    DrawFrame(page, x, y);
}

// Decodes no more pixels than the box needs in print, to keep the memory for pages of photos
// small. Each side is limited on its own, without regard to proportions: 4000 by 500 pixels for a
// wanted 1000 by 1000 come out as 1000 by 500. Smaller pictures are not enlarged, and empty or
// unreadable bytes give a null image.
QImage DecodePictureForBox(const QByteArray& bytes, double widthMm, double heightMm) {
    if (bytes.isEmpty()) return {};
    const double dotsPerMm = kPrintedPictureDpi / 25.4;
    // A box counts as at least 1 mm each way, so a side of zero still yields a valid pixel size.
    const QSize wanted(std::max(1, static_cast<int>(std::ceil(std::max(widthMm, 1.0) * dotsPerMm))),
                       std::max(1, static_cast<int>(std::ceil(std::max(heightMm, 1.0) * dotsPerMm))));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The decoder's size is the stored one, before the camera's turn.
    QSize box = wanted;
    // For a quarter turn the sides are swapped: a box of 600 by 400 is asked of the decoder as 400
    // by 600 and has the right shape after the turn.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) box.transpose();
    const QSize full = reader.size();
    // Some formats do not tell their size beforehand; those are read in full and reduced further
    // down.
    if (full.isValid()) {
        const QSize target(std::min(full.width(), box.width()), std::min(full.height(), box.height()));
        if (target != full) reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A decoder that cannot scale while reading gave the full size.
    if (image.width() > wanted.width() || image.height() > wanted.height())
        image = image.scaled(std::min(image.width(), wanted.width()), std::min(image.height(), wanted.height()),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Three bytes a pixel where the picture has no transparency: a page of
    // photos held for the preview takes a quarter less.
    if (image.format() == QImage::Format_RGB32) image.convertTo(QImage::Format_RGB888);
    return image;
}

void TBandImage::Draw(Page& page, double x, double y, const QString&) const {
    // A picture bound to a field changes with each row; DrawBand fills rowPicture_ just before
    // this call. Without a field the fixed Picture is used.
    const QImage& picture = DataField.isEmpty() ? Picture : rowPicture_;
    if (!picture.isNull()) page.AddImage(QRectF(x + Left, y + Top, Width, Height), picture).objectName = Name;
    DrawFrame(page, x, y);
}

void TBandShape::Draw(Page& page, double x, double y, const QString&) const {
    const QRectF box(x + Left, y + Top, Width, Height);
    PagePrimitive* p = nullptr;
    switch (Shape) {
        case ShapeKind::qrsRectangle:
            p = &page.AddRectangle(box, Pen, Brush);
            break;
        case ShapeKind::qrsRoundRect:
            // The rounding follows the shorter side: a box of 40 by 12 gets 3.
            p = &page.AddRoundedRectangle(box, std::min(box.width(), box.height()) / 4, Pen, Brush);
            break;
        case ShapeKind::qrsCircle:
            p = &page.AddEllipse(box, Pen, Brush);
            break;
        case ShapeKind::qrsHorLine:
            // Both line shapes run through the middle of the box, so the size across the line only
            // shifts its position.
            p = &page.AddLine(box.left(), box.center().y(), box.right(), box.center().y(), Pen);
            break;
        case ShapeKind::qrsVertLine:
            p = &page.AddLine(box.center().x(), box.top(), box.center().x(), box.bottom(), Pen);
            break;
    }
    p->objectName = Name;
}

QString TBandBarcode::Text(const TBandedReport& report) const {
    return DataField.isEmpty() ? Caption : report.FieldText(DataField);
}

void TBandBarcode::Draw(Page& page, double x, double y, const QString& text) const {
    // An empty field leaves the place blank, as there is nothing to encode.
    if (text.isEmpty()) return;
    page.AddBarcode(QRectF(x + Left, y + Top, Width, Height), text, ShowText, Font).objectName = Name;
}

// ---- bands -------------------------------------------------------------------------------

void TBand::Adopt(std::unique_ptr<TBandControl> control) {
    // The control keeps a plain pointer to its band, which owns it and stays at one address
    // because the report holds bands by unique_ptr.
    control->parent_ = this;
    controls_.push_back(std::move(control));
}

TBandControl* TBand::FindControl(const QString& name) const {
    for (const auto& c : controls_)
        if (c->Name == name) return c.get();
    return nullptr;
}

TBand& TBand::ChildBand() {
    // Made on first request with height 0, so the caller sets the height; later calls return the
    // same band.
    if (!child_) child_ = std::make_unique<TBand>(*report_, BandType::rbChild, Name + QStringLiteral("Child"), 0);
    return *child_;
}

TBand& TBandGroup::FooterBand(const QString& name, double height) {
    // Name and height count only in the call that creates the footer; later calls return the
    // existing band unchanged.
    if (!footer_) footer_ = std::make_unique<TBand>(Report(), BandType::rbGroupFooter, name, height);
    return *footer_;
}

TBand& TBandGroup::LinkBand(const QString& name, double height) {
    // As with the footer, only the first call's name and height are used.
    if (!link_) link_ = std::make_unique<TBand>(Report(), BandType::rbChild, name, height);
    return *link_;
}

// ---- one run -----------------------------------------------------------------------------

class TBandedReport::Run {
public:
    explicit Run(TBandedReport& report) : r_(report), layout_(*report.pages_, Setup(report.page_)) {
        // scopes_[0] adds up the whole run and scopes_[1 + g] group g, so two groups need three
        // scopes.
        scopes_.resize(1 + report.groups_.size());
        // The columns to add up are collected before the first row, because Count adds them as the
        // rows pass and a footer could not catch up later. A column summed in several bands is
        // listed once, otherwise each row would be added to it twice.
        ForEachBand([&](const TBand& band) {
            for (const auto& c : band.Controls())
                if (const auto* e = dynamic_cast<const TBandExpr*>(c.get())) {
                    const auto m = SumPattern().match(e->Expression);
                    if (m.hasMatch() && !sumColumns_.contains(m.captured(1).trimmed()))
                        sumColumns_ << m.captured(1).trimmed();
                }
        });
    }

    void Execute() {
        // Read ahead of everything else: whether a row ends its groups depends on the row after
        // it.
        const std::vector<std::vector<QString>> keys = GroupKeys();
        TBand* pageHeader = Find(BandType::rbPageHeader);
        TBand* columnHeader = Find(BandType::rbColumnHeader);
        TBand* pageFooter = Find(BandType::rbPageFooter);
        if (pageHeader)
            layout_.PageHeader = [this, pageHeader] {
                // With FirstPageHeader off an empty band is returned while only one page has been
                // made, and the header's events do not run for it.
                if (!r_.FirstPageHeader && layout_.PagesMade() == 1) return LaidBand{};
                return Prepared(*pageHeader);
            };
        if (columnHeader) layout_.ColumnHeader = [this, columnHeader] { return Prepared(*columnHeader); };
        if (pageFooter)
            layout_.PageFooter = [this, pageFooter] {
                // Only the room is taken here; the footer's events run when it
                // is drawn at the end of its page.
                LaidBand laid;
                if (!pageFooter->Enabled) return laid;
                laid.height = pageFooter->Height;
                laid.draw = [this, pageFooter](reports::Page& page, double x, double y, double w, const LayoutPageNumbers& n) {
                    // finishing_ is set just before the layout finishes, so this leaves out the
                    // last page's footer while its room stays reserved.
                    if (finishing_ && !r_.LastPageFooter) return;
                    bool print = true;
                    if (pageFooter->BeforePrint) pageFooter->BeforePrint(*pageFooter, print);
                    // A footer refused by BeforePrint leaves its room blank; AfterPrint still runs
                    // and is told so.
                    if (print) DrawBand(page, *pageFooter, x, y, w, n);
                    if (pageFooter->AfterPrint) pageFooter->AfterPrint(*pageFooter, print);
                };
                return laid;
            };

        const size_t n = keys.size();
        const size_t k = r_.groups_.size();
        // Without rows nothing is laid out, unless PrintIfEmpty is set; then the loop below is
        // skipped and the summary and the page bands still print.
        if (n == 0 && !r_.PrintIfEmpty) return;
        std::vector<bool> pushed(k, false);
        // The walk in GroupKeys left the dataset at its end.
        if (r_.rows_ && n > 0) r_.rows_->First();
        for (size_t i = 0; i < n; ++i) {
            // Groups from begin on start with this row, and groups from end on finish with it. For
            // the rows A/1, A/2, B/2 the second has begin 1 and end 0: it prints the inner header
            // and both footers. The third has begin 0, so the inner group starts again although
            // its own value is still 2.
            const size_t begin = i == 0 ? 0 : FirstDifference(keys[i - 1], keys[i]);
            const size_t end = i + 1 == n ? 0 : FirstDifference(keys[i], keys[i + 1]);
            std::vector<Step> steps;
            // Note 4: the headers of the groups that begin, with the first detail.
            for (size_t g = begin; g < k; ++g) {
                TBandGroup& group = *r_.groups_[g];
                // The break happens at once, while the row's bands are made later in EmitKept, so
                // they come after it.
                if (group.ForceNewPage && group.Enabled) layout_.NewPage();
                steps.push_back({[this, g, &group, &pushed] {
                                     // The group's totals start from zero with its header, before
                                     // the row's detail band is counted.
                                     scopes_[1 + g] = Scope();
                                     pushed[g] = Emit(group, group.ReprintOnNewPage);
                                     if (group.Link()) Emit(*group.Link());
                                 }});
            }
            if (TBand* detail = Find(BandType::rbDetail))
                steps.push_back({[this, detail] { Emit(*detail); }});
            // ... and the last detail of a group with the footers after it.
            for (size_t g = k; g-- > end;) {
                // Footers close from the innermost group outwards: with two groups that both end,
                // g is 1 and then 0.
                TBandGroup& group = *r_.groups_[g];
                steps.push_back({[this, g, &group, &pushed] {
                                     // While the footer is made, its expressions read this group's
                                     // totals; -1 afterwards means the whole run again.
                                     footerScope_ = static_cast<int>(1 + g);
                                     if (group.Footer()) Emit(*group.Footer());
                                     footerScope_ = -1;
                                     if (pushed[g]) {
                                         LaidBand pop;
                                         pop.popReprint = true;
                                         PlaceBand(pop);
                                         pushed[g] = false;
                                     }
                                 }});
            }
            // The steps refer to pushed and the groups by reference; they are run here, within the
            // same turn of the loop.
            EmitKept(steps);
            // The dataset moves on only after the row's bands have gone to the layout, as their
            // texts come from the present row.
            r_.rows_->Next();
        }
        // Made with footerScope_ at -1, so its sums and counts cover the whole run.
        if (TBand* summary = Find(BandType::rbSummary)) Emit(*summary);
        // Must precede Finish, so that the footer drawn there knows it is the last one.
        finishing_ = true;
        layout_.Finish();
    }

private:
    struct Scope {
        std::map<QString, double> sums;
        int count = 0;
    };
    struct Step {
        std::function<void()> place;
    };

    static LayoutPageSetup Setup(const BandedPage& p) {
        LayoutPageSetup s;
        s.paper = p.paper;
        s.orientation = p.orientation;
        s.marginLeft = p.marginLeft;
        s.marginTop = p.marginTop;
        s.marginRight = p.marginRight;
        s.marginBottom = p.marginBottom;
        // A column count of 0 becomes 1, and 6 becomes 4.
        s.columns = std::clamp(p.columns, 1, 4);
        s.columnGap = p.columnSpace;
        s.across = p.columnsAcross;
        return s;
    }

    // Visits every band together with the chain of child bands under it. A group without footer or
    // link passes null, which ends that visit.
    template <class F>
    void ForEachBand(const F& f) const {
        std::function<void(const TBand*)> visit = [&](const TBand* band) {
            if (!band) return;
            f(*band);
            visit(band->Child());
        };
        for (const auto& b : r_.bands_) visit(b.get());
        for (const auto& g : r_.groups_) {
            visit(g.get());
            visit(g->Footer());
            visit(g->Link());
        }
    }

    // Gives the first band of a type, so a second detail or summary band added to the report is
    // not printed by the run.
    TBand* Find(BandType type) const {
        for (const auto& b : r_.bands_)
            if (b->Type() == type) return b.get();
        return nullptr;
    }

    // Note 3: the group values of every row, read in a first walk.
    std::vector<std::vector<QString>> GroupKeys() const {
        std::vector<std::vector<QString>> keys;
        if (!r_.rows_) return keys;
        r_.rows_->First();
        while (!r_.rows_->Eof()) {
            std::vector<QString> row;
            // Groups compare the printed texts, so a NULL and an empty text fall into the same
            // group. A group without an expression has the same key in every row and changes only
            // with a group outside it.
            for (const auto& g : r_.groups_)
                row.push_back(g->Expression.trimmed().isEmpty() ? QString() : r_.FieldText(g->Expression.trimmed()));
            keys.push_back(std::move(row));
            r_.rows_->Next();
        }
        return keys;
    }

    // Gives the number of the outermost group whose value differs: DE/Bonn against DE/Ulm gives 1.
    // Equal keys give the number of groups, so the loops over starting and ending groups do
    // nothing.
    static size_t FirstDifference(const std::vector<QString>& a, const std::vector<QString>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return i;
        return a.size();
    }

    // Note 4: the bands of one row are made first (each band's BeforePrint
    // and measuring in printing order) and placed together, so the headers
    // go with the first detail as it grew (note 10); each band is drawn, its
    // OnPrint and AfterPrint run, where it lands.
    void EmitKept(const std::vector<Step>& steps) {
        std::vector<LaidBand> made;
        // From here PlaceBand gathers the bands in this list instead of placing them.
        collect_ = &made;
        try {
            for (const Step& s : steps) s.place();
        } catch (...) {
            // The list is a local variable, so the pointer must not survive an exception either.
            collect_ = nullptr;
            throw;
        }
        collect_ = nullptr;
        layout_.PlaceKept(made, 1);
    }

    void PlaceBand(const LaidBand& laid) {
        if (collect_) {
            collect_->push_back(laid);
            return;
        }
        // Reached outside EmitKept only, for the summary and its child bands; these move to the
        // next column when they do not fit.
        if (!layout_.FitsInColumn(laid.height)) layout_.BreakColumn();
        layout_.Place(laid);
    }

    // Adds the present row to all scopes at once. With 10 and 20 in one group and 5 in the next,
    // the groups come to 30 and 5 and the run to 35, because a group's header clears its own scope
    // and no other.
    void Count() {
        ++r_.detailNo_;
        for (Scope& scope : scopes_) {
            ++scope.count;
            for (const QString& column : sumColumns_) {
                bool ok = false;
                const double v = r_.FieldValue(column).toDouble(&ok);
                // A value that is no number, such as a NULL or an empty text, is passed over and
                // leaves the sum as it was.
                if (ok) scope.sums[column] += v;
            }
        }
    }

    // Prints a band and its child band (note 5); true when the band printed.
    bool Emit(TBand& band, bool reprint = false) {
        // A disabled band runs no events and takes its child band with it.
        if (!band.Enabled) return false;
        bool print = true;
        if (band.BeforePrint) band.BeforePrint(band, print);
        if (!print) {
            // A band refused by BeforePrint still gets its AfterPrint, but its child band is not
            // printed.
            if (band.AfterPrint) band.AfterPrint(band, false);
            return false;
        }
        // Counted before the band is measured, so the detail number and running totals in its
        // texts include this row. A detail band that is disabled or refused has returned above and
        // is not counted.
        if (band.Type() == BandType::rbDetail) Count();
        // Note 10: measured (grown) before it is placed.
        LaidBand laid = Drawn(band, reprint);
        laid.pushReprint = reprint;
        PlaceBand(laid);
        // The child is a band of its own with its own events and height, placed after its parent.
        if (band.Child()) Emit(*band.Child());
        return true;
    }

    // A band whose BeforePrint already ran: drawn, then its AfterPrint. A
    // reprinted band is made anew each further time (note 6).
    LaidBand Drawn(TBand& band, bool reprint) {
        LaidBand laid;
        // Shared, because the drawing function is copied along with the band and all copies must
        // see the same measurement. The same goes for the flag first below.
        auto growth = std::make_shared<BandGrowth>(Measure(band));
        laid.height = growth->height;
        laid.instance = ++instance_;
        auto first = std::make_shared<bool>(true);
        // Kept for later: when the band is drawn, footerScope_ may be back at -1, and a group
        // footer would show the totals of the run.
        const int scope = footerScope_;
        laid.draw = [this, &band, first, reprint, scope, growth](reports::Page& page, double x, double y, double w,
                                                                  const LayoutPageNumbers& n) {
            bool print = true;
            // On the first drawing BeforePrint has already run in Emit or Prepared, so only the
            // further ones run it here.
            if (!*first && reprint) {
                // A reprinted header is made anew, in the room it took first.
                if (band.BeforePrint) band.BeforePrint(band, print);
                if (print) {
                    // The layout has already reserved the first height, so the new texts are
                    // measured but the band's height stays.
                    const double room = growth->height;
                    *growth = Measure(band);
                    growth->height = room;
                }
            }
            *first = false;
            // Other bands may be in the making when the layout draws this one, so their scope is
            // put back afterwards.
            const int outer = footerScope_;
            footerScope_ = scope;
            if (print) DrawBand(page, band, x, y, w, n, growth.get());
            footerScope_ = outer;
            if (band.AfterPrint) band.AfterPrint(band, print);
        };
        return laid;
    }

    // The page or column header: BeforePrint now, the rest when drawn.
    LaidBand Prepared(TBand& band) {
        // Runs each time the layout asks for the header, so BeforePrint can decide anew for every
        // page or column.
        if (!band.Enabled) return LaidBand{};
        bool print = true;
        if (band.BeforePrint) band.BeforePrint(band, print);
        if (!print) {
            if (band.AfterPrint) band.AfterPrint(band, false);
            return LaidBand{};
        }
        return Drawn(band, false);
    }

    // Note 10: the band's height after growing, and where its controls go.
    struct BandGrowth {
        double height = 0;
        struct Place {
            bool measured = false;  // a growing control: its text was taken when measured
            QString text;
            double shift = 0;   // moved down by this much
            double height = 0;  // drawn this high (0: as it was made)
        };
        // A control without an entry here is drawn at its own place and size, and its text is
        // taken when it is drawn.
        std::map<const TBandControl*, Place> places;
    };

    // Lays out a throwaway text with the control's font and width and takes the height of the
    // result. The width is at least 1, so there is always a line to wrap into.
    static double WrappedHeight(const TBandControl& c, const QString& text) {
        PagePrimitive p;
        p.kind = PrimitiveKind::Text;
        p.text = text;
        p.font = c.Font;
        p.width = std::max(1.0, c.Width);
        p.overflow = TextOverflow::Wrap;
        return LayoutText(p).box.height();
    }

    // Finds how far the band must grow for its wrapped texts. The largest single growth counts,
    // not the sum: in a band 10 high, a control that grows by 8 and another that grows by 3 make
    // the band 18 high.
    BandGrowth Measure(TBand& band) {
        BandGrowth g;
        g.height = band.Height;
        std::vector<std::pair<const TBandControl*, double>> grown;
        double most = 0;
        for (const auto& c : band.Controls()) {
            // Without a width there is nothing to wrap against, so such a control is left to
            // DrawBand.
            if (!c->Enabled || !c->AutoStretch || c->Width <= 0) continue;
            BandGrowth::Place& place = g.places[c.get()];
            place.measured = true;
            place.text = c->Text(r_);
            // OnPrint may change the text, so it has to run before the height is computed;
            // DrawBand then uses the stored text and does not run it again.
            if (c->OnPrint) c->OnPrint(*c, place.text);
            // A control grows but never shrinks below its designed height.
            place.height = std::max(c->Height, WrappedHeight(*c, place.text));
            const double growth = place.height - c->Height;
            // Differences this small come from rounding and must not move anything.
            if (growth > 1e-6) {
                grown.emplace_back(c.get(), growth);
                most = std::max(most, growth);
            }
        }
        // Even without growth the measured texts go back to the caller, as their OnPrint has
        // already run.
        if (most <= 0) return g;
        g.height = band.Height + most;
        double grownTop = g.height;
        // The top of the highest control that grew; a drawing at the bottom edge that begins below
        // it is treated as a rule, not a frame.
        for (const auto& entry : grown) grownTop = std::min(grownTop, entry.first->Top);
        for (const auto& c : band.Controls()) {
            if (g.places.count(c.get())) continue;
            double shift = 0;
            // A control that starts at or under the old bottom edge of a grown one moves down by
            // that growth; under several, the largest counts. If a text at top 0 and height 4
            // grows by 8, a label at 5 moves to 13 and one at 3 stays.
            for (const auto& [control, growth] : grown)
                if (c->Top >= control->Top + control->Height - 1e-6) shift = std::max(shift, growth);
            // A drawing at the band's bottom edge: a rule under the grown
            // text moves down with the edge, a line or frame from above it
            // grows with the band.
            const bool drawing = dynamic_cast<const TBandShape*>(c.get()) || dynamic_cast<const TBandImage*>(c.get());
            // A drawing that ends within 0.05 of the edge still counts as touching it. In a band
            // 10 high that grows by 8 from a text at the top, a rule at 9.5 moves to 17.5, while a
            // frame from 0 to 10 becomes 18 high.
            const bool atBottom = drawing && c->Top + c->Height >= band.Height - 0.05;
            if (atBottom && c->Top > grownTop + 1e-6) shift = most;
            if (shift > 0) g.places[c.get()].shift = shift;
            else if (atBottom) g.places[c.get()].height = c->Height + most;
        }
        return g;
    }

    void DrawBand(reports::Page& page, TBand& band, double x, double y, double w, const LayoutPageNumbers& n,
                  const BandGrowth* growth = nullptr) {
        // Set before any text is taken, because a page number control reads it from the report.
        r_.pageNumber_ = n.inRun;
        // The page footer comes without a measurement and keeps its designed height.
        const double height = growth ? growth->height : band.Height;
        // The background goes first, so that the controls are drawn over it.
        if (band.Color.isValid()) {
            PagePen none;
            none.style = PenStyle::None;
            page.AddRectangle(QRectF(x, y, w, height), none, PageBrush{band.Color, true}).objectName = band.Name;
        }
        for (const auto& c : band.Controls()) {
            if (!c->Enabled) continue;
            const BandGrowth::Place* place = nullptr;
            if (growth)
                if (auto it = growth->places.find(c.get()); it != growth->places.end()) place = &it->second;
            if (auto* image = dynamic_cast<TBandImage*>(c.get()); image && !image->DataField.isEmpty()) {
                // This row's picture at the size it prints; the row before's
                // goes now.
                image->rowPicture_ = QImage();
                const QVariant blob = r_.FieldValue(image->DataField);
                // A value that is not a byte array, a NULL for instance, leaves the picture empty,
                // and only the control's frame is drawn.
                if (blob.typeId() == QMetaType::QByteArray)
                    image->rowPicture_ = DecodePictureForBox(blob.toByteArray(), image->Width,
                                                             place && place->height > 0 ? place->height : image->Height);
            }
            QString text;
            if (place && place->measured) {
                // Taken from the measurement, so that the text fits the height computed for it and
                // OnPrint runs once per drawing.
                text = place->text;
            } else {
                text = c->Text(r_);
                if (c->OnPrint) c->OnPrint(*c, text);
            }
            if (!place) {
                c->Draw(page, x, y, text);
                continue;
            }
            // Drawn where note 10 puts it; the control keeps its own size.
            const double madeHeight = c->Height;
            // The control is shared by all rows, so the grown height is lent for this one call and
            // taken back even when drawing throws.
            if (place->height > 0) c->Height = place->height;
            try {
                c->Draw(page, x, y + place->shift, text);
            } catch (...) {
                c->Height = madeHeight;
                throw;
            }
            c->Height = madeHeight;
        }
        // The band's frame comes last, over the controls, and follows the grown height.
        auto line = [&](double x1, double y1, double x2, double y2) {
            page.AddLine(x1, y1, x2, y2, band.FramePen).objectName = band.Name;
        };
        if (band.Frame & bfTop) line(x, y, x + w, y);
        if (band.Frame & bfBottom) line(x, y + height, x + w, y + height);
        if (band.Frame & bfLeft) line(x, y, x, y + height);
        if (band.Frame & bfRight) line(x + w, y, x + w, y + height);
    }

public:
    QString ExpressionText(const QString& expression) const {
        // Outside a group footer the run's scope is read, so a SUM in a detail band shows the
        // running total up to and including its row.
        const Scope& scope = scopes_[footerScope_ >= 0 ? static_cast<size_t>(footerScope_) : 0];
        if (IsCountExpression(expression)) return QString::number(scope.count);
        const auto m = SumPattern().match(expression);
        if (m.hasMatch()) {
            const auto it = scope.sums.find(m.captured(1).trimmed());
            // A column that has had no number yet gives 0 instead of an empty text.
            return BandNumberText(it == scope.sums.end() ? 0.0 : it->second);
        }
        // An expression that is neither COUNT nor SUM is taken as a plain field name.
        return r_.FieldText(expression.trimmed());
    }

private:
    TBandedReport& r_;
    BandLayout layout_;
    std::vector<Scope> scopes_;  // the run's, then one per group
    QStringList sumColumns_;
    int footerScope_ = -1;
    int instance_ = 0;
    bool finishing_ = false;
    std::vector<LaidBand>* collect_ = nullptr;  // the bands of the row EmitKept makes
};

// ---- the report --------------------------------------------------------------------------

TBandedReport::TBandedReport() : pages_(std::make_unique<PageStore>()) {}
TBandedReport::~TBandedReport() = default;

TBand& TBandedReport::AddBand(BandType type, const QString& name, double height) {
    // Held by pointer, so the returned reference stays valid when further bands are added.
    bands_.push_back(std::make_unique<TBand>(*this, type, name, height));
    return *bands_.back();
}

TBandGroup& TBandedReport::AddGroup(const QString& name, const QString& expression, double height) {
    groups_.push_back(std::make_unique<TBandGroup>(*this, name, expression, height));
    return *groups_.back();
}

// Searches bands before groups, each with its chain of child bands, and returns the first match;
// with duplicate names the later ones cannot be reached.
TBand* TBandedReport::FindBand(const QString& name) const {
    std::function<TBand*(TBand*)> find = [&](TBand* band) -> TBand* {
        if (!band) return nullptr;
        if (band->Name == name) return band;
        return find(band->Child());
    };
    for (const auto& b : bands_)
        if (TBand* found = find(b.get())) return found;
    for (const auto& g : groups_)
        for (TBand* band : {static_cast<TBand*>(g.get()), g->Footer(), g->Link()})
            if (TBand* found = find(band)) return found;
    return nullptr;
}

// Goes through the bands in the same order as FindBand, looking at each band's own controls before
// those of its child.
TBandControl* TBandedReport::FindControl(const QString& name) const {
    std::function<TBandControl*(const TBand*)> find = [&](const TBand* band) -> TBandControl* {
        if (!band) return nullptr;
        if (TBandControl* c = band->FindControl(name)) return c;
        return find(band->Child());
    };
    for (const auto& b : bands_)
        if (TBandControl* c = find(b.get())) return c;
    for (const auto& g : groups_)
        for (const TBand* band : {static_cast<const TBand*>(g.get()), static_cast<const TBand*>(g->Footer()),
                                  static_cast<const TBand*>(g->Link())})
            if (TBandControl* c = find(band)) return c;
    return nullptr;
}

QVariant TBandedReport::FieldValue(const QString& field) const {
    // No dataset, an empty name, an unknown field and a missing row all give an invalid value,
    // which BandValueText turns into an empty text.
    QVariant value;
    if (rows_ && !field.isEmpty() && rows_->Value(field, value)) return value;
    return QVariant();
}

QString TBandedReport::FieldText(const QString& field) const { return BandValueText(FieldValue(field)); }

QString TBandedReport::ExpressionText(const QString& expression) const {
    // Totals exist only while Prepare runs. At other times the whole expression is looked up as a
    // field name.
    if (run_) return run_->ExpressionText(expression);
    return FieldText(expression.trimmed());
}

void TBandedReport::Prepare() {
    pages_->Clear();
    pages_->Info() = DocumentInfo();
    pages_->Info().title = ReportTitle;
    pageNumber_ = 0;
    detailNo_ = 0;
    bool print = true;
    if (BeforePrint) BeforePrint(*this, print);
    // A refusal in BeforePrint leaves the store as it was cleared above, and AfterPrint does not
    // run.
    if (!print) return;
    Run run(*this);
    // Points to a local object, so it is cleared on both ways out, and before AfterPrint is
    // called.
    run_ = &run;
    try {
        run.Execute();
    } catch (...) {
        run_ = nullptr;
        throw;
    }
    run_ = nullptr;
    if (AfterPrint) AfterPrint(*this);
}

void TBandedReport::Preview() {
    Prepare();
    auto pages = std::make_unique<PageStore>();
    // The preview takes the finished pages over while the report keeps a fresh, empty store, so
    // pages_ is not null when Prepare runs again.
    std::swap(pages, pages_);
    MakeBandPreviewInterface()->ShowPreviewModal(std::move(pages));
}

bool TBandedReport::Print(QString* error) {
    // The pages are made anew for each print job and stay in the report's own store afterwards.
    Prepare();
    PrintJobOptions options;
    options.jobName = ReportTitle;
    return Printing().Print(*pages_, options, error);
}

}  // namespace kx::reports

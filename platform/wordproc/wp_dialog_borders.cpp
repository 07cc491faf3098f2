/*
 * Edits the sides, line width and colour, shading and background of a paragraph, or of a table or
 * row together with its cells. Execute builds the dialog, Fill loads the fields from one
 * representative paragraph, and Collect checks the fields and writes them as attribute pairs.
 * Collect changes document and paragraph only after its checks have passed.
 */
#include "platform/wordproc/wp_dialog_borders.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "platform/wordproc/wp_dialog_common.h"
#include "platform/wordproc/wp_language.h"

namespace kx {

namespace {

// Types, widths and colours of the sides each run on from their L number in the order left, top,
// right, bottom, so a side index of 0 to 3 is simply added: kBrdTypeL + 2 is 62, the right side.
enum : int {
    kBrdBGColor = 50, kBrdShading = 52, kBrdTypeL = 60, kBrdWidthL = 66, kBrdColorL = 72, kBrdType = 87,
    kBrdWidth = 88, kBrdColor = 89,
};
constexpr int kBrdMinWidth = 6;     // 0,01 cm
constexpr int kBrdMaxWidth = 283;   // 0,5 cm
constexpr int kBrdDefaultWidth = 15;

// The paragraphs the values go to (note 2).
void Targets(TWPParagraph& p, std::vector<TWPParagraph*>& out) {
    out.push_back(&p);
    // The container goes in ahead of its cells and gets the values too. Other paragraphs end the
    // recursion, so their children stay as they are.
    if (p.type != WPPAR_Table && p.type != WPPAR_Row) return;
    for (auto& c : p.children)
        if (c->type == WPPAR_Row || c->cell != TWPCellKind::None) Targets(*c, out);
}

// The first cell of a table, else the paragraph.
const TWPParagraph& Shown(const TWPParagraph& p) {
    if (p.type == WPPAR_Table || p.type == WPPAR_Row)
        for (const auto& c : p.children) {
            if (c->cell != TWPCellKind::None) return *c;
            if (c->type == WPPAR_Row) return Shown(*c);
        }
    return p;
}

// A type of 0 counts as no side, just like a missing pair.
bool HasSides(const TWPParagraph& p) {
    int v = 0;
    if (p.attrs.Get(kBrdType, v) && v > 0) return true;
    for (int side = 0; side < 4; ++side)
        if (p.attrs.Get(kBrdTypeL + side, v) && v > 0) return true;
    return false;
}

}  // namespace

TWPBordersDialog::TWPBordersDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPBordersDialog"));
    QFormLayout* form = wpdlg::MakeForm(this, QStringLiteral("Rahmen und Schattierung"));
    const char* const names[] = {"chLeft", "chTop", "chRight", "chBottom"};
    const char* const captions[] = {"Links", "Oben", "Rechts", "Unten"};
    // The index is the side offset that Fill and Collect add to the L numbers, so the order of the
    // arrays matters.
    for (int side = 0; side < 4; ++side) {
        chSide_[side] = new QCheckBox(QString::fromUtf8(captions[side]), this);
        chSide_[side]->setObjectName(QString::fromLatin1(names[side]));
        form->addRow(side == 0 ? QStringLiteral("Rahmen:") : QString(), chSide_[side]);
    }
    edWidth_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edWidth"));
    edColor_ = new QLineEdit(this);
    edColor_->setObjectName(QStringLiteral("edColor"));
    edColor_->setToolTip(QStringLiteral("#RRGGBB, leer für Automatisch"));
    spShading_ = new QSpinBox(this);
    spShading_->setObjectName(QStringLiteral("spShading"));
    spShading_->setRange(0, 100);
    spShading_->setSuffix(QStringLiteral(" %"));
    edFill_ = new QLineEdit(this);
    edFill_->setObjectName(QStringLiteral("edFill"));
    edFill_->setToolTip(QStringLiteral("#RRGGBB, leer für keine"));
    form->addRow(QStringLiteral("Linienbreite (cm):"), edWidth_);
    form->addRow(QStringLiteral("Linienfarbe:"), edColor_);
    form->addRow(QStringLiteral("Schattierung:"), spShading_);
    form->addRow(QStringLiteral("Hintergrundfarbe:"), edFill_);
}

void TWPBordersDialog::Fill(const TWPDocument& doc, const TWPParagraph& paragraph) {
    const TWPParagraph& cell = Shown(paragraph);
    // A cell without sides of its own shows those of its table.
    const TWPParagraph& p = HasSides(cell) ? cell : paragraph;
    int all = 0, v = 0;
    // The common type is the default and a side's own type overrides it: with 87 at 1 and 61 at 0,
    // left, right and bottom are ticked and top is not.
    p.attrs.Get(kBrdType, all);
    for (int side = 0; side < 4; ++side) {
        int type = all;
        p.attrs.Get(kBrdTypeL + side, type);
        chSide_[side]->setChecked(type > 0);
    }
    int width = kBrdDefaultWidth;
    // The common width comes first, then the first side with its own; with neither, the default
    // stays.
    if (!p.attrs.Get(kBrdWidth, width))
        for (int side = 0; side < 4; ++side)
            if (p.attrs.Get(kBrdWidthL + side, width)) break;
    edWidth_->setText(WPFormatLength(width));
    edColor_->setText(p.attrs.Get(kBrdColor, v) ? wpdlg::ColorToText(doc.tables.ColorValue(v)) : QString());
    spShading_->setValue(cell.attrs.Get(kBrdShading, v) ? std::clamp(v, 0, 100) : 0);
    edFill_->setText(cell.attrs.Get(kBrdBGColor, v) ? wpdlg::ColorToText(doc.tables.ColorValue(v)) : QString());
}

bool TWPBordersDialog::Collect(TWPDocument& doc, TWPParagraph& paragraph, QString* error) const {
    bool any = false;
    for (QCheckBox* c : chSide_) any = any || c->isChecked();
    int width = kBrdDefaultWidth;
    // The width is checked only when a side is ticked, so a bad entry does not block switching the
    // borders off.
    if (any) {
        if (!wpdlg::ReadLengthField(edWidth_, QStringLiteral("Linienbreite"), width, error)) return false;
        if (width < kBrdMinWidth || width > kBrdMaxWidth) {
            if (error)
                *error = QStringLiteral("Die Linienbreite muss zwischen %1 und %2 cm liegen.")
                             .arg(WPFormatLength(kBrdMinWidth), WPFormatLength(kBrdMaxWidth));
            return false;
        }
    }
    bool hasColor = false, hasFill = false;
    uint32_t color = 0, fill = 0;
    if (!wpdlg::ReadColorField(edColor_, hasColor, color, error)) return false;
    if (!wpdlg::ReadColorField(edFill_, hasFill, fill, error)) return false;
    // -1 stands for no colour given. Added after the last check, so a refused dialog leaves the
    // colour table unchanged.
    const int colorIndex = hasColor ? doc.tables.ColorIndex(color) : -1;
    const int fillIndex = hasFill ? doc.tables.ColorIndex(fill) : -1;

    std::vector<TWPParagraph*> targets;
    Targets(paragraph, targets);
    for (TWPParagraph* p : targets) {
        TWPAttrList& a = p->attrs;
        // Noted before the common type goes, since an unticked side it covered needs an explicit
        // 0. From 87 = 1 with left and right ticked come 60 = 1, 61 = 0, 62 = 1 and 63 = 0.
        const bool hadAll = a.Has(kBrdType);
        a.Remove(kBrdType);
        for (int side = 0; side < 4; ++side) {
            if (chSide_[side]->isChecked()) a.Set(kBrdTypeL + side, 1);
            else if (hadAll || a.Has(kBrdTypeL + side)) a.Set(kBrdTypeL + side, 0);
            // Side widths and colours are only brought into line with the common values where they
            // exist; none are added.
            if (a.Has(kBrdWidthL + side)) {
                if (any) a.Set(kBrdWidthL + side, width);
                else a.Remove(kBrdWidthL + side);
            }
            if (a.Has(kBrdColorL + side)) {
                if (any && colorIndex >= 0) a.Set(kBrdColorL + side, colorIndex);
                else a.Remove(kBrdColorL + side);
            }
        }
        if (any) a.Set(kBrdWidth, width);
        else a.Remove(kBrdWidth);
        if (any && colorIndex >= 0) a.Set(kBrdColor, colorIndex);
        else a.Remove(kBrdColor);
        // 0 percent is stored as a missing pair, which Fill shows as 0 again.
        if (spShading_->value() > 0) a.Set(kBrdShading, spShading_->value());
        else a.Remove(kBrdShading);
        if (fillIndex >= 0) a.Set(kBrdBGColor, fillIndex);
        else a.Remove(kBrdBGColor);
    }
    return true;
}

bool TWPBordersDialog::Execute(TWPDocument& doc, TWPParagraph& paragraph, QWidget* parent) {
    TWPBordersDialog dialog(parent);
    dialog.Fill(doc, paragraph);
    return wpdlg::RunUntilValid(dialog, [&](QString* error) { return dialog.Collect(doc, paragraph, error); });
}

bool TWPBordersDialog::Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs, QWidget* parent) {
    if (paragraphs.empty()) return false;
    TWPBordersDialog dialog(parent);
    // The fields show the first paragraph only; once accepted, they replace the border and shading
    // attributes of the others too.
    dialog.Fill(doc, *paragraphs.front());
    return wpdlg::RunUntilValid(dialog, [&](QString* error) {
        // What one paragraph accepts, every paragraph accepts.
        if (!dialog.Collect(doc, *paragraphs.front(), error)) return false;
        // Failure depends on the dialog's fields alone, so the results of these calls can be
        // ignored.
        for (size_t i = 1; i < paragraphs.size(); ++i) dialog.Collect(doc, *paragraphs[i], nullptr);
        return true;
    });
}

}  // namespace kx

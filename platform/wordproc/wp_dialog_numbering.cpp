/*
 * Translates between the form's fields and the numbering styles of a document. Fill finds the
 * style a paragraph refers to and shows it; Collect checks the fields, builds an attribute list
 * from them, looks for a style with equal attributes or adds one, and then points the paragraphs
 * at it. KindChanged must run after the kind is set and before a format is selected, because it
 * rebuilds the format list. Collect does its checks before its first change to the document, so a
 * refused input can be corrected and collected again.
 */
#include "platform/wordproc/wp_dialog_numbering.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

#include "platform/wordproc/wp_dialog_common.h"
#include "platform/wordproc/wp_language.h"

namespace kx {

namespace {

enum : int {
    kNumAtIndentFirst = 19, kNumAtLevel = 32, kNumAtMode = 33, kNumAtStartAt = 37, kNumAtIndent = 44,
};
constexpr int kOutlineLevels = 9;
constexpr int kMaxNumberIndent = 5670;  // 10 cm

struct NumberFormat {
    int mode;
    const char* bullet;  // UTF-8
    const char* caption;
};
// Three entries share mode 1 and differ only in the bullet text, so Fill has to compare the text
// as well; the entry with mode 2 has no text.
const NumberFormat kBulletFormats[] = {
    {1, "\u2022", "\u2022  Punkt"}, {1, "\u2013", "\u2013  Strich"}, {2, "", "\u25CB  Kreis"},
    {1, "\u25A0", "\u25A0  Quadrat"},
};
const NumberFormat kNumberFormats[] = {
    {3, "", "1, 2, 3"}, {4, "", "I, II, III"}, {5, "", "i, ii, iii"}, {6, "", "A, B, C"}, {7, "", "a, b, c"},
};

QString TextOf(const TWPDocument& doc, const TWPAttrList& attrs, int number) {
    int v = 0;
    return attrs.Get(number, v) ? doc.tables.StringValue(v) : QString();
}

}  // namespace

TWPNumberingDialog::TWPNumberingDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPNumberingDialog"));
    QFormLayout* form = wpdlg::MakeForm(this, QStringLiteral("Nummerierung und Aufzählung"));
    cbKind_ = new QComboBox(this);
    cbKind_->setObjectName(QStringLiteral("cbKind"));
    cbKind_->addItems({QStringLiteral("Keine"), QStringLiteral("Aufzählung"), QStringLiteral("Nummerierung"),
                       QStringLiteral("Gliederung")});
    cbFormat_ = new QComboBox(this);
    cbFormat_->setObjectName(QStringLiteral("cbFormat"));
    edBefore_ = new QLineEdit(this);
    edBefore_->setObjectName(QStringLiteral("edBefore"));
    edAfter_ = new QLineEdit(this);
    edAfter_->setObjectName(QStringLiteral("edAfter"));
    spStart_ = new QSpinBox(this);
    spStart_->setObjectName(QStringLiteral("spStart"));
    spStart_->setRange(1, 9999);
    spLevel_ = new QSpinBox(this);
    spLevel_->setObjectName(QStringLiteral("spLevel"));
    spLevel_->setRange(1, kOutlineLevels);
    edIndent_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edIndent"));
    form->addRow(QStringLiteral("Art:"), cbKind_);
    form->addRow(QStringLiteral("Format:"), cbFormat_);
    form->addRow(QStringLiteral("Text davor:"), edBefore_);
    form->addRow(QStringLiteral("Text danach:"), edAfter_);
    form->addRow(QStringLiteral("Beginnen mit:"), spStart_);
    form->addRow(QStringLiteral("Gliederungsebene:"), spLevel_);
    form->addRow(QStringLiteral("Einzug (cm):"), edIndent_);
    connect(cbKind_, &QComboBox::currentIndexChanged, this, [this] {
        KindChanged();
        // A number usually ends with a full stop, a bullet with nothing.
        edAfter_->setText(cbKind_->currentIndex() >= Numbers ? QStringLiteral(".") : QString());
    });
    edIndent_->setText(WPFormatLength(360));
    // The items were added before the signal was connected, so the first state has to be set by
    // hand.
    KindChanged();
}

// Rebuilds the format list for the kind and enables the fields that Collect uses for it. Filling
// the emptied list selects its first entry; with None it stays empty and the index is -1.
void TWPNumberingDialog::KindChanged() {
    const int kind = cbKind_->currentIndex();
    const QSignalBlocker blocker(cbFormat_);
    cbFormat_->clear();
    if (kind == Bullets)
        for (const NumberFormat& f : kBulletFormats) cbFormat_->addItem(QString::fromUtf8(f.caption));
    else if (kind != None)
        for (const NumberFormat& f : kNumberFormats) cbFormat_->addItem(QString::fromUtf8(f.caption));
    cbFormat_->setEnabled(kind != None);
    edBefore_->setEnabled(kind >= Numbers);
    edAfter_->setEnabled(kind >= Numbers);
    spStart_->setEnabled(kind >= Numbers);
    spLevel_->setEnabled(kind == Outline);
    edIndent_->setEnabled(kind != None);
}

void TWPNumberingDialog::Fill(const TWPDocument& doc, const TWPParagraph& p) {
    int id = 0, v = 0;
    const TWPNumberStyle* style = p.attrs.Get(WPAT_NumberStyle, id) ? doc.NumberStyleById(id) : nullptr;
    // With the signal blocked, the handler cannot put its default text into edAfter_; KindChanged
    // is therefore called directly below.
    const QSignalBlocker blocker(cbKind_);
    if (!style) {
        cbKind_->setCurrentIndex(None);
        KindChanged();
        edBefore_->clear();
        edAfter_->clear();
        spStart_->setValue(1);
        spLevel_->setValue(1);
        int left = 0;
        edIndent_->setText(WPFormatLength(p.attrs.Get(WPAT_IndentLeft, left) && left > 0 ? left : 360));
        return;
    }
    int mode = 0;
    style->attrs.Get(kNumAtMode, mode);
    // Membership in a group decides first, whatever the mode. A style outside a group is a bullet
    // for modes 1 and 2 and a number for anything else, a missing mode included.
    const int kind = style->group > 0 ? Outline : (mode == 1 || mode == 2) ? Bullets : Numbers;
    cbKind_->setCurrentIndex(kind);
    KindChanged();
    const QString bullet = TextOf(doc, style->attrs, WPAT_NumberTEXT);
    if (kind == Bullets) {
        for (int i = 0; i < static_cast<int>(std::size(kBulletFormats)); ++i)
            if (kBulletFormats[i].mode == mode && (mode == 2 || QString::fromUtf8(kBulletFormats[i].bullet) == bullet))
                cbFormat_->setCurrentIndex(i);
    } else {
        for (int i = 0; i < static_cast<int>(std::size(kNumberFormats)); ++i)
            if (kNumberFormats[i].mode == mode) cbFormat_->setCurrentIndex(i);
    }
    edBefore_->setText(TextOf(doc, style->attrs, WPAT_NumberTEXTB));
    edAfter_->setText(TextOf(doc, style->attrs, WPAT_NumberTEXTA));
    spStart_->setValue(style->attrs.Get(kNumAtStartAt, v) ? std::max(1, v) : 1);
    int level = style->level;
    p.attrs.Get(kNumAtLevel, level);
    spLevel_->setValue(std::clamp(level, 1, kOutlineLevels));
    int indent = 0;
    if (!style->attrs.Get(kNumAtIndent, indent)) p.attrs.Get(WPAT_IndentLeft, indent);
    edIndent_->setText(WPFormatLength(indent));
}

bool TWPNumberingDialog::Collect(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs,
                                 QString* error) const {
    const int kind = cbKind_->currentIndex();
    if (kind == None) {
        for (TWPParagraph* p : paragraphs) {
            // Paragraphs without a numbering are skipped, so a hanging indent of their own is
            // kept.
            if (!p->attrs.Has(WPAT_NumberStyle)) continue;
            p->attrs.Remove(WPAT_NumberStyle);
            p->attrs.Remove(kNumAtLevel);
            // The hanging indent the numbering made goes with it.
            int left = 0, first = 0;
            // Left 360 with first line -360 is the kind of pair Collect writes and is removed;
            // left 720 with first line -360 does not match and stays.
            if (p->attrs.Get(WPAT_IndentLeft, left) && p->attrs.Get(kNumAtIndentFirst, first) && first == -left) {
                p->attrs.Remove(WPAT_IndentLeft);
                p->attrs.Remove(kNumAtIndentFirst);
            }
        }
        return true;
    }
    int indent = 0;
    if (!wpdlg::ReadLengthField(edIndent_, QStringLiteral("Einzug"), indent, error)) return false;
    if (indent > kMaxNumberIndent) {
        if (error) *error = QStringLiteral("Der Einzug darf höchstens %1 cm betragen.").arg(WPFormatLength(kMaxNumberIndent));
        return false;
    }
    const QString before = edBefore_->text(), after = edAfter_->text();
    if (before.size() > kWPNumberTextMax || after.size() > kWPNumberTextMax) {
        if (error)
            *error = QStringLiteral("Der Text vor und nach der Nummer darf höchstens %1 Zeichen lang sein.")
                         .arg(kWPNumberTextMax);
        return false;
    }
    const int formatIndex = std::max(0, cbFormat_->currentIndex());
    const NumberFormat& format = kind == Bullets ? kBulletFormats[std::min<size_t>(formatIndex, std::size(kBulletFormats) - 1)]
                                                 : kNumberFormats[std::min<size_t>(formatIndex, std::size(kNumberFormats) - 1)];
    // The string table only grows, and only what is used is added.
    TWPTables tables = doc.tables;
    // Bullets leave out the texts and the start value, so what stands in those disabled fields
    // cannot make two equal bullet styles differ. The searches below compare string indexes, so
    // they rely on StringIndex giving a known text the index it already has.
    auto attrsFor = [&](int indentTwips, int start) {
        TWPAttrList a;
        a.Set(kNumAtMode, format.mode);
        if (kind == Bullets) {
            if (format.mode == 1) a.Set(WPAT_NumberTEXT, tables.StringIndex(QString::fromUtf8(format.bullet)));
        } else {
            if (!before.isEmpty()) a.Set(WPAT_NumberTEXTB, tables.StringIndex(before));
            if (!after.isEmpty()) a.Set(WPAT_NumberTEXTA, tables.StringIndex(after));
            a.Set(kNumAtStartAt, start);
        }
        a.Set(kNumAtIndent, indentTwips);
        return a;
    };
    const int level = kind == Outline ? spLevel_->value() : 0;
    // 0 stands for not found here, so identifiers must not be 0.
    int styleId = 0;
    if (kind != Outline) {
        const TWPAttrList attrs = attrsFor(indent, spStart_->value());
        // The loop has no early exit, so of several equal styles the last one is used. Grouped
        // styles are left to the outline branch.
        for (const TWPNumberStyle& s : doc.numberStyles)
            if (s.group == 0 && !s.abstract && s.attrs == attrs) styleId = s.id;
        if (styleId == 0) {
            TWPNumberStyle s;
            s.id = doc.NewNumberStyleId();
            s.name = kind == Bullets ? QStringLiteral("Aufzählung") : QStringLiteral("Nummerierung");
            s.attrs = attrs;
            doc.numberStyles.push_back(s);
            styleId = s.id;
        }
    } else {
        // The style of a level is indented by that many steps: 360 at level 3 gives 1080. Only the
        // style at the chosen level is compared, not the rest of its group.
        const TWPAttrList attrs = attrsFor(indent * level, spStart_->value());
        for (const TWPNumberStyle& s : doc.numberStyles)
            if (s.group > 0 && s.level == level && !s.abstract && s.attrs == attrs) styleId = s.id;
        if (styleId == 0) {
            // Group 0 means no outline, so the first group of a document gets 1 and a later one
            // the highest number plus 1.
            int group = 0;
            for (const TWPNumberStyle& s : doc.numberStyles) group = std::max(group, s.group);
            ++group;
            // With indent 360, level 2 and start 5, level 1 gets 360 and start 1, level 2 gets 720
            // and start 5, and level 3 gets 1080 and start 1. As the other levels start at 1, a
            // later call with the same format, texts and indent, but level 3 and start 1, finds an
            // equal style in this group.
            for (int l = 1; l <= kOutlineLevels; ++l) {
                TWPNumberStyle s;
                s.id = doc.NewNumberStyleId();
                s.group = group;
                s.level = l;
                s.name = QStringLiteral("Gliederung %1").arg(l);
                s.attrs = attrsFor(indent * l, l == level ? spStart_->value() : 1);
                doc.numberStyles.push_back(s);
                if (l == level) styleId = s.id;
            }
        }
    }
    doc.tables = tables;
    const int hanging = kind == Outline ? indent * level : indent;
    for (TWPParagraph* p : paragraphs) {
        p->attrs.Set(WPAT_NumberStyle, styleId);
        // A level left over from an outline would be read by Fill, so the other kinds remove it.
        if (kind == Outline) p->attrs.Set(kNumAtLevel, level);
        else p->attrs.Remove(kNumAtLevel);
        p->attrs.Set(WPAT_IndentLeft, hanging);
        p->attrs.Set(kNumAtIndentFirst, -hanging);
    }
    return true;
}

bool TWPNumberingDialog::Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs, QWidget* parent) {
    // front() below needs at least one paragraph; with none the dialog does not open.
    if (paragraphs.empty()) return false;
    TWPNumberingDialog dialog(parent);
    dialog.Fill(doc, *paragraphs.front());
    return wpdlg::RunUntilValid(dialog, [&](QString* error) { return dialog.Collect(doc, paragraphs, error); });
}

}  // namespace kx

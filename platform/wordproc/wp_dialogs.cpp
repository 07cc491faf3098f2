/*
 * Builds the word processor's German forms, loads them from the document model and writes
 * confirmed values back. For page, paragraph and character formats a static Execute drives the
 * round: Fill loads the widgets, the dialog runs, and Collect reads them; a refused value brings a
 * message and the same dialog again. The table and header/footer dialogs have Fill and Collect but
 * no Execute, so their caller runs them. Collect touches the model after its checks have passed.
 * Lengths are twips in the model and centimetre text in the fields. WPMakeTable turns row and
 * column counts into a paragraph tree.
 */
#include "platform/wordproc/wp_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_dialog_common.h"
#include "platform/wordproc/wp_language.h"

namespace kx {

namespace {

// Attribute numbers under which the paragraph dialog and WPMakeTable read and store values in a
// TWPAttrList. They are part of the document's data, so changing one detaches the code from
// attributes already stored. kDlgColWidth has the same value as WPAT_COLWIDTH in wp_document.h and
// must stay equal to it.
enum : int {
    kDlgIndentRight = 18, kDlgIndentFirst = 19, kDlgSpaceBefore = 20, kDlgSpaceAfter = 21, kDlgLineHeight = 22,
    kDlgAlignment = 29, kDlgBorderType = 87, kDlgParKeep = 93, kDlgParKeepN = 94, kDlgColWidth = 176,
};

// The form, the length fields and their reading are those of every dialog
// of the word processor.
using wpdlg::MakeForm;
using wpdlg::MakeLengthEdit;
using wpdlg::ReadLengthField;

// A result other than Accepted counts as cancelled; the Execute loops then end and return false
// with the model untouched.
bool RunWPDialog(QDialog& dialog) { return Ui().ExecDialog(dialog) == QDialog::Accepted; }

}  // namespace

// ---- page -------------------------------------------------------------------------

TWPPageDialog::TWPPageDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPPageDialog"));
    QFormLayout* form = MakeForm(this, QStringLiteral("Seite einrichten"));
    cbOrientation_ = new QComboBox(this);
    cbOrientation_->setObjectName(QStringLiteral("cbOrientation"));
    // The order of the entries carries meaning: Fill and Collect take index 1 as landscape.
    cbOrientation_->addItems({QStringLiteral("Hochformat"), QStringLiteral("Querformat")});
    edPaperWidth_ = MakeLengthEdit(this, QStringLiteral("edPaperWidth"));
    edPaperHeight_ = MakeLengthEdit(this, QStringLiteral("edPaperHeight"));
    edLeft_ = MakeLengthEdit(this, QStringLiteral("edMarginLeft"));
    edRight_ = MakeLengthEdit(this, QStringLiteral("edMarginRight"));
    edTop_ = MakeLengthEdit(this, QStringLiteral("edMarginTop"));
    edBottom_ = MakeLengthEdit(this, QStringLiteral("edMarginBottom"));
    edHeader_ = MakeLengthEdit(this, QStringLiteral("edHeader"));
    edFooter_ = MakeLengthEdit(this, QStringLiteral("edFooter"));
    form->addRow(QStringLiteral("Ausrichtung:"), cbOrientation_);
    form->addRow(QStringLiteral("Papierbreite (cm):"), edPaperWidth_);
    form->addRow(QStringLiteral("Papierhöhe (cm):"), edPaperHeight_);
    form->addRow(QStringLiteral("Rand links (cm):"), edLeft_);
    form->addRow(QStringLiteral("Rand rechts (cm):"), edRight_);
    form->addRow(QStringLiteral("Rand oben (cm):"), edTop_);
    form->addRow(QStringLiteral("Rand unten (cm):"), edBottom_);
    form->addRow(QStringLiteral("Abstand Kopfzeile (cm):"), edHeader_);
    form->addRow(QStringLiteral("Abstand Fußzeile (cm):"), edFooter_);
}

void TWPPageDialog::Fill(const TWPPageFormat& f) {
    cbOrientation_->setCurrentIndex(f.landscape ? 1 : 0);
    edPaperWidth_->setText(WPFormatLength(f.paperw));
    edPaperHeight_->setText(WPFormatLength(f.paperh));
    edLeft_->setText(WPFormatLength(f.margl));
    edRight_->setText(WPFormatLength(f.margr));
    edTop_->setText(WPFormatLength(f.margt));
    edBottom_->setText(WPFormatLength(f.margb));
    edHeader_->setText(WPFormatLength(f.marg_header));
    edFooter_->setText(WPFormatLength(f.marg_footer));
}

bool TWPPageDialog::Collect(TWPPageFormat& format, QString* error) const {
    // Works on a copy of the caller's format. That keeps the members without a field here, such as
    // deftabstop and marginmirror, and lets a later check fail after some values have been read
    // without leaving a half-changed format.
    TWPPageFormat f = format;
    // The chain stops at the first field that cannot be read, so one message names one field.
    if (!ReadLengthField(edPaperWidth_, QStringLiteral("Papierbreite"), f.paperw, error) ||
        !ReadLengthField(edPaperHeight_, QStringLiteral("Papierhöhe"), f.paperh, error) ||
        !ReadLengthField(edLeft_, QStringLiteral("Rand links"), f.margl, error) ||
        !ReadLengthField(edRight_, QStringLiteral("Rand rechts"), f.margr, error) ||
        !ReadLengthField(edTop_, QStringLiteral("Rand oben"), f.margt, error) ||
        !ReadLengthField(edBottom_, QStringLiteral("Rand unten"), f.margb, error) ||
        !ReadLengthField(edHeader_, QStringLiteral("Abstand Kopfzeile"), f.marg_header, error) ||
        !ReadLengthField(edFooter_, QStringLiteral("Abstand Fußzeile"), f.marg_footer, error))
        return false;
    // Width and height are swapped when they contradict the chosen orientation: 11906 x 16838 with
    // "Querformat" becomes 16838 x 11906, while 16838 x 11906 typed directly stays. Square paper
    // fits both orientations and is left alone. The margins keep their sides and are not turned
    // with the paper.
    f.landscape = cbOrientation_->currentIndex() == 1;
    // The paper follows the orientation.
    if (f.landscape != (f.paperw > f.paperh) && f.paperw != f.paperh) std::swap(f.paperw, f.paperh);
    constexpr int kMinText = 567;  // 1 cm
    // Tested after the swap, because the side margins must fit the final width. On portrait A4,
    // margins of 1440 leave 11906 - 2880 = 9026 twips across; left and right together may take up
    // to 11339, which leaves exactly 567.
    if (f.paperw - f.margl - f.margr < kMinText || f.paperh - f.margt - f.margb < kMinText) {
        if (error) *error = QStringLiteral("Die Ränder lassen keinen Platz für den Text.");
        return false;
    }
    format = f;
    return true;
}

bool TWPPageDialog::Execute(TWPPageFormat& format, QWidget* parent) {
    TWPPageDialog dialog(parent);
    dialog.Fill(format);
    // The dialog object lives across the rounds and Fill is not repeated, so after an error
    // message the user finds the typed values again and can correct the one refused.
    while (RunWPDialog(dialog)) {
        QString error;
        if (dialog.Collect(format, &error)) return true;
        Ui().MessageBox(error, dialog.windowTitle(), UiIcon::Warning);
    }
    return false;
}

// ---- paragraph --------------------------------------------------------------------

TWPParagraphDialog::TWPParagraphDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPParagraphDialog"));
    QFormLayout* form = MakeForm(this, QStringLiteral("Absatz"));
    edIndentLeft_ = MakeLengthEdit(this, QStringLiteral("edIndentLeft"));
    edIndentRight_ = MakeLengthEdit(this, QStringLiteral("edIndentRight"));
    edIndentFirst_ = MakeLengthEdit(this, QStringLiteral("edIndentFirst"));
    edSpaceBefore_ = MakeLengthEdit(this, QStringLiteral("edSpaceBefore"));
    edSpaceAfter_ = MakeLengthEdit(this, QStringLiteral("edSpaceAfter"));
    spLineHeight_ = new QSpinBox(this);
    spLineHeight_->setObjectName(QStringLiteral("spLineHeight"));
    // The spin box pulls values into this range, also those set by Fill: a stored line height of
    // 600 is shown as 500, and confirming the dialog stores 500.
    spLineHeight_->setRange(50, 500);
    spLineHeight_->setSuffix(QStringLiteral(" %"));
    cbAlignment_ = new QComboBox(this);
    cbAlignment_->setObjectName(QStringLiteral("cbAlignment"));
    // The index of an entry is the alignment value stored in the attribute, 0 for "Links" up to 3
    // for "Blocksatz". Reordering the entries would change the meaning of existing documents.
    cbAlignment_->addItems({QStringLiteral("Links"), QStringLiteral("Zentriert"), QStringLiteral("Rechts"),
                            QStringLiteral("Blocksatz")});
    chKeep_ = new QCheckBox(QStringLiteral("Zeilen nicht trennen"), this);
    chKeep_->setObjectName(QStringLiteral("chKeep"));
    chKeepNext_ = new QCheckBox(QStringLiteral("Nicht vom nächsten Absatz trennen"), this);
    chKeepNext_->setObjectName(QStringLiteral("chKeepNext"));
    form->addRow(QStringLiteral("Einzug links (cm):"), edIndentLeft_);
    form->addRow(QStringLiteral("Einzug rechts (cm):"), edIndentRight_);
    form->addRow(QStringLiteral("Erste Zeile (cm):"), edIndentFirst_);
    form->addRow(QStringLiteral("Abstand vor (cm):"), edSpaceBefore_);
    form->addRow(QStringLiteral("Abstand nach (cm):"), edSpaceAfter_);
    form->addRow(QStringLiteral("Zeilenabstand:"), spLineHeight_);
    form->addRow(QStringLiteral("Ausrichtung:"), cbAlignment_);
    form->addRow(chKeep_);
    form->addRow(chKeepNext_);
}

void TWPParagraphDialog::Fill(const TWPParagraph& p) {
    // Reads one attribute and yields the fallback when the paragraph does not have it. The
    // fallbacks, 0 and for the line height 100, must match those passed to set in Collect;
    // otherwise confirming an unchanged dialog would add attributes to the paragraph.
    auto get = [&](int number, int fallback = 0) {
        int v = fallback;
        return p.attrs.Get(number, v) ? v : fallback;
    };
    edIndentLeft_->setText(WPFormatLength(get(WPAT_IndentLeft)));
    edIndentRight_->setText(WPFormatLength(get(kDlgIndentRight)));
    edIndentFirst_->setText(WPFormatLength(get(kDlgIndentFirst)));
    edSpaceBefore_->setText(WPFormatLength(get(kDlgSpaceBefore)));
    edSpaceAfter_->setText(WPFormatLength(get(kDlgSpaceAfter)));
    spLineHeight_->setValue(get(kDlgLineHeight, 100));
    // Keeps the index on one of the four entries whatever the attribute holds; a stored 7 selects
    // "Blocksatz".
    cbAlignment_->setCurrentIndex(std::clamp(get(kDlgAlignment), 0, 3));
    chKeep_->setChecked(get(kDlgParKeep) != 0);
    chKeepNext_->setChecked(get(kDlgParKeepN) != 0);
}

bool TWPParagraphDialog::Collect(TWPParagraph& p, QString* error) const {
    // The lengths go into locals first, so that the paragraph is still untouched if a later field
    // or the check of the first line fails.
    int left = 0, right = 0, first = 0, before = 0, after = 0;
    if (!ReadLengthField(edIndentLeft_, QStringLiteral("Einzug links"), left, error) ||
        !ReadLengthField(edIndentRight_, QStringLiteral("Einzug rechts"), right, error) ||
        !ReadLengthField(edIndentFirst_, QStringLiteral("Erste Zeile"), first, error, true) ||
        !ReadLengthField(edSpaceBefore_, QStringLiteral("Abstand vor"), before, error) ||
        !ReadLengthField(edSpaceAfter_, QStringLiteral("Abstand nach"), after, error))
        return false;
    // The first line's indent counts from the left indent and may be negative for a hanging
    // indent. Left 567 with first -567 gives 0 and is accepted; left 283 with first -567 gives
    // -284 and is refused.
    if (left + first < 0) {
        if (error) *error = QStringLiteral("Die erste Zeile darf nicht links vom Rand beginnen.");
        return false;
    }
    // Only what differs from the default is stored; other attributes stay.
    auto set = [&](int number, int value, int fallback) {
        // Get serves here to tell whether the attribute exists; the value it reads into old is not
        // used. An attribute already present is overwritten even with the default, since skipping
        // it would leave the former value in force: a line height of 150 set back to 100 is stored
        // as 100. If the attribute is absent and the value is 100, nothing is added.
        int old = fallback;
        if (p.attrs.Get(number, old) || value != fallback) p.attrs.Set(number, value);
    };
    set(WPAT_IndentLeft, left, 0);
    set(kDlgIndentRight, right, 0);
    set(kDlgIndentFirst, first, 0);
    set(kDlgSpaceBefore, before, 0);
    set(kDlgSpaceAfter, after, 0);
    set(kDlgLineHeight, spLineHeight_->value(), 100);
    set(kDlgAlignment, cbAlignment_->currentIndex(), 0);
    set(kDlgParKeep, chKeep_->isChecked() ? 1 : 0, 0);
    set(kDlgParKeepN, chKeepNext_->isChecked() ? 1 : 0, 0);
    return true;
}

bool TWPParagraphDialog::Execute(TWPParagraph& paragraph, QWidget* parent) {
    TWPParagraphDialog dialog(parent);
    dialog.Fill(paragraph);
    // As in the page dialog, a refused entry leads back to the same form with its contents kept.
    while (RunWPDialog(dialog)) {
        QString error;
        if (dialog.Collect(paragraph, &error)) return true;
        Ui().MessageBox(error, dialog.windowTitle(), UiIcon::Warning);
    }
    return false;
}

// ---- character --------------------------------------------------------------------

TWPCharacterDialog::TWPCharacterDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPCharacterDialog"));
    QFormLayout* form = MakeForm(this, QStringLiteral("Zeichen"));
    cbFont_ = new QFontComboBox(this);
    cbFont_->setObjectName(QStringLiteral("cbFont"));
    // An editable box can show and return a font name that is not installed on this machine, so a
    // document's font survives a change to another setting. Fill therefore sets the text instead
    // of choosing an entry.
    cbFont_->setEditable(true);
    edSize_ = new QLineEdit(this);
    edSize_->setObjectName(QStringLiteral("edSize"));
    chBold_ = new QCheckBox(QStringLiteral("Fett"), this);
    chBold_->setObjectName(QStringLiteral("chBold"));
    chItalic_ = new QCheckBox(QStringLiteral("Kursiv"), this);
    chItalic_->setObjectName(QStringLiteral("chItalic"));
    chUnderline_ = new QCheckBox(QStringLiteral("Unterstrichen"), this);
    chUnderline_->setObjectName(QStringLiteral("chUnderline"));
    chStrike_ = new QCheckBox(QStringLiteral("Durchgestrichen"), this);
    chStrike_->setObjectName(QStringLiteral("chStrike"));
    edColor_ = new QLineEdit(this);
    edColor_->setObjectName(QStringLiteral("edColor"));
    edColor_->setToolTip(QStringLiteral("#RRGGBB, leer für Automatisch"));
    form->addRow(QStringLiteral("Schriftart:"), cbFont_);
    form->addRow(QStringLiteral("Schriftgrad (pt):"), edSize_);
    form->addRow(chBold_);
    form->addRow(chItalic_);
    form->addRow(chUnderline_);
    form->addRow(chStrike_);
    form->addRow(QStringLiteral("Farbe:"), edColor_);
}

void TWPCharacterDialog::Fill(const TWPCharStyle& s) {
    cbFont_->setEditText(s.font);
    // The size is shown with a decimal comma, 10.5 as "10,5"; Collect turns the comma back into a
    // point before it converts.
    edSize_->setText(QString::number(s.points).replace(QLatin1Char('.'), QLatin1Char(',')));
    chBold_->setChecked(s.bold);
    chItalic_->setChecked(s.italic);
    chUnderline_->setChecked(s.underline);
    chStrike_->setChecked(s.strikeOut);
    // The colour is packed with red in the lowest byte, then green, then blue, so the bytes are
    // taken apart singly: 0x336699 gives red 0x99, green 0x66, blue 0x33 and the text "#996633". A
    // style without a colour leaves the field empty, which Collect reads as automatic.
    edColor_->setText(s.hasColor ? QColor(static_cast<int>(s.color & 0xFF), static_cast<int>((s.color >> 8) & 0xFF),
                                          static_cast<int>((s.color >> 16) & 0xFF))
                                       .name()
                                 : QString());
}

bool TWPCharacterDialog::Collect(TWPCharStyle& style, QString* error) const {
    // A copy again, since the font is taken over before size and colour have been checked.
    TWPCharStyle s = style;
    s.font = cbFont_->currentText().trimmed();
    if (s.font.isEmpty()) {
        if (error) *error = QStringLiteral("Bitte geben Sie eine Schriftart an.");
        return false;
    }
    bool ok = false;
    const double points = QString(edSize_->text()).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok || points < 1 || points > 1638) {
        if (error) *error = QStringLiteral("\"%1\" ist kein gültiger Schriftgrad (1 bis 1638 pt).").arg(edSize_->text());
        return false;
    }
    // Rounds to half points: 10.3 doubles to 20.6, rounds to 21 and becomes 10.5, while 10.2
    // becomes 10. Both limits of the range are multiples of one half, so rounding cannot lead out
    // of it.
    s.points = std::round(points * 2) / 2;
    s.bold = chBold_->isChecked();
    s.italic = chItalic_->isChecked();
    s.underline = chUnderline_->isChecked();
    s.strikeOut = chStrike_->isChecked();
    const QString colorText = edColor_->text().trimmed();
    if (colorText.isEmpty()) {
        // The old number stays in s.color; hasColor decides whether it counts, so code that uses
        // the colour has to test the flag first.
        s.hasColor = false;
    } else {
        // Besides #RRGGBB this accepts the other forms QColor knows, such as the name "red".
        const QColor c = QColor::fromString(colorText);
        if (!c.isValid()) {
            if (error) *error = QStringLiteral("\"%1\" ist keine gültige Farbe.").arg(colorText);
            return false;
        }
        s.hasColor = true;
        // The reverse of the unpacking in Fill: "#996633" is stored as 0x336699. An alpha part in
        // the typed colour is dropped.
        s.color = static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    }
    style = s;
    return true;
}

bool TWPCharacterDialog::Execute(TWPCharStyle& style, QWidget* parent) {
    TWPCharacterDialog dialog(parent);
    dialog.Fill(style);
    while (RunWPDialog(dialog)) {
        QString error;
        if (dialog.Collect(style, &error)) return true;
        Ui().MessageBox(error, dialog.windowTitle(), UiIcon::Warning);
    }
    return false;
}

// ---- table ------------------------------------------------------------------------

TWPTableDialog::TWPTableDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPTableDialog"));
    QFormLayout* form = MakeForm(this, QStringLiteral("Tabelle einfügen"));
    spColumns_ = new QSpinBox(this);
    spColumns_->setObjectName(QStringLiteral("spColumns"));
    // At least one column and one row, so the counts Collect returns are never zero. Fill's values
    // are pulled into the ranges as well.
    spColumns_->setRange(1, 63);
    spRows_ = new QSpinBox(this);
    spRows_->setObjectName(QStringLiteral("spRows"));
    spRows_->setRange(1, 999);
    edWidth_ = MakeLengthEdit(this, QStringLiteral("edWidth"));
    form->addRow(QStringLiteral("Spalten:"), spColumns_);
    form->addRow(QStringLiteral("Zeilen:"), spRows_);
    form->addRow(QStringLiteral("Breite (cm):"), edWidth_);
}

void TWPTableDialog::Fill(int columns, int rows, int widthTwips) {
    spColumns_->setValue(columns);
    spRows_->setValue(rows);
    edWidth_->setText(WPFormatLength(widthTwips));
}

// Hands back columns before rows, whereas WPMakeTable takes rows first; a caller passing the
// values on must swap them. The three outputs are written together after the width has been
// accepted.
bool TWPTableDialog::Collect(int& columns, int& rows, int& widthTwips, QString* error) const {
    int width = 0;
    if (!ReadLengthField(edWidth_, QStringLiteral("Breite"), width, error)) return false;
    // Three columns need 3 * 283 = 849 twips; a width of 840 is refused with the column count in
    // the message.
    if (width < spColumns_->value() * 283) {  // 0.5 cm per column
        if (error) *error = QStringLiteral("Die Tabelle ist für %1 Spalten zu schmal.").arg(spColumns_->value());
        return false;
    }
    columns = spColumns_->value();
    rows = spRows_->value();
    widthTwips = width;
    return true;
}

// ---- header and footer ----------------------------------------------------------

namespace {
// The position in this table is the index in cbRange_: the constructor adds the captions in this
// order, and ShowText and Collect translate the index back through it. The order differs from that
// of TWPRange, so an index must not be cast to the enum. Ranges without an entry here, such as
// NotOnLastPage or Named, cannot be chosen.
const std::pair<TWPRange, const char*> kHeaderRanges[] = {
    {TWPRange::OnAllPages, "Auf allen Seiten"},       {TWPRange::OnFirstPage, "Nur auf der ersten Seite"},
    {TWPRange::NotOnFirstPage, "Nicht auf der ersten Seite"}, {TWPRange::OnOddPages, "Auf ungeraden Seiten"},
    {TWPRange::OnEvenPages, "Auf geraden Seiten"},    {TWPRange::OnLastPage, "Nur auf der letzten Seite"},
};

// Section 0 is the value a new TWPTextElement starts with. The first match wins, and the result is
// null if there is none; the element stays owned by the document.
const TWPTextElement* FindElement(const TWPDocument& doc, TWPElementKind kind, TWPRange range) {
    for (const auto& e : doc.elements)
        if (e->kind == kind && e->range == range && e->section == 0) return e.get();
    return nullptr;
}
}  // namespace

TWPHeaderFooterDialog::TWPHeaderFooterDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPHeaderFooterDialog"));
    QFormLayout* form = MakeForm(this, QStringLiteral("Kopf- und Fußzeilen"));
    cbKind_ = new QComboBox(this);
    cbKind_->setObjectName(QStringLiteral("cbKind"));
    cbKind_->addItems({QStringLiteral("Kopfzeile"), QStringLiteral("Fußzeile")});
    cbRange_ = new QComboBox(this);
    cbRange_->setObjectName(QStringLiteral("cbRange"));
    for (const auto& [range, caption] : kHeaderRanges) cbRange_->addItem(QString::fromUtf8(caption));
    edText_ = new QPlainTextEdit(this);
    edText_->setObjectName(QStringLiteral("edText"));
    form->addRow(QStringLiteral("Art:"), cbKind_);
    form->addRow(QStringLiteral("Seiten:"), cbRange_);
    form->addRow(QStringLiteral("Text:"), edText_);
    // Changing either box loads the text of the new choice over the edit field, so what Collect
    // stores belongs to the kind and range shown last.
    connect(cbKind_, &QComboBox::currentIndexChanged, this, [this] { ShowText(); });
    connect(cbRange_, &QComboBox::currentIndexChanged, this, [this] { ShowText(); });
}

void TWPHeaderFooterDialog::Fill(const TWPDocument& doc, TWPElementKind kind, TWPRange range) {
    // The document is kept as a bare pointer and read again at each change of the boxes, so it
    // must live as long as the dialog can be operated.
    doc_ = &doc;
    // Without the blockers, setting each box would call ShowText in between, once for a mixed pair
    // of new kind and old range. The text is loaded once, after both boxes are set.
    const QSignalBlocker b1(cbKind_), b2(cbRange_);
    cbKind_->setCurrentIndex(kind == TWPElementKind::Footer ? 1 : 0);
    // A range missing from the table leaves the selection as it was, in a new dialog the first
    // entry.
    for (int i = 0; i < static_cast<int>(std::size(kHeaderRanges)); ++i)
        if (kHeaderRanges[i].first == range) cbRange_->setCurrentIndex(i);
    ShowText();
}

void TWPHeaderFooterDialog::ShowText() {
    // Before Fill there is no document to read from, and a change of the boxes has no effect on
    // the text.
    if (!doc_) return;
    const TWPTextElement* e =
        FindElement(*doc_, cbKind_->currentIndex() == 1 ? TWPElementKind::Footer : TWPElementKind::Header,
                    kHeaderRanges[std::max(0, cbRange_->currentIndex())].first);
    // One line per top-level paragraph of the element. Child paragraphs are not visited, so a
    // table without characters of its own appears as an empty line. If the element does not exist,
    // the field becomes empty.
    QStringList lines;
    if (e)
        for (const auto& p : e->paragraphs) lines << p->Text();
    edText_->setPlainText(lines.join(QLatin1Char('\n')));
}

bool TWPHeaderFooterDialog::Collect(TWPDocument& doc, QString* error) const {
    if (cbRange_->currentIndex() < 0) {
        if (error) *error = QStringLiteral("Bitte wählen Sie die Seiten aus.");
        return false;
    }
    const TWPElementKind kind = cbKind_->currentIndex() == 1 ? TWPElementKind::Footer : TWPElementKind::Header;
    const TWPRange range = kHeaderRanges[cbRange_->currentIndex()].first;
    const QString text = edText_->toPlainText();
    // Searches the document passed in, because doc_ is const and serves for display. The condition
    // must stay the same as in FindElement, or the dialog would show one element and change
    // another.
    auto it = std::find_if(doc.elements.begin(), doc.elements.end(), [&](const auto& e) {
        return e->kind == kind && e->range == range && e->section == 0;
    });
    // Text made of blanks and line breaks alone counts as empty. Erasing destroys the element with
    // its paragraphs; if there was none, nothing happens and the result is still true.
    if (text.trimmed().isEmpty()) {
        if (it != doc.elements.end()) doc.elements.erase(it);
        return true;
    }
    TWPTextElement* e = it != doc.elements.end() ? it->get() : doc.AddElement(kind, range);
    // The lines replace the text; the first paragraph's formatting stays.
    std::unique_ptr<TWPParagraph> proto;
    // The prototype is a copy because clear() below destroys the paragraph it is taken from. It
    // carries type, attributes, default character set and style; a new element has no paragraphs
    // and so no prototype.
    if (!e->paragraphs.empty()) {
        proto = std::make_unique<TWPParagraph>();
        proto->type = e->paragraphs[0]->type;
        proto->attrs = e->paragraphs[0]->attrs;
        proto->charSet = e->paragraphs[0]->charSet;
        proto->style = e->paragraphs[0]->style;
    }
    // Has to be read before clear() too. The new text takes the character set of the first
    // character of the first paragraph, or set 0, the empty one, when there is no such character.
    // Differing sets further on in the old text are not carried over.
    const int set = proto && !e->paragraphs[0]->chars.empty() ? e->paragraphs[0]->chars[0].charSet : 0;
    e->paragraphs.clear();
    // Empty lines are kept as empty paragraphs: "A", an empty line and "B" give three. Without a
    // prototype they are plain WPPAR_P paragraphs.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        TWPParagraph* p = e->AddParagraph(proto ? proto->type : WPPAR_P);
        if (proto) {
            p->attrs = proto->attrs;
            p->charSet = proto->charSet;
            p->style = proto->style;
        }
        p->AppendText(line, set);
    }
    return true;
}

// Builds a table paragraph with row children, each holding its cells. The tree belongs to the
// caller and is not yet part of a document.
std::unique_ptr<TWPParagraph> WPMakeTable(int rows, int columns, int widthTwips) {
    auto table = std::make_unique<TWPParagraph>();
    table->type = WPPAR_Table;
    table->attrs.Set(kDlgBorderType, 1);
    // Raised to 1 before it serves as the divisor below.
    columns = std::max(1, columns);
    // Integer division drops the remainder: 9026 twips over 4 columns give 2256 each, 9024 in
    // total. The lower limit keeps a column from getting width 0 when the table has fewer twips
    // than columns.
    const int width = std::max(1, widthTwips / columns);
    for (int r = 0; r < std::max(1, rows); ++r) {
        TWPParagraph* row = table->AddChild(WPPAR_Row);
        for (int c = 0; c < columns; ++c) {
            // A cell is an ordinary div paragraph that becomes a cell through its cell member. It
            // starts without text, and its width is stored on the cell itself, so it is repeated
            // in each row.
            TWPParagraph* cell = row->AddChild(WPPAR_Div);
            cell->cell = TWPCellKind::Cell;
            cell->attrs.Set(kDlgColWidth, width);
        }
    }
    return table;
}

}  // namespace kx

/*
 * Paints the page decoration over the edited text and lets the user swap the shown text of a
 * choice, which the model holds between two hyperlink objects with one pair number. A left press
 * that no text object takes goes to the base editor, then to PressAt, which remembers paragraph
 * position, pair number and choices and starts a timer. Its timeout opens the menu, and the picked
 * entry reaches ChooseText, which finds the pair again in the model, replaces the characters
 * between its objects and has the view refreshed.
 */
#include "documents/letters/form_editor_control.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

#include "documents/letters/form_tools.h"
#include "documents/letters/text_object_view.h"
#include "platform/wordproc/kxtext_writer.h"
#include "reports/templates/qvprint.h"

namespace kx {

namespace {

constexpr int kChoiceDelayMs = 100;

}  // namespace

// Walks back from the character to the nearest opening link, then forward to the closing one of
// the same pair. With the opening object at 1, text at 2 and 3 and the closing object at 4, index
// 3 or 4 gives open 1 and close 4, while index 5 meets the closing object first and gives false.
// Use the outputs only on true: open is already set when no matching close follows.
bool FindChoiceText(const TWPParagraph& p, int charIndex, int& open, int& close) {
    open = close = -1;
    // An index past the end starts at the last character; an empty paragraph starts at -1 and
    // skips the loop.
    for (int i = std::min(charIndex, static_cast<int>(p.chars.size()) - 1); i >= 0; --i) {
        const int oi = p.chars[static_cast<size_t>(i)].object;
        if (oi < 0) continue;
        const TWPTextObject& o = p.objects[static_cast<size_t>(oi)];
        if (o.type != WPOBJ_Hyperlink) continue;
        if (o.Closing() && i < charIndex) return false;
        if (o.Opening()) {
            open = i;
            break;
        }
    }
    if (open < 0) return false;
    const int pair = p.objects[static_cast<size_t>(p.chars[static_cast<size_t>(open)].object)].pairNumber;
    for (size_t i = static_cast<size_t>(open) + 1; i < p.chars.size(); ++i) {
        const int oi = p.chars[i].object;
        if (oi < 0) continue;
        const TWPTextObject& o = p.objects[static_cast<size_t>(oi)];
        if (o.type == WPOBJ_Hyperlink && o.Closing() && o.pairNumber == pair) {
            close = static_cast<int>(i);
            return charIndex >= open && charIndex <= close;
        }
    }
    return false;
}

TFormEditorControl::TFormEditorControl(QWidget* parent) : TWPEditor(parent) {
    choiceTimer_.setSingleShot(true);
    choiceTimer_.setInterval(kChoiceDelayMs);
    connect(&choiceTimer_, &QTimer::timeout, this, [this] { ShowChoices(); });
    RefreshPrintArea();
    viewport()->setMouseTracking(true);
    // The context is built when asked for, so a file set later by SetDocumentFile is used without
    // installing this again.
    ShowTextObjects(*this, [this] {
        TextObjectContext context;
        context.documentFile = documentFile_;
        return context;
    });
}

TFormEditorControl::~TFormEditorControl() {
    // Its text objects no longer ask this part of the control.
    SetTextObjectText({});
}

void TFormEditorControl::SetMouseHint(const QString& hint) {
    // Mouse moves arrive constantly; the signal goes out only when the text differs.
    if (hint == mouseHint_) return;
    mouseHint_ = hint;
    emit MouseHintChanged();
}

void TFormEditorControl::mouseMoveEvent(QMouseEvent* event) {
    TWPEditor::mouseMoveEvent(event);
    SetMouseHint(MouseFieldHint(*this, event->position().toPoint()));
}

bool TFormEditorControl::viewportEvent(QEvent* event) {
    // No move event follows once the mouse has left, so the hint has to be emptied here.
    if (event->type() == QEvent::Leave) SetMouseHint(QString());
    return TWPEditor::viewportEvent(event);
}

void TFormEditorControl::RefreshPrintArea() {
    TPrinterMargins m;
    GetPrinterMarginsCm(m);
    printArea_ = {m.Left, m.Top, m.Right, m.Bottom, GetCurrentPrinterName()};
}

std::vector<TWatermarkItem> TFormEditorControl::DecorationItems(TWPPaintTarget target, int dpi) const {
    WatermarkOptions options;
    options.editor = WatermarkOptions::Editor::Form;
    options.documentFile = documentFile_;
    options.printArea = printArea_;
    const TWPPageFormat& f = Document()->pageFormat;
    // Paper sizes count 1440 to the inch: a width of 11906 at 96 dpi gives about 794 pixels.
    const QRectF page(0, 0, f.paperw / 1440.0 * dpi, f.paperh / 1440.0 * dpi);
    return WatermarkItems(*Document(), options, page, dpi, target, 1);
}

void TFormEditorControl::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the decoration lies over the text; the shift by the scroll
    // bars then makes it move with the page.
    TWPEditor::paintEvent(event);
    QPainter painter(viewport());
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // The zoom is a percentage: 96 dpi at 150 gives 144.
    PaintWatermarkItems(painter, DecorationItems(TWPPaintTarget::Screen, logicalDpiX() * Zoom() / 100));
}

void TFormEditorControl::ToggleFormat(int which) {
    QTextCursor c = textCursor();
    // The format at the cursor decides for the whole selection, so a mixed selection ends up
    // uniform. Only the one property is set in f, and the merge leaves the others alone.
    const QTextCharFormat current = c.charFormat();
    QTextCharFormat f;
    if (which == 0) f.setFontWeight(current.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
    else if (which == 1) f.setFontItalic(!current.fontItalic());
    else f.setFontUnderline(!current.fontUnderline());
    c.mergeCharFormat(f);
    setTextCursor(c);
}

void TFormEditorControl::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    if (ctrl && (event->key() == Qt::Key_B || event->key() == Qt::Key_I || event->key() == Qt::Key_U)) {
        ToggleFormat(event->key() == Qt::Key_B ? 0 : event->key() == Qt::Key_I ? 1 : 2);
        event->accept();
        return;
    }
    // The key is consumed without reaching the base editor; it only collapses the selection to the
    // cursor.
    if (event->key() == Qt::Key_Tab && !ctrl) {
        QTextCursor c = textCursor();
        c.clearSelection();
        setTextCursor(c);
        event->accept();
        return;
    }
    TWPEditor::keyPressEvent(event);
}

bool TFormEditorControl::PressAt(int position) {
    const QTextBlock block = document()->findBlock(position);
    const TWPViewSpot spot = ModelSpotAt(position);
    if (spot.paragraph == nullptr) return false;
    const TWPParagraph& p = *spot.paragraph;
    int open = 0, close = 0;
    // The view counts offsets within the text block, the model counts characters including
    // objects, hence the conversion before the search.
    if (!FindChoiceText(p, CharIndexAtOffset(p, position - block.position()), open, close)) return false;
    const TWPTextObject& link = p.objects[static_cast<size_t>(p.chars[static_cast<size_t>(open)].object)];
    if (link.source.trimmed().isEmpty()) return false;
    // Position and pair number are kept instead of a pointer, because the paragraph is looked up
    // again when an entry is picked.
    choiceParagraph_ = block.position();
    choicePair_ = link.pairNumber;
    choices_ = link.source;
    // Starting a running timer restarts it, so a second press on a choice within the delay leads
    // to one menu, for the later choice.
    choiceTimer_.start();
    return true;
}

void TFormEditorControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && ClickTextObjectAt(*this, event->position().toPoint())) {
        event->accept();
        return;
    }
    // The base editor has to place the cursor first, since ShowChoices opens the menu below the
    // cursor's line.
    TWPEditor::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) PressAt(cursorForPosition(event->position().toPoint()).position());
}

void TFormEditorControl::ShowChoices() {
    const QStringList items = WPFromCommaText(choices_);
    if (items.isEmpty()) return;
    // The menu is made once, belongs to this control and is refilled for each pop-up.
    if (choiceMenu_ == nullptr) {
        choiceMenu_ = new QMenu(this);
        choiceMenu_->setObjectName(QStringLiteral("pmAuswahl"));
    }
    choiceMenu_->clear();
    for (const QString& item : items)
        choiceMenu_->addAction(item, this, [this, item] { ChooseText(item); });
    // Just below the line of the text.
    const QRect line = cursorRect();
    choiceMenu_->popup(viewport()->mapToGlobal(QPoint(line.left(), line.bottom() + 1)));
}

void TFormEditorControl::ChooseText(const QString& text) {
    if (choiceParagraph_ < 0) return;
    TWPParagraph* target = ModelSpotAt(choiceParagraph_).paragraph;
    if (target == nullptr) return;
    TWPParagraph& p = *target;
    for (size_t i = 0; i < p.chars.size(); ++i) {
        const int oi = p.chars[i].object;
        if (oi < 0) continue;
        const TWPTextObject& o = p.objects[static_cast<size_t>(oi)];
        if (o.type != WPOBJ_Hyperlink || !o.Opening() || o.pairNumber != choicePair_) continue;
        int open = 0, close = 0;
        if (!FindChoiceText(p, static_cast<int>(i), open, close)) return;
        // The new text takes the character set of the first character shown so far, or that of the
        // opening object when nothing stands between the two.
        const int set = close > open + 1 ? p.chars[static_cast<size_t>(open) + 1].charSet : p.chars[i].charSet;
        std::vector<TWPChar> replaced;
        // UCS-4 makes a character outside the basic plane one entry instead of two surrogates; -1
        // marks it as carrying no object.
        for (const char32_t code : text.toUcs4()) replaced.push_back({code, set, false, -1});
        // Both link objects stay, so the choice can be made again: with open 4 and close 7,
        // characters 5 and 6 go and the new text starts at 5.
        p.chars.erase(p.chars.begin() + open + 1, p.chars.begin() + close);
        p.chars.insert(p.chars.begin() + open + 1, replaced.begin(), replaced.end());
        break;
    }
    const int position = textCursor().position();
    ShowModelAgain(*this, position, position, true);
}

}  // namespace kx

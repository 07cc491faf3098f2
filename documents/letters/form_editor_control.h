#pragma once
// The word-processor control of the template form editor: it paints the
// page decoration of the document's variables over the text (with the
// print area of the current printer), toggles bold, italic and underline
// with Ctrl+B, Ctrl+I and Ctrl+U, inserts no tab, and offers the choices of
// a choice text in a pop-up menu 100 ms after the text was clicked. Its text
// objects show their display text; a click on a tick field or check box
// changes it.
#include <QTimer>

#include "documents/letters/watermark.h"
#include "platform/wordproc/wp_editor.h"

class QMenu;

namespace kx {

class TFormEditorControl : public TWPEditor {
    Q_OBJECT
public:
    explicit TFormEditorControl(QWidget* parent = nullptr);
    ~TFormEditorControl() override;

    // The document's file, for the background picture.
    void SetDocumentFile(const QString& file) { documentFile_ = file; }
    // Reads the current printer's print area and name again (the control
    // reads them when made; painting does not ask the printer).
    void RefreshPrintArea();
    // What the page decoration holds for the target, with the print area,
    // on a page at the resolution.
    std::vector<TWatermarkItem> DecorationItems(TWPPaintTarget target, int dpi) const;

    // The choice text under the view position, remembered for the pop-up;
    // false when there is none there.
    bool PressAt(int position);
    // The pop-up of the remembered choice text (null before the first).
    QMenu* ChoiceMenu() const { return choiceMenu_; }
    // Replaces the remembered choice text's shown text.
    void ChooseText(const QString& text);
    // "Maus über Datenfeld  " + name while the mouse is over a field or text
    // object; empty otherwise.
    QString MouseHint() const { return mouseHint_; }

signals:
    void MouseHintChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void ShowChoices();
    void ToggleFormat(int which);

    QString documentFile_;
    WatermarkPrintArea printArea_;
    QTimer choiceTimer_;
    QMenu* choiceMenu_ = nullptr;
    int choiceParagraph_ = -1;  // view position of the pending choice text's line
    int choicePair_ = 0;        // its pair number
    QString choices_;
    QString mouseHint_;
    void SetMouseHint(const QString& hint);
};

// Where a choice text (link pair) stands around a character of a paragraph:
// the indexes of its opening and closing objects' characters; false when the
// character lies in none.
bool FindChoiceText(const TWPParagraph& p, int charIndex, int& open, int& close);

}  // namespace kx

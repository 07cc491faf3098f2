#pragma once
// The horizontal ruler above the word processor's editor control: the page
// with its left and right margins, a mark each centimetre, and the indents
// of the caret's paragraph (first line, left, right). It only shows them;
// margins and indents are changed in the page and paragraph dialogs.
#include <QWidget>

#include "platform/wordproc/wp_document.h"

namespace kx {

class TWPEditor;

// What the ruler shows, in twips from the paper's left edge.
struct TWPRulerMarks {
    double paperWidth = 0;
    double textLeft = 0, textRight = 0;  // the page margins: where the text column begins and ends
    double indentLeft = 0, indentFirst = 0, indentRight = 0;  // where the paragraph's lines begin and end
    bool operator==(const TWPRulerMarks&) const = default;
};

// The marks for a paragraph of the document (nullptr: no indents).
TWPRulerMarks WPRulerMarks(const TWPDocument& doc, const TWPParagraph* paragraph);

class TWPRuler : public QWidget {
    Q_OBJECT
public:
    explicit TWPRuler(TWPEditor* editor);

    // The marks for the caret's paragraph.
    TWPRulerMarks Marks() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TWPEditor* editor_;
};

}  // namespace kx

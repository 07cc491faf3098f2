#pragma once
// "Nummerierung und Aufzählung": bullets, numbers or outline numbering for
// paragraphs, on the document's numbering styles.
//
// Design notes
//  1. A numbering is a numbering style (mode, bullet text or the texts
//     before and after the number, start value, indent); the paragraphs
//     refer to it by NumberStyle. A style with the same attributes is used
//     again (a list goes on where its style was used before), any other is
//     added with a new identifier.
//  2. Outline numbering is a group of nine styles, one per level; the
//     paragraph refers to the style of its level and carries the level. A
//     group whose style at that level has the same attributes is used again.
//  3. The indent is hanging: the paragraph's left indent, and its first
//     line as far to the left, where the number stands.
//  4. "Keine" removes the numbering from the paragraphs, with the hanging
//     indent it made; the styles stay.
#include <QDialog>
#include <vector>

#include "platform/wordproc/wp_document.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace kx {

class TWPNumberingDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { None = 0, Bullets = 1, Numbers = 2, Outline = 3 };

    explicit TWPNumberingDialog(QWidget* parent = nullptr);
    // Shows the numbering of the paragraph.
    void Fill(const TWPDocument& doc, const TWPParagraph& paragraph);
    // Gives the paragraphs the numbering chosen; false (nothing changed)
    // with a German message when a value is not valid.
    bool Collect(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs, QString* error) const;
    // Fill from the first paragraph, run, collect; true when confirmed.
    static bool Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs, QWidget* parent = nullptr);

private:
    void KindChanged();
    QComboBox *cbKind_, *cbFormat_;
    QLineEdit *edBefore_, *edAfter_, *edIndent_;
    QSpinBox *spStart_, *spLevel_;
};

}  // namespace kx

#pragma once
// "Rahmen und Schattierung": the border lines (sides, width, colour) and the
// shading (percent of grey or a background colour) of a paragraph, or of
// every cell of a table.
//
// Design notes
//  1. The sides are written one by one (BorderTypeL .. BorderTypeB); a side
//     switched off is written as 0 only where the paragraph had a border
//     before, so an untouched paragraph gains no attributes. The width and
//     colour go to BorderWidth and BorderColor, and to the per-side values
//     the paragraph already had.
//  2. For a table the values go to the table, its rows and its cells alike,
//     because a cell without sides of its own takes those of its row and
//     then of its table.
#include <QDialog>
#include <vector>

#include "platform/wordproc/wp_document.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace kx {

class TWPBordersDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPBordersDialog(QWidget* parent = nullptr);
    // Shows the borders of a paragraph, or of the first cell of a table.
    void Fill(const TWPDocument& doc, const TWPParagraph& paragraph);
    // False (nothing changed) with a German message for a width or colour
    // that is not valid.
    bool Collect(TWPDocument& doc, TWPParagraph& paragraph, QString* error) const;
    static bool Execute(TWPDocument& doc, TWPParagraph& paragraph, QWidget* parent = nullptr);
    // The first paragraph shows its values; every paragraph takes them.
    static bool Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs, QWidget* parent = nullptr);

private:
    QCheckBox* chSide_[4];  // left, top, right, bottom
    QLineEdit *edWidth_, *edColor_, *edFill_;
    QSpinBox* spShading_;
};

}  // namespace kx

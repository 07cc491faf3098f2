#pragma once
// Code 128 barcodes, encoded by libzint and handed out as bar rectangles, so
// that every device draws them as plain filled rectangles.
#include <QRectF>
#include <QString>
#include <vector>

namespace kx::reports {

struct BarcodeBars {
    // The bars in a unit box: x and width as fractions of the symbol's
    // width, y and height of its height.
    std::vector<QRectF> bars;
    QString error;  // libzint's message when the text cannot be coded
    bool Ok() const { return error.isEmpty() && !bars.empty(); }
};

// The bars of the text as Code 128 (automatic code sets A, B and C).
BarcodeBars Code128Bars(const QString& text);

// The barcode text of a number: at least six digits, with leading zeros
// (42 -> "000042"; 1234567 keeps its seven digits). A negative number gets
// its sign before the padded digits.
QString BarcodeNumberText(qint64 number);

}  // namespace kx::reports

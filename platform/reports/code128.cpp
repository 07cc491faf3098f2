/*
 * Turns a text into the bars of a Code 128 symbol and formats numbers as barcode text. Encoding
 * runs in two libzint steps, encode and then vector output, and the rectangles found there are
 * scaled to a unit box. Problems come back as text in the result's error.
 */
#include "platform/reports/code128.h"

#include <memory>
#include <zint.h>

namespace kx::reports {

namespace {
struct SymbolDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
}  // namespace

BarcodeBars Code128Bars(const QString& text) {
    BarcodeBars result;
    if (text.isEmpty()) {
        result.error = QStringLiteral("Kein Text für den Barcode");
        return result;
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        result.error = QStringLiteral("Kein Speicher für den Barcode");
        return result;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;
    symbol->input_mode = UNICODE_MODE;
    const QByteArray utf8 = text.toUtf8();
    // Return codes below ZINT_ERROR are success or warnings, and a symbol with a warning is still
    // drawn.
    int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size());
    if (rc < ZINT_ERROR) rc = ZBarcode_Buffer_Vector(symbol.get(), 0);
    if (rc >= ZINT_ERROR || symbol->vector == nullptr || symbol->vector->width <= 0 ||
        symbol->vector->height <= 0) {
        result.error = QString::fromUtf8(symbol->errtxt);
        if (result.error.isEmpty()) result.error = QStringLiteral("Der Barcode konnte nicht erzeugt werden");
        return result;
    }
    const double w = symbol->vector->width;
    const double h = symbol->vector->height;
    // With a symbol 200 wide, a bar at x 50 with width 2 becomes x 0.25, width 0.01.
    for (const zint_vector_rect* r = symbol->vector->rectangles; r != nullptr; r = r->next)
        result.bars.emplace_back(r->x / w, r->y / h, r->width / w, r->height / h);
    return result;
}

QString BarcodeNumberText(qint64 number) {
    const QString digits = QString::number(number < 0 ? -number : number).rightJustified(6, QLatin1Char('0'));
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

}  // namespace kx::reports

#pragma once
// RTF for the word processor: our writer and a tolerant reader.
//
// Design notes
//  1. The writer writes RTF 1 with code page 1252: a font and colour table,
//     the page format (and each section's after "\sect"), headers and
//     footers by range ("\headerf" for the first page, "\headerl"/"\headerr"
//     for odd and even pages), paragraphs with alignment, indents, spacing
//     and keep rules, character runs, tables ("\trowd" with "\cellx", exact
//     row heights as negative "\trrh"), merge fields and PAGE/NUMPAGES as
//     fields. Characters outside code page 1252 go as "\u" with "?".
//  2. The reader never fails: unknown control words and ignorable
//     destinations are skipped, unbalanced braces closed, "\bin" data
//     jumped over, and text after the last paragraph mark kept.
#include <QByteArray>
#include <QByteArrayView>

#include "platform/wordproc/wp_document.h"

namespace kx {

QByteArray WPWriteRtf(const TWPDocument& doc);
// Adds what the RTF data holds to the (cleared) document.
void WPReadRtf(TWPDocument& doc, QByteArrayView data);
bool WPDetectRtf(QByteArrayView head);

}  // namespace kx

#pragma once
// HTML for the word processor: a writer of our own (paragraphs with
// alignment and indents, character runs as spans with inline styles,
// tables, merge fields as spans of the class "mergefield" around their
// text) and a reader through Qt's rich-text parser. HTML carries no headers,
// footers or page formats; the reader takes the body text, its character
// formatting, alignment and tables.
#include <QByteArray>
#include <QByteArrayView>

#include "platform/wordproc/wp_document.h"

namespace kx {

QByteArray WPWriteHtml(const TWPDocument& doc);
void WPReadHtml(TWPDocument& doc, QByteArrayView data);

}  // namespace kx

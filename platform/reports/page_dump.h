#pragma once
// A text dump of pages for goldens that do not hang on glyph widths: one
// line per primitive with its kind, position in millimetres, anchor, font
// (as named and as drawn) and text, plus the object name and tag.
//
//   page 1 A4 portrait 210.00x297.00
//   text lbName tag=7 at 20.00,30.00 anchor=centre rotated font="Arial"->"Liberation Sans" 10pt bold "Größe"
//   line - at 10.00,10.00 to 200.00,10.00 pen=0.20 solid #000000
#include <QString>

#include "platform/reports/page_store.h"

namespace kx::reports {

QString DumpPage(const Page& page, int pageNumber = 1);
// Every page, with the document information first.
QString DumpStore(const PageStore& store);

}  // namespace kx::reports

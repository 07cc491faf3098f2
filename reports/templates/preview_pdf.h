#pragma once
// "PDF" of the template previews: asks where to save (the user's documents
// folder and the proposed name first), writes the prepared pages with the
// document's author and creator, tells the user when that fails and opens
// the written file.
#include <QString>

namespace kx {

namespace reports {
class TemplateReport;
}

// True when the file was written (the preview then closes).
bool SaveTemplatePreviewAsPdf(reports::TemplateReport& report, const QString& proposedName, const QString& author,
                              const QString& creator);

}  // namespace kx

/*
 * Exports a prepared report to a PDF file chosen by the user, with each step depending on the
 * success of the one before.
 */
#include "reports/templates/preview_pdf.h"

#include <QUrl>

#include "core/helpers/file_helpers.h"
#include "platform/reports/template_report.h"
#include "platform/system/desktop.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"

namespace kx {

bool SaveTemplatePreviewAsPdf(reports::TemplateReport& report, const QString& proposedName, const QString& author,
                              const QString& creator) {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("PDF-Datei speichern");
    spec.folder = JoinPath(GetMyDocumentsFolder(), proposedName);
    spec.filter = QStringLiteral("PDF-Dateien (*.pdf)");
    spec.defaultSuffix = QStringLiteral("pdf");
    const QString file = Ui().SaveFileName(spec);
    // No file name means the user cancelled: false without a message.
    if (file.isEmpty()) return false;
    // Filled before the export so that the file carries these details; a subject left from the
    // template is cleared.
    reports::DocumentInfo& info = report.Pages().Info();
    info.subject.clear();
    info.author = author;
    info.creator = creator;
    QString error;
    bool written = false;
    {
        // The block ends the busy cursor before a message box can open.
        HourglassCursor hourglass;
        written = report.ExportPdf(file, &error);
    }
    if (!written) {
        Ui().MessageBox(error, QStringLiteral("Druckvorschau"), UiIcon::Error);
        return false;
    }
    Desktop().OpenUrl(QUrl::fromLocalFile(file));
    return true;
}

}  // namespace kx

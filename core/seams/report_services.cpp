#include "core/seams/report_services.h"

#include "core/seams/seam_calls.h"

namespace kx {

namespace {
ReportServices* g_reports = nullptr;

void NotYet(const QString& function, const QStringList& arguments, const QString& what) {
    RecordSeamCall(function, arguments);
    ShowNotYetAvailable(what);
}
}  // namespace

void PlaceholderReportServices::PrintTextbookLendingList(const QString& klasse) {
    NotYet(QStringLiteral("PrintTextbookLendingList"), {klasse}, QStringLiteral("Der Druck der Ausleihliste"));
}

void PlaceholderReportServices::RunPrintListByCaption(const QString& caption, int preview) {
    NotYet(QStringLiteral("RunPrintListByCaption"), {caption, QString::number(preview)},
           QStringLiteral("Der Druck von Listen"));
}

bool PlaceholderReportServices::TDBPrintFRM_Execute(const QString& preselectCaption, QString& chosenCaption,
                                                   int& preview) {
    NotYet(QStringLiteral("TDBPrintFRM.Execute"), {preselectCaption}, QStringLiteral("Die Druckauswahl"));
    // Both outputs are overwritten even though nothing was chosen, so a caller never goes on with
    // values left from an earlier call.
    chosenCaption.clear();
    preview = 1;
    return false;
}

void PlaceholderReportServices::TfrmPreviewFR_DesignTemplateFile(const QString& templateFile) {
    NotYet(QStringLiteral("TfrmPreviewFR.DesignTemplateFile"), {templateFile}, QStringLiteral("Der Berichtsdesigner"));
}

// The query is neither read nor closed here, and the log entry carries no arguments.
bool PlaceholderReportServices::TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery&) {
    NotYet(QStringLiteral("TfrmQVAuswahldatenDBPrint.ShowQueryPreview"), {},
           QStringLiteral("Die Druckvorschau der Einstellungen"));
    return false;
}

bool PlaceholderReportServices::TfrmQVFormularAuswahlFR_SelectReportTemplate(const QString& rootFolder,
                                                                            QString& chosenFile) {
    NotYet(QStringLiteral("TfrmQVFormularAuswahlFR.SelectReportTemplate"), {rootFolder},
           QStringLiteral("Die Formularauswahl"));
    chosenFile.clear();
    return false;
}

ReportServices& Reports() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static PlaceholderReportServices placeholder;
    return g_reports != nullptr ? *g_reports : placeholder;
}

// The object must outlive its installation because only its address is kept. Passing the returned
// pointer back in restores the earlier state, null included.
ReportServices* SetReportServices(ReportServices* services) {
    ReportServices* previous = g_reports;
    g_reports = services;
    return previous;
}

}  // namespace kx

#pragma once
// The lists and reports as the rest of the program reaches them (Reports()):
// the print chooser, the list dispatcher, the template chooser and the
// template designer. The other services keep the stand-in's notice until
// their features take them over.
#include "core/seams/report_services.h"

namespace kx {

class ProgramReportServices : public PlaceholderReportServices {
public:
    // Runs the list of the caption; an error of the run is shown to the user
    // and ends nothing else.
    void RunPrintListByCaption(const QString& caption, int preview) override;
    // The print chooser on the active window.
    bool TDBPrintFRM_Execute(const QString& preselectCaption, QString& chosenCaption, int& preview) override;
    // The template chooser (TfrmQVFormularAuswahlFR) below the root folder.
    bool TfrmQVFormularAuswahlFR_SelectReportTemplate(const QString& rootFolder, QString& chosenFile) override;
    // The designer on the template file (TfrmPreviewFR.DesignTemplateFile).
    void TfrmPreviewFR_DesignTemplateFile(const QString& templateFile) override;

    // The built-in textbook-lending list of the class (template_lists.h); an
    // error of the run is shown to the user.
    void PrintTextbookLendingList(const QString& klasse) override;

    // --- The settings list.
    // The settings list of the query in its preview (TfrmQVAuswahldatenDBPrint).
    bool TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery& query) override;
};

// Installs the program's report services (Reports()); Uninstall restores
// what was installed before.
void InstallProgramReportServices();
void UninstallProgramReportServices();

}  // namespace kx

#pragma once
// What the application core and the records administration use of the lists
// and reports: the print chooser, the list dispatcher, the template designer,
// the settings preview and the template chooser. The lists and reports
// install their implementation with SetReportServices; until then the
// stand-in records each call and tells the user that the function is not
// there yet.
#include <QString>

namespace kxdb {
class TKXDBQuery;
}

namespace kx {

class ReportServices {
public:
    virtual ~ReportServices() = default;

    // Prints the textbook-lending list for the pupils of one class.
    virtual void PrintTextbookLendingList(const QString& klasse) = 0;
    // Runs the list routine or template report of the caption (".kxr":
    // the generic template report); preview 1 = preview, 0 = print. Reports
    // its own empty results.
    virtual void RunPrintListByCaption(const QString& caption, int preview) = 0;
    // The print chooser with the entry of the caption preselected (empty:
    // none). True when an entry was confirmed; chosenCaption (".kxr"
    // appended for a template) and preview (1/0) are set then.
    virtual bool TDBPrintFRM_Execute(const QString& preselectCaption, QString& chosenCaption, int& preview) = 0;
    // The report designer on the template file; modal.
    virtual void TfrmPreviewFR_DesignTemplateFile(const QString& templateFile) = 0;
    // The preview of an open query over einstellungen (data band
    // "Einstellungen"); closes the wait window when done; returns false.
    virtual bool TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery& query) = 0;
    // The template chooser below the root folder (".kxr"); true on
    // OK with the chosen path in chosenFile, else false and an empty path.
    virtual bool TfrmQVFormularAuswahlFR_SelectReportTemplate(const QString& rootFolder, QString& chosenFile) = 0;
};

// Records the call (SeamCalls) and shows the not-yet notice; answers false
// and empty results.
class PlaceholderReportServices : public ReportServices {
public:
    void PrintTextbookLendingList(const QString& klasse) override;
    void RunPrintListByCaption(const QString& caption, int preview) override;
    bool TDBPrintFRM_Execute(const QString& preselectCaption, QString& chosenCaption, int& preview) override;
    void TfrmPreviewFR_DesignTemplateFile(const QString& templateFile) override;
    bool TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery& query) override;
    bool TfrmQVFormularAuswahlFR_SelectReportTemplate(const QString& rootFolder, QString& chosenFile) override;
};

// The installed services; the stand-in when none is installed.
ReportServices& Reports();
// Installs services (not owned); nullptr restores the stand-in. Returns the
// previous (nullptr for the stand-in).
ReportServices* SetReportServices(ReportServices* services);

}  // namespace kx

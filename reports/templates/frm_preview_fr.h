#pragma once
// TfrmPreviewFR: the window that hosts one template report. It loads the
// template (a ".kxr" file, else a built-in template), binds its master band
// to the caller's rows, keeps the pupil and report-card objects in step with
// the current row, answers the template's names (template_values.h), shows
// the prepared pages modally and prints them, saves them as PDF or lets the
// user correct single texts for one print. It also opens the designer.
//
// A window serves one call: the caller makes it, calls one entry point and
// frees it.
//
// Data modes, by the master band found (ShowTemplatePreview looks for the
// bands in this order; PrintTemplatePerClass does not look for "Zeugnis" and
// takes "Fehlzeiten" before "Dokument"):
//   1 "Schueler", "Zeugnis"  pupils
//   2 "Dokument"             pupil-file entries
//   3 "Fehlzeiten"           absence records
//   4 "Kalender"             pupils of the birthday calendar
//   0 none of them           no rows bound
//
// ShowTemplatePreview, in its steps:
//   1. the template from the file, else from the built-in template of the
//      resource name; neither: nothing happens;
//   2. the report-card context reset, the master band bound (its data views
//      rebound to the rows in modes 1 and 2);
//   3. the pupil cleared; the rows' first row, and in modes 0 and 1 the pupil
//      filled from it;
//   4. hourglass, the pages prepared and shown; the wait window closed and
//      the cursor restored also when preparing fails (the error then reaches
//      the caller);
//   5. the status bar, the window modal.
//
// PrintTemplatePerClass runs the template once per distinct class of the
// caller's rows over the window's own query AQy (the caller's statement
// narrowed to the class), appending the pages, and shows them all.
#include <QDialog>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>

#include "engine/components/query_component.h"
#include "platform/reports/template_report.h"

class QLabel;
class QMenu;
class QAction;

namespace Ui {
class TfrmPreviewFR;
}

namespace kxplatform {
class TDataSet;
}

namespace kx {

class TfrmPreviewFR : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPreviewFR(QWidget* parent = nullptr);
    ~TfrmPreviewFR() override;

    // ---- entry points -----------------------------------------------------
    // title is accepted for the callers' sake; the caption is " Druckvorschau".
    void ShowTemplatePreview(const QString& title, const QString& templateFile, kxplatform::TDataSet* query,
                             const QString& resourceName);
    // One run per distinct class of query (column "Klasse"), each over AQy
    // with sql narrowed to the class; all pages in one preview.
    void PrintTemplatePerClass(const QString& title, const QString& templateFile, kxplatform::TDataSet* query,
                               const QString& resourceName, const QString& sql);
    // The designer on the template file, modal; the window itself is never
    // shown.
    void DesignTemplateFile(const QString& templateFile);

    // ---- events -----------------------------------------------------------
    void rptReport1GetValue(const QString& name, QVariant& value);
    // A click on the prepared page (1-based) with the primitive hit (may be
    // none) and the keyboard modifiers held.
    void rptReport1ClickObject(int page, const reports::PagePrimitive* hit, Qt::KeyboardModifiers shift);
    void rptDBDataset1First();
    void rptDBDataset1Next();
    void btPrintClick();
    void btPDFClick();
    void btTextEditClick();
    void btCloseClick();
    void btZoom100Click();
    void btZoomWidthClick();
    void btZoomPageClick();
    void pmnuDeletePageClick();
    void UpdateStatus();

    // ---- state --------------------------------------------------------------
    int DataMode() const { return dataMode_; }
    const QString& TemplatePath() const { return templatePath_; }
    reports::TemplateReport& Report() { return report_; }
    kxdb::TKXDBQuery& AQy() { return aqy_; }
    Ui::TfrmPreviewFR* Form() const { return ui_.get(); }
    QLabel* StatusPanel(int index) const;
    QMenu* PopupMenu() const { return popup_; }
    QAction* DeletePageAction() const { return deletePage_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    struct BandChoice {
        const char* name;
        int mode;
    };
    // Step 1 of both runs; false when there is nothing to load.
    bool LoadTemplate(const QString& templateFile, const QString& resourceName);
    void ChooseMasterBand(std::initializer_list<BandChoice> order, bool rebindEveryMode);
    // The report-card context for the run (and, for a row, the pupil first).
    void ResetReportCard(bool fillPupilFromRow);
    void ShowPreparedPages();
    void EditReportMemoText(int pageIndex, const reports::PagePrimitive* hit);

    std::unique_ptr<Ui::TfrmPreviewFR> ui_;
    reports::TemplateReport report_;
    reports::DbTemplateDataset rptDBDataset1_{QStringLiteral("rptDBDataset1")};
    kxdb::TKXDBQuery aqy_;
    QString templatePath_;
    int dataMode_ = 0;
    QLabel* panels_[2] = {nullptr, nullptr};
    QMenu* popup_ = nullptr;
    QAction* deletePage_ = nullptr;
};

}  // namespace kx

#pragma once
// The template report engine: a ".kxr" template (kxr_format.h) run over
// datasets into prepared pages (page_store.h), which the preview shows,
// the printer service prints and WritePdf exports.
//
// Using it:
//   TemplateReport report;
//   report.LoadFromFile(path);                  // throws TemplateError
//   DbTemplateDataset rows("rptDBDataset1");    // over an open dataset
//   rows.SetSource(&query);
//   report.RegisterDataset(&rows);
//   if (TemplateBand* band = report.FindBand("Schueler")) {
//       band->dataset = rows.Name();
//       report.RebindViews(*band, rows.Name());
//   }
//   report.OnGetValue = [](const QString& name, QVariant& value) { ... };
//   report.Prepare();                           // or Prepare(true): append
//   report.ExportPdf(file);  /  report.Print(service, options);
//
// Design notes:
//   1. Placeholders in memo texts, group conditions and barcodes are
//      bracketed names. The engine answers its own names first:
//        [Page]          the page's number within this run
//        [PAGE#]         the page's number among all prepared pages
//        [TOTALPAGES#]   the number of all prepared pages
//        [SUM(Band, Dataset.Field)]  sum of the field over the rows the
//                        master or detail band "Band" printed in the
//                        present group (in a group footer) or in the run;
//                        within the band itself a running sum
//        [COUNT(Band)]   the number of rows that band printed, likewise
//                        (within the band: the row's number)
//      then a field of a registered dataset ([Dataset.Field]: the dataset's
//      name with case, the field without), then OnGetValue. A name that
//      OnGetValue leaves unset (an invalid QVariant) is printed as written,
//      brackets and all; an answer, also the empty text, replaces it.
//   2. A template that uses [TOTALPAGES#] is laid out twice: the first pass
//      counts the pages, the second draws them. Datasets are run (and their
//      OnFirst/OnNext events fire) in both passes.
//   3. A master band runs once per row of its dataset; a band that names no
//      dataset, or one not registered, prints once. A dataset without rows
//      prints the band once only when PrintIfEmpty is set.
//   4. The events OnFirst and OnNext of a dataset fire when the engine has
//      moved onto a row, before that row's bands are made.
//   5. Prepared pages are edited without touching the template: check boxes
//      toggle (a tag > 0 makes the boxes with that tag in the same band a
//      choice of one) and memo texts change on their page only.
//   6. The engine reads no file besides the template itself and runs no
//      code from it (kxr_format.h, note 1).
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/reports/kxr_format.h"
#include "platform/reports/page_renderer.h"
#include "platform/reports/page_store.h"

class QIODevice;

namespace kxplatform {
class TDataSet;
}

namespace kx::reports {

class PrinterService;
struct PrintJobOptions;

// A dataset as the engine sees it: a name, rows to walk and field values.
class TemplateDataset {
public:
    explicit TemplateDataset(QString name) : name_(std::move(name)) {}
    virtual ~TemplateDataset() = default;
    TemplateDataset(const TemplateDataset&) = delete;
    TemplateDataset& operator=(const TemplateDataset&) = delete;

    const QString& Name() const { return name_; }

    // Fired when the engine has moved onto the first row, and onto each
    // following row (note 4).
    std::function<void()> OnFirst;
    std::function<void()> OnNext;

    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    // The value of a field of the present row (after the last row: of the
    // last one, as a summary reads it); false when there is no such field.
    // Field names compare without case.
    virtual bool Value(const QString& field, QVariant& value) const = 0;

private:
    QString name_;
};

// A dataset of the dataset layer. The source is not owned and never closed;
// a source that is not open counts as having no rows. Texts are converted
// from Windows-1252, dates become QDateTime, BLOBs QByteArray.
class DbTemplateDataset : public TemplateDataset {
public:
    using TemplateDataset::TemplateDataset;
    void SetSource(kxplatform::TDataSet* source) { source_ = source; }
    kxplatform::TDataSet* Source() const { return source_; }

    void First() override;
    void Next() override;
    bool Eof() const override;
    bool Value(const QString& field, QVariant& value) const override;

private:
    kxplatform::TDataSet* source_ = nullptr;
};

// A dataset of which the engine knows only the number of rows; its values
// come through OnGetValue, which reads RecNo().
class UserTemplateDataset : public TemplateDataset {
public:
    using TemplateDataset::TemplateDataset;
    void SetRecordCount(int count) { count_ = count < 0 ? 0 : count; }
    int RecordCount() const { return count_; }
    // The present row, from 0.
    int RecNo() const { return recNo_; }

    void First() override { recNo_ = 0; }
    void Next() override { ++recNo_; }
    bool Eof() const override { return recNo_ >= count_; }
    bool Value(const QString&, QVariant&) const override { return false; }

private:
    int count_ = 0;
    int recNo_ = 0;
};

class TemplateReport {
public:
    // The name asked for and the value, in and out: an invalid value means
    // unset (the name stays as written).
    using GetValueEvent = std::function<void(const QString& name, QVariant& value)>;

    TemplateReport();
    ~TemplateReport();
    TemplateReport(const TemplateReport&) = delete;
    TemplateReport& operator=(const TemplateReport&) = delete;

    // ---- the template -----------------------------------------------------
    // Each throws TemplateError and then keeps the template it had.
    void LoadFromFile(const QString& path);
    void LoadFromStream(QIODevice& device, const QString& sourceName);
    void SetTemplate(ReportTemplate report, const QString& fileName = QString());
    ReportTemplate& Template() { return template_; }
    const ReportTemplate& Template() const { return template_; }
    QString FileName() const { return fileName_; }
    bool SaveToFile(const QString& path, QString* error = nullptr) const;

    // Bands and objects by name (exact, with case); nullptr when not found.
    TemplateBand* FindBand(const QString& name);
    TemplateObject* FindObject(const QString& name);
    // Every object inside the band, its child and detail bands, that has a
    // data field, now reads from the named dataset.
    static void RebindViews(TemplateBand& band, const QString& dataset);

    // ---- datasets and values ------------------------------------------------
    // Not owned; a later dataset of the same name replaces the earlier.
    void RegisterDataset(TemplateDataset* dataset);
    void ClearDatasets() { datasets_.clear(); }
    TemplateDataset* FindDataset(const QString& name) const;
    GetValueEvent OnGetValue;

    // ---- preparing ------------------------------------------------------------
    // Lays the template out into the prepared pages; with append the pages
    // of earlier runs stay and the new ones follow them. A failure of a
    // dataset or callback reaches the caller; pages made before it stay.
    void Prepare(bool append = false);
    PageStore& Pages() { return pages_; }
    const PageStore& Pages() const { return pages_; }

    // ---- editing prepared pages (note 5) ---------------------------------------
    // Toggles the check box hit on the page (0-based); false when hit is no
    // check box of that page.
    bool ToggleCheckBox(int pageIndex, const PagePrimitive* hit);
    // The text of the memo hit (any part of it: text, frame or fill); empty
    // when hit belongs to no memo.
    QString MemoText(int pageIndex, const PagePrimitive* hit) const;
    bool SetMemoText(int pageIndex, const PagePrimitive* hit, const QString& text);
    // Removes a prepared page (0-based); false outside the pages. The page
    // store stays the same object, so a preview showing it only refreshes.
    bool DeletePage(int pageIndex);
    bool Modified() const { return modified_; }

    // ---- output -------------------------------------------------------------------
    bool ExportPdf(const QString& fileName, QString* error = nullptr, PageRange range = {}) const;
    bool Print(PrinterService& printers, const PrintJobOptions& options, QString* error = nullptr) const;

private:
    class Run;
    int PrimitiveIndex(int pageIndex, const PagePrimitive* hit) const;
    int InstanceOf(int pageIndex, int primitive) const;

    ReportTemplate template_;
    QString fileName_;
    std::vector<TemplateDataset*> datasets_;
    PageStore pages_;
    // The band instance of each primitive of each prepared page.
    std::vector<std::vector<int>> instances_;
    int nextInstance_ = 1;
    bool modified_ = false;
};

// Whether a template text holds the name as a placeholder ("[Name]").
bool UsesPlaceholder(const ReportTemplate& report, const QString& name);

}  // namespace kx::reports

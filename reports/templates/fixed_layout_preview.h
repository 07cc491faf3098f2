#pragma once
// What the two previews with a layout built into the window share (the
// text-module catalogue, TfrmTBPreviewFR, and the settings list,
// TfrmQVAuswahldatenDBPrint): the built-in layout, the preview control with
// its page popup, a status bar of two panels, print, PDF, zoom, Escape.
//
// A subclass makes its form (setupUi) and then calls WirePreview, which
// finds the controls by their names: rptPreview1, wpStatus, btClose,
// btPrint, btPDF, btZoom100, btZoomWidth, btZoomPage.
#include <QDialog>
#include <QString>

#include "platform/reports/template_report.h"

class QLabel;
class QMenu;
class QAction;

namespace kx {

namespace reports {
class PagePreview;
}

// What a PDF export of the window writes into the document's properties.
struct FixedLayoutPdf {
    QString fileName;  // proposed name ("Textbausteine.pdf")
    QString creator;
};

class FixedLayoutPreview : public QDialog {
    Q_OBJECT
public:
    explicit FixedLayoutPreview(QWidget* parent = nullptr);
    ~FixedLayoutPreview() override;

    reports::TemplateReport& Report() { return report_; }
    reports::PagePreview* Preview() const { return preview_; }
    QLabel* StatusPanel(int index) const;
    QMenu* PopupMenu() const { return popup_; }
    QAction* DeletePageAction() const { return deletePage_; }

    void btPrintClick();
    void btPDFClick();
    void btCloseClick();
    void pmnuDeletePageClick();
    // Frame colour and page deletion by the page count; the second panel
    // from CountText.
    void UpdateStatus();

protected:
    void WirePreview();
    // Loads the layout of the resource (":/LAYOUTS/..."); throws
    // reports::TemplateError when it is missing.
    void LoadLayout(const QString& resource);
    // Shows the prepared pages, or an empty preview.
    void ShowPages(bool any);
    virtual QString CountText() const = 0;
    virtual FixedLayoutPdf PdfSettings() const = 0;
    void keyPressEvent(QKeyEvent* event) override;

    reports::TemplateReport report_;
    bool showing_ = false;

private:
    reports::PagePreview* preview_ = nullptr;
    QLabel* panels_[2] = {nullptr, nullptr};
    QMenu* popup_ = nullptr;
    QAction* deletePage_ = nullptr;
};

}  // namespace kx

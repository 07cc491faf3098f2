#pragma once
// TfrmTBPreviewFR: the catalogue of the text modules, printed with a layout
// built into the window and filtered by subject area and rating.
//
// The window reads the library through TextModuleCatalogSource (the text
// modules live above the reports). Choosing a subject area in the window
// sets the library's subject-area filter, which the table editor then
// shows; the rating chooser filters the print only.
//
// Each build copies the modules to print, in the library's order, into the
// window's print copy; a code that occurs twice is printed once.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "reports/templates/fixed_layout_preview.h"

namespace Ui {
class TfrmTBPreviewFR;
}

namespace kx {

struct TextModuleCatalogEntry {
    QString Kuerzel;
    QString Text;
    QString Fachbereich;
    int Wertung = 0;
};

// The text-module library as the catalogue reads it.
class TextModuleCatalogSource {
public:
    virtual ~TextModuleCatalogSource() = default;
    virtual QString FileName() const = 0;
    virtual std::vector<TextModuleCatalogEntry> Modules() const = 0;
    virtual QStringList Fachbereiche() const = 0;
    virtual QString FilterFachbereich() const = 0;  // empty: all
    virtual void SetFilterFachbereich(const QString& area) = 0;
    virtual int FilterWertung() const = 0;  // 0: all
};

class TfrmTBPreviewFR : public FixedLayoutPreview {
    Q_OBJECT
public:
    explicit TfrmTBPreviewFR(TextModuleCatalogSource& source, QWidget* parent = nullptr);
    ~TfrmTBPreviewFR() override;

    // Fills the choosers from the library, builds and shows the window
    // modally.
    void ShowCatalogPreview();
    // Copies the matching modules into the print copy and prepares the
    // pages (an empty preview when none matches).
    void Build();

    // The print copy.
    const std::vector<TextModuleCatalogEntry>& PrintCopy() const { return copy_; }
    void rptReport1GetValue(const QString& name, QVariant& value);

protected:
    QString CountText() const override;
    FixedLayoutPdf PdfSettings() const override;

private:
    std::unique_ptr<Ui::TfrmTBPreviewFR> ui_;
    TextModuleCatalogSource& source_;
    reports::UserTemplateDataset rows_{QStringLiteral("rptUserDataSet1")};
    std::vector<TextModuleCatalogEntry> copy_;
    QString copyArea_;
    bool filling_ = false;
};

}  // namespace kx

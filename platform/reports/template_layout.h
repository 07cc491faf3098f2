#pragma once
// The band-layout core of the report engines: it places bands that are
// ready to draw on the pages of a page store, with page headers and
// footers, column headers, columns, keep rules and reprinted group headers.
// The template engine and the banded lists both feed it.
//
// Design notes:
//   1. A band is handed over with its final height (after stretching) and a
//      function that draws it at a place; the core decides only where.
//   2. The data area of a page lies between the page header and the page
//      footer. With 1 to 4 columns the data bands fill the first column
//      down, then the next one, then a new page (down, then across). Page
//      header and footer always span the printable width.
//   3. At the top of every page the page header is drawn, at the top of
//      every column the column header, then the bands on the reprint stack
//      (group headers that repeat on every page of their group).
//   4. A band that does not fit the rest of the column starts the next
//      column. A band taller than an empty column is drawn there anyway and
//      runs over (nothing is lost silently: it is clipped by the paper only).
//   5. Kept bands (PlaceKept) go together into one column; when they do not
//      fit into the rest of the column they start the next one; when they do
//      not fit an empty column either, the first `keepFirst` of them are
//      still kept together and the rest follow band by band.
//   6. The page footer of a page is drawn when the page is finished, at the
//      bottom of the printable area, with the number of that page.
//   7. Every primitive a band draws is recorded with the band's instance
//      number, so a prepared page can tell which band made an object.
//   8. Across (label sheets): the data bands fill a row of columns left to
//      right, then the next row down, then a new page, as labels sit on a
//      sheet. A row is as high as its tallest band; a row that does not fit
//      the rest of the page starts a new page. Keeping bands together and
//      breaking columns mean nothing here; column headers and reprinted
//      group headers are not drawn in this mode.
#include <functional>
#include <vector>

#include "platform/reports/page_store.h"

namespace kx::reports {

// Where a page stands in the run and in the store (1-based).
struct LayoutPageNumbers {
    int inRun = 1;
    int inStore = 1;
};

struct LaidBand {
    double height = 0;
    // Draws the band with its top-left corner at (x, y), in the width given.
    std::function<void(Page& page, double x, double y, double width, const LayoutPageNumbers& numbers)> draw;
    int instance = 0;            // recorded with every primitive it draws (note 7)
    bool pushReprint = false;    // once placed, repeated at the top of every new column (note 3)
    bool popReprint = false;     // a marker of no height: removes the last reprinted band
};

struct LayoutPageSetup {
    PaperSize paper = PaperSize::A4;
    PageOrientation orientation = PageOrientation::Portrait;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    int columns = 1;
    double columnGap = 0;
    bool across = false;  // note 8
};

class BandLayout {
public:
    // Pages are appended to the store; earlier pages stay as they are.
    BandLayout(PageStore& store, const LayoutPageSetup& setup);

    // Made anew for every page (or column), so their values are current.
    std::function<LaidBand()> PageHeader;
    std::function<LaidBand()> PageFooter;
    std::function<LaidBand()> ColumnHeader;

    // REQUIRES: Finish() not yet called.
    void Place(const LaidBand& band);
    void PlaceKept(const std::vector<LaidBand>& bands, int keepFirst = 1);
    // The next band starts on a new page, unless the present page holds no
    // data band yet.
    void NewPage();
    // Whether a band of that height can go into the present column: true
    // when no page is started yet, a new page is due or the column holds no
    // data band yet (note 4), else when it fits the rest of the column.
    bool FitsInColumn(double height) const;
    // The next band starts in the next column (or on a new page), when the
    // present column holds a data band; a caller that decides on keeping
    // bands together itself breaks here before it places them.
    void BreakColumn();
    // Draws the last page footer. Without any band placed, one page is still
    // made (an empty report prints an empty page with header and footer).
    void Finish();

    int PagesMade() const { return pagesMade_; }
    double ColumnWidth() const;
    // The band instance of each primitive of each page made, by page of the
    // store (pages before the run are empty lists).
    const std::vector<std::vector<int>>& PrimitiveInstances() const { return instances_; }

private:
    void StartPage();
    void StartColumn();
    void NextColumn();
    void FinishPage();
    void Draw(const LaidBand& band, double x, double width);
    void PlaceHere(const LaidBand& band);
    void PlaceAcross(const LaidBand& band);
    bool Across() const { return setup_.across && setup_.columns > 1; }
    bool Fits(double height) const { return y_ + height <= bottom_ + 1e-6; }
    double ColumnX() const;

    PageStore& store_;
    LayoutPageSetup setup_;
    Page* page_ = nullptr;
    int pageIndex_ = -1;  // in the store
    int pagesMade_ = 0;
    int column_ = 0;
    double y_ = 0, columnTop_ = 0, bottom_ = 0;
    double rowHeight_ = 0;  // across: the tallest band of the present row
    bool dataOnPage_ = false;    // a data band was placed on the present page
    bool dataInColumn_ = false;  // ... in the present column
    bool newPageWanted_ = false;
    std::vector<LaidBand> reprint_;
    std::vector<std::vector<int>> instances_;
};

}  // namespace kx::reports

/*
 * Decides where bands stand on the pages of a PageStore and draws them there. Place and PlaceKept
 * open pages as they are needed; StartPage, StartColumn and NextColumn move a cursor made of
 * page_, column_ and y_, and Draw moves y_ down by the band's height. The flags dataOnPage_ and
 * dataInColumn_ tell a fresh page or column from a used one, so a band that is too tall is not
 * pushed on for ever. The header and footer functions must be set before the first band, and
 * Finish comes last because it draws the pending footer.
 */
#include "platform/reports/template_layout.h"

#include <algorithm>

namespace kx::reports {

BandLayout::BandLayout(PageStore& store, const LayoutPageSetup& setup) : store_(store), setup_(setup) {
    // ColumnWidth divides by this count, so 0 must not get through.
    setup_.columns = std::clamp(setup_.columns, 1, 4);
    instances_.resize(static_cast<size_t>(store_.PageCount()));
}

// On A4 portrait with side margins of 10, three columns and a gap of 5 this is (190 - 10) / 3 = 60
// mm, and ColumnX gives 10, 75 and 140.
double BandLayout::ColumnWidth() const {
    const double printable = PaperSizeMm(setup_.paper, setup_.orientation).width() - setup_.marginLeft -
                             setup_.marginRight;
    return std::max(1.0, (printable - setup_.columnGap * (setup_.columns - 1)) / setup_.columns);
}

double BandLayout::ColumnX() const { return setup_.marginLeft + column_ * (ColumnWidth() + setup_.columnGap); }

void BandLayout::Draw(const LaidBand& band, double x, double width) {
    if (band.draw) {
        const LayoutPageNumbers numbers{pagesMade_, pageIndex_ + 1};
        const size_t before = page_->Primitives().size();
        band.draw(*page_, x, y_, width, numbers);
        auto& list = instances_[static_cast<size_t>(pageIndex_)];
        // Primitives without a record so far get 0, then the ones just drawn get the band's
        // number; list and page keep the same indexes.
        list.resize(before, 0);
        list.resize(page_->Primitives().size(), band.instance);
    }
    y_ += band.height;
}

// Note 2 and 3: a new page with its header, then the first column.
void BandLayout::StartPage() {
    page_ = &store_.AddPage(setup_.paper, setup_.orientation);
    pageIndex_ = store_.PageCount() - 1;
    instances_.resize(static_cast<size_t>(store_.PageCount()));
    // Counted before the header is drawn, since Draw hands this number to it.
    ++pagesMade_;
    dataOnPage_ = false;
    newPageWanted_ = false;
    const QSizeF paper = page_->SizeMm();
    y_ = setup_.marginTop;
    if (PageHeader) {
        const LaidBand header = PageHeader();
        Draw(header, setup_.marginLeft, paper.width() - setup_.marginLeft - setup_.marginRight);
    }
    columnTop_ = y_;
    bottom_ = paper.height() - setup_.marginBottom;
    // The footer's room is taken off now, though FinishPage draws it later.
    if (PageFooter) bottom_ -= PageFooter().height;
    column_ = 0;
    StartColumn();
}

void BandLayout::StartColumn() {
    y_ = columnTop_;
    dataInColumn_ = false;
    rowHeight_ = 0;
    if (Across()) return;  // note 8
    if (ColumnHeader) Draw(ColumnHeader(), ColumnX(), ColumnWidth());
    for (const LaidBand& band : reprint_) Draw(band, ColumnX(), ColumnWidth());
}

void BandLayout::FinishPage() {
    if (!page_) return;
    if (PageFooter) {
        const LaidBand footer = PageFooter();
        const QSizeF paper = page_->SizeMm();
        // Measured from the paper's lower edge, so a band that ran over does not move the footer.
        y_ = paper.height() - setup_.marginBottom - footer.height;
        Draw(footer, setup_.marginLeft, paper.width() - setup_.marginLeft - setup_.marginRight);
    }
    page_ = nullptr;
}

// Note 2: down, then across, then a new page.
void BandLayout::NextColumn() {
    if (!page_) {
        StartPage();
        return;
    }
    if (column_ + 1 < setup_.columns) {
        ++column_;
        StartColumn();
        return;
    }
    FinishPage();
    StartPage();
}

void BandLayout::NewPage() {
    // Sets a flag and no more: the page breaks when a further band is placed, so a call after the
    // last band leaves no empty page.
    if (page_ && dataOnPage_) newPageWanted_ = true;
}

bool BandLayout::FitsInColumn(double height) const {
    if (Across()) return true;  // note 8
    if (!page_ || newPageWanted_ || !dataInColumn_) return true;
    return Fits(height);
}

void BandLayout::BreakColumn() {
    if (Across()) return;  // note 8
    if (!page_ || newPageWanted_ || !dataInColumn_) return;
    NextColumn();
}

void BandLayout::Place(const LaidBand& band) {
    if (band.popReprint) {
        if (!reprint_.empty()) reprint_.pop_back();
        return;
    }
    if (Across()) {
        PlaceAcross(band);
        return;
    }
    if (!page_) StartPage();
    if (newPageWanted_) {
        FinishPage();
        StartPage();
    }
    // Note 4: a band that does not fit goes on; on an empty column it stays.
    if (!Fits(band.height) && dataInColumn_) NextColumn();
    PlaceHere(band);
}

void BandLayout::PlaceHere(const LaidBand& band) {
    if (band.popReprint) {
        if (!reprint_.empty()) reprint_.pop_back();
        return;
    }
    if (Across()) {
        PlaceAcross(band);
        return;
    }
    Draw(band, ColumnX(), ColumnWidth());
    dataOnPage_ = dataInColumn_ = true;
    // Pushed once the band stands. Were it on the stack before Place moves to a new column, it
    // would be drawn there twice.
    if (band.pushReprint) reprint_.push_back(band);
}

// Note 8: the next place to the right, else the first one of the next row,
// else the first one of a new page. Here y_ is the top of the present row.
void BandLayout::PlaceAcross(const LaidBand& band) {
    if (!page_) StartPage();
    if (newPageWanted_) {
        FinishPage();
        StartPage();
    }
    if (dataInColumn_) {
        if (column_ + 1 < setup_.columns) {
            ++column_;
        } else {
            column_ = 0;
            y_ += rowHeight_;
            rowHeight_ = 0;
            if (!Fits(band.height)) {
                FinishPage();
                StartPage();
            }
        }
    }
    const double top = y_;
    Draw(band, ColumnX(), ColumnWidth());
    // Draw moved y_ down, but the next band belongs beside this one.
    y_ = top;
    rowHeight_ = std::max(rowHeight_, band.height);
    dataOnPage_ = dataInColumn_ = true;
}

void BandLayout::PlaceKept(const std::vector<LaidBand>& bands, int keepFirst) {
    if (bands.empty()) return;
    if (Across()) {
        for (const auto& b : bands) PlaceAcross(b);
        return;
    }
    if (!page_) StartPage();
    if (newPageWanted_) {
        FinishPage();
        StartPage();
    }
    double total = 0;
    for (const auto& b : bands) total += b.height;
    // With columns 60 mm high, bands of 20, 15 and 30 and keepFirst 2, the total of 65 fits
    // nowhere: 20 and 15 stand together and 30 goes to the next column.
    if (!Fits(total) && dataInColumn_) NextColumn();
    if (Fits(total)) {
        for (const auto& b : bands) Place(b);
        return;
    }
    // Note 5: too tall for any column; the first ones stay together.
    double first = 0;
    const int keep = std::clamp(keepFirst, 1, static_cast<int>(bands.size()));
    for (int i = 0; i < keep; ++i) first += bands[static_cast<size_t>(i)].height;
    if (!Fits(first) && dataInColumn_) NextColumn();
    Place(bands[0]);
    // Kept bands never break between each other.
    for (int i = 1; i < keep; ++i) PlaceHere(bands[static_cast<size_t>(i)]);
    for (size_t i = static_cast<size_t>(keep); i < bands.size(); ++i) Place(bands[i]);
}

void BandLayout::Finish() {
    if (!page_ && pagesMade_ == 0) StartPage();
    FinishPage();
}

}  // namespace kx::reports

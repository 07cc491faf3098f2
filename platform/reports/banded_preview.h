#pragma once
// The preview interface of the banded reports: a banded report hands its
// prepared pages to whatever interface is registered. The program registers
// its own list preview at start; until then a plain standard preview shows
// the pages.
//
// Design notes:
//   1. For each preview an instance of the registered interface is made for
//      that one call and freed right after; the window it opens outlives it.
//   2. The window takes the page store over and frees it when it closes.
#include <functional>
#include <memory>

#include "platform/reports/page_store.h"

class QWidget;

namespace kx::reports {

class TBandPreviewInterface {
public:
    virtual ~TBandPreviewInterface() = default;
    // Opens the preview window for the pages, not modal; returns the window.
    virtual QWidget* ShowPreview(std::unique_ptr<PageStore> pages) = 0;
    // The same, modal: returns when the window was closed.
    virtual void ShowPreviewModal(std::unique_ptr<PageStore> pages) = 0;
};

using BandPreviewFactory = std::function<std::unique_ptr<TBandPreviewInterface>()>;

// Registers the interface class (as its factory); an empty factory goes back
// to the standard preview. Returns the previous factory.
BandPreviewFactory SetBandPreviewInterface(BandPreviewFactory factory);
// An instance of the registered interface, or of the standard preview.
std::unique_ptr<TBandPreviewInterface> MakeBandPreviewInterface();

}  // namespace kx::reports

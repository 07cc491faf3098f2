/*
 * Decides which preview receives a report's finished pages, and supplies a plain dialog where no
 * other is registered. SetBandPreviewInterface stores a factory and MakeBandPreviewInterface calls
 * it for each preview. The preview object merely opens the window, which owns the pages from then
 * on.
 */
#include "platform/reports/banded_preview.h"

#include <QDialog>
#include <QVBoxLayout>

#include "platform/reports/page_preview.h"
#include "platform/ui/user_interface.h"

namespace kx::reports {

namespace {

BandPreviewFactory& RegisteredFactory() {
    // Made on first use, so a factory can be registered even while other static objects are still
    // being set up.
    static BandPreviewFactory factory;
    return factory;
}

// The standard preview: the pages in a plain window.
class StandardBandPreviewWindow : public QDialog {
public:
    explicit StandardBandPreviewWindow(std::unique_ptr<PageStore> pages) : pages_(std::move(pages)) {
        setObjectName(QStringLiteral("BandStandardPreview"));
        setWindowTitle(pages_ && !pages_->Info().title.isEmpty() ? pages_->Info().title
                                                                  : QStringLiteral("Druckvorschau"));
        auto* layout = new QVBoxLayout(this);
        view_ = new PagePreview(this);
        view_->setObjectName(QStringLiteral("QRPreview"));
        layout->addWidget(view_);
        view_->SetPageStore(pages_.get());
    }
    // The view is a child widget and is deleted after pages_ has gone, so it must let go of the
    // store first.
    ~StandardBandPreviewWindow() override { view_->SetPageStore(nullptr); }

private:
    std::unique_ptr<PageStore> pages_;
    PagePreview* view_ = nullptr;
};

class StandardBandPreview : public TBandPreviewInterface {
public:
    QWidget* ShowPreview(std::unique_ptr<PageStore> pages) override {
        auto* window = new StandardBandPreviewWindow(std::move(pages));
        // Nobody else deletes this window; closing it frees the pages as well.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return window;
    }
    void ShowPreviewModal(std::unique_ptr<PageStore> pages) override {
        StandardBandPreviewWindow window(std::move(pages));
        Ui().ExecDialog(window);
    }
};

}  // namespace

BandPreviewFactory SetBandPreviewInterface(BandPreviewFactory factory) {
    BandPreviewFactory previous = std::move(RegisteredFactory());
    RegisteredFactory() = std::move(factory);
    return previous;
}

std::unique_ptr<TBandPreviewInterface> MakeBandPreviewInterface() {
    // A factory that returns null also ends in the standard preview, so the caller gets an object
    // either way.
    if (RegisteredFactory())
        if (std::unique_ptr<TBandPreviewInterface> made = RegisteredFactory()()) return made;
    return std::make_unique<StandardBandPreview>();
}

}  // namespace kx::reports

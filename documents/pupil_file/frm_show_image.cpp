/*
 * Shows the pages of a stored image one at a time, scaled to the window. Fill decodes the bytes
 * into pages_ and shows the first page; buttons and keys then go through ShowPage, which keeps
 * page_ in range and calls FitImage. A resize calls FitImage again for the same page.
 */
#include "documents/pupil_file/frm_show_image.h"

#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>

#include "documents/pupil_file/tiff_pages.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_show_image.h"

namespace kx {

TfrmShowImage::TfrmShowImage(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmShowImage>()) {
    ui_->setupUi(this);
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btVorherigeSeite, &QPushButton::clicked, this, [this] { ShowPage(page_ - 1); });
    connect(ui_->btNaechsteSeite, &QPushButton::clicked, this, [this] { ShowPage(page_ + 1); });
}

TfrmShowImage::~TfrmShowImage() = default;

bool TfrmShowImage::Fill(const QString& caption, const QByteArray& data) {
    setWindowTitle(caption);
    pages_ = ReadImagePages(data);
    const bool several = pages_.size() > 1;
    ui_->btVorherigeSeite->setVisible(several);
    ui_->btNaechsteSeite->setVisible(several);
    ui_->lbSeite->setVisible(several);
    page_ = 0;
    // Also runs with no pages, to clear a picture left from an earlier Fill.
    ShowPage(0);
    return !pages_.empty();
}

void TfrmShowImage::ShowStream(const QString& caption, const QByteArray& data) {
    if (!Fill(caption, data)) {
        Ui().MessageBox(QStringLiteral("Das Bild kann nicht angezeigt werden."), caption, UiIcon::Warning);
        return;
    }
    Ui().ExecDialog(*this);
}

void TfrmShowImage::ShowPage(int index) {
    if (pages_.empty()) {
        ui_->imgBild->clear();
        return;
    }
    // Going past either end stays on the end page: with 3 pages, index 3 becomes 2 and -1 becomes
    // 0.
    page_ = qBound(0, index, PageCount() - 1);
    ui_->lbSeite->setText(QStringLiteral("Seite %1 von %2").arg(page_ + 1).arg(PageCount()));
    ui_->btVorherigeSeite->setEnabled(page_ > 0);
    ui_->btNaechsteSeite->setEnabled(page_ + 1 < PageCount());
    FitImage();
}

void TfrmShowImage::FitImage() {
    // A resize can arrive before Fill has loaded anything.
    if (pages_.empty()) return;
    const QSize room = ui_->imgBild->size();
    if (room.width() < 2 || room.height() < 2) return;
    // Scales from the full page, not from the pixmap on show, so repeated resizing does not add up
    // losses.
    const QImage& image = pages_[static_cast<std::size_t>(page_)];
    ui_->imgBild->setPixmap(
        QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmShowImage::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FitImage();
}

void TfrmShowImage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageDown) {
        ShowPage(page_ + 1);
        return;
    }
    if (event->key() == Qt::Key_PageUp) {
        ShowPage(page_ - 1);
        return;
    }
    // Other keys keep their usual dialog meaning, such as Escape to close.
    QDialog::keyPressEvent(event);
}

}  // namespace kx

#pragma once
// The image viewer of the pupil file: a stored picture or scan fitted into
// the window (refitted when it is resized); the pages of a multi-page scan
// one at a time.
#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

namespace Ui {
class TfrmShowImage;
}

namespace kx {

class TfrmShowImage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShowImage(QWidget* parent = nullptr);
    ~TfrmShowImage() override;

    // Caption and image, without showing; false when the data is no picture.
    bool Fill(const QString& caption, const QByteArray& data);
    // Fill, then modally; "Das Bild kann nicht angezeigt werden." when the
    // data is no picture.
    void ShowStream(const QString& caption, const QByteArray& data);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    int CurrentPage() const { return page_; }
    void ShowPage(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FitImage();
    std::unique_ptr<Ui::TfrmShowImage> ui_;
    std::vector<QImage> pages_;
    int page_ = 0;
};

}  // namespace kx

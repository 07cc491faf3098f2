#pragma once
// The modeless one-line wait window: borderless, always on top, a black
// border round a white panel with "Bitte warten!" and the message below it.
// Closing it frees it.
#include <QWidget>
#include <memory>

namespace Ui {
class TfrmQVWaitInfo;
}

namespace kx {

class TfrmQVWaitInfo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmQVWaitInfo(QWidget* parent = nullptr);
    ~TfrmQVWaitInfo() override;

    void SetMessage(const QString& message);
    QString Message() const;

private:
    std::unique_ptr<Ui::TfrmQVWaitInfo> ui_;
};

}  // namespace kx

#pragma once
// The splash window shown while the program's main modules are made:
// borderless, white, always on top, centred on the screen; a frame, a yellow
// band, the application's icon, its title, the maker and the line
// "Programm wird gestartet....". It takes the application's title and icon
// when it is made and paints itself at once when it is shown.
#include <QWidget>
#include <memory>

namespace Ui {
class TQVSplashFRM;
}

namespace kx {

class TQVSplashFRM : public QWidget {
    Q_OBJECT
public:
    explicit TQVSplashFRM(QWidget* parent = nullptr);
    ~TQVSplashFRM() override;

    QString Title() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TQVSplashFRM> ui_;
};

}  // namespace kx

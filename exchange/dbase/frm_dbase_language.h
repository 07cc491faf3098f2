#pragma once
// TfrmdBaseLanguage: the question in which character set a dBase file was
// written, "OEM" (the DOS code page; preselected) or "ANSI" (Windows).
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmdBaseLanguage;
}

namespace kx {

class TfrmdBaseLanguage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmdBaseLanguage(QWidget* parent = nullptr);
    ~TfrmdBaseLanguage() override;

    // Shows the form through the UI services and keeps the chosen text
    // (also when the form is closed otherwise).
    void Execute();
    // "OEM" or "ANSI".
    const QString& Language() const { return language_; }

private:
    std::unique_ptr<Ui::TfrmdBaseLanguage> ui_;
    QString language_ = QStringLiteral("OEM");
};

}  // namespace kx

#pragma once
// TfrmQVWPTWatermark (" Formularhintergrund"): the form's background
// picture (variable "HG": file;x;y;width;height in 1/10 mm) and page frame
// ("RM4": left;top;right;bottom in 1/10 mm, only when all four are above
// 0). "<kein>" removes the picture; Cancel changes nothing.
#include <QDialog>
#include <array>
#include <memory>

namespace Ui {
class TfrmQVWPTWatermark;
}

namespace kx {

class TWPEditor;

class TfrmQVWPTWatermark : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPTWatermark(QWidget* parent = nullptr);
    ~TfrmQVWPTWatermark() override;
    // The list, the chosen file and the numbers from the two variables.
    void Fill(const QStringList& files, const QString& background, const QString& frame);
    QString BackgroundText(const QString& oldValue) const;
    QString FrameText() const;

private:
    std::unique_ptr<Ui::TfrmQVWPTWatermark> ui_;
};

// The dialog on the editor's document; currentFolder is the program's
// current folder, whose pictures are offered after the document's.
bool EditFormBackground(QWidget* owner, TWPEditor* editor, const QString& documentFile,
                        const QString& currentFolder);

}  // namespace kx

#pragma once
// "Bild einfügen": a picture file (PNG, JPEG or BMP) as an image object,
// in the text or placed freely on the page, with its size and position in
// cm. The object keeps the file as it is in its payload, which the native
// format writes with the document.
//
// Design notes
//  1. A file is checked before it is decoded: its size, its format (read
//     from the content, not the name) and its size in pixels; decoding runs
//     under an allocation limit. A damaged or hostile file is refused with a
//     German message and adds nothing.
//  2. The natural size comes from the resolution the file gives (96 dpi
//     when it gives none or a strange one); a picture wider than 16 cm is
//     shrunk to that width, keeping its proportions.
//  3. On the page: the object is relative to the page, with wrap mode 1 and
//     the position from the paper's top-left corner.
#include <QDialog>
#include <QString>

#include "platform/wordproc/wp_document.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kx {

struct TWPPictureLimits {
    qint64 maxFileBytes = 20 * 1024 * 1024;
    int maxSide = 10000;           // pixels
    qint64 maxPixels = 40000000;   // width x height
};

// Reads a picture file into an image object of its natural size (notes 1
// and 2); false with a German message, object unchanged.
bool WPLoadPicture(const QString& fileName, TWPTextObject& object, QString* error = nullptr,
                   const TWPPictureLimits& limits = {});

class TWPPictureDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPPictureDialog(QWidget* parent = nullptr);
    void Fill(bool onPage);
    // Loads the file named and shows its natural size.
    bool LoadFile(const QString& fileName, QString* error);
    // The image object with the size and position typed; false (object
    // unchanged) with a German message.
    bool Collect(TWPTextObject& object, QString* error) const;
    static bool Execute(TWPTextObject& object, bool onPage, QWidget* parent = nullptr);

private:
    void Browse();
    void WidthEdited();
    void HeightEdited();
    void PlacementChanged();
    TWPTextObject loaded_;
    QString loadedFile_;
    QLineEdit *edFile_, *edWidth_, *edHeight_, *edLeft_, *edTop_;
    QCheckBox* chKeepRatio_;
    QComboBox* cbPlacement_;
    QLabel* lbInfo_;
};

}  // namespace kx

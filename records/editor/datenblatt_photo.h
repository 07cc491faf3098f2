#pragma once
// The pupil photo in its stored form: a JPEG of 413 x 531 pixels at 300 dpi
// (a passport picture of 35 x 45 mm), kept in the BLOB column `Bild` of
// `schueler`. The record editor normalises every picture it loads; the data
// check normalises the stored photos of all pupils.
//
// Normalisation, in its numbered steps:
//   1. markers and meta data are dropped (only the pixels are kept) and the
//      resolution is set to 300 x 300 dpi;
//   2. a picture that is neither 413 pixels wide nor 531 pixels high is
//      resampled proportionally (smooth filter): to a width of 413 when it
//      is wider than high, else to a height of 531; then it is centred on a
//      canvas of exactly 413 x 531 pixels, the margin filled with the given
//      colour (a picture that ends up wider than 413 loses its sides);
//   3. a picture already 413 wide or 531 high keeps its size;
//   4. the result is written as JPEG.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace kx {

inline constexpr int kPupilPhotoWidth = 413;
inline constexpr int kPupilPhotoHeight = 531;
inline constexpr int kPupilPhotoDpi = 300;

// Whether the normalisation changes the size of a picture of this size
// (step 2): neither the width is 413 nor the height 531.
bool PupilPhotoNeedsResampling(QSize size);

// Steps 1 to 3. A null image gives a null image.
QImage NormalizePupilPhoto(const QImage& photo, const QColor& margin = Qt::white);

// Step 4 for an image already normalised: JPEG bytes with 300 dpi in the
// header; empty for a null image.
QByteArray PupilPhotoJpeg(const QImage& photo);

// Reads a picture in any format the program reads (JPEG, PNG, BMP, ...),
// normalises it and returns the JPEG; empty when the bytes are no picture.
QByteArray NormalizePupilPhotoData(const QByteArray& bytes, const QColor& margin = Qt::white);
// The same for a picture file; empty when the file cannot be read or is no
// picture.
QByteArray NormalizePupilPhotoFile(const QString& path, const QColor& margin = Qt::white);

}  // namespace kx

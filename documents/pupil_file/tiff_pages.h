#pragma once
// Scanned pages as TIFF and back, in memory (libtiff), without widgets.
//   WriteBilevelTiff: one directory per page, 1 bit per pixel, CCITT
//   group 4, photometric min-is-white, resolution in dots per inch, pages
//   numbered.
//   ReadImagePages: the pages of stored image data; TIFF through libtiff
//   (every page), JPEG, PNG, BMP and GIF through Qt (one page); nothing
//   for data that is no picture.
#include <QByteArray>
#include <QImage>
#include <vector>

namespace kx {

// A page as black and white (QImage::Format_Mono, index 1 = black); pixels
// darker than the middle grey become black.
QImage ToBilevel(const QImage& page);
// Empty when there are no pages or writing failed.
QByteArray WriteBilevelTiff(const std::vector<QImage>& pages, int dpi);
std::vector<QImage> ReadImagePages(const QByteArray& data);
bool LooksLikeTiff(const QByteArray& data);

}  // namespace kx

#pragma once
// A pupil photo as the record editor stores it: a small JPEG of one colour.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace kxtest {

inline QByteArray TestPhotoJpeg(const QColor& colour) {
    QImage photo(40, 52, QImage::Format_RGB32);
    photo.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG");
    return bytes;
}

}  // namespace kxtest

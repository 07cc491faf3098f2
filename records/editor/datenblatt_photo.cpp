/*
 * Turns a picture into the stored form of the pupil photo. NormalizePupilPhotoFile reads the bytes
 * and passes them to NormalizePupilPhotoData, which decodes them, has NormalizePupilPhoto fit the
 * size and PupilPhotoJpeg encode the result. A failure at any stage gives an empty result instead
 * of an exception, so callers test for that.
 */
#include "records/editor/datenblatt_photo.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

namespace kx {

namespace {

// 300 dots per inch in the dots per metre that QImage keeps.
int DotsPerMetre(int dpi) { return static_cast<int>(std::lround(dpi / 0.0254)); }

// 300 dpi is 300 / 0.0254, rounded to 11811 dots per metre. Only the resolution changes, not the
// pixels.
QImage WithResolution(QImage image) {
    image.setDotsPerMeterX(DotsPerMetre(kPupilPhotoDpi));
    image.setDotsPerMeterY(DotsPerMetre(kPupilPhotoDpi));
    return image;
}

}  // namespace

bool PupilPhotoNeedsResampling(QSize size) {
    return size.width() != kPupilPhotoWidth && size.height() != kPupilPhotoHeight;
}

QImage NormalizePupilPhoto(const QImage& photo, const QColor& margin) {
    if (photo.isNull()) return {};
    // 1. Only the pixels: a fresh image carries no text keys, colour
    //    profile or other meta data of the source.
    const QImage pixels = photo.convertToFormat(QImage::Format_RGB32);
    // 3. Already the width or the height of the passport picture.
    if (!PupilPhotoNeedsResampling(pixels.size())) {
        QImage kept(pixels.size(), QImage::Format_RGB32);
        kept.fill(margin);
        QPainter painter(&kept);
        painter.drawImage(0, 0, pixels);
        // The painter has to let go of the image before it is moved out.
        painter.end();
        return WithResolution(std::move(kept));
    }
    // 2. Proportional resampling, then the canvas.
    const QImage scaled = pixels.height() < pixels.width()
                              ? pixels.scaledToWidth(kPupilPhotoWidth, Qt::SmoothTransformation)
                              : pixels.scaledToHeight(kPupilPhotoHeight, Qt::SmoothTransformation);
    QImage canvas(kPupilPhotoWidth, kPupilPhotoHeight, QImage::Format_RGB32);
    canvas.fill(margin);
    QPainter painter(&canvas);
    // A 600 x 600 picture is scaled to 531 x 531 and drawn at x = (413 - 531) / 2 = -59, so 59
    // pixels are lost on each side.
    painter.drawImage((kPupilPhotoWidth - scaled.width()) / 2, (kPupilPhotoHeight - scaled.height()) / 2, scaled);
    painter.end();
    return WithResolution(std::move(canvas));
}

QByteArray PupilPhotoJpeg(const QImage& photo) {
    if (photo.isNull()) return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    // A failed write gives an empty array, so bytes already in the buffer are not taken for a
    // photo.
    if (!writer.write(WithResolution(photo))) return {};
    return out;
}

QByteArray NormalizePupilPhotoData(const QByteArray& bytes, const QColor& margin) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // No format is named, so the reader goes by the content; undecodable bytes give a null image.
    const QImage image = reader.read();
    if (image.isNull()) return {};
    return PupilPhotoJpeg(NormalizePupilPhoto(image, margin));
}

QByteArray NormalizePupilPhotoFile(const QString& path, const QColor& margin) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return NormalizePupilPhotoData(file.readAll(), margin);
}

}  // namespace kx

#pragma once
// The embedded data of an image object:
//   u16 LE  marker 3601
//   u16 LE  length of the class name plus one (at most 99)
//   bytes   the class name and a zero byte
//   stream  the object's properties as the component writer streams a
//           root component (value_stream.h)
//   then    four zero bytes (the picture is stored by reference), or a
//           three-letter picture type ("PNG", "BMP" ...) and a zero byte
//           followed by the picture file.
// What follows the reference marker is kept too: Base64 without padding
// may add up to two zero bytes, which a round trip keeps as they are.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/wordproc/wp_document.h"

namespace kx {

constexpr quint16 kWPPayloadMarker = 3601;
constexpr int kWPPayloadClassMax = 98;

QByteArray WPBuildImagePayload(const TWPImagePayload& payload);
// False (with a reason in error) for a payload that does not hold together.
bool WPParseImagePayload(QByteArrayView data, TWPImagePayload& payload, QString* error = nullptr);

}  // namespace kx

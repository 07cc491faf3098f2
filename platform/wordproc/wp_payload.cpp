/*
 * Builds and reads the byte form of an image object's embedded data; the two functions mirror each
 * other. Both go through the same order: marker, class name with its length, streamed properties,
 * picture header, picture bytes. The parser checks marker and name length before it touches the
 * rest and fills a local result, so the caller's payload changes only on success.
 */
#include "platform/wordproc/wp_payload.h"

namespace kx {

QByteArray WPBuildImagePayload(const TWPImagePayload& payload) {
    TValueWriter w;
    const QByteArray cls = payload.className.toLatin1().left(kWPPayloadClassMax);
    // The length counts the closing zero byte: "TWPOImage" has 9 letters, so 10 is written, low
    // byte first.
    const auto len = static_cast<quint16>(cls.size() + 1);
    w.Byte(kWPPayloadMarker & 0xFF);
    w.Byte(kWPPayloadMarker >> 8);
    w.Byte(len & 0xFF);
    w.Byte(len >> 8);
    w.Raw(cls);
    w.Byte(0);
    w.WriteComponent(payload.properties);
    if (payload.pictureType.isEmpty()) {
        w.Raw(QByteArray(4, '\0'));
    } else {
        // Shorter types are padded with spaces, because the parser looks for the zero byte at
        // index 3.
        w.Raw(payload.pictureType.left(3).leftJustified(3, ' '));
        w.Byte(0);
    }
    w.Raw(payload.picture);
    return w.Data();
}

bool WPParseImagePayload(QByteArrayView data, TWPImagePayload& payload, QString* error) {
    auto fail = [&](const char* why) {
        if (error) *error = QString::fromLatin1(why);
        return false;
    };
    if (data.size() < 4) return fail("payload too short");
    auto u16 = [&](qsizetype at) {
        return static_cast<quint16>(static_cast<uint8_t>(data[at]) | (static_cast<uint8_t>(data[at + 1]) << 8));
    };
    if (u16(0) != kWPPayloadMarker) return fail("payload marker missing");
    const int len = u16(2);
    if (len < 2 || len > kWPPayloadClassMax + 1 || 4 + len > data.size()) return fail("class name length out of range");
    if (data[4 + len - 1] != '\0') return fail("class name not terminated");
    TWPImagePayload p;
    p.className = QString::fromLatin1(data.sliced(4, len - 1));
    TValueReader r(data.sliced(4 + len));
    try {
        p.properties = r.ReadComponent();
    } catch (const TValueStreamError& e) {
        if (error) *error = QString::fromLatin1(e.what());
        return false;
    }
    const QByteArrayView rest = data.sliced(4 + len + r.Position());
    // With fewer than four bytes left, nothing or only zeros still counts as a picture stored by
    // reference; other short rests end as a damaged header.
    const bool zeros = rest.size() < 4 ? rest.count('\0') == rest.size()
                                       : rest[0] == '\0' && rest[1] == '\0' && rest[2] == '\0' && rest[3] == '\0';
    if (zeros) {
        if (rest.size() > 4) p.picture = rest.sliced(4).toByteArray();
    } else if (rest.size() >= 4 && rest[3] == '\0') {
        p.pictureType = rest.first(3).toByteArray();
        p.picture = rest.sliced(4).toByteArray();
    } else {
        return fail("picture header damaged");
    }
    payload = std::move(p);
    return true;
}

}  // namespace kx

#include "core/domain/laufbahn.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <limits>
#include <string>

#include "platform/text/cp1252_codec.h"

namespace kx {

namespace {

// Type bytes of the value stream.
enum ValueType : unsigned char {
    kListEnd = 0,
    kListBegin = 1,
    kInt8 = 2,
    kInt16 = 3,
    kInt32 = 4,
    kString = 6,
    kFalse = 8,
    kTrue = 9,
    kLString = 12,
    kWString = 18,
    kUtf8String = 20,
};

constexpr std::int32_t kFirstKeptSchuljahr = 1951;

// The stream broke off or holds something else than expected.
struct StreamBroken {};

// What a text becomes when stored as Windows-1252 (the pupil table's texts
// are; a character without a byte takes its nearest letters).
QString AsStored(const QString& text) { return Cp1252ToQString(QStringToCp1252(text)); }

class Writer {
public:
    explicit Writer(QIODevice& device) : device_(device) {}

    bool ok() const { return ok_; }

    void Byte(unsigned char b) { Raw(reinterpret_cast<const char*>(&b), 1); }

    void Int32Data(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                               static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
        Raw(bytes, 4);
    }

    void Integer(std::int32_t value) {
        if (value >= -128 && value <= 127) {
            Byte(kInt8);
            Byte(static_cast<unsigned char>(static_cast<std::int8_t>(value)));
        } else if (value >= -32768 && value <= 32767) {
            Byte(kInt16);
            const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
            Byte(static_cast<unsigned char>(u & 0xFF));
            Byte(static_cast<unsigned char>(u >> 8));
        } else {
            Byte(kInt32);
            Int32Data(value);
        }
    }

    void Boolean(bool value) { Byte(value ? kTrue : kFalse); }

    void Text(const QString& text) {
        const std::string bytes = QStringToCp1252(text);
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
        if (ascii && bytes.size() < 256) {
            Byte(kString);
            Byte(static_cast<unsigned char>(bytes.size()));
            Raw(bytes.data(), bytes.size());
        } else if (ascii) {
            Byte(kLString);
            Int32Data(static_cast<std::int32_t>(bytes.size()));
            Raw(bytes.data(), bytes.size());
        } else {
            const QByteArray utf8 = Cp1252ToQString(bytes).toUtf8();
            Byte(kUtf8String);
            Int32Data(static_cast<std::int32_t>(utf8.size()));
            Raw(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        }
    }

private:
    void Raw(const char* data, std::size_t size) {
        if (size == 0 || !ok_) return;
        if (device_.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) ok_ = false;
    }

    QIODevice& device_;
    bool ok_ = true;
};

class Reader {
public:
    explicit Reader(QIODevice& device) : device_(device) {}

    unsigned char Byte() {
        char c = 0;
        if (!device_.getChar(&c)) throw StreamBroken{};
        return static_cast<unsigned char>(c);
    }

    unsigned char PeekByte() {
        char c = 0;
        if (device_.peek(&c, 1) != 1) throw StreamBroken{};
        return static_cast<unsigned char>(c);
    }

    std::int32_t Int32Data() {
        const QByteArray b = Bytes(4);
        const std::uint32_t u = static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[1])) << 8) |
                                (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[2])) << 16) |
                                (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[3])) << 24);
        return static_cast<std::int32_t>(u);
    }

    std::int32_t Integer() {
        switch (Byte()) {
            case kInt8:
                return static_cast<std::int8_t>(Byte());
            case kInt16: {
                const std::uint16_t lo = Byte();
                const std::uint16_t hi = Byte();
                return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
            }
            case kInt32:
                return Int32Data();
            default:
                throw StreamBroken{};
        }
    }

    bool Boolean() {
        switch (Byte()) {
            case kFalse:
                return false;
            case kTrue:
                return true;
            default:
                throw StreamBroken{};
        }
    }

    QString Text() {
        switch (Byte()) {
            case kString: {
                const QByteArray b = Bytes(Byte());
                return Cp1252ToQString(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
            }
            case kLString: {
                const QByteArray b = Bytes(Length());
                return Cp1252ToQString(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
            }
            case kUtf8String:
                return AsStored(QString::fromUtf8(Bytes(Length())));
            case kWString: {
                const qint64 units = Length();
                const QByteArray b = Bytes(units * 2);
                QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
                for (qsizetype i = 0; i < units; ++i)
                    text[i] = QChar(static_cast<char16_t>(static_cast<std::uint8_t>(b[2 * i]) |
                                                          (static_cast<std::uint8_t>(b[2 * i + 1]) << 8)));
                return AsStored(text);
            }
            default:
                throw StreamBroken{};
        }
    }

    void Expect(unsigned char type) {
        if (Byte() != type) throw StreamBroken{};
    }

private:
    qint64 Length() {
        const std::int32_t n = Int32Data();
        if (n < 0) throw StreamBroken{};
        return n;
    }

    // Exactly count bytes; a damaged length never makes more room than the
    // bytes that actually come.
    QByteArray Bytes(qint64 count) {
        QByteArray out;
        constexpr qint64 kChunk = 64 * 1024;
        while (out.size() < count) {
            const QByteArray part = device_.read(std::min(kChunk, count - out.size()));
            if (part.isEmpty()) throw StreamBroken{};
            out.append(part);
        }
        return out;
    }

    QIODevice& device_;
};

TSchullaufbahndaten ReadEntry(Reader& r) {
    TSchullaufbahndaten e;
    e.Schuljahr = r.Integer();
    e.Stufe = r.Integer();
    e.Schulform = r.Text();
    e.Klasse = r.Text();
    e.Reserve1 = r.Text();
    e.Klassenlehrer = r.Text();
    e.Schule = r.Text();
    e.Reserve2 = r.Text();
    e.Relikurs = r.Text();
    e.AuFoe = r.Text();
    e.Fremdsprachen = r.Text();
    e.Betreuungsgruppe = r.Text();
    e.FUnterricht = r.Text();
    e.AG = r.Text();
    e.NV = r.Boolean();
    e.Beurlaubt = r.Boolean();
    e.Fehlzeiten = r.Text();
    e.Reserve3 = r.Text();
    for (int i = 0; i < 3; ++i) r.Text();  // reserved
    return e;
}

void WriteEntry(Writer& w, const TSchullaufbahndaten& e) {
    w.Integer(e.Schuljahr);
    w.Integer(e.Stufe);
    w.Text(e.Schulform);
    w.Text(e.Klasse);
    w.Text(QString());  // Reserve1
    w.Text(e.Klassenlehrer);
    w.Text(e.Schule);
    w.Text(QString());  // Reserve2
    w.Text(e.Relikurs);
    w.Text(e.AuFoe);
    w.Text(e.Fremdsprachen);
    w.Text(e.Betreuungsgruppe);
    w.Text(e.FUnterricht);
    w.Text(e.AG);
    w.Boolean(e.NV);
    w.Boolean(e.Beurlaubt);
    w.Text(e.Fehlzeiten);
    w.Text(QString());  // Reserve3
    for (int i = 0; i < 3; ++i) w.Text(QString());  // reserved
}

}  // namespace

TSchullaufbahn::TSchullaufbahn() : signature_(QString::fromLatin1(kSignature)) {}

TSchullaufbahn::~TSchullaufbahn() = default;

bool TSchullaufbahn::LoadFromBytes(const std::string& stored) {
    lastRead_ = CareerRead::Complete;
    if (stored.empty()) return true;
    QByteArray bytes(stored.data(), static_cast<qsizetype>(stored.size()));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    return LoadFromStream(in);
}

bool TSchullaufbahn::LoadFromStream(QIODevice& stream) {
    if (!stream.isSequential()) stream.seek(0);
    Reader r(stream);
    // 1. The signature.
    lastRead_ = CareerRead::Foreign;
    try {
        if (r.Text() != signature_) return false;
    } catch (const StreamBroken&) {
        return false;
    }
    // 2.-3. The entries up to the list end; a break keeps what was read.
    lastRead_ = CareerRead::Partial;
    try {
        r.Expect(kListBegin);
        while (r.PeekByte() != kListEnd) Add(ReadEntry(r));
        r.Expect(kListEnd);
        if (stream.atEnd()) lastRead_ = CareerRead::Complete;
    } catch (const StreamBroken&) {
    }
    return true;
}

bool TSchullaufbahn::SaveToStream(QIODevice& stream) const {
    if (!stream.isSequential()) stream.seek(0);
    Writer w(stream);
    w.Text(signature_);
    w.Byte(kListBegin);
    for (const auto& item : items_) WriteEntry(w, *item);
    w.Byte(kListEnd);
    return w.ok();
}

int TSchullaufbahn::IndexOfSchuljahr(int year) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->Schuljahr == year) return static_cast<int>(i);
    return -1;
}

int TSchullaufbahn::Add(const TSchullaufbahndaten& entry) {
    if (entry.Schuljahr < kFirstKeptSchuljahr) return -1;
    items_.push_back(std::make_unique<TSchullaufbahndaten>(entry));
    return Count() - 1;
}

bool TSchullaufbahn::ReplaceItem(int index, const TSchullaufbahndaten& entry) {
    if (index < 0 || index >= Count()) return false;
    *items_[static_cast<std::size_t>(index)] = entry;
    return true;
}

}  // namespace kx

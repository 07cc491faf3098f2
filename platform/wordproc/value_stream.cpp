/*
 * Turns typed values and component trees into bytes and back. The writer appends to one buffer,
 * while the reader moves a single position forward and lets each type byte decide how much data
 * follows. WriteValue and ReadValue recurse through lists and collection properties; components
 * add names, properties and children on top of them. Nothing but lengths and end bytes separates
 * the parts, so calls on the reader must come in the order the data was written.
 */
#include "platform/wordproc/value_stream.h"

#include "platform/text/cp1252_codec.h"

namespace kx {
namespace {

// Item has no equality operator, so its fields are compared here. The index type counts too: index
// 5 held as Int8 and as Int16 differ, since they are written as different bytes. Comparing the
// properties leads back into TVclValue::operator==, so nested collections are covered.
bool SameItems(const std::vector<TVclValue::Item>& a, const std::vector<TVclValue::Item>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].hasIndex != b[i].hasIndex || a[i].indexValue != b[i].indexValue ||
            a[i].indexType != b[i].indexType || !(a[i].properties == b[i].properties))
            return false;
    }
    return true;
}

// Data size of the float types; -1 tells ReadValue that no fixed-size data follows, as for nil,
// true and false.
int FixedSize(TVclType type) {
    switch (type) {
    case TVclType::Extended: return 10;
    case TVclType::Single: return 4;
    case TVclType::Currency:
    case TVclType::Date:
    case TVclType::Double: return 8;
    default: return -1;
    }
}

}  // namespace

QString TVclValue::Text() const {
    switch (type) {
    case TVclType::Utf8String: return QString::fromUtf8(bytes);
    case TVclType::WString:
        // The size is halved because fromUtf16 counts 16-bit units, not bytes.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    case TVclType::String:
    case TVclType::LString:
    case TVclType::Ident: return Cp1252ToQString(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    default: return QString();
    }
}

bool TVclValue::operator==(const TVclValue& o) const {
    return type == o.type && integer == o.integer && bytes == o.bytes && list == o.list && set == o.set &&
           SameItems(collection, o.collection);
}

// Emits the low bytes first. Negative numbers arrive as two's complement, so cutting them to size
// keeps their value: -2 in one byte is FE, which the reader sign-extends again.
void TValueWriter::Le(quint64 value, int size) {
    for (int i = 0; i < size; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
}

// The ranges are signed, so 200 does not fit type 2 and becomes 03 C8 00, and -129 becomes 03 7F
// FF.
void TValueWriter::WriteInteger(qint64 value) {
    if (value >= -128 && value <= 127) {
        Byte(2);
        Le(static_cast<quint64>(value), 1);
    } else if (value >= -32768 && value <= 32767) {
        Byte(3);
        Le(static_cast<quint64>(value), 2);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        Byte(4);
        Le(static_cast<quint64>(value), 4);
    } else {
        Byte(19);
        Le(static_cast<quint64>(value), 8);
    }
}

void TValueWriter::WriteString(const QString& text) {
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() > 127) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        const QByteArray utf8 = text.toUtf8();
        Byte(20);
        Le(static_cast<quint64>(utf8.size()), 4);
        Raw(utf8);
        return;
    }
    // Only characters up to 127 get here, so Latin-1 gives one byte per character without loss. A
    // text of 300 characters is written as 0C 2C 01 00 00 and then its bytes.
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() <= 255) {
        Byte(6);
        Byte(static_cast<uint8_t>(bytes.size()));
    } else {
        Byte(12);
        Le(static_cast<quint64>(bytes.size()), 4);
    }
    Raw(bytes);
}

// The length must fit one byte, so anything after the first 255 bytes is dropped.
void TValueWriter::WriteShortString(QByteArrayView bytes) {
    const qsizetype n = std::min<qsizetype>(bytes.size(), 255);
    Byte(static_cast<uint8_t>(n));
    Raw(bytes.first(n));
}

// Writes the value in the type it holds and does not pick a smaller one, unlike WriteInteger and
// WriteString. The integer must therefore fit the type, or its high bytes are lost.
void TValueWriter::WriteValue(const TVclValue& v) {
    Byte(static_cast<uint8_t>(v.type));
    switch (v.type) {
    case TVclType::Int8: Le(static_cast<quint64>(v.integer), 1); break;
    case TVclType::Int16: Le(static_cast<quint64>(v.integer), 2); break;
    case TVclType::Int32: Le(static_cast<quint64>(v.integer), 4); break;
    case TVclType::Int64: Le(static_cast<quint64>(v.integer), 8); break;
    case TVclType::String:
    case TVclType::Ident: WriteShortString(v.bytes); break;
    case TVclType::Binary:
    case TVclType::LString:
    case TVclType::Utf8String:
        Le(static_cast<quint64>(v.bytes.size()), 4);
        Raw(v.bytes);
        break;
    case TVclType::WString:
        // The count is in characters, two bytes each; ReadValue doubles it again.
        Le(static_cast<quint64>(v.bytes.size() / 2), 4);
        Raw(v.bytes);
        break;
    case TVclType::List:
        for (const TVclValue& item : v.list) WriteValue(item);
        Byte(0);
        break;
    case TVclType::Set:
        // An empty name would be written as a lone 0, which reads as the end of the set.
        for (const QByteArray& name : v.set) WriteShortString(name);
        Byte(0);
        break;
    case TVclType::Collection:
        for (const TVclValue::Item& item : v.collection) {
            if (item.hasIndex) {
                Byte(static_cast<uint8_t>(item.indexType));
                Le(static_cast<quint64>(item.indexValue), item.indexType == TVclType::Int8    ? 1
                                                          : item.indexType == TVclType::Int16 ? 2
                                                                                              : 4);
            }
            Byte(1);
            for (const TVclProperty& p : item.properties) {
                WriteShortString(p.name);
                WriteValue(p.value);
            }
            // This 0 ends the item's properties, the one after the loop ends the collection.
            Byte(0);
        }
        Byte(0);
        break;
    // The bytes go out with no length, so a float must hold exactly the size FixedSize gives for
    // its type.
    default: Raw(v.bytes); break;  // fixed-size floats and the empty types
    }
}

void TValueWriter::WriteComponent(const TVclComponent& c) {
    if (c.hasSignature) Raw("TPF0");
    Raw(c.prefix);
    WriteShortString(c.className);
    WriteShortString(c.name);
    for (const TVclProperty& p : c.properties) {
        WriteShortString(p.name);
        WriteValue(p.value);
    }
    // Two end bytes are needed even without properties or children: this one closes the
    // properties, the last one the children.
    Byte(0);
    for (const TVclComponent& child : c.children) WriteComponent(child);
    Byte(0);
}

uint8_t TValueReader::Byte() {
    if (pos_ >= data_.size()) throw TValueStreamError("value stream ends early");
    return static_cast<uint8_t>(data_[pos_++]);
}

// The count is checked before anything is allocated, so a damaged length cannot ask for a huge
// buffer. The result is a copy that outlives the reader.
QByteArray TValueReader::Bytes(qint64 count) {
    if (count < 0 || count > Remaining()) throw TValueStreamError("value stream length out of range");
    QByteArray out(data_.data() + pos_, static_cast<qsizetype>(count));
    pos_ += static_cast<qsizetype>(count);
    return out;
}

quint64 TValueReader::Le(int size) {
    if (size > Remaining()) throw TValueStreamError("value stream ends early");
    quint64 v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<quint64>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
    pos_ += size;
    return v;
}

// Only looks at the type byte; the position stays, so callers can choose a branch and then read
// the whole value.
TVclType TValueReader::NextType() const {
    if (AtEnd()) throw TValueStreamError("value stream ends early");
    const uint8_t b = static_cast<uint8_t>(data_[pos_]);
    if (b > 21) throw TValueStreamError("unknown value type");
    return static_cast<TVclType>(b);
}

// The casts to signed types restore the sign: FF read as Int8 gives -1. The type byte is consumed
// even when it is not an integer type and this throws.
qint64 TValueReader::ReadInteger() {
    switch (static_cast<TVclType>(Byte())) {
    case TVclType::Int8: return static_cast<int8_t>(Le(1));
    case TVclType::Int16: return static_cast<int16_t>(Le(2));
    case TVclType::Int32: return static_cast<int32_t>(Le(4));
    case TVclType::Int64: return static_cast<qint64>(Le(8));
    default: throw TValueStreamError("integer value expected");
    }
}

// The type is checked before reading, so on a wrong type the position has not moved.
QString TValueReader::ReadString() {
    const TVclType type = NextType();
    switch (type) {
    case TVclType::String:
    case TVclType::LString:
    case TVclType::Utf8String:
    case TVclType::WString:
    case TVclType::Ident: return ReadValue().Text();
    default: throw TValueStreamError("string value expected");
    }
}

void TValueReader::ReadListBegin() {
    if (Byte() != 1) throw TValueStreamError("list expected");
}

void TValueReader::ReadListEnd() {
    if (Byte() != 0) throw TValueStreamError("end of list expected");
}

QByteArray TValueReader::ReadShortString() { return Bytes(Byte()); }

TVclValue TValueReader::ReadValue(int depth) {
    if (depth > kVclMaxDepth) throw TValueStreamError("value stream nested too deeply");
    TVclValue v;
    v.type = NextType();
    // Steps over the type byte that NextType only looked at.
    ++pos_;
    switch (v.type) {
    case TVclType::Int8: v.integer = static_cast<int8_t>(Le(1)); break;
    case TVclType::Int16: v.integer = static_cast<int16_t>(Le(2)); break;
    case TVclType::Int32: v.integer = static_cast<int32_t>(Le(4)); break;
    case TVclType::Int64: v.integer = static_cast<qint64>(Le(8)); break;
    case TVclType::String:
    case TVclType::Ident: v.bytes = ReadShortString(); break;
    case TVclType::Binary:
    case TVclType::LString:
    case TVclType::Utf8String: v.bytes = Bytes(static_cast<qint64>(Le(4))); break;
    // The count is widened to 64 bits before doubling, so even the largest 32-bit count cannot
    // overflow and is caught by the check in Bytes.
    case TVclType::WString: v.bytes = Bytes(static_cast<qint64>(Le(4)) * 2); break;
    case TVclType::List:
        while (!EndOfList()) v.list.push_back(ReadValue(depth + 1));
        ReadListEnd();
        break;
    case TVclType::Set:
        for (;;) {
            QByteArray name = ReadShortString();
            if (name.isEmpty()) break;
            v.set.push_back(std::move(name));
        }
        break;
    case TVclType::Collection:
        while (!EndOfList()) {
            TVclValue::Item item;
            const TVclType t = NextType();
            // The index is optional: an item without one starts directly with the list byte 1. Any
            // other type here makes ReadListBegin throw.
            if (t == TVclType::Int8 || t == TVclType::Int16 || t == TVclType::Int32) {
                item.hasIndex = true;
                item.indexType = t;
                item.indexValue = ReadInteger();
            }
            ReadListBegin();
            item.properties = ReadProperties(depth + 1);
            v.collection.push_back(std::move(item));
        }
        ReadListEnd();
        break;
    default: {
        const int size = FixedSize(v.type);
        if (size > 0) v.bytes = Bytes(size);
        break;
    }
    }
    return v;
}

// The empty name that stops the loop is the end byte itself, so callers must not read another one.
// Values are read one level deeper than the given depth, which makes a collection inside a
// collection cost two levels.
std::vector<TVclProperty> TValueReader::ReadProperties(int depth) {
    std::vector<TVclProperty> props;
    for (;;) {
        QByteArray name = ReadShortString();
        if (name.isEmpty()) break;
        TVclProperty p;
        p.name = std::move(name);
        p.value = ReadValue(depth + 1);
        props.push_back(std::move(p));
    }
    return props;
}

TVclComponent TValueReader::ReadComponent(int depth) {
    if (depth > kVclMaxDepth) throw TValueStreamError("components nested too deeply");
    TVclComponent c;
    // The signature is accepted only before the root; owned components start at their prefix or
    // class name.
    if (depth == 0 && Remaining() >= 4 && data_.sliced(pos_, 4) == QByteArrayView("TPF0")) {
        c.hasSignature = true;
        pos_ += 4;
    }
    // A first byte of F0 or more is taken as filer flags, not as a class name length. The raw
    // bytes are kept for writing back: F2 02 05 is flags with a child position of 5, a prefix of
    // three bytes.
    if (!AtEnd() && (static_cast<uint8_t>(data_[pos_]) & 0xF0) == 0xF0) {
        const qsizetype start = pos_;
        const uint8_t flags = Byte();
        if (flags & 0x02) ReadInteger();  // child position
        c.prefix = QByteArray(data_.data() + start, pos_ - start);
    }
    c.className = ReadShortString();
    if (c.className.isEmpty()) throw TValueStreamError("component class name missing");
    c.name = ReadShortString();
    c.properties = ReadProperties(depth);
    while (!EndOfList()) c.children.push_back(ReadComponent(depth + 1));
    // At the end of the data EndOfList is false, so a missing end byte makes the loop above try
    // another child and throw instead of stopping quietly.
    ReadListEnd();
    return c;
}

}  // namespace kx

#pragma once
// The value stream of the component writer: every value is one type byte
// followed by its data, integers little-endian. The word processor's image
// payloads carry an object's properties in it, and the text-module file is
// a plain sequence of such values.
//
//   type  value                    data
//   0     end of a list            -
//   1     list                     values up to an end byte
//   2/3/4 integer                  1, 2 or 4 bytes (the smallest that holds it)
//   5     extended float           10 bytes
//   6     string up to 255 bytes   length byte, bytes
//   7     identifier               length byte, bytes
//   8/9   false / true             -
//   10    binary                   4 length bytes, bytes
//   11    set                      short strings up to an empty one
//   12    string of 256+ bytes     4 length bytes, bytes
//   13    nil                      -
//   14    collection               items (optional index integer, then a
//                                  property list up to an end byte) up to
//                                  an end byte
//   15/16/17  single, currency, date: 4, 8, 8 bytes
//   18    wide string              4-byte character count, UTF-16LE
//   19    64-bit integer           8 bytes
//   20    UTF-8 string             4 length bytes, bytes
//   21    double                   8 bytes
//
// A string with a character above 127 is written as type 20, any other as
// type 6 (up to 255 bytes) or 12. Plain strings read as Windows-1252.
//
// Readers check every length against what is left and every nesting
// against kVclMaxDepth; a damaged stream throws TValueStreamError and never
// reads past its end.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kx {

class TValueStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TVclType : uint8_t {
    Null = 0, List = 1, Int8 = 2, Int16 = 3, Int32 = 4, Extended = 5, String = 6, Ident = 7,
    False = 8, True = 9, Binary = 10, Set = 11, LString = 12, Nil = 13, Collection = 14,
    Single = 15, Currency = 16, Date = 17, WString = 18, Int64 = 19, Utf8String = 20, Double = 21,
};
constexpr int kVclMaxDepth = 32;

struct TVclProperty;

// One value as read, kept in the form it was written in, so that a value
// read and written again gives the same bytes.
struct TVclValue {
    TVclType type = TVclType::Null;
    qint64 integer = 0;                 // Int8..Int32, Int64
    QByteArray bytes;                   // strings (their bytes), ident, binary, float bytes
    std::vector<TVclValue> list;        // List
    std::vector<QByteArray> set;        // Set
    struct Item {
        bool hasIndex = false;           // an order index before the item
        qint64 indexValue = 0;
        TVclType indexType = TVclType::Int8;
        std::vector<TVclProperty> properties;
    };
    std::vector<Item> collection;       // Collection

    // The text of a string value (types 6, 7, 12, 18, 20).
    QString Text() const;
    bool operator==(const TVclValue& other) const;
};

struct TVclProperty {
    QByteArray name;
    TVclValue value;
    bool operator==(const TVclProperty&) const = default;
};

// A component as the component writer streams it: an optional filer prefix,
// class name, object name, properties, then owned components.
struct TVclComponent {
    bool hasSignature = false;  // "TPF0" before a root component
    QByteArray prefix;          // filer flags byte and child position, when given
    QByteArray className;
    QByteArray name;
    std::vector<TVclProperty> properties;
    std::vector<TVclComponent> children;
    bool operator==(const TVclComponent&) const = default;
};

class TValueWriter {
public:
    void WriteInteger(qint64 value);        // smallest of types 2, 3, 4 (19 beyond 32 bits)
    void WriteString(const QString& text);  // type 6, 12 or 20 by the rule above
    void WriteListBegin() { Byte(1); }
    void WriteListEnd() { Byte(0); }
    void WriteValue(const TVclValue& value);
    void WriteShortString(QByteArrayView bytes);  // length byte and bytes (names)
    void WriteComponent(const TVclComponent& component);
    void Byte(uint8_t b) { data_.append(static_cast<char>(b)); }
    void Raw(QByteArrayView bytes) { data_.append(bytes.data(), bytes.size()); }
    const QByteArray& Data() const { return data_; }

private:
    void Le(quint64 value, int size);
    QByteArray data_;
};

// The reader keeps its own reference to the bytes (shared, not copied), so
// a reader made from a temporary array reads valid memory.
class TValueReader {
public:
    explicit TValueReader(QByteArray data) : owned_(std::move(data)), data_(owned_) {}
    explicit TValueReader(QByteArrayView data) : TValueReader(data.toByteArray()) {}
    TValueReader(const TValueReader&) = delete;
    TValueReader& operator=(const TValueReader&) = delete;
    qsizetype Position() const { return pos_; }
    qsizetype Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    TVclType NextType() const;  // throws at the end

    qint64 ReadInteger();  // types 2, 3, 4, 19
    QString ReadString();  // types 6, 12, 18, 20 (and 7)
    void ReadListBegin();
    void ReadListEnd();
    bool EndOfList() const { return !AtEnd() && static_cast<uint8_t>(data_[pos_]) == 0; }
    TVclValue ReadValue(int depth = 0);
    QByteArray ReadShortString();
    // Reads a component as the component writer streams it (with or
    // without the "TPF0" signature).
    TVclComponent ReadComponent(int depth = 0);
    uint8_t Byte();
    QByteArray Bytes(qint64 count);

private:
    quint64 Le(int size);
    std::vector<TVclProperty> ReadProperties(int depth);
    QByteArray owned_;
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

}  // namespace kx

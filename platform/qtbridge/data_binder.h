#pragma once
// Data-aware widgets: a binder links Qt widgets to fields of the dataset of
// one data source, each through its own data link.
//
// Design
//  1. Supported widgets: QLineEdit, QComboBox (its text), QCheckBox,
//     QDateEdit, QPlainTextEdit and a QLabel that shows a picture from a
//     BLOB field. A widget shows the field of the current record and follows
//     every move, cancel and field change.
//  2. A user's edit asks the data source for edit state (AutoEdit); when the
//     dataset cannot go into edit state the widget shows the field's value
//     again and OnError is told. The edited value stays in the widget until
//     the record is written (UpdateRecord at post) or the line edit is left;
//     check box, combo box and date edit write at once. A value the field
//     refuses (a text for a number field) makes the post fail with the
//     field's error; the widget keeps the input.
//  3. A cancel shows the record's values again and drops pending input.
//     A keystroke whose edit read the record again (another user changed
//     it) is dropped the same way: the widget shows the stored values, the
//     dataset goes back to browse state and no text stays selected.
//  4. A QDateEdit shows NULL as its minimum date with a blank special text;
//     choosing the minimum date writes NULL.
//  5. Field texts are byte strings; they become widget texts and back
//     through the binder's text codec, UTF-8 unless set. Engine tables hold
//     Windows-1252 bytes: their forms pass the program's converter, and
//     the program's message decoder for the dataset's error messages.
//  6. Input is kept to what its field can store: a text field's widget
//     takes at most the field's size in characters, and input the codec
//     cannot store as typed is replaced in the widget by what the codec
//     stores (OnTextReplaced is told, once per input).
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_dataset.h"

class QWidget;

namespace kxplatform {

class TDataBinder : public QObject {
public:
    explicit TDataBinder(TDataSource& source, QObject* parent = nullptr);
    ~TDataBinder() override;

    // Links a widget to a field (by name, looked up on each use). Throws
    // std::invalid_argument for a widget kind not listed above.
    void Bind(QWidget* widget, std::string fieldName);
    void Unbind(QWidget* widget);
    // Whether the widget holds input not yet written to its field.
    bool IsModified(const QWidget* widget) const;

    // A refused edit or a value that could not be written from a widget
    // (told once, also when the write was part of a post that then fails).
    std::function<void(QWidget* widget, const QString& message)> OnError;

    // Input replaced in its widget by what the field's codec stores
    // (design note 6): typed is the text as it came in, stored the text the
    // widget shows now.
    std::function<void(QWidget* widget, const QString& typed, const QString& stored)> OnTextReplaced;

    // The text codec of design note 5; set it before binding widgets.
    using TextDecoder = std::function<QString(const std::string& bytes)>;
    using TextEncoder = std::function<std::string(const QString& text)>;
    void SetTextCodec(TextDecoder decode, TextEncoder encode);
    QString DecodeText(const std::string& bytes) const;
    std::string EncodeText(const QString& text) const;
    // The decoder of the dataset's error messages handed to OnError (UTF-8
    // unless set).
    void SetMessageDecoder(TextDecoder decode);
    QString DecodeMessage(const std::string& bytes) const;

private:
    class FieldLink;
    std::vector<std::unique_ptr<FieldLink>> links_;
    TDataSource& source_;
    TextDecoder decode_;
    TextEncoder encode_;
    TextDecoder decodeMessage_;
    bool reported_ = false;  // a link told OnError about its failed write
    bool telling_ = false;   // OnError runs (a message may be on the screen)
    // Hands a message to OnError, marking the time it takes.
    void Tell(QWidget* widget, const QString& message);
};

}  // namespace kxplatform

/*
 * Keeps Qt widgets and dataset fields in step, with one FieldLink per bound widget. Notices from
 * the dataset lead to Load, which copies the field into the widget; widget signals lead to
 * UserEdited, which asks for edit state and marks the input as pending. WritePending or a post
 * then brings it to UpdateData, which stores it in the field. Both directions can trigger each
 * other, so the flags loading_ and selfEditing_ break the circle. The binder owns the links and
 * shares with them its codecs, its callbacks and the flags about messages.
 */
#include "platform/qtbridge/data_binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kxplatform {

namespace {

// Example: 2024-01-01 is day 45292 counted from here. Load and WidgetValue must use the same
// origin, or a date would shift each time it is written.
const QDate kDayZero(1899, 12, 30);  // day 0 of a date-time value

// Chosen once in Bind from the widget's real class. The static_casts in FieldLink rely on it, so a
// new kind needs a branch in Connect, Load and WidgetValue.
enum class Kind { LineEdit, Combo, Check, Date, PlainText, Image };

}  // namespace

// Ties one widget to one field name. The widget is held by a QPointer, so when the form deletes it
// first the link stays in place but does nothing. modified_ means that the widget holds input the
// field has not yet accepted.
class TDataBinder::FieldLink : public TDataLink {
public:
    FieldLink(TDataBinder& binder, QWidget* widget, Kind kind, std::string fieldName)
        : binder_(binder), widget_(widget), kind_(kind), fieldName_(std::move(fieldName)) {}

    QWidget* Widget() const { return widget_; }
    bool Modified() const { return modified_; }

    // Connects the widget's edit signals.
    void Connect() {
        // The binder is the context object of the connections, which lets Unbind cut them all by
        // naming widget and binder. The lambdas hold a bare pointer to this link, so they must be
        // cut before the link is deleted.
        QWidget* w = widget_;
        switch (kind_) {
            case Kind::LineEdit: {
                auto* e = static_cast<QLineEdit*>(w);
                // textEdited reports typing but not setText. The signals used for the other kinds
                // also fire when code changes the widget, and there loading_ keeps a load from
                // counting as input.
                QObject::connect(e, &QLineEdit::textEdited, &binder_, [this] {
                    // Runs before UserEdited so that the text marked as pending, or written at
                    // once, is already the one the codec can store.
                    CheckStorable();
                    UserEdited(false);
                });
                QObject::connect(e, &QLineEdit::editingFinished, &binder_, [this] { WritePending(); });
                break;
            }
            case Kind::Combo:
                QObject::connect(static_cast<QComboBox*>(w), &QComboBox::currentTextChanged, &binder_, [this] {
                    CheckStorable();
                    UserEdited(true);
                });
                break;
            case Kind::Check:
                QObject::connect(static_cast<QCheckBox*>(w), &QCheckBox::toggled, &binder_,
                                 [this] { UserEdited(true); });
                break;
            case Kind::Date: {
                auto* d = static_cast<QDateEdit*>(w);
                // QDateEdit shows its minimum as an ordinary date unless a special text is set,
                // and an empty string counts as not set, hence the blank. A text set by the form
                // is kept.
                if (d->specialValueText().isEmpty()) d->setSpecialValueText(QStringLiteral(" "));
                QObject::connect(d, &QDateEdit::dateChanged, &binder_, [this] { UserEdited(true); });
                break;
            }
            case Kind::PlainText:
                QObject::connect(static_cast<QPlainTextEdit*>(w), &QPlainTextEdit::textChanged, &binder_, [this] {
                    CheckStorable();
                    UserEdited(false);
                });
                break;
            case Kind::Image: break;
        }
    }

    void Load() {
        if (!widget_) return;
        TField* f = Field();
        // The setters below emit change signals; while this is set, CheckStorable and UserEdited
        // ignore them.
        loading_ = true;
        // A load discards pending input. Callers that must keep the user's text therefore have to
        // avoid Load, as the selfEditing_ checks in the notices do.
        modified_ = false;
        switch (kind_) {
            case Kind::LineEdit: {
                auto* e = static_cast<QLineEdit*>(widget_.data());
                // The smaller limit wins: a form limit of 20 stays 20 for a field of size 30 and
                // becomes 10 for size 10. As the widget's current limit is part of the comparison,
                // repeated loads never widen it.
                e->setMaxLength(std::min(e->maxLength(), MaxLength(f)));
                e->setText(f ? binder_.DecodeText(f->AsString()) : QString());
                e->setReadOnly(!f || f->ReadOnly() || ReadOnly());
                break;
            }
            case Kind::Combo: {
                auto* c = static_cast<QComboBox*>(widget_.data());
                const QString text = f ? binder_.DecodeText(f->AsString()) : QString();
                if (c->isEditable()) {
                    if (QLineEdit* line = c->lineEdit())
                        line->setMaxLength(std::min(line->maxLength(), MaxLength(f)));
                    c->setEditText(text);
                } else {
                    // A text missing from the list gives index -1, which shows no selection
                    // instead of a wrong entry.
                    c->setCurrentIndex(c->findText(text));
                }
                break;
            }
            case Kind::Check: static_cast<QCheckBox*>(widget_.data())->setChecked(f && f->AsBoolean()); break;
            case Kind::Date: {
                auto* d = static_cast<QDateEdit*>(widget_.data());
                if (!f || f->IsNull()) {
                    d->setDate(d->minimumDate());
                } else {
                    // The fraction is the time of day and is dropped: 45292.75 shows 2024-01-01.
                    d->setDate(kDayZero.addDays(static_cast<qint64>(std::floor(f->AsDateTime()))));
                }
                break;
            }
            case Kind::PlainText: {
                auto* p = static_cast<QPlainTextEdit*>(widget_.data());
                p->setPlainText(f ? binder_.DecodeText(f->AsString()) : QString());
                p->setReadOnly(!f || f->ReadOnly() || ReadOnly());
                break;
            }
            case Kind::Image: {
                auto* l = static_cast<QLabel*>(widget_.data());
                QPixmap pm;
                if (f && !f->IsNull()) {
                    const std::string bytes = f->GetAsVariant().RawBytes();
                    pm.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
                }
                // Covers a missing field, NULL and bytes that Qt cannot read as a picture, so the
                // previous record's picture does not remain.
                if (pm.isNull()) {
                    l->clear();
                } else {
                    l->setPixmap(pm);
                }
                break;
            }
        }
        loading_ = false;
    }

    // Writes pending input into the field.
    void WritePending() {
        // While a message is shown the widget loses the focus; leaving it
        // then writes nothing (and tells nothing a second time).
        if (!modified_ || !widget_ || binder_.telling_) return;
        TField* f = Field();
        if (!f) return;
        // Reset before the write so that it tells about this attempt only; UpdateData sets it when
        // it has already shown the message.
        binder_.reported_ = false;
        try {
            // Exceptions end here because this runs from Qt signal handlers, through which they
            // must not pass. modified_ stays set after a failure, so leaving the line edit again
            // tries the write again.
            UpdateRecord();
        } catch (const std::exception& e) {
            // A link's UpdateData has told OnError about its widget's value.
            if (!binder_.reported_) binder_.Tell(widget_, binder_.DecodeMessage(e.what()));
        }
        binder_.reported_ = false;
    }

protected:
    // When the dataset closes, Field() returns null and Load empties the widget.
    void ActiveChanged() override { Load(); }
    void DataSetChanged() override {
        // The record was read again (a refresh after another user changed
        // it) while this widget's keystroke asked for edit state: the
        // keystroke was made on values that are gone.
        if (selfEditing_) {
            // Only noted here, because Edit is still running; UserEdited acts on it once that call
            // has returned.
            refreshed_ = true;
            return;
        }
        Load();
    }
    void RecordChanged(const TField* field) override {
        // Edit state set by this widget's own keystroke: the widget holds
        // the newer text.
        if (selfEditing_) return;
        // A null field stands for the whole record; otherwise changes to other fields leave this
        // widget and its pending input alone.
        TField* mine = Field();
        if (field == nullptr || field == mine) Load();
    }
    void EditingChanged() override {
        // Leaving edit state reloads the widget, which is how a cancel drops pending input.
        // Entering it loads nothing.
        if (!Editing() && !selfEditing_) Load();
    }
    // Called at post (and when the widget writes at once).
    void UpdateData() override {
        // Without pending input nothing is written, so a post does not rewrite fields the user
        // left alone.
        if (!modified_ || !widget_) return;
        TField* f = Field();
        if (!f) return;
        // Setting the field sends a change notice back to this link; the flag keeps it from
        // reloading the widget in the middle of the write.
        selfEditing_ = true;
        try {
            f->SetAsVariant(WidgetValue());
        } catch (const std::exception& e) {
            // The field refused the input: say why at the widget that holds
            // it, whoever asked for the write (a post, a move, leaving the
            // widget), and let the write fail.
            selfEditing_ = false;
            binder_.reported_ = true;
            binder_.Tell(widget_, binder_.DecodeMessage(e.what()));
            // Passed on so that the caller's post or move fails as well. reported_ tells
            // WritePending not to show the same message again.
            throw;
        } catch (...) {
            selfEditing_ = false;
            throw;
        }
        selfEditing_ = false;
        // Reached only when the field took the value; after a refusal the input stays pending in
        // the widget.
        modified_ = false;
    }

private:
    // A text field takes as many characters as its size (one byte each in
    // the engine's tables); other fields leave the widget's default. A
    // widget limited further by its form keeps its own limit.
    static int MaxLength(const TField* f) {
        constexpr int kUnlimited = 32767;  // QLineEdit's default
        // A field without a positive size sets no limit, and neither does one that is not of a
        // string type.
        if (f == nullptr || f->Size() <= 0) return kUnlimited;
        switch (f->DataType()) {
            case TFieldType::ftString:
            case TFieldType::ftFixedChar: return f->Size();
            default: return kUnlimited;
        }
    }

    QString WidgetText() const {
        switch (kind_) {
            case Kind::LineEdit: return static_cast<QLineEdit*>(widget_.data())->text();
            case Kind::Combo: return static_cast<QComboBox*>(widget_.data())->currentText();
            case Kind::PlainText: return static_cast<QPlainTextEdit*>(widget_.data())->toPlainText();
            default: return {};
        }
    }

    // Input the field cannot hold as typed (characters its codec replaces)
    // is replaced in the widget at once, so that the widget shows what will
    // be stored, and OnTextReplaced is told once per input.
    void CheckStorable() {
        // Finds unstorable characters by a round trip through the codec: if encoding and decoding
        // give the same text back, nothing is touched.
        if (loading_ || !widget_) return;
        // A combo box that is not editable offers only its own items, so there is no typed text to
        // replace.
        if (kind_ == Kind::Combo && !static_cast<QComboBox*>(widget_.data())->isEditable()) return;
        const QString typed = WidgetText();
        const QString stored = binder_.DecodeText(binder_.EncodeText(typed));
        if (stored == typed) return;
        loading_ = true;  // the replacement is no input of its own
        switch (kind_) {
            case Kind::LineEdit: {
                auto* e = static_cast<QLineEdit*>(widget_.data());
                // The cursor is kept by its distance from the end, as the replacement may differ
                // in length. With 5 characters typed and the cursor at 3 the distance is 2; if 6
                // are stored, it goes to 4.
                const int fromEnd = static_cast<int>(typed.size()) - e->cursorPosition();
                e->setText(stored);
                e->setCursorPosition(std::max(0, static_cast<int>(stored.size()) - fromEnd));
                break;
            }
            case Kind::Combo: static_cast<QComboBox*>(widget_.data())->setEditText(stored); break;
            case Kind::PlainText: {
                auto* p = static_cast<QPlainTextEdit*>(widget_.data());
                QTextCursor cursor = p->textCursor();
                const int fromEnd = static_cast<int>(typed.size()) - cursor.position();
                p->setPlainText(stored);
                cursor = p->textCursor();
                cursor.setPosition(std::max(0, static_cast<int>(stored.size()) - fromEnd));
                p->setTextCursor(cursor);
                break;
            }
            default: break;
        }
        loading_ = false;
        // Told after loading_ is off again, so edits made while the callback runs count as input.
        if (binder_.OnTextReplaced) binder_.OnTextReplaced(widget_, typed, stored);
    }

    // No text stays selected; the cursor goes to the end of the text.
    void Deselect() {
        if (!widget_) return;
        QLineEdit* line = nullptr;
        if (kind_ == Kind::LineEdit) line = static_cast<QLineEdit*>(widget_.data());
        else if (kind_ == Kind::Combo) line = static_cast<QComboBox*>(widget_.data())->lineEdit();
        if (line != nullptr) {
            line->deselect();
            line->end(false);
        }
        if (kind_ == Kind::PlainText) {
            auto* p = static_cast<QPlainTextEdit*>(widget_.data());
            QTextCursor cursor = p->textCursor();
            cursor.movePosition(QTextCursor::End);
            p->setTextCursor(cursor);
        }
    }

    // Looked up on each use instead of being kept, so no pointer outlives a closed or reopened
    // dataset. Null means there is no field to show or write, and callers must expect it.
    TField* Field() const {
        TDataSet* ds = DataSet();
        return ds && ds->Active() ? ds->FindField(fieldName_) : nullptr;
    }

    // Empty text is written as NULL, not as an empty string, for the three text kinds. Text passes
    // through the binder's encoder, the counterpart of the decoding in Load.
    TVariant WidgetValue() const {
        switch (kind_) {
            case Kind::LineEdit: {
                const QString t = static_cast<QLineEdit*>(widget_.data())->text();
                return t.isEmpty() ? TVariant::Null() : TVariant(binder_.EncodeText(t));
            }
            case Kind::Combo: {
                const QString t = static_cast<QComboBox*>(widget_.data())->currentText();
                return t.isEmpty() ? TVariant::Null() : TVariant(binder_.EncodeText(t));
            }
            case Kind::Check: return TVariant(static_cast<QCheckBox*>(widget_.data())->isChecked());
            case Kind::Date: {
                auto* d = static_cast<QDateEdit*>(widget_.data());
                // Mirrors Load, which shows NULL as the minimum date; a NULL record thus goes back
                // as NULL.
                if (d->date() == d->minimumDate()) return TVariant::Null();
                return TVariant::Date(static_cast<double>(kDayZero.daysTo(d->date())));
            }
            case Kind::PlainText: {
                const QString t = static_cast<QPlainTextEdit*>(widget_.data())->toPlainText();
                return t.isEmpty() ? TVariant::Null() : TVariant(binder_.EncodeText(t));
            }
            case Kind::Image: break;
        }
        return TVariant::Null();
    }

    // Turns a widget change into pending input. Edit state is requested first, and only when it is
    // granted without a refresh is the input marked as modified. With writeNow the value goes to
    // the field in the same call, otherwise at post or when the line edit is left.
    void UserEdited(bool writeNow) {
        if (loading_ || !widget_) return;
        TField* f = Field();
        bool editing = false;
        QString error;
        // Edit can send dataset notices before it returns. With this set they do not overwrite
        // what was just typed, and a fresh read of the record is recorded in refreshed_.
        selfEditing_ = true;
        refreshed_ = false;
        try {
            // A missing or read-only field leaves editing false without asking the dataset, and
            // the code below restores the widget.
            if (f && !f->ReadOnly()) editing = Edit();
        } catch (const std::exception& e) {
            // Kept for later, since the widget has to be restored before the message is shown.
            error = binder_.DecodeMessage(e.what());
        }
        selfEditing_ = false;
        if (editing && refreshed_) {
            // Show the stored record and leave the edit state the keystroke
            // asked for: nothing is changed yet, and nothing stays selected,
            // so the next key neither overwrites a field nor counts as an
            // edit of values the user has not seen. Only what he types now
            // is his.
            refreshed_ = false;
            TDataSet* ds = DataSet();
            // Cancels only an edit that has changed nothing. A new record, or one with changes
            // already made to it, keeps its state.
            if (ds != nullptr && ds->State() == TDataSetState::dsEdit && !ds->Modified()) ds->Cancel();
            // Called even if Cancel already caused a reload, because the dataset may not have been
            // cancelled; it also clears modified_.
            Load();
            Deselect();
            return;
        }
        refreshed_ = false;
        if (!editing) {
            // Restored before the message, so the user sees the stored value behind it and the
            // refused input is not left pending.
            Load();
            binder_.Tell(widget_,
                         error.isEmpty() ? QStringLiteral("Der Datensatz kann nicht bearbeitet werden") : error);
            return;
        }
        modified_ = true;
        if (writeNow) WritePending();
    }

    TDataBinder& binder_;
    QPointer<QWidget> widget_;
    Kind kind_;
    std::string fieldName_;
    bool modified_ = false;
    bool loading_ = false;
    bool selfEditing_ = false;
    bool refreshed_ = false;  // the record was read again during the own Edit
};

TDataBinder::TDataBinder(TDataSource& source, QObject* parent) : QObject(parent), source_(source) {}

TDataBinder::~TDataBinder() {
    // Detaches the links while the binder is still whole, so the data source can send no notice to
    // a link being destroyed.
    for (auto& l : links_) l->SetDataSource(nullptr);
}

void TDataBinder::SetTextCodec(TextDecoder decode, TextEncoder encode) {
    decode_ = std::move(decode);
    encode_ = std::move(encode);
}

QString TDataBinder::DecodeText(const std::string& bytes) const {
    return decode_ ? decode_(bytes) : QString::fromStdString(bytes);
}

// Marks the time OnError runs, during which WritePending does nothing. The earlier value is
// restored instead of false, so a nested message does not end the mark of the outer one, and it is
// restored on an exception too.
void TDataBinder::Tell(QWidget* widget, const QString& message) {
    if (!OnError) return;
    const bool before = telling_;
    telling_ = true;
    try {
        OnError(widget, message);
    } catch (...) {
        telling_ = before;
        throw;
    }
    telling_ = before;
}

void TDataBinder::SetMessageDecoder(TextDecoder decode) { decodeMessage_ = std::move(decode); }

QString TDataBinder::DecodeMessage(const std::string& bytes) const {
    return decodeMessage_ ? decodeMessage_(bytes) : QString::fromStdString(bytes);
}

std::string TDataBinder::EncodeText(const QString& text) const {
    return encode_ ? encode_(text) : text.toStdString();
}

// The kind is settled before the old link is removed, so an unsupported widget throws and keeps
// its existing binding. A null widget matches no cast and throws too. Subclasses of the listed
// widgets are accepted.
void TDataBinder::Bind(QWidget* widget, std::string fieldName) {
    Kind kind;
    if (qobject_cast<QLineEdit*>(widget)) {
        kind = Kind::LineEdit;
    } else if (qobject_cast<QComboBox*>(widget)) {
        kind = Kind::Combo;
    } else if (qobject_cast<QCheckBox*>(widget)) {
        kind = Kind::Check;
    } else if (qobject_cast<QDateEdit*>(widget)) {
        kind = Kind::Date;
    } else if (qobject_cast<QPlainTextEdit*>(widget)) {
        kind = Kind::PlainText;
    } else if (qobject_cast<QLabel*>(widget)) {
        kind = Kind::Image;
    } else {
        throw std::invalid_argument("TDataBinder: widget kind cannot show a field");
    }
    // Keeps to one link per widget; binding again replaces the field and drops input still
    // pending.
    Unbind(widget);
    auto link = std::make_unique<FieldLink>(*this, widget, kind, std::move(fieldName));
    link->Connect();
    // The source must be set before Load, which otherwise finds no field and leaves the widget
    // empty.
    link->SetDataSource(&source_);
    link->Load();
    links_.push_back(std::move(link));
}

void TDataBinder::Unbind(QWidget* widget) {
    for (auto it = links_.begin(); it != links_.end(); ++it) {
        if ((*it)->Widget() != widget) continue;
        (*it)->SetDataSource(nullptr);
        // Must come before the erase, as the connected lambdas point to the link. It removes every
        // connection from this widget to the binder.
        QObject::disconnect(widget, nullptr, this, nullptr);
        links_.erase(it);
        return;
    }
}

// A widget that is not bound counts as unmodified.
bool TDataBinder::IsModified(const QWidget* widget) const {
    for (const auto& l : links_)
        if (l->Widget() == widget) return l->Modified();
    return false;
}

}  // namespace kxplatform

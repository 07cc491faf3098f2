/*
 * Checks that ordinary Qt widgets bound to dataset fields show the current record and bring the
 * user's input back into it. Input first puts the dataset into edit state and stays pending in the
 * widget; leaving the widget or posting writes it to the field, and a cancel drops it. Refused
 * edits and values come back through OnError, characters the codec cannot store through
 * OnTextReplaced. The fixture shares one in-memory dataset of two pupils, and the tests compare
 * three places: the widget, the dataset's state and the stored rows.
 */
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <functional>
#include <stdexcept>
#include <gtest/gtest.h>

#include "platform/dataset/mem_dataset.h"
#include "platform/qtbridge/data_binder.h"

using namespace kxplatform;
using kxtest::TMemDataSet;

namespace {
namespace data_binder_test {

// Dates are passed to the variants as a count of days from this one: 31 December 1899 is 1, and 1
// March 2014 is 41699.
const QDate kDayZero(1899, 12, 30);

double Day(QDate d) { return static_cast<double>(kDayZero.daysTo(d)); }

// PNG is lossless, so a pixel read back from the label can be compared for equality with the
// colour filled in here.
std::string Png(QColor color) {
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// Two pupils with a field of each kind the widgets show.
class BinderTest : public ::testing::Test {
public:
    void SetUp() override {
        // The order matters: Stored and the case table address columns by position, from 0 for ID
        // to 6 for Foto.
        ds.Columns = {{"ID", TFieldType::ftInteger, 0, true},        {"Name", TFieldType::ftString, 30, false},
                      {"Klasse", TFieldType::ftString, 5, false},    {"Aktiv", TFieldType::ftBoolean, 0, false},
                      {"Geboren", TFieldType::ftDate, 0, false},     {"Notiz", TFieldType::ftMemo, 0, false},
                      {"Foto", TFieldType::ftGraphic, 0, false}};
        ds.AddRow({1, "Adler", "5a", true, TVariant::Date(Day(QDate(2014, 3, 1))), "erste Zeile",
                   TVariant::Bytes(Png(Qt::red))});
        // The nulls in date, memo and photo show whether a widget is really emptied on a move or
        // keeps the first pupil's value.
        ds.AddRow({2, "Becker", "5b", false, TVariant::Null(), TVariant::Null(), TVariant::Null()});
        src.SetDataSet(&ds);
        ds.Open();
        // No pupil is in 6a, so choosing index 2 is a change from either record.
        combo.addItems({"5a", "5b", "6a"});
        binder.OnError = [this](QWidget* w, const QString& m) {
            errors << m;
            failedAt = w;
        };
        // The dataset is already open, so Bind has to show the current record at once; the first
        // test checks the widgets before any move.
        binder.Bind(&name, "Name");
        binder.Bind(&combo, "Klasse");
        binder.Bind(&check, "Aktiv");
        binder.Bind(&date, "Geboren");
        binder.Bind(&memo, "Notiz");
        binder.Bind(&foto, "Foto");
    }
    // Reads the stored row past the dataset's edit buffer. It therefore shows what has been
    // posted, while FieldByName also shows what is still being edited.
    TVariant Stored(int row, int col) const { return ds.Rows[static_cast<std::size_t>(row)].Values[static_cast<std::size_t>(col)]; }

    // The members are public because the lambdas in the case table reach them through a
    // BinderTest&, which a derived test class may not do with protected members.
    TMemDataSet ds;
    TDataSource src;
    QLineEdit name;
    QComboBox combo;
    QCheckBox check;
    QDateEdit date;
    QPlainTextEdit memo;
    QLabel foto;
    // Declared after the dataset, the source and the widgets, so it is destroyed before them.
    TDataBinder binder{src};
    QStringList errors;
    QWidget* failedAt = nullptr;
};

TEST_F(BinderTest, WidgetsShowTheCurrentRecordAndFollowMoves) {
    EXPECT_EQ(name.text(), "Adler");
    EXPECT_EQ(combo.currentText(), "5a");
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(date.date(), QDate(2014, 3, 1));
    EXPECT_EQ(memo.toPlainText(), "erste Zeile");
    // Stops here on an empty label, as a null image has no pixel to compare.
    ASSERT_FALSE(foto.pixmap().isNull());
    EXPECT_EQ(foto.pixmap().toImage().pixelColor(1, 1), QColor(Qt::red));

    ds.Next();
    EXPECT_EQ(name.text(), "Becker");
    EXPECT_EQ(combo.currentText(), "5b");
    EXPECT_FALSE(check.isChecked());
    // A date edit cannot be blank, so its minimum date stands for NULL, in both directions:
    // choosing it writes NULL.
    EXPECT_EQ(date.date(), date.minimumDate());  // NULL
    EXPECT_EQ(memo.toPlainText(), "");
    EXPECT_TRUE(foto.pixmap().isNull());
    // Closing the dataset empties the widgets and locks them, since there is no record left to
    // edit.
    ds.Close();
    EXPECT_EQ(name.text(), "");
    EXPECT_TRUE(name.isReadOnly());
}

TEST_F(BinderTest, AnEditInEachWidgetGoesThroughEditAndPost) {
    struct Case {
        const char* what;
        int column;
        std::function<void(BinderTest&)> edit;
        TVariant expected;
    };
    const std::vector<Case> cases = {
        {"line edit", 1, [](BinderTest& t) { QTest::keyClicks(&t.name, "er"); }, TVariant(std::string("Adlerer"))},
        {"combo box", 2, [](BinderTest& t) { t.combo.setCurrentIndex(2); }, TVariant(std::string("6a"))},
        {"check box", 3, [](BinderTest& t) { t.check.click(); }, TVariant(false)},
        {"date edit", 4, [](BinderTest& t) { t.date.setDate(QDate(2013, 12, 24)); },
         TVariant::Date(Day(QDate(2013, 12, 24)))},
        {"plain text", 5, [](BinderTest& t) { t.memo.setPlainText("zweite"); }, TVariant(std::string("zweite"))},
    };
    // The cases share one fixture and edit the same record, so their changes add up: the name from
    // the first case is still there after the last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ds.First();
        const TVariant before = Stored(0, c.column);
        // keyClicks types at the end of the text, which turns Adler into Adlerer.
        c.edit(*this);
        EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
        EXPECT_EQ(Stored(0, c.column).AsString(), before.AsString());  // nothing written yet
        ds.Post();
        EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
        // Comparing as strings lets one loop serve texts, the boolean and the date.
        EXPECT_EQ(Stored(0, c.column).AsString(), c.expected.AsString());
        EXPECT_TRUE(errors.isEmpty());
    }
    EXPECT_EQ(name.text(), "Adlerer");
    EXPECT_FALSE(binder.IsModified(&name));
}

TEST_F(BinderTest, ACancelRestoresEveryWidgetAndDropsPendingInput) {
    QTest::keyClicks(&name, "XY");
    check.click();
    memo.setPlainText("verworfen");
    EXPECT_TRUE(binder.IsModified(&name));
    // One Cancel has to undo the input in three widgets, none of which has reached the dataset's
    // field yet.
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(name.text(), "Adler");
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(memo.toPlainText(), "erste Zeile");
    EXPECT_FALSE(binder.IsModified(&name));
    EXPECT_EQ(Stored(0, 1).AsString(), "Adler");
    EXPECT_TRUE(Stored(0, 3).AsBoolean());
    // Pending input is not written by a later edit elsewhere.
    ds.Edit();
    // If the cancel had reset only the texts shown and not the pending marks, this unrelated post
    // would write the dropped input.
    ds.Post();
    EXPECT_EQ(Stored(0, 1).AsString(), "Adler");
}

TEST_F(BinderTest, LeavingTheLineEditWritesItsFieldAndAMoveSavesTheRecord) {
    QTest::keyClicks(&name, "s");
    // Emitted by hand in place of a real loss of focus. The value goes into the edit buffer, and
    // the record stays in edit state until the move posts it.
    emit name.editingFinished();
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Adlers");
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.Next();  // the move posts
    EXPECT_EQ(Stored(0, 1).AsString(), "Adlers");
    EXPECT_EQ(name.text(), "Becker");
}

TEST_F(BinderTest, AClearedDateWritesNull) {
    // Differs from the stored date, so the widget reports a change and the dataset enters edit
    // state, which the post needs.
    date.setDate(date.minimumDate());
    ds.Post();
    EXPECT_TRUE(Stored(0, 4).IsNull());
}

TEST_F(BinderTest, AnEditTheDatasetRefusesRestoresTheWidgetAndIsReported) {
    // The dataset now refuses to enter edit state, so the keystroke is taken back at once and not
    // at the post. Each attempt is reported separately, hence one error after the name and two
    // after the check box.
    ds.ReadOnlyData = true;
    QTest::keyClicks(&name, "z");
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(name.text(), "Adler");
    EXPECT_EQ(errors.size(), 1);
    check.click();
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(BinderTest, AValueTheFieldRefusesFailsThePostAndKeepsTheInput) {
    QLineEdit id;
    binder.Bind(&id, "ID");
    EXPECT_EQ(id.text(), "1");
    // Typing is not checked against the field type: 1x stands until the post tries to convert it.
    // The post then throws, and the input and edit state remain for the user to correct.
    QTest::keyClicks(&id, "x");
    EXPECT_ANY_THROW(ds.Post());
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(id.text(), "1x");
    // The post that failed said why, at the widget, once.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("'1x'")) << errors[0].toStdString();
    EXPECT_EQ(failedAt, &id);
    EXPECT_EQ(Stored(0, 0).AsInteger(), 1);
    // setText does not emit textEdited, yet the post has to store the 7.
    id.setText("7");
    ds.Post();
    EXPECT_EQ(Stored(0, 0).AsInteger(), 7);
}

TEST_F(BinderTest, ARefusedValueIsToldOnceThroughTheMessageDecoder) {
    // The dataset's messages are Windows-1252 bytes, not UTF-8.
    binder.SetMessageDecoder([](const std::string& bytes) {
        // Latin-1 and Windows-1252 agree on the umlauts, so this conversion is enough for the
        // message tested.
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    });
    QLineEdit id;
    binder.Bind(&id, "ID");
    QTest::keyClicks(&id, "x");
    emit id.editingFinished();  // leaving the widget writes it
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("'1x' ist kein gültiger Integerwert"));
    // The earlier refusal does not settle the matter: the value is still pending, so the post
    // tries it again and reports it a second time, with the same text.
    EXPECT_ANY_THROW(ds.Post());
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[1], errors[0]);
}

TEST_F(BinderTest, LeavingTheWidgetWhileItsErrorIsShownTellsNothingMore) {
    QLineEdit id;
    binder.Bind(&id, "ID");
    // The handler calls back into the binder while the post is still failing. The count check
    // keeps it from recursing without end, should the binder report again.
    binder.OnError = [&](QWidget*, const QString& m) {
        errors << m;
        // The message box takes the focus: the line edit is left.
        if (errors.size() == 1) emit id.editingFinished();
    };
    QTest::keyClicks(&id, "x");
    EXPECT_ANY_THROW(ds.Post());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(id.text(), "1x");
}

// Another user changed the record; the dataset's edit error answer reads
// it again and retries, as the pupil table does.
TEST_F(BinderTest, AKeystrokeOnARecordReadAgainByItsEditIsDroppedAndTheStoredValuesShow) {
    // Lets the hook fail once. Without it the retry would fail as well, and the error handler
    // would ask for another one each time.
    bool changedElsewhere = true;
    ds.FailHook = [&](const std::string& op) {
        if (op != "edit" || !changedElsewhere) return;
        changedElsewhere = false;
        ds.Rows[0].Values[1] = "Adlerhorst";
        ds.Rows[0].Values[2] = "6a";
        throw std::runtime_error("Der Datensatz wurde von einem anderen Benutzer geändert");
    };
    // Refresh fetches the values the hook has just stored; the retry then passes, because the flag
    // is down.
    ds.OnEditError = [](TDataSet& d, const std::exception&, TDataAction& action) {
        d.Refresh();
        action = TDataAction::daRetry;
    };
    name.setFocus();
    // With the whole name selected, a key replaces all of it. Had the selection survived the
    // refresh, the next key would wipe out the new name.
    name.selectAll();
    QTest::keyClicks(&name, "s");
    // Back in browse state, nothing selected for the next key to overwrite.
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(name.text(), "Adlerhorst");
    EXPECT_FALSE(name.hasSelectedText());
    EXPECT_EQ(name.cursorPosition(), name.text().size());
    EXPECT_EQ(combo.currentText(), "6a");
    EXPECT_FALSE(binder.IsModified(&name));
    EXPECT_EQ(Stored(0, 1).AsString(), "Adlerhorst");
    // What the user types after the refresh is his.
    QTest::keyClicks(&name, "t");
    // The cursor was left at the end, so the t is appended to the new name and is saved like
    // normal input.
    ds.Post();
    EXPECT_EQ(Stored(0, 1).AsString(), "Adlerhorstt");
    EXPECT_TRUE(errors.isEmpty());
}

// Typing as the keyboard does it, characters beyond ASCII included.
static void TypeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // Key code 0, so the widget takes the character from the event's text. It goes by UTF-16
        // units: a character beyond the basic plane would be split in two.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &key);
    }
}

TEST_F(BinderTest, InputIsKeptToWhatTheFieldCanStore) {
    // A codec without the characters beyond Latin-1 (they become "?").
    binder.SetTextCodec(
        [](const std::string& bytes) { return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())); },
        [](const QString& text) { return text.toLatin1().toStdString(); });
    QStringList replaced;
    binder.OnTextReplaced = [&](QWidget* w, const QString& typed, const QString& stored) {
        replaced << typed + QStringLiteral(" -> ") + stored;
        failedAt = w;
    };
    // An editable combo box has a line edit that did not exist when SetUp bound it. The second
    // Bind lets the binder give it the size limit and check its input.
    combo.setEditable(true);
    binder.Bind(&combo, "Klasse");
    // A text field's widgets take its size; a memo is not limited.
    EXPECT_EQ(name.maxLength(), 30);
    ASSERT_NE(combo.lineEdit(), nullptr);
    EXPECT_EQ(combo.lineEdit()->maxLength(), 5);
    TypeInto(&name, QString(40, QLatin1Char('x')));
    EXPECT_EQ(name.text().size(), 30);

    struct Case {
        QWidget* widget;
        QString typed;
        QString shown;
    } cases[] = {
        {&name, QStringLiteral("Ł"), QStringLiteral("?")},
        {&memo, QStringLiteral("Ş"), QStringLiteral("erste Zeile?")},
        {&combo, QStringLiteral("č"), QStringLiteral("?")},
    };
    for (const Case& c : cases) {
        replaced.clear();
        // The name is full at 30 characters by now, so without clearing it the length limit would
        // swallow the key.
        if (c.widget == &name) name.clear();
        if (c.widget == &combo) combo.lineEdit()->clear();
        if (c.widget == &memo) memo.moveCursor(QTextCursor::End);
        // Keys for the combo box go to its inner line edit, but the report must name the combo box
        // that was bound.
        TypeInto(c.widget == &combo ? static_cast<QWidget*>(combo.lineEdit()) : c.widget, c.typed);
        ASSERT_EQ(replaced.size(), 1) << c.typed.toStdString();
        EXPECT_EQ(failedAt, c.widget);
        const QString shown = c.widget == &name    ? name.text()
                              : c.widget == &memo ? memo.toPlainText()
                                                  : combo.currentText();
        EXPECT_EQ(shown, c.shown) << c.typed.toStdString();
    }
    // What was typed within the codec passes untold.
    replaced.clear();
    TypeInto(&name, QStringLiteral("äß"));
    EXPECT_TRUE(replaced.isEmpty());
    // The question mark is left over from the first case of the loop.
    EXPECT_EQ(name.text(), QStringLiteral("?äß"));
    ds.Post();
    // The codec's own bytes are stored, one for each letter, not UTF-8.
    EXPECT_EQ(Stored(0, 1).AsString(), "?\xE4\xDF");
    EXPECT_EQ(Stored(0, 5).AsString(), "erste Zeile?");
}

TEST_F(BinderTest, OnlyTheListedWidgetKindsBind) {
    QWidget plain;
    // A kind of widget the binder cannot handle is refused at Bind, not silently left unconnected.
    EXPECT_THROW(binder.Bind(&plain, "Name"), std::invalid_argument);
}

}  // namespace data_binder_test
}  // namespace

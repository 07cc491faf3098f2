// The new-school dialog: the key filter on the name, the check of the whole
// name on OK (a pasted name bypasses the key filter), the preset name and
// the start value of the pupil numbers.
#include "records/school_db/frm_db_new.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "records/menu_pointers.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace frm_db_new_test {

QLineEdit* NameEdit(QDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("edDBName")); }
QPushButton* OkButton(QDialog& d) { return d.findChild<QPushButton*>(QStringLiteral("btnOK")); }

// Types the text into the edit one key at a time, as a keyboard does.
void Type(QLineEdit* edit, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

class DbNewTest : public ::testing::Test {
protected:
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
};

TEST_F(DbNewTest, KeyFilterTable) {
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {QStringLiteral("Grund-Schule"), QStringLiteral("GrundSchule")},
        {QStringLiteral("Schule Nord 2"), QStringLiteral("Schule Nord 2")},
        {QStringLiteral("Übergangs_Schule Öß"), QStringLiteral("Übergangs_Schule Öß")},
        {QStringLiteral("../x"), QStringLiteral("x")},
        {QStringLiteral("a\\b/c:d*e?f\"g<h>i|j"), QStringLiteral("abcdefghij")},
        {QStringLiteral("Çéñø"), QStringLiteral("Çéñø")},       // accented letters of the code page
        {QStringLiteral("ÀÁÂÃ àáâã"), QStringLiteral(" ")},      // below the ranges the filter lets pass
        {QStringLiteral("Schule€ı"), QStringLiteral("Schule")},  // no letters of the ranges
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        TfrmDBNew form;
        form.Fill(QString());
        Type(NameEdit(form), c.typed);
        EXPECT_EQ(NameEdit(form)->text(), c.kept);
    }
}

TEST_F(DbNewTest, BackspaceAndShortcutsStillWork) {
    TfrmDBNew form;
    form.Fill(QString());
    Type(NameEdit(form), QStringLiteral("Nordx"));
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    QApplication::sendEvent(NameEdit(form), &backspace);
    EXPECT_EQ(NameEdit(form)->text(), QStringLiteral("Nord"));
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    QApplication::sendEvent(NameEdit(form), &selectAll);
    EXPECT_EQ(NameEdit(form)->selectedText(), QStringLiteral("Nord"));
}

// A name that reaches the field without the key filter (pasted) is checked
// as a whole when OK is clicked; a refused name keeps the dialog open.
TEST_F(DbNewTest, NameCheckedAgainOnOk) {
    const struct {
        QString pasted;
        bool accepted;
    } cases[] = {
        {QStringLiteral("Schule Nord 2"), true},
        {QStringLiteral("Grund_Schule_ß"), true},
        {QStringLiteral("../x"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("."), false},
        {QStringLiteral("Grund-Schule"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("Schule\nNord"), false},
        {QString(40, QLatin1Char('x')), true},
        // Folders the school selection does not list are no school names.
        {QStringLiteral("_Schule"), false},
        {QStringLiteral("Backup"), false},
        {QStringLiteral("FORMULARE"), false},
        {QStringLiteral(" Schule"), false},
        {QStringLiteral("Backup 2"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        ScriptedUiServices caseUi;
        ScopedUiServices guard(caseUi);
        TfrmDBNew form;
        bool stayedOpen = false;
        caseUi.AnswerDialog([&](QDialog& d) {
            NameEdit(d)->setText(c.pasted);
            OkButton(d)->click();
            stayedOpen = d.result() != QDialog::Accepted;
            return d.result();
        });
        if (!c.accepted) caseUi.AnswerMessage(mrOk, QStringLiteral("Schulname"));
        QString name = QStringLiteral("unchanged");
        int start = 0;
        EXPECT_EQ(form.Execute(QString(), &name, &start), c.accepted);
        EXPECT_EQ(stayedOpen, !c.accepted);
        EXPECT_EQ(name, c.accepted ? c.pasted : QStringLiteral("unchanged"));
        EXPECT_EQ(caseUi.PendingAnswers(), 0u);
        EXPECT_TRUE(caseUi.Failures().isEmpty()) << caseUi.Failures().join(QLatin1Char('\n')).toStdString();
    }
    // Longer than the field takes, or empty: never a school name.
    EXPECT_FALSE(TfrmDBNew::IsAllowedSchoolName(QString(41, QLatin1Char('x'))));
    EXPECT_FALSE(TfrmDBNew::IsAllowedSchoolName(QString()));
}

// The dialog's result is checked after it closed too, whatever closed it.
TEST_F(DbNewTest, AcceptedWithoutOkClickStillChecksTheName) {
    TfrmDBNew form;
    ui.AnswerDialog([](QDialog& d) {
        NameEdit(d)->setText(QStringLiteral("../../etc"));
        return int(QDialog::Accepted);
    });
    QString name;
    EXPECT_FALSE(form.Execute(QString(), &name, nullptr));
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(DbNewTest, PresetNameStartValueAndEmptyName) {
    {
        TfrmDBNew form;
        ui.AnswerDialog([](QDialog& d) {
            EXPECT_FALSE(NameEdit(d)->isEnabled()) << "a preset name is fixed";
            EXPECT_EQ(NameEdit(d)->text(), QStringLiteral("Musterschule"));
            QSpinBox* start = d.findChild<QSpinBox*>(QStringLiteral("edStartAutoInc"));
            EXPECT_EQ(start->value(), 1);
            start->setValue(1000000);  // beyond the range
            EXPECT_EQ(start->value(), 999999);
            start->setValue(500);
            OkButton(d)->click();
            return d.result();
        });
        QString name;
        int start = 0;
        EXPECT_TRUE(form.Execute(QStringLiteral("Musterschule"), &name, &start));
        EXPECT_EQ(name, QStringLiteral("Musterschule"));
        EXPECT_EQ(start, 500);
    }
    {
        // OK on an empty name counts as cancelled.
        TfrmDBNew form;
        ui.AnswerDialog([](QDialog& d) {
            EXPECT_TRUE(NameEdit(d)->isEnabled());
            OkButton(d)->click();
            return d.result();
        });
        QString name = QStringLiteral("unchanged");
        EXPECT_FALSE(form.Execute(QString(), &name, nullptr));
        EXPECT_EQ(name, QStringLiteral("unchanged"));
    }
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// The text tells where the full school name is entered later: a path of
// this program's ribbon.
TEST_F(DbNewTest, TheTextPointsToTheSchoolDataOfTheRibbon) {
    TfrmDBNew form;
    const QString text = form.findChild<QLabel*>(QStringLiteral("lbInfo"))->text();
    EXPECT_TRUE(text.contains(QStringLiteral("\"Start>Schule>Schuldaten\""))) << text.toStdString();
    kxtest::ExpectRealMenuPointers(text);
}

}  // namespace frm_db_new_test
}  // namespace
}  // namespace kx

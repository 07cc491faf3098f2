// The program's own forms through the scripted user: the action works the
// filled form, a password form takes a scripted password, and a call the
// script did not foresee is refused.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace scripted_form_test {

// A small form: a label, a plain edit and, when asked, a password edit.
struct Form {
    QDialog dialog;
    QLabel* label;
    QLineEdit* name;
    QLineEdit* password = nullptr;
    explicit Form(bool withPassword) {
        dialog.setObjectName(QStringLiteral("TfrmProbe"));
        dialog.setWindowTitle(QStringLiteral("Probe"));
        auto* layout = new QVBoxLayout(&dialog);
        label = new QLabel(QStringLiteral("Schule Nord"), &dialog);
        layout->addWidget(label);
        name = new QLineEdit(&dialog);
        layout->addWidget(name);
        if (withPassword) {
            password = new QLineEdit(&dialog);
            password->setEchoMode(QLineEdit::Password);
            layout->addWidget(password);
        }
    }
};

TEST(ScriptedForms, ActionWorksTheFormAndIsRecorded) {
    ScriptedUiServices ui;
    Form form(false);
    ui.AnswerDialog(
        [&](QDialog& d) {
            EXPECT_EQ(&d, &form.dialog);
            form.name->setText(QStringLiteral("Meier"));
            return 7;
        },
        QStringLiteral("Schule Nord"));
    EXPECT_EQ(ui.ExecDialog(form.dialog), 7);
    EXPECT_EQ(form.name->text(), QStringLiteral("Meier"));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].kind, UiCallKind::Dialog);
    EXPECT_EQ(ui.Calls()[0].caption, QStringLiteral("Probe"));
    EXPECT_EQ(ui.Calls()[0].instruction, QStringLiteral("TfrmProbe"));
    EXPECT_EQ(ui.Calls()[0].text, QStringLiteral("Schule Nord"));
}

TEST(ScriptedForms, PasswordAnswersFillOnlyPasswordForms) {
    ScriptedUiServices ui;
    Form withPassword(true);
    ui.AnswerPassword(QStringLiteral("geheim")).CancelPassword();
    EXPECT_EQ(ui.ExecDialog(withPassword.dialog), static_cast<int>(QDialog::Accepted));
    EXPECT_EQ(withPassword.password->text(), QStringLiteral("geheim"));
    EXPECT_TRUE(withPassword.name->text().isEmpty());
    EXPECT_EQ(ui.ExecDialog(withPassword.dialog), static_cast<int>(QDialog::Rejected));
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 2u);

    // A form without a password edit is no password prompt.
    Form plain(false);
    ui.AnswerPassword(QStringLiteral("geheim"));
    EXPECT_THROW(ui.ExecDialog(plain.dialog), UnexpectedUiCall);
    EXPECT_EQ(ui.PendingAnswers(), 1u);
    // Nor does a form take another kind of answer, or an expected text it lacks.
    ScriptedUiServices other;
    other.AnswerMessage(mrOk);
    EXPECT_THROW(other.ExecDialog(plain.dialog), UnexpectedUiCall);
    ScriptedUiServices third;
    third.AnswerDialog([](QDialog&) { return 1; }, QStringLiteral("Schule Süd"));
    EXPECT_THROW(third.ExecDialog(plain.dialog), UnexpectedUiCall);
}

}  // namespace scripted_form_test
}  // namespace
}  // namespace kx

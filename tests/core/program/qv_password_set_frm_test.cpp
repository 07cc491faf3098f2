// The new-password dialog: OK only for two equal, non-empty entries, the
// accepted password, and a dialog closed by other means never handing out
// an unconfirmed one.
#include "core/program/qv_password_set_frm.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {

QLineEdit* Edit(QDialog& d, const char* name) { return d.findChild<QLineEdit*>(QString::fromLatin1(name)); }
QPushButton* Ok(QDialog& d) { return d.findChild<QPushButton*>(QStringLiteral("btOK")); }

TEST(PasswordSetForm, OkOnlyForTwoEqualNonEmptyEntries) {
    const struct {
        const char* first;
        const char* second;
        bool ok;
    } cases[] = {
        {"", "", false},           // nothing typed: no password to set
        {"geheim", "", false},     {"", "geheim", false},
        {"geheim", "Geheim", false}, {"geheim", "geheim ", false},
        {"geheim", "geheim", true}, {"Kennwort ß 7", "Kennwort ß 7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        ScriptedUiServices ui;
        ScopedUiServices guard(ui);
        TQVPasswordSetFRM form;
        bool enabled = !c.ok;
        ui.AnswerDialog([&](QDialog& d) {
            EXPECT_FALSE(Ok(d)->isEnabled()) << "both entries start empty";
            EXPECT_EQ(Edit(d, "edPassword")->echoMode(), QLineEdit::Password);
            EXPECT_EQ(Edit(d, "edPassword2")->echoMode(), QLineEdit::Password);
            // The second entry first: either edit keeps OK up to date.
            Edit(d, "edPassword2")->setText(QString::fromUtf8(c.second));
            Edit(d, "edPassword")->setText(QString::fromUtf8(c.first));
            enabled = Ok(d)->isEnabled();
            Ok(d)->click();
            return d.result();
        });
        EXPECT_EQ(form.Execute(), c.ok);
        EXPECT_EQ(enabled, c.ok);
        EXPECT_EQ(form.Password(), c.ok ? QString::fromUtf8(c.first) : QString());
        EXPECT_TRUE(Edit(form, "edPassword")->text().isEmpty()) << "the edits are emptied afterwards";
        EXPECT_TRUE(Edit(form, "edPassword2")->text().isEmpty());
    }
}

TEST(PasswordSetForm, ClosedOtherwiseGivesNoPassword) {
    ScriptedUiServices ui;
    ScopedUiServices guard(ui);
    TQVPasswordSetFRM form;
    // Cancelled after typing the same password twice.
    ui.AnswerDialog([](QDialog& d) {
        Edit(d, "edPassword")->setText(QStringLiteral("geheim"));
        Edit(d, "edPassword2")->setText(QStringLiteral("geheim"));
        d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        return d.result();
    });
    EXPECT_FALSE(form.Execute());
    EXPECT_TRUE(form.Password().isEmpty());
    // Ended with OK by something other than the button, entries unequal.
    ui.AnswerDialog([](QDialog& d) {
        Edit(d, "edPassword")->setText(QStringLiteral("geheim"));
        Edit(d, "edPassword2")->setText(QStringLiteral("geheimx"));
        return int(QDialog::Accepted);
    });
    EXPECT_FALSE(form.Execute());
    // A password prompt answer fills the first edit only.
    ui.AnswerPassword(QStringLiteral("geheim"));
    EXPECT_FALSE(form.Execute());
    EXPECT_TRUE(form.Password().isEmpty());
    // A second run starts from empty entries and forgets the last password.
    ui.AnswerDialog([](QDialog& d) {
        Edit(d, "edPassword")->setText(QStringLiteral("neu"));
        Edit(d, "edPassword2")->setText(QStringLiteral("neu"));
        Ok(d)->click();
        return d.result();
    });
    ASSERT_TRUE(form.Execute());
    EXPECT_EQ(form.Password(), QStringLiteral("neu"));
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_TRUE(Edit(d, "edPassword")->text().isEmpty());
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(form.Execute());
    EXPECT_TRUE(form.Password().isEmpty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace
}  // namespace kx

/*
 * Checks two sides of the UI services: scripted ones that take their answers from a prepared
 * queue, and the real Qt dialogs run offscreen. With the script, answers are queued first and used
 * up by calls of the matching kind; a call that does not fit throws UnexpectedUiCall and is
 * counted in Failures(). The real dialogs block in an event loop of their own, so their tests
 * first post a zero timer, which finds widgets by object name and then clicks or rejects to let
 * the blocked call return.
 */
#include "support_app/scripted_ui_services.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "platform/ui/qt_ui_services.h"

namespace kx {
namespace {

// Both tests with the script and tests with the real dialog use this question, so its numbers and
// texts are checked in several places. The content carries markup on purpose, and the default is
// 101, the button that deletes nothing.
TaskDialogSpec DeleteQuestion() {
    TaskDialogSpec spec;
    spec.title = QStringLiteral("QVS Kladdix");
    spec.instruction = QStringLiteral("Alte Daten löschen?");
    spec.content = QStringLiteral("Es werden <b>12</b> Schüler gelöscht.");
    spec.icon = UiIcon::Question;
    spec.buttons = {{100, QStringLiteral("Löschen"), QStringLiteral("Die Daten werden entfernt")},
                    {101, QStringLiteral("Abbrechen"), QString()}};
    spec.commandLinks = true;
    spec.defaultButton = 101;
    return spec;
}

TEST(ScriptedUi, TaskDialogAnsweredOneHundred) {
    ScriptedUiServices ui;
    ScopedUiServices guard(ui);
    // The expected text is looked for in the content as the caller wrote it, markup included:
    // "12</b> Schüler" is a part of the raw string, not of what a user would read.
    ui.AnswerTaskDialog(100, QStringLiteral("12</b> Schüler"));
    EXPECT_EQ(Ui().TaskDialog(DeleteQuestion()), 100);
    ASSERT_EQ(ui.Calls().size(), 1u);
    const UiCall& call = ui.Calls()[0];
    EXPECT_EQ(call.kind, UiCallKind::TaskDialog);
    EXPECT_EQ(call.caption, QStringLiteral("QVS Kladdix"));
    EXPECT_EQ(call.instruction, QStringLiteral("Alte Daten löschen?"));
    EXPECT_EQ(call.customIds, (std::vector<int>{100, 101}));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST(ScriptedUi, RefusesWhatTheScriptDidNotForesee) {
    ScriptedUiServices ui;
    // Nothing scripted.
    EXPECT_THROW(ui.Confirm(QStringLiteral("Wirklich?"), QStringLiteral("QVS Kladdix")), UnexpectedUiCall);
    // Another kind than scripted: the answer stays for the right call.
    ui.AnswerConfirm(true);
    // A refused call does not use up the answer: the queued confirmation is still pending
    // afterwards and serves the Confirm call two lines on.
    EXPECT_THROW(ui.MessageBox(QStringLiteral("Fertig"), QString(), UiIcon::None, ubOk), UnexpectedUiCall);
    EXPECT_EQ(ui.PendingAnswers(), 1u);
    EXPECT_TRUE(ui.Confirm(QStringLiteral("Wirklich?"), QString()));
    // The expected text is missing.
    ui.AnswerMessage(mrOk, QStringLiteral("Fehler 301"));
    EXPECT_THROW(ui.MessageBox(QStringLiteral("Alles gut"), QString(), UiIcon::None, ubOk), UnexpectedUiCall);
    // An answer the dialog does not offer.
    ScriptedUiServices other;
    // The question offers 100 and 101, so 102 is an answer no user could give. In the same way
    // mrYes is refused below for a box that has just an OK button.
    other.AnswerTaskDialog(102);
    EXPECT_THROW(other.TaskDialog(DeleteQuestion()), UnexpectedUiCall);
    other.AnswerMessage(mrYes);
    EXPECT_THROW(other.MessageBox(QStringLiteral("Hinweis"), QString(), UiIcon::None, ubOk), UnexpectedUiCall);

    // Three calls were refused on this object: the unscripted Confirm, the message box that met a
    // confirmation, and the one without "Fehler 301". Index 1 is therefore the second of them,
    // whose text names the kind that was scripted.
    EXPECT_EQ(ui.Failures().size(), 3);
    EXPECT_TRUE(ui.Failures()[1].contains(QStringLiteral("confirmation"))) << ui.Failures()[1].toStdString();
    EXPECT_EQ(other.Failures().size(), 2);
}

TEST(ScriptedUi, PasswordsFilesAndBeeps) {
    ScriptedUiServices ui;
    // Answers are taken in the order they are queued, so the calls below must follow it: password,
    // cancelled password, open files, save file. The beep in between takes none but is still
    // recorded, which makes five calls for four answers.
    ui.AnswerPassword(QStringLiteral("geheim"), QStringLiteral("Administratorkennwort"))
        .CancelPassword()
        .AnswerOpenFiles({QStringLiteral("/a.dbf"), QStringLiteral("/b.dbf")})
        .AnswerSaveFile(QString());
    PasswordPromptSpec prompt;
    prompt.title = QStringLiteral("Administratorkennwort");
    EXPECT_EQ(ui.AskPassword(prompt), std::optional<QString>(QStringLiteral("geheim")));
    ui.Beep();  // needs no script
    EXPECT_EQ(ui.AskPassword(prompt), std::nullopt);
    EXPECT_EQ(ui.OpenFileNames({}).size(), 2);
    EXPECT_EQ(ui.SaveFileName({}), QString());
    EXPECT_EQ(ui.CallsOf(UiCallKind::Beep).size(), 1u);
    EXPECT_EQ(ui.Calls().size(), 5u);
}

TEST(ScriptedUi, NothingInstalledIsAnError) {
    // The services are global, so the previous ones must go back in place for later tests.
    // EXPECT_THROW carries on after a failure, so the restoring line is reached then too.
    UiServices* previous = SetUiServices(nullptr);
    EXPECT_THROW(Ui(), std::logic_error);
    SetUiServices(previous);
}

// ---- the real dialogs, offscreen --------------------------------------------

// Runs action on the modal dialog once it is shown.
void WhenShown(std::function<void(QDialog*)> action) {
    // A zero timer fires as soon as an event loop runs, here the dialog's own. WhenShown must
    // therefore be called before the blocking call, and action is captured by value because
    // WhenShown has returned by then. The action has to close the dialog, or the blocked call does
    // not return.
    QTimer::singleShot(0, [action] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) {
                action(d);
                return;
            }
        }
        ADD_FAILURE() << "no dialog shown";
    });
}

TEST(QtTaskDialog, CommandLinkReturnsItsNumber) {
    QtUiServices ui;
    WhenShown([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("QVS Kladdix"));
        auto* content = d->findChild<QLabel*>(QStringLiteral("lbContent"));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->textFormat(), Qt::RichText);
        // The object name is "btTask" followed by the button's number in the spec, so button 100
        // is found as btTask100.
        auto* doIt = d->findChild<QCommandLinkButton*>(QStringLiteral("btTask100"));
        ASSERT_NE(doIt, nullptr);
        EXPECT_EQ(doIt->description(), QStringLiteral("Die Daten werden entfernt"));
        doIt->click();
    });
    EXPECT_EQ(ui.TaskDialog(DeleteQuestion()), 100);
}

TEST(QtTaskDialog, EscapeCancels) {
    QtUiServices ui;
    WhenShown([](QDialog* d) { d->reject(); });
    // Rejecting gives mrCancel and not 101, although the spec has a button labelled Abbrechen:
    // that button's number is returned for a click on it, not for Escape.
    EXPECT_EQ(ui.TaskDialog(DeleteQuestion()), mrCancel);
}

TEST(QtTaskDialog, CommonButtonsAndDefault) {
    TaskDialogSpec spec;
    spec.instruction = QStringLiteral("Datenbank konnte nicht geöffnet werden (Fehler 200)");
    spec.commonButtons = ubYes | ubNo;
    spec.defaultButton = mrNo;
    // The dialog is built without the services here, so the test owns it and can look at its
    // buttons before exec() shows it.
    std::unique_ptr<QDialog> d(BuildTaskDialog(spec, nullptr));
    auto* no = d->findChild<QPushButton*>(QStringLiteral("btNo"));
    ASSERT_NE(no, nullptr);
    EXPECT_TRUE(no->isDefault());
    auto* instruction = d->findChild<QLabel*>(QStringLiteral("lbInstruction"));
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(instruction->textFormat(), Qt::PlainText);
    QTimer::singleShot(0, [&] { d->findChild<QPushButton*>(QStringLiteral("btYes"))->click(); });
    EXPECT_EQ(d->exec(), mrYes);
}

TEST(QtTaskDialog, AContentOfThousandsOfLinesScrollsWithinAnOldScreen) {
    // The offscreen platform's screen is 800 x 600.
    TaskDialogSpec spec;
    spec.title = QStringLiteral("QVS Kladdix");
    spec.instruction = QStringLiteral("Schülerdaten eingelesen");
    QString content = QStringLiteral("2000 Zeilen wurden übersprungen");
    for (int i = 1; i <= 2000; ++i) content += QStringLiteral("<br>Zeile %1 (Name, Vorname): kein Geburtsdatum").arg(i);
    spec.content = content;
    spec.commonButtons = ubOk;
    std::unique_ptr<QDialog> d(BuildTaskDialog(spec, nullptr));
    // Gives the dialog its preferred size before it is shown, so the limits can be checked without
    // an event loop. The content has 2001 lines, far more than 600 pixels can hold.
    d->adjustSize();
    EXPECT_LE(d->height(), 600);
    EXPECT_LE(d->width(), 800);
    auto* ok = d->findChild<QPushButton*>(QStringLiteral("btOk"));
    ASSERT_NE(ok, nullptr);
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(ok->isVisible());
        // Maps the lower edge of the button into the dialog's coordinates: a dialog of the right
        // height would be no use with its OK button below the visible part.
        EXPECT_LE(ok->mapTo(d.get(), QPoint(0, ok->height())).y(), 600);
        ok->click();
    });
    EXPECT_EQ(d->exec(), mrOk);
}

TEST(QtPasswordPrompt, TypedTextOrNothing) {
    QtUiServices ui;
    PasswordPromptSpec spec;
    spec.caption = QStringLiteral("QVS Kladdix");
    spec.title = QStringLiteral("Datenbankkennwort");
    spec.cancelCaption = QStringLiteral("Abbrechen");
    WhenShown([](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("edPassword"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        edit->setText(QStringLiteral("s3cret"));
        d->findChild<QPushButton*>(QStringLiteral("btOk"))->click();
    });
    // The optional keeps a typed password apart from a cancelled prompt: OK returns the text of
    // the edit, Cancel returns nullopt.
    EXPECT_EQ(ui.AskPassword(spec), std::optional<QString>(QStringLiteral("s3cret")));
    WhenShown([](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("btCancel"))->click(); });
    EXPECT_EQ(ui.AskPassword(spec), std::nullopt);
}

}  // namespace
}  // namespace kx

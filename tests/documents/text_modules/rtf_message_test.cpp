// The information-text window behind ShowRtfHelp: the built-in texts in
// both formats, the caption under the product name, a view that cannot be
// changed or selected, printing, and a missing text reported to the caller.
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/program_entry.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "documents/letters/program_letter_services.h"
#include "documents/text_modules/rtf_message_wp.h"
#include "platform/reports/printer_service.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_language.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace rtf_message_test {

// Sets up what the window takes from the program: the letter services, a program object whose
// product name heads the caption, and scripted answers in place of a user. The tests reach the
// window through ShowRtfHelp, through Letters(), or by building the form directly.
class RtfMessageTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so dir already exists when the program's
    // path is formed from it.
    RtfMessageTest() {
        InstallProgramLetterServices();
        prog = std::make_unique<TQVProg>(dir.filePath(QStringLiteral("kladdix")));
        prog->ProductName = QStringLiteral("Kladdix Schulverwaltung");
        QVProg = prog.get();
    }
    // The global pointer is cleared here because prog is destroyed only after this body; otherwise
    // QVProg would be left pointing at a dead object.
    ~RtfMessageTest() override {
        QVProg = nullptr;
        UninstallProgramLetterServices();
    }

    QTemporaryDir dir;
    std::unique_ptr<TQVProg> prog;
    ScriptedUiServices ui;
    // Declared after ui because it refers to it; members are destroyed in reverse order, so the
    // scope ends while ui still exists.
    ScopedUiServices scope{ui};
};

TEST_F(RtfMessageTest, ShowRtfHelpOpensTheTextUnderTheProductNameWithoutCaret) {
    struct Case {
        const char* resource;
        const char* firstLine;
    };
    const Case cases[] = {{"RFT_InfoTextbausteine", "Textbausteine"},
                          {"RFT_InfoNotizen", "Notizen"},
                          {"RFT_InfoQVSFormularservice", "QVS Formularservice"}};
    for (const Case& c : cases) {
        QString title, text;
        // Both flags start with the wrong answer, so a dialog that never ran fails the checks
        // below.
        bool editable = true, caret = true;
        ui.AnswerDialog([&](QDialog& form) {
            title = form.windowTitle();
            auto* editor = form.findChild<TWPEditor*>(QStringLiteral("wpt1"));
            EXPECT_NE(editor, nullptr);
            // ASSERT_NE cannot be used here, since it returns no value and this lambda must return
            // an int. The early return prevents the null access instead.
            if (!editor) return static_cast<int>(QDialog::Rejected);
            text = editor->toPlainText();
            // Any one of three things counts as editable: not read-only, text selectable by mouse,
            // or able to take the focus. Being read-only alone would still allow selecting.
            editable = !editor->isReadOnly() || (editor->textInteractionFlags() & Qt::TextSelectableByMouse) ||
                       editor->focusPolicy() != Qt::NoFocus;
            caret = editor->cursorWidth() > 0;
            // Typing changes nothing.
            const QString before = editor->toPlainText();
            // QTest sends the keys directly to the widget, so they arrive although it refuses the
            // focus. Ctrl+A then tries to select everything.
            QTest::keyClicks(editor, QStringLiteral("xyz"));
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(editor->toPlainText(), before);
            EXPECT_FALSE(editor->textCursor().hasSelection());
            EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btPrint"))->toolTip(),
                      QStringLiteral("Hilfethema drucken"));
            EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btnClose"))->text(), QStringLiteral(" Schließen"));
            return static_cast<int>(QDialog::Accepted);
        });
        ShowRtfHelp(QString::fromLatin1(c.resource), QStringLiteral(" Hilfe"));
        // The caption brings its own leading blank, which is why two blanks follow the dash.
        EXPECT_EQ(title, QStringLiteral("Kladdix Schulverwaltung -  Hilfe")) << c.resource;
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.firstLine))) << text.toStdString();
        // More than 80 characters shows that a body was loaded, not just the heading.
        EXPECT_GT(text.size(), 80) << c.resource;
        EXPECT_FALSE(editable);
        EXPECT_FALSE(caret);
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RtfMessageTest, EscapeClosesWithOkAndAMissingTextIsAnError) {
    TfrmQVRTFMessageWP form;
    // An empty caption is replaced by the default " Hinweis".
    form.LoadResourceText(QStringLiteral("RFT_InfoNotizen"), QString());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kladdix Schulverwaltung -  Hinweis"));
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    // QDialog by itself answers Escape with Rejected; this window treats it as a normal close.
    EXPECT_EQ(form.result(), QDialog::Accepted);

    EXPECT_THROW(Letters().TfrmQVRTFMessageWP_ShowResourceText(QStringLiteral("RFT_Gibtsnicht"), QStringLiteral(" Hilfe")),
                 std::runtime_error);
    // The exception comes before any dialog is opened. The form shown above does not count, since
    // the test opened it without the UI services.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Dialog).empty());
}

TEST_F(RtfMessageTest, ThePrintButtonPrintsTheText) {
    QTemporaryDir jobs;
    // The order matters: the fake printer service writes into jobs, and the scoped guard refers to
    // the service, so each must outlive the one declared after it.
    reports::FakePrinterService printers(jobs.path());
    printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
    printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    reports::ScopedPrinterService printing(printers);
    ui.AnswerDialog([](QDialog& form) {
        form.findChild<QPushButton*>(QStringLiteral("btPrint"))->click();
        return static_cast<int>(QDialog::Accepted);
    });
    EXPECT_TRUE(Letters().TfrmQVRTFMessageWP_ShowResourceText(QStringLiteral("RFT_InfoTextbausteine"),
                                                              QStringLiteral(" Hilfe")));
    ASSERT_EQ(printers.Jobs().size(), 1u);
    // The one job holds one page, so the whole text fits on a sheet of 210 x 297 without margins.
    EXPECT_EQ(printers.Jobs()[0].pages, 1);
}

TEST_F(RtfMessageTest, TheLanguageModuleIsGermanInCentimetres) {
    Letters().CreateTDataWPLanguage();
    ASSERT_NE(WPLanguage(), nullptr);
    EXPECT_EQ(WPLanguage()->language, QStringLiteral("DE"));
    EXPECT_EQ(WPLanguage()->unit, TWPUnit::Centimetres);
    Letters().FreeTDataWPLanguage();
    // Freeing resets the global pointer to null, so no language module is left for later tests.
    EXPECT_EQ(WPLanguage(), nullptr);
}

}  // namespace rtf_message_test
}  // namespace
}  // namespace kx

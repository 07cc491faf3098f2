// The real dialogs behind the user-interface seam speak German: every
// standard button carries its German caption (with a mnemonic where it has
// no key of its own), whatever Qt translation is loaded, and answers with
// its own result.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/ui/qt_ui_services.h"

namespace {

struct Seen {
    QStringList texts;
    QString objectName;
};

// Runs call while a timer looks at the modal dialog it opens, notes its
// buttons' texts and presses the one named press (or rejects the dialog).
Seen WhileModal(const std::function<void()>& call, const QString& press = {}) {
    Seen seen;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        seen.objectName = modal->objectName();
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || b->text().isEmpty()) continue;
            seen.texts << b->text();
        }
        if (auto* b = modal->findChild<QAbstractButton*>(press); b != nullptr && !press.isEmpty()) {
            b->click();
        } else if (auto* dlg = qobject_cast<QDialog*>(modal)) {
            dlg->reject();
        }
    });
    call();
    return seen;
}

// ("OK" is German as well.)
const QStringList kEnglish = {"Cancel", "&Cancel", "Yes", "&Yes", "No", "&No", "Close", "&Close",
                              "Abort", "&Abort", "Retry", "&Retry", "Ignore", "&Ignore", "Open", "&Open",
                              "Save", "&Save", "Choose", "&Choose"};

}  // namespace

TEST(QtUiServicesTest, MessageBoxButtonsAreGermanAndAnswerWithTheirResult) {
    kx::QtUiServices ui;
    const struct {
        unsigned buttons;
        const char* press;
        QStringList texts;
        int result;
    } cases[] = {
        {kx::ubOk, "btOk", {"OK"}, kx::mrOk},
        {kx::ubYes | kx::ubNo, "btNo", {"&Ja", "&Nein"}, kx::mrNo},
        {kx::ubYes | kx::ubNo | kx::ubCancel, "btYes", {"&Ja", "&Nein", "Abbrechen"}, kx::mrYes},
        {kx::ubOk | kx::ubCancel, "btCancel", {"OK", "Abbrechen"}, kx::mrCancel},
        {kx::ubClose, "btClose", {"&Schließen"}, kx::mrClose},
        {kx::ubAbort | kx::ubRetry | kx::ubIgnore, "btRetry", {"&Abbrechen", "&Wiederholen", "&Ignorieren"}, kx::mrRetry},
        {kx::ubAbort | kx::ubRetry | kx::ubIgnore, "btIgnore", {"&Abbrechen", "&Wiederholen", "&Ignorieren"}, kx::mrIgnore},
        {kx::ubAbort | kx::ubRetry | kx::ubIgnore, "btAbort", {"&Abbrechen", "&Wiederholen", "&Ignorieren"}, kx::mrAbort},
        {0, "btOk", {"OK"}, kx::mrOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        int result = -1;
        const Seen seen = WhileModal(
            [&] { result = ui.MessageBox(QStringLiteral("Text"), QStringLiteral("Titel"), kx::UiIcon::Question, c.buttons); },
            QString::fromLatin1(c.press));
        QStringList texts = seen.texts;
        QStringList expected = c.texts;
        texts.sort();
        expected.sort();
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(result, c.result);
    }
}

TEST(QtUiServicesTest, ConfirmAsksWithJaAndNein) {
    kx::QtUiServices ui;
    for (const auto& [press, answer] : {std::pair{"btYes", true}, std::pair{"btNo", false}}) {
        bool result = !answer;
        const Seen seen = WhileModal([&] { result = ui.Confirm(QStringLiteral("Sicher?"), QStringLiteral("Titel")); },
                                     QString::fromLatin1(press));
        QStringList texts = seen.texts;
        texts.sort();
        EXPECT_EQ(texts, (QStringList{"&Ja", "&Nein"}));
        EXPECT_EQ(result, answer);
    }
}

TEST(QtUiServicesTest, TaskDialogCommonButtonsAreGerman) {
    kx::TaskDialogSpec spec;
    spec.title = QStringLiteral("Titel");
    spec.instruction = QStringLiteral("Frage");
    spec.commonButtons = kx::ubOk | kx::ubYes | kx::ubNo | kx::ubCancel | kx::ubClose | kx::ubRetry | kx::ubIgnore;
    std::unique_ptr<QDialog> dlg(kx::BuildTaskDialog(spec, nullptr));
    QStringList texts;
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) {
        texts << b->text();
        EXPECT_FALSE(kEnglish.contains(b->text())) << b->text().toStdString();
    }
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"&Ignorieren", "&Ja", "&Nein", "&Schließen", "&Wiederholen", "Abbrechen", "OK"}));
    // A dialog without any button still gets a German OK.
    kx::TaskDialogSpec bare;
    std::unique_ptr<QDialog> plain(kx::BuildTaskDialog(bare, nullptr));
    ASSERT_NE(plain->findChild<QPushButton*>(QStringLiteral("btOk")), nullptr);
    EXPECT_EQ(plain->findChild<QPushButton*>(QStringLiteral("btOk"))->text(), QStringLiteral("OK"));
}

TEST(QtUiServicesTest, FileDialogsAreQtsOwnSoThatTheyFollowTheProgramsLanguage) {
    kx::QtUiServices ui;
    kx::FileDialogSpec spec;
    spec.caption = QStringLiteral("Datei wählen");
    const std::function<void()> calls[] = {
        [&] { EXPECT_TRUE(ui.OpenFileName(spec).isEmpty()); },
        [&] { EXPECT_TRUE(ui.OpenFileNames(spec).isEmpty()); },
        [&] { EXPECT_TRUE(ui.SaveFileName(spec).isEmpty()); },
        [&] { EXPECT_TRUE(ui.ChooseFolder(spec.caption, QString()).isEmpty()); },
    };
    for (const auto& call : calls) {
        const Seen seen = WhileModal(call);
        // Qt's own dialog (its texts come from the loaded translation), not
        // the desktop's, which would follow the desktop's language.
        EXPECT_EQ(seen.objectName, QStringLiteral("FileDialog"));
        EXPECT_FALSE(seen.texts.isEmpty());
    }
}

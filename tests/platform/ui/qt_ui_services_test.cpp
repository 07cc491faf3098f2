// The real dialogs behind the user-interface seam speak German: every
// standard button carries its German caption (with a mnemonic where it has
// no key of its own), whatever Qt translation is loaded, and answers with
// its own result.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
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

namespace {

// The width a task dialog's content needs: its widest word (a path has no
// break in it), measured as the label lays it out, but by a document of our
// own; never less than the dialog's least content width.
int ContentWidthNeeded(const QString& html, const QFont& font) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    doc.setHtml(html);
    doc.setTextWidth(1);
    return std::max(kx::kTaskDialogContentWidth, static_cast<int>(std::ceil(doc.idealWidth())));
}

struct Shown {
    int dialog = 0;    // the dialog's width
    int viewport = 0;  // the visible width of the content
    int label = 0;     // the content label's width
    int needed = 0;    // what the content's text needs
    bool sideways = false;  // the content scrolls sideways
    bool onScreen = false;
};

Shown ShowTaskDialog(const QString& content) {
    kx::TaskDialogSpec spec;
    spec.title = QStringLiteral("Kladdix");
    spec.instruction = QStringLiteral("Datensicherung durchgeführt");
    spec.content = content;
    spec.icon = kx::UiIcon::Information;
    spec.commonButtons = kx::ubOk;
    std::unique_ptr<QDialog> d(kx::BuildTaskDialog(spec, nullptr));
    d->show();
    QApplication::processEvents();
    auto* label = d->findChild<QLabel*>(QStringLiteral("lbContent"));
    auto* scroll = d->findChild<QScrollArea*>(QStringLiteral("saContent"));
    Shown shown;
    shown.dialog = d->width();
    shown.viewport = scroll->viewport()->width();
    shown.label = label->width();
    shown.needed = ContentWidthNeeded(content, label->font());
    shown.sideways = scroll->horizontalScrollBar()->maximum() > 0;
    const QRect screen = d->screen()->availableGeometry();
    shown.onScreen = d->frameGeometry().width() <= screen.width();
    d->hide();
    return shown;
}

}  // namespace

// A result that names a file in a deep folder shows its whole text: the
// dialog takes on the width of the path (the label cannot wrap inside it)
// and of the least content width, and nothing is cut at the right edge.
TEST(QtUiServicesTest, TaskDialogIsAsWideAsItsContentsLongestPath) {
    const QString deep = QStringLiteral("/home/sekretariat/Dokumente/Kladdix/Daten/Backup/Sicherungen_2026/");
    const QString contents[] = {
        QStringLiteral("Kurz."),
        QStringLiteral("Eine Sicherungsdatei mit dem Namen<br><br><b>KDX_Musterschule_20260901_1230.zip</b><br><br>"
                       "wurde in folgendem Ordner gespeichert:<br><br><b>") +
            deep + QStringLiteral("</b><br><br>(Die Sicherungsdatei enthält 42 Einzeldateien)"),
        QStringLiteral("Datenordner:<br><br>") + deep + QStringLiteral("Musterschule_mit_langem_Namen"),
    };
    for (const QString& content : contents) {
        SCOPED_TRACE(content.toStdString());
        const Shown shown = ShowTaskDialog(content);
        EXPECT_GE(shown.label, shown.needed);
        EXPECT_GE(shown.viewport, shown.label) << "the content label is cut at the right edge";
        EXPECT_GE(shown.dialog, shown.needed);
        EXPECT_FALSE(shown.sideways);
        EXPECT_TRUE(shown.onScreen);
    }
}

// A word wider than most of the screen (800 px on the offscreen platform)
// keeps the dialog on the screen and scrolls sideways instead.
TEST(QtUiServicesTest, TaskDialogWithAWordWiderThanTheScreenScrollsSideways) {
    const Shown shown = ShowTaskDialog(QStringLiteral("Datenordner:<br><br><b>/") +
                                       QStringLiteral("sehr_langer_Ordnername_").repeated(8) + QStringLiteral("</b>"));
    EXPECT_GT(shown.needed, shown.viewport);
    EXPECT_TRUE(shown.sideways);
    EXPECT_TRUE(shown.onScreen);
}

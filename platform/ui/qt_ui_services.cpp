/*
 * Shows message boxes, task dialogs, a password prompt and file dialogs, and turns each outcome
 * into a plain result for the caller. Each method builds its dialog under the window that Owner
 * picks, runs it through ExecModalInFront, which blocks until the dialog ends, and then reads the
 * answer. Message boxes and task dialogs share one button table, so that a flag gives the same
 * caption, object name and result code in both. The file dialogs share another path: a start
 * folder is worked out first, and the folder of the choice is remembered only after the user
 * accepts.
 */
#include "platform/ui/qt_ui_services.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QGuiApplication>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/ui/file_dialog_folders.h"

namespace kx {

namespace {

QMessageBox::Icon ToMessageIcon(UiIcon icon) {
    switch (icon) {
        case UiIcon::Information: return QMessageBox::Information;
        case UiIcon::Warning:
        case UiIcon::Shield: return QMessageBox::Warning;
        case UiIcon::Error: return QMessageBox::Critical;
        case UiIcon::Question: return QMessageBox::Question;
        case UiIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Same mapping as ToMessageIcon, but for a style's pixmaps. None has no pixmap and ends in
// SP_CustomBase as a mere placeholder, so BuildTaskDialog asks only when the icon is not None.
QStyle::StandardPixmap ToPixmap(UiIcon icon) {
    switch (icon) {
        case UiIcon::Information: return QStyle::SP_MessageBoxInformation;
        case UiIcon::Warning:
        case UiIcon::Shield: return QStyle::SP_MessageBoxWarning;
        case UiIcon::Error: return QStyle::SP_MessageBoxCritical;
        case UiIcon::Question: return QStyle::SP_MessageBoxQuestion;
        case UiIcon::None: break;
    }
    return QStyle::SP_CustomBase;
}

// Ties a caller's flag bit to the code handed back, to Qt's button, which decides role and
// position, and to the object name.
struct CommonButton {
    UiButton flag;
    int result;
    QDialogButtonBox::StandardButton standard;
    const char* name;
};

// The order matters: BuildTaskDialog takes entry 0 as its OK fallback, and with no default named
// and no custom buttons the first requested entry becomes the default. With Yes and No requested
// that is Yes.
constexpr CommonButton kCommonButtons[] = {
    {ubOk, mrOk, QDialogButtonBox::Ok, "btOk"},
    {ubYes, mrYes, QDialogButtonBox::Yes, "btYes"},
    {ubNo, mrNo, QDialogButtonBox::No, "btNo"},
    {ubRetry, mrRetry, QDialogButtonBox::Retry, "btRetry"},
    {ubIgnore, mrIgnore, QDialogButtonBox::Ignore, "btIgnore"},
    {ubAbort, mrAbort, QDialogButtonBox::Abort, "btAbort"},
    {ubCancel, mrCancel, QDialogButtonBox::Cancel, "btCancel"},
    {ubClose, mrClose, QDialogButtonBox::Close, "btClose"},
};

// A standard button of a button box with its German caption, whatever
// translation is loaded.
QPushButton* AddCommonButton(QDialogButtonBox& box, const CommonButton& c) {
    // The box creates and owns the button. Qt gives it a caption of its own here, so the text has
    // to be set afterwards.
    QPushButton* button = box.addButton(c.standard);
    button->setText(StandardButtonCaption(c.flag));
    button->setObjectName(QLatin1String(c.name));
    return button;
}

// The file dialogs are Qt's own, so that they speak the program's language
// (the loaded Qt translation) and not the desktop's.
void PrepareFileDialog(QFileDialog& dlg) {
    // Set before the mode, suffix and other properties, because Qt wants this option chosen before
    // the dialog is configured or shown.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setObjectName(QStringLiteral("FileDialog"));
}

}  // namespace

QWidget* QtUiServices::Owner() const {
    // The open modal dialog first: a message of the record editor belongs
    // to the editor even while another program has the keyboard.
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    if (QWidget* w = QApplication::activeWindow()) return w;
    // May be null; the dialog then simply has no parent.
    return parent_;
}

int QtUiServices::MessageBox(const QString& text, const QString& caption, UiIcon icon, unsigned buttons) {
    QMessageBox box(ToMessageIcon(icon), caption, text, QMessageBox::NoButton, Owner());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    // A mask without a known flag, 0 included, becomes OK, so that the box always has a button to
    // end it.
    if ((buttons & (ubOk | ubYes | ubNo | ubCancel | ubClose | ubAbort | ubRetry | ubIgnore)) == 0) buttons = ubOk;
    // The buttons come from our own table, each with its German caption; the
    // box answers with the clicked one.
    for (const CommonButton& c : kCommonButtons) {
        if (!(buttons & c.flag)) continue;
        // The cast holds because QMessageBox and QDialogButtonBox give their standard buttons the
        // same values.
        QPushButton* button = box.addButton(static_cast<QMessageBox::StandardButton>(c.standard));
        button->setText(StandardButtonCaption(c.flag));
        button->setObjectName(QLatin1String(c.name));
        // The result code travels on the button itself, so the answer needs no mapping back from
        // Qt's button values.
        button->setProperty("kxResult", c.result);
    }
    if (buttons & ubCancel) box.setEscapeButton(QMessageBox::Cancel);
    ExecModalInFront(box);
    QAbstractButton* clicked = box.clickedButton();
    // No clicked button means the box ended without a choice, which counts as Cancel even if no
    // Cancel button was offered.
    if (clicked == nullptr) return mrCancel;
    return clicked->property("kxResult").toInt();
}

// Only a press of Yes gives true; No, Escape and closing the window all give false. Yes is the
// default button, so Enter agrees.
bool QtUiServices::Confirm(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, Owner());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    yes->setText(StandardButtonCaption(ubYes));
    yes->setObjectName(QStringLiteral("btYes"));
    QPushButton* no = box.addButton(QMessageBox::No);
    no->setText(StandardButtonCaption(ubNo));
    no->setObjectName(QStringLiteral("btNo"));
    box.setDefaultButton(yes);
    ExecModalInFront(box);
    return box.clickedButton() == yes;
}

QDialog* BuildTaskDialog(const TaskDialogSpec& spec, QWidget* parent) {
    auto* dlg = new QDialog(parent);
    dlg->setObjectName(QStringLiteral("TaskDialog"));
    dlg->setWindowTitle(spec.title);
    // The caller owns the dialog and still needs it after exec(). Deletion on close would destroy
    // it a second time under the unique_ptr in TaskDialog.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* outer = new QVBoxLayout(dlg);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);
    if (spec.icon != UiIcon::None) {
        auto* icon = new QLabel(dlg);
        icon->setObjectName(QStringLiteral("lbIcon"));
        icon->setPixmap(dlg->style()->standardIcon(ToPixmap(spec.icon)).pixmap(32, 32));
        icon->setAlignment(Qt::AlignTop);
        top->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    top->addLayout(texts, 1);
    auto* instruction = new QLabel(dlg);
    instruction->setObjectName(QStringLiteral("lbInstruction"));
    instruction->setTextFormat(Qt::PlainText);
    instruction->setText(spec.instruction);
    QFont f = instruction->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    instruction->setFont(f);
    instruction->setWordWrap(true);
    texts->addWidget(instruction);
    auto* content = new QLabel(dlg);
    content->setObjectName(QStringLiteral("lbContent"));
    // Unlike the instruction, the content is read as HTML: characters such as < and & in plain
    // data must arrive escaped to show up as themselves.
    content->setTextFormat(Qt::RichText);
    content->setText(spec.content);
    content->setWordWrap(true);
    content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long content (an import's list of rows) scrolls inside the dialog,
    // which stays within half the screen's height. The dialog takes on the
    // content's width: at least 460 px, and as wide as the content's longest
    // word (a folder's path) so that no text is cut at the right edge; only
    // a word wider than most of the screen scrolls sideways.
    auto* scroll = new QScrollArea(dlg);
    scroll->setObjectName(QStringLiteral("saContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    const QScreen* screen = parent != nullptr && parent->screen() != nullptr ? parent->screen()
                                                                               : QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int maxHeight = std::max(200, available.height() / 2);
    // Nine tenths of the screen less 120 pixels for what stands beside the text: 1024 wide gives
    // 921 - 120 = 801. The 460 floor wins on very narrow screens.
    const int maxWidth = std::max(kTaskDialogContentWidth, available.width() * 9 / 10 - 120);
    // A word-wrapped label's least width is its widest word.
    const int needed = std::max(kTaskDialogContentWidth, content->minimumSizeHint().width());
    const int width = std::min(needed, maxWidth);
    // The label keeps the full needed width even when the area gets less. With a longest word of
    // 1000 on a 1024 screen the area is 801 wide and scrolls sideways; squeezing the label would
    // cut the word.
    content->setMinimumWidth(needed);
    scroll->setHorizontalScrollBarPolicy(needed > width ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // heightForWidth gives -1 when a widget's height does not depend on its width; the size hint
    // serves then.
    const int wanted = content->heightForWidth(needed) > 0 ? content->heightForWidth(needed) : content->sizeHint().height();
    // Room for the vertical bar is added only when the text will scroll, as the bar would
    // otherwise cover part of the width. On a 768 high screen the limit is 384: a text of 380 just
    // fits with its 4 pixels of slack, one of 400 gets the bar.
    const int vertical = wanted + 4 > maxHeight ? dlg->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll) : 0;
    scroll->setMinimumWidth(width + vertical);
    scroll->setMinimumHeight(std::min(wanted + 4, maxHeight));
    scroll->setMaximumHeight(maxHeight);
    scroll->setVisible(!spec.content.isEmpty());
    texts->addWidget(scroll);

    QAbstractButton* defaultButton = nullptr;
    auto* box = new QDialogButtonBox(dlg);
    for (const TaskDialogButton& b : spec.buttons) {
        QAbstractButton* button = nullptr;
        if (spec.commandLinks) {
            // Command links stand below the content in the text column, while push buttons go into
            // the button box at the bottom.
            auto* link = new QCommandLinkButton(b.caption, b.hint, dlg);
            texts->addWidget(link);
            button = link;
        } else {
            auto* push = new QPushButton(b.caption, dlg);
            // ActionRole neither accepts nor rejects by itself, so only the clicked handler below
            // ends the dialog.
            box->addButton(push, QDialogButtonBox::ActionRole);
            button = push;
        }
        button->setObjectName(QStringLiteral("btTask%1").arg(b.id));
        const int id = b.id;
        // The id becomes the return value of exec(). It must not be 0, because TaskDialog reads 0
        // as Rejected and reports mrCancel.
        QObject::connect(button, &QAbstractButton::clicked, dlg, [dlg, id] { dlg->done(id); });
        // With defaultButton 0 the first button made wins, and custom buttons are made before
        // common ones: ids 101 and 102 plus Cancel give 101. A nonzero value picks the button with
        // that id or result code; if none matches, no default is set here.
        if (b.id == spec.defaultButton || (spec.defaultButton == 0 && defaultButton == nullptr)) defaultButton = button;
    }
    for (const CommonButton& c : kCommonButtons) {
        if (!(spec.commonButtons & c.flag)) continue;
        QPushButton* button = AddCommonButton(*box, c);
        const int result = c.result;
        QObject::connect(button, &QAbstractButton::clicked, dlg, [dlg, result] { dlg->done(result); });
        if (c.result == spec.defaultButton || (spec.defaultButton == 0 && defaultButton == nullptr)) defaultButton = button;
    }
    // Without this a dialog given no buttons could be left only by Escape or the close box.
    if (spec.buttons.empty() && spec.commonButtons == 0) {
        QPushButton* ok = AddCommonButton(*box, kCommonButtons[0]);
        QObject::connect(ok, &QAbstractButton::clicked, dlg, [dlg] { dlg->done(mrOk); });
        defaultButton = ok;
    }
    outer->addWidget(box);
    // QCommandLinkButton derives from QPushButton, so a link can be the default for Enter as well.
    if (auto* push = qobject_cast<QPushButton*>(defaultButton)) {
        push->setDefault(true);
        push->setFocus();
    } else if (defaultButton) {
        defaultButton->setFocus();
    }
    return dlg;
}

int QtUiServices::TaskDialog(const TaskDialogSpec& spec) {
    std::unique_ptr<QDialog> dlg(BuildTaskDialog(spec, Owner()));
    const int result = ExecModalInFront(*dlg);
    // Escape and the close box end the dialog with QDialog::Rejected (0).
    return result == QDialog::Rejected ? mrCancel : result;
}

// An empty optional means the prompt was cancelled. OK on an empty field gives an empty string
// instead, so callers must tell the two apart.
std::optional<QString> QtUiServices::AskPassword(const PasswordPromptSpec& spec) {
    QDialog dlg(Owner());
    dlg.setObjectName(QStringLiteral("PasswordPrompt"));
    dlg.setWindowTitle(spec.caption);
    auto* layout = new QVBoxLayout(&dlg);
    auto* title = new QLabel(spec.title, &dlg);
    title->setObjectName(QStringLiteral("lbTitle"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    if (!spec.fileLine.isEmpty()) {
        auto* file = new QLabel(spec.fileLine, &dlg);
        file->setObjectName(QStringLiteral("lbFile"));
        layout->addWidget(file);
    }
    auto* text = new QLabel(spec.text, &dlg);
    text->setObjectName(QStringLiteral("lbText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName(QStringLiteral("edPassword"));
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    auto* box = new QDialogButtonBox(&dlg);
    QPushButton* ok = box->addButton(spec.okCaption, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btOk"));
    ok->setDefault(true);
    // An empty caption leaves the button out, but Escape and the close box still reject the
    // dialog.
    if (!spec.cancelCaption.isEmpty()) {
        QPushButton* cancel = box->addButton(spec.cancelCaption, QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("btCancel"));
    }
    // The box raises accepted and rejected according to the roles given above, so the two buttons
    // need no handlers of their own.
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(box);
    edit->setFocus();
    if (ExecModalInFront(dlg) != QDialog::Accepted) return std::nullopt;
    return edit->text();
}

QString QtUiServices::OpenFileName(const FileDialogSpec& spec) {
    QFileDialog dlg(Owner(), spec.caption, FileDialogStartPath(spec), spec.filter);
    PrepareFileDialog(dlg);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    // An empty string tells the caller that nothing was chosen. Returning here also leaves the
    // remembered folder as it was.
    if (ExecModalInFront(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    const QString chosen = dlg.selectedFiles().constFirst();
    RememberFileDialogFolder(FileDialogPurpose(spec.caption), chosen);
    return chosen;
}

QStringList QtUiServices::OpenFileNames(const FileDialogSpec& spec) {
    QFileDialog dlg(Owner(), spec.caption, FileDialogStartPath(spec), spec.filter);
    PrepareFileDialog(dlg);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    if (ExecModalInFront(dlg) != QDialog::Accepted) return {};
    const QStringList chosen = dlg.selectedFiles();
    // The first file alone sets the remembered folder; the check keeps constFirst() off an empty
    // list.
    if (!chosen.isEmpty()) RememberFileDialogFolder(FileDialogPurpose(spec.caption), chosen.constFirst());
    return chosen;
}

QString QtUiServices::SaveFileName(const FileDialogSpec& spec) {
    QFileDialog dlg(Owner(), spec.caption, FileDialogStartPath(spec), spec.filter);
    PrepareFileDialog(dlg);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Qt appends the suffix only to a typed name that has none: with "csv", "liste" becomes
    // "liste.csv" while "liste.txt" stays.
    if (!spec.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(spec.defaultSuffix);
    if (ExecModalInFront(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    const QString chosen = dlg.selectedFiles().constFirst();
    RememberFileDialogFolder(FileDialogPurpose(spec.caption), chosen);
    return chosen;
}

QString QtUiServices::ChooseFolder(const QString& caption, const QString& folder) {
    QFileDialog dlg(Owner(), caption, FolderDialogStartPath(caption, folder));
    PrepareFileDialog(dlg);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::Directory);
    // ShowDirsOnly takes effect only in Directory mode, so the two settings belong together.
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (ExecModalInFront(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    const QString chosen = dlg.selectedFiles().constFirst();
    RememberFileDialogFolder(FileDialogPurpose(caption), chosen);
    return chosen;
}

void QtUiServices::Beep() { QApplication::beep(); }

}  // namespace kx

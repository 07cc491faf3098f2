/*
 * Shows a help text from the program's built-in resources in a modal, read-only window that can
 * also print it. ShowResourceText loads the text through LoadResourceText and then runs the
 * dialog. The text lives in doc_, which the editor is given by pointer and printing reads
 * directly, so code that replaces or refills doc_ passes it to the editor again.
 */
#include "documents/text_modules/rtf_message_wp.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <stdexcept>

#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "ui_rtf_message_wp.h"

// The texts live in a static library: their resources are registered by
// hand before the first use.
static void InitRtfMessageTexts() { Q_INIT_RESOURCE(rtf_message_texts); }

namespace kx {

TfrmQVRTFMessageWP::TfrmQVRTFMessageWP(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVRTFMessageWP>()) {
    // The static initializer runs once, at the first construction, however many dialogs follow.
    static const bool registered = (InitRtfMessageTexts(), true);
    (void)registered;
    ui_->setupUi(this);
    TWPEditor* editor = ui_->wpt1;
    // Read only: no selection, no caret, no focus.
    editor->setReadOnly(true);
    editor->setTextInteractionFlags(Qt::NoTextInteraction);
    editor->setFocusPolicy(Qt::NoFocus);
    editor->setCursorWidth(0);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    editor->SetMarkersVisible(false);
    editor->SetDocument(&doc_);
    connect(ui_->btPrint, &QPushButton::clicked, this, [this] { btPrintClick(); });
    connect(ui_->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    Clear();
}

TfrmQVRTFMessageWP::~TfrmQVRTFMessageWP() = default;

TWPEditor* TfrmQVRTFMessageWP::Editor() const { return ui_->wpt1; }

void TfrmQVRTFMessageWP::Clear() {
    doc_ = TWPDocument();
    ui_->wpt1->SetDocument(&doc_);
}

// With the caption "Hilfe" and no QVProg, the title becomes "QVS-Programm - Hilfe". Throws
// std::runtime_error when the text is missing or cannot be read as a document; by then the title
// is changed and the previous text is gone.
void TfrmQVRTFMessageWP::LoadResourceText(const QString& resourceName, const QString& caption) {
    // 1. The caption, under the product name.
    if (!caption.isEmpty()) setWindowTitle(caption);
    const QString product = QVProg ? QVProg->ProductName : QStringLiteral("QVS-Programm");
    setWindowTitle(product + QStringLiteral(" - ") + windowTitle());
    // 2. The text, in the format it has.
    Clear();
    QFile file(QStringLiteral(":/DBDATA/") + resourceName);
    // Empty names and names with a slash are refused before the file is opened, so only entries
    // directly under /DBDATA/ can load.
    if (resourceName.isEmpty() || resourceName.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Der Hilfetext \"%1\" ist im Programm nicht vorhanden.").arg(resourceName).toStdString());
    QString error;
    if (!WPLoad(doc_, file.readAll(), u"AUTO", &error)) throw std::runtime_error(error.toStdString());
    ui_->wpt1->SetDocument(&doc_);
    QTextCursor start = ui_->wpt1->textCursor();
    start.movePosition(QTextCursor::Start);
    ui_->wpt1->setTextCursor(start);
}

bool TfrmQVRTFMessageWP::ShowResourceText(const QString& resourceName, const QString& caption) {
    LoadResourceText(resourceName, caption);
    ui_->wpt1->setFocus();
    // 3. Modal; OK closes.
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

// Lays out doc_ afresh for the printer. Unlike a failed load, a failed print is reported in a
// message box and not thrown.
void TfrmQVRTFMessageWP::btPrintClick() {
    TWPLayout layout(doc_);
    QString error;
    if (!WPPrint({{&layout, {}}}, windowTitle(), &error))
        Ui().MessageBox(error, windowTitle(), UiIcon::Warning);
}

// QDialog would reject on Escape; accepting here makes ShowResourceText return true, as the close
// button does.
void TfrmQVRTFMessageWP::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmQVRTFMessageWP::closeEvent(QCloseEvent* event) {
    Clear();
    QDialog::closeEvent(event);
}

}  // namespace kx

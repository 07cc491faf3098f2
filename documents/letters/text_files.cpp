/*
 * Guards the opening of text files by size and shows a wait window for the larger ones. The bound
 * can be tested alone with RefuseTooLargeText or as part of reading with ReadTextForEditor; a
 * TTextOpenWait object spans the work that follows.
 */
#include "documents/letters/text_files.h"

#include <QFileInfo>

#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"

namespace kx {

TWPReadResult ReadTextForEditor(const QString& fileName, QByteArray& data, const QString& caption) {
    QString error;
    const TWPReadResult result = WPReadTextFile(fileName, data, &error);
    if (result == TWPReadResult::TooLarge) Ui().MessageBox(error, caption, UiIcon::Warning);
    return result;
}

bool RefuseTooLargeText(const QString& fileName, const QString& caption) {
    const QFileInfo info(fileName);
    // A missing file or a folder is not refused here, and a file of exactly the bound passes.
    if (!info.isFile() || info.size() <= kWPMaxTextBytes) return false;
    Ui().MessageBox(WPTooLargeMessage(fileName, info.size()), caption, UiIcon::Warning);
    return true;
}

TTextOpenWait::TTextOpenWait(TQVProg* prog, qint64 bytes) {
    if (bytes < kTextOpenWaitBytes || prog == nullptr) return;
    const QString size = QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1).replace(u'.', u',');
    prog->ShowWaitInfo(QStringLiteral("Text wird geöffnet (%1 MB) ...").arg(size));
    // Set only once the window is shown, so the destructor hides nothing it did not show.
    prog_ = prog;
}

TTextOpenWait::~TTextOpenWait() {
    if (prog_ != nullptr) prog_->HideWaitInfo();
}

}  // namespace kx

#pragma once
// Opening a text file in one of the letter windows (letter editor, form
// editor, letterhead editor):
//  1. A file larger than kWPMaxTextBytes is refused before it is read, with
//     a German warning naming the file and the bound.
//  2. While a file of kTextOpenWaitBytes or more is read and shown, the wait
//     window says "Text wird geöffnet ..." with the file's size.
#include <QByteArray>
#include <QString>

#include "platform/wordproc/wp_formats.h"

namespace kx {

class TQVProg;

constexpr qint64 kTextOpenWaitBytes = qint64(1024) * 1024;

// Reads the file whole; TooLarge has shown its warning (caption: the window's
// product name), Unreadable is left to the caller.
TWPReadResult ReadTextForEditor(const QString& fileName, QByteArray& data, const QString& caption);

// True when the file is beyond the bound; its warning is then shown. For
// windows that check before they change anything.
bool RefuseTooLargeText(const QString& fileName, const QString& caption);

// The wait window while a large text is opened (scope).
class TTextOpenWait {
public:
    // REQUIRES: prog outlives the scope (none: no wait window).
    TTextOpenWait(TQVProg* prog, qint64 bytes);
    ~TTextOpenWait();
    TTextOpenWait(const TTextOpenWait&) = delete;
    TTextOpenWait& operator=(const TTextOpenWait&) = delete;
    bool Shown() const { return prog_ != nullptr; }

private:
    TQVProg* prog_ = nullptr;
};

}  // namespace kx

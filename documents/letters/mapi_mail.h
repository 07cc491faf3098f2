#pragma once
// Hands one e-mail to the user's default mail program. The program has no
// mail transport of its own and keeps no mail password.
//
// Without an attachment the mail goes as a "mailto:" address (recipient,
// subject and body percent-encoded as UTF-8). With an attachment a draft
// message (MIME, "X-Unsent: 1", the file as base64) is written into a new
// folder of the user's own (mode 0700) below the temporary folder and opened
// with the program the desktop has for ".eml" files. Both go through
// Desktop().OpenUrl: no command line, no shell.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kx {

struct MailMessage {
    QString subject;
    QString body;
    QString attachment;  // path of the file to attach; empty for none
    QString recipientAddress, recipientName;
    QString senderAddress, senderName;
};

// "mailto:" + recipient + "?subject=...&body=..." (parts left out when
// empty); line breaks of the body become CR LF.
QUrl MailtoUrl(const MailMessage& mail);
// The draft message with the attachment's bytes, named fileName.
QByteArray DraftMailMessage(const MailMessage& mail, const QByteArray& attachment, const QString& fileName);

// Result codes as the mail hand-off of the Windows system gives them.
constexpr int kMailSuccess = 0;
constexpr int kMailFailure = -1;            // the desktop refused or the draft could not be written
constexpr int kMailAttachmentNotFound = 11;  // the attachment cannot be read

// Hands the mail over; the result code. Any code but 0 is also shown:
// "Fehler beim Sendern der E-Mail (" + code + ".". showDialog has no
// effect here: the mail program always shows the message.
int SendMapiMail(const MailMessage& mail, bool showDialog);

}  // namespace kx

/*
 * Turns a mail into something the desktop can open and reports the outcome as a code. Without an
 * attachment the fields become a mailto address; with one, the file is read whole, wrapped into a
 * MIME draft, saved in a folder of its own and opened from there. The text helpers settle line
 * breaks before anything is encoded, so a subject or name cannot spill into a second header. Inner
 * steps just return codes; the outermost call shows the error box.
 */
#include "documents/letters/mapi_mail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/program/qvprog.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/ui/user_interface.h"

namespace kx {

namespace {

// CR LF pairs must become LF before lone CRs do, or one pair would count as two breaks.
// "a\r\nb\rc" turns into "a\nb\nc" and then "a\r\nb\r\nc".
QString MailLineBreaks(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}

// A header value on one line: line breaks would start a header of their own.
QString MailOneLine(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.trimmed();
}

// RFC 2047 encoded word (base64) when the text is not plain ASCII.
QByteArray MailEncodedWord(const QString& text) {
    const QString line = MailOneLine(text);
    bool plain = true;
    // Control characters count as not plain too, so a tab between two words is enough to encode
    // the line.
    for (QChar c : line)
        if (c.unicode() < 32 || c.unicode() > 126) plain = false;
    if (plain) return line.toLatin1();
    return "=?UTF-8?B?" + line.toUtf8().toBase64() + "?=";
}

// Without a name the bare address is the whole value; otherwise the name goes in front and the
// address into angle brackets. Just the name is encoded.
QByteArray MailAddressHeader(const QString& name, const QString& address) {
    const QByteArray addr = MailOneLine(address).toLatin1();
    const QString n = MailOneLine(name);
    if (n.isEmpty()) return addr;
    return MailEncodedWord(n) + " <" + addr + ">";
}

// MIME allows at most 76 characters in a base64 line. 100 bytes give 136 characters, so a line of
// 76 and one of 60; empty data gives no line.
QByteArray MailBase64Lines(const QByteArray& data) {
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76) + "\r\n";
    return out;
}

}  // namespace

QUrl MailtoUrl(const MailMessage& mail) {
    QByteArray url = "mailto:" + QUrl::toPercentEncoding(MailOneLine(mail.recipientAddress), "@");
    QList<QByteArray> query;
    // Encoding covers "&" and "=" as well, so they cannot split the query: "A&B" becomes "A%26B".
    if (!mail.subject.isEmpty()) query << "subject=" + QUrl::toPercentEncoding(MailOneLine(mail.subject));
    if (!mail.body.isEmpty()) query << "body=" + QUrl::toPercentEncoding(MailLineBreaks(mail.body));
    if (!query.isEmpty()) url += "?" + query.join('&');
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

QByteArray DraftMailMessage(const MailMessage& mail, const QByteArray& attachment, const QString& fileName) {
    // The boundary must not occur inside a part. Both parts are base64, whose alphabet has neither
    // "-" nor "_", so no content line can match it.
    const QByteArray boundary =
        "----=_Kladdix_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray out;
    out += "X-Unsent: 1\r\n";
    if (!mail.senderAddress.isEmpty()) out += "From: " + MailAddressHeader(mail.senderName, mail.senderAddress) + "\r\n";
    if (!mail.recipientAddress.isEmpty())
        out += "To: " + MailAddressHeader(mail.recipientName, mail.recipientAddress) + "\r\n";
    if (!mail.subject.isEmpty()) out += "Subject: " + MailEncodedWord(mail.subject) + "\r\n";
    out += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += MailBase64Lines(MailLineBreaks(mail.body).toUtf8());
    out += "--" + boundary + "\r\n";
    const QString name = MailOneLine(fileName);
    const QByteArray encodedName = MailEncodedWord(name);
    // Backslashes are escaped before quotes; the other way round, the backslashes just added for
    // the quotes would be doubled.
    const QByteArray quotedName = "\"" + QByteArray(encodedName).replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
    out += "Content-Type: application/octet-stream; name=" + quotedName + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment; filename=" + quotedName;
    // The encoded word differs from the plain name just when the name had to be encoded. Then the
    // UTF-8 form is added for programs that read it: "Übung.pdf" gives "%C3%9Cbung.pdf".
    if (encodedName != name.toLatin1()) out += "; filename*=UTF-8''" + QUrl::toPercentEncoding(name);
    out += "\r\n\r\n";
    out += MailBase64Lines(attachment);
    out += "--" + boundary + "--\r\n";
    return out;
}

namespace {

int HandOverMail(const MailMessage& mail) {
    if (mail.attachment.isEmpty()) return Desktop().OpenUrl(MailtoUrl(mail)) ? kMailSuccess : kMailFailure;
    QFile file(QString(mail.attachment).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!file.open(QIODevice::ReadOnly)) return kMailAttachmentNotFound;
    const QByteArray data = file.readAll();
    file.close();
    // The draft stays for the mail program after this program ended, so it
    // goes into a folder of its own below the temporary folder, not into
    // the process's private folder.
    QString parent = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (parent.isEmpty()) parent = QDir::tempPath();
    const QString folder = MakePrivateTempDir(parent, QStringLiteral("kladdix-mail-"));
    if (folder.isEmpty()) return kMailFailure;
    const QString draft = folder + QStringLiteral("/Entwurf.eml");
    QSaveFile out(draft);
    if (!out.open(QIODevice::WriteOnly)) return kMailFailure;
    // The message gets the bare file name, not the user's folder path. A failed write is not
    // checked here because commit() reports it.
    out.write(DraftMailMessage(mail, data, QFileInfo(file.fileName()).fileName()));
    if (!out.commit()) return kMailFailure;
    // Has to come after commit(), when the draft exists under its final name, and before another
    // program opens it.
    QFile::setPermissions(draft, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return Desktop().OpenUrl(QUrl::fromLocalFile(draft)) ? kMailSuccess : kMailFailure;
}

}  // namespace

int SendMapiMail(const MailMessage& mail, bool /*showDialog*/) {
    const int result = HandOverMail(mail);
    if (result != kMailSuccess) {
        // The caption stays empty if the program object does not exist yet or any more.
        const QString caption = QVProg != nullptr ? QVProg->ProductName : QString();
        Ui().MessageBox(QStringLiteral("Fehler beim Sendern der E-Mail (") + QString::number(result) +
                            QLatin1Char('.'),
                        caption, UiIcon::Error, ubOk);
    }
    return result;
}

}  // namespace kx

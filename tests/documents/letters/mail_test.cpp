// Mail to the user's mail program through the letters' services: a
// "mailto:" address without an attachment, a draft message with the
// attachment in a folder of the user's own, and the failures with their
// code and message. The desktop is a recording stand-in.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <sys/stat.h>

#include "core/seams/letter_services.h"
#include "documents/letters/mapi_mail.h"
#include "documents/letters/program_letter_services.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/ui/user_interface.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"

namespace {
namespace mail_test {

// Sends mail through kx::Letters() and looks at what reaches the desktop. SetUp installs the
// program's letter services and a fake desktop that records each address; the tests then compare
// the address, read the draft file it names, or check the returned code and the message box.
// Services and desktop are global, so TearDown puts both back. Message boxes are answered from ui,
// where each answer must be queued before the call that shows the box.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.IsValid());
        kx::InstallProgramLetterServices();
        previous = kx::SetDesktopServices(&desktop);
    }
    void TearDown() override {
        kx::SetDesktopServices(previous);
        kx::UninstallProgramLetterServices();
        // A draft lies in a folder of its own outside temp, so the folder is removed along with
        // it. "mailto:" addresses are not local files and are passed over.
        for (const QUrl& url : desktop.opened)
            if (url.isLocalFile()) kx::RemoveTreeNoFollow(QFileInfo(url.toLocalFile()).absolutePath());
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    kx::PrivateTempDir temp;
    kx::FakeDesktopServices desktop;
    kx::DesktopServices* previous = nullptr;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

// Each row gives the parts of a mail and the exact encoded address. Empty parts leave no trace, so
// a mail with nothing in it is just "mailto:" without a question mark. A lone LF becomes CR LF:
// "a\nb" is sent as a%0D%0Ab.
TEST_F(MailTest, WithoutAttachmentTheMailGoesAsAMailtoAddress) {
    struct Case {
        const char* name;
        QString subject, body, recipient;
        QByteArray url;
    } cases[] = {
        {"pupil", "Post aus dem Schulbüro", "Hallo,\r\nBernd Berg, 6b", "berg@example.org",
         "mailto:berg@example.org?subject=Post%20aus%20dem%20Schulb%C3%BCro&body=Hallo%2C%0D%0ABernd%20Berg%2C%206b"},
        {"no recipient", "Betreff", "", "", "mailto:?subject=Betreff"},
        {"nothing", "", "", "", "mailto:"},
        {"LF lines", "", "a\nb", "x@y.de", "mailto:x@y.de?body=a%0D%0Ab"},
        // What would start other fields of the address stays text.
        {"delimiters", "A&body=B", "1?2#3", "x@y.de?cc=z@w.de",
         "mailto:x@y.de%3Fcc%3Dz@w.de?subject=A%26body%3DB&body=1%3F2%233"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps adding to its list, so each row starts with an empty one.
        desktop.opened.clear();
        EXPECT_EQ(kx::Letters().SendMapiMail(c.subject, c.body, QString(), true, c.recipient, QString()), 0);
        ASSERT_EQ(desktop.opened.size(), 1);
        // The encoded form is compared, because a decoded one could not tell an escaped %26 from a
        // real "&" between fields.
        EXPECT_EQ(desktop.opened[0].toEncoded(), c.url);
    }
}

TEST_F(MailTest, AnAttachmentGoesAsADraftThatMailReadersRead) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The draft is read by Python's mail parser, so without Python there is nothing to check it
    // with.
    if (python.isEmpty()) GTEST_SKIP() << "python3 missing";
    QByteArray bytes("%PDF-1.4\n");
    // 300 bytes run through 0 to 255 and on to 43, so each byte value occurs, including NUL, CR
    // and LF. An attachment treated as text would not survive this.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 256);
    // The space and the umlaut make the file name need encoding in the mail's header.
    const QString attachment = temp.FilePath(QStringLiteral("Zeugnis Müller.pdf"));
    QFile file(attachment);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out buffered bytes before the attachment is read.
    file.close();

    EXPECT_EQ(kx::Letters().SendMapiMail(QStringLiteral("Zeugnis für Max"), QStringLiteral("Hallo,\r\nanbei das Zeugnis."),
                                         attachment, true, QStringLiteral("eltern@example.org"),
                                         QStringLiteral("schule@example.org")),
              0);
    ASSERT_EQ(desktop.opened.size(), 1);
    ASSERT_TRUE(desktop.opened[0].isLocalFile());
    const QString draft = desktop.opened[0].toLocalFile();
    EXPECT_TRUE(draft.endsWith(QLatin1String(".eml")));
    struct stat folder {};
    ASSERT_EQ(stat(QFileInfo(draft).absolutePath().toLocal8Bit().constData(), &folder), 0);
    // The mask keeps the nine permission bits; 0700 means that only the owner can enter the folder
    // with the pupil's papers.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.st_uid, getuid());

    // Prints eight items, one per line. Line breaks in the body become "|" and the attachment
    // becomes hex, so neither can spread over several lines and shift the ones after it.
    const char* script =
        "import email, email.policy, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "print(m['X-Unsent']); print(m['Subject']); print(m['To']); print(m['From'])\n"
        "print(m.get_body(('plain',)).get_content().replace('\\r\\n', '|').replace('\\n', '|'))\n"
        "a = list(m.iter_attachments())\n"
        "print(len(a)); print(a[0].get_filename()); print(a[0].get_content().hex())\n";
    QProcess read;
    read.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), draft});
    ASSERT_TRUE(read.waitForFinished(30000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(read.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Guards the access to lines[7] below.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("1"));
    EXPECT_EQ(lines[1], QStringLiteral("Zeugnis für Max"));
    EXPECT_EQ(lines[2], QStringLiteral("eltern@example.org"));
    EXPECT_EQ(lines[3], QStringLiteral("schule@example.org"));
    EXPECT_EQ(lines[4], QStringLiteral("Hallo,|anbei das Zeugnis."));
    EXPECT_EQ(lines[5], QStringLiteral("1"));
    EXPECT_EQ(lines[6], QStringLiteral("Zeugnis Müller.pdf"));
    // Comparing hex covers every byte of the attachment, including those that cannot be printed.
    EXPECT_EQ(lines[7].toLatin1(), bytes.toHex());
}

TEST_F(MailTest, ARefusalOrAMissingAttachmentGivesItsCodeAndTheMessage) {
    // The fake now reports failure but still records the address, which is why one entry is
    // expected below.
    desktop.succeed = false;
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler beim Sendern der E-Mail (-1."));
    EXPECT_EQ(kx::Letters().SendMapiMail(QStringLiteral("Betreff"), QString(), QString(), true,
                                         QStringLiteral("a@b.de"), QString()),
              -1);
    EXPECT_EQ(desktop.opened.size(), 1);

    desktop.succeed = true;
    // Removes the refused address, so the later check for an empty list speaks of the second call
    // alone.
    desktop.opened.clear();
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler beim Sendern der E-Mail (11."));
    // The file was not created, so the call must fail before anything is handed to the desktop.
    EXPECT_EQ(kx::Letters().SendMapiMail(QStringLiteral("Betreff"), QString(), temp.FilePath(QStringLiteral("fehlt.pdf")),
                                         true, QStringLiteral("a@b.de"), QString()),
              kx::kMailAttachmentNotFound);
    EXPECT_TRUE(desktop.opened.isEmpty());
    const auto messages = ui.CallsOf(kx::UiCallKind::MessageBox);
    // Both calls are counted here; index 0 is the refusal by the desktop.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Fehler beim Sendern der E-Mail (-1."));
    EXPECT_EQ(messages[0].icon, kx::UiIcon::Error);
}

}  // namespace mail_test
}  // namespace

// The online services against a small HTTP server on the loopback address
// run by the test itself: the form list, downloading and installing form
// collections (plain, with the school's letterhead, refused, encrypted),
// the form number, the address rule, the update description and the update
// check, and the remote-support contact. Nothing here reaches the internet.
#include <zip.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <tuple>

#include "core/seams/data_module.h"
#include "platform/archive/zip_archive.h"
#include "platform/net/downloader.h"
#include "platform/system/desktop.h"
#include "records/dm_data_fixture.h"
#include "core/online/frm_download_formulare.h"
#include "core/online/frm_hilfe_fernwartung.h"
#include "core/online/frm_updates.h"
#include "core/online/online.h"

namespace kxtest {
namespace {
namespace online_test {

using kx::UiCallKind;

// A one-request-per-connection HTTP server on 127.0.0.1: answers GET with
// the body stored for the path, 404 otherwise, or a redirect.
class LoopbackHttpServer {
public:
    // Listens on a port chosen by the system. There is no thread behind it: requests are answered
    // from Qt signals, so code that waits for a reply has to keep the event loop of this thread
    // running.
    LoopbackHttpServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // The socket is the context object, which ends the connection to the lambda when
                // the socket is deleted.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Serve(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Ends in a slash, so a path is appended without one, although the keys of files and redirects
    // begin with a slash.
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }

    std::map<QString, QByteArray> files;      // path ("/formulare/...") -> body
    std::map<QString, QString> redirects;     // path -> Location
    // Decoded paths in the order of arrival, including those answered with 404 or a redirect.
    // Tests clear it to see the requests of one step alone.
    QStringList requested;

private:
    // Answers one request. Its header can arrive in several pieces, so the bytes are collected per
    // socket until the blank line shows that it is complete; until then nothing is sent.
    void Serve(QTcpSocket* s) {
        QByteArray& buffer = pending_[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        // The request line "GET /x HTTP/1.1" splits into three parts, and the second one is the
        // path. value(1) gives an empty path instead of failing when the line has no blank.
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // This ends the life of the buffer reference above; the split parts are copies and stay
        // valid.
        pending_.erase(s);
        // Decoding lets the tests use plain names as keys: "%20" turns back into a blank and "%23"
        // into "#".
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(first.value(1)));
        requested << path;
        QByteArray answer;
        // Redirects are looked up first, so a path entered in both maps is redirected.
        if (auto r = redirects.find(path); r != redirects.end()) {
            answer = "HTTP/1.1 302 Found\r\nLocation: " + r->second.toUtf8() + "\r\nContent-Length: 0\r\n";
        } else if (auto f = files.find(path); f != files.end()) {
            answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(f->second.size()) + "\r\n";
            // This branch finishes on its own, because the body has to follow the blank line. The
            // common ending below would put header text behind the body.
            answer += "Connection: close\r\n\r\n" + f->second;
            s->write(answer);
            // Qt sends the bytes still waiting before it closes the connection, so no flush is
            // needed.
            s->disconnectFromHost();
            return;
        } else {
            answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
        }
        s->write(answer + "Connection: close\r\n\r\n");
        s->disconnectFromHost();
    }

    QTcpServer server_;
    // Kept by socket, since pieces of requests on different connections may arrive interleaved.
    std::map<QTcpSocket*, QByteArray> pending_;
};

// An entry of a test archive; mode: Unix mode bits; password: AES-encrypted.
struct Entry {
    std::string name;
    std::string data;
    // The default is a regular file that its owner may write and all may read. The link test
    // passes 0120777 instead, the type bits of a symbolic link.
    unsigned mode = 0100644;
    std::string password = {};
};

// Writes the archive with libzip and returns its bytes. Some callers want just the file on disk
// and ignore the result. libzip reads the entry data only in zip_close, so the entries must stay
// unchanged until then.
QByteArray MakeZip(const QString& file, const std::vector<Entry>& entries) {
    QFile::remove(file);
    int error = 0;
    zip_t* z = zip_open(file.toStdString().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const Entry& e : entries) {
        // The last argument 0 tells libzip not to free the buffer, which still belongs to the
        // entry.
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << e.name;
        const auto i = static_cast<zip_uint64_t>(index);
        // For entries marked as Unix the mode sits in the upper 16 bits of the attributes: 0100644
        // is 0x81A4 and is stored as 0x81A40000. Without this a link entry would look like a plain
        // file.
        zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.mode) << 16);
        if (!e.password.empty()) {
            EXPECT_EQ(zip_file_set_encryption(z, i, ZIP_EM_AES_256, e.password.c_str()), 0);
        }
    }
    // The archive is actually written here, so a failure to read an entry or to encrypt it shows
    // up at this point.
    EXPECT_EQ(zip_close(z), 0);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Every file below the folder, relative name -> bytes (the engine's lock
// file aside).
std::map<QString, QByteArray> Tree(const QString& folder) {
    std::map<QString, QByteArray> out;
    // Hidden and system files are included, so unexpected leftovers show too. Folders are not
    // listed: an empty folder and one that does not exist both give an empty map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() == QLatin1String("kxdb.lck")) continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out[QDir(folder).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

// Connects the program under test to the loopback server through the INI file and collects what it
// does in three places: server.requested, the files below the data folder, and the scripted user's
// calls. Tests first fill server.files, then queue answers, then call the function or window.
class OnlineTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        prog->ProductName = QStringLiteral("QVS Kladdix");
        prog->ProductVersion = QStringLiteral("1.36.2");
        prog->FormsFolder = prog->DataFolder + QStringLiteral("Formulare");
        // The server is a member and has been listening since its construction, so its port is
        // known here.
        UseServer(server.Base());
    }

    // Rewrites the INI file. Tests also use it midway to turn an already open window to an
    // unreachable server, which works because the address is read again for each download.
    void UseServer(const QString& base) {
        QFile ini(prog->GetProgramIniFileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Online]\nDownloadserver=" + base.toUtf8() + "\n");
    }

    // A free port on which nobody listens.
    static quint16 ClosedPort() {
        // The port is read while the probe listens, as it would be 0 after close(). Connecting to
        // it later is refused.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    QString Forms() const { return prog->DataFolder + QStringLiteral("Formulare"); }

    // A collection served under /formulare/kdx/<name>.
    void Serve(const QString& name, const std::vector<Entry>& entries) {
        // The bytes are held in memory, so serving does not depend on the file in the temporary
        // folder. Calling it again with the same name replaces the collection.
        server.files[QStringLiteral("/formulare/kdx/") + name] = MakeZip(temp.FilePath(name), entries);
    }

    // The school "Schule" (not opened) with its letterhead.
    QString MakeSchoolFolder() {
        prog->DatabaseName = QStringLiteral("Schule");
        const QString school = SchoolFolder();
        QDir().mkpath(school);
        for (const char* name : {"Briefkopf.xqv", "Zeugniskopf.xqv"}) {
            QFile f(school + QLatin1Char('/') + QLatin1String(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // A content that no collection contains, so a replaced letterhead can be told from a
            // kept one.
            f.write("alt");
        }
        return school;
    }

    // In the order shown, so back() is the latest message.
    std::vector<QString> MessageTexts() const {
        std::vector<QString> out;
        for (const kx::UiCall& c : ui.CallsOf(UiCallKind::MessageBox)) out.push_back(c.text);
        return out;
    }

    // Does not look at unused answers; tests for which those matter check PendingAnswers()
    // themselves.
    void ExpectNoFailures() const {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    }

    LoopbackHttpServer server;
    kx::FakeDesktopServices desktop;
    // Declared after the fake desktop, so it is destroyed before the object it points to.
    kx::ScopedDesktop desktopGuard{&desktop, nullptr, nullptr, nullptr};
};

// Seven entries, of which five are installed: the text file and the program are left out.
// "Logo.BMP" shows that the ending matches in capitals too. Several tests rely on the count of
// five, so a change here has to be carried over to them.
const std::vector<Entry> kPlainCollection = {
    {"Zeugnis/Halbjahr.kxr", "bericht"},
    {"Brief.wjz", "brief"},
    {"Bilder/Logo.BMP", "logo"},
    {"Liste.wjl", "liste"},
    {"Kopf.xqv", "kopf"},
    {"liesmich.txt", "text"},
    {"setup.exe", "programm"},
};

// ---- form list --------------------------------------------------------------------------

TEST_F(OnlineTest, FormListShowsEveryLineAndTicksOnlyMarkedOnes) {
    // Code page 1252: "Ü" is 0xDC, "ö" 0xF6.
    server.files[QStringLiteral("/formulare/KDX1_Formularliste.txt")] =
        QByteArray("Grundschule Zeugnisse;x;gs.zip;1\r\n"
                   "\xDC" "bersicht F\xF6rderschule;x;fs.zip;0\r\n"
                   "Kurz;nur zwei\r\n"
                   "\r\n");
    kx::TfrmDownloadFormulare form(*prog);
    // Loads the list directly, without showing the window, so no dialog answer is needed.
    form.FetchFormCollectionList();
    ExpectNoFailures();
    auto* list = form.findChild<QListWidget*>(QStringLiteral("clbFormulare"));
    auto* download = form.findChild<QPushButton*>(QStringLiteral("btDownload"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(download, nullptr);
    // Four lines give three items: the blank one is skipped, while "Kurz;nur zwei" stays although
    // it has too few fields.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Grundschule Zeugnisse"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Übersicht Förderschule"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("Kurz"));
    // The fourth field decides about the tick: "1" sets it, "0" or a field that is not there
    // leaves it off.
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(download->isEnabled());

    // Each change of a tick updates the button at once: off with the last tick gone, on again with
    // any other item ticked.
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(kx::AnyItemChecked(*list));
    EXPECT_FALSE(download->isEnabled());
    list->item(2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(download->isEnabled());
}

TEST_F(OnlineTest, FormListThatCannotBeFetchedShowsTheErrorDialog) {
    // An answer of 404 and a refused connection take different ways through the downloader but
    // must end in the same window state.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"list missing on the server", server.Base()},
        {"server unreachable", QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())},
    };
    for (const auto& [what, base] : cases) {
        SCOPED_TRACE(what);
        UseServer(base);
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Formulardownload nicht möglich"));
        kx::TfrmDownloadFormulare form(*prog);
        form.FetchFormCollectionList();
        ExpectNoFailures();
        auto* list = form.findChild<QListWidget*>(QStringLiteral("clbFormulare"));
        // The one row is a notice, not a collection. List and button are switched off so that it
        // cannot be chosen for download.
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("<keine Formularsammlung gefunden>"));
        EXPECT_FALSE(list->isEnabled());
        EXPECT_FALSE(form.findChild<QPushButton*>(QStringLiteral("btDownload"))->isEnabled());
        EXPECT_EQ(ui.CallsOf(UiCallKind::TaskDialog).back().caption, QStringLiteral("Fehler"));
    }
}

// ---- downloading and installing collections ---------------------------------------------------

TEST_F(OnlineTest, TickedCollectionsAreInstalledIntoTheFormsFolder) {
    server.files[QStringLiteral("/formulare/KDX1_Formularliste.txt")] = "Alles;x;alles.zip;1\r\nNoch;x;Noch mehr #2.zip;1\r\n";
    Serve(QStringLiteral("alles.zip"), kPlainCollection);
    // The blank and the "#" have to be encoded in the address. An unencoded "#" would begin a
    // fragment, and the server would be asked for "Noch mehr " only.
    Serve(QStringLiteral("Noch mehr #2.zip"), {{"Noch.kxr", "noch"}});
    const QString school = MakeSchoolFolder();
    const auto schoolBefore = Tree(school);

    kx::TfrmDownloadFormulare form(*prog);
    form.FetchFormCollectionList();
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Formulare wurden installiert."));
    // One call handles both ticked collections and reports success once, with a single dialog for
    // the two.
    EXPECT_TRUE(form.DownloadSelected());
    ExpectNoFailures();

    // Folders inside a collection are kept, and both collections end up side by side. The text
    // file and the program from the first one do not appear.
    const std::map<QString, QByteArray> expected = {
        {QStringLiteral("Zeugnis/Halbjahr.kxr"), "bericht"}, {QStringLiteral("Brief.wjz"), "brief"},
        {QStringLiteral("Bilder/Logo.BMP"), "logo"},         {QStringLiteral("Liste.wjl"), "liste"},
        {QStringLiteral("Kopf.xqv"), "kopf"},                {QStringLiteral("Noch.kxr"), "noch"},
    };
    EXPECT_EQ(Tree(Forms()), expected);
    // No "Briefkopf.xqv" in the collection: the school keeps its letterhead.
    EXPECT_EQ(Tree(school), schoolBefore);
    EXPECT_TRUE(server.requested.contains(QStringLiteral("/formulare/kdx/alles.zip")));
    // The private download folders are gone again.
    EXPECT_TRUE(QDir(kx::PrivateTempRoot()).entryList({QStringLiteral("Download_KDX-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(OnlineTest, ACollectionWithALetterheadReplacesTheSchoolsLetterhead) {
    Serve(QStringLiteral("kopf.zip"), {{"Vorlagen/Briefkopf.xqv", "neuer brief"},
                                       {"Vorlagen/Zeugniskopf.xqv", "neues zeugnis"},
                                       {"Vorlagen/Brief.wjz", "brief"}});
    const QString school = MakeSchoolFolder();
    // The call works without a window: the program data, the file name and the folder address on
    // the server are all it needs.
    EXPECT_TRUE(kx::DownloadFormCollection(*prog, QStringLiteral("kopf.zip"),
                                           kx::DownloadUrl(server.Base(), kx::kCollectionsPath)));
    ExpectNoFailures();
    const auto tree = Tree(school);
    // The letterhead files are found by name inside "Vorlagen" but are put directly into the
    // school folder.
    EXPECT_EQ(tree.at(QStringLiteral("Briefkopf.xqv")), "neuer brief");
    EXPECT_EQ(tree.at(QStringLiteral("Zeugniskopf.xqv")), "neues zeugnis");
    EXPECT_EQ(tree.count(QStringLiteral("Vorlagen/Briefkopf.xqv")), 0u);
    // The copy for the school is an additional one; the forms folder receives the file in its
    // place as well.
    EXPECT_EQ(Tree(Forms()).at(QStringLiteral("Vorlagen/Briefkopf.xqv")), "neuer brief");
}

TEST_F(OnlineTest, ATraversalEntryOrALinkRefusesTheWholeCollection) {
    // Each case begins with an acceptable entry, so a collection unpacked up to the bad entry
    // would leave "gut.kxr" behind. Two of them also carry a letterhead, which must not reach the
    // school either.
    const std::vector<std::pair<const char*, std::vector<Entry>>> cases = {
        {"traversal", {{"gut.kxr", "gut"}, {"../boese.kxr", "boese"}, {"Briefkopf.xqv", "kopf"}}},
        {"absolute", {{"gut.kxr", "gut"}, {"/tmp/boese.kxr", "boese"}}},
        {"link", {{"gut.kxr", "gut"}, {"link.kxr", "/etc/passwd", 0120777}, {"Briefkopf.xqv", "kopf"}}},
    };
    const QString school = MakeSchoolFolder();
    const auto schoolBefore = Tree(school);
    for (const auto& [what, entries] : cases) {
        SCOPED_TRACE(what);
        Serve(QStringLiteral("boese.zip"), entries);
        ui.AnswerMessage(kx::mrOk, QStringLiteral("boese.zip"));
        EXPECT_FALSE(kx::DownloadFormCollection(*prog, QStringLiteral("boese.zip"),
                                                kx::DownloadUrl(server.Base(), kx::kCollectionsPath)));
        ExpectNoFailures();
        EXPECT_TRUE(Tree(Forms()).empty());
        EXPECT_EQ(Tree(school), schoolBefore);
        // The forms folder lies directly in the data folder, so "../boese.kxr" would land here.
        EXPECT_FALSE(QFileInfo::exists(prog->DataFolder + QStringLiteral("boese.kxr")));
        EXPECT_TRUE(MessageTexts().back().contains(QStringLiteral("nicht installiert")));
    }
}

TEST_F(OnlineTest, AnEncryptedCollectionNeedsItsPassword) {
    server.files[QStringLiteral("/formulare/KDX1_Formularliste.txt")] = "Geheim;x;geheim.zip;1\r\n";
    // Both entries carry the same password, and the test queues it once for the whole archive.
    Serve(QStringLiteral("geheim.zip"), {{"Geheim.kxr", "inhalt", 0100644, "richtig"},
                                         {"Weiter.wjz", "weiter", 0100644, "richtig"}});
    kx::TfrmDownloadFormulare form(*prog);
    form.FetchFormCollectionList();

    // A wrong password: nothing installed, nothing said, no success.
    ui.AnswerPassword(QStringLiteral("falsch"), QStringLiteral("Formulardatei"));
    EXPECT_FALSE(form.DownloadSelected());
    ExpectNoFailures();
    // Shows that the password was really asked for and the download did not end earlier for
    // another reason.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(Tree(Forms()).empty());
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox).empty());

    // The right one.
    ui.AnswerPassword(QStringLiteral("richtig"), QStringLiteral("Formulardatei"));
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Formulare wurden installiert."));
    // The same window can be used again: the item is still ticked after the failed attempt.
    EXPECT_TRUE(form.DownloadSelected());
    ExpectNoFailures();
    const std::map<QString, QByteArray> expected = {{QStringLiteral("Geheim.kxr"), "inhalt"},
                                                    {QStringLiteral("Weiter.wjz"), "weiter"}};
    EXPECT_EQ(Tree(Forms()), expected);
}

TEST_F(OnlineTest, ACollectionThatCannotBeFetchedIsReportedAndNothingElse) {
    server.files[QStringLiteral("/formulare/KDX1_Formularliste.txt")] = "Fehlt;x;fehlt.zip;1\r\n";
    kx::TfrmDownloadFormulare form(*prog);
    // The list is loaded once from the working server. Both cases then use the ticked item, the
    // second after the server setting has changed.
    form.FetchFormCollectionList();
    const std::vector<std::pair<const char*, QString>> cases = {
        {"file missing on the server", server.Base()},
        {"server unreachable", QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())},
    };
    for (const auto& [what, base] : cases) {
        SCOPED_TRACE(what);
        UseServer(base);
        // The message starts with the file name, so the user can tell which of several ticked
        // collections failed.
        ui.AnswerMessage(kx::mrOk, QStringLiteral("fehlt.zip\nDie ausgewählte Formularsammlung konnte nicht heruntergeladen werden."));
        EXPECT_FALSE(form.DownloadSelected());
        ExpectNoFailures();
        // Neither a success dialog nor a second error dialog may follow the message.
        EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());
        EXPECT_TRUE(Tree(Forms()).empty());
    }
}

TEST_F(OnlineTest, OnlyDigitsMakeAFormNumber) {
    Serve(QStringLiteral("KDX_Formulare_12.zip"), {{"Nummer12.kxr", "zwoelf"}});
    // Outer blanks are dropped, so "  12 " is accepted and leads to "KDX_Formulare_12.zip". A
    // sign, an inner blank, a dot or a slash refuses the input.
    const std::vector<std::tuple<const char*, bool, const char*>> cases = {
        {"12/../x", false, ""},
        {"12.zip", false, ""},
        {"-1", false, ""},
        {"1 2", false, ""},
        {"  12 ", true, "/formulare/kdx/KDX_Formulare_12.zip"},
    };
    for (const auto& [number, accepted, path] : cases) {
        SCOPED_TRACE(number);
        server.requested.clear();
        kx::TfrmDownloadFormulare form(*prog);
        auto* edit = form.findChild<QLineEdit*>(QStringLiteral("edFormularNr"));
        auto* button = form.findChild<QPushButton*>(QStringLiteral("btDownloadNr"));
        EXPECT_FALSE(button->isEnabled());
        edit->setText(QString::fromLatin1(number));
        // The button reacts to any text; whether it is a number is decided only when the download
        // starts.
        EXPECT_TRUE(button->isEnabled());
        if (!accepted) ui.AnswerMessage(kx::mrOk, QStringLiteral("nur aus Ziffern"));
        EXPECT_EQ(form.DownloadByNumber(), accepted);
        ExpectNoFailures();
        if (accepted) {
            EXPECT_EQ(server.requested, QStringList{QString::fromLatin1(path)});
        } else {
            // A refused number must be stopped before the first request, not by an answer from the
            // server.
            EXPECT_TRUE(server.requested.isEmpty());
        }
    }
    // Checked after all rows: the accepted number installed its one file and the refused ones
    // added nothing.
    EXPECT_EQ(Tree(Forms()), (std::map<QString, QByteArray>{{QStringLiteral("Nummer12.kxr"), "zwoelf"}}));
}

TEST_F(OnlineTest, DownloadsAndTheFormsFolderWaitForTheAdministrator) {
    server.files[QStringLiteral("/formulare/KDX1_Formularliste.txt")] = "Alles;x;alles.zip;1\r\n";
    Serve(QStringLiteral("alles.zip"), kPlainCollection);
    Serve(QStringLiteral("KDX_Formulare_7.zip"), kPlainCollection);
    // Setting a password is what makes the three actions ask for it.
    prog->AdminPassword = QStringLiteral("chef");
    kx::TfrmDownloadFormulare form(*prog);
    form.FetchFormCollectionList();
    form.findChild<QLineEdit*>(QStringLiteral("edFormularNr"))->setText(QStringLiteral("7"));
    // Loading the list is not behind the password and has already made a request, which must not
    // count below.
    server.requested.clear();
    // Wrapped as functions so that three calls with different results share one loop. Two report
    // refusal by returning false; opening the folder returns nothing and is judged by
    // desktop.opened.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"selection", [&] { EXPECT_FALSE(form.DownloadSelected()); }},
        {"number", [&] { EXPECT_FALSE(form.DownloadByNumber()); }},
        {"forms folder", [&] { kx::OpenFormsFolderGated(*prog); }},
    };
    for (const auto& [what, run] : cases) {
        SCOPED_TRACE(what);
        // A wrong password is followed by a notice, so each action uses up two answers.
        ui.AnswerPassword(QStringLiteral("falsch"));
        ui.AnswerTaskDialog(kx::mrOk);
        run();
        ExpectNoFailures();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    EXPECT_TRUE(server.requested.isEmpty());
    EXPECT_TRUE(Tree(Forms()).empty());
    EXPECT_TRUE(desktop.opened.isEmpty());

    // The right password opens the gate.
    ui.AnswerPassword(QStringLiteral("chef"));
    // The same window and number succeed with the right password, so the refusals above were due
    // to the password alone.
    EXPECT_TRUE(form.DownloadByNumber());
    ExpectNoFailures();
    EXPECT_EQ(Tree(Forms()).size(), 5u);
}

TEST_F(OnlineTest, ListFileNamesWithFolderPartsAreNotFetched) {
    // The name comes from the list on the server and is used as a file name. Either kind of slash,
    // a leading dot and an empty name are refused.
    for (const QString& name : {QStringLiteral("../x.zip"), QStringLiteral("a/b.zip"), QStringLiteral("a\\b.zip"),
                                QStringLiteral(".versteckt.zip"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        server.requested.clear();
        ui.AnswerMessage(kx::mrOk, QStringLiteral("konnte nicht heruntergeladen werden"));
        EXPECT_FALSE(kx::DownloadFormCollection(*prog, name, kx::DownloadUrl(server.Base(), kx::kCollectionsPath)));
        ExpectNoFailures();
        // The name is checked before an address is built, so the server sees no request.
        EXPECT_TRUE(server.requested.isEmpty());
    }
}

TEST_F(OnlineTest, InstallingFromAFile) {
    // The ending ".qvz" holds an ordinary zip archive; the content decides, not the name.
    const QString good = temp.FilePath(QStringLiteral("Sammlung.qvz"));
    MakeZip(good, kPlainCollection);
    ui.AnswerOpenFile(good);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Neue Formulare installiert"));
    EXPECT_TRUE(kx::InstallFormCollectionFromFile(*prog));
    ExpectNoFailures();
    EXPECT_EQ(Tree(Forms()).size(), 5u);
    // The file dialog starts in the folder of sample forms beside the program.
    EXPECT_EQ(ui.CallsOf(UiCallKind::OpenFile).front().folder, prog->GetExeFolder() + QStringLiteral("Musterformulare"));

    // A file that is no archive ends silently.
    const QString bad = temp.FilePath(QStringLiteral("kaputt.zip"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kein zip");
    // Closing puts the text on disk before the archive code opens the file by name.
    f.close();
    ui.AnswerOpenFile(bad);
    EXPECT_FALSE(kx::InstallFormCollectionFromFile(*prog));
    ExpectNoFailures();
    // The one dialog is the success from the first half; the broken file added none.
    EXPECT_EQ(ui.CallsOf(UiCallKind::TaskDialog).size(), 1u);
}

// ---- addresses ------------------------------------------------------------------------------

TEST_F(OnlineTest, OnlyHttpsOrTheLoopbackAddressIsFetched) {
    // Plain http passes for this machine alone: the whole 127 range, "localhost" and the IPv6
    // loopback. A private network address does not count as this machine, and other schemes are
    // refused even there.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://www.kladdix.de/formulare/x.zip", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.5.0.1/x", true},
        {"http://localhost/x", true},
        {"http://[::1]/x", true},
        {"http://www.kladdix.de/x", false},
        {"http://10.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(kx::IsAllowedDownloadUrl(QUrl(QString::fromLatin1(url))), allowed);
    }
    // A redirect away from this machine over plain http is not followed.
    server.redirects[QStringLiteral("/weiter")] = QStringLiteral("http://www.kladdix.de/x");
    QByteArray data;
    QString error;
    // The first address is allowed, so the failure can only come from its redirect. The target is
    // judged by the same rule, and the error text names the redirect as the cause.
    EXPECT_FALSE(kx::Downloader().Fetch(QUrl(server.Base() + QStringLiteral("weiter")), data, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Weiterleitung"))) << error.toStdString();
}

TEST_F(OnlineTest, FailedDownloadsAreNamedInGerman) {
    // Qt's English texts ("Connection refused", "Error transferring ... server
    // replied: Not Found") never reach the German messages.
    const struct {
        // The address is a QString because the ports are known only at run time.
        const char* what;
        QString url;
        const char* expected;
    } cases[] = {
        {"server unreachable", QStringLiteral("http://127.0.0.1:%1/x").arg(ClosedPort()), "hat die Verbindung abgelehnt"},
        {"file missing", server.Base() + QStringLiteral("fehlt.txt"), "gibt es auf dem Server nicht (Antwort 404)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray data;
        QString error;
        EXPECT_FALSE(kx::Downloader().Fetch(QUrl(c.url), data, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
        for (const char* english : {"refused", "Error", "server replied", "Not Found"})
            EXPECT_FALSE(error.contains(QLatin1String(english))) << error.toStdString();
    }
    const QUrl url(QStringLiteral("https://www.kladdix.de/formulare/liste.txt"));
    // Called directly, because these errors are hard to bring about with a server on the same
    // machine. The English text passed in must not show up in the result.
    EXPECT_EQ(kx::NetworkErrorText(QNetworkReply::HostNotFoundError, url, 0, QStringLiteral("Host not found")),
              QStringLiteral("Der Server www.kladdix.de wurde nicht gefunden"));
    // A cancelled operation is worded as a timeout, since to the user it means that the server did
    // not answer.
    EXPECT_EQ(kx::NetworkErrorText(QNetworkReply::OperationCanceledError, url, 0, QStringLiteral("Operation canceled")),
              QStringLiteral("Der Server www.kladdix.de antwortet nicht (Zeitüberschreitung)"));
    EXPECT_EQ(kx::NetworkErrorText(QNetworkReply::InternalServerError, url, 500, QStringLiteral("Internal")),
              QStringLiteral("Der Server www.kladdix.de meldet einen Fehler (Antwort 500)"));
}

TEST_F(OnlineTest, FolderPrefixesOfTheUpdateDescriptionIgnoreCase) {
    // The folders come with and without a trailing slash on purpose. "{APP}/kladdix" must not
    // double the slash of the program folder, while "{templatedir}a.kxr" needs one added.
    const kx::UpdateFolders folders{QStringLiteral("/opt/kladdix/"), QStringLiteral("/daten/"),
                                    QStringLiteral("/daten/Formulare")};
    // Only a prefix at the very start is replaced, which is why the second "{APP}" stays.
    // "{PARENTAPPDIR}" goes one folder up: from "/opt/kladdix/" to "/opt", giving "/opt/x".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"{APP}/kladdix", "/opt/kladdix/kladdix"},
        {"{app}/kladdix", "/opt/kladdix/kladdix"},
        {"{AppDir}/lib", "/opt/kladdix/lib"},
        {"{PARENTAPPDIR}/x", "/opt/x"},
        {"{DATADIR}Schule", "/daten/Schule"},
        {"{templatedir}a.kxr", "/daten/Formulare/a.kxr"},
        {"{FormularDir}b.kxr", "/daten/Formulare/b.kxr"},
        {"{APP}{APP}", "/opt/kladdix{APP}"},
        {"ohne", "ohne"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(kx::WebUpdateConvertPrefix(QString::fromLatin1(path), folders), QString::fromLatin1(expected));
    }
    // A program in the root folder keeps its separator.
    EXPECT_EQ(kx::WebUpdateConvertPrefix(QStringLiteral("{APP}"), {QStringLiteral("/"), {}, {}}), QStringLiteral("/"));
    // The folder above "/opt/" is the root. Simply cutting off the last part would leave an empty
    // text.
    EXPECT_EQ(kx::WebUpdateConvertPrefix(QStringLiteral("{PARENTAPPDIR}"), {QStringLiteral("/opt/"), {}, {}}),
              QStringLiteral("/"));
}

// ---- update check ----------------------------------------------------------------------------

TEST_F(OnlineTest, UpdateCheckComparesVersionsAndBacksUpOnlyForANewerOneWithoutDownloadingAProgram) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}});
    // The backup callback saves the database of the open school, so one has to be open before the
    // check.
    ASSERT_TRUE(Open());
    // Versions are compared number by number against 1.36.2. As text "1.4" would count as newer
    // than "1.36". Shorter versions are valid, and "2" wins by its first number.
    const std::vector<std::tuple<const char*, bool, const char*>> cases = {
        {"1.37.0", true, "Neue Programmversion verfügbar"},
        {"1.36.2", false, "auf dem neuesten Stand"},
        {"1.4", false, "auf dem neuesten Stand"},  // 4 < 36
        {"2", true, "Neue Programmversion verfügbar"},
    };
    for (const auto& [version, newer, instruction] : cases) {
        SCOPED_TRACE(version);
        // Removes the backup of the previous row, so the count below belongs to this row.
        QDir(prog->DataFolder + QStringLiteral("_Backup")).removeRecursively();
        server.requested.clear();
        server.files[QStringLiteral("/updates/KDX1_update.inf")] =
            QByteArray("[Update]\r\nVersion=") + version + "\r\n[Dateien]\r\nDatei1={app}/kladdix\r\n";
        ui.AnswerTaskDialog(kx::mrOk, QString::fromUtf8(instruction));
        const kx::UpdateCheckResult r = kx::CheckForUpdates(*prog, [this] { dm->BackupSchoolDatabase(); });
        ExpectNoFailures();
        EXPECT_TRUE(r.fetched);
        EXPECT_EQ(r.newer, newer);
        // The file list is filled whether or not the version is newer, with "{app}" already turned
        // into the program folder.
        EXPECT_EQ(r.files, QStringList{prog->GetExeFolder() + QStringLiteral("kladdix")});
        // The description is the only request, even for a newer version: the listed files are
        // reported, not fetched.
        EXPECT_EQ(server.requested, QStringList{QStringLiteral("/updates/KDX1_update.inf")});
        // A backup only before an update waits; otherwise no backup folder.
        if (newer)
            EXPECT_EQ(QDir(prog->DataFolder + QStringLiteral("_Backup")).entryList({QStringLiteral("KDX1Schule_*.bkp")}).size(), 1);
        else
            EXPECT_FALSE(QFileInfo::exists(prog->DataFolder + QStringLiteral("_Backup")));
    }
}

TEST_F(OnlineTest, UpdateCheckWithoutDescriptionSaysSo) {
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Updatebeschreibung konnte nicht"));
    // An empty callback is allowed here, because a check without a newer version has nothing to
    // back up. The server holds no description yet and answers 404.
    const kx::UpdateCheckResult r = kx::CheckForUpdates(*prog, {});
    ExpectNoFailures();
    EXPECT_FALSE(r.fetched);
    EXPECT_FALSE(r.newer);

    // Now the description arrives but "neu" is no version. That has its own message and does not
    // count as newer.
    server.files[QStringLiteral("/updates/KDX1_update.inf")] = "[Update]\r\nVersion=neu\r\n";
    ui.AnswerMessage(kx::mrOk, QStringLiteral("keine gültige Version"));
    EXPECT_FALSE(kx::CheckForUpdates(*prog, {}).newer);
    ExpectNoFailures();
}

TEST_F(OnlineTest, UpdateWindowShowsTheVersionAndClosesWithSchliessen) {
    server.files[QStringLiteral("/updates/KDX1_update.inf")] = "[Update]\r\nVersion=1.36.2\r\n";
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral(" QVS Kladdix - Updates"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lbVersion"))->text(), QStringLiteral("Installierte Version:    1.36.2"));
        // Without the close button in the title bar the user leaves through "btSchliessen".
        EXPECT_FALSE(d.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // The check runs inside this click and raises the task dialog queued below while the
        // window is still open.
        d.findChild<QPushButton*>(QStringLiteral("btUpdate"))->click();
        d.findChild<QPushButton*>(QStringLiteral("btSchliessen"))->click();
        return d.result();
    });
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("auf dem neuesten Stand"));
    kx::TfrmUpdates form(*prog, {});
    // Execute() shows the window and returns true because it was left through its own button.
    EXPECT_TRUE(form.Execute());
    ExpectNoFailures();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

// ---- remote support ----------------------------------------------------------------------------

TEST_F(OnlineTest, RemoteSupportKeepsTheContactOnlyWhenClosedWithSchliessen) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    {
        QFile ini(prog->GetProgramIniFileName());
        // Appends, so the [Online] section written in SetUp stays in the file.
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\r\n[Hilfe]\r\nBasisadresse=https://www.kladdix.de/\r\n");
    }
    // Two of the four contact fields are stored beforehand; the handler checks that they appear
    // while the e-mail field starts empty.
    kx::QVOptions().SetString(QStringLiteral("HILFE"), QStringLiteral("Betreuer"), QStringLiteral("Frau Berg"));
    kx::QVOptions().SetString(QStringLiteral("HILFE"), QStringLiteral("Telefon"), QStringLiteral("0123"));

    // The order matters: the round that discards comes first. Had the closing round stored the
    // address already, the e-mail field would not be empty in the other one.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        ui.AnswerDialog([close](QDialog& d) {
            auto* betreuer = d.findChild<QLineEdit*>(QStringLiteral("edBetreuer"));
            EXPECT_EQ(betreuer->text(), QStringLiteral("Frau Berg"));
            EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edTelefon"))->text(), QStringLiteral("0123"));
            EXPECT_TRUE(d.findChild<QLineEdit*>(QStringLiteral("edEMail"))->text().isEmpty());
            d.findChild<QLineEdit*>(QStringLiteral("edEMail"))->setText(QStringLiteral("berg@schule.de"));
            d.findChild<QLineEdit*>(QStringLiteral("edServiceNr"))->setText(QStringLiteral("K-42"));
            // The page opens at once on this click, whichever way the window is closed later.
            d.findChild<QPushButton*>(QStringLiteral("btHerunterladen"))->click();
            // Leaves the dialog as rejected with both fields already edited, which is the case
            // where the input must be dropped.
            if (!close) return static_cast<int>(QDialog::Rejected);
            d.findChild<QPushButton*>(QStringLiteral("btSchliessen"))->click();
            return d.result();
        });
        kx::TfrmHilfeFernwartung form(*prog);
        EXPECT_EQ(form.Execute(), close);
        ExpectNoFailures();
        ASSERT_FALSE(desktop.opened.isEmpty());
        // The last address is checked, since both rounds open the same page and the list is not
        // cleared in between.
        EXPECT_EQ(desktop.opened.back(), QUrl(QStringLiteral("https://www.kladdix.de/hilfe/fernwartung")));
        // Read back from the stored options, not from the window: the new address is there after
        // closing with the button and otherwise the default comes back.
        EXPECT_EQ(kx::QVOptions().GetString(QStringLiteral("HILFE"), QStringLiteral("E-Mail"), QString()),
                  close ? QStringLiteral("berg@schule.de") : QString());
        EXPECT_EQ(kx::QVOptions().GetString(QStringLiteral("HILFE"), QStringLiteral("Service-Nr"), QString()),
                  close ? QStringLiteral("K-42") : QString());
    }
}

}  // namespace online_test
}  // namespace
}  // namespace kxtest

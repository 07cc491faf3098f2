#pragma once
// Fetching files from the program's download server over HTTP(S) with
// QNetworkAccessManager, waiting in a local event loop.
//
// Only https addresses are fetched; plain http only from a loopback host
// (127.0.0.0/8, ::1, "localhost"), for a server on this machine. Every
// redirect is checked by the same rule. A download goes to a new file beside
// the target that replaces it only when complete; a failed download leaves
// nothing behind.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kx {

// Whether the address may be fetched (see above); the reason otherwise.
bool IsAllowedDownloadUrl(const QUrl& url, QString* why = nullptr);

// The address base + path, base taken as a folder ("https://h/x" and
// "https://h/x/" alike); path is relative, its parts are percent-encoded,
// and it never leaves base's host.
QUrl DownloadUrl(const QString& base, const QString& path);

// A failed request in German words: error is a QNetworkReply::NetworkError,
// httpStatus the server's answer (0: none), qtText Qt's own text, used for
// the rare errors without a wording of ours.
QString NetworkErrorText(int error, const QUrl& url, int httpStatus, const QString& qtText);

class Downloader {
public:
    // timeoutMs: the longest wait without any data.
    explicit Downloader(int timeoutMs = 30000);

    // The body of a successful answer (status 2xx) in data; false with the
    // reason in error otherwise.
    bool Fetch(const QUrl& url, QByteArray& data, QString* error = nullptr) const;
    // The same into file (its folder must exist).
    bool FetchToFile(const QUrl& url, const QString& file, QString* error = nullptr) const;

private:
    int timeoutMs_;
};

}  // namespace kx

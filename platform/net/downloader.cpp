/*
 * Builds download addresses, decides which may be fetched, and runs one blocking GET at a time,
 * reporting failures as German text. Downloader::Fetch checks the address, starts the request, and
 * waits in a local event loop while a handler puts redirect targets through the same check. It
 * then sorts the outcome in a fixed order: refused redirect, network error, status outside 2xx,
 * success. FetchToFile builds on it and writes the finished body through a QSaveFile. The timeout
 * is the only state kept between calls, since each Fetch makes its own network manager.
 */
#include "platform/net/downloader.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace kx {

// Tests from the cheapest rule to the narrowest: a usable host, then the scheme, then for http the
// host itself. The reason is written to why only on refusal, so a caller must not read it after
// true.
bool IsAllowedDownloadUrl(const QUrl& url, QString* why) {
    auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!url.isValid() || url.host().isEmpty()) return refuse(QStringLiteral("ungültige Adresse"));
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return refuse(QStringLiteral("nur https-Adressen sind zugelassen"));
    const QString host = url.host().toLower();
    if (host == u"localhost") return true;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback()) return true;
    return refuse(QStringLiteral("unverschlüsselte Adressen sind nur für diesen Rechner zugelassen"));
}

QUrl DownloadUrl(const QString& base, const QString& path) {
    QString folder = base.trimmed();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    QUrl baseUrl(folder);
    // Only relative paths below the base: no scheme, host or leading "/".
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/'))) relative.remove(0, 1);
    // Each part percent-encoded: a name with blanks, "#" or "?" stays a name.
    QStringList parts = relative.split(QLatin1Char('/'));
    // Encoding works on the split parts because it would also turn the separating slashes into
    // "%2F". It encodes ":" too, so a first part such as "c:d" is not read as a scheme.
    for (QString& part : parts) part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    const QUrl tail(parts.join(QLatin1Char('/')), QUrl::StrictMode);
    // An empty QUrl signals failure; IsAllowedDownloadUrl refuses it as invalid, so it can be
    // passed on to Fetch.
    if (!tail.isValid() || !tail.scheme().isEmpty() || !tail.host().isEmpty()) return {};
    return baseUrl.resolved(tail);
}

// Errors with a wording of their own come first, then any remaining error that carries an HTTP
// status, then Qt's text. NoError gives an empty string.
QString NetworkErrorText(int error, const QUrl& url, int httpStatus, const QString& qtText) {
    const QString host = url.host();
    switch (static_cast<QNetworkReply::NetworkError>(error)) {
        case QNetworkReply::NoError: return {};
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("Der Server %1 hat die Verbindung abgelehnt").arg(host);
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("Der Server %1 hat die Verbindung vorzeitig beendet").arg(host);
        case QNetworkReply::HostNotFoundError: return QStringLiteral("Der Server %1 wurde nicht gefunden").arg(host);
        case QNetworkReply::TimeoutError:
        // A transfer timeout makes Qt abort the request, which arrives as a cancelled operation,
        // so both codes share the timeout wording.
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("Der Server %1 antwortet nicht (Zeitüberschreitung)").arg(host);
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("Die verschlüsselte Verbindung zum Server %1 kam nicht zustande").arg(host);
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return QStringLiteral("Das Netzwerk ist nicht erreichbar");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("Der Proxy-Server ist nicht erreichbar oder verweigert die Verbindung");
        case QNetworkReply::ContentNotFoundError:
            // Both values go into one arg call, which fills the markers in a single pass; a "%2"
            // inside the path is then not taken for a marker.
            return QStringLiteral("Die Datei %1 gibt es auf dem Server nicht (Antwort %2)")
                .arg(url.path(), QString::number(httpStatus != 0 ? httpStatus : 404));
        case QNetworkReply::ContentAccessDenied:
        case QNetworkReply::AuthenticationRequiredError:
            return QStringLiteral("Der Server %1 verweigert den Zugriff (Antwort %2)").arg(host).arg(httpStatus);
        default: break;
    }
    if (httpStatus != 0) return QStringLiteral("Der Server %1 meldet einen Fehler (Antwort %2)").arg(host).arg(httpStatus);
    // Anything rarer in Qt's own words, German where its translation is loaded.
    return QStringLiteral("Netzwerkfehler: ") + qtText;
}

Downloader::Downloader(int timeoutMs) : timeoutMs_(timeoutMs) {}

bool Downloader::Fetch(const QUrl& url, QByteArray& data, QString* error) const {
    auto fail = [error](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    // Cleared before the first check, so that after any failure data is empty and holds nothing
    // from an earlier call.
    data.clear();
    QString why;
    if (!IsAllowedDownloadUrl(url, &why)) return fail(url.toDisplayString() + QStringLiteral(": ") + why);

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Under this policy the manager holds each redirect until redirectAllowed is emitted, which
    // gives the handler below its chance to abort instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(timeoutMs_);
    // The reply belongs to the manager, which deletes it when this function returns.
    QNetworkReply* reply = manager.get(request);
    QString redirectRefused;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &redirectRefused](const QUrl& target) {
        QString reason;
        if (IsAllowedDownloadUrl(target, &reason)) {
            emit reply->redirectAllowed();
        } else {
            redirectRefused = target.toDisplayString() + QStringLiteral(": ") + reason;
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, and the loop would then
    // never end. User input is held back while waiting, so the user cannot start another action
    // from inside this call.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    // Checked before the reply's error because the handler's abort also sets one, which
    // NetworkErrorText would describe as a timeout.
    if (!redirectRefused.isEmpty()) {
        why = QStringLiteral("Weiterleitung abgelehnt: ") + redirectRefused;
    } else if (reply->error() != QNetworkReply::NoError) {
        why = NetworkErrorText(reply->error(), url, status, reply->errorString());
    } else if (status < 200 || status > 299) {
        why = QStringLiteral("Antwort %1").arg(status);
    } else {
        data = reply->readAll();
        ok = true;
    }
    return ok ? true : fail(why);
}

// The whole body is held in memory before the file is touched, so a failed download never opens
// the target. Fetch has then already filled error.
bool Downloader::FetchToFile(const QUrl& url, const QString& file, QString* error) const {
    QByteArray data;
    if (!Fetch(url, data, error)) return false;
    QSaveFile out(file);
    // Without a temporary file the open fails rather than writing straight over the existing
    // target.
    out.setDirectWriteFallback(false);
    // The order matters: commit runs only after a complete write. If an earlier step fails, the
    // QSaveFile is destroyed uncommitted and discards its temporary file.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        if (error) *error = file + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

}  // namespace kx

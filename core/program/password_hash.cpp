/*
 * Turns a clear password into one self-describing text and checks typed passwords against such a
 * text. HashPassword and VerifyPassword share Derive, so equal password, salt and count give equal
 * bytes. Parse decides for both IsPasswordHash and VerifyPassword what counts as a hash.
 */
#include "core/program/password_hash.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace kx {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QLatin1String kScheme("pbkdf2-sha256");

QByteArray Derive(const QString& clearText, const QByteArray& salt, int iterations) {
    const QByteArray utf8 = clearText.toUtf8();
    QByteArray out(kHashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(utf8.constData(), static_cast<int>(utf8.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()),
                                     static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                                     reinterpret_cast<unsigned char*>(out.data()));
    if (ok != 1) throw std::runtime_error("password hash failed");
    return out;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// The result is filled step by step: after false it may hold a count without salt and hash, so its
// values count only after true.
bool Parse(const QString& stored, Parsed& p) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Base64 has no "$", so a well-formed text splits into exactly four parts: scheme, count,
    // salt, hash.
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    bool ok = false;
    p.iterations = parts[1].toInt(&ok);
    // The upper limit also bounds the time one check can take: a stored 10000001 is refused before
    // any hashing.
    if (!ok || p.iterations < kPasswordHashMinIterations || p.iterations > kPasswordHashMaxIterations) return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Salts from 8 bytes up are accepted although new ones have 16. The hash must have exactly 32
    // bytes, because VerifyPassword compares that many without looking at the size again.
    if (!salt || !hash || salt.decoded.size() < 8 || hash.decoded.size() != kHashBytes) return false;
    p.salt = salt.decoded;
    p.hash = hash.decoded;
    return true;
}

}  // namespace

QString HashPassword(const QString& clearText, int iterations) {
    // Comes before the range check, so an empty password gives an empty text even with a bad
    // count.
    if (clearText.isEmpty()) return {};
    if (iterations < kPasswordHashMinIterations || iterations > kPasswordHashMaxIterations)
        throw std::invalid_argument("password hash: iteration count out of range");
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("password hash: no random salt");
    const QByteArray hash = Derive(clearText, salt, iterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool IsPasswordHash(const QString& stored) {
    Parsed p;
    return Parse(stored, p);
}

bool VerifyPassword(const QString& clearText, const QString& storedHash) {
    Parsed p;
    if (!Parse(storedHash, p)) return false;
    QByteArray derived;
    try {
        derived = Derive(clearText, p.salt, p.iterations);
    } catch (const std::exception&) {
        // A failed derivation counts as a wrong password.
        return false;
    }
    return CRYPTO_memcmp(derived.constData(), p.hash.constData(), kHashBytes) == 0;
}

}  // namespace kx

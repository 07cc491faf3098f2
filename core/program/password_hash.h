#pragma once
// Passwords the program checks (administrator, program start) are kept only
// as salted slow hashes: PBKDF2-HMAC-SHA256 with a random 16-byte salt and a
// 32-byte result, written as one text
//   "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>".
// The iteration count travels with the hash, so stored hashes stay valid when
// the default rises. Comparison runs in constant time. Clear text never
// leaves these functions.
#include <QString>

namespace kx {

// The iteration count new hashes get.
constexpr int kPasswordHashIterations = 600000;
// Stored counts outside this range are refused as damaged.
constexpr int kPasswordHashMinIterations = 1000;
constexpr int kPasswordHashMaxIterations = 10000000;

// A new salted hash of the password (UTF-8). An empty password gives an
// empty text (no password). Throws std::runtime_error when the system's
// random source or the hash fails.
QString HashPassword(const QString& clearText, int iterations = kPasswordHashIterations);

// Whether the text has the form of a hash of ours.
bool IsPasswordHash(const QString& stored);

// Whether the password matches the stored hash; false for an empty or
// malformed hash (never an exception).
bool VerifyPassword(const QString& clearText, const QString& storedHash);

}  // namespace kx

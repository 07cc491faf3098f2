/*
 * Exercises the engine manager's two byte transformations: the block cipher and compression.
 * Cipher tests set up a context with CryptoInit and then encipher or decipher buffers in place,
 * comparing with fixed hex vectors; a buffer call works through whole 8-byte blocks and resets the
 * chaining value at its end. Compression tests pack and unpack through zlib and check that bad
 * input surfaces as the engine's own error codes. Both halves also install hooks on the manager,
 * which take the place of the default steps. The fixtures hold a manager per test, so hooks set in
 * one test don't reach another.
 */
#include <gtest/gtest.h>

#include "support/engine_errors.h"
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/blowfish.h"
#include "engine/base/digest.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace cipher_test {

using Bytes = std::vector<std::uint8_t>;

// Takes two digits at a time as one byte; the bound i + 1 < size drops an odd last digit instead
// of reading past the end. "4ef9" gives the bytes 0x4E, 0xF9.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Gives count consecutive byte values from first on, so a block that is moved or swapped shows up
// in a comparison. Range(16, 24) equals the last 24 bytes of Range(0, 40), which the chaining
// tests rely on.
Bytes Range(int first, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(first + i));
    return out;
}

// Reference vectors made once with OpenSSL's Blowfish (legacy provider):
//   openssl enc -bf-cbc -provider legacy -provider default
//       -K <key> -iv 0000000000000000 -nopad
// Key e8636e... is the MD5 digest of the password "geheim", the way the
// engine keys table ciphers.
constexpr const char* kGeheimKey = "e8636ea013e682faf61f56ce1cb1ab5c";

// One reference case: key and cipher are hex text, plain is raw bytes. The plain length must be a
// multiple of 8, because a shorter tail would be left as it is and the whole buffer is compared
// with cipher.
struct CbcVector {
    const char* name;
    const char* key;
    Bytes plain;
    const char* cipher;
};

std::vector<CbcVector> CbcVectors() {
    return {
        {"ZeroKeyZeroBlock", "00000000000000000000000000000000", Bytes(8, 0), "4ef997456198dd78"},
        {"PasswordKeyText", kGeheimKey, FromText("Schuelerliste 20"), "d7b6755d25af9ac82dbe2f3e4d87c04d"},
        {"PasswordKeyFiveBlocks", kGeheimKey, Range(0, 40),
         "05134565080992833c5e27a092ca408f99149892f296ded327e7e1238c885cf781ab78e3f1791a19"},
        {"PasswordKeyLastThreeBlocksAlone", kGeheimKey, Range(16, 24),
         "07c96edb951e6e86cd117085e0daea5967307252b1b17242"},
        {"MixedKeyFourBlocks", "0123456789abcdeffedcba9876543210",
         FromText("Kladdix-Testdaten, 32 Bytes lang"),
         "fa0f092b853ad715807d4a0920704bbd81644cbcd3b518468ce259c4c18dcb34"},
    };
}

class CipherTest : public ::testing::Test {
protected:
    TKXDBEngineManager manager;

    // Keys a context the way the engine does, through the manager and not by calling Blowfish
    // directly, so hooks on the manager would apply here too. The 32 hex digits become a 16-byte
    // key.
    void Init(TKXDBCryptoContext& context, const std::string& keyHex) {
        const Bytes key = FromHex(keyHex);
        manager.CryptoInit(key.data(), key.size(), context);
    }
};

TEST_F(CipherTest, DefaultContextHasDocumentedSize) {
    TKXDBCryptoContext context;
    Init(context, kGeheimKey);
    // Blowfish's 18 subkeys and four tables of 256 entries, in 32-bit words, take 72 + 4096 = 4168
    // bytes; the context is 16 bytes larger than that.
    EXPECT_EQ(context.Size(), 4184u);
}

TEST_F(CipherTest, EncryptBufferMatchesReferenceVectorsAndDecryptRestores) {
    for (const auto& v : CbcVectors()) {
        SCOPED_TRACE(v.name);
        TKXDBCryptoContext context;
        Init(context, v.key);
        Bytes buffer = v.plain;
        manager.EncryptBuffer(context, buffer.data(), buffer.size());
        EXPECT_EQ(buffer, FromHex(v.cipher));

        TKXDBCryptoContext other;  // a fresh context from the same key
        Init(other, v.key);
        // Deciphering with a separately keyed context shows that the result depends on the key
        // alone and not on anything the enciphering call left behind in its context.
        manager.DecryptBuffer(other, buffer.data(), buffer.size());
        EXPECT_EQ(buffer, v.plain);
    }
}

TEST_F(CipherTest, TailUnderOneBlockStaysUntouched) {
    // 20 bytes: two whole blocks are enciphered, the last 4 bytes are not.
    const Bytes plain = FromText("Schuelerliste 2024 A");
    TKXDBCryptoContext context;
    Init(context, kGeheimKey);
    Bytes buffer = plain;
    manager.EncryptBuffer(context, buffer.data(), buffer.size());
    // The text begins with the same 16 characters as the vector "Schuelerliste 20", so its two
    // whole blocks must give that vector's bytes.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), FromHex("d7b6755d25af9ac82dbe2f3e4d87c04d"));
    EXPECT_EQ(Bytes(buffer.begin() + 16, buffer.end()), FromText("24 A"));
    // The same context can be used at once for deciphering because the enciphering call before it
    // has reset the chaining value.
    manager.DecryptBuffer(context, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, plain);
}

TEST_F(CipherTest, EveryBufferRestartsFromInitialChainingValue) {
    TKXDBCryptoContext context;
    Init(context, kGeheimKey);
    const Bytes plain = Range(0, 40);

    // The same buffer twice gives the same bytes.
    Bytes first = plain, second = plain;
    manager.EncryptBuffer(context, first.data(), first.size());
    manager.EncryptBuffer(context, second.data(), second.size());
    EXPECT_EQ(first, second);

    // Two buffers are two messages: the second one is not chained to the
    // first (compare with the vector of its bytes enciphered alone).
    Bytes head(plain.begin(), plain.begin() + 16), tail(plain.begin() + 16, plain.end());
    // Split at a block edge: head takes bytes 0 to 15, tail bytes 16 to 39. With chaining carried
    // over, tail would equal the last 24 bytes of first, which the final check rules out.
    manager.EncryptBuffer(context, head.data(), head.size());
    manager.EncryptBuffer(context, tail.data(), tail.size());
    EXPECT_EQ(tail, FromHex("07c96edb951e6e86cd117085e0daea5967307252b1b17242"));
    EXPECT_NE(tail, Bytes(first.begin() + 16, first.end()));
}

TEST_F(CipherTest, ShortBufferIsLeftAloneButStillResets) {
    TKXDBCryptoContext context;
    Init(context, kGeheimKey);
    // Leave the chaining value dirty with a bare block step...
    Bytes block = Range(0, 8);
    // EncryptBlock does a single step without the reset that EncryptBuffer adds, so the chaining
    // value now differs from the initial one.
    manager.EncryptBlock(context, block.data());

    Bytes seven = FromText("Klasse7");
    manager.EncryptBuffer(context, seven.data(), seven.size());
    EXPECT_EQ(seven, FromText("Klasse7"));
    // ...which the 7-byte call reset: the next buffer starts clean.
    Bytes text = FromText("Schuelerliste 20");
    manager.EncryptBuffer(context, text.data(), text.size());
    EXPECT_EQ(text, FromHex("d7b6755d25af9ac82dbe2f3e4d87c04d"));
}

TEST_F(CipherTest, WrongKeyDoesNotRestore) {
    TKXDBCryptoContext right, wrong;
    // The passwords differ in the case of one letter; their digests, used as keys, must be unlike
    // enough that deciphering doesn't give the text back.
    const TKXDBDigest good = TextDigest("geheim"), bad = TextDigest("Geheim");
    manager.CryptoInit(good.data(), good.size(), right);
    manager.CryptoInit(bad.data(), bad.size(), wrong);
    const Bytes plain = Range(0, 16);
    Bytes buffer = plain;
    manager.EncryptBuffer(right, buffer.data(), buffer.size());
    manager.DecryptBuffer(wrong, buffer.data(), buffer.size());
    EXPECT_NE(buffer, plain);
}

TEST(Blowfish, PlainBlockRoundTripAndKeyCycling) {
    // A key is taken cyclically: "ab" and "abab" build the same schedule.
    TKXDBBlowfishContext a, b;
    const std::uint8_t k2[] = {'a', 'b'}, k4[] = {'a', 'b', 'a', 'b'};
    BlowfishInit(a, k2, 2);
    BlowfishInit(b, k4, 4);
    EXPECT_EQ(std::memcmp(a.P, b.P, sizeof a.P), 0);
    EXPECT_EQ(std::memcmp(a.S, b.S, sizeof a.S), 0);

    // Enciphers and deciphers one block in place without any chaining, so no reset is needed
    // between the two calls.
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BlowfishEncipher(a, block);
    BlowfishDecipher(a, block);
    const std::uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
}

TEST_F(CipherTest, HooksReplaceTheDefaultCipher) {
    int inits = 0, resets = 0;
    // This replacement context is a single byte, the first key byte. Allocate must come before
    // Data is written, and an empty key gives 0 because key[0] may not be read then.
    manager.OnCryptoInit = [&](const std::uint8_t* key, std::size_t length, TKXDBCryptoContext& context) {
        ++inits;
        context.Allocate(1);
        context.Data()[0] = length > 0 ? key[0] : 0;
    };
    // XOR undoes itself, so one function serves as both the enciphering and the deciphering hook.
    auto xorBlock = [](TKXDBCryptoContext& context, std::uint8_t block[8]) {
        for (int i = 0; i < 8; ++i) block[i] ^= context.Data()[0];
    };
    manager.OnEncryptBlock = xorBlock;
    manager.OnDecryptBlock = xorBlock;
    manager.OnCryptoReset = [&](TKXDBCryptoContext&) { ++resets; };

    TKXDBCryptoContext context;
    const std::uint8_t key[] = {0xFF};
    manager.CryptoInit(key, 1, context);
    // Ten bytes hold one whole block and a tail of two. The block becomes 0x0F ^ 0xFF = 0xF0, the
    // byte at index 8 keeps 0x0F, and the reset hook runs once for the whole buffer.
    Bytes buffer(10, 0x0F);
    manager.EncryptBuffer(context, buffer.data(), buffer.size());
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), Bytes(8, 0xF0));
    EXPECT_EQ(buffer[8], 0x0F);
}

TEST_F(CipherTest, ResetRunsWhenABlockOperationThrows) {
    int blocks = 0, resets = 0;
    manager.OnEncryptBlock = [&](TKXDBCryptoContext&, std::uint8_t*) {
        if (++blocks == 2) throw std::runtime_error("hook failed");
    };
    manager.OnCryptoReset = [&](TKXDBCryptoContext&) { ++resets; };
    TKXDBCryptoContext context;
    // 24 bytes are three blocks. The hook throws on the second, so the third is never tried, and
    // the exception must still reach the caller after one reset. The context is never initialised,
    // which is fine here as neither hook touches it.
    Bytes buffer(24, 0);
    EXPECT_THROW(manager.EncryptBuffer(context, buffer.data(), buffer.size()), std::runtime_error);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(resets, 1);
}

TEST_F(CipherTest, DefaultBlockOperationRefusesAForeignContext) {
    // A hook-made context with the default block operations would be read
    // past its end; it is refused instead.
    manager.OnCryptoInit = [](const std::uint8_t*, std::size_t, TKXDBCryptoContext& context) {
        context.Allocate(16);
    };
    TKXDBCryptoContext context;
    // The hook ignores the key, so a null key of length 0 will do; it leaves a 16-byte context
    // where the default cipher works with 4184 bytes.
    manager.CryptoInit(nullptr, 0, context);
    Bytes buffer(16, 0);
    EXPECT_THROW(manager.EncryptBuffer(context, buffer.data(), buffer.size()), std::logic_error);
    // The refusal must come before the first block is changed.
    EXPECT_EQ(buffer, Bytes(16, 0));
}

// ---------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------


Bytes Sample(std::size_t size) {
    // Text-like bytes with some repetition, so every level has work to do.
    Bytes out(size);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Uses bits from 16 up because the low bits of such a generator repeat after a few steps.
        // The result is one of the eight letters a to h; the 32-bit multiplication may wrap, as it
        // is unsigned.
        out[i] = static_cast<std::uint8_t>('a' + (x >> 16) % 8);
    }
    return out;
}

class CompressionTest : public ::testing::Test {
protected:
    TKXDBEngineManager manager;
};

TEST_F(CompressionTest, MillionZeroBytesRoundTrip) {
    const Bytes zeros(1000000, 0);
    const Bytes packed = manager.Compress(zeros.data(), zeros.size(), 6);
    EXPECT_LT(packed.size(), 10000u);
    EXPECT_EQ(manager.Decompress(packed.data(), packed.size()), zeros);
}

TEST_F(CompressionTest, EveryLevelMakesAStandardZlibStream) {
    const Bytes data = Sample(70000);  // more than one 64 KiB output step
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const Bytes packed = manager.Compress(data.data(), data.size(), level);
        // Readable by zlib itself (header and checksum present)...
        Bytes check(data.size());
        // In and out value: it tells zlib the room in check and comes back as the number of bytes
        // written.
        uLongf checkLength = check.size();
        ASSERT_EQ(uncompress(check.data(), &checkLength, packed.data(), packed.size()), Z_OK);
        EXPECT_EQ(checkLength, data.size());
        EXPECT_EQ(check, data);
        // ...and by the engine.
        EXPECT_EQ(manager.Decompress(packed.data(), packed.size()), data);
    }
}

TEST_F(CompressionTest, IncompressibleAndEmptyInputsRoundTrip) {
    // Level 0 output is larger than the input: the result buffer must grow.
    Bytes noise(5000);
    // The start value must not be zero: shifts and XOR would keep it at zero and the noise would
    // be all zeros.
    std::uint32_t x = 7;
    for (auto& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    // Besides the noise this covers no bytes at all and a single byte.
    for (const Bytes& data : {noise, Bytes{}, Bytes{42}}) {
        const Bytes packed = manager.Compress(data.data(), data.size(), 0);
        EXPECT_EQ(manager.Decompress(packed.data(), packed.size()), data);
    }
}

TEST_F(CompressionTest, CorruptStreamsAreRefusedWith15002) {
    const Bytes data = Sample(20000);
    const Bytes packed = manager.Compress(data.data(), data.size(), 9);

    Bytes flipped = packed;
    flipped[flipped.size() / 2] ^= 0xFF;
    Bytes badChecksum = packed;
    // A zlib stream ends with its checksum, so the packed data stays intact here and just the
    // final comparison can fail.
    badChecksum.back() ^= 0x01;
    const Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    // Two bytes are the whole zlib header, with no packed data after it.
    const Bytes headerOnly(packed.begin(), packed.begin() + 2);
    const Bytes garbage = FromText("this is no zlib stream at all");
    // A header that asks for a preset dictionary (FDICT set, check bits valid).
    const Bytes needsDictionary = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};

    struct Case {
        const char* name;
        Bytes input;
    };
    const Case cases[] = {{"flipped", flipped},       {"bad checksum", badChecksum},
                          {"truncated", truncated},   {"header only", headerOnly},
                          {"garbage", garbage},       {"empty", Bytes{}},
                          {"needs dictionary", needsDictionary}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeOf([&] { manager.Decompress(c.input.data(), c.input.size()); }), KXDB_UNCOMPRESS);
    }
}

TEST_F(CompressionTest, DecompressionStopsAtTheExpectedSize) {
    const Bytes zeros(300000, 0);
    const Bytes packed = manager.Compress(zeros.data(), zeros.size(), 9);
    // The third argument is an upper limit on the output. The exact size passes, one byte less is
    // refused, and so is 65536, where the limit falls right on a 64 KiB output step.
    EXPECT_EQ(manager.Decompress(packed.data(), packed.size(), zeros.size()), zeros);
    EXPECT_EQ(CodeOf([&] { manager.Decompress(packed.data(), packed.size(), zeros.size() - 1); }),
              KXDB_UNCOMPRESS);
    EXPECT_EQ(CodeOf([&] { manager.Decompress(packed.data(), packed.size(), 65536); }), KXDB_UNCOMPRESS);
}

TEST_F(CompressionTest, InvalidLevelIsRefusedWith15001) {
    const Bytes data = Sample(100);
    // Levels run from 0 to 9, so 10 is the first one above the range.
    EXPECT_EQ(CodeOf([&] { manager.Compress(data.data(), data.size(), 10); }), KXDB_COMPRESS);
}

TEST_F(CompressionTest, HookFailuresBecomeCompressionErrors) {
    // Whatever a hook throws, the caller sees the code of the operation that failed: KXDB_COMPRESS
    // or KXDB_UNCOMPRESS.
    manager.OnCompress = [](const std::uint8_t*, std::size_t, Bytes&, int) {
        RaiseError(KXDB_LOCKED);  // even an engine error is replaced
    };
    manager.OnDecompress = [](const std::uint8_t*, std::size_t, Bytes&) {
        throw std::runtime_error("broken");
    };
    const Bytes data = Sample(10);
    EXPECT_EQ(CodeOf([&] { manager.Compress(data.data(), data.size(), 1); }), KXDB_COMPRESS);
    EXPECT_EQ(CodeOf([&] { manager.Decompress(data.data(), data.size()); }), KXDB_UNCOMPRESS);
}

TEST_F(CompressionTest, HooksReplaceZlibAndDecompressHookIsBounded) {
    // The packing hook appends the level as one byte and the unpacking hook drops it again, so
    // "abc" at level 4 travels as four bytes and shows that the level reaches the hook.
    manager.OnCompress = [](const std::uint8_t* source, std::size_t length, Bytes& result, int level) {
        result.assign(source, source + length);
        result.push_back(static_cast<std::uint8_t>(level));
    };
    manager.OnDecompress = [](const std::uint8_t* source, std::size_t length, Bytes& result) {
        result.assign(source, source + length - 1);
    };
    const Bytes data = FromText("abc");
    const Bytes packed = manager.Compress(data.data(), data.size(), 4);
    EXPECT_EQ(packed, FromText("abc\x04"));
    EXPECT_EQ(manager.Decompress(packed.data(), packed.size()), data);
    // The hook itself succeeds with 3 bytes; the limit of 2 is applied to its result afterwards.
    EXPECT_EQ(CodeOf([&] { manager.Decompress(packed.data(), packed.size(), 2); }), KXDB_UNCOMPRESS);

    manager.OnCompress = nullptr;  // cleared: the default applies again
    const Bytes zlibPacked = manager.Compress(data.data(), data.size(), 4);
    // 0x78 is the usual first byte of a zlib stream; the hook's output would have started with
    // 'a'.
    EXPECT_EQ(zlibPacked[0], 0x78);
}

}  // namespace cipher_test
}  // namespace

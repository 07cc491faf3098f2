/*
 * Converts text between Windows-1252 and UTF-8 in both directions and checks the replacement
 * character and the lost flag for input that has no counterpart.
 */
#include "engine/base/codepage.h"

#include <gtest/gtest.h>

using namespace kxdb;

namespace {

TEST(Codepage, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // Starts out true so that the check below proves a loss-free conversion writes false.
    bool lost = true;
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all), '?', &lost), all);
    EXPECT_FALSE(lost);
}

TEST(Codepage, KnownCharacters) {
    EXPECT_EQ(Cp1252ToUtf8("M\xFCller \x80 \xDF"), "M\xC3\xBCller \xE2\x82\xAC \xC3\x9F");
    EXPECT_EQ(Utf8ToCp1252("\xC5\x92uvre \xE2\x80\x9E"), "\x8Cuvre \x84");  // OE ligature, low quote
}

struct LossyCase {
    const char* utf8;
    const char* expected;
};

TEST(Codepage, UnmappableAndMalformedInputIsReplacedAndReported) {
    // One emoji of four bytes gives a single '?', while the two bytes of the overlong slash give
    // one each.
    const LossyCase cases[] = {
        {"\xC4\xB1stanbul", "?stanbul"},      // dotless i has no Windows-1252 byte
        {"a\xF0\x9F\x98\x80" "b", "a?b"},     // emoji
        {"x\xC3", "x?"},                      // truncated sequence
        {"\xC0\xAF", "??"},                   // overlong slash
        {"\xFF" "a", "?a"},                   // invalid lead byte
    };
    for (const auto& c : cases) {
        bool lost = false;
        EXPECT_EQ(Utf8ToCp1252(c.utf8, '?', &lost), c.expected) << c.utf8;
        EXPECT_TRUE(lost) << c.utf8;
    }
}

}  // namespace

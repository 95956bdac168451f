// The base64 codec: RFC 4648 vectors, the lenient decoding the string table relies on, buffer sizing, and the
// double encoding of the program's texts.
#include "Base64.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

std::string utf8(const CString& text) { return plat::toUtf8(plat::view(static_cast<LPCTSTR>(text))); }

std::string encoded(const CBase64& codec) { return std::string(codec.GetText(), codec.GetTextLength()); }
Bytes decoded(const CBase64& codec) { return Bytes(codec.GetData(), codec.GetData() + codec.GetDataLength()); }

void encode(CBase64& codec, const std::string& bytes) {
    codec.Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}
void decode(CBase64& codec, const std::string& text) { codec.Decode(text.data(), static_cast<DWORD>(text.size())); }

TEST(Base64, EncodesTheRfcVectors) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        CBase64 codec;
        encode(codec, c.bytes);
        EXPECT_EQ(encoded(codec), c.text);
        EXPECT_EQ(utf8(codec.GetEncodedText()), c.text);
        CBase64Auth auth;
        auth.EncodeText(std::u16string(c.bytes, c.bytes + std::strlen(c.bytes)).c_str());
        EXPECT_EQ(utf8(auth.GetEncodedText()), c.text);
    }
}

TEST(Base64, EncodingMatchesOpenSslForEveryShortLength) {
    std::mt19937 generator(1);
    for (int length = 0; length <= 300; ++length) {
        Bytes bytes(static_cast<size_t>(length));
        for (auto& b : bytes) b = static_cast<BYTE>(generator());
        std::vector<unsigned char> expected(4 * (bytes.size() + 2) / 3 + 1);
        const int expectedSize = EVP_EncodeBlock(expected.data(), bytes.data(), length);
        CBase64 codec;
        codec.Encode(bytes.data(), static_cast<DWORD>(bytes.size()));
        ASSERT_EQ(encoded(codec), std::string(expected.begin(), expected.begin() + expectedSize)) << length;
        CBase64 back;
        back.Decode(codec.GetText(), codec.GetTextLength());
        Bytes roundTrip = decoded(back);
        // "=" leaves zero bytes counted in the length; the meaningful ones come first.
        ASSERT_EQ(roundTrip.size(), (bytes.size() + 2) / 3 * 3) << length;
        roundTrip.resize(bytes.size());
        ASSERT_EQ(roundTrip, bytes) << length;
    }
}

TEST(Base64, DecodesLenientlyAsTheStringTableExpects) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"Zm9vYmFy", {'f', 'o', 'o', 'b', 'a', 'r'}},
        {"Zg==", {'f', 0, 0}},  // fill counts as zero bytes
        {"Zm8=", {'f', 'o', 0}},
        {"QUI", {'A', 'B', 0}},  // a short last group adds one byte per character
        {"QQ", {'A', 0}},
        {"Q", {0x40}},
        {"Zm9vQQ", {'f', 'o', 'o', 'A', 0}},
        {"QUI=", {'A', 'B', 0}},
        {"Zm9v\r\nYmFy", {'f', 'o', 'o', 'b', 'a', 'r'}},  // blanks and controls 7 to 13 are skipped anywhere
        {" Z m9\tvY\vm\fF\ay ", {'f', 'o', 'o', 'b', 'a', 'r'}},
        {"\x06Zm8=", {0xF9, 0x99, 0xBC, 0}},                 // 6 is not skipped: it is a value outside the alphabet
        {"=AAA", {0xFC, 0, 0}},                              // fill in the first places keeps its table value
        {"Zm9v!mFy", {'f', 'o', 'o', 0xfa, 'a', 'r'}},       // outside the alphabet: joined like any value (254)
        {"Zm9v\xD9m\xC6y", {'f', 'o', 'o', 'b', 'a', 'r'}},  // alphabet characters with bit 7 set
        {"Zg\xBD=", {'f', 0, 0}},                            // "=" with bit 7 set
        {"", {}},
        {" \r\n", {}},
    };
    for (const auto& c : cases) {
        CBase64 codec;
        decode(codec, c.text);
        EXPECT_EQ(decoded(codec), c.bytes) << '"' << c.text << '"';
    }
}

TEST(Base64, DecodedTextStopsAtTheFirstZeroByte) {
    struct Case {
        const char* text;
        const char* decodedText;
    };
    const Case cases[] = {
        {"Zg==", "f"}, {"QUI", "AB"}, {"Zm9vYmFy", "foobar"}, {"AGZv", ""}, {"Q2Fm6Q==", "Caf\xC3\xA9"}};
    for (const auto& c : cases) {
        CBase64 codec;
        codec.DecodeText(std::u16string(c.text, c.text + std::strlen(c.text)).c_str());
        EXPECT_EQ(utf8(codec.GetDecodedText()), c.decodedText) << c.text;
    }
}

// The string table keeps label texts encoded twice over their Windows-1252 bytes.
TEST(Base64, TextsEncodedTwiceComeBackUnchanged) {
    const std::u16string texts[] = {u"", u"A", u"Downloads", u"Caf\u00e9 \u20ac 100 \u2013 \u00fcber", u"x y\tz"};
    for (const auto& text : texts) {
        CBase64 once, twice;
        once.EncodeText(text.c_str());
        twice.EncodeText(once.GetEncodedText());

        CBase64 first, second;
        first.DecodeText(twice.GetEncodedText());
        second.DecodeText(first.GetDecodedText());
        EXPECT_EQ(std::u16string(static_cast<LPCTSTR>(second.GetDecodedText())), text) << plat::toUtf8(text);
    }
}

TEST(Base64, BuffersGrowInWholeStepsAndAreWipedOnEveryRequest) {
    struct Case {
        std::vector<DWORD> requests;
        DWORD capacity;
    };
    const Case cases[] = {
        {{0}, 0}, {{1}, 4096}, {{4095}, 4096}, {{4096}, 8192}, {{5000}, 8192}, {{5000, 10}, 8192}, {{10, 0}, 4096},
    };
    for (const auto& c : cases) {
        CBase64 codec;
        for (DWORD size : c.requests) {
            codec.AllocTextBuffer(size);
            codec.AllocDataBuffer(size);
        }
        EXPECT_EQ(codec.GetTextCapacity(), c.capacity);
        EXPECT_EQ(codec.GetDataCapacity(), c.capacity);
        EXPECT_EQ(codec.GetText() == nullptr, c.capacity == 0);
    }

    // A short result after a long one carries nothing of the long one.
    CBase64 codec;
    encode(codec, std::string(3000, 'x'));
    encode(codec, "fo");
    EXPECT_EQ(utf8(codec.GetEncodedText()), "Zm8=");
    decode(codec, std::string(4000, 'e'));
    decode(codec, "Zg==");
    EXPECT_EQ(utf8(codec.GetDecodedText()), "f");
}

TEST(Base64, InputFromItsOwnBuffersIsTakenBeforeTheyAreWiped) {
    CBase64 codec;
    decode(codec, "Zm9vYmFy");
    codec.Encode(codec.GetData(), codec.GetDataLength());
    EXPECT_EQ(encoded(codec), "Zm9vYmFy");
    codec.Decode(codec.GetText(), codec.GetTextLength());
    EXPECT_EQ(utf8(codec.GetDecodedText()), "foobar");
}

TEST(Base64, OversizedCountsAreRefusedWithoutReadingTheInput) {
    const BYTE bytes[3] = {'a', 'b', 'c'};
    CBase64 codec;
    codec.Encode(bytes, CBase64::kMaxInput + 1);
    EXPECT_EQ(codec.GetTextLength(), 0u);
    codec.Decode("abc", 0xFFFFFFFFu);
    EXPECT_EQ(codec.GetDataLength(), 0u);
}

TEST(Base64, BlockHelpersSplitAndJoinSixBitValues) {
    const BYTE bytes[3] = {0xFB, 0xEF, 0xBE};
    BYTE values[4];
    CBase64 codec;
    codec.SplitBlock(bytes, values);
    EXPECT_EQ(Bytes(values, values + 4), (Bytes{62, 62, 62, 62}));
    BYTE back[3];
    const BYTE withHighBits[4] = {62 | 0xC0, 62, 62 | 0x40, 62};
    codec.JoinBlock(withHighBits, back);
    EXPECT_EQ(Bytes(back, back + 3), Bytes(bytes, bytes + 3));

    struct Case {
        Bytes values;
        Bytes bytes;
        int meaningful;
    };
    const Case cases[] = {
        {{25, 32, 255, 255}, {'f', 0, 0}, 2},
        {{25, 38, 60, 255}, {'f', 'o', 0}, 3},
        {{255, 0, 0, 0}, {0xFC, 0, 0}, 3},
        {{25, 38, 61, 47}, {'f', 'o', 'o'}, 4},
    };
    for (const auto& c : cases) {
        BYTE out[3];
        EXPECT_EQ(codec.DecodeBlock(c.values.data(), out), c.meaningful);
        EXPECT_EQ(Bytes(out, out + 3), c.bytes);
    }
}

}  // namespace

// Sealed texts: a secret goes into a data file only in the marked form, every form written so far reads back,
// a text that does not open never comes back as a secret, and no secret reaches the log.
#include "SealedText.h"

#include "LogCapture.h"

#include "plat/DataProtection.h"
#include "plat/Format.h"
#include "testsupport/TempDeviceRoot.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Writes the low byte first whatever the machine's byte order: U+4E2D becomes 2D 4E.
Bytes utf16le(const plat::wstring& text) {
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

// Sealed straight through the data protection, as the older writers did.
Bytes sealedBlob(Bytes clear) {
    // DATA_BLOB points to writable bytes, which is why the vector is taken by value: the call gets
    // a buffer of its own.
    DATA_BLOB in{static_cast<DWORD>(clear.size()), clear.data()};
    DATA_BLOB out{0, nullptr};
    EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    // The output buffer is allocated by the call and belongs to the caller, so the bytes are
    // copied out before LocalFree.
    Bytes blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// The blob's bytes opened straight through the data protection; empty when it does not open.
Bytes openedBlob(Bytes blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    Bytes clear(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return clear;
}

// High half of each byte first, so 0x1F becomes 1f. The digits parameter lets a test write the
// same blob in upper case.
plat::wstring hexOf(const Bytes& bytes, const char* digits = "0123456789abcdef") {
    plat::wstring text;
    for (BYTE b : bytes) {
        text.push_back(static_cast<char16_t>(digits[b >> 4]));
        text.push_back(static_cast<char16_t>(digits[b & 0xF]));
    }
    return text;
}

Bytes bytesOfHex(const plat::wstring& text) {
    Bytes bytes;
    // Reads whole pairs only; a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoi(plat::toUtf8(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

plat::wstring base64Of(const Bytes& bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, and then a NUL. The extra 1 is
    // room for that NUL: one byte gives a buffer of 5 and a returned length of 4, to which the
    // text is then cut.
    std::string text(4 * (bytes.size() + 2) / 3 + 1, '\0');
    text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                    static_cast<int>(bytes.size()))));
    return plat::wstring(text.begin(), text.end());
}

const plat::wstring kMark = kSealedTextMark;

// Gives each test a device root, a log capture and a key file of its own. Changing the key file
// between calls stands for another user, whose blobs must not open under the first key.
class SealedTextTest : public ::testing::Test {
protected:
    void SetUp() override { useKey("protection.key"); }
    // The key file setting is global to the process, so it is cleared for the tests that follow.
    void TearDown() override { plat::setDataProtectionKeyFileForTesting({}); }
    void useKey(const char* name) { plat::setDataProtectionKeyFileForTesting(m_root.device().parent_path() / name); }

    // The log lines written since the last call.
    std::vector<std::string> newLogLines() {
        std::vector<std::string> lines = m_log.lines();
        // Relies on the capture keeping all its lines in order: m_logSeen is the number already
        // handed out, and the lines from that index on are new.
        std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(m_logSeen), lines.end());
        m_logSeen = lines.size();
        return fresh;
    }
    bool logMentions(const std::string& text) const {
        for (const std::string& line : m_log.lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    testsupport::TempDeviceRoot m_root;
    LogCapture m_log;
    size_t m_logSeen = 0;
};

TEST_F(SealedTextTest, SecretsAreStoredInTheMarkedFormAndOpenBack) {
    // The length is given because the text holds a NUL: 6 characters, the NUL and 5 more make 12.
    // Built without it, the string would end after "before".
    const plat::wstring withNul(u"before\0after", 12);
    const plat::wstring secrets[] = {u"p\u00e4ss \u4e2d", u"hunter2", u"\U0001F511 key", withNul,
                                     plat::wstring(5000, u'\u00fc')};
    for (const plat::wstring& secret : secrets) {
        SCOPED_TRACE(plat::toUtf8(secret.substr(0, 20)));
        // Starts with other content, so a seal that appended to the old text or left it in place
        // would fail the check for the mark.
        CString sealed(u"left over");
        ASSERT_TRUE(SealText(CString(secret), sealed));
        const plat::wstring& form = sealed.str();
        ASSERT_EQ(form.substr(0, kMark.size()), kMark);
        const plat::wstring digits = form.substr(kMark.size());
        EXPECT_EQ(digits.find_first_not_of(u"0123456789abcdef"), plat::wstring::npos);
        EXPECT_EQ(form.find(secret), plat::wstring::npos);
        // The blob holds the secret's UTF-16 bytes, little-endian, as the records of earlier versions do.
        EXPECT_EQ(openedBlob(bytesOfHex(digits)), utf16le(secret));
        EXPECT_EQ(OpenSealedText(sealed).str(), secret);
    }
    CString sealed(u"left over");
    // An empty secret is stored as an empty text, without mark or blob, and the old content is
    // still cleared.
    EXPECT_TRUE(SealText(CString(), sealed));
    EXPECT_TRUE(sealed.IsEmpty());
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(SealedTextTest, EveryStoredFormReadsBackAndATextThatDoesNotOpenIsNeverTheSecret) {
    const plat::wstring secret = u"Sesame-0pen";
    const Bytes blob = sealedBlob(utf16le(secret));
    // Three bytes open correctly but are not a whole number of UTF-16 units, so they cannot be a
    // text.
    const Bytes oddBlob = sealedBlob({'a', 'b', 'c'});
    useKey("another-user.key");
    const Bytes foreignBlob = sealedBlob(utf16le(secret));
    // Back to the first key, so blob and oddBlob open below and foreignBlob does not.
    useKey("protection.key");
    plat::wstring flipped = kMark + hexOf(blob);
    // Whatever the last digit is, it becomes a different one, so exactly one byte of the blob is
    // changed.
    flipped.back() = flipped.back() == u'0' ? u'1' : u'0';
    const plat::wstring marked = kMark + hexOf(blob);

    struct Case {
        const char* what;
        plat::wstring stored;
        plat::wstring expected;
        bool logged;  // a sealed text that does not open
    };
    // The mark decides what a failure means. A text without it may be clear text from an older
    // file, so when it does not open it comes back unchanged and nothing is logged. A text with it
    // was certainly sealed, so a failure gives an empty text and one log line. Cutting 2 digits
    // removes a whole byte, while cutting 1 leaves half of one.
    const Case cases[] = {
        {"marked form", marked, secret, false},
        {"marked form in upper-case digits", kMark + hexOf(blob, "0123456789ABCDEF"), secret, false},
        {"base64 form of the sites file", base64Of(blob), secret, false},
        {"empty", u"", u"", false},
        {"clear text of an older file", u"plain old", u"plain old", false},
        {"clear text that reads as base64", u"abcd", u"abcd", false},
        {"clear text of base64 fill", u"AAAA====", u"AAAA====", false},
        {"clear text like the mark without its control character", u"vxp1:" + hexOf(blob), u"vxp1:" + hexOf(blob),
         false},
        {"base64 form of another user's key", base64Of(foreignBlob), base64Of(foreignBlob), false},
        {"base64 form of an odd number of bytes", base64Of(oddBlob), base64Of(oddBlob), false},
        {"marked form of another user's key", kMark + hexOf(foreignBlob), u"", true},
        {"marked form with a digit changed", flipped, u"", true},
        {"marked form cut short", marked.substr(0, marked.size() - 2), u"", true},
        {"marked form with an odd number of digits", marked.substr(0, marked.size() - 1), u"", true},
        {"marked form with a letter that is no digit", kMark + u"zz" + hexOf(blob), u"", true},
        {"only the mark", kMark, u"", true},
        {"marked form of an odd number of bytes", kMark + hexOf(oddBlob), u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpenSealedText(CString(c.stored)).str(), c.expected);
        const std::vector<std::string> lines = newLogLines();
        // Every way of failing gives the same line with error 13, also when the hex digits are
        // malformed or the opened bytes are no text.
        EXPECT_EQ(lines, c.logged ? std::vector<std::string>{"A sealed secret does not open (error 13); it is left empty"}
                                  : std::vector<std::string>{});
    }
    // Searches all lines captured during the test, not just the new ones, so a leak in any of the
    // cases is found.
    EXPECT_FALSE(logMentions(plat::toUtf8(secret)));
}

TEST_F(SealedTextTest, ASecretThatCannotBeSealedIsNotKept) {
    const std::filesystem::path keyFile = m_root.device().parent_path() / "not-a-key.key";
    // The temporary stream closes at the end of this statement, so the contents are in the file
    // before the key is looked up.
    std::ofstream(keyFile) << "not a key";
    plat::setDataProtectionKeyFileForTesting(keyFile);
    CString sealed(u"left over");
    EXPECT_FALSE(SealText(u"Sesame-0pen", sealed));
    // A caller that ignores the false result finds an empty text, neither the old content nor the
    // secret in the clear.
    EXPECT_TRUE(sealed.IsEmpty());
    const std::string failed =
        "A secret could not be sealed (error " + std::to_string(ERROR_FILE_INVALID) + "); it is not saved";
    EXPECT_EQ(newLogLines(), std::vector<std::string>{failed});
    EXPECT_FALSE(logMentions("Sesame"));
}

}  // namespace

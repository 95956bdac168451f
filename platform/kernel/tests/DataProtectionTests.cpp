// Per-user data protection: round trips, blobs that must not open, and the key file.
#include "plat/DataProtection.h"

#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The blob borrows the vector's storage and copies nothing, so the vector has to stay alive and
// unresized until the call that uses the blob has returned.
DATA_BLOB blobOf(Bytes& bytes) { return DATA_BLOB{static_cast<DWORD>(bytes.size()), bytes.data()}; }

// Data and entropy come in by value because DATA_BLOB holds writable pointers, so a caller's bytes
// cannot be changed through them. On failure the result is nullopt and the last error stays for
// the caller to read, as DamagedKeyFileIsRefusedAndKept does.
std::optional<Bytes> protect(Bytes data, const char16_t* description = nullptr,
                             std::optional<Bytes> entropy = std::nullopt) {
    DATA_BLOB in = blobOf(data);
    DATA_BLOB salt{};
    // No entropy becomes a null pointer in the call below, while an empty vector becomes a pointer
    // to a blob of length 0. OpensOnlyWithTheSameEntropy depends on being able to pass both forms.
    if (entropy) salt = blobOf(*entropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, description, entropy ? &salt : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return std::nullopt;
    // The bytes are copied out first because the output buffer belongs to the caller of
    // CryptProtectData and is released on the next line.
    Bytes blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// What one call of CryptUnprotectData left behind. The error and outputLeftEmpty only mean
// something when ok is false; data and description are filled only when it is true.
struct Opened {
    bool ok;
    DWORD error;
    Bytes data;
    std::u16string description;
    bool outputLeftEmpty;
};

Opened unprotect(Bytes blob, std::optional<Bytes> entropy = std::nullopt) {
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB salt{};
    if (entropy) salt = blobOf(*entropy);
    // The length 7 and the non-null pointers are markers: a call that fails without touching its
    // outputs leaves them in place, and outputLeftEmpty then comes out false. They are not read
    // through after a failure.
    DATA_BLOB out{7, reinterpret_cast<BYTE*>(&blob)};  // must not survive a failure
    LPWSTR description = reinterpret_cast<LPWSTR>(&blob);
    // Cleared so that an error seen afterwards was set by this call and not by an earlier one.
    SetLastError(0);
    BOOL ok = CryptUnprotectData(&in, &description, entropy ? &salt : nullptr, nullptr, nullptr,
                                 CRYPTPROTECT_UI_FORBIDDEN, &out);
    // The last error is taken here, before the LocalFree calls below could replace it.
    Opened result{ok != FALSE, GetLastError(), {}, {}, out.cbData == 0 && out.pbData == nullptr};
    if (ok) {
        result.data.assign(out.pbData, out.pbData + out.cbData);
        // The assignment copies the text into the result's own string, which must happen before
        // the description is freed.
        result.description = plat::view(description);
        LocalFree(out.pbData);
        LocalFree(description);
    } else {
        // A refusal has to clear all three outputs: length, data pointer and description.
        result.outputLeftEmpty = result.outputLeftEmpty && description == nullptr;
    }
    return result;
}

// Every kind of refusal is held to the same error, so a caller cannot tell a wrong key from
// damaged data. The checks are EXPECTs, which lets the loops that call this go on to their next
// case; the text names the case that failed.
void expectRefused(const Opened& opened, const std::string& what) {
    EXPECT_FALSE(opened.ok) << what;
    EXPECT_EQ(opened.error, static_cast<DWORD>(ERROR_INVALID_DATA)) << what;
    EXPECT_TRUE(opened.outputLeftEmpty) << what;
}

// A file that cannot be opened gives an empty result and no error, so callers compare the content
// or size with what they expect.
Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class DataProtection : public ::testing::Test {
protected:
    // Points the layer at a key file below the temporary root before each test, so the user's own
    // key is neither read nor made. KeyFileIsPrivateMadeOnFirstProtectAndKept also needs that file
    // to be absent at the start.
    void SetUp() override { plat::setDataProtectionKeyFileForTesting(keyFile()); }
    fs::path keyFile() const { return m_root.desktop() / "config" / "vexo" / "dataprotection.key"; }
    testsupport::TempDeviceRoot m_root;
};

TEST_F(DataProtection, RoundTripGivesBackDataAndDescription) {
    struct Case {
        const char* what;
        Bytes data;
        const char16_t* description;
        std::optional<Bytes> entropy;
    };
    // Zero bytes at the front, in the middle and at the end show up any step that would treat the
    // data as a terminated string.
    Bytes binary = {0, 1, 2, 0, 255, 0};
    const Case cases[] = {
        {"password", bytesOf("hunter2"), u"Internet.strUserPassword", std::nullopt},
        {"nothing at all", {}, nullptr, std::nullopt},
        {"binary with entropy", binary, u"\u00fc\u20ac", bytesOf("salt")},
        {"large", Bytes(100000, 0x5A), u"big", Bytes(64, 1)},
    };
    for (const auto& c : cases) {
        auto blob = protect(c.data, c.description, c.entropy);
        ASSERT_TRUE(blob) << c.what;
        // The stored format: version byte, nonce, sealed length field, description and data, tag.
        EXPECT_EQ((*blob)[0], 1) << c.what;
        // For "password" this is 1 + 12 + 4 + 2 * 24 + 7 + 16 = 88 bytes, and for "nothing at all"
        // it is 33, the smallest possible blob. The description is stored as two bytes per
        // character without a terminator, and entropy adds nothing to the size.
        EXPECT_EQ(blob->size(), 1 + 12 + 4 + 2 * plat::wlen(c.description) + c.data.size() + 16) << c.what;
        auto opened = unprotect(*blob, c.entropy);
        ASSERT_TRUE(opened.ok) << c.what;
        EXPECT_EQ(opened.data, c.data) << c.what;
        EXPECT_EQ(opened.description, plat::view(c.description)) << c.what;
    }
}

// Key, data and missing entropy are the same in both calls, so the difference has to come from the
// fresh nonce. Equal blobs would show that two stored secrets are equal.
TEST_F(DataProtection, SameDataNeverGivesTheSameBlob) {
    auto first = protect(bytesOf("hunter2"));
    auto second = protect(bytesOf("hunter2"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

// A child forked after its parent sealed draws nonces of its own: the key is the same, so a nonce its parent or a
// sibling uses as well would let both blobs be read and forged.
TEST_F(DataProtection, AForkedChildNeverRepeatsItsParentsNonces) {
    // The nonce is bytes 1 to 12, right after the version byte.
    const auto nonceOf = [](const Bytes& blob) { return Bytes(blob.begin() + 1, blob.begin() + 13); };
    // The parent seals once before it forks, so that each child inherits a process which has
    // already loaded its key and drawn a nonce.
    auto first = protect(bytesOf("parent"));
    ASSERT_TRUE(first);
    std::vector<Bytes> nonces = {nonceOf(*first)};
    constexpr int kChildren = 3;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto blob = protect(bytesOf("child"));
            // The child leaves through _exit so that it runs neither the fixture's destructors nor
            // the rest of the test program. Exit code 1 reaches the parent through waitpid and
            // fails the ASSERT there.
            if (!blob) ::_exit(1);
            // The stream is a temporary, so it is flushed and closed at the end of this statement.
            // That matters because _exit would not flush it.
            std::ofstream(m_root.desktop() / ("nonce" + std::to_string(i)), std::ios::binary)
                .write(reinterpret_cast<const char*>(blob->data() + 1), 12);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        nonces.push_back(fileBytes(m_root.desktop() / ("nonce" + std::to_string(i))));
        // If the fork had merely copied the state that nonces come from, this seal would draw the
        // same nonce the child has just used.
        auto next = protect(bytesOf("parent"));
        ASSERT_TRUE(next);
        nonces.push_back(nonceOf(*next));
    }
    // Sorting brings equal nonces next to each other, so one pass compares them all: 1 from before
    // the loop and 2 from each of 3 rounds, 7 in total.
    std::sort(nonces.begin(), nonces.end());
    EXPECT_EQ(std::adjacent_find(nonces.begin(), nonces.end()), nonces.end());
}

TEST_F(DataProtection, EveryDamagedByteIsDetected) {
    const auto entropy = bytesOf("entropy");
    auto blob = protect(bytesOf("secret"), u"desc", entropy);
    ASSERT_TRUE(blob);
    // The blob has 1 + 12 + 4 + 8 + 6 + 16 = 47 bytes, so the flips reach the version (0), the
    // nonce (1 to 12), the length field (13 to 16), the contents (17 to 30) and the tag (31 to
    // 46).
    for (size_t i = 0; i < blob->size(); ++i) {
        Bytes damaged = *blob;
        damaged[i] ^= 0x01;
        expectRefused(unprotect(damaged, entropy), "flipped byte " + std::to_string(i));
    }
    // Starts at 0, the empty blob, and ends one byte short of the whole. Cuts below 33 bytes
    // cannot even hold the fixed parts and must still be refused with the same error.
    for (size_t length = 0; length < blob->size(); ++length) {
        Bytes cut(blob->begin(), blob->begin() + static_cast<long>(length));
        expectRefused(unprotect(cut, entropy), "cut to " + std::to_string(length));
    }
    Bytes longer = *blob;
    longer.push_back(0);
    expectRefused(unprotect(longer, entropy), "one byte longer");
    // The untouched blob still opens, which shows that the refusals above came from the damage and
    // not from a wrong key or entropy.
    EXPECT_TRUE(unprotect(*blob, entropy).ok);
}

TEST_F(DataProtection, OpensOnlyWithTheSameEntropy) {
    struct Case {
        const char* what;
        std::optional<Bytes> protectedWith;
        std::optional<Bytes> openedWith;
    };
    // In "entropy longer" the extra byte is a zero, which would go unnoticed if the entropy were
    // padded with zeros or read as a terminated string.
    const Case cases[] = {
        {"entropy missing", bytesOf("a"), std::nullopt},
        {"other entropy", bytesOf("a"), bytesOf("b")},
        {"entropy longer", bytesOf("a"), Bytes{'a', 0}},
        {"entropy where none was", std::nullopt, bytesOf("x")},
    };
    for (const auto& c : cases) {
        auto blob = protect(bytesOf("secret"), nullptr, c.protectedWith);
        ASSERT_TRUE(blob) << c.what;
        expectRefused(unprotect(*blob, c.openedWith), c.what);
    }
    // An empty entropy blob is no entropy.
    auto blob = protect(bytesOf("secret"), nullptr, Bytes{});
    // Sealed with a pointer to an empty blob and opened with a null pointer: both have to count as
    // the same thing.
    EXPECT_TRUE(unprotect(*blob).ok);
}

TEST_F(DataProtection, OpensOnlyWithTheKeyThatMadeIt) {
    auto blob = protect(bytesOf("secret"));
    ASSERT_TRUE(blob);
    plat::setDataProtectionKeyFileForTesting(m_root.desktop() / "other-user" / "dataprotection.key");
    // Sealing something makes the second key file. Without it the refusal below would only show
    // that no key was there, not that a different key fails.
    ASSERT_TRUE(protect(bytesOf("makes the other key")));
    expectRefused(unprotect(*blob), "another user's key");

    // Going back to the first path has to load the first key from its file again, so the blob
    // opens as before.
    plat::setDataProtectionKeyFileForTesting(keyFile());
    auto opened = unprotect(*blob);
    ASSERT_TRUE(opened.ok);
    EXPECT_EQ(opened.data, bytesOf("secret"));
}

// One unsealer over many blobs, good ones between each kind of refused one: it opens exactly what
// CryptUnprotectData opens, and a refusal leaves nothing behind for the next blob.
TEST_F(DataProtection, AnUnsealerOpensExactlyWhatCryptUnprotectDataOpens) {
    // The view borrows the bytes, so the vector behind it has to outlive the unseal call.
    const auto viewOf = [](const Bytes& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const Bytes entropy = bytesOf("entropy"), other = bytesOf("entropie");
    const auto good = protect(bytesOf("first secret"), u"desc", entropy);
    const auto second = protect(bytesOf(std::string(300, 's')), nullptr, entropy);
    const auto plain = protect(bytesOf("no entropy"));
    ASSERT_TRUE(good && second && plain);
    struct Case {
        std::string what;
        Bytes blob;
        // Empty stands for no entropy here; the loop turns it into nullopt for CryptUnprotectData,
        // while the unsealer gets an empty view.
        Bytes openedWith;
    };
    std::vector<Case> cases = {{"described", *good, entropy}, {"longer, no description", *second, entropy},
                               {"sealed without entropy", *plain, {}}, {"other entropy", *good, other},
                               {"entropy where none was", *plain, entropy}, {"clear text", bytesOf("clear text"), {}}};
    // The blob is 53 bytes long, so steps of three flip 18 of them and still land in each part:
    // version, nonce, length field (byte 15), contents and tag.
    for (size_t i = 0; i < good->size(); i += 3) {
        Bytes damaged = *good;
        damaged[i] ^= 0x01;
        cases.push_back({"flipped byte " + std::to_string(i), damaged, entropy});
    }
    // The lengths sit on the borders of the format: 29 bytes is version, nonce and tag with no
    // room for the length field, and 33 is the size of a blob with no contents.
    for (size_t length : {size_t(0), size_t(1), size_t(29), size_t(33), good->size() - 1})
        cases.push_back({"cut to " + std::to_string(length), Bytes(good->begin(), good->begin() + long(length)),
                         entropy});
    plat::DataUnsealer unsealer;
    // The same string is reused for all calls, so text from an earlier blob is still in it when
    // the next one is tried.
    std::string opened = "left from before";
    for (Case& c : cases) {
        const Opened expected = unprotect(c.blob, c.openedWith.empty() ? std::nullopt : std::optional(c.openedWith));
        ASSERT_EQ(unsealer.unseal(viewOf(c.blob), viewOf(c.openedWith), opened), expected.ok) << c.what;
        // For a refused blob the expected data is empty, so this also demands that unseal clears
        // what the string held before.
        EXPECT_EQ(Bytes(opened.begin(), opened.end()), expected.data) << c.what;
        // A good blob follows each case on the same unsealer, so state left over from a refusal
        // would make this call fail or give other text.
        ASSERT_TRUE(unsealer.unseal(viewOf(*second), viewOf(entropy), opened)) << "the blob after " << c.what;
        EXPECT_EQ(opened, std::string(300, 's')) << "the blob after " << c.what;
    }

    plat::setDataProtectionKeyFileForTesting(m_root.desktop() / "other-user" / "dataprotection.key");
    ASSERT_TRUE(protect(bytesOf("makes the other key")));
    EXPECT_FALSE(plat::DataUnsealer().unseal(viewOf(*good), viewOf(entropy), opened)) << "another user's key";
    plat::setDataProtectionKeyFileForTesting(m_root.desktop() / "nobody" / "dataprotection.key");
    // Nothing was sealed under this path, so there is no key file. The unsealer has to refuse and
    // must not go on using a key from one of the earlier paths.
    EXPECT_FALSE(plat::DataUnsealer().unseal(viewOf(*good), viewOf(entropy), opened)) << "no key at all";
    EXPECT_TRUE(opened.empty());
}

TEST_F(DataProtection, ClearTextIsNeverTakenForABlob) {
    std::u16string password = u"correct horse battery staple";
    // The 28 characters make 56 bytes, enough for a blob by length alone.
    Bytes asStored(reinterpret_cast<const BYTE*>(password.data()),
                   reinterpret_cast<const BYTE*>(password.data() + password.size()));
    // Makes a key first, so that the refusals below cannot come from a missing one.
    ASSERT_TRUE(protect(bytesOf("make the key")));
    expectRefused(unprotect(asStored), "UTF-16 clear text");
    // 80 bytes with the right version byte pass for a blob by length and version, so only the
    // check of the sealed contents can refuse them.
    Bytes looksVersioned(80, 0x41);
    looksVersioned[0] = 1;
    expectRefused(unprotect(looksVersioned), "clear text starting with the version byte");
}

TEST_F(DataProtection, KeyFileIsPrivateMadeOnFirstProtectAndKept) {
    // Opening needs no key file and makes none.
    Bytes stray(60, 0);
    // With version 1 and 60 bytes the blob looks well formed, so opening it gets as far as needing
    // the key.
    stray[0] = 1;
    expectRefused(unprotect(stray), "no key yet");
    EXPECT_FALSE(fs::exists(keyFile()));

    ASSERT_TRUE(protect(bytesOf("first")));
    struct stat file {};
    ASSERT_EQ(::stat(keyFile().c_str(), &file), 0);
    // The mask keeps the set-id and sticky bits as well as the permissions, so the mode has to be
    // exactly 0600.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(file.st_size, 32);
    struct stat folder {};
    ASSERT_EQ(::stat(keyFile().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    const Bytes key = fileBytes(keyFile());
    plat::setDataProtectionKeyFileForTesting(keyFile());  // drops the cached key: the file is read again
    ASSERT_TRUE(protect(bytesOf("second")));
    // An existing key has to be reused. Replacing it would leave the blobs sealed before
    // impossible to open.
    EXPECT_EQ(fileBytes(keyFile()), key);
}

TEST_F(DataProtection, DefaultKeyFileLivesInTheUsersConfigFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. After that the
    // pointer is only tested for null, which tells an unset variable from an empty one.
    const std::string savedValue = saved ? saved : "";
    const fs::path config = m_root.desktop() / "xdg-config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // An empty path drops the override, so the key file is looked up from the environment again.
    plat::setDataProtectionKeyFileForTesting({});

    // The checks from here on are EXPECTs on purpose: a failing ASSERT would leave the test before
    // the key file path and the environment are restored.
    EXPECT_EQ(plat::dataProtectionKeyFile(), config / "vexo" / "dataprotection.key");
    EXPECT_TRUE(protect(bytesOf("x")));
    EXPECT_EQ(fileBytes(config / "vexo" / "dataprotection.key").size(), 32u);

    plat::setDataProtectionKeyFileForTesting(keyFile());
    if (saved)
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(DataProtection, ProcessesRacingToMakeTheKeyEndWithOne) {
    constexpr int kProcesses = 6;
    // The pipe is a starting gate. Each child closes its own write end and blocks in read; when
    // the parent closes the last write end, read returns 0 in all of them at about the same time.
    // A child that kept its write end open would hold the gate shut.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    // Nothing has been sealed in this test yet, so no child inherits a loaded key and each one
    // finds the key file missing.
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(2);  // released together when the pipe closes
            auto blob = protect(bytesOf("child " + std::to_string(i)));
            if (!blob) ::_exit(1);
            std::ofstream(m_root.desktop() / ("blob" + std::to_string(i)), std::ios::binary)
                .write(reinterpret_cast<const char*>(blob->data()), static_cast<std::streamsize>(blob->size()));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    // Waiting for all children makes sure that their blobs are complete before the parent reads
    // them.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Drops any key the parent holds, so the blobs are opened with the key that the race left in
    // the file.
    plat::setDataProtectionKeyFileForTesting(keyFile());
    for (int i = 0; i < kProcesses; ++i) {
        auto opened = unprotect(fileBytes(m_root.desktop() / ("blob" + std::to_string(i))));
        // A child that had sealed with a key of its own, one that lost the race, would leave a
        // blob that does not open here.
        EXPECT_TRUE(opened.ok) << "child " << i;
        EXPECT_EQ(opened.data, bytesOf("child " + std::to_string(i)));
    }
    // No temporary key file is left behind.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(keyFile().parent_path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(DataProtection, DamagedKeyFileIsRefusedAndKept) {
    fs::create_directories(keyFile().parent_path());
    // Nine bytes where a key has 32. Making a new key in its place would put the blobs sealed with
    // the old one out of reach for good, so the call has to fail and leave the file as it is.
    std::ofstream(keyFile(), std::ios::binary) << "too short";
    SetLastError(0);
    EXPECT_FALSE(protect(bytesOf("secret")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    EXPECT_EQ(fileBytes(keyFile()), bytesOf("too short"));
}

TEST_F(DataProtection, RefusesMissingBlobs) {
    Bytes data = bytesOf("x");
    DATA_BLOB in = blobOf(data);
    // Claims four bytes but points nowhere. Only this mismatch is an error: a length of 0 is
    // valid, as the "nothing at all" round trip shows.
    DATA_BLOB noBytes{4, nullptr};
    DATA_BLOB out{};
    struct Case {
        const char* what;
        std::function<BOOL()> call;
    };
    const Case cases[] = {
        {"protect without output", [&] { return CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr); }},
        {"protect without input", [&] { return CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out); }},
        {"protect bytes missing", [&] { return CryptProtectData(&noBytes, nullptr, nullptr, nullptr, nullptr, 0, &out); }},
        {"entropy bytes missing", [&] { return CryptProtectData(&in, nullptr, &noBytes, nullptr, nullptr, 0, &out); }},
        {"unprotect without output",
         [&] { return CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr); }},
        {"unprotect bytes missing",
         [&] { return CryptUnprotectData(&noBytes, nullptr, nullptr, nullptr, nullptr, 0, &out); }},
    };
    for (const auto& c : cases) {
        // Reset before each call, so an error from the previous case cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    }
}

}  // namespace

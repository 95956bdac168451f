// Per-user data protection: AES-256-GCM blobs under a key file that belongs to the user.
#include "plat/DataProtection.h"

#include "FdIo.h"
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

namespace fs = std::filesystem;

constexpr BYTE kBlobVersion = 1;
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kDescriptionLengthBytes = 4;
constexpr size_t kBlobOverhead = 1 + kNonceBytes + kTagBytes;

using Key = std::array<unsigned char, kKeyBytes>;

// A buffer that is wiped before its memory goes back to the heap.
class SecretBytes {
public:
    explicit SecretBytes(size_t size) : m_bytes(size) {}
    ~SecretBytes() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

struct KeyState {
    std::mutex lock;  // guards every member
    fs::path testKeyFile;
    fs::path cachedFile;
    Key cachedKey{};
    bool haveCachedKey = false;
};

KeyState& keyState() {
    static auto* state = new KeyState;
    return *state;
}

fs::path configHome() {
    // Relative values are to be ignored, says the base-directory convention.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return fs::path(user->pw_dir) / ".config";
    return fs::path("/tmp") / ".config";
}

// Under KeyState::lock.
fs::path keyFileLocked(const KeyState& state) {
    return state.testKeyFile.empty() ? configHome() / "vexo" / "dataprotection.key" : state.testKeyFile;
}

// Makes the missing folders of path, each readable by the user only.
bool makePrivateFolders(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (folder.has_parent_path() && folder.parent_path() != folder && !makePrivateFolders(folder.parent_path()))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes a fresh key to keyFile unless one is there already. The key is written in full to a private temporary
// file first and then linked into place, which fails when another process got there first: the racers all end
// up reading the one key that won.
void createKeyFile(const fs::path& keyFile) {
    SecretBytes key(kKeyBytes);
    if (!makePrivateFolders(keyFile.parent_path()) || RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return;
    std::string temp = (keyFile.parent_path() / ".dataprotection.key.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return;
    const bool written = ::fchmod(fd, 0600) == 0 && io::writeAll(fd, key.data(), key.size()).error == 0 &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (written && ::link(temp.c_str(), keyFile.c_str()) != 0 && errno != EEXIST) {
        // File systems without hard links: exclusive creation still keeps a second key from replacing the first.
        const int direct = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (direct >= 0) {
            io::writeAll(direct, key.data(), key.size());
            ::fsync(direct);
            ::close(direct);
        }
    }
    ::unlink(temp.c_str());
}

enum class KeyRead { Read, Missing, Invalid };

KeyRead readKeyFile(const fs::path& keyFile, Key& key) {
    const int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? KeyRead::Missing : KeyRead::Invalid;
    struct stat st {};
    KeyRead result = KeyRead::Invalid;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeyBytes)) {
        if (io::readAll(fd, key.data(), kKeyBytes).done == kKeyBytes) result = KeyRead::Read;
    }
    ::close(fd);
    return result;
}

// The user's key, made first when create is set. On failure the last error says why.
std::optional<Key> userKey(bool create) {
    KeyState& state = keyState();
    std::lock_guard<std::mutex> lock(state.lock);
    const fs::path keyFile = keyFileLocked(state);
    if (state.haveCachedKey && state.cachedFile == keyFile) return state.cachedKey;

    Key key{};
    KeyRead read = readKeyFile(keyFile, key);
    if (read == KeyRead::Missing && create) {
        createKeyFile(keyFile);
        read = readKeyFile(keyFile, key);
    }
    if (read != KeyRead::Read) {
        OPENSSL_cleanse(key.data(), key.size());
        SetLastError(read == KeyRead::Invalid ? ERROR_FILE_INVALID
                     : create                 ? ERROR_ACCESS_DENIED
                                              : ERROR_INVALID_DATA);
        return std::nullopt;
    }
    state.cachedFile = keyFile;
    state.cachedKey = key;
    state.haveCachedKey = true;
    OPENSSL_cleanse(key.data(), key.size());
    return state.cachedKey;
}

// AES-256-GCM, looked up once rather than for every blob.
const EVP_CIPHER* sealCipher() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher ? cipher : EVP_aes_256_gcm();
}

// Nonces: a random start drawn once a process (again in a child after fork, which must not repeat its parent's),
// counted up for each blob, so that no two blobs of this process share one and others' starts are as random as
// any nonce; without a draw for every blob.
struct NonceSource {
    std::mutex lock;  // guards start and count
    std::array<unsigned char, kNonceBytes> start{};
    uint64_t count = 0;
    bool drawn = false;
};

std::atomic<bool> g_nonceStale{false};  // set in a forked child: its start is its parent's

NonceSource& nonceSource() {
    static auto* source = new NonceSource;
    return *source;
}

bool nextNonce(unsigned char* nonce) {
    NonceSource& source = nonceSource();
    std::lock_guard<std::mutex> lock(source.lock);
    if (!source.drawn || g_nonceStale.exchange(false)) {
        static std::once_flag registered;
        std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { g_nonceStale = true; }); });
        if (RAND_bytes(source.start.data(), static_cast<int>(source.start.size())) != 1) return false;
        source.count = 0;
        source.drawn = true;
    }
    std::memcpy(nonce, source.start.data(), kNonceBytes);
    // The count added to the last eight bytes, little-endian, with carry.
    uint64_t carry = source.count++;
    for (size_t i = kNonceBytes - 8; i < kNonceBytes; ++i) {
        carry += nonce[i];
        nonce[i] = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
    return true;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Feeds the authenticated-only part: the version byte, then the entropy.
bool addAuthenticatedData(EVP_CIPHER_CTX* ctx, const DATA_BLOB* entropy) {
    int unused = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &unused, &kBlobVersion, 1) != 1) return false;
    if (entropy && entropy->cbData)
        return EVP_CipherUpdate(ctx, nullptr, &unused, entropy->pbData, static_cast<int>(entropy->cbData)) == 1;
    return true;
}

bool validBlob(const DATA_BLOB* blob) { return blob && (blob->cbData == 0 || blob->pbData); }

BOOL fail(DWORD error, DATA_BLOB* out) {
    if (out) *out = DATA_BLOB{0, nullptr};
    SetLastError(error);
    return FALSE;
}

// A LocalAlloc block holding a copy of bytes.
BYTE* localCopy(const unsigned char* bytes, size_t size) {
    BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size ? size : 1));
    if (block && size) std::memcpy(block, bytes, size);
    return block;
}

// Decrypts a blob of blobSize bytes (at least kBlobOverhead) into plain (blobSize - kBlobOverhead bytes) and checks
// its tag; ERROR_INVALID_DATA when the check fails, and then nothing in plain may be used. With key null, ctx already
// holds the key and only the nonce changes.
DWORD openBlob(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* blob, size_t blobSize,
               const DATA_BLOB* entropy, unsigned char* plain) {
    const unsigned char* nonce = blob + 1;
    const unsigned char* sealed = nonce + kNonceBytes;
    const size_t sealedSize = blobSize - kBlobOverhead;
    unsigned char tag[kTagBytes];
    std::memcpy(tag, sealed + sealedSize, kTagBytes);
    int produced = 0;
    int finalBytes = 0;
    if (EVP_DecryptInit_ex(ctx, key ? sealCipher() : nullptr, nullptr, key, nonce) != 1 ||
        !addAuthenticatedData(ctx, entropy) ||
        EVP_DecryptUpdate(ctx, plain, &produced, sealed, static_cast<int>(sealedSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1)
        return ERROR_GEN_FAILURE;
    // The tag is checked here: nothing decrypted is handed out before this says yes.
    if (EVP_DecryptFinal_ex(ctx, plain + produced, &finalBytes) != 1) return ERROR_INVALID_DATA;
    return ERROR_SUCCESS;
}

// Where the data begins in an opened blob's plain part and how long it is; false when the description's length
// does not fit.
bool dataIn(const unsigned char* plain, size_t plainSize, size_t& descriptionBytes) {
    descriptionBytes = static_cast<size_t>(plain[0]) | static_cast<size_t>(plain[1]) << 8 |
                       static_cast<size_t>(plain[2]) << 16 | static_cast<size_t>(plain[3]) << 24;
    return descriptionBytes % 2 == 0 && descriptionBytes <= plainSize - kDescriptionLengthBytes;
}

}  // namespace

void setDataProtectionKeyFileForTesting(const std::filesystem::path& keyFile) {
    KeyState& state = keyState();
    std::lock_guard<std::mutex> lock(state.lock);
    state.testKeyFile = keyFile;
    OPENSSL_cleanse(state.cachedKey.data(), state.cachedKey.size());
    state.haveCachedKey = false;
}

struct DataUnsealer::State {
    std::optional<Key> key;
    CipherContext ctx;
    bool keyed = false;  // ctx holds the key from an earlier blob
};

DataUnsealer::DataUnsealer() : m_state(new State) { m_state->key = userKey(false); }

DataUnsealer::~DataUnsealer() {
    if (m_state->key) OPENSSL_cleanse(m_state->key->data(), m_state->key->size());
}

bool DataUnsealer::unseal(std::string_view blob, std::string_view entropy, std::string& data) {
    State& state = *m_state;
    data.clear();
    if (!state.key || blob.size() < kBlobOverhead + kDescriptionLengthBytes || BYTE(blob[0]) != kBlobVersion)
        return false;
    if (!state.ctx) state.ctx.reset(EVP_CIPHER_CTX_new());
    if (!state.ctx) return false;
    data.resize(blob.size() - kBlobOverhead);
    auto* plain = reinterpret_cast<unsigned char*>(data.data());
    const DATA_BLOB salt{DWORD(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
    const DWORD error = openBlob(state.ctx.get(), state.keyed ? nullptr : state.key->data(),
                                 reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), &salt, plain);
    // A context a failure left half-way is keyed afresh for the next blob.
    state.keyed = error == ERROR_SUCCESS;
    size_t descriptionBytes = 0;
    if (error || !dataIn(plain, data.size(), descriptionBytes)) {
        OPENSSL_cleanse(plain, data.size());
        data.clear();
        return false;
    }
    data.erase(0, kDescriptionLengthBytes + descriptionBytes);
    return true;
}

void startDataProtection() { sealCipher(); }

std::filesystem::path dataProtectionKeyFile() {
    KeyState& state = keyState();
    std::lock_guard<std::mutex> lock(state.lock);
    return keyFileLocked(state);
}

}  // namespace plat

BOOL CryptProtectData(const DATA_BLOB* pDataIn, LPCWSTR szDataDescr, const DATA_BLOB* pOptionalEntropy,
                      PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut) {
    using namespace plat;
    if (!pDataOut || !validBlob(pDataIn) || (pOptionalEntropy && !validBlob(pOptionalEntropy)))
        return fail(ERROR_INVALID_PARAMETER, pDataOut);
    const wstring_view description = view(szDataDescr);
    const size_t descriptionBytes = description.size() * sizeof(WCHAR);
    const size_t plainSize = kDescriptionLengthBytes + descriptionBytes + pDataIn->cbData;
    if (kBlobOverhead + plainSize > 0x7FFFFFFFu) return fail(ERROR_INVALID_PARAMETER, pDataOut);

    const std::optional<Key> key = userKey(true);
    if (!key) return fail(GetLastError(), pDataOut);

    try {
        SecretBytes plain(plainSize);
        const uint32_t length = static_cast<uint32_t>(descriptionBytes);
        const unsigned char lengthBytes[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                              static_cast<unsigned char>(length >> 16),
                                              static_cast<unsigned char>(length >> 24)};
        std::memcpy(plain.data(), lengthBytes, sizeof(lengthBytes));
        // UTF-16LE in the blob, whatever the host's byte order.
        for (size_t i = 0; i < description.size(); ++i) {
            plain.data()[kDescriptionLengthBytes + 2 * i] = static_cast<unsigned char>(description[i]);
            plain.data()[kDescriptionLengthBytes + 2 * i + 1] = static_cast<unsigned char>(description[i] >> 8);
        }
        if (pDataIn->cbData)
            std::memcpy(plain.data() + kDescriptionLengthBytes + descriptionBytes, pDataIn->pbData, pDataIn->cbData);

        std::vector<unsigned char> blob(kBlobOverhead + plainSize);
        blob[0] = kBlobVersion;
        unsigned char* nonce = blob.data() + 1;
        unsigned char* sealed = nonce + kNonceBytes;
        unsigned char* tag = sealed + plainSize;
        if (!nextNonce(nonce)) return fail(ERROR_GEN_FAILURE, pDataOut);

        CipherContext ctx(EVP_CIPHER_CTX_new());
        int produced = 0;
        int finalBytes = 0;
        const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), sealCipher(), nullptr, key->data(), nonce) == 1 &&
                        addAuthenticatedData(ctx.get(), pOptionalEntropy) &&
                        EVP_EncryptUpdate(ctx.get(), sealed, &produced, plain.data(), static_cast<int>(plainSize)) == 1 &&
                        EVP_EncryptFinal_ex(ctx.get(), sealed + produced, &finalBytes) == 1 &&
                        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
        if (!ok) return fail(ERROR_GEN_FAILURE, pDataOut);

        BYTE* out = localCopy(blob.data(), blob.size());
        if (!out) return fail(ERROR_NOT_ENOUGH_MEMORY, pDataOut);
        *pDataOut = DATA_BLOB{static_cast<DWORD>(blob.size()), out};
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY, pDataOut);
    }
}

BOOL CryptUnprotectData(const DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, const DATA_BLOB* pOptionalEntropy,
                        PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                        DATA_BLOB* pDataOut) {
    using namespace plat;
    if (ppszDataDescr) *ppszDataDescr = nullptr;
    if (!pDataOut || !validBlob(pDataIn) || (pOptionalEntropy && !validBlob(pOptionalEntropy)))
        return fail(ERROR_INVALID_PARAMETER, pDataOut);
    const size_t blobSize = pDataIn->cbData;
    if (blobSize < kBlobOverhead + kDescriptionLengthBytes || pDataIn->pbData[0] != kBlobVersion)
        return fail(ERROR_INVALID_DATA, pDataOut);

    const std::optional<Key> key = userKey(false);
    if (!key) return fail(GetLastError(), pDataOut);

    try {
        const size_t sealedSize = blobSize - kBlobOverhead;
        SecretBytes plain(sealedSize);
        CipherContext ctx(EVP_CIPHER_CTX_new());
        if (!ctx) return fail(ERROR_GEN_FAILURE, pDataOut);
        const DWORD error = openBlob(ctx.get(), key->data(), pDataIn->pbData, blobSize, pOptionalEntropy, plain.data());
        if (error) return fail(error, pDataOut);

        const unsigned char* p = plain.data();
        size_t descriptionBytes = 0;
        if (!dataIn(p, sealedSize, descriptionBytes)) return fail(ERROR_INVALID_DATA, pDataOut);
        const unsigned char* data = p + kDescriptionLengthBytes + descriptionBytes;
        const size_t dataSize = sealedSize - kDescriptionLengthBytes - descriptionBytes;

        LPWSTR description = nullptr;
        if (ppszDataDescr) {
            const size_t chars = descriptionBytes / 2;
            description = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (chars + 1) * sizeof(WCHAR)));
            if (!description) return fail(ERROR_NOT_ENOUGH_MEMORY, pDataOut);
            for (size_t i = 0; i < chars; ++i) {
                const unsigned char* c = p + kDescriptionLengthBytes + 2 * i;
                description[i] = static_cast<WCHAR>(c[0] | (c[1] << 8));
            }
            description[chars] = 0;
        }
        BYTE* out = localCopy(data, dataSize);
        if (!out) {
            LocalFree(description);
            return fail(ERROR_NOT_ENOUGH_MEMORY, pDataOut);
        }
        *pDataOut = DATA_BLOB{static_cast<DWORD>(dataSize), out};
        if (ppszDataDescr) *ppszDataDescr = description;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY, pDataOut);
    }
}

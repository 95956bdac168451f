// File digests for the integrity checks: one pass over the file through CFileReader, progress per block.
#include "FileHasher.h"

#include "Crc32.h"
#include "Md5.h"
#include "Sha1.h"
#include "Sha256.h"
#include "Sha512.h"
#include "plat/Files.h"
#include "plat/KernelObject.h"

#include <algorithm>
#include <memory>

namespace {

// With a progress interface the blocks are what the user sees move; without one nobody does, and large reads
// keep the file system out of the way of the fast digests.
constexpr DWORD kCrcBlock = 4096;
constexpr DWORD kMd5Block = 2048;
constexpr DWORD kShaBlock = 16000;
constexpr DWORD kQuietBlock = 256 * 1024;
constexpr DWORD kSmallBlock = 4096;  // the least a read asks for

DWORD progressBlock(int kind) {
    switch (kind) {
    case HASH_CRC32: return kCrcBlock;
    case HASH_MD5: return kMd5Block;
    default: return kShaBlock;
    }
}

std::string toHex(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(2 * size, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

class Digest {
public:
    virtual ~Digest() = default;
    virtual void update(const uint8_t* data, size_t size) = 0;
    virtual std::string finishHex() = 0;
};

class CrcDigest final : public Digest {
public:
    void update(const uint8_t* data, size_t size) override { m_crc.update(data, size); }
    std::string finishHex() override {
        const uint32_t value = m_crc.value();
        const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        return toHex(bytes, sizeof bytes);
    }

private:
    vexo::Crc32 m_crc;
};

template <class Hash>
class BlockDigest final : public Digest {
public:
    template <class... Args>
    explicit BlockDigest(Args... args) : m_hash(args...) {}
    void update(const uint8_t* data, size_t size) override { m_hash.update(data, size); }
    std::string finishHex() override {
        const auto digest = m_hash.finish();
        return toHex(digest.data(), digest.size());
    }

private:
    Hash m_hash;
};

std::unique_ptr<Digest> makeDigest(int kind, int sha2Bits) {
    switch (kind) {
    case HASH_CRC32: return std::make_unique<CrcDigest>();
    case HASH_MD5: return std::make_unique<BlockDigest<vexo::Md5>>();
    case HASH_SHA1: return std::make_unique<BlockDigest<vexo::Sha1>>();
    case HASH_SHA2:
        if (sha2Bits == 256) return std::make_unique<BlockDigest<vexo::Sha256>>();
        return std::make_unique<BlockDigest<vexo::Sha512>>(sha2Bits);
    default: return nullptr;
    }
}

double percentOf(uint64_t done, uint64_t size) {
    // A file that grew while it was read must not report more than the whole.
    return size ? std::min(100.0, static_cast<double>(done) / static_cast<double>(size) * 100.0) : 100.0;
}

}  // namespace

CFileReader::~CFileReader() { Close(); }

void CFileReader::Open(LPCTSTR path, bool forReading) {
    Close();
    m_hFile = CreateFileW(path, forReading ? GENERIC_READ : GENERIC_WRITE, forReading ? FILE_SHARE_READ : 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) throw CFileReaderError("failed to open file");
}

uint64_t CFileReader::GetSize() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size)) throw CFileReaderError("failed to get file size");
    return static_cast<uint64_t>(size.QuadPart);
}

DWORD CFileReader::Read(void* buffer, DWORD maxBytes) {
    DWORD got = 0;
    if (!ReadFile(m_hFile, buffer, maxBytes, &got, nullptr)) throw CFileReaderError("failed to read from file");
    return got;
}

void CFileReader::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

void CFileHasher::SetSha2Variant(int variant) {
    static constexpr int kBits[] = {256, 384, 512};
    if (variant >= 0 && variant < 3) m_nSha2Bits = kBits[variant];
}

std::string CFileHasher::HashFile(LPCTSTR path, int kind) {
    if (kind < HASH_CRC32 || kind > HASH_SHA2) return {};
    try {
        CFileReader reader;
        reader.Open(path, true);
        return HashReader(reader, kind);
    } catch (const std::exception&) {
        return {};
    }
}

std::string CFileHasher::HashReader(CFileReader& reader, int kind) {
    std::unique_ptr<Digest> digest = makeDigest(kind, m_nSha2Bits);
    if (!digest) return {};
    try {
        const uint64_t size = reader.GetSize();
        // A small file needs no more than its size (a file that grows meanwhile is still read to its end); the
        // buffer is not cleared: every byte hashed is first read into it.
        const DWORD chosen = m_pProgress ? progressBlock(kind) : kQuietBlock;
        const DWORD block = static_cast<DWORD>(std::min<uint64_t>(chosen, std::max<uint64_t>(size, kSmallBlock)));
        const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(block);
        uint64_t done = 0;
        for (DWORD got; (got = reader.Read(buffer.get(), block)) != 0;) {
            digest->update(buffer.get(), got);
            done += got;
            // A cancelled check has no digest: a part of the file's would read as a mismatch.
            if (m_pProgress && !m_pProgress->OnProgress(percentOf(done, size))) return {};
        }
        // A file that claims bytes but gave none was not read.
        if (done == 0 && size != 0) return {};
        return digest->finishHex();
    } catch (const std::exception&) {
        return {};
    }
}

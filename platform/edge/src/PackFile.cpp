// Reading and writing the image pack. The reader trusts nothing in the file: every count, offset and size is
// checked against the bytes actually there before it is used.
#include "plat/edge/PackFile.h"

#include "plat/Files.h"
#include "plat/Module.h"

#include <algorithm>
#include <cstring>

namespace plat::edge {
namespace {

// Reads bytes front to back; every read fails once the data runs out.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> data) : m_data(data) {}
    // A failed read leaves both the position and the output as they were; this holds for u32 and
    // text too.
    bool u8(std::uint8_t& v) {
        if (m_pos + 1 > m_data.size()) return false;
        v = m_data[m_pos++];
        return true;
    }
    bool u32(std::uint32_t& v) {
        // m_pos never passes the end, so this subtraction cannot wrap, while m_pos plus a large
        // length could.
        if (m_data.size() - m_pos < 4) return false;
        // Lowest byte first, whatever the machine's own order: 10 01 00 00 in hex reads as 0x110,
        // or 272. putU32 writes the same order.
        v = std::uint32_t(m_data[m_pos]) | std::uint32_t(m_data[m_pos + 1]) << 8 |
            std::uint32_t(m_data[m_pos + 2]) << 16 | std::uint32_t(m_data[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    bool text(std::size_t n, std::string& out) {
        if (m_data.size() - m_pos < n) return false;
        out.assign(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
        m_pos += n;
        return true;
    }
    std::size_t pos() const { return m_pos; }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Folds only A to Z and so does not depend on the locale: "Logo.PNG" matches
               // "logo.png", but other letters must match byte for byte.
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A bare name means the program's folder; anything with a separator is a device path as given.
std::u16string resolveBesideProgram(LPCWSTR name) {
    std::u16string path(name);
    if (path.find_first_of(u"\\/") != std::u16string::npos) return path;
    WCHAR module[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string folder(module, n);
    const auto cut = folder.find_last_of(u"\\/");
    // The separator stays with the folder, so "\Game\app.exe" and "a.pak" give "\Game\a.pak". If
    // the module's name could not be had, n is 0 and the bare name is used.
    return (cut == std::u16string::npos ? std::u16string() : folder.substr(0, cut + 1)) + path;
}

bool readWholeFile(const std::u16string& path, std::vector<std::uint8_t>& out) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const std::uint64_t size = (std::uint64_t(high) << 32) | low;
    // Checked before the buffer is sized, so that an oversized file costs no memory.
    bool ok = low != INVALID_FILE_SIZE && size <= kMaxPackBytes;
    if (ok) {
        out.resize(size);
        DWORD got = 0;
        // A read that ends short counts as a failure, as the index may point into the bytes that
        // did not come.
        ok = ReadFile(file, out.data(), DWORD(size), &got, nullptr) && got == size;
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

// Writes the magic, the count, then per entry a length byte, the name, an offset and a size, and
// last the contents in the same order. An unusable name or too large a pack gives an empty vector.
std::vector<std::uint8_t> buildPack(const std::vector<PackEntry>& entries) {
    // Offsets count from the start of the file, so the length of the index must be known before
    // the first is written. One entry "a.png" ends the index at 8 + 1 + 5 + 8 = 22, where its
    // contents begin.
    std::uint64_t indexEnd = 8;
    for (const PackEntry& e : entries) {
        // The length is stored in one byte, and OpenBytes refuses a length of zero.
        if (e.name.empty() || e.name.size() > 255) return {};
        indexEnd += 1 + e.name.size() + 8;
    }
    std::vector<std::uint8_t> out(kPackMagic, kPackMagic + 4);
    putU32(out, std::uint32_t(entries.size()));
    std::uint64_t offset = indexEnd;
    for (const PackEntry& e : entries) {
        if (offset + e.bytes.size() > kMaxPackBytes) return {};
        out.push_back(std::uint8_t(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        putU32(out, std::uint32_t(offset));
        putU32(out, std::uint32_t(e.bytes.size()));
        offset += e.bytes.size();
    }
    for (const PackEntry& e : entries) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

bool PackFile::Open(LPCWSTR name) {
    Close();
    std::vector<std::uint8_t> bytes;
    if (!name || !readWholeFile(resolveBesideProgram(name), bytes)) return false;
    return OpenBytes(std::move(bytes));
}

bool PackFile::OpenBytes(std::vector<std::uint8_t> bytes) {
    // From here on a failure leaves the pack closed: everything is parsed into locals and the
    // members are set only once all checks have passed.
    Close();
    if (bytes.size() < 8 || bytes.size() > kMaxPackBytes || std::memcmp(bytes.data(), kPackMagic, 4) != 0)
        return false;
    Cursor in(bytes);
    std::string magic;
    std::uint32_t count = 0;
    // These two reads cannot fail, since at least eight bytes are there. The first only moves past
    // the magic, compared above.
    in.text(4, magic);
    in.u32(count);
    // Each entry takes at least ten bytes of index, so a count the file cannot hold is refused before reserving.
    if (count > (bytes.size() - 8) / 10) return false;
    std::vector<Slot> index;
    index.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Slot slot;
        std::uint8_t length = 0;
        if (!in.u8(length) || length == 0 || !in.text(length, slot.name) || !in.u32(slot.offset) ||
            !in.u32(slot.size))
            return false;
        index.push_back(std::move(slot));
    }
    for (const Slot& slot : index) {
        // Contents must start after the index, whose end is known only now that all entries are
        // read. The sum is taken in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10
        // in 32 and pass.
        if (slot.offset < in.pos() || std::uint64_t(slot.offset) + slot.size > bytes.size()) return false;
    }
    m_bytes = std::move(bytes);
    m_index = std::move(index);
    return true;
}

void PackFile::Close() {
    m_bytes.clear();
    m_index.clear();
}

// The span points into m_bytes, so it must not be used after Close or another Open. Of two equal
// names the first wins, and an empty file is found with an empty span. On false, out is untouched.
bool PackFile::GetFile(std::string_view name, std::span<const std::uint8_t>& out) const {
    for (const Slot& slot : m_index) {
        if (sameName(slot.name, name)) {
            out = std::span<const std::uint8_t>(m_bytes.data() + slot.offset, slot.size);
            return true;
        }
    }
    return false;
}

}  // namespace plat::edge

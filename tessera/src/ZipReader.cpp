// The skin archive reader over minizip, reading through our own file functions so that a file name, an open
// file handle and a memory block are all read the same way.
#include "tessera/ZipReader.h"

#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Time.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kExtractChunk = 16384;
constexpr int kHostMsDos = 0, kHostMacintosh = 7, kHostNtfs = 11, kHostVfat = 14;

}  // namespace

// What minizip reads through: a file handle (given, or opened by the reader) or a memory block.
struct ZipSource {
    bool isHandle = false;
    // Set when the file position could be read, or when the source is a named file or memory.
    bool canSeek = false;
    HANDLE file = nullptr;
    bool ownsFile = false;
    // Where the handle stood when it was given. Offsets inside the archive count from here, so an
    // archive may begin in the middle of a file.
    int64_t start = 0;
    const BYTE* memory = nullptr;
    uint64_t length = 0;
    uint64_t position = 0;
    // Once set by a failed read it stays set for the life of the source.
    bool error = false;
};

namespace {

bool filePosition(HANDLE file, int64_t& position) {
    // A move by zero from the current position leaves the file pointer alone and reports where it
    // is.
    LARGE_INTEGER zero{}, now{};
    if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) return false;
    position = now.QuadPart;
    return true;
}

// minizip passes on the pointer given to unzOpen2_64 as if it were a file name. It is already the
// ZipSource, so it goes straight back as the stream.
voidpf ZCALLBACK sourceOpen(voidpf, const void* source, int) { return const_cast<void*>(source); }

uLong ZCALLBACK sourceRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto& source = *static_cast<ZipSource*>(stream);
    if (source.isHandle) {
        DWORD read = 0;
        if (!ReadFile(source.file, buffer, static_cast<DWORD>(size), &read, nullptr)) source.error = true;
        return read;
    }
    // A seek may leave the position past the end, so the difference is taken only when it cannot
    // wrap. With a length of 100, a read of 16 at position 90 gives 10 bytes, and one at position
    // 120 gives none.
    const uint64_t remaining = source.position < source.length ? source.length - source.position : 0;
    const uint64_t count = std::min<uint64_t>(size, remaining);
    if (count) std::memcpy(buffer, source.memory + source.position, count);
    source.position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK sourceWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK sourceTell(voidpf, voidpf stream) {
    auto& source = *static_cast<ZipSource*>(stream);
    if (!source.isHandle) return source.position;
    int64_t position = 0;
    if (!source.canSeek || !filePosition(source.file, position)) return 0;
    // Told relative to the start of the archive: with start at 512 and the file pointer at 600,
    // minizip sees 88.
    return static_cast<ZPOS64_T>(position - source.start);
}

long ZCALLBACK sourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& source = *static_cast<ZipSource*>(stream);
    // The offset comes unsigned, but a step back is a negative number in that form, so it is
    // turned into a signed one first.
    const auto distance = static_cast<int64_t>(offset);
    if (source.isHandle) {
        if (!source.canSeek) return -1;
        LARGE_INTEGER target{};
        DWORD method = FILE_BEGIN;
        switch (origin) {
        // Only an absolute target needs the start added; the other two origins are already
        // relative to the file itself.
        case ZLIB_FILEFUNC_SEEK_SET: target.QuadPart = source.start + distance; break;
        case ZLIB_FILEFUNC_SEEK_CUR: target.QuadPart = distance, method = FILE_CURRENT; break;
        case ZLIB_FILEFUNC_SEEK_END: target.QuadPart = distance, method = FILE_END; break;
        default: return -1;
        }
        return SetFilePointerEx(source.file, target, nullptr, method) ? 0 : -1;
    }
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: source.position = static_cast<uint64_t>(distance); break;
    // Unsigned addition wraps, so a negative distance still moves back: position 10 with a
    // distance of -4 becomes 6. The range is not checked here, as sourceRead copes with a position
    // past the end.
    case ZLIB_FILEFUNC_SEEK_CUR: source.position += static_cast<uint64_t>(distance); break;
    case ZLIB_FILEFUNC_SEEK_END: source.position = source.length + static_cast<uint64_t>(distance); break;
    default: break;
    }
    return 0;
}

// Ends the ownership that ZipOpenSource gave away. A handle supplied by the caller stays open;
// only a file opened by name is closed.
int ZCALLBACK sourceClose(voidpf, voidpf stream) {
    auto* source = static_cast<ZipSource*>(stream);
    if (source->ownsFile) CloseHandle(source->file);
    delete source;
    return 0;
}

int ZCALLBACK sourceError(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->error ? 1 : 0; }

// On success the source belongs to minizip, which frees it through sourceClose. On failure the
// result is null and the reason is in result. A memory block is not copied, so it must outlive the
// reader; length counts for that kind only.
ZipSource* ZipOpenSource(const void* from, DWORD length, DWORD kind, DWORD& result) {
    auto source = std::make_unique<ZipSource>();
    result = ZR_OK;
    switch (kind) {
    case ZIP_HANDLE:
        source->isHandle = true;
        source->file = const_cast<HANDLE>(from);
        source->canSeek = filePosition(source->file, source->start);
        break;
    case ZIP_FILENAME:
        source->isHandle = true;
        source->file = CreateFileW(static_cast<LPCWSTR>(from), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (source->file == INVALID_HANDLE_VALUE) {
            result = ZR_NOFILE;
            return nullptr;
        }
        source->ownsFile = true;
        // A file just opened stands at 0, so start keeps its zero and the position need not be
        // asked for.
        source->canSeek = true;
        break;
    case ZIP_MEMORY:
        source->memory = static_cast<const BYTE*>(from);
        source->length = length;
        source->canSeek = true;
        break;
    default:
        result = ZR_ARGS;
        return nullptr;
    }
    return source.release();
}

FILETIME fileTimeFromUnix(uint32_t seconds) {
    // Windows counts steps of 100 nanoseconds from 1601 and Unix counts seconds from 1970;
    // 11644473600 is the number of seconds between them. Second 0 becomes 116444736000000000.
    const uint64_t ticks = (uint64_t(seconds) + 11644473600ull) * 10000000ull;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

FILETIME fileTimeFromDos(uLong dosDate) {
    FILETIME local{}, utc{};
    // The upper half holds the date and the lower half the time. DOS times are local time, so the
    // result is converted to UTC.
    DosDateTimeToFileTime(static_cast<WORD>(dosDate >> 16), static_cast<WORD>(dosDate), &local);
    LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

uint16_t readLe16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t readLe32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The extended time stamp block ("UT") overrides the DOS times with the ones it holds.
void applyExtendedTimes(const std::vector<BYTE>& extra, ZipEntry& entry) {
    size_t offset = 0;
    // Each block is a two-byte id, a two-byte size and then the data. The offset grows by at least
    // 4 a turn, so the loop ends even when the sizes are zero.
    while (offset + 4 <= extra.size()) {
        const uint16_t id = readLe16(&extra[offset]);
        const size_t size = readLe16(&extra[offset + 2]);
        const size_t data = offset + 4;
        // The letters "U" (0x55) and "T" (0x54), read with the low byte first.
        if (id == 0x5455) {
            // The stated size is cut to what is really there, so a block that claims too much is
            // not read past the end.
            const size_t end = std::min(extra.size(), data + size);
            if (data >= end) return;
            const BYTE flags = extra[data];
            size_t at = data + 1;
            FILETIME* targets[3] = {&entry.mtime, &entry.atime, &entry.ctime};
            for (int bit = 0; bit < 3; ++bit) {
                // A time whose bit is clear takes no room in the block. With flags of 5, the
                // modification time is at data + 1 and the creation time follows at data + 5.
                if (!(flags & (1 << bit))) continue;
                // A block cut short keeps the times read so far; the others stay as the DOS date
                // set them.
                if (at + 4 > end) return;
                *targets[bit] = fileTimeFromUnix(readLe32(&extra[at]));
                at += 4;
            }
            return;
        }
        offset = data + size;
    }
}

DWORD attributesOf(const unz_file_info64& info) {
    // The upper byte names the system the entry was made on, which decides how the external
    // attributes are read.
    const int host = static_cast<int>(info.version >> 8);
    const uLong external = info.external_fa;
    if (host == kHostMsDos || host == kHostMacintosh || host == kHostNtfs || host == kHostVfat)
        return external & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
    // For other systems the upper half of the external attributes holds the Unix file mode. A mode
    // of 0x81A4, an ordinary file its owner may write, gives the archive attribute alone; 0x8124,
    // without the owner's write bit, adds read-only.
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (external & 0x40000000u) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(external & 0x00800000u)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Compares whole parts between separators, so "a\..\b" is found while "a..b" is not.
bool hasClimbingPart(plat::wstring_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (path.substr(start, end - start) == u"..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Turns a name from the archive into a relative one without a climbing part. For "C:\a\..\b" the
// first round strips "C:" and the separator, then cuts through the "..", leaving "\b"; the second
// round strips the separator and gives "b". Each further round works on a shorter name, so the
// loop ends. A name of just ".." comes out empty.
plat::wstring ZipSafeName(plat::wstring_view name) {
    for (;;) {
        // Repeated because taking one prefix away can bring up another, as in "\C:x".
        for (;;) {
            if (name.size() >= 2 && name[1] == u':')
                name.remove_prefix(2);
            else if (!name.empty() && isSeparator(name[0]))
                name.remove_prefix(1);
            else
                break;
        }
        // A climbing part anywhere: the name goes on after the last one; one left at the very start counts too.
        size_t after = plat::wstring_view::npos;
        // Runs to the end without stopping at a match, so that after belongs to the last climbing
        // part.
        for (size_t i = 0; i + 2 <= name.size(); ++i) {
            const bool startsPart = i == 0 || isSeparator(name[i - 1]);
            const bool endsPart = i + 2 == name.size() || isSeparator(name[i + 2]);
            if (startsPart && endsPart && name[i] == u'.' && name[i + 1] == u'.') after = i + 2;
        }
        if (after == plat::wstring_view::npos) return plat::wstring(name);
        name.remove_prefix(after);
    }
}

// Creates each missing level in turn, as CreateDirectoryW makes one level only: root "\" with
// folder "a\b" gives "\a" and then "\a\b". The two are joined as they stand, so the separator
// between them must be in one of them. Failures are not reported here; the caller notices when it
// cannot create its file.
void ZipCreateFolders(LPCWSTR root, plat::wstring_view folder) {
    plat::wstring path = root ? plat::wstring(root) : plat::wstring();
    if (!path.empty() && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(path.c_str(), nullptr);
    for (size_t i = 0; i < folder.size(); ++i) {
        if (!isSeparator(folder[i]) || i == 0) continue;
        const plat::wstring level = path + plat::wstring(folder.substr(0, i));
        if (GetFileAttributesW(level.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(level.c_str(), nullptr);
    }
    const plat::wstring whole = path + plat::wstring(folder);
    if (!folder.empty() && GetFileAttributesW(whole.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(whole.c_str(), nullptr);
}

CZipReader::CZipReader(const char* password) {
    if (password) m_password = password;
}

CZipReader::~CZipReader() { Close(); }

DWORD CZipReader::Open(const void* from, DWORD length, DWORD kind) {
    // A reader holds one archive at a time; Close has to come before another Open.
    if (m_archive || m_currentItem != -1) return ZR_ALREADYOPEN;
    m_rootFolder = u"\\";
    if (kind == ZIP_HANDLE) {
        int64_t position = 0;
        // A handle that cannot tell its position is refused before a source is built for it.
        if (!filePosition(const_cast<HANDLE>(from), position)) return ZR_SEEK;
    }
    DWORD result = ZR_OK;
    ZipSource* source = ZipOpenSource(from, length, kind, result);
    if (!source) return result;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = sourceOpen;
    functions.zread_file = sourceRead;
    functions.zwrite_file = sourceWrite;
    functions.ztell64_file = sourceTell;
    functions.zseek64_file = sourceSeek;
    functions.zclose_file = sourceClose;
    functions.zerror_file = sourceError;
    // minizip closes the source itself, also when the archive cannot be opened.
    m_archive = unzOpen2_64(source, &functions);
    if (!m_archive) return ZR_NOFILE;
    unz_global_info64 global{};
    // Items are numbered with an int, so an archive with more entries than an int can count is
    // refused.
    if (unzGetGlobalInfo64(m_archive, &global) != UNZ_OK || global.number_entry > 0x7FFFFFFF) {
        Close();
        return ZR_NOFILE;
    }
    m_items = static_cast<int>(global.number_entry);
    // minizip stands on the first entry after opening. m_position mirrors its cursor, and -1 means
    // there is no entry to stand on.
    m_position = m_items > 0 ? 0 : -1;
    return ZR_OK;
}

// May be called more than once. The open item has to be closed before its archive, and the cached
// entry is dropped so that it is not taken for one of the next archive.
DWORD CZipReader::Close() {
    CloseItem();
    if (m_archive) unzClose(m_archive);
    m_archive = nullptr;
    m_items = 0;
    m_position = -1;
    m_cachedIndex = -1;
    return ZR_OK;
}

void CZipReader::CloseItem() {
    if (m_currentItem != -1) unzCloseCurrentFile(m_archive);
    m_currentItem = -1;
}

// minizip steps forward only, so going back starts again at the first entry: from item 5 to item 3
// means a return to 0 and three steps. m_position follows each step and stays right when one
// fails.
DWORD CZipReader::GoToItem(int index) {
    if (index < m_position || m_position < 0) {
        if (unzGoToFirstFile(m_archive) != UNZ_OK) return ZR_ITEMINFO;
        m_position = 0;
    }
    while (m_position < index) {
        if (unzGoToNextFile(m_archive) != UNZ_OK) return ZR_ITEMINFO;
        ++m_position;
    }
    return ZR_OK;
}

// Index -1 asks for the number of items, which is returned in entry->index. A valid call closes
// the open item, also when the answer comes from the cache, so an unfinished read to memory starts
// over afterwards.
DWORD CZipReader::GetItem(int index, ZipEntry* entry) {
    if (!m_archive || index < -1 || index >= m_items || !entry) return ZR_ARGS;
    CloseItem();
    if (index != -1 && index == m_cachedIndex) {
        *entry = m_cachedEntry;
        return ZR_OK;
    }
    *entry = ZipEntry{};
    if (index == -1) {
        entry->index = m_items;
        return ZR_OK;
    }
    if (DWORD moved = GoToItem(index)) return moved;
    unz_file_info64 info{};
    char name[MAX_PATH * 4] = {};
    // One byte less than the zeroed buffer is offered, so the name is terminated even when it
    // fills the space.
    if (unzGetCurrentFileInfo64(m_archive, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ZR_ITEMINFO;
    std::vector<BYTE> extra(info.size_file_extra);
    // A second call is needed because the size of the extra field is known only after the first.
    if (!extra.empty() &&
        unzGetCurrentFileInfo64(m_archive, nullptr, nullptr, 0, extra.data(), static_cast<uLong>(extra.size()),
                                nullptr, 0) != UNZ_OK)
        return ZR_EXTRA;
    entry->index = index;
    const plat::wstring safe = ZipSafeName(plat::fromUtf8(name));
    const size_t length = std::min<size_t>(safe.size(), MAX_PATH - 1);
    std::copy_n(safe.data(), length, entry->name);
    entry->attr = attributesOf(info);
    // Sizes are held in a signed 32-bit field, so an entry of 3 GB is reported as 2147483647
    // bytes.
    entry->compressedSize = static_cast<LONG>(std::min<ZPOS64_T>(info.compressed_size, 0x7FFFFFFF));
    entry->uncompressedSize = static_cast<LONG>(std::min<ZPOS64_T>(info.uncompressed_size, 0x7FFFFFFF));
    // All three times start from the one DOS date; the extended block then replaces those it has.
    entry->atime = entry->ctime = entry->mtime = fileTimeFromDos(info.dosDate);
    // Four bytes of header and one of flags are the least a time stamp block needs.
    if (extra.size() >= 5) applyExtendedTimes(extra, *entry);
    m_cachedEntry = *entry;
    m_cachedIndex = index;
    return ZR_OK;
}

// On success the archive stands on the item found, and GetItem fills the entry without moving
// again. On failure the index and the entry's index are -1.
DWORD CZipReader::FindItem(LPCWSTR name, bool ignoreCase, int* index, ZipEntry* entry) {
    if (!m_archive || !name) return ZR_ARGS;
    std::string utf8 = plat::toUtf8(plat::view(name));
    if (utf8.size() > MAX_PATH) utf8.resize(MAX_PATH);
    CloseItem();
    if (unzLocateFile(m_archive, utf8.c_str(), ignoreCase ? 2 : 1) != UNZ_OK) {
        // minizip leaves the archive on its first item after a failed search.
        m_position = m_items > 0 ? 0 : -1;
        unzGoToFirstFile(m_archive);
        if (index) *index = -1;
        if (entry) *entry = ZipEntry{}, entry->index = -1;
        return ZR_NOTFOUND;
    }
    unz64_file_pos position{};
    unzGetFilePos64(m_archive, &position);
    // The search has moved minizip's cursor. Without this GoToItem would count its steps from the
    // wrong entry.
    m_position = static_cast<int>(position.num_of_file);
    if (index) *index = m_position;
    if (!entry) return ZR_OK;
    return GetItem(m_position, entry);
}

// Opens whatever entry minizip stands on, so GoToItem must have succeeded first. m_currentItem is
// set only once the entry is open.
DWORD CZipReader::OpenCurrentItem() {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return ZR_ITEMINFO;
    // Bit 0 of the flags marks an encrypted entry. ReadError uses the stored answer for later
    // failures.
    m_currentEncrypted = (info.flag & 1) != 0;
    if (m_currentEncrypted && !m_password) return ZR_PASSWORD;
    const int opened = unzOpenCurrentFilePassword(m_archive, m_password ? m_password->c_str() : nullptr);
    if (opened != UNZ_OK) return m_currentEncrypted ? ZR_PASSWORD : ZR_FLATE;
    m_currentItem = m_position;
    return ZR_OK;
}

// A wrong password may show only as data that cannot be unpacked, so a failure in an encrypted
// item is reported as a password error.
DWORD CZipReader::ReadError() const { return m_currentEncrypted ? ZR_PASSWORD : ZR_FLATE; }

DWORD CZipReader::UnzipItem(int index, void* destination, DWORD length, DWORD kind) {
    if (!m_archive || !destination) return ZR_ARGS;
    if (kind == ZIP_MEMORY) return UnzipToMemory(index, destination, length);
    if (kind == ZIP_HANDLE || kind == ZIP_FILENAME) return UnzipToFile(index, destination, kind);
    return ZR_ARGS;
}

// Unpacks an item piece by piece: calls with the same index go on where the last one stopped.
// ZR_MORE means that the buffer is full and the item stays open; ZR_OK means that it ended and was
// closed. An item of 10000 bytes read through a 4096-byte buffer gives ZR_MORE twice, then ZR_OK
// with 1808 bytes in the buffer. The number of bytes is not returned, so the caller works it out
// from the item's size.
DWORD CZipReader::UnzipToMemory(int index, void* destination, DWORD length) {
    // With no item open m_currentItem is -1 as well, so an index of -1 would look like a continued
    // read; the second test sends it to the range check.
    if (index != m_currentItem || index == -1) {
        CloseItem();
        if (index < 0 || index >= m_items) return ZR_ARGS;
        if (DWORD moved = GoToItem(index)) return moved;
        if (DWORD opened = OpenCurrentItem()) return opened;
    }
    auto* out = static_cast<BYTE*>(destination);
    DWORD filled = 0;
    while (filled < length) {
        const int read = unzReadCurrentFile(m_archive, out + filled, length - filled);
        if (read < 0) {
            const DWORD error = ReadError();
            CloseItem();
            return error;
        }
        if (read == 0) {
            // Reading nothing before the end of the item means that the data is incomplete.
            const bool complete = unzeof(m_archive) != 0;
            // minizip compares the checksum as it closes a fully read item, so the result of
            // closing decides whether the data is good.
            const int closed = unzCloseCurrentFile(m_archive);
            m_currentItem = -1;
            return complete && closed == UNZ_OK ? ZR_OK : ReadError();
        }
        filled += static_cast<DWORD>(read);
    }
    // Without this check an item that exactly fills the buffer would be reported as having more.
    if (unzeof(m_archive)) {
        const int closed = unzCloseCurrentFile(m_archive);
        m_currentItem = -1;
        return closed == UNZ_OK ? ZR_OK : ReadError();
    }
    return ZR_MORE;
}

DWORD CZipReader::UnzipToFile(int index, const void* destination, DWORD kind) {
    CloseItem();
    if (index < 0 || index >= m_items) return ZR_ARGS;
    ZipEntry entry{};
    if (DWORD got = GetItem(index, &entry)) return got;
    // GetItem may have answered from its cache without moving minizip's cursor, so the move is
    // made here in any case.
    if (DWORD moved = GoToItem(index)) return moved;
    const bool folder = (entry.attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (kind == ZIP_HANDLE) {
        // A folder has no data to write to a handle.
        if (folder) return ZR_OK;
        // The handle stays the caller's: it is neither closed here nor given the entry's times.
        return CopyItemToFile(const_cast<HANDLE>(destination));
    }
    const plat::wstring target(static_cast<LPCWSTR>(destination));
    // A leading separator or a drive letter makes the destination absolute; it is then used as
    // given, without the root folder.
    const bool absolute = !target.empty() && (isSeparator(target[0]) || (target.size() >= 2 && target[1] == u':'));
    // A relative destination stays below the root folder.
    if (!absolute && hasClimbingPart(target)) return ZR_ARGS;
    if (folder) {
        if (absolute)
            ZipCreateFolders(nullptr, target);
        else
            ZipCreateFolders(m_rootFolder.c_str(), target);
        return ZR_OK;
    }
    const size_t slash = target.find_last_of(u"\\/");
    // The last separator is kept: "skins\a\b.png" gives "skins\a\".
    const plat::wstring folderPart = slash == plat::wstring::npos ? plat::wstring() : target.substr(0, slash + 1);
    const plat::wstring path = absolute ? target : m_rootFolder + target;
    if (absolute)
        ZipCreateFolders(nullptr, folderPart);
    else
        ZipCreateFolders(m_rootFolder.c_str(), folderPart);
    // An existing file is replaced. A read-only attribute does not stop the writing below, as it
    // applies to later opens and not to the handle that created the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              entry.attr ? entry.attr : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ZR_NOFILE;
    DWORD result = CopyItemToFile(file);
    // Set after the last write, since writing would change the modification time again. After a
    // failure the file stays behind with what was written so far.
    if (result == ZR_OK) SetFileTime(file, &entry.ctime, &entry.atime, &entry.mtime);
    CloseHandle(file);
    return result;
}

DWORD CZipReader::CopyItemToFile(HANDLE file) {
    if (DWORD opened = OpenCurrentItem()) return opened;
    // Allocated at the first extraction to a file and kept for the next ones.
    if (m_extractBuffer.empty()) m_extractBuffer.resize(kExtractChunk);
    DWORD result = ZR_OK;
    for (;;) {
        const int read = unzReadCurrentFile(m_archive, m_extractBuffer.data(), kExtractChunk);
        if (read < 0) {
            result = ReadError();
            break;
        }
        if (read == 0) {
            result = unzeof(m_archive) ? ZR_OK : ZR_FLATE;
            break;
        }
        DWORD written = 0;
        // A write that takes fewer bytes than asked counts as failed too, for instance on a full
        // disk.
        if (!WriteFile(file, m_extractBuffer.data(), static_cast<DWORD>(read), &written, nullptr) ||
            written != static_cast<DWORD>(read)) {
            result = ZR_WRITE;
            break;
        }
    }
    // The item is closed on each way out of the loop. A checksum error shows only here, and it
    // does not replace an error found earlier.
    const int closed = unzCloseCurrentFile(m_archive);
    m_currentItem = -1;
    if (result == ZR_OK && closed != UNZ_OK) result = ReadError();
    return result;
}

namespace {

// The tag tells a handle of this reader from another kind of object. It is read through the
// pointer, so the pointer must still be live.
DWORD checkHandle(HZIP zip) {
    if (!zip) return ZR_ARGS;
    if (zip->kind != kZipHandleKind) return ZR_NOTZIPHANDLE;
    return ZR_OK;
}

}  // namespace

// Any failure gives null, and the reason for it is not passed on. On success the handle owns the
// reader until ZipClose; a memory block given as source must stay in place just as long.
HZIP ZipOpen(const void* source, DWORD length, DWORD kind, const char* password) {
    auto reader = std::make_unique<CZipReader>(password);
    if (reader->Open(source, length, kind) != ZR_OK) return nullptr;
    return new ZipHandle{kZipHandleKind, reader.release()};
}

DWORD ZipGetItem(HZIP zip, int index, ZipEntry* entry) {
    if (DWORD bad = checkHandle(zip)) return bad;
    return zip->reader->GetItem(index, entry);
}

DWORD ZipFindItem(HZIP zip, LPCWSTR name, bool ignoreCase, int* index, ZipEntry* entry) {
    if (DWORD bad = checkHandle(zip)) return bad;
    return zip->reader->FindItem(name, ignoreCase, index, entry);
}

// For memory, ZR_MORE asks for another call with the same index. A call to ZipGetItem or
// ZipFindItem in between closes the item, and reading starts again from its beginning.
DWORD ZipUnzipItem(HZIP zip, int index, void* destination, DWORD length, DWORD kind) {
    if (DWORD bad = checkHandle(zip)) return bad;
    return zip->reader->UnzipItem(index, destination, length, kind);
}

// Frees the reader and the handle itself, so the caller must not use the pointer again, not even
// for a second ZipClose.
DWORD ZipClose(HZIP zip) {
    if (DWORD bad = checkHandle(zip)) return bad;
    zip->reader->Close();
    delete zip->reader;
    delete zip;
    return ZR_OK;
}

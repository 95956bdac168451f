// CArchive: the framework's archive byte format over a CFile, with a sticky error instead of exceptions.
#include "plat/AfxArchive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// Moves numbers and text between a program and a CFile as little-endian bytes, through one buffer.
// When storing, m_buffer collects bytes until it reaches m_bufferSize; when loading, it holds
// read-ahead and m_readPos marks the next unread byte. Numbers go through storeNumber and
// loadNumber, and text puts a variable-size length prefix in front of its characters. The first
// failure stays in m_cause and stops later transfers, so a caller can run a whole sequence and
// check IsError once. The file must outlive the archive's use of it, which ends with Close or
// Abort.
constexpr size_t kDefaultBufferSize = 4096;
// Raw transfers to and from the file go in chunks that fit CFile's 32-bit counts.
constexpr ULONGLONG kMaxChunk = 1u << 30;
// A stored text is encoded this many characters at a time.
constexpr size_t kStringChunkUnits = 1024;

// Archive string length prefix: escape values and the UTF-16 mark.
constexpr BYTE kByteEscape = 0xFF;
// Takes the place of a 16-bit length, so a plain length in that field can be at most 0xFFFD.
constexpr WORD kWideMark = 0xFFFE;
constexpr WORD kWordEscape = 0xFFFF;
constexpr DWORD kDwordEscape = 0xFFFFFFFF;

// Writes the lowest byte first whatever the host's order: the DWORD 0x12345678 becomes 78 56 34
// 12.
template <class T>
void encodeLittleEndian(T value, BYTE* out) {
    using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
                                    std::conditional_t<sizeof(T) == 2, uint16_t,
                                                        std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    Bits bits;
    // Copying the bytes into an unsigned integer of the same size keeps the exact pattern of a
    // float or double, where a cast would convert the value. It also makes the shifts below
    // unsigned.
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<BYTE>(bits >> (8 * i));
}

template <class T>
T decodeLittleEndian(const BYTE* in) {
    using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
                                    std::conditional_t<sizeof(T) == 2, uint16_t,
                                                        std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    Bits bits = 0;
    // The byte is widened to Bits before the shift. Left as a BYTE it would be promoted to int
    // only, too narrow for the shifts of 32 to 56 bits that a 64-bit value needs.
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(static_cast<Bits>(in[i]) << (8 * i));
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

// UTF-16 units as they lie in the file (little-endian) to the host's order, in place.
void unitsFromLittleEndian(char16_t* units, size_t count) {
    // Decided at compile time: on a little-endian host the units are already right and the
    // function does nothing.
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>((units[i] >> 8) | (units[i] << 8));
    }
}

}  // namespace

// The load bit in mode selects reading; without it the archive stores. The buffer argument is
// ignored, since the archive keeps its own, and a bufferSize of 0 or less gives 4096 bytes. A null
// file is recorded as an error at once.
CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void* buffer)
    : m_file(file),
      m_loading((mode & load) != 0),
      m_flushOnDelete((mode & bNoFlushOnDelete) == 0),
      m_bufferSize(bufferSize > 0 ? static_cast<size_t>(bufferSize) : kDefaultBufferSize) {
    (void)buffer;
    if (!m_file) fail(CArchiveException::genericException);
}

// Writes out what is still buffered, but nobody can see a failure here, so call Close first when
// the result matters. A loading archive does not hand its read-ahead back on this path. After
// Close or Abort m_file is null and nothing happens.
CArchive::~CArchive() {
    if (m_file && !m_loading && m_flushOnDelete) flushBuffer();
}

// Keeps the first cause only. Callers can therefore report a general cause such as endOfFile after
// a lower level has already recorded the real one.
void CArchive::fail(int cause) {
    if (m_cause == CArchiveException::none) m_cause = cause;
}

// Gate for each store: a stuck error refuses silently, while a detached file or a loading archive
// records its own cause.
bool CArchive::canStore() {
    if (IsError()) return false;
    if (!m_file) {
        fail(CArchiveException::genericException);
        return false;
    }
    if (m_loading) {
        fail(CArchiveException::readOnly);
        return false;
    }
    return true;
}

bool CArchive::canLoad() {
    if (IsError()) return false;
    if (!m_file) {
        fail(CArchiveException::genericException);
        return false;
    }
    if (!m_loading) {
        fail(CArchiveException::writeOnly);
        return false;
    }
    return true;
}

BOOL CArchive::Flush() {
    if (!m_file) return FALSE;
    if (!m_loading) return flushBuffer();
    // Give the unread read-ahead back, so the file's position is where the archive's reading stopped.
    size_t unread = m_buffer.size() - m_readPos;
    // If 4096 bytes were read ahead and 100 consumed, this seeks back 3996. The count is made
    // signed before negation, because negating a size_t would give a huge positive number.
    if (unread > 0 && !IsError()) m_file->Seek(-static_cast<LONGLONG>(unread), CFile::current);
    m_buffer.clear();
    m_readPos = 0;
    if (m_file->GetError() != 0) fail(CArchiveException::genericException);
    return !IsError();
}

// Detaches the file even when flushing failed. Closing a second time finds no file, so Flush gives
// FALSE and the archive ends up with an error although the first Close succeeded.
BOOL CArchive::Close() {
    BOOL flushed = Flush();
    m_file = nullptr;
    if (!flushed) fail(CArchiveException::genericException);
    return !IsError();
}

// Drops stored bytes that have not reached the file and records no error itself. The next transfer
// finds no file and fails with genericException.
void CArchive::Abort() {
    m_buffer.clear();
    m_readPos = 0;
    m_file = nullptr;
}

bool CArchive::flushBuffer() {
    if (IsError() || !m_file) return false;
    for (size_t done = 0; done < m_buffer.size();) {
        UINT chunk = static_cast<UINT>(std::min<ULONGLONG>(m_buffer.size() - done, kMaxChunk));
        m_file->Write(m_buffer.data() + done, chunk);
        done += chunk;
    }
    // The buffer is emptied before the error check, so bytes of a failed write are dropped and not
    // tried again.
    m_buffer.clear();
    if (m_file->GetError() != 0) {
        fail(CArchiveException::genericException);
        return false;
    }
    return true;
}

void CArchive::Write(const void* buffer, UINT count) {
    if (!canStore() || count == 0) return;
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);
    // The data is appended whole before this test, so the buffer may exceed its nominal size: 4090
    // bytes plus 10 makes 4100, and all of them are flushed together.
    if (m_buffer.size() >= m_bufferSize) flushBuffer();
}

// Makes at least count unread bytes available in one piece at m_readPos. Consumed bytes are erased
// first, which moves the rest, so pointers into the buffer do not survive the call. The caller
// must have passed canLoad, as m_file is used unchecked.
bool CArchive::fill(size_t count) {
    while (m_buffer.size() - m_readPos < count) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_readPos));
        m_readPos = 0;
        size_t have = m_buffer.size();
        // With 3 bytes left and 4 needed, this asks for a full 4096 rather than 1, so small loads
        // seldom touch the file. The loop condition guarantees that count is larger than have.
        size_t want = std::max(m_bufferSize, count - have);
        m_buffer.resize(have + want);
        UINT got = m_file->Read(m_buffer.data() + have, static_cast<UINT>(want));
        m_buffer.resize(have + got);
        if (m_file->GetError() != 0) {
            fail(CArchiveException::genericException);
            return false;
        }
        // End of file gives false without recording a cause; the caller decides whether that is an
        // error. The bytes read so far stay in the buffer.
        if (got == 0) return false;
    }
    return true;
}

ULONGLONG CArchive::remaining() const {
    ULONGLONG unread = m_buffer.size() - m_readPos;
    if (!m_file) return unread;
    ULONGLONG length = m_file->GetLength();
    ULONGLONG position = m_file->GetPosition();
    // Unread buffer plus the rest of the file: 96 unread with the file at 4096 of 10000 gives 96 +
    // 5904 = 6000. The comparison keeps a position past the end from wrapping the unsigned
    // difference.
    return unread + (length > position ? length - position : 0);
}

// Empties the read-ahead first and then reads straight into the caller's memory, so large blocks
// skip the buffer. Fewer bytes than asked for is not an error here; readExact is the variant that
// makes it one.
UINT CArchive::Read(void* buffer, UINT count) {
    if (!canLoad() || count == 0) return 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    size_t fromBuffer = std::min<size_t>(count, m_buffer.size() - m_readPos);
    if (fromBuffer) std::memcpy(out, m_buffer.data() + m_readPos, fromBuffer);
    m_readPos += fromBuffer;
    UINT done = static_cast<UINT>(fromBuffer);
    while (done < count) {
        UINT got = m_file->Read(out + done, count - done);
        if (m_file->GetError() != 0) {
            fail(CArchiveException::genericException);
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool CArchive::readExact(void* buffer, ULONGLONG count) {
    BYTE* out = static_cast<BYTE*>(buffer);
    while (count > 0) {
        UINT chunk = static_cast<UINT>(std::min(count, kMaxChunk));
        if (Read(out, chunk) != chunk) {
            // Has no effect when Read has already recorded a file error, because fail keeps the
            // first cause.
            fail(CArchiveException::endOfFile);
            return false;
        }
        out += chunk;
        count -= chunk;
    }
    return !IsError();
}

// The operand's type alone decides how many bytes are written, and no type mark goes into the
// file. Loading must use types of the same size in the same order.
template <class T>
CArchive& CArchive::storeNumber(T value) {
    BYTE bytes[sizeof(T)];
    encodeLittleEndian(value, bytes);
    Write(bytes, sizeof(T));
    return *this;
}

template <class T>
CArchive& CArchive::loadNumber(T& value) {
    // The value is zeroed before anything can fail, so a failed load leaves 0 and not the old
    // content. readStringLength depends on this.
    value = T();
    if (!canLoad()) return *this;
    if (!fill(sizeof(T))) {
        fail(CArchiveException::endOfFile);
        return *this;
    }
    value = decodeLittleEndian<T>(m_buffer.data() + m_readPos);
    m_readPos += sizeof(T);
    return *this;
}

CArchive& CArchive::operator<<(BYTE value) { return storeNumber(value); }
CArchive& CArchive::operator<<(CHAR value) { return storeNumber(value); }
CArchive& CArchive::operator<<(WORD value) { return storeNumber(value); }
CArchive& CArchive::operator<<(SHORT value) { return storeNumber(value); }
CArchive& CArchive::operator<<(WCHAR value) { return storeNumber(value); }
CArchive& CArchive::operator<<(LONG value) { return storeNumber(value); }
CArchive& CArchive::operator<<(DWORD value) { return storeNumber(value); }
CArchive& CArchive::operator<<(LONGLONG value) { return storeNumber(value); }
CArchive& CArchive::operator<<(ULONGLONG value) { return storeNumber(value); }
CArchive& CArchive::operator<<(float value) { return storeNumber(value); }
CArchive& CArchive::operator<<(double value) { return storeNumber(value); }

CArchive& CArchive::operator>>(BYTE& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(CHAR& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(WORD& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(SHORT& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(WCHAR& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(LONG& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(DWORD& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(LONGLONG& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(ULONGLONG& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(float& value) { return loadNumber(value); }
CArchive& CArchive::operator>>(double& value) { return loadNumber(value); }

// Uses the shortest form that fits: 254 is the byte FE, and 300 is FF followed by 2C 01.
void CArchive::writeStringLength(ULONGLONG length) {
    if (length < kByteEscape) {
        *this << static_cast<BYTE>(length);
        return;
    }
    *this << kByteEscape;
    // 0xFFFE and 0xFFFF are taken as marks, so a length of 65534 already needs the 32-bit form:
    // FF, FF FF, then FE FF 00 00.
    if (length < kWideMark) {
        *this << static_cast<WORD>(length);
        return;
    }
    *this << kWordEscape;
    if (length < kDwordEscape) {
        *this << static_cast<DWORD>(length);
        return;
    }
    *this << kDwordEscape << length;
}

bool CArchive::readStringLength(ULONGLONG& length, bool& wide) {
    wide = false;
    BYTE byteLength = 0;
    WORD wordLength = 0;
    *this >> byteLength;
    // A failed load leaves 0 in byteLength, so it also ends up here and is reported by IsError.
    // The same holds for the shorter-than-escape tests further down.
    if (byteLength < kByteEscape) {
        length = byteLength;
        return !IsError();
    }
    *this >> wordLength;
    // After the mark the length starts again from its one-byte form: FF FE FF 05 announces five
    // UTF-16 units.
    if (wordLength == kWideMark) {
        wide = true;
        *this >> byteLength;
        if (byteLength < kByteEscape) {
            length = byteLength;
            return !IsError();
        }
        *this >> wordLength;
        // A second mark makes no sense as a length, so the data is rejected as malformed.
        if (wordLength == kWideMark) {
            fail(CArchiveException::badIndex);
            return false;
        }
    }
    if (wordLength < kWordEscape) {
        length = wordLength;
        return !IsError();
    }
    DWORD dwordLength = 0;
    *this >> dwordLength;
    if (dwordLength < kDwordEscape) {
        length = dwordLength;
        return !IsError();
    }
    *this >> length;
    return !IsError();
}

// Text is stored as UTF-16 even when it is plain ASCII: "AB" becomes FF FE FF 02 41 00 42 00, and
// an empty text just FF FE FF 00.
void CArchive::storeString(const CString& text) {
    if (!canStore()) return;
    *this << kByteEscape << kWideMark;
    writeStringLength(static_cast<ULONGLONG>(text.GetLength()));
    BYTE bytes[2 * kStringChunkUnits];
    const plat::wstring& units = text.str();
    for (size_t done = 0; done < units.size();) {
        size_t chunk = std::min(units.size() - done, kStringChunkUnits);
        for (size_t i = 0; i < chunk; ++i) encodeLittleEndian(units[done + i], bytes + 2 * i);
        Write(bytes, static_cast<UINT>(2 * chunk));
        done += chunk;
    }
}

// A failed load and a stored empty text both give an empty CString; only IsError tells them apart.
CString CArchive::loadString() {
    plat::wstring text;
    if (!ReadStringInto(text)) return CString();
    return CString(std::move(text));
}

BOOL CArchive::ReadStringInto(plat::wstring& text) {
    text.clear();
    if (!canLoad()) return FALSE;
    ULONGLONG length = 0;
    bool wide = false;
    if (!readStringLength(length, wide)) return FALSE;
    ULONGLONG unitSize = wide ? 2 : 1;
    // A text inside the buffer is there; only a longer one asks the file how much it still holds.
    const ULONGLONG buffered = m_buffer.size() - m_readPos;
    // Checks the announced length before any memory is allocated for it, so a damaged prefix
    // cannot request a huge block. Dividing instead of multiplying avoids overflow: a wide length
    // of 2^63 + 1 doubled would wrap to 2 and pass.
    if (length > buffered / unitSize &&
        (length > remaining() / unitSize || length > std::numeric_limits<size_t>::max() / unitSize)) {
        fail(CArchiveException::endOfFile);
        return FALSE;
    }
    if (wide) {
        text.resize(static_cast<size_t>(length));
        if (!readExact(text.data(), length * 2)) {
            // Removes the partly filled text, so that FALSE always comes with an empty result.
            text.clear();
            return FALSE;
        }
        unitsFromLittleEndian(text.data(), text.size());
        return TRUE;
    }
    // For narrow text the length counts bytes, which are converted through the ANSI code page only
    // once all have arrived.
    std::string ansi(static_cast<size_t>(length), '\0');
    if (!readExact(ansi.data(), length)) return FALSE;
    text = plat::fromAnsi(ansi);
    return TRUE;
}

CArchive& operator<<(CArchive& ar, const CString& text) {
    ar.storeString(text);
    return ar;
}

// The target is replaced even when loading fails, so its former text is lost and it becomes empty.
CArchive& operator>>(CArchive& ar, CString& text) {
    text = ar.loadString();
    return ar;
}

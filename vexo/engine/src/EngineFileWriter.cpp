// Writing to the local file: every section collects what it receives in a buffer of its own and writes it to
// the shared file in one locked seek-and-write when the buffer is full, so storage sees few large writes.
#include "DownloadEngine.h"

#include "DataFile.h"
#include "Settings.h"

#include "plat/Files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Writes everything or fails (a short write fails too, as the disk being full does).
bool writeAll(HANDLE file, const BYTE* data, DWORD length) {
    if (length == 0) return true;
    DWORD written = 0;
    if (!WriteFile(file, data, length, &written, nullptr)) return false;
    if (written != length) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

size_t pageRounded(DWORD bytes) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (static_cast<size_t>(bytes) + page - 1) / page * page;
}

}  // namespace

SectionWriteBuffer::~SectionWriteBuffer() { Resize(0); }

SectionWriteBuffer::SectionWriteBuffer(SectionWriteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)),
      m_prepared(std::exchange(other.m_prepared, 0)) {}

SectionWriteBuffer& SectionWriteBuffer::operator=(SectionWriteBuffer&& other) noexcept {
    if (this != &other) {
        Resize(0);
        data = std::exchange(other.data, nullptr);
        capacity = std::exchange(other.capacity, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_prepared = std::exchange(other.m_prepared, 0);
    }
    return *this;
}

bool SectionWriteBuffer::Resize(DWORD newCapacity) {
    const size_t wanted = pageRounded(newCapacity);
    void* mapped = data;
    if (wanted == 0) {
        if (data) munmap(data, m_mapped);
        mapped = nullptr;
    } else if (!data) {
        mapped = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else if (wanted < m_mapped) {
        munmap(data + wanted, m_mapped - wanted);
    } else if (wanted > m_mapped) {
        // The pages already touched move along instead of new ones being faulted in.
        mapped = mremap(data, m_mapped, wanted, MREMAP_MAYMOVE);
        if (mapped == MAP_FAILED) munmap(data, m_mapped);
    }
    if (mapped == MAP_FAILED || mapped == nullptr) {
        data = nullptr;
        capacity = 0;
        m_mapped = 0;
        m_prepared = 0;
        return wanted == 0;
    }
    data = static_cast<BYTE*>(mapped);
    capacity = newCapacity;
    m_mapped = wanted;
    m_prepared = std::min(m_prepared, wanted);
    return true;
}

void SectionWriteBuffer::Prepare(DWORD bytes) {
    if (bytes <= m_prepared) return;
    // At least a run of pages at a time: a fault is dear where the system runs virtualised.
    constexpr size_t kStep = 65536;
    const size_t end = std::min(m_mapped, std::max(pageRounded(bytes), m_prepared + kStep));
    // Without the advice (an older system) the pages come by faults as before.
    madvise(data + m_prepared, end - m_prepared, MADV_POPULATE_WRITE);
    m_prepared = end;
}

DWORD CDownloadEngine::DesiredSectionBufferSize() const {
    const LONG fixed = m_nSectionBufferSize;
    if (fixed != -1) return static_cast<DWORD>(fixed);
    const DWORD cache = g_Settings.General.Cache;
    const LONG running = m_nRunningThreads;
    return running > 0 ? cache / static_cast<DWORD>(running) : cache;
}

BOOL CDownloadEngine::WriteSectionData(SectionInfo* section, const BYTE* data, DWORD length,
                                       SectionWriteBuffer& buffer) {
    DWORD buffered;
    ULONGLONG offset;
    ULONGLONG end;
    auto look = [&] {
        CCritSecGuard hold(m_sectionLock);
        buffered = section->unflushed;
        offset = section->savedCurrent;
        end = section->end;
    };
    look();
    // A read that landed in the buffer's free room is already behind the buffered bytes: it stays there until the
    // buffer is full or about to shrink, and then goes out with it.
    const bool inPlace = data && buffer.data && data == buffer.data + buffered;
    if (inPlace) {
        if (length < buffer.capacity - buffered && DesiredSectionBufferSize() >= buffer.capacity) {
            CCritSecGuard hold(m_sectionLock);
            section->unflushed += length;
            m_qwUnflushed += length;
            return TRUE;
        }
    } else {
        // A buffer larger than the section's part of the cache is emptied before it is replaced by a smaller one.
        if (buffer.data && data && DesiredSectionBufferSize() < buffer.capacity) {
            if (!WriteSectionData(section, nullptr, 0, buffer)) return FALSE;
            look();
        }
        if (!data && !buffer.data) return TRUE;
        if (data && buffer.data && buffer.capacity - buffered >= length) {
            buffer.Prepare(buffered + length);
            std::memcpy(buffer.data + buffered, data, length);
            CCritSecGuard hold(m_sectionLock);
            section->unflushed += length;
            m_qwUnflushed += length;
            return TRUE;
        }
    }

    const DWORD fromBuffer = buffered + (inPlace ? length : 0);
    const DWORD direct = data && !inPlace ? length : 0;
    {
        CCritSecGuard hold(m_fileLock);
        const HANDLE file = m_hFile;
        if (!SeekFile64(file, offset, FILE_BEGIN)) return FALSE;
        if (!writeAll(file, buffer.data, fromBuffer)) return FALSE;
        if (!writeAll(file, data, direct)) return FALSE;
    }
    const ULONGLONG written = static_cast<ULONGLONG>(fromBuffer) + direct;

    // Without memory for a buffer the section writes every read straight to the file. A section that has all its
    // bytes written needs none: a small file's one read would map a buffer only to give it back.
    const bool allWritten = end != kUnknownBytes && offset + written >= end;
    const DWORD desired = DesiredSectionBufferSize();
    if (desired != buffer.capacity && !(allWritten && !buffer.data)) buffer.Resize(desired);

    CCritSecGuard hold(m_sectionLock);
    m_qwUnflushed -= buffered;
    section->unflushed = 0;
    section->current += written;
    section->savedCurrent += written;
    return TRUE;
}

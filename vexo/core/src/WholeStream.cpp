// Reading a whole transfer stream into memory.
#include "WholeStream.h"

#include "AppLog.h"
#include "OutOfMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCancelled = 1;
constexpr int kSizeMismatch = 3;
// With a known size, this many empty reads in a row end the reading.
constexpr int kEmptyReadsWhenSized = 3;

// A buffer of capacity data bytes plus one for the closing zero.
struct GrowingBuffer {
    BYTE* data = nullptr;
    ULONGLONG capacity = 0;

    void allocate(ULONGLONG bytes) {
        capacity = bytes;
        data = static_cast<BYTE*>(AllocWithRetry(static_cast<size_t>(capacity) + 1));
    }
    // Grows to 1.2 times the capacity (as single-precision arithmetic gives it), keeping used bytes.
    void grow(ULONGLONG used) {
        auto larger = std::max(static_cast<ULONGLONG>(static_cast<float>(capacity) * 1.2f), capacity + 1);
        BYTE* fresh = static_cast<BYTE*>(AllocWithRetry(static_cast<size_t>(larger) + 1));
        memcpy(fresh, data, static_cast<size_t>(used));
        free(data);
        data = fresh;
        capacity = larger;
    }
    void discard() {
        free(data);
        data = nullptr;
    }
};

}  // namespace

int ReadWholeStreamFrom(const WholeStreamSource& source, BYTE** buffer, ULONGLONG* length) {
    *buffer = nullptr;
    if (length) *length = 0;
    const ULONGLONG size = source.getSize();
    const bool sized = size != kUnknownStreamSize;
    if (sized && size > kWholeStreamMaxBytes) {
        AppLog().Log(LOG_ERROR, u"Stream: %I64u bytes are too many to read into memory", size);
        return kSizeMismatch;
    }
    GrowingBuffer data;
    // The announced size is a claim from outside: the first buffer stays small and grows as bytes arrive.
    data.allocate(sized ? std::min(size, kWholeStreamFirstBufferMax) : kWholeStreamUnknownSizeBuffer);
    ULONGLONG used = 0;
    DWORD step = kWholeStreamStep;
    int emptyReads = 0;
    for (;;) {
        if (sized) {
            if (used == size) break;
            step = static_cast<DWORD>(std::min<ULONGLONG>(step, size - used));
        }
        while (used + step > data.capacity) data.grow(used);
        DWORD read = 0;
        int result = source.read(data.data + used, step, &read);
        if (result != 0) {
            data.discard();
            return result;
        }
        read = std::min(read, step);
        used += read;
        if (source.cancelled && source.cancelled()) {
            data.discard();
            return kCancelled;
        }
        if (read == 0) {
            if (!sized || ++emptyReads >= kEmptyReadsWhenSized) break;
        } else {
            emptyReads = 0;
        }
        if (used > kWholeStreamMaxBytes) {
            AppLog().Log(LOG_ERROR, u"Stream: more than %I64u bytes, too many to read into memory",
                         kWholeStreamMaxBytes);
            data.discard();
            return kSizeMismatch;
        }
    }
    if (sized && used != size) {
        data.discard();
        return kSizeMismatch;
    }
    data.data[used] = 0;
    *buffer = data.data;
    if (length) *length = used;
    return 0;
}

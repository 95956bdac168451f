// ReadWholeStream: reads a whole transfer stream into one buffer in memory (search pages, metalink files).
#pragma once

#include "plat/Types.h"

#include <functional>

// The first buffer never exceeds this, whatever size the stream announces.
constexpr ULONGLONG kWholeStreamFirstBufferMax = 1024 * 1024;
// A stream longer than this is not read into memory: the reading fails with result 3.
constexpr ULONGLONG kWholeStreamMaxBytes = 64ull * 1024 * 1024;
// The first buffer when the stream's size is not known.
constexpr DWORD kWholeStreamUnknownSizeBuffer = 100000;
// Bytes asked for in one read.
constexpr DWORD kWholeStreamStep = 1000;
// A stream's size when it is not known.
constexpr ULONGLONG kUnknownStreamSize = ~0ull;

struct WholeStreamSource {
    // The stream's size, kUnknownStreamSize when unknown.
    std::function<ULONGLONG()> getSize;
    // Reads up to size bytes; returns the stream's result code (0 success) and the count in *read.
    std::function<int(void* buffer, DWORD size, DWORD* read)> read;
    // True when the reading is to stop.
    std::function<bool()> cancelled;
};

// 0 success: *buffer receives the bytes followed by a zero byte (free() it) and *length (when given) their
// number. Otherwise *buffer is null: the stream's own code when a read failed, 1 when cancelled, 3 when the
// stream's known size and the bytes that arrived differ or the stream is too long to keep in memory.
int ReadWholeStreamFrom(const WholeStreamSource& source, BYTE** buffer, ULONGLONG* length);

// The same for any stream with GetSize() and Read(buffer, size, &read) (CTransport); cancel points to a flag
// that is non-zero when the reading is to stop (or is null).
template <class Stream, class Flag>
int ReadWholeStream(Stream& stream, BYTE** buffer, ULONGLONG* length, const Flag* cancel) {
    WholeStreamSource source;
    source.getSize = [&stream] { return static_cast<ULONGLONG>(stream.GetSize()); };
    source.read = [&stream](void* data, DWORD size, DWORD* read) {
        return static_cast<int>(stream.Read(data, size, read));
    };
    source.cancelled = [cancel] { return cancel && *cancel != 0; };
    return ReadWholeStreamFrom(source, buffer, length);
}

// What identifies the contents of a downloads list file: its length and a 64-bit hash of its bytes. The list's
// journal names the file it continues by this stamp, so that it is never applied to another copy of the list.
#pragma once

#include "plat/Types.h"

#include <cstddef>
#include <cstdint>

struct ListFileStamp {
    ULONGLONG bytes = 0;
    uint64_t hash = 0;
    bool operator==(const ListFileStamp&) const = default;
};

// A running hash over a byte stream; the result does not depend on how the stream was cut into pieces.
class CContentHash {
public:
    void Add(const void* data, size_t size);
    uint64_t Value() const;
    ULONGLONG Bytes() const { return m_bytes; }

private:
    void mix(uint64_t word);

    uint64_t m_state = 0x243F6A8885A308D3ull;
    unsigned char m_carry[8] = {};
    size_t m_carried = 0;
    ULONGLONG m_bytes = 0;
};

// The hash of one block of bytes.
uint64_t HashBytes(const void* data, size_t size);

// Reads the whole file: FALSE when it cannot be opened or read. body, when given, receives the hash of the bytes
// after the first headerBytes (what a list holds without its header).
BOOL StampListFile(LPCTSTR path, ListFileStamp& stamp, uint64_t* body = nullptr, size_t headerBytes = 0);

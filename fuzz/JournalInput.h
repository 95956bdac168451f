// Any bytes as the entries of an appended journal, each sealed with its hash as the writers seal them (a fuzzer
// cannot make the hash): a run of [u32 bytes][body], whole ones, then what is left as a crash leaves it.
#pragma once

#include "DataFile.h"
#include "ListStamp.h"

#include "plat/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

struct JournalInput {
    std::vector<std::vector<BYTE>> whole;  // the bodies of the whole entries
    std::vector<BYTE> tail;                // a size cut short, or a sealed entry cut short: as a torn append ends
};

inline JournalInput journalInput(const uint8_t* data, size_t size) {
    JournalInput input;
    for (size_t at = 0; at < size;) {
        DWORD bytes = 0;
        if (size - at < sizeof bytes) {
            AppendBytes(input.tail, data + at, size - at);
            break;
        }
        std::memcpy(&bytes, data + at, sizeof bytes);
        at += sizeof bytes;
        if (bytes > size - at) {
            AppendU32(input.tail, bytes);
            AppendU64(input.tail, HashBytes(data + at, size - at));
            AppendBytes(input.tail, data + at, size - at);
            break;
        }
        input.whole.emplace_back(data + at, data + at + bytes);
        at += bytes;
    }
    return input;
}

}  // namespace fuzz

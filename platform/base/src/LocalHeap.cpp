// LocalAlloc and friends: heap blocks that remember their size, for FormatMessage, the clipboard and the callers
// that free those blocks with LocalFree.
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/LastError.h"

#include <cstdlib>
#include <cstring>

namespace {

// The size sits in front of the block; the header keeps the block aligned for any type.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    SIZE_T bytes;
};

BlockHeader* headerOf(HLOCAL block) { return static_cast<BlockHeader*>(block) - 1; }

constexpr UINT kKnownFlags = LMEM_MOVEABLE | LMEM_NOCOMPACT | LMEM_NODISCARD | LMEM_ZEROINIT | LMEM_MODIFY;

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (flags & ~kKnownFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t total = sizeof(BlockHeader) + bytes;
    auto* header = static_cast<BlockHeader*>((flags & LMEM_ZEROINIT) ? std::calloc(1, total) : std::malloc(total));
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->bytes = bytes;
    return header + 1;
}

HLOCAL LocalFree(HLOCAL block) {
    if (block) std::free(headerOf(block));
    return nullptr;
}

HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
    if (!block || (flags & ~kKnownFlags)) {
        SetLastError(block ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & LMEM_MODIFY) return block;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SIZE_T oldBytes = headerOf(block)->bytes;
    auto* header = static_cast<BlockHeader*>(std::realloc(headerOf(block), sizeof(BlockHeader) + bytes));
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->bytes = bytes;
    if ((flags & LMEM_ZEROINIT) && bytes > oldBytes)
        std::memset(reinterpret_cast<char*>(header + 1) + oldBytes, 0, bytes - oldBytes);
    return header + 1;
}

SIZE_T LocalSize(HLOCAL block) {
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return headerOf(block)->bytes;
}

LPVOID LocalLock(HLOCAL block) {
    if (!block) SetLastError(ERROR_INVALID_HANDLE);
    return block;
}

BOOL LocalUnlock(HLOCAL block) {
    // Blocks are never locked, so there is no lock count to drop: Windows answers FALSE with NO_ERROR for that.
    SetLastError(block ? NO_ERROR : ERROR_INVALID_HANDLE);
    return FALSE;
}

// Automation texts and variants. A BSTR carries its length in the word before its first character.
#include "plat/Com.h"

#include "plat/Text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Builds length-prefixed texts and clears variants. A text is one malloc block holding the byte
// count, the characters and a NUL, and callers get a pointer just past the count. Freeing and
// measuring therefore step back through headerOf, which needs a pointer made by SysAllocStringLen.
// VariantClear frees a variant's text the same way.
struct BstrHeader {
    uint32_t bytes;
};
static_assert(sizeof(BstrHeader) == 4);

BstrHeader* headerOf(BSTR text) {
    return reinterpret_cast<BstrHeader*>(reinterpret_cast<char*>(text) - sizeof(BstrHeader));
}

}  // namespace

BSTR SysAllocStringLen(LPCWSTR text, UINT length) {
    // Keeps the count, text and NUL together within 32 bits, so the stored byte count cannot wrap.
    if (length > (UINT32_MAX - sizeof(BstrHeader)) / sizeof(WCHAR) - 1) return nullptr;
    size_t bytes = static_cast<size_t>(length) * sizeof(WCHAR);
    auto block = static_cast<char*>(std::malloc(sizeof(BstrHeader) + bytes + sizeof(WCHAR)));
    if (!block) return nullptr;
    reinterpret_cast<BstrHeader*>(block)->bytes = static_cast<uint32_t>(bytes);
    auto result = reinterpret_cast<BSTR>(block + sizeof(BstrHeader));
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    // Not counted in the header: three characters store 6 bytes in a 12-byte block.
    result[length] = 0;
    return result;
}

BSTR SysAllocString(LPCWSTR text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(plat::wlen(text)));
}

void SysFreeString(BSTR text) {
    if (text) std::free(headerOf(text));
}

UINT SysStringLen(BSTR text) { return text ? headerOf(text)->bytes / sizeof(WCHAR) : 0; }

void VariantInit(VARIANTARG* variant) {
    std::memset(variant, 0, sizeof(*variant));
    variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* variant) {
    if (!variant) return E_INVALIDARG;
    switch (variant->vt) {
    case VT_BSTR:
        SysFreeString(variant->bstrVal);
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (variant->punkVal) variant->punkVal->Release();
        break;
    default:
        break;
    }
    // Back to VT_EMPTY, so a second clear releases nothing.
    VariantInit(variant);
    return S_OK;
}

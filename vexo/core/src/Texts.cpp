// Loading the user-interface texts that the string table keeps base64-encoded twice.
#include "Texts.h"

#include "Base64.h"
#include "StringTable.h"

#include <mutex>
#include <unordered_map>

namespace {

// Each stored form decoded once: the pages draw their captions on every paint. Keyed by the stored text itself, so
// that another resource module's table is decoded on its own.
struct DecodedTexts {
    std::mutex lock;
    std::unordered_map<plat::wstring, CString> of;
};

DecodedTexts& decodedTexts() {
    static DecodedTexts texts;
    return texts;
}

}  // namespace

CString LoadText(UINT id) {
    vexo::res::linkStringTable();
    CString stored;
    if (!stored.LoadString(id) || stored.IsEmpty()) return CString();
    DecodedTexts& texts = decodedTexts();
    {
        std::lock_guard hold(texts.lock);
        if (const auto found = texts.of.find(stored.str()); found != texts.of.end()) return found->second;
    }
    CBase64 once;
    once.DecodeText(stored);
    CBase64 twice;
    twice.DecodeText(once.GetDecodedText());
    const CString text = twice.GetDecodedText();
    std::lock_guard hold(texts.lock);
    texts.of.emplace(stored.str(), text);
    return text;
}

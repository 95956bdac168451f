// The saved download record: any bytes through the archive reader and through the older raw reader. A record
// that loads must store and load again, with its sections and the version of the server's file it holds; the raw
// reader never claims more bytes than it was given. A finished download keeps its record until its engine is first
// used: what it answers before must be what the engine built from that record answers.
#include "vxD.h"

#include "FuzzDeviceRoot.h"

#include "plat/AfxArchive.h"
#include "plat/AfxMemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool loads(std::vector<BYTE>& bytes, vxD& download) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    download.Serialize(ar);
    return !ar.IsError();
}

std::vector<BYTE> stored(vxD& download) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        download.Serialize(ar);
        if (!ar.Close()) std::abort();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    if (file.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) std::abort();
    return bytes;
}

// Everything the download view answers without building the engine, as one text.
std::u16string answers(CEngineOnDemand& view) {
    std::u16string out;
    const auto number = [&](unsigned long long value) {
        for (char c : std::to_string(value)) out += static_cast<char16_t>(c);
        out += u'|';
    };
    const auto text = [&](const CString& value) {
        number(static_cast<unsigned long long>(value.GetLength()));
        out += value.str();
        out += u'|';
    };
    text(view.GetUrl(TRUE));
    text(view.GetUrl(FALSE));
    text(view.GetContentType());
    text(view.GetOutputPath());
    number(static_cast<unsigned long long>(view.GetSpeedLimit()));
    number(static_cast<unsigned long long>(view.GetResumeSupport()));
    number(view.GetTotalSize());
    number(view.GetServerSize());
    number(view.GetDownloadedBytes());
    number(view.GetRemainingBytes());
    number(view.IsComplete());
    number(view.GetEngineFlags());
    number(static_cast<unsigned long long>(view.GetMirrorCount()));
    number(static_cast<unsigned long long>(view.GetHostRtt()));
    const int sections = view.GetSectionCount();
    number(static_cast<unsigned long long>(sections));
    for (int i = 0; i < sections; ++i) {
        SectionInfo section;
        if (!view.GetSectionInfo(i, section)) __builtin_trap();
        number(section.start);
        number(section.current);
        number(section.end);
        number(section.state);
        number(static_cast<unsigned long long>(section.mirrorIndex));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sealed texts use a key of the fuzzer's own, never the user's.
    static const bool ready = fuzz::makeDeviceRoot("record", true);
    (void)ready;
    std::vector<BYTE> bytes(data, data + size);
    {
        vxD download;
        if (loads(bytes, download)) {
            CEngineOnDemand& view = *download.GetEngineView();
            if (!view.IfBuilt()) {
                const std::u16string kept = answers(view);
                view.Get();
                if (answers(view) != kept) __builtin_trap();
            }
            std::vector<BYTE> again = stored(download);
            vxD reloaded;
            if (!loads(again, reloaded) || reloaded.GetEngine()->GetSectionCount() != download.GetEngine()->GetSectionCount())
                std::abort();
            CString tag, modified, tagAgain, modifiedAgain;
            download.GetEngine()->CopyFileVersion(tag, modified);
            reloaded.GetEngine()->CopyFileVersion(tagAgain, modifiedAgain);
            if (tag != tagAgain || modified != modifiedAgain) std::abort();
        }
    }
    {
        vxD download;
        DWORD length = static_cast<DWORD>(size);
        if (download.LoadFromBuffer(bytes.data(), &length) && length > size) std::abort();
    }
    return 0;
}

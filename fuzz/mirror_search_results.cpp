// Fuzz target: a search service's result page through the mirror search, which keeps only web and FTP links to
// the same file name on other hosts.
#include "MirrorSearch.h"
#include "Url.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Serves the fuzz input as the fetched page.
class PageTransport : public ISearchPageTransport {
public:
    PageTransport(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    void SetAllowRedirect(BOOL) override {}
    InetResult Open(int, LPCWSTR, LPCWSTR, LPCWSTR, WORD, LPCWSTR, LONGLONG, BOOL) override { return INET_SUCCESS; }
    InetResult Read(void* buffer, DWORD size, DWORD* count) override {
        *count = static_cast<DWORD>(std::min<size_t>(size, m_size - m_at));
        std::memcpy(buffer, m_data + m_at, *count);
        m_at += *count;
        return INET_SUCCESS;
    }
    LONGLONG GetSize() override { return static_cast<LONGLONG>(m_size); }
    void Close() override {}

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PageTransport page(data, size);
    vxMirror search;
    search.UseTransport(&page);
    search.SetSearchUrl(u"http://search.example/list.php?string=[filename]&size=[s]");
    search.Init(u"file.zip", 1000, u"origin.example", nullptr);
    if (search.Search() != INET_SUCCESS) return 0;
    for (int i = 0; i < search.GetResultCount(); ++i) {
        CUrl url;
        if (url.Parse(search.GetResult(i), TRUE) != INET_SUCCESS) std::abort();
        const int scheme = url.GetScheme();
        if (scheme != 1 && scheme != 3 && scheme != 4) std::abort();
    }
    return 0;
}

// What an HTTP server sends back: the response head fed in pieces, a chunked body, dates and Set-Cookie values.
#include "../platform/inet/src/ChunkedDecoder.h"
#include "../platform/inet/src/CookieJar.h"
#include "../platform/inet/src/HttpMessage.h"
#include "../platform/inet/src/HttpUrl.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace plat::inet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = 1 + data[0] % 64;  // how the bytes arrive: from 1 to 64 at a time
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    ResponseHeadParser head;
    size_t offset = 0;
    auto state = ResponseHeadParser::State::NeedMore;
    while (offset < input.size() && state == ResponseHeadParser::State::NeedMore) {
        size_t consumed = 0;
        state = head.feed(input.substr(offset, step), &consumed);
        offset += consumed;
        if (consumed == 0 && state == ResponseHeadParser::State::NeedMore) break;
    }
    if (state == ResponseHeadParser::State::Done) {
        for (const auto& field : head.head().headers.fields()) {
            if (equalsIgnoreCase(field.name, "Date") || equalsIgnoreCase(field.name, "Last-Modified"))
                (void)parseHttpDate(field.value);
            if (equalsIgnoreCase(field.name, "Set-Cookie")) {
                CookieJar jar([] { return int64_t{1700000000}; });
                static const auto url = parseHttpUrl("http://example.test/a/b");
                if (url) jar.setFromHeader(*url, field.value);
            }
        }
    }

    ChunkedDecoder chunked;
    char out[256];
    std::string_view body = input.substr(offset);
    while (!body.empty() && chunked.state() == ChunkedDecoder::State::Running) {
        size_t consumed = 0, produced = 0;
        chunked.decode(body.substr(0, step), &consumed, out, sizeof(out), &produced);
        if (consumed == 0 && produced == 0) break;
        body.remove_prefix(consumed);
    }
    return 0;
}

// Where ASSERT and TRACE report: stderr, one line each.
#include "plat/AfxDebug.h"

#include <cstdio>

namespace plat::afx {

void reportAssertFailure(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "%s(%d): ASSERT(%s) failed\n", file, line, expression);
}

void writeTrace(const CString& text) {
    std::string utf8 = plat::toUtf8(text.str());
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

}  // namespace plat::afx

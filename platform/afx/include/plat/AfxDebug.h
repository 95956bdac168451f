// The framework's debugging macros: ASSERT and TRACE report in debug builds and vanish in release builds;
// VERIFY always evaluates its expression.
#pragma once

#include "plat/AfxString.h"

namespace plat::afx {

// Writes "file(line): ASSERT(expression) failed" to stderr. Never aborts: the layer does not end programs.
void reportAssertFailure(const char* expression, const char* file, int line);
// Writes the text to stderr as UTF-8.
void writeTrace(const CString& text);

template <class... Args>
void trace(LPCTSTR format, const Args&... args) {
    CString text;
    text.Format(format, args...);
    writeTrace(text);
}

}  // namespace plat::afx

#ifdef NDEBUG
#define ASSERT(expr) ((void)0)
#define VERIFY(expr) ((void)(expr))
#define TRACE(...) ((void)0)
#else
#define ASSERT(expr) ((expr) ? (void)0 : ::plat::afx::reportAssertFailure(#expr, __FILE__, __LINE__))
#define VERIFY(expr) ASSERT(expr)
#define TRACE(...) ::plat::afx::trace(__VA_ARGS__)
#endif

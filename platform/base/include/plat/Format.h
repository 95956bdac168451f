// Wide printf with the Windows conventions (%s is wide, %S narrow, l is 32-bit, %I64u), FormatMessage, and the
// local heap that FormatMessage and the clipboard hand out.
//
// Conversions: %s %S %c %C %d %i %u %x %X %o %p %f %e %E %g %G %%, flags "-+0 #", width and precision (also '*'),
// size prefixes hh h l ll I I32 I64 j z t w. %n is refused: the call fails and nothing is written through the
// argument. A conversion the formatter does not know is copied to the output as written.
#pragma once

#include "plat/Errors.h"
#include "plat/Types.h"

#include <cstdarg>
#include <string>

// Formats into a buffer of at least 1024 characters: at most 1023 characters and the terminating NUL are stored.
// Returns the number of characters stored, or -1 (empty output) when the format is refused.
int wsprintf(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintf(LPWSTR buffer, LPCWSTR format, va_list args);
#define wsprintfW wsprintf
#define wvsprintfW wvsprintf

// Stores at most count characters. Returns the length when it is below count (NUL-terminated), count when the
// output fills the buffer exactly (no NUL), and -1 when it was cut (no NUL). With a null buffer and count 0 it
// returns the length the output needs.
int _snwprintf(LPWSTR buffer, size_t count, LPCWSTR format, ...);
int _vsnwprintf(LPWSTR buffer, size_t count, LPCWSTR format, va_list args);

// count is the buffer size including the NUL. The output is always NUL-terminated (when count > 0); -1 when it
// was cut. With a null buffer and count 0 it returns the length the output needs.
int swprintf(LPWSTR buffer, size_t count, LPCWSTR format, ...);
int vswprintf(LPWSTR buffer, size_t count, LPCWSTR format, va_list args);

// The older form without a count, accepted for arrays only, whose size bounds the output.
template <size_t N>
int swprintf(WCHAR (&buffer)[N], LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, N, format, args);
    va_end(args);
    return n;
}

#define _stprintf swprintf
#define _vstprintf vswprintf
#define _sntprintf _snwprintf
#define _vsntprintf _vsnwprintf

namespace plat {

// The whole output of a format. Empty (last error ERROR_INVALID_PARAMETER) when the format is refused.
std::u16string formatV(LPCWSTR format, va_list args);
std::u16string format(LPCWSTR format, ...);

}  // namespace plat

// FormatMessage.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))

// Inserts "%1".."%99" take an optional printf type between '!' ("%2!d!", default "!s!"); "%n" is CR LF, "%0" ends
// the text, "%%", "%." and "%!" stand for the character. arguments is a va_list*, or with
// FORMAT_MESSAGE_ARGUMENT_ARRAY an array of DWORD_PTR. FORMAT_MESSAGE_FROM_SYSTEM knows the English texts of the
// common Win32 error numbers (and of HRESULTs made from them); they end with CR LF.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really an LPWSTR* that receives a block to free with LocalFree.
// Returns the number of characters stored without the NUL, 0 on failure: ERROR_MR_MID_NOT_FOUND for a number
// without a text, ERROR_RESOURCE_LANG_NOT_FOUND for a system text in a language other than English, and
// ERROR_RESOURCE_TYPE_NOT_FOUND with FORMAT_MESSAGE_FROM_HMODULE (modules carry no message tables here).
DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                    va_list* arguments);
#define FormatMessageW FormatMessage

// The local heap: plain heap blocks that remember their size. Moveable blocks are fixed too, so a handle is the
// block's address and LocalLock returns it.
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define NONZEROLPTR LMEM_FIXED
#define NONZEROLHND LMEM_MOVEABLE

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success (and for a null block).
HLOCAL LocalFree(HLOCAL block);
// The block may move; with LMEM_ZEROINIT the grown part is zeroed. Null (old block kept) on failure.
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
SIZE_T LocalSize(HLOCAL block);
LPVOID LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);

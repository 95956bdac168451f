// The wide printf engine with the Windows conventions, and the wsprintf/_snwprintf/swprintf entry points on it.
#include "FormatCore.h"
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>

namespace plat {

// Reinterprets the bits of the slot instead of converting its number: a slot holding
// 0x3FF0000000000000 gives 1.0.
double SlotArgs::nextDouble() { return std::bit_cast<double>(static_cast<uint64_t>(next())); }

// Stores only what still fits under the limit but counts everything, so callers can tell a cut
// text from a whole one. With limit 4 and "abc" stored, adding "def" leaves "abcd" and a total of
// 6.
void FormatSink::put(std::u16string_view text) {
    if (m_stored.size() < m_limit) m_stored.append(text.substr(0, m_limit - m_stored.size()));
    m_total += text.size();
}

// A huge count adds no more than the room left under the limit, while the total still grows by the
// full count.
void FormatSink::fill(char16_t c, size_t count) {
    if (m_stored.size() < m_limit) m_stored.append(std::min(count, m_limit - m_stored.size()), c);
    m_total += count;
}

namespace {

// Long and Default both read 32-bit integers, as on Windows, where long has 32 bits. They differ
// for text, where Long forces wide characters. Wide has an effect only on text and characters.
enum class Size { Default, Char, Short, Long, LongLong, PointerSized, Wide };

// One parsed "%..." conversion.
struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alt = false;
    // Parsing takes no arguments. These two flags tell readStarArguments to fill in width and
    // precision later.
    bool widthFromArgs = false;
    bool precisionFromArgs = false;
    int width = 0;
    // -1 means that no precision was given, which is not the same as 0: "%d" prints zero as "0",
    // "%.0d" prints nothing for it.
    int precision = -1;
    Size size = Size::Default;
    char16_t type = 0;  // 0 when the text ended before a conversion character
    size_t length = 0;  // characters after the '%', conversion character included
};

// 'n' counts as known, so argKindsOf describes it as a pointer, but formatInto refuses it before
// it looks here.
constexpr std::u16string_view kKnownTypes = u"diuxXopcCsSfeEgGaAn%";

// Leaves p on the first character that is not a digit. No digits at all give 0, so "%.f" means
// precision 0.
int readNumber(const char16_t*& p) {
    int value = 0;
    while (*p >= u'0' && *p <= u'9') {
        int digit = *p++ - u'0';
        // The test comes before the multiplication, so the value sticks at INT_MAX instead of
        // overflowing, however many digits follow.
        value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
    }
    return value;
}

// Moves p past a prefix it recognises and otherwise leaves it alone, so the next character is
// taken as the conversion type.
Size readSize(const char16_t*& p) {
    switch (*p) {
        case u'h':
            ++p;
            if (*p == u'h') {
                ++p;
                return Size::Char;
            }
            return Size::Short;
        case u'l':
            ++p;
            if (*p == u'l') {
                ++p;
                return Size::LongLong;
            }
            return Size::Long;
        case u'I':
            ++p;
            // p[1] is looked at only when p[0] matched, so the read cannot go past the terminating
            // NUL.
            if (p[0] == u'6' && p[1] == u'4') {
                p += 2;
                return Size::LongLong;
            }
            if (p[0] == u'3' && p[1] == u'2') {
                p += 2;
                return Size::Long;
            }
            return Size::PointerSized;
        case u'j':
            ++p;
            return Size::LongLong;
        case u'z':
        case u't':
            ++p;
            return Size::PointerSized;
        case u'w':
            ++p;
            return Size::Wide;
        case u'L':
            ++p;
            return Size::Default;  // long double is double here
        default:
            return Size::Default;
    }
}

// Parses what follows a '%'. The conversion's type stays 0 when the text ends first.
Conversion parseConversion(const char16_t* start) {
    Conversion c;
    const char16_t* p = start;
    // Flags may come in any order and may repeat. A '0' here is a flag, so the width starts at the
    // first other digit. "-08.3lld" gives left, zero, width 8, precision 3, LongLong, type 'd' and
    // length 8.
    for (;; ++p) {
        if (*p == u'-') c.left = true;
        else if (*p == u'+') c.plus = true;
        else if (*p == u' ') c.space = true;
        else if (*p == u'0') c.zero = true;
        else if (*p == u'#') c.alt = true;
        else break;
    }
    if (*p == u'*') {
        c.widthFromArgs = true;
        ++p;
    } else {
        c.width = readNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            c.precisionFromArgs = true;
            ++p;
        } else {
            c.precision = readNumber(p);
        }
    }
    c.size = readSize(p);
    // At the terminator p stays where it is, so the length stops short of the NUL and the loop in
    // formatInto still finds it.
    if (*p) c.type = *p++;
    c.length = static_cast<size_t>(p - start);
    return c;
}

bool isKnown(char16_t type) { return type && kKnownTypes.find(type) != std::u16string_view::npos; }
bool isFloat(char16_t type) { return std::u16string_view(u"feEgGaA").find(type) != std::u16string_view::npos; }
bool isInteger(char16_t type) { return std::u16string_view(u"diuxXo").find(type) != std::u16string_view::npos; }
// An explicit size wins over the letter: "%hs" is narrow and "%lS" is wide. Without one, 's' and
// 'c' are wide and 'S' and 'C' narrow, the Windows rule for wide formats.
bool isNarrowText(const Conversion& c) {
    if (c.size == Size::Short || c.size == Size::Char) return true;
    if (c.size == Size::Long || c.size == Size::Wide) return false;
    return c.type == u'S' || c.type == u'C';
}

// Widens each char by value, which is right only for ASCII, such as numbers printed under the C
// locale.
std::u16string widenAscii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Pads the body to the width. Zero padding goes after a sign or base prefix, as printf does.
void emitPadded(FormatSink& sink, const Conversion& c, std::u16string_view prefix, std::u16string_view body,
                bool zeroPadAllowed) {
    size_t used = prefix.size() + body.size();
    // The comparison comes before the subtraction so that a body longer than the width gives no
    // padding instead of a wrapped, enormous count.
    size_t pad = c.width > 0 && static_cast<size_t>(c.width) > used ? c.width - used : 0;
    // Left alignment is tested first and so overrides the '0' flag. Otherwise "%05d" of -42 has
    // prefix "-", body "42" and two zeros between them: "-0042".
    if (c.left) {
        sink.put(prefix);
        sink.put(body);
        sink.fill(u' ', pad);
    } else if (c.zero && zeroPadAllowed) {
        sink.put(prefix);
        sink.fill(u'0', pad);
        sink.put(body);
    } else {
        sink.fill(u' ', pad);
        sink.put(prefix);
        sink.put(body);
    }
}

std::u16string digitsOf(uint64_t value, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t buffer[64];
    size_t n = 0;
    // The loop runs at least once, so zero gives "0". The buffer would hold 64 bits even in base
    // 2; base 8 needs at most 22 places.
    do {
        buffer[n++] = static_cast<char16_t>(set[value % base]);
        value /= base;
    } while (value);
    std::reverse(buffer, buffer + n);
    return std::u16string(buffer, n);
}

void formatInteger(FormatSink& sink, const Conversion& c, FormatArgs& args) {
    bool isSigned = c.type == u'd' || c.type == u'i';
    bool wide = c.size == Size::LongLong || c.size == Size::PointerSized;
    uint64_t magnitude;
    bool negative = false;
    if (isSigned) {
        // The read must match the width the caller passed, or later arguments would be taken from
        // the wrong place. Short and char values arrive promoted to int and are narrowed
        // afterwards: "%hd" of 70000 prints 4464.
        int64_t v = wide ? args.nextInt64() : args.nextInt32();
        if (c.size == Size::Short) v = static_cast<int16_t>(v);
        if (c.size == Size::Char) v = static_cast<int8_t>(v);
        negative = v < 0;
        // Negating as unsigned keeps the smallest int64_t defined; its magnitude, 2^63, does not
        // fit in the signed type.
        magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
        // Going through uint32_t prevents sign extension, so "%u" of -1 prints 4294967295 and not
        // a 64-bit number.
        magnitude = wide ? static_cast<uint64_t>(args.nextInt64()) : static_cast<uint32_t>(args.nextInt32());
        if (c.size == Size::Short) magnitude = static_cast<uint16_t>(magnitude);
        if (c.size == Size::Char) magnitude = static_cast<uint8_t>(magnitude);
    }
    unsigned base = c.type == u'o' ? 8 : (c.type == u'x' || c.type == u'X') ? 16 : 10;
    std::u16string digits = digitsOf(magnitude, base, c.type == u'X');
    if (c.precision == 0 && magnitude == 0) digits.clear();
    if (c.precision > 0 && digits.size() < static_cast<size_t>(c.precision))
        digits.insert(0, c.precision - digits.size(), u'0');
    // Must follow the two precision steps. "%#.0o" of zero has lost its digits by now and gets its
    // "0" back, while "%#.3o" of 8 is already "010" and gets no second zero.
    if (c.type == u'o' && c.alt && (digits.empty() || digits[0] != u'0')) digits.insert(0, 1, u'0');

    std::u16string_view prefix;
    if (negative) prefix = u"-";
    else if (isSigned && c.plus) prefix = u"+";
    else if (isSigned && c.space) prefix = u" ";
    else if (c.alt && magnitude != 0 && c.type == u'x') prefix = u"0x";
    else if (c.alt && magnitude != 0 && c.type == u'X') prefix = u"0X";
    // Any given precision turns zero padding off, so "%08.3d" of 5 is five spaces followed by
    // "005".
    emitPadded(sink, c, prefix, digits, c.precision < 0);
}

void formatPointer(FormatSink& sink, const Conversion& c, FormatArgs& args) {
    auto value = reinterpret_cast<uintptr_t>(args.nextPointer());
    std::u16string digits = digitsOf(value, 16, true);
    // Fills up to the full pointer size, 16 digits where pointers have 8 bytes. The value cannot
    // have more digits than that, so the subtraction does not wrap.
    digits.insert(0, sizeof(void*) * 2 - digits.size(), u'0');
    emitPadded(sink, c, {}, digits, false);
}

// The C locale: the decimal point must not follow a locale some library set for the process.
locale_t cLocale() {
    // Made once, on first use, and then shared by every call; it is not freed.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Switches this thread to the C locale for its lifetime.
class CLocaleScope {
public:
    CLocaleScope() : m_previous(uselocale(cLocale())) {}
    // Runs on the early return in formatFloat and when a string allocation throws, so the thread
    // gets its own locale back in those cases too.
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};

// The digits come from the C library; width is applied here so that a huge width costs no memory.
void formatFloat(FormatSink& sink, const Conversion& c, FormatArgs& args) {
    double value = args.nextDouble();
    // Must stay alive across both snprintf calls below, as the measured length and the written
    // text have to use the same decimal point.
    CLocaleScope cNumbers;
    // Holds neither the width nor the '-' and '0' flags, because emitPadded applies those. The
    // size is dropped too, since the argument is read as a double in any case.
    std::string cFormat = "%";
    if (c.plus) cFormat += '+';
    if (c.space) cFormat += ' ';
    if (c.alt) cFormat += '#';
    if (c.precision >= 0) cFormat += ".*";
    cFormat += static_cast<char>(c.type);
    // This call only measures. The precision is passed just when ".*" is in the format, since the
    // arguments must match it.
    int needed = c.precision >= 0 ? std::snprintf(nullptr, 0, cFormat.c_str(), c.precision, value)
                                  : std::snprintf(nullptr, 0, cFormat.c_str(), value);
    // The conversion prints nothing here, but its argument has been taken, so those that follow
    // still line up.
    if (needed < 0) return;
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    if (c.precision >= 0) std::snprintf(text.data(), text.size(), cFormat.c_str(), c.precision, value);
    else std::snprintf(text.data(), text.size(), cFormat.c_str(), value);
    text.resize(static_cast<size_t>(needed));

    std::u16string body = widenAscii(text);
    std::u16string sign;
    // The sign is split off so that zeros go after it: "%08.2f" of -3.14159 has sign "-" and body
    // "3.14" and becomes "-0003.14".
    if (!body.empty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) {
        sign = body.substr(0, 1);
        body.erase(0, 1);
    }
    // Infinities and NaN are padded with spaces even under the '0' flag, as zeros in front of
    // "inf" would make no sense.
    emitPadded(sink, c, sign, body, std::isfinite(value));
}

void formatChar(FormatSink& sink, const Conversion& c, FormatArgs& args) {
    int32_t code = args.nextInt32();
    char16_t ch;
    if (isNarrowText(c)) {
        char byte = static_cast<char>(code);
        // Byte 0x80 becomes U+20AC here.
        ch = fromAnsi(std::string_view(&byte, 1))[0];
    } else {
        ch = static_cast<char16_t>(code);
    }
    // The view has an explicit length of one, so a NUL character is put into the output like any
    // other.
    emitPadded(sink, c, {}, std::u16string_view(&ch, 1), true);
}

void formatText(FormatSink& sink, const Conversion& c, FormatArgs& args) {
    const void* pointer = args.nextPointer();
    size_t limit = c.precision >= 0 ? static_cast<size_t>(c.precision) : SIZE_MAX;
    if (isNarrowText(c)) {
        const char* text = pointer ? static_cast<const char*>(pointer) : "(null)";
        size_t n = 0;
        while (n < limit && text[n]) ++n;
        emitPadded(sink, c, {}, fromAnsi(std::string_view(text, n)), true);
    } else {
        const char16_t* text = pointer ? static_cast<const char16_t*>(pointer) : u"(null)";
        size_t n = 0;
        while (n < limit && text[n]) ++n;
        emitPadded(sink, c, {}, std::u16string_view(text, n), true);
    }
}

// Must run before the value is read, since the width and then the precision come first in the
// argument list. A width of -5 means left alignment in 5 columns, and a negative precision counts
// as none.
void readStarArguments(Conversion& c, FormatArgs& args) {
    if (c.widthFromArgs) {
        int32_t w = args.nextInt32();
        if (w < 0) {
            c.left = true;
            // INT32_MIN has no positive counterpart, so negating it would overflow.
            w = w == INT32_MIN ? INT32_MAX : -w;
        }
        c.width = w;
    }
    if (c.precisionFromArgs) {
        int32_t p = args.nextInt32();
        c.precision = p < 0 ? -1 : p;
    }
}

}  // namespace

// Returns false for a null format and for 'n'. By then the sink may already hold the text before
// the refused conversion, so callers have to discard it.
bool formatInto(FormatSink& sink, const char16_t* format, FormatArgs& args) {
    if (!format) return false;
    const char16_t* p = format;
    while (*p) {
        const char16_t* literal = p;
        while (*p && *p != u'%') ++p;
        sink.put(std::u16string_view(literal, p - literal));
        if (!*p) break;
        Conversion c = parseConversion(p + 1);
        const char16_t* written = p;
        p += 1 + c.length;
        if (c.type == u'n') return false;
        // An unknown conversion is copied as written, '%' included, and takes no argument. A lone
        // '%' at the end of the format comes out the same way.
        if (!isKnown(c.type)) {
            sink.put(std::u16string_view(written, p - written));
            continue;
        }
        readStarArguments(c, args);
        if (c.type == u'%') sink.put(u'%');
        else if (isInteger(c.type)) formatInteger(sink, c, args);
        else if (isFloat(c.type)) formatFloat(sink, c, args);
        else if (c.type == u'p') formatPointer(sink, c, args);
        else if (c.type == u'c' || c.type == u'C') formatChar(sink, c, args);
        else formatText(sink, c, args);
    }
    return true;
}

// Takes the conversion without its '%'. It must fill the whole text, so "dx" is refused. On false
// nothing has been added to kinds.
bool argKindsOf(std::u16string_view conversion, std::vector<ArgKind>& kinds) {
    // parseConversion reads up to a NUL, which a view need not have, so it gets a terminated copy.
    std::u16string text(conversion);
    Conversion c = parseConversion(text.c_str());
    if (c.length != text.size() || !isKnown(c.type) || c.type == u'%') return false;
    // The order is the one in which formatInto takes the arguments: "*.*f" gives Int32, Int32,
    // Double.
    if (c.widthFromArgs) kinds.push_back(ArgKind::Int32);
    if (c.precisionFromArgs) kinds.push_back(ArgKind::Int32);
    if (isFloat(c.type)) kinds.push_back(ArgKind::Double);
    else if (isInteger(c.type))
        kinds.push_back(c.size == Size::LongLong || c.size == Size::PointerSized ? ArgKind::Int64 : ArgKind::Int32);
    else if (c.type == u'c' || c.type == u'C') kinds.push_back(ArgKind::Int32);
    else kinds.push_back(ArgKind::Pointer);
    return true;
}

namespace {

// Windows stores at most this many characters, NUL included, for wsprintf.
constexpr size_t kWsprintfBufferLimit = 1024;

// Runs the engine and reports a refused format or a failed allocation through the last error.
bool runFormat(FormatSink& sink, LPCWSTR format, va_list args) {
    try {
        VaListArgs source(args);
        if (formatInto(sink, format, source)) return true;
        SetLastError(ERROR_INVALID_PARAMETER);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return false;
}

// -1 is also what the entry points return on failure, so a length beyond INT_MAX reads as one.
int clampToInt(size_t n) { return n > INT_MAX ? -1 : static_cast<int>(n); }

}  // namespace

// An empty result may mean empty text or a failure; only the last error set by runFormat tells
// them apart.
std::u16string formatV(LPCWSTR format, va_list args) {
    FormatSink sink(SIZE_MAX);
    if (!runFormat(sink, format, args)) return {};
    return sink.stored();
}

std::u16string format(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = formatV(format, args);
    va_end(args);
    return text;
}

}  // namespace plat

// The buffer must have room for the longest possible result, 1024 characters with the NUL, as no
// size is passed. Longer text is cut to 1023 characters, and the return value is the number
// stored, not the full length.
int wvsprintf(LPWSTR buffer, LPCWSTR format, va_list args) {
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    plat::FormatSink sink(plat::kWsprintfBufferLimit - 1);
    if (!plat::runFormat(sink, format, args)) {
        buffer[0] = 0;
        return -1;
    }
    const std::u16string& text = sink.stored();
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

int wsprintf(LPWSTR buffer, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintf(buffer, format, args);
    va_end(args);
    return n;
}

// With count 5, "abc" is stored with a NUL and returns 3, "abcde" fills the buffer without a NUL
// and returns 5, and "abcdef" stores "abcde" without a NUL and returns -1. A null buffer with
// count 0 only measures.
int _vsnwprintf(LPWSTR buffer, size_t count, LPCWSTR format, va_list args) {
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    plat::FormatSink sink(buffer ? count : 0);
    if (!plat::runFormat(sink, format, args)) {
        if (buffer && count) buffer[0] = 0;
        return -1;
    }
    if (!buffer) return plat::clampToInt(sink.total());
    const std::u16string& text = sink.stored();
    std::copy(text.begin(), text.end(), buffer);
    if (sink.total() < count) {
        buffer[text.size()] = 0;
        return plat::clampToInt(text.size());
    }
    return sink.total() == count ? plat::clampToInt(count) : -1;
}

int _snwprintf(LPWSTR buffer, size_t count, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

// Unlike _vsnwprintf, it keeps one place for the NUL. With count 5, "abcde" is stored as "abcd"
// plus NUL and returns -1. A null buffer with count 0 returns the full length.
int vswprintf(LPWSTR buffer, size_t count, LPCWSTR format, va_list args) {
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    plat::FormatSink sink(count ? count - 1 : 0);
    if (!plat::runFormat(sink, format, args)) {
        if (buffer && count) buffer[0] = 0;
        return -1;
    }
    if (!buffer) return plat::clampToInt(sink.total());
    // With a count of 0 there is no room even for the NUL, so this must come before the write to
    // the buffer.
    if (!count) return -1;
    const std::u16string& text = sink.stored();
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return sink.total() < count ? plat::clampToInt(sink.total()) : -1;
}

int swprintf(LPWSTR buffer, size_t count, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

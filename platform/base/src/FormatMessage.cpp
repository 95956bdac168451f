// FormatMessage: message texts with "%1".."%99" inserts, from a string or from the system's error texts.
#include "FormatCore.h"
#include "SystemMessages.h"
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <algorithm>
#include <bit>
#include <new>
#include <optional>

namespace plat {
namespace {

// Produces a message in three stages: the definition comes from the caller's string or the
// built-in system texts, its inserts and escapes are expanded, and the result goes into the
// caller's buffer or a LocalAlloc block. Unless inserts are ignored, expansion passes over the
// text twice. The first pass collects the inserts and their argument kinds, because a va_list must
// be read in argument order while the text may name arguments in any order. The second pass writes
// the output and takes the collected inserts one by one. A stage that fails sets the last error,
// and the entry point returns 0.
constexpr DWORD kNoLineBreaks = FORMAT_MESSAGE_MAX_WIDTH_MASK;

// "%k" or "%k!conversion!" in a message text.
struct Insert {
    size_t start = 0;  // at the '%'
    size_t end = 0;    // just after the insert
    int number = 0;
    std::u16string conversion = u"s";
    std::vector<ArgKind> kinds;  // what the insert reads, from slot number on
};

// pos is just after a '%' followed by a digit 1-9.
Insert parseInsert(std::u16string_view text, size_t pos) {
    Insert insert;
    insert.start = pos - 1;
    insert.number = text[pos++] - u'0';
    // At most two digits belong to the number, so "%123" is insert 12 followed by a literal '3'.
    if (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
        insert.number = insert.number * 10 + (text[pos++] - u'0');
    if (pos < text.size() && text[pos] == u'!') {
        size_t close = text.find(u'!', pos + 1);
        // Without a closing '!' the first one stays ordinary text and the conversion remains "s".
        // With "%1!d!" the conversion is "d" and the insert ends after the second '!'.
        if (close != std::u16string_view::npos) {
            insert.conversion = std::u16string(text.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        }
    }
    insert.end = pos;
    return insert;
}

bool isInsertStart(std::u16string_view text, size_t pos) {
    return pos + 1 < text.size() && text[pos] == u'%' && text[pos + 1] >= u'1' && text[pos + 1] <= u'9';
}

// Steps through the text exactly as expand does, so the n-th entry belongs to the n-th insert that
// expand meets. nullopt means a conversion was refused; an empty vector means the text has no
// inserts.
std::optional<std::vector<Insert>> findInserts(std::u16string_view text) {
    std::vector<Insert> inserts;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (!isInsertStart(text, i)) {
            ++i;  // an escape: its second character is never the start of an insert
            continue;
        }
        Insert insert = parseInsert(text, i + 1);
        if (!argKindsOf(insert.conversion, insert.kinds)) return std::nullopt;
        i = insert.end - 1;
        inserts.push_back(std::move(insert));
    }
    return inserts;
}

// Slot k (1-based) holds argument k as a pointer-sized value, the way an argument array carries it.
std::vector<DWORD_PTR> collectSlots(const std::vector<Insert>& inserts, va_list* arguments, bool isArray) {
    // An insert with '*' reads several consecutive arguments. "%2!*d!" has two kinds and covers
    // slots 2 and 3, so highest becomes 2 + 2 - 1 = 3.
    size_t highest = 0;
    for (const Insert& insert : inserts) highest = std::max(highest, insert.number + insert.kinds.size() - 1);
    std::vector<DWORD_PTR> slots(highest + 1, 0);
    if (isArray) {
        auto array = reinterpret_cast<const DWORD_PTR*>(arguments);
        // The caller's array starts at 0 while slots start at 1, hence the - 1. Elements that no
        // insert refers to are not read, and their slots stay 0.
        for (const Insert& insert : inserts)
            for (size_t k = 0; k < insert.kinds.size(); ++k) slots[insert.number + k] = array[insert.number + k - 1];
        return slots;
    }
    // A va_list can only be walked in order, so every argument up to the highest is read at its own size.
    std::vector<std::optional<ArgKind>> kindOf(highest + 1);
    // When several inserts use the same argument, the kind given by the first one decides how it
    // is read.
    for (const Insert& insert : inserts)
        for (size_t k = 0; k < insert.kinds.size(); ++k)
            if (!kindOf[insert.number + k]) kindOf[insert.number + k] = insert.kinds[k];
    VaListArgs source(*arguments);
    for (size_t i = 1; i <= highest; ++i) {
        // An argument that no insert mentions still has to be stepped over, and is read as a
        // pointer: in "%1 %3" that is argument 2.
        switch (kindOf[i].value_or(ArgKind::Pointer)) {
            // Going through uint32_t leaves the upper bits clear: -1 is kept as 0xFFFFFFFF, and
            // SlotArgs::nextInt32 narrows it back to -1.
            case ArgKind::Int32: slots[i] = static_cast<uint32_t>(source.nextInt32()); break;
            case ArgKind::Int64: slots[i] = static_cast<DWORD_PTR>(source.nextInt64()); break;
            case ArgKind::Pointer: slots[i] = reinterpret_cast<DWORD_PTR>(source.nextPointer()); break;
            // Keeps the bit pattern, since converting the value to an integer would lose the
            // fraction.
            case ArgKind::Double: slots[i] = std::bit_cast<uint64_t>(source.nextDouble()); break;
        }
    }
    return slots;
}

// The character an escape "%x" other than %0 and %n stands for: "%%" is '%', "%." is '.', "%t" a tab.
char16_t escapedCharacter(char16_t c) {
    switch (c) {
        case u't': return u'\t';
        case u'r': return u'\r';
        default: return c;
    }
}

// Breaks lines longer than width at their last space (or inside a word that alone is too long).
std::u16string wrapLines(std::u16string_view text, size_t width) {
    // The width must be at least 1: with 0 the inner loop would remove nothing from the line and
    // never end. finish guarantees this.
    std::u16string out;
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find(u"\r\n", lineStart);
        size_t lineLength = lineEnd == std::u16string_view::npos ? std::u16string_view::npos : lineEnd - lineStart;
        std::u16string_view line = text.substr(lineStart, lineLength);
        while (line.size() > width) {
            // Looks one character past the width, so a space right after a full line counts. With
            // width 5, "hello world" is cut at index 5 into "hello" and "world"; the space itself
            // is dropped.
            size_t cut = line.substr(0, width + 1).rfind(u' ');
            // A space at index 0 is no use as a break, because it would produce an empty line, so
            // the line is cut at the full width instead.
            if (cut == std::u16string_view::npos || cut == 0) {
                out.append(line.substr(0, width));
                line.remove_prefix(width);
            } else {
                out.append(line.substr(0, cut));
                line.remove_prefix(cut + 1);
            }
            out.append(u"\r\n");
        }
        out.append(line);
        if (lineEnd == std::u16string_view::npos) break;
        out.append(u"\r\n");
        lineStart = lineEnd + 2;
    }
    return out;
}

// Expands one definition. The flags and arguments are fixed at construction, and expand fills
// m_slots before appendInsert reads from it.
class MessageExpander {
public:
    MessageExpander(DWORD flags, va_list* arguments) : m_flags(flags), m_arguments(arguments) {}

    // False with the last error set when the inserts cannot be filled.
    bool expand(std::u16string_view text, std::u16string& out) {
        std::vector<Insert> inserts;
        if (!ignoreInserts()) {
            auto found = findInserts(text);
            // Null arguments are accepted as long as the text contains no insert.
            if (!found || (!found->empty() && !m_arguments)) return fail(ERROR_INVALID_PARAMETER);
            inserts = std::move(*found);
            if (!inserts.empty()) m_slots = collectSlots(inserts, m_arguments, m_flags & FORMAT_MESSAGE_ARGUMENT_ARRAY);
        }
        size_t nextInsert = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c == u'\r' || c == u'\n') {
                // "\r\n" counts as one break, and so does a lone '\r' or '\n'.
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                appendLineBreak(out);
                continue;
            }
            if (c != u'%') {
                out += c;
                continue;
            }
            if (isInsertStart(text, i)) {
                // Copies the insert with its number and any "!conversion!" unchanged, without
                // touching the arguments.
                if (ignoreInserts()) {
                    Insert verbatim = parseInsert(text, i + 1);
                    out.append(text.substr(i, verbatim.end - i));
                    i = verbatim.end - 1;
                    continue;
                }
                const Insert& insert = inserts[nextInsert++];
                if (!appendInsert(insert, out)) return fail(ERROR_INVALID_PARAMETER);
                i = insert.end - 1;
                continue;
            }
            if (i + 1 == text.size()) {
                out += u'%';
                break;
            }
            char16_t escape = text[++i];
            // "%0" ends the message here, so the rest of the text is dropped, including a final
            // line break.
            if (escape == u'0') return finish(out);
            // Unlike a break written in the text, "%n" gives a real line break whatever the width
            // setting.
            if (escape == u'n') out.append(u"\r\n");
            else out += escapedCharacter(escape);
        }
        return finish(out);
    }

private:
    bool ignoreInserts() const { return m_flags & FORMAT_MESSAGE_IGNORE_INSERTS; }
    DWORD maxWidth() const { return m_flags & FORMAT_MESSAGE_MAX_WIDTH_MASK; }

    // With any width set, breaks in the text become spaces, so that wrapLines can lay the lines
    // out afresh.
    void appendLineBreak(std::u16string& out) const {
        if (maxWidth() == 0) out.append(u"\r\n");
        else out += u' ';
    }

    bool appendInsert(const Insert& insert, std::u16string& out) {
        std::u16string format = u"%" + insert.conversion;
        // Reading starts at the insert's own slot: "%2!*d!" takes its width from slot 2 and its
        // value from slot 3.
        SlotArgs args(m_slots.data() + insert.number, m_slots.size() - insert.number);
        FormatSink sink(SIZE_MAX);
        if (!formatInto(sink, format.c_str(), args)) return false;
        // The formatted argument is not scanned again, so a '%' or a line break inside it is kept
        // as it is.
        out.append(sink.stored());
        return true;
    }

    bool finish(std::u16string& out) const {
        // The mask value itself, with all width bits set, means no wrapping at all; a smaller
        // value such as 40 is the line width.
        if (maxWidth() != 0 && maxWidth() != kNoLineBreaks) out = wrapLines(out, maxWidth());
        return true;
    }

    static bool fail(DWORD error) {
        SetLastError(error);
        return false;
    }

    DWORD m_flags;
    va_list* m_arguments;
    std::vector<DWORD_PTR> m_slots;
};

// The message text the flags point at, or null with the last error set.
std::optional<std::u16string> messageDefinition(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId) {
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (!source || (flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        return std::u16string(view(static_cast<LPCWSTR>(source)));
    }
    // When the system and module flags are both set, the module is passed over and the system
    // texts are used.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        // Modules carry no message tables here.
        SetLastError(flags & FORMAT_MESSAGE_FROM_HMODULE ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // The low ten bits hold the primary language, so the sublanguage does not matter: 0x0409 gives
    // 0x09, English.
    WORD primaryLanguage = languageId & 0x3FF;
    if (primaryLanguage != LANG_NEUTRAL && primaryLanguage != LANG_ENGLISH) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return std::nullopt;
    }
    const char16_t* text = systemMessageText(messageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return std::nullopt;
    }
    // System texts end with a regular line break, which the width setting may turn into a space.
    return std::u16string(text) + u"\r\n";
}

DWORD storeMessage(DWORD flags, const std::u16string& text, LPWSTR buffer, DWORD size) {
    // Needed in both modes: with FORMAT_MESSAGE_ALLOCATE_BUFFER it is the address of the pointer
    // that receives the block, which the caller releases with LocalFree.
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LPWSTR target = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // When allocating, size is a minimum, and the block grows to fit the text and its
        // terminator.
        size_t chars = std::max<size_t>(size, text.size() + 1);
        target = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
        if (!target) return 0;
        *reinterpret_cast<LPWSTR*>(buffer) = target;
    } else if (text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), target);
    target[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace
}  // namespace plat

// Returns the length without the terminator. An empty message also gives 0, in which case the last
// error is left as it was.
DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                    va_list* arguments) {
    try {
        auto definition = plat::messageDefinition(flags, source, messageId, languageId);
        if (!definition) return 0;
        std::u16string text;
        plat::MessageExpander expander(flags, arguments);
        if (!expander.expand(*definition, text)) return 0;
        return plat::storeMessage(flags, text, buffer, size);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

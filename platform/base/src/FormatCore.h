// The printf engine behind every wide formatting entry point, and the two places its arguments come from.
#pragma once

#include "plat/Types.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace plat {

// Supplies the arguments in order, each read at the size its conversion asks for.
class FormatArgs {
public:
    virtual ~FormatArgs() = default;
    virtual int32_t nextInt32() = 0;
    virtual int64_t nextInt64() = 0;
    virtual const void* nextPointer() = 0;
    virtual double nextDouble() = 0;
};

// Arguments of a C variadic call.
class VaListArgs final : public FormatArgs {
public:
    explicit VaListArgs(va_list args) { va_copy(m_args, args); }
    ~VaListArgs() override { va_end(m_args); }
    VaListArgs(const VaListArgs&) = delete;
    VaListArgs& operator=(const VaListArgs&) = delete;

    int32_t nextInt32() override { return va_arg(m_args, int32_t); }
    int64_t nextInt64() override { return va_arg(m_args, int64_t); }
    const void* nextPointer() override { return va_arg(m_args, const void*); }
    double nextDouble() override { return va_arg(m_args, double); }

private:
    va_list m_args;
};

// Arguments as pointer-sized slots (FormatMessage's argument array). Reads past the end give 0.
class SlotArgs final : public FormatArgs {
public:
    SlotArgs(const DWORD_PTR* slots, size_t count) : m_slots(slots), m_count(count) {}

    int32_t nextInt32() override { return static_cast<int32_t>(next()); }
    int64_t nextInt64() override { return static_cast<int64_t>(next()); }
    const void* nextPointer() override { return reinterpret_cast<const void*>(next()); }
    double nextDouble() override;

private:
    DWORD_PTR next() { return m_index < m_count ? m_slots[m_index++] : 0; }
    const DWORD_PTR* m_slots;
    size_t m_count;
    size_t m_index = 0;
};

// Collects output up to a limit and counts all of it, so a bounded call never builds more than it can store.
class FormatSink {
public:
    explicit FormatSink(size_t limit) : m_limit(limit) {}

    void put(char16_t c) { fill(c, 1); }
    void put(std::u16string_view text);
    void fill(char16_t c, size_t count);

    const std::u16string& stored() const { return m_stored; }
    // Every character produced, stored or not.
    size_t total() const { return m_total; }

private:
    std::u16string m_stored;
    size_t m_limit;
    size_t m_total = 0;
};

// Formats into the sink. False when the format is refused (a %n conversion or a null format).
bool formatInto(FormatSink& sink, const char16_t* format, FormatArgs& args);

// What one conversion reads from the arguments, in the order it reads it (FormatMessage needs this to walk a
// va_list by insert number).
enum class ArgKind { Int32, Int64, Pointer, Double };
// The argument kinds of a single conversion written without its '%' ("d", "*.*s", "I64u"). False when the text is
// not one conversion.
bool argKindsOf(std::u16string_view conversion, std::vector<ArgKind>& kinds);

}  // namespace plat

// The log lines of the engine's events.
#include "EngineEvents.h"

#include "DownloadEngine.h"
#include "ResultCodes.h"
#include "StringTable.h"
#include "TextIds.h"

#include "plat/Format.h"

namespace {

// How an event with a fixed text is written: "[Section n] - text" or the text alone.
enum class Form { Plain, Section };

// One row of the table below; kind is passed on unchanged to the line that DescribeEngineEvent
// returns.
struct FixedLine {
    DWORD code;
    UINT textId;
    Form form;
    int kind;
};

// A code may have several rows, and each gives a line of its own in table order:
// MIRROR_SEARCH_READING logs a LINE_SUCCESS line and then a LINE_NORMAL one. A row for a code that
// the switch in DescribeEngineEvent already returns from would have no effect.
constexpr FixedLine kFixedLines[] = {
    {SECTION_CONNECTING, IDS_CONNECTING, Form::Section, LINE_NORMAL},
    {SECTION_CONNECTED, IDS_CONNECTED, Form::Section, LINE_SUCCESS},
    {SECTION_STARTED, IDS_STARTED, Form::Section, LINE_SUCCESS},
    {SECTION_STOPPED, IDS_SECTION_STOPPED, Form::Section, LINE_SUCCESS},
    {SECTION_DONE, IDS_DONE, Form::Section, LINE_COMPLETE},
    {REDIRECTING, IDS_REDIRECTING, Form::Plain, LINE_NORMAL},
    {REDIRECTED, IDS_REDIRECTED, Form::Plain, LINE_SUCCESS},
    {RESTART_NO_RESUME, IDS_RESTART_NO_RESUME, Form::Plain, LINE_WARNING},
    {SECTION_DOWNLOADING, IDS_DOWNLOADING, Form::Section, LINE_SUCCESS},
    {MIRROR_SEARCH_STARTED, IDS_SEARCHING_MIRRORS, Form::Plain, LINE_NORMAL},
    {MIRROR_SEARCH_CONNECTING, IDS_MIRROR_CONNECTING, Form::Plain, LINE_NORMAL},
    {MIRROR_SEARCH_READING, IDS_SUCCESS, Form::Plain, LINE_SUCCESS},
    {MIRROR_SEARCH_READING, IDS_GETTING_RESULT, Form::Plain, LINE_NORMAL},
    {MIRRORS_FOUND, IDS_MIRRORS_FOUND, Form::Plain, LINE_SUCCESS},
    {MIRROR_TIMING_STARTED, IDS_ESTIMATING_MIRRORS, Form::Plain, LINE_NORMAL},
    {MIRROR_SEARCH_DONE, IDS_SEARCH_DONE, Form::Plain, LINE_NORMAL},
    {MIRROR_SEARCH_FAILED, IDS_SEARCH_FAILED, Form::Plain, LINE_ERROR},
    {NO_MIRRORS_FOUND, IDS_NO_MIRRORS, Form::Plain, LINE_WARNING},
    {TRYING_OTHER_MIRROR, IDS_OTHER_MIRROR, Form::Plain, LINE_NORMAL},
    {SIZE_INCONSISTENT, IDS_INCONSISTENT_SIZE, Form::Plain, LINE_ERROR},
    {FILE_TOO_LARGE, IDS_FILE_TOO_LARGE, Form::Plain, LINE_WARNING},
    {SECTION_TOO_SLOW, IDS_TOO_SLOW, Form::Section, LINE_WARNING},
};

CString loadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// The system's own text for an error number, without its line end.
CString systemErrorText(DWORD error) {
    WCHAR buffer[512] = {};
    // No insert arguments are passed, so placeholders such as %1 in a system message have to stay
    // as they are. On failure the length is 0 and the text starts out empty.
    DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                 buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    CString text(buffer, static_cast<int>(length));
    text.TrimRight(u"\r\n");
    // Tested after the trim, so a message of nothing but line ends also falls back to the file
    // error text.
    if (text.IsEmpty()) text = GetFileErrorText(error);
    return text;
}

}  // namespace

// The index counts from zero and is shown from one, so index 0 is written as section 1.
CString FormatSectionLine(LONG index, const CString& text) {
    CString line;
    line.Format(u"[%s %d] - %s", loadText(IDS_SECTION).GetString(), index + 1, text.GetString());
    return line;
}

// What argument means depends on the code: a section index, a pointer to text or a pointer to a
// TransferProgress. The result may hold no line at all, for an unknown code or an empty text, or
// two lines.
std::vector<EngineEventLine> DescribeEngineEvent(CDownloadEngine& engine, DWORD code, DWORD_PTR argument) {
    std::vector<EngineEventLine> lines;
    const LONG section = static_cast<LONG>(argument);
    switch (code) {
    case SECTION_CONNECT_FAILED: {
        CString text = GetResultText(engine.GetSectionResult(section));
        if (!text.IsEmpty()) lines.push_back({LINE_ERROR, FormatSectionLine(section, text)});
        return lines;
    }
    case SECTION_RETRY_WAIT: {
        CString text;
        // The loaded text is itself the format and must take exactly one int. The wait is in
        // milliseconds and the division drops the rest, so 5500 is shown as 5.
        text.Format(loadText(IDS_RETRY_IN).GetString(), static_cast<int>(engine.GetRetryWait() / 1000));
        lines.push_back({LINE_NORMAL, FormatSectionLine(section, text)});
        return lines;
    }
    case SECTION_ERROR: {
        const InetResult result = engine.GetSectionResult(section);
        CString text = GetResultText(result);
        if (text.IsEmpty()) return lines;
        // A missing file is reported without the section prefix; other results name the section
        // that met them.
        lines.push_back({LINE_ERROR, result == INET_NOT_FOUND ? text : FormatSectionLine(section, text)});
        return lines;
    }
    case SECTION_WRITE_FAILED: {
        // For this event the section's result holds a system error number, not an InetResult, so
        // GetResultText would not fit.
        const DWORD error = static_cast<DWORD>(engine.GetSectionResult(section));
        lines.push_back({LINE_ERROR, FormatSectionLine(section, systemErrorText(error))});
        return lines;
    }
    case SERVER_MESSAGE:
        lines.push_back({LINE_ERROR, GetResultText(INET_SERVER_ERROR)});
        // A null argument leaves just the general line above.
        if (argument) lines.push_back({LINE_ERROR, CString(reinterpret_cast<LPCWSTR>(argument))});
        return lines;
    case TRANSFER_PROGRESS: {
        const auto* progress = reinterpret_cast<const TransferProgress*>(argument);
        if (progress && progress->text && *progress->text)
            lines.push_back({progress->kind != 0 ? LINE_PROGRESS : kLineRequest, CString(progress->text)});
        return lines;
    }
    default:
        break;
    }
    // The loop does not stop at the first match, since a code may have more than one row.
    for (const FixedLine& fixed : kFixedLines) {
        if (fixed.code != code) continue;
        CString text = loadText(fixed.textId);
        lines.push_back({fixed.kind, fixed.form == Form::Section ? FormatSectionLine(section, text) : text});
    }
    return lines;
}

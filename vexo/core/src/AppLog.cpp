// The application log: level filter, formatting, the post to the main window and the "Vexo2.log" file.
#include "AppLog.h"

#include "StringTable.h"

#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Strings.h"
#include "plat/Time.h"

#include <cstdlib>
#include <string>

namespace {

constexpr WCHAR kByteOrderMark = 0xFEFF;
// A maximum size at or above this never starts the file anew.
constexpr DWORD kMaxLogSizeNeverTriggers = 0x80000000u;

bool levelIsKept(int level, const LogSwitches& switches) {
    if (level == LOG_DEBUG) return switches.bDebug;
    if (level == LOG_FILE) return switches.bGenerateLog;
    return true;
}

LogSwitches currentSwitches(const AppServices& services) {
    return services.logSwitches ? services.logSwitches() : LogSwitches();
}

// Cuts a line to kMaxLogLine characters, never between the halves of a surrogate pair.
void cutLine(plat::wstring& line) {
    if (line.size() <= static_cast<size_t>(kMaxLogLine)) return;
    size_t keep = kMaxLogLine;
    if (line[keep - 1] >= 0xD800 && line[keep - 1] <= 0xDBFF) --keep;
    line.resize(keep);
}

// A new or emptied log file holding only the byte-order mark; INVALID_HANDLE_VALUE when it cannot be made.
HANDLE createLogFile(const CString& path) {
    HANDLE file = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    DWORD written = 0;
    if (!WriteFile(file, &kByteOrderMark, sizeof kByteOrderMark, &written, nullptr) || written != sizeof(WCHAR)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// The log file positioned for the next line, started anew when it grew past its limit.
HANDLE openLogFileForAppend(const CString& path, DWORD maxLogSize) {
    HANDLE file = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Only a missing file is made anew: a file that exists but cannot be opened now keeps its lines.
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return INVALID_HANDLE_VALUE;
        return createLogFile(path);
    }
    LARGE_INTEGER size;
    bool tooLarge = maxLogSize != 0 && maxLogSize < kMaxLogSizeNeverTriggers && GetFileSizeEx(file, &size) &&
                    static_cast<ULONGLONG>(size.QuadPart) > maxLogSize;
    if (tooLarge) {
        CloseHandle(file);
        return createLogFile(path);
    }
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

plat::wstring fileLine(LPCTSTR text, bool withTimeStamp) {
    if (!withTimeStamp) return plat::wstring(plat::view(text)) + u"\r\n";
    SYSTEMTIME now;
    GetLocalTime(&now);
    return plat::format(u"[%.2i:%.2i:%.2i] %s\r\n", now.wHour, now.wMinute, now.wSecond, text ? text : u"");
}

// Logging never changes what the caller reads from GetLastError afterwards: callers log between a failing call
// and their look at its error.
class KeepLastError {
public:
    KeepLastError() : m_error(GetLastError()) {}
    ~KeepLastError() { SetLastError(m_error); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    DWORD m_error;
};

// Holds the log's critical section for a scope.
class SectionHold {
public:
    explicit SectionHold(CCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~SectionHold() { m_section.Unlock(); }
    SectionHold(const SectionHold&) = delete;
    SectionHold& operator=(const SectionHold&) = delete;

private:
    CCriticalSection& m_section;
};

}  // namespace

CAppLog& AppLog() {
    static CAppLog* log = new CAppLog;  // never destroyed: threads may log while the process ends
    return *log;
}

void CAppLog::logVarArgs(int level, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(level, format, args);
    va_end(args);
}

void CAppLog::LogV(int level, LogFormat format, va_list args) {
    logFormatted(level, format.get(), args);
}

template <class MakeLine>
void CAppLog::writeLine(int level, MakeLine makeLine) {
    auto services = GetAppServices();
    LogSwitches switches = currentSwitches(*services);
    if (!levelIsKept(level, switches)) return;
    KeepLastError keep;
    SectionHold hold(m_section);
    plat::wstring line = makeLine();
    cutLine(line);
    emit(level, line.c_str(), *services, switches);
}

void CAppLog::logFormatted(int level, LPCWSTR format, va_list args) {
    writeLine(level, [&] { return plat::formatV(format, args); });
}

void CAppLog::LogText(int level, LPCTSTR text) {
    logVarArgs(level, u"%s", text ? text : u"");
}

void CAppLog::logResourceVarArgs(int level, UINT id, ...) {
    va_list args;
    va_start(args, id);
    LogResourceV(level, id, args);
    va_end(args);
}

void CAppLog::LogResourceV(int level, UINT id, va_list args) {
    writeLine(level, [&] {
        vexo::res::linkStringTable();
        CString format;
        format.LoadString(id);
        if (format.Find(u"%1") < 0) return plat::formatV(format.GetString(), args);
        plat::wstring line;
        va_list inserts;
        va_copy(inserts, args);
        LPWSTR expanded = nullptr;
        DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format.GetString(),
                                     0, 0, reinterpret_cast<LPWSTR>(&expanded), 0, &inserts);
        va_end(inserts);
        if (expanded) line.assign(expanded, length);
        LocalFree(expanded);
        return line;
    });
}

void CAppLog::emit(int level, LPCWSTR text, const AppServices& services, const LogSwitches& switches) {
    postLine(level, text, services);
    if (services.echo) services.echo(level, text);
    if (switches.bGenerateLog) appendLine(text, services, switches);
}

void CAppLog::PostLogLine(int level, LPCTSTR text) {
    KeepLastError keep;
    postLine(level, text, *GetAppServices());
}

void CAppLog::AppendToLogFile(LPCTSTR text) {
    auto services = GetAppServices();
    KeepLastError keep;
    SectionHold hold(m_section);
    appendLine(text, *services, currentSwitches(*services));
}

void CAppLog::postLine(int level, LPCTSTR text, const AppServices& services) {
    HWND window = services.mainWindow ? services.mainWindow() : nullptr;
    if (!window) return;
    LPWSTR copy = _wcsdup(text ? text : u"");
    if (!copy) return;
    // A copy that could not be posted has no receiver to free it.
    if (!PostMessage(window, UM_LOG_MESSAGE, static_cast<WPARAM>(level), reinterpret_cast<LPARAM>(copy))) free(copy);
}

void CAppLog::appendLine(LPCTSTR text, const AppServices& services, const LogSwitches& switches) {
    // A line logged while the data file path is found (a data folder that cannot be made) is shown, not
    // filed: filing it would ask for the path again, without end.
    static thread_local bool t_findingPath = false;
    if (t_findingPath || !services.dataFilePath) return;
    t_findingPath = true;
    CString path = services.dataFilePath(kLogFileName);
    t_findingPath = false;
    if (path.IsEmpty()) return;
    HANDLE file = openLogFileForAppend(path, switches.dwMaxLogSize);
    if (file == INVALID_HANDLE_VALUE) return;
    plat::wstring line = fileLine(text, switches.bShowTimeStamp);
    DWORD bytes = static_cast<DWORD>(line.size() * sizeof(WCHAR));
    DWORD written = 0;
    WriteFile(file, line.data(), bytes, &written, nullptr);
    CloseHandle(file);
}

// The application log: any thread writes a line with a level; the line goes to the main window (the Log page)
// and, when the user asked for it, to "Vexo2.log" in the data folder.
//
// The application object's Log, LogResource, PostLogLine and AppendToLogFile are this log's operations
// (AppLog()). A format is always program text: Log takes only a string literal as its format, so text from
// outside (addresses, server replies, file names) travels as an argument ("%s") or through LogText.
#pragma once

#include "AppServices.h"

#include "plat/AfxString.h"
#include "plat/AfxSync.h"
#include "plat/Types.h"

#include <cstdarg>

// The window message that carries one line to the main window: wParam the level, lParam a heap copy of the
// text (free() it) that belongs to the receiver.
#define UM_LOG_MESSAGE 33770

enum LogLevel {
    LOG_INFO = 1,   // user actions and main steps
    LOG_ERROR = 2,
    LOG_DEBUG = 3,  // kept only while "General.bDebug" is on
    LOG_FILE = 4,   // kept only while "General.bGenerateLog" is on
};

// The file name of the log in the data folder.
constexpr const WCHAR* kLogFileName = u"Vexo2.log";
// A line is cut to this many characters.
constexpr int kMaxLogLine = 16380;

// A printf-style format known when the program is built. Only a string literal converts to it; "%n" is refused.
class LogFormat {
public:
    template <size_t N>
    consteval LogFormat(const WCHAR (&text)[N]) : m_text(text) {
        for (size_t i = 0; i + 1 < N; ++i) {
            if (text[i] != u'%') continue;
            size_t j = i + 1;
            while (j + 1 < N && isFlagOrSize(text[j])) ++j;
            if (text[j] == u'n') refuseWriteBack();
            if (text[j] == u'%') i = j;
        }
    }
    LPCWSTR get() const { return m_text; }

private:
    static consteval bool isFlagOrSize(WCHAR c) {
        return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'.' ||
               c == u'*' || c == u'h' || c == u'l' || c == u'L' || c == u'I' || c == u'w' || c == u'j' ||
               c == u'z' || c == u't';
    }
    // Not a constant expression: a format with "%n" does not compile.
    static void refuseWriteBack() {}

    LPCWSTR m_text;
};

class CAppLog {
public:
    CAppLog() = default;
    CAppLog(const CAppLog&) = delete;
    CAppLog& operator=(const CAppLog&) = delete;

    // A printf-style line (Windows wide conventions). CString arguments may be passed as they are.
    template <class... Args>
    void Log(int level, LogFormat format, const Args&... args) {
        logVarArgs(level, format.get(), plat::afx::formatArg(args)...);
    }
    void LogV(int level, LogFormat format, va_list args);
    // A text as it is, never read as a format.
    void LogText(int level, LPCTSTR text);

    // The same with a format from the string table in its stored form. A text holding "%1" is expanded with
    // numbered inserts ("%1", "%2"... default type !s!); any other text is a printf-style format.
    template <class... Args>
    void LogResource(int level, UINT id, const Args&... args) {
        logResourceVarArgs(level, id, plat::afx::formatArg(args)...);
    }
    void LogResourceV(int level, UINT id, va_list args);

    // Posts UM_LOG_MESSAGE with a heap copy of the text to the main window, when there is one.
    void PostLogLine(int level, LPCTSTR text);
    // Appends one line to the log file.
    void AppendToLogFile(LPCTSTR text);

private:
    void logVarArgs(int level, LPCWSTR format, ...);
    void logResourceVarArgs(int level, UINT id, ...);
    void logFormatted(int level, LPCWSTR format, va_list args);
    // The level filter, then under m_section: makeLine() gives the text, which is cut, posted and filed.
    template <class MakeLine>
    void writeLine(int level, MakeLine makeLine);
    // Under m_section: the post and the file append of one line, so that lines reach the window and the file
    // in the same order.
    void emit(int level, LPCWSTR text, const AppServices& services, const LogSwitches& switches);
    void postLine(int level, LPCTSTR text, const AppServices& services);
    void appendLine(LPCTSTR text, const AppServices& services, const LogSwitches& switches);

    CCriticalSection m_section;  // the log's critical section: held from formatting to the end of the append
};

// The one application-wide log.
CAppLog& AppLog();

// A download run by a test on the download's own threads: what it reports (lines and events, recorded under a
// lock), the answers it gets to its questions, waits for what it reports, and the files and digests the tests
// compare.
#pragma once

#include "Sha256.h"
#include "vxD.h"

#include "testsupport/DeviceFiles.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

using namespace std::chrono_literals;

// Generous: a download that ends at all ends well inside it.
constexpr std::chrono::milliseconds kJobLimit = 60s;

class DownloadWatch {
public:
    struct Line {
        int kind;
        std::string text;
        std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now();
    };
    struct Event {
        DWORD code;
        DWORD_PTR argument;
    };
    // Answers a question (or returns 1): code, argument -> answer.
    using Answer = std::function<int(DWORD, DWORD_PTR)>;

    void attach(vxD& download) {
        download.SetMessageCallback(&DownloadWatch::onLine, this);
        download.SetEventCallback(&DownloadWatch::onEvent, this);
    }
    void setAnswer(Answer answer) {
        std::lock_guard hold(m_lock);
        m_answer = std::move(answer);
    }
    // Runs on the thread that logs each line, after the line is recorded.
    using LineHook = std::function<void(const std::string&)>;
    void setLineHook(LineHook hook) {
        std::lock_guard hold(m_lock);
        m_lineHook = std::move(hook);
    }

    bool waitForEvent(DWORD code, DWORD_PTR argument, std::chrono::milliseconds limit = kJobLimit) {
        return waitForEvents(code, argument, 1, limit);
    }
    // Until the event has come `times` times.
    bool waitForEvents(DWORD code, DWORD_PTR argument, int times, std::chrono::milliseconds limit = kJobLimit) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] { return countLocked(code, argument) >= times; });
    }
    // The job thread's last word.
    bool waitForJobEnd(std::chrono::milliseconds limit = kJobLimit) {
        return waitForEvent(DOWNLOAD_JOB_STATE, JOB_THREAD_ENDED, limit);
    }
    bool waitForLine(const std::string& text, std::chrono::milliseconds limit = kJobLimit) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] {
            for (const Line& line : m_lines)
                if (line.text == text) return true;
            return false;
        });
    }

    std::vector<Line> lines() const {
        std::lock_guard hold(m_lock);
        return m_lines;
    }
    std::vector<Event> events() const {
        std::lock_guard hold(m_lock);
        return m_events;
    }
    int count(DWORD code, DWORD_PTR argument) const {
        std::lock_guard hold(m_lock);
        return countLocked(code, argument);
    }
    int countCode(DWORD code) const {
        std::lock_guard hold(m_lock);
        int n = 0;
        for (const Event& event : m_events) n += event.code == code;
        return n;
    }
    int countLines(const std::string& text) const {
        std::lock_guard hold(m_lock);
        int n = 0;
        for (const Line& line : m_lines) n += line.text == text;
        return n;
    }
    bool hasLine(int kind, const std::string& text) const {
        std::lock_guard hold(m_lock);
        for (const Line& line : m_lines)
            if (line.kind == kind && line.text == text) return true;
        return false;
    }
    // Every line, one a row, for failure messages.
    std::string transcript() const {
        std::lock_guard hold(m_lock);
        std::string out;
        for (const Line& line : m_lines) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(line.when - m_created).count();
            out += std::to_string(ms) + " ms: " + std::to_string(line.kind) + " " + line.text + "\n";
        }
        return out;
    }

private:
    int countLocked(DWORD code, DWORD_PTR argument) const {
        int n = 0;
        for (const Event& event : m_events) n += event.code == code && event.argument == argument;
        return n;
    }
    static void onLine(vxD*, int kind, LPCWSTR text, void* self) {
        auto* watch = static_cast<DownloadWatch*>(self);
        const std::string line = plat::toUtf8(plat::view(text));
        LineHook hook;
        {
            std::lock_guard hold(watch->m_lock);
            watch->m_lines.push_back({kind, line, std::chrono::steady_clock::now()});
            watch->m_changed.notify_all();
            hook = watch->m_lineHook;
        }
        if (hook) hook(line);
    }
    static int onEvent(vxD*, DWORD code, DWORD_PTR argument, void* self) {
        auto* watch = static_cast<DownloadWatch*>(self);
        Answer answer;
        {
            std::lock_guard hold(watch->m_lock);
            // Pointer arguments are gone after the call: only the code is kept for them.
            const bool pointer = code == SERVER_MESSAGE || code == TRANSFER_PROGRESS;
            watch->m_events.push_back({code, pointer ? 0 : argument});
            watch->m_changed.notify_all();
            answer = watch->m_answer;
        }
        return answer ? answer(code, argument) : 1;
    }

    const std::chrono::steady_clock::time_point m_created = std::chrono::steady_clock::now();
    mutable std::mutex m_lock;  // everything below
    std::condition_variable m_changed;
    std::vector<Line> m_lines;
    std::vector<Event> m_events;
    Answer m_answer;
    LineHook m_lineHook;
};

// A download of address into a folder of the device root, directly connected, with quick retries.
inline std::unique_ptr<vxD> makeDownload(const std::string& address, const char16_t* folder = u"\\Downloads\\") {
    auto download = std::make_unique<vxD>();
    EXPECT_EQ(download->SetUrl(CString(plat::fromUtf8(address).c_str()), FALSE), INET_SUCCESS) << address;
    download->GetSource().dwAccessType = ACCESS_DIRECT;
    DownloadOptions& options = download->GetOptions();
    options.strLocalPath.Assign(folder);
    options.dwRetryDelay = 200;
    options.dwTimeOut = 5000;
    options.dwIfExists = IF_EXISTS_OVERWRITE;
    options.strTempExt.Assign(u"");
    download->SetMirrorCheckInterval(0);
    return download;
}

inline std::string u8(const CString& text) { return testsupport::utf8(text); }

inline std::filesystem::path hostPathOf(const CString& devicePath) { return testsupport::hostPath(devicePath); }

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string sha256(const std::string& bytes) {
    vexo::Sha256 hasher;
    hasher.update(bytes.data(), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : hasher.finish()) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

// Bytes that differ at every offset of a large file, so bytes written at the wrong place show.
inline std::string numberedBytes(size_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A server's reply to a request with `range` ("bytes=a-b", "bytes=a-" or empty) for `body`: a 206 with its part,
// or a 200 with all of it; `fields` go into the head as they are.
inline std::string replyForRange(const std::string& body, const std::string& range, const std::string& fields) {
    if (range.empty())
        return "HTTP/1.1 200 OK\r\n" + fields + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const size_t equals = range.find('=');
    const size_t dash = range.find('-', equals);
    const uint64_t first = std::stoull(range.substr(equals + 1));
    uint64_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : body.size() - 1;
    last = std::min<uint64_t>(last, body.size() - 1);
    if (first >= body.size())
        return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(body.size()) +
               "\r\nContent-Length: 0\r\n\r\n";
    const std::string part = body.substr(first, last - first + 1);
    return "HTTP/1.1 206 Partial Content\r\n" + fields + "Content-Range: bytes " + std::to_string(first) + "-" +
           std::to_string(last) + "/" + std::to_string(body.size()) + "\r\nContent-Length: " +
           std::to_string(part.size()) + "\r\n\r\n" + part;
}

}  // namespace enginetest

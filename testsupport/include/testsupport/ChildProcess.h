// A helper program run for a multi-process test: started with an argument vector, talked to through its
// standard input and output, one line at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// What of the child's output its reader gets: standard output alone, or standard error mixed in.
enum class ChildOutput { Standard, WithErrors };

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 ChildOutput output = ChildOutput::Standard);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    // The next line of output without its newline; nothing at the end of output or after the time limit.
    std::optional<std::string> readLine(int timeoutMs = 10000);
    // Skips lines until one starts with prefix.
    std::optional<std::string> lineStartingWith(const std::string& prefix, int timeoutMs = 10000);
    bool writeLine(const std::string& line);
    // Bytes as they are, no newline added (a line the child has only part of).
    bool write(const std::string& bytes);
    // How much of what was written the child has not read yet (0 once it took everything).
    size_t unreadInput() const;
    // Ends the child's standard input (a helper may wait for that as its signal to go).
    void closeInput();
    void kill(int signal);
    // The exit code, or -signal; waits at most timeoutMs (then -1).
    int wait(int timeoutMs = 10000);

private:
    pid_t m_pid = -1;
    int m_in = -1;   // the child's standard input
    int m_out = -1;  // the child's standard output
    std::string m_buffer;
    bool m_reaped = false;
    int m_status = 0;
};

// One run of a program to its end: what it printed, line by line, and its exit code.
struct ProgramRun {
    int exitCode = -1;
    std::vector<std::string> lines;
};

// Runs program to its end; each line read and the final wait take at most timeoutMs.
ProgramRun runToEnd(const std::filesystem::path& program, const std::vector<std::string>& args,
                    int timeoutMs = 30000, ChildOutput output = ChildOutput::Standard);

}  // namespace testsupport

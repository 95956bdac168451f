// platctl: drives the programs of one device root ($DEVICE_ROOT) from outside, one verb a run (or many, read from
// standard input), one result a line.
#include "Command.h"

#include "plat/WindowControl.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

struct Verb {
    const char* name;
    int (*run)(const platctl::Args&);
    const char* arguments;
    const char* result;
};

const Verb kVerbs[] = {
    {"windows", platctl::windowsVerb, "", "every top-level window: HWND pid class \"title\" x,y,w,h visible|hidden"},
    {"wait", platctl::waitVerb, "CLASS|- TITLE|- [SECONDS]", "the HWND once such a window exists"},
    {"settle", platctl::settleVerb, "HWND [SECONDS]", "once the window's thread has handled all posted to it"},
    {"children", platctl::childrenVerb, "HWND", "each descendant, depth first: HWND id class \"text\" x,y,w,h"},
    {"text", platctl::textVerb, "HWND", "the window text"},
    {"command", platctl::commandVerb, "HWND ID", "posts WM_COMMAND with that id"},
    {"post", platctl::postVerb, "HWND MSG WPARAM LPARAM", "posts a message (numbers only)"},
    {"send", platctl::sendVerb, "HWND MSG WPARAM LPARAM", "sends a message (numbers only), prints the result"},
    {"copydata", platctl::copydataVerb, "CLASS|- TITLE|- TEXT", "sends WM_COPYDATA with TEXT, prints the result"},
    {"clipboard", platctl::clipboardVerb, "[TEXT]", "prints the clipboard's text, or sets it"},
    {"tap", platctl::tapVerb, "HWND X Y", "a stylus tap at a point of the client area"},
    {"hold", platctl::holdVerb, "HWND X Y", "the stylus held down at a point of the client area"},
    {"key", platctl::keyVerb, "HWND VK", "a key pressed and released"},
    {"shot", platctl::shotVerb, "HWND|screen FILE.png", "a picture of the window, or of a program's screen"},
    {"navigate", platctl::navigateVerb, "URL", "the device browser goes to the address"},
    {"screen", platctl::screenVerb, "", "the screen a program started now gets: WIDTHxHEIGHT@DPI"},
    {"turn", platctl::turnVerb, "portrait|landscape", "turns every program's screen; prints WIDTHxHEIGHT@DPI"},
    {"bars", platctl::barsVerb, "[HWND]", "HWND \"TITLE\" of the window in front, then its soft keys' texts"},
};

int runVerb(const char* name, const platctl::Args& args) {
    for (const Verb& v : kVerbs)
        if (!std::strcmp(name, v.name)) {
            const int result = v.run(args);
            std::fflush(stdout);
            return result;
        }
    std::fprintf(stderr, "platctl: unknown verb %s\n", name);
    return platctl::kUsage;
}

// One argument a line, with backslash and newline escaped as \\ and \n.
std::string unescaped(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        out += line[++i] == 'n' ? '\n' : line[i];
    }
    return out;
}

// Verbs read from standard input, each as a line with the number of its words, then the words a line each (the verb
// first); each answered with its result lines, then a line of a NUL and its exit code (no result line holds a NUL). A driver that runs many verbs
// pays for one start. Between verbs the session is no program of the root, as no run is: turns and listings of
// others do not ask it. Ends at the end of the input.
int session() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const long count = std::strtol(line.c_str(), nullptr, 10);
        platctl::Args words;
        while (static_cast<long>(words.size()) < count && std::getline(std::cin, line)) words.push_back(unescaped(line));
        if (count < 1 || static_cast<long>(words.size()) != count) return platctl::kUsage;
        const int result = runVerb(words[0].c_str(), platctl::Args(words.begin() + 1, words.end()));
        plat::control::stopServing();
        std::fputc('\0', stdout);
        std::fprintf(stdout, "%d\n", result);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    return platctl::kOk;
}

int help(FILE* out) {
    std::fprintf(out, "usage: platctl VERB ARGS...   (drives the programs of $DEVICE_ROOT)\n");
    for (const Verb& v : kVerbs) std::fprintf(out, "  %-10s %-26s %s\n", v.name, v.arguments, v.result);
    std::fprintf(out, "  %-10s %-26s %s\n", "session", "", "for test drivers: verbs read from standard input, each a "
                 "line with its number of words, then a word a line (\\ as \\\\, newline as \\n); each result "
                 "ends with a line of NUL and the exit code");
    return out == stdout ? platctl::kOk : platctl::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return help(stderr);
    if (!std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) return help(stdout);
    if (!std::strcmp(argv[1], "session") && argc == 2) return session();
    for (const Verb& v : kVerbs)
        if (!std::strcmp(argv[1], v.name)) return runVerb(argv[1], platctl::Args(argv + 2, argv + argc));
    std::fprintf(stderr, "platctl: unknown verb %s\n", argv[1]);
    return help(stderr);
}

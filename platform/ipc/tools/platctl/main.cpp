// platctl: drives the programs of one device root ($DEVICE_ROOT) from outside, one verb a run, one result a line.
#include "Command.h"

#include <cstdio>
#include <cstring>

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

int help(FILE* out) {
    std::fprintf(out, "usage: platctl VERB ARGS...   (drives the programs of $DEVICE_ROOT)\n");
    for (const Verb& v : kVerbs) std::fprintf(out, "  %-10s %-26s %s\n", v.name, v.arguments, v.result);
    return out == stdout ? platctl::kOk : platctl::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return help(stderr);
    if (!std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) return help(stdout);
    for (const Verb& v : kVerbs)
        if (!std::strcmp(argv[1], v.name)) {
            const int result = v.run(platctl::Args(argv + 2, argv + argc));
            std::fflush(stdout);
            return result;
        }
    std::fprintf(stderr, "platctl: unknown verb %s\n", argv[1]);
    return help(stderr);
}

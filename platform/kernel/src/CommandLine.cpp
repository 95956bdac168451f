// Windows command lines: split into arguments with the C runtime's quoting rules, and joined back.
#include "plat/Process.h"

namespace plat {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Scans once, left to right, with i shared by every step. Empty or all-blank input gives an empty
// vector, even when startsWithProgram is set.
std::vector<wstring> splitCommandLine(wstring_view line, bool startsWithProgram) {
    std::vector<wstring> arguments;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && isBlank(line[i])) ++i;
    };
    skipBlanks();
    // The program name has simpler rules: backslashes are plain characters and a quoted part ends
    // at the next quote. Text touching the closing quote still belongs to the name, so "C:\a b"c
    // gives C:\a bc.
    if (startsWithProgram && i < line.size()) {
        wstring program;
        if (line[i] == u'"') {
            const size_t close = line.find(u'"', i + 1);
            program = line.substr(i + 1, close == wstring_view::npos ? wstring_view::npos : close - i - 1);
            i = close == wstring_view::npos ? line.size() : close + 1;
        }
        while (i < line.size() && !isBlank(line[i])) program += line[i++];
        arguments.push_back(std::move(program));
    }
    for (skipBlanks(); i < line.size(); skipBlanks()) {
        wstring argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == u'\\') {
                size_t slashes = 0;
                while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
                // Backslashes are special only before a quote. Three of them and a quote give one
                // backslash and a literal quote; two give one backslash and leave the quote for
                // the next pass, where it opens or closes quoting.
                if (i < line.size() && line[i] == u'"') {
                    argument.append(slashes / 2, u'\\');
                    if (slashes % 2) argument += line[i++];
                } else {
                    argument.append(slashes, u'\\');
                }
            } else if (line[i] == u'"') {
                // Inside quotes a doubled quote is one literal quote and quoting goes on: "a""b"
                // gives a"b.
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

wstring joinCommandLine(const std::vector<wstring>& arguments) {
    wstring line;
    for (const wstring& argument : arguments) {
        if (!line.empty()) line += u' ';
        // An empty argument must be quoted, or it would vanish when the line is split again.
        if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == wstring::npos) {
            line += argument;
            continue;
        }
        line += u'"';
        size_t slashes = 0;
        for (char16_t c : argument) {
            if (c == u'\\') {
                ++slashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stay as they are.
            line.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, u'\\');
        line += u'"';
    }
    return line;
}

wstring commandLineFromArgs(int argc, char** argv) {
    std::vector<wstring> arguments;
    // Starts at 1 to leave out argv[0], so the result splits back with startsWithProgram false.
    for (int i = 1; i < argc; ++i) arguments.push_back(fromUtf8(argv[i]));
    return joinCommandLine(arguments);
}

}  // namespace plat

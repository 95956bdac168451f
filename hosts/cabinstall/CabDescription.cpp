// Reading a cabinet's description.
#include "CabDescription.h"

#include "plat/Text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace cabinstall {

Description ParseDescription(std::string_view text) {
    Description sections;
    std::string current;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) sections[current][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return sections;
}

Description ReadDescription(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseDescription(text);
}

const Section& SectionOf(const Description& description, const std::string& title) {
    static const Section none;
    const auto found = description.find(title);
    return found == description.end() ? none : found->second;
}

InstallDescription::InstallDescription(Description description) {
    const auto take = [&](const char* title) {
        const auto found = description.find(title);
        return found == description.end() ? Section() : std::move(found->second);
    };
    Section application = take("Application");
    const auto value = [&](const char* key) {
        const auto found = application.find(key);
        return found == application.end() ? std::string() : std::move(found->second);
    };
    name = value("Name");
    setup = value("Setup");
    installDir = value("InstallDir");
    files = take("Files");
    selfRegister = take("SelfRegister");
    registry = take("Registry");
}

std::string Expand(std::string folder, const std::string& installDir) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"%InstallDir%", installDir}, {"%CE11%", "\\Windows\\Start Menu\\Programs"}, {"%CE1%", "\\Program Files"},
        {"%CE2%", "\\Windows"}};
    for (const auto& [name, value] : names)
        for (size_t at = 0; (at = folder.find(name, at)) != std::string::npos; at += value.size())
            folder.replace(at, name.size(), value);
    return folder;
}

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return IsControl(c); });
}

}  // namespace

bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || HasControl(name)) return false;
    return name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

bool FitsTheDevice(const std::string& name) {
    return name.size() <= NAME_MAX && plat::fromUtf8(name).size() <= kLongestDeviceName;
}

std::string Shortened(const std::string& name) {
    constexpr size_t kShown = 24;
    const std::u16string wide = plat::fromUtf8(name);
    if (wide.size() <= kShown) return Printable(name);
    return Printable(plat::toUtf8(wide.substr(0, kShown))) + "... (" + std::to_string(wide.size()) + " characters)";
}

std::string Printable(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (!IsControl(c)) {
            out += char(c);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
    }
    return out;
}

namespace {

constexpr std::string_view kNumberPrefix = "dword:";

HKEY RootNamed(const std::string& name) {
    if (name == "HKLM") return HKEY_LOCAL_MACHINE;
    if (name == "HKCU") return HKEY_CURRENT_USER;
    if (name == "HKCR") return HKEY_CLASSES_ROOT;
    return nullptr;
}

}  // namespace

std::optional<RegistryLine> ParseRegistryLine(const std::string& target, const std::string& data,
                                              const std::string& installDir, std::string& fault) {
    if (HasControl(target)) {
        fault = "a key or value name holds a control character";
        return std::nullopt;
    }
    const size_t slash = target.find('\\');
    const size_t comma = target.rfind(',');
    fault = "not of the form ROOT\\key,name";
    if (slash == std::string::npos || comma == std::string::npos || comma < slash) return std::nullopt;
    RegistryLine line;
    line.rootName = target.substr(0, slash);
    line.root = RootNamed(line.rootName);
    line.key = target.substr(slash + 1, comma - slash - 1);
    line.value = target.substr(comma + 1);
    if (!line.root || line.key.empty()) return std::nullopt;
    if (data.compare(0, kNumberPrefix.size(), kNumberPrefix) == 0) {
        char* end = nullptr;
        const std::string digits = data.substr(kNumberPrefix.size());
        line.number = DWORD(std::strtoul(digits.c_str(), &end, 0));
        fault = "dword: without a number";
        if (digits.empty() || *end) return std::nullopt;
        line.type = REG_DWORD;
    } else {
        line.text = Expand(data, installDir);
    }
    fault.clear();
    return line;
}

}  // namespace cabinstall

// Reading a cabinet's description.
#include "CabDescription.h"

#include <cstdlib>
#include <fstream>
#include <utility>

namespace cabinstall {

Description ReadDescription(const std::string& path) {
    Description sections;
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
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

Section SectionOf(const Description& description, const std::string& title) {
    const auto found = description.find(title);
    return found == description.end() ? Section{} : found->second;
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

bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const unsigned char c : name)
        if (c < 0x20 || std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos) return false;
    return true;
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
                                              const std::string& installDir) {
    const size_t slash = target.find('\\');
    const size_t comma = target.rfind(',');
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
        if (digits.empty() || *end) return std::nullopt;
        line.type = REG_DWORD;
    } else {
        line.text = Expand(data, installDir);
    }
    return line;
}

}  // namespace cabinstall

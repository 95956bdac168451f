// A cabinet's description ("_setup.ini") as the device's installer reads it: sections of name=value lines, the
// folder names it expands, and its registry lines.
#pragma once

#include "plat/Registry.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cabinstall {

using Section = std::map<std::string, std::string>;
using Description = std::map<std::string, Section>;

Description ParseDescription(std::string_view text);
Description ReadDescription(const std::string& path);
// The section's lines, or none when the description has no such section; valid while the description is.
const Section& SectionOf(const Description& description, const std::string& title);

// What an install reads of a description, taken out of it once: the application's name, setup library and
// install folder as written (each empty when not given), and the lines of its sections.
struct InstallDescription {
    // Implicit: a description read whole installs as it is.
    InstallDescription(Description description);
    std::string name;
    std::string setup;
    std::string installDir;
    Section files;
    Section selfRegister;
    Section registry;
};

// Replaces %CE1% (\Program Files), %CE2% (\Windows), %CE11% (the Start menu's programs) and %InstallDir%.
std::string Expand(std::string folder, const std::string& installDir);

// A name that stays one entry of one folder: not empty, no separator, drive or wildcard, not "." or "..".
bool IsPlainName(const std::string& name);

// The longest name of a file or folder on the device, in characters.
constexpr size_t kLongestDeviceName = 255;
// Whether the device can keep an entry of that name: at most kLongestDeviceName characters, and no more bytes than
// the storage beneath keeps in a name.
bool FitsTheDevice(const std::string& name);
// A name too long to show whole in a message: its start, "...", and its length in characters.
std::string Shortened(const std::string& name);

// One [Registry] line: "HKLM\key path,value name=data", data "dword:N" for a number, else text (expanded).
struct RegistryLine {
    HKEY root = nullptr;
    std::string rootName;
    std::string key;
    std::string value;
    DWORD type = REG_SZ;
    DWORD number = 0;
    std::string text;
};
// A key or value name holding a control character (a NUL among them) is refused: the registry would take it only
// up to a NUL. fault says why a line is refused.
std::optional<RegistryLine> ParseRegistryLine(const std::string& target, const std::string& data,
                                              const std::string& installDir, std::string& fault);

// The text with each control character written as \xNN, for messages.
std::string Printable(const std::string& text);

}  // namespace cabinstall

// Packs pictures into the game's image pack: edgepack OUTPUT FILE... Each file is stored under its own name.
// The pack is written beside the output and renamed over it, so a failed run leaves the old pack.
#include "plat/edge/PackFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: edgepack OUTPUT FILE...\n");
        return 2;
    }
    std::vector<plat::edge::PackEntry> entries;
    for (int i = 2; i < argc; ++i) {
        plat::edge::PackEntry entry;
        entry.name = std::filesystem::path(argv[i]).filename().string();
        if (!readFile(argv[i], entry.bytes)) {
            std::fprintf(stderr, "edgepack: cannot read %s\n", argv[i]);
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    const std::vector<std::uint8_t> pack = plat::edge::buildPack(entries);
    if (pack.empty()) {
        std::fprintf(stderr, "edgepack: a name is longer than 255 bytes or the pack is too large\n");
        return 1;
    }
    const std::filesystem::path output(argv[1]);
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pack.data()), std::streamsize(pack.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "edgepack: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::fprintf(stderr, "edgepack: cannot rename to %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}

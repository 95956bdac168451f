// A second process for the registry tests: it writes to the device registry named by DEVICE_ROOT.
//   write <key> <prefix> <count>   after a byte (or EOF) on stdin, sets DWORD values <prefix>0.. = 0..
//   churn <key>                    rewrites values with growing binary data forever, saying "ready" on stdout
//                                  once the first round is stored
//   set-dword <key> <name> <n>     sets one DWORD value
//   fill <key>                     stores ever more values of 4 KiB until a write fails, then prints
//                                  "failed <result>"
//   batch <key> <prefix> <count>   sets DWORD values <prefix>0.. in one batch, says "written" on stdout, and
//                                  commits after a byte on stdin (EOF ends it without a commit)
#include "plat/Registry.h"
#include "plat/Text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

HKEY createKey(const char* path) {
    HKEY key = nullptr;
    auto wide = plat::fromUtf8(path);
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "create %s failed: %d\n", path, static_cast<int>(rc));
        std::exit(2);
    }
    return key;
}

bool setDword(HKEY key, const plat::wstring& name, DWORD value) {
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

int writeMany(const char* path, const char* prefix, int count) {
    HKEY key = createKey(path);
    char go;
    [[maybe_unused]] ssize_t n = ::read(0, &go, 1);
    for (int i = 0; i < count; ++i) {
        if (!setDword(key, plat::fromUtf8(prefix + std::to_string(i)), static_cast<DWORD>(i))) return 3;
    }
    RegCloseKey(key);
    return 0;
}

// Each value "v<i>" holds (round * 64 + i) % 251 repeated over a length that grows with the round, so a
// reader can tell whole values from torn ones.
[[noreturn]] void churn(const char* path) {
    HKEY key = createKey(path);
    for (unsigned round = 0;; ++round) {
        for (unsigned i = 0; i < 64; ++i) {
            std::vector<BYTE> data(256 + (round % 16) * 512, static_cast<BYTE>((round * 64 + i) % 251));
            auto name = plat::fromUtf8("v" + std::to_string(i));
            RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        }
        if (round == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}

int fill(const char* path) {
    HKEY key = createKey(path);
    const std::vector<BYTE> data(4096, 0x5A);
    for (unsigned i = 0;; ++i) {
        auto name = plat::fromUtf8("v" + std::to_string(i));
        const LONG rc = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        if (rc != ERROR_SUCCESS) {
            std::printf("failed %d\n", static_cast<int>(rc));
            break;
        }
    }
    RegCloseKey(key);
    return 0;
}

int writeBatch(const char* path, const char* prefix, int count) {
    HKEY key = createKey(path);
    plat::RegistryBatch batch;
    if (batch.status() != ERROR_SUCCESS) return 3;
    for (int i = 0; i < count; ++i)
        if (!setDword(key, plat::fromUtf8(prefix + std::to_string(i)), static_cast<DWORD>(i))) return 3;
    std::fputs("written\n", stdout);
    std::fflush(stdout);
    char go;
    if (::read(0, &go, 1) != 1) return 4;
    RegCloseKey(key);
    return batch.commit() == ERROR_SUCCESS ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 5) return writeMany(argv[2], argv[3], std::atoi(argv[4]));
    if (command == "churn" && argc == 3) churn(argv[2]);
    if (command == "batch" && argc == 5) return writeBatch(argv[2], argv[3], std::atoi(argv[4]));
    if (command == "set-dword" && argc == 5) {
        HKEY key = createKey(argv[2]);
        bool ok = setDword(key, plat::fromUtf8(argv[3]), static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
        RegCloseKey(key);
        return ok ? 0 : 3;
    }
    if (command == "fill" && argc == 3) return fill(argv[2]);
    std::fprintf(stderr, "usage: plat_registry_helper write|churn|set-dword|fill|batch ...\n");
    return 1;
}

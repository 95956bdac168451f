// Real zip archives made in tests with minizip's writer, on a host path of the device root.
#pragma once

#include "testsupport/DeviceFiles.h"

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessera_test {

// The constructor's defaults let a braced list stop early: {"THEME.INI", text} is a deflated item
// with no extra field and no password.
struct ZipItem {
    ZipItem(std::string itemName, std::string itemData, int itemMethod = Z_DEFLATED, std::string extra = {},
            const char* itemPassword = nullptr)
        : name(std::move(itemName)), data(std::move(itemData)), method(itemMethod), centralExtra(std::move(extra)),
          password(itemPassword) {}

    std::string name;
    std::string data;
    int method = Z_DEFLATED;  // 0 stores the data as it is
    // Written to the central directory record only; makeZip passes null for the extra field of the
    // local header.
    std::string centralExtra;
    // Borrowed, so the text must live until makeZip returns; null writes the item unencrypted.
    const char* password = nullptr;
};

inline void makeZip(LPCWSTR devicePath, const std::vector<ZipItem>& items) {
    const auto host = testsupport::hostPath(devicePath);
    std::filesystem::create_directories(host.parent_path());
    zipFile zip = zipOpen64(host.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& item : items) {
        zip_fileinfo info{};
        // minizip counts months from 0, so these fields mean 12:30:00 on 15 June 2024.
        info.tmz_date = {0, 30, 12, 15, 5, 2024};
        if (!item.name.empty() && item.name.back() == '/') info.external_fa = 0x10;  // MS-DOS folder attribute
        // Needed before any data is written, because minizip puts part of it in the encryption
        // header of an item with a password.
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()));
        ASSERT_EQ(zipOpenNewFileInZip3_64(zip, item.name.c_str(), &info, nullptr, 0,
                                          item.centralExtra.empty() ? nullptr : item.centralExtra.data(),
                                          static_cast<uInt>(item.centralExtra.size()), nullptr, item.method,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, item.password,
                                          crc, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, item.data.data(), static_cast<unsigned>(item.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Writes the central directory; until then the file cannot be opened as an archive.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Binary mode keeps every byte as written; a file that cannot be opened gives an empty string.
inline std::string hostFileBytes(LPCWSTR devicePath) {
    std::ifstream in(testsupport::hostPath(devicePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tessera_test

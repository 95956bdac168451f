// Reading and writing "Nonagrid.cfg".
#include "nonagrid/SavedState.h"

#include "plat/Files.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kMagic[] = "NGCFG1.0";
constexpr size_t kMagicField = 32;
constexpr size_t kWallpaperAt = 32;
constexpr size_t kReservedAt = 36;
constexpr size_t kZerosAt = 484;  // up to the game record
constexpr size_t kZerosEnd = 556;

uint32_t getU32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

bool zeros(const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [](uint8_t byte) { return byte == 0; });
}

// The magic, padded with zeros to its field.
bool magicWhole(const uint8_t* state) {
    return std::memcmp(state, kMagic, sizeof(kMagic)) == 0 && zeros(state + sizeof(kMagic), state + kMagicField);
}

// What the file holds beside the session, as the game writes it: a wallpaper it has, zeros where it keeps
// nothing.
bool framingWhole(const uint8_t* state) {
    return getU32(state + kWallpaperAt) < uint32_t(kWallpaperCount) && getU32(state + kReservedAt) == 0 &&
           zeros(state + kZerosAt, state + kZerosEnd);
}

}  // namespace

bool StateFile::openExisting() {
    m_file = CreateFileW(reinterpret_cast<LPCWSTR>(m_path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_file != INVALID_HANDLE_VALUE;
}

bool StateFile::Open(const std::u16string& path) {
    Close();
    m_path = path;
    return openExisting();
}

void StateFile::Close() {
    if (m_file == INVALID_HANDLE_VALUE) return;
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

DWORD StateFile::Read(void* buffer, DWORD size) {
    DWORD total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(m_file, static_cast<uint8_t*>(buffer) + total, size - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

bool StateFile::Write(const void* buffer, DWORD size) {
    if (m_file == INVALID_HANDLE_VALUE) return false;
    const std::u16string temporary = m_path + u".tmp";
    const LPCWSTR temporaryName = reinterpret_cast<LPCWSTR>(temporary.c_str());
    HANDLE out = CreateFileW(temporaryName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool whole = WriteFile(out, buffer, size, &written, nullptr) && written == size && FlushFileBuffers(out);
    CloseHandle(out);
    if (!whole) {
        DeleteFileW(temporaryName);
        return false;
    }
    // The file is held without sharing, so it is let go for the replacement and taken again after it.
    Close();
    const bool replaced = MoveFileExW(temporaryName, reinterpret_cast<LPCWSTR>(m_path.c_str()), MOVEFILE_REPLACE_EXISTING);
    if (!replaced) DeleteFileW(temporaryName);
    return openExisting() && replaced;
}

bool StateFile::KeepCopy(const std::u16string& suffix) {
    if (m_file == INVALID_HANDLE_VALUE) return false;
    // The file is held without sharing, so it is let go for the copy and taken again after it.
    Close();
    bool copied = false;
    for (unsigned number = 1; !copied; ++number) {
        const std::u16string copy =
            m_path + suffix + (number == 1 ? u"" : u"(" + plat::fromUtf8(std::to_string(number)) + u")");
        copied = CopyFileW(reinterpret_cast<LPCWSTR>(m_path.c_str()), reinterpret_cast<LPCWSTR>(copy.c_str()),
                           TRUE) != 0;
        const DWORD error = GetLastError();
        if (!copied && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return openExisting() && copied;
}

void StateFile::Rewind() {
    if (m_file != INVALID_HANDLE_VALUE) SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
}

std::u16string StatePathFor(const std::u16string& modulePath) {
    const size_t slash = modulePath.rfind(u'\\');
    return (slash == std::u16string::npos ? std::u16string() : modulePath.substr(0, slash + 1)) + kStateFileName;
}

SavedStateRead LoadSavedState(const uint8_t* buffer, size_t size, GameSession& session, int& wallpaper) {
    uint8_t whole[kStateFileSize] = {};
    std::memcpy(whole, buffer, size < kStateFileSize ? size : kStateFileSize);
    const uint32_t index = getU32(whole + kWallpaperAt);
    wallpaper = index < uint32_t(kWallpaperCount) ? int(index) : 0;
    if (size == 0) return SavedStateRead::Fresh;
    if (!magicWhole(whole)) return SavedStateRead::Damaged;
    if (size == kStateFileSize && framingWhole(whole) && session.Serialize(whole, SlotDirection::Load))
        return SavedStateRead::Restored;
    // The game in progress is lost; the times stay when the damage lies after them.
    session.LoadTimes(whole, size < kStateFileSize ? size : kStateFileSize);
    return SavedStateRead::Damaged;
}

void StoreSavedState(uint8_t* buffer, GameSession& session, int wallpaper) {
    std::memset(buffer, 0, kStateFileSize);
    std::memcpy(buffer, kMagic, sizeof(kMagic));
    static_assert(sizeof(kMagic) <= kMagicField);
    session.Serialize(buffer, SlotDirection::Store);
    for (int i = 0; i < 4; ++i) buffer[kWallpaperAt + i] = uint8_t(uint32_t(wallpaper) >> (8 * i));
}

SavedStateRead ReadSavedState(StateFile& file, GameSession& session, int& wallpaper) {
    // One byte more than the file holds tells a longer file from a whole one.
    std::vector<uint8_t> buffer(kStateFileSize + 1);
    file.Rewind();
    const DWORD got = file.Read(buffer.data(), DWORD(buffer.size()));
    const SavedStateRead read = LoadSavedState(buffer.data(), got, session, wallpaper);
    // The next save replaces the file with what could be read of it; the file itself is kept as it was.
    if (read == SavedStateRead::Damaged) file.KeepCopy(kDamagedSuffix);
    return read;
}

SavedGame SavedGameApartFromPlayTime(GameSession& session, int wallpaper) {
    SavedGame game;
    StoreSavedState(game.data(), session, wallpaper);
    GameSession::LeaveOutPlayTime(game.data());
    return game;
}

bool WriteSavedState(StateFile& file, GameSession& session, int wallpaper) {
    uint8_t buffer[kStateFileSize];
    StoreSavedState(buffer, session, wallpaper);
    return file.Write(buffer, kStateFileSize);
}

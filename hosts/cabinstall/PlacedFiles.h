// The files an install places and its removal deletes, reached only through folders opened without following a
// link: a file goes in under a temporary name renamed over its entry (so a link there is replaced, never
// written through), and goes out only while it is still what was placed. Paths are device paths whose last name
// is spelled as the folder has it (as FolderNames gives it).
#pragma once

#include "plat/LinkFreeFolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace cabinstall {

struct FileMark {
    uint64_t size = 0;
    std::string digest;  // SHA-256, hex
    bool operator==(const FileMark&) const = default;
};

// The folders of one install or removal, each opened once without links and held while it lasts, so that each
// file placed or removed does not walk the device from its root again. A folder that a link replaces meanwhile
// stays the one opened: nothing is ever reached through the link.
class OpenFolders {
public:
    // The folder held open, opened now when it is not yet; LinkFreeFolder::open's errors.
    DWORD open(std::u16string_view folder, const plat::LinkFreeFolder*& out);

private:
    static constexpr size_t kMostHeld = 64;  // descriptors held at most; then they are let go and opened again
    std::unordered_map<std::u16string, plat::LinkFreeFolder> m_held;  // by folded device path
    // The folder asked for last, as spelled then: entries come folder by folder, and most are found here.
    std::u16string m_lastAsked;
    const plat::LinkFreeFolder* m_last = nullptr;
};

// What an entry of the device is, as far as placing and removing care.
enum class EntryState { Missing, File, Other, Unreachable };  // Unreachable: behind a link, or unreadable

// The state of the device path, and the mark of the file when it is a plain file.
EntryState StateOf(const std::u16string& path, FileMark* mark = nullptr, OpenFolders* folders = nullptr);

// The mark of a file outside the device (an unpacked entry); none when it cannot be read.
std::optional<FileMark> MarkOf(const std::filesystem::path& source);

// Puts source at the device path, whose folder must exist, through a part beside it (PartName) that takes the
// entry's name: over the file there with replace (not while an open of it denies its delete, as the device replaces
// a file), otherwise only while nothing is there. With sourceMark (source's own, as MarkOf gave it), source itself is moved in when both are on one file system
// (with keepSource, a second name of it, so that source stays), and nothing is copied; otherwise a copy. Nothing
// half-written stays when it fails; fault then says why.
std::optional<FileMark> PlaceFile(const std::u16string& path, const std::filesystem::path& source, bool runnable,
                                  std::string& fault, OpenFolders* folders = nullptr,
                                  const FileMark* sourceMark = nullptr, bool keepSource = true,
                                  bool replace = true);

// Puts bytes at the device path, whose folder must exist, through a part beside it (PartName) that takes the
// entry's name as PlaceFile's does, so that an entry put there meanwhile by someone else stays. Nothing half-written stays when it fails; fault then says why.
bool PlaceBytes(const std::u16string& path, std::string_view bytes, bool runnable, bool replace, std::string& fault,
                OpenFolders* folders = nullptr);

// The name of the part an entry is written as before it takes the entry's name: one per entry, so that the part
// an install left when it was stopped is known for the entry's.
std::string PartName(const std::string& name);

// Why a file stays: not the one marked, or refused as the device's DeleteFile refuses it.
inline constexpr char kChangedAfterInstall[] = "it was changed after the install";
inline constexpr char kReadOnly[] = "it is read-only";
// Why a file held open against its deletion stays, as the device's DeleteFile and MoveFileEx refuse it: who holds
// it ("NAME (process N)", or "a program" when none can be seen) and what to do, for a removal or an install.
std::string HeldOpen(const std::string& holders, bool installing);

// The entries of the folders a removal goes through, each folder read once: its plain files, and the parts that
// stopped installs left, so that removing a file looks for no part that is not there.
class FolderEntries {
public:
    struct Listing {
        std::unordered_set<std::string> files;  // plain files when the folder was read
        std::unordered_set<std::string> parts;  // PartName's names of any entry
    };
    // The listing of the folder (open as opened), read now when it is not yet; none when it cannot be read.
    const Listing* of(std::u16string_view folder, int opened);

private:
    const Listing* listingOf(const std::u16string& key, int opened);

    std::unordered_map<std::u16string, Listing> m_listings;  // by folded device path
    std::u16string m_lastAsked;  // the folder of the last listing given, as spelled then
    const Listing* m_last = nullptr;
};

// Deletes the file at the device path while it is the one marked (any plain file when the mark has no digest: the
// install stopped before it was known) and DeleteFile would delete it; otherwise why it stayed (empty when there
// is nothing at the path). A part of it that a stopped install left goes in any case (with entries, when the
// folder's listing shows one). other: a second mark the file may have as well (an install stopped while writing
// over it).
bool RemovePlacedFile(const std::u16string& path, const FileMark& mark, std::string& why,
                      OpenFolders* folders = nullptr, FolderEntries* entries = nullptr,
                      const FileMark* other = nullptr);

// Why a folder stays that holds what others put in it.
inline constexpr char kNotEmpty[] = "it is not empty";

// Deletes the folder when it is empty and no link; otherwise why it stayed (empty when it is gone already).
bool RemoveEmptyFolder(const std::u16string& path, std::string& why, OpenFolders* folders = nullptr);

// Why nothing can be put in a device folder without a link: the first name on its way that is a link or no
// folder, said in device terms ("\Windows is a link"). Empty when every name on the way is a folder or missing.
std::string WhyFolderIsUnreachable(const std::u16string& folder);

}  // namespace cabinstall

// One install: the folders, files, self-registrations and registry values a description asks for. Only the
// cabinet's own entries are ever copied, nothing that exists and is not the application's own is overwritten,
// nothing is written through a link, and neither a root nor a system folder is taken as an install folder.
#include "Install.h"

#include "Digest.h"
#include "FolderNames.h"
#include "FolderShares.h"
#include "InstallRecord.h"
#include "PlacedFiles.h"
#include "SetupLibraries.h"
#include "SystemFolders.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/LinkFreeFolder.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "tesserasetup/SetupHook.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace cabinstall {
namespace {

namespace fs = std::filesystem;

FilesMomentHook g_filesMoment = nullptr;

void Reached(FilesMoment moment, size_t run) {
    if (g_filesMoment) g_filesMoment(moment, run);
}

// A file of [Files] that passed every check and whose place is on record, waiting to be written.
struct PendingFile {
    size_t index = 0;  // in the record's files
    std::u16string placed;
    fs::path source;
    std::optional<FileMark> sourceMark;  // what the file will be once written, when the source reads
    bool keepSource = true;              // the unpacked file is needed again after it is placed
    std::optional<std::string_view> bytes;  // the entry unpacked into memory, written from there
    bool replace = false;                   // the place is the application's own already (an earlier install's)
};

// What one install does. Each step goes on record in memory as it is done and reaches the registry at the next
// flush, many steps in one registry batch; a file's place is on record before the file is written, with the mark
// of what will be written when that is known (a new file: one registry item for each), otherwise once it is.
class Installer {
public:
    // unpackedInDevice: the unpacked files are the device's own (its \Temp folder), so that one moved into place
    // is the device's too; files from elsewhere are copied. keptSource: the unpacked file used again (the setup
    // library), which only gets a second name in place.
    // inMemory: the entries unpacked into memory, when they are (the others are files of unpacked).
    Installer(std::string application, InstallRecord record, const fs::path& unpacked, bool unpackedInDevice,
              std::string keptSource, const EntryBytes* inMemory);

    // The checks, the folders and the record's place of one file; none, with a message, when it is refused.
    std::optional<PendingFile> prepare(const std::string& source, const std::string& folder, const std::string& name);
    bool write(const PendingFile& file);
    // What writing a file gave: the mark of what was written, or none and why.
    struct Written {
        std::optional<FileMark> mark;
        std::string fault;
    };
    // The files written, those of different folders at once; took then takes each result, in their order. It
    // touches nothing that prepare and flush do, so the next run may be prepared meanwhile on another thread.
    std::vector<Written> placeAll(const std::vector<const PendingFile*>& files);
    // A written file's mark goes on record (at the next flush) unless it is there already; false, said, when the
    // file could not be written.
    bool took(const PendingFile& file, const Written& written);
    // The file's place is none of the application's: its file was not written.
    void forget(const PendingFile& file);
    // prepare, flush, write, flush: a single file.
    bool place(const std::string& source, const std::string& folder, const std::string& name);
    bool writeValue(const RegistryLine& line);
    bool selfRegister(const std::string& folder, const std::string& name);
    void saveAll() { report(SaveRecord(m_application, m_record)); }
    // The folders made while the record could not be kept go again once empty, when the record still cannot take
    // them: nothing would ever remove them.
    void dropUnrecordedFolders() {
        if (!m_unrecorded || SaveRecord(m_application, m_record)) return;
        std::string why;
        for (auto it = m_record.folders.rbegin(); it != m_record.folders.rend();) {
            if (RemoveEmptyFolder(*it, why)) it = std::make_reverse_iterator(m_record.folders.erase(std::next(it).base()));
            else ++it;
        }
    }
    void sayUnrecorded() const {
        if (m_unrecorded)
            std::fprintf(stderr, "cabinstall: could not record the install of %s (the registry refused %zu of its "
                         "batches); what could not go on record was not placed\n", m_application.c_str(),
                         m_unrecorded);
    }
    // Whether the record names nothing the install placed, made, wrote or registered.
    bool recordsNothing() const {
        return std::all_of(m_record.files.begin(), m_record.files.end(),
                           [](const RecordedFile& file) { return file.path.empty(); }) &&
               m_record.folders.empty() && m_record.keys.empty() && m_record.values.empty() &&
               m_record.registered.empty();
    }
    // Everything put on record since the last flush, in one registry batch; false (said once) when it failed.
    bool flush();

private:
    void saveItem(RecordList list, size_t index) { m_unsaved.emplace_back(list, index); }
    // A batch the registry refused is counted, and said once at the end (sayUnrecorded).
    bool report(bool saved) {
        if (!saved) ++m_unrecorded;
        return saved;
    }
    bool inCabinet(const std::string& source) const;
    std::optional<std::u16string> placeFor(const std::string& folder, const std::string& name,
                                           bool* listed = nullptr);
    DWORD makeFolders(const std::u16string& folder);
    std::optional<size_t> recordFile(const std::u16string& placed, bool listed, const std::optional<FileMark>& mark,
                                     bool& held);
    std::optional<std::string_view> bytesOf(const std::string& source) const;
    void recordOverwrite(size_t index, const std::u16string& placed, const std::optional<FileMark>& mark);
    bool makeKey(const RegistryLine& line, HKEY& key);
    // Writes the file through folders; changes nothing of the installer's own, so that writers run at once.
    Written writeOne(const PendingFile& file, OpenFolders& folders) const;

    std::string m_application;
    InstallRecord m_record;
    std::vector<std::pair<RecordList, size_t>> m_unsaved;  // items changed since the last flush
    size_t m_unrecorded = 0;                                 // batches the registry refused
    std::unordered_set<std::u16string> m_madeFolders;       // folded: made or found whole in this install
    std::unordered_map<std::u16string, size_t> m_fileIndex;  // folded device path -> its place in m_record.files
    FolderNames m_names;
    OpenFolders m_folders;
    std::atomic<size_t> m_filesWritten{0};   // by placeAll, in every run so far
    std::vector<OpenFolders> m_writerFolders;  // each writer's of placeAll, kept from one run of files to the next
    std::unordered_map<std::string, std::u16string> m_deviceFolders;  // a folder as written -> as the device spells it
    fs::path m_unpacked;
    bool m_unpackedInDevice;
    std::string m_keptSource;
    const EntryBytes* m_inMemory;
};

Installer::Installer(std::string application, InstallRecord record, const fs::path& unpacked, bool unpackedInDevice,
                     std::string keptSource, const EntryBytes* inMemory)
    : m_application(std::move(application)), m_record(std::move(record)), m_unpacked(unpacked),
      m_unpackedInDevice(unpackedInDevice), m_keptSource(std::move(keptSource)), m_inMemory(inMemory) {
    for (size_t index = 0; index < m_record.files.size(); ++index)
        if (!m_record.files[index].path.empty()) m_fileIndex.emplace(plat::foldCase(m_record.files[index].path), index);
}

bool Installer::flush() {
    if (m_unsaved.empty()) return true;
    plat::RegistryBatch batch;
    bool saved = SaveItems(m_application, m_record, m_unsaved);
    saved = batch.commit() == ERROR_SUCCESS && saved;
    // A refused batch goes again with the next: the lengths that go with each batch count its items.
    if (saved) m_unsaved.clear();
    return report(saved);
}

// Each folder that does not exist yet is created and recorded, the outermost first; a link on the way is refused
// (ERROR_ACCESS_DENIED). A folder is looked at once an install: what is written into it later opens it again
// without links.
DWORD Installer::makeFolders(const std::u16string& folder) {
    if (m_madeFolders.count(plat::foldCase(folder))) return ERROR_SUCCESS;
    plat::LinkFreeFolder opened;
    std::vector<std::u16string> made;
    const DWORD error = plat::LinkFreeFolder::open(folder, opened, &made);
    for (auto& path : made) {
        m_record.folders.push_back(std::move(path));
        saveItem(RecordList::Folders, m_record.folders.size() - 1);
    }
    if (error == ERROR_SUCCESS) m_madeFolders.insert(plat::foldCase(folder));
    return error;
}

// The file's place in the record, put on record before anything is written, with the mark it will have: nothing
// is at the place (its folder listed none; the write takes only a free place), so until the file is written whole
// the place holds nothing or the part a removal takes. None when the entry exists and is not the application's
// own; held tells whether it is the application's own already.
std::optional<size_t> Installer::recordFile(const std::u16string& placed, bool listed,
                                            const std::optional<FileMark>& mark, bool& held) {
    const auto own = m_fileIndex.find(plat::foldCase(placed));
    held = own != m_fileIndex.end();
    if (held) return own->second;
    if (listed) {
        std::fprintf(stderr, "cabinstall: %s exists and is not %s's own\n", plat::toUtf8(placed).c_str(),
                     m_application.c_str());
        return std::nullopt;
    }
    m_record.files.push_back({placed, mark ? mark->size : 0, mark ? mark->digest : std::string()});
    m_fileIndex.emplace(plat::foldCase(placed), m_record.files.size() - 1);
    saveItem(RecordList::Files, m_record.files.size() - 1);
    return m_record.files.size() - 1;
}

// A refused name is told apart from one the cabinet lacks: the user sees why the file is not there.
bool Installer::inCabinet(const std::string& source) const {
    std::error_code ec;
    if (!IsPlainName(source)) {
        std::fprintf(stderr, "cabinstall: the file name %s is refused: it is not a plain name (a folder, drive or "
                     "wildcard is in it)\n", Printable(source).c_str());
        return false;
    }
    if (!FitsTheDevice(source)) {
        std::fprintf(stderr, "cabinstall: the file name %s is refused: it is longer than a file name on the device "
                     "can be (%zu characters)\n", Shortened(source).c_str(), kLongestDeviceName);
        return false;
    }
    if (m_inMemory ? m_inMemory->count(source) != 0 : fs::is_regular_file(fs::symlink_status(m_unpacked / source, ec)))
        return true;
    std::fprintf(stderr, "cabinstall: %s is not in the cabinet\n", Printable(source).c_str());
    return false;
}

// The device path to place a file at: its folder as the device spells it, and its name as the folder has it.
std::optional<std::string_view> Installer::bytesOf(const std::string& source) const {
    if (!m_inMemory) return std::nullopt;
    const auto entry = m_inMemory->find(source);
    return entry == m_inMemory->end() ? std::nullopt : std::optional<std::string_view>(entry->second);
}

std::optional<std::u16string> Installer::placeFor(const std::string& folder, const std::string& name, bool* listed) {
    DWORD mapped = ERROR_SUCCESS;
    auto known = m_deviceFolders.find(folder);
    if (known == m_deviceFolders.end()) {
        fs::path host;
        mapped = plat::mapPath(plat::fromUtf8(folder), host);
        if (mapped == ERROR_SUCCESS) known = m_deviceFolders.emplace(folder, plat::toDevicePath(host)).first;
    }
    const std::u16string deviceFolder = known != m_deviceFolders.end() ? known->second : std::u16string();
    const auto placedName = deviceFolder.empty() ? std::nullopt : m_names.placedName(deviceFolder, name, listed);
    if (placedName) return ChildPath(deviceFolder, *placedName);
    const std::string why = mapped == ERROR_SUCCESS ? std::string() : WhyFolderIsUnreachable(plat::fromUtf8(folder));
    if (!why.empty())
        std::fprintf(stderr, "cabinstall: %s is not placed: %s\n", Printable(name).c_str(), why.c_str());
    else
        std::fprintf(stderr, "cabinstall: %s is no place for %s\n", Printable(folder).c_str(), name.c_str());
    return std::nullopt;
}

std::optional<PendingFile> Installer::prepare(const std::string& source, const std::string& folder,
                                              const std::string& name) {
    if (!inCabinet(source)) return std::nullopt;
    bool listed = false;
    const auto placed = placeFor(folder, PlacedName(name), &listed);
    if (!placed) return std::nullopt;
    const std::u16string placedFolder(FolderOf(*placed));
    if (makeFolders(placedFolder) != ERROR_SUCCESS) {
        std::string why = WhyFolderIsUnreachable(placedFolder);
        if (why.empty()) why = plat::toUtf8(placedFolder) + " cannot be made";
        std::fprintf(stderr, "cabinstall: %s is not placed: %s\n", Printable(name).c_str(), why.c_str());
        return std::nullopt;
    }
    const fs::path from = m_unpacked / source;
    const auto bytes = bytesOf(source);
    std::optional<FileMark> mark;
    if (bytes) mark = FileMark{bytes->size(), Sha256Of(bytes->data(), bytes->size())};
    else if (m_unpackedInDevice) mark = MarkOf(from);
    bool held = false;
    const auto index = recordFile(*placed, listed, mark, held);
    if (!index) return std::nullopt;
    if (held) recordOverwrite(*index, *placed, mark ? mark : MarkOf(from));
    return PendingFile{*index, *placed, from, mark, source == m_keptSource, bytes, held};
}

Installer::Written Installer::writeOne(const PendingFile& file, OpenFolders& folders) const {
    Written written;
    const bool runnable = file.source.extension() == ".exe" || file.source.extension() == ".dll";
    if (file.bytes) {
        if (PlaceBytes(file.placed, *file.bytes, runnable, file.replace, written.fault, &folders))
            written.mark = file.sourceMark;
    } else {
        written.mark = PlaceFile(file.placed, file.source, runnable, written.fault, &folders,
                                 file.sourceMark ? &*file.sourceMark : nullptr, file.keepSource, file.replace);
    }
    return written;
}

// A file of the application's own about to be written over: the new mark goes on record before the new bytes take
// its name, with the one the place holds until then, so that a stop at any moment leaves it holding one the record
// names. Without the new mark (the source does not read) the record stays as it is: the write fails then.
void Installer::recordOverwrite(size_t index, const std::u16string& placed, const std::optional<FileMark>& mark) {
    RecordedFile& recorded = m_record.files[index];
    if (!mark || recorded.digest.empty() || (recorded.size == mark->size && recorded.digest == mark->digest))
        return;
    FileMark now{recorded.size, recorded.digest};
    // An earlier install stopped over this file: which of its two the place holds is looked at.
    if (!recorded.otherDigest.empty()) {
        FileMark held;
        const bool known = StateOf(placed, &held) == EntryState::File &&
                           (held == now || held == FileMark{recorded.otherSize, recorded.otherDigest});
        now = known ? held : FileMark{};
    }
    if (now == *mark) return;
    recorded.size = mark->size;
    recorded.digest = mark->digest;
    recorded.otherSize = now.size;
    recorded.otherDigest = now.digest;
    saveItem(RecordList::Files, index);
}

// A place that was free when it went on record and holds nothing of ours (the file was not written there; what is
// there now was put there meanwhile) is not the application's own. Its item stays, empty, so that no other moves.
void Installer::forget(const PendingFile& file) {
    if (file.replace) return;
    m_record.files[file.index] = RecordedFile{};
    m_fileIndex.erase(plat::foldCase(file.placed));
    saveItem(RecordList::Files, file.index);
}

bool Installer::took(const PendingFile& file, const Written& written) {
    if (!written.mark) {
        std::fprintf(stderr, "cabinstall: %s could not be written: %s\n", plat::toUtf8(file.placed).c_str(),
                     written.fault.c_str());
        forget(file);
        return false;
    }
    const FileMark& mark = *written.mark;
    RecordedFile& recorded = m_record.files[file.index];
    if (recorded.size == mark.size && recorded.digest == mark.digest && recorded.otherDigest.empty()) return true;
    recorded.size = mark.size;
    recorded.digest = mark.digest;
    recorded.otherSize = 0;
    recorded.otherDigest.clear();
    saveItem(RecordList::Files, file.index);
    return true;
}

bool Installer::write(const PendingFile& file) { return took(file, writeOne(file, m_folders)); }

std::vector<Installer::Written> Installer::placeAll(const std::vector<const PendingFile*>& files) {
    constexpr size_t kFilesForOneWriter = 64;
    std::vector<const std::u16string*> paths;
    for (const PendingFile* file : files) paths.push_back(&file->placed);
    const FolderShares shares = ShareByFolder(paths, kFilesForOneWriter);
    std::vector<Written> written(files.size());
    if (m_writerFolders.size() < shares.workers) m_writerFolders.resize(shares.workers);
    RunByFolder(shares, [&](size_t writer, size_t at) {
        written[at] = writeOne(*files[at], m_writerFolders[writer]);
        Reached(FilesMoment::OneWritten, ++m_filesWritten);
    });
    return written;
}

bool Installer::place(const std::string& source, const std::string& folder, const std::string& name) {
    const auto pending = prepare(source, folder, name);
    if (!pending || !flush()) return false;
    const bool written = write(*pending);
    return flush() && written;
}

// Each key of the path that does not exist yet is created and recorded, the outermost first.
bool Installer::makeKey(const RegistryLine& line, HKEY& key) {
    const std::u16string path = plat::fromUtf8(line.key);
    for (size_t end = 0; end != std::u16string::npos;) {
        end = path.find(u'\\', end + 1);
        const std::u16string part = path.substr(0, end);
        DWORD disposition = 0;
        HKEY opened = nullptr;
        if (RegCreateKeyExW(line.root, part.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                            &disposition) != ERROR_SUCCESS)
            return false;
        if (disposition == REG_CREATED_NEW_KEY) {
            m_record.keys.push_back(plat::fromUtf8(line.rootName) + u"\\" + part);
            saveItem(RecordList::Keys, m_record.keys.size() - 1);
            flush();
        }
        if (end == std::u16string::npos) key = opened;
        else RegCloseKey(opened);
    }
    return true;
}

bool Installer::writeValue(const RegistryLine& line) {
    const std::u16string name = plat::fromUtf8(line.value);
    const std::u16string path = plat::fromUtf8(line.key);
    const RecordedValue recorded{plat::fromUtf8(line.rootName) + u"\\" + path, name};
    // The installer's own bookkeeping is not the cabinet's to write; the install folder it writes anyway.
    if (line.root == HKEY_LOCAL_MACHINE && IsBookkeepingKey(path))
        return plat::sameFolded(path, ApplicationKey(m_application)) && plat::sameFolded(name, u"InstlDir");
    HKEY key = nullptr;
    if (!makeKey(line, key)) return false;
    const bool exists = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (exists && !m_record.holdsValue(recorded)) {
        RegCloseKey(key);
        std::fprintf(stderr, "cabinstall: %s,%s exists and is not %s's own\n", plat::toUtf8(recorded.key).c_str(),
                     line.value.c_str(), m_application.c_str());
        return false;
    }
    // On record before it is written: a value that is there is the application's own.
    if (!exists) {
        m_record.values.push_back(recorded);
        saveItem(RecordList::Values, m_record.values.size() - 1);
    }
    if (!flush()) {
        RegCloseKey(key);
        return false;
    }
    const std::u16string text = plat::fromUtf8(line.text);
    const LONG written =
        line.type == REG_DWORD
            ? RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&line.number),
                             sizeof line.number)
            : RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

// Only a library this install placed registers itself.
bool Installer::selfRegister(const std::string& folder, const std::string& name) {
    const auto placed = placeFor(folder, PlacedName(name));
    if (!placed || !m_fileIndex.count(plat::foldCase(*placed))) return false;
    const std::u16string& library = *placed;
    // On record first: a library that registered half-way still gets its unregistration.
    if (std::none_of(m_record.registered.begin(), m_record.registered.end(),
                     [&](const auto& held) { return plat::sameFolded(held, library); })) {
        m_record.registered.push_back(library);
        saveItem(RecordList::Registered, m_record.registered.size() - 1);
    }
    return flush() && CallServerEntry(library, "DllRegisterServer");
}

// The install folder as written, when it is one an application may have.
std::optional<std::string> InstallFolderOf(const std::string& given) {
    const std::string folder = Expand(given, "");
    fs::path host;
    if (folder.empty() || plat::mapPath(plat::fromUtf8(folder), host) != ERROR_SUCCESS || IsSystemFolder(host)) {
        std::fprintf(stderr, "cabinstall: %s is no folder to install into\n", folder.c_str());
        return std::nullopt;
    }
    return folder;
}

void Failed(int& count, const std::string& what) {
    std::fprintf(stderr, "cabinstall: %s failed\n", what.c_str());
    ++count;
}

// The [Registry] lines: how many were refused or could not be written.
int WriteRegistryLines(Installer& installer, const Section& lines, const std::string& installDir) {
    int failed = 0;
    for (const auto& [target, data] : lines) {
        std::string fault;
        const auto line = ParseRegistryLine(target, data, installDir, fault);
        if (!line) {
            std::fprintf(stderr, "cabinstall: the registry line %s is refused: %s\n", Printable(target).c_str(),
                         fault.c_str());
            ++failed;
        } else if (!installer.writeValue(*line)) {
            Failed(failed, "writing " + Printable(target));
        }
    }
    return failed;
}

// Says how far the files are, each time the share placed grows by a whole percent.
class Progress {
public:
    explicit Progress(size_t total) : m_total(total) {}
    void step() {
        const size_t percent = ++m_done * 100 / m_total;
        if (percent == m_shown) return;
        m_shown = percent;
        std::printf("placing files: %zu%% (%zu of %zu)\n", percent, m_done, m_total);
        std::fflush(stdout);
    }

private:
    size_t m_total;
    size_t m_done = 0;
    size_t m_shown = 0;
};

// How many files go on record in one registry batch, and how many bytes may be written before their marks are.
constexpr size_t kFilesPerBatch = 256;
constexpr uint64_t kBytesPerBatch = 32 << 20;

// A run of files: each with its pending write, when it passed every check.
using FileRun = std::vector<std::pair<std::string, std::optional<PendingFile>>>;

// The next run of files from next on, its places on record in one batch (onRecord: the batch was saved).
FileRun PrepareRun(Installer& installer, const Section& files, Section::const_iterator& next,
                   const std::string& installDir, const fs::path& unpacked, const EntryBytes* inMemory,
                   bool& onRecord) {
    FileRun run;
    uint64_t bytes = 0;
    for (; next != files.end() && run.size() < kFilesPerBatch && bytes < kBytesPerBatch; ++next) {
        const auto& [file, folder] = *next;
        std::error_code ec;
        const auto held = inMemory ? inMemory->find(file) : EntryBytes::const_iterator();
        bytes += inMemory ? (held != inMemory->end() ? held->second.size() : 0) : fs::file_size(unpacked / file, ec);
        run.emplace_back(file, installer.prepare(file, Expand(folder, installDir), file));
    }
    onRecord = installer.flush();
    return run;
}

// The files in runs: each run's places go on record in one batch before any of its files is written, and their
// marks in one batch after, so a stop at any moment leaves no file written that the record does not name. The
// next run goes on record while one is written.
int PlaceFiles(Installer& installer, const Section& files, const std::string& installDir, const fs::path& unpacked,
               const EntryBytes* inMemory) {
    int failed = 0;
    size_t unrecorded = 0;
    Progress progress(files.size());
    auto next = files.begin();
    bool onRecord = false;
    FileRun run = PrepareRun(installer, files, next, installDir, unpacked, inMemory, onRecord);
    Reached(FilesMoment::PlacesOnRecord, 0);
    for (size_t runNumber = 0; !run.empty(); ++runNumber) {
        std::vector<const PendingFile*> toWrite;
        if (onRecord)
            for (const auto& [file, pending] : run)
                if (pending) toWrite.push_back(&*pending);
        std::vector<Installer::Written> written;
        SideWork writer([&] { written = installer.placeAll(toWrite); });
        bool nextOnRecord = false;
        FileRun following;
        if (next != files.end()) {
            following = PrepareRun(installer, files, next, installDir, unpacked, inMemory, nextOnRecord);
            Reached(FilesMoment::PlacesOnRecord, runNumber + 1);
        }
        writer.join();
        size_t writtenAt = 0;
        for (const auto& [file, pending] : run) {
            // Files whose places could not go on record are counted, not said one by one.
            if (pending && !onRecord) {
                installer.forget(*pending);
                ++failed;
                ++unrecorded;
            } else if (!pending || !installer.took(*pending, written[writtenAt++])) {
                Failed(failed, "placing " + Printable(file));
            }
            progress.step();
        }
        Reached(FilesMoment::Written, runNumber);
        installer.flush();
        Reached(FilesMoment::MarksOnRecord, runNumber);
        run = std::move(following);
        onRecord = nextOnRecord;
    }
    if (unrecorded)
        std::fprintf(stderr, "cabinstall: %zu files were not placed: their places could not go on record\n",
                     unrecorded);
    return failed;
}

}  // namespace

void SetFilesMomentHook(FilesMomentHook hook) { g_filesMoment = hook; }

// The device's order: Install_Init before the files, self-registration once they are placed, Install_Exit last.
int RunInstall(const InstallDescription& description, const fs::path& unpacked, const std::u16string& unpackedName,
               const EntryBytes* inMemory) {
    const std::string& given = description.name;
    const std::string& setup = description.setup;
    if (!IsPlainName(given) || !FitsTheDevice(given) || (!setup.empty() && !IsPlainName(setup))) {
        std::fprintf(stderr, "cabinstall: the cabinet names no application\n");
        return 2;
    }
    const auto installDir = InstallFolderOf(description.installDir);
    if (!installDir) return 2;
    // The application of that name whatever its spelling: its record is read, or the install is refused before
    // anything changes, so that no record is ever written over one that does not read.
    const std::string name = RecordedName(given);
    const std::optional<InstallRecord> record = LoadRecord(name);
    // A record whose key was renamed by hand: the files on it are the application's still, and only its removal
    // under either name takes them; an install beside it would find each of them "not its own".
    const auto owner = record ? std::nullopt : ApplicationOfKey(name);
    const auto renamed = owner && !plat::sameFolded(plat::fromUtf8(*owner), plat::fromUtf8(name))
                             ? std::optional<std::string>(name)
                             : record || RecordKeyExists(name) ? std::nullopt : KeyHoldingRecordOf(name);
    if (renamed) {
        std::fprintf(stderr, "cabinstall: the install record of %s is under Software\\Apps\\%s (its key was renamed "
                     "by hand): remove it with \"cabinstall --uninstall %s\", then install again; nothing was "
                     "installed\n", owner && *renamed == name ? owner->c_str() : name.c_str(), renamed->c_str(),
                     renamed->c_str());
        return 2;
    }
    if (!record && RecordKeyExists(name)) {
        std::fprintf(stderr, "cabinstall: %s is installed, but its install record does not read (it was changed by "
                     "hand); nothing was installed\n", name.c_str());
        return 2;
    }
    const std::u16string wideDir = plat::fromUtf8(*installDir);

    HMODULE hook = setup.empty() ? nullptr : LoadSetupLibrary(unpackedName + u"\\" + plat::fromUtf8(setup));
    if (auto init = SetupEntry<InstallInitFn>(hook, "Install_Init"))
        if (init(nullptr, TRUE, FALSE, wideDir.c_str()) != codeINSTALL_INIT_CONTINUE) {
            FreeLibrary(hook);
            std::fprintf(stderr, "cabinstall: the setup library %s refused the install\n", setup.c_str());
            return 2;
        }

    InstallRecord previous = record.value_or(InstallRecord{});
    previous.installDir = wideDir;
    fs::path unpackedHost;
    const bool unpackedInDevice = plat::mapPath(unpackedName, unpackedHost) == ERROR_SUCCESS &&
                                  unpackedHost.lexically_normal() == unpacked.lexically_normal();
    Installer installer(name, std::move(previous), unpacked, unpackedInDevice, setup, inMemory);
    installer.saveAll();
    int failedFiles = PlaceFiles(installer, description.files, *installDir, unpacked, inMemory);
    for (const auto& [file, folder] : description.selfRegister)
        if (!installer.selfRegister(Expand(folder, *installDir), file))
            Failed(failedFiles, "registering " + Printable(file));
    int failedValues = WriteRegistryLines(installer, description.registry, *installDir);
    if (hook && !installer.place(setup, "\\Windows", name + ".dll")) Failed(failedFiles, "keeping " + setup);
    installer.dropUnrecordedFolders();
    // An install that failed before anything of it was placed leaves no record of an application.
    const bool nothingInstalled = (failedFiles || failedValues) && installer.recordsNothing();
    if (nothingInstalled) DeleteRecord(name);
    else if (!PublishInstallFolder(name, wideDir)) Failed(failedValues, "writing the install folder");

    installer.sayUnrecorded();
    if (auto exit = SetupEntry<InstallExitFn>(hook, "Install_Exit"))
        exit(nullptr, wideDir.c_str(), 0, WORD(failedFiles), 0, WORD(failedValues), 0);
    if (hook) FreeLibrary(hook);
    if (failedFiles || failedValues) {
        std::fprintf(stderr, "cabinstall: the install into %s %s: %d files and %d registry values failed\n",
                     installDir->c_str(), nothingInstalled ? "placed nothing" : "is incomplete", failedFiles,
                     failedValues);
        return 1;
    }
    std::printf("installed %s\n", installDir->c_str());
    return 0;
}

}  // namespace cabinstall

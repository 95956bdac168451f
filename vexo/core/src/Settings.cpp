// The settings store: registered keys, their load and save, the connection presets and the working folders.
#include "Settings.h"

#include "AppLog.h"
#include "DataFolderFault.h"
#include "FileHelpers.h"
#include "StartState.h"

#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Strings.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

CSettings g_Settings;

void ResetSettings() { RemakeInPlace(g_Settings); }

namespace {

constexpr LPCTSTR kApplicationPathKey = u".Application Path";

std::mutex g_dataFolderLock;
plat::wstring g_madeDataFolder;  // the device root and data folder last made, under g_dataFolderLock

// The settings that hold secrets.
constexpr LPCTSTR kPasswordKeys[] = {
    u"Internet.strUserPassword",
    u"Internet.strHttpUserPassword",
    u"Internet.strHttpsUserPassword",
    u"Internet.strFtpUserPassword",
};

bool isPasswordKey(LPCTSTR key) {
    return std::any_of(std::begin(kPasswordKeys), std::end(kPasswordKeys),
                       [key](LPCTSTR password) { return wcscmp(key, password) == 0; });
}

// The registry the settings are read from and written to: the device root's, or the desktop's.
plat::wstring registryKey() {
    return RootedPathKey(plat::pathSpace() == plat::PathSpace::Desktop ? u"desktop" : u"device");
}

// The running program's folder: its path up to the last backslash.
CString programFolder() {
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileName(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return CString();
        if (length < buffer.size()) break;
        buffer.resize(buffer.size() * 2);
    }
    CString path(buffer.data());
    const int separator = path.ReverseFind(u'\\');
    return separator >= 0 ? path.Left(separator) : CString();
}

// Creates one folder level; an existing folder is fine. Another failure is logged, since what needs the folder
// will fail later with a less telling error.
void createFolder(const CString& path) {
    if (CreateDirectory(path, nullptr)) return;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        AppLog().Log(LOG_ERROR, u"Cannot create the folder %s (error %i)", path, static_cast<int>(error));
}

}  // namespace

// CSettingText ----------------------------------------------------------------------------------------------------

CString CSettingText::Get() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text;
}

void CSettingText::Set(LPCTSTR text) {
    CString copy(text);
    std::lock_guard<std::mutex> hold(m_lock);
    m_text = std::move(copy);
}

BOOL CSettingText::IsEmpty() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text.IsEmpty();
}

// CSettingItem ----------------------------------------------------------------------------------------------------

CSettingItem::CSettingItem(LPCTSTR key, SettingNumber* number) : m_key(key), m_number(number) {}

CSettingItem::CSettingItem(LPCTSTR key, CSettingText* text)
    : m_key(key), m_text(text), m_protected(isPasswordKey(key)) {}

BOOL CSettingItem::splitKey(CString& section, CString& valueName) const {
    const int point = m_key.Find(u'.');
    if (point < 0) return FALSE;
    section = m_key.Left(point);
    valueName = m_key.Mid(point + 1);
    return TRUE;
}

bool CSettingItem::readStored(const plat::wstring& registry, const CString& section, const CString& valueName,
                              DWORD& number, CString& text) {
    std::lock_guard hold(m_storedLock);
    m_storedNumber.reset();
    m_storedText.reset();
    m_storedIn = registry;
    if (m_number) {
        const std::optional<DWORD> value = QueryRegDword(section, valueName);
        if (!value) return false;
        number = *value;
        m_storedNumber = value;
        return true;
    }
    bool sealed = !m_protected;
    const std::optional<CString> value = m_protected ? QueryRegProtectedString(section, valueName, sealed)
                                                     : QueryRegString(section, valueName);
    if (!value) return false;
    text = *value;
    if (sealed) m_storedText = value;
    return true;
}

void CSettingItem::Load(const plat::wstring& registry) {
    CString section, valueName;
    if (!splitKey(section, valueName)) return;
    DWORD number = 0;
    CString text;
    if (!readStored(registry, section, valueName, number, text)) return;
    if (m_number)
        m_number->store(number);
    else
        m_text->Set(text);
}

void CSettingItem::LoadStored(const plat::wstring& registry) {
    CString section, valueName;
    if (!splitKey(section, valueName)) return;
    DWORD number = 0;
    CString text;
    readStored(registry, section, valueName, number, text);
}

void CSettingItem::Save(const plat::wstring& registry) {
    CString section, valueName;
    if (!splitKey(section, valueName)) return;
    std::lock_guard hold(m_storedLock);
    // Values known to be in another registry (another device root) say nothing of this one.
    if (registry != m_storedIn) {
        m_storedNumber.reset();
        m_storedText.reset();
        m_storedIn = registry;
    }
    if (m_number) {
        const DWORD value = m_number->load();
        if (m_storedNumber == value) return;
        m_storedNumber.reset();
        if (WriteRegDword(section, valueName, value)) m_storedNumber = value;
        return;
    }
    const CString text = m_text->Get();
    if (m_storedText && *m_storedText == text) return;
    m_storedText.reset();
    if (m_protected) {
        if (!WriteRegProtectedString(section, valueName, text)) {
            const DWORD error = GetLastError();
            AppLog().Log(LOG_ERROR, u"Cannot save the protected setting %s (error %i)", m_key, static_cast<int>(error));
            return;
        }
    } else if (!WriteRegString(section, valueName, text)) {
        return;
    }
    m_storedText = text;
}

// CSettings -------------------------------------------------------------------------------------------------------

CSettings::CSettings() {
    strApplicationPath = programFolder();
    RegisterAll();
}

void CSettings::AddDword(LPCTSTR key, SettingNumber* target, DWORD defaultValue) {
    m_items.push_back(std::make_unique<CSettingItem>(key, target));
    target->store(defaultValue);
}

void CSettings::AddString(LPCTSTR key, CSettingText* target, LPCTSTR defaultText) {
    m_items.push_back(std::make_unique<CSettingItem>(key, target));
    if (defaultText) target->Set(defaultText);
}

void CSettings::Load() {
    // The program's folder comes from where it runs; what the registry holds is only noted, for the save.
    const plat::wstring registry = registryKey();
    for (const auto& item : m_items) {
        if (item->GetKey() != kApplicationPathKey)
            item->Load(registry);
        else
            item->LoadStored(registry);
    }
    prepareFolders();
    CheckDataFolderAtStart(GetDataFolder());
    LoadHistory();
}

void CSettings::Save() {
    const plat::wstring registry = registryKey();
    for (const auto& item : m_items) item->Save(registry);
    SaveHistory();
}

void CSettings::prepareFolders() {
    const CString storage = General.strStorage.Get();
    CString working;
    if (storage.IsEmpty())
        working = u"\\Vexo";
    else
        working.Format(u"\\%s\\Vexo", static_cast<LPCTSTR>(storage));
    createFolder(working);
    const CString data = working + u"\\Data";
    createFolder(data);
    GetDownloadFolder();
    const CString temp = data + u"\\Temp";
    createFolder(temp);
    Downloads.Temp = temp;
}

CString CSettings::GetDataFolder() {
    CString folder;
    folder.Format(u"%s\\%s", static_cast<LPCTSTR>(strApplicationPath.Get()), u"Data");
    // Every data file's path passes here: the folder is made once per root, not at every call. A data file's
    // save that finds it gone makes it again.
    const plat::wstring made = RootedPathKey(folder);
    {
        std::lock_guard hold(g_dataFolderLock);
        if (made == g_madeDataFolder) return folder;
    }
    // The program's own folder exists wherever the program runs; creating it too keeps a bare test root working.
    if (!CreateDirectoryPath(folder + u"\\")) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Cannot create the folder %s (error %i)", folder, static_cast<int>(error));
        return folder;
    }
    std::lock_guard hold(g_dataFolderLock);
    g_madeDataFolder = made;
    return folder;
}

CString CSettings::GetDownloadFolder() {
    if (Downloads.Download.IsEmpty()) {
        const CString storage = General.strStorage.Get();
        CString folder = u"\\Downloads";
        if (!storage.IsEmpty()) folder.Format(u"%s\\%s", static_cast<LPCTSTR>(storage), u"Downloads");
        Downloads.Download = folder;
    }
    const CString folder = Downloads.Download.Get();
    createFolder(folder);
    return folder;
}

void CSettings::SetConnectionPresets(const ConnectionPreset presets[kConnectionPresetCount]) {
    for (int i = 0; i < kConnectionPresetCount; ++i) {
        Connections.dwMC[i] = presets[i].dwMaxConnections;
        Connections.dwMCS[i] = presets[i].dwMaxConnectionsPerServer;
        Connections.dwMD[i] = presets[i].dwMaxDownloads;
        Connections.dwT[i] = presets[i].dwSpeedLimit;
    }
}

BOOL CSettings::GetConnectionPresets(ConnectionPreset presets[kConnectionPresetCount]) const {
    if (Connections.dwMC[0] == 0) return FALSE;
    for (int i = 0; i < kConnectionPresetCount; ++i)
        presets[i] =
            ConnectionPreset{Connections.dwMC[i], Connections.dwMCS[i], Connections.dwMD[i], Connections.dwT[i]};
    return TRUE;
}

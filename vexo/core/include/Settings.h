// Vexo's settings: one typed field per key, kept in the registry under HKEY_CURRENT_USER
// "Software\TorvanelQel\Vexo\<section>", loaded at start-up and saved at exit and after the option dialogs.
//
// A key's text is its section, a point and its value name ("Internet.dwTimeOut"); the field is reached the same
// way: g_Settings.Internet.dwTimeOut. Worker threads read the fields while the window thread changes them, so
// numbers are atomic and texts are read and written as whole copies under their own lock.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Registry key of the settings; each section is a sub-key of it.
inline constexpr LPCTSTR kSettingsRegistryKey = u"Software\\TorvanelQel\\Vexo";

// A number setting (REG_DWORD). Keys that use -1 store 0xFFFFFFFF.
typedef std::atomic<DWORD> SettingNumber;

// A text setting (REG_SZ), read as a copy by any thread.
class CSettingText {
public:
    CSettingText() = default;
    CSettingText(const CSettingText&) = delete;
    CSettingText& operator=(const CSettingText&) = delete;

    CString Get() const;
    void Set(LPCTSTR text);
    BOOL IsEmpty() const;

    operator CString() const { return Get(); }
    CSettingText& operator=(LPCTSTR text) {
        Set(text);
        return *this;
    }
    CSettingText& operator=(const CString& text) {
        Set(text);
        return *this;
    }

private:
    mutable std::mutex m_lock;
    CString m_text;  // under m_lock
};

// One registered key and the field it fills.
class CSettingItem {
public:
    CSettingItem(LPCTSTR key, SettingNumber* number);
    CSettingItem(LPCTSTR key, CSettingText* text);

    // Reads the field from the registry; a missing value, or one of another type, keeps the field. registry names
    // the store read or written (the device root's), whose values are remembered.
    void Load(const plat::wstring& registry);
    // Notes what the registry holds for the key without taking it into the field.
    void LoadStored(const plat::wstring& registry);
    // Writes the field unless that registry is known to hold it already (read or written by this item); a write
    // that fails is tried again at the next save.
    void Save(const plat::wstring& registry);

    const CString& GetKey() const { return m_key; }
    BOOL IsNumber() const { return m_number != nullptr; }
    // A password key: stored through the user's data protection, never as clear text.
    BOOL IsProtected() const { return m_protected; }

private:
    BOOL splitKey(CString& section, CString& valueName) const;
    // Reads the registry's value into the stored copy; returns whether it holds one of the key's type (a clear
    // password counts as read but not as stored, so that the next save seals it).
    bool readStored(const plat::wstring& registry, const CString& section, const CString& valueName, DWORD& number,
                    CString& text);

    CString m_key;
    SettingNumber* m_number = nullptr;
    CSettingText* m_text = nullptr;
    bool m_protected = false;
    // What the registry holds for the key as far as this item knows; none while unknown.
    std::mutex m_storedLock;
    std::optional<DWORD> m_storedNumber;  // under m_storedLock
    std::optional<CString> m_storedText;  // under m_storedLock
    plat::wstring m_storedIn;             // the registry they are of; under m_storedLock
};

// One connection-usage preset (0 Min, 1 Medium, 2 Max).
struct ConnectionPreset {
    DWORD dwMaxConnections;
    DWORD dwMaxConnectionsPerServer;
    DWORD dwMaxDownloads;
    DWORD dwSpeedLimit;  // bytes per second
};
inline constexpr int kConnectionPresetCount = 3;

class CSettings {
public:
    // Every field at its default, ".Application Path" the program's folder.
    CSettings();
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    // Registers a key and sets its field to the default at once (a null default text leaves the field).
    void AddDword(LPCTSTR key, SettingNumber* target, DWORD defaultValue);
    void AddString(LPCTSTR key, CSettingText* target, LPCTSTR defaultText);
    // Every key of Vexo, in the order in which they are saved.
    void RegisterAll();

    // Reads every key but ".Application Path", prepares the working folders and loads the histories.
    void Load();
    // Writes every key whose value the registry does not hold already, then the histories.
    void Save();
    void LoadHistory();
    void SaveHistory();

    // The folder "Data" beside the program, created when missing.
    CString GetDataFolder();
    // "Downloads.Download", first filled in when empty and created when missing.
    CString GetDownloadFolder();

    void SetConnectionPresets(const ConnectionPreset presets[kConnectionPresetCount]);
    // 0, and nothing copied, while the presets were never set (the first preset's connections are 0).
    BOOL GetConnectionPresets(ConnectionPreset presets[kConnectionPresetCount]) const;

    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const CSettingItem& GetItem(int index) const { return *m_items[static_cast<size_t>(index)]; }

    // ".Application Path": the program's folder, saved but never loaded.
    CSettingText strApplicationPath;

    struct {
        SettingNumber bConnectionManager;
        CSettingText strStorage;
        SettingNumber bShowTimeStamp;
        SettingNumber bVerbose;
        SettingNumber bAutoScroll;
        SettingNumber bDebug;
        SettingNumber bGenerateLog;
        SettingNumber bBytes;
        SettingNumber Cache;
        SettingNumber dwMaxLogSize;
        SettingNumber bAllowScheduledWakeup;
        SettingNumber dwFontSize;
        CSettingText dwFontName;
        SettingNumber bClearType;
        SettingNumber bShowTopBar;
    } General;

    struct {
        SettingNumber bEOC;
        SettingNumber dwTEOC;
        SettingNumber bConfirmDel;
        CSettingText Download;
        CSettingText LastDownload;
        CSettingText Temp;
        SettingNumber dwNewGroupID;
        SettingNumber dwCurrentGroupID;
        SettingNumber dwCurrentState;
        SettingNumber bNewDLAutoStart;
        SettingNumber nMaxSections;
        SettingNumber dwSectMinSize;
        SettingNumber bRDS;
        SettingNumber bResOnSlow;
        SettingNumber bIgRestr;
        SettingNumber bCheckDelBackup;
        SettingNumber dwDefaultGroupOption;
        SettingNumber bZipPreview;
        SettingNumber dwD;
        SettingNumber bADC;
        SettingNumber dwAI;
        SettingNumber bDBP;
        SettingNumber bDBPD;
        SettingNumber dwDMCT;
        SettingNumber dwSort;
        SettingNumber dwSMirrorS;
        CSettingText strMirrorServer1;
        CSettingText strMirrorServer2;
        CSettingText strHash;
        SettingNumber bDSHROS;
    } Downloads;

    struct {
        SettingNumber bDRUse;
        SettingNumber dwDRKeep;
        SettingNumber bDRComplete;
    } DRecords;

    struct {
        SettingNumber bKeepPassword;
        SettingNumber bSavePassword;
        SettingNumber bManual;
    } Sr;

    struct {
        SettingNumber bAutoSearch;
        SettingNumber bSpeed;
        SettingNumber bUnkNownSearch;
        SettingNumber dwFileSize;
        SettingNumber dwTime;
        SettingNumber dwMirrCount;
    } Mirrors;

    struct {
        SettingNumber dwAN;
        SettingNumber dwAD;
        CSettingText strFtpUserName;
        CSettingText strFtpProxy;
        CSettingText strFtpUserPassword;
        CSettingText strUserAgent;
        CSettingText strHttpsProxy;
        CSettingText strHttpsUserPassword;
        CSettingText strHttpsUserName;
        CSettingText strHttpProxy;
        CSettingText strHttpUserPassword;
        CSettingText strHttpUserName;
        CSettingText strUserPassword;
        CSettingText strUserName;
        CSettingText strAE;
        CSettingText strCE;
        CSettingText strReferer;
        CSettingText strAext;
        SettingNumber bFTPPassiveMode;
        SettingNumber dwFTPType;
        SettingNumber bCookie;
        SettingNumber bHttp1;
        SettingNumber bRIF;
        SettingNumber dwAccessType;
        SettingNumber dwTimeOut;
        SettingNumber dwMaxTries;
        SettingNumber dwRetries;
        SettingNumber dwBtsTraffics;
        SettingNumber dwRBack;
        SettingNumber dwF;
        SettingNumber dwPF;
        SettingNumber dwCR;
        SettingNumber dwEA;
        SettingNumber dwLSD;
        SettingNumber dwLSF;
        SettingNumber dwLS;
        CSettingText strExcExt;
        SettingNumber bInterceptIE;
    } Internet;

    struct {
        SettingNumber dwCurType;
        // "Connections.dwMC%i" ... "Connections.dwT%i" for the presets 0 to 2.
        SettingNumber dwMC[kConnectionPresetCount];
        SettingNumber dwMCS[kConnectionPresetCount];
        SettingNumber dwMD[kConnectionPresetCount];
        SettingNumber dwT[kConnectionPresetCount];
        SettingNumber dwCT;
        SettingNumber dwTM;
    } Connections;

    // The FTP flags that new downloads take (bit 0 passive mode, bit 1 size query); not a key, 0 at every start.
    SettingNumber dwFtpFlags{0};

private:
    void prepareFolders();

    std::vector<std::unique_ptr<CSettingItem>> m_items;  // registration order; changed only while registering
};

extern CSettings g_Settings;
// g_Settings back at its start state: every key at its default, nothing read yet. No other thread may read it
// meanwhile (for a start after an earlier one in the same process, and for tests).
void ResetSettings();

// The registry access of the settings, one value under "Software\TorvanelQel\Vexo\<section>" (an empty section
// is the key itself). The readers return the default for a missing key or value, or one of another type or
// size; the writers create the key when needed and return 0 when the value cannot be set.
DWORD ReadRegDword(LPCTSTR section, LPCTSTR valueName, DWORD defaultValue);
CString ReadRegString(LPCTSTR section, LPCTSTR valueName, LPCTSTR defaultText);
BOOL WriteRegDword(LPCTSTR section, LPCTSTR valueName, DWORD value);
BOOL WriteRegString(LPCTSTR section, LPCTSTR valueName, LPCTSTR text);
// A secret: written as REG_BINARY sealed with the user's data protection. Reading also takes a clear REG_SZ
// written before secrets were protected; a blob that does not open keeps the default.
CString ReadRegProtectedString(LPCTSTR section, LPCTSTR valueName, LPCTSTR defaultText);
// The same reads with none for a missing value or one of another type or size; sealed tells a secret stored
// protected from one still in clear.
std::optional<DWORD> QueryRegDword(LPCTSTR section, LPCTSTR valueName);
std::optional<CString> QueryRegString(LPCTSTR section, LPCTSTR valueName);
std::optional<CString> QueryRegProtectedString(LPCTSTR section, LPCTSTR valueName, bool& sealed);
BOOL WriteRegProtectedString(LPCTSTR section, LPCTSTR valueName, LPCTSTR text);

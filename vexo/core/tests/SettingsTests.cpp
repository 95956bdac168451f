// The settings store: every key with its section, type and default; loading, saving, protected passwords,
// the working folders, and a second process reading what this one saved.
#include "History.h"
#include "LogCapture.h"
#include "Settings.h"

#include "plat/DataProtection.h"
#include "plat/DeviceRoot.h"
#include "plat/Files.h"
#include "plat/Registry.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The overloads turn each text type used here into a UTF-8 std::string. The tests compare in that
// form, so expected values can be plain literals and a failing check prints readable text.
std::string utf8(const char16_t* text) { return plat::toUtf8(plat::view(text)); }
std::string utf8(const plat::wstring& text) { return plat::toUtf8(text); }
std::string utf8(const CString& text) { return plat::toUtf8(text.str()); }

// Short names for the type column of kGolden. The password keys are listed as kText too, although
// they are saved as REG_BINARY, so a test on the stored type has to ask isPassword as well.
constexpr DWORD kNumber = REG_DWORD;
constexpr DWORD kText = REG_SZ;

// One row of the table below. The type decides which field counts: number for kNumber rows, text
// for kText rows. A null text has its mirror template meaning only in a kText row, because number
// rows hold null there as well, so look at the type first.
struct GoldenKey {
    const char16_t* key;
    DWORD type;
    DWORD number;
    const char16_t* text;  // null: a mirror search template
};

// Every key in registration (and saving) order with its type and default.
const GoldenKey kGolden[] = {
    {u"General.bConnectionManager", kNumber, 1, nullptr},
    {u".Application Path", kText, 0, u"\\Program Files"},
    {u"General.strStorage", kText, 0, u""},
    {u"General.bShowTimeStamp", kNumber, 1, nullptr},
    {u"General.bVerbose", kNumber, 1, nullptr},
    {u"General.bAutoScroll", kNumber, 1, nullptr},
    {u"General.bDebug", kNumber, 0, nullptr},
    {u"General.bGenerateLog", kNumber, 0, nullptr},
    {u"General.bBytes", kNumber, 0, nullptr},
    {u"General.Cache", kNumber, 1048576, nullptr},
    {u"General.dwMaxLogSize", kNumber, 2097152, nullptr},
    {u"General.bAllowScheduledWakeup", kNumber, 0, nullptr},
    {u"General.dwFontSize", kNumber, 11, nullptr},
    {u"General.dwFontName", kText, 0, u"Tahoma"},
    {u"General.bClearType", kNumber, 1, nullptr},
    {u"General.bShowTopBar", kNumber, 0, nullptr},
    {u"Downloads.bEOC", kNumber, 0, nullptr},
    {u"Downloads.dwTEOC", kNumber, 30, nullptr},
    {u"Downloads.bConfirmDel", kNumber, 1, nullptr},
    {u"Downloads.Download", kText, 0, u"\\Downloads"},
    {u"Downloads.LastDownload", kText, 0, u"\\Downloads"},
    {u"Downloads.Temp", kText, 0, u"\\Vexo\\Data\\Temp"},
    {u"Downloads.dwNewGroupID", kNumber, 0, nullptr},
    {u"Downloads.dwCurrentGroupID", kNumber, 9999, nullptr},
    {u"Downloads.dwCurrentState", kNumber, 0, nullptr},
    {u"Downloads.bNewDLAutoStart", kNumber, 1, nullptr},
    {u"Downloads.nMaxSections", kNumber, 8, nullptr},
    {u"Downloads.dwSectMinSize", kNumber, 102400, nullptr},
    {u"Downloads.bRDS", kNumber, 1, nullptr},
    {u"Downloads.bResOnSlow", kNumber, 1, nullptr},
    {u"Downloads.bIgRestr", kNumber, 0, nullptr},
    {u"Downloads.bCheckDelBackup", kNumber, 1, nullptr},
    {u"Downloads.dwDefaultGroupOption", kNumber, 0, nullptr},
    {u"Downloads.bZipPreview", kNumber, 0, nullptr},
    {u"Downloads.dwD", kNumber, 0, nullptr},
    {u"Downloads.bADC", kNumber, 0, nullptr},
    {u"Downloads.dwAI", kNumber, 600000, nullptr},
    {u"Downloads.bDBP", kNumber, 0, nullptr},
    {u"Downloads.bDBPD", kNumber, 1, nullptr},
    {u"Downloads.dwDMCT", kNumber, 400, nullptr},
    {u"Downloads.dwSort", kNumber, 7, nullptr},
    {u"Downloads.dwSMirrorS", kNumber, 0, nullptr},
    {u"Downloads.strMirrorServer1", kText, 0, nullptr},
    {u"Downloads.strMirrorServer2", kText, 0, nullptr},
    {u"Downloads.strHash", kText, 0, u"CRC 32"},
    {u"Downloads.bDSHROS", kNumber, 0, nullptr},
    {u"DRecords.bDRUse", kNumber, 1, nullptr},
    {u"DRecords.dwDRKeep", kNumber, 15, nullptr},
    {u"DRecords.bDRComplete", kNumber, 1, nullptr},
    {u"Sr.bKeepPassword", kNumber, 1, nullptr},
    {u"Sr.bSavePassword", kNumber, 1, nullptr},
    {u"Sr.bManual", kNumber, 1, nullptr},
    {u"Mirrors.bAutoSearch", kNumber, 0, nullptr},
    {u"Mirrors.bSpeed", kNumber, 0, nullptr},
    {u"Mirrors.bUnkNownSearch", kNumber, 1, nullptr},
    {u"Mirrors.dwFileSize", kNumber, 1024000, nullptr},
    {u"Mirrors.dwTime", kNumber, 0, nullptr},
    {u"Mirrors.dwMirrCount", kNumber, 0xFFFFFFFF, nullptr},
    {u"Internet.dwAN", kNumber, 0, nullptr},
    {u"Internet.dwAD", kNumber, 0, nullptr},
    {u"Internet.strFtpUserName", kText, 0, u""},
    {u"Internet.strFtpProxy", kText, 0, u""},
    {u"Internet.strFtpUserPassword", kText, 0, u""},
    {u"Internet.strUserAgent", kText, 0, u"Vexo v.2"},
    {u"Internet.strHttpsProxy", kText, 0, u""},
    {u"Internet.strHttpsUserPassword", kText, 0, u""},
    {u"Internet.strHttpsUserName", kText, 0, u""},
    {u"Internet.strHttpProxy", kText, 0, u""},
    {u"Internet.strHttpUserPassword", kText, 0, u""},
    {u"Internet.strHttpUserName", kText, 0, u""},
    {u"Internet.strUserPassword", kText, 0, u""},
    {u"Internet.strUserName", kText, 0, u""},
    {u"Internet.strAE", kText, 0, u""},
    {u"Internet.strCE", kText, 0, u""},
    {u"Internet.strReferer", kText, 0, u""},
    {u"Internet.strAext", kText, 0, u"txt text htm html shtml"},
    {u"Internet.bFTPPassiveMode", kNumber, 1, nullptr},
    {u"Internet.dwFTPType", kNumber, 2, nullptr},
    {u"Internet.bCookie", kNumber, 0, nullptr},
    {u"Internet.bHttp1", kNumber, 0, nullptr},
    {u"Internet.bRIF", kNumber, 1, nullptr},
    {u"Internet.dwAccessType", kNumber, 1, nullptr},
    {u"Internet.dwTimeOut", kNumber, 30000, nullptr},
    {u"Internet.dwMaxTries", kNumber, 0xFFFFFFFF, nullptr},
    {u"Internet.dwRetries", kNumber, 5000, nullptr},
    {u"Internet.dwBtsTraffics", kNumber, 0xFFFFFFFF, nullptr},
    {u"Internet.dwRBack", kNumber, 3000, nullptr},
    {u"Internet.dwF", kNumber, 0, nullptr},
    {u"Internet.dwPF", kNumber, 0, nullptr},
    {u"Internet.dwCR", kNumber, 3, nullptr},
    {u"Internet.dwEA", kNumber, 1, nullptr},
    {u"Internet.dwLSD", kNumber, 15, nullptr},
    {u"Internet.dwLSF", kNumber, 3, nullptr},
    {u"Internet.dwLS", kNumber, 100, nullptr},
    {u"Internet.strExcExt", kText, 0, u""},
    {u"Internet.bInterceptIE", kNumber, 1, nullptr},
    {u"Connections.dwCurType", kNumber, 0, nullptr},
    {u"Connections.dwMC0", kNumber, 0, nullptr},
    {u"Connections.dwMCS0", kNumber, 0, nullptr},
    {u"Connections.dwMD0", kNumber, 0, nullptr},
    {u"Connections.dwT0", kNumber, 0, nullptr},
    {u"Connections.dwMC1", kNumber, 0, nullptr},
    {u"Connections.dwMCS1", kNumber, 0, nullptr},
    {u"Connections.dwMD1", kNumber, 0, nullptr},
    {u"Connections.dwT1", kNumber, 0, nullptr},
    {u"Connections.dwMC2", kNumber, 0, nullptr},
    {u"Connections.dwMCS2", kNumber, 0, nullptr},
    {u"Connections.dwMD2", kNumber, 0, nullptr},
    {u"Connections.dwT2", kNumber, 0, nullptr},
    {u"Connections.dwCT", kNumber, 2, nullptr},
    {u"Connections.dwTM", kNumber, 0, nullptr},
};

// Full keys, section included. The registration test compares this list with IsProtected() for
// each key, so a key that becomes protected, or stops being so, has to be changed here too.
const std::vector<plat::wstring> kPasswordKeys = {u"Internet.strUserPassword", u"Internet.strHttpUserPassword",
                                                  u"Internet.strHttpsUserPassword", u"Internet.strFtpUserPassword"};

// Compares the whole key exactly, including case and section: "Internet.strUserPassword" matches,
// while "strUserPassword" alone does not.
bool isPassword(const plat::wstring& key) {
    for (const auto& password : kPasswordKeys)
        if (password == key) return true;
    return false;
}

// Raw content of one registry value. The initial state is also the answer for a missing key or
// value: found is false, the type is REG_NONE and there are no bytes.
struct Stored {
    bool found = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Cuts at the first point. "Internet.dwTimeOut" gives "Internet" and "dwTimeOut", and
// ".Application Path" gives an empty section and "Application Path". The key must contain a point:
// without one, npos + 1 wraps to 0 and both parts become the whole key.
void splitKey(const plat::wstring& key, plat::wstring& section, plat::wstring& name) {
    const size_t point = key.find(u'.');
    section = key.substr(0, point);
    name = key.substr(point + 1);
}

// An empty section stands for the settings key itself, so the path is returned without a trailing
// backslash.
plat::wstring keyPath(const plat::wstring& section) {
    return section.empty() ? plat::wstring(u"Software\\TorvanelQel\\Vexo") : u"Software\\TorvanelQel\\Vexo\\" + section;
}

// Goes straight to the registry instead of through CSettings, so the tests see the stored type and
// bytes and not what the settings code makes of them. Failure is reported through found and raises
// no test failure here.
Stored readRaw(const plat::wstring& section, const plat::wstring& name) {
    Stored out;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    DWORD size = 0;
    // The first query passes no buffer and learns the type and the byte count, the second fetches
    // the bytes. The value counts as found only when the second one succeeds too.
    if (RegQueryValueEx(key, name.c_str(), nullptr, &out.type, nullptr, &size) == ERROR_SUCCESS) {
        out.data.resize(size);
        out.found = RegQueryValueEx(key, name.c_str(), nullptr, &out.type, out.data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return out;
}

// Creates the section key when it is missing, so a test can plant a value before any save has run.
// ASSERT_EQ needs a void function and leaves just this helper: the calling test carries on with
// the failure recorded.
void writeRaw(const plat::wstring& section, const plat::wstring& name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, keyPath(section).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Stores the four bytes of the number in the machine's own order, the order in which dwordOf
// copies them back.
void writeRawDword(const plat::wstring& section, const plat::wstring& name, DWORD value) {
    writeRaw(section, name, REG_DWORD, &value, sizeof value);
}

// The size is in bytes and counts the terminating NUL, which c_str() guarantees. The text "5" is
// therefore stored as (1 + 1) * 2 = 4 bytes, as many as a DWORD, so the type is what tells the two
// apart.
void writeRawText(const plat::wstring& section, const plat::wstring& name, const plat::wstring& text) {
    writeRaw(section, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

// Data of a size other than four bytes gives 0, so a missing value looks like a stored zero. Check
// found, the type or the size as well where that difference matters.
DWORD dwordOf(const Stored& stored) {
    DWORD value = 0;
    if (stored.data.size() == 4) std::memcpy(&value, stored.data.data(), 4);
    return value;
}

// Keeps the terminating NUL as part of the result: a stored "zip" comes back as four characters.
// Callers either strip it or add one to the expected text. Data without bytes gives an empty
// string.
plat::wstring textOf(const Stored& stored) {
    plat::wstring text(stored.data.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), stored.data.data(), text.size() * 2);
    return text;
}

// Value names of a key in creation order.
std::vector<plat::wstring> valueNames(const plat::wstring& section) {
    // Stays empty when the section key cannot be opened, so a comparison with the expected names
    // then fails instead of passing by accident.
    std::vector<plat::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    // There is no count to loop to: enumeration runs until RegEnumValue reports something other
    // than success, normally the end of the values.
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // Passed in as the buffer size and returned as the name's length without its NUL, so it
        // has to be set to 256 again for each value. Otherwise the length of one name would limit
        // the next.
        DWORD chars = 256;
        if (RegEnumValue(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return names;
}

// The comparison with INVALID_FILE_ATTRIBUTES has to come first. That constant has all bits set,
// the directory bit included, so a missing path would otherwise pass for a folder.
bool isFolder(LPCTSTR path) {
    const DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The bytes of every file of the registry store (the database and its side files).
std::string storeBytes() {
    // Joins the files directly inside the runtime folder without going into subfolders. The order
    // of the files does not matter, because the result is only searched for byte sequences and
    // checked for being empty.
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(plat::runtimeFolder())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// Writes each unit low byte first, the layout of UTF-16 text in the registry: "A" becomes 41 00
// and U+00E9 becomes E9 00. No NUL is added, so the result can be searched for inside longer data.
std::string utf16Bytes(const plat::wstring& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Each test starts with its own device root, its own protection key and empty histories. The root
// is a member, so it exists before SetUp runs and is destroyed after TearDown. The two histories
// are globals and would otherwise carry entries from one test into the next.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The key file sits beside the device folder and not inside it, so it is no part of the
        // device tree the tests work on.
        plat::setDataProtectionKeyFileForTesting(m_root.device().parent_path() / "protection.key");
        g_UrlHistory.Clear();
        g_FolderHistory.Clear();
    }
    void TearDown() override {
        g_UrlHistory.Clear();
        g_FolderHistory.Clear();
        // Takes back the override while m_root still exists, so that no later test is left with a
        // key path inside a removed folder.
        plat::setDataProtectionKeyFileForTesting({});
    }

    testsupport::TempDeviceRoot m_root;
};

// Looks at a freshly constructed object without loading, so it covers registration alone. The
// count must match before the loop starts, because the loop indexes kGolden by the item number and
// a longer list would run past the table. The order matters because saving follows it.
TEST_F(SettingsStore, RegistersEveryKeyInOrderWithItsType) {
    CSettings settings;
    ASSERT_EQ(settings.GetItemCount(), static_cast<int>(std::size(kGolden)));
    for (int i = 0; i < settings.GetItemCount(); ++i) {
        const CSettingItem& item = settings.GetItem(i);
        EXPECT_EQ(utf8(item.GetKey()), utf8(kGolden[i].key)) << i;
        EXPECT_EQ(item.IsNumber(), kGolden[i].type == kNumber) << utf8(kGolden[i].key);
        EXPECT_EQ(item.IsProtected(), isPassword(kGolden[i].key)) << utf8(kGolden[i].key);
    }
}

// With nothing stored, loading leaves the defaults in place and the first save has to write each
// key, even one that is still at its default. The loop checks type and content key by key and
// collects the names per section for the order check at the end.
TEST_F(SettingsStore, EmptyRegistryLoadsDefaultsAndFirstSaveWritesEveryValue) {
    CSettings settings;
    settings.Load();
    settings.Save();

    std::map<plat::wstring, std::vector<plat::wstring>> expectedNames;
    for (const GoldenKey& golden : kGolden) {
        plat::wstring section, name;
        splitKey(golden.key, section, name);
        expectedNames[section].push_back(name);
        const Stored stored = readRaw(section, name);
        ASSERT_TRUE(stored.found) << utf8(golden.key);
        if (golden.type == kNumber) {
            EXPECT_EQ(stored.type, static_cast<DWORD>(REG_DWORD)) << utf8(golden.key);
            EXPECT_EQ(stored.data.size(), 4u) << utf8(golden.key);
            EXPECT_EQ(dwordOf(stored), golden.number) << utf8(golden.key);
        } else if (isPassword(golden.key)) {
            EXPECT_EQ(stored.type, static_cast<DWORD>(REG_BINARY)) << utf8(golden.key);
            // The fallback "default" differs from the expected empty text, so a blob that could
            // not be opened would show up instead of passing for an empty password.
            EXPECT_EQ(utf8(ReadRegProtectedString(section.c_str(), name.c_str(), u"default")), "") << utf8(golden.key);
        } else {
            EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ)) << utf8(golden.key);
            const plat::wstring text = textOf(stored);
            // Stops the test before back() is called on an empty string, which is undefined. An
            // empty default such as General.strStorage still has one character here, its NUL.
            ASSERT_FALSE(text.empty()) << utf8(golden.key);
            EXPECT_EQ(text.back(), u'\0') << "stored with its NUL: " << utf8(golden.key);
            const plat::wstring value = text.substr(0, text.size() - 1);
            if (golden.text)
                EXPECT_EQ(utf8(value), utf8(golden.text)) << utf8(golden.key);
            else
                EXPECT_NE(value.find(u"[filename]"), plat::wstring::npos) << utf8(golden.key);
        }
    }
    EXPECT_NE(textOf(readRaw(u"Downloads", u"strMirrorServer1"))
                  .find(u"/list.php?string=[filename]&db=Mirrors&size=[s]"),
              plat::wstring::npos);
    EXPECT_NE(textOf(readRaw(u"Downloads", u"strMirrorServer2"))
                  .find(u"/cgi-bin/s?q=[filename]&w=a&t=f&e=on&m=20&o=n&s1=[s]&s2=[s]&d=&p=&p2=&x=28&y=14"),
              plat::wstring::npos);
    // ".Application Path" is the value "Application Path" of the settings key itself.
    expectedNames[u""] = {u"Application Path"};
    // Comparing whole lists catches a missing value, an extra one and a changed order alike. The
    // table mixes no two sections under one name, so the order within a section is the order of
    // its rows.
    for (const auto& [section, names] : expectedNames)
        EXPECT_EQ(valueNames(section), names) << "values of section \"" << utf8(section) << "\" in saving order";
}

// A value to put into the registry as it stands. Type and bytes are independent, so a row can pair
// a number key with text or a password key with bytes that were never sealed.
struct PlantedValue {
    const char16_t* section;
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

// Always four bytes, whatever type they are then planted under, as in the Cache row where a
// number's bytes are stored as REG_BINARY.
std::vector<BYTE> dwordBytes(DWORD value) {
    std::vector<BYTE> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Appends the NUL before converting, so the empty text becomes two zero bytes and not an empty
// value. That lets the strUserAgent row test a text that is stored but empty.
std::vector<BYTE> textBytes(const plat::wstring& text) {
    const std::string bytes = utf16Bytes(text + u'\0');
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// A stored value counts only when its type suits the key. The text "777" under dwRetries leaves
// 5000, while an empty REG_SZ under strUserAgent is a real value and replaces the default.
// Password keys take REG_SZ as clear text as well as sealed REG_BINARY; a DWORD or 64 bytes that
// cannot be opened leave them empty.
TEST_F(SettingsStore, LoadTakesOnlyValuesOfTheKeysType) {
    struct Case {
        PlantedValue planted;
        DWORD number;      // the field after loading, for a number key
        const char* text;  // the field after loading, for a text key
    } cases[] = {
        {{u"Internet", u"dwTimeOut", REG_DWORD, dwordBytes(12345)}, 12345, nullptr},
        {{u"Internet", u"dwMaxTries", REG_DWORD, dwordBytes(0xFFFFFFFF)}, 0xFFFFFFFF, nullptr},
        {{u"Internet", u"dwRetries", REG_SZ, textBytes(u"777")}, 5000, nullptr},
        {{u"General", u"Cache", REG_BINARY, dwordBytes(5)}, 1048576, nullptr},
        {{u"General", u"dwMaxLogSize", REG_QWORD, std::vector<BYTE>(8, 1)}, 2097152, nullptr},
        {{u"Internet", u"strUserAgent", REG_SZ, textBytes(u"")}, 0, ""},
        {{u"Internet", u"strReferer", REG_SZ, textBytes(u"http://example.com/")}, 0, "http://example.com/"},
        {{u"Internet", u"strAext", REG_DWORD, dwordBytes(5)}, 0, "txt text htm html shtml"},
        {{u"Downloads", u"strHash", REG_BINARY, textBytes(u"MD5")}, 0, "CRC 32"},
        {{u"Internet", u"strHttpUserPassword", REG_SZ, textBytes(u"written-in-clear")}, 0, "written-in-clear"},
        {{u"Internet", u"strFtpUserPassword", REG_DWORD, dwordBytes(5)}, 0, ""},
        {{u"Internet", u"strUserPassword", REG_BINARY, std::vector<BYTE>(64, 0x5A)}, 0, ""},
    };
    // The rows use different keys, so they can be planted together and checked after a single load
    // and save.
    for (const Case& c : cases) {
        writeRaw(c.planted.section, c.planted.name, c.planted.type, c.planted.data.data(),
                 static_cast<DWORD>(c.planted.data.size()));
    }
    CSettings settings;
    settings.Load();
    // What was taken shows in what the next save writes.
    settings.Save();
    for (const Case& c : cases) {
        const std::string context = utf8(c.planted.section) + "." + utf8(c.planted.name);
        const Stored stored = readRaw(c.planted.section, c.planted.name);
        if (c.text) {
            EXPECT_NE(stored.type, static_cast<DWORD>(REG_DWORD)) << context;
            // ReadRegProtectedString returns plain REG_SZ values as well as sealed ones, so one
            // check serves both kinds of text row.
            EXPECT_EQ(utf8(ReadRegProtectedString(c.planted.section, c.planted.name, u"(missing)")), c.text) << context;
        } else {
            EXPECT_EQ(stored.type, static_cast<DWORD>(REG_DWORD)) << context;
            EXPECT_EQ(dwordOf(stored), c.number) << context;
        }
    }
}

// Saves four distinct passwords, searches the store's files for them, then loads them back. The
// second half is needed because a save that dropped the passwords would also leave no clear text
// behind. The last password has a character outside ASCII, so its UTF-8 and UTF-16 forms differ in
// more than zero bytes.
TEST_F(SettingsStore, PasswordsNeverReachTheStoreInClear) {
    const plat::wstring passwords[] = {u"Server-Pa55word!", u"Http-Pr0xy-Secret", u"Https-Pr0xy-Secret",
                                       u"Ftp-Pr0xy-S\u00e9cret"};
    {
        CSettings settings;
        settings.Internet.strUserPassword = passwords[0].c_str();
        settings.Internet.strHttpUserPassword = passwords[1].c_str();
        settings.Internet.strHttpsUserPassword = passwords[2].c_str();
        settings.Internet.strFtpUserPassword = passwords[3].c_str();
        settings.Save();
    }
    // The check reads the files behind the registry, so pending writes have to be flushed into
    // them first.
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    const std::string store = storeBytes();
    // Without content each search below would find nothing and the test would pass without having
    // checked anything.
    ASSERT_FALSE(store.empty());
    for (const plat::wstring& password : passwords) {
        // Searched in both encodings, since text could be stored in either: U+00E9 is E9 00 in
        // UTF-16 and C3 A9 in UTF-8.
        EXPECT_EQ(store.find(utf16Bytes(password)), std::string::npos) << utf8(password);
        EXPECT_EQ(store.find(utf8(password)), std::string::npos) << utf8(password);
    }
    for (const plat::wstring& key : kPasswordKeys) {
        plat::wstring section, name;
        splitKey(key, section, name);
        EXPECT_EQ(readRaw(section, name).type, static_cast<DWORD>(REG_BINARY)) << utf8(key);
    }

    CSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(utf8(reloaded.Internet.strUserPassword.Get()), utf8(passwords[0]));
    EXPECT_EQ(utf8(reloaded.Internet.strHttpUserPassword.Get()), utf8(passwords[1]));
    EXPECT_EQ(utf8(reloaded.Internet.strHttpsUserPassword.Get()), utf8(passwords[2]));
    EXPECT_EQ(utf8(reloaded.Internet.strFtpUserPassword.Get()), utf8(passwords[3]));
}

// A password stored as plain REG_SZ is accepted on loading and turned into a sealed REG_BINARY by
// the next save, although the program never changed it. The second load shows that the sealed form
// still opens to the same text.
TEST_F(SettingsStore, ClearPasswordWrittenEarlierIsReadAndSavedProtected) {
    writeRawText(u"Internet", u"strHttpsUserPassword", u"old-clear-secret");
    CSettings settings;
    settings.Load();
    EXPECT_EQ(utf8(settings.Internet.strHttpsUserPassword.Get()), "old-clear-secret");
    settings.Save();
    const Stored stored = readRaw(u"Internet", u"strHttpsUserPassword");
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_BINARY));
    const std::string blob(stored.data.begin(), stored.data.end());
    // The type alone says nothing about the content, so the value's own bytes are searched for the
    // clear text too.
    EXPECT_EQ(blob.find(utf16Bytes(u"old-clear-secret")), std::string::npos);

    CSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(utf8(reloaded.Internet.strHttpsUserPassword.Get()), "old-clear-secret");
}

// A blob that cannot be opened must not stop the load or put garbage into the field: the password
// stays at its empty default and a log line names the value.
TEST_F(SettingsStore, PasswordSealedWithAnotherKeyKeepsTheDefault) {
    {
        CSettings settings;
        settings.Internet.strUserPassword = u"first-key-secret";
        settings.Save();
    }
    // Switched between saving and loading, so the stored blob was sealed with the key from SetUp
    // while the second object tries to open it with a different one.
    plat::setDataProtectionKeyFileForTesting(m_root.device().parent_path() / "another.key");
    // Has to exist before Load(), which is where the message is logged.
    LogCapture log;
    CSettings other;
    other.Load();
    EXPECT_EQ(utf8(other.Internet.strUserPassword.Get()), "");
    // Compared up to the error number, so the test does not depend on which code the failed
    // opening returns.
    EXPECT_TRUE(log.containsStart("Settings: the protected value Internet\\strUserPassword cannot be opened (error "));
}

// Both values are stored on saving, but what the registry holds for them does not win on loading.
// The planted paths stand for a program that has been moved since.
TEST_F(SettingsStore, ApplicationPathAndTempFolderComeFromTheRunningProgram) {
    writeRawText(u"", u"Application Path", u"\\Somewhere\\Else");
    writeRawText(u"Downloads", u"Temp", u"\\Elsewhere\\Temp");
    CSettings settings;
    // Read before Load(), because the constructor already sets it. The later checks show that
    // loading does not replace it with the planted path.
    const plat::wstring programFolder = settings.strApplicationPath.Get().str();
    EXPECT_EQ(utf8(programFolder), "\\Program Files");
    settings.Load();
    EXPECT_EQ(utf8(settings.strApplicationPath.Get()), utf8(programFolder));
    EXPECT_EQ(utf8(settings.Downloads.Temp.Get()), "\\Vexo\\Data\\Temp");
    settings.Save();
    // textOf keeps the stored NUL, so the expected text needs one as well.
    EXPECT_EQ(utf8(textOf(readRaw(u"", u"Application Path"))), utf8(programFolder + u'\0'));
}

// Temp is worked out from the storage name, and an empty download folder falls back to one based
// on it. With "Card" and an empty Download, the setting becomes "Card\Downloads", Temp becomes
// "\Card\Vexo\Data\Temp", and the folder is found at "\Card\Downloads". A download folder that is
// set, such as "\My Files", is kept whatever the storage is.
TEST_F(SettingsStore, LoadPreparesTheWorkingFolders) {
    struct Case {
        const char16_t* storage;
        const char16_t* download;  // stored "Downloads.Download"; null: left to its default
        const char* downloadFolder;
        const char* temp;
        std::vector<const char16_t*> folders;
    } cases[] = {
        {u"", nullptr, "\\Downloads", "\\Vexo\\Data\\Temp",
         {u"\\Vexo", u"\\Vexo\\Data", u"\\Vexo\\Data\\Temp", u"\\Downloads"}},
        {u"Card", u"", "Card\\Downloads", "\\Card\\Vexo\\Data\\Temp",
         {u"\\Card\\Vexo", u"\\Card\\Vexo\\Data", u"\\Card\\Vexo\\Data\\Temp", u"\\Card\\Downloads"}},
        {u"", u"", "\\Downloads", "\\Vexo\\Data\\Temp", {u"\\Downloads"}},
        {u"Card", u"\\My Files", "\\My Files", "\\Card\\Vexo\\Data\\Temp", {u"\\My Files"}},
    };
    for (const Case& c : cases) {
        // Each row gets a root of its own. The first and third rows both expect "\Downloads", so a
        // shared root would let the first row's folder satisfy the third.
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(CreateDirectory(u"\\Card", nullptr));  // the storage card is mounted
        writeRawText(u"General", u"strStorage", c.storage);
        // Null and the empty text are different cases: null leaves the value missing from the
        // registry, while u"" stores an empty one that loading has to replace.
        if (c.download) writeRawText(u"Downloads", u"Download", c.download);
        CSettings settings;
        settings.Load();
        const std::string context = utf8(c.storage) + " / " + (c.download ? utf8(c.download) : "default");
        EXPECT_EQ(utf8(settings.Downloads.Download.Get()), c.downloadFolder) << context;
        EXPECT_EQ(utf8(settings.Downloads.Temp.Get()), c.temp) << context;
        for (const char16_t* folder : c.folders) EXPECT_TRUE(isFolder(folder)) << context << ": " << utf8(folder);
        EXPECT_EQ(utf8(settings.GetDownloadFolder()), c.downloadFolder) << context;
        EXPECT_TRUE(isFolder(u"\\Program Files\\Data")) << context;
    }
}

// Unlike the rows above, no card folder is created first. Loading must not make "\Storage Card"
// itself, since files would then land in main memory under the card's name. Temp still gets its
// path on the card.
TEST_F(SettingsStore, MissingStorageCardIsNotCreatedOnMainStorage) {
    writeRawText(u"General", u"strStorage", u"Storage Card");
    CSettings settings;
    settings.Load();
    EXPECT_FALSE(isFolder(u"\\Storage Card"));
    EXPECT_EQ(utf8(settings.Downloads.Temp.Get()), "\\Storage Card\\Vexo\\Data\\Temp");
}

// The planted numbers all differ from the defaults, so a save that wrote defaults back would show:
// bFTPPassiveMode is 0 against 1, and dwTM is 9 against 0. The 7 in bRIF also shows that a flag is
// not reduced to 0 or 1.
TEST_F(SettingsStore, KeysThatNothingReadsKeepWhatTheRegistryHolds) {
    struct Case {
        const char16_t* section;
        const char16_t* name;
        DWORD stored;
    } cases[] = {
        {u"Internet", u"bFTPPassiveMode", 0},
        {u"Internet", u"bRIF", 7},
        {u"Downloads", u"bEOC", 1},
        {u"Downloads", u"dwCurrentState", 3},
        {u"Mirrors", u"bUnkNownSearch", 0},
        {u"Connections", u"dwTM", 9},
    };
    for (const Case& c : cases) writeRawDword(c.section, c.name, c.stored);
    CSettings settings;
    settings.Load();
    EXPECT_EQ(settings.dwFtpFlags.load(), 0u);
    settings.Save();
    for (const Case& c : cases) EXPECT_EQ(dwordOf(readRaw(c.section, c.name)), c.stored) << utf8(c.name);
}

// Every file of the store as it is now, to show that a save wrote nothing at all (the database and its log).
std::map<std::string, std::string> storeFiles() {
    // Keyed by file name, so comparing two of these maps notices a file that appeared or vanished
    // as well as one whose bytes changed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(plat::runtimeFolder())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Compares the store's files byte for byte around a save, which catches even a rewrite of an equal
// value. The password matters here: sealing it again could give other bytes for the same text, so
// it has to be left alone when unchanged.
TEST_F(SettingsStore, SavesWithNothingChangedWriteNothingToTheStore) {
    {
        CSettings first;
        first.Internet.strUserPassword = u"kept-secret";
        first.Internet.strUserAgent = u"Agent \u00e9";
        // The registry is still empty, so loading does not replace the two texts assigned above,
        // and the save stores them along with the defaults.
        first.Load();
        first.Save();
    }
    // Brings the first save's pending writes into the files before the snapshot. Otherwise they
    // could arrive later and look like a write by the save under test.
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    CSettings settings;
    settings.Load();
    const auto before = storeFiles();
    ASSERT_FALSE(before.empty());
    settings.Save();
    // Changed and changed back is no change either.
    settings.Internet.dwTimeOut = 1;
    // The number and the text leave their stored values and return to them before the save: 30000
    // is the default that the first save stored for dwTimeOut. A mere "was assigned" flag would
    // fail here, because the comparison has to be by value.
    settings.Internet.strUserAgent = u"other";
    settings.Internet.dwTimeOut = 30000;
    settings.Internet.strUserAgent = u"Agent \u00e9";
    settings.Save();
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    // Compared inside EXPECT_TRUE so that a failure prints this message and not the binary content
    // of the files.
    EXPECT_TRUE(storeFiles() == before) << "a save with nothing changed wrote to the registry";

    // A value saved once is not written again by the next save.
    settings.General.Cache = 4096;
    settings.Save();
    const auto afterChange = storeFiles();
    settings.Save();
    EXPECT_TRUE(storeFiles() == afterChange);
    // Shows that the changed value did reach the registry. Without this, a save that never wrote
    // would pass the comparison above.
    EXPECT_EQ(dwordOf(readRaw(u"General", u"Cache")), 4096u);
}

// What the registry held when the settings were read, what the program changed since, and whether the save writes
// the key. A value the registry already holds is left alone, so a value another program wrote after the start (a
// marker) survives; a key missing, of another type, a password still in clear or a moved program's folder is
// written in the key's own form.
TEST_F(SettingsStore, SaveWritesOnlyTheKeysWhoseValueTheRegistryDoesNotHold) {
    // The state of each value when the settings are loaded. Saved leaves what the first save
    // wrote, Missing deletes it, OtherType stores the wrong type, ClearPassword stores plain text
    // under a password key, and OtherText stores a different path.
    enum class Before { Saved, Missing, OtherType, ClearPassword, OtherText };
    struct Case {
        const char16_t* section;
        const char16_t* name;
        Before before;
        std::function<void(CSettings&)> change;  // null: left as read
        bool written;
        DWORD type;        // written: the stored type
        const char* text;  // written: the stored text, or null for a number
        DWORD number;
    };
    // Each row uses a key of its own, so one load and one save cover the table. In the dwRBack row
    // the value goes to 1 and back to 3000, which the registry held at loading, so written is
    // false and the marker must survive. In the dwRetries row 77 differs from the stored 5000, so
    // the marker is overwritten.
    const Case cases[] = {
        {u"Internet", u"dwTimeOut", Before::Saved, nullptr, false, 0, nullptr, 0},
        {u"Internet", u"dwRetries", Before::Saved, [](CSettings& s) { s.Internet.dwRetries = 77; }, true, REG_DWORD,
         nullptr, 77},
        {u"Internet", u"dwRBack", Before::Saved,
         [](CSettings& s) {
             s.Internet.dwRBack = 1;
             s.Internet.dwRBack = 3000;
         },
         false, 0, nullptr, 0},
        {u"Internet", u"strReferer", Before::Saved, nullptr, false, 0, nullptr, 0},
        {u"Internet", u"strAext", Before::Saved, [](CSettings& s) { s.Internet.strAext = u"zip"; }, true, REG_SZ,
         "zip", 0},
        {u"Internet", u"strExcExt", Before::Saved, [](CSettings& s) { s.Internet.strExcExt = u""; }, false, 0,
         nullptr, 0},
        {u"Internet", u"strUserPassword", Before::Saved, nullptr, false, 0, nullptr, 0},
        {u"Internet", u"strFtpUserPassword", Before::Saved,
         [](CSettings& s) { s.Internet.strFtpUserPassword = u"new-secret"; }, true, REG_BINARY, "new-secret", 0},
        {u"Internet", u"dwLS", Before::Missing, nullptr, true, REG_DWORD, nullptr, 100},
        {u"Internet", u"strCE", Before::Missing, nullptr, true, REG_SZ, "", 0},
        {u"Internet", u"dwCR", Before::OtherType, nullptr, true, REG_DWORD, nullptr, 3},
        {u"Internet", u"strAE", Before::OtherType, nullptr, true, REG_SZ, "", 0},
        {u"Internet", u"strHttpUserPassword", Before::ClearPassword, nullptr, true, REG_BINARY, "clear-secret", 0},
        {u"", u"Application Path", Before::OtherText, nullptr, true, REG_SZ, "\\Program Files", 0},
    };
    {
        // Builds the common starting point in which each key is stored in its own form. The
        // referer and the password get non-empty values, so that unchanged texts with real content
        // are covered too.
        CSettings first;
        first.Internet.strReferer = u"http://referer.example/";
        first.Internet.strUserPassword = u"first-secret";
        first.Load();
        first.Save();
    }
    // These states have to be in place before Load(), since the decision to write depends on what
    // was found then.
    for (const Case& c : cases) {
        switch (c.before) {
        case Before::Saved:
            break;
        case Before::Missing: {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, keyPath(c.section).c_str(), 0, KEY_ALL_ACCESS, &key),
                      ERROR_SUCCESS);
            EXPECT_EQ(RegDeleteValue(key, c.name), ERROR_SUCCESS);
            RegCloseKey(key);
            break;
        }
        case Before::OtherType:
            // Gives a text key a number and a number key a text. The text "5" takes four bytes
            // with its NUL, the same as a DWORD, so a check by size alone would not notice the
            // wrong type.
            if (c.text)
                writeRawDword(c.section, c.name, 5);
            else
                writeRawText(c.section, c.name, u"5");
            break;
        case Before::ClearPassword:
            writeRawText(c.section, c.name, u"clear-secret");
            break;
        case Before::OtherText:
            writeRawText(c.section, c.name, u"\\Moved\\Away");
            break;
        }
    }
    CSettings settings;
    settings.Load();
    // Runs between Load() and Save(): first the program's own change, then the marker from
    // outside. The marker is what makes a write visible, because rewriting an equal value would
    // leave nothing to see.
    for (const Case& c : cases) {
        if (c.change) c.change(settings);
        // Rows in the other states are all expected to be written, and their results are checked
        // directly, so they need no marker.
        if (c.before != Before::Saved) continue;
        // Another program's write after the start, in the key's own form.
        const DWORD type = readRaw(c.section, c.name).type;
        if (type == REG_DWORD)
            writeRawDword(c.section, c.name, 0xABCD);
        else if (type == REG_BINARY)
            ASSERT_TRUE(WriteRegProtectedString(c.section, c.name, u"marker"));
        else
            writeRawText(c.section, c.name, u"marker");
    }
    settings.Save();
    for (const Case& c : cases) {
        const std::string context = utf8(c.section) + "\\" + utf8(c.name);
        const Stored after = readRaw(c.section, c.name);
        ASSERT_TRUE(after.found) << context;
        // The marker is still there exactly when the save left the key alone. Numbers and texts
        // have different markers, and the stored type tells which one to expect.
        if (!c.written) {
            if (after.type == REG_DWORD)
                EXPECT_EQ(dwordOf(after), 0xABCDu) << context << " written";
            else
                EXPECT_EQ(utf8(ReadRegProtectedString(c.section, c.name, u"")), "marker") << context << " written";
            continue;
        }
        EXPECT_EQ(after.type, c.type) << context;
        if (c.text)
            EXPECT_EQ(utf8(ReadRegProtectedString(c.section, c.name, u"(none)")), c.text) << context;
        else
            EXPECT_EQ(dwordOf(after), c.number) << context;
    }
}

// The count in the first preset's dwMC0 acts as the switch. Its default is 0, so a fresh object
// returns false and leaves the caller's array as it was, which the sevens show. After setting and
// saving, a second object must return the same twelve numbers.
TEST_F(SettingsStore, ConnectionPresetsAreUnsetUntilTheFirstConnectionsCountIsSet) {
    CSettings settings;
    // The tens digit is the preset and the units digit the field, so a swapped key is easy to
    // spot. 22 is the second field of the second preset and must be stored as dwMCS1, and 34 is
    // the fourth field of the third and must be stored as dwT2.
    ConnectionPreset presets[kConnectionPresetCount] = {{11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}};
    ConnectionPreset untouched[kConnectionPresetCount] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
    EXPECT_FALSE(settings.GetConnectionPresets(untouched));
    EXPECT_EQ(untouched[2].dwSpeedLimit, 7u);

    settings.SetConnectionPresets(presets);
    settings.Save();
    EXPECT_EQ(dwordOf(readRaw(u"Connections", u"dwMC0")), 11u);
    EXPECT_EQ(dwordOf(readRaw(u"Connections", u"dwMCS1")), 22u);
    EXPECT_EQ(dwordOf(readRaw(u"Connections", u"dwMD2")), 33u);
    EXPECT_EQ(dwordOf(readRaw(u"Connections", u"dwT2")), 34u);

    CSettings reloaded;
    reloaded.Load();
    ConnectionPreset read[kConnectionPresetCount] = {};
    // Stops here on false, since the array would still hold its zeros and the loop would only
    // report follow-up failures.
    ASSERT_TRUE(reloaded.GetConnectionPresets(read));
    for (int i = 0; i < kConnectionPresetCount; ++i) {
        EXPECT_EQ(read[i].dwMaxConnections, presets[i].dwMaxConnections) << i;
        EXPECT_EQ(read[i].dwMaxConnectionsPerServer, presets[i].dwMaxConnectionsPerServer) << i;
        EXPECT_EQ(read[i].dwMaxDownloads, presets[i].dwMaxDownloads) << i;
        EXPECT_EQ(read[i].dwSpeedLimit, presets[i].dwSpeedLimit) << i;
    }
}

// A key without a point has no section, so loading and saving both pass it by. It still gets its
// default of 5 when it is added.
TEST_F(SettingsStore, KeyWithoutPointIsNeitherReadNorWritten) {
    // Declared before the settings object, which is given its address, so it is destroyed after
    // that object.
    SettingNumber loose;
    CSettings settings;
    settings.AddDword(u"NoPoint", &loose, 5);
    // Plants both places such a key could be mistaken for: the value "NoPoint" of the settings
    // key, and the unnamed value of a subkey "NoPoint". Reading either would give 9 instead of 5.
    writeRawDword(u"", u"NoPoint", 9);
    writeRawDword(u"NoPoint", u"", 9);
    settings.Load();
    EXPECT_EQ(loose.load(), 5u);
    // Moves the number away from its default and from the planted 9, so a save that did write the
    // key would leave a 6 behind.
    loose = 6;
    settings.Save();
    EXPECT_EQ(dwordOf(readRaw(u"", u"NoPoint")), 9u);
    EXPECT_EQ(dwordOf(readRaw(u"NoPoint", u"")), 9u);
}

// The browser add-on reads the "Internet" values from its own process.
TEST_F(SettingsStore, AnotherProcessReadsTheSavedInternetValues) {
    {
        CSettings settings;
        settings.Internet.bInterceptIE = 0;
        settings.Internet.strExcExt = u"pls m3u zip";
        settings.Save();
    }
    // The arguments are the section and then the value names. The child answers with one line per
    // name, giving the type number and the value: 4 is REG_DWORD and 1 is REG_SZ. The last name
    // does not exist and must be reported as missing.
    testsupport::ChildProcess reader(testsupport::testBinaryDir() / "vexo_settings_reader",
                                     {"Internet", "bInterceptIE", "strExcExt", "dwTimeOut", "nothing"});
    ASSERT_TRUE(reader.started());
    std::string text;
    while (auto line = reader.readLine(30000)) text += *line + "\n";
    // The exit code is checked apart from the output, so a reader that prints the right lines and
    // then fails is noticed as well.
    EXPECT_EQ(reader.wait(30000), 0);
    EXPECT_EQ(text,
              "bInterceptIE 4 0\n"
              "strExcExt 1 pls m3u zip\n"
              "dwTimeOut 4 30000\n"
              "nothing missing\n");
}

// One thread assigns the text while another reads it, and each read must give one of the two texts
// whole. Their lengths, 8 and 4000 characters, are far apart, so a length from one with characters
// from the other matches neither.
TEST_F(SettingsStore, TextsReadOnOtherThreadsAreAlwaysWhole) {
    CSettings settings;
    // The same text as the default user agent, so a read that comes before the first assignment
    // counts as valid too.
    const plat::wstring shortText = u"Vexo v.2";
    const plat::wstring longText(4000, u'L');
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Copied into a string of the reader's own, so both comparisons look at the same text
            // even if the setting changes between them.
            const plat::wstring seen = settings.Internet.strUserAgent.Get().str();
            if (seen != shortText && seen != longText) ++torn;
        }
    });
    // Even rounds store the short text and odd rounds the long one, so each assignment changes the
    // value and its length.
    for (int i = 0; i < 20000; ++i) settings.Internet.strUserAgent = (i % 2 ? longText : shortText).c_str();
    // Has to be set before join(), because the reader loops until it sees the flag and join()
    // would otherwise never return.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace

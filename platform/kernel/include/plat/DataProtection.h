// Per-user data protection: turns data into a blob that only this user, with this user's key, can turn back.
//
// The key is 32 random bytes in ${XDG_CONFIG_HOME:-~/.config}/vexo/dataprotection.key (mode 0600, in a 0700
// folder), made on the first CryptProtectData; processes racing to make it all end up with the same key.
// A blob is: a version byte (1), a random 12-byte nonce, the description and the data sealed with AES-256-GCM,
// and the 16-byte tag. The version byte and the optional entropy are authenticated with the sealed part.
//
// A blob that fails its check (another key, a damaged, cut or lengthened blob, other entropy, clear text) fails
// with ERROR_INVALID_DATA and gives nothing back; no key file at all counts the same. A key file that is not
// a key fails with ERROR_FILE_INVALID and is left as it is, since replacing it would lose every blob made with it.
//
// Output blocks (pDataOut->pbData, *ppszDataDescr) come from LocalAlloc; free them with LocalFree.
// No prompt is ever shown. CRYPTPROTECT_LOCAL_MACHINE still binds the blob to this user's key.
#pragma once

#include "plat/Types.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
typedef DATA_BLOB* PDATA_BLOB;

#define CRYPTPROTECT_PROMPT_ON_UNPROTECT 0x1
#define CRYPTPROTECT_PROMPT_ON_PROTECT 0x2

struct CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HWND hwndApp;
    LPCWSTR szPrompt;
};
typedef CRYPTPROTECT_PROMPTSTRUCT* PCRYPTPROTECT_PROMPTSTRUCT;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4
#define CRYPTPROTECT_CRED_SYNC 0x8
#define CRYPTPROTECT_AUDIT 0x10
#define CRYPTPROTECT_NO_RECOVERY 0x20
#define CRYPTPROTECT_VERIFY_PROTECTION 0x40

// szDataDescr (may be null) is sealed into the blob and given back by CryptUnprotectData.
BOOL CryptProtectData(const DATA_BLOB* pDataIn, LPCWSTR szDataDescr, const DATA_BLOB* pOptionalEntropy,
                      PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);
// ppszDataDescr may be null; otherwise it receives the description (an empty text when there was none).
BOOL CryptUnprotectData(const DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, const DATA_BLOB* pOptionalEntropy,
                        PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                        DATA_BLOB* pDataOut);

namespace plat {

// Opens blobs as CryptUnprotectData does, with the user's key read once and one cipher context kept for them all:
// for a caller with thousands at once. One per thread.
class DataUnsealer {
public:
    DataUnsealer();
    ~DataUnsealer();
    DataUnsealer(const DataUnsealer&) = delete;
    DataUnsealer& operator=(const DataUnsealer&) = delete;

    // The data sealed in blob with entropy (its description left out), put in data (whose room is reused); false,
    // data empty, when the blob fails its check or there is no key to read.
    bool unseal(std::string_view blob, std::string_view entropy, std::string& data);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Starts the cipher of the blobs, which the crypto library takes milliseconds to do the first time: for a program
// that can have it done on another thread beside its other start-up work. Any call may run it; it runs once.
void startDataProtection();

// Tests: keep the key in this file instead (empty returns to the user's key file).
void setDataProtectionKeyFileForTesting(const std::filesystem::path& keyFile);
// The key file in use.
std::filesystem::path dataProtectionKeyFile();

}  // namespace plat

// DownloadOptions: how one download behaves (speed limit, tries, sections, local file, what to do on clashes,
// integrity check). New records take their defaults from the settings; the saved download record writes the
// block in its 88-byte layout.
#pragma once

#include "FileHasher.h"
#include "OwnedString.h"

#include "plat/Types.h"

// dwIfExists: what to do when the local file already exists (the "If Local File Exist" list).
enum IfExistsMode : DWORD {
    IF_EXISTS_ASK = 0,
    IF_EXISTS_OVERWRITE = 1,
    IF_EXISTS_RENAME = 2,
    IF_EXISTS_RENAME_AT_RESTART = 3,
    IF_EXISTS_RESUME = 4,
    IF_EXISTS_STOP = 5,
};

// dwIfModified: what to do when the server reports another size (the "Server File Modified Action" list).
enum IfModifiedMode : DWORD {
    IF_MODIFIED_ASK = 0,
    IF_MODIFIED_RESTART = 1,
    IF_MODIFIED_ADJUST = 2,
    IF_MODIFIED_STOP = 3,
};

// dwFlags bits. 0x10, 0x20 and 0x80 (running the file, its confirmation, the description side file) are the
// download handle's kOptionExecuteOnComplete, kOptionExecuteWithoutConfirm and kOptionDescriptionFile.
constexpr DWORD kOptionNoRestartWithoutResume = 0x1;
constexpr DWORD kOptionZipPreview = 0x2;
constexpr DWORD kOptionHiddenWhileDownloading = 0x4;
constexpr DWORD kOptionCommentInName = 0x8;
constexpr DWORD kOptionServerDate = 0x40;

// wHashFunction holds a HashKind of the file hasher; wHashVariant the SHA-2 size.
enum HashVariant : WORD { HASH_SHA2_256 = 0, HASH_SHA2_384 = 1, HASH_SHA2_512 = 2 };

// dwHashFailAction.
enum HashFailAction : DWORD { HASH_FAIL_ASK = 0, HASH_FAIL_RESTART = 1, HASH_FAIL_CONTINUE = 2 };

// The fields keep the order of the saved block. A new record is zero-filled (the member initialisers) and its
// creator sets wSize before SetDefaults.
struct DownloadOptions {
    static constexpr WORD kRecordSize = 88;

    WORD wSize = 0;
    LONG dwSpeedLimit = 0;     // bytes per second; -1 no limit
    LONG dwMaxTries = 0;       // -1 unlimited, 0 none
    DWORD dwRetryDelay = 0;    // milliseconds
    DWORD dwTimeOut = 0;       // milliseconds
    DWORD dwSectMinSize = 0;   // bytes
    LONG nMaxSections = 0;
    DWORD bResOnSlow = 0;      // carried and saved; no transfer behaviour reads it
    // The local file. Until the file is prepared it may name only a folder (ending in '\' or '/') and hold
    // name templates.
    COwnedString strLocalPath;
    DWORD bReserveSpace = 0;
    DWORD bFullSpeed = 0;
    DWORD dwRetryNotFound = 0;
    DWORD dwRetryDenied = 0;
    DWORD dwIfExists = 0;      // IfExistsMode
    DWORD dwIfModified = 0;    // IfModifiedMode
    COwnedString strTempExt;   // appended while downloading; empty: none
    DWORD dwFlags = 0;         // kOption* bits
    COwnedString strDefaultExt;
    DWORD bCheckHash = 0;
    DWORD dwHashFailAction = 0;
    COwnedString strHashId;    // the expected digest text
    WORD wHashFunction = 0;
    WORD wHashVariant = 0;

    // Fills the record from the settings: 0 done, 9 a text could not be copied. A missing record (last error
    // ERROR_INVALID_PARAMETER) or a wSize other than 88 (ERROR_INVALID_DATA) is refused: nothing is filled and
    // the result is 0. strLocalPath, dwHashFailAction, wHashFunction and wHashVariant keep what they hold.
    static int SetDefaults(DownloadOptions* record);
};

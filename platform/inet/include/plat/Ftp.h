// FTP over the WinINet handles: InternetConnect(INTERNET_SERVICE_FTP) opens the control connection and logs in
// (anonymous when no user is given); the calls below drive it. Every reply becomes the thread's
// InternetGetLastResponseInfo text, all its lines with their CRLFs. A negative reply (4xx, 5xx) fails the call
// with ERROR_INTERNET_EXTENDED_ERROR.
//
// A command whose reply is preliminary (1xx, e.g. RETR through FtpCommand while the caller runs the data
// connection itself) succeeds; its final reply is read before the next command on the connection.
//
// Safety: arguments with CR, LF or NUL are refused (ERROR_INVALID_PARAMETER); replies and listings have size
// limits; data connections go only to the control connection's peer, whatever address a PASV reply names,
// and an active-mode data connection is accepted only from that peer. Commands and names travel as UTF-8.
#pragma once

#include "plat/Files.h"
#include "plat/Types.h"
#include "plat/WinInet.h"

#include <netinet/in.h>

#include <string>
#include <string_view>
#include <vector>

#define FTP_TRANSFER_TYPE_MASK (FTP_TRANSFER_TYPE_ASCII | FTP_TRANSFER_TYPE_BINARY)

// Sends a command, written as a format without arguments: "%%" stands for one "%". expectResponse FALSE: the
// reply is all (phFtpCommand may be null). TRUE: the layer opens a data connection first (TYPE from the
// transfer-type flags) and *phFtpCommand reads its data with InternetReadFile until 0 bytes; close it with
// InternetCloseHandle.
BOOL FtpCommandW(HINTERNET connect, BOOL expectResponse, DWORD flags, LPCWSTR command, DWORD_PTR context,
                 HINTERNET* phFtpCommand);
// LIST over a data connection (passive when the connection was opened with INTERNET_FLAG_PASSIVE); the
// listing is read whole, parsed (Unix and MS-DOS styles) and the first entry returned. ERROR_NO_MORE_FILES when
// the listing has no entry. Times are the listing's, taken as UTC, in all three time fields.
HINTERNET FtpFindFirstFileW(HINTERNET connect, LPCWSTR searchFile, LPWIN32_FIND_DATAW findData, DWORD flags,
                            DWORD_PTR context);
BOOL InternetFindNextFileW(HINTERNET find, LPVOID findData);
BOOL FtpSetCurrentDirectoryW(HINTERNET connect, LPCWSTR directory);
// *length in characters: in, the buffer's size; out, the characters written without the NUL, or the size
// needed with the NUL after ERROR_INSUFFICIENT_BUFFER.
BOOL FtpGetCurrentDirectoryW(HINTERNET connect, LPWSTR directory, LPDWORD length);
// Read access only (GENERIC_READ): RETR over a data connection read with InternetReadFile. The size comes
// from SIZE, asked before the transfer starts.
HINTERNET FtpOpenFileW(HINTERNET connect, LPCWSTR fileName, DWORD access, DWORD flags, DWORD_PTR context);
// The size of a file opened with FtpOpenFile: the low half, the high half in *sizeHigh. 0xFFFFFFFF with
// ERROR_INTERNET_EXTENDED_ERROR when the server did not tell it.
DWORD FtpGetFileSize(HINTERNET file, LPDWORD sizeHigh);

inline BOOL FtpCommand(HINTERNET connect, BOOL expectResponse, DWORD flags, LPCWSTR command, DWORD_PTR context,
                       HINTERNET* phFtpCommand) {
    return FtpCommandW(connect, expectResponse, flags, command, context, phFtpCommand);
}
inline HINTERNET FtpFindFirstFile(HINTERNET connect, LPCWSTR searchFile, LPWIN32_FIND_DATAW findData,
                                  DWORD flags, DWORD_PTR context) {
    return FtpFindFirstFileW(connect, searchFile, findData, flags, context);
}
inline BOOL InternetFindNextFile(HINTERNET find, LPVOID findData) { return InternetFindNextFileW(find, findData); }
inline BOOL FtpSetCurrentDirectory(HINTERNET connect, LPCWSTR directory) {
    return FtpSetCurrentDirectoryW(connect, directory);
}
inline BOOL FtpGetCurrentDirectory(HINTERNET connect, LPWSTR directory, LPDWORD length) {
    return FtpGetCurrentDirectoryW(connect, directory, length);
}
inline HINTERNET FtpOpenFile(HINTERNET connect, LPCWSTR fileName, DWORD access, DWORD flags, DWORD_PTR context) {
    return FtpOpenFileW(connect, fileName, access, flags, context);
}

namespace plat {

// For programs that run their own FTP data connections on sockets.
//
// The control connection's local and peer addresses (IPv4). False with ERROR_INVALID_HANDLE for a handle that
// is no FTP connection, ERROR_NOT_SUPPORTED when the control connection is not IPv4.
bool ftpControlAddresses(HINTERNET connect, sockaddr_in* local, sockaddr_in* peer);
// Where to open the data connection a PASV reply announced: always the control connection's peer, with the
// announced port (a server must not send the client elsewhere).
sockaddr_in ftpCheckedPasvAddress(const sockaddr_in& controlPeer, const sockaddr_in& announced);
bool ftpCheckedPasvAddress(HINTERNET connect, const sockaddr_in& announced, sockaddr_in* use);
// Whether an active-mode data connection comes from the control connection's peer.
bool ftpIsControlPeer(HINTERNET connect, const sockaddr_in& from);

// One entry of a LIST reply.
struct FtpListEntry {
    std::u16string name;
    uint64_t size = 0;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;  // FILE_ATTRIBUTE_DIRECTORY for folders
    FILETIME lastWrite{};                      // the listing's time taken as UTC; 0 when the line had none
    std::u16string linkTarget;                 // "b" of a Unix "a -> b" line
};

// Parses a LIST reply in Unix ("-rw-r--r-- 1 user group 1234 Jan 02 12:34 name") or MS-DOS ("01-02-24 12:34PM
// <DIR> name") style. Lines that are no entry (totals, blanks, garbage, "." and "..") are skipped. A time
// without a year is placed in the last year up to nowUtc (a FILETIME value) plus a day. Names are UTF-8, or
// Windows-1252 when they are not valid UTF-8. Any input is safe to give.
std::vector<FtpListEntry> parseFtpListing(std::string_view listing, uint64_t nowUtc);
// One line, without its line end; false when it is no entry.
bool parseFtpListLine(std::string_view line, uint64_t nowUtc, FtpListEntry& entry);
// The entry as WIN32_FIND_DATA; false when its name does not fit cFileName.
bool toFindData(const FtpListEntry& entry, WIN32_FIND_DATAW& data);

}  // namespace plat

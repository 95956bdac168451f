// The FTP calls on a connection handle: raw commands, listings, folders, reading a file, and the address
// helpers for programs that run their own data connections.
#include "plat/Ftp.h"

#include "FtpConnection.h"

#include "plat/Text.h"
#include "plat/Time.h"

#include <cstring>

namespace plat::inet {

// Implements the FTP calls on top of FtpConnection, which does the talking to the server. A call
// looks up its handle, checks its arguments, converts text to UTF-8 and sends a command or starts
// a transfer; errors end up in SetLastError. A started transfer blocks further commands on its
// connection until it is finished or abandoned, so each failure after startTransfer has to release
// it. FtpFindFirstFileW reads its listing to the end before returning, whereas FtpOpenFileW and
// FtpCommandW hand the open data connection to a transfer handle.
std::shared_ptr<ConnectHandle> makeFtpConnection(const std::shared_ptr<SessionHandle>& session,
                                                 const ConnectParams& params) {
    return std::make_shared<FtpConnection>(session, params);
}

}  // namespace plat::inet

namespace {

using plat::inet::FtpConnection;
using plat::inet::FtpDataSocket;
using plat::inet::FtpReply;

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A line break inside an argument would end the command early and send the rest as a second one.
// Null text passes, since FtpFindFirstFileW accepts a null pattern.
bool hasLineBreakOrNul(LPCWSTR text) {
    for (; text && *text; ++text) {
        if (*text == u'\r' || *text == u'\n') return true;
    }
    return false;
}

// Programs write a command as a format without arguments, so "%%" stands for one "%".
std::string withSinglePercents(std::string line) {
    // The search resumes after the '%' that was kept, so "%%%%" becomes "%%" and not "%".
    for (size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) line.erase(at, 1);
    return line;
}

// "TYPE A" or "TYPE I" for the transfer-type flags; binary unless ASCII is asked for.
std::string typeCommandFor(DWORD flags) {
    return (flags & FTP_TRANSFER_TYPE_MASK) == FTP_TRANSFER_TYPE_ASCII ? "TYPE A" : "TYPE I";
}

// Either output may be null, and neither is written unless the control connection runs over IPv4.
bool ipv4Addresses(HINTERNET connect, sockaddr_in* local, sockaddr_in* peer) {
    auto connection = plat::inet::lookupInetHandle<FtpConnection>(connect);
    if (!connection) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    sockaddr_storage localAddress{}, peerAddress{};
    if (!connection->addresses(localAddress, peerAddress) || peerAddress.ss_family != AF_INET) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (local) std::memcpy(local, &localAddress, sizeof *local);
    if (peer) std::memcpy(peer, &peerAddress, sizeof *peer);
    return true;
}

// The size in a "213 <size>" reply.
bool sizeFromReply(const FtpReply& reply, uint64_t& size) {
    if (reply.code != 213) return false;
    // Skips the three-digit code and the separator after it.
    size_t i = 4;
    size = 0;
    size_t digits = 0;
    // Nineteen digits stay below 10^19, which fits in 64 bits; a twentieth could overflow.
    while (i < reply.text.size() && reply.text[i] >= '0' && reply.text[i] <= '9' && digits < 19) {
        size = size * 10 + static_cast<uint64_t>(reply.text[i++] - '0');
        ++digits;
    }
    // "213 1048576" gives 1048576; a 213 reply with no number at this place leaves the size
    // unknown.
    return digits > 0;
}

// The folder of a "257 "<folder>" ..." reply; a doubled quote stands for one.
bool folderFromReply(const FtpReply& reply, std::u16string& folder) {
    size_t open = reply.text.find('"');
    if (reply.code != 257 || open == std::string::npos) return false;
    std::string name;
    // For 257 "/a ""b""" the loop collects /a "b": a quote followed by another adds one and skips
    // its twin, and a lone quote ends the name. Without a closing quote the result is false.
    for (size_t i = open + 1; i < reply.text.size(); ++i) {
        if (reply.text[i] != '"') {
            name += reply.text[i];
        } else if (i + 1 < reply.text.size() && reply.text[i + 1] == '"') {
            name += '"';
            ++i;
        } else {
            folder = plat::inet::replyText(name);
            return true;
        }
    }
    return false;
}

// One command whose reply must be positive.
BOOL simpleCommand(HINTERNET connect, const std::string& line, FtpReply& reply) {
    auto connection = plat::inet::lookupInetHandle<FtpConnection>(connect);
    if (!connection) return FALSE;
    if (DWORD error = connection->command(line, reply)) return fail(error);
    // A refusal by the server is told apart from a failed exchange by this error; the server's
    // words are then the connection's last response.
    return reply.positive() ? TRUE : fail(ERROR_INTERNET_EXTENDED_ERROR);
}

// Reads a listing whole; the transfer's final reply closes it.
DWORD readListing(FtpConnection& connection, FtpDataSocket& data, std::string& listing) {
    char buffer[65536];
    for (;;) {
        size_t received = 0;
        DWORD error = data.receive(buffer, sizeof buffer, &received, connection.cancelToken(),
                                   connection.options().dataReceiveTimeoutMs);
        if (error) return error;
        // No error and no bytes means the server has closed the data connection, which ends a
        // listing.
        if (received == 0) return 0;
        // Tested before appending, so the listing never grows past the limit however much the
        // server sends.
        if (listing.size() + received > plat::inet::kMaxListingSize) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        listing.append(buffer, received);
    }
}

}  // namespace

BOOL FtpCommandW(HINTERNET connect, BOOL expectResponse, DWORD flags, LPCWSTR command, DWORD_PTR context,
                 HINTERNET* phFtpCommand) {
    // Cleared before any check, so the caller sees null on each failure path.
    if (phFtpCommand) *phFtpCommand = nullptr;
    auto connection = plat::inet::lookupInetHandle<FtpConnection>(connect);
    if (!connection) return FALSE;
    if (!command || !*command || hasLineBreakOrNul(command)) return fail(ERROR_INVALID_PARAMETER);
    std::string line = withSinglePercents(plat::toUtf8(plat::view(command)));
    FtpReply reply;
    // Without a data connection of ours this is a plain exchange. If the reply is preliminary, the
    // connection notes that a final one will follow, for programs that run the transfer
    // themselves.
    if (!expectResponse) {
        if (DWORD error = connection->command(line, reply)) return fail(error);
        return reply.positive() ? TRUE : fail(ERROR_INTERNET_EXTENDED_ERROR);
    }
    if (!phFtpCommand) return fail(ERROR_INVALID_PARAMETER);
    // With no type flag no TYPE is sent, and the type already set on the connection stays in
    // force.
    std::string type = (flags & FTP_TRANSFER_TYPE_MASK) ? typeCommandFor(flags) : std::string();
    std::unique_ptr<FtpDataSocket> data;
    if (DWORD error = connection->startTransfer(type, line, &data, reply)) return fail(error);
    // The zero size is a placeholder: false marks it as unknown, and FtpGetFileSize then reports
    // failure.
    auto transfer = std::make_shared<plat::inet::FtpTransferHandle>(connection, std::move(data), context, 0, false);
    HINTERNET handle = plat::inet::registerHandle(transfer);
    if (!handle) {
        // Otherwise the connection would count the transfer as open and refuse later commands. Its
        // final reply is still due and gets read before the next command.
        connection->abandonTransfer();
        return FALSE;
    }
    *phFtpCommand = handle;
    return TRUE;
}

HINTERNET FtpFindFirstFileW(HINTERNET connect, LPCWSTR searchFile, LPWIN32_FIND_DATAW findData, DWORD flags,
                            DWORD_PTR context) {
    auto connection = plat::inet::lookupInetHandle<FtpConnection>(connect);
    if (!connection) return nullptr;
    if (!findData || hasLineBreakOrNul(searchFile)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string line = "LIST";
    // A null or empty pattern sends a bare LIST, without an argument.
    if (searchFile && *searchFile) line += " " + plat::toUtf8(plat::view(searchFile));
    std::unique_ptr<FtpDataSocket> data;
    FtpReply reply;
    if (DWORD error = connection->startTransfer("TYPE A", line, &data, reply)) {
        // A server that finds nothing to list answers 450 or 550; the reply stays the last response.
        bool nothingFound = error == ERROR_INTERNET_EXTENDED_ERROR && (reply.code == 450 || reply.code == 550);
        SetLastError(nothingFound ? ERROR_NO_MORE_FILES : error);
        return nullptr;
    }
    std::string listing;
    DWORD error = readListing(*connection, *data, listing);
    // Closes the data connection in both outcomes, before the final reply is waited for or the
    // transfer abandoned.
    data.reset();
    if (error) {
        connection->abandonTransfer();
        SetLastError(error);
        return nullptr;
    }
    // Data that arrived without an error is not enough: entries are returned only once the
    // server's final reply confirms the transfer.
    if (DWORD finished = connection->finishTransfer(reply)) {
        SetLastError(finished);
        return nullptr;
    }
    std::vector<WIN32_FIND_DATAW> entries;
    for (const plat::FtpListEntry& entry : plat::parseFtpListing(listing, plat::systemTimeNow())) {
        WIN32_FIND_DATAW record;
        if (plat::toFindData(entry, record)) entries.push_back(record);
    }
    // A listing that arrives but yields no usable entry ends like the 450 and 550 replies above.
    if (entries.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return nullptr;
    }
    *findData = entries.front();
    // The first entry has gone to the caller, so the handle keeps the rest and
    // InternetFindNextFileW begins with the second.
    entries.erase(entries.begin());
    auto find = std::make_shared<plat::inet::FtpFindHandle>(connection, std::move(entries), context);
    return plat::inet::registerHandle(find);
}

BOOL InternetFindNextFileW(HINTERNET find, LPVOID findData) {
    auto handle = plat::inet::lookupInetHandle<plat::inet::FtpFindHandle>(find);
    if (!handle) return FALSE;
    if (!findData) return fail(ERROR_INVALID_PARAMETER);
    if (DWORD error = handle->next(*static_cast<WIN32_FIND_DATAW*>(findData))) return fail(error);
    return TRUE;
}

BOOL FtpSetCurrentDirectoryW(HINTERNET connect, LPCWSTR directory) {
    // Looked up ahead of the argument check, so a bad handle is reported first; simpleCommand
    // looks it up again for itself.
    if (!plat::inet::lookupInetHandle<FtpConnection>(connect)) return FALSE;
    if (!directory || !*directory || hasLineBreakOrNul(directory)) return fail(ERROR_INVALID_PARAMETER);
    FtpReply reply;
    return simpleCommand(connect, "CWD " + plat::toUtf8(plat::view(directory)), reply);
}

BOOL FtpGetCurrentDirectoryW(HINTERNET connect, LPWSTR directory, LPDWORD length) {
    if (!length) return fail(ERROR_INVALID_PARAMETER);
    FtpReply reply;
    if (!simpleCommand(connect, "PWD", reply)) return FALSE;
    std::u16string folder;
    if (!folderFromReply(reply, folder)) return fail(ERROR_INTERNET_EXTENDED_ERROR);
    // Lengths count WCHARs. For "/pub" a short or null buffer fails with 5, terminator included,
    // while success reports 4 without it.
    if (!directory || *length < folder.size() + 1) {
        *length = static_cast<DWORD>(folder.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(directory, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
    *length = static_cast<DWORD>(folder.size());
    return TRUE;
}

HINTERNET FtpOpenFileW(HINTERNET connect, LPCWSTR fileName, DWORD access, DWORD flags, DWORD_PTR context) {
    auto connection = plat::inet::lookupInetHandle<FtpConnection>(connect);
    if (!connection) return nullptr;
    if (!fileName || !*fileName || hasLineBreakOrNul(fileName) || access != GENERIC_READ) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = plat::toUtf8(plat::view(fileName));
    std::string type = typeCommandFor(flags);
    FtpReply reply;
    // SIZE counts bytes in the current type, so it is asked in the type of the transfer.
    if (DWORD error = connection->command(type, reply)) {
        SetLastError(error);
        return nullptr;
    }
    // command() fails only when the exchange itself does. A server that refuses SIZE therefore
    // does not stop the download; the size just stays unknown.
    if (DWORD error = connection->command("SIZE " + name, reply)) {
        SetLastError(error);
        return nullptr;
    }
    uint64_t size = 0;
    bool sizeKnown = sizeFromReply(reply, size);
    std::unique_ptr<FtpDataSocket> data;
    // The empty type keeps startTransfer from sending TYPE a second time.
    if (DWORD error = connection->startTransfer(std::string(), "RETR " + name, &data, reply)) {
        SetLastError(error);
        return nullptr;
    }
    auto transfer =
        std::make_shared<plat::inet::FtpTransferHandle>(connection, std::move(data), context, size, sizeKnown);
    HINTERNET handle = plat::inet::registerHandle(transfer);
    // As in FtpCommandW, an unregistered transfer must not keep the connection blocked.
    if (!handle) connection->abandonTransfer();
    return handle;
}

DWORD FtpGetFileSize(HINTERNET file, LPDWORD sizeHigh) {
    auto transfer = plat::inet::lookupInetHandle<plat::inet::FtpTransferHandle>(file);
    if (!transfer) return 0xFFFFFFFFu;
    if (!transfer->sizeKnown()) {
        if (sizeHigh) *sizeHigh = 0xFFFFFFFFu;
        SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return 0xFFFFFFFFu;
    }
    // A size of 0x140000000 gives 1 here and 0x40000000 as the result.
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(transfer->size() >> 32);
    // 0xFFFFFFFF can also be the low half of a real size, so a caller tells the cases apart by the
    // last error, which must be zero on success.
    SetLastError(0);
    return static_cast<DWORD>(transfer->size());
}

namespace plat {

bool ftpControlAddresses(HINTERNET connect, sockaddr_in* local, sockaddr_in* peer) {
    return ipv4Addresses(connect, local, peer);
}

// Takes only the port from the announced address. With the control peer on port 21 and an
// announced port 50000, the result is the peer's own address with port 50000, whatever host was
// announced.
sockaddr_in ftpCheckedPasvAddress(const sockaddr_in& controlPeer, const sockaddr_in& announced) {
    sockaddr_in use = controlPeer;
    use.sin_port = announced.sin_port;
    return use;
}

// The same rule with the peer looked up from the handle; `use` is left untouched on failure.
bool ftpCheckedPasvAddress(HINTERNET connect, const sockaddr_in& announced, sockaddr_in* use) {
    sockaddr_in peer{};
    if (!use || !ipv4Addresses(connect, nullptr, &peer)) return false;
    *use = ftpCheckedPasvAddress(peer, announced);
    return true;
}

bool ftpIsControlPeer(HINTERNET connect, const sockaddr_in& from) {
    sockaddr_in peer{};
    // Ports are not compared, because a data connection comes from another port than the control
    // connection's.
    return ipv4Addresses(connect, nullptr, &peer) && peer.sin_addr.s_addr == from.sin_addr.s_addr;
}

}  // namespace plat

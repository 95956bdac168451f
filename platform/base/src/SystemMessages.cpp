// The English texts of the Win32 error numbers the layer reports, and of the common COM results.
#include "SystemMessages.h"

#include "plat/Errors.h"
#include "plat/Format.h"

#include <algorithm>
#include <iterator>

namespace plat {
namespace {

// Maps an error number or COM result to a fixed English text. Two constant tables hold the pairs,
// one keyed by plain Win32 numbers and one by full result values, and both are searched by
// bisection, so their rows must stay in ascending order, which the build checks. A lookup first
// decides whether the number is a wrapped Win32 error, then picks the table to search. The texts
// are string literals, so callers get a pointer they must not free, or null when there is no
// entry.
struct MessageText {
    // A plain error number in kWin32Texts, but the complete 32-bit result in kResultTexts, cast to
    // DWORD because the result constants are signed.
    DWORD id;
    // Written without a final line break, which messageDefinition adds. The text is a message
    // definition, not plain text: "%1" in the ERROR_BAD_EXE_FORMAT entry is an insert, so
    // FormatMessage needs arguments for it or FORMAT_MESSAGE_IGNORE_INSERTS. A literal percent
    // sign in a new entry has to be written "%%".
    const char16_t* text;
};

// Sorted by number.
constexpr MessageText kWin32Texts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, u"An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {ERROR_NO_MORE_FILES, u"There are no more files."},
    {ERROR_WRITE_PROTECT, u"The media is write protected."},
    {ERROR_NOT_READY, u"The device is not ready."},
    {ERROR_CRC, u"Data error (cyclic redundancy check)."},
    {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
    {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, u"Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_BAD_NETPATH, u"The network path was not found."},
    {ERROR_NETWORK_ACCESS_DENIED, u"Network access is denied."},
    {ERROR_BAD_NET_NAME, u"The network name cannot be found."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_CANNOT_MAKE, u"The directory or file cannot be created."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, u"The pipe has been ended."},
    {ERROR_OPEN_FAILED, u"The system cannot open the device or file specified."},
    {ERROR_BUFFER_OVERFLOW, u"The file name is too long."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_SEM_TIMEOUT, u"The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, u"An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_SEEK_ON_DEVICE, u"The file pointer cannot be set on the specified device or file."},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
    {ERROR_BUSY, u"The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, u"%1 is not a valid Win32 application."},
    {ERROR_ENVVAR_NOT_FOUND, u"The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
    {ERROR_BAD_PIPE, u"The pipe state is invalid."},
    {ERROR_PIPE_BUSY, u"All pipe instances are busy."},
    {ERROR_NO_DATA, u"The pipe is being closed."},
    {233 /* ERROR_PIPE_NOT_CONNECTED */, u"No process is on the other end of the pipe."},
    {ERROR_MORE_DATA, u"More data is available."},
    {ERROR_NO_MORE_ITEMS, u"No more data is available."},
    {ERROR_DIRECTORY, u"The directory name is invalid."},
    {ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, u"Too many posts were made to a semaphore."},
    {ERROR_MR_MID_NOT_FOUND,
     u"The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_INVALID_ADDRESS, u"Attempt to access invalid address."},
    {ERROR_ARITHMETIC_OVERFLOW, u"Arithmetic result exceeded 32 bits."},
    {ERROR_OPERATION_ABORTED,
     u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_IO_PENDING, u"Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, u"Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, u"Invalid flags."},
    {ERROR_FILE_INVALID,
     u"The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_BADDB, u"The configuration registry database is corrupt."},
    {ERROR_BADKEY, u"The configuration registry key is invalid."},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
    {ERROR_CANTREAD, u"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_NO_UNICODE_TRANSLATION,
     u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_NOT_FOUND, u"Element not found."},
    {ERROR_CANCELLED, u"The operation was canceled by the user."},
    {ERROR_CONNECTION_REFUSED, u"The remote computer refused the network connection."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, u"Cannot find window class."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist."},
    {ERROR_CLIPBOARD_NOT_OPEN, u"Thread does not have a clipboard open."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
    {ERROR_INVALID_DATATYPE, u"The specified datatype is invalid."},
};

// COM results that are not made from a Win32 number.
constexpr MessageText kResultTexts[] = {
    {static_cast<DWORD>(E_NOTIMPL), u"Not implemented"},
    {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported"},
    {static_cast<DWORD>(E_POINTER), u"Invalid pointer"},
    {static_cast<DWORD>(E_FAIL), u"Unspecified error"},
    {static_cast<DWORD>(NTE_BAD_DATA), u"Bad Data."},
};

// Compares by number alone and is constexpr so that the checks below can run at compile time.
constexpr bool byId(const MessageText& a, const MessageText& b) { return a.id < b.id; }
// A row added in the wrong place stops the build here, instead of making some lookups miss at run
// time. Two rows with the same number would pass this check, and find would then return the first
// of them.
static_assert(std::is_sorted(std::begin(kWin32Texts), std::end(kWin32Texts), byId));
// The order is that of unsigned values, so results with the top bit set sort by their hex form:
// 0x80004001 (E_NOTIMPL) comes before 0x80004005 (E_FAIL).
static_assert(std::is_sorted(std::begin(kResultTexts), std::end(kResultTexts), byId));

// Takes the table by reference to an array, so its length is deduced and a table can grow without
// a count to update.
template <size_t N>
const char16_t* find(const MessageText (&table)[N], DWORD id) {
    // Finds the first row whose number is not below id, which is correct only while the table is
    // sorted.
    auto it = std::lower_bound(std::begin(table), std::end(table), id,
                               [](const MessageText& m, DWORD key) { return m.id < key; });
    // That row may be a different number or the end of the table, so both are checked, the end
    // first because it must not be dereferenced. Looking up 7 in the Win32 table lands on the row
    // for 8 (ERROR_NOT_ENOUGH_MEMORY) and gives null.
    return it != std::end(table) && it->id == id ? it->text : nullptr;
}

}  // namespace

// Accepts both forms of a Win32 error, so 5 and 0x80070005 give the same text. When this returns
// null, messageDefinition reports ERROR_MR_MID_NOT_FOUND.
const char16_t* systemMessageText(DWORD messageId) {
    // An upper half of 0x8007 marks a result made from a Win32 number, which sits in the lower
    // half: 0x80070057 becomes 0x57, or 87, "The parameter is incorrect." The search ends here
    // even without a match, so a row of this form in kResultTexts would never be found.
    if ((messageId & 0xFFFF0000u) == 0x80070000u) return find(kWin32Texts, messageId & 0xFFFFu);
    if (const char16_t* text = find(kResultTexts, messageId)) return text;
    // Whatever is left is taken as a plain Win32 number, compared at its full 32 bits.
    return find(kWin32Texts, messageId);
}

}  // namespace plat

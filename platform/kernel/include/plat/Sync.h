// Events, mutexes, semaphores, the wait functions and critical sections.
#pragma once

#include "plat/KernelObject.h"
#include "plat/Types.h"

#include <memory>

#define SYNCHRONIZE 0x00100000
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x001F0003

// EventModify functions.
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

// Named objects (events, mutexes and semaphores share one name space in the process) are found by their exact,
// case-sensitive name. Creating an existing name returns a new handle to it and sets ERROR_ALREADY_EXISTS; a new
// object sets the last error to 0. A name held by an object of another kind fails with ERROR_INVALID_HANDLE.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEvent(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL EventModify(HANDLE event, DWORD function);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting at this moment (all of them, or one for an auto-reset event) and leaves the
// event reset; with no one waiting it changes nothing.
BOOL PulseEvent(HANDLE event);

// Recursive: the owner may take it again and releases it as many times. When the owner ends while holding it,
// the next thread to take it gets WAIT_ABANDONED(_0 + i) and becomes the owner.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// WAIT_OBJECT_0(+i), WAIT_ABANDONED(_0+i), WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for a handle
// that is not an open waitable object and ERROR_INVALID_PARAMETER for a count of 0 or above MAXIMUM_WAIT_OBJECTS.
// Waiting for any object reports the lowest signalled index; waiting for all takes every object at once or none.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// A recursive lock for threads of this process. The layout is the layer's own: only the functions below touch it.
struct CRITICAL_SECTION {
    void* LockImpl;  // owned by Initialize/DeleteCriticalSection
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
typedef CRITICAL_SECTION* PCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// A leave by a thread that does not hold the section is ignored: it must not release another thread's hold.
void LeaveCriticalSection(LPCRITICAL_SECTION section);

namespace plat {

// The waitable object behind a handle, resolving the GetCurrentThread() pseudo-handle. Null with
// ERROR_INVALID_HANDLE when the handle is not open or its object cannot be waited on.
std::shared_ptr<WaitableObject> lookupWaitable(HANDLE handle);

}  // namespace plat

// Share modes between opens of one file, in this process and across the processes of one root.
//
// Every open holds OFD read locks on marker bytes far beyond any data: one for each access it has and one for
// each access it denies to others. A new open tests the markers that would conflict with it while holding an
// exclusive flock on the file, so two openers cannot both pass the test. The kernel releases both kinds of lock
// when the open file description goes away, also when its process dies.
#include "FileInternal.h"
#include "plat/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace plat::files {
namespace {

enum Marker : off_t { kReading, kWriting, kDeleting, kDenyingRead, kDenyingWrite, kDenyingDelete };
constexpr off_t kMarkerBase = 0x7FFF'FFFF'0000'0000;

struct flock markerLock(Marker marker, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkerBase + marker;
    lock.l_len = 1;
    return lock;
}

// Does another open file description hold this marker?
bool heldElsewhere(int fd, Marker marker) {
    struct flock lock = markerLock(marker, F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

// Does another open file description hold any marker at all? Most files have one opener at a time, and then
// one test answers for every marker; an unanswered test counts as held, so that each marker is tested.
bool anyHeldElsewhere(int fd) {
    struct flock lock = markerLock(kReading, F_WRLCK);
    lock.l_len = kDenyingDelete - kReading + 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

bool take(int fd, Marker marker) {
    struct flock lock = markerLock(marker, F_RDLCK);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

ShareGate::ShareGate(int fd) : m_fd(fd) {
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ShareGate::~ShareGate() { ::flock(m_fd, LOCK_UN); }

void takeShareGateUntilClose(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

DWORD admitOpen(int fd, const ShareRequest& request) {
    // An open for attributes only neither conflicts nor counts.
    if (!request.read && !request.write && !request.remove) return ERROR_SUCCESS;
    const bool denyRead = !(request.shareMode & FILE_SHARE_READ);
    const bool denyWrite = !(request.shareMode & FILE_SHARE_WRITE);
    const bool denyDelete = !(request.shareMode & FILE_SHARE_DELETE);
    const struct {
        bool applies;
        Marker conflicting;
    } checks[] = {
        {request.read, kDenyingRead},   {request.write, kDenyingWrite}, {request.remove, kDenyingDelete},
        {denyRead, kReading},           {denyWrite, kWriting},          {denyDelete, kDeleting},
    };
    if (anyHeldElsewhere(fd)) {
        for (const auto& check : checks)
            if (check.applies && heldElsewhere(fd, check.conflicting)) return ERROR_SHARING_VIOLATION;
    }

    const struct {
        bool applies;
        Marker marker;
    } marks[] = {
        {request.read, kReading}, {request.write, kWriting}, {request.remove, kDeleting},
        {denyRead, kDenyingRead}, {denyWrite, kDenyingWrite}, {denyDelete, kDenyingDelete},
    };
    for (const auto& mark : marks)
        if (mark.applies && !take(fd, mark.marker)) return errorFromErrno(errno);
    return ERROR_SUCCESS;
}

bool deleteAllowed(int fd) { return !heldElsewhere(fd, kDenyingDelete); }

}  // namespace plat::files

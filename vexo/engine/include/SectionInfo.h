// SectionInfo: one section of a download's file (its offsets, state and source), and MirrorInfo: a source
// besides the primary one with its round-trip time. Both are value records that the engine's locked lists copy.
#pragma once

#include "ResultCodes.h"
#include "SourceInfo.h"

#include "plat/Types.h"

class CDownloadEngine;
class CTransport;

// A size or an end offset with every bit set: unknown.
constexpr ULONGLONG kUnknownBytes = ~0ull;

enum SectionState : DWORD {
    SECTION_STATE_TRANSFERRING = 0,
    SECTION_STATE_RECONNECTING = 1,
    SECTION_STATE_FAILED = 2,            // reconnection pending
    SECTION_STATE_WRITE_FAILED = 3,      // only while its worker ends; then idle
    SECTION_STATE_FINISHED = 4,
    SECTION_STATE_STARTING = 5,          // created, thread starting
    SECTION_STATE_IDLE = 6,              // stopped, or loaded from a saved record
    SECTION_STATE_DROPPED = 7,           // only while its worker ends; then idle
    SECTION_STATE_STOP_REQUESTED = 8,
};

// The mirror index of a section on the primary source.
constexpr LONG kPrimarySource = -1;

// Offsets change only under the engine's section lock; the record itself is copied into and out of the
// engine's section list.
struct SectionInfo {
    ULONGLONG start = 0;           // first byte
    ULONGLONG end = 0;             // one past the last byte; kUnknownBytes for a server without a size
    ULONGLONG current = 0;         // next byte to write to the file (bytes in the worker's buffer not counted)
    DWORD speed = 0;               // bytes per second of the last read window
    CTransport* transport = nullptr;
    DWORD state = SECTION_STATE_TRANSFERRING;  // SectionState
    InetResult lastResult = INET_SUCCESS;
    DWORD speedShare = 0;          // bytes per second of the download's limit
    LONG index = 0;                // position in the section list
    CDownloadEngine* engine = nullptr;
    LONG mirrorIndex = kPrimarySource;
    // Copies that travel with the saved record and that a later resume reads.
    ULONGLONG savedStart = 0;
    ULONGLONG savedEnd = 0;
    ULONGLONG savedCurrent = 0;
    DWORD unflushed = 0;           // bytes in the worker's write buffer
    bool reading = false;          // the worker waits in a read of its connection, begun at readSince (a tick)
    DWORD readSince = 0;
    // The engine closed the connection because it stalled with nothing else left to fetch: the worker reconnects
    // at once, counting no failed try and taking nothing back.
    bool stallCut = false;
    // One past the last byte the running request asked for (set before it goes out), or kUnknownBytes when no
    // request runs or it runs to the end (FTP). A split never cuts before it: those bytes are on their way.
    ULONGLONG askedEnd = kUnknownBytes;
    // Where a split that is opening its connection will cut, or kUnknownBytes: no request asks beyond it.
    ULONGLONG cutAt = kUnknownBytes;
    // The worker got to cutAt and waits until the split takes the bytes after it or gives them back.
    bool waitsAtCut = false;
};

// A mirror: its source record and what the engine knows of it. The fields besides the source change under
// the engine's source lock.
struct MirrorInfo : SourceInfo {
    LONG nRtt = -1;                // round-trip time in ms; -1 not measured
    DWORD bEnabled = 1;            // 0 after an open through it failed; 1 again when a section on it finishes
    LONG nOpenCount = 0;           // connection opens in progress through it
    // Its own copy's validators (another server's tag and date say nothing of it): empty until its first reply of
    // the download's size. Under the mirror list's lock.
    CString strVersionTag;
    CString strVersionModified;
};

// What the engine's events say in a download's log. The engine raises DownloadEventCode values through its one
// callback; the job (vxD::OnEngineEvent) turns each into the lines below before it acts on it.
#pragma once

#include "DownloadEvents.h"
#include "TextIds.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <vector>

class CDownloadEngine;

// The argument of TRANSFER_PROGRESS: what a connection reported.
struct TransferProgress {
    DWORD kind;    // 0 a request or command about to be sent, 1 a server reply
    LPCWSTR text;
};

// Kind of a progress line that carries a request (a reply is LINE_PROGRESS).
constexpr int kLineRequest = 5;

struct EngineEventLine {
    int kind;  // LineKind, or kLineRequest
    CString text;
};

// The lines the job writes for one event, in order; none for events without a line. Section events read the
// section's last result and the engine's retry delay.
std::vector<EngineEventLine> DescribeEngineEvent(CDownloadEngine& engine, DWORD code, DWORD_PTR argument);

// "[Section n] - text" for the section with this index.
CString FormatSectionLine(LONG index, const CString& text);

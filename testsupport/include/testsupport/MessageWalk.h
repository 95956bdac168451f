// Every window message, posted and sent from this process to a window of another, with parameters no receiver
// should trust: nothing, small numbers, and addresses of nothing. What a user's tools or a hostile program could
// give any program of the device.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct MessageParameters {
    WPARAM wParam;
    LPARAM lParam;
};

struct MessageRange {
    UINT first;
    UINT last;
};

struct WalkPlan {
    std::vector<MessageRange> ranges;
    std::vector<MessageParameters> parameters;
    // Each id with every pair, posted and sent; otherwise with one pair posted and the next sent, the pairs taken
    // in turn from id to id.
    bool everyPairAtEveryId = true;
    // Sends to child controls too, not only to top-level windows: a send costs the most of the walk's calls.
    bool sendsToControls = true;
    // Messages that do what they name: a close, or a command the user could give (Exit among them).
    std::vector<UINT> skipped;
    // A send whose handler opens a modal loop returns at this limit; the walk goes on meanwhile.
    DWORD sendTimeoutMs = 1000;
};

// Every message id with zero, small values, all ones, a point and pointers into memory no receiver gave out, each
// pair posted and sent, when the environment asks for the whole walk (VEXO_MESSAGE_WALK=full, a run of hours).
// Otherwise, for a test run of minutes, the ids where the system, its controls, the framework's reflected
// notifications, programs and registered messages have their numbers, each posted with one of zero, all ones and
// a pointer, and sent to top-level windows with the next.
WalkPlan walkPlan(std::vector<UINT> skipped);

// What earlier walks of a process took: a later one (with a dialog open, on another page) goes on from there.
struct WalkedWindows {
    std::set<HWND> windows;
    std::set<plat::wstring> classes;
};

// The windows of the process to walk: its top-level windows and every descendant of each; for a test run, one
// window of each class. With walked, those not walked before (for a test run, of a class not walked before), which
// are then added to it.
std::vector<HWND> windowsToWalk(pid_t pid, WalkedWindows* walked = nullptr);

// Posts, then sends (unless the plan leaves out sends to a control), every message of the plan to the window,
// several at a time as several programs would. Posts go in batches, each settled by the window's thread before the
// next. Fails, saying where, when the process has ended or its thread no longer settles; a window that goes (a
// dialog that closes) ends its walk.
::testing::AssertionResult walkMessages(pid_t pid, HWND window, const WalkPlan& plan);

// The process still runs, and its window's thread takes what is posted to it and settles.
::testing::AssertionResult runsAndSettles(pid_t pid, HWND window);

}  // namespace testsupport

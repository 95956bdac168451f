// The recorders of text output, by DC.
#include "plat/gfx/TextRecorder.h"

#include <atomic>
#include <map>
#include <mutex>

namespace plat::gfx {
namespace {

std::mutex g_recordersLock;  // guards recorders()
// The size of the map, stored under the lock but read without it, so text calls pay no locking
// while nobody records.
std::atomic<int> g_recorderCount{0};

std::map<HDC, TextOutRecorder>& recorders() {
    static std::map<HDC, TextOutRecorder> byDc;
    return byDc;
}

}  // namespace

// An empty recorder removes the DC's entry; another one replaces what was there.
void setTextOutRecorder(HDC hdc, TextOutRecorder recorder) {
    std::lock_guard<std::mutex> hold(g_recordersLock);
    if (recorder)
        recorders()[hdc] = std::move(recorder);
    else
        recorders().erase(hdc);
    g_recorderCount.store(static_cast<int>(recorders().size()));
}

bool anyTextOutRecorder() { return g_recorderCount.load() > 0; }

void recordTextOut(HDC hdc, const TextOutCall& call) {
    // The recorder is copied under the lock and called after its release, so it may itself call
    // setTextOutRecorder without deadlock.
    TextOutRecorder recorder;
    {
        std::lock_guard<std::mutex> hold(g_recordersLock);
        const auto found = recorders().find(hdc);
        if (found == recorders().end()) return;
        recorder = found->second;
    }
    recorder(call);
}

}  // namespace plat::gfx

// A memory canvas that also keeps every text written on it (text, position, clip, colour), for tests that read
// what a page wrote.
#pragma once

#include "plat/gfx/TextRecorder.h"
#include "testsupport/MemoryCanvas.h"

#include <string>
#include <vector>

namespace testsupport {

class RecordingCanvas : public MemoryCanvas {
public:
    RecordingCanvas(int width, int height, COLORREF background) : MemoryCanvas(width, height, background) {
        plat::gfx::setTextOutRecorder(dc(), [this](const plat::gfx::TextOutCall& call) { m_calls.push_back(call); });
    }
    ~RecordingCanvas() { plat::gfx::setTextOutRecorder(dc(), nullptr); }

    const std::vector<plat::gfx::TextOutCall>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    std::vector<plat::gfx::TextOutCall> m_calls;  // the drawing thread's
};

}  // namespace testsupport

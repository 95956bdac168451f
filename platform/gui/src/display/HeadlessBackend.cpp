// The headless back-end: the screen surface is the whole display; tests and platctl read it from there.
#include "Backend.h"

namespace plat::display {
namespace {

class HeadlessBackend : public Backend {
public:
    const char* name() const override { return "headless"; }
    void present(const RECT&) override {}
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace plat::display

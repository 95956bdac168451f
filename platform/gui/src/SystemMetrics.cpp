// The screen size (the device screen's, PLAT_SCREEN) and the sizes of window parts at the screen's density.
#include "plat/SystemMetrics.h"
#include "plat/gfx/Screen.h"

#include <map>
#include <mutex>

namespace plat {
namespace {

constexpr UINT kDoubleClickMs = 500;

// The lengths of window parts are designed at 96 dots per inch and grow with the screen's density, icons with
// them (as the platform gives a dense screen icons of twice the size); cursors keep the sizes of their pictures.
std::map<int, int> deviceDefaults() {
    const gfx::ScreenMode screen = gfx::screenMode();
    auto scaled = [&](int at96) { return (at96 * screen.dpi + 48) / 96; };
    const int caption = scaled(26);
    return {
        {SM_CXSCREEN, screen.width},       {SM_CYSCREEN, screen.height},
        {SM_CXFULLSCREEN, screen.width},   {SM_CYFULLSCREEN, screen.height - caption},
        {SM_CXVSCROLL, scaled(13)},        {SM_CYHSCROLL, scaled(13)},
        {SM_CYVSCROLL, scaled(13)},        {SM_CXHSCROLL, scaled(13)},
        {SM_CXBORDER, scaled(1)},          {SM_CYBORDER, scaled(1)},
        {SM_CXEDGE, scaled(2)},            {SM_CYEDGE, scaled(2)},
        {SM_CXDLGFRAME, scaled(3)},        {SM_CYDLGFRAME, scaled(3)},
        {SM_CYCAPTION, caption},           {SM_CYMENU, caption},
        {SM_CXDOUBLECLK, scaled(4)},       {SM_CYDOUBLECLK, scaled(4)},
        {SM_CXICON, scaled(32)},           {SM_CYICON, scaled(32)},
        {SM_CXCURSOR, 32},                 {SM_CYCURSOR, 32},
        {SM_CXSMICON, scaled(16)},         {SM_CYSMICON, scaled(16)},
        {SM_MOUSEPRESENT, 0},              {SM_DEBUG, 0},
    };
}

struct Metrics {
    std::mutex lock;  // guards values
    std::map<int, int> values = deviceDefaults();
};
Metrics& metrics() {
    static Metrics* m = new Metrics;
    return *m;
}

}  // namespace

void setScreenSize(int width, int height) {
    std::lock_guard<std::mutex> g(metrics().lock);
    auto& v = metrics().values;
    v[SM_CXSCREEN] = v[SM_CXFULLSCREEN] = width;
    v[SM_CYSCREEN] = height;
    v[SM_CYFULLSCREEN] = height - v[SM_CYCAPTION];
}

void setSystemMetric(int index, int value) {
    std::lock_guard<std::mutex> g(metrics().lock);
    metrics().values[index] = value;
}

void resetSystemMetrics() {
    std::lock_guard<std::mutex> g(metrics().lock);
    metrics().values = deviceDefaults();
}

}  // namespace plat

int GetSystemMetrics(int index) {
    std::lock_guard<std::mutex> g(plat::metrics().lock);
    auto it = plat::metrics().values.find(index);
    return it == plat::metrics().values.end() ? 0 : it->second;
}

UINT GetDoubleClickTime() { return plat::kDoubleClickMs; }

// The screen size (the device screen's, PLAT_SCREEN) and the fixed sizes of window parts, as on the device at
// 96 dots per inch.
#include "plat/SystemMetrics.h"
#include "plat/gfx/Screen.h"

#include <map>
#include <mutex>

namespace plat {
namespace {

constexpr UINT kDoubleClickMs = 500;

std::map<int, int> deviceDefaults() {
    const gfx::ScreenMode screen = gfx::screenMode();
    return {
        {SM_CXSCREEN, screen.width},   {SM_CYSCREEN, screen.height},  {SM_CXVSCROLL, 13},   {SM_CYHSCROLL, 13},
        {SM_CYCAPTION, 26},   {SM_CXBORDER, 1},    {SM_CYBORDER, 1},     {SM_CXDLGFRAME, 3},
        {SM_CYDLGFRAME, 3},   {SM_CXICON, 32},     {SM_CYICON, 32},      {SM_CXCURSOR, 32},
        {SM_CYCURSOR, 32},    {SM_CYMENU, 26},     {SM_CXFULLSCREEN, screen.width}, {SM_CYFULLSCREEN, screen.height - 26},
        {SM_MOUSEPRESENT, 0}, {SM_CYVSCROLL, 13},  {SM_CXHSCROLL, 13},   {SM_DEBUG, 0},
        {SM_CXDOUBLECLK, 4},  {SM_CYDOUBLECLK, 4}, {SM_CXEDGE, 2},       {SM_CYEDGE, 2},
        {SM_CXSMICON, 16},    {SM_CYSMICON, 16},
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

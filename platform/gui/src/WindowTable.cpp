// The table of windows, their trees, window events and per-window attachments.
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>
#include <map>
#include <random>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace plat {
namespace {

// Maps window handles to shared records and answers questions about them: lookup, parent and owner
// links, front-to-back order, visibility and screen position. A record enters byHandle through
// newWindowRecord, or through desktopLocked for the desktop, and leaves in eraseWindowLocked.
// Functions ending in Locked expect windowLock() to be held already; the others take it
// themselves, and the mutex is not recursive. Trees and topLevels hold raw pointers, so the entry
// in byHandle is what keeps a listed window alive. Window procedures and observers are called
// after the locks are released, so they may call back in here.
struct Table {
    std::unordered_map<HWND, std::shared_ptr<Window>> byHandle;  // under windowLock()
    std::vector<Window*> topLevels;                              // under windowLock()
    std::shared_ptr<Window> desktop;                             // under windowLock()
    uint32_t nextSerial = 1;                                     // under windowLock()
    uint32_t tag = 0;                                            // set once under windowLock()
};

Table& table() {
    static Table* t = new Table;  // never destroyed: windows may go away during static destruction
    return *t;
}

// Handle values: process id in the high half, then a per-start tag so that a reused process id does not
// revive an old handle, then a serial number.
HWND makeHandleLocked() {
    auto& t = table();
    // Zero means not chosen yet; the range starts at 1, so the low half of a handle is nonzero
    // even when the masked serial is 0.
    if (t.tag == 0) {
        std::random_device seed;
        t.tag = std::uniform_int_distribution<uint32_t>(1, 255)(seed);
    }
    // The serial keeps 24 bits so that it cannot run into the tag above it. With process id
    // 0x1234, tag 0x5A and serial 7 the handle is 0x000012345A000007.
    const uint32_t serial = t.nextSerial++ & 0xFFFFFF;
    const uint64_t value = (static_cast<uint64_t>(currentProcessId()) << 32) | (t.tag << 24) | serial;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

struct Observers {
    std::mutex lock;  // guards byId, nextId and calling
    std::map<int, WindowObserver> byId;
    int nextId = 1;
    // byId's observers in order, made again at each change: an event shares it rather than copying each one.
    std::shared_ptr<const std::vector<WindowObserver>> calling;

    // Needs lock held. It builds a new vector and leaves the old one untouched, because a
    // notifyObservers on another thread may still be walking it. The map iterates by ascending id,
    // so observers are called in the order they were added.
    void remakeCallingLocked() {
        auto list = std::make_shared<std::vector<WindowObserver>>();
        list->reserve(byId.size());
        for (auto& [id, fn] : byId) list->push_back(fn);
        calling = std::move(list);
    }
};
Observers& observers() {
    static Observers* o = new Observers;
    return *o;
}

thread_local CreationHook t_creationHook;

}  // namespace

std::mutex& windowLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

DWORD currentProcessId() {
    static const DWORD pid = static_cast<DWORD>(::getpid());
    return pid;
}

// Makes the desktop record on first use. It fills the table directly because newWindowRecord would
// take windowLock() a second time. The desktop is findable by handle but is not entered in
// topLevels, so the top-level listings leave it out.
Window& desktopLocked() {
    auto& t = table();
    if (!t.desktop) {
        t.desktop = std::make_shared<Window>();
        t.desktop->handle = makeHandleLocked();
        t.desktop->isDesktop = true;
        t.desktop->stage = WindowStage::Alive;
        t.desktop->style = WS_VISIBLE;
        t.byHandle.emplace(t.desktop->handle, t.desktop);
    }
    return *t.desktop;
}

// Windows still being created or destroyed are found too; only Dead counts as gone. The raw
// pointer is good while the lock is held; use sharedLocked to keep the window longer.
Window* findLocked(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& t = table();
    auto it = t.byHandle.find(hwnd);
    if (it == t.byHandle.end() || it->second->stage == WindowStage::Dead) return nullptr;
    return it->second.get();
}

// Turns a raw pointer into shared ownership through the table entry. The stage is not checked, and
// a window already taken out of the table gives null.
std::shared_ptr<Window> sharedLocked(Window* window) {
    if (!window) return nullptr;
    auto it = table().byHandle.find(window->handle);
    return it == table().byHandle.end() ? nullptr : it->second;
}

std::shared_ptr<Window> findWindow(HWND hwnd, WNDPROC* proc) {
    std::shared_ptr<Window> found;
    {
        std::lock_guard<std::mutex> g(windowLock());
        // One look-up where findLocked and sharedLocked would make two: every message comes through here.
        auto& byHandle = table().byHandle;
        // A null handle takes the end iterator and so fails like an unknown one. On failure proc
        // is left as the caller set it.
        if (auto it = hwnd ? byHandle.find(hwnd) : byHandle.end();
            it != byHandle.end() && it->second->stage != WindowStage::Dead) {
            found = it->second;
            if (proc) *proc = found->proc;
        }
    }
    if (!found) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return found;
}

Window* findOrFailLocked(HWND hwnd, DesktopLookup desktop) {
    Window* window = findLocked(hwnd);
    if (window && desktop == DesktopLookup::Refused && window->isDesktop) window = nullptr;
    if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

std::shared_ptr<Window> findOrFail(HWND hwnd, DesktopLookup desktop) {
    auto window = findWindow(hwnd);
    // findWindow has released the lock by now; isDesktop is not among the fields that windowLock()
    // guards.
    if (window && desktop == DesktopLookup::Refused && window->isDesktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window;
}

std::vector<Window*>& topLevelsLocked() { return table().topLevels; }

// The record starts in stage Creating with no class, parent or place in topLevels; linking it into
// those is up to the caller.
std::shared_ptr<Window> newWindowRecord() {
    auto window = std::make_shared<Window>();
    std::lock_guard<std::mutex> g(windowLock());
    window->handle = makeHandleLocked();
    table().byHandle.emplace(window->handle, window);
    return window;
}

// Unlinks the window from every structure that points to it. Dead is set first because others may
// still hold a shared_ptr: callWindowProcedure checks the stage and answers 0 for such a window.
void eraseWindowLocked(Window* window) {
    window->stage = WindowStage::Dead;
    if (window->parent) std::erase(window->parent->children, window);
    std::erase(table().topLevels, window);
    // Children are cut loose, not erased: they stay in byHandle, and with a null parent isChild()
    // turns false for them.
    for (Window* child : window->children) child->parent = nullptr;
    // Owners keep no list of what they own, so clearing the back pointers takes a walk over the
    // whole table.
    for (auto& [handle, other] : table().byHandle)
        if (other->owner == window) other->owner = nullptr;
    if (window->cls) --window->cls->windowCount;
    // Must come last: this may drop the final reference, after which window dangles.
    table().byHandle.erase(window->handle);
}

Window* topLevelOfLocked(Window* window) {
    while (window && window->isChild()) window = window->parent;
    return window;
}

// The walk starts at the parent, so a window is not its own descendant. A null window gives false.
bool isDescendantLocked(const Window* ancestor, const Window* window) {
    for (const Window* w = window ? window->parent : nullptr; w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

// A window shows only if it and each parent up to its top-level window have WS_VISIBLE. The owner
// is not consulted, and null counts as not visible.
bool isVisibleLocked(const Window* window) {
    for (const Window* w = window; w; w = w->isChild() ? w->parent : nullptr)
        if (!(w->style & WS_VISIBLE)) return false;
    return window != nullptr;
}

bool isEnabledTreeLocked(const Window* window) {
    for (const Window* w = window; w; w = w->isChild() ? w->parent : nullptr)
        if (w->style & WS_DISABLED) return false;
    return window != nullptr;
}

// Works by mutual recursion with clientOriginOnScreenLocked, climbing one parent per round until a
// top-level window, whose rect is already in screen coordinates. A child at 10,5 in a window at
// 100,50 with insets left 4 and top 20 starts at 114,75.
POINT windowOriginOnScreenLocked(const Window* window) {
    POINT origin{window->rect.left, window->rect.top};
    if (window->isChild()) {
        POINT parentClient = clientOriginOnScreenLocked(window->parent);
        origin.x += parentClient.x;
        origin.y += parentClient.y;
    }
    return origin;
}

POINT clientOriginOnScreenLocked(const Window* window) {
    POINT origin = windowOriginOnScreenLocked(window);
    return POINT{origin.x + window->inset.left, origin.y + window->inset.top};
}

// The clamp covers a window smaller than its borders: width 100 with insets of 60 on each side
// would give -20 and becomes 0.
RECT clientRectLocked(const Window* window) {
    const LONG width = (window->rect.right - window->rect.left) - window->inset.left - window->inset.right;
    const LONG height = (window->rect.bottom - window->rect.top) - window->inset.top - window->inset.bottom;
    return RECT{0, 0, std::max<LONG>(0, width), std::max<LONG>(0, height)};
}

// Returns the list itself, not a copy, so bringToFrontLocked reorders the real stacking order
// through it.
std::vector<Window*>& siblingsLocked(Window* window) {
    return window->isChild() ? window->parent->children : table().topLevels;
}

void collectSubtreeLocked(Window* window, std::vector<Window*>& out) {
    out.push_back(window);
    for (Window* child : window->children) collectSubtreeLocked(child, out);
}

void bringToFrontLocked(Window* window) {
    auto& list = siblingsLocked(window);
    std::erase(list, window);
    auto position = list.begin();
    // Children and topmost windows go to the very front; an ordinary top-level window goes behind
    // the topmost band. Raising B in T, A, B with T topmost gives T, B, A.
    if (!window->isChild() && !(window->exStyle & WS_EX_TOPMOST))
        position = std::find_if(list.begin(), list.end(), [](Window* w) { return !(w->exStyle & WS_EX_TOPMOST); });
    position = list.insert(position, window);
    if (window->isChild()) return;
    // Owned windows stay in front of their owner.
    std::vector<Window*> owned;
    // Collected first, since the moves below change the list and would upset an iteration over it.
    for (Window* w : list)
        if (w != window && w->owner == window) owned.push_back(w);
    for (Window* w : owned) {
        std::erase(list, w);
        // Looked up again for each window because the erase and insert shift positions. Inserting
        // right before the owner keeps the owned windows in their relative order: O1, O2, then
        // window.
        auto ownerAt = std::find(list.begin(), list.end(), window);
        list.insert(ownerAt, w);
    }
}

// Copies the procedure under the lock and calls it after release, since a procedure may itself
// need windowLock(). The caller's shared_ptr keeps the record alive meanwhile.
LRESULT callWindowProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> g(windowLock());
        if (window->stage == WindowStage::Dead) return 0;
        proc = window->proc;
    }
    return callFoundProcedure(window->handle, proc, message, wParam, lParam);
}

LRESULT callFoundProcedure(HWND hwnd, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam) {
    // Checked ahead of both paths, so DefWindowProc does not see such a message either.
    if (!handlesNameTheirObjects(message, wParam, lParam)) return 0;
    if (!proc) return DefWindowProc(hwnd, message, wParam, lParam);
    return proc(hwnd, message, wParam, lParam);
}

// Takes a snapshot under the lock and calls without it, so an observer may add or remove
// observers. One removed during an event can still be called for that event.
void notifyObservers(WindowEvent event, HWND hwnd) {
    std::shared_ptr<const std::vector<WindowObserver>> list;
    {
        std::lock_guard<std::mutex> g(observers().lock);
        list = observers().calling;
    }
    if (list)
        for (auto& fn : *list) fn(event, hwnd);
}

int addWindowObserver(WindowObserver observer) {
    std::lock_guard<std::mutex> g(observers().lock);
    const int id = observers().nextId++;
    observers().byId.emplace(id, std::move(observer));
    observers().remakeCallingLocked();
    return id;
}

void removeWindowObserver(int id) {
    std::shared_ptr<const std::vector<WindowObserver>> previous;  // its functions go outside the lock
    std::lock_guard<std::mutex> g(observers().lock);
    previous = observers().calling;
    observers().byId.erase(id);
    observers().remakeCallingLocked();
}

void setThreadCreationHook(CreationHook hook) { t_creationHook = std::move(hook); }

// Points at the calling thread's own hook, so a later setThreadCreationHook on that thread changes
// what the pointer refers to.
const CreationHook* threadCreationHook() { return t_creationHook ? &t_creationHook : nullptr; }

// A null attachment empties the slot. previous is declared before the guard and so destroyed after
// it, which lets an attachment's destructor take windowLock().
bool setWindowAttachment(HWND hwnd, AttachmentSlot slot, std::shared_ptr<WindowAttachment> attachment) {
    std::shared_ptr<WindowAttachment> previous;  // released outside the lock
    std::lock_guard<std::mutex> g(windowLock());
    Window* window = findLocked(hwnd);
    // Count is the array size, so this test also keeps the index below within bounds.
    if (!window || slot >= AttachmentSlot::Count) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    previous = std::exchange(window->attachments[static_cast<size_t>(slot)], std::move(attachment));
    return true;
}

std::shared_ptr<WindowAttachment> windowAttachment(HWND hwnd, AttachmentSlot slot) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* window = findLocked(hwnd);
    if (!window || slot >= AttachmentSlot::Count) return nullptr;
    return window->attachments[static_cast<size_t>(slot)];
}

// Compares only the process id in the high half; whether the window still exists is for findLocked
// to say.
bool isLocalWindowHandle(HWND hwnd) {
    return (reinterpret_cast<uintptr_t>(hwnd) >> 32) == currentProcessId();
}

DWORD processIdOfWindowHandle(HWND hwnd) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd) >> 32); }

namespace {

WindowSummary summarizeLocked(const Window* window) {
    WindowSummary s;
    s.hwnd = window->handle;
    s.processId = currentProcessId();
    s.threadId = window->threadId;
    s.className = window->cls ? window->cls->name : wstring();
    s.title = window->text;
    s.visible = isVisibleLocked(window);
    return s;
}

}  // namespace

std::vector<WindowSummary> localTopLevelWindows() {
    std::vector<WindowSummary> out;
    std::lock_guard<std::mutex> g(windowLock());
    for (Window* w : topLevelsLocked())
        if (w->stage == WindowStage::Alive) out.push_back(summarizeLocked(w));
    return out;
}

std::vector<HWND> localTopLevelHandles() {
    std::vector<HWND> out;
    std::lock_guard<std::mutex> g(windowLock());
    for (Window* w : topLevelsLocked())
        if (w->stage == WindowStage::Alive) out.push_back(w->handle);
    return out;
}

// Unlike the two listings above, this also describes children and windows that are still being
// created or destroyed.
std::optional<WindowSummary> describeLocalWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* window = findLocked(hwnd);
    if (!window || window->isDesktop) return std::nullopt;
    return summarizeLocked(window);
}

}  // namespace plat

// Which messages carry an address of the receiving process, and which ones only this process may give: the
// system's own and those declared by the libraries and programs of this process.
#include "plat/AddressMessages.h"

#include "plat/Messages.h"
#include "plat/Today.h"
#include "plat/WindowSystem.h"

#include <mutex>
#include <unordered_set>

namespace plat {
namespace {

struct DeclaredMessages {
    std::mutex lock;  // guards addresses and own
    std::unordered_set<UINT> addresses;
    std::unordered_set<UINT> own;
};
DeclaredMessages& declared() {
    static DeclaredMessages* set = new DeclaredMessages;  // window server threads may ask until the very end
    return *set;
}

bool isDeclaredAddress(UINT message) {
    std::lock_guard<std::mutex> g(declared().lock);
    return declared().addresses.count(message) != 0;
}

bool isDeclaredOwn(UINT message) {
    std::lock_guard<std::mutex> g(declared().lock);
    return declared().own.count(message) != 0;
}

// A window's destruction and the end of its thread's loop follow from what this process does; the end of a
// session comes from the system, which has none to end here.
bool isLifeCycleMessage(UINT message) {
    switch (message) {
        case WM_DESTROY:
        case WM_NCDESTROY:
        case WM_QUIT:
        case WM_QUERYENDSESSION:
        case WM_ENDSESSION:
            return true;
        default:
            return false;
    }
}

// System messages that carry a pointer but may be posted within a process.
bool systemMessageLendsPointer(UINT message) {
    switch (message) {
        case WM_NOTIFY:
        case WM_HELP:
        case WM_INITDIALOG:
        case WM_TODAYCUSTOM_QUERYREFRESHCACHE:
        case TODAYM_DRAWWATERMARK:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool messageCarriesPointers(UINT message) {
    switch (message) {
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_COPYDATA:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_NCCALCSIZE:
        case WM_GETMINMAXINFO:
        case WM_STYLECHANGING:
        case WM_STYLECHANGED:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_DELETEITEM:
        case WM_COMPAREITEM:
            return true;
        default:
            return false;
    }
}

void declareAddressMessages(std::initializer_list<UINT> messages) {
    std::lock_guard<std::mutex> g(declared().lock);
    declared().addresses.insert(messages.begin(), messages.end());
}

void declareOwnMessages(std::initializer_list<UINT> messages) {
    std::lock_guard<std::mutex> g(declared().lock);
    declared().own.insert(messages.begin(), messages.end());
}

bool onlyFromOwnProcess(UINT message) { return isLifeCycleMessage(message) || isDeclaredOwn(message); }

// A command's lParam names a control of this process, and programs lend data there too: another process has
// neither to give, only the plain command a menu item sends.
bool carriesLocalAddress(UINT message, LPARAM lParam) {
    if (message == WM_COMMAND) return lParam != 0;
    return messageCarriesPointers(message) || systemMessageLendsPointer(message) || isDeclaredAddress(message);
}

}  // namespace plat

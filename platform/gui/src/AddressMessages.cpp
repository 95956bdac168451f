// Which messages carry an address of the receiving process: the system's own and those declared by the libraries
// and programs of this process.
#include "plat/AddressMessages.h"

#include "plat/Messages.h"
#include "plat/Today.h"
#include "plat/WindowSystem.h"

#include <mutex>
#include <unordered_set>

namespace plat {
namespace {

struct DeclaredMessages {
    std::mutex lock;  // guards messages
    std::unordered_set<UINT> messages;
};
DeclaredMessages& declared() {
    static DeclaredMessages* set = new DeclaredMessages;  // window server threads may ask until the very end
    return *set;
}

bool isDeclared(UINT message) {
    std::lock_guard<std::mutex> g(declared().lock);
    return declared().messages.count(message) != 0;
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
    declared().messages.insert(messages.begin(), messages.end());
}

// A command's lParam names a control of this process, and programs lend data there too: another process has
// neither to give, only the plain command a menu item sends.
bool carriesLocalAddress(UINT message, LPARAM lParam) {
    if (message == WM_COMMAND) return lParam != 0;
    return messageCarriesPointers(message) || systemMessageLendsPointer(message) || isDeclared(message);
}

}  // namespace plat

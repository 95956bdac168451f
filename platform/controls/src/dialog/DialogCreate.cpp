// Dialogs built from templates: the window in the template's font and dialog units, its controls in template
// order, WM_SETFONT to each, then WM_INITDIALOG and the focus on the first tab stop.
#include "DialogState.h"

#include "plat/Controls.h"
#include "plat/GdiText.h"
#include "plat/Icons.h"
#include "plat/Input.h"
#include "plat/ResourceBitmaps.h"
#include "plat/Shell.h"
#include "plat/controls/Static.h"
#include "plat/gfx/Screen.h"

#include <algorithm>

namespace plat::dialog {
namespace {

// Turns a parsed dialog template into a window with its controls. createDialog picks the font
// first, since the dialog units and so every pixel size depend on it, then creates the hidden
// window, attaches the shared DialogState, fits the frame and adds the controls. WM_INITDIALOG
// comes after that, when the controls can be reached, and focus and showing come last. Modal and
// modeless dialogs share this path and differ by the modal flag. A failure before WM_INITDIALOG
// leaves no window behind.
constexpr int kPointsPerInch = 72;
// A template in memory carries no size; none of ours comes near this.
constexpr std::size_t kLargestMemoryTemplate = 64 * 1024;

struct ClassAtom {
    WORD atom;
    LPCWSTR name;
};
// Templates may name these classes by number in place of text; className turns the number into the
// name that CreateWindowEx takes.
constexpr ClassAtom kPredefinedClasses[] = {{0x80, u"Button"},  {0x81, u"Edit"},      {0x82, u"Static"},
                                            {0x83, u"ListBox"}, {0x84, u"ScrollBar"}, {0x85, u"ComboBox"}};
constexpr WORD kStaticAtom = 0x82;

wstring className(const res::NameOrOrdinal& cls) {
    if (!cls.ordinal) return cls.name;
    for (const auto& predefined : kPredefinedClasses)
        if (predefined.atom == *cls.ordinal) return predefined.name;
    // An unknown number gives an empty class name.
    return {};
}

bool isStatic(const res::NameOrOrdinal& cls) {
    if (cls.ordinal) return *cls.ordinal == kStaticAtom;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "STATIC" and "Static" both
    // match. The ranges are compared with their lengths, so a longer name with the same start does
    // not.
    return std::equal(cls.name.begin(), cls.name.end(), std::u16string_view(u"static").begin(),
                      std::u16string_view(u"static").end(),
                      [](char16_t a, char16_t b) { return (a | 0x20) == b; });
}

// A font made for the template, or null for the system font.
HFONT templateFont(const res::DialogTemplate& t) {
    if (!(t.style & DS_SETFONT)) return nullptr;
    LOGFONTW font{};
    // Points become pixels, rounded to the nearest: 8 points at 96 dpi is (768 + 36) / 72 = 11.
    // The minus sign asks for that character height, without the font's internal leading.
    font.lfHeight = -((t.pointSize * gfx::screenMode().dpi + kPointsPerInch / 2) / kPointsPerInch);
    font.lfWeight = t.weight;
    font.lfItalic = t.italic;
    font.lfCharSet = t.charset;
    // A long name is cut to leave the last element at zero, which ends the string.
    std::copy_n(t.typeface.begin(), std::min<std::size_t>(t.typeface.size(), LF_FACESIZE - 1), font.lfFaceName);
    return CreateFontIndirect(&font);
}

DWORD windowStyle(const res::DialogTemplate& t, DWORD& exStyle) {
    // The window starts hidden even if the template says visible, so its controls do not appear
    // one by one; createDialog reads the template's own style when it decides about showing.
    DWORD style = t.style & ~WS_VISIBLE;
    exStyle = t.exStyle;
    if (t.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    if (t.style & DS_CONTROL) {
        // A DS_CONTROL dialog serves as a part of another window: it loses its caption and popup
        // style and becomes a child.
        style = (style & ~(WS_CAPTION | WS_SYSMENU | WS_POPUP)) | WS_CHILD;
        // Lets the parent dialog's tab order go into this dialog's controls.
        exStyle |= WS_EX_CONTROLPARENT;
    }
    return style;
}

// Where the dialog goes: a child in its parent's client area, a popup relative to its owner's client area (or
// the screen with DS_ABSALIGN), in the middle of the work area with DS_CENTER.
RECT placeDialog(const res::DialogTemplate& t, const RECT& pixels, DWORD style, HWND parent) {
    RECT r = pixels;
    const int width = r.right - r.left, height = r.bottom - r.top;
    RECT work;
    // If the work area cannot be read, placement goes on to the next case. Centring a width of 200
    // in a work area from 0 to 480 gives a left edge of 140.
    if ((t.style & DS_CENTER) && SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0)) {
        r.left = (work.left + work.right - width) / 2;
        // Children keep the template's coordinates, which are already relative to the parent; a
        // popup needs the owner's client origin added because it is placed on the screen.
        r.top = (work.top + work.bottom - height) / 2;
    } else if (parent && !(style & WS_CHILD) && !(t.style & DS_ABSALIGN)) {
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        r.left += origin.x;
        r.top += origin.y;
    }
    // Only the corner was moved above, so the far edges are worked out again to keep the size.
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
}

// The template gives the client area; the window grows by its frame.
void growToClientSize(HWND dialog, int width, int height) {
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // Window size minus client size is the frame. A window made 200 wide with a client area of 194
    // has a frame of 6 and grows to 206, which leaves the 200 the template asked for.
    SetWindowPos(dialog, nullptr, 0, 0, width + (window.right - window.left) - client.right,
                 height + (window.bottom - window.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void showStaticPicture(HWND control, HINSTANCE instance, const res::DialogItemTemplate& item) {
    // The caller must have checked that the text is an ordinal. It names a resource in the same
    // instance, and a picture that cannot be loaded leaves the control without one.
    const LPCWSTR name = MAKEINTRESOURCE(*item.text.ordinal);
    switch (item.style & SS_TYPEMASK) {
        case SS_ICON:
            if (HICON icon = LoadIcon(instance, name))
                SendMessage(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
            break;
        case SS_BITMAP:
            if (HBITMAP bitmap = LoadBitmap(instance, name))
                SendMessage(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
            break;
        default: break;
    }
}

HWND createControl(HWND dialog, HINSTANCE instance, const res::DialogItemTemplate& item, const DialogState& state,
                   bool sendFont) {
    const wstring cls = className(item.windowClass);
    const RECT r = dialogUnitsToPixels(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy}, state.units);
    // An ordinal names a picture and is not shown as text.
    const wstring text = item.text.ordinal ? wstring() : item.text.name;
    // Points into the template, so the template must outlive the creation of the control.
    void* creationData = item.creationData.empty() ? nullptr : const_cast<std::uint8_t*>(item.creationData.data());
    // WS_EX_NOPARENTNOTIFY spares the dialog a WM_PARENTNOTIFY for each control that is made or
    // destroyed.
    HWND control = CreateWindowEx(item.exStyle | WS_EX_NOPARENTNOTIFY, cls.c_str(), text.c_str(),
                                  item.style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top, dialog,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, creationData);
    if (!control) return nullptr;
    if (item.text.ordinal && isStatic(item.windowClass)) showStaticPicture(control, instance, item);
    // Sent when the template sets a font; otherwise the control keeps the font it starts with.
    // FALSE asks for no redraw, as the dialog is still hidden.
    if (sendFont) SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
    return control;
}

// The first push button that looks default becomes the default id (IDOK when none does).
void takeDefaultFromTemplate(HWND dialog, DialogState& state) {
    // Walks the children in window order and stops at the first match. With no match, defaultId
    // keeps the value it had.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (dialogCode(child) & DLGC_DEFPUSHBUTTON) {
            state.defaultId = GetDlgCtrlID(child);
            return;
        }
}

bool createControls(HWND dialog, HINSTANCE instance, const res::DialogTemplate& t, const DialogState& state) {
    // One control that cannot be made fails the whole dialog, unless DS_NOFAILCREATE lets the rest
    // carry on without it.
    for (const auto& item : t.items)
        if (!createControl(dialog, instance, item, state, t.style & DS_SETFONT) && !(t.style & DS_NOFAILCREATE))
            return false;
    return true;
}

HWND ownerFor(HWND parent, DWORD style) {
    if (!parent || (style & WS_CHILD)) return parent;
    // A popup is owned by a top-level window, so a parent that is itself a child is replaced by
    // the root above it.
    return GetAncestor(parent, GA_ROOT);
}

}  // namespace

HWND createDialog(HINSTANCE instance, const res::DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM init,
                  bool modal) {
    // The control classes have to be registered before the template's items are created from them.
    ensureStandardControls();

    auto state = std::make_shared<DialogState>();
    state->modal = modal;
    state->ownedFont = templateFont(t);
    // ownedFont is kept apart from font, so a font made here can be told from the shared system
    // font.
    state->font = state->ownedFont ? state->ownedFont : reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    state->units = dialogBaseUnitsOf(state->font);

    DWORD exStyle = 0;
    const DWORD style = windowStyle(t, exStyle);
    // Replaced before placement, so a popup's offset is measured from its real owner's client
    // area.
    parent = ownerFor(parent, style);
    const RECT pixels = dialogUnitsToPixels(RECT{t.x, t.y, t.x + t.cx, t.y + t.cy}, state->units);
    const RECT r = placeDialog(t, pixels, style, parent);
    const wstring cls = t.windowClass.empty() ? wstring(WC_DIALOG) : className(t.windowClass);
    HWND dialog = CreateWindowEx(exStyle, cls.c_str(), t.title.c_str(), style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, instance, nullptr);
    if (!dialog) return nullptr;
    // Messages sent during CreateWindowEx found no state; from here on defaultHandling can use it.
    attachDialogState(dialog, state);
    growToClientSize(dialog, pixels.right - pixels.left, pixels.bottom - pixels.top);
    // Set before WM_SETFONT and the controls, so the dialog procedure sees the font message and
    // what the controls send while being made.
    SetWindowLong(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (t.style & DS_SETFONT) SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    if (!createControls(dialog, instance, t, *state)) {
        // Takes the controls made so far with it, since they are its children.
        DestroyWindow(dialog);
        return nullptr;
    }
    takeDefaultFromTemplate(dialog, *state);

    HWND firstTab = GetNextDlgTabItem(dialog, nullptr, FALSE);
    const LRESULT wantsFocus = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), init);
    // The procedure may have destroyed the dialog during WM_INITDIALOG, and the caller then gets
    // null.
    if (!IsWindow(dialog)) return nullptr;
    fitDialogScroll(dialog);
    // A FALSE answer means the procedure has placed the focus itself. The first tab stop may also
    // have been destroyed, or the dialog already ended, during WM_INITDIALOG.
    if (wantsFocus && firstTab && IsWindow(firstTab) && !state->ended) moveDialogFocus(dialog, firstTab);
    // A modal dialog is not shown here, and one that EndDialog has already ended stays hidden.
    if ((t.style & WS_VISIBLE) && !modal && !state->ended) ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

std::optional<res::DialogTemplate> loadDialogTemplate(HINSTANCE instance, LPCWSTR name) {
    const auto bytes = res::resourceBytes(instance, name, RT_DIALOG);
    // A resource that is not found and one that cannot be parsed both end as an empty result,
    // which the callers turn into a null window or -1.
    if (bytes.empty()) return std::nullopt;
    return res::parseDialogTemplate(bytes);
}

std::optional<res::DialogTemplate> readMemoryTemplate(LPCDLGTEMPLATE bytes) {
    if (!bytes) return std::nullopt;
    return res::parseDialogTemplate({static_cast<const std::uint8_t*>(bytes), kLargestMemoryTemplate});
}

}  // namespace plat::dialog

using namespace plat::dialog;

HWND CreateDialogParam(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam) {
    auto t = loadDialogTemplate(instance, templateName);
    // The false makes it modeless: the call returns once the dialog is built, and the caller's own
    // message loop runs it.
    return t ? createDialog(instance, *t, parent, dialogProc, initParam, false) : nullptr;
}

HWND CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE dialogTemplate, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam) {
    auto t = readMemoryTemplate(dialogTemplate);
    // The parsed template lives until createDialog returns, which covers the creation data its
    // controls are given.
    return t ? createDialog(instance, *t, parent, dialogProc, initParam, false) : nullptr;
}

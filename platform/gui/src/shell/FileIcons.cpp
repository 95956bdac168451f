// The system's small-icon list and the icon of a path in it: folders, storage cards and files by their kind
// (programs, pictures, sound and video, archives, web pages, any other document). The pictures are drawn here,
// at the screen's density.
#include "../look/DeviceLook.h"
#include "plat/CaseFold.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Shell.h"

#include <mutex>

namespace plat::shell {
namespace {

// Answers SHGetFileInfo with a shared image list and the index of a path's picture in it. The
// first successful request draws the pictures side by side into one strip and cuts it into the
// list; later requests reuse that list and only choose an index from the attributes and the
// extension. The enum values serve as both strip positions and list indices, so kIconCount must
// stay last and a new kind needs its drawing in drawIcon.
enum Icon { kFolder, kDocument, kProgram, kStorageCard, kPicture, kMedia, kArchive, kWebPage, kIconCount };

constexpr COLORREF kKey = RGB(255, 0, 255);  // transparent in the strip

struct Painter {
    HDC dc;
    int size;
    int left;  // the picture's left edge in the strip
    // Maps a 16 by 16 grid onto the picture's pixels, rounding down. With size 24 and left 48,
    // at(1, 3, 7, 6) gives left 49, top 4, right 58 and bottom 9.
    RECT at(int l, int t, int r, int b) const { return {left + l * size / 16, t * size / 16, left + r * size / 16, b * size / 16}; }
    void box(int l, int t, int r, int b, COLORREF fill, COLORREF edge) const {
        const RECT outer = at(l, t, r, b);
        const HBRUSH e = CreateSolidBrush(edge), f = CreateSolidBrush(fill);
        FillRect(dc, &outer, e);
        // The edge colour fills the whole box and the fill then covers all but a rim, which stays
        // one pixel wide at any density.
        const RECT inner{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
        FillRect(dc, &inner, f);
        DeleteObject(e);
        DeleteObject(f);
    }
};

void drawPage(const Painter& p, COLORREF mark) {
    p.box(3, 1, 13, 15, RGB(255, 255, 255), RGB(90, 90, 90));
    // The four lines start at grid rows 4, 7, 10 and 13, so the last ends at 14, inside the page's
    // bottom edge at 15.
    for (int line = 0; line < 4; ++line) p.box(5, 4 + line * 2 + line, 11, 5 + line * 2 + line, mark, mark);
}

void drawIcon(const Painter& p, Icon icon) {
    switch (icon) {
        case kFolder:
            p.box(1, 3, 7, 6, RGB(240, 200, 80), RGB(150, 110, 20));
            p.box(1, 5, 15, 14, RGB(250, 215, 100), RGB(150, 110, 20));
            break;
        case kStorageCard:
            p.box(2, 2, 14, 14, RGB(60, 60, 70), RGB(20, 20, 20));
            p.box(4, 3, 12, 6, RGB(220, 180, 60), RGB(220, 180, 60));
            break;
        case kProgram:
            p.box(1, 2, 15, 14, RGB(255, 255, 255), RGB(20, 60, 140));
            p.box(1, 2, 15, 5, RGB(40, 90, 190), RGB(20, 60, 140));
            break;
        case kPicture:
            p.box(1, 3, 15, 13, RGB(130, 190, 240), RGB(60, 60, 60));
            p.box(3, 8, 13, 12, RGB(70, 150, 60), RGB(70, 150, 60));
            break;
        case kMedia:
            p.box(2, 2, 14, 14, RGB(200, 60, 60), RGB(120, 20, 20));
            p.box(6, 5, 10, 11, RGB(255, 255, 255), RGB(255, 255, 255));
            break;
        case kArchive:
            p.box(2, 2, 14, 14, RGB(200, 160, 110), RGB(110, 80, 40));
            p.box(7, 2, 9, 14, RGB(90, 90, 90), RGB(90, 90, 90));
            break;
        case kWebPage: drawPage(p, RGB(40, 110, 210)); break;
        default: drawPage(p, RGB(150, 150, 150)); break;
    }
}

HIMAGELIST buildList() {
    const int size = look::scaled(16);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down; at size 16 the strip is 128 by 16 pixels.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), size * kIconCount, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, strip);
    const RECT all{0, 0, size * kIconCount, size};
    const HBRUSH key = CreateSolidBrush(kKey);
    // Whatever the icons leave uncovered keeps the key colour and becomes transparent in the list,
    // so no icon may be drawn in that colour.
    FillRect(dc, &all, key);
    DeleteObject(key);
    for (int i = 0; i < kIconCount; ++i) drawIcon(Painter{dc, size, i * size}, Icon(i));
    // The strip must leave the device context before the image list reads it and before the
    // context is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    const HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, kIconCount, 0);
    // The strip is cut into pieces as wide as one icon, so piece i is Icon(i). The list keeps its
    // own copy, which lets the strip be deleted next.
    ImageList_AddMasked(list, strip, kKey);
    DeleteObject(strip);
    return list;
}

HIMAGELIST systemSmallIcons() {
    // Built once at the density of that moment and never destroyed here; callers share this handle
    // and must not destroy it.
    static const HIMAGELIST list = buildList();
    return list;
}

Icon iconForFile(wstring_view path) {
    // Searching for separators along with the dot keeps a dot in a folder name from counting:
    // "a.b/readme" stops at the slash and is a document, while "a.b/song.mp3" stops at the last
    // dot and gives "mp3".
    const size_t dot = path.find_last_of(u".\\/");
    if (dot == wstring_view::npos || path[dot] != u'.') return kDocument;
    const wstring_view extension = path.substr(dot + 1);
    struct Kind {
        const char16_t* extension;
        Icon icon;
    };
    static const Kind kinds[] = {
        {u"exe", kProgram},  {u"lnk", kProgram},  {u"cab", kArchive},  {u"zip", kArchive}, {u"rar", kArchive},
        {u"gz", kArchive},   {u"7z", kArchive},   {u"jpg", kPicture},  {u"jpeg", kPicture}, {u"png", kPicture},
        {u"gif", kPicture},  {u"bmp", kPicture},  {u"mp3", kMedia},    {u"wma", kMedia},   {u"wav", kMedia},
        {u"wmv", kMedia},    {u"avi", kMedia},    {u"mp4", kMedia},    {u"htm", kWebPage}, {u"html", kWebPage},
    };
    for (const Kind& k : kinds)
        if (sameFolded(extension, k.extension)) return k.icon;
    return kDocument;
}

}  // namespace
}  // namespace plat::shell

using namespace plat;
using namespace plat::shell;

DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFO* info, UINT size, UINT flags) {
    if (!path || !info || size < sizeof(SHFILEINFO) || !(flags & SHGFI_SYSICONINDEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With SHGFI_USEFILEATTRIBUTES the caller's attributes are taken as given and the path is not
    // looked up; otherwise a path whose attributes can't be read returns 0.
    if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
        attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    }
    // Storage cards are the folders the device marks temporary.
    Icon icon = iconForFile(view(path));
    // The directory attribute overrides the extension, so a folder named "old.zip" gets a folder
    // icon, not an archive.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) icon = (attributes & FILE_ATTRIBUTE_TEMPORARY) ? kStorageCard : kFolder;
    // Only iIcon is written; the structure's other fields keep what the caller had in them.
    info->iIcon = icon;
    return reinterpret_cast<DWORD_PTR>(systemSmallIcons());
}

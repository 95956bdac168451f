// A resource script compiled at build time (tests/data/resources/sample.rc), found through FindResource and read
// back field by field by the template parsers; and templates cut short or damaged, refused.
#include "plat/ResourceTemplates.h"
#include "plat/VersionInfo.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Text.h"
#include "plat/Window.h"

#include "../tests/data/resources/sample_ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace plat::res;

// Fetches resources built into the test program by id and type and checks what the parsers and the
// Windows-style calls make of them. The first tests compare whole results with expected tables, so
// order and count matter as well as values. The version tests ask for the size, fill a block and
// then query paths inside it. The last tests hand the same parsers truncated copies and hand-made
// bytes, and expect a result that tests false.
std::span<const std::uint8_t> sampleResource(int id, LPCWSTR type) {
    return resourceBytes(nullptr, MAKEINTRESOURCE(id), type);
}

NameOrOrdinal ordinal(WORD n) { return NameOrOrdinal{n, {}}; }
// No number at all, rather than 0, so an empty text still compares as a text and not as ordinal 0.
NameOrOrdinal named(const char16_t* text) { return NameOrOrdinal{std::nullopt, text}; }

constexpr DWORD kChildVisible = WS_CHILD | WS_VISIBLE;

TEST(ResourceTemplates, DialogComesBackWithEveryField) {
    const auto dialog = parseDialogTemplate(sampleResource(IDD_SAMPLE, RT_DIALOG));
    ASSERT_TRUE(dialog);
    // DS_SETFONT tells a parser that size, weight, italic, charset and typeface follow the title;
    // without that bit the template holds no font to compare below.
    EXPECT_EQ(dialog->style, DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT));
    EXPECT_EQ(dialog->exStyle, DWORD(WS_EX_TOPMOST));
    EXPECT_EQ(dialog->x, 0);
    EXPECT_EQ(dialog->cx, 186);
    EXPECT_EQ(dialog->cy, 90);
    EXPECT_EQ(dialog->menu, ordinal(IDM_MAIN));
    EXPECT_TRUE(dialog->windowClass.empty());
    EXPECT_EQ(dialog->title, u"Vexo Setup - \"Read Me\"");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->weight, 400);
    EXPECT_EQ(dialog->italic, 0);
    EXPECT_EQ(dialog->charset, 1);
    EXPECT_EQ(dialog->typeface, u"MS Shell Dlg");

    struct Item {
        DWORD id, style, exStyle;
        short x, y, cx, cy;
        NameOrOrdinal windowClass, text;
    };
    // Predefined classes are stored as ordinals: 0x80 button, 0x81 edit, 0x82 static; others, like
    // the tree view, by name. The low style bits depend on the class: 0x3 is an automatic check
    // box on a button but an icon on a static, whose text is then the icon's ordinal.
    const Item expected[] = {
        {DWORD(-1), kChildVisible | WS_GROUP, 0, 7, 9, 40, 8, ordinal(0x82), named(u"&Name:")},
        {IDC_NAME, kChildVisible | WS_TABSTOP, 0, 50, 7, 129, 12, ordinal(0x81), named(u"")},
        {IDC_REMEMBER, kChildVisible | WS_TABSTOP | 0x3, 0, 7, 26, 80, 10, ordinal(0x80), named(u"Remember")},
        {IDC_GROUP, kChildVisible | WS_TABSTOP | 0x7, WS_EX_CLIENTEDGE, 7, 40, 172, 43, named(u"SysTreeView32"),
         named(u"")},
        {DWORD(-1), kChildVisible | 0x3, 0, 160, 22, 21, 20, ordinal(0x82), ordinal(IDI_APP)},
    };
    // Must stop the test on a mismatch, since the loop indexes the parsed items by the expected
    // count.
    ASSERT_EQ(dialog->items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& item = dialog->items[i];
        const auto& e = expected[i];
        EXPECT_EQ(item.id, e.id);
        EXPECT_EQ(item.style, e.style);
        EXPECT_EQ(item.exStyle, e.exStyle);
        EXPECT_EQ(item.x, e.x);
        EXPECT_EQ(item.y, e.y);
        EXPECT_EQ(item.cx, e.cx);
        EXPECT_EQ(item.cy, e.cy);
        EXPECT_EQ(item.windowClass, e.windowClass);
        EXPECT_EQ(item.text, e.text);
        EXPECT_TRUE(item.creationData.empty());
    }
}

// "text id flags [children]" per line, indented by depth, for comparing whole menus at once.
void describe(const std::vector<MenuItemTemplate>& items, int depth, std::string& out) {
    for (const auto& item : items) {
        // A separator has no text, so at depth 1 its line starts with three spaces: two of indent
        // and the one that follows the empty text.
        out += std::string(std::size_t(depth) * 2, ' ') + plat::toUtf8(item.text) + " " + std::to_string(item.id) +
               " " + std::to_string(item.flags) + (item.isSeparator() ? " separator" : "") + "\n";
        describe(item.children, depth + 1, out);
    }
}

TEST(ResourceTemplates, MenuComesBackWithNestedPopupsAndFlags) {
    const auto menu = parseMenuTemplate(sampleResource(IDM_MAIN, RT_MENU));
    ASSERT_TRUE(menu);
    std::string text;
    describe(*menu, 0, text);
    // Flags print in decimal: 16 is MF_POPUP, 8 MF_CHECKED, 1 MF_GRAYED. The format marks the last
    // item of a level with 0x80, yet Log shows 0 and Properties 16, so the parser must strip that
    // mark.
    EXPECT_EQ(text,
              "&File 0 16\n"
              "  &New\tCtrl+N 32771 0\n"
              "   0 0 separator\n"
              "  Size 0 16\n"
              "    Small 32774 8\n"
              "    Large 32775 1\n"
              "  E&xit 32772 0\n"
              "Properties 0 16\n"
              "  Log 32773 0\n");
}

TEST(ResourceTemplates, AcceleratorsComeBackWithKeysAndModifiers) {
    const auto table = parseAcceleratorTable(sampleResource(IDM_MAIN, RT_ACCELERATOR));
    ASSERT_TRUE(table);
    // Control is stored in two ways: as a modifier flag beside a virtual key, or folded into the
    // character, 'X' 0x58 less 0x40 giving 0x18. The last entry is expected with flags 0, without
    // the format's 0x80 end mark.
    const std::vector<AcceleratorEntry> expected{
        {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
        {0, 0x18, ID_FILE_EXIT},  // ^X: the control character
        {FVIRTKEY | FSHIFT | FALT | FNOINVERT, 0x70, ID_VIEW_LOG},
        {0, 'l', ID_VIEW_LOG},  // a character keeps its case
    };
    EXPECT_EQ(*table, expected);
}

TEST(ResourceTemplates, SoftKeyBarComesBackWithItsButtons) {
    const auto bar = parseMenuBarResource(sampleResource(106, RT_RCDATA));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->menuId, IDM_MAIN);
    const std::vector<MenuBarButton> expected{
        {I_IMAGENONE, 2, 0x04, 0x10, IDS_OK, NOMENU},
        {3, 0, 0x04, 0x18, IDS_MENU, 1},
    };
    EXPECT_EQ(bar->buttons, expected);
}

TEST(ResourceTemplates, StringTableAndRawFilesOfTheScriptAreRegistered) {
    WCHAR text[32];
    // The result counts UTF-16 units without the terminator: 6 for the city, 3 for the spaced
    // dash, 2 for OK. Text left as UTF-8 would count 14.
    ASSERT_EQ(LoadString(nullptr, IDS_OK, text, 32), 11);
    EXPECT_EQ(plat::wstring_view(text), u"Zürich – OK");
    const auto raw = resourceBytes(nullptr, u"HI_RES_AWARE", u"CEUX");
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 0);
}


TEST(VersionInfo, TheProgramReadsItsOwnVersionBlock) {
    WCHAR path[260];
    ASSERT_GT(GetModuleFileName(nullptr, path, 260), 0u);
    // Starts off non-zero so that the check for 0 below proves the call wrote to it.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSize(path, &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<std::uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfo(path, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, DWORD(VS_FFI_SIGNATURE));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileOS, 0x40004u);
    EXPECT_EQ(fixed->dwFileType, 1u);

    struct Case {
        const char16_t* path;
        const char16_t* text;
    };
    // The second path differs from the stored keys in letter case, so lookup has to ignore case.
    // In 040904b0, 0409 is the language and 04b0 the code page, 1200 in decimal, as the
    // translation pair confirms.
    const Case texts[] = {
        {u"\\StringFileInfo\\040904b0\\FileVersion", u"2.0.0.1"},
        {u"\\stringfileinfo\\040904B0\\FileDescription", u"Vexo Setup"},
    };
    for (const auto& c : texts) {
        LPVOID value = nullptr;
        ASSERT_TRUE(VerQueryValue(block.data(), c.path, &value, &length)) << plat::toUtf8(c.path);
        EXPECT_EQ(plat::wstring_view(static_cast<const char16_t*>(value)), c.text);
        // For strings the length is in characters and includes the terminator: 8 for 2.0.0.1. For
        // the translation below it is in bytes, two words making 4.
        EXPECT_EQ(length, std::char_traits<char16_t>::length(c.text) + 1);
    }
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                              &length));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x409);
    EXPECT_EQ(translation[1], 1200);

    LPVOID missing = nullptr;
    EXPECT_FALSE(VerQueryValue(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &missing, &length));
    EXPECT_FALSE(VerQueryValue(block.data(), u"\\StringFileInfo", &missing, &length));  // a block, no value
}

TEST(VersionInfo, AFileThatIsNoLoadedModuleHasNone) {
    DWORD handle = 0;
    // Clears the error first, so that a code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSize(u"\\Windows\\elsewhere.exe", &handle), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// Every template of the script, cut anywhere short of its end, is refused rather than read past its end.
TEST(ResourceTemplates, TemplatesCutShortAreRefused) {
    struct Case {
        const char* what;
        std::span<const std::uint8_t> bytes;
        bool (*parses)(std::span<const std::uint8_t>);
    };
    // The version row looks up a single value instead of parsing the whole, and still has to fail
    // for every cut, even one that falls after that value; the block's stated length must
    // therefore be checked against the bytes given.
    const Case cases[] = {
        {"dialog", sampleResource(IDD_SAMPLE, RT_DIALOG), [](auto b) { return bool(parseDialogTemplate(b)); }},
        {"menu", sampleResource(IDM_MAIN, RT_MENU), [](auto b) { return bool(parseMenuTemplate(b)); }},
        {"accelerators", sampleResource(IDM_MAIN, RT_ACCELERATOR),
         [](auto b) { return bool(parseAcceleratorTable(b)); }},
        {"soft-key bar", sampleResource(106, RT_RCDATA), [](auto b) { return bool(parseMenuBarResource(b)); }},
        {"version", sampleResource(1, RT_VERSION),
         [](auto b) {
             UINT size;
             return findVersionValue(b, u"\\VarFileInfo\\Translation", size) != nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        // The uncut bytes must parse first, or the refusals below would prove nothing about
        // cutting.
        EXPECT_TRUE(c.parses(c.bytes));
        // A copy of exactly the kept bytes, so that a read past them is caught by the sanitizer too.
        for (std::size_t keep = 0; keep < c.bytes.size(); ++keep) {
            const std::vector<std::uint8_t> cut(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(keep));
            EXPECT_FALSE(c.parses(cut)) << "kept " << keep << " of " << c.bytes.size();
        }
    }
}

TEST(ResourceTemplates, DamagedCountsAndNestingAreRefused) {
    // A dialog claiming 60000 controls in a few bytes.
    std::vector<std::uint8_t> dialog(sampleResource(IDD_SAMPLE, RT_DIALOG).begin(),
                                     sampleResource(IDD_SAMPLE, RT_DIALOG).end());
    // The control count sits at offset 16, after version, signature, help id, extended style and
    // style (2 + 2 + 4 + 4 + 4 bytes). Low byte first, 0x60 0xEA is 0xEA60, or 60000.
    dialog[16] = 0x60, dialog[17] = 0xEA;
    EXPECT_FALSE(parseDialogTemplate(dialog));
    // A soft-key bar claiming more buttons than it holds.
    const std::uint8_t bar[] = {128, 0, 200, 0, 0xFE, 0xFF, 1, 0, 4, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_FALSE(parseMenuBarResource(bar));
    // Popups nested a thousand deep, each the last of its level, around one command: well formed, but deeper
    // than any menu may go.
    std::vector<std::uint8_t> deep{0, 0, 0, 0};
    // A popup takes 6 bytes, flags, one letter and a terminator, with no id; the command inside
    // takes 8 because it has one.
    for (int i = 0; i < 1000; ++i) deep.insert(deep.end(), {MF_POPUP | 0x80, 0, 'P', 0, 0, 0});
    deep.insert(deep.end(), {0x80, 0, 1, 0, 'C', 0, 0, 0});
    EXPECT_FALSE(parseMenuTemplate(deep));
    // Keeps the 4-byte header, the last three popups (18 bytes) and the command (8 bytes). The
    // same shape at a depth of three is accepted, so the refusal above comes from the depth alone.
    deep.erase(deep.begin() + 4, deep.end() - 8 - 6 * 3);
    EXPECT_TRUE(parseMenuTemplate(deep));
    // A menu header that says its items start past the end.
    const std::uint8_t header[] = {0, 0, 0x10, 0, 0x80, 0, 1, 0, 'A', 0, 0, 0};
    EXPECT_FALSE(parseMenuTemplate(header));
}

}  // namespace

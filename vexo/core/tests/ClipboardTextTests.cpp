// The clipboard reader against a scripted clipboard: what it returns, and that it always closes what it opened.
#include "ClipboardText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The scripted clipboard: its contents, whether another program holds it, and the calls it saw.
struct FakeClipboard {
    const char16_t* text = nullptr;  // null: no Unicode text (an image, or nothing)
    bool heldByOther = false;
    bool open = false;
    int opens = 0;
    int closes = 0;
    HWND lastOwner = nullptr;
};
FakeClipboard g_fake;

BOOL fakeOpen(HWND owner) {
    g_fake.lastOwner = owner;
    if (g_fake.heldByOther || g_fake.open) return FALSE;
    g_fake.open = true;
    ++g_fake.opens;
    return TRUE;
}
BOOL fakeClose() {
    if (!g_fake.open) return FALSE;
    g_fake.open = false;
    ++g_fake.closes;
    return TRUE;
}
LPCWSTR fakeText() { return g_fake.open ? g_fake.text : nullptr; }

class ClipboardText : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeClipboard();
        SetClipboardAccess(ClipboardAccess{&fakeOpen, &fakeClose, &fakeText});
    }
    void TearDown() override {
        SetClipboardAccess(ClipboardAccess{[](HWND) -> BOOL { return FALSE; }, [] () -> BOOL { return TRUE; },
                                           []() -> LPCWSTR { return nullptr; }});
    }
};

std::string utf8(LPCTSTR text) { return text ? plat::toUtf8(plat::view(text)) : std::string("(null)"); }

TEST_F(ClipboardText, GivesTheTextOrNullAndAlwaysClosesWhatItOpened) {
    struct Case {
        const char* name;
        const char16_t* text;
        bool heldByOther;
        const char* result;
        int opens;
    } cases[] = {
        {"an address", u"http://example.com/file.zip", false, "http://example.com/file.zip", 1},
        {"no Unicode text (an image)", nullptr, false, "(null)", 1},
        {"an empty text", u"", false, "", 1},
        {"held open by another program", u"http://example.com/", true, "(null)", 0},
    };
    for (const Case& c : cases) {
        g_fake = FakeClipboard();
        g_fake.text = c.text;
        g_fake.heldByOther = c.heldByOther;
        CClipboardText reader;
        reader.SetOwner(reinterpret_cast<HWND>(0x1234));
        EXPECT_EQ(utf8(reader.GetText()), c.result) << c.name;
        EXPECT_EQ(g_fake.opens, c.opens) << c.name;
        EXPECT_EQ(g_fake.closes, c.opens) << c.name;
        EXPECT_FALSE(g_fake.open) << c.name;
        EXPECT_EQ(g_fake.lastOwner, reinterpret_cast<HWND>(0x1234)) << c.name;
    }
}

TEST_F(ClipboardText, EachCallReplacesTheLastCopy) {
    CClipboardText reader;
    g_fake.text = u"http://first.example/";
    const LPCTSTR first = reader.GetText();
    EXPECT_EQ(utf8(first), "http://first.example/");
    EXPECT_EQ(utf8(reader.GetText()), "http://first.example/");
    g_fake.text = u"http://second.example/a/longer/address.zip";
    const LPCTSTR second = reader.GetText();
    EXPECT_EQ(utf8(second), "http://second.example/a/longer/address.zip");
    // The copy belongs to the reader: the clipboard's own data may go away after it is closed.
    g_fake.text = nullptr;
    EXPECT_EQ(utf8(second), "http://second.example/a/longer/address.zip");
}

}  // namespace

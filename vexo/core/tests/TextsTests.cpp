/*
 * Checks that LoadText undoes two layers of base64, and reads the string table directly to pin
 * down which entries are stored encoded and which plain.
 */
#include "Texts.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadText, DecodesTextsStoredEncodedTwice) {
    struct Case {
        UINT id;
        const char16_t* text;
    };
    const Case cases[] = {
        {113, u"Vexo v.2.0.1.5(b.2160)"},
        {3002, u"Stop"},
        {6100, u"Home"},
        {6125, u"Default"},
        {110, u"Rate: %s    Status: %s"},
        {6300, u"Light Bandwidth Usage"},
    };
    // The id is printed on a mismatch because the cases share this one check.
    for (const Case& c : cases) EXPECT_EQ(LoadText(c.id), CString(c.text)) << c.id;
}

TEST(LoadText, TableHoldsTheEncodedForm) {
    // base64("Stop") is "U3RvcA==", and base64 of that is "VTNSdmNBPT0=".
    CString stored;
    ASSERT_TRUE(stored.LoadString(3002));
    EXPECT_EQ(stored, CString(u"VTNSdmNBPT0="));
    // Messages are kept as they are.
    ASSERT_TRUE(stored.LoadString(6209));
    EXPECT_EQ(stored, CString(u"Are you sure?"));
}

TEST(LoadText, MissingTextIsEmpty) {
    // An id without a table entry gives an empty string.
    EXPECT_TRUE(LoadText(59999).IsEmpty());
}

}  // namespace

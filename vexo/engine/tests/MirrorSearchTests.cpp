// The search address of a mirror search and the round-trip timer, without a search service.
#include "MirrorSearch.h"

#include "plat/Text.h"

#include <gtest/gtest.h>

#include <string>

TEST(MirrorSearch, TheTemplateTakesTheEncodedNameAndTheSize) {
    struct Case {
        const char16_t* name;
        // The value ~0ull stands for no known size and leaves the place of [s] empty instead of
        // printing 18446744073709551615.
        ULONGLONG size;
        const char* address;
    };
    const Case cases[] = {
        {u"a.zip", 1048576, "http://search.example/list.php?string=a.zip&db=Mirrors&size=1048576"},
        {u"a.zip", ~0ull, "http://search.example/list.php?string=a.zip&db=Mirrors&size="},
        // A name cannot add parameters of its own, nor a fragment.
        {u"x&size=0#y.zip", 5, "http://search.example/list.php?string=x%26size%3D0%23y.zip&db=Mirrors&size=5"},
        {u"r\u00e9sum\u00e9 1.pdf", 7, "http://search.example/list.php?string=r%C3%A9sum%C3%A9%201.pdf&db=Mirrors&size=7"},
    };
    for (const Case& c : cases) {
        vxMirror search;
        search.SetSearchUrl(u"http://search.example/list.php?string=[filename]&db=Mirrors&size=[s]");
        search.Init(c.name, c.size, u"origin.example", nullptr);
        EXPECT_EQ(plat::toUtf8(search.BuildSearchUrl().str()), c.address);
    }
}

// Failure has to be negative, as 0 is a valid time: the loopback test accepts it.
TEST(MirrorSearch, PingingAHostWithoutAnAddressGivesMinusOne) {
    CPinger pinger;
    EXPECT_EQ(pinger.Ping(u""), -1);
}

TEST(MirrorSearch, PingingLoopbackGivesATimeWhereEchoIsAllowed) {
    CPinger pinger;
    ASSERT_TRUE(pinger.IsAvailable());
    // The pinger can be available while the system still refuses an echo handle. Trying one here
    // turns that into a skipped test instead of a failure.
    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this system allows no ICMP echo";
    IcmpCloseHandle(icmp);
    EXPECT_GE(pinger.Ping(u"127.0.0.1"), 0);
}

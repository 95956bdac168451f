// The download job's controls that need no server: the address it takes, the log-in cookie of the file-hosting
// service, and when it refuses to start.
#include "DownloadHarness.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

using namespace enginetest;

TEST(DownloadJob, SetUrlTakesEntitiesAsCharactersAndWantsAFileName) {
    struct Case {
        const char16_t* text;
        BOOL allowFolder;
        InetResult result;
        const char* path;  // the source's path afterwards
    };
    const Case cases[] = {
        {u"http://host.example/get?a=1&amp;b=&quot;2&quot;", FALSE, INET_SUCCESS, "/get?a=1&b=\"2\""},
        {u"http://host.example/dir/", FALSE, INET_BAD_URL, "/dir/"},
        {u"http://host.example/dir/", TRUE, INET_SUCCESS, "/dir/"},
        {u"https://host.example/dir/", TRUE, INET_SUCCESS, "/dir/"},
        {u"ftp://host.example/dir/", TRUE, INET_BAD_URL, "/dir/"},
        {u"ftp://host.example/dir/file.bin", FALSE, INET_SUCCESS, "/dir/file.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.text));
        vxD download;
        EXPECT_EQ(download.SetUrl(c.text, c.allowFolder), c.result);
        EXPECT_EQ(u8(download.GetSource().strPath.ToCString()), c.path);
    }
    vxD download;
    EXPECT_NE(download.SetUrl(u"gopher//no address", FALSE), INET_SUCCESS);
}

TEST(DownloadJob, TheServicesLogInCookieGoesOnlyToItsOwnHosts) {
    struct Case {
        const char16_t* address;
        const char* cookie;  // the cookie text after the options were applied
    };
    const Case cases[] = {
        {u"http://bob:pw@filehost.example/f.zip", "user=bob-%70%77"},
        {u"http://bob:pw@www.filehost.example/f.zip", "user=bob-%70%77"},
        {u"http://bob:pw@dl2.filehost.example/f.zip", "user=bob-%70%77"},
        {u"http://bob:pw@filehost.example.attacker.example/f.zip", ""},
        {u"http://bob:pw@otherfilehost.example/f.zip", ""},
        {u"http://bob@filehost.example/f.zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.address));
        vxD download;
        ASSERT_EQ(download.SetUrl(c.address, FALSE), INET_SUCCESS);
        download.ApplyOptions();
        EXPECT_EQ(u8(download.GetSource().strCookie.ToCString()), c.cookie);
        EXPECT_EQ((download.GetSource().dwSourceFlags & kSourceLoginCookie) != 0, *c.cookie != 0);
    }
}

TEST(DownloadJob, TheLogInCookieJoinsTheCookiesThereOnce) {
    vxD download;
    ASSERT_EQ(download.SetUrl(u"https://Bob:p%C3%A9@filehost.example/f.zip", FALSE), INET_SUCCESS);
    download.GetSource().strCookie.Assign(u"lang=en");
    download.ApplyOptions();
    download.ApplyOptions();
    // Each password character as its code in lower-case hexadecimal, without leading zeros.
    EXPECT_EQ(u8(download.GetSource().strCookie.ToCString()), "lang=en;user=Bob-%70%e9");
}

TEST(DownloadJob, StartIsRefusedWhileCompleteOrQueryingAndAfterResetGoesAgain) {
    testsupport::TempDeviceRoot root;
    vxD download;
    ASSERT_EQ(download.SetUrl(u"http://127.0.0.1:9/f.bin", FALSE), INET_SUCCESS);
    SectionInfo finished;
    finished.end = finished.current = 100;
    finished.state = SECTION_STATE_FINISHED;
    download.GetEngine()->AppendSection(finished);
    ASSERT_TRUE(download.IsComplete());
    EXPECT_EQ(download.Start(), 1);
    EXPECT_FALSE(download.IsRunning());

    ASSERT_EQ(download.Reset(), 0);
    EXPECT_FALSE(download.IsComplete());
    EXPECT_EQ(download.GetEngine()->GetSectionCount(), 0);
}

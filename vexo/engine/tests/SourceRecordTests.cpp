// The option block and the source record: defaults from the settings, filling a source from an address,
// re-targeting it, and copying protocol options between sources; the records' text fields, empty or null.
#include "DownloadOptions.h"
#include "Settings.h"
#include "SourceInfo.h"
#include "Url.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Reads through GetOrEmpty, so a comparison with "" does not tell a null field from an empty one;
// tests that need the difference ask IsNull as well.
std::string u8(const COwnedString& text) { return plat::toUtf8(plat::view(text.GetOrEmpty())); }

// Changes settings for one test and puts the old values back afterwards.
class SettingsOverride {
public:
    // Undoes the changes from last to first, so a field set twice ends with its oldest value: 5
    // changed to 10 and then to 20 goes back to 10 and then to 5.
    ~SettingsOverride() {
        for (auto it = m_restore.rbegin(); it != m_restore.rend(); ++it) (*it)();
    }
    // The old value is taken into the closure before the new one is written. The field is held by
    // reference, so it must outlive this object, as the global settings do.
    void set(CSettingText& field, LPCTSTR value) {
        m_restore.push_back([&field, old = field.Get()] { field.Set(old); });
        field.Set(value);
    }
    void set(SettingNumber& field, DWORD value) {
        m_restore.push_back([&field, old = field.load()] { field = old; });
        field = value;
    }

private:
    // One undo step for each call of set, in call order; the destructor depends on that order.
    std::vector<std::function<void()>> m_restore;
};

// Each protocol kind gets its own proxy, user and password, so a value found in a source shows
// which setting it was taken from.
class SourceRecord : public ::testing::Test {
protected:
    void SetUp() override {
        auto& internet = g_Settings.Internet;
        settings.set(internet.strHttpProxy, u"hproxy:8080");
        settings.set(internet.strHttpUserName, u"huser");
        settings.set(internet.strHttpUserPassword, u"hpass");
        settings.set(internet.strHttpsProxy, u"sproxy:8443");
        settings.set(internet.strHttpsUserName, u"suser");
        settings.set(internet.strHttpsUserPassword, u"spass");
        settings.set(internet.strFtpProxy, u"fproxy:2121");
        settings.set(internet.strFtpUserName, u"fuser");
        settings.set(internet.strFtpUserPassword, u"fpass");
        // The log-in last typed into the add-download dialog, for some other server.
        settings.set(internet.strUserName, u"alice");
        settings.set(internet.strUserPassword, u"secret");
    }

    // Destroyed with the fixture after the test body, so a test can add its own overrides here and
    // they are undone along with those of SetUp.
    SettingsOverride settings;
};

// The cases cover a port left out, which becomes the protocol's usual one (21 or 80), and a port
// that is given, where 8443 is kept. The query "?x=1" stays part of the path.
TEST_F(SourceRecord, InitFromUrlFillsProtocolHostPortPathAndProxy) {
    struct Case {
        const char16_t* url;
        DWORD protocol;
        const char* host;
        WORD port;
        const char* path;
        const char* proxy;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {u"ftp://bob:pw@files.example/pub/readme.txt", PROTOCOL_FTP, "files.example", 21, "/pub/readme.txt",
         "fproxy:2121", "bob", "pw"},
        {u"http://www.example/dir/file.zip?x=1", PROTOCOL_HTTP, "www.example", 80, "/dir/file.zip?x=1",
         "hproxy:8080", "", ""},
        {u"https://secure.example:8443/a.bin", PROTOCOL_HTTPS, "secure.example", 8443, "/a.bin", "sproxy:8443", "",
         ""},
    };
    for (const Case& c : cases) {
        // Names the address in each failure message, since the checks below are the same lines for
        // every case.
        SCOPED_TRACE(plat::toUtf8(c.url));
        SourceInfo source;
        ASSERT_EQ(source.InitFromUrl(c.url), INET_SUCCESS);
        EXPECT_EQ(source.dwProtocol, c.protocol);
        EXPECT_EQ(u8(source.strHost), c.host);
        EXPECT_EQ(source.wPort, c.port);
        EXPECT_EQ(u8(source.strPath), c.path);
        EXPECT_EQ(u8(source.strProxy), c.proxy);
        // A log-in comes only from the address: the dialog's last log-in belongs to another server.
        EXPECT_EQ(u8(source.strUser), c.user);
        EXPECT_EQ(u8(source.strPassword), c.password);
        EXPECT_EQ(u8(source.strUserAgent), "Vexo v.2");
        EXPECT_EQ(source.dwFtpType, FTP_TYPE_BY_EXTENSION);
        EXPECT_EQ(u8(source.strTextExts), "txt text htm html shtml");
        // Both checks are needed: a filled source holds an empty cookie, not a null one, and u8
        // would give "" for either.
        EXPECT_FALSE(source.strCookie.IsNull());
        EXPECT_TRUE(source.strCookie.IsEmpty());
    }
}

// The user agent is a text that a good address always brings with it, as the test above checks.
// Finding it null here shows that the refusal comes before the defaults are filled in, not just
// before the host is stored.
TEST_F(SourceRecord, InitFromUrlWithAnAddressItCannotTakeLeavesNoTexts) {
    SourceInfo source;
    EXPECT_EQ(source.InitFromUrl(u"gopher://host/x"), INET_BAD_URL);
    EXPECT_TRUE(source.strUserAgent.IsNull());
    EXPECT_TRUE(source.strReferer.IsNull());
    EXPECT_TRUE(source.strHost.IsNull());
}

TEST_F(SourceRecord, SettingsDefaultsAndTheRollbackKeepsItsLow16Bits) {
    settings.set(g_Settings.Internet.dwRBack, 70000);
    settings.set(g_Settings.Internet.dwLSF, 4);
    settings.set(g_Settings.Internet.dwLSD, 20);
    settings.set(g_Settings.Internet.dwF, kSourceSlowRestart);
    SourceInfo source;
    ASSERT_EQ(SourceInfo::SetDefaults(&source), 1);
    // 70000 does not fit in 16 bits, so 70000 - 65536 = 4464 is left: a setting above 65535 wraps
    // round and is not clamped.
    EXPECT_EQ(source.wRollback, 70000 % 65536);
    EXPECT_EQ(source.wSlowRatio, 4);
    EXPECT_EQ(source.wSlowMinutes, 20);
    EXPECT_EQ(source.dwSourceFlags, kSourceSlowRestart);

    // Cleared first, so that the error read below can only come from the call with the null
    // record.
    SetLastError(0);
    EXPECT_EQ(SourceInfo::SetDefaults(nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The proxy is taken from the settings again only when the protocol kind changes: http to https
// gives "sproxy:8443", while https to https keeps "mine:1". The log-in is replaced in every case,
// even by nothing when the address has none.
TEST_F(SourceRecord, SetFromUrlFollowsTheProtocolKindWithTheProxyAndTakesTheAddressLogin) {
    struct Case {
        const char16_t* from;
        const char16_t* to;
        const char* proxy;  // the proxy afterwards; the source's own proxy is "mine:1"
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {u"http://a.example/x", u"https://b.example/y", "sproxy:8443", "", ""},
        {u"https://a.example/x", u"https://b.example/y", "mine:1", "", ""},
        {u"http://a.example/x", u"http://carol@b.example/y", "mine:1", "carol", ""},
        {u"http://a.example/x", u"ftp://dan:pw@b.example/y", "fproxy:2121", "dan", "pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.to));
        SourceInfo source;
        ASSERT_EQ(source.InitFromUrl(c.from), INET_SUCCESS);
        // These values appear in neither the settings nor the addresses, so afterwards it is plain
        // whether each was kept or replaced.
        source.strProxy.Assign(u"mine:1");
        source.SetLogin(u"old", u"oldpw");
        source.strReferer.Assign(u"kept");
        ASSERT_EQ(source.SetFromUrl(c.to), INET_SUCCESS);
        EXPECT_EQ(u8(source.strProxy), c.proxy);
        EXPECT_EQ(u8(source.strUser), c.user);
        EXPECT_EQ(u8(source.strPassword), c.password);
        EXPECT_EQ(u8(source.strHost), "b.example");
        EXPECT_EQ(u8(source.strPath), "/y");
        EXPECT_EQ(u8(source.strReferer), "kept");
    }
}

// The source is filled from a good address first, so that there is a host and a protocol that a
// failed re-targeting could damage.
TEST_F(SourceRecord, SetFromUrlWithABadAddressChangesNothing) {
    SourceInfo source;
    ASSERT_EQ(source.InitFromUrl(u"http://a.example/x"), INET_SUCCESS);
    EXPECT_NE(source.SetFromUrl(u"mailto:x@y"), INET_SUCCESS);
    EXPECT_EQ(u8(source.strHost), "a.example");
    EXPECT_EQ(source.dwProtocol, PROTOCOL_HTTP);
}

// HTTP and HTTPS sources can copy from each other; FTP cannot copy from HTTPS. What belongs to one
// server or one source stays behind: host, log-in, cookie, flags and the protocol itself.
TEST_F(SourceRecord, CopyFromTakesOnlyConnectionOptionsAndOnlyBetweenCompatibleKinds) {
    SourceInfo http;
    ASSERT_EQ(http.InitFromUrl(u"http://a.example/x"), INET_SUCCESS);
    SourceInfo https;
    ASSERT_EQ(https.InitFromUrl(u"https://b.example/y"), INET_SUCCESS);
    https.wRollback = 1234;
    https.bHttp11 = 1;
    https.strUserAgent.Assign(u"agent");
    // A null text has to arrive as null, not as an empty text; the check on the copy uses IsNull
    // for this reason.
    https.strProxyUser.Free();
    https.SetLogin(u"u", u"p");
    https.strCookie.Assign(u"c=1");
    https.dwSourceFlags = kSourceMarked;

    ASSERT_EQ(http.CopyFrom(https), 1);
    EXPECT_EQ(http.wRollback, 1234);
    EXPECT_EQ(http.bHttp11, 1u);
    EXPECT_EQ(u8(http.strUserAgent), "agent");
    // The proxy travels with the options even across the two kinds, so the HTTP source now has the
    // HTTPS proxy in place of "hproxy:8080".
    EXPECT_EQ(u8(http.strProxy), "sproxy:8443");
    EXPECT_TRUE(http.strProxyUser.IsNull());
    EXPECT_EQ(u8(http.strHost), "a.example");
    EXPECT_EQ(u8(http.strUser), "");
    EXPECT_EQ(u8(http.strCookie), "");
    EXPECT_EQ(http.dwSourceFlags, 0u);
    EXPECT_EQ(http.dwProtocol, PROTOCOL_HTTP);
    // The copy owns its texts.
    https.strUserAgent.Assign(u"changed");
    EXPECT_EQ(u8(http.strUserAgent), "agent");

    SourceInfo ftp;
    ASSERT_EQ(ftp.InitFromUrl(u"ftp://c.example/z"), INET_SUCCESS);
    // A refused copy returns 0 and leaves the target as InitFromUrl filled it. The other source's
    // agent is "changed" by now, so "Vexo v.2" can only be the target's own.
    EXPECT_EQ(ftp.CopyFrom(https), 0);
    EXPECT_EQ(u8(ftp.strUserAgent), "Vexo v.2");
    EXPECT_EQ(u8(ftp.strProxy), "fproxy:2121");
    EXPECT_NE(ftp.wRollback, 1234);
}

// Goes from address to scheme to protocol kind and back again, so the two conversion functions
// must be inverses for every kind that has a scheme.
TEST(ProtocolKinds, AnAddressGivesItsKindAndTheKindBuildsTheSameAddress) {
    struct Case {
        const char16_t* address;
        int protocol;  // -1: none
    };
    const Case cases[] = {
        {u"ftp://files.example/pub/a.bin", PROTOCOL_FTP},
        {u"http://www.example/a.bin", PROTOCOL_HTTP},
        {u"https://secure.example/a.bin", PROTOCOL_HTTPS},
        {u"file://\\\\server\\share\\f.zip", PROTOCOL_FILE},
        {u"gopher://old.example/a.bin", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.address));
        CUrl parsed;
        ASSERT_EQ(parsed.Parse(c.address, FALSE), INET_SUCCESS);
        EXPECT_EQ(SchemeToProtocol(parsed.GetScheme()), c.protocol);
        // The gopher address parses without error but has no protocol kind, so there is nothing to
        // build it back from.
        if (c.protocol < 0) continue;
        WCHAR built[1000];
        // The capacity in characters, passed by address; declared inside the loop, it starts at
        // the full 1000 for each case.
        DWORD length = 1000;
        CUrl builder;
        // The parsed port is handed on although none of the addresses shows one, so the texts
        // match only if a scheme's usual port is left out of the result.
        ASSERT_EQ(builder.Create(ProtocolToScheme(c.protocol), parsed.GetHostName(), parsed.GetPort(), nullptr,
                                 nullptr, parsed.GetUrlPath(), built, &length),
                  INET_SUCCESS);
        EXPECT_EQ(plat::toUtf8(built), plat::toUtf8(c.address));
    }
}

TEST(DownloadOptionsDefaults, FillFromTheSettingsAndKeepWhatTheCreatorSet) {
    SettingsOverride settings;
    settings.set(g_Settings.Internet.dwBtsTraffics, 0xFFFFFFFF);
    settings.set(g_Settings.Internet.dwEA, IF_EXISTS_RESUME);
    settings.set(g_Settings.Downloads.nMaxSections, 4);
    settings.set(g_Settings.Internet.strAE, u"part");
    settings.set(g_Settings.Internet.strCE, u"bin");
    DownloadOptions options;
    // SetDefaults accepts a record only when its size field is right, so the creator has to set
    // this first; the next test shows a size of 90 being refused.
    options.wSize = DownloadOptions::kRecordSize;
    options.strLocalPath.Assign(u"\\Downloads\\");
    options.wHashFunction = HASH_SHA2;
    options.bCheckHash = 1;
    ASSERT_EQ(DownloadOptions::SetDefaults(&options), 0);
    // The setting's 0xFFFFFFFF and this -1 are the same 32 bits, read as a signed number.
    EXPECT_EQ(options.dwSpeedLimit, -1);
    EXPECT_EQ(options.dwIfExists, static_cast<DWORD>(IF_EXISTS_RESUME));
    EXPECT_EQ(options.nMaxSections, 4);
    EXPECT_EQ(options.dwSectMinSize, 102400u);
    EXPECT_EQ(u8(options.strTempExt), "part");
    EXPECT_EQ(u8(options.strDefaultExt), "bin");
    EXPECT_EQ(u8(options.strLocalPath), "\\Downloads\\");
    EXPECT_EQ(options.wHashFunction, HASH_SHA2);
    // The hash function chosen by the creator is kept, but the check flag goes from 1 back to 0,
    // so a creator who wants the check has to set it after SetDefaults.
    EXPECT_EQ(options.bCheckHash, 0u);
    EXPECT_FALSE(options.strHashId.IsNull());
}

// The return value is 0 here just as it is after a successful fill, so the last error is what
// tells the refusals apart: one code for no record, another for a wrong size.
TEST(DownloadOptionsDefaults, RefuseAMissingOrForeignRecord) {
    struct Case {
        DownloadOptions* record;
        DWORD error;
    };
    DownloadOptions foreign;
    foreign.wSize = 90;
    const Case cases[] = {{nullptr, ERROR_INVALID_PARAMETER}, {&foreign, ERROR_INVALID_DATA}};
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(DownloadOptions::SetDefaults(c.record), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A refused record is not partly filled: its number is still 0 and its text still null.
    EXPECT_EQ(foreign.nMaxSections, 0);
    EXPECT_TRUE(foreign.strTempExt.IsNull());
}

}  // namespace

// Every way a text field is made, copied, moved, replaced and dropped keeps empty apart from null, and each field
// frees only what it owns (an empty text owns nothing to free).
TEST(OwnedString, AnEmptyTextStaysEmptyAndApartFromNullWhateverIsDoneWithIt) {
    COwnedString empty;
    empty.Assign(u"");
    COwnedString copied(empty);
    COwnedString moved(std::move(copied));
    COwnedString replaced;
    replaced.Assign(u"text");
    replaced = empty;
    COwnedString movedOver;
    movedOver.Assign(u"text");
    // The same empty text has now been copied, moved into a new field and moved over a field that
    // held "text".
    movedOver = std::move(moved);
    COwnedString self;
    self.Assign(u"");
    // The argument is the field's own text, so Assign has to cope with a source that it is about
    // to replace.
    self.Assign(self.Get());
    for (const COwnedString* field : {&empty, &replaced, &movedOver, &self}) {
        EXPECT_FALSE(field->IsNull());
        EXPECT_TRUE(field->IsEmpty());
        EXPECT_EQ(u8(*field), "");
    }
    // Reading a moved-from field is intended: moving leaves null behind, not an empty text.
    EXPECT_TRUE(copied.IsNull()) << "moved from";
    replaced.Assign(u"again");
    EXPECT_EQ(u8(replaced), "again");
    EXPECT_TRUE(u8(empty).empty()) << "a text given to one field is not written into another";
    // Assigning a null pointer makes the field null, whereas assigning u"" at the top of the test
    // made it empty.
    empty.Assign(nullptr);
    EXPECT_TRUE(empty.IsNull());
}

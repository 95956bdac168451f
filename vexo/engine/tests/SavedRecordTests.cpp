// The saved download record: a download stored to a file comes back with every section and source; the bytes
// follow the record's layout; secrets are sealed; damaged records fail cleanly; the older raw form still loads.
#include "JobRecorder.h"

#include "Base64.h"
#include "SealedText.h"
#include "vxD.h"

#include "plat/AfxArchive.h"
#include "plat/AfxFile.h"
#include "plat/AfxMemFile.h"
#include "plat/DataProtection.h"
#include "plat/Format.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr ULONGLONG kGiB = 1ull << 30;

// Little-endian bytes, written here by hand from the record's layout (not through the code under test).
void le16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void le32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void le64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void put32(std::string& block, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put16(std::string& block, size_t at, unsigned value) {
    block[at] = static_cast<char>(value & 0xFF);
    block[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
std::string utf16(const plat::wstring& text) {
    std::string out;
    for (char16_t c : text) le16(out, c);
    return out;
}

// A source as the record holds it; texts in their saved order.
enum { AGENT, PASSWORD, PATH, PROXY, PROXY_PASSWORD, PROXY_USER, REFERER, HOST, USER, TEXT_EXTS, COOKIE, POST_DATA };
struct TestSource {
    std::array<plat::wstring, 12> texts;
    DWORD protocol = PROTOCOL_HTTP;
    WORD port = 80;
    WORD rollback = 3000;
    WORD slowMinutes = 15;
    DWORD enabled = 1;
    LONG rtt = -1;
};

enum { LOCAL_PATH, TEMP_EXT, DEFAULT_EXT, HASH_ID };
struct TestJob {
    std::array<plat::wstring, 4> optionTexts;
    LONG speedLimit = -1;
    DWORD ifExists = IF_EXISTS_RENAME;
    WORD hashFunction = HASH_MD5;
    TestSource primary;
    std::vector<TestSource> mirrors;
    DWORD flags = 0;
    DWORD fileState = kFileNotPrepared;
    LONG hostRtt = 35;
    // The tail after the last item: its form (0: none, as every older record), the validators, and what a later
    // form might add after them.
    WORD tailForm = 0;
    plat::wstring versionTag, versionModified;
    std::string tailAfter;
};

std::string optionBlock(const TestJob& job) {
    std::string block(88, '\0');
    put16(block, 0, 88);
    put32(block, 4, static_cast<uint32_t>(job.speedLimit));
    put32(block, 52, job.ifExists);
    put16(block, 84, job.hashFunction);
    put16(block, 2, job.tailForm);
    const size_t lengthAt[] = {32, 60, 68, 80};
    for (size_t i = 0; i < 4; ++i) put32(block, lengthAt[i], static_cast<uint32_t>(job.optionTexts[i].size()));
    return block;
}

std::string sourceBlock(const TestSource& source) {
    std::string block(88, '\0');
    put16(block, 0, source.rollback);
    put32(block, 24, source.protocol);
    put16(block, 32, source.port);
    put16(block, 86, source.slowMinutes);
    const size_t lengthAt[] = {4, 40, 44, 12, 20, 16, 52, 28, 36, 68, 72, 76};
    for (size_t i = 0; i < 12; ++i) put32(block, lengthAt[i], static_cast<uint32_t>(source.texts[i].size()));
    return block;
}

std::string sourceTexts(const TestSource& source) {
    std::string out;
    for (const auto& text : source.texts) out += utf16(text);
    return out;
}

// From the option block to the round-trip times: the same in both forms.
std::string jobBytes(const TestJob& job) {
    std::string out = optionBlock(job) + sourceBlock(job.primary);
    le32(out, job.flags);
    le32(out, job.fileState);
    le32(out, static_cast<uint32_t>(job.mirrors.size()));
    for (const auto& text : job.optionTexts) out += utf16(text);
    out += sourceTexts(job.primary);
    for (const TestSource& mirror : job.mirrors) {
        out += sourceBlock(mirror);
        le32(out, mirror.enabled);
        out += sourceTexts(mirror);
    }
    if (!job.mirrors.empty()) {
        for (const TestSource& mirror : job.mirrors) le32(out, static_cast<uint32_t>(mirror.rtt));
        le32(out, static_cast<uint32_t>(job.hostRtt));
    }
    if (job.tailForm == 0) return out;
    std::string tail;
    for (const plat::wstring* text : {&job.versionTag, &job.versionModified}) {
        le32(tail, static_cast<uint32_t>(text->size()));
        tail += utf16(*text);
    }
    tail += job.tailAfter;
    le32(out, static_cast<uint32_t>(tail.size()));
    return out + tail;
}

struct TestSection {
    LONG mirrorIndex;
    DWORD state;
    ULONGLONG start, current, end;
};

std::string sectionEntry(const TestSection& s, uint32_t index) {
    std::string out;
    le32(out, index);
    le32(out, 0);
    le32(out, static_cast<uint32_t>(s.mirrorIndex));
    le32(out, s.state);
    le64(out, s.start);
    le64(out, s.current);
    le64(out, s.end);
    le64(out, s.start);
    le64(out, s.current);
    le64(out, s.end);
    return out;
}

std::string bytesOf(CMemFile& file) {
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    file.SeekToBegin();
    EXPECT_EQ(file.Read(bytes.data(), static_cast<UINT>(bytes.size())), bytes.size());
    return bytes;
}

// The engine's items as the archive writes them, then the job's part.
std::string archiveRecord(const std::vector<TestSection>& sections, const char16_t* outputPath, const TestJob& job,
                          ULONGLONG size = 1000) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << static_cast<DWORD>(sections.size());
        for (size_t i = 0; i < sections.size(); ++i) {
            const std::string entry = sectionEntry(sections[i], static_cast<uint32_t>(i));
            ar.Write(entry.data(), static_cast<UINT>(entry.size()));
        }
        ar << CString(outputPath) << DWORD{0} << size << size;
        const std::string rest = jobBytes(job);
        ar.Write(rest.data(), static_cast<UINT>(rest.size()));
        EXPECT_TRUE(ar.Close());
    }
    return bytesOf(file);
}

std::string store(vxD& download) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        download.Serialize(ar);
        EXPECT_TRUE(ar.Close());
    }
    return bytesOf(file);
}

// Whether the record loaded without error.
bool load(const std::string& bytes, vxD& download) {
    std::vector<BYTE> copy(bytes.begin(), bytes.end());
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load);
    download.Serialize(ar);
    return !ar.IsError();
}

bool containsUtf16(const std::string& bytes, const char16_t* text) {
    return bytes.find(utf16(plat::wstring(text))) != std::string::npos;
}

std::string u8of(const COwnedString& text) { return plat::toUtf8(plat::view(text.GetOrEmpty())); }

TestJob plainJob() {
    TestJob job;
    job.optionTexts = {u"\\Downloads\\f.bin", u"part", u"bin", u"d41d8cd98f00b204e9800998ecf8427e"};
    job.primary.texts[AGENT] = u"Vexo v.2";
    job.primary.texts[PATH] = u"/dir/f.bin";
    job.primary.texts[HOST] = u"origin.example";
    job.primary.texts[TEXT_EXTS] = u"txt";
    TestSource mirror;
    mirror.texts[PATH] = u"/pub/f.bin";
    mirror.texts[HOST] = u"mirror.example";
    mirror.protocol = PROTOCOL_FTP;
    mirror.port = 21;
    mirror.enabled = 0;
    mirror.rtt = 120;
    job.mirrors.push_back(mirror);
    return job;
}

class SavedRecord : public ::testing::Test {
protected:
    void SetUp() override { plat::setDataProtectionKeyFileForTesting(keyFile("protection.key")); }
    void TearDown() override { plat::setDataProtectionKeyFileForTesting({}); }
    std::filesystem::path keyFile(const char* name) { return root.device().parent_path() / name; }

    testsupport::TempDeviceRoot root;
};

// A download with sections beyond 4 GiB, every option text, secrets and two mirrors.
void fillDownload(vxD& download) {
    CDownloadEngine& engine = *download.GetEngine();
    const TestSection sections[] = {
        {kPrimarySource, SECTION_STATE_TRANSFERRING, 0, 2 * kGiB + 7, 3 * kGiB},
        {1, SECTION_STATE_FINISHED, 3 * kGiB, 5 * kGiB, 5 * kGiB},
        {0, SECTION_STATE_RECONNECTING, 5 * kGiB, 5 * kGiB + 10, 5 * kGiB + 100},
    };
    for (const TestSection& s : sections) {
        SectionInfo section;
        section.mirrorIndex = s.mirrorIndex;
        section.state = s.state;
        section.start = s.start;
        section.current = s.current;
        section.end = s.end;
        section.lastResult = INET_CONNECTION_LOST;
        engine.AppendSection(section);
    }
    engine.SetOutputPath(u"\\Downloads\\big.iso");
    engine.SetEngineFlags(kEngineMirrorSearchResult);
    engine.SetServerSize(5 * kGiB + 100);
    engine.SetTotalSize(5 * kGiB + 100);

    DownloadOptions& options = download.GetOptions();
    options.strLocalPath.Assign(u"\\Downloads\\big.iso");
    options.strTempExt.Assign(u"part");
    options.strDefaultExt.Assign(u"bin");
    options.strHashId.Assign(u"0123456789abcdef");
    options.dwSpeedLimit = 30000;
    options.nMaxSections = 5;
    options.dwIfExists = IF_EXISTS_RESUME;
    options.wHashFunction = HASH_SHA2;
    options.wHashVariant = HASH_SHA2_384;

    SourceInfo& primary = download.GetSource();
    ASSERT_EQ(primary.InitFromUrl(u"http://user:UserSecret@origin.example/dir/big.iso"), INET_SUCCESS);
    primary.strCookie.Assign(u"session=CookieSecret");
    primary.strPostData.Assign(u"pass=PostSecret");
    primary.strProxyPassword.Assign(u"ProxySecret");
    primary.strReferer.Assign(u"http://ref.example/");

    SourceInfo first;
    ASSERT_EQ(first.InitFromUrl(u"ftp://mu:MirrorSecret@m1.example/pub/big.iso"), INET_SUCCESS);
    engine.AddMirror(first, 0, TRUE);
    SourceInfo second;
    ASSERT_EQ(second.InitFromUrl(u"https://m2.example/big.iso"), INET_SUCCESS);
    engine.AddMirror(second, 1, TRUE);
    engine.SetMirrorRtt(0, 120);
    engine.SetHostRtt(35);
    engine.SetFileVersion(u"\"big-1\"", u"Tue, 14 Mar 2023 10:15:00 GMT");
}

TEST_F(SavedRecord, ADownloadComesBackFromItsFileWithEverySectionAndSource) {
    vxD original;
    fillDownload(original);
    {
        CFile file;
        ASSERT_TRUE(file.Open(u"\\downloads.sav", CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        original.Serialize(ar);
        ASSERT_TRUE(ar.Close());
        ASSERT_TRUE(file.Close());
    }
    vxD loaded;
    {
        CFile file;
        ASSERT_TRUE(file.Open(u"\\downloads.sav", CFile::modeRead));
        CArchive ar(&file, CArchive::load);
        loaded.Serialize(ar);
        ASSERT_FALSE(ar.IsError());
        EXPECT_TRUE(ar.IsBufferEmpty());
    }
    CDownloadEngine& engine = *loaded.GetEngine();
    struct Expected {
        DWORD state;
        ULONGLONG start, current, end;
        LONG mirrorIndex;
    };
    // A section that was moving comes back idle, ready to resume at its current offset.
    const Expected expected[] = {
        {SECTION_STATE_IDLE, 0, 2 * kGiB + 7, 3 * kGiB, kPrimarySource},
        {SECTION_STATE_FINISHED, 3 * kGiB, 5 * kGiB, 5 * kGiB, 1},
        {SECTION_STATE_IDLE, 5 * kGiB, 5 * kGiB + 10, 5 * kGiB + 100, 0},
    };
    ASSERT_EQ(engine.GetSectionCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SectionInfo section;
        ASSERT_TRUE(engine.GetSectionInfo(i, section));
        EXPECT_EQ(section.state, expected[i].state);
        EXPECT_EQ(section.start, expected[i].start);
        EXPECT_EQ(section.current, expected[i].current);
        EXPECT_EQ(section.end, expected[i].end);
        EXPECT_EQ(section.savedCurrent, expected[i].current);
        EXPECT_EQ(section.mirrorIndex, expected[i].mirrorIndex);
        EXPECT_EQ(section.lastResult, INET_CONNECTION_LOST);
        EXPECT_EQ(section.index, i);
        EXPECT_EQ(section.engine, &engine);
    }
    EXPECT_EQ(u8(engine.GetLocalPath()), "\\Downloads\\big.iso");
    EXPECT_EQ(engine.GetEngineFlags(), kEngineMirrorSearchResult);
    EXPECT_EQ(engine.GetServerSize(), 5 * kGiB + 100);
    EXPECT_EQ(engine.GetTotalSize(), 5 * kGiB + 100);

    DownloadOptions& options = loaded.GetOptions();
    EXPECT_EQ(u8(loaded.GetLocalPath()), "\\Downloads\\big.iso");
    EXPECT_EQ(u8of(options.strTempExt), "part");
    EXPECT_EQ(u8of(options.strDefaultExt), "bin");
    EXPECT_EQ(u8of(options.strHashId), "0123456789abcdef");
    EXPECT_EQ(options.dwSpeedLimit, 30000);
    EXPECT_EQ(options.nMaxSections, 5);
    EXPECT_EQ(options.dwIfExists, static_cast<DWORD>(IF_EXISTS_RESUME));
    EXPECT_EQ(options.wHashFunction, HASH_SHA2);
    EXPECT_EQ(options.wHashVariant, HASH_SHA2_384);

    SourceInfo& primary = loaded.GetSource();
    EXPECT_EQ(u8of(primary.strHost), "origin.example");
    EXPECT_EQ(u8of(primary.strPath), "/dir/big.iso");
    EXPECT_EQ(primary.wPort, 80);
    EXPECT_EQ(u8of(primary.strUser), "user");
    EXPECT_EQ(u8of(primary.strPassword), "UserSecret");
    EXPECT_EQ(u8of(primary.strCookie), "session=CookieSecret");
    EXPECT_EQ(u8of(primary.strPostData), "pass=PostSecret");
    EXPECT_EQ(u8of(primary.strProxyPassword), "ProxySecret");
    EXPECT_EQ(u8of(primary.strReferer), "http://ref.example/");
    EXPECT_EQ(u8of(primary.strUserAgent), "Vexo v.2");

    ASSERT_EQ(engine.GetMirrorCount(), 2);
    MirrorInfo mirror;
    ASSERT_TRUE(engine.GetMirror(0, mirror));
    EXPECT_EQ(u8of(mirror.strHost), "m1.example");
    EXPECT_EQ(u8of(mirror.strPassword), "MirrorSecret");
    EXPECT_EQ(mirror.dwProtocol, static_cast<DWORD>(PROTOCOL_FTP));
    EXPECT_EQ(mirror.nRtt, 120);
    EXPECT_EQ(mirror.bEnabled, 1u);  // every mirror comes back enabled
    EXPECT_EQ(engine.GetMirrorRtt(1), -1);
    EXPECT_EQ(engine.GetHostRtt(), 35);
    EXPECT_EQ(u8(engine.GetIfRange()), "\"big-1\"");
}

TEST_F(SavedRecord, SecretsAreSealedInTheFile) {
    vxD original;
    fillDownload(original);
    const std::string bytes = store(original);
    for (const char16_t* secret : {u"UserSecret", u"CookieSecret", u"PostSecret", u"ProxySecret", u"MirrorSecret"})
        EXPECT_FALSE(containsUtf16(bytes, secret)) << plat::toUtf8(secret);
    EXPECT_TRUE(containsUtf16(bytes, u"origin.example"));
}

TEST_F(SavedRecord, SecretsSealedWithAnotherKeyComeBackEmpty) {
    vxD original;
    fillDownload(original);
    const std::string bytes = store(original);
    plat::setDataProtectionKeyFileForTesting(keyFile("other-user.key"));
    vxD loaded;
    ASSERT_TRUE(load(bytes, loaded));
    EXPECT_EQ(u8of(loaded.GetSource().strPassword), "");
    EXPECT_EQ(u8of(loaded.GetSource().strCookie), "");
    EXPECT_EQ(u8of(loaded.GetSource().strUser), "user");
    EXPECT_EQ(u8of(loaded.GetSource().strHost), "origin.example");
}

TEST_F(SavedRecord, ClearSecretsOfOlderRecordsStillLoad) {
    TestJob job = plainJob();
    job.primary.texts[PASSWORD] = u"OldClear";
    job.primary.texts[COOKIE] = u"a=1";
    job.mirrors[0].texts[PROXY_PASSWORD] = u"OldProxy";
    vxD loaded;
    ASSERT_TRUE(load(archiveRecord({}, u"", job), loaded));
    EXPECT_EQ(u8of(loaded.GetSource().strPassword), "OldClear");
    EXPECT_EQ(u8of(loaded.GetSource().strCookie), "a=1");
    MirrorInfo mirror;
    ASSERT_TRUE(loaded.GetEngine()->GetMirror(0, mirror));
    EXPECT_EQ(u8of(mirror.strProxyPassword), "OldProxy");
}

// A secret sealed straight through the data protection, in the two text forms secrets have been stored in.
std::vector<BYTE> sealedBlob(const plat::wstring& secret) {
    std::string clear = utf16(secret);
    DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(clear.data())};
    DATA_BLOB out{0, nullptr};
    EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}
plat::wstring markedHexOf(const std::vector<BYTE>& blob) {
    static const char digits[] = "0123456789abcdef";
    plat::wstring text = u"\x01vxp1:";
    for (BYTE b : blob) {
        text.push_back(static_cast<char16_t>(digits[b >> 4]));
        text.push_back(static_cast<char16_t>(digits[b & 0xF]));
    }
    return text;
}
plat::wstring base64Of(const std::vector<BYTE>& blob) {
    CBase64 codec;
    codec.Encode(blob.data(), static_cast<DWORD>(blob.size()));
    return plat::wstring(codec.GetText(), codec.GetText() + codec.GetTextLength());
}

TEST_F(SavedRecord, SecretsOfEveryStoredFormLoadAndAreSavedSealed) {
    const std::vector<BYTE> mine = sealedBlob(u"Sesame-0pen");
    plat::setDataProtectionKeyFileForTesting(keyFile("other-user.key"));
    const std::vector<BYTE> foreign = sealedBlob(u"Sesame-0pen");
    plat::setDataProtectionKeyFileForTesting(keyFile("protection.key"));
    plat::wstring damaged = markedHexOf(mine);
    damaged.back() = damaged.back() == u'0' ? u'1' : u'0';
    struct Case {
        const char* what;
        plat::wstring stored;
        std::string secret;
    };
    const Case cases[] = {
        {"sealed form", markedHexOf(mine), "Sesame-0pen"},
        {"clear text of records before secrets were sealed", u"OldClear", "OldClear"},
        {"base64 form of the sites file", base64Of(mine), "Sesame-0pen"},
        {"sealed form of another user's key", markedHexOf(foreign), ""},
        {"sealed form with a digit changed", damaged, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestJob job = plainJob();
        job.primary.texts[PASSWORD] = c.stored;
        job.mirrors[0].texts[COOKIE] = c.stored;
        vxD loaded;
        ASSERT_TRUE(load(archiveRecord({}, u"", job), loaded));
        EXPECT_EQ(u8of(loaded.GetSource().strPassword), c.secret);
        MirrorInfo mirror;
        ASSERT_TRUE(loaded.GetEngine()->GetMirror(0, mirror));
        EXPECT_EQ(u8of(mirror.strCookie), c.secret);

        const std::string saved = store(loaded);
        EXPECT_FALSE(containsUtf16(saved, u"Sesame-0pen"));
        EXPECT_FALSE(containsUtf16(saved, u"OldClear"));
        vxD again;
        ASSERT_TRUE(load(saved, again));
        EXPECT_EQ(u8of(again.GetSource().strPassword), c.secret);
    }
}

TEST_F(SavedRecord, StoredBytesFollowTheRecordLayout) {
    const TestJob job = plainJob();
    const TestSection section{kPrimarySource, SECTION_STATE_TRANSFERRING, 0, 400, 1000};
    vxD download;
    DownloadOptions& options = download.GetOptions();
    options = DownloadOptions();
    options.wSize = 88;
    options.dwSpeedLimit = job.speedLimit;
    options.dwIfExists = job.ifExists;
    options.wHashFunction = job.hashFunction;
    options.strLocalPath.Assign(job.optionTexts[LOCAL_PATH].c_str());
    options.strTempExt.Assign(job.optionTexts[TEMP_EXT].c_str());
    options.strDefaultExt.Assign(job.optionTexts[DEFAULT_EXT].c_str());
    options.strHashId.Assign(job.optionTexts[HASH_ID].c_str());
    SourceInfo& primary = download.GetSource();
    primary.wRollback = 3000;
    primary.wPort = 80;
    primary.wSlowMinutes = 15;
    primary.strUserAgent.Assign(u"Vexo v.2");
    primary.strPath.Assign(u"/dir/f.bin");
    primary.strHost.Assign(u"origin.example");
    primary.strTextExts.Assign(u"txt");
    SourceInfo mirror;
    mirror.wRollback = 3000;
    mirror.wSlowMinutes = 15;
    mirror.dwProtocol = PROTOCOL_FTP;
    mirror.wPort = 21;
    mirror.strPath.Assign(u"/pub/f.bin");
    mirror.strHost.Assign(u"mirror.example");
    CDownloadEngine& engine = *download.GetEngine();
    engine.AddMirror(mirror, 0, TRUE);
    engine.SetMirrorRtt(0, 120);
    engine.SetHostRtt(35);
    SectionInfo live;
    live.current = section.current;
    live.end = section.end;
    engine.AppendSection(live);
    engine.SetOutputPath(u"\\out.bin");
    engine.SetServerSize(1000);
    engine.SetTotalSize(1000);

    EXPECT_TRUE(store(download) == archiveRecord({section}, u"\\out.bin", job));
}

// The version of the server's file a download holds (its validators) rides in a tail that older records lack:
// an older record loads with no version and is written back byte for byte; a record with validators comes back
// with them, and its resume asks on condition of them.
TEST_F(SavedRecord, TheFilesVersionRoundTripsInATailThatOlderRecordsLack) {
    const plat::wstring date = u"Tue, 14 Mar 2023 10:15:00 GMT";
    struct Case {
        const char* name;
        plat::wstring tag, modified;
        std::string ifRange;
    };
    const Case cases[] = {
        {"an older record", u"", u"", ""},
        {"an ETag only", u"\"v1\"", u"", "\"v1\""},
        {"a date only", u"", date, plat::toUtf8(date)},
        {"both", u"\"v1\"", date, "\"v1\""},
        {"a weak tag beside the date", u"W/\"v1\"", date, plat::toUtf8(date)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestJob job = plainJob();
        job.mirrors[0].enabled = 1;
        job.versionTag = c.tag;
        job.versionModified = c.modified;
        job.tailForm = c.tag.empty() && c.modified.empty() ? 0 : 1;
        const std::string bytes =
            archiveRecord({{kPrimarySource, SECTION_STATE_IDLE, 0, 65536, 1000000}}, u"\\out.bin", job, 1000000);
        vxD loaded;
        ASSERT_TRUE(load(bytes, loaded));
        CString tag, modified;
        loaded.GetEngine()->CopyFileVersion(tag, modified);
        EXPECT_TRUE(tag.str() == c.tag);
        EXPECT_TRUE(modified.str() == c.modified);
        EXPECT_EQ(u8(loaded.GetEngine()->GetIfRange()), c.ifRange);
        EXPECT_TRUE(store(loaded) == bytes);
    }
}

// The tail is read by its byte count, so the list's next item is found after it whatever the tail holds: what a
// later form adds after the validators is stepped over, damage inside it costs only the version, and a count past
// the data fails the record.
TEST_F(SavedRecord, ATailIsReadByItsByteCount) {
    TestJob job = plainJob();
    job.versionTag = u"\"v1\"";
    job.versionModified = u"Tue, 14 Mar 2023 10:15:00 GMT";
    job.tailForm = 1;
    // Within the tail, from its count on.
    const size_t tagAt = 4;
    const size_t modifiedAt = tagAt + 4 + 2 * job.versionTag.size();
    const size_t tailBytes = modifiedAt + 4 + 2 * job.versionModified.size();
    // Whether the record loads and the list's next item (a mark) is read after it; ifRange receives the loaded
    // download's If-Range.
    const auto loadBeforeMark = [](const std::string& record, std::string& ifRange) {
        std::string bytes = record;
        le32(bytes, 0x4B52414D);
        std::vector<BYTE> copy(bytes.begin(), bytes.end());
        CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
        CArchive ar(&file, CArchive::load);
        vxD loaded;
        loaded.Serialize(ar);
        DWORD next = 0;
        ar >> next;
        ifRange = u8(loaded.GetEngine()->GetIfRange());
        return !ar.IsError() && next == 0x4B52414D;
    };
    std::string ifRange;

    const std::string good = archiveRecord({}, u"", job);
    const size_t tailAt = good.size() - tailBytes;
    ASSERT_TRUE(loadBeforeMark(good, ifRange));
    EXPECT_EQ(ifRange, "\"v1\"");

    TestJob later = job;
    later.tailForm = 2;
    later.tailAfter = std::string("\x01\x02\x03\x04\x05", 5);
    ASSERT_TRUE(loadBeforeMark(archiveRecord({}, u"", later), ifRange));
    EXPECT_EQ(ifRange, "\"v1\"");

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t cut;  // bytes taken off the record's end
        bool loads;
    };
    const uint32_t items = static_cast<uint32_t>(tailBytes - 4);
    const Case cases[] = {
        {"an ETag past the tail", tailAt + tagAt, 0x7FFFFFFF, 0, true},
        {"a date one character past the tail", tailAt + modifiedAt,
         static_cast<uint32_t>(job.versionModified.size() + 1), 0, true},
        {"a date past the tail", tailAt + modifiedAt, 0xFFFFFFFF, 0, true},
        {"a tail shorter than its items", tailAt, items - 2, 2, true},
        {"a tail past the data", tailAt, 0x7FFFFFFF, 0, false},
        {"a tail past the data, unsigned", tailAt, 0xFFFFFFFF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        put32(bad, c.at, c.value);
        bad.resize(bad.size() - c.cut);
        EXPECT_EQ(loadBeforeMark(bad, ifRange), c.loads);
        if (c.loads) EXPECT_EQ(ifRange, "");
    }
}

TEST_F(SavedRecord, ADownloadWithoutMirrorsHasNoRoundTripTimes) {
    TestJob job = plainJob();
    job.mirrors.clear();
    vxD download;
    ASSERT_TRUE(load(archiveRecord({}, u"", job), download));
    download.GetEngine()->SetHostRtt(99);
    const std::string stored = store(download);
    // The record ends with the primary source's last text: no host round-trip time follows it.
    EXPECT_EQ(stored.size(), archiveRecord({}, u"", job).size());
}

TEST_F(SavedRecord, OnlyCompletionSurvivesInTheStateFlags) {
    TestJob job = plainJob();
    struct Case {
        DWORD stored;
        DWORD loaded;
    };
    const Case cases[] = {{0x10, 0x10}, {0x8 | 0x40 | 0x80 | 0x200, 0}, {0xFFFFFFFF, 0x10}};
    for (const Case& c : cases) {
        job.flags = c.stored;
        vxD loaded;
        ASSERT_TRUE(load(archiveRecord({}, u"", job), loaded));
        EXPECT_EQ(loaded.GetFlags(), c.loaded) << c.stored;
    }

    vxD stopped;
    stopped.GetOptions().strLocalPath.Assign(u"\\f.bin");
    writeHostFile(hostPath(u"\\f.bin"), "x");
    ASSERT_EQ(stopped.HandleExistingFile(IF_EXISTS_STOP), -1);
    ASSERT_TRUE(stopped.GetFlags() & kJobStopRequested);
    vxD again;
    ASSERT_TRUE(load(store(stopped), again));
    EXPECT_EQ(again.GetFlags(), 0u);
}

// A download saved after its last section ended but before its file lost the temporary name.
TestJob jobBeforeRename(DWORD ifExists) {
    TestJob job = plainJob();
    job.mirrors.clear();
    job.optionTexts[LOCAL_PATH] = u"\\Downloads\\f.bin.part";
    job.ifExists = ifExists;
    job.fileState = 0;
    job.flags = 0;
    return job;
}
const std::vector<TestSection> kFinishedSections = {{kPrimarySource, SECTION_STATE_FINISHED, 0, 600, 600},
                                                     {kPrimarySource, SECTION_STATE_FINISHED, 600, 1000, 1000}};

// Loading touches no file: a list read and then dropped for its backup must find every file where it was saved.
// The owner finishes the download afterwards, by the completion's own rules.
TEST_F(SavedRecord, ACompleteDownloadSavedBeforeItsRenameTakesItsFinalNameWhenItsOwnerFinishesIt) {
    struct Case {
        const char* what;
        DWORD ifExists;
        const char* existing;    // a file already under the final name, or null
        const char16_t* comment;  // the owner's comment, put into the name when not empty
        const char16_t* finalPath;
    };
    const Case cases[] = {
        {"nothing under the final name", IF_EXISTS_RENAME, nullptr, u"", u"\\Downloads\\f.bin"},
        {"Rename keeps the file that is there", IF_EXISTS_RENAME, "older", u"", u"\\Downloads\\f(1).bin"},
        {"Ask never destroys the file that is there", IF_EXISTS_ASK, "older", u"", u"\\Downloads\\f(1).bin"},
        {"Overwrite replaces the file that is there", IF_EXISTS_OVERWRITE, "older", u"", u"\\Downloads\\f.bin"},
        {"the owner's comment goes into the name", IF_EXISTS_RENAME, nullptr, u"note", u"\\Downloads\\f (note).bin"},
    };
    const std::string content(1000, 'd');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(hostPath(u"\\Downloads"));
        writeHostFile(hostPath(u"\\Downloads\\f.bin.part"), content);
        if (c.existing) writeHostFile(hostPath(u"\\Downloads\\f.bin"), c.existing);

        vxD loaded;
        JobRecorder recorder;
        recorder.attach(loaded);
        ASSERT_TRUE(load(archiveRecord(kFinishedSections, u"", jobBeforeRename(c.ifExists)), loaded));
        EXPECT_TRUE(loaded.IsCompletionPending());
        EXPECT_EQ(u8(loaded.GetLocalPath()), "\\Downloads\\f.bin.part");
        EXPECT_EQ(readHostFile(hostPath(u"\\Downloads\\f.bin.part")), content);
        EXPECT_EQ(std::filesystem::exists(hostPath(u"\\Downloads\\f.bin")), c.existing != nullptr);
        EXPECT_EQ(loaded.GetFlags(), 0u);

        OwnerWithComment owner(c.comment);
        loaded.SetOwner(&owner);
        if (*c.comment) loaded.GetOptions().dwFlags |= kOptionCommentInName;
        ASSERT_TRUE(loaded.FinishLoadedCompletion());

        EXPECT_EQ(u8(loaded.GetLocalPath()), plat::toUtf8(c.finalPath));
        EXPECT_EQ(readHostFile(hostPath(c.finalPath)), content);
        EXPECT_FALSE(std::filesystem::exists(hostPath(u"\\Downloads\\f.bin.part")));
        if (c.existing && c.ifExists != IF_EXISTS_OVERWRITE) {
            EXPECT_EQ(readHostFile(hostPath(u"\\Downloads\\f.bin")), c.existing);
        }
        EXPECT_TRUE(recorder.hasLine(LINE_COMPLETE, "Download Complete"));
        EXPECT_EQ(loaded.GetFlags(), kJobComplete);
        EXPECT_FALSE(loaded.IsCompletionPending());
        EXPECT_FALSE(loaded.FinishLoadedCompletion());
        EXPECT_EQ(loaded.Start(), 1);
    }
}

TEST_F(SavedRecord, NothingIsFinishedForADownloadThatIsNotCompleteHasNoFileLeftOrIsFlaggedComplete) {
    struct Case {
        const char* what;
        std::vector<TestSection> sections;
        DWORD flags;
        bool temporaryFile;
        bool pending;
    };
    const Case cases[] = {
        {"a section is unfinished",
         {{kPrimarySource, SECTION_STATE_FINISHED, 0, 600, 600}, {kPrimarySource, SECTION_STATE_IDLE, 600, 800, 1000}},
         0,
         true,
         false},
        {"the temporary file is gone", kFinishedSections, 0, false, true},
        {"the completion step already ran", kFinishedSections, kJobComplete, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(hostPath(u"\\Downloads"));
        if (c.temporaryFile) writeHostFile(hostPath(u"\\Downloads\\f.bin.part"), "partial");
        writeHostFile(hostPath(u"\\Downloads\\f.bin"), "the user's own file");
        TestJob job = jobBeforeRename(IF_EXISTS_OVERWRITE);
        job.flags = c.flags;

        vxD loaded;
        ASSERT_TRUE(load(archiveRecord(c.sections, u"", job), loaded));
        EXPECT_EQ(loaded.IsCompletionPending(), c.pending);
        EXPECT_FALSE(loaded.FinishLoadedCompletion());

        EXPECT_EQ(u8(loaded.GetLocalPath()), "\\Downloads\\f.bin.part");
        EXPECT_EQ(readHostFile(hostPath(u"\\Downloads\\f.bin")), "the user's own file");
        EXPECT_EQ(std::filesystem::exists(hostPath(u"\\Downloads\\f.bin.part")), c.temporaryFile);
        EXPECT_EQ(loaded.GetFlags(), c.flags);
    }
}

TEST_F(SavedRecord, LoadedSectionsAreCheckedAgainstTheRecord) {
    struct Case {
        const char* what;
        std::vector<TestSection> sections;
        std::vector<TestSection> expected;
    };
    const Case cases[] = {
        {"a mirror that is not there becomes the primary source",
         {{7, SECTION_STATE_TRANSFERRING, 0, 10, 100}, {-5, SECTION_STATE_IDLE, 100, 100, 200}},
         {{kPrimarySource, SECTION_STATE_IDLE, 0, 10, 100}, {kPrimarySource, SECTION_STATE_IDLE, 100, 100, 200}}},
        {"a finished section short of its end goes on",
         {{0, SECTION_STATE_FINISHED, 0, 50, 100}, {0, SECTION_STATE_FINISHED, 100, 200, 200}},
         {{0, SECTION_STATE_IDLE, 0, 50, 100}, {0, SECTION_STATE_FINISHED, 100, 200, 200}}},
        {"an unknown end is no damage",
         {{kPrimarySource, SECTION_STATE_TRANSFERRING, 0, 5 * kGiB, kUnknownBytes}},
         {{kPrimarySource, SECTION_STATE_IDLE, 0, 5 * kGiB, kUnknownBytes}}},
        {"a current offset past the end drops every section", 
         {{0, SECTION_STATE_IDLE, 0, 10, 100}, {0, SECTION_STATE_IDLE, 100, 300, 200}}, {}},
        {"a current offset before the start drops every section", {{0, SECTION_STATE_IDLE, 100, 50, 200}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxD loaded;
        ASSERT_TRUE(load(archiveRecord(c.sections, u"", plainJob()), loaded));
        CDownloadEngine& engine = *loaded.GetEngine();
        ASSERT_EQ(engine.GetSectionCount(), static_cast<int>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SectionInfo section;
            ASSERT_TRUE(engine.GetSectionInfo(static_cast<int>(i), section));
            EXPECT_EQ(section.mirrorIndex, c.expected[i].mirrorIndex);
            EXPECT_EQ(section.state, c.expected[i].state);
            EXPECT_EQ(section.current, c.expected[i].current);
        }
    }
}

TEST_F(SavedRecord, EveryShortenedRecordFailsCleanly) {
    vxD original;
    fillDownload(original);
    const std::string bytes = store(original);
    for (size_t length = 0; length < bytes.size(); ++length) {
        vxD loaded;
        EXPECT_FALSE(load(bytes.substr(0, length), loaded)) << length;
    }
}

TEST_F(SavedRecord, CountsAndLengthsBeyondTheDataFailWithoutTakingMemory) {
    const std::string good = archiveRecord({}, u"", plainJob());
    const std::string job = jobBytes(plainJob());
    const size_t jobAt = good.size() - job.size();
    struct Case {
        const char* what;
        size_t at;
    };
    const Case cases[] = {
        {"section count", 0},
        {"length of the local path", jobAt + 32},
        {"length of the primary's path", jobAt + 88 + 44},
        {"mirror count", jobAt + 88 + 88 + 8},
    };
    for (const Case& c : cases) {
        for (uint32_t huge : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(c.what);
            std::string bad = good;
            put32(bad, c.at, huge);
            vxD loaded;
            EXPECT_FALSE(load(bad, loaded));
        }
    }
}

// The older raw form: 4 bytes not interpreted, then the job's part; the list reader puts one byte after it.
std::string rawRecord(const TestJob& job) { return std::string("\x01\x02\x03\x04", 4) + jobBytes(job); }

BOOL loadRaw(const std::string& bytes, vxD& download, DWORD& length) {
    length = static_cast<DWORD>(bytes.size());
    return download.LoadFromBuffer(reinterpret_cast<const BYTE*>(bytes.data()), &length);
}

TEST_F(SavedRecord, TheRawFormLoadsAndReportsTheBytesItUsed) {
    TestJob job = plainJob();
    job.primary.texts[PASSWORD] = u"RawClear";
    job.flags = 0x10 | 0x80;
    const std::string raw = rawRecord(job);
    vxD loaded;
    DWORD length = 0;
    ASSERT_TRUE(loadRaw(raw + "\x7F", loaded, length));
    EXPECT_EQ(length, raw.size());
    EXPECT_EQ(loaded.GetFlags(), 0x10u);  // a stale "querying the size" would block every start
    EXPECT_EQ(u8(loaded.GetLocalPath()), "\\Downloads\\f.bin");
    EXPECT_EQ(u8of(loaded.GetOptions().strHashId), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(u8of(loaded.GetSource().strPassword), "RawClear");
    EXPECT_EQ(loaded.GetEngine()->GetSectionCount(), 0);
    ASSERT_EQ(loaded.GetEngine()->GetMirrorCount(), 1);
    EXPECT_EQ(loaded.GetEngine()->GetMirrorRtt(0), 120);
    EXPECT_EQ(loaded.GetEngine()->GetHostRtt(), 35);
}

TEST_F(SavedRecord, ADamagedRawFormLoadsNothing) {
    const std::string good = rawRecord(plainJob());
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string moreMirrors = good;
    put32(moreMirrors, 4 + 88 + 88 + 8, 2);
    std::string negativeLength = good;
    put32(negativeLength, 4 + 60, 0x80000000u);
    std::string firstValueTooLarge = good;
    put32(firstValueTooLarge, 4, static_cast<uint32_t>(good.size()));
    std::string firstValueNegative = good;
    put32(firstValueNegative, 4, 0xFFFFFF58u);
    const Case cases[] = {
        {"more mirrors than the block holds", moreMirrors},
        {"a negative text length", negativeLength},
        {"an option block claiming more than the block", firstValueTooLarge},
        {"a negative first value", firstValueNegative},
        {"nothing but the lead bytes", good.substr(0, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxD loaded;
        DWORD length = 0;
        EXPECT_FALSE(loadRaw(c.bytes, loaded, length));
        EXPECT_EQ(loaded.GetEngine()->GetMirrorCount(), 0);
    }
    for (size_t length = 0; length < good.size(); ++length) {
        vxD loaded;
        DWORD used = 0;
        EXPECT_FALSE(loadRaw(good.substr(0, length), loaded, used)) << length;
    }
}

TEST(RecordSecrets, SealAndOpenAndKeepOldClearTexts) {
    testsupport::TempDeviceRoot root;
    plat::setDataProtectionKeyFileForTesting(root.device().parent_path() / "k.key");
    CString sealed;
    ASSERT_TRUE(SealText(u"p\u00e4ss \u4e2d", sealed));
    EXPECT_EQ(sealed.Find(u"p\u00e4ss"), -1);
    EXPECT_TRUE(OpenSealedText(sealed) == u"p\u00e4ss \u4e2d");
    CString empty;
    EXPECT_TRUE(SealText(u"", empty));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(OpenSealedText(u"plain old") == u"plain old");
    CString damaged = sealed;
    damaged.SetAt(damaged.GetLength() - 1, damaged[damaged.GetLength() - 1] == u'0' ? u'1' : u'0');
    EXPECT_TRUE(OpenSealedText(damaged).IsEmpty());
    plat::setDataProtectionKeyFileForTesting({});
}

}  // namespace

namespace {

// Every question the list asks of a download's engine, answered by the view; what a record that waits must answer
// as its engine would.
struct EngineAnswers {
    int sections = 0;
    std::vector<std::array<ULONGLONG, 3>> ranges;
    std::vector<DWORD> states;
    ULONGLONG total = 0, server = 0, downloaded = 0, remaining = 0;
    bool complete = false;
    std::string url, urlWithLogin, outputPath;
    std::vector<std::string> primary;  // every text and number of the primary source, in the clear
    int mirrors = 0;
    DWORD engineFlags = 0;

    bool operator==(const EngineAnswers&) const = default;
};

EngineAnswers answersOf(vxD& download) {
    CEngineOnDemand& view = *download.GetEngineView();
    EngineAnswers a;
    a.sections = view.GetSectionCount();
    for (int i = 0; i < a.sections; ++i) {
        SectionRange range;
        SectionInfo section;
        EXPECT_TRUE(view.GetSectionInfo(i, range));
        EXPECT_TRUE(view.GetSectionInfo(i, section));
        a.ranges.push_back({range.start, range.current, range.end});
        a.states.push_back(section.state);
    }
    a.total = view.GetTotalSize();
    a.server = view.GetServerSize();
    a.downloaded = view.GetDownloadedBytes();
    a.remaining = view.GetRemainingBytes();
    a.complete = download.IsComplete();
    a.url = u8(view.GetUrl(FALSE));
    a.urlWithLogin = u8(view.GetUrl(TRUE));
    a.outputPath = u8(view.GetOutputPath());
    view.ReadSourceRecord(kPrimarySource, [&](const SourceInfo& s) {
        for (const COwnedString* text : {&s.strUserAgent, &s.strProxy, &s.strProxyUser, &s.strProxyPassword, &s.strHost,
                                         &s.strUser, &s.strPassword, &s.strPath, &s.strReferer, &s.strTextExts,
                                         &s.strCookie, &s.strPostData})
            a.primary.push_back(u8of(*text));
        for (DWORD number : {DWORD{s.wRollback}, s.dwAccessType, s.dwProtocol, DWORD{s.wPort}, s.bHttp11, s.bCookies,
                             s.dwFtpFlags, s.dwFtpType, s.dwSourceFlags, DWORD{s.wSlowRatio}, DWORD{s.wSlowMinutes}})
            a.primary.push_back(std::to_string(number));
    });
    a.mirrors = view.GetMirrorCount();
    a.engineFlags = view.GetEngineFlags();
    return a;
}

// The primary source as answersOf reads it, from the test's record.
std::vector<std::string> primaryOf(const TestSource& source) {
    std::vector<std::string> out;
    for (int text : {AGENT, PROXY, PROXY_USER, PROXY_PASSWORD, HOST, USER, PASSWORD, PATH, REFERER, TEXT_EXTS, COOKIE,
                     POST_DATA})
        out.push_back(plat::toUtf8(source.texts[static_cast<size_t>(text)]));
    for (DWORD number : {DWORD{source.rollback}, DWORD{0}, source.protocol, DWORD{source.port}, DWORD{0}, DWORD{0},
                         DWORD{0}, DWORD{0}, DWORD{0}, DWORD{0}, DWORD{source.slowMinutes}})
        out.push_back(std::to_string(number));
    return out;
}

std::vector<DWORD> statesOf(const std::vector<TestSection>& sections) {
    std::vector<DWORD> out;
    for (const TestSection& s : sections) out.push_back(s.state);
    return out;
}

std::vector<std::array<ULONGLONG, 3>> rangesOf(const std::vector<TestSection>& sections) {
    std::vector<std::array<ULONGLONG, 3>> out;
    for (const TestSection& s : sections) out.push_back({s.start, s.current, s.end});
    return out;
}

}  // namespace

// A download loaded from the list is only shown until it is used, finished or stopped part-way: its engine is not
// built, yet it answers and saves as its engine would, and the engine built at its first use holds the same. A
// record the engine would repair or drop at its load builds the engine at once.
TEST_F(SavedRecord, AListedDownloadWaitsForItsEngineAndAnswersAsItWould) {
    TestJob finished = plainJob();
    finished.mirrors.clear();
    finished.flags = kJobComplete;
    finished.fileState = 0;
    // A log-in without a password: a sealed secret is sealed anew at each save.
    finished.primary.texts[USER] = u"anna";
    TestJob withMirror = plainJob();
    withMirror.flags = kJobComplete;
    TestJob notFlagged = finished;
    notFlagged.flags = 0;
    TestJob stoppedWithMirror = withMirror;
    stoppedWithMirror.flags = 0;
    // Every text of the source given, secrets too, each of its own length, and switches that are not the defaults.
    TestJob everyText = finished;
    const plat::wstring texts[] = {u"Agent/1.0", u"pa\u00dfword", u"/a/b?c=d", u"proxy.example:3128", u"proxy secret",
                                   u"proxy-user", u"http://ref.example/", u"host.example", u"anna", u"txt htm",
                                   u"session=1; theme=dark", u"q=1&r=\u4e2d"};
    for (size_t i = 0; i < everyText.primary.texts.size(); ++i) everyText.primary.texts[i] = texts[i];
    everyText.primary.protocol = PROTOCOL_HTTPS;
    everyText.primary.port = 8443;
    everyText.primary.rollback = 4096;
    everyText.primary.slowMinutes = 7;
    const std::vector<TestSection> fourFinished = {{kPrimarySource, SECTION_STATE_FINISHED, 0, 6 * kGiB, 6 * kGiB},
                                                   {kPrimarySource, SECTION_STATE_FINISHED, 6 * kGiB, 7 * kGiB, 7 * kGiB},
                                                   {kPrimarySource, SECTION_STATE_FINISHED, 7 * kGiB, 8 * kGiB, 8 * kGiB},
                                                   {kPrimarySource, SECTION_STATE_FINISHED, 8 * kGiB, 9 * kGiB, 9 * kGiB}};
    struct Case {
        const char* what;
        std::vector<TestSection> sections;
        TestJob job;
        ULONGLONG size;
        bool waits;
        bool secrets = false;  // sealed anew at each save: the saved bytes differ, what they hold does not
        std::vector<DWORD> loadedStates = {};  // the sections' states once loaded, where not those of the record
    };
    const Case cases[] = {
        {"finished", fourFinished, finished, 9 * kGiB, true},
        {"finished, of a size the server never gave", fourFinished, finished, kUnknownBytes, true},
        {"finished, every text of its source given", fourFinished, everyText, 9 * kGiB, true, true},
        {"finished, one section", {{kPrimarySource, SECTION_STATE_FINISHED, 0, 100, 100}}, finished, 100, true},
        {"a section short of its end", {{kPrimarySource, SECTION_STATE_FINISHED, 0, 50, 100}}, finished, 100, false},
        {"a section on a mirror that is not there", {{3, SECTION_STATE_FINISHED, 0, 100, 100}}, finished, 100, true},
        {"a section that never finished", {{kPrimarySource, SECTION_STATE_IDLE, 0, 100, 100}}, finished, 100, false},
        {"with a mirror", {{kPrimarySource, SECTION_STATE_FINISHED, 0, 100, 100}}, withMirror, 100, false},
        {"not flagged complete", fourFinished, notFlagged, 9 * kGiB, true},
        {"without sections", {}, finished, 0, false},
        {"stopped part-way",
         {{kPrimarySource, SECTION_STATE_FINISHED, 0, 6 * kGiB, 6 * kGiB},
          {kPrimarySource, SECTION_STATE_IDLE, 6 * kGiB, 6 * kGiB + 5, 7 * kGiB},
          {kPrimarySource, SECTION_STATE_IDLE, 7 * kGiB, 7 * kGiB, 8 * kGiB}},
         notFlagged, 8 * kGiB, true},
        {"stopped part-way, of a size the server never gave",
         {{kPrimarySource, SECTION_STATE_IDLE, 0, 40, 100}, {kPrimarySource, SECTION_STATE_FINISHED, 100, 200, 200}},
         notFlagged, kUnknownBytes, true},
        {"stopped, every section at its start",
         {{kPrimarySource, SECTION_STATE_IDLE, 0, 0, 100}, {kPrimarySource, SECTION_STATE_IDLE, 100, 100, 200}},
         notFlagged, 200, true},
        {"stopped, a section counted finished short of its end",
         {{kPrimarySource, SECTION_STATE_FINISHED, 0, 50, 100},
          {kPrimarySource, SECTION_STATE_FINISHED, 100, 200, 200}},
         notFlagged, 200, true, false, {SECTION_STATE_IDLE, SECTION_STATE_FINISHED}},
        {"stopped, a section saved while it ran", {{kPrimarySource, SECTION_STATE_TRANSFERRING, 0, 40, 100}},
         notFlagged, 100, true, false, {SECTION_STATE_IDLE}},
        {"stopped, a section idle at its end", {{kPrimarySource, SECTION_STATE_IDLE, 0, 100, 100}}, notFlagged, 100,
         true},
        {"stopped, a section on a mirror that is not there", {{3, SECTION_STATE_IDLE, 0, 10, 100}}, notFlagged, 100,
         true},
        {"stopped, a section past its end", {{kPrimarySource, SECTION_STATE_IDLE, 0, 150, 100}}, notFlagged, 100,
         false},
        {"stopped, a section before its start", {{kPrimarySource, SECTION_STATE_IDLE, 100, 50, 200}}, notFlagged,
         200, false},
        {"stopped, a section of an unknown end", {{kPrimarySource, SECTION_STATE_IDLE, 0, 10, kUnknownBytes}},
         notFlagged, kUnknownBytes, false},
        {"stopped, with a mirror", {{kPrimarySource, SECTION_STATE_IDLE, 0, 10, 100}}, stoppedWithMirror, 100,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = archiveRecord(c.sections, u"\\Downloads\\out.bin", c.job, c.size);
        vxD used;
        ASSERT_TRUE(load(record, used));
        used.GetEngine();
        vxD shown;
        ASSERT_TRUE(load(record, shown));
        EXPECT_EQ(shown.GetEngineView()->IfBuilt() == nullptr, c.waits);

        const EngineAnswers answers = answersOf(used);
        // The engine built from a waiting record holds what the list file gave, not only what the record answers.
        EXPECT_EQ(answers.primary, primaryOf(c.job.primary));
        EXPECT_EQ(answers.outputPath, "\\Downloads\\out.bin");
        if (c.waits) {
            EXPECT_EQ(answers.ranges, rangesOf(c.sections));
            EXPECT_EQ(answers.states, c.loadedStates.empty() ? statesOf(c.sections) : c.loadedStates);
        }
        EXPECT_TRUE(answersOf(shown) == answers);
        const std::string saved = store(shown);
        if (!c.secrets) EXPECT_EQ(saved, store(used));
        EXPECT_EQ(shown.GetEngineView()->IfBuilt() == nullptr, c.waits) << "built by a question or a save";
        vxD again;
        ASSERT_TRUE(load(saved, again));
        EXPECT_TRUE(answersOf(again) == answers) << "what the save wrote";

        shown.GetEngine();
        EXPECT_TRUE(answersOf(shown) == answers);
        if (!c.secrets) EXPECT_EQ(store(shown), store(used));
    }
}

// A stopped download that waits for its engine keeps the version of the server's file it holds: its save writes
// it back and the engine built for its resume asks on condition of it. A finished one has nothing left to resume.
TEST_F(SavedRecord, AWaitingDownloadKeepsItsFilesVersionWhileItHasSomethingLeft) {
    const plat::wstring date = u"Tue, 14 Mar 2023 10:15:00 GMT";
    const std::vector<TestSection> stopped = {{kPrimarySource, SECTION_STATE_FINISHED, 0, 500, 500},
                                              {kPrimarySource, SECTION_STATE_IDLE, 500, 600, 1000}};
    const std::vector<TestSection> finished = {{kPrimarySource, SECTION_STATE_FINISHED, 0, 1000, 1000}};
    struct Case {
        const char* name;
        std::vector<TestSection> sections;
        DWORD flags;
        plat::wstring tag, modified;
        bool kept;
    };
    const Case cases[] = {
        {"stopped, both validators", stopped, 0, u"\"v1\"", date, true},
        {"stopped, an ETag only", stopped, 0, u"\"v1\"", u"", true},
        {"stopped, a date only", stopped, 0, u"", date, true},
        {"stopped, none", stopped, 0, u"", u"", true},
        {"finished", finished, kJobComplete, u"\"v1\"", date, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestJob job = plainJob();
        job.mirrors.clear();
        job.flags = c.flags;
        job.versionTag = c.tag;
        job.versionModified = c.modified;
        job.tailForm = c.tag.empty() && c.modified.empty() ? 0 : 1;
        const std::string record = archiveRecord(c.sections, u"\\out.bin", job, 1000);
        vxD shown;
        ASSERT_TRUE(load(record, shown));
        ASSERT_EQ(shown.GetEngineView()->IfBuilt(), nullptr);
        const std::string saved = store(shown);
        if (c.kept) EXPECT_TRUE(saved == record);
        for (const std::string* bytes : {&record, &saved}) {
            vxD resumed;
            ASSERT_TRUE(load(*bytes, resumed));
            CString tag, modified;
            resumed.GetEngine()->CopyFileVersion(tag, modified);
            EXPECT_TRUE(tag.str() == (c.kept ? c.tag : u""));
            EXPECT_TRUE(modified.str() == (c.kept ? c.modified : u""));
        }
    }
}

// The manager sets its switches on every listed download at the start; an engine built later still has them.
TEST_F(SavedRecord, SwitchesSetBeforeTheEngineIsBuiltReachIt) {
    TestJob job = plainJob();
    job.mirrors.clear();
    job.flags = kJobComplete;
    const std::string record = archiveRecord({{kPrimarySource, SECTION_STATE_FINISHED, 0, 100, 100}}, u"", job, 100);
    for (BOOL reports : {FALSE, TRUE}) {
        SCOPED_TRACE(reports);
        vxD download;
        ASSERT_TRUE(load(record, download));
        std::vector<std::string> lines;
        download.SetMessageCallback(
            [](vxD*, int, LPCWSTR text, void* context) {
                static_cast<std::vector<std::string>*>(context)->push_back(plat::toUtf8(plat::view(text)));
            },
            &lines);
        download.GetEngineView()->SetProgressReports(reports);
        ASSERT_EQ(download.GetEngineView()->IfBuilt(), nullptr);
        CDownloadEngine::OnTransportProgress(1, u"Receiving", download.GetEngine(), 0);
        EXPECT_EQ(lines.size(), reports ? 1u : 0u);
    }
}

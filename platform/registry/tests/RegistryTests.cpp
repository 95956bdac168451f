// Keys, values, sizes, enumeration, deletion and handles of the registry, against a real store file.
#include "RegistryTestSupport.h"

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Sync.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace regtest;

namespace {

// GoogleTest builds a new fixture object for each test, so a test gets a TempDeviceRoot of its own
// and two tests can use the same path, as the batch tests do with Software\Batch. The root is a
// member, so it outlives the key handles that a test body keeps in local variables.
class Registry : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot m_root;
};

TEST_F(Registry, ValuesRoundTripWithTheirTypesAndBytes) {
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // All bits are set, so a read that lost a byte or changed the sign or width on the way would
    // not compare equal.
    const DWORD number = 0xFFFFFFFF;
    // Eight different bytes make a swapped half or a cut to 32 bits visible in the comparison.
    const uint64_t wide = 0x0102030405060708ull;
    // The string rows carry their NULs in the data, because the comparison below is byte for byte:
    // u"Vexo\0" with length 5 gives 10 bytes. The explicit lengths are needed, as a string_view
    // made from a bare literal would stop at the first NUL. The row with the empty name must stay
    // at index 7, where the last check looks for it.
    const Case cases[] = {
        {u"dword", REG_DWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&number),
                                                reinterpret_cast<const BYTE*>(&number) + 4)},
        {u"text", REG_SZ, bytesOf(std::u16string_view(u"Vexo\0", 5))},
        {u"expand", REG_EXPAND_SZ, bytesOf(std::u16string_view(u"%TEMP%\\x\0", 9))},
        {u"multi", REG_MULTI_SZ, bytesOf(std::u16string_view(u"a\0bc\0\0", 6))},
        {u"binary with NULs", REG_BINARY, {0, 1, 0, 0, 255, 0, 7, 0}},
        {u"none", REG_NONE, {}},
        {u"qword", REG_QWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&wide),
                                                reinterpret_cast<const BYTE*>(&wide) + 8)},
        {u"", REG_SZ, bytesOf(std::u16string_view(u"default\0", 8))},
    };
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\TorvanelQel\\Vexo\\General");
    // The "none" row passes a size of 0, so a value without data must be accepted and must still
    // keep its type.
    for (auto& c : cases) {
        ASSERT_EQ(RegSetValueExW(key.get(), c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << plat::toUtf8(c.name);
    }
    // Read back through a second handle, so nothing comes from the first one.
    auto again = openKey(HKEY_CURRENT_USER, u"Software\\TorvanelQel\\Vexo\\General", KEY_READ);
    for (auto& c : cases) {
        Stored stored = readValue(again.get(), c.name);
        EXPECT_EQ(stored.result, ERROR_SUCCESS) << plat::toUtf8(c.name);
        EXPECT_EQ(stored.type, c.type) << plat::toUtf8(c.name);
        EXPECT_EQ(stored.data, c.data) << plat::toUtf8(c.name);
    }
    // The default value answers to a null name as well as to the empty one.
    EXPECT_EQ(readValue(again.get(), nullptr).data, cases[7].data);
}

// The sizes in this test come from "pls m3u": 7 characters and a NUL make 8 UTF-16 units, which is
// 16 bytes. A query with a null data pointer succeeds and reports that size, and a query with too
// small a buffer fails but still reports type and size, so a caller can allocate and try again.
TEST_F(Registry, QueryGivesTypeAndSizeFirstAndMoreDataForShortBuffers) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Sizes");
    ASSERT_EQ(setText(key.get(), u"strExcExt", u"pls m3u"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key.get(), u"strExcExt", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 16u);  // 7 characters and the NUL, in bytes

    // Ten bytes are too few for the 16 stored. The 0xAB fill is a marker: a partial copy into the
    // buffer would overwrite some of it and fail the comparison below.
    std::vector<BYTE> buffer(10, 0xAB);
    size = static_cast<DWORD>(buffer.size());
    // Cleared so that REG_SZ after the failed call must come from that call and not from the size
    // query before it.
    type = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"strExcExt", nullptr, &type, buffer.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(buffer, std::vector<BYTE>(10, 0xAB)) << "a short buffer is left alone";

    EXPECT_EQ(RegQueryValueExW(key.get(), u"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    BYTE data[4];
    // A data buffer without a size pointer gives the call no way to know the capacity, so it is
    // refused as a bad parameter even though the value exists.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"strExcExt", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, StringsAreStoredWithTheirNulEvenWhenTheSizeLeavesItOut) {
    struct Case {
        DWORD type;
        DWORD bytesGiven;  // of u"Skin" (8 bytes of text)
        DWORD bytesStored;
    };
    // Worked sizes for u"Skin", 4 characters in 8 bytes: given 8, a 2-byte NUL is added and 10 are
    // stored; given 10, the NUL is already there and nothing is added; given 7, one byte pads the
    // last character to 8 and the NUL makes 10.
    const Case cases[] = {
        {REG_SZ, 8, 10},         // NUL left out: added
        {REG_SZ, 10, 10},        // NUL given: kept as it is
        {REG_SZ, 7, 10},         // half a character: padded, then terminated
        {REG_EXPAND_SZ, 8, 10},
        {REG_BINARY, 8, 8},      // other types are stored exactly
    };
    auto key = createKey(HKEY_LOCAL_MACHINE, u"Software\\Quen Solutions\\Tessera Today");
    const char16_t text[] = u"Skin";
    for (auto& c : cases) {
        // The rows reuse the value name "v", so each write also has to replace the type and the
        // length left by the row before it.
        ASSERT_EQ(RegSetValueExW(key.get(), u"v", 0, c.type, reinterpret_cast<const BYTE*>(text), c.bytesGiven),
                  ERROR_SUCCESS);
        Stored stored = readValue(key.get(), u"v");
        EXPECT_EQ(stored.data.size(), c.bytesStored) << c.type << "/" << c.bytesGiven;
        // The binary row is left out because its last two bytes are the letter "n" and not a
        // terminator.
        if (c.type != REG_BINARY) {
            EXPECT_EQ(std::memcmp(stored.data.data() + stored.data.size() - 2, "\0\0", 2), 0);
        }
    }
}

TEST_F(Registry, CreateMakesIntermediateKeysAndReportsTheDisposition) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps\\Torvanel Vexo", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // The check is the EXPECT inside openKey. The returned Key is a temporary, so the handle
    // closes at the end of this statement.
    openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps");  // the intermediate key exists
    // The same path in another case must open the existing key. The variable still holds
    // REG_CREATED_NEW_KEY from the first call, so the check below also shows that the call writes
    // the disposition again.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\APPS\\torvanel vexo", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);

    // Starts as a non-null value, so the null found afterwards proves that a failed open clears
    // the caller's handle.
    HKEY missing = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nobody", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(Registry, PathsIgnoreLeadingBackslashesAndNamesIgnoreCase) {
    auto written = createKey(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Today\\Items\\Tessera");
    ASSERT_EQ(setDword(written.get(), u"Enabled", 1), ERROR_SUCCESS);
    // This second write under another spelling leaves 0 as the data, which is what the loop below
    // reads. Had it made a value of its own, the enumeration at the end could not tell, but a
    // lookup of "enabled" might find the 1.
    ASSERT_EQ(setDword(written.get(), u"ENABLED", 0), ERROR_SUCCESS);  // the same value

    const char16_t* spellings[] = {u"Software\\Microsoft\\Today\\Items\\Tessera",
                                   u"\\\\SOFTWARE\\microsoft\\TODAY\\items\\tessera\\", u"software\\MICROSOFT\\today\\Items\\TESSERA"};
    // One spelling has two leading backslashes and one trailing, and both are ignored. A doubled
    // backslash between two names is a different matter: NameLengthLimitsAreEnforced expects it to
    // be refused.
    for (auto path : spellings) {
        auto key = openKey(HKEY_LOCAL_MACHINE, path, KEY_READ);
        Stored stored = readValue(key.get(), u"enabled");
        ASSERT_EQ(stored.result, ERROR_SUCCESS) << plat::toUtf8(path);
        EXPECT_EQ(stored.data, std::vector<BYTE>({0, 0, 0, 0}));
    }
    // The first spelling stays, for keys and for values.
    auto items = openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\MICROSOFT\\TODAY\\ITEMS");
    char16_t name[64];
    // The count goes in as the buffer's capacity, NUL included, and comes back as the name's
    // length without it. It therefore has to be set to 64 again before the next enumeration call,
    // which would otherwise see a capacity of 7 from "Tessera".
    DWORD chars = 64;
    ASSERT_EQ(RegEnumKeyExW(items.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"Tessera");
    chars = 64;
    ASSERT_EQ(RegEnumValueW(written.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"Enabled");

    // Case folding goes beyond ASCII.
    auto umlaut = createKey(HKEY_CURRENT_USER, u"Ärger");
    // The ß is the same in both spellings; the letters that differ are plain ones and the ö, so
    // the lookup below depends on folding Ö to ö.
    ASSERT_EQ(setDword(umlaut.get(), u"Größe", 7), ERROR_SUCCESS);
    auto other = openKey(HKEY_CURRENT_USER, u"äRGER");
    EXPECT_EQ(readValue(other.get(), u"GRÖßE").data, std::vector<BYTE>({7, 0, 0, 0}));
}

TEST_F(Registry, EmptySubKeyOfARootGivesTheRootAndRootsCloseHarmlessly) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // An empty path on a root yields the predefined handle itself and not a new one. Code that
    // closes what it opened will therefore close a root, which is why the two closes below must
    // succeed and leave the root usable.
    EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
    auto created = createKey(key, u"\\Software\\Quen Solutions\\Tessera Today");
    ASSERT_EQ(setText(created.get(), u"Skin", u"theme_hr.skn"), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    auto again = openKey(HKEY_LOCAL_MACHINE, u"Software\\Quen Solutions\\Tessera Today");
    // "theme_hr.skn" has 12 characters; with its NUL that is 13 units, or 26 bytes.
    EXPECT_EQ(readValue(again.get(), u"skin").data.size(), 26u);
}

TEST_F(Registry, CloseRefusesHandlesThatAreNotKeys) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // The event is a valid handle of another kind. RegCloseKey has to check the kind before it
    // closes anything, or the SetEvent below would fail on a handle its owner still holds.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(event)), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(SetEvent(event)) << "the event must still be open";
    EXPECT_TRUE(CloseHandle(event));

    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Closing");
    // release() takes the handle away from the Key, so that its deleter does not close it once
    // more at the end of the test. The closes below are then the test's own, and the second one
    // must meet a dead handle.
    HKEY raw = key.release();
    EXPECT_EQ(RegCloseKey(raw), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE);
    EXPECT_EQ(setDword(raw, u"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, RegistryErrorsLeaveTheLastErrorAlone) {
    // 1234 is a marker. Registry calls report failure through their return value, so both failing
    // calls must leave the thread's last error as it was set here.
    SetLastError(1234);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x5000), u"x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x5000)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(Registry, SubKeysEnumerateInNameOrderAndValuesInCreationOrder) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\TorvanelQel\\Vexo\\Settings\\Groups");
    // Made out of order and in mixed case. The enumeration has to sort without regard to case:
    // "audio" comes between "Archives" and "Other", while a comparison of raw UTF-16 units would
    // put it after "Video", since lower-case letters have higher codes.
    for (auto name : {u"Video", u"audio", u"Other", u"Applications", u"Archives"}) createKey(key.get(), name);
    for (auto name : {u"Dir", u"Ext", u"Other"}) ASSERT_EQ(setText(key.get(), name, u"x"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key.get(), u"dir", u"changed"), ERROR_SUCCESS);  // an update keeps the value's place

    auto subKeys = [&] {
        std::vector<std::u16string> names;
        // The loop has no count of its own; it relies on ERROR_NO_MORE_ITEMS for the first index
        // past the last subkey.
        for (DWORD i = 0;; ++i) {
            char16_t name[101];
            DWORD chars = 101;
            FILETIME written{};
            LONG rc = RegEnumKeyExW(key.get(), i, name, &chars, nullptr, nullptr, nullptr, &written);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            // A FILETIME counts 100-nanosecond steps since 1601, so a present-day time has a
            // non-zero high half. Zero would mean that the call left the structure as it was
            // initialised.
            EXPECT_NE(written.dwHighDateTime, 0u);
            names.emplace_back(name, chars);
        }
        return names;
    };
    const std::vector<std::u16string> expected = {u"Applications", u"Archives", u"audio", u"Other", u"Video"};
    EXPECT_EQ(subKeys(), expected);
    EXPECT_EQ(subKeys(), expected) << "the order holds while nothing changes";

    std::vector<std::u16string> values;
    for (DWORD i = 0;; ++i) {
        char16_t name[16];
        DWORD chars = 16, type = 0, size = 0;
        // With a null data pointer the call gives the name, type and size and copies no data, so
        // the size of 0 passed in is no short buffer.
        LONG rc = RegEnumValueW(key.get(), i, name, &chars, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        values.emplace_back(name, chars);
    }
    EXPECT_EQ(values, (std::vector<std::u16string>{u"Dir", u"Ext", u"Other"}));
}

// Read at once, a key's values are what enumerating them one by one gives: each name as first spelt, its type and
// bytes, an update in its old place and a deleted value gone, after their count; and a key's other rights and
// lifetime hold as for a single query.
TEST_F(Registry, AllValuesReadAtOnceAreWhatEnumerationGives) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Bulk");
    ASSERT_EQ(setText(key.get(), u"Name", u"first"), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key.get(), u"Count", 7), ERROR_SUCCESS);
    // A zero at the front and a 0xFF at the end would expose data treated as text.
    const BYTE blob[] = {0, 1, 2, 0xFF};
    ASSERT_EQ(RegSetValueExW(key.get(), u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    ASSERT_EQ(setText(key.get(), u"Gone", u"x"), ERROR_SUCCESS);
    // Replaces the data "first" but not the spelling: the value is still called "Name", which the
    // find_if below depends on.
    ASSERT_EQ(setText(key.get(), u"NAME", u"second"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key.get(), u"gone"), ERROR_SUCCESS);
    createKey(key.get(), u"Child");
    // A value in a subkey must appear in neither list; if it did, the count of 3 below would be 4.
    // The temporary Key lives to the end of the full expression, so its handle is open during the
    // write.
    ASSERT_EQ(setDword(openKey(key.get(), u"Child").get(), u"Inner", 1), ERROR_SUCCESS);

    struct Value {
        std::u16string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        // Ordering by name is enough for the sorts below, because two values of one key cannot
        // share a name.
        bool operator<(const Value& other) const { return name < other.name; }
        bool operator==(const Value&) const = default;
    };
    // What a reader gets: each value copied as it comes, the count first.
    const auto readAll = [](HKEY from, std::vector<Value>& all, size_t& counted) {
        all.clear();
        // An impossible count, so that a call which never reports one can be told from a key with
        // 0 values. The failed reads further down return an error instead.
        counted = size_t(-1);
        return plat::forEachValue(
            from,
            [&](size_t count) {
                // The count has to arrive before the first value, so that a reader can reserve
                // room for what follows.
                EXPECT_TRUE(all.empty());
                counted = count;
            },
            [&](const plat::RegistryValueView& value) {
                const auto* bytes = reinterpret_cast<const BYTE*>(value.data.data());
                all.push_back({std::u16string(value.name), value.type, {bytes, bytes + value.data.size()}});
            });
    };
    std::vector<Value> all;
    size_t counted = 0;
    ASSERT_EQ(readAll(key.get(), all, counted), ERROR_SUCCESS);
    std::vector<Value> enumerated;
    for (DWORD i = 0;; ++i) {
        char16_t name[32];
        // 64 bytes hold the largest data here, "second" with its NUL at 14 bytes, so one call per
        // value is enough. The size comes back as the real length, and the vector is cut to it.
        DWORD chars = 32, type = 0, size = 64;
        std::vector<BYTE> data(size);
        const LONG rc = RegEnumValueW(key.get(), i, name, &chars, nullptr, &type, data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        data.resize(size);
        enumerated.push_back({std::u16string(name, chars), type, data});
    }
    // Four values were made and "Gone" was deleted, which leaves Name, Count and Blob.
    ASSERT_EQ(enumerated.size(), 3u);
    EXPECT_EQ(counted, enumerated.size());
    // Both lists are sorted first, so the comparison covers names, types and bytes but does not
    // depend on the order in which forEachValue delivers.
    std::sort(all.begin(), all.end());
    std::sort(enumerated.begin(), enumerated.end());
    EXPECT_EQ(all, enumerated);
    const auto name = std::find_if(all.begin(), all.end(), [](const Value& value) { return value.name == u"Name"; });
    ASSERT_NE(name, all.end());
    // The length of 7 takes in the literal's own closing NUL, which setText stored with the 6
    // letters.
    EXPECT_EQ(name->data, bytesOf(std::u16string_view(u"second", 7)));

    EXPECT_EQ(readAll(createKey(key.get(), u"Empty").get(), all, counted), ERROR_SUCCESS);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(counted, 0u);
    // A handle with KEY_SET_VALUE alone may write but not query, and the bulk read must not get
    // round that.
    EXPECT_EQ(readAll(openKey(HKEY_CURRENT_USER, u"Software\\Bulk", KEY_SET_VALUE).get(), all, counted),
              ERROR_ACCESS_DENIED);
    // Opened before the deletion, so that the read below goes through a live handle to a key that
    // is gone. readAll empties the list first, so an empty list afterwards means that no value was
    // delivered.
    auto doomed = openKey(key.get(), u"Child");
    ASSERT_EQ(RegDeleteTreeW(key.get(), u"Child"), ERROR_SUCCESS);
    EXPECT_EQ(readAll(doomed.get(), all, counted), ERROR_KEY_DELETED);
    EXPECT_TRUE(all.empty());
}

TEST_F(Registry, EnumerationRefusesShortNameBuffersWithMoreData) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Short");
    createKey(key.get(), u"Applications");
    ASSERT_EQ(setDword(key.get(), u"dwMirrorServer", 1), ERROR_SUCCESS);
    struct Case {
        DWORD capacity;
        LONG expected;
    };
    // "Applications" has 12 characters and needs room for 13 with its NUL. A capacity of 12 is
    // therefore refused and 13 is just enough, while the length reported back is 12.
    for (auto c : {Case{12, ERROR_MORE_DATA}, Case{13, ERROR_SUCCESS}}) {
        char16_t name[32];
        DWORD chars = c.capacity;
        EXPECT_EQ(RegEnumKeyExW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr), c.expected);
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(chars, 12u);
        }
    }
    char16_t name[32];
    DWORD chars = 14;  // "dwMirrorServer" needs 15 with its NUL
    BYTE data[4];
    DWORD size = sizeof data;
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &chars, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    chars = 15;
    // Now the name fits and only the data is short: 2 bytes for a DWORD of 4. Both shortages give
    // the same error, so the size is what tells the caller which buffer to enlarge.
    size = 2;
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &chars, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u) << "a short data buffer learns the size it needs";
    EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, QueryInfoCountsSubKeysAndValues) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Info");
    createKey(key.get(), u"ab");
    createKey(key.get(), u"abcdef");
    ASSERT_EQ(setText(key.get(), u"name", u"0123456789"), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key.get(), u"longer name", 1), ERROR_SUCCESS);
    // The maxima follow from the names and data above. Name lengths are in characters without a
    // NUL: 6 for "abcdef" and 11 for "longer name". The data length is in bytes with the NUL:
    // "0123456789" takes 11 units, or 22 bytes.
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                               &maxValueName, &maxValue, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSubKey, 6u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxValueName, 11u);
    EXPECT_EQ(maxValue, 22u);
    EXPECT_NE(written.dwHighDateTime, 0u);
}

TEST_F(Registry, DeleteKeyRefusesKeysWithSubKeysAndDeleteTreeRemovesThem) {
    auto uninstall = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    auto entry = createKey(uninstall.get(), u"Vexo Setup\\Components\\One");
    ASSERT_EQ(setText(entry.get(), u"DisplayName", u"x"), ERROR_SUCCESS);

    // A key that has subkeys is not deleted, so a path has to be taken apart from the leaf up. The
    // two refusals must leave the tree as it was, or deleting "One" afterwards would not succeed.
    EXPECT_EQ(RegDeleteKeyW(uninstall.get(), u"Vexo Setup"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(uninstall.get(), u"Vexo Setup\\Components"), ERROR_ACCESS_DENIED);
    // The deletion succeeds although "entry" still holds an open handle on this key.
    EXPECT_EQ(RegDeleteKeyW(uninstall.get(), u"Vexo Setup\\Components\\One"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(uninstall.get(), u"Vexo Setup\\Components\\One"), ERROR_FILE_NOT_FOUND);
    createKey(uninstall.get(), u"Vexo Setup\\Components\\Two");
    EXPECT_EQ(RegDeleteTreeW(uninstall.get(), u"vexo setup"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(uninstall.get(), u"Vexo Setup", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(uninstall.get(), u"Vexo Setup\\Components\\Two", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

    // An empty path means the handle's own key, here a root. The null subkey in the next line
    // means the same and is refused on a root, although on an ordinary key it empties the key, as
    // the next test shows.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED) << "a root is never deleted";
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, DeleteTreeWithoutSubKeyEmptiesTheKeyAndKeepsIt) {
    auto key = createKey(HKEY_CLASSES_ROOT, u"CLSID\\{1}");
    createKey(key.get(), u"InprocServer32");
    ASSERT_EQ(setText(key.get(), u"", u"VexoHO"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeW(key.get(), nullptr), ERROR_SUCCESS);
    // Both start at 9, so the zeros checked below must have been written by the query.
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(setDword(key.get(), u"still there", 1), ERROR_SUCCESS);
}

TEST_F(Registry, DeleteValueRemovesOnlyThatValue) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Values");
    ASSERT_EQ(setDword(key.get(), u"a", 1), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key.get(), u"b", 2), ERROR_SUCCESS);
    // Deletion finds the value without regard to case, so the next call, with the name as it was
    // written, has nothing left to delete.
    EXPECT_EQ(RegDeleteValueW(key.get(), u"A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key.get(), u"a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readValue(key.get(), u"a").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readValue(key.get(), u"b").result, ERROR_SUCCESS);
}

TEST_F(Registry, AKeyDeletedUnderAnOpenHandleFailsWithKeyDeleted) {
    auto parent = createKey(HKEY_CURRENT_USER, u"Software\\Doomed");
    auto doomed = createKey(parent.get(), u"Child");
    // An open handle does not prevent the deletion. It stays a valid handle, which is why the
    // calls below report ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE.
    ASSERT_EQ(RegDeleteKeyW(parent.get(), u"Child"), ERROR_SUCCESS);
    EXPECT_EQ(setDword(doomed.get(), u"x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(readValue(doomed.get(), u"x").result, ERROR_KEY_DELETED);
    char16_t name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegEnumKeyExW(doomed.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(doomed.get(), u"x", 0, nullptr, 0, 0, nullptr, &child, nullptr), ERROR_KEY_DELETED);

    // A new key of the same name is another key: the old handle stays dead.
    auto reborn = createKey(parent.get(), u"Child");
    EXPECT_EQ(setDword(doomed.get(), u"x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(setDword(reborn.get(), u"x", 1), ERROR_SUCCESS);
}

TEST_F(Registry, NameLengthLimitsAreEnforced) {
    struct Case {
        size_t keyChars;
        size_t valueChars;
        LONG keyResult;
        LONG valueResult;
    };
    // The first row sits on the limits and the second is one character over: 255 for one key name
    // and 16383 for a value name.
    const Case cases[] = {{255, 16383, ERROR_SUCCESS, ERROR_SUCCESS}, {256, 16384, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER}};
    auto base = createKey(HKEY_CURRENT_USER, u"Software\\Limits");
    for (auto& c : cases) {
        std::u16string keyName(c.keyChars, u'k');
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(base.get(), keyName.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr), c.keyResult);
        if (key) RegCloseKey(key);
        std::u16string valueName(c.valueChars, u'v');
        EXPECT_EQ(setDword(base.get(), valueName.c_str(), 1), c.valueResult);
        DWORD size = 0;
        LONG query = RegQueryValueExW(base.get(), valueName.c_str(), nullptr, nullptr, nullptr, &size);
        // A name that is too long is refused by the query as a bad parameter and not reported as
        // missing, so the length is checked for lookups as well as for writes.
        EXPECT_EQ(query, c.valueResult == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    }
    HKEY key = nullptr;
    // An empty name between two backslashes makes the path invalid, unlike the extra ones at the
    // start or end of a path.
    EXPECT_EQ(RegOpenKeyExW(base.get(), u"a\\\\b", 0, KEY_READ, &key), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, MalformedUtf16NamesAreKeptUnitForUnit) {
    const std::u16string names[] = {
        std::u16string(1, char16_t(0xD800)),                       // lone high surrogate
        std::u16string(1, char16_t(0xDC00)) + u"x",                 // lone low surrogate
        std::u16string{char16_t(0xDC01), char16_t(0xD801)},          // pair in the wrong order
        std::u16string{u'a', char16_t(0xFFFF), char16_t(0xFFFE)},   // noncharacters
    };
    auto base = createKey(HKEY_CURRENT_USER, u"Software\\Odd");
    for (auto& name : names) {
        // Passing c_str() is enough, as none of these names contains a NUL. The name is used for
        // the key and again for a value in it, so both kinds of name are tested.
        auto key = createKey(base.get(), name.c_str());
        ASSERT_TRUE(key);
        ASSERT_EQ(setDword(key.get(), name.c_str(), 5), ERROR_SUCCESS);
        EXPECT_EQ(readValue(key.get(), name.c_str()).data, std::vector<BYTE>({5, 0, 0, 0}));
    }
    std::set<std::u16string> found;
    for (DWORD i = 0;; ++i) {
        char16_t name[32];
        DWORD chars = 32;
        if (RegEnumKeyExW(base.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        found.emplace(name, chars);
    }
    // Compared as sets, because the order of such names is not the point here. A name changed on
    // the way, or two that fell together, would make the sets differ.
    EXPECT_EQ(found, std::set<std::u16string>(std::begin(names), std::end(names)));
    // The 8-bit forms get replacement characters, never a crash or a buffer overrun.
    char narrow[32];
    DWORD chars = 32;
    EXPECT_EQ(RegEnumKeyExA(base.get(), 0, narrow, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The returned count must match the terminated text, so the count leaves out the NUL and the
    // NUL is inside the buffer.
    EXPECT_EQ(std::strlen(narrow), chars);
}

TEST_F(Registry, AccessRightsOfTheHandleAreChecked) {
    createKey(HKEY_CURRENT_USER, u"Software\\Rights");
    struct Case {
        REGSAM access;
        LONG set;
        LONG query;
    };
    const Case cases[] = {
        {KEY_READ, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        {KEY_SET_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {0, ERROR_SUCCESS, ERROR_SUCCESS},  // the device convention: no mask means every right
    };
    // The order of the rows matters. In the first the write is refused, so "v" does not exist yet
    // and its query may end in ERROR_FILE_NOT_FOUND. That is why a permitted query is only checked
    // for not being ERROR_ACCESS_DENIED.
    for (auto& c : cases) {
        auto key = openKey(HKEY_CURRENT_USER, u"Software\\Rights", c.access);
        EXPECT_EQ(setDword(key.get(), u"v", 1), c.set) << c.access;
        DWORD size = 0;
        LONG query = RegQueryValueExW(key.get(), u"v", nullptr, nullptr, nullptr, &size);
        if (c.query == ERROR_SUCCESS) {
            EXPECT_NE(query, ERROR_ACCESS_DENIED) << c.access;
        } else {
            EXPECT_EQ(query, c.query) << c.access;
        }
    }
}

TEST_F(Registry, AnsiFormsConvertNamesAndStringsThroughTheCodePage) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Caf\xe9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // Takes over the closing of the handle, also when an ASSERT leaves the test early. The raw
    // "key" stays usable for as long as "owned" lives.
    Key owned(key);
    const char text[] = "na\xefve";  // "naïve" in Windows-1252
    // sizeof counts the NUL: 5 characters and the NUL are 6 bytes in the code page. They are
    // stored as 6 UTF-16 units, or 12 bytes, which the wide read below confirms.
    ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);

    auto wide = openKey(HKEY_LOCAL_MACHINE, u"software\\CAFÉ");
    EXPECT_EQ(readValue(wide.get(), u"Name").data, bytesOf(std::u16string_view(u"naïve\0", 6)));

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // The ANSI query reports the size after conversion, 6 bytes, and not the 12 that are stored;
    // the caller can allocate exactly this much.
    EXPECT_EQ(size, 6u);
    char back[6];
    ASSERT_EQ(RegQueryValueExA(key, "name", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    EXPECT_STREQ(back, text);

    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
    Key ownedSoftware(software);
    char name[16];
    DWORD chars = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(software, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Caf\xe9");
    // 0xC9 is É and 0xE9 is é in Windows-1252, so the name has to be converted before it is
    // compared without regard to case. The parent handle has KEY_READ alone, and the deletion is
    // still expected to succeed.
    EXPECT_EQ(RegDeleteKeyA(software, "CAF\xc9"), ERROR_SUCCESS);
}

TEST_F(Registry, DesktopProgramsHaveARegistryOfTheirOwn) {
    // Puts the path space back to Device even when an ASSERT returns early, so that later tests do
    // not run in the desktop space. As the first local it is destroyed last, after the keys have
    // closed.
    struct SpaceGuard {
        ~SpaceGuard() { plat::setPathSpace(plat::PathSpace::Device); }
    } guard;
    auto device = createKey(HKEY_LOCAL_MACHINE, u"Software\\Shared Name");
    ASSERT_EQ(setDword(device.get(), u"where", 1), ERROR_SUCCESS);

    plat::setPathSpace(plat::PathSpace::Desktop);
    HKEY key = nullptr;
    // The same root and path are looked up in another store here, so the key made above is not
    // found.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Shared Name", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    auto desktop = createKey(HKEY_LOCAL_MACHINE, u"Software\\Shared Name");
    ASSERT_EQ(setDword(desktop.get(), u"where", 2), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(m_root.desktop() / ".plat" / "registry.db"));

    // A desktop-side host still reaches the device registry through its own root handle.
    Key deviceRoot(plat::openRegistryRoot(plat::PathSpace::Device, HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(deviceRoot);
    auto seen = openKey(deviceRoot.get(), u"Software\\Shared Name");
    EXPECT_EQ(readValue(seen.get(), u"where").data, std::vector<BYTE>({1, 0, 0, 0}));

    // A handle belongs to the store it was opened in. After the switch back the desktop handle
    // must still read 2; a lookup by the current space would give 1.
    plat::setPathSpace(plat::PathSpace::Device);
    EXPECT_EQ(readValue(device.get(), u"where").data, std::vector<BYTE>({1, 0, 0, 0}));
    EXPECT_EQ(readValue(desktop.get(), u"where").data, std::vector<BYTE>({2, 0, 0, 0})) << "a handle keeps its store";
}

TEST_F(Registry, ThreadsOfOneProcessWriteTogetherWithoutLoss) {
    constexpr int kThreads = 4, kEach = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop goes on changing "t" while the
        // threads run. The threads also create the same key at about the same time, and each must
        // get a usable handle to it.
        threads.emplace_back([t] {
            auto key = createKey(HKEY_CURRENT_USER, u"Software\\Threads");
            for (int i = 0; i < kEach; ++i) {
                auto name = plat::fromUtf8("t" + std::to_string(t) + "_" + std::to_string(i));
                EXPECT_EQ(setDword(key.get(), name.c_str(), static_cast<DWORD>(i)), ERROR_SUCCESS);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto key = openKey(HKEY_CURRENT_USER, u"Software\\Threads");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The names run from t0_0 to t3_149 and none repeats, so 4 times 150 writes must leave 600
    // values. A smaller number means that a write reported as successful was lost.
    EXPECT_EQ(values, static_cast<DWORD>(kThreads * kEach));
}

TEST_F(Registry, ARuntimeFolderThatIsALinkIsRefusedAndNothingIsWrittenThroughIt) {
    const std::filesystem::path elsewhere = m_root.device().parent_path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The link has to be in place before the first registry call of the test, as that call is the
    // one that would make or open the store in this folder.
    std::filesystem::create_directory_symlink(elsewhere, m_root.device() / ".plat");
    SetLastError(1234);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Planted", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(GetLastError(), 1234u);
    // The refusal must come before any file is made: a store created first and given up later
    // would leave something behind in the link's target.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// Inside a batch each change is still all or nothing: a refused one, and an inner batch taken back, leave the
// batch's other changes standing; a batch ended without its commit leaves nothing.
TEST_F(Registry, ABatchKeepsWhatItsCommitKeeps) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Batch");
    {
        plat::RegistryBatch batch;
        ASSERT_EQ(batch.status(), ERROR_SUCCESS);
        EXPECT_EQ(setDword(key.get(), u"kept", 1), ERROR_SUCCESS);
        createKey(HKEY_CURRENT_USER, u"Software\\Batch\\Child\\Grandchild");
        // Refused because Child has a subkey. The error undoes this one call and not the batch
        // around it, so Grandchild must still open at the end of the test.
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Batch\\Child"), ERROR_ACCESS_DENIED);
        {
            // Leaves its scope without a commit, so "takenBack" goes while "kept", written earlier
            // in the outer batch, stays.
            plat::RegistryBatch inner;
            ASSERT_EQ(inner.status(), ERROR_SUCCESS);
            EXPECT_EQ(setDword(key.get(), u"takenBack", 2), ERROR_SUCCESS);
        }
        {
            plat::RegistryBatch inner;
            EXPECT_EQ(setDword(key.get(), u"innerKept", 3), ERROR_SUCCESS);
            // An inner commit hands its changes to the outer batch; they last because that one is
            // committed too.
            EXPECT_EQ(inner.commit(), ERROR_SUCCESS);
        }
        EXPECT_EQ(RegFlushKey(key.get()), ERROR_SUCCESS) << "a flush inside the batch waits for nothing";
        EXPECT_EQ(batch.commit(), ERROR_SUCCESS);
    }
    {
        plat::RegistryBatch abandoned;
        EXPECT_EQ(setDword(key.get(), u"abandoned", 4), ERROR_SUCCESS);
    }
    EXPECT_EQ(readValue(key.get(), u"kept").result, ERROR_SUCCESS);
    EXPECT_EQ(readValue(key.get(), u"innerKept").result, ERROR_SUCCESS);
    EXPECT_EQ(readValue(key.get(), u"takenBack").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readValue(key.get(), u"abandoned").result, ERROR_FILE_NOT_FOUND);
    openKey(HKEY_CURRENT_USER, u"Software\\Batch\\Child\\Grandchild", KEY_READ);
}

// A key's time tells when it was last changed, in a batch as alone: each key the batch changed (a value set or
// deleted, a subkey made) has the time of its commit, a key it did not change keeps its own, and a batch taken
// back leaves every time as it was, then and at the next batch's commit.
TEST_F(Registry, ABatchGivesEachKeyItChangedTheTimeOfItsCommit) {
    const auto timeOf = [](HKEY key) {
        FILETIME written{};
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &written),
                  ERROR_SUCCESS);
        // Joins the two halves into one number, so that times can be compared with a single
        // operator.
        return uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    };
    auto values = createKey(HKEY_CURRENT_USER, u"Software\\Times\\Values");
    auto deleted = createKey(HKEY_CURRENT_USER, u"Software\\Times\\Deleted");
    auto parent = createKey(HKEY_CURRENT_USER, u"Software\\Times\\Parent");
    auto untouched = createKey(HKEY_CURRENT_USER, u"Software\\Times\\Untouched");
    ASSERT_EQ(setDword(deleted.get(), u"old", 1), ERROR_SUCCESS);
    HKEY keys[] = {values.get(), deleted.get(), parent.get(), untouched.get()};
    uint64_t before[std::size(keys)];
    // Taken after "old" was set, so the setup does not count as a change. The index ties each time
    // to its key: 0 to 2 are the keys that changeAll touches, and 3 is the one it leaves alone.
    for (size_t i = 0; i < std::size(keys); ++i) before[i] = timeOf(keys[i]);

    const auto changeAll = [&] {
        for (DWORD i = 0; i < 50; ++i)
            EXPECT_EQ(setDword(values.get(), plat::fromUtf8(std::to_string(i)).c_str(), i), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueW(deleted.get(), u"old"), ERROR_SUCCESS);
        // Making a subkey counts as a change of the parent, so the time checked is that of
        // "parent" and not of the new key.
        createKey(parent.get(), u"Child");
    };
    {
        plat::RegistryBatch abandoned;
        changeAll();
        // Written only in the batch that is taken back. If its mark survived, the next commit
        // would give this key a new time, and the last check of the test would fail.
        EXPECT_EQ(setDword(untouched.get(), u"takenBack", 1), ERROR_SUCCESS);
    }
    for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(timeOf(keys[i]), before[i]) << "taken back: key " << i;

    {
        plat::RegistryBatch batch;
        changeAll();
        ASSERT_EQ(batch.commit(), ERROR_SUCCESS);
    }
    for (size_t i = 0; i < 3; ++i) EXPECT_GT(timeOf(keys[i]), before[i]) << "changed: key " << i;
    EXPECT_EQ(timeOf(untouched.get()), before[3]);
}

// Another thread of the process waits for the batch's end and then finds its changes.
TEST_F(Registry, AnotherThreadWaitsForTheBatch) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Batch");
    // Held by pointer so that the batch can be ended before the join below. With the batch still
    // open, the join would wait for a reader that is itself waiting for the batch.
    auto batch = std::make_unique<plat::RegistryBatch>();
    ASSERT_EQ(setDword(key.get(), u"first", 1), ERROR_SUCCESS);
    HANDLE readerStarted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // -1 differs from the success expected below, so the last check also shows that the reader did
    // its read.
    LONG readerSaw = -1;
    std::thread reader([&] {
        SetEvent(readerStarted);
        readerSaw = readValue(key.get(), u"first").result;
    });
    // The event shows that the thread is running, not that it is already waiting in its read.
    // Either order passes: a read that comes early has to wait, and one that comes after the
    // commit finds the value at once.
    ASSERT_EQ(WaitForSingleObject(readerStarted, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(batch->commit(), ERROR_SUCCESS);
    batch.reset();
    // After the join "readerSaw" can be read without a lock, and the event can be closed because
    // no other thread uses it any more.
    reader.join();
    CloseHandle(readerStarted);
    EXPECT_EQ(readerSaw, ERROR_SUCCESS);
}

TEST_F(Registry, FlushKeyWritesTheStoreFile) {
    auto key = createKey(HKEY_CURRENT_USER, u"Software\\Flush");
    std::vector<BYTE> big(64 * 1024, 0x5A);
    ASSERT_EQ(RegSetValueExW(key.get(), u"big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())),
              ERROR_SUCCESS);
    auto file = plat::runtimeFolder() / "registry.db";
    // Measured after the write and before the flush, so the growth checked below is the work of
    // RegFlushKey. The file must gain at least the 65536 bytes of the value; it may gain more, as
    // a database stores data in pages of its own.
    auto before = std::filesystem::file_size(file);
    EXPECT_EQ(RegFlushKey(key.get()), ERROR_SUCCESS);
    EXPECT_GE(std::filesystem::file_size(file), before + big.size());
}

}  // namespace

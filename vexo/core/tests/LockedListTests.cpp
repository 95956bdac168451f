#include "DataFile.h"
#include "LockedList.h"

#include "plat/Files.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace {

void fill(CLockedList& list, std::vector<DWORD_PTR> values) {
    for (DWORD_PTR v : values) list.AddTail(v);
}

std::vector<DWORD_PTR> contents(CLockedList& list) {
    std::vector<DWORD_PTR> values;
    for (int i = 0; i < list.GetCount(); ++i) values.push_back(list.GetAt(i)->value);
    return values;
}

// Reads the list backwards through the prev links, so a broken link shows.
std::vector<DWORD_PTR> contentsBackwards(CLockedList& list) {
    std::vector<DWORD_PTR> values;
    auto* node = list.GetAt(list.GetCount() - 1);
    for (; node; node = node->prev) values.insert(values.begin(), node->value);
    return values;
}

TEST(LockedList, InsertAndRemoveByIndex) {
    struct Case {
        const char* name;
        std::vector<DWORD_PTR> start;
        void (*change)(CLockedList&);
        std::vector<DWORD_PTR> expected;
    };
    const Case cases[] = {
        {"insert at 0 of an empty list", {}, [](CLockedList& l) { l.InsertAt(0, 9); }, {9}},
        {"insert at 0 of three", {1, 2, 3}, [](CLockedList& l) { l.InsertAt(0, 9); }, {9, 1, 2, 3}},
        {"insert in the middle", {1, 2, 3}, [](CLockedList& l) { l.InsertAt(2, 9); }, {1, 2, 9, 3}},
        {"insert at 5 of three appends", {1, 2, 3}, [](CLockedList& l) { l.InsertAt(5, 9); }, {1, 2, 3, 9}},
        {"remove the head", {1, 2, 3}, [](CLockedList& l) { l.RemoveAt(0); }, {2, 3}},
        {"remove the tail", {1, 2, 3}, [](CLockedList& l) { l.RemoveAt(2); }, {1, 2}},
        {"remove index 3 of three changes nothing", {1, 2, 3}, [](CLockedList& l) { l.RemoveAt(3); }, {1, 2, 3}},
        {"remove the only node", {7}, [](CLockedList& l) { l.RemoveAt(0); }, {}},
        {"remove all", {1, 2, 3}, [](CLockedList& l) { l.RemoveAll(); }, {}},
    };
    for (const Case& c : cases) {
        CLockedList list;
        fill(list, c.start);
        c.change(list);
        EXPECT_EQ(contents(list), c.expected) << c.name;
        EXPECT_EQ(contentsBackwards(list), c.expected) << c.name;
        EXPECT_EQ(list.GetCount(), static_cast<int>(c.expected.size())) << c.name;
    }
}

TEST(LockedList, IndexZeroOfAnEmptyListIsNull) {
    CLockedList list;
    EXPECT_EQ(list.GetAt(0), nullptr);
}

TEST(LockedList, CursorStepsAndIsDroppedByChanges) {
    CLockedList list;
    fill(list, {10, 11, 12, 13, 14});
    EXPECT_EQ(list.GetAt(2)->value, 12u);
    EXPECT_EQ(list.GetAt(3)->value, 13u);  // cursor + 1
    EXPECT_EQ(list.GetAt(2)->value, 12u);  // cursor - 1
    EXPECT_EQ(list.GetAt(2)->value, 12u);  // the cursor itself
    // A change shifts the indexes: a stale cursor would answer 12 at index 3 here.
    list.InsertAt(0, 9);
    EXPECT_EQ(list.GetAt(3)->value, 12u);
    list.RemoveAt(0);
    EXPECT_EQ(list.GetAt(2)->value, 12u);
    EXPECT_EQ(list.GetAt(3)->value, 13u);
    list.RemoveAt(2);
    EXPECT_EQ(list.GetAt(2)->value, 13u);
}

TEST(LockedList, AppendingKeepsTheCursor) {
    CLockedList list;
    fill(list, {1, 2});
    auto* second = list.GetAt(1);
    list.AddTail(3);
    EXPECT_EQ(list.GetAt(2)->value, 3u);
    EXPECT_EQ(second->next, list.GetAt(2));
}

TEST(LockedList, RemovingPastTheEndReleasesTheLock) {
    CLockedList list;
    fill(list, {1, 2, 3});
    list.RemoveAt(3);
    std::atomic<bool> done{false};
    std::thread other([&] {
        list.Lock();
        list.Unlock();
        done.store(true);
    });
    other.join();
    EXPECT_TRUE(done.load());
}

TEST(LockedList, HoldingTheLockAcrossAWalkKeepsOthersOut) {
    CLockedList list;
    fill(list, {1, 2, 3});
    list.Lock();
    std::atomic<bool> appended{false};
    std::thread other([&] {
        list.AddTail(4);
        appended.store(true);
    });
    for (int i = 0; i < list.GetCount(); ++i) list.GetAt(i);
    EXPECT_FALSE(appended.load());
    EXPECT_EQ(list.GetCount(), 3);
    list.Unlock();
    other.join();
    EXPECT_EQ(list.GetCount(), 4);
}

TEST(LockedList, CountNowAnswersWhileAnotherThreadHoldsTheList) {
    CLockedList list;
    fill(list, {1, 2, 3});
    list.Lock();
    std::promise<int> counted;
    std::thread other([&] { counted.set_value(list.CountNow()); });
    auto answer = counted.get_future();
    const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    list.Unlock();
    other.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.get(), 3);
}

TEST(LockedList, PayloadsOfAnyTypeAreOwnedByTheirNodes) {
    CLockedListOf<CString> texts;
    texts.AddTail(CString(u"b"));
    texts.InsertAt(0, CString(u"a"));
    texts.AddTail(CString(u"c"));
    texts.RemoveAt(1);
    ASSERT_EQ(texts.GetCount(), 2);
    EXPECT_EQ(texts.GetAt(0)->value, CString(u"a"));
    EXPECT_EQ(texts.GetAt(1)->value, CString(u"c"));
}

class LockedListFile : public ::testing::Test {
protected:
    HANDLE open(DWORD disposition, DWORD access) {
        return CreateFile(u"\\list.bin", access, 0, nullptr, disposition, 0, nullptr);
    }
    void writeBytes(const std::vector<BYTE>& bytes) {
        std::ofstream(root.device() / "list.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    testsupport::TempDeviceRoot root;
};

TEST_F(LockedListFile, WrittenListReadsBackInOrder) {
    CLockedList written;
    fill(written, {5, 0, 0xFFFFFFFFu, 42});
    HANDLE file = open(CREATE_ALWAYS, GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(written.Write(file));
    CloseHandle(file);

    CLockedList read;
    file = open(OPEN_EXISTING, GENERIC_READ);
    EXPECT_TRUE(read.Read(file));
    CloseHandle(file);
    EXPECT_EQ(contents(read), (std::vector<DWORD_PTR>{5, 0, 0xFFFFFFFFu, 42}));
}

TEST_F(LockedListFile, DamagedFilesFail) {
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        std::vector<DWORD_PTR> kept;
    };
    const Case cases[] = {
        {"negative count adds nothing", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, {}},
        {"no count", {1, 0}, {}},
        {"values end early: those read stay", {3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0}, {7, 8}},
        {"huge count over a short file", {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}, {1}},
    };
    for (const Case& c : cases) {
        writeBytes(c.bytes);
        CLockedList list;
        HANDLE file = open(OPEN_EXISTING, GENERIC_READ);
        EXPECT_FALSE(list.Read(file)) << c.name;
        CloseHandle(file);
        EXPECT_EQ(contents(list), c.kept) << c.name;
    }
}

TEST_F(LockedListFile, ValueBeyondThirtyTwoBitsIsNotWritten) {
    CLockedList list;
    list.AddTail(static_cast<DWORD_PTR>(1) << 40);
    HANDLE file = open(CREATE_ALWAYS, GENERIC_WRITE);
    EXPECT_FALSE(list.Write(file));
    CloseHandle(file);
}

}  // namespace

// Lists, arrays, maps and the critical section, as the programs use them.
#include "plat/AfxArray.h"
#include "plat/AfxList.h"
#include "plat/AfxMap.h"
#include "plat/AfxSync.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Turns a small number into a pointer value. The collections just store and compare such pointers,
// so they must not be dereferenced.
void* ptr(uintptr_t value) { return reinterpret_cast<void*>(value); }

// GetNext returns the element at pos and moves pos on in the same call. After the last element pos
// is null, which ends the loop; an empty list starts with null.
std::vector<uintptr_t> forward(const CPtrList& list) {
    std::vector<uintptr_t> values;
    for (POSITION pos = list.GetHeadPosition(); pos;) values.push_back(reinterpret_cast<uintptr_t>(list.GetNext(pos)));
    return values;
}

// Walks from the tail, so it depends on the backward links. Together with forward it shows whether
// an insertion or removal repaired both directions.
std::vector<uintptr_t> backward(const CPtrList& list) {
    std::vector<uintptr_t> values;
    for (POSITION pos = list.GetTailPosition(); pos;) values.push_back(reinterpret_cast<uintptr_t>(list.GetPrev(pos)));
    return values;
}

using Values = std::vector<uintptr_t>;

TEST(CPtrList, KeepsOrderBothWays) {
    CPtrList list;
    EXPECT_TRUE(list.IsEmpty());
    list.AddTail(ptr(2));
    list.AddTail(ptr(3));
    list.AddHead(ptr(1));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(forward(list), (Values{1, 2, 3}));
    EXPECT_EQ(backward(list), (Values{3, 2, 1}));
    EXPECT_EQ(list.GetHead(), ptr(1));
    EXPECT_EQ(list.GetTail(), ptr(3));
}

TEST(CPtrList, RemoveAtDuringIterationKeepsTheWalkGoing) {
    struct Case {
        const char* name;
        Values start;
        Values kept;  // odd values are removed while walking
    };
    const Case cases[] = {
        {"head, middle and tail", {1, 2, 3, 4, 5}, {2, 4}},
        {"every element", {1, 3, 5}, {}},
        {"none", {2, 4}, {2, 4}},
        {"single", {7}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        CPtrList list;
        for (uintptr_t v : c.start) list.AddTail(ptr(v));
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            // The position is saved before GetNext moves pos on. RemoveAt then takes out the saved
            // element, and pos already stands on the next one, so the walk does not depend on the
            // removed element.
            POSITION current = pos;
            auto value = reinterpret_cast<uintptr_t>(list.GetNext(pos));
            if (value % 2 == 1) list.RemoveAt(current);
        }
        EXPECT_EQ(forward(list), c.kept) << c.name;
        // The backward walk must give the kept values in reverse, which fails if a removal mended
        // only the forward links.
        EXPECT_EQ(backward(list), Values(c.kept.rbegin(), c.kept.rend())) << c.name;
        EXPECT_EQ(list.GetCount(), static_cast<INT_PTR>(c.kept.size())) << c.name;
    }
}

TEST(CPtrList, InsertsFindsAndRemovesAtBothEnds) {
    CPtrList list;
    // Positions stay usable while elements are inserted around them; two and four serve as anchors
    // for the insertions that follow.
    POSITION two = list.AddTail(ptr(2));
    list.InsertBefore(two, ptr(1));
    POSITION four = list.InsertAfter(two, ptr(4));
    list.InsertBefore(four, ptr(3));
    list.InsertBefore(nullptr, ptr(0));  // null: at the head
    list.InsertAfter(nullptr, ptr(5));   // null: at the tail
    EXPECT_EQ(forward(list), (Values{0, 1, 2, 3, 4, 5}));

    // The values now equal their indexes, so the value 3 must be found at index 3.
    EXPECT_EQ(list.Find(ptr(3)), list.FindIndex(3));
    EXPECT_EQ(list.Find(ptr(9)), nullptr);
    list.AddTail(ptr(3));
    POSITION first = list.Find(ptr(3));
    // With a start position, Find begins behind it, so passing the previous hit finds the next
    // equal element. The second 3 was added behind 0 to 5 and therefore has index 6.
    POSITION second = list.Find(ptr(3), first);
    EXPECT_EQ(second, list.FindIndex(6));
    EXPECT_EQ(list.Find(ptr(3), second), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    EXPECT_EQ(list.FindIndex(7), nullptr);

    list.SetAt(first, ptr(30));
    EXPECT_EQ(list.GetAt(list.FindIndex(3)), ptr(30));
    EXPECT_EQ(list.RemoveHead(), ptr(0));
    // The tail is the second 3. The first one was overwritten with 30 and stays in its place.
    EXPECT_EQ(list.RemoveTail(), ptr(3));
    EXPECT_EQ(forward(list), (Values{1, 2, 30, 4, 5}));

    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    list.AddHead(ptr(8));  // usable again after RemoveAll
    EXPECT_EQ(forward(list), (Values{8}));
}

TEST(CPtrList, AppendsAnotherListOrItself) {
    CPtrList list, other;
    list.AddTail(ptr(1));
    list.AddTail(ptr(2));
    other.AddTail(ptr(8));
    other.AddTail(ptr(9));
    list.AddTail(&other);
    // The other list goes in front as a block in its own order, 8 then 9, not reversed as it would
    // be by adding its elements to the head one at a time.
    list.AddHead(&other);
    EXPECT_EQ(forward(list), (Values{8, 9, 1, 2, 8, 9}));
    // When a list is appended to itself, just the elements present at the start may be copied, or
    // the walk would chase its own additions without end. The count goes from 2 to 4 here and to 8
    // with AddHead.
    other.AddTail(&other);
    EXPECT_EQ(forward(other), (Values{8, 9, 8, 9}));
    other.AddHead(&other);
    EXPECT_EQ(forward(other), (Values{8, 9, 8, 9, 8, 9, 8, 9}));
}

TEST(CStringList, FindsTextsAndOwnsCopies) {
    CStringList list;
    {
        // The CString is gone at the end of this block, so the list can find "beta" later only if
        // it holds the text itself.
        CString temporary(u"beta");
        list.AddTail(u"alpha");
        list.AddTail(temporary);
    }
    EXPECT_EQ(list.Find(u"beta"), list.FindIndex(1));
    // Find compares the exact text, so a difference in case is a miss.
    EXPECT_EQ(list.Find(u"BETA"), nullptr);
    CString head = list.RemoveHead();
    EXPECT_EQ(plat::toUtf8(head.str()), "alpha");
    EXPECT_EQ(plat::toUtf8(list.GetHead().str()), "beta");
}

TEST(CArray, SetSizeGrowsWithZerosAndShrinks) {
    CDWordArray array;
    EXPECT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[2], 0u);
    array[1] = 7;
    EXPECT_TRUE(array.SetSize(1, 10));
    EXPECT_TRUE(array.SetSize(2));
    EXPECT_EQ(array[1], 0u);  // the shrunk element does not come back
    // A negative size is refused and the array keeps its two elements.
    EXPECT_FALSE(array.SetSize(-1));
    EXPECT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array.GetUpperBound(), 1);
}

TEST(CArray, AddInsertAndRemoveKeepIndexesStraight) {
    CDWordArray array;
    EXPECT_EQ(array.Add(10), 0);
    EXPECT_EQ(array.Add(20), 1);
    EXPECT_TRUE(array.InsertAt(1, 15));
    // The third argument is a repeat count, so two fives go in front and the array becomes 5, 5,
    // 10, 15, 20.
    EXPECT_TRUE(array.InsertAt(0, 5, 2));
    EXPECT_TRUE(array.InsertAt(7, 99));  // past the end: grows with zeros up to the index
    const DWORD expected[] = {5, 5, 10, 15, 20, 0, 0, 99};
    ASSERT_EQ(array.GetSize(), static_cast<INT_PTR>(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(array.GetAt(static_cast<INT_PTR>(i)), expected[i]);

    // Indexes 5 and 6 are the two zeros that filled the gap before 99. The next call drops one of
    // the two fives.
    array.RemoveAt(5, 2);
    array.RemoveAt(0);
    const DWORD afterRemove[] = {5, 10, 15, 20, 99};
    ASSERT_EQ(array.GetSize(), 5);
    EXPECT_TRUE(std::equal(array.GetData(), array.GetData() + 5, afterRemove));

    // Removing while walking backwards, as the programs drop finished entries.
    for (INT_PTR i = array.GetUpperBound(); i >= 0; --i) {
        if (array[i] % 10 == 0) array.RemoveAt(i);
    }
    ASSERT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[0], 5u);
    EXPECT_EQ(array[1], 15u);
    EXPECT_EQ(array[2], 99u);

    // Index 5 lies beyond the three elements, so the array grows to six, with zeros at 3 and 4.
    EXPECT_TRUE(array.SetAtGrow(5, 1));
    EXPECT_EQ(array.GetSize(), 6);
    EXPECT_EQ(array[4], 0u);
    EXPECT_FALSE(array.InsertAt(-1, 1));
    array.RemoveAll();
    EXPECT_TRUE(array.IsEmpty());
}

TEST(CArray, ElementsOfTheArrayItselfCanBeAddedWhileItGrows) {
    CStringArray array;
    array.Add(u"seed text long enough to live on the heap");
    // The argument is a reference into the array's own storage. When Add has to move the elements
    // to a larger block, the text must be taken before the old block goes away.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(array.Add(array[0]), i + 1);
    EXPECT_EQ(plat::toUtf8(array[100].str()), "seed text long enough to live on the heap");
    // The same danger exists without growth, because making room shifts the element that the
    // argument refers to. The size goes from 101 to 121 here, and to 501 with the next call.
    EXPECT_TRUE(array.InsertAt(0, array[50], 20));
    EXPECT_TRUE(array.SetAtGrow(500, array[3]));
    EXPECT_EQ(array[500], array[0]);
    // Append returns the index of the first element it added, which is the old size 501. Doubling
    // the array then gives 1002.
    EXPECT_EQ(array.Append(array), 501);
    EXPECT_EQ(array.GetSize(), 1002);
    EXPECT_EQ(array[1001], array[0]);
}

TEST(CArray, CopyAndAppendOtherArrays) {
    CStringArray source, target;
    source.Add(u"a");
    source.Add(u"b");
    target.Add(u"x");
    EXPECT_EQ(target.Append(source), 1);
    EXPECT_EQ(target.GetCount(), 3);
    // This form takes a pointer to an array and inserts its elements from index 1 on, so x, a, b
    // becomes x, a, b, a, b.
    EXPECT_TRUE(target.InsertAt(1, &source));
    EXPECT_EQ(plat::toUtf8((target[0] + target[1] + target[2] + target[3] + target[4]).str()), "xabab");
    EXPECT_TRUE(target.Copy(source));
    EXPECT_EQ(target.GetSize(), 2);
    // Changing the source after Copy must not show in the target.
    source.SetAt(0, u"changed");
    EXPECT_EQ(plat::toUtf8(target[0].str()), "a");
    CByteArray bytes;
    bytes.Add(0xFF);
    bytes.ElementAt(0) = 0x7F;
    EXPECT_EQ(bytes.GetAt(0), 0x7F);
    CPtrArray pointers;
    pointers.SetSize(2);
    EXPECT_EQ(pointers[1], nullptr);
}

// Collects the keys in the order the map walks its buckets. GetNextAssoc fills in key and value
// and moves pos on, to null after the last entry.
std::vector<uintptr_t> keysInOrder(const CMapPtrToPtr& map) {
    std::vector<uintptr_t> keys;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        void* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        keys.push_back(reinterpret_cast<uintptr_t>(key));
    }
    return keys;
}

TEST(CMapPtrToPtr, StoresLooksUpAndRemoves) {
    CMapPtrToPtr map;
    void* value = ptr(1);
    EXPECT_FALSE(map.Lookup(ptr(0x100), value));
    map.SetAt(ptr(0x100), ptr(0xA));
    map[ptr(0x200)] = ptr(0xB);
    // Setting a key that exists replaces its value and adds no entry, so the count below is 2 and
    // not 3.
    map.SetAt(ptr(0x100), ptr(0xC));  // replaces
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_TRUE(map.Lookup(ptr(0x100), value));
    EXPECT_EQ(value, ptr(0xC));
    EXPECT_EQ(map[ptr(0x300)], nullptr);  // operator[] adds a null value
    EXPECT_EQ(map.GetCount(), 3);
    // The first removal succeeds even though the stored value is null, since what counts is the
    // key. The second finds nothing and reports that.
    EXPECT_TRUE(map.RemoveKey(ptr(0x300)));
    EXPECT_FALSE(map.RemoveKey(ptr(0x300)));
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_FALSE(map.Lookup(ptr(0x100), value));
}

TEST(CMapPtrToPtr, IteratesByBucketOfTheAddressShiftedByFour) {
    // The low four bits are shifted out, so 0x120 becomes 0x12, which is 18.
    EXPECT_EQ(HashKey(ptr(0x120)), 0x12u);
    CMapPtrToPtr map;
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    // Buckets: 0x20 -> 2, 0x10 -> 1, 0x30 -> 3, 0x120 -> 18 % 17 = 1 (added after 0x10, so listed first).
    for (uintptr_t key : {0x20, 0x10, 0x30, 0x120}) map.SetAt(ptr(key), ptr(key + 1));
    EXPECT_EQ(keysInOrder(map), (Values{0x120, 0x10, 0x20, 0x30}));

    map.InitHashTable(5);  // redistributes: 0x10 -> 1, 0x20 -> 2, 0x30 -> 3, 0x120 -> 3
    EXPECT_EQ(map.GetCount(), 4);
    void* value = nullptr;
    EXPECT_TRUE(map.Lookup(ptr(0x120), value));
    EXPECT_EQ(value, ptr(0x121));
    // With five buckets, 0x30 and 0x120 share bucket 3, as 18 % 5 is 3. Their order inside it is
    // left open, and just the first key is checked, which is alone in bucket 1.
    Values keys = keysInOrder(map);
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], 0x10u);
}

TEST(CMapPtrToPtr, RemovingTheEntryJustReturnedKeepsIterating) {
    CMapPtrToPtr map;
    // The keys 0x10 to 0x400 in steps of 0x10 make 64 entries. That is more than the 17 buckets,
    // so some buckets hold several entries and removals happen inside their chains.
    for (uintptr_t key = 0x10; key <= 0x400; key += 0x10) map.SetAt(ptr(key), ptr(key));
    size_t visited = 0;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        void* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        ++visited;
        // Dividing by 0x10 numbers the keys 1 to 64. Those not divisible by 3 are removed right
        // after the map returned them, which leaves 21, and the walk must still visit all 64.
        if ((reinterpret_cast<uintptr_t>(key) / 0x10) % 3 != 0) {
            EXPECT_TRUE(map.RemoveKey(key));
        }
    }
    EXPECT_EQ(visited, 64u);
    EXPECT_EQ(map.GetCount(), 21);
    for (uintptr_t key : keysInOrder(map)) EXPECT_EQ((key / 0x10) % 3, 0u);
}

TEST(CMapStringToString, KeysAreExactTexts) {
    CMapStringToString map;
    map.SetAt(u"Audio", u"mp3;ogg");
    map[u"Video"] = u"avi";
    CString value;
    EXPECT_TRUE(map.Lookup(u"Audio", value));
    EXPECT_EQ(plat::toUtf8(value.str()), "mp3;ogg");
    EXPECT_FALSE(map.Lookup(u"audio", value));
    // The hash multiplies by 33 and adds the next character, so "ab" gives 97 * 33 + 98 = 3299.
    EXPECT_EQ(HashKey(u"ab"), static_cast<UINT>('a' * 33 + 'b'));

    CMapStringToPtr pointers;
    int target = 0;
    pointers.SetAt(CString(u"k"), &target);
    void* found = nullptr;
    EXPECT_TRUE(pointers.Lookup(u"k", found));
    EXPECT_EQ(found, &target);

    CMapWordToPtr words;
    words.SetAt(WORD(7), &target);
    EXPECT_TRUE(words.Lookup(7, found));
    EXPECT_FALSE(words.Lookup(8, found));
}

TEST(CCriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CCriticalSection section;
    long counter = 0;
    // The counter is a plain long, so the section alone keeps increments from being lost. Each
    // Lock needs its own Unlock; with one missing, the thread would keep the section and the
    // others would wait forever.
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            section.Lock();
            section.Lock(INFINITE);  // the owner may enter again
            ++counter;
            section.Unlock();
            section.Unlock();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    // The counter is read after all threads have ended. Four threads with 20000 rounds each give
    // 80000, and a lower number would mean that two were inside at once.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace

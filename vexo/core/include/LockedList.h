// CLockedList: the doubly-linked list that every shared list is built on, with a cached cursor for stepping
// through it by index and its own CMutexLock. CLockedListOf<T> carries any payload in the same design;
// CLockedList carries one number (or pointer) per node and can be stored in a data file.
//
// Every operation takes the list's lock on entry and releases it before it returns. A node returned by GetAt
// stays valid only while no other thread removes it: code that walks a list other threads change holds the
// lock (Lock/Unlock, or CMutexLockGuard on GetLock()) across the whole walk.
#pragma once

#include "MutexLock.h"
#include "OutOfMemory.h"

#include "plat/Types.h"

#include <atomic>
#include <utility>
#include <vector>

template <class T>
class CLockedListOf {
public:
    struct Node {
        T value;
        Node* next;
        Node* prev;
    };

    CLockedListOf() = default;
    virtual ~CLockedListOf() { RemoveAll(); }
    CLockedListOf(const CLockedListOf&) = delete;
    CLockedListOf& operator=(const CLockedListOf&) = delete;

    // The node at index (0 <= index < count), found from the cursor when the index is the cursor's or its
    // neighbour's, else by walking from the head; the cursor moves to it. Null when there is no such node.
    Node* GetAt(int index) {
        CMutexLockGuard hold(m_lock);
        Node* node = nullptr;
        if (m_pCursor) {
            if (index == m_nCursor) node = m_pCursor;
            else if (index == m_nCursor - 1) node = m_pCursor->prev;
            else if (index == m_nCursor + 1) node = m_pCursor->next;
        }
        if (!node) node = walkFromHead(index);
        m_pCursor = node;
        m_nCursor = node ? index : -1;
        return node;
    }

    // Appends a node; the cursor stays.
    void AddTail(T value) {
        Node* node = NewWithRetry<Node>(Node{std::move(value), nullptr, nullptr});
        CMutexLockGuard hold(m_lock);
        node->prev = m_pTail;
        if (m_pTail) m_pTail->next = node;
        else m_pHead = node;
        m_pTail = node;
        ++m_nCount;
    }

    // Links a node in before the node at index (appends when index is at or past the end); drops the cursor.
    void InsertAt(int index, T value) {
        CMutexLockGuard hold(m_lock);
        dropCursor();
        Node* before = index >= 0 ? walkFromHead(index) : nullptr;
        if (!before) {
            AddTail(std::move(value));
            return;
        }
        Node* node = NewWithRetry<Node>(Node{std::move(value), before, before->prev});
        if (before->prev) before->prev->next = node;
        else m_pHead = node;
        before->prev = node;
        ++m_nCount;
    }

    // Unlinks and frees the node at index and drops the cursor; an index past the end changes nothing.
    void RemoveAt(int index) {
        CMutexLockGuard hold(m_lock);
        Node* node = index >= 0 ? walkFromHead(index) : nullptr;
        if (!node) return;
        if (node->prev) node->prev->next = node->next;
        else m_pHead = node->next;
        if (node->next) node->next->prev = node->prev;
        else m_pTail = node->prev;
        --m_nCount;
        dropCursor();
        delete node;
    }

    void RemoveAll() {
        CMutexLockGuard hold(m_lock);
        Node* node = m_pHead;
        while (node) delete std::exchange(node, node->next);
        m_pHead = m_pTail = nullptr;
        dropCursor();
        m_nCount = 0;
    }

    int GetCount() {
        CMutexLockGuard hold(m_lock);
        return m_nCount;
    }

    // The count without taking the lock, for lists whose every change is one step (one node added or removed,
    // or all removed): it is then a count the list had at some moment during the call, as GetCount's is, and a
    // reader neither waits for a holder of the lock nor dispatches messages while it waits.
    int CountNow() const { return m_nCount.load(std::memory_order_acquire); }

    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }
    CMutexLock& GetLock() { return m_lock; }

private:
    // Under m_lock.
    Node* walkFromHead(int index) const {
        if (index < 0 || index >= m_nCount) return nullptr;
        Node* node = m_pHead;
        for (int i = 0; i < index && node; ++i) node = node->next;
        return node;
    }
    void dropCursor() {
        m_pCursor = nullptr;
        m_nCursor = -1;
    }

    // All under m_lock.
    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    Node* m_pCursor = nullptr;  // the node the last indexed access returned, or null
    int m_nCursor = -1;
    std::atomic<int> m_nCount{0};  // changed under m_lock; CountNow reads it without
    CMutexLock m_lock;
};

// One number (or pointer) per node; the numbers can be stored in a data file as u32 values.
class CLockedList : public CLockedListOf<DWORD_PTR> {
public:
    // Reads a u32 count and that many u32 values, appending each. 1 on success; 0 (with a log line) when a read
    // is short or fails or the count is negative. Values read before the failure stay in the list.
    BOOL Read(HANDLE file);
    // Writes the count and every value as u32 in list order. 1 on success; 0 as soon as a write fails or a value
    // does not fit in 32 bits.
    BOOL Write(HANDLE file);
    // The same bytes appended to out; 0 when a value does not fit in 32 bits.
    BOOL AppendTo(std::vector<BYTE>& out);
};

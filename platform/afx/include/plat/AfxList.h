// The framework's doubly linked lists: CList<TYPE, ARG_TYPE>, CPtrList, CObList, CStringList.
#pragma once

#include "plat/AfxCollections.h"
#include "plat/AfxObject.h"
#include "plat/AfxString.h"

#include <utility>

// A POSITION is the address of a node. It stays valid until that node is removed; removing the element at a
// POSITION that GetNext already moved past is the supported way to delete while iterating.
//
// The block size is accepted for source compatibility but nodes are allocated one by one, so that a stale
// POSITION is caught by the sanitizers instead of silently reusing a recycled node.
//
// Calls on an empty list or with a null POSITION where an element is required (GetHead, RemoveHead, GetAt ...)
// are caller errors: they ASSERT in debug builds; RemoveHead/RemoveTail then return a default value.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };

public:
    explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { ASSERT(m_head); return m_head->data; }
    const TYPE& GetHead() const { ASSERT(m_head); return m_head->data; }
    TYPE& GetTail() { ASSERT(m_tail); return m_tail->data; }
    const TYPE& GetTail() const { ASSERT(m_tail); return m_tail->data; }

    TYPE RemoveHead() {
        ASSERT(m_head);
        if (!m_head) return TYPE();
        TYPE value = std::move(m_head->data);
        unlink(m_head);
        return value;
    }
    TYPE RemoveTail() {
        ASSERT(m_tail);
        if (!m_tail) return TYPE();
        TYPE value = std::move(m_tail->data);
        unlink(m_tail);
        return value;
    }

    POSITION AddHead(ARG_TYPE value) { return InsertBefore(toPosition(m_head), value); }
    POSITION AddTail(ARG_TYPE value) { return InsertAfter(toPosition(m_tail), value); }
    // Copies every element of the other list (which may be this list) to the front or the back.
    void AddHead(const CList* other) {
        INT_PTR remaining = other->GetCount();
        for (POSITION pos = other->GetTailPosition(); remaining-- > 0;) AddHead(other->GetPrev(pos));
    }
    void AddTail(const CList* other) {
        INT_PTR remaining = other->GetCount();
        for (POSITION pos = other->GetHeadPosition(); remaining-- > 0;) AddTail(other->GetNext(pos));
    }

    void RemoveAll() {
        while (m_head) unlink(m_head);
    }

    POSITION GetHeadPosition() const { return toPosition(m_head); }
    POSITION GetTailPosition() const { return toPosition(m_tail); }

    // The element at pos; pos moves to the next (or previous) node, null after the last.
    TYPE& GetNext(POSITION& pos) {
        Node* node = toNode(pos);
        pos = toPosition(node->next);
        return node->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        Node* node = toNode(pos);
        pos = toPosition(node->next);
        return node->data;
    }
    TYPE& GetPrev(POSITION& pos) {
        Node* node = toNode(pos);
        pos = toPosition(node->prev);
        return node->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        Node* node = toNode(pos);
        pos = toPosition(node->prev);
        return node->data;
    }

    TYPE& GetAt(POSITION pos) { return toNode(pos)->data; }
    const TYPE& GetAt(POSITION pos) const { return toNode(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE value) { toNode(pos)->data = value; }
    void RemoveAt(POSITION pos) {
        ASSERT(pos);
        if (pos) unlink(toNode(pos));
    }

    // A null pos inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION pos, ARG_TYPE value) {
        Node* next = pos ? toNode(pos) : m_head;
        Node* node = new Node{next, next ? next->prev : nullptr, TYPE(value)};
        link(node);
        return toPosition(node);
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE value) {
        Node* prev = pos ? toNode(pos) : m_tail;
        Node* node = new Node{prev ? prev->next : nullptr, prev, TYPE(value)};
        link(node);
        return toPosition(node);
    }

    // The first element equal to value after startAfter (from the head when null), or null.
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const {
        Node* node = startAfter ? toNode(startAfter)->next : m_head;
        for (; node; node = node->next) {
            if (node->data == value) return toPosition(node);
        }
        return nullptr;
    }
    // The position of the index-th element, or null when index is outside the list.
    POSITION FindIndex(INT_PTR index) const {
        if (index < 0 || index >= m_count) return nullptr;
        Node* node = m_head;
        while (index-- > 0) node = node->next;
        return toPosition(node);
    }

private:
    static POSITION toPosition(Node* node) { return reinterpret_cast<POSITION>(node); }
    static Node* toNode(POSITION pos) {
        ASSERT(pos);
        return reinterpret_cast<Node*>(pos);
    }

    // node->next and node->prev are already set to its neighbours.
    void link(Node* node) {
        (node->prev ? node->prev->next : m_head) = node;
        (node->next ? node->next->prev : m_tail) = node;
        ++m_count;
    }
    void unlink(Node* node) {
        (node->prev ? node->prev->next : m_head) = node->next;
        (node->next ? node->next->prev : m_tail) = node->prev;
        --m_count;
        delete node;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};

class CPtrList : public CList<void*, void*> {
public:
    using CList::CList;
};

class CObList : public CList<CObject*, CObject*> {
public:
    using CList::CList;
};

class CStringList : public CList<CString, const CString&> {
public:
    using CList::CList;
};

// The framework's growable arrays: CArray<TYPE, ARG_TYPE>, CStringArray, CDWordArray, CPtrArray, CByteArray.
#pragma once

#include "plat/AfxCollections.h"
#include "plat/AfxString.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

// Growing calls report a failed allocation instead of raising it: Add and Append return -1, SetSize,
// SetAtGrow, InsertAt and Copy return FALSE, and the array is left as it was.
// Indexes outside the array are caller errors for GetAt/SetAt/ElementAt/operator[] (ASSERT in debug builds);
// RemoveAt removes only the part of the range that exists.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_items.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // New elements are value-initialised (0 for numbers and pointers). growBy is accepted for compatibility.
    BOOL SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        (void)growBy;
        if (newSize < 0) return FALSE;
        return guarded([&] { m_items.resize(static_cast<size_t>(newSize)); });
    }
    void FreeExtra() { m_items.shrink_to_fit(); }
    void RemoveAll() { std::vector<TYPE>().swap(m_items); }

    const TYPE& GetAt(INT_PTR index) const { return m_items[checked(index)]; }
    TYPE& GetAt(INT_PTR index) { return m_items[checked(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE value) { m_items[checked(index)] = value; }
    TYPE& ElementAt(INT_PTR index) { return m_items[checked(index)]; }
    const TYPE& operator[](INT_PTR index) const { return m_items[checked(index)]; }
    TYPE& operator[](INT_PTR index) { return m_items[checked(index)]; }

    const TYPE* GetData() const { return m_items.data(); }
    TYPE* GetData() { return m_items.data(); }

    BOOL SetAtGrow(INT_PTR index, ARG_TYPE value) {
        if (index < 0) return FALSE;
        return guarded([&] {
            TYPE copy(value);
            if (index >= GetSize()) m_items.resize(static_cast<size_t>(index) + 1);
            m_items[static_cast<size_t>(index)] = std::move(copy);
        });
    }
    // The index of the new element, or -1 when it could not be stored.
    INT_PTR Add(ARG_TYPE value) {
        return guarded([&] { m_items.push_back(TYPE(value)); }) ? GetUpperBound() : -1;
    }
    // The index of the first appended element, or -1.
    INT_PTR Append(const CArray& other) {
        INT_PTR first = GetSize();
        return guarded([&] {
            std::vector<TYPE> copy(other.m_items);
            m_items.insert(m_items.end(), copy.begin(), copy.end());
        }) ? first : -1;
    }
    BOOL Copy(const CArray& other) {
        return &other == this || guarded([&] { m_items = other.m_items; });
    }

    // An index past the end first grows the array up to it, as the framework does.
    BOOL InsertAt(INT_PTR index, ARG_TYPE value, INT_PTR count = 1) {
        if (index < 0 || count < 0) return FALSE;
        return guarded([&] {
            TYPE copy(value);
            if (index > GetSize()) m_items.resize(static_cast<size_t>(index));
            m_items.insert(m_items.begin() + index, static_cast<size_t>(count), copy);
        });
    }
    BOOL InsertAt(INT_PTR startIndex, const CArray* other) {
        if (!other || startIndex < 0) return FALSE;
        return guarded([&] {
            std::vector<TYPE> copy(other->m_items);
            if (startIndex > GetSize()) m_items.resize(static_cast<size_t>(startIndex));
            m_items.insert(m_items.begin() + startIndex, copy.begin(), copy.end());
        });
    }

    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        ASSERT(index >= 0 && count >= 0 && index + count <= GetSize());
        if (index < 0 || count <= 0 || index >= GetSize()) return;
        INT_PTR end = std::min(index + count, GetSize());
        m_items.erase(m_items.begin() + index, m_items.begin() + end);
    }

private:
    size_t checked(INT_PTR index) const {
        ASSERT(index >= 0 && index < GetSize());
        return static_cast<size_t>(index);
    }

    template <class Change>
    static BOOL guarded(Change change) {
        try {
            change();
            return TRUE;
        } catch (const std::bad_alloc&) {
            return FALSE;
        } catch (const std::length_error&) {
            return FALSE;
        }
    }

    std::vector<TYPE> m_items;
};

class CStringArray : public CArray<CString, const CString&> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CPtrArray : public CArray<void*, void*> {};
class CByteArray : public CArray<BYTE, BYTE> {};

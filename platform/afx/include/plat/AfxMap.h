// The framework's hash maps: CMap<KEY, ARG_KEY, VALUE, ARG_VALUE> and the named maps the programs use.
#pragma once

#include "plat/AfxCollections.h"
#include "plat/AfxString.h"

#include <type_traits>
#include <vector>

// The framework's key hashes: numbers and pointers shifted right by 4 (pointers are at least 16-byte
// aligned in practice, so the low bits carry nothing), texts by the multiply-by-33 rule.
template <class ARG_KEY>
UINT HashKey(ARG_KEY key) {
    static_assert(std::is_integral_v<ARG_KEY> || std::is_enum_v<ARG_KEY> || std::is_pointer_v<ARG_KEY>,
                  "give the key type its own HashKey overload");
    uintptr_t bits;
    if constexpr (std::is_pointer_v<ARG_KEY>) {
        bits = reinterpret_cast<uintptr_t>(key);
    } else {
        bits = static_cast<uintptr_t>(key);
    }
    return static_cast<UINT>(bits >> 4);
}

inline UINT HashKey(LPCTSTR key) {
    UINT hash = 0;
    for (; key && *key; ++key) hash = (hash << 5) + hash + *key;
    return hash;
}

inline UINT HashKey(const CString& key) { return HashKey(key.GetString()); }

// Buckets are a fixed number (17 unless InitHashTable says otherwise); the table does not grow by itself.
// Iteration runs through the buckets in order, newest entry first within a bucket. A POSITION from
// GetNextAssoc stays valid when the entry just returned is removed, so removing while iterating is safe.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap {
    struct Assoc {
        Assoc* next;
        UINT bucket;
        KEY key;
        VALUE value;
    };

public:
    static constexpr UINT kDefaultHashTableSize = 17;

    explicit CMap(INT_PTR blockSize = 10) { (void)blockSize; }
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }
    UINT GetHashTableSize() const { return m_hashSize; }

    // Sets the number of buckets; entries already stored are redistributed.
    void InitHashTable(UINT hashSize, BOOL allocNow = TRUE) {
        (void)allocNow;
        if (hashSize == 0) return;
        std::vector<Assoc*> old;
        old.swap(m_buckets);
        m_hashSize = hashSize;
        if (old.empty()) return;
        m_buckets.assign(m_hashSize, nullptr);
        for (Assoc* chain : old) {
            while (chain) {
                Assoc* assoc = chain;
                chain = chain->next;
                assoc->bucket = bucketOf(assoc->key);
                assoc->next = m_buckets[assoc->bucket];
                m_buckets[assoc->bucket] = assoc;
            }
        }
    }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        Assoc* assoc = find(key);
        if (!assoc) return FALSE;
        value = assoc->value;
        return TRUE;
    }
    // The value stored under key, a new default value when there is none.
    VALUE& operator[](ARG_KEY key) {
        if (Assoc* assoc = find(key)) return assoc->value;
        if (m_buckets.empty()) m_buckets.assign(m_hashSize, nullptr);
        UINT bucket = bucketOf(key);
        Assoc* assoc = new Assoc{m_buckets[bucket], bucket, KEY(key), VALUE()};
        m_buckets[bucket] = assoc;
        ++m_count;
        return assoc->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }

    BOOL RemoveKey(ARG_KEY key) {
        if (m_buckets.empty()) return FALSE;
        for (Assoc** link = &m_buckets[bucketOf(key)]; *link; link = &(*link)->next) {
            if ((*link)->key == key) {
                Assoc* assoc = *link;
                *link = assoc->next;
                delete assoc;
                --m_count;
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll() {
        for (Assoc* chain : m_buckets) {
            while (chain) {
                Assoc* next = chain->next;
                delete chain;
                chain = next;
            }
        }
        m_buckets.clear();
        m_count = 0;
    }

    POSITION GetStartPosition() const { return toPosition(firstFrom(0)); }
    // Returns the entry at pos and moves pos to the next one (null after the last).
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        ASSERT(pos);
        Assoc* assoc = reinterpret_cast<Assoc*>(pos);
        key = assoc->key;
        value = assoc->value;
        pos = toPosition(assoc->next ? assoc->next : firstFrom(assoc->bucket + 1));
    }

private:
    static POSITION toPosition(Assoc* assoc) { return reinterpret_cast<POSITION>(assoc); }

    UINT bucketOf(ARG_KEY key) const { return HashKey(key) % m_hashSize; }

    Assoc* find(ARG_KEY key) const {
        if (m_buckets.empty()) return nullptr;
        for (Assoc* assoc = m_buckets[bucketOf(key)]; assoc; assoc = assoc->next) {
            if (assoc->key == key) return assoc;
        }
        return nullptr;
    }

    Assoc* firstFrom(size_t bucket) const {
        for (; bucket < m_buckets.size(); ++bucket) {
            if (m_buckets[bucket]) return m_buckets[bucket];
        }
        return nullptr;
    }

    std::vector<Assoc*> m_buckets;  // empty until the first entry
    UINT m_hashSize = kDefaultHashTableSize;
    INT_PTR m_count = 0;
};

class CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*> {};
class CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR> {};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {};

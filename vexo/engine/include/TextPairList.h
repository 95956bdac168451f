// CTextPairList: a locked list of text pairs (the metalink reader's addresses and digests of one file).
#pragma once

#include "LockedList.h"

#include "plat/AfxString.h"

struct TextPair {
    CString first;
    CString second;
};

class CTextPairList : public CLockedListOf<TextPair> {
public:
    CTextPairList() = default;
    // An empty list, then a copy of every pair of other.
    CTextPairList(const CTextPairList& other) : CLockedListOf<TextPair>() { Assign(other); }
    CTextPairList& operator=(const CTextPairList& other) {
        Assign(other);
        return *this;
    }

    using CLockedListOf<TextPair>::AddTail;
    // Appends copies of both texts.
    void AddTail(LPCTSTR first, LPCTSTR second) { AddTail(TextPair{CString(first), CString(second)}); }

    // Under this list's lock: empties it, then appends a copy of every pair of other in order. The lock order is
    // this list, then other.
    void Assign(const CTextPairList& other);
};

// Copies between text-pair lists.
#include "TextPairList.h"

void CTextPairList::Assign(const CTextPairList& other) {
    if (&other == this) return;
    // Reading another list moves its cursor and takes its lock, which changes nothing a reader can see.
    auto& source = const_cast<CTextPairList&>(other);
    CMutexLockGuard hold(GetLock());
    RemoveAll();
    CMutexLockGuard holdSource(source.GetLock());
    for (int i = 0; i < source.GetCount(); ++i) AddTail(source.GetAt(i)->value);
}

// The framework's GDI objects and their temporary objects for handles.
#include "plat/AfxDC.h"
#include "plat/AfxGdi.h"
#include "plat/ResourceBitmaps.h"
#include "plat/AfxString.h"
#include "TempObjects.h"

#include <utility>

namespace {

// Wraps GDI handles in framework objects and supplies temporary objects for bare handles.
// tempObjects keeps a separate table for each thread and object type; FromHandle reads it and
// deleteTempGdiObjects empties it, so the pointers are for short use only. The SelectObject
// overloads return the previous object through FromHandle, which lets a caller select it back.
template <class Object, class Handle>
plat::afx::TempObjects<Object, Handle>& tempObjects() {
    thread_local plat::afx::TempObjects<Object, Handle> objects;
    return objects;
}

}  // namespace

void plat::afx::deleteTempGdiObjects() {
    tempObjects<CPen, HPEN>().clear();
    tempObjects<CBrush, HBRUSH>().clear();
    tempObjects<CFont, HFONT>().clear();
    tempObjects<CBitmap, HBITMAP>().clear();
    tempObjects<CRgn, HRGN>().clear();
}

template <class Derived, class Handle>
Derived* CTypedGdiObject<Derived, Handle>::FromHandle(Handle handle) {
    return handle ? tempObjects<Derived, Handle>().get(handle) : nullptr;
}

// FromHandle is defined in this source file, so each type needs an instantiation here for other
// sources to link. A new type also needs its table cleared in deleteTempGdiObjects.
template class CTypedGdiObject<CPen, HPEN>;
template class CTypedGdiObject<CBrush, HBRUSH>;
template class CTypedGdiObject<CFont, HFONT>;
template class CTypedGdiObject<CBitmap, HBITMAP>;
template class CTypedGdiObject<CRgn, HRGN>;

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
    // An object that already holds a handle refuses another, since overwriting would lose the
    // first.
    if (!hObject || m_hObject) return FALSE;
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject() {
    // Detaching first leaves the object empty whether or not the deletion succeeds.
    HGDIOBJ object = Detach();
    return object && ::DeleteObject(object);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    return adopt(::LoadBitmap(plat::afx::resourceInstance(), MAKEINTRESOURCE(nIDResource)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
    return adopt(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

namespace {

template <class Object, class Handle>
Object* selectInto(HDC hdc, Object* object) {
    // object must not be null. A failed selection yields a null handle and so a null result.
    return Object::FromHandle(reinterpret_cast<Handle>(::SelectObject(hdc, static_cast<Handle>(*object))));
}

}  // namespace

CPen* CDC::SelectObject(CPen* pPen) { return selectInto<CPen, HPEN>(m_hDC, pPen); }
CBrush* CDC::SelectObject(CBrush* pBrush) { return selectInto<CBrush, HBRUSH>(m_hDC, pBrush); }
CFont* CDC::SelectObject(CFont* pFont) { return selectInto<CFont, HFONT>(m_hDC, pFont); }
CBitmap* CDC::SelectObject(CBitmap* pBitmap) { return selectInto<CBitmap, HBITMAP>(m_hDC, pBitmap); }
int CDC::SelectObject(CRgn* pRgn) {
    // For a region the call returns a code for the region's complexity, not the previous object,
    // hence the int.
    return static_cast<int>(reinterpret_cast<INT_PTR>(::SelectObject(m_hDC, static_cast<HRGN>(*pRgn))));
}

// The framework's GDI objects: each owns its handle and deletes it when it goes, unless detached first.
#pragma once

#include "plat/AfxObject.h"
#include "plat/Gdi.h"
#include "plat/GdiRegion.h"
#include "plat/GdiText.h"

// Wraps pen, brush, font, bitmap and region handles in C++ objects. The inline creation methods
// call the global function of the same name and pass its result through adopt, which attaches a
// handle only when it is not null. A typed template sits between the shared base and the concrete
// classes, casting the one generic handle the base stores to the specific type the global calls
// take.
class CDC;

class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override { DeleteObject(); }
    // Two wrappers holding one handle would both delete it on destruction, so copying is ruled
    // out; ownership moves with Detach and Attach.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }

    BOOL Attach(HGDIOBJ hObject);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int nCount, LPVOID lpObject) const { return ::GetObject(m_hObject, nCount, lpObject); }
    // This reaches the untyped Attach, so the compiler cannot check that the stock index suits the
    // derived class: on a CFont the caller must pass a font index.
    BOOL CreateStockObject(int nIndex) { return Attach(::GetStockObject(nIndex)); }
};

// A typed object over its handle type: the conversions and FromHandle (a temporary object, kept until idle).
template <class Derived, class Handle>
class CTypedGdiObject : public CGdiObject {
public:
    operator Handle() const { return reinterpret_cast<Handle>(m_hObject); }
    BOOL Attach(Handle handle) { return CGdiObject::Attach(reinterpret_cast<HGDIOBJ>(handle)); }
    Handle Detach() { return reinterpret_cast<Handle>(CGdiObject::Detach()); }
    static Derived* FromHandle(Handle handle);

protected:
    // Takes a newly created handle; FALSE when creation failed.
    BOOL adopt(Handle handle) { return handle && Attach(handle); }
};

class CPen : public CTypedGdiObject<CPen, HPEN> {
public:
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) { return adopt(::CreatePen(nPenStyle, nWidth, crColor)); }
    BOOL CreatePenIndirect(const LOGPEN* lpLogPen) { return adopt(::CreatePenIndirect(lpLogPen)); }
};

class CBrush : public CTypedGdiObject<CBrush, HBRUSH> {
public:
    CBrush() = default;
    // A constructor has no result to test: when creation fails m_hObject stays null, which
    // GetSafeHandle shows.
    explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
    BOOL CreateSolidBrush(COLORREF crColor) { return adopt(::CreateSolidBrush(crColor)); }
};

class CFont : public CTypedGdiObject<CFont, HFONT> {
public:
    BOOL CreateFontIndirect(const LOGFONT* lpLogFont) { return adopt(::CreateFontIndirect(lpLogFont)); }
    int GetLogFont(LOGFONT* pLogFont) const { return GetObject(sizeof(LOGFONT), pLogFont); }
};

class CBitmap : public CTypedGdiObject<CBitmap, HBITMAP> {
public:
    BOOL LoadBitmap(UINT nIDResource);
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    int GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap); }
};

class CRgn : public CTypedGdiObject<CRgn, HRGN> {
public:
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2) { return adopt(::CreateRectRgn(x1, y1, x2, y2)); }
    BOOL CreateRectRgnIndirect(LPCRECT lpRect) { return adopt(::CreateRectRgnIndirect(lpRect)); }
    BOOL CreateEllipticRgn(int x1, int y1, int x2, int y2) { return adopt(::CreateEllipticRgn(x1, y1, x2, y2)); }
    BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3) {
        return adopt(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3));
    }
    // This object must already hold a region, because the result replaces that region's shape and
    // no handle is created. pRgn1 is dereferenced and must not be null; pRgn2 may be null, as with
    // RGN_COPY, which reads one source.
    int CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode) {
        return ::CombineRgn(*this, *pRgn1, pRgn2 ? static_cast<HRGN>(*pRgn2) : nullptr, nCombineMode);
    }
    int OffsetRgn(int x, int y) { return ::OffsetRgn(*this, x, y); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    int GetRgnBox(LPRECT lpRect) const { return ::GetRgnBox(*this, lpRect); }
    // Reshapes the region already held and keeps its handle, whereas CreateRectRgn makes a new
    // one.
    BOOL SetRectRgn(int x1, int y1, int x2, int y2) { return ::SetRectRgn(*this, x1, y1, x2, y2); }
};

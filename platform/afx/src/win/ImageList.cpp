// CImageList over the layer's image lists.
#include "plat/AfxDC.h"
#include "plat/AfxImageList.h"

#include <utility>

// Manages an image list handle, fills the list from bitmaps and draws its images into a DC. Both
// Create overloads end up in Attach, so an object that already holds a list cannot take a second
// one.
BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
    CBitmap strip;
    if (!strip.LoadBitmap(nBitmapID)) return FALSE;
    BITMAP info{};
    strip.GetBitmap(&info);
    // cx is the width of one image and the bitmap gives the height: a 64 by 16 strip with cx 16
    // becomes four images. The list starts empty because Add appends them.
    if (!Create(cx, info.bmHeight, ILC_COLOR32 | ILC_MASK, 0, nGrow)) return FALSE;
    // Add returns the index of the first new image, so 0 is success and -1 is failure.
    return Add(&strip, crMask) >= 0;
}

BOOL CImageList::Attach(HIMAGELIST hImageList) {
    if (!hImageList || m_hImageList) return FALSE;
    m_hImageList = hImageList;
    return TRUE;
}

HIMAGELIST CImageList::Detach() { return std::exchange(m_hImageList, nullptr); }

BOOL CImageList::DeleteImageList() {
    HIMAGELIST list = Detach();
    return list && ImageList_Destroy(list);
}

int CImageList::Add(CBitmap* pbmImage, CBitmap* pbmMask) {
    return ImageList_Add(m_hImageList, *pbmImage, pbmMask ? static_cast<HBITMAP>(*pbmMask) : nullptr);
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask) { return ImageList_AddMasked(m_hImageList, *pbmImage, crMask); }

BOOL CImageList::Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) const {
    return ImageList_Draw(m_hImageList, nImage, pDC->m_hDC, pt.x, pt.y, nStyle);
}

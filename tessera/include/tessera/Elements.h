// The concrete elements of the Today item: image, text, icon with caption, progress bar, preview list, two-line
// text and preview line; and the decoding of skin pictures into premultiplied 32-bit bitmaps.
#pragma once

#include "tessera/SkinElement.h"
#include "tessera/ThemeStore.h"

#include "plat/Text.h"

#include <optional>
#include <vector>

// Alignment codes: column = code % 3 (left, centre, right), row = code / 3 (top, middle, bottom).
enum ElementAlignment : int {
    ALIGN_TOPLEFT = 0, ALIGN_TOP, ALIGN_TOPRIGHT, ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT,
    ALIGN_BOTTOMLEFT, ALIGN_BOTTOM, ALIGN_BOTTOMRIGHT
};
// Image-to-text alignment of an icon with a caption.
enum ImageToTextAlignment : int { ITT_LEFT = 1, ITT_RIGHT, ITT_TOP, ITT_BOTTOM, ITT_OVERLAP };

class CImageElement : public CSkinElement {
public:
    CImageElement();
    ~CImageElement() override;
    int DrawContent(HDC target, int x, int y, const RECT& clip) override;
    void SetBitmap(HBITMAP bitmap, int frameWidth, int frameHeight, bool redraw);
    // A skin picture, kept alive for as long as the element shows it.
    void SetBitmap(SkinBitmapRef bitmap, int frameWidth, int frameHeight, bool redraw);

    HDC m_memoryDc = nullptr;
    HBITMAP m_bitmap = nullptr;  // owned by the skin store, or by m_bitmapRef
    SkinBitmapRef m_bitmapRef;
    HGDIOBJ m_previous = nullptr;
    RECT m_margins{0, 0, 0, 0};  // left, top, right, bottom
    int m_alignment = ALIGN_CENTER;
    bool m_transparent = false;
    COLORREF m_transparentColor = 0;
    int m_frameColumn = 0, m_frameRow = 0;
    int m_framesAcross = 0, m_framesDown = 0;
    int m_frameWidth = 0, m_frameHeight = 0;
};

class CTextElement : public CSkinElement {
public:
    CTextElement();
    ~CTextElement() override;
    int DrawContent(HDC target, int x, int y, const RECT& clip) override;
    void OnSize(int width, int height) override;
    void SetText(LPCWSTR text, bool redraw);
    // Takes the LOGFONTW, deletes the old font and creates the new one.
    void SetFont(const LOGFONTW& font);
    void SetTextColor(COLORREF color);
    LPCWSTR Text() const { return m_text ? m_text->c_str() : nullptr; }

    UINT m_format = DT_WORDBREAK | DT_END_ELLIPSIS;
    int m_textAlignment = ALIGN_TOPLEFT;
    COLORREF m_textColor = 0xFFFFFFFF;  // top byte: opacity
    RECT m_textPadding{0, 0, 0, 0};     // left, top, right, bottom
    HFONT m_font = nullptr;
    LOGFONTW m_logFont{};
    ElementSurface m_textSurface;

private:
    void RebuildTextSurface();
    std::optional<plat::wstring> m_text;
};

class CIconTextElement : public CSkinElement {
public:
    CIconTextElement();
    void Init(CSkinElement* parent, const RECT* rect) override;
    void Attach(CSkinElement* parent, const POINT* position, const SIZE* size) override;
    void Destroy() override;
    void OnSize(int width, int height) override;
    void SetAlignment(int imageToText, bool setPartAlignments, bool redraw);
    void Layout(bool redraw);

    int m_imageToText = ITT_OVERLAP;
    CImageElement m_image;
    CTextElement m_text;
};

class CProgressBarElement : public CSkinElement {
public:
    CProgressBarElement();
    void Init(CSkinElement* parent, const RECT* rect) override;
    void Attach(CSkinElement* parent, const POINT* position, const SIZE* size) override;
    void Destroy() override;
    void OnSize(int width, int height) override;
    void Layout(bool redraw);
    void UpdateFill(bool redraw);
    void SetBitmap(SkinBitmapRef bitmap, bool redraw);
    void SetValue(int value, bool redraw);

    CImageElement m_empty;
    CImageElement m_filled;
    CTextElement m_text;
    int m_value = 100, m_maximum = 100, m_minimum = 0;
};

class CListElement : public CSkinElement {
public:
    using Position = size_t;
    static constexpr Position kNone = size_t(-1);

    CListElement();
    void Init(CSkinElement* parent, const RECT* rect) override;
    void Attach(CSkinElement* parent, const POINT* position, const SIZE* size) override;
    int DrawBorders(HDC target, int x, int y, const RECT& clip) override;
    int DrawContent(HDC target, int x, int y, const RECT& clip) override;
    void OnSetFocus(CSkinElement* previous, int flag) override;
    void OnKillFocus(CSkinElement* next, int flag) override;
    void OnSize(int width, int height) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int OnStylusUp(int x, int y) override;
    virtual void OnSelectionChanged(Position oldItem, Position newItem) {}

    void SetBorders(const LOGPEN* left, const LOGPEN* right, const LOGPEN* top, const LOGPEN* bottom,
                    const LOGPEN* separator, bool redraw);
    Position AppendItem(CSkinElement* item, bool redraw);
    void AttachItem(CSkinElement* item);
    // The caller owns the item returned (null when the list is empty).
    CSkinElement* RemoveLastItem(bool redraw);
    void SetSelectedItem(Position item, bool redraw);
    Position ItemAt(int x, int y) const;
    void LayoutItems(bool redraw);

    CSkinElement* Item(Position p) const { return p < m_items.size() ? m_items[p] : nullptr; }
    CSkinElement* SelectedItem() const { return Item(m_selected); }
    size_t ItemCount() const { return m_items.size(); }

    LOGPEN m_separator{PS_SOLID, {1, 0}, 0xFF000000};
    Position m_selected = kNone;
    bool m_itemFocusHighlight = false;
    bool m_layoutNeeded = false;
    std::vector<CSkinElement*> m_items;
    CSkinElement m_container;
};

class CTwoLineTextElement : public CSkinElement {
public:
    CTwoLineTextElement();
    void OnSize(int width, int height) override;
    void AttachLine(CSkinElement* parent, int height);
    void SetLineColors(COLORREF first, COLORREF second, bool redraw);
    void Layout(bool redraw);

    CTextElement m_first;
    CTextElement m_second;
};

class CPreviewLineElement : public CTextElement {};

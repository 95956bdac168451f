// Applying the skin: every element of the panel gets its place, pictures, fonts, colours, paddings, borders and
// highlight from theme.ini. One set of working values serves the whole run, so an element whose key is missing
// takes what the element before it read.
#include "tessera/TodayPanel.h"

#include <cstring>

namespace {

struct WorkingValues {
    POINT position{0, 0};
    SIZE size{0, 0};
    SkinBitmapRef bitmap;
    SkinBitmapRef highlightBitmap;
    LOGFONTW font{};
    DWORD fontColor = 0xFFFFFFFF;
    DWORD imageToText = 0;
    SkinPadding padding{0, 0, 0, 0};
    SkinPadding textPadding{0, 0, 0, 0};
    BYTE borderAlpha = 0;
    LOGPEN left{}, right{}, top{}, bottom{}, center{};
    DWORD backgroundColor = 0xFF000000;
    BYTE backgroundAlpha = 0;
    LOGPEN highlightPen{};
};

class SkinReader {
public:
    SkinReader(CThemeStore& skin, WorkingValues& values) : m_skin(skin), m_values(values) {}

    // Reads prefix + attribute for each attribute into its working value; a missing key or one of another type
    // leaves the working value as it was.
    void Read(const plat::wstring& prefix, std::initializer_list<const char16_t*> attributes) {
        for (const char16_t* attribute : attributes) ReadOne(prefix + attribute, attribute);
    }
    void ReadKey(const plat::wstring& key, DWORD& into) { Copy(key, into); }

private:
    template <typename T>
    void Copy(const plat::wstring& key, T& into) {
        T value = into;
        DWORD type = 0, size = sizeof value;
        if (m_skin.GetSkinValue(key, &type, &value, &size)) into = value;
    }
    void CopyBitmap(const plat::wstring& key, SkinBitmapRef& into) {
        DWORD type = 0, size = 0;
        if (!m_skin.GetSkinValue(key, &type, nullptr, &size) || type != SKIN_TYPE_BITMAP) return;
        into = m_skin.GetSkinBitmap(key);
    }
    void ReadOne(const plat::wstring& key, plat::wstring_view attribute) {
        WorkingValues& v = m_values;
        if (attribute == u"_point") return Copy(key, v.position);
        if (attribute == u"_size") return Copy(key, v.size);
        if (attribute == u"_bitmap") return CopyBitmap(key, v.bitmap);
        if (attribute == u"_highlight_bitmap") return CopyBitmap(key, v.highlightBitmap);
        if (attribute == u"_font") return Copy(key, v.font);
        if (attribute == u"_font_color" || attribute == u"_fontampm_color") return Copy(key, v.fontColor);
        if (attribute == u"_imagetotextalignment") return Copy(key, v.imageToText);
        if (attribute == u"_padding") return Copy(key, v.padding);
        if (attribute == u"_textpadding") return Copy(key, v.textPadding);
        if (attribute == u"_border_alpha") return Copy(key, v.borderAlpha);
        if (attribute == u"_border_left") return Copy(key, v.left);
        if (attribute == u"_border_right") return Copy(key, v.right);
        if (attribute == u"_border_top") return Copy(key, v.top);
        if (attribute == u"_border_bottom") return Copy(key, v.bottom);
        if (attribute == u"_border_center") return Copy(key, v.center);
        if (attribute == u"_background_color") return Copy(key, v.backgroundColor);
        if (attribute == u"_alpha") return Copy(key, v.backgroundAlpha);
    }

    CThemeStore& m_skin;
    WorkingValues& m_values;
};

void PlaceElement(CSkinElement& element, const WorkingValues& v) {
    element.SetPosition(v.position.x, v.position.y, false);
    element.SetSize(v.size.cx, v.size.cy, false);
}

void SetBordersFrom(CSkinElement& element, const WorkingValues& v) {
    element.SetBorders(&v.left, &v.right, &v.top, &v.bottom, false);
}

void SetTextLook(CTextElement& text, const WorkingValues& v) {
    text.SetFont(v.font);
    text.SetTextColor(v.fontColor);
}

void SetIconHighlight(CSkinElement& element, const WorkingValues& v) {
    element.SetHighlightOn(true);
    element.m_highlightOrder = HIGHLIGHT_AFTER_CONTENT;
    element.SetHighlightColor(v.highlightPen, false);
    element.m_highlightFill = 0;
    element.SetHighlightBitmap(v.highlightBitmap, false);
}

void ApplyIcon(CIconTextElement& icon, const WorkingValues& v, bool centredText) {
    icon.m_bordersOn = true;
    icon.SetBorderAlpha(v.borderAlpha);
    SetBordersFrom(icon, v);
    icon.m_image.SetBitmap(v.bitmap, 0, 0, false);
    icon.SetAlignment(int(v.imageToText), true, false);
    SetTextLook(icon.m_text, v);
    if (centredText) icon.m_text.m_textAlignment = ALIGN_CENTER;
    icon.m_text.m_textPadding = {v.textPadding.left, v.textPadding.top, v.textPadding.right, v.textPadding.bottom};
    icon.SetPadding(v.padding.left, v.padding.right, v.padding.top, v.padding.bottom);
    icon.Layout(false);
    SetIconHighlight(icon, v);
}

void ApplyPreviewList(CListElement& list, CTextElement& emptyText, const WorkingValues& v) {
    list.m_enabled = false;
    list.SetBackgroundColor(v.backgroundColor);
    if (list.m_parent) list.m_parent->ReorderChild(REORDER_TO_FRONT, &list, false);
    list.m_bordersOn = true;
    list.m_layoutNeeded = true;
    list.SetBorders(&v.left, &v.right, &v.top, &v.bottom, &v.center, false);
    emptyText.SetFont(v.font);
    emptyText.SetBackgroundMode(BACKGROUND_NONE);
    emptyText.SetSize(v.size.cx, v.size.cy, false);
    emptyText.m_textPadding = {5, 5, 5, 5};
    emptyText.m_textAlignment = ALIGN_CENTER;
}

void ApplyProgressBar(CProgressBarElement& bar, const WorkingValues& v) {
    bar.SetBitmap(v.bitmap, false);
    bar.m_bordersOn = true;
    SetBordersFrom(bar, v);
    SetTextLook(bar.m_text, v);
    bar.SetPadding(v.padding.left, v.padding.right, v.padding.top, v.padding.bottom);
    bar.Layout(false);
}

void ApplyClockText(CTextElement& text, const WorkingValues& v, int alignment) {
    text.SetBackgroundMode(BACKGROUND_NONE);
    text.m_textAlignment = alignment;
    SetTextLook(text, v);
}

}  // namespace

void CTodayPanel::ApplySkin() {
    auto lock = LockElements();
    WorkingValues v;
    SkinReader read(m_skin, v);
    SetBackgroundMode(BACKGROUND_NONE);

    read.Read(u"background", {u"_alpha", u"_point", u"_size", u"_bitmap"});
    m_background.m_enabled = false;
    PlaceElement(m_background, v);
    m_background.SetBitmap(v.bitmap, 0, 0, false);
    m_background.SetAlpha(v.backgroundAlpha);
    m_background.SetBackgroundMode(BACKGROUND_NONE);

    read.Read(u"mainboard", {u"_point", u"_size"});
    m_mainboard.m_enabled = false;
    PlaceElement(m_mainboard, v);
    m_mainboard.SetBackgroundColor(0);
    m_mainboard.SetBackgroundMode(BACKGROUND_NONE);

    read.Read(u"appointment", {u"_point", u"_size", u"_imagetotextalignment", u"_padding", u"_textpadding",
                               u"_border_alpha", u"_border_left", u"_border_right", u"_border_top", u"_border_bottom",
                               u"_highlight_bitmap", u"_bitmap", u"_font", u"_font_color"});
    m_appointment.m_enabled = false;
    PlaceElement(m_appointment, v);
    ApplyIcon(m_appointment, v, false);

    const std::initializer_list<const char16_t*> previewKeys = {
        u"_point", u"_size", u"_background_color", u"_border_left", u"_border_right", u"_border_top",
        u"_border_bottom", u"_border_center", u"_padding", u"_font"};
    read.Read(u"appointmentpreview", previewKeys);
    PlaceElement(m_appointmentPreview, v);
    ApplyPreviewList(m_appointmentPreview, m_emptyAppointmentText, v);
    read.Read(u"taskpreview", previewKeys);
    PlaceElement(m_taskPreview, v);
    ApplyPreviewList(m_taskPreview, m_emptyTaskText, v);

    read.Read(u"task", {u"_point", u"_size", u"_border_alpha", u"_imagetotextalignment", u"_border_left",
                        u"_border_right", u"_border_top", u"_border_bottom", u"_padding", u"_textpadding",
                        u"_highlight_bitmap", u"_bitmap", u"_font", u"_font_color"});
    m_task.m_enabled = false;
    PlaceElement(m_task, v);
    ApplyIcon(m_task, v, false);

    const std::pair<const char16_t*, CIconTextElement*> counters[] = {
        {u"email", &m_email}, {u"sms", &m_sms}, {u"misscall", &m_misscall}};
    for (const auto& [prefix, icon] : counters) {
        read.Read(prefix, {u"_point", u"_size", u"_border_alpha", u"_border_left", u"_border_right", u"_border_top",
                           u"_border_bottom", u"_highlight_bitmap", u"_imagetotextalignment", u"_padding",
                           u"_textpadding", u"_bitmap", u"_font", u"_font_color"});
        PlaceElement(*icon, v);
        ApplyIcon(*icon, v, true);
    }

    read.Read(u"battery", {u"_point", u"_size", u"_bitmap"});
    PlaceElement(m_battery, v);
    m_battery.SetBitmap(v.bitmap, 0, 0, false);
    m_battery.SetBackgroundMode(BACKGROUND_NONE);

    const std::initializer_list<const char16_t*> barKeys = {
        u"_point", u"_size", u"_font", u"_font_color", u"_imagetotextalignment", u"_padding", u"_bitmap",
        u"_border_left", u"_border_right", u"_border_top", u"_border_bottom"};
    const std::initializer_list<const char16_t*> gaugeKeys = {u"_point", u"_size", u"_bitmap"};
    const std::tuple<const char16_t*, CIconTextElement*, const char16_t*, CProgressBarElement*> gauges[] = {
        {nullptr, nullptr, u"battery_progressbar", &m_batteryBar},
        {u"sd", &m_sd, u"sd_progressbar", &m_sdBar},
        {u"programs", &m_programs, u"programs_progressbar", &m_programsBar},
        {u"memory", &m_memory, u"memory_progressbar", &m_memoryBar}};
    for (const auto& [iconPrefix, icon, barPrefix, bar] : gauges) {
        if (icon) {
            read.Read(iconPrefix, gaugeKeys);
            PlaceElement(*icon, v);
            icon->SetBackgroundMode(BACKGROUND_NONE);
            icon->m_image.SetBitmap(v.bitmap, 0, 0, false);
        }
        read.Read(barPrefix, barKeys);
        PlaceElement(*bar, v);
        ApplyProgressBar(*bar, v);
    }

    read.Read(u"timeholder", {u"_point", u"_size", u"_highlight_bitmap"});
    m_timeHolder.m_enabled = false;
    PlaceElement(m_timeHolder, v);
    m_timeHolder.SetBackgroundColor(1);
    SetIconHighlight(m_timeHolder, v);

    read.Read(u"time_time", {u"_point", u"_size", u"_font", u"_font_color"});
    PlaceElement(m_timeTime, v);
    ApplyClockText(m_timeTime, v, ALIGN_BOTTOMRIGHT);
    read.Read(u"time_timeampm", {u"_point", u"_size", u"_font"});
    read.ReadKey(u"time_time_fontampm_color", v.fontColor);
    PlaceElement(m_timeAmPm, v);
    ApplyClockText(m_timeAmPm, v, ALIGN_BOTTOM);
    read.Read(u"time_date", {u"_point", u"_size", u"_font", u"_font_color", u"_textpadding"});
    PlaceElement(m_timeDate, v);
    m_timeDate.m_textPadding = {v.textPadding.left, v.textPadding.top, v.textPadding.right, v.textPadding.bottom};
    ApplyClockText(m_timeDate, v, ALIGN_RIGHT);

    read.Read(u"time_alarm", {u"_point", u"_size", u"_bitmap"});
    PlaceElement(m_timeAlarm, v);
    m_timeAlarm.SetBitmap(v.bitmap, 0, 0, false);
    m_timeAlarm.SetBackgroundMode(BACKGROUND_NONE);
    Invalidate();
}

void CTodayPanel::ReapplySkin(int width, int height) {
    CSkinElement::OnSize(width, height);
    ApplySkin();
}

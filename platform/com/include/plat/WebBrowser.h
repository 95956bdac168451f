// The device browser's side of its helper objects: the browser object handed to them as their site and the
// events it fires on its DWebBrowserEvents2 connection point.
#pragma once

#include "plat/Com.h"

// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
inline constexpr IID IID_IWebBrowser2{0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// {34A715A0-6587-11D0-924A-0020AFC7AC4D}
inline constexpr IID DIID_DWebBrowserEvents2{
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// Only its identity matters to the helper objects: they keep it and listen to its events.
struct IWebBrowser2 : IDispatch {};

#define DISPID_TITLECHANGE 113
#define DISPID_BEFORENAVIGATE2 250
#define DISPID_NAVIGATECOMPLETE2 252
#define DISPID_DOCUMENTCOMPLETE 259
#define DISPID_FILEDOWNLOAD 270

// The browser's helper objects: one empty key per CLSID below this key of HKEY_LOCAL_MACHINE.
inline constexpr LPCWSTR kBrowserHelperObjectsKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

// Plain string-table texts (soft-key labels, list entries) of Vexo's dialogs.
#pragma once

#include "StringTable.h"

#include "plat/AfxString.h"

inline CString ResourceText(UINT id) {
    vexo::res::linkStringTable();
    CString text;
    text.LoadString(id);
    return text;
}

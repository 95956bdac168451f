// Stands in for the toolkit's theme and dialog layout until they land in vexo/uikit: the theme's fonts stay
// empty (controls keep their dialog font) and the layout helper leaves controls where the template put them.
// Delete this file and its line in app.cmake when vexo/uikit provides them.
#include "Scaling.h"
#include "Theme.h"

CUITheme g_Theme;

CUITheme::CUITheme() = default;
CUITheme::~CUITheme() = default;
void CUITheme::CreateFonts(LPCTSTR, int) {}
void CUITheme::LoadColors() {}

void StretchDlgControls(HWND, std::initializer_list<int>) {}

// The Home page's Set Storage and the option dialogs of "Tools" > "Options".
#include "MainView.h"

void CMainView::OnSetStorage() { OnNotYetAvailable(0); }

void CMainView::OnOptionDialog(UINT id) { OnNotYetAvailable(id); }

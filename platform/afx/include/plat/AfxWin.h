// The framework's window classes in one include.
#pragma once

#include "plat/AfxApp.h"
#include "plat/AfxCmdUI.h"
#include "plat/AfxCmnCtrls.h"
#include "plat/AfxCommandBar.h"
#include "plat/AfxDC.h"
#include "plat/AfxDDX.h"
#include "plat/AfxDialog.h"
#include "plat/AfxFrame.h"
#include "plat/AfxGdi.h"
#include "plat/AfxImageList.h"
#include "plat/AfxGeometry.h"
#include "plat/AfxMenu.h"
#include "plat/AfxMsgBox.h"
#include "plat/AfxMsgMap.h"
#include "plat/AfxStdCtrls.h"
#include "plat/AfxWnd.h"

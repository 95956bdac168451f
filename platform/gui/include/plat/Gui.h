// The whole window system in one include.
#pragma once

#include "plat/Accelerators.h"
#include "plat/Caret.h"
#include "plat/GuiTypes.h"
#include "plat/Input.h"
#include "plat/Messages.h"
#include "plat/MessageBox.h"
#include "plat/ModalLoop.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/ScrollBars.h"
#include "plat/SystemMetrics.h"
#include "plat/Timers.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"

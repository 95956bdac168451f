// What the framework's collection classes share: the opaque iteration position.
#pragma once

#include "plat/AfxDebug.h"

struct PlatCollectionPosition;
typedef PlatCollectionPosition* POSITION;

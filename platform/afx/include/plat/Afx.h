// The framework's data classes in one include: texts, files, archives, collections, locks, the object root.
#pragma once

#include "plat/AfxArchive.h"
#include "plat/AfxArray.h"
#include "plat/AfxDebug.h"
#include "plat/AfxFile.h"
#include "plat/AfxList.h"
#include "plat/AfxMap.h"
#include "plat/AfxMemFile.h"
#include "plat/AfxObject.h"
#include "plat/AfxString.h"
#include "plat/AfxSync.h"

// Bitmap resources of the toolkit: the five icon strips (24 bits per pixel, white is transparent) and the check-box
// pictures of the drop-down check tree. Plain defines: the resource script reads them too.
#pragma once

#define IDB_ICONS16 130
#define IDB_ICONS22 131
#define IDB_ICONS32 132
#define IDB_ICONS64 133
#define IDB_ICONS44 134
// A strip of 13-pixel pictures, of which 1 to 3 are unchecked, checked, partly checked.
#define IDB_COMBOTREECHECKS 136

// The wizard host's dialog, soft-key bar and soft-key commands; also read by the resource scripts.
#pragma once

// The soft keys' commands never change, only the keys' texts and states do.
#define ID_WIZARD_NEXT 32776
#define ID_WIZARD_PREVIOUS 32778
// The empty dialog that hosts the pages and the soft-key bar with the two commands.
#define IDD_PPC_WIZARD 144
#define IDR_WIZARD_SOFTKEYS 104

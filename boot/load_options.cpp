/*
 * Holds the shared boot and driver option tables, empty at start.
 */
#include "boot/load_options.h"

BOOT_OPTION_ENTRY* gBootOptions = nullptr;
UINT64 gBootOptionCount = 0;
BOOT_OPTION_ENTRY* gDriverOptions = nullptr;
UINT64 gDriverOptionCount = 0;
// Zero would be a valid option number, Boot0000.
UINT16 gSpareBootOptionNumber = 0xFFFF;
UINT16 gSpareDriverOptionNumber = 0xFFFF;

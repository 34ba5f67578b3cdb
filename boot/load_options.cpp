#include "boot/load_options.h"

BOOT_OPTION_ENTRY* gBootOptions = nullptr;
UINT64 gBootOptionCount = 0;
BOOT_OPTION_ENTRY* gDriverOptions = nullptr;
UINT64 gDriverOptionCount = 0;
UINT16 gSpareBootOptionNumber = 0xFFFF;
UINT16 gSpareDriverOptionNumber = 0xFFFF;

namespace {
BOOT_OPTION_ENTRY* FindOption(BOOT_OPTION_ENTRY* options, UINT64 count, UINT16 number) {
    for (UINT64 i = 0; options && i < count; i++)
        if (options[i].Number == number)
            return &options[i];
    return nullptr;
}
}  // namespace

BOOT_OPTION_ENTRY* FindBootOption(UINT16 number) { return FindOption(gBootOptions, gBootOptionCount, number); }
BOOT_OPTION_ENTRY* FindDriverOption(UINT16 number) { return FindOption(gDriverOptions, gDriverOptionCount, number); }

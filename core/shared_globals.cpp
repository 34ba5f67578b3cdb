// The records several subsystems share (include/system/), defined once at the bottom of the
// link graph: the core reads them and the boot manager and the graphical setup fill them in,
// so each library links only downward. Each owner's reset puts its own back.
#include "system/boot_option.h"
#include "system/language_entry.h"
#include "system/platform_setup_settings.h"
#include "system/post_status.h"
#include "system/setup_page_parent.h"

BOOT_OPTION_ENTRY* gBootOptions = nullptr;
UINT64 gBootOptionCount = 0;
BOOT_OPTION_ENTRY* gDriverOptions = nullptr;
UINT64 gDriverOptionCount = 0;
BOOT_OPTION_ENTRY* gCurrentLegacyGroup = nullptr;
UINT16 gSpareBootOptionNumber = 0xFFFF;
UINT16 gSpareDriverOptionNumber = 0xFFFF;

UINT64 gPostStatus = kPostDriverStarted;
UINT32 gAccessLevel = 0;
UINT8 gInSetup = 0;
UINT8 gEnterSetupRequest = 0;

LANGUAGE_ENTRY* gLanguageTable = nullptr;
UINT64 gLanguageCount = 0;

PLATFORM_SETUP_SETTINGS* gPlatformSetupSettings = nullptr;

UINT16 gDefaultParentPage = 0;

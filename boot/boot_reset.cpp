#include "boot/boot_reset.h"

#include "boot/hot_key_options.h"
#include "boot/jpeg_decoder.h"
#include "boot/legacy_groups.h"
#include "boot/text_screen.h"
#include "system/boot_option.h"
#include "system/language_entry.h"
#include "system/post_status.h"

VOID ResetBoot() {
    ReleaseTextScreenBuffers();
    ResetJpegDecoder();
    gPostStatus = kPostDriverStarted;
    gBootOptions = nullptr;
    gBootOptionCount = 0;
    gDriverOptions = nullptr;
    gDriverOptionCount = 0;
    gSpareBootOptionNumber = 0xFFFF;
    gSpareDriverOptionNumber = 0xFFFF;
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    gHotKeyOptions = nullptr;
    gHotKeyOptionCount = 0;
    gHotKeyOptionCapacity = 0;
    gLegacyBios = nullptr;
    gCurrentLegacyGroup = nullptr;
}

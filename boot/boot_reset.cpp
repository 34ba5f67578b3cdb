/*
 * Runs the reset functions of boot modules one after another and then clears the shared option,
 * hot-key and language globals by hand, each table pointer together with its count, so that a
 * later loop bounded by the count finds nothing to walk.
 */
#include "boot/boot_reset.h"

#include "boot/post_screen/bgrt.h"
#include "boot/road/boot_flow.h"
#include "boot/options/hot_key_options.h"
#include "platform/gfx/jpeg_decoder.h"
#include "boot/options/legacy_groups.h"
#include "boot/road/post_key_status.h"
#include "boot/post_screen/post_logo.h"
#include "boot/road/post_hot_keys.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/passwords/hdd_security.h"
#include "boot/text/text_post_popups.h"
#include "boot/text/text_screen.h"
#include "boot/previous_values.h"
#include "boot/options/boot_now_list.h"
#include "boot/options/setup_option_lists.h"
#include "system/boot_option.h"
#include "system/language_entry.h"
#include "system/post_status.h"

VOID ResetBoot() {
    ResetTextPostPopups();  // before the buffers: a box puts its saved screen back
    ResetHddSecurity();
    ReleaseTextScreenBuffers();
    ResetJpegDecoder();
    ResetBgrt();
    ResetPostLogo();
    // The graphical setup's services the start-up hands the logo.
    gSelectNativeGraphicsMode = nullptr;
    ResetPostScreen();
    ResetPostManager();  // the POST status too
    ResetPostHotKeys();
    ResetBootFlow();
    ResetPostKeyStatus();
    ResetLegacyGroups();
    ResetPreviousValues();
    ResetBootNowList();
    ResetSetupOptionLists();
    gBootOptions = nullptr;
    gBootOptionCount = 0;
    gDriverOptions = nullptr;
    gDriverOptionCount = 0;
    // 0 would not do as a start value here, because it is a real option number: Boot0000 and
    // Driver0000.
    gSpareBootOptionNumber = 0xFFFF;
    gSpareDriverOptionNumber = 0xFFFF;
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    gHotKeyOptions = nullptr;
    gHotKeyOptionCount = 0;
    // A capacity left above 0 would promise room in an array whose pointer is already gone.
    gHotKeyOptionCapacity = 0;
}

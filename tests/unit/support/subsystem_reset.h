// The fixtures' one teardown of the system's globals: every subsystem's reset, while the
// host firmware that owns their pool memory is still alive.
#pragma once

#include "boot/boot_reset.h"
#include "boot/language_table.h"
#include "core/core_reset.h"
#include "core/hii_access.h"
#include "gsetup/graphical_setup_reset.h"
#include "platform/board/platform_hooks.h"
#include "toolkit/gui_state.h"

inline void ResetSubsystems() {
    // The glyph-width cache is freed here; the core's reset only forgets it, since on a
    // driver unload its pool may be gone.
    FreeGlyphWidthCache();
    // The language list lives for the driver's life, and the boot subsystem's reset only
    // forgets it (a POST-screen override is handed its address); whatever built it here (a
    // message box's texts, a dialog), it goes with the fixture.
    FreeLanguageTable();
    ResetToolkit();
    ResetGraphicalSetup();
    ResetPlatformHooks();
    ResetBoot();
    ResetCore();
}

#include "boot/launch/boot_launch_standins.h"

// STUB: see the header.
VOID FreezeHddSecurity() {}

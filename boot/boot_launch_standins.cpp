/*
 * Gives the boot launch a call that returns without doing anything.
 */
#include "boot/boot_launch_standins.h"

VOID FreezeHddSecurity() {}

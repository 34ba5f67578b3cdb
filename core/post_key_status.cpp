#include "core/post_key_status.h"

// Not built yet: each member does the least; the header says what it will do.

EFI_STATUS InstallPostStatusProtocol() { return EFI_UNSUPPORTED; }

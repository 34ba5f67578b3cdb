#include "core/post_key_status.h"

// STUB: not built yet; each member does the least, and the header says what it will do.

EFI_STATUS InstallPostStatusProtocol() { return EFI_UNSUPPORTED; }

// The POST key-status protocol that start-up publishes.
#pragma once

#include "uefi/base.h"

// Installs the POST key-status protocol.
EFI_STATUS InstallPostStatusProtocol();

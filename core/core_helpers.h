// The small services every Part of the core and the boot manager calls: device paths, UCS-2
// strings, the hex text of HII configuration strings, variable reading, pool freeing and
// growing, and the protocol notification. Each lives in platform/lib; this header gathers
// them under the core's name. A function that returns a buffer hands it to the caller, who
// frees it with FreePoolAndClear.
#pragma once

#include "platform/lib/device_path.h"
#include "platform/lib/events.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "platform/lib/variables.h"

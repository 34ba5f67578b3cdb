// The platform languages the boot manager offers (the record and its globals are shared:
// include/system/language_entry.h).
#pragma once

#include "system/language_entry.h"

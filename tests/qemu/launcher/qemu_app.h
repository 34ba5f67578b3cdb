// Test applications the launcher runs on OVMF after our driver has been dispatched.
//
// An app defines RunTestApp; its entry sets up the platform globals and the image's global
// constructors first. Results go to the serial log as "APP <name>: ..." lines, and the
// status RunTestApp returns is printed by the launcher ("LAUNCHER: app ... returned 0x0").
#pragma once

#include "uefi/system_table.h"

// Defined by each app.
EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

// One console line (mirrored to the serial log): "APP <app>: <text>". ASCII text.
void AppLog(const char* app, const char* text);

// Logs "APP <app>: ok <what>" or "APP <app>: FAIL <what>" and returns `passed`, so a run
// can count failures; the harness treats any "APP ...: FAIL" line as a failed test.
bool AppCheck(const char* app, bool passed, const char* what);

// Stops the driver's POST key poll and logs the check "POST key poll stopped". The poll runs
// until a boot through the driver's road or its setup ends it, and reads and drops every key
// it sees unless a box or prompt of the driver waits for keys; the launcher loads the driver
// after the firmware's own boot manager, so an app that reads keys itself, outside the
// driver's boxes, stops the poll first.
bool StopDriverPostKeyPoll(const char* app);

// The timing app of the boot-timing bench (launcher/boot_timing.h): started as a boot
// option, either by our road or by the firmware's own boot manager. It reads the cycle
// counter first, then the launcher's stamp, prints
//   BOOTTIMING: path ours|firmware cycles N per-ms M
// (M from a 100 ms stall timed with the same counter) and resets the machine for the next
// round. Started without a stamp it only says so and returns.
#include "boot_timing.h"
#include "platform/lib/globals.h"
#include "print_ascii.h"
#include "qemu_app.h"
#include "uefi/global_variable.h"

namespace {


void PrintNumber(UINT64 value) {
    char digits[24];
    UINTN n = sizeof(digits) - 1;
    digits[n] = 0;
    do {
        digits[--n] = char('0' + value % 10);
        value /= 10;
    } while (value && n);
    PrintAscii(digits + n);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    const UINT64 now = ReadCycleCounter();
    UINT64 start = 0;
    UINT8 path = 0;
    UINTN size = sizeof(start);
    EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(kBootTimingStartName), &kBootTimingVariableGuid, nullptr, &size, &start);
    UINTN pathSize = sizeof(path);
    if (!IsError(status))
        status = gRT->GetVariable(const_cast<CHAR16*>(kBootTimingPathName), &kBootTimingVariableGuid, nullptr, &pathSize, &path);
    if (IsError(status) || size != sizeof(start) || now < start) {
        AppLog("boot_stamp", "started without a stamp of the launcher");
        return EFI_NOT_STARTED;
    }
    const UINT64 before = ReadCycleCounter();
    (void)gBS->Stall(100000);
    const UINT64 perMs = (ReadCycleCounter() - before) / 100;

    PrintAscii("BOOTTIMING: path ");
    PrintAscii(path == 0 ? "ours" : "firmware");
    PrintAscii(" cycles ");
    PrintNumber(now - start);
    PrintAscii(" per-ms ");
    PrintNumber(perMs);
    PrintAscii("\r\n");
    // A stamp is used once: a later start of this app in the same round is no measurement.
    (void)gRT->SetVariable(const_cast<CHAR16*>(kBootTimingStartName), &kBootTimingVariableGuid, 0, 0, nullptr);
    // The launcher first for the next boot (a road timed through "BootOrder" had the app first).
    const UINT16 order[2] = {kBootTimingLauncherOption, kBootTimingOption};
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootOrder"), &kGlobalVariableGuid,
                           EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                           sizeof(order), const_cast<UINT16*>(order));
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}

#include "boot/road/post_boot_road.h"

#include "boot/post_screen/bgrt.h"
#include "boot/road/boot_flow.h"
#include "boot/launch/boot_launch.h"
#include "boot/language_table.h"
#include "boot/options/legacy_groups.h"
#include "boot/options/load_options.h"
#include "boot/road/post_hot_keys.h"
#include "boot/road/post_manager.h"
#include "boot/post_screen/post_screen.h"
#include "boot/passwords/system_password.h"
#include "core/first_boot_variables.h"
#include "core/hii_access.h"
#include "core/hooks.h"
#include "core/setup_resources.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/events.h"
#include "platform/lib/globals.h"
#include "platform/lib/io_ports.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"
#include "platform/lib/variables.h"
#include "strings/string_ids.h"
#include "system/boot_option.h"
#include "uefi/protocol/simple_text.h"
#include "uefi/global_variable.h"

namespace {

// The note of a "BootNext" that could not be deleted (the option's number).
constexpr const CHAR16* kBootNextKeptName = u"BootNextKept";

constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The keyboard controller's status port; bit 0: its output buffer holds a byte (a key was
// down at power-on). The byte read goes to the POST code port, where a board shows it.
constexpr UINT16 kKeyboardStatusPort = 0x64;
constexpr UINT8 kKeyboardOutputFull = 0x01;
constexpr UINT16 kPostCodePort = 0x80;
constexpr UINT64 kFastPathPollPeriod = 1000000;     // 100 ms in 100 ns units
constexpr UINTN kFastPathKeyWindowMicroseconds = 1000000;

constexpr UINT16 kWaitForeverSeconds = 0xFFFF;
constexpr UINT16 kFirstCappedSeconds = 6553;  // 6553 x 10 would pass 0xFFFE tenths
constexpr UINT16 kWaitForever = 0xFFFF;
constexpr UINT16 kLongestTimedWait = 0xFFFE;
constexpr UINT64 kTenthTo100ns = 1000000;
// One turn of the key wait: the keys are polled a thousand times a second.
constexpr UINTN kKeyWaitTurnMicroseconds = 1000;
// The no-option loop without console input: a second between tries of the fallbacks.
constexpr UINTN kNoInputRetryMicroseconds = 1000000;

constexpr UINTN kBoardSetupSize = 451;
constexpr UINTN kBoardSetupCmosEnabled = 4;
constexpr UINTN kBoardSetupCmosMode = 5;
constexpr UINTN kBoardSetupCmosCause = 363;
constexpr UINTN kBoardSetupCmosReport = 364;

constexpr UINTN kLegacyGroupLengthOffset = 4;
constexpr UINTN kLegacyGroupFirstEntryOffset = 6;

// The locals of one call that more than one step reads.
struct ROAD_STATE {
    EFI_STATUS Result;
    UINT16 Timeout;        // tenths of a second; kWaitForever
    UINT8 NoWait;          // written by the time-out timer at TPL_CALLBACK
    UINT8 SetupRequest;
    UINT8 FirstAttempt;
};

// What one boot pass asks for next.
enum class BOOT_PASS_END : UINT8 { EnterSetup, Return };

UINTN EmptyRoadHook() { return 0; }

VOID PollHotKeys() { RunHookWithArgs(HOOK_POST_KEY_POLL, PollPostHotKeysHook, 0, 0); }

// "BootFlow" as stored: 0 when absent or not a 32-bit value.
UINT32 ReadStoredBootFlow() {
    UINTN size = 0;
    VOID* data = ReadBootFlowVariable(u"BootFlow", &kBootFlowVariableGuid, &size);
    const UINT32 code = data && size == sizeof(UINT32) ? ReadLittleEndian32(data) : 0;
    FreePoolAndClear(&data);
    return code;
}

// A variable of exactly `size` bytes into `out`; FALSE (and `out` untouched) otherwise.
BOOLEAN ReadFixedVariable(const CHAR16* name, const EFI_GUID* guid, VOID* out, UINTN size) {
    UINTN found = 0;
    const PoolPtr<UINT8> dataOwner = ReadNvramVariable(name, guid, nullptr, &found);
    VOID* data = dataOwner.Get();
    const BOOLEAN fits = data && found == size;
    if (fits)
        MoveBytes(out, data, size);
    return fits;
}

// "BootNext" as UEFI defines it: two bytes, non-volatile with boot-service and runtime
// access. A copy with other attributes is deleted unread. FALSE when there is none.
BOOLEAN ReadBootNext(UINT16* outNumber) {
    UINTN size = 0;
    UINT32 attributes = 0;
    const PoolPtr<UINT8> dataOwner = ReadNvramVariable(u"BootNext", &kGlobalVariableGuid, &attributes, &size);
    VOID* data = dataOwner.Get();
    const BOOLEAN taken = data && size == sizeof(UINT16) && attributes == kNvBsRt;
    if (taken)
        *outNumber = ReadLittleEndian16(data);
    if (data && size == sizeof(UINT16) && !taken) {
        DebugPrint(DEBUG_WARN, "POST: BootNext with attributes 0x%x deleted unread\n", attributes);
        // Read as absent at every POST whether or not it goes.
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"BootNext"), &kGlobalVariableGuid, 0, 0, nullptr);
    }
    // With no "BootNext" left, a note of one that could not be deleted has done its work.
    if (!data)
        // A stale note is cleared again at the next POST.
        (void)gRT->SetVariable(const_cast<CHAR16*>(kBootNextKeptName), &kBootFlowVariableGuid, 0, 0, nullptr);
    return taken;
}

// "BootNext" is used once: it is deleted before its option starts. When the delete fails,
// this POST still boots it, but its number is kept in "BootNextKept" (boot-service access
// only) so that the next POST skips it instead of booting it again on every start; should
// that note not be written either, the option is not booted. TRUE: launch it.
BOOLEAN TakeBootNext(UINT16 number) {
    UINT16 kept = 0;
    const BOOLEAN skippedBefore = ReadFixedVariable(kBootNextKeptName, &kBootFlowVariableGuid, &kept, sizeof(kept)) &&
                                  kept == number;
    const EFI_STATUS deleted =
        gRT->SetVariable(const_cast<CHAR16*>(u"BootNext"), &kGlobalVariableGuid, kNvBsRt, 0, nullptr);
    if (!IsError(deleted)) {
        if (skippedBefore)
            // A stale note is cleared again at the next POST.
            (void)gRT->SetVariable(const_cast<CHAR16*>(kBootNextKeptName), &kBootFlowVariableGuid, 0, 0, nullptr);
        return !skippedBefore;
    }
    DebugPrint(DEBUG_ERROR, "POST: BootNext (Boot%04x) could not be deleted: %r\n", UINT32(number), deleted);
    if (skippedBefore) {
        DebugPrint(DEBUG_ERROR, "POST: BootNext was booted once already; skipped\n");
        return FALSE;
    }
    return !IsError(gRT->SetVariable(const_cast<CHAR16*>(kBootNextKeptName), &kBootFlowVariableGuid,
                                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(number),
                                     &number));
}

// A fast-path boot ("BootFlow" 7) with a key already down at power-on polls for a second, so
// that a key held through the start is still seen.
VOID PollKeyHeldAtPowerOn() {
    if (gEnterSetupRequest || ReadStoredBootFlow() != kBootFlowFastPath ||
        !(IoRead8(kKeyboardStatusPort) & kKeyboardOutputFull))
        return;
    EFI_EVENT timer = nullptr;
    // Without the timer the one poll after the window still sees a key held through it.
    (void)CreateTimerEvent(&timer, PostKeyPollTimerCallback, nullptr, TimerPeriodic, kFastPathPollPeriod, TPL_CALLBACK);
    IoWrite8(kPostCodePort, IoRead8(kKeyboardStatusPort));
    (void)gBS->Stall(kFastPathKeyWindowMicroseconds);
    PollHotKeys();
    CloseEventAndClear(&timer);
}

// The boot time-out in tenths of a second, from setup variable 2 (seconds).
UINT16 ReadPostTimeout() {
    UINTN size = 0;
    UINT8* value = ReadVariableByIndex(kVariableIndexPostTimeout, &size);
    UINT16 seconds = kDefaultPostTimeoutSeconds;
    if (value && size >= sizeof(UINT16)) {
        seconds = ReadLittleEndian16(value);
    } else {
        if (!gVariableTable || kVariableIndexPostTimeout >= GetVariableCount())
            DebugPrint(DEBUG_WARN, "POST: no boot time-out in the setup data; waiting %d seconds\n",
                       INT32(kDefaultPostTimeoutSeconds));
        // This POST waits the default whether or not it is stored.
        (void)WriteVariableByIndex(kVariableIndexPostTimeout, &seconds, sizeof(seconds));
    }
    FreePoolAndClear(&value);
    if (seconds == kWaitForeverSeconds)
        return kWaitForever;
    if (seconds >= kFirstCappedSeconds)
        return kLongestTimedWait;
    return UINT16(seconds * 10);
}

// A flow a key or "EnterQkUpdate" chose meets the stored one. FALSE: the road ends.
BOOLEAN ReconcileBootFlow() {
    if (!gBootFlow && gEnterSetupRequest != 1)
        return TRUE;
    const UINT32 stored = ReadStoredBootFlow();
    if (stored == kBootFlowFastPath) {
        if (gBootFlow != kBootFlowFastPath || gEnterSetupRequest == 1)
            return FALSE;
        gBootFlow = 0;
    } else if (stored == 0) {
        (void)WriteBootFlow(gBootFlow);  // the flow runs from gBootFlow; the variable only carries it to setup
    } else {
        gBootFlow = 0;
    }
    return TRUE;
}

// The CMOS check of another driver, when it is there.
VOID RunCmosCheck() {
    VOID* found = nullptr;
    if (IsError(gBS->LocateProtocol(&kCmosCheckProtocolGuid, nullptr, &found)) || !found)
        return;
    auto* check = static_cast<CMOS_CHECK_PROTOCOL*>(found);
    UINT8 setup[kBoardSetupSize] = {};
    if (ReadStoredBootFlow() == kBootFlowFastPath) {
        // On the fast path only a board that enabled the check in its settings runs it.
        UINTN size = sizeof(setup);
        if (!IsError(gRT->GetVariable(const_cast<CHAR16*>(u"Setup"), &kBoardSetupVariableGuid, nullptr, &size, setup))) {
            if (setup[kBoardSetupCmosEnabled] && setup[kBoardSetupCmosMode] != 2 && check->Check)
                check->Check();
        } else {
            ZeroBytes(setup, sizeof(setup));
        }
        check->ReportFlag1 = 0;
    } else if (check->Check) {
        check->Check();
    }

    VOID* filterFound = nullptr;
    if (IsError(gBS->LocateProtocol(&kCmosCheckFilterProtocolGuid, nullptr, &filterFound)) || !filterFound)
        return;
    auto* filter = static_cast<CMOS_CHECK_FILTER_PROTOCOL*>(filterFound);
    if (!filter->HandleReport || filter->HandleReport(check) != EFI_SUCCESS)
        return;
    if (check->ReportFlag1 != 1 && check->ReportFlag2 != 1 &&
        !(setup[kBoardSetupCmosReport] == 1 && setup[kBoardSetupCmosCause] == 11))
        return;
    ClearGraphicsScreen();
    InvalidateBgrt();
    UINT8 enterSetup = 0;
    const EFI_STATUS status = check->Report ? check->Report(&enterSetup) : EFI_UNSUPPORTED;
    if (status == kCmosReportEnterSetup || enterSetup == 1) {
        gEnterSetupRequest = 1;
        gBootFlow = 0;
        (void)WriteBootFlow(0);  // as above
    }
    UINT8 failFlag[2] = {};
    if (ReadFixedVariable(u"CMOSfailflag", &kCmosFailFlagVariableGuid, failFlag, sizeof(failFlag)) && failFlag[1] == 1) {
        failFlag[1] = 0;
        (void)gRT->SetVariable(const_cast<CHAR16*>(u"CMOSfailflag"), &kCmosFailFlagVariableGuid, kNvBsRt, sizeof(failFlag),
                               failFlag);  // a flag left set asks for setup again at the next POST
    }
}

// Polls the hot keys until the time-out, a key's decision or a boot-flow row ends it.
VOID WaitForHotKeys(ROAD_STATE& road) {
    EFI_EVENT timer = nullptr;
    // Without its timer a bounded wait counts its own turns, so that it still ends (a little
    // later than asked, the polls taking time too) instead of waiting for a key for ever.
    UINT64 turnsLeft = ~UINT64(0);
    if (road.Timeout != kWaitForever) {
        const EFI_STATUS armed = CreateTimerEvent(&timer, PostTimeoutCallback, &road.NoWait, TimerRelative,
                                                  UINT64(road.Timeout) * kTenthTo100ns, TPL_CALLBACK);
        if (IsError(armed)) {
            (void)LogError(armed, u"POST: the time-out timer; counting the wait in turns");
            turnsLeft = UINT64(road.Timeout) * (kTenthTo100ns / 10) / kKeyWaitTurnMicroseconds;
        }
    }
    const BOOLEAN keys = PostHotKeyServicePresent();
    if (!keys) {
        DebugPrint(DEBUG_WARN, "POST: no key service on the console input; no hot keys this boot\n");
        // Nothing could ever end a wait for ever.
        if (!timer)
            road.NoWait = 1;
    }
    (void)NotifyProtocolListeners(&kPostKeyWaitStartGuid);
    // The time-out timer writes NoWait at TPL_CALLBACK; the loop only reads it.
    volatile UINT8* noWait = &road.NoWait;
    while (*noWait != 1) {
        if (gEnterSetupRequest || gBootFlow) {
            *noWait = 1;
            break;
        }
        PollHotKeys();
        RunHook(HOOK_POST_KEY_WAIT, EmptyRoadHook);
        (void)gBS->Stall(kKeyWaitTurnMicroseconds);
        if (turnsLeft != ~UINT64(0) && turnsLeft-- == 0)
            *noWait = 1;
    }
    (void)NotifyProtocolListeners(&kPostKeyWaitEndGuid);
    CloseEventAndClear(&timer);
}

// One setup session. The state a nested call found is handed back afterwards, so an
// outer session does not find its messages reopened or itself marked out of setup.
EFI_STATUS EnterSetupFromRoad() {
    const UINT8 messagesWereOpen = gPostMessagesOpen;
    const UINT8 wasInSetup = gInSetup;
    const UINT64 outerStatus = gPostStatus;
    gPostMessagesOpen = 0;
    gInSetup = 1;
    gPostStatus = gPostStatus == kPostBootMenuRequested ? kPostBootMenuRequested : kPostEnteringSetup;
    if (gST && gST->ConIn)
        (void)gST->ConIn->Reset(gST->ConIn, FALSE);
    const EFI_STATUS result = gCoreUpcalls.EnterGraphicalSetup ? gCoreUpcalls.EnterGraphicalSetup() : EFI_UNSUPPORTED;
    (void)NotifyProtocolListeners(&kSetupReturnedGuid);
    gInSetup = wasInSetup;
    gPostMessagesOpen = messagesWereOpen;
    if (gPostNestingCount > 1)
        gPostStatus = outerStatus;
    return result;
}

// A legacy option whose group in the cached "LegacyDevOrder" is empty, unsound or
// starts with a disabled device is not launched.
BOOLEAN IsLegacyGroupBootable(const BOOT_OPTION_ENTRY* option) {
    UINTN size = 0;
    const PoolPtr<UINT8> order = GetVariableValue(kVariableIndexLegacyDevOrder, &size);
    BOOLEAN bootable = FALSE;
    const UINTN group = option->GroupOffset;
    // The cached order comes from NVRAM: the length word and the first entry must lie in it.
    if (order && group + kLegacyGroupFirstEntryOffset + sizeof(UINT16) <= size) {
        const UINT16 length = ReadLittleEndian16(order.Get() + group + kLegacyGroupLengthOffset);
        const UINT16 first = ReadLittleEndian16(order.Get() + group + kLegacyGroupFirstEntryOffset);
        bootable = length != 0 && length < size && (first >> 8) == 0;
    }
    return bootable;
}

BOOLEAN IsActiveOption(UINT16 number) {
    const BOOT_OPTION_ENTRY* option = FindBootOption(number);
    return option && (option->Attributes & LOAD_OPTION_ACTIVE);
}

// The end of a boot pass under the user level, who may not stay in setup: a legacy boot of
// what the BBS priorities put first. The legacy
// BIOS is given a BBS path of that device's type, never none.
VOID BootLegacyByPriority() {
    BBS_INFO info;
    if (IsError(LocateLegacyBios()) || IsError(GetBbsInfo(&info)))
        return;
    // The bootable entry of the lowest priority number (an unprioritised one is still
    // bootable; the do-not-boot and ignored marks are not).
    const UINT8* first = nullptr;
    UINT16 best = kBbsIgnore;
    for (UINTN i = 0; i < info.BbsCount; i++) {
        const UINT8* entry = BbsEntry(info, i);
        const UINT16 priority = entry ? ReadLittleEndian16(entry) : kBbsIgnore;
        if (priority != kBbsDoNotBoot && priority < best) {
            best = priority;
            first = entry;
        }
    }
    if (!first) {
        DebugPrint(DEBUG_WARN, "POST: no legacy device has a boot priority\n");
        return;
    }
    // A BBS node (device type, status flags, an empty description) and the end node.
    UINT8 path[9 + 4] = {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0};
    MoveBytes(path + 4, first + kBbsEntryTypeOffset, sizeof(UINT16));
    const UINT8 end[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    MoveBytes(path + 9, end, sizeof(end));
    if (IsError(CheckLegacyBootAllowed()))
        return;
    (void)gLegacyBios->LegacyBoot(gLegacyBios, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path), 0, nullptr);
}

// With no boot option at all: shows the message, waits for a key and tries the fallbacks
// again. TRUE: a key asked for setup.
BOOLEAN RunNoOptionLoop(ROAD_STATE& road) {
    for (;;) {
        const PoolPtr<CHAR16> text = GetHiiString(HII_HANDLE_SYSTEM, STR_NO_BOOT_OPTION);
        if (text && gST->ConOut)
            (void)gST->ConOut->OutputString(gST->ConOut, text.Get());
        DebugPrint(DEBUG_WARN, "POST: no option to boot to\n");
        if (gST->ConIn) {
            UINTN index = 0;
            (void)gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &index);
        } else {
            (void)gBS->Stall(kNoInputRetryMicroseconds);
        }
        PollHotKeys();
        // The key that ended the wait is taken, or the next wait would not wait.
        EFI_INPUT_KEY key;
        while (gST->ConIn && !IsError(gST->ConIn->ReadKeyStroke(gST->ConIn, &key)))
            ;
        if (gEnterSetupRequest == 1)
            return TRUE;
        road.Result = RunBootFlowFallback();
        gBootFlow = 0;
        if (road.Result != EFI_NOT_STARTED)
            return FALSE;
    }
}

// One pass over "BootNext", the leading run of active "BootOrder" options and the
// fallbacks. Return: a fast-path launch ended the flow; EnterSetup: road.SetupRequest says
// whether SetupAndBoot enters setup before the next pass.
BOOT_PASS_END RunBootPass(ROAD_STATE& road) {
    UINTN size = 0;
    {
        PoolPtr<UINT8> passwords = GetVariableValue(kVariableIndexPassword, &size);
        if (passwords)
            ZeroBytes(passwords.Get(), size);  // a copy of the password slots, wiped before it is freed
    }
    if (size < kPasswordVariableSize) {
        road.Result = PrepareFirstBootVariables();
        (void)ReleaseSetupResources(road.Result);
    }
    gPostStatus = kPostBooting;
    RunHook(HOOK_BEFORE_BOOT_SELECTION, EmptyRoadHook);

    UINT16 bootNext = 0;
    if (ReadBootNext(&bootNext)) {
        // The fast-path launcher boots what it boots, never a chosen option: "BootNext" is
        // kept for the next POST, which this one's end makes a normal one.
        if (gBootFlow == kBootFlowFastPath) {
            (void)EndPostFlow();
            return BOOT_PASS_END::Return;
        }
        if (TakeBootNext(bootNext))
            road.Result = LaunchBootOptionByNumber(bootNext, /*tail=*/nullptr, 0);
    }

    UINTN orderSize = 0;
    auto* order = static_cast<UINT16*>(ReadVariableOfAttributes(u"BootOrder", &kGlobalVariableGuid, kUefiVariableAttributes, &orderSize));
    const UINTN count = order ? orderSize / sizeof(UINT16) : 0;
    UINTN leading = 0;
    while (leading < count && IsActiveOption(ReadLittleEndian16(&order[leading])))
        leading++;

    BOOLEAN noOption = FALSE;
    if (leading == 0) {
        road.Result = RunBootFlowFallback();
        noOption = road.Result == EFI_NOT_STARTED;
    }
    for (UINTN j = 0; j < leading; j++) {
        const UINT16 number = ReadLittleEndian16(&order[j]);
        const BOOT_OPTION_ENTRY* option = FindBootOption(number);
        // An application's option in the order is left for the menus, as UEFI's boot
        // manager does; only boot options are booted from the order.
        const BOOLEAN launch = option && (option->Attributes & LOAD_OPTION_ACTIVE) &&
                               (option->Attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_BOOT &&
                               (!IsLegacyOption(option) || IsLegacyGroupBootable(option));
        if (launch) {
            road.Result = LaunchBootOptionByNumber(number, &order[j], leading - j);
            if (!road.FirstAttempt) {
                road.FirstAttempt = 1;
                (void)NotifyProtocolListeners(&kFirstBootAttemptGuid);
                if (gBootFlow == kBootFlowFastPath) {
                    FreePoolAndClear(&order);
                    (void)EndPostFlow();
                    return BOOT_PASS_END::Return;
                }
            }
        }
        if (j + 1 == leading) {
            road.Result = RunBootFlowFallback();
            if (road.Result == EFI_NOT_STARTED) {
                PollHotKeys();
                if (gEnterSetupRequest == 1) {
                    FreePoolAndClear(&order);
                    road.SetupRequest = 1;
                    return BOOT_PASS_END::EnterSetup;
                }
                j = UINTN(-1);  // the loop's increment starts it again at 0
            }
        }
    }
    FreePoolAndClear(&order);
    if (noOption && RunNoOptionLoop(road)) {
        road.SetupRequest = 1;
        return BOOT_PASS_END::EnterSetup;
    }

    if (gAccessLevel == kAccessLevelUser) {
        BootLegacyByPriority();
        road.SetupRequest = gEnterSetupRequest;
    } else {
        road.SetupRequest = 1;
    }
    return BOOT_PASS_END::EnterSetup;
}

// Setup on request, then a boot pass, repeated until a launch does not come back or a
// fast-path boot ends the flow.
EFI_STATUS SetupAndBoot(ROAD_STATE& road) {
    for (;;) {
        if (gAccessLevel == kAccessLevelUser)
            road.SetupRequest = 0;
        gEnterSetupRequest = road.SetupRequest;
        if (road.SetupRequest)
            road.Result = EnterSetupFromRoad();
        if (gPostNestingCount != 1) {
            gPostNestingCount--;
            return road.Result;
        }
        // A row that asked never to boot holds the road in setup. A user-level login cannot
        // be held there (SetupAndBoot takes every setup request of that level away), so that boot goes on.
        if (gPostSharedFlags.StayInSetup && gAccessLevel != kAccessLevelUser) {
            road.SetupRequest = 1;
            continue;
        }
        if (RunBootPass(road) == BOOT_PASS_END::Return)
            return road.Result;
    }
}

}  // namespace

VOID EFIAPI PostTimeoutCallback(EFI_EVENT, VOID* context) {
    if (context)
        *static_cast<volatile UINT8*>(context) = 1;
}

EFI_STATUS EndPostFlow() {
    gBootFlow = 0;
    gPostNestingCount--;
    return WriteBootFlow(0);
}

EFI_STATUS EFIAPI RunPostAndBoot() {
    ROAD_STATE road = {EFI_UNSUPPORTED, 0, 0, 0, 0};
    if (gPostNestingCount++ != 0) {
        road.SetupRequest = 1;
        return SetupAndBoot(road);
    }

    // The POST screen and the options.
    StartBootFlowPost();
    UINT8 quickUpdate = 0;
    (void)ReadFixedVariable(u"EnterQkUpdate", &kEnterQuickUpdateVariableGuid, &quickUpdate, sizeof(quickUpdate));
    if (quickUpdate == 1)
        gBootFlow = kBootFlowUpdatePage;
    RunHook(HOOK_POST_FLOW_START, EmptyRoadHook);
    StartPostScreenOnce();
    FindGraphicsOutput();
    if (!gGraphicsOutput)
        DebugPrint(DEBUG_WARN, "POST: no graphics output; the POST screen is text only\n");
    // Without the cache the road's settings read from the standard defaults.
    if (gVariableCache.IsEmpty()) {
        const EFI_STATUS cached = BuildVariableCache(&gVariableCache, nullptr);
        if (IsError(cached))
            (void)LogError(cached, u"POST: the setup variables' cache");
    }
    if (!gVariableTable)
        DebugPrint(DEBUG_WARN, "POST: no setup data; booting with the built-in defaults\n");
    // From here on the road polls the keys itself.
    CloseEventAndClear(&gPostKeyPollTimer);
    PollKeyHeldAtPowerOn();
    (void)gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(TPL_APPLICATION);
    // Options that could not be read or orders not rewritten leave the boot to what was
    // read and to the fallbacks.
    const EFI_STATUS enumerated = EnumerateLoadOptions();
    if (IsError(enumerated))
        (void)LogError(enumerated, u"POST: the load options and their orders");
    // Before anything is booted, as UEFI's boot manager does; each failure is logged and
    // the boot goes on without that driver.
    (void)LoadDriverOptions();
    BuildLanguageList();
    FormatTitleAndVersionStrings();
    gPostStatus = kPostKeyWait;

    // The time-out and this boot's flow.
    road.Timeout = ReadPostTimeout();
    if (road.Timeout == 0)
        road.NoWait = 1;
    PollHotKeys();
    if (!ReconcileBootFlow()) {
        (void)EndPostFlow();
        return EFI_UNSUPPORTED;
    }
    UINT8 failFlag[2] = {};
    (void)ReadFixedVariable(u"CMOSfailflag", &kCmosFailFlagVariableGuid, failFlag, sizeof(failFlag));
    (void)NotifyProtocolListeners(&kPostChecksStartGuid);
    RunCmosCheck();
    road.Result = RunBootFlowEntry();
    if (road.Result == EFI_UNSUPPORTED) {
        road.Timeout = kWaitForever;
        gPostSharedFlags.StayInSetup = 1;
    } else if (road.Result == EFI_NOT_STARTED) {
        road.NoWait = 1;
    }
    if (gBootFlow == kBootFlowFastPath) {
        if (gAccessLevel == kAccessLevelNone && (GetInstalledPasswords() & kUserPasswordInstalled)) {
            (void)EndPostFlow();
            return EFI_UNSUPPORTED;
        }
    } else {
        gBootFlow = 0;
    }

    // The key wait.
    WaitForHotKeys(road);
    if (!gPostSharedFlags.StayInSetup && gBootFlow) {
        (void)WriteBootFlow(gBootFlow);  // the flow runs from gBootFlow; the variable only carries it to setup
        (void)RunBootFlowEntry();
    }
    road.SetupRequest = gEnterSetupRequest;

    // Setup when asked, then the boot passes.
    return SetupAndBoot(road);
}

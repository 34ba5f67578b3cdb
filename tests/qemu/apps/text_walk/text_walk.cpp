// The text setup walked on OVMF: the app publishes the walk forms as a small form driver of
// its own (an EFI variable store, callback questions, a disk password question on the
// disk-security record), runs the text setup through the driver's test build while the QEMU
// test types, and reports what its driver was told and what the save left in its store.
#include "boot_test_protocol.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"
#include "text_walk_forms_list.h"
#include "uefi/hii_ifr.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_database.h"

namespace {

const char kApp[] = "text_walk";
constexpr EFI_GUID kWalkGuid = {0x3c8e5a71, 0x2d94, 0x4f0b, {0x9e, 0x61, 0x5a, 0x77, 0x10, 0x3b, 0xc2, 0x01}};
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

#pragma pack(push, 1)
// The layout is the walk store's byte for byte, so it is packed and must match what the forms
// address: Offset at 2, Mask at 4, Order at 8, Extra at 11, Owner at 12, Secret at 28, Floor at
// 44, Spare at 45, 46 bytes in all. A field added or moved here needs the same change in the
// forms.
struct TEXT_WALK {
    UINT8 FanMode;
    UINT8 Wake;
    INT16 Offset;
    UINT32 Mask;
    UINT8 Order[3];
    UINT8 Extra;
    CHAR16 Owner[8];
    CHAR16 Secret[8];
    UINT8 Floor;
    UINT8 Spare;
};
struct DRIVER_PATH {
    EFI_DEVICE_PATH_PROTOCOL Vendor;
    EFI_GUID Guid;
    EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(TEXT_WALK) == 46);

// Text past the 160-character line is cut, so long reports are split over several calls.
void Log(const char* format, ...) {
    CHAR8 line[160];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    AppLog(kApp, line);
}

struct RECORDED_CALL {
    EFI_BROWSER_ACTION Action;
    UINT16 Question;
};
// Calls are kept in the order they came. Once 64 are stored, later ones are dropped but still
// answered with success, so Told() can miss a question on a longer walk.
RECORDED_CALL gCalls[64];
UINTN gCallCount = 0;

// Records just the two actions the checks ask about. The others get EFI_UNSUPPORTED, the usual
// answer of a driver that has nothing to do for them. Success on CHANGING is what lets the new
// value stand.
EFI_STATUS EFIAPI RecordCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE*, EFI_BROWSER_ACTION_REQUEST*) {
    if (action != EFI_BROWSER_ACTION_CHANGING && action != EFI_BROWSER_ACTION_CHANGED)
        return EFI_UNSUPPORTED;
    if (gCallCount < 64)
        gCalls[gCallCount++] = {action, question};
    return EFI_SUCCESS;
}
// The store is an EFI variable: nothing goes through the driver's configuration routines.
EFI_STATUS EFIAPI NoConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING, EFI_STRING* progress, EFI_STRING*) {
    // No part of the request was handled; the caller may pass no progress pointer.
    if (progress)
        *progress = nullptr;
    return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING, EFI_STRING* progress) {
    if (progress)
        *progress = nullptr;
    return EFI_NOT_FOUND;
}
EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {NoConfig, NoRoute, RecordCallback};
// The vendor node's length of 20 is its 4-byte header plus the 16-byte GUID, and the end node is a
// bare 4-byte header. This GUID ends in 0x10 where the store's ends in 0x01, so the two are
// different GUIDs.
DRIVER_PATH gPath = {{HARDWARE_DEVICE_PATH, 4, {20, 0}},
                     {0x3c8e5a71, 0x2d94, 0x4f0b, {0x9e, 0x61, 0x5a, 0x77, 0x10, 0x3b, 0xc2, 0x10}},
                     {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};

// True when the question was seen with both actions, in whatever order and however often. A
// question that got CHANGING but no CHANGED fails.
bool Told(UINT16 question) {
    bool changing = false, changed = false;
    for (UINTN i = 0; i < gCallCount; i++) {
        changing |= gCalls[i].Question == question && gCalls[i].Action == EFI_BROWSER_ACTION_CHANGING;
        changed |= gCalls[i].Question == question && gCalls[i].Action == EFI_BROWSER_ACTION_CHANGED;
    }
    return changing && changed;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    // A missing protocol ends the app here: the failed check is logged and its false result picks
    // EFI_NOT_FOUND.
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBootTestProtocolGuid), nullptr, reinterpret_cast<VOID**>(&test))))
        return AppCheck(kApp, false, "the driver's test build is loaded") ? EFI_SUCCESS : EFI_NOT_FOUND;
    EFI_HII_DATABASE_PROTOCOL* database = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kHiiDatabaseProtocolGuid), nullptr, reinterpret_cast<VOID**>(&database))))
        return AppCheck(kApp, false, "HII database located") ? EFI_SUCCESS : EFI_NOT_FOUND;

    // Fields other than Order start at zero, so each nonzero value checked after the walk must
    // have come from the setup. Order begins as 1, 2, 3 and is expected back as 2, 1, 3.
    TEXT_WALK start = {};
    start.Order[0] = 1;
    start.Order[1] = 2;
    start.Order[2] = 3;
    bool ok = AppCheck(kApp, !IsError(gRT->SetVariable(const_cast<CHAR16*>(u"TextWalk"), const_cast<EFI_GUID*>(&kWalkGuid),
                                                      kNvBsRt, sizeof(start), &start)),
                       "walk store written");
    // A null handle makes the firmware create one. Both protocols go on it before the forms are
    // published, because the package list is tied to this handle and the browser finds the
    // driver's callback through it.
    EFI_HANDLE driver = nullptr;
    ok &= AppCheck(kApp,
                   !IsError(gBS->InstallMultipleProtocolInterfaces(&driver, &kDevicePathProtocolGuid, &gPath,
                                                                  &kHiiConfigAccessProtocolGuid, &gAccess, nullptr)),
                   "walk form driver installed");
    EFI_HII_HANDLE handle = nullptr;
    ok &= AppCheck(kApp,
                   !IsError(database->NewPackageList(
                       database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(kTextWalkFormsList), driver, &handle)),
                   "walk forms published");
    AppLog(kApp, "waiting: text setup");
    // Blocks until the typed keys leave the setup. The line logged just before must come first, as
    // nothing is logged from here until the call returns.
    const EFI_STATUS status = test->RunTextSetup();
    Log("text setup returned %r", status);
    ok &= AppCheck(kApp, !IsError(status), "the text setup ended by its keys");

    for (UINTN i = 0; i < gCallCount; i++)
        Log("told %a 0x%04x", gCalls[i].Action == EFI_BROWSER_ACTION_CHANGING ? "CHANGING" : "CHANGED",
            UINT32(gCalls[i].Question));
    ok &= AppCheck(kApp, Told(0x302) && Told(0x303) && Told(0x30a),
                   "the driver was told of the check box, the signed numeric and the action");

    TEXT_WALK saved = {};
    // The size goes in as the room available and comes back as the stored length, so a variable
    // that is shorter or longer than TEXT_WALK fails the check below.
    UINTN size = sizeof(saved);
    const EFI_STATUS read = gRT->GetVariable(const_cast<CHAR16*>(u"TextWalk"), const_cast<EFI_GUID*>(&kWalkGuid), nullptr,
                                             &size, &saved);
    // Owner and Secret are left out of this line. The cast of Offset to INT32 keeps its sign, so
    // -15 prints as -15.
    Log("saved: fan %u wake %u offset %d mask 0x%x order %u %u %u extra %u floor %u", UINT32(saved.FanMode),
        UINT32(saved.Wake), INT32(saved.Offset), saved.Mask, UINT32(saved.Order[0]), UINT32(saved.Order[1]),
        UINT32(saved.Order[2]), UINT32(saved.Extra), UINT32(saved.Floor));
    ok &= AppCheck(kApp, !IsError(read) && size == sizeof(saved), "walk store read back");
    ok &= AppCheck(kApp, saved.FanMode == 2 && saved.Wake == 1 && saved.Offset == -15 && saved.Mask == 0xbeef,
                   "the one-of, check box, signed and hex numerics were saved");
    ok &= AppCheck(kApp, saved.Order[0] == 2 && saved.Order[1] == 1 && saved.Order[2] == 3, "the order was saved");
    ok &= AppCheck(kApp, saved.Owner[0] == u'a' && saved.Owner[1] == u'd' && saved.Owner[2] == u'a' && saved.Owner[3] == 0,
                   "the string was saved");
    ok &= AppCheck(kApp, saved.Extra == 1, "the second form's check box was saved");
    // Floor was written as 0, so 70 can't be left over from the starting store.
    ok &= AppCheck(kApp, saved.Floor == 70, "the reset button's manufacturing default was saved");
    // All eight characters must be zero, not just the first: a terminator with old text behind it
    // fails too.
    bool secretClear = true;
    for (CHAR16 c : saved.Secret)
        secretClear &= c == 0;
    ok &= AppCheck(kApp, secretClear, "the cleared password left its store empty");
    ZeroBytes(&saved, sizeof(saved));

    (void)database->RemovePackageList(database, handle);  // the machine powers off next
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"TextWalk"), const_cast<EFI_GUID*>(&kWalkGuid), kNvBsRt, 0, nullptr);
    // The checks are gathered with &=, so one failure doesn't keep the later ones from being
    // logged, and the forms and the variable are removed either way.
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}

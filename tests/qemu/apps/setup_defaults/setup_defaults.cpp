// Defaults and previous values of a setup session on OVMF, through the driver's test build
// and its setup service, over the demo board's form set as its forms driver publishes it
// (with the "StdDefaults" and "MfgDefaults" images). The board's "Setup" starts away from
// its defaults; each load is compared with the images, byte for byte over every question of
// the board's "Setup", and with the board's documented values:
//   manufacturing defaults → saved → NVRAM holds them;
//   standard defaults (another driver's call of the setup service) → only the cache changes;
//   previous values → the cache is NVRAM's again.
#include "boot_test_protocol.h"
#include "core/defaults_images.h"
#include "core/form_set_intake.h"
#include "core/ifr_question.h"
#include "core/setup_tables.h"
#include "core/variable_cache.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "qemu_app.h"
#include "system/setup_service_protocol.h"

namespace {

constexpr const char* kApp = "setup_defaults";
constexpr EFI_GUID kSetupGuid = {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}};
constexpr UINTN kSetupSize = 64;
// The board's description: SATA mode (0), boost (2), XHCI hand-off (7), USB reset delay (8).
struct KNOWN {
    UINTN Offset;
    UINT8 Standard, Manufacturing;
};
constexpr KNOWN kKnown[] = {{0, 1, 0}, {2, 1, 0}, {7, 1, 0}, {8, 20, 40}};

void Log(const char* format, ...) {
    CHAR8 line[160];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    AppLog(kApp, line);
}

// The bytes of "Setup" that the board's questions store, from this app's own intake of the
// same database; `images` get the images' values of "Setup" as this app reads them.
struct IMAGES {
    UINT8 Covered[kSetupSize];
    UINT8 Standard[kSetupSize];
    UINT8 Manufacturing[kSetupSize];
};

bool ReadImages(IMAGES* images) {
    ZeroBytes(images, sizeof(*images));
    if (IsError(LoadFormSets()) || IsError(LoadDefaultCaches()))
        return false;
    UINTN setupIndex = GetVariableCount();
    for (UINT32 i = 0; i < GetVariableCount(); i++)
        if (StringsEqual(GetSetupVariable(i)->Name, u"Setup") && GetSetupVariable(i)->Guid == kSetupGuid)
            setupIndex = i;
    bool ok = setupIndex < gStdDefaultsCache.Count && setupIndex < gMfgDefaultsCache.Count &&
              gStdDefaultsCache[setupIndex].Size >= kSetupSize && gMfgDefaultsCache[setupIndex].Size >= kSetupSize;
    if (ok) {
        MoveBytes(images->Standard, gStdDefaultsCache[setupIndex].Buffer, kSetupSize);
        MoveBytes(images->Manufacturing, gMfgDefaultsCache[setupIndex].Buffer, kSetupSize);
        for (UINT32 p = 0; p < GetPageCount(); p++) {
            const SETUP_PAGE* page = GetSetupPage(p);
            for (UINT32 c = 0; page->HiiHandle && c < page->ControlCount; c++) {
                const SETUP_CONTROL* control = GetPageControl(page, c);
                if (!control->Opcode || control->VariableIndex != setupIndex)
                    continue;
                const UINTN offset = GetControlStorageOffset(control);
                const UINTN width = GetQuestionStorageWidth(reinterpret_cast<const VOID*>(control->Opcode));
                for (UINTN b = offset; b < offset + width && b < kSetupSize; b++)
                    images->Covered[b] = 1;
            }
        }
    }
    FreeFormSetTables();
    return ok;
}

// Every covered byte of `value` equals `image`, and the documented values agree.
bool MatchesImage(const UINT8* value, const IMAGES& images, bool manufacturing) {
    const UINT8* image = manufacturing ? images.Manufacturing : images.Standard;
    UINTN covered = 0;
    for (UINTN b = 0; b < kSetupSize; b++) {
        if (!images.Covered[b])
            continue;
        covered++;
        if (value[b] != image[b]) {
            Log("Setup byte %u is %u, the image has %u", UINT32(b), value[b], image[b]);
            return false;
        }
    }
    for (const KNOWN& known : kKnown)
        if (value[known.Offset] != (manufacturing ? known.Manufacturing : known.Standard))
            return false;
    return covered >= 9;
}

bool StoredSetup(UINT8* out) {
    UINTN size = kSetupSize;
    return !IsError(gRT->GetVariable(u"Setup", &kSetupGuid, nullptr, &size, out)) && size == kSetupSize;
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    BOOT_TEST_PROTOCOL* test = nullptr;
    SETUP_SERVICE_PROTOCOL* service = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBootTestProtocolGuid), nullptr, reinterpret_cast<VOID**>(&test))) ||
        IsError(test->InstallSetupService()) ||
        IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kSetupServiceProtocolGuid), nullptr, reinterpret_cast<VOID**>(&service))))
        return AppCheck(kApp, false, "the test build and its setup service"), EFI_NOT_FOUND;
    IMAGES images;
    bool ok = AppCheck(kApp, ReadImages(&images), "the board's defaults images read");
    ok &= AppCheck(kApp, test->OpenSetupTables() == EFI_SUCCESS, "the session's tables opened");
    VOID* buffer = nullptr;
    UINTN size = 0;
    if (!ok || IsError(service->FindVariable(u"Setup", &kSetupGuid, &buffer, &size)) || size < kSetupSize)
        return AppCheck(kApp, false, "the board's Setup is cached"), EFI_NOT_FOUND;
    const auto* cached = static_cast<const UINT8*>(buffer);
    UINT8 stored[kSetupSize];
    ok &= AppCheck(kApp, StoredSetup(stored) && !MatchesImage(stored, images, false) && !MatchesImage(stored, images, true),
                   "the stored Setup is neither default");

    ok &= AppCheck(kApp, test->LoadDefaults(TRUE) == EFI_SUCCESS, "manufacturing defaults load");
    // A load may give the variable a new buffer: it is looked up again after each one.
    (void)service->FindVariable(u"Setup", &kSetupGuid, &buffer, &size);
    cached = static_cast<const UINT8*>(buffer);
    ok &= AppCheck(kApp, size >= kSetupSize && MatchesImage(cached, images, true),
                   "the cache holds the manufacturing image's values");
    ok &= AppCheck(kApp, test->SaveChangedVariables() == EFI_SUCCESS && StoredSetup(stored) &&
                             MatchesImage(stored, images, true),
                   "saved, NVRAM holds the manufacturing values");

    service->LoadDefaults();
    (void)service->FindVariable(u"Setup", &kSetupGuid, &buffer, &size);
    cached = static_cast<const UINT8*>(buffer);
    ok &= AppCheck(kApp, size >= kSetupSize && MatchesImage(cached, images, false),
                   "the service's defaults load gives the standard image's values");
    ok &= AppCheck(kApp, StoredSetup(stored) && MatchesImage(stored, images, true), "NVRAM is untouched until a save");

    ok &= AppCheck(kApp, test->LoadPreviousValues() == EFI_SUCCESS, "previous values load");
    (void)service->FindVariable(u"Setup", &kSetupGuid, &buffer, &size);
    cached = static_cast<const UINT8*>(buffer);
    ok &= AppCheck(kApp, size >= kSetupSize && StoredSetup(stored) && CompareBytes(cached, stored, kSetupSize) == 0 &&
                             MatchesImage(cached, images, true),
                   "previous values are NVRAM's manufacturing values again");
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}

#include "core/form_browser.h"

#include "core/config_string.h"
#include "core/dynamic_pages.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hii_access.h"
#include "core/ifr_walk.h"
#include "core/setup_resources.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/hex_text.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/strings.h"
#include "system/boot_option.h"
#include "system/post_manager_protocol.h"
#include "system/post_status.h"
#include "uefi/protocol/simple_text.h"

EFI_FORM_BROWSER2_PROTOCOL gFormBrowser2 = {SendForm, BrowserCallback};
UINT8 gSendFormResetRequest = 0;

namespace {


// The numbers of a configuration string are at most 64 bits; more digits are malformed.
constexpr UINTN kMaxNumberDigits = 16;

VOID ShowNestedSendFormMessage() {
    POST_MANAGER_PROTOCOL* postManager = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kPostManagerProtocolGuid), nullptr,
                                    reinterpret_cast<VOID**>(&postManager))) ||
        !postManager || !postManager->MessageBox)
        return;
    CHAR16 title[] = u"SendForm Unsupported";
    CHAR16 text[] = u"SendForm Not suppored Nestedly or from Valid Setup Context!";
    (void)postManager->MessageBox(title, text, /*buttonSet=*/1, nullptr);
}

// A hex number that fills its element: at least one digit, at most 16, and then the end of
// the element ('&' or the end of the text). `*inOutText` moves past the digits.
EFI_STATUS ParseElementNumber(const CHAR16** inOutText, UINT64* outValue) {
    UINT8 bytes[8] = {};
    UINTN size = sizeof(bytes);
    UINTN digits = 0;
    const EFI_STATUS status = ParseHexToBuffer(bytes, &size, *inOutText, &digits);
    if (IsError(status) || digits == 0 || digits > kMaxNumberDigits)
        return EFI_INVALID_PARAMETER;
    const CHAR16* end = *inOutText + digits;
    if (*end != u'&' && *end != 0)
        return EFI_INVALID_PARAMETER;
    UINT64 value = 0;
    for (UINTN i = 0; i < 8; i++)
        value |= UINT64(bytes[i]) << (8 * i);
    *outValue = value;
    *inOutText = end;
    return EFI_SUCCESS;
}

// "VALUE=<hex>" as WIDTH bytes, byte 0 from the last two digits. Fewer digits than the width
// are the number's leading zeros; digits beyond the width must be zero.
EFI_STATUS ParseElementValue(const CHAR16** inOutText, UINT8* out, UINTN width) {
    UINTN needed = 0;
    UINTN digits = 0;
    EFI_STATUS status = ParseHexToBuffer(nullptr, &needed, *inOutText, &digits);
    if (status != EFI_BUFFER_TOO_SMALL && IsError(status))
        return EFI_INVALID_PARAMETER;
    const CHAR16* end = *inOutText + digits;
    if (digits == 0 || (*end != u'&' && *end != 0))
        return EFI_INVALID_PARAMETER;
    auto decoded = PoolPtr<UINT8>::AllocateZeroed(needed);
    if (!decoded)
        return EFI_OUT_OF_RESOURCES;
    UINTN size = needed;
    RETURN_IF_ERROR(ParseHexToBuffer(decoded.Get(), &size, *inOutText, nullptr));
    for (UINTN i = width; i < size; i++)
        if (decoded.Get()[i] != 0)
            return EFI_INVALID_PARAMETER;
    ZeroBytes(out, width);
    MoveBytes(out, decoded.Get(), size < width ? size : width);
    *inOutText = end;
    return EFI_SUCCESS;
}

// The store BrowserCallback works on: its index in gVariableTable, or EFI_NOT_FOUND.
// Without a GUID it is the variable of the question being called back.
EFI_STATUS FindBrowserStore(const EFI_GUID* guid, const CHAR16* name, UINTN* outIndex, bool* outNothingToDo) {
    *outNothingToDo = false;
    const UINT32 count = GetVariableCount();
    if (!guid) {
        if (gCallbackContextValue >= count) {
            *outNothingToDo = true;
            return EFI_SUCCESS;
        }
        // A question without a store has no browser data: its value is no store's bytes.
        if (IsQuestionValueVariable(gCallbackContextValue))
            return EFI_NOT_FOUND;
        *outIndex = gCallbackContextValue;
        return EFI_SUCCESS;
    }
    if (!name || count == 0)
        return EFI_NOT_FOUND;
    bool found = false;
    for (UINT32 i = 0; i < count; i++) {
        const SETUP_VARIABLE* variable = GetSetupVariable(i);
        if (!variable || !(variable->Guid == *guid) || (variable->Flags & (kVariableEfiStore | kVariableNameValue)))
            continue;
        if (!VariableStoreNameIs(variable, name))
            continue;
        *outIndex = i;
        found = true;
        if (reinterpret_cast<EFI_HII_HANDLE>(variable->HiiHandle) == gCallbackHiiHandle)
            break;
    }
    return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The legacy device order is written only while the group it was built for still exists.
bool LegacyGroupStillThere() {
    BOOT_OPTION_ENTRY* group = gCurrentLegacyGroup ? FindBootOption(gCurrentLegacyGroup->Number) : nullptr;
    gCurrentLegacyGroup = group;
    return group != nullptr;
}

}  // namespace

VOID RemoveOtherFormBrowsers() {
    UINTN size = 0;
    EFI_STATUS status =
        gBS->LocateHandle(ByProtocol, const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid), nullptr, &size, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL || size < sizeof(EFI_HANDLE))
        return;
    PoolPtr<EFI_HANDLE> handles(static_cast<EFI_HANDLE*>(AllocateZeroedBuffer(size)));
    if (!handles)
        return;
    status = gBS->LocateHandle(ByProtocol, const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid), nullptr, &size, handles.Get());
    if (IsError(status) || size < sizeof(EFI_HANDLE))
        return;
    // The interface of that very handle: LocateProtocol's could belong to another one.
    VOID* browser = nullptr;
    if (IsError(gBS->HandleProtocol(handles.Get()[0], const_cast<EFI_GUID*>(&kFormBrowser2ProtocolGuid), &browser)) || !browser)
        return;
    // A browser that will not go stays beside ours, and callers may find either: said on the
    // debug console, since start-up goes on with ours.
    const EFI_STATUS removed =
        gBS->UninstallMultipleProtocolInterfaces(handles.Get()[0], &kFormBrowser2ProtocolGuid, browser, nullptr);
    if (IsError(removed))
        (void)LogError(removed, u"form browser: removing the firmware's own");
}

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL* This, EFI_HII_HANDLE* Handles, UINTN HandleCount,
                           EFI_GUID* FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR* ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
    (void)This;
    (void)FormId;
    (void)ScreenDimensions;
    if (gInSetup) {
        ShowNestedSendFormMessage();
        return EFI_UNSUPPORTED;
    }
    if (!Handles || HandleCount == 0)
        return EFI_INVALID_PARAMETER;
    // A count that no pool could hold is not a list of handles.
    if (HandleCount > UINTN(-1) / sizeof(EFI_HII_HANDLE) / 2)
        return EFI_INVALID_PARAMETER;
    if (gCoreUpcalls.StartPostScreen)
        gCoreUpcalls.StartPostScreen();

    // The handles that carry forms, in the caller's order.
    PoolPtr<EFI_HII_HANDLE> entered = PoolPtr<EFI_HII_HANDLE>::AllocateZeroed(HandleCount);
    if (!entered)
        return EFI_OUT_OF_RESOURCES;
    UINTN enteredCount = 0;
    for (UINTN i = 0; i < HandleCount; i++) {
        UINTN size = 0;
        UINT8* package = ExportFormPackage(Handles[i], 0, &size);
        if (!package)
            continue;
        FreePoolAndClear(&package);
        entered.Get()[enteredCount++] = Handles[i];
    }
    if (enteredCount == 0)
        return EFI_NOT_FOUND;

    // The session's intake builds the cache again for the forms taken in; this one only
    // gives the steps before it their values, so its failure does not stop the session.
    if (gVariableCache.IsEmpty()) {
        FreeNvramVariableCopy();
        (void)BuildVariableCache(&gVariableCache, nullptr);
    }
    EFI_STATUS status = EFI_SUCCESS;
    {
        // The session polls its input, which needs TPL_APPLICATION; the caller's level comes
        // back afterwards (a caller at TPL_CALLBACK must return at TPL_CALLBACK).
        const EFI_TPL callerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
        gBS->RestoreTPL(TPL_APPLICATION);
        FormatTitleAndVersionStrings();
        if (gST->ConIn)
            (void)gST->ConIn->Reset(gST->ConIn, FALSE);
        if (gCoreUpcalls.StopPostKeyPolling)
            gCoreUpcalls.StopPostKeyPolling();
        const UINT8 enterSetupRequest = gEnterSetupRequest;
        gSendFormHandles = entered.Get();
        gSendFormHandleCount = enteredCount;
        gSendFormRequestedFormSet = FormSetGuid;
        gSendFormIntake = true;
        status = gCoreUpcalls.EnterGraphicalSetup ? gCoreUpcalls.EnterGraphicalSetup() : EFI_UNSUPPORTED;
        gSendFormIntake = false;
        gSendFormHandles = nullptr;
        gSendFormHandleCount = 0;
        gSendFormRequestedFormSet = nullptr;
        gEnterSetupRequest = enterSetupRequest;
        if (callerTpl > TPL_APPLICATION)
            (void)gBS->RaiseTPL(callerTpl);
    }
    if (gSendFormResetRequest) {
        if (ActionRequest)
            *ActionRequest = EFI_BROWSER_ACTION_REQUEST_RESET;
        gSendFormResetRequest = 0;
    }
    // Form sets that changed during the session are taken in, not lost.
    if (gPackageNotifyPending)
        (void)DrainPackageNotifications();
    FreeNvramVariableCopy();
    return status;
}

EFI_STATUS BuildBrowserResults(UINTN variableIndex, const UINT8* buffer, UINTN size, const CHAR16* header,
                               CHAR16** outResults) {
    const SETUP_VARIABLE* variable = GetSetupVariable(variableIndex);
    if (!variable || !buffer || !header || !outResults)
        return EFI_INVALID_PARAMETER;
    if (variable->Flags & kVariableNameValue)
        return EFI_UNSUPPORTED;
    RETURN_IF_ERROR(LocateHiiProtocols());
    CHAR16* request = static_cast<CHAR16*>(AllocateCopyBuffer(StringSize(header), header));
    if (!request)
        return EFI_OUT_OF_RESOURCES;
    UINTN requestSize = 0;
    EFI_STATUS status = AppendOffsetWidth(&request, &requestSize, 0, size);
    CHAR16* config = nullptr;
    CHAR16* progress = nullptr;
    if (!IsError(status))
        status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, request, buffer, size, &config, &progress);
    FreePoolAndClear(&request);
    if (IsError(status)) {
        if (config)
            gBS->FreePool(config);
        return status;
    }
    // The answer repeats the header; the results are what follows it and its '&'.
    const UINTN headerLength = StringLength(header);
    const UINTN configLength = config ? StringLength(config) : 0;
    if (configLength <= headerLength + 1 || CompareStringsAtMost(config, header, headerLength) != 0 ||
        config[headerLength] != u'&') {
        if (config)
            gBS->FreePool(config);
        return EFI_DEVICE_ERROR;
    }
    const CHAR16* results = config + headerLength + 1;
    *outResults = static_cast<CHAR16*>(AllocateCopyBuffer(StringSize(results), results));
    gBS->FreePool(config);
    return *outResults ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ApplyBrowserResults(UINT8** inOutBuffer, UINTN* inOutSize, const CHAR16* config) {
    if (!inOutBuffer || !*inOutBuffer || !inOutSize || !config)
        return EFI_INVALID_PARAMETER;
    const UINTN size = *inOutSize;
    // The blocks go into a scratch copy first, so a bad block late in the text changes nothing.
    auto scratch = PoolPtr<UINT8>::AllocateZeroed(size ? size : 1);
    if (!scratch)
        return EFI_OUT_OF_RESOURCES;
    MoveBytes(scratch.Get(), *inOutBuffer, size);
    UINTN blocks = 0;
    for (const CHAR16* at = FindUnicodeSubstring(config, u"OFFSET="); at; at = FindUnicodeSubstring(at, u"OFFSET=")) {
        // Only a whole element counts ("&OFFSET=" or the text's start).
        if (at != config && at[-1] != u'&')
            return EFI_INVALID_PARAMETER;
        at += 7;
        UINT64 offset = 0, width = 0;
        RETURN_IF_ERROR(ParseElementNumber(&at, &offset));
        if (!StartsWith(at, u"&WIDTH="))
            return EFI_INVALID_PARAMETER;
        at += 7;
        RETURN_IF_ERROR(ParseElementNumber(&at, &width));
        if (!StartsWith(at, u"&VALUE="))
            return EFI_INVALID_PARAMETER;
        at += 7;
        // 64-bit sums: an offset near the top must not wrap into the buffer.
        if (width == 0 || offset > size || width > size - offset)
            return EFI_INVALID_PARAMETER;
        RETURN_IF_ERROR(ParseElementValue(&at, scratch.Get() + offset, UINTN(width)));
        blocks++;
    }
    if (blocks == 0)
        return EFI_INVALID_PARAMETER;
    MoveBytes(*inOutBuffer, scratch.Get(), size);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL* This, UINTN* ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID* VariableGuid,
                                  const CHAR16* VariableName) {
    (void)This;
    if (!gCallbackInProgress && !gCallbackBroadcast)
        return EFI_UNSUPPORTED;
    if (!ResultsDataSize || (*ResultsDataSize && !ResultsData))
        return EFI_INVALID_PARAMETER;
    UINTN index = 0;
    bool nothingToDo = false;
    RETURN_IF_ERROR(FindBrowserStore(VariableGuid, VariableName, &index, &nothingToDo));
    if (nothingToDo)
        return EFI_SUCCESS;
    const SETUP_VARIABLE* variable = GetSetupVariable(index);
    if (!variable)
        return EFI_NOT_FOUND;
    if (IsEfiVariableStore(index, variable))
        return EFI_INVALID_PARAMETER;
    if (index >= gVariableCache.Count || gVariableCache[index].Size == 0)
        return EFI_SUCCESS;
    UINTN size = 0;
    PoolPtr<UINT8> copy(CopyCachedVariable(index, &size));
    if (!copy)
        return EFI_OUT_OF_RESOURCES;
    CHAR16* headerText = nullptr;
    UINTN headerSize = 0;
    RETURN_IF_ERROR(BuildConfigHeader(variable, &headerText, &headerSize));
    PoolPtr<CHAR16> header(headerText);

    if (RetrieveData) {
        CHAR16* resultsText = nullptr;
        RETURN_IF_ERROR(BuildBrowserResults(index, copy.Get(), size, header.Get(), &resultsText));
        PoolPtr<CHAR16> results(resultsText);
        const UINTN callerSize = *ResultsDataSize;
        *ResultsDataSize = StringSize(results.Get());
        if (callerSize < *ResultsDataSize)
            return EFI_BUFFER_TOO_SMALL;
        MoveBytes(ResultsData, results.Get(), *ResultsDataSize);
        return EFI_SUCCESS;
    }

    if (variable->Flags & kVariableNameValue)
        return EFI_UNSUPPORTED;
    // The caller's text is read only up to its own terminator, never past the size it gave.
    const UINTN resultsLength = StringLengthBounded(ResultsData, *ResultsDataSize / sizeof(CHAR16));
    if (resultsLength == *ResultsDataSize / sizeof(CHAR16) && *ResultsDataSize)
        return EFI_INVALID_PARAMETER;
    PoolPtr<CHAR16> results(static_cast<CHAR16*>(AllocateZeroedBuffer((resultsLength + 1) * sizeof(CHAR16))));
    if (!results)
        return EFI_OUT_OF_RESOURCES;
    if (resultsLength)
        MoveBytes(results.Get(), ResultsData, resultsLength * sizeof(CHAR16));
    UINT8* bytes = copy.Get();
    RETURN_IF_ERROR(ApplyBrowserResults(&bytes, &size, results.Get()));
    if (index == kVariableIndexLegacyDevOrder && !LegacyGroupStillThere())
        return EFI_SUCCESS;
    return WriteCachedValue(index, 0, size, copy.Get());
}

VOID ResetFormBrowser() { gSendFormResetRequest = 0; }

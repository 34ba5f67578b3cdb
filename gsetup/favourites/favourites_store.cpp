/*
 * Keeps the setup's favourites in a pool buffer and moves them between memory and the variable
 * store. LoadFavourites has to run first: it sizes and checks the stored list, allocates it with
 * room to grow and sets the three globals last, so a failed load leaves them untouched.
 * AddFavourite then appends in memory only, and nothing is stored until WriteFavourites.
 * FreeFavourites goes back to the unloaded state, from which the next load reads the variable
 * again. The delete-all flag has no copy in memory and goes straight to and from its own variable.
 */
#include "gsetup/favourites/favourites_store.h"

#include "gsetup/change_log/change_log.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

SETUP_ITEM_REF* gFavourites = nullptr;
UINTN gFavouriteCount = 0;
UINTN gFavouriteCapacity = 0;

namespace {

EFI_STATUS ReadSize(const CHAR16* name, UINTN* outSize, UINT32* outAttributes) {
    *outSize = 0;
    *outAttributes = 0;
    UINT8 probe = 0;
    UINTN size = 0;
    // With a size of 0, GetVariable answers EFI_BUFFER_TOO_SMALL and the size needed, so no data
    // is fetched; probe only supplies a non-null buffer.
    const EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(&kGuiSetupVariableGuid),
                                               outAttributes, &size, &probe);
    if (status == EFI_BUFFER_TOO_SMALL || !IsError(status))
        *outSize = size;
    return status;
}

}  // namespace

EFI_STATUS CheckStoredFavourites(UINTN size, UINT32 attributes, UINTN* outCount) {
    *outCount = 0;
    // With 6-byte entries, 18 bytes give a count of 3, while 20 bytes leave a remainder of 2 and
    // are refused.
    if (attributes != kMyFavAttributes || size % sizeof(SETUP_ITEM_REF) != 0 ||
        size / sizeof(SETUP_ITEM_REF) > kMostStoredFavourites)
        return EFI_COMPROMISED_DATA;
    *outCount = size / sizeof(SETUP_ITEM_REF);
    return EFI_SUCCESS;
}

EFI_STATUS LoadFavourites() {
    if (gFavourites != nullptr)
        return EFI_SUCCESS;
    UINTN size = 0;
    UINT32 attributes = 0;
    UINTN stored = 0;
    const EFI_STATUS probe = ReadSize(kMyFavName, &size, &attributes);
    // Any other probe status, such as an absent variable, leaves stored at 0 and leads to an empty
    // list without a warning.
    if (probe == EFI_BUFFER_TOO_SMALL && IsError(CheckStoredFavourites(size, attributes, &stored))) {
        DebugPrint(DEBUG_WARN, "\"MyFav\" of %u bytes and attributes %x refused\n", UINT32(size), attributes);
        stored = 0;
    }
    // Three stored entries give 103 slots, or 618 bytes.
    auto* list = static_cast<SETUP_ITEM_REF*>(AllocateZeroedBuffer((stored + kFavouriteRoom) * sizeof(SETUP_ITEM_REF)));
    if (list == nullptr)
        return EFI_OUT_OF_RESOURCES;
    if (stored != 0) {
        UINTN read = stored * sizeof(SETUP_ITEM_REF);
        UINT32 readAttributes = 0;
        const EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(kMyFavName), const_cast<EFI_GUID*>(&kGuiSetupVariableGuid),
                                                   &readAttributes, &read, list);
        // A list that changed between the two reads is taken as absent.
        if (IsError(status) || read != stored * sizeof(SETUP_ITEM_REF)) {
            // Clears whatever the second read left behind, so the list starts empty and zeroed.
            ZeroBytes(list, stored * sizeof(SETUP_ITEM_REF));
            stored = 0;
        }
    }
    gFavourites = list;
    gFavouriteCount = stored;
    gFavouriteCapacity = stored + kFavouriteRoom;
    return EFI_SUCCESS;
}

EFI_STATUS AddFavourite(const SETUP_ITEM_REF* entry) {
    if (gFavourites == nullptr || entry == nullptr || gFavouriteCount >= gFavouriteCapacity)
        return EFI_OUT_OF_RESOURCES;
    gFavourites[gFavouriteCount++] = *entry;
    return EFI_SUCCESS;
}

EFI_STATUS WriteFavourites() {
    if (gFavourites == nullptr)
        return EFI_SUCCESS;
    // An empty list passes a size of 0, which makes SetVariable delete "MyFav"; the next load then
    // finds it absent.
    return gRT->SetVariable(const_cast<CHAR16*>(kMyFavName), const_cast<EFI_GUID*>(&kGuiSetupVariableGuid),
                            kMyFavAttributes, gFavouriteCount * sizeof(SETUP_ITEM_REF), gFavourites);
}

UINT8 ReadCheckFavDelAll() {
    UINT8 value = 0;
    UINTN size = sizeof(value);
    UINT32 attributes = 0;
    const EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16*>(kCheckFavDelAllName),
                                               const_cast<EFI_GUID*>(&kGuiSetupVariableGuid), &attributes, &size, &value);
    if (IsError(status) || size != sizeof(value) || attributes != kCheckFavDelAllAttributes || value > 1)
        return 0;
    return value;
}

EFI_STATUS WriteCheckFavDelAll(UINT8 value) {
    return gRT->SetVariable(const_cast<CHAR16*>(kCheckFavDelAllName), const_cast<EFI_GUID*>(&kGuiSetupVariableGuid),
                            kCheckFavDelAllAttributes, sizeof(value), &value);
}

VOID FreeFavourites() {
    FreePoolAndClear(&gFavourites);
    gFavouriteCount = 0;
    gFavouriteCapacity = 0;
}

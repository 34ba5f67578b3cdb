/*
 * Looks up a title and a text by string id and passes them to the MessageBox member of
 * gPostManager. The entry points are layered: the Yes/No confirmation calls the record form, which
 * unpacks two ids and a handle and calls the plain form. A status from a lower layer comes back
 * through the upper ones unchanged.
 */
#include "boot/setup_messages.h"

#include "boot/road/post_manager.h"
#include "core/hii_access.h"
#include "platform/lib/little_endian.h"
#include "platform/lib/memory.h"

namespace {

constexpr UINTN kRecordTitleOffset = 2;
constexpr UINTN kRecordHandleOffset = 8;
constexpr UINTN kRecordTextOffset = 16;

PoolPtr<CHAR16> TextOf(EFI_HII_HANDLE handle, UINT16 id) { return id ? GetHiiString(handle, id) : PoolPtr<CHAR16>(); }

}  // namespace

EFI_STATUS ShowSetupMessage(EFI_HII_HANDLE handle, UINT16 titleId, UINT16 textId, UINT8 buttonSet, UINT8* outButton) {
    if (!outButton)
        return EFI_INVALID_PARAMETER;
    *outButton = 0xFF;
    // The button is already 0xFF here, so a caller that gets this error does not find a real
    // button number.
    if (!gPostManager.MessageBox)
        return EFI_NOT_READY;
    const PoolPtr<CHAR16> title = TextOf(handle, titleId);
    const PoolPtr<CHAR16> text = TextOf(handle, textId);
    return gPostManager.MessageBox(title ? title.Get() : const_cast<CHAR16*>(u""),
                                   text ? text.Get() : const_cast<CHAR16*>(u""), buttonSet, outButton);
}

EFI_STATUS ShowSetupMessageRecord(const VOID* record, UINT8 buttonSet, UINT8* outButton) {
    if (!record)
        return EFI_INVALID_PARAMETER;
    const auto* bytes = static_cast<const UINT8*>(record);
    const auto handle = reinterpret_cast<EFI_HII_HANDLE>(UINTN(ReadLittleEndian64(bytes + kRecordHandleOffset)));
    return ShowSetupMessage(handle, ReadLittleEndian16(bytes + kRecordTitleOffset),
                            ReadLittleEndian16(bytes + kRecordTextOffset), buttonSet, outButton);
}

EFI_STATUS ConfirmSetupMessageRecord(const VOID* record) {
    UINT8 button = 0xFF;
    RETURN_IF_ERROR(ShowSetupMessageRecord(record, kMessageButtonsYesNo, &button));
    // No and an untouched 0xFF both end in EFI_ABORTED.
    return button == kMessageFirstButton ? EFI_SUCCESS : EFI_ABORTED;
}

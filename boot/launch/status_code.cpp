#include "boot/launch/status_code.h"

#include "platform/lib/globals.h"

namespace {
// The caller id of our reports: the setup driver's file GUID would do as well; a fixed id
// lets a listener tell the boot manager's reports apart.
constexpr EFI_GUID kBootManagerCallerId = {0x6E3B1A2C, 0x45D7, 0x4F18, {0x9C, 0x60, 0x1B, 0x8E, 0x7A, 0x33, 0xD2, 0x4F}};
}  // namespace

EFI_STATUS SendStatusCode(UINT32 type, UINT32 value) {
    VOID* interface = nullptr;
    RETURN_IF_ERROR(gBS->LocateProtocol(&kStatusCodeRuntimeProtocolGuid, nullptr, &interface));
    auto* statusCode = static_cast<EFI_STATUS_CODE_PROTOCOL*>(interface);
    return statusCode->ReportStatusCode(type, value, 0, &kBootManagerCallerId, nullptr);
}

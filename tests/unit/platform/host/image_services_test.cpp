// In-process images of the host firmware: load by path or buffer, start, exit, unload.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/host_firmware.h"
#include "platform/lib/globals.h"
#include "support/device_path_builder.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"

namespace {


using path_test::PciPath;

// The image is a callback registered under a device path. LoadImage finds it by that path,
// StartImage calls it, and Exit inside the callback ends the run and carries status and data back
// to the StartImage call.
TEST(HostImages, StartImageRunsTheEntryAndExitReturnsToIt) {
    host::HostFirmware firmware;
    // The disk path {3} is a prefix of the loader path {3, 4}. That relation is how the loaded
    // image gets diskHandle as its device, so changing either path breaks the seenDevice check.
    std::vector<UINT8> disk = PciPath({3});
    EFI_HANDLE diskHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&diskHandle, &kDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, disk.data()),
              EFI_SUCCESS);
    std::vector<UINT8> loader = PciPath({3, 4});
    // The callback writes both variables by reference, so they must outlive the StartImage call.
    int runs = 0;
    EFI_HANDLE seenDevice = nullptr;
    firmware.RegisterImageAtPath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(loader.data()),
                                 [&](EFI_HANDLE self, EFI_SYSTEM_TABLE* st) -> EFI_STATUS {
                                     runs++;
                                     EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
                                     st->BootServices->HandleProtocol(self, &kLoadedImageProtocolGuid,
                                                                      reinterpret_cast<VOID**>(&loaded));
                                     seenDevice = loaded ? loaded->DeviceHandle : nullptr;
                                     // Exit data has to come from the pool because ownership
                                     // passes to the caller of StartImage, which frees it below.
                                     VOID* data = nullptr;
                                     st->BootServices->AllocatePool(EfiBootServicesData, 4, &data);
                                     st->BootServices->Exit(self, EFI_ABORTED, 4, static_cast<CHAR16*>(data));
                                     // The value differs from the EFI_ABORTED given to Exit, so a
                                     // StartImage that reported the callback's return value would
                                     // fail the status check.
                                     return EFI_SUCCESS;  // never reached
                                 });

    EFI_HANDLE image = nullptr;
    // With a null source buffer and size 0, the device path is the only thing that can identify
    // the image.
    ASSERT_EQ(gBS->LoadImage(FALSE, gImageHandle, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(loader.data()),
                             nullptr, 0, &image),
              EFI_SUCCESS);
    UINTN exitSize = 0;
    CHAR16* exitData = nullptr;
    EXPECT_EQ(gBS->StartImage(image, &exitSize, &exitData), EFI_ABORTED);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seenDevice, diskHandle);
    EXPECT_EQ(exitSize, 4u);
    EXPECT_EQ(gBS->FreePool(exitData), EFI_SUCCESS);
    // An application's handle goes when it ends.
    VOID* interface = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(image, &kLoadedImageProtocolGuid, &interface), EFI_INVALID_PARAMETER);
    // With the exit data freed, nothing allocated during load, start and exit may remain.
    EXPECT_EQ(firmware.OutstandingAllocations(), 0u);

    std::vector<UINT8> unknown = PciPath({9});
    // A path without a registered image gives EFI_NOT_FOUND, unlike the unusable buffer in the
    // next test, which gives EFI_LOAD_ERROR.
    EXPECT_EQ(gBS->LoadImage(FALSE, gImageHandle, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(unknown.data()),
                             nullptr, 0, &image),
              EFI_NOT_FOUND);
}

TEST(HostImages, BufferImagesAndRefusedLoads) {
    host::HostFirmware firmware;
    const UINT8 driverBytes[] = {'M', 'Z', 1, 2};
    const UINT8 unsignedBytes[] = {'M', 'Z', 3, 4};
    // The status after the callback is what LoadImage reports for this buffer. The driver flag
    // keeps the handle alive after the entry returns success.
    firmware.RegisterImageBuffer(driverBytes, sizeof(driverBytes), [](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
        return EFI_SUCCESS;
    }, EFI_SUCCESS, /*isDriver=*/true);
    // The callback reports a failure if it ever runs, so the test catches a start that returns the
    // right status but still enters the image.
    firmware.RegisterImageBuffer(unsignedBytes, sizeof(unsignedBytes), [](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
        ADD_FAILURE() << "a refused image ran";
        return EFI_SUCCESS;
    }, EFI_SECURITY_VIOLATION);

    EFI_HANDLE driver = nullptr;
    ASSERT_EQ(gBS->LoadImage(FALSE, gImageHandle, nullptr, const_cast<UINT8*>(driverBytes), sizeof(driverBytes),
                             &driver),
              EFI_SUCCESS);
    EXPECT_EQ(gBS->StartImage(driver, nullptr, nullptr), EFI_SUCCESS);
    // The handle is still valid here, as the next lookup shows, so the refusal comes from the
    // image having run and not from a dead handle.
    EXPECT_EQ(gBS->StartImage(driver, nullptr, nullptr), EFI_INVALID_PARAMETER);  // started already
    VOID* interface = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(driver, &kLoadedImageProtocolGuid, &interface), EFI_SUCCESS);  // a driver stays
    EXPECT_EQ(gBS->UnloadImage(driver), EFI_UNSUPPORTED);  // it has no Unload

    // A security violation still gives a handle that must be unloaded, and it cannot start.
    EFI_HANDLE refused = nullptr;
    EXPECT_EQ(gBS->LoadImage(FALSE, gImageHandle, nullptr, const_cast<UINT8*>(unsignedBytes),
                             sizeof(unsignedBytes), &refused),
              EFI_SECURITY_VIOLATION);
    // This check is fatal because the calls below need a real handle: the error status alone does
    // not tell whether one was made.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(gBS->StartImage(refused, nullptr, nullptr), EFI_SECURITY_VIOLATION);
    // Unloading works here because the image never started; the started driver above was refused.
    EXPECT_EQ(gBS->UnloadImage(refused), EFI_SUCCESS);

    const UINT8 garbage[] = {0, 0};
    EFI_HANDLE none = nullptr;
    EXPECT_EQ(gBS->LoadImage(FALSE, gImageHandle, nullptr, const_cast<UINT8*>(garbage), sizeof(garbage), &none),
              EFI_LOAD_ERROR);
}

}  // namespace

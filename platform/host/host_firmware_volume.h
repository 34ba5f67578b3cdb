// A firmware volume for host tests: an EFI_FIRMWARE_VOLUME2_PROTOCOL on a handle of its own
// that serves the sections of files a test gives, as the DXE core serves a driver's own
// file. ReadSection hands back a section's bytes after its 4-byte common header, so a
// FREEFORM_SUBTYPE_GUID section starts with its sub-type GUID, as on firmware.
#pragma once

#include <cstdint>
#include <vector>

#include "pi/firmware_volume2.h"
#include "uefi/base.h"

namespace host {

class HostFirmwareVolume {
public:
    // Installs the protocol on a new handle; needs a live HostFirmware.
    HostFirmwareVolume();
    ~HostFirmwareVolume();
    HostFirmwareVolume(const HostFirmwareVolume&) = delete;
    HostFirmwareVolume& operator=(const HostFirmwareVolume&) = delete;

    // Appends a section (its bytes after the common header) to the file.
    void AddSection(const EFI_GUID& file, EFI_SECTION_TYPE type, std::vector<uint8_t> data);
    // A FREEFORM_SUBTYPE_GUID section: the GUID, then the data.
    void AddFreeformSection(const EFI_GUID& file, const EFI_GUID& subType, const std::vector<uint8_t>& data);
    // Makes the image's EFI_LOADED_IMAGE_PROTOCOL say it was loaded from `file` of this volume.
    void AttachImage(EFI_HANDLE image, const EFI_GUID& file);

    EFI_HANDLE Handle() const { return mHandle; }
    EFI_FIRMWARE_VOLUME2_PROTOCOL* Protocol();
    // ReadSection calls made so far.
    size_t ReadSectionCalls() const { return mReadSectionCalls; }

    struct Instance;

private:
    Instance* mInstance;
    EFI_HANDLE mHandle = nullptr;
    size_t mReadSectionCalls = 0;
    friend struct Instance;
};

}  // namespace host

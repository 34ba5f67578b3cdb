/*
 * Serves section bytes held in memory through a firmware volume protocol, so code under test can
 * read files as if from firmware storage. Added sections land in one ordered list, tagged with
 * file GUID and type, which ReadSection scans on each call. AttachImage points a loaded image's
 * device handle and file path at this volume; the destructor puts the saved values back before it
 * removes the protocol.
 */
#include "platform/host/host_firmware_volume.h"

#include <cstring>

#include "platform/lib/globals.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"

namespace host {

namespace {
}  // namespace

struct HostFirmwareVolume::Instance {
    EFI_FIRMWARE_VOLUME2_PROTOCOL protocol;  // first: `This` is the instance
    HostFirmwareVolume* owner;
    struct Section {
        EFI_GUID file;
        EFI_SECTION_TYPE type;
        std::vector<uint8_t> data;
    };
    std::vector<Section> sections;
    std::vector<uint8_t> filePath;
    EFI_LOADED_IMAGE_PROTOCOL* attached = nullptr;
    EFI_HANDLE oldDevice = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* oldPath = nullptr;

    // Finds the section by counting matches: `seen` rises just for entries of the right file and
    // type, as the type test comes first. Instance 1 passes over the first match (seen 0, then 1)
    // and serves the second. With a null *buffer the bytes go into pool memory the caller must
    // free; otherwise *size is the capacity on entry and the full length on return.
    static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name,
                                         EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* size,
                                         UINT32* authentication) {
        auto* volume = reinterpret_cast<Instance*>(const_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(self));
        // Counted ahead of the argument check, so refused calls show up in ReadSectionCalls too.
        volume->owner->mReadSectionCalls++;
        if (!name || !buffer || !size || !authentication)
            return EFI_INVALID_PARAMETER;
        bool fileFound = false;
        UINTN seen = 0;
        for (const Section& section : volume->sections) {
            if (!(section.file == *name))
                continue;
            fileFound = true;
            if (section.type != type || seen++ != instance)
                continue;
            *authentication = 0;
            if (!*buffer) {
                if (IsError(gBS->AllocatePool(EfiBootServicesData, section.data.size() ? section.data.size() : 1, buffer)))
                    return EFI_OUT_OF_RESOURCES;
            } else if (*size < section.data.size()) {
                // A short buffer is filled as far as it goes: 10 bytes of room for a 16-byte
                // section gets the first 10, and *size becomes 16.
                memcpy(*buffer, section.data.data(), *size);
                *size = section.data.size();
                return EFI_WARN_BUFFER_TOO_SMALL;
            }
            if (!section.data.empty())
                memcpy(*buffer, section.data.data(), section.data.size());
            *size = section.data.size();
            return EFI_SUCCESS;
        }
        (void)fileFound;
        return EFI_NOT_FOUND;
    }
};

HostFirmwareVolume::HostFirmwareVolume() : mInstance(new Instance{}) {
    mInstance->owner = this;
    mInstance->protocol.ReadSection = Instance::ReadSection;
    (void)gBS->InstallProtocolInterface(&mHandle, &kFirmwareVolume2ProtocolGuid, EFI_NATIVE_INTERFACE, &mInstance->protocol);
}

HostFirmwareVolume::~HostFirmwareVolume() {
    if (mInstance->attached) {
        mInstance->attached->DeviceHandle = mInstance->oldDevice;
        mInstance->attached->FilePath = mInstance->oldPath;
    }
    if (gBS && mHandle)
        (void)gBS->UninstallProtocolInterface(mHandle, &kFirmwareVolume2ProtocolGuid, &mInstance->protocol);
    delete mInstance;
}

EFI_FIRMWARE_VOLUME2_PROTOCOL* HostFirmwareVolume::Protocol() { return &mInstance->protocol; }

void HostFirmwareVolume::AddSection(const EFI_GUID& file, EFI_SECTION_TYPE type, std::vector<uint8_t> data) {
    mInstance->sections.push_back({file, type, std::move(data)});
}

void HostFirmwareVolume::AddFreeformSection(const EFI_GUID& file, const EFI_GUID& subType,
                                            const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes(sizeof(EFI_GUID));
    memcpy(bytes.data(), &subType, sizeof(EFI_GUID));
    bytes.insert(bytes.end(), data.begin(), data.end());
    AddSection(file, EFI_SECTION_FREEFORM_SUBTYPE_GUID, std::move(bytes));
}

void HostFirmwareVolume::AttachImage(EFI_HANDLE image, const EFI_GUID& file) {
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    if (IsError(gBS->HandleProtocol(image, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&loaded))))
        return;
    // A firmware-volume file node, then the end node.
    mInstance->filePath.assign(4 + sizeof(EFI_GUID) + 4, 0);
    // The file node takes bytes 0 to 19 (4 of header, 16 of GUID) and the end node 20 to 23. Node
    // lengths are 16-bit little-endian; their high bytes stay 0 from the assign.
    uint8_t* path = mInstance->filePath.data();
    path[0] = MEDIA_DEVICE_PATH;
    path[1] = MEDIA_PIWG_FW_FILE_DP;
    path[2] = 4 + sizeof(EFI_GUID);
    memcpy(path + 4, &file, sizeof(EFI_GUID));
    path[20] = END_DEVICE_PATH_TYPE;
    path[21] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    path[22] = 4;
    // Saved once, so that a repeated call does not take this volume's own values for the
    // originals.
    if (!mInstance->attached) {
        mInstance->attached = loaded;
        mInstance->oldDevice = loaded->DeviceHandle;
        mInstance->oldPath = loaded->FilePath;
    }
    loaded->DeviceHandle = mHandle;
    loaded->FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
}

}  // namespace host

/*
 * Models a display and an ACPI table store in memory, each behind UEFI protocol function tables.
 * The graphics half keeps one vector of packed pixels that SetMode reallocates and clears, Blt
 * reads and writes, and the PNG writer and pixel getters inspect. The ACPI half keeps copies of
 * installed tables under rising keys and can be told to fail the next install or uninstall.
 * Protocol callbacks reach their instance by casting the protocol pointer on the graphics side,
 * and through a static pointer on the ACPI side, which limits the latter to one live object.
 */
#include "platform/host/host_graphics.h"

#include <png.h>

#include <cstring>

#include "platform/host/host_state.h"
#include "platform/lib/globals.h"
#include "uefi/acpi.h"
#include "uefi/protocol/device_path.h"

namespace host {

namespace {


// PCI device 2 of the root bridge, as QEMU's display sits.
const uint8_t kVideoPath[] = {ACPI_DEVICE_PATH, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,
                              HARDWARE_DEVICE_PATH, 0x01, 6, 0, 0, 2,
                              END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

// Drops the Reserved byte, so stored pixels have a zero top byte. Red 0x11, green 0x22, blue 0x33
// becomes 0x00112233.
uint32_t Pack(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL& p) { return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue; }
// The pixel struct starts with blue, so the low byte of the packed value comes first: 0x00112233
// gives blue 0x33, green 0x22, red 0x11.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Unpack(uint32_t v) {
    return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
}

}  // namespace

struct HostGraphicsOutput::Instance {
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;  // first: `This` is the instance
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{};
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
    std::vector<std::pair<UINT32, UINT32>> modes;
    std::vector<uint32_t> pixels;
    size_t bltCalls[EfiGraphicsOutputBltOperationMax] = {};
    std::vector<uint8_t> path;

    static Instance* From(EFI_GRAPHICS_OUTPUT_PROTOCOL* self) { return reinterpret_cast<Instance*>(self); }

    // Switches to modes[number], which must exist: callers check the range. The screen is cleared
    // to black, and the assign may move the pixel storage, so the frame buffer base has to be
    // taken afterwards. A 1024 x 768 mode gives 786432 pixels and a FrameBufferSize of 3145728
    // bytes.
    void Apply(UINT32 number) {
        mode.Mode = number;
        info.Version = 0;
        info.HorizontalResolution = modes[number].first;
        info.VerticalResolution = modes[number].second;
        // A packed 0x00RRGGBB value lies in little-endian memory as blue, green, red, zero, which
        // is the byte order this format names.
        info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
        info.PixelsPerScanLine = modes[number].first;
        pixels.assign(size_t(info.HorizontalResolution) * info.VerticalResolution, 0);
        mode.FrameBufferBase = EFI_PHYSICAL_ADDRESS(uintptr_t(pixels.data()));
        mode.FrameBufferSize = pixels.size() * 4;
    }

    static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 number, UINTN* size,
                                       EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** out) {
        Instance* gop = From(self);
        if (!size || !out || number >= gop->modes.size())
            return EFI_INVALID_PARAMETER;
        // Starts from the current mode's info, since modes differ here just in their dimensions.
        // The result goes out in pool memory that the caller frees.
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info = gop->info;
        info.HorizontalResolution = info.PixelsPerScanLine = gop->modes[number].first;
        info.VerticalResolution = gop->modes[number].second;
        if (IsError(gBS->AllocatePool(EfiBootServicesData, sizeof(info), reinterpret_cast<VOID**>(out))))
            return EFI_OUT_OF_RESOURCES;
        **out = info;
        *size = sizeof(info);
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 number) {
        Instance* gop = From(self);
        if (number >= gop->modes.size())
            return EFI_UNSUPPORTED;
        gop->Apply(number);
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                                 EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY,
                                 UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta) {
        Instance* gop = From(self);
        if (operation >= EfiGraphicsOutputBltOperationMax || !buffer || width == 0 || height == 0)
            return EFI_INVALID_PARAMETER;
        // Counted before the rectangle is checked, so a call refused for lying outside the screen
        // is included, while one with a null buffer or zero size is not.
        gop->bltCalls[operation]++;
        const UINTN screenWidth = gop->info.HorizontalResolution, screenHeight = gop->info.VerticalResolution;
        // Delta is the buffer's row length in bytes and a pixel takes 4: a delta of 4096 means
        // rows of 1024 pixels. Zero means rows exactly as wide as the rectangle.
        const UINTN rowPixels = delta ? delta / 4 : width;
        // Compares by subtraction so that huge coordinates cannot wrap round in a sum; the first
        // two tests keep the subtractions from going below zero. On a 1024-wide screen, x = 1000
        // allows a width of 24 but not 25.
        auto inside = [&](UINTN x, UINTN y) { return x <= screenWidth && y <= screenHeight &&
                                                     width <= screenWidth - x && height <= screenHeight - y; };
        switch (operation) {
        case EfiBltVideoFill:
            // A fill takes its colour from the first buffer pixel alone, so neither the source
            // coordinates nor delta matter.
            if (!inside(destinationX, destinationY))
                return EFI_INVALID_PARAMETER;
            for (UINTN y = 0; y < height; y++)
                for (UINTN x = 0; x < width; x++)
                    gop->pixels[(destinationY + y) * screenWidth + destinationX + x] = Pack(buffer[0]);
            return EFI_SUCCESS;
        case EfiBltVideoToBltBuffer:
            if (!inside(sourceX, sourceY))
                return EFI_INVALID_PARAMETER;
            for (UINTN y = 0; y < height; y++)
                for (UINTN x = 0; x < width; x++)
                    buffer[(destinationY + y) * rowPixels + destinationX + x] =
                        Unpack(gop->pixels[(sourceY + y) * screenWidth + sourceX + x]);
            return EFI_SUCCESS;
        case EfiBltBufferToVideo:
            if (!inside(destinationX, destinationY))
                return EFI_INVALID_PARAMETER;
            for (UINTN y = 0; y < height; y++)
                for (UINTN x = 0; x < width; x++)
                    gop->pixels[(destinationY + y) * screenWidth + destinationX + x] =
                        Pack(buffer[(sourceY + y) * rowPixels + sourceX + x]);
            return EFI_SUCCESS;
        default:
            return EFI_UNSUPPORTED;
        }
    }
};

HostGraphicsOutput::HostGraphicsOutput(std::vector<std::pair<UINT32, UINT32>> modes, bool withDevicePath)
    : mInstance(new Instance{}) {
    if (modes.empty())
        HostFault("HostGraphicsOutput: needs a mode");
    mInstance->protocol = {Instance::QueryMode, Instance::SetMode, Instance::Blt, &mInstance->mode};
    // The mode list must be in place before Apply(0), which indexes it. Mode 0 is thus set, with a
    // valid frame buffer, before the protocol is installed.
    mInstance->modes = std::move(modes);
    mInstance->mode.MaxMode = UINT32(mInstance->modes.size());
    mInstance->mode.Info = &mInstance->info;
    mInstance->mode.SizeOfInfo = sizeof(mInstance->info);
    mInstance->Apply(0);
    mInstance->path.assign(std::begin(kVideoPath), std::end(kVideoPath));
    // Both installs pass the same mHandle, so the device path and the graphics output end up on
    // one handle.
    if (withDevicePath)
        (void)InstallProtocol(&mHandle, kDevicePathProtocolGuid, mInstance->path.data());
    (void)InstallProtocol(&mHandle, kGraphicsOutputProtocolGuid, &mInstance->protocol);
}

HostGraphicsOutput::~HostGraphicsOutput() {
    // During host teardown, or once the host state is gone, the handle is left alone and just the
    // instance is freed. The lookup also covers a handle that was removed earlier.
    if (gHostState && !gHostState->tearingDown && mHandle)
        if (HostHandle* handle = FindHandle(mHandle))
            DestroyHandle(handle);
    delete mInstance;
}

EFI_GRAPHICS_OUTPUT_PROTOCOL* HostGraphicsOutput::Protocol() { return &mInstance->protocol; }
UINT32 HostGraphicsOutput::Width() const { return mInstance->info.HorizontalResolution; }
UINT32 HostGraphicsOutput::Height() const { return mInstance->info.VerticalResolution; }
const std::vector<uint32_t>& HostGraphicsOutput::Pixels() const { return mInstance->pixels; }
// Faults on a coordinate outside the current mode; the valid range shrinks or grows with SetMode.
uint32_t HostGraphicsOutput::PixelAt(UINT32 x, UINT32 y) const {
    if (x >= Width() || y >= Height())
        HostFault("PixelAt: outside the screen");
    return mInstance->pixels[size_t(y) * Width() + x];
}
size_t HostGraphicsOutput::BltCalls(EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation) const {
    return operation < EfiGraphicsOutputBltOperationMax ? mInstance->bltCalls[operation] : 0;
}

bool HostGraphicsOutput::WritePng(const std::string& path) const {
    return WriteRgbPng(path, Width(), Height(), mInstance->pixels);
}

// Refuses a pixel count that does not match the dimensions, because libpng would otherwise read
// past the buffer. Each pixel is split into three bytes, 0x00112233 becoming 11 22 33.
bool WriteRgbPng(const std::string& path, UINT32 width, UINT32 height, const std::vector<uint32_t>& pixels) {
    if (pixels.size() != size_t(width) * height)
        return false;
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); i++) {
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that rows are tightly packed, as the rgb vector is.
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// ---- ACPI tables -----------------------------------------------------------------------

struct HostAcpiTables::Instance {
    EFI_ACPI_TABLE_PROTOCOL table;  // first: `This` is the instance
    EFI_ACPI_SDT_PROTOCOL sdt;
    std::vector<Table> tables;
    // Keys only go up, so a key from an uninstalled table is not handed out again by this
    // instance.
    UINTN nextKey = 0x100;
    EFI_STATUS failUninstall = EFI_SUCCESS;
    EFI_STATUS failInstall = EFI_SUCCESS;
    // GetAcpiTable has no `This` parameter, so the callbacks find their instance here instead.
    static inline Instance* current = nullptr;

    static EFI_STATUS EFIAPI Install(EFI_ACPI_TABLE_PROTOCOL*, const VOID* buffer, UINTN size, UINTN* key) {
        Instance* acpi = current;
        if (!buffer || !key || size < sizeof(EFI_ACPI_DESCRIPTION_HEADER))
            return EFI_INVALID_PARAMETER;
        // A requested failure is used up by one call. Bad arguments are refused earlier and leave
        // it armed; the checksum is not looked at when it fires.
        if (acpi->failInstall != EFI_SUCCESS) {
            EFI_STATUS status = acpi->failInstall;
            acpi->failInstall = EFI_SUCCESS;
            return status;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        // ACPI wants all bytes of a table, the checksum included, to add up to 0 modulo 256. The
        // 8-bit sum wraps by itself: 0xF0 + 0x10 gives 0.
        uint8_t sum = 0;
        for (UINTN i = 0; i < size; i++)
            sum = uint8_t(sum + bytes[i]);
        if (sum != 0)
            HostFault("InstallAcpiTable: the checksum does not sum to 0");
        *key = acpi->nextKey++;
        acpi->tables.push_back(Table{*key, std::vector<uint8_t>(bytes, bytes + size)});
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI Uninstall(EFI_ACPI_TABLE_PROTOCOL*, UINTN key) {
        Instance* acpi = current;
        // An injected failure returns before the search, so the table stays installed and a second
        // try can remove it.
        if (acpi->failUninstall != EFI_SUCCESS) {
            EFI_STATUS status = acpi->failUninstall;
            acpi->failUninstall = EFI_SUCCESS;
            return status;
        }
        for (auto it = acpi->tables.begin(); it != acpi->tables.end(); ++it)
            if (it->key == key) {
                acpi->tables.erase(it);
                return EFI_SUCCESS;
            }
        return EFI_NOT_FOUND;
    }

    // Hands out a pointer into the stored copy, good until that table is uninstalled. Adding or
    // removing other tables moves the vector objects but not their byte storage. Indexes do shift
    // down after a removal, so keys are what identify a table.
    static EFI_STATUS EFIAPI GetTable(UINTN index, EFI_ACPI_DESCRIPTION_HEADER** table, EFI_ACPI_TABLE_VERSION* version,
                                      UINTN* key) {
        Instance* acpi = current;
        if (index >= acpi->tables.size())
            return EFI_NOT_FOUND;
        *table = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(acpi->tables[index].bytes.data());
        *version = 0x3E;  // 1.0b to 5.0
        *key = acpi->tables[index].key;
        return EFI_SUCCESS;
    }
};

HostAcpiTables::HostAcpiTables() : mInstance(new Instance{}) {
    // A second live object would take over the callbacks of the first, hence the fault.
    if (Instance::current)
        HostFault("HostAcpiTables: one at a time");
    Instance::current = mInstance;
    mInstance->table = {Instance::Install, Instance::Uninstall};
    mInstance->sdt.AcpiVersion = 0x3E;
    mInstance->sdt.GetAcpiTable = Instance::GetTable;
    (void)InstallProtocol(&mHandle, kAcpiTableProtocolGuid, &mInstance->table);
    (void)InstallProtocol(&mHandle, kAcpiSdtProtocolGuid, &mInstance->sdt);
}

HostAcpiTables::~HostAcpiTables() {
    if (gHostState && !gHostState->tearingDown && mHandle)
        if (HostHandle* handle = FindHandle(mHandle))
            DestroyHandle(handle);
    Instance::current = nullptr;
    delete mInstance;
}

const std::vector<HostAcpiTables::Table>& HostAcpiTables::Tables() const { return mInstance->tables; }
// Compares raw memory, so on a little-endian host the first character of the signature is the low
// byte of the argument.
size_t HostAcpiTables::CountWithSignature(UINT32 signature) const {
    size_t count = 0;
    for (const Table& table : mInstance->tables)
        if (table.bytes.size() >= 4 && std::memcmp(table.bytes.data(), &signature, 4) == 0)
            count++;
    return count;
}
// Passing EFI_SUCCESS disarms a pending failure, since that value means none is set.
void HostAcpiTables::FailNextUninstall(EFI_STATUS status) { mInstance->failUninstall = status; }
void HostAcpiTables::FailNextInstall(EFI_STATUS status) { mInstance->failInstall = status; }

}  // namespace host

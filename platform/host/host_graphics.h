// Graphics output and ACPI tables for host tests.
//
// HostGraphicsOutput is a framebuffer GOP on a handle of its own (with a device path, as a
// video controller's child has, unless told otherwise). Blt keeps the UEFI rules: a
// rectangle outside the current mode is refused with EFI_INVALID_PARAMETER.
//
// HostAcpiTables installs EFI_ACPI_TABLE_PROTOCOL and EFI_ACPI_SDT_PROTOCOL; it copies every
// installed table, as the firmware does, and hands out keys.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pi/acpi_sdt.h"
#include "uefi/protocol/acpi_table.h"
#include "uefi/protocol/graphics_output.h"

namespace host {

class HostGraphicsOutput {
public:
    // Modes as width x height; mode 0 is set at the start.
    explicit HostGraphicsOutput(std::vector<std::pair<UINT32, UINT32>> modes = {{1024, 768}},
                                bool withDevicePath = true);
    ~HostGraphicsOutput();
    HostGraphicsOutput(const HostGraphicsOutput&) = delete;
    HostGraphicsOutput& operator=(const HostGraphicsOutput&) = delete;

    EFI_GRAPHICS_OUTPUT_PROTOCOL* Protocol();
    EFI_HANDLE Handle() const { return mHandle; }
    UINT32 Width() const;
    UINT32 Height() const;
    // Pixels of the current mode, row-major, 0x00RRGGBB.
    const std::vector<uint32_t>& Pixels() const;
    uint32_t PixelAt(UINT32 x, UINT32 y) const;
    // Blt calls so far, by operation.
    size_t BltCalls(EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation) const;
    // The frame as a PNG file (libpng); false when it cannot be written.
    bool WritePng(const std::string& path) const;

    struct Instance;

private:
    Instance* mInstance;
    EFI_HANDLE mHandle = nullptr;
};

// 0x00RRGGBB pixels, row-major, as a PNG file (libpng); false when it cannot be written.
bool WriteRgbPng(const std::string& path, UINT32 width, UINT32 height, const std::vector<uint32_t>& pixels);

class HostAcpiTables {
public:
    HostAcpiTables();
    ~HostAcpiTables();
    HostAcpiTables(const HostAcpiTables&) = delete;
    HostAcpiTables& operator=(const HostAcpiTables&) = delete;

    struct Table {
        UINTN key;
        std::vector<uint8_t> bytes;
    };
    // Installed tables in install order.
    const std::vector<Table>& Tables() const;
    size_t CountWithSignature(UINT32 signature) const;
    // The next UninstallAcpiTable (or InstallAcpiTable) fails with `status` once.
    void FailNextUninstall(EFI_STATUS status);
    void FailNextInstall(EFI_STATUS status);

    struct Instance;

private:
    Instance* mInstance;
    EFI_HANDLE mHandle = nullptr;
};

}  // namespace host

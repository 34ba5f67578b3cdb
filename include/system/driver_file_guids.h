// Names of the firmware files that carry our images in the firmware volume.
//
// The text form is the only copy: the volume's build reads it from this header, and the
// constants below are parsed from it at compile time, so the two can never disagree.
#pragma once

#include "uefi/base.h"

#define SETUP_DRIVER_FILE_GUID_TEXT "b01e8cbb-318d-4f7b-8f40-1a96965cab59"
// The demo board's drivers, in the same volume.
#define FIRMWARE_MOUSE_FILE_GUID_TEXT "6f6a15a4-4fb1-4b6b-a9fa-0841fdbf1f83"
#define PICTURE_SERVICE_FILE_GUID_TEXT "25bf5f48-3f6f-4404-afac-93c0ad458f0e"
// A picture of the demo volume, as a firmware file whose RAW section is the picture.
#define DEMO_PICTURE_FILE_GUID_TEXT "fa14c328-aeca-45c3-9d8d-612408ea5ac6"

namespace driver_file_guids_detail {
constexpr UINT32 HexDigit(char c) {
    return c >= '0' && c <= '9' ? UINT32(c - '0') : c >= 'a' && c <= 'f' ? UINT32(c - 'a' + 10) : UINT32(c - 'A' + 10);
}
constexpr UINT32 Hex(const char* text, int first, int count) {
    UINT32 value = 0;
    for (int i = 0; i < count; i++)
        value = value << 4 | HexDigit(text[first + i]);
    return value;
}
// Registry form: 8-4-4-4-12 hex digits.
constexpr EFI_GUID GuidFromText(const char* t) {
    return EFI_GUID{Hex(t, 0, 8), UINT16(Hex(t, 9, 4)), UINT16(Hex(t, 14, 4)),
                    {UINT8(Hex(t, 19, 2)), UINT8(Hex(t, 21, 2)), UINT8(Hex(t, 24, 2)), UINT8(Hex(t, 26, 2)),
                     UINT8(Hex(t, 28, 2)), UINT8(Hex(t, 30, 2)), UINT8(Hex(t, 32, 2)), UINT8(Hex(t, 34, 2))}};
}
}  // namespace driver_file_guids_detail

// The DRIVER file holding SetupDriver.efi and its resources.
constexpr EFI_GUID kSetupDriverFileGuid = driver_file_guids_detail::GuidFromText(SETUP_DRIVER_FILE_GUID_TEXT);
static_assert(sizeof(SETUP_DRIVER_FILE_GUID_TEXT) == 37 && SETUP_DRIVER_FILE_GUID_TEXT[8] == '-' &&
              SETUP_DRIVER_FILE_GUID_TEXT[23] == '-');
// The board's picture service: its file's RAW section is the picture package it serves.
constexpr EFI_GUID kPictureServiceFileGuid = driver_file_guids_detail::GuidFromText(PICTURE_SERVICE_FILE_GUID_TEXT);
constexpr EFI_GUID kDemoPictureFileGuid = driver_file_guids_detail::GuidFromText(DEMO_PICTURE_FILE_GUID_TEXT);
static_assert(sizeof(PICTURE_SERVICE_FILE_GUID_TEXT) == 37 && sizeof(FIRMWARE_MOUSE_FILE_GUID_TEXT) == 37 &&
              sizeof(DEMO_PICTURE_FILE_GUID_TEXT) == 37);

#include "platform/efi/dependency_self_check.h"

#include "pi/firmware_volume2.h"
#include "platform/efi/serial_port.h"
#include "platform/lib/dependency_check.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"

namespace {

constexpr EFI_GUID kLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
constexpr EFI_GUID kFirmwareVolume2ProtocolGuid = EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID;
// A sanity limit on the loaded image's file path; real ones have a handful of nodes.
constexpr UINTN kMaxPathNodes = 64;

// A line of the log being built; long enough for every line below, and cut if not.
class LogLine {
public:
    LogLine& Text(const char* text) {
        while (*text && mLength < sizeof(mBuffer) - 2)
            mBuffer[mLength++] = *text++;
        return *this;
    }
    LogLine& Decimal(UINT64 value) {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (count && mLength < sizeof(mBuffer) - 2)
            mBuffer[mLength++] = digits[--count];
        return *this;
    }
    LogLine& Hex(UINT64 value) {
        Text("0x");
        for (int shift = 60; shift >= 0; shift -= 4)
            if (mLength < sizeof(mBuffer) - 2)
                mBuffer[mLength++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
        return *this;
    }
    void Send() {
        mBuffer[mLength++] = '\r';
        mBuffer[mLength++] = '\n';
        SerialWrite(mBuffer, mLength);
    }

private:
    char mBuffer[96];
    UINTN mLength = 0;
};

void Report(const char* library, EFI_STATUS status) {
    LogLine line;
    line.Text("SELFCHECK ").Text(library);
    if (IsError(status))
        line.Text(": FAILED (status ").Hex(status).Text(")");
    else
        line.Text(": ok");
    line.Send();
}

// The name of our own firmware file: the firmware-file node of the loaded image's path.
// The path comes from the firmware, so every node length is checked before it is used.
EFI_STATUS FindOwnFileName(const EFI_DEVICE_PATH_PROTOCOL* path, EFI_GUID* outName) {
    for (UINTN i = 0; path && i < kMaxPathNodes; i++) {
        UINT16 length = static_cast<UINT16>(path->Length[0] | path->Length[1] << 8);
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || path->Type == END_DEVICE_PATH_TYPE)
            break;
        if (path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_PIWG_FW_FILE_DP &&
            length >= sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
            MoveBytes(outName, reinterpret_cast<const UINT8*>(path) + sizeof(EFI_DEVICE_PATH_PROTOCOL),
                      sizeof(EFI_GUID));
            return EFI_SUCCESS;
        }
        path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(path) + length);
    }
    return EFI_NOT_FOUND;
}

// Our own firmware file in the volume we were loaded from, or EFI_NOT_FOUND when the image
// did not come from a firmware volume.
EFI_STATUS FindOwnFile(EFI_FIRMWARE_VOLUME2_PROTOCOL** outVolume, EFI_GUID* outName) {
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    RETURN_IF_ERROR(gBS->HandleProtocol(gImageHandle, &kLoadedImageProtocolGuid, reinterpret_cast<VOID**>(&image)));
    RETURN_IF_ERROR(
        gBS->HandleProtocol(image->DeviceHandle, &kFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID**>(outVolume)));
    return FindOwnFileName(image->FilePath, outName);
}

// The font is our firmware file's raw section; the volume allocates the buffer.
void CheckFreeTypeFromOwnFile() {
    EFI_FIRMWARE_VOLUME2_PROTOCOL* volume = nullptr;
    EFI_GUID name;
    if (IsError(FindOwnFile(&volume, &name))) {
        LogLine().Text("SELFCHECK freetype: skipped (no firmware volume)").Send();
        return;
    }
    VOID* font = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    if (IsError(volume->ReadSection(volume, &name, EFI_SECTION_RAW, 0, &font, &size, &authentication))) {
        LogLine().Text("SELFCHECK freetype: skipped (no font in the firmware file)").Send();
        return;
    }
    GlyphCheckResult glyph{};
    EFI_STATUS status = CheckFreeType(font, size, &glyph);
    FreeBuffer(font);
    if (IsError(status)) {
        Report("freetype", status);
        return;
    }
    LogLine()
        .Text("SELFCHECK freetype: ok (glyph 'A' ")
        .Decimal(glyph.Width)
        .Text("x")
        .Decimal(glyph.Height)
        .Text(")")
        .Send();
}

}  // namespace

VOID RunDependencySelfCheck() {
    Report("zlib", CheckZlib());
    Report("png", CheckPng());
    CheckFreeTypeFromOwnFile();
    Report("lzma", CheckLzma());
    Report("uthash", CheckUthash());
    Report("mbedtls", CheckMbedCrypto());
    LogLine().Text("SELFCHECK done").Send();
}

// The archive's local header reader and the inflater over any bytes: every size is checked
// against the input before use, the output is exactly the header's size or nothing, and the
// member's name only ever becomes a plain short name. No pool is left behind.
#include <cstdlib>
#include <vector>

#include "netupdate/zip_member.h"
#include "platform/host/host_firmware.h"
#include "platform/lib/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    const size_t before = firmware->OutstandingAllocations();
    std::vector<uint8_t> archive(data, data + size);
    ZIP_MEMBER member;
    if (ReadZipMember(archive.data(), archive.size(), 1 << 20, &member) == EFI_SUCCESS) {
        if (member.Data < archive.data() || member.Data + member.CompressedSize > archive.data() + archive.size())
            std::abort();
        UINT8* output = nullptr;
        UINTN outputSize = 0;
        if (ExtractZipMember(member, &output, &outputSize) == EFI_SUCCESS && outputSize != member.UncompressedSize)
            std::abort();
        FreeBuffer(output);
        CHAR16 name[16];
        MakeSafeShortName(member.Name, name);
        for (UINTN i = 1; name[i]; i++)
            if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':' || i > 12)
                std::abort();
    }
    if (firmware->OutstandingAllocations() != before)
        std::abort();
    return 0;
}

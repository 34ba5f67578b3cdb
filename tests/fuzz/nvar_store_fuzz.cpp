// Raw NVRAM variable-store images ("StdDefaults", "MfgDefaults") are untrusted: the input is
// one store. Every record the walk yields is matched, its newest data read to its end, and
// a few names are looked up as the defaults loader does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/defaults_images.h"

namespace {
const EFI_GUID kGuids[] = {
    {0x4EC50D8F, 0x30EA, 0x4A8C, {0xAA, 0xFD, 0x0D, 0x16, 0x6D, 0x1C, 0xC9, 0x39}},
    {0xB474AAF2, 0xC1CB, 0x4F96, {0x80, 0xCD, 0xD5, 0xC7, 0x14, 0x9C, 0x18, 0xB6}},
};
const CHAR16* const kNames[] = {u"Setup", u"Lang", u"VXAKVLSetup", u"A", u""};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that any read past the store is caught.
    std::vector<uint8_t> bytes(data, data + size);
    NVAR_STORE store = {};
    store.Start = bytes.data();
    store.Size = bytes.size();
    InitNvarStore(&store, size ? data[0] % 64 : 0, 1);

    volatile uint8_t sink = 0;
    size_t records = 0;
    for (const UINT8* record = FirstNvarVariable(&store); record && records < 100000;
         record = NextNvarVariable(record, &store), records++) {
        for (const EFI_GUID& guid : kGuids) {
            UINTN nameLength = 0;
            for (const CHAR16* name : kNames)
                if (MatchNvarRecordName(record, name, &guid, &nameLength, &store)) {
                    UINTN dataSize = 0;
                    const UINT8* value = GetNvarNewestData(record, nameLength, &dataSize, &store);
                    for (UINTN i = 0; value && i < dataSize; i++)
                        sink = sink + value[i];
                }
        }
    }
    for (const EFI_GUID& guid : kGuids)
        for (const CHAR16* name : kNames) {
            uint8_t buffer[512];
            UINTN length = sizeof(buffer);
            (void)ReadNvarStoreVariable(name, &guid, &length, buffer, &store);
        }
    (void)sink;
    return 0;
}

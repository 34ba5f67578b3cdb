// Downloads and inflates one archive through the client's protocols, from a server on
// 127.0.0.1, as the update flow would: HTTP_Init, HTTP_Connect, Download_File with unzip.
//     netupdate_download PORT PATH
// Prints the archive's and the member's sizes and the peak of pool memory in use during
// the download (every AllocatePool is counted), and exits 0 when the member's CRC-32
// matched.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "netupdate/http_client.h"
#include "netupdate/transports.h"
#include "netupdate/update_client.h"
#include "platform/host/host_firmware.h"
#include "platform/host/host_network.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"

namespace {

decltype(EFI_BOOT_SERVICES::AllocatePool) gAllocatePool;
decltype(EFI_BOOT_SERVICES::FreePool) gFreePool;
std::map<VOID*, UINTN> gBlocks;
UINTN gInUse = 0;
UINTN gPeak = 0;

EFI_STATUS EFIAPI CountingAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    EFI_STATUS status = gAllocatePool(type, size, buffer);
    if (!IsError(status)) {
        gBlocks[*buffer] = size;
        gInUse += size;
        if (gInUse > gPeak)
            gPeak = gInUse;
    }
    return status;
}

EFI_STATUS EFIAPI CountingFreePool(VOID* buffer) {
    auto it = gBlocks.find(buffer);
    if (it != gBlocks.end()) {
        gInUse -= it->second;
        gBlocks.erase(it);
    }
    return gFreePool(buffer);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT PATH\n", argv[0]);
        return 2;
    }
    host::HostFirmware firmware;
    host::HostNetwork network(firmware);
    gDebugPrintMask = 0;  // the client's step log is not part of what is timed
    const EFI_IPv4_ADDRESS server{{10, 0, 2, 80}}, station{{10, 0, 2, 15}}, mask{{255, 255, 255, 0}};
    network.MapRemote(server, 80, uint16_t(std::atoi(argv[1])));
    gUpdateClientAddresses.UpdateServerAddress = server;
    UPDATE_CLIENT_INTERFACES client{};
    (void)InstallUpdateClientProtocols(firmware.ImageHandle(), &client);  // opened below through the records
    gAllocatePool = gBS->AllocatePool;
    gFreePool = gBS->FreePool;
    gBS->AllocatePool = CountingAllocatePool;
    gBS->FreePool = CountingFreePool;
    const UINTN before = gInUse;
    HTTP_SESSION* session = nullptr;
    EFI_STATUS status = client.Http->HTTP_Init(client.Http, &session, &station, &mask);
    if (!IsError(status))
        status = client.Http->HTTP_Connect(client.Http, network.Handle(), nullptr, session);
    UINT8* image = nullptr;
    UINTN size = 0;
    if (!IsError(status)) {
        client.Download->Session = session;
        status = client.Download->Download_File(client.Download, "update.test", argv[2], TRUE, FALSE, &image, &size);
    }
    const UINTN archive = session ? session->zipRomSize : 0;
    std::fprintf(stderr, "status 0x%llx archive %zu bytes member %zu bytes peak pool %zu bytes (%.2f x the archive)\n",
                 static_cast<unsigned long long>(status), static_cast<size_t>(archive), static_cast<size_t>(size),
                 static_cast<size_t>(gPeak - before), archive ? double(gPeak - before) / double(archive) : 0.0);
    ResetUpdateClient();
    gBS->AllocatePool = gAllocatePool;
    gBS->FreePool = gFreePool;
    return status == EFI_SUCCESS ? 0 : 1;
}

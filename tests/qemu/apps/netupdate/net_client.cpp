// The online update client on OVMF's own network stack (SNP, MNP, DHCP4, UDP4, TCP4 over a
// virtio-net NIC), against the real servers of the test's network namespace: dnsmasq for
// DHCP and DNS at 10.0.2.2, a DNS forger at 10.0.2.3, nginx at 10.0.2.2 port 80. The app
// calls the client protocols in the flow's order and reports each result; the test checks
// the lines and the file the copy put on the USB stick.
#include "netupdate/update_client.h"
#include "netupdate/update_index.h"
#include "netupdate/zip_member.h"
#include "platform/lib/cycle_counter.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "qemu_app.h"

namespace {

// The run follows one session from link to download: connect the drivers, get an address by DHCP,
// resolve names, open an HTTP session, fetch the index, then fetch archives. The DHCP result in
// config feeds the DNS and HTTP steps, the DNS server and the resolved address pass through the
// global gUpdateClientAddresses, and the HTTP session carries the index and the archive data.
// Steps that later ones depend on return early on failure; the others only clear ok, so the
// remaining results are still reported.
constexpr const char* kApp = "net";
constexpr EFI_IPv4_ADDRESS kNamespaceDns = {{10, 0, 2, 2}};
constexpr EFI_IPv4_ADDRESS kForgerDns = {{10, 0, 2, 3}};
constexpr const char* kHost = "update.test";

// Arguments are variadic and unchecked by type, so each must match its format specifier. A line is
// limited to the 256-byte buffer.
void Report(const char* format, ...) {
    CHAR8 line[256];
    va_list arguments;
    va_start(arguments, format);
    (void)FormatStringV(line, sizeof(line), format, arguments);
    va_end(arguments);
    AppLog(kApp, line);
}

bool Check(bool passed, const char* what) { return AppCheck(kApp, passed, what); }

// Cycles per millisecond, from a 100 ms stall.
UINT64 CyclesPerMillisecond() {
    const UINT64 start = ReadCycleCounter();
    // Stall takes microseconds, so this waits 100 ms and the division by 100 gives one. At
    // 240,000,000 cycles in that time, the result is 2,400,000.
    gBS->Stall(100000);
    const UINT64 cycles = (ReadCycleCounter() - start) / 100;
    // The caller divides by this value, so it must not be 0.
    return cycles ? cycles : 1;
}

// Runs one lookup in a DNS session of its own. The server goes in through gUpdateClientAddresses
// and the answer comes back there, in UpdateServerAddress; the return value is only the status.
EFI_STATUS LookUp(UPDATE_CLIENT_INTERFACES& client, EFI_HANDLE udpHandle, EFI_IP4_IPCONFIG_DATA* config,
                  const EFI_IPv4_ADDRESS& server, const char* name) {
    // Neither the server nor the station address is passed directly to DNS_Init, so both are set
    // before the first DNS call.
    gUpdateClientAddresses.DnsServer = server;
    gUpdateClientAddresses.DnsStation = config->StationAddress;
    DNS_SESSION* session = nullptr;
    RETURN_IF_ERROR(client.Dns->DNS_Init(client.Dns, &session, &config->SubnetMask));
    RETURN_IF_ERROR(client.Dns->DNS_Connect(client.Dns, udpHandle, config, session));
    return client.Dns->DNS_GetIPbyName(client.Dns, session, name);
}

// The launcher runs apps before it connects the controllers, and OVMF connected only its boot
// disk: the NIC's drivers (SNP, MNP, IP4, UDP4, TCP4, DHCP4) bind here.
VOID ConnectEverything() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (IsError(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles)))
        return;
    for (UINTN i = 0; i < count; i++)
        (void)gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);  // most handles have no driver
    FreeBuffer(handles);
}

}  // namespace

EFI_STATUS RunTestApp(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE*) {
    // Has to come first: the service handles looked up below exist only once the network drivers
    // are bound.
    ConnectEverything();
    UPDATE_CLIENT_INTERFACES client{};
    bool ok = Check(InstallUpdateClientProtocols(imageHandle, &client) == EFI_SUCCESS, "client protocols installed");

    // The wired link.
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // Requiring at least one handle is what makes handles[0] valid below.
    ok &= Check(client.Cable->Cable_LocateHandles(client.Cable, &count, &handles) == EFI_SUCCESS && count >= 1,
                "DHCP service found");
    if (!ok)
        return EFI_NOT_FOUND;
    EFI_IP4_IPCONFIG_DATA config{};
    // Fills config with the leased address, mask and route, which the later DNS and HTTP calls
    // take as input.
    EFI_STATUS status = client.Cable->Cable_Init(client.Cable, handles[0], &config);
    FreeBuffer(handles);
    // The route count is part of the check because RouteTable[0] is read right after it.
    ok &= Check(status == EFI_SUCCESS && config.RouteTableSize == 1, "DHCP bound");
    if (!ok)
        return status;
    const UINT8* a = config.StationAddress.Addr;
    const UINT8* m = config.SubnetMask.Addr;
    const UINT8* r = config.RouteTable[0].GatewayAddress.Addr;
    Report("address %d.%d.%d.%d mask %d.%d.%d.%d router %d.%d.%d.%d", a[0], a[1], a[2], a[3], m[0], m[1], m[2], m[3],
           r[0], r[1], r[2], r[3]);

    // Names, through dnsmasq and through the forger.
    EFI_HANDLE* udpHandles = nullptr;
    ok &= Check(client.Dns->DNS_LocateHandles(client.Dns, &count, &udpHandles) == EFI_SUCCESS, "UDP service found");
    if (!ok)
        return EFI_NOT_FOUND;
    // Only the array is freed; the handle taken from it stays usable.
    EFI_HANDLE udpHandle = udpHandles[0];
    FreeBuffer(udpHandles);
    // Cleared first, so that an address found after the forged lookup can only have come from that
    // lookup.
    gUpdateClientAddresses.UpdateServerAddress = {};
    status = LookUp(client, udpHandle, &config, kForgerDns, kHost);
    const UINT8* forged = gUpdateClientAddresses.UpdateServerAddress.Addr;
    Report("forged lookup status %r address %d.%d.%d.%d", status, forged[0], forged[1], forged[2], forged[3]);
    // An error status alone is not enough: the forged address must not have been stored either.
    ok &= Check(status != EFI_SUCCESS && forged[0] == 0, "forged replies refused");
    status = LookUp(client, udpHandle, &config, kNamespaceDns, "mirror.test");
    // Points into the global, not at a copy, so the report after the next lookup prints the new
    // address through the same pointer.
    const UINT8* s = gUpdateClientAddresses.UpdateServerAddress.Addr;
    Report("resolved mirror.test %d.%d.%d.%d", s[0], s[1], s[2], s[3]);
    ok &= Check(status == EFI_SUCCESS, "CNAME resolved");
    // Keeps the address of mirror.test from being reported as the answer for kHost.
    gUpdateClientAddresses.UpdateServerAddress = {};
    // The update server is looked up last, so its address is the one left in the global; the HTTP
    // calls below are handed no server address.
    status = LookUp(client, udpHandle, &config, kNamespaceDns, kHost);
    Report("resolved %a %d.%d.%d.%d", kHost, s[0], s[1], s[2], s[3]);
    ok &= Check(status == EFI_SUCCESS, "update server resolved");
    if (!ok)
        return status;

    // HTTP: the index, then the archive it names.
    EFI_HANDLE* tcpHandles = nullptr;
    ok &= Check(client.Http->HTTP_LocateHandles(client.Http, &count, &tcpHandles) == EFI_SUCCESS, "TCP service found");
    if (!ok)
        return EFI_NOT_FOUND;
    EFI_HANDLE tcpHandle = tcpHandles[0];
    FreeBuffer(tcpHandles);
    HTTP_SESSION* session = nullptr;
    status = client.Http->HTTP_Init(client.Http, &session, &config.StationAddress, &config.SubnetMask);
    if (status == EFI_SUCCESS)
        status = client.Http->HTTP_Connect(client.Http, tcpHandle, &config, session);
    ok &= Check(status == EFI_SUCCESS, "HTTP connected");
    if (!ok)
        return status;
    // Download_File takes no session argument, so the session has to be stored in the interface
    // before the first download.
    client.Http->Session = session;
    client.Download->Session = session;
    status = client.Http->GET_Idx(client.Http, session, kHost, "/pub/idx/board.idx");
    // The pointer is checked along with the status because the first entry is read next.
    ok &= Check(status == EFI_SUCCESS && session->IdexDataptr, "index fetched");
    if (!ok)
        return status;
    // A reference into the session's index, not a copy. The first entry is taken as the newest.
    const UPDATE_INDEX_ENTRY& newest = session->IdexDataptr[0];
    // The year is stored as an offset from 2000, so 24 prints as 2024.
    Report("index groups %d newest %d date %d/%d/%d path %s name %s", session->IndexEntryCount, newest.Version,
           newest.ReleaseDate.Day, newest.ReleaseDate.Month, newest.ReleaseDate.Year + 2000, newest.ROMPath, newest.Name);
    CHAR8 path[200];
    (void)FormatString(path, sizeof(path), "%s/%s", newest.ROMPath, newest.Name);

    // Calibrated before the clock starts, so the 100 ms stall is not counted in the download time.
    const UINT64 perMillisecond = CyclesPerMillisecond();
    UINT8* image = nullptr;
    UINTN size = 0;
    const UINT64 start = ReadCycleCounter();
    // Returns the unpacked image and its size; the size of the archive itself is read from the
    // session in the report below.
    status = client.Download->Download_File(client.Download, kHost, path, TRUE, FALSE, &image, &size);
    const UINT64 milliseconds = (ReadCycleCounter() - start) / perMillisecond;
    UINTN drives = 0;
    // The copy works from the session, not from image, so it runs before another download uses
    // that session. Exactly one drive is expected.
    if (status == EFI_SUCCESS)
        ok &= Check(CopyFileToUSB(session, TRUE, &drives) == EFI_SUCCESS && drives == 1, "copied to the USB stick");
    // Stays 0 when the download fails, and the image is not read in that case.
    UINT32 crc = 0;
    if (status == EFI_SUCCESS)
        (void)gBS->CalculateCrc32(image, size, &crc);
    Report("download %a status %r archive %d bytes image %d bytes crc %08x in %d ms", path, status,
           session->zipRomSize, size, crc, milliseconds);
    ok &= Check(status == EFI_SUCCESS, "archive downloaded and inflated");

    // A second archive on the same connection, stored by Python's zipfile.
    status = client.Download->Download_File(client.Download, kHost, "/pub/stored.zip", TRUE, FALSE, &image, &size);
    // Reset so that a failed download does not report the previous image's checksum.
    crc = 0;
    if (status == EFI_SUCCESS)
        (void)gBS->CalculateCrc32(image, size, &crc);
    Report("stored archive status %r image %d bytes crc %08x", status, size, crc);
    ok &= Check(status == EFI_SUCCESS, "stored archive unpacked");

    // What must be refused.
    status = client.Download->Download_File(client.Download, kHost, "/forced/board.zip", TRUE, FALSE, &image, &size);
    Report("compressed response status %r", status);
    // The exact status matters here: another error would mean that the request failed for a
    // different reason.
    ok &= Check(status == EFI_UNSUPPORTED, "compressed response refused");
    status = client.Download->Download_File(client.Download, kHost, "/pub/liar.zip", TRUE, FALSE, &image, &size);
    Report("lying archive status %r", status);
    // EFI_UNSUPPORTED is ruled out because it is the status expected for a compressed response;
    // this archive must fail on a different ground.
    ok &= Check(IsError(status) && status != EFI_UNSUPPORTED, "archive whose sizes lie refused");
    status = client.Download->Download_File(client.Download, kHost, "/pub/missing.zip", TRUE, FALSE, &image, &size);
    Report("missing file status %r", status);
    ok &= Check(IsError(status), "missing file refused");

    status = client.Http->HTTP_Disconnect(client.Http, session);
    // Reported for the log only; the disconnect status does not change the result.
    Report("disconnect status %r", status);
    return ok ? EFI_SUCCESS : EFI_ABORTED;
}

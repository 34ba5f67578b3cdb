// The five client protocols, their installation and handle lookups, the wired link by DHCP,
// the dotted-quad parser and the PPPoE session record.
#include "core/hooks.h"
#include "netupdate/dns_resolver.h"
#include "netupdate/http_client.h"
#include "netupdate/net_log.h"
#include "netupdate/transports.h"
#include "netupdate/update_client.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"

namespace {


// The DHCP wait: at most 10 changes of the clock's second, polled every half second, and,
// so that a clock that stands still cannot hold us for ever, at most this many polls.
constexpr UINTN kDhcpSecondChanges = 10;
constexpr UINTN kDhcpPollMicroseconds = 500000;
// This gives 2 * (10 + 2) = 24 polls, about 12 seconds. Eleven changes of a running clock take at
// most about 11 seconds, so the clock normally ends the wait and this bound serves a stopped one.
constexpr UINTN kDhcpMaxPolls = 2 * (kDhcpSecondChanges + 2);

// Null asks the firmware for a new handle at the first installation. The handle is then kept here,
// so that a repeated call works on the same one.
EFI_HANDLE gClientHandle = nullptr;
// Points at the record published under kKavoPppoeDataGuid. It is null until Init_MnpConfig has
// run, so users must check it.
KAVO_PPPOE_DATA* gPppoeData = nullptr;

// On success the handle array was allocated by the firmware, and the caller must release it with
// FreePool. When no handle carries the protocol, the result is EFI_NOT_FOUND and not an empty
// list.
EFI_STATUS LocateByProtocol(const EFI_GUID* guid, UINTN* outCount, EFI_HANDLE** outHandles) {
    if (!outCount || !outHandles)
        return EFI_INVALID_PARAMETER;
    return gBS->LocateHandleBuffer(ByProtocol, guid, nullptr, outCount, outHandles);
}

// Searches for the DHCP4 service binding, the same protocol that Cable_Init opens on its
// Controller, so the handles found here are the ones to pass there.
EFI_STATUS EFIAPI CableLocateHandles(KAVO_CABLE_PROTOCOL*, UINTN* outCount, EFI_HANDLE** outHandles) {
    EFI_STATUS status = LocateByProtocol(&kDhcp4ServiceBindingProtocolGuid, outCount, outHandles);
    if (IsError(status))
        NET_LOG("Locate Handle Buffer support Ip4 Config2 = %r\n", status);
    return status;
}

// Has no connection to take down, because Cable_Init closes its DHCP child before it returns.
EFI_STATUS EFIAPI CableStop(KAVO_CABLE_PROTOCOL* This) { return ReturnSuccess(reinterpret_cast<UINTN>(This)); }

EFI_STATUS EFIAPI PppoeLocateHandles(KAVO_PPPOE_PROTOCOL*, UINTN* outCount, EFI_HANDLE** outHandles) {
    EFI_STATUS status = LocateByProtocol(&kManagedNetworkServiceBindingProtocolGuid, outCount, outHandles);
    if (IsError(status))
        NET_LOG("Error: Locate Handle Buffer = %r\n", status);
    return status;
}

// STUB: PPPoE discovery and the PPP session are not built yet; the PPPoE link answers
// EFI_UNSUPPORTED until they are.
EFI_STATUS EFIAPI PppoeStart(KAVO_PPPOE_PROTOCOL*, EFI_HANDLE, VOID** outContext, VOID*) {
    if (outContext)
        *outContext = nullptr;
    NET_LOG("PPPOE_Start: PPPoE is not available\n");
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PppoeDiscovery(KAVO_PPPOE_PROTOCOL*, VOID*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PppoeSession(KAVO_PPPOE_PROTOCOL*, VOID*, EFI_IPv4_ADDRESS*, EFI_IPv4_ADDRESS*) {
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PppoeStop(KAVO_PPPOE_PROTOCOL*, VOID*) {
    // The record stays published and may be read by others, so it is marked invalid and not freed.
    // Without a record there is nothing to do, and a second stop changes nothing.
    if (gPppoeData)
        gPppoeData->Valid = 0;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DnsLocateHandles(KAVO_DNS_PROTOCOL*, UINTN* outCount, EFI_HANDLE** outHandles) {
    EFI_STATUS status = LocateByProtocol(&kUdp4ServiceBindingProtocolGuid, outCount, outHandles);
    if (IsError(status))
        NET_LOG("DNS : Locate Handle Buffer = %r\n", status);
    return status;
}

EFI_STATUS EFIAPI HttpLocateHandles(KAVO_HTTP_PROTOCOL*, UINTN* outCount, EFI_HANDLE** outHandles) {
    EFI_STATUS status = LocateByProtocol(&kTcp4ServiceBindingProtocolGuid, outCount, outHandles);
    if (IsError(status))
        NET_LOG("Locate Handle Buffer = %r\n", status);
    return status;
}

// Called by the firmware when the DHCP exchange ends. The write is volatile because RunDhcp polls
// the byte in a loop. The byte lives on Cable_Init's stack, so the event must be closed before
// that function returns.
VOID EFIAPI SetDoneByte(EFI_EVENT, VOID* context) { *static_cast<volatile UINT8*>(context) = 1; }

VOID LogAddress(const EFI_IPv4_ADDRESS& address) {
    NET_LOG("    %d.%d.%d.%d\n", address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
}

// Steps 4 to 8 of the wired set-up on an opened DHCP4 child; `*event` is the completion
// event made here, for the caller to close.
EFI_STATUS RunDhcp(EFI_DHCP4_PROTOCOL* dhcp4, EFI_EVENT* event, volatile UINT8* done, EFI_IP4_IPCONFIG_DATA* ipConfig) {
    EFI_DHCP4_MODE_DATA mode{};
    EFI_STATUS status = dhcp4->GetModeData(dhcp4, &mode);
    if (IsError(status)) {
        NET_LOG("Cable_Init get mode data fail -%r!\n", status);
        return status;
    }
    // A lease obtained earlier is used as it stands. No event is created on this path, and
    // `*event` keeps the null that Cable_Init gave it.
    if (mode.State == Dhcp4Bound) {
        NET_LOG("Cable_Init DHCP already complete!\n");
    } else {
        // Ask for the subnet mask, the router and the DNS servers.
        struct {
            // With byte-sized members only, the struct has no padding, so its five bytes 55, 3, 1,
            // 3, 6 lie in memory exactly as a DHCP option does: code, length, data. That is what
            // permits the cast below.
            UINT8 OpCode;
            UINT8 Length;
            UINT8 Data[3];
        } request = {55, 3, {1, 3, 6}};
        EFI_DHCP4_PACKET_OPTION* options[1] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(&request)};
        // Starts from the settings now in force, so that only the option list differs.
        EFI_DHCP4_CONFIG_DATA config = mode.ConfigData;
        config.OptionCount = 1;
        config.OptionList = options;
        status = dhcp4->Configure(dhcp4, &config);
        if (IsError(status)) {
            NET_LOG("Cable_Init DHCP configurature fail -%r!\n", status);
            return status;
        }
        status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetDoneByte, const_cast<UINT8*>(done), event);
        // The pointer is cleared on failure because Cable_Init closes whatever non-null event it
        // finds.
        if (IsError(status)) {
            *event = nullptr;
            NET_LOG("Cable_Init create event fail -%r!\n", status);
            return status;
        }
        *done = 0;
        // Because an event is passed, Start returns at once and the result has to be awaited
        // below. `done` is cleared before this call; clearing it afterwards could erase a
        // completion that had already arrived.
        status = dhcp4->Start(dhcp4, *event);
        if (IsError(status)) {
            NET_LOG("Cable_Init start fail -%r!\n", status);
            return status;
        }
        EFI_TIME time{};
        (void)gRT->GetTime(&time, nullptr);  // a failing clock leaves only the poll bound
        UINT8 lastSecond = time.Second;
        UINTN changes = 0;
        // `done` is tested before the limits, so a lease that arrives during the last stall still
        // counts. The first change of second may come right after the start, which is why the wait
        // ends at the eleventh change and not the tenth: at least ten full seconds pass on a
        // steady clock.
        for (UINTN polls = 0; !*done; polls++) {
            // Compared for inequality, not order, so the step from 59 to 0 counts as a change as
            // well.
            if (gRT->GetTime(&time, nullptr) == EFI_SUCCESS && time.Second != lastSecond) {
                changes++;
                lastSecond = time.Second;
            }
            if (changes > kDhcpSecondChanges || polls >= kDhcpMaxPolls) {
                NET_LOG("Cable_Init timeout fail -%r!\n", EFI_TIMEOUT);
                return EFI_TIMEOUT;
            }
            gBS->Stall(kDhcpPollMicroseconds);
        }
        // `mode` still holds the state from before the exchange, so it is read again for the new
        // state and addresses.
        status = dhcp4->GetModeData(dhcp4, &mode);
        if (IsError(status)) {
            NET_LOG("Cable_Init get mode data fail -%r!\n", status);
            return status;
        }
    }
    if (mode.State != Dhcp4Bound) {
        // The exchange ended without a lease: a failure, so that IpConfig is never taken
        // as filled.
        NET_LOG("Cable_Init DHCP not bound (state %d) fail -%r!\n", mode.State, EFI_NO_RESPONSE);
        return EFI_NO_RESPONSE;
    }
    auto* route = static_cast<EFI_IP4_ROUTE_TABLE*>(AllocateZeroedBuffer(sizeof(EFI_IP4_ROUTE_TABLE)));
    if (!route)
        return EFI_OUT_OF_RESOURCES;
    route->GatewayAddress = mode.RouterAddress;
    ipConfig->StationAddress = mode.ClientAddress;
    ipConfig->SubnetMask = mode.SubnetMask;
    ipConfig->RouteTableSize = 1;
    ipConfig->RouteTable = route;
    NET_LOG("Cable_Init start success:\n");
    LogAddress(mode.ClientAddress);
    LogAddress(mode.SubnetMask);
    LogAddress(mode.RouterAddress);
    return EFI_SUCCESS;
}

}  // namespace

// Shared by the client's parts: the DNS lookups store the address they find in
// UpdateServerAddress.
UPDATE_CLIENT_ADDRESSES gUpdateClientAddresses;

// These tables are filled by position, so their order must follow the protocol declarations. The
// image and client handles are not known yet and are set by InstallUpdateClientProtocols.
KAVO_CABLE_PROTOCOL gKavoCable = {nullptr, CableLocateHandles, Cable_Init, CableStop};
KAVO_PPPOE_PROTOCOL gKavoPppoe = {nullptr,      nullptr,      PppoeLocateHandles, PppoeStart,
                                  PppoeDiscovery, PppoeSession, PppoeStop};
KAVO_DNS_PROTOCOL gKavoDns = {nullptr, nullptr, DnsLocateHandles, DNS_Init, DNS_Connect, DNS_GetIPbyName,
                              DNS_GetIdxIPbyName};
KAVO_HTTP_PROTOCOL gKavoHttp = {nullptr,   nullptr, nullptr, HttpLocateHandles, ParseDottedQuad, HTTP_Init,
                                HTTP_Connect, GET_Idx, nullptr, HTTP_Disconnect,  gOutputFileName};
KAVO_DOWNLOAD_PROTOCOL gKavoDownload = {nullptr, Download_File, Download_GetProgress};

// Creates a DHCP child on the controller, lets RunDhcp obtain the lease and fill IpConfig, then
// undoes its steps in reverse. On success the caller owns IpConfig->RouteTable. Each call makes
// its own child, while a lease already bound is picked up again.
EFI_STATUS EFIAPI Cable_Init(KAVO_CABLE_PROTOCOL* This, EFI_HANDLE Controller, EFI_IP4_IPCONFIG_DATA* IpConfig) {
    if (!This || !Controller || !IpConfig) {
        NET_LOG("Cable_Init invalid parameters!\n");
        return EFI_INVALID_PARAMETER;
    }
    EFI_SERVICE_BINDING_PROTOCOL* binding = nullptr;
    EFI_HANDLE child = nullptr;
    EFI_STATUS status = gBS->OpenProtocol(Controller, &kDhcp4ServiceBindingProtocolGuid, reinterpret_cast<VOID**>(&binding),
                                          This->ImageHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    // A success that delivers no interface is turned into an error, so that the calls below never
    // go through a null pointer. The same check follows the child and its DHCP4 protocol.
    if (!IsError(status) && !binding)
        status = EFI_UNSUPPORTED;
    if (!IsError(status))
        status = binding->CreateChild(binding, &child);
    if (!IsError(status) && !child)
        status = EFI_UNSUPPORTED;
    if (IsError(status)) {
        NET_LOG("Cable_Init create service child fail -%r!\n", status);
        return status;
    }
    EFI_DHCP4_PROTOCOL* dhcp4 = nullptr;
    // Opened BY_DRIVER, which the firmware records for this image and controller. The
    // CloseProtocol below must name the same pair, and must come before the child is destroyed.
    status = gBS->OpenProtocol(child, &kDhcp4ProtocolGuid, reinterpret_cast<VOID**>(&dhcp4), This->ImageHandle, Controller,
                               EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (!IsError(status) && !dhcp4)
        status = EFI_UNSUPPORTED;
    if (IsError(status)) {
        NET_LOG("Cable_Init open protocol fail -%r!\n", status);
        (void)binding->DestroyChild(binding, child);  // nothing more to undo on this road
        return status;
    }
    EFI_EVENT event = nullptr;
    volatile UINT8 done = 0;
    // This status is what the caller gets. The clean-up below runs whatever it says, and its own
    // results do not replace it.
    status = RunDhcp(dhcp4, &event, &done, IpConfig);
    if (event)
        gBS->CloseEvent(event);
    (void)gBS->CloseProtocol(child, &kDhcp4ProtocolGuid, This->ImageHandle, Controller);  // the child goes next
    if (!IsError(gBS->OpenProtocol(Controller, &kDhcp4ServiceBindingProtocolGuid, reinterpret_cast<VOID**>(&binding),
                                   This->ImageHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
        (void)binding->DestroyChild(binding, child);  // the lease stays with the DHCP service
    return status;
}

EFI_STATUS EFIAPI ParseDottedQuad(const CHAR16* Text, UINT8* outAddress) {
    if (!Text)
        return EFI_INVALID_PARAMETER;
    CHAR8 text[128];
    UINTN length = 0;
    // Stops at 127 characters, so the terminator below always has room.
    for (; length < sizeof(text) - 1 && Text[length]; length++)
        text[length] = CHAR8(Text[length] & 0xFF);
    text[length] = 0;
    auto isBlank = [](CHAR8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto isDigit = [](CHAR8 c) { return c >= '0' && c <= '9'; };
    const CHAR8* p = text;
    while (isBlank(*p))
        p++;
    UINT8 parts[4];
    for (UINTN i = 0; i < 4; i++) {
        if (i > 0) {
            // Looking at p[1] stays inside the text: when *p is a dot, the next byte is at worst
            // the terminator.
            if (*p != '.' || !isDigit(p[1]))
                return EFI_INVALID_PARAMETER;
            p++;
        }
        if (!isDigit(*p))
            return EFI_INVALID_PARAMETER;
        UINTN value = 0;
        // The range is checked after each digit, so a long run of digits cannot overflow: "256" is
        // refused at its third digit. Leading zeros are accepted and read as decimal, so "010" is
        // 10.
        for (; isDigit(*p); p++) {
            value = value * 10 + UINTN(*p - '0');
            if (value > 255)
                return EFI_INVALID_PARAMETER;
        }
        parts[i] = UINT8(value);
    }
    if (*p != 0 && !isBlank(*p))
        return EFI_INVALID_PARAMETER;
    if (outAddress)
        MoveBytes(outAddress, parts, sizeof(parts));
    return EFI_SUCCESS;
}

EFI_STATUS InstallUpdateClientProtocols(EFI_HANDLE imageHandle, UPDATE_CLIENT_INTERFACES* outInterfaces) {
    if (!outInterfaces)
        return EFI_INVALID_PARAMETER;
    // A repeated call finds them installed already: that is not a failure.
    (void)gBS->InstallMultipleProtocolInterfaces(&gClientHandle, &kKavoDnsProtocolGuid, &gKavoDns, &kKavoHttpProtocolGuid, &gKavoHttp,
                                                 &kKavoPppoeProtocolGuid, &gKavoPppoe, &kKavoCableProtocolGuid, &gKavoCable, &kKavoDownloadProtocolGuid,
                                                 &gKavoDownload, nullptr);
    // Stored on every call, also a repeated one. The image handle is the agent under which
    // Cable_Init opens its protocols.
    gKavoPppoe.ImageHandle = imageHandle;
    gKavoPppoe.ClientHandle = gClientHandle;
    gKavoHttp.ImageHandle = imageHandle;
    gKavoHttp.ClientHandle = gClientHandle;
    gKavoDns.ImageHandle = imageHandle;
    gKavoDns.ClientHandle = gClientHandle;
    gKavoCable.ImageHandle = imageHandle;
    outInterfaces->ClientHandle = gClientHandle;
    // Pairs each GUID with the output field it fills. A further protocol needs a row here as well
    // as a pair in the installation above.
    struct {
        const EFI_GUID* guid;
        VOID** slot;
    } opens[] = {
        {&kKavoCableProtocolGuid, reinterpret_cast<VOID**>(&outInterfaces->Cable)},
        {&kKavoPppoeProtocolGuid, reinterpret_cast<VOID**>(&outInterfaces->Pppoe)},
        {&kKavoDnsProtocolGuid, reinterpret_cast<VOID**>(&outInterfaces->Dns)},
        {&kKavoHttpProtocolGuid, reinterpret_cast<VOID**>(&outInterfaces->Http)},
        {&kKavoDownloadProtocolGuid, reinterpret_cast<VOID**>(&outInterfaces->Download)},
    };
    EFI_STATUS status = EFI_SUCCESS;
    for (const auto& open : opens)
        status = gBS->OpenProtocol(gClientHandle, open.guid, open.slot, imageHandle, gClientHandle,
                                   EFI_OPEN_PROTOCOL_BY_DRIVER);
    return status;
}

// Finds the shared session record, or creates and publishes it, then writes the session into it. A
// later call overwrites the same record, so pointers taken earlier stay good and show the new
// session.
EFI_STATUS Init_MnpConfig(const UINT8 clientMac[6], const UINT8 serverMac[6], const UINT8 sessionId[2]) {
    KAVO_PPPOE_DATA* data = nullptr;
    EFI_STATUS status = gBS->LocateProtocol(&kKavoPppoeDataGuid, nullptr, reinterpret_cast<VOID**>(&data));
    if (status == EFI_NOT_FOUND) {
        // Zeroed before it is published: nobody may read stale pool as a session.
        data = static_cast<KAVO_PPPOE_DATA*>(AllocateZeroedBuffer(sizeof(KAVO_PPPOE_DATA)));
        if (!data)
            return EFI_OUT_OF_RESOURCES;
        // InstallProtocolInterface takes the handle by pointer and may write to it, so it gets a
        // copy and not the global.
        EFI_HANDLE imageHandle = gImageHandle;
        status = gBS->InstallProtocolInterface(&imageHandle, &kKavoPppoeDataGuid, EFI_NATIVE_INTERFACE, data);
        NET_LOG("KavoPppoeData InstallProtocolInterface Status=%r\n", status);
        // The record was not published, so no one else can hold it and it may be freed. Once
        // installed it is not freed here.
        if (IsError(status)) {
            FreeBuffer(data);
            return status;
        }
    } else if (IsError(status) || !data) {
        NET_LOG("KavoPppoeData LocateProtocol fail Status=%r\n", status);
        return IsError(status) ? status : EFI_NOT_FOUND;
    }
    gPppoeData = data;
    MoveBytes(data->ClientAddress, clientMac, 6);
    MoveBytes(data->ServerAddress, serverMac, 6);
    data->EtherType = 0x8864;
    data->VersionType = 0x11;
    data->Code = 0;
    MoveBytes(data->SessionId, sessionId, 2);
    data->Protocol = 0x0021;
    // Set after the other fields, so that the mark goes up on a filled record. PppoeStop clears
    // it.
    data->Valid = 1;
    NET_LOG("IpConfigPtr->ClientAddress = %X %X %X %X %X %X\n", clientMac[0], clientMac[1], clientMac[2], clientMac[3],
            clientMac[4], clientMac[5]);
    NET_LOG("IpConfigPtr->ServerAddress = %X %X %X %X %X %X\n", serverMac[0], serverMac[1], serverMac[2], serverMac[3],
            serverMac[4], serverMac[5]);
    return EFI_SUCCESS;
}

// Forgets the client's state so that the next run starts from null pointers. Nothing is
// uninstalled in this function itself; a later Init_MnpConfig finds the PPPoE record again through
// LocateProtocol.
VOID ResetUpdateClient() {
    ResetHttpClient();
    ResetTransports();
    gUpdateClientAddresses = {};
    gClientHandle = nullptr;
    gPppoeData = nullptr;  // the record stays installed with the firmware
    gKavoHttp.Session = nullptr;
    gKavoDownload.Session = nullptr;
}

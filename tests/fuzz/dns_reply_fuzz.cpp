// The DNS reply checker over any bytes: a reply to a fixed query, read only within its
// length (ASan's buffer is exactly the input), and an address taken only with result 0.
// The input's text is also a host name for the query builder.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netupdate/dns_resolver.h"
#include "platform/host/host_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::HostFirmware* firmware = new host::HostFirmware;
    (void)firmware;
    UINT8 query[kDnsQueryCapacity];
    UINTN length = 0, questionLength = 0;
    // The reply's own id, so the checks past the id are reached.
    const UINT16 id = size >= 2 ? UINT16(data[0] << 8 | data[1]) : 0;
    if (IsError(BuildDnsQuery("update.test", id, query, &length, &questionLength)))
        std::abort();
    std::vector<uint8_t> reply(data, data + size);
    EFI_IPv4_ADDRESS address{{0, 0, 0, 0}};
    const UINTN result = DNS_CheckResponse(query, reply.size(), questionLength, reply.data(), &address);
    if (result != 0 && result != 1)
        std::abort();
    if (result == 1 && (address.Addr[0] | address.Addr[1] | address.Addr[2] | address.Addr[3]))
        std::abort();
    const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    if (!IsError(BuildDnsQuery(name.c_str(), id, query, &length, &questionLength)) &&
        (length > kDnsQueryCapacity || length != questionLength + 17))
        std::abort();
    return 0;
}

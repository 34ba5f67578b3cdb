// The host model's Unicode collation protocol (English, ASCII case rules), installed for
// the life of the object: MetaiMatch with '*', '?' and '[...]' sets and ranges.
#pragma once

#include "uefi/protocol/unicode_collation.h"

namespace host {

class HostUnicodeCollation {
public:
    HostUnicodeCollation();
    ~HostUnicodeCollation();
    HostUnicodeCollation(const HostUnicodeCollation&) = delete;
    HostUnicodeCollation& operator=(const HostUnicodeCollation&) = delete;

private:
    EFI_UNICODE_COLLATION_PROTOCOL mProtocol;
    EFI_HANDLE mHandle = nullptr;
};

}  // namespace host

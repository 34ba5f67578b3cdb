// Settings of the build for the online update client. Each can be overridden on the
// compiler's command line.
#pragma once

// The DNS server used in DHCP mode and for lookup retries, as four bytes.
#ifndef UPDATE_CLIENT_DEFAULT_DNS_SERVER
#define UPDATE_CLIENT_DEFAULT_DNS_SERVER {8, 8, 8, 8}
#endif
// The built-in update-server name that DNS_GetIdxIPbyName looks up (three labels).
#ifndef UPDATE_CLIENT_INDEX_HOST_NAME
#define UPDATE_CLIENT_INDEX_HOST_NAME "update.example.com"
#endif

// Sanity limits on what a server may send us. The body limit bounds one download in pool
// memory (an archive plus its inflated member must fit); the inflated-member limit bounds
// what an archive's header may ask us to allocate.
#ifndef UPDATE_CLIENT_MAX_BODY_SIZE
#define UPDATE_CLIENT_MAX_BODY_SIZE (64u * 1024u * 1024u)
#endif
#ifndef UPDATE_CLIENT_MAX_MEMBER_SIZE
#define UPDATE_CLIENT_MAX_MEMBER_SIZE (64u * 1024u * 1024u)
#endif

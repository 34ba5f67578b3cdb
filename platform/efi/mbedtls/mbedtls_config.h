/* mbedTLS for the driver image: hashing and key derivation only (SHA-256, HMAC through the
 * message-digest layer, PBKDF2). Add a module here when the system starts to use it.
 */
#ifndef SETUP_MBEDTLS_CONFIG_H
#define SETUP_MBEDTLS_CONFIG_H

/* No clock, no entropy source, no file system, no threads on the driver image. */
#define MBEDTLS_NO_PLATFORM_ENTROPY

/* The library only knows this attribute under gcc's name. */
#define MBEDTLS_CHECK_RETURN __attribute__((__warn_unused_result__))

#define MBEDTLS_MD_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_PKCS5_C

#include "mbedtls/check_config.h"

#endif

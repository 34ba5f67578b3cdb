/* zlib's default allocators (used when a stream leaves zalloc/zfree null). zlib keeps them
 * in zutil.c beside its file helpers, which the driver image cannot build; zutil.c is
 * compiled without them (Z_SOLO) and these take their place, over our heap. The product
 * is overflow-checked by calloc.
 */
#include <stdlib.h>

#include "zutil.h"

voidpf ZLIB_INTERNAL zcalloc(voidpf opaque, unsigned items, unsigned size) {
    (void)opaque;
    return calloc(items, size);
}

void ZLIB_INTERNAL zcfree(voidpf opaque, voidpf block) {
    (void)opaque;
    free(block);
}

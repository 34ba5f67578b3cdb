/* FreeType's system layer for the driver image: its memory comes from the C library
 * functions over our heap, and there are no files, so a font can only be opened from
 * memory (FT_New_Memory_Face, or a stream the caller sets up).
 */
#include <ft2build.h>
#include FT_CONFIG_CONFIG_H
#include <freetype/internal/ftdebug.h>
#include <freetype/internal/ftstream.h>
#include <freetype/ftsystem.h>
#include <freetype/fterrors.h>
#include <freetype/fttypes.h>

#include <stdlib.h>

static void* SystemAllocate(FT_Memory memory, long size) {
    (void)memory;
    return malloc((size_t)size);
}

static void* SystemReallocate(FT_Memory memory, long currentSize, long newSize, void* block) {
    (void)memory;
    (void)currentSize;
    return realloc(block, (size_t)newSize);
}

static void SystemFree(FT_Memory memory, void* block) {
    (void)memory;
    free(block);
}

FT_BASE_DEF(FT_Error) FT_Stream_Open(FT_Stream stream, const char* filepathname) {
    (void)filepathname;
    if (stream)
        stream->base = NULL;
    return FT_THROW(Cannot_Open_Resource);
}

FT_BASE_DEF(FT_Memory) FT_New_Memory(void) {
    FT_Memory memory = (FT_Memory)malloc(sizeof(*memory));
    if (memory) {
        memory->user = NULL;
        memory->alloc = SystemAllocate;
        memory->realloc = SystemReallocate;
        memory->free = SystemFree;
    }
    return memory;
}

FT_BASE_DEF(void) FT_Done_Memory(FT_Memory memory) { free(memory); }

# Third-party libraries: Debian's -dev packages on the host, the Debian source packages
# under third_party/ compiled against platform/efi for the driver image.
#
# Both builds define the same targets, so system code links them without asking which
# build it is in:
#   dep_zlib        zlib (inflate, crc32, adler32; raw inflate for ZIP members)
#   dep_png         libpng, reader only (on the driver image: fixed-point API, no stdio)
#   dep_freetype    FreeType (on the driver image: TrueType, sfnt, psnames, smooth)
#   dep_lzma        the LZMA SDK's decoder (LzmaDec.h), compiled from source on both builds
#   dep_mbedcrypto  mbedTLS crypto (on the driver image: SHA-256, md/HMAC, PKCS#5 PBKDF2)
#   dep_uthash      uthash.h (header only; from uthash-dev on both builds)
#   dep_all         all of the above

set(SETUP_DEPENDENCY_NOTE "run scripts/setup to fetch the dependencies' sources into ${THIRD_PARTY_DIR}")

function(setup_require_third_party dir)
    if(NOT EXISTS ${THIRD_PARTY_DIR}/${dir}/.fetched)
        message(FATAL_ERROR "third_party/${dir} is missing: ${SETUP_DEPENDENCY_NOTE}")
    endif()
endfunction()

# Third-party code keeps its own style; its warnings are not ours to fix.
function(setup_third_party_code target)
    target_compile_options(${target} PRIVATE -w)
    if(SETUP_EFI_BUILD)
        target_include_directories(${target} SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/platform/efi/libc)
    endif()
endfunction()

# ---- uthash: header only, both builds ---------------------------------------------------
find_path(UTHASH_INCLUDE_DIR uthash.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT UTHASH_INCLUDE_DIR)
    message(FATAL_ERROR "uthash.h not found: install uthash-dev (scripts/setup)")
endif()
add_library(dep_uthash INTERFACE)
# An exhausted pool must not end the program (its default calls exit): a failed add leaves
# the entry out and calls the table's uthash_nonfatal_oom hook instead.
target_compile_definitions(dep_uthash INTERFACE HASH_NONFATAL_OOM=1)
if(SETUP_EFI_BUILD)
    # Only the header itself: the host's /usr/include must not leak into the driver build.
    file(COPY ${UTHASH_INCLUDE_DIR}/uthash.h DESTINATION ${CMAKE_BINARY_DIR}/dependency_include)
    target_include_directories(dep_uthash SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/dependency_include)
else()
    target_include_directories(dep_uthash SYSTEM INTERFACE ${UTHASH_INCLUDE_DIR})
endif()

# ---- LZMA SDK decoder: from source, both builds -----------------------------------------
setup_require_third_party(lzma)
add_library(dep_lzma STATIC ${THIRD_PARTY_DIR}/lzma/C/LzmaDec.c)
setup_third_party_code(dep_lzma)
target_include_directories(dep_lzma SYSTEM PUBLIC ${THIRD_PARTY_DIR}/lzma/C)

if(SETUP_HOST_BUILD)
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(Freetype REQUIRED)
    find_path(MBEDTLS_INCLUDE_DIR mbedtls/pkcs5.h)
    find_library(MBEDCRYPTO_LIBRARY mbedcrypto)
    if(NOT MBEDTLS_INCLUDE_DIR OR NOT MBEDCRYPTO_LIBRARY)
        message(FATAL_ERROR "mbedTLS not found: install libmbedtls-dev (scripts/setup)")
    endif()

    add_library(dep_zlib INTERFACE)
    target_link_libraries(dep_zlib INTERFACE ZLIB::ZLIB)
    add_library(dep_png INTERFACE)
    target_link_libraries(dep_png INTERFACE PNG::PNG)
    add_library(dep_freetype INTERFACE)
    target_link_libraries(dep_freetype INTERFACE Freetype::Freetype)
    add_library(dep_mbedcrypto INTERFACE)
    target_include_directories(dep_mbedcrypto SYSTEM INTERFACE ${MBEDTLS_INCLUDE_DIR})
    target_link_libraries(dep_mbedcrypto INTERFACE ${MBEDCRYPTO_LIBRARY})
else()
    foreach(dir zlib libpng1.6 freetype mbedtls)
        setup_require_third_party(${dir})
    endforeach()
    set(efi_config ${CMAKE_SOURCE_DIR}/platform/efi)

    # zlib: the decompression side only; the driver never compresses. zutil.c is built
    # without its file helpers (Z_SOLO), and its default allocators come from us.
    set(zlib_dir ${THIRD_PARTY_DIR}/zlib)
    add_library(dep_zlib STATIC
        ${zlib_dir}/adler32.c ${zlib_dir}/crc32.c ${zlib_dir}/inffast.c ${zlib_dir}/inflate.c
        ${zlib_dir}/inftrees.c ${zlib_dir}/uncompr.c ${zlib_dir}/zutil.c
        ${efi_config}/zlib/zlib_allocator.c)
    set_source_files_properties(${zlib_dir}/zutil.c PROPERTIES COMPILE_DEFINITIONS Z_SOLO)
    setup_third_party_code(dep_zlib)
    target_include_directories(dep_zlib PRIVATE ${zlib_dir})
    target_include_directories(dep_zlib SYSTEM PUBLIC ${zlib_dir})

    # libpng: reader only. Its configuration is the library's prebuilt one less writing,
    # stdio and floating-point arithmetic (gamma works in fixed point).
    set(png_dir ${THIRD_PARTY_DIR}/libpng1.6)
    file(READ ${png_dir}/scripts/pnglibconf.h.prebuilt png_config)
    foreach(option WRITE[A-Za-z0-9_]* SIMPLIFIED_WRITE[A-Za-z0-9_]* STDIO CONSOLE_IO
                   FLOATING_ARITHMETIC FLOATING_POINT CONVERT_tIME TIME_RFC1123 BENIGN_WRITE_ERRORS
                   SAVE_INT_32)
        string(REGEX REPLACE "\n#define PNG_(${option})_SUPPORTED" "\n/* not on the driver image: PNG_\\1 */"
               png_config "${png_config}")
    endforeach()
    set(png_generated ${CMAKE_BINARY_DIR}/dependency_include/png)
    file(CONFIGURE OUTPUT ${png_generated}/pnglibconf.h CONTENT "${png_config}")
    add_library(dep_png STATIC
        ${png_dir}/png.c ${png_dir}/pngerror.c ${png_dir}/pngget.c ${png_dir}/pngmem.c
        ${png_dir}/pngpread.c ${png_dir}/pngread.c ${png_dir}/pngrio.c ${png_dir}/pngrtran.c
        ${png_dir}/pngrutil.c ${png_dir}/pngset.c ${png_dir}/pngtrans.c)
    setup_third_party_code(dep_png)
    target_compile_definitions(dep_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
    target_include_directories(dep_png SYSTEM PUBLIC ${png_generated} ${png_dir})
    target_link_libraries(dep_png PUBLIC dep_zlib)

    # FreeType: our module list and options, our memory-only system layer.
    set(ft_dir ${THIRD_PARTY_DIR}/freetype)
    add_library(dep_freetype STATIC
        ${ft_dir}/src/base/ftbase.c ${ft_dir}/src/base/ftinit.c ${ft_dir}/src/base/ftdebug.c
        ${ft_dir}/src/base/ftbitmap.c ${ft_dir}/src/base/ftglyph.c ${ft_dir}/src/base/ftbbox.c
        ${ft_dir}/src/base/ftsynth.c ${ft_dir}/src/base/ftstroke.c
        ${ft_dir}/src/truetype/truetype.c ${ft_dir}/src/sfnt/sfnt.c
        ${ft_dir}/src/psnames/psnames.c ${ft_dir}/src/smooth/smooth.c
        ${efi_config}/freetype/ftsystem.c)
    setup_third_party_code(dep_freetype)
    target_compile_definitions(dep_freetype PRIVATE FT2_BUILD_LIBRARY)
    target_compile_definitions(dep_freetype PUBLIC
        "FT_CONFIG_MODULES_H=<${efi_config}/freetype/ftmodule.h>"
        "FT_CONFIG_OPTIONS_H=<${efi_config}/freetype/ftoption.h>")
    target_include_directories(dep_freetype SYSTEM PUBLIC ${ft_dir}/include)

    # mbedTLS: the modules named in our configuration header.
    set(tls_dir ${THIRD_PARTY_DIR}/mbedtls)
    add_library(dep_mbedcrypto STATIC
        ${tls_dir}/library/md.c ${tls_dir}/library/sha256.c ${tls_dir}/library/pkcs5.c
        ${tls_dir}/library/platform_util.c)
    setup_third_party_code(dep_mbedcrypto)
    target_compile_definitions(dep_mbedcrypto PUBLIC "MBEDTLS_CONFIG_FILE=<${efi_config}/mbedtls/mbedtls_config.h>")
    target_include_directories(dep_mbedcrypto SYSTEM PUBLIC ${tls_dir}/include)
endif()

add_library(dep_all INTERFACE)
target_link_libraries(dep_all INTERFACE dep_zlib dep_png dep_freetype dep_lzma dep_mbedcrypto dep_uthash)

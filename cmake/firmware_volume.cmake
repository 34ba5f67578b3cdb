# The firmware volume that carries the driver (efi build): platform/efi/driver.fv.json is
# its manifest, tools/fv/fvbuild.py writes it to ${CMAKE_BINARY_DIR}/setup.fv.
#
# The manifest may use ${SETUP_DRIVER} (the driver image), ${SETUP_DRIVER_FILE_GUID},
# ${BINARY_DIR} (this build's folder) and ${SOURCE_DIR}. A section whose input is made by
# this build names the target or file that makes it with setup_firmware_volume_depends(),
# so the volume is written after it.
function(setup_firmware_volume_depends)
    if(SETUP_EFI_BUILD)
        set_property(GLOBAL APPEND PROPERTY SETUP_FV_DEPENDS ${ARGN})
    endif()
endfunction()
# The files' names, from their one definition (both builds: host tests look for them):
# every NAME_TEXT of the header becomes the variable NAME.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/system/driver_file_guids.h guid_lines
     REGEX "^#define [A-Z_]+_FILE_GUID_TEXT ")
set(SETUP_FILE_GUID_DEFINES)
foreach(guid_line ${guid_lines})
    string(REGEX MATCH "^#define ([A-Z_]+)_TEXT \"([0-9a-fA-F-]+)\"$" matched "${guid_line}")
    set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    list(APPEND SETUP_FILE_GUID_DEFINES -D ${CMAKE_MATCH_1}=${CMAKE_MATCH_2})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/system/driver_file_guids.h)

if(NOT SETUP_EFI_BUILD)
    return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SETUP_FV_MANIFEST ${CMAKE_SOURCE_DIR}/platform/efi/driver.fv.json)
set(SETUP_FV_OUTPUT ${CMAKE_BINARY_DIR}/setup.fv)

# One volume from the manifest with `driver` (a target) as the setup driver's image.
function(setup_write_firmware_volume output driver target)
    get_property(extra GLOBAL PROPERTY SETUP_FV_DEPENDS)
    get_filename_component(name ${output} NAME)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/fv/fvbuild.py ${SETUP_FV_MANIFEST}
                -o ${output} --depfile ${output}.d
                -D SETUP_DRIVER=$<TARGET_FILE:${driver}>
                ${SETUP_FILE_GUID_DEFINES}
                -D BINARY_DIR=${CMAKE_BINARY_DIR}
                -D SOURCE_DIR=${CMAKE_SOURCE_DIR}
        DEPENDS ${SETUP_FV_MANIFEST} ${CMAKE_SOURCE_DIR}/tools/fv/fvbuild.py ${driver} ${extra}
        DEPFILE ${output}.d
        COMMENT "Writing the firmware volume ${name}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# Runs once every folder has been read, so dependencies added anywhere are seen. The QEMU
# tests' build of the driver (tests/qemu/boot_test_driver) gets a volume of its own.
function(setup_add_firmware_volume)
    setup_write_firmware_volume(${SETUP_FV_OUTPUT} setup_driver firmware_volume)
    if(TARGET setup_driver_boot_test)
        setup_write_firmware_volume(${CMAKE_BINARY_DIR}/tests/qemu/boot_test.fv setup_driver_boot_test
                                    boot_test_firmware_volume)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL setup_add_firmware_volume)

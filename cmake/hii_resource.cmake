# The driver image's "HII" resource (efi build; included by platform/efi after the driver
# target): the system's string package list as PE resource type "HII", id 1. The firmware's
# image loader finds the resource directory entry named "HII" and publishes its data as
# EFI_HII_PACKAGE_LIST_PROTOCOL on the image handle. llvm-rc writes the .res; lld-link
# takes it as an input and builds the .rsrc section. llvm-rc reads an argument that starts
# with "/" as an option (a checkout under /check/... would read as /c), hence the "--".
set(hii_rc_file ${CMAKE_CURRENT_BINARY_DIR}/setup_driver_hii.rc)
set(hii_res_file ${CMAKE_CURRENT_BINARY_DIR}/setup_driver_hii.res)
# strings/CMakeLists.txt writes the list here; that folder is read after this one.
set(hii_package_list ${CMAKE_BINARY_DIR}/strings/system_strings.hpk)
file(CONFIGURE OUTPUT ${hii_rc_file} CONTENT "1 HII \"${hii_package_list}\"\n")
find_program(SETUP_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
add_custom_command(
    OUTPUT ${hii_res_file}
    COMMAND ${SETUP_LLVM_RC} /nologo /fo ${hii_res_file} -- ${hii_rc_file}
    DEPENDS ${hii_rc_file} ${hii_package_list} system_strings
    COMMENT "Writing the driver's HII resource"
    VERBATIM)
add_custom_target(setup_driver_hii_resource DEPENDS ${hii_res_file})
add_dependencies(setup_driver setup_driver_hii_resource)
target_link_options(setup_driver PRIVATE ${hii_res_file})
set_property(TARGET setup_driver APPEND PROPERTY LINK_DEPENDS ${hii_res_file})

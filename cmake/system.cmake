# Options shared by all system code (not third-party code).
set(SETUP_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/include)

function(setup_system_code target)
    target_include_directories(${target} PUBLIC ${SETUP_INCLUDE_DIR} ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    if(SETUP_EFI_BUILD)
        target_include_directories(${target} SYSTEM PUBLIC ${CMAKE_SOURCE_DIR}/platform/efi/libc)
    endif()
endfunction()

# Adds every source file of the calling folder (not recursing) to a target.
function(setup_add_folder_sources target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    target_sources(${target} PRIVATE ${sources})
endfunction()

# One subsystem's library: every source of the calling folder and its sub-folders, linking
# only what lies below it in the include table (README.md), so a call upward fails to link.
# A subsystem with no sources yet is an interface library with the same links.
function(setup_subsystem_library target)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(sources)
        add_library(${target} STATIC ${sources})
        setup_system_code(${target})
        target_link_libraries(${target} PUBLIC ${ARGN})
    else()
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ARGN})
    endif()
endfunction()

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

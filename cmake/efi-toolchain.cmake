# Cross build of the driver image: freestanding PE32+ for x86-64 UEFI, Microsoft x64 ABI.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SETUP_EFI_BUILD ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_AR llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "")
set(CMAKE_RC_COMPILER llvm-rc CACHE FILEPATH "")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The image shares only the PE format and the calling convention with Windows programs:
# without _WIN32 the dependencies do not take their Windows paths (windows.h, Win32 calls).
set(efi_flags "--target=x86_64-unknown-windows -ffreestanding -fno-stack-protector -mno-red-zone -mno-stack-arg-probe -fno-builtin-printf -fms-extensions -U_WIN32 -U_WIN64")
set(CMAKE_C_FLAGS_INIT "${efi_flags}")
set(CMAKE_CXX_FLAGS_INIT "${efi_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")

# CMake's Generic platform sets no dependency-file flags for clang in its MSVC-target
# mode, so header changes would not rebuild anything.
set(CMAKE_DEPFILE_FLAGS_C "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")

set(CMAKE_EXECUTABLE_SUFFIX ".efi")
set(CMAKE_STATIC_LIBRARY_PREFIX "lib")
set(CMAKE_STATIC_LIBRARY_SUFFIX ".a")
# lld-link reads ar archives whatever their suffix.
set(CMAKE_C_LINK_EXECUTABLE "lld-link <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINK_EXECUTABLE "lld-link <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2")

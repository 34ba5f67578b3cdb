/*
 * Defines the shared table pointers and board hooks, all null at first. Code using gBS or gRT must
 * run after InitializePlatformLib.
 */
#include "platform/lib/globals.h"

EFI_HANDLE gImageHandle = nullptr;
EFI_SYSTEM_TABLE* gST = nullptr;
EFI_BOOT_SERVICES* gBS = nullptr;
EFI_RUNTIME_SERVICES* gRT = nullptr;

void InitializePlatformLib(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    gImageHandle = imageHandle;
    gST = systemTable;
    // A null system table clears the service pointers too, so none outlives its table.
    gBS = systemTable ? systemTable->BootServices : nullptr;
    gRT = systemTable ? systemTable->RuntimeServices : nullptr;
}

#include "platform/lib/board_registers.h"

BOARD_BYTE_READER gBoardByteReader = nullptr;
BOARD_CONFIG_READER gBoardConfigReader = nullptr;
BOARD_CONFIG_WRITER gBoardConfigWriter = nullptr;
BOARD_CPUID_READER gBoardCpuidReader = nullptr;

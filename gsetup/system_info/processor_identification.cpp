#include "gsetup/system_info/processor_identification.h"

// STUB: identification being built; until then every processor is unknown.
UINT8 GetCpuGenerationCode() { return kUnknownCpuGeneration; }
BOOLEAN IsCpuFamily17hModel08h() { return FALSE; }
UINT16 GetPciStorageClassCode(const EFI_DEVICE_PATH_PROTOCOL*) { return 0; }

#include "core/form_engine_standins.h"

EFI_STATUS LoadFormSets() { return EFI_SUCCESS; }

EFI_STATUS BroadcastQuestionCallback(UINTN action) {
    (void)action;
    return EFI_SUCCESS;
}

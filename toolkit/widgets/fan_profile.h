// The fan profile record the fan-curve chart and the line chart read (224 bytes, copied
// whole from attribute 361): the scale, the mode, the pending value, the fan-off byte and the
// five preset curves, each five x then five y.
#pragma once

#include "uefi/base.h"

constexpr UINT32 kFanCurvePoints = 5;

#pragma pack(push, 1)
struct AERIX_FAN_PROFILE {
    float Scale;          // 0
    INT32 Mode;           // 4
    INT32 PendingValue;   // 8
    UINT8 Reserved12;     // 12
    UINT8 FanOff;         // 13
    UINT8 Reserved14[2];  // 14
    INT32 Curves[5][2 * kFanCurvePoints];  // 16: the curves of modes 0, 2, 1, 4, 3
    UINT8 Reserved216[8];                  // 216
};
#pragma pack(pop)
static_assert(sizeof(AERIX_FAN_PROFILE) == 224, "the profile record is 224 bytes");

// The curve block of a mode (x[0..4] then y[0..4]), or null for a mode outside 0-4.
inline const INT32* FanProfileCurve(const AERIX_FAN_PROFILE* profile, INT32 mode) {
    static const UINT8 kBlockOfMode[5] = {0, 2, 1, 4, 3};
    if (profile == nullptr || mode < 0 || mode > 4)
        return nullptr;
    return profile->Curves[kBlockOfMode[mode]];
}

#include "platform/lib/weekday.h"

namespace {

// Floor division and a non-negative remainder: the computing year is -1 for January and
// February of year 0, where truncation toward zero would give the wrong weekday. For every
// other year both agree with the truncating formula.
INT64 FloorDivide(INT64 value, INT64 divisor) {
    INT64 quotient = value / divisor;
    if (value % divisor != 0 && value < 0)
        quotient--;
    return quotient;
}

}  // namespace

UINT8 GetDayOfWeek(const VOID* date) {
    if (!date)
        return 0;
    const auto* bytes = static_cast<const UINT8*>(date);
    const INT64 year = INT64(bytes[0] | bytes[1] << 8);
    const INT64 month = bytes[2];
    const INT64 day = bytes[3];
    // March is month 1 of the computing year; January and February belong to the year before.
    INT64 computingMonth = month - 2;
    INT64 computingYear = year;
    if (month <= 2) {
        computingMonth = month + 10;
        computingYear = year - 1;
    }
    const INT64 century = FloorDivide(computingYear, 100);
    const INT64 yearOfCentury = computingYear - century * 100;
    const INT64 sum = day + FloorDivide(13 * computingMonth - 1, 5) + yearOfCentury + yearOfCentury / 4 +
                      FloorDivide(century, 4) + 5 * century;
    INT64 weekday = sum % 7;
    if (weekday < 0)
        weekday += 7;
    return UINT8(weekday);
}

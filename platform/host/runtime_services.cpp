// Runtime services: the variable store with UEFI's rules, the wall clock on the virtual
// clock, the reset request, and the services the host has no use for.
#include <csetjmp>
#include <cstring>

#include "platform/host/host_state.h"

namespace host {

namespace {

// Implements the variable store, clock, counter and reset entries of a UEFI runtime services table
// for a host, plus the HostFirmware methods that prepare and inspect the same state.
// InstallRuntimeServices puts the functions into the table; since UEFI passes them no context,
// they reach their state through gHostState. Variables live in one vector whose order is also the
// enumeration order, and successful writes through the service are logged by name. The clock is
// derived from the virtual time whenever it is read. A reset is recorded first and then, if
// RunUntilReset is active, jumps back into it.
constexpr UINT32 kAccessBits = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The authenticated bits count as known although RtSetVariable refuses them, so that they get past
// its check for unknown bits and receive their own status codes.
constexpr UINT32 kKnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                    EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;
constexpr int64_t kTicksPerSecond = 10000000;  // the virtual clock's 100 ns units
// A name longer than this is no variable name but a missing terminator.
constexpr size_t kMaxNameLength = 1024;

// 2024-01-01 00:00:00, a wall clock that needs no setting in most tests.
constexpr int64_t kDefaultWallClock = 1704067200;

// Reads at most kMaxNameLength + 1 characters. A name of exactly 1024 yields 1024, while a longer
// one yields 1025, which callers recognise as greater than the limit; stopping one character
// earlier would make the two look alike.
size_t NameLength(const CHAR16* name) {
    size_t length = 0;
    while (length <= kMaxNameLength && name[length])
        length++;
    return length;
}

// The result points into the variables vector, so adding or erasing a variable can invalidate it.
// Name and GUID must both match; the same name under another GUID is a different variable.
StoredVariable* Find(const CHAR16* name, size_t length, const EFI_GUID& guid) {
    for (StoredVariable& variable : gHostState->variables)
        if (variable.guid == guid && variable.name.size() == length &&
            std::memcmp(variable.name.data(), name, length * sizeof(CHAR16)) == 0)
            return &variable;
    return nullptr;
}

// Bytes a variable takes against the store's limits: its name with terminator and data.
size_t StoredSize(size_t nameLength, size_t dataSize) { return (nameLength + 1) * sizeof(CHAR16) + dataSize; }

// Volatile and non-volatile variables are summed separately, and callers hold each sum against the
// same variableStorageSize, so filling one kind leaves the room for the other untouched.
size_t UsedStorage(bool nonVolatile) {
    size_t used = 0;
    for (const StoredVariable& variable : gHostState->variables)
        if (((variable.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == nonVolatile)
            used += StoredSize(variable.name.size(), variable.data.size());
    return used;
}

EFI_STATUS EFIAPI RtGetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* outAttributes, UINTN* dataSize,
                                VOID* data) {
    if (!name || !guid || !dataSize)
        return EFI_INVALID_PARAMETER;
    const size_t length = NameLength(name);
    if (length == 0 || length > kMaxNameLength)
        return EFI_NOT_FOUND;
    const HostFirmware::State& state = *gHostState;
    // The injected failure comes before the lookup, so it is returned even for a variable that
    // does not exist. An empty failure name matches every variable.
    if (state.getVariableFailure != EFI_SUCCESS &&
        (state.getVariableFailureName.empty() ||
         (state.getVariableFailureName.size() == length &&
          std::memcmp(state.getVariableFailureName.data(), name, length * sizeof(CHAR16)) == 0)))
        return state.getVariableFailure;
    StoredVariable* variable = Find(name, length, *guid);
    if (!variable)
        return EFI_NOT_FOUND;
    // The attributes come back even when the buffer is too small.
    if (outAttributes)
        *outAttributes = variable->attributes;
    const UINTN size = variable->data.size();
    // This is also the size query: for a 4-byte variable, a call with size 0 and null data sets
    // the size to 4 and returns EFI_BUFFER_TOO_SMALL. Null data is therefore an error only further
    // down, once the given size would suffice.
    if (*dataSize < size) {
        *dataSize = size;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (size && !data)
        return EFI_INVALID_PARAMETER;
    // A variable set up through SeedVariable can have no data, and reading it succeeds with size 0
    // even when data is null.
    if (size)
        std::memcpy(data, variable->data.data(), size);
    *dataSize = size;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtGetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
    HostFirmware::State& state = *gHostState;
    if (!nameSize || !name || !guid)
        return EFI_INVALID_PARAMETER;
    // The name given must end within the buffer the size describes.
    const size_t capacity = *nameSize / sizeof(CHAR16);
    size_t length = 0;
    while (length < capacity && name[length])
        length++;
    // No terminator was found inside the buffer. A size of 0 or 1 byte gives a capacity of 0 and
    // ends here too, so even the empty name that starts an enumeration needs room for its
    // terminator.
    if (length == capacity)
        return EFI_INVALID_PARAMETER;
    size_t next = 0;
    if (length > 0) {
        // The enumeration keeps no cursor; the caller's last name and GUID are looked up to find
        // the position. If that variable was deleted in between, the call fails and the caller has
        // to start again with an empty name.
        StoredVariable* current = Find(name, length, *guid);
        if (!current)
            return EFI_INVALID_PARAMETER;
        next = static_cast<size_t>(current - state.variables.data()) + 1;
    }
    if (next >= state.variables.size())
        return EFI_NOT_FOUND;
    const StoredVariable& variable = state.variables[next];
    const UINTN needed = (variable.name.size() + 1) * sizeof(CHAR16);
    // Name and GUID stay untouched here, so the caller can retry from the same position with a
    // larger buffer. A four-character name needs (4 + 1) * 2 = 10 bytes.
    if (*nameSize < needed) {
        *nameSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(name, variable.name.c_str(), needed);
    *guid = variable.guid;
    *nameSize = needed;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtSetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN dataSize,
                                const VOID* data) {
    HostFirmware::State& state = *gHostState;
    if (!name || !guid)
        return EFI_INVALID_PARAMETER;
    const size_t length = NameLength(name);
    if (length == 0 || length > kMaxNameLength)
        return EFI_INVALID_PARAMETER;
    if (dataSize && !data)
        return EFI_INVALID_PARAMETER;
    if (attributes & ~kKnownAttributes)
        return EFI_INVALID_PARAMETER;
    if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
        return EFI_INVALID_PARAMETER;
    // The deprecated authenticated writes are refused; time-based ones need an
    // authentication the host store does not check, so it never accepts one.
    if (attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS)
        return EFI_UNSUPPORTED;
    if (attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS)
        return EFI_SECURITY_VIOLATION;
    // Injected failures apply only to calls that passed the argument checks, and return before the
    // store or the write log changes.
    if (state.setVariableFailure != EFI_SUCCESS &&
        (state.setVariableFailureName.empty() ||
         (state.setVariableFailureName.size() == length &&
          std::memcmp(state.setVariableFailureName.data(), name, length * sizeof(CHAR16)) == 0)))
        return state.setVariableFailure;

    StoredVariable* existing = Find(name, length, *guid);
    const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
    // Appending is a way of writing, not a property of the variable, so the bit is removed before
    // attributes are compared or stored.
    const UINT32 stored = attributes & ~EFI_VARIABLE_APPEND_WRITE;
    // Other attributes than the variable has are refused, unless the call deletes by
    // giving none.
    if (existing && stored != 0 && stored != existing->attributes)
        return EFI_INVALID_PARAMETER;
    // Two ways to delete: no data without the append bit, or neither access bit set, whatever the
    // data. Attributes of 0 with 8 bytes of data thus delete the variable.
    const bool erase = (dataSize == 0 && !append) || (stored & kAccessBits) == 0;
    if (erase) {
        if (!existing)
            return EFI_NOT_FOUND;
        // Erasing shifts later variables down and leaves existing unusable, hence the immediate
        // return. Deletions are logged in variableWrites like other writes.
        state.variables.erase(state.variables.begin() + (existing - state.variables.data()));
        state.variableWrites.emplace_back(name, length);
        return EFI_SUCCESS;
    }
    // An empty append succeeds without creating a variable or adding to the write log.
    if (append && dataSize == 0)
        return EFI_SUCCESS;

    // Both limits are checked before anything is modified, so a refused write leaves the old value
    // intact. With a four-character name and 20 bytes stored, oldSize is 10 + 20 = 30; appending 8
    // bytes makes newSize 10 + 28 = 38.
    const size_t oldSize = existing ? StoredSize(length, existing->data.size()) : 0;
    const size_t newDataSize = (existing && append ? existing->data.size() : 0) + dataSize;
    const size_t newSize = StoredSize(length, newDataSize);
    if (newSize > state.maxVariableSize)
        return EFI_OUT_OF_RESOURCES;
    // The used total already contains the old version, so it is taken out before the new one is
    // added. The subtraction cannot go below zero, because an existing variable has the same
    // attributes as stored by now and was counted in this sum.
    if (UsedStorage((stored & EFI_VARIABLE_NON_VOLATILE) != 0) - oldSize + newSize > state.variableStorageSize)
        return EFI_OUT_OF_RESOURCES;

    const auto* bytes = static_cast<const uint8_t*>(data);
    // An append to a missing variable creates it. The pointer is taken after push_back, which may
    // move the whole vector.
    if (!existing) {
        state.variables.push_back(StoredVariable{std::u16string(name, length), *guid, stored, {}});
        existing = &state.variables.back();
    }
    if (!append)
        existing->data.clear();
    // dataSize is above zero here, since empty writes have returned as a deletion or an empty
    // append, and so data is not null.
    existing->data.insert(existing->data.end(), bytes, bytes + dataSize);
    state.variableWrites.emplace_back(name, length);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 attributes, UINT64* maximumStorage, UINT64* remainingStorage,
                                      UINT64* maximumVariableSize) {
    HostFirmware::State& state = *gHostState;
    if (!maximumStorage || !remainingStorage || !maximumVariableSize)
        return EFI_INVALID_PARAMETER;
    // Unlike RtSetVariable, this accepts the authenticated attributes; it only requires an access
    // bit and no unknown bits.
    if ((attributes & kAccessBits) == 0 || (attributes & ~kKnownAttributes))
        return EFI_INVALID_PARAMETER;
    if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
        return EFI_INVALID_PARAMETER;
    // Seeding ignores the limits and SetVariableLimits can lower them later, so the used size may
    // exceed the storage size. The remaining size is then reported as 0 instead of wrapping
    // around.
    const size_t used = UsedStorage((attributes & EFI_VARIABLE_NON_VOLATILE) != 0);
    *maximumStorage = state.variableStorageSize;
    *remainingStorage = used < state.variableStorageSize ? state.variableStorageSize - used : 0;
    *maximumVariableSize = state.maxVariableSize;
    return EFI_SUCCESS;
}

// ---- Wall clock ----

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end. 2024-01-01 becomes year
    // 2023, era 5, year of era 23, day of year 306 and day of era 8706, giving 5 * 146097 + 8706 -
    // 719468 = 19723 days.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // belongs to era -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Gives the days before a month in a year starting in March without a table: March 0, April
    // 155 / 5 = 31, May 308 / 5 = 61.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The inverse of DaysFromCivil, using the same years from March. Day 19723 gives era 5, day of era
// 8706, year of era 23, day of year 306 and mp 10, which is January, and the year is raised by one
// to 2024.
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days so that dividing by 365 stays exact. Day 1460 of an era
    // is a 29 February: (1460 - 1) / 365 = 3 keeps it in year 3, where a plain division would give
    // 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

bool LeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool ValidTime(const EFI_TIME& time) {
    static constexpr UINT8 kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDaysInMonth below.
    if (time.Year < 1900 || time.Year > 9999 || time.Month < 1 || time.Month > 12 || time.Day < 1)
        return false;
    // 29 February passes for 2000 and 2024 but not for 1900, which is divisible by 100 and not by
    // 400.
    const unsigned days = kDaysInMonth[time.Month - 1] + (time.Month == 2 && LeapYear(time.Year) ? 1 : 0);
    if (time.Day > days || time.Hour > 23 || time.Minute > 59 || time.Second > 59 || time.Nanosecond > 999999999)
        return false;
    // 2047 is UEFI's value for an unspecified time zone; other values are offsets in minutes, up
    // to a day either way.
    if (time.TimeZone != 2047 && (time.TimeZone < -1440 || time.TimeZone > 1440))
        return false;
    return (time.Daylight & ~0x03) == 0;
}

EFI_STATUS EFIAPI RtGetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
    HostFirmware::State& state = *gHostState;
    if (!time)
        return EFI_INVALID_PARAMETER;
    // The clock moves only as state.now does: the time last set plus the virtual ticks since then.
    const int64_t ticks = state.wallClockBase + static_cast<int64_t>(state.now - state.wallClockAt);
    const int64_t seconds = ticks / kTicksPerSecond;
    const int64_t days = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, &year, &month, &day);
    *time = EFI_TIME{};
    time->Year = static_cast<UINT16>(year);
    time->Month = static_cast<UINT8>(month);
    time->Day = static_cast<UINT8>(day);
    time->Hour = static_cast<UINT8>(secondOfDay / 3600);
    time->Minute = static_cast<UINT8>(secondOfDay / 60 % 60);
    time->Second = static_cast<UINT8>(secondOfDay % 60);
    // The remainder is in 100 ns ticks, so 1234567 ticks become 123456700 ns.
    time->Nanosecond = static_cast<UINT32>(ticks % kTicksPerSecond * 100);
    time->TimeZone = state.timeZone;
    time->Daylight = state.daylight;
    if (capabilities) {
        capabilities->Resolution = 1;
        capabilities->Accuracy = 50000000;
        capabilities->SetsToZero = FALSE;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtSetTime(EFI_TIME* time) {
    if (!time || !ValidTime(*time))
        return EFI_INVALID_PARAMETER;
    HostFirmware::State& state = *gHostState;
    const int64_t seconds = DaysFromCivil(time->Year, time->Month, time->Day) * 86400 + time->Hour * 3600 +
                            time->Minute * 60 + time->Second;
    // Nanoseconds are cut to whole ticks, so 150 ns reads back as 100. The time zone is stored
    // beside the time and not applied to it, so RtGetTime returns the same local time.
    state.wallClockBase = seconds * kTicksPerSecond + time->Nanosecond / 100;
    // Base and reference tick must change together, or the time elapsed before this call would be
    // added to the new setting.
    state.wallClockAt = state.now;
    state.timeZone = time->TimeZone;
    state.daylight = time->Daylight;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN*, BOOLEAN*, EFI_TIME*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN, EFI_TIME*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RtConvertPointer(UINTN, VOID**) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RtUpdateCapsule(EFI_CAPSULE_HEADER**, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RtQueryCapsuleCapabilities(EFI_CAPSULE_HEADER**, UINTN, UINT64*, EFI_RESET_TYPE*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtGetNextHighMonotonicCount(UINT32* count) {
    if (!count)
        return EFI_INVALID_PARAMETER;
    *count = ++gHostState->highMonotonicCount;
    return EFI_SUCCESS;
}

VOID EFIAPI RtResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, UINTN dataSize, VOID* data) {
    HostFirmware::State& state = *gHostState;
    HostFirmware::ResetRequest request{type, status, {}};
    if (data && dataSize)
        request.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
    // The request has to be recorded before the jump, because longjmp does not return here.
    // Without an active RunUntilReset the function returns to its caller, with the request only
    // recorded.
    state.resets.push_back(std::move(request));
    if (state.resetJump)
        std::longjmp(*state.resetJump, 1);
}

}  // namespace

// Services without a host implementation still get a function returning EFI_UNSUPPORTED, so
// calling them through the table yields a status.
void InstallRuntimeServices(HostFirmware::State& state) {
    EFI_RUNTIME_SERVICES& rt = state.runtimeServices;
    rt.GetTime = RtGetTime;
    rt.SetTime = RtSetTime;
    rt.GetWakeupTime = RtGetWakeupTime;
    rt.SetWakeupTime = RtSetWakeupTime;
    rt.SetVirtualAddressMap = RtSetVirtualAddressMap;
    rt.ConvertPointer = RtConvertPointer;
    rt.GetVariable = RtGetVariable;
    rt.GetNextVariableName = RtGetNextVariableName;
    rt.SetVariable = RtSetVariable;
    rt.GetNextHighMonotonicCount = RtGetNextHighMonotonicCount;
    rt.ResetSystem = RtResetSystem;
    rt.UpdateCapsule = RtUpdateCapsule;
    rt.QueryCapsuleCapabilities = RtQueryCapsuleCapabilities;
    rt.QueryVariableInfo = RtQueryVariableInfo;
    state.wallClockBase = kDefaultWallClock * kTicksPerSecond;
}

// Bypasses the rules of RtSetVariable: attributes are not checked and may replace different ones,
// the limits and injected failures do not apply, and nothing is added to the write log.
void HostFirmware::SeedVariable(const std::u16string& name, const EFI_GUID& guid, UINT32 attributes,
                                std::vector<uint8_t> data) {
    if (StoredVariable* existing = Find(name.data(), name.size(), guid)) {
        existing->attributes = attributes;
        existing->data = std::move(data);
        return;
    }
    mState->variables.push_back(StoredVariable{name, guid, attributes, std::move(data)});
}

// Returns a copy, which later writes to the store do not change.
std::optional<HostFirmware::Variable> HostFirmware::FindVariable(const std::u16string& name,
                                                                 const EFI_GUID& guid) const {
    for (const StoredVariable& variable : mState->variables)
        if (variable.name == name && variable.guid == guid)
            return Variable{variable.name, variable.guid, variable.attributes, variable.data};
    return std::nullopt;
}

std::vector<HostFirmware::Variable> HostFirmware::Variables() const {
    std::vector<Variable> result;
    for (const StoredVariable& variable : mState->variables)
        result.push_back(Variable{variable.name, variable.guid, variable.attributes, variable.data});
    return result;
}

// This is a reference to the live log, so it shows later writes and is emptied by
// ClearVariableWrites.
const std::vector<std::u16string>& HostFirmware::VariableWrites() const { return mState->variableWrites; }
void HostFirmware::ClearVariableWrites() { mState->variableWrites.clear(); }

// Only one rule is held: a new call replaces the last, which otherwise stays in force for every
// matching write. EFI_SUCCESS switches it off, and an empty name applies it to all variables.
void HostFirmware::FailSetVariable(EFI_STATUS status, const std::u16string& name) {
    mState->setVariableFailure = status;
    mState->setVariableFailureName = name;
}

void HostFirmware::FailGetVariable(EFI_STATUS status, const std::u16string& name) {
    mState->getVariableFailure = status;
    mState->getVariableFailureName = name;
}

// maxVariableSize covers the name with its terminator as well as the data. Variables already
// stored are kept even if they exceed the new limits.
void HostFirmware::SetVariableLimits(UINTN maxVariableSize, UINTN storageSize) {
    mState->maxVariableSize = maxVariableSize;
    mState->variableStorageSize = storageSize;
}

// The remaining variables keep their relative order, and the removals do not appear in the write
// log.
void HostFirmware::DropVolatileVariables() {
    auto& variables = mState->variables;
    std::vector<StoredVariable> kept;
    for (StoredVariable& variable : variables)
        if (variable.attributes & EFI_VARIABLE_NON_VOLATILE)
            kept.push_back(std::move(variable));
    variables = std::move(kept);
}

void HostFirmware::SetWallClock(const EFI_TIME& time) {
    // The service takes a non-const pointer, so it is given a copy.
    EFI_TIME copy = time;
    if (RtSetTime(&copy) != EFI_SUCCESS)
        HostFault("SetWallClock: not a valid time");
}

const std::vector<HostFirmware::ResetRequest>& HostFirmware::ResetRequests() const { return mState->resets; }

// Returns true if the body ended in a reset and false if it ran to its end. Calls can nest: a
// reset goes to the innermost one, and the outer jump target is put back on either way out.
bool HostFirmware::RunUntilReset(const std::function<void()>& body) {
    std::jmp_buf jump;
    // These locals are set before setjmp and not changed afterwards, which is what keeps their
    // values defined after the longjmp.
    std::jmp_buf* outer = mState->resetJump;
    const EFI_TPL tpl = mState->tpl;
    const size_t images = mState->runningImages.size();
    mState->resetJump = &jump;
    if (setjmp(jump) != 0) {
        // The reset may have come from a notify or an image: what they had raised or
        // started ends with the body.
        mState->resetJump = outer;
        mState->tpl = tpl;
        // Only images started by the body are ended. With one running on entry and two more
        // started inside, the list shrinks from 3 back to 1.
        while (mState->runningImages.size() > images) {
            mState->runningImages.back()->running = false;
            mState->runningImages.pop_back();
        }
        return true;
    }
    body();
    mState->resetJump = outer;
    return false;
}

}  // namespace host

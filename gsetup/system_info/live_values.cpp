// The live values beside the DRAM timing and voltage questions of the overclocking pages:
// read from the memory controller's registers (through the board access layer) and from the
// board's voltage services.
#include "board/board_register_reader.h"
#include "board/voltage_service.h"
#include "gsetup/system_info/board_info.h"
#include "gsetup/system_info/board_info_internal.h"
#include "gsetup/system_info/live_value_tables.h"
#include "gsetup/system_info/tuning_values.h"
#include "platform/lib/board_registers.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "platform/lib/pool_ptr.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"

namespace {

using namespace live_values;

// Memory-controller kinds (low nibble of the board status register).
constexpr UINT8 kControllerF15 = 1;
constexpr UINT8 kControllerF17 = 2;
// Differs from kind 2 only in which base address belongs to which channel.
constexpr UINT8 kControllerF17Swapped = 3;

constexpr UINT8 kDramBus = 0, kDramDevice = 0x18;
constexpr UINT32 kChannelSelectRegister = 0x10C;  // function 1, bits 2-0
constexpr UINT32 kChipSelectBase0 = 0x40, kChipSelectBase1 = 0x48;  // function 2
constexpr UINT32 kExtendedIndexRegister = 0x98, kExtendedDataRegister = 0x9C;  // function 2
constexpr UINT32 kExtendedReady = 1u << 31;
// Polls of the index register before an extended read is given up.
constexpr UINTN kExtendedReadyPolls = 1000;

constexpr UINT32 kSmnIndexRegister = 0xB8, kSmnDataRegister = 0xBC;  // bus 0, device 0, function 0
constexpr UINT32 kF17ChannelBases[2][2] = {{0x150000, 0x50000}, {0x50000, 0x150000}};  // kind 2, kind 3
constexpr UINT32 kF17PresenceRegister = 0x200;

// Renewed by HasLiveSettingValue and only read by the formatting functions, so that call has to
// come first; until then both channels count as absent and timing texts stay empty.
BOOLEAN gChannelPresent[2] = {FALSE, FALSE};

EFI_STATUS ReadDram(UINT8 function, UINT32 offset, UINT32* outValue) {
    return ReadBoardConfig(PciExpressAddress(kDramBus, kDramDevice, function, offset), 4, outValue);
}
EFI_STATUS WriteDram(UINT8 function, UINT32 offset, UINT32 value) {
    return WriteBoardConfig(PciExpressAddress(kDramBus, kDramDevice, function, offset), 4, value);
}

// Gives 0 when the reader is missing or fails. No controller kind matches 0, so timings get no
// live value while voltages still work.
UINT8 MemoryControllerKind() {
    VOID* interface = nullptr;
    if (IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(&kBoardRegisterReaderProtocolGuid), nullptr, &interface)) ||
        !interface)
        return 0;
    auto* reader = static_cast<BOARD_REGISTER_READER_PROTOCOL*>(interface);
    UINT8 status = 0;
    if (!reader->ReadByte || IsError(reader->ReadByte(kBoardStatusRegister, &status)))
        return 0;
    return status & 0x0F;
}

// Selects a family-15h channel for the duration of the object; the register the board had
// selected before comes back when it ends, so nothing else sees our choice.
class CChannelSelection {
public:
    explicit CChannelSelection(UINT8 channel) {
        if (IsError(ReadDram(1, kChannelSelectRegister, &mSaved)))
            return;
        // Channel 0 clears bits 2-0; channel 1 clears bits 2-1 and sets bit 0. A saved 0x0D
        // becomes 0x08 for channel 0 and 0x09 for channel 1, the higher bits staying as they were.
        const UINT32 select = channel == 0 ? (mSaved & ~7u) : ((mSaved & ~6u) | 1u);
        // Stays false when the write fails, so the destructor writes back only after a successful
        // selection. Users must test Selected() before reading, or they could read the other
        // channel's registers.
        mSelected = !IsError(WriteDram(1, kChannelSelectRegister, select));
    }
    ~CChannelSelection() {
        if (mSelected)
            (void)WriteDram(1, kChannelSelectRegister, mSaved);  // restoring: nothing more to do on failure
    }
    bool Selected() const { return mSelected; }

private:
    UINT32 mSaved = 0;
    bool mSelected = false;
};

// One register of the system management network; the index register is put back after.
EFI_STATUS ReadSmn(UINT32 address, UINT32* outValue) {
    const UINT64 index = PciExpressAddress(0, 0, 0, kSmnIndexRegister);
    UINT32 saved = 0;
    // Saved before anything is changed: a failure here returns with the index register untouched.
    RETURN_IF_ERROR(ReadBoardConfig(index, 4, &saved));
    // The data register shows whatever address the index holds, so it is read only when this write
    // succeeded.
    EFI_STATUS status = WriteBoardConfig(index, 4, address);
    if (!IsError(status))
        status = ReadBoardConfig(PciExpressAddress(0, 0, 0, kSmnDataRegister), 4, outValue);
    (void)WriteBoardConfig(index, 4, saved);  // restoring: the read's status is what counts
    return status;
}

// A channel counts as present when either chip-select base is nonzero; a failed selection or read
// counts as absent. The selection ends on return, before the next channel is tried.
bool F15ChannelPresent(UINT8 channel) {
    CChannelSelection selection(channel);
    UINT32 base0 = 0, base1 = 0;
    return selection.Selected() && !IsError(ReadDram(2, kChipSelectBase0, &base0)) &&
           !IsError(ReadDram(2, kChipSelectBase1, &base1)) && (base0 != 0 || base1 != 0);
}

// Kind 3 swaps the two bases: channel 0 is at 0x150000 for kind 2 but at 0x50000 for kind 3, where
// register 0x204 is then read at 0x50204.
UINT32 F17ChannelBase(UINT8 kind, UINT8 channel) { return kF17ChannelBases[kind == kControllerF17 ? 0 : 1][channel]; }

bool F17ChannelPresent(UINT8 kind, UINT8 channel) {
    UINT32 value = 0;
    return !IsError(ReadSmn(F17ChannelBase(kind, channel) + kF17PresenceRegister, &value)) && (value & 0x7F) != 0;
}

// Both flags are rewritten on each call, also for an unknown kind, so no presence from an earlier
// call survives.
VOID RenewChannelPresence(UINT8 kind) {
    for (UINT8 channel = 0; channel < 2; channel++) {
        if (kind == kControllerF15)
            gChannelPresent[channel] = F15ChannelPresent(channel) ? TRUE : FALSE;
        else if (kind == kControllerF17 || kind == kControllerF17Swapped)
            gChannelPresent[channel] = F17ChannelPresent(kind, channel) ? TRUE : FALSE;
        else
            gChannelPresent[channel] = FALSE;
    }
}

// Returns the first row with the key, or null; the row lies in the constant table and is never
// freed.
template <typename ROW, UINTN N>
const ROW* FindRow(const ROW (&table)[N], UINT16 key) {
    for (const ROW& row : table) {
        if (row.Key == key)
            return &row;
    }
    return nullptr;
}

// The extended timings' texts: register value → clock text, five characters.
struct TIMING_TEXT {
    UINT32 Value;
    const CHAR16* Text;
};
constexpr TIMING_TEXT kShortTimingTexts[] = {
    {0, u"    0"}, {1, u"  120"}, {3, u"   60"}, {7, u"   40"}, {15, u"   30"}, {31, u"   24"}, {63, u"   20"},
};
constexpr TIMING_TEXT kLongTimingTexts[] = {
    {0, u"    0"},  {1, u"  480"},   {4, u"  240"},   {5, u"  160"},   {12, u"  120"},  {13, u"   96"},  {15, u"   80"},
    {21, u"   68"}, {48, u"   60"},  {49, u" 53.3"},  {52, u"   48"},  {53, u" 43.6"},  {112, u"   40"}, {113, u" 36.9"},
    {116, u" 34.3"}, {117, u"   32"}, {124, u"   30"}, {125, u" 28.2"}, {127, u" 26.7"},
};

// A register value without an entry gives the same text as value 0.
template <UINTN N>
const CHAR16* TimingText(const TIMING_TEXT (&table)[N], UINT32 value) {
    for (const TIMING_TEXT& entry : table) {
        if (entry.Value == value)
            return entry.Text;
    }
    return u"    0";
}

}  // namespace

VOID ResetLiveValues() { gChannelPresent[0] = gChannelPresent[1] = FALSE; }

// Also renews the channel presence that the formatting functions rely on. The answer depends on
// the controller kind and the tables, not on presence: a timing question gives TRUE even with both
// channels absent. *outCount is written only with TRUE.
BOOLEAN HasLiveSettingValue(UINT16 promptId, UINT8* outCount) {
    if (!outCount)
        return FALSE;
    const UINT8 kind = MemoryControllerKind();
    RenewChannelPresence(kind);
    if ((kind == kControllerF15 && (FindRow(kF15Timings, promptId) || FindRow(kF15Extended, promptId))) ||
        ((kind == kControllerF17 || kind == kControllerF17Swapped) && FindRow(kF17Timings, promptId))) {
        *outCount = 1;
        return TRUE;
    }
    // Voltages are looked up whatever the controller kind, since they come from services and not
    // from the memory controller.
    if (FindRow(kVoltages, promptId)) {
        *outCount = kLiveValueVoltage;
        return TRUE;
    }
    return FALSE;
}

// *outFound tells that the prompt has a row, not that the read worked: an absent channel or a
// failed read gives 0 with *outFound TRUE. FormatLiveSettingValue uses it to choose between this
// table and the extended one.
UINT32 ReadDramTimingField(UINT16 promptId, UINT8 channel, BOOLEAN* outFound) {
    if (outFound)
        *outFound = FALSE;
    const F15_TIMING_ROW* row = FindRow(kF15Timings, promptId);
    if (!row)
        return 0;
    if (outFound)
        *outFound = TRUE;
    if (channel > 1 || !gChannelPresent[channel])
        return 0;
    CChannelSelection selection(channel);
    UINT32 value = 0;
    if (!selection.Selected() || IsError(ReadDram(2, row->Register, &value)))
        return 0;
    // Key 2015 keeps both channels in one register: 0x01040208 gives 0x208 = 520 for channel 0
    // and, shifted by 16, 0x104 = 260 for channel 1. Key 2049 adds one, so its single bit reads as
    // 1 or 2.
    value = (value >> row->Shift[channel]) & row->Mask;
    return row->AddOne ? value + 1 : value;
}

// The text needs room for six characters, terminator included, and is left untouched on failure. A
// return of 0 may be a failure or a real register value of 0, so only the text tells them apart.
UINT32 FormatDramExtendedTiming(UINT16 promptId, UINT8 channel, CHAR16* text) {
    const F15_EXTENDED_ROW* row = FindRow(kF15Extended, promptId);
    if (!row || !text || channel > 1 || !gChannelPresent[channel])
        return 0;
    // Lives until the function returns, so the index register is saved, used and restored while
    // the same channel is selected; the channel selection itself goes back last.
    CChannelSelection selection(channel);
    if (!selection.Selected())
        return 0;
    const UINT64 indexAddress = PciExpressAddress(kDramBus, kDramDevice, 2, kExtendedIndexRegister);
    UINT32 savedIndex = 0;
    if (IsError(ReadBoardConfig(indexAddress, 4, &savedIndex)))
        return 0;
    UINT32 data = 0;
    bool ready = false;
    if (!IsError(WriteBoardConfig(indexAddress, 4, row->Index))) {
        // The controller sets bit 31 when the data register holds the value; one that never
        // does is given up on after a bounded wait, and no value is shown.
        for (UINTN poll = 0; poll < kExtendedReadyPolls && !ready; poll++) {
            UINT32 index = 0;
            if (IsError(ReadBoardConfig(indexAddress, 4, &index)))
                break;
            ready = (index & kExtendedReady) != 0;
        }
        // The data register is read only after the ready bit was seen, and before the old index is
        // written back.
        ready = ready && !IsError(ReadDram(2, kExtendedDataRegister, &data));
    }
    (void)WriteBoardConfig(indexAddress, 4, savedIndex);  // restoring: the read's outcome is what counts
    if (!ready)
        return 0;
    const UINT32 value = (data >> row->Shift) & row->Mask;
    // The prompt id picks the table because the same value means different clocks: 7 under key
    // 2051 gives "   40", while the long table has no 7 and would give "    0".
    const bool shortTiming = promptId >= 2051 && promptId <= 2054;
    (void)CopyString(text, 6, shortTiming ? TimingText(kShortTimingTexts, value) : TimingText(kLongTimingTexts, value));
    return value;
}

// The old text is always freed first. Afterwards *inOutText is null when the allocation failed,
// and otherwise a new buffer the caller frees, which stays an empty string when there is nothing
// to show.
VOID FormatLiveSettingValue(UINT16 promptId, UINT8 index, CHAR16** inOutText) {
    if (!inOutText)
        return;
    FreePoolAndClear(inOutText);
    PoolPtr<CHAR16> text = PoolPtr<CHAR16>::AllocateZeroed(kSystemInfoTextLength);
    if (!text)
        return;
    if (index == kLiveValueVoltage) {
        UINT64 millivolts = 0;
        const VOLTAGE_ROW* row = FindRow(kVoltages, promptId);
        VOID* interface = nullptr;
        if (row && !IsError(gBS->LocateProtocol(const_cast<EFI_GUID*>(row->Service), nullptr, &interface)) && interface) {
            auto* service = static_cast<VOLTAGE_SERVICE_PROTOCOL*>(interface);
            if (!service->GetVoltage || IsError(service->GetVoltage(&millivolts)))
                millivolts = 0;
        }
        // The three-digit remainder keeps its leading zeros: 1005 mV becomes "1.005V". A missing
        // or failing service shows "0.000V".
        FormatString(text.Get(), kSystemInfoTextLength, u"%lu.%03luV", millivolts / 1000, millivolts % 1000);
    } else if (index <= kLiveValueChannel1) {
        // The kind is read anew, but the presence flags are those of the last HasLiveSettingValue
        // call.
        const UINT8 kind = MemoryControllerKind();
        if (kind == kControllerF15 && gChannelPresent[index]) {
            BOOLEAN found = FALSE;
            const UINT32 value = ReadDramTimingField(promptId, index, &found);
            if (found)
                FormatString(text.Get(), kSystemInfoTextLength, u"%5u", value);
            else
                (void)FormatDramExtendedTiming(promptId, index, text.Get());  // the text is the result
        } else if ((kind == kControllerF17 || kind == kControllerF17Swapped) && gChannelPresent[index]) {
            // Key 2193 takes the top twelve bits: 0x10400000 shifted by 20 gives 0x104, shown as "
            // 260". A failed read leaves the text empty here, whereas a row of the main family-15h
            // table shows 0.
            const F17_TIMING_ROW* row = FindRow(kF17Timings, promptId);
            UINT32 value = 0;
            if (row && !IsError(ReadSmn(F17ChannelBase(kind, index) + row->Register, &value)))
                FormatString(text.Get(), kSystemInfoTextLength, u"%5u", (value >> row->Shift) & row->Mask);
        }
    }
    *inOutText = text.Release();
}

// The consoles: ConOut and StdErr capture what is written, as a text log and as a screen
// of cells (character and attribute) for the current mode; ConIn reads keys a test
// queued. Each is installed on its own handle, as the console splitter's are.
#include "platform/host/host_state.h"

namespace host {

namespace {

// Light gray on black packs to 0x07, foreground in the low four bits and background above them.
// Start-up and Reset both return to it.
constexpr UINT8 kDefaultAttribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
// Mode 0 is always 80 x 25; mode 1 (80 x 50) is refused as on most graphics consoles.
const std::vector<std::pair<UINTN, UINTN>> kDefaultModes = {{80, 25}, {0, 0}, {100, 31}};
// Glyph-width controls of OutputString: they take no cell.
constexpr CHAR16 kWideCharacter = 0xFFF1;
constexpr CHAR16 kNarrowCharacter = 0xFFF2;

// Finds the device by the address of its protocol, so a copied protocol structure is not
// recognised. Null means neither console matched, and the Out services turn that into
// EFI_INVALID_PARAMETER.
TextOutputDevice* OutputDevice(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
    if (self == &gHostState->conOut.protocol)
        return &gHostState->conOut;
    if (self == &gHostState->stdErr.protocol)
        return &gHostState->stdErr;
    return nullptr;
}

// Resizes the screen as well as blanking it, so columns and rows must be set before the call. The
// blanks take the current attribute, and the cursor goes home.
void ClearCells(TextOutputDevice& device) {
    device.cells.assign(device.columns * device.rows,
                        HostFirmware::ConsoleCell{u' ', static_cast<UINT8>(device.mode.Attribute)});
    device.mode.CursorColumn = 0;
    device.mode.CursorRow = 0;
}

// Does not check the mode: callers pass 0 or a number that SupportedMode accepted. The size is set
// before ClearCells, which allocates from it; mode 0 at 80 x 25 gives 2000 cells.
void ApplyMode(TextOutputDevice& device, INT32 mode) {
    device.mode.Mode = mode;
    device.columns = device.modes[mode].first;
    device.rows = device.modes[mode].second;
    ClearCells(device);
}

// A {0, 0} entry holds a mode number without offering it. With the default list modes 0 and 2
// pass, 1 is refused for its zero size and 3 is past the end.
bool SupportedMode(const TextOutputDevice& device, UINTN mode) {
    return mode < device.modes.size() && device.modes[mode].first && device.modes[mode].second;
}

// Moves down but keeps the column, so text that wants the left edge must also send a carriage
// return.
void NewLine(TextOutputDevice& device) {
    if (static_cast<UINTN>(device.mode.CursorRow) + 1 < device.rows) {
        device.mode.CursorRow++;
        return;
    }
    // The last row scrolls the screen up.
    device.cells.erase(device.cells.begin(), device.cells.begin() + static_cast<long>(device.columns));
    // One blank row replaces the one erased at the top, so the cell count stays columns * rows and
    // the cursor stays on the last row.
    device.cells.insert(device.cells.end(), device.columns,
                        HostFirmware::ConsoleCell{u' ', static_cast<UINT8>(device.mode.Attribute)});
}

// Draws one UTF-16 unit at the cursor and relies on the cursor being inside the screen. Every path
// here that moves the cursor keeps it there.
void PutCharacter(TextOutputDevice& device, CHAR16 character) {
    SIMPLE_TEXT_OUTPUT_MODE& mode = device.mode;
    switch (character) {
    case u'\r':
        mode.CursorColumn = 0;
        return;
    case u'\n':
        NewLine(device);
        return;
    case u'\b':
        if (mode.CursorColumn > 0)
            mode.CursorColumn--;
        return;
    case kWideCharacter:
    case kNarrowCharacter:
        return;
    default:
        break;
    }
    // Other control characters, a tab for instance, leave the screen alone, though OutOutputString
    // has already put them in the text log.
    if (character < u' ')
        return;
    // Cells are stored row by row: row 2, column 5 of an 80-column screen is cell 2 * 80 + 5 =
    // 165.
    device.cells[static_cast<UINTN>(mode.CursorRow) * device.columns + static_cast<UINTN>(mode.CursorColumn)] =
        HostFirmware::ConsoleCell{character, static_cast<UINT8>(mode.Attribute)};
    // Wraps as soon as the last column is filled, so the column is always a valid index for the
    // next write. A full 80-character line followed by CR LF therefore leaves an empty row, and
    // filling the bottom right cell scrolls the screen.
    if (static_cast<UINTN>(++mode.CursorColumn) >= device.columns) {
        mode.CursorColumn = 0;
        NewLine(device);
    }
}

EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device)
        return EFI_INVALID_PARAMETER;
    // Set before ApplyMode, which blanks the cells with whatever attribute is current.
    device->mode.Attribute = kDefaultAttribute;
    ApplyMode(*device, 0);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* string) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device || !string)
        return EFI_INVALID_PARAMETER;
    for (const CHAR16* c = string; *c; c++) {
        // The log takes each unit as written, control characters included. Clearing the screen,
        // changing mode or resetting does not touch it.
        device->text.push_back(*c);
        PutCharacter(*device, *c);
    }
    return EFI_SUCCESS;
}

// Accepts any string that is not null; the characters themselves are not examined.
EFI_STATUS EFIAPI OutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* string) {
    return OutputDevice(self) && string ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI OutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode, UINTN* columns, UINTN* rows) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device || !columns || !rows)
        return EFI_INVALID_PARAMETER;
    if (!SupportedMode(*device, mode))
        return EFI_UNSUPPORTED;
    *columns = device->modes[mode].first;
    *rows = device->modes[mode].second;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device)
        return EFI_INVALID_PARAMETER;
    if (!SupportedMode(*device, mode))
        return EFI_UNSUPPORTED;
    // Setting the mode already in use still clears the screen and homes the cursor. The attribute
    // is kept.
    ApplyMode(*device, static_cast<INT32>(mode));
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device)
        return EFI_INVALID_PARAMETER;
    // The foreground has four bits and the background three, so 0x7F is the largest attribute, and
    // it fits the UINT8 in a cell. Cells already written keep their old colours.
    if (attribute > 0x7F)
        return EFI_UNSUPPORTED;
    device->mode.Attribute = static_cast<INT32>(attribute);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device)
        return EFI_INVALID_PARAMETER;
    ClearCells(*device);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device)
        return EFI_INVALID_PARAMETER;
    // Positions count from zero: at 80 x 25 the last one is column 79, row 24. PutCharacter
    // indexes the cells without a check of its own and depends on this one.
    if (column >= device->columns || row >= device->rows)
        return EFI_UNSUPPORTED;
    device->mode.CursorColumn = static_cast<INT32>(column);
    device->mode.CursorRow = static_cast<INT32>(row);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible) {
    TextOutputDevice* device = OutputDevice(self);
    if (!device)
        return EFI_INVALID_PARAMETER;
    device->mode.CursorVisible = visible ? TRUE : FALSE;
    return EFI_SUCCESS;
}

// The protocol points at the mode inside the same device, so the device must stay where it is
// afterwards. The mode list and attribute are filled in before ApplyMode, which reads both.
void InitializeOutput(TextOutputDevice& device) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& protocol = device.protocol;
    protocol.Reset = OutReset;
    protocol.OutputString = OutOutputString;
    protocol.TestString = OutTestString;
    protocol.QueryMode = OutQueryMode;
    protocol.SetMode = OutSetMode;
    protocol.SetAttribute = OutSetAttribute;
    protocol.ClearScreen = OutClearScreen;
    protocol.SetCursorPosition = OutSetCursorPosition;
    protocol.EnableCursor = OutEnableCursor;
    protocol.Mode = &device.mode;
    device.modes = kDefaultModes;
    device.mode.MaxMode = static_cast<INT32>(device.modes.size());
    device.mode.Attribute = kDefaultAttribute;
    device.mode.CursorVisible = TRUE;
    ApplyMode(device, 0);
}

// ---- Input ----

void SetKeyEventState(bool signaled) {
    // Does nothing when the event is no longer open. Signalling goes through SignalHostEvent,
    // which also dispatches pending notifies; clearing just drops the flag.
    if (HostEvent* event = FindEvent(gHostState->conIn.protocol.WaitForKey)) {
        if (signaled)
            SignalHostEvent(event);
        else
            event->signaled = false;
    }
}

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, BOOLEAN) {
    if (self != &gHostState->conIn.protocol)
        return EFI_INVALID_PARAMETER;
    // Keys and signal go together, or a wait would succeed with nothing to read. Keys still
    // scheduled for later are not cancelled.
    gHostState->conIn.keys.clear();
    SetKeyEventState(false);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) {
    HostFirmware::State& state = *gHostState;
    if (self != &state.conIn.protocol || !key)
        return EFI_INVALID_PARAMETER;
    // A loop that polls for keys must see time pass.
    AdvanceClockTo(state.now + state.pollStep);
    // Looked at only after the clock has moved, so a key that falls due within this poll step is
    // returned by this very call.
    auto& keys = state.conIn.keys;
    if (keys.empty())
        return EFI_NOT_READY;
    *key = keys.front();
    keys.pop_front();
    // The event stays as it is while keys remain and is cleared with the last one.
    if (keys.empty())
        SetKeyEventState(false);
    return EFI_SUCCESS;
}

// Runs from TestEvent when the event is not signalled. A successful wait resets the event, so with
// two keys queued and one read, the next wait comes here and the remaining key signals it again.
VOID EFIAPI WaitForKeyNotify(EFI_EVENT event, VOID*) {
    if (!gHostState->conIn.keys.empty())
        if (HostEvent* key = FindEvent(event))
            SignalHostEvent(key);
}

// Appends the code in one to four bytes: the lead byte carries the top bits and each following
// byte six more. U+00E9 becomes C3 A9.
void AppendUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        // U+2500, a box-drawing line, becomes E2 94 80.
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        // U+1F600 becomes F0 9F 98 80.
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

// CreateHostEvent files the key event in gHostState, so that must already point to this state.
void InstallConsoles(HostFirmware::State& state) {
    InitializeOutput(state.conOut);
    InitializeOutput(state.stdErr);
    state.conIn.protocol.Reset = InReset;
    state.conIn.protocol.ReadKeyStroke = InReadKeyStroke;
    (void)CreateHostEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, nullptr,
                          &state.conIn.protocol.WaitForKey);

    EFI_SYSTEM_TABLE& st = state.systemTable;
    // The table points into the state itself, and the installs below take their interfaces from
    // these fields, so they are set first.
    st.ConIn = &state.conIn.protocol;
    st.ConOut = &state.conOut.protocol;
    st.StdErr = &state.stdErr.protocol;
    (void)InstallProtocol(&st.ConsoleInHandle, kSimpleTextInputProtocolGuid, st.ConIn);
    (void)InstallProtocol(&st.ConsoleOutHandle, kSimpleTextOutputProtocolGuid, st.ConOut);
    (void)InstallProtocol(&st.StandardErrorHandle, kSimpleTextOutputProtocolGuid, st.StdErr);
}

std::u16string HostFirmware::ConsoleText() const { return mState->conOut.text; }

std::string HostFirmware::ConsoleTextUtf8() const {
    std::string out;
    const std::u16string& text = mState->conOut.text;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t code = text[i];
        // A high surrogate is joined only with a low one right after it; the length test keeps the
        // look-ahead inside the text.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The index then skips the
            // low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        AppendUtf8(&out, code);
    }
    return out;
}

// Empties the log only; the screen cells and the cursor stay.
void HostFirmware::ClearConsoleText() { mState->conOut.text.clear(); }
std::u16string HostFirmware::StdErrText() const { return mState->stdErr.text; }
UINTN HostFirmware::ConsoleColumns() const { return mState->conOut.columns; }
UINTN HostFirmware::ConsoleRows() const { return mState->conOut.rows; }

HostFirmware::ConsoleCell HostFirmware::ConsoleCellAt(UINTN column, UINTN row) const {
    const TextOutputDevice& device = mState->conOut;
    // HostFault aborts the process, so the index below is reached only for a cell on the screen.
    if (column >= device.columns || row >= device.rows)
        HostFault("ConsoleCellAt: outside the screen");
    return device.cells[row * device.columns + column];
}

// The result is as long as the screen is wide, trailing blanks included, so a comparison must
// allow for the padding.
std::u16string HostFirmware::ConsoleRow(UINTN row) const {
    const TextOutputDevice& device = mState->conOut;
    if (row >= device.rows)
        HostFault("ConsoleRow: outside the screen");
    std::u16string text;
    for (UINTN column = 0; column < device.columns; column++)
        text.push_back(device.cells[row * device.columns + column].character);
    return text;
}

void HostFirmware::SetConsoleModes(std::vector<std::pair<UINTN, UINTN>> modes) {
    // Only mode 0 is required, because ApplyMode below and OutReset select it unchecked. Later
    // entries may be {0, 0} to stand for refused modes.
    if (modes.empty() || !modes[0].first || !modes[0].second)
        HostFault("SetConsoleModes: mode 0 must exist");
    // Both outputs get the same list and restart in mode 0 with a blank screen; their text logs
    // are kept.
    for (TextOutputDevice* device : {&mState->conOut, &mState->stdErr}) {
        device->modes = modes;
        device->mode.MaxMode = static_cast<INT32>(modes.size());
        ApplyMode(*device, 0);
    }
}

void HostFirmware::PushKey(EFI_INPUT_KEY key) {
    // Queued before the signal, so code that runs because of the signal finds the key.
    mState->conIn.keys.push_back(key);
    SetKeyEventState(true);
}

// Makes one key per UTF-16 unit, with no scan code; a surrogate pair arrives as two keys.
void HostFirmware::PushKeys(const std::u16string& characters) {
    for (CHAR16 character : characters)
        PushKey(EFI_INPUT_KEY{SCAN_NULL, character});
}

void HostFirmware::PushKeyAfter(uint64_t microseconds, EFI_INPUT_KEY key) {
    // The action holds this object's address and a copy of the key, so the object must still exist
    // when it runs. Until then PendingKeys does not count the key.
    At(microseconds, [this, key] { PushKey(key); });
}

size_t HostFirmware::PendingKeys() const { return mState->conIn.keys.size(); }

}  // namespace host

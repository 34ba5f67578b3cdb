/*
 * Checks, stores and reports passwords for setup questions whose passwords are kept in different
 * places. A question's variable index and callback flag choose one of four keepers, and the
 * checking and storing functions each switch on that choice. Slot questions turn their storage
 * offset into a slot number and go through the password record's one-way check and setter,
 * callback questions go to their driver, and the remaining ones are compared or written as
 * zero-padded text through the variable cache. Disk questions are turned away here. Length limits
 * come from the question's IFR opcode, which also sizes the buffers for plain text.
 */
#include "core/password_question.h"

#include "core/form_callbacks.h"
#include "core/ifr_question.h"
#include "core/password_encode.h"
#include "core/password_record.h"
#include "core/variable_cache.h"
#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "uefi/hii_ifr.h"

namespace {

const VOID* PasswordOpcode(const SETUP_CONTROL* control) {
    // The opcode's address is held as an integer, so zero is tested before the cast and the read
    // through it.
    if (control == nullptr || control->Opcode == 0)
        return nullptr;
    const auto* opcode = reinterpret_cast<const VOID*>(control->Opcode);
    return IfrOpcode(opcode) == EFI_IFR_PASSWORD_OP ? opcode : nullptr;
}

// A slot or a store read into a wiped-on-free buffer.
struct SECRET_BUFFER {
    UINT8* Bytes = nullptr;
    UINTN Size = 0;
    // A failed allocation leaves Bytes null while Size keeps the requested value, so users test
    // Bytes before touching the buffer.
    explicit SECRET_BUFFER(UINTN size) : Bytes(static_cast<UINT8*>(AllocateZeroedBuffer(size))), Size(size) {}
    ~SECRET_BUFFER() {
        if (Bytes)
            ZeroBytes(Bytes, Size);
        FreePoolAndClear(&Bytes);
    }
    // A copy would hold the same pointer, and both destructors would then wipe and free it.
    SECRET_BUFFER(const SECRET_BUFFER&) = delete;
    SECRET_BUFFER& operator=(const SECRET_BUFFER&) = delete;
};

// Another driver's stored text, its question's width and a terminator; empty when it cannot
// be read.
EFI_STATUS ReadOwnStore(const SETUP_CONTROL* control, SECRET_BUFFER* buffer) {
    if (buffer->Bytes == nullptr)
        return EFI_OUT_OF_RESOURCES;
    // The buffer must hold at least this width. Callers allocate one character more, which stays
    // zero and ends a text that fills the whole question.
    const UINTN width = GetPasswordMaxLength(control) * sizeof(CHAR16);
    if (IsError(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), width, buffer->Bytes, FALSE)))
        ZeroBytes(buffer->Bytes, buffer->Size);
    return EFI_SUCCESS;
}

}  // namespace

PASSWORD_KEEPER GetPasswordKeeper(const SETUP_CONTROL* control) {
    // The two system variables are tested before the callback flag, so a question on them keeps
    // its keeper even when the flag is set. The control must not be null.
    if (control->VariableIndex == kVariableIndexPassword)
        return kPasswordKeptInSlot;
    if (control->VariableIndex == kVariableIndexHddSecurity)
        return kPasswordKeptOnDisk;
    return (control->Flags & kControlCallback) ? kPasswordKeptByCallback : kPasswordKeptInOwnStore;
}

UINTN GetPasswordMinLength(const SETUP_CONTROL* control) {
    const VOID* opcode = PasswordOpcode(control);
    return opcode ? UINTN(GetQuestionMinimum(opcode)) : 0;
}

UINTN GetPasswordMaxLength(const SETUP_CONTROL* control) {
    const VOID* opcode = PasswordOpcode(control);
    return opcode ? UINTN(GetQuestionMaximum(opcode)) : 0;
}

EFI_STATUS PasswordSlotOfOffset(UINTN offset, UINTN* outSlot) {
    // Offset 40 gives slot 1, while 50 is refused because it lies 10 bytes into that slot.
    if (offset % kPasswordSlotSize != 0 || offset / kPasswordSlotSize > kPasswordSlotAdministrator)
        return EFI_INVALID_PARAMETER;
    *outSlot = offset / kPasswordSlotSize;
    return EFI_SUCCESS;
}

BOOLEAN PasswordQuestionIsSet(const SETUP_CONTROL* control) {
    if (control == nullptr)
        return FALSE;
    switch (GetPasswordKeeper(control)) {
    case kPasswordKeptInSlot: {
        UINT8 slot[kPasswordSlotSize] = {};
        if (IsError(ReadCachedValue(control->VariableIndex, GetControlStorageOffset(control), sizeof(slot), slot, FALSE)))
            return FALSE;
        UINT8 any = 0;
        for (UINT8 byte : slot)
            any |= byte;
        return any != 0;
    }
    case kPasswordKeptOnDisk:
        return FALSE;
    case kPasswordKeptByCallback: {
        // As UEFI's form browser asks: an empty current password that the driver refuses
        // means it keeps one; EFI_UNSUPPORTED says it takes no password now.
        const EFI_STATUS status = InvokePasswordCallback(control, u"", FALSE);
        return IsError(status) && status != EFI_UNSUPPORTED;
    }
    case kPasswordKeptInOwnStore: {
        SECRET_BUFFER stored((GetPasswordMaxLength(control) + 1) * sizeof(CHAR16));
        if (IsError(ReadOwnStore(control, &stored)))
            return FALSE;
        // Both bytes of the first character count, since a character such as U+0100 has a zero low
        // byte.
        return stored.Bytes[0] != 0 || stored.Bytes[1] != 0;
    }
    }
    return FALSE;
}

EFI_STATUS MatchPasswordQuestion(const SETUP_CONTROL* control, const CHAR16* typed, BOOLEAN* outMatched) {
    *outMatched = FALSE;
    if (control == nullptr || typed == nullptr)
        return EFI_INVALID_PARAMETER;
    switch (GetPasswordKeeper(control)) {
    case kPasswordKeptInSlot: {
        UINTN slot = 0;
        RETURN_IF_ERROR(PasswordSlotOfOffset(GetControlStorageOffset(control), &slot));
        const EFI_STATUS status = CheckStoredPassword(slot, typed, outMatched);
        // A warning, such as a matched old-form slot that could not be rewritten, becomes plain
        // success and the match stands.
        return IsError(status) ? status : EFI_SUCCESS;
    }
    case kPasswordKeptOnDisk:
        return EFI_UNSUPPORTED;
    case kPasswordKeptByCallback: {
        const EFI_STATUS status = InvokePasswordCallback(control, typed, FALSE);
        if (status == EFI_UNSUPPORTED)
            return status;
        *outMatched = status == EFI_SUCCESS;
        return EFI_SUCCESS;
    }
    case kPasswordKeptInOwnStore: {
        const UINTN characters = GetPasswordMaxLength(control);
        SECRET_BUFFER stored((characters + 1) * sizeof(CHAR16));
        SECRET_BUFFER padded((characters + 1) * sizeof(CHAR16));
        RETURN_IF_ERROR(ReadOwnStore(control, &stored));
        if (padded.Bytes == nullptr)
            return EFI_OUT_OF_RESOURCES;
        // Typed text is cut at the question's width, as the store does. With a width of 8, "abc"
        // fills 6 bytes and 10 stay zero, so a stored "abcd" differs at byte 6.
        MoveBytes(padded.Bytes, typed, StringLengthBounded(typed, characters) * sizeof(CHAR16));
        // Looked at whole, whatever the first difference.
        UINT8 difference = 0;
        for (UINTN i = 0; i < characters * sizeof(CHAR16); i++)
            difference |= UINT8(stored.Bytes[i] ^ padded.Bytes[i]);
        *outMatched = difference == 0;
        return EFI_SUCCESS;
    }
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS StorePasswordQuestion(const SETUP_CONTROL* control, const CHAR16* text) {
    // The opcode test comes first because it also rejects a null control, which the index test
    // would dereference.
    if (PasswordOpcode(control) == nullptr || text == nullptr || control->VariableIndex >= GetVariableCount())
        return EFI_INVALID_PARAMETER;
    switch (GetPasswordKeeper(control)) {
    case kPasswordKeptInSlot: {
        UINTN slot = 0;
        RETURN_IF_ERROR(PasswordSlotOfOffset(GetControlStorageOffset(control), &slot));
        return SetStoredPassword(slot, text);
    }
    case kPasswordKeptOnDisk:
        return EFI_UNSUPPORTED;
    case kPasswordKeptByCallback:
        return InvokePasswordCallback(control, text, TRUE);
    case kPasswordKeptInOwnStore:
        return WriteOwnPasswordStore(control->VariableIndex, GetControlStorageOffset(control),
                                     UINT32(GetPasswordMaxLength(control) * sizeof(CHAR16)), text);
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS WriteOwnPasswordStore(UINT32 index, UINT32 offset, UINT32 width, const CHAR16* text) {
    if (text == nullptr)
        return EFI_INVALID_PARAMETER;
    SECRET_BUFFER padded(width ? width : 1);
    if (padded.Bytes == nullptr)
        return EFI_OUT_OF_RESOURCES;
    UINTN length = 0;
    // Width is tested before the character is read. A width of 5 takes two characters and leaves
    // the fifth byte zero; a text that fills the width is stored without a terminator.
    while (2 * (length + 1) <= width && text[length])
        length++;
    MoveBytes(padded.Bytes, text, 2 * length);
    return WriteCachedValue(index, offset, width, padded.Bytes);
}

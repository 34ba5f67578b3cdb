// Test doubles for the few services the core helpers and hooks call beyond the host pool:
// a variable store with UEFI's size rules, and a protocol database that records installs
// and removals. They replace the host firmware's slots for one test and put them back.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/lib/globals.h"

namespace fake {

struct Variable {
    UINT32 attributes;
    std::vector<UINT8> data;
};

// Works by side effect: while an object lives, the boot and runtime tables point at its static
// functions, and these reach its data through Current(). Keep one alive at a time, since there is
// a single current pointer.
struct Services {
    std::map<std::pair<std::u16string, std::string>, Variable> variables;
    std::vector<std::string> protocolLog;  // "install <guid-bytes>" / "uninstall ..."
    std::map<EFI_HANDLE, std::map<std::string, VOID*>> handles;
    int nextHandle = 1;
    // Set to make the second GetVariable of a read see a larger variable.
    bool growOnRead = false;
    // Set to make every SetVariable fail as on a full store.
    bool storeFull = false;

    static Services*& Current() {
        static Services* current = nullptr;
        return current;
    }
    // Takes the GUID's 16 raw bytes with an explicit length, so zero bytes inside it don't cut the
    // key short.
    static std::string Key(const EFI_GUID* guid) { return std::string(reinterpret_cast<const char*>(guid), 16); }

    static EFI_STATUS EFIAPI GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                         VOID* data) {
        Services* s = Current();
        if (!name || !guid || !size)
            return EFI_INVALID_PARAMETER;
        auto it = s->variables.find({std::u16string(name), Key(guid)});
        if (it == s->variables.end())
            return EFI_NOT_FOUND;
        // Grows only when a buffer is passed, so a size probe still sees the old size. With 4
        // bytes stored, the probe reports 4, then the read grows the value to 5 and returns
        // EFI_BUFFER_TOO_SMALL with 5. While the flag stays set, a retry with 5 bytes meets 6.
        if (s->growOnRead && data)
            it->second.data.push_back(0xEE);
        // Checked before the null-data test, so the usual probe with size 0 and no buffer learns
        // the needed size instead of getting EFI_INVALID_PARAMETER.
        if (*size < it->second.data.size()) {
            *size = it->second.data.size();
            return EFI_BUFFER_TOO_SMALL;
        }
        if (!data)
            return EFI_INVALID_PARAMETER;
        *size = it->second.data.size();
        std::memcpy(data, it->second.data.data(), *size);
        if (attributes)
            *attributes = it->second.attributes;
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI SetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                                         const VOID* data) {
        Services* s = Current();
        if (!name || !guid || (size && !data))
            return EFI_INVALID_PARAMETER;
        // Comes before the delete branch, so deletes fail too and the stored value stays as it
        // was.
        if (s->storeFull)
            return EFI_OUT_OF_RESOURCES;
        auto key = std::make_pair(std::u16string(name), Key(guid));
        // Size 0 or attributes 0 means delete. erase returns how many entries it removed, so
        // deleting an absent variable gives EFI_NOT_FOUND.
        if (size == 0 || attributes == 0) {
            return s->variables.erase(key) ? EFI_SUCCESS : EFI_NOT_FOUND;
        }
        const UINT8* bytes = static_cast<const UINT8*>(data);
        // Replaces value and attributes together, and copies the bytes so the caller's buffer need
        // not outlive the call.
        s->variables[key] = Variable{attributes, std::vector<UINT8>(bytes, bytes + size)};
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Install(EFI_HANDLE* handle, const EFI_GUID* guid, EFI_INTERFACE_TYPE, VOID* interface) {
        Services* s = Current();
        if (!handle || !guid)
            return EFI_INVALID_PARAMETER;
        // A null handle asks for a new one: the first is 0x1001, the next 0x1002.
        if (!*handle)
            *handle = reinterpret_cast<EFI_HANDLE>(UINTN(0x1000 + s->nextHandle++));
        s->handles[*handle][Key(guid)] = interface;
        s->protocolLog.push_back("install " + Key(guid));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Uninstall(EFI_HANDLE handle, const EFI_GUID* guid, VOID* interface) {
        Services* s = Current();
        auto it = s->handles.find(handle);
        // count runs before operator[], which would otherwise insert a null interface for an
        // unknown GUID. The pointer must also match the installed one.
        if (it == s->handles.end() || !it->second.count(Key(guid)) || it->second[Key(guid)] != interface)
            return EFI_NOT_FOUND;
        it->second.erase(Key(guid));
        // A handle disappears with its last protocol.
        if (it->second.empty())
            s->handles.erase(it);
        s->protocolLog.push_back("uninstall " + Key(guid));
        return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Handle(EFI_HANDLE handle, const EFI_GUID* guid, VOID** interface) {
        Services* s = Current();
        auto it = s->handles.find(handle);
        if (it == s->handles.end() || !it->second.count(Key(guid)))
            return EFI_UNSUPPORTED;
        *interface = it->second[Key(guid)];
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI Locate(const EFI_GUID* guid, VOID*, VOID** interface) {
        Services* s = Current();
        if (!guid || !interface)
            return EFI_INVALID_PARAMETER;
        // The map is ordered by handle value, so with several providers the lowest handle wins,
        // not the earliest install.
        for (auto& [handle, protocols] : s->handles) {
            auto it = protocols.find(Key(guid));
            if (it != protocols.end()) {
                *interface = it->second;
                return EFI_SUCCESS;
            }
        }
        return EFI_NOT_FOUND;
    }

    Services() {
        Current() = this;
        // Both tables must be copied before the slots below are overwritten, or the destructor
        // would put the fakes back.
        mSavedBoot = *gBS;
        mSavedRuntime = *gRT;
        gRT->GetVariable = GetVariable;
        gRT->SetVariable = SetVariable;
        gBS->InstallProtocolInterface = Install;
        gBS->UninstallProtocolInterface = Uninstall;
        gBS->HandleProtocol = Handle;
        gBS->LocateProtocol = Locate;
    }
    // Restores the whole tables, so changes a test made to other slots during this object's life
    // are undone too.
    ~Services() {
        *gBS = mSavedBoot;
        *gRT = mSavedRuntime;
        Current() = nullptr;
    }
    // A copy's destructor would restore the tables and clear Current() while the first object is
    // still in use.
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

private:
    EFI_BOOT_SERVICES mSavedBoot;
    EFI_RUNTIME_SERVICES mSavedRuntime;
};

}  // namespace fake

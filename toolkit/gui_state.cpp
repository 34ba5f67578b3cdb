// The GUI state singleton, the broadcast slots and the two loops.
#include "toolkit/gui_state.h"

#include "core/dynamic_pages.h"
#include "platform/lib/debug_print.h"
#include "platform/lib/globals.h"
#include "platform/lib/memory.h"
#include "system/extended_key_input.h"
#include "toolkit/component.h"
#include "toolkit/gui_input.h"
#include "toolkit/layer_surface.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/picture_loader.h"
#include "toolkit/screen_manager.h"

UINT8 gGuiPumpOnce = 0;
CDrawNode* gFocusNode = nullptr;
UINT64 gToolkitInputState = 0;
UINT8 gPageSwitchPending = 0;
VOID* gPageSwitchScreen = nullptr;
VOID* gPageSwitchRecord = nullptr;
SHOW_ITEM_TREE_FUNCTION gShowItemTree = nullptr;
UINT8 gScreenRefreshPending = 0;
SHOW_ADVANCED_FRAME_FUNCTION gShowAdvancedFrame = nullptr;

namespace {

GUI_STATE* gGuiState = nullptr;


VOID InitGuiState(GUI_STATE* state) {
    // The block is zeroed: slots, handlers, position and held buttons start clear.
    if (gST == nullptr || gBS == nullptr)
        return;
    VOID* interface = nullptr;
    if (!IsError(gBS->HandleProtocol(gST->ConsoleInHandle, &kExtendedKeyInputProtocolGuid, &interface)) &&
        interface != nullptr) {
        state->ExtendedKeyInput = static_cast<EXTENDED_KEY_INPUT_PROTOCOL*>(interface);
        return;
    }
    state->ExtendedKeyInput = nullptr;
    interface = nullptr;
    if (!IsError(gBS->HandleProtocol(gST->ConsoleInHandle, &kSimpleTextInputExProtocolGuid, &interface)))
        state->TextInputEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*>(interface);
}

// Steps 1 to 6 of a turn, shared by both loops.
VOID RunInputAndDrawingSteps(GUI_STATE* state) {
    if (state->LayerUpdateRequest) {
        state->LayerUpdateRequest = 0;
        BroadcastGuiEvent(state, GUI_BROADCAST_UPDATE_LAYERS);
    }
    if (state->ComposeRequest) {
        state->ComposeRequest = 0;
        BroadcastGuiEvent(state, GUI_BROADCAST_COMPOSE);
    }
    if (state->AnimationRequest) {
        state->AnimationRequest = 0;
        BroadcastGuiEvent(state, GUI_BROADCAST_TICK);
    }
    (void)PollKeyInput(state);
    (void)PollPointerInput(state);
    RunPeriodicCallbacks(state);
}

}  // namespace

GUI_STATE* GetGuiState() {
    if (gGuiState != nullptr)
        return gGuiState;
    gGuiState = static_cast<GUI_STATE*>(AllocateZeroedHeapBlock(sizeof(GUI_STATE)));
    if (gGuiState != nullptr)
        InitGuiState(gGuiState);
    return gGuiState;
}

INT32 RegisterBroadcastHandler(GUI_STATE* state, CBroadcastHandler* object, UINT32 type, UINT32 argument) {
    if (state == nullptr)
        return -1;
    for (UINT32 i = 0; i < kBroadcastSlots; i++) {
        GUI_BROADCAST_SLOT& slot = state->BroadcastHandlers[i];
        if (slot.Object != nullptr)
            continue;
        slot = {object, type, argument};
        return static_cast<INT32>(i);
    }
    return -1;
}

VOID BroadcastGuiEvent(GUI_STATE* state, UINT32 type) {
    for (const GUI_BROADCAST_SLOT& slot : state->BroadcastHandlers)
        if (slot.Object != nullptr && slot.Type == type)
            slot.Object->OnBroadcast(type, slot.Argument);
}

VOID RunGuiMainLoop(GUI_STATE* state) {
    state->Quit = 0;
    do {
        RunInputAndDrawingSteps(state);
        if (gPageSwitchPending) {
            if (gShowItemTree != nullptr)
                gShowItemTree(gPageSwitchScreen, gPageSwitchRecord);
            gPageSwitchPending = 0;
        }
        if (gScreenRefreshPending) {
            gScreenRefreshPending = 0;
            if (gShowAdvancedFrame != nullptr)
                gShowAdvancedFrame();
        }
        // The only safe point for the form engine's queued form-set changes. A form set that
        // cannot be taken in is left out of the pages; the loop goes on with the others.
        const EFI_STATUS settled = DrainPackageNotifications();
        if (IsError(settled))
            (void)LogError(settled, u"GUI loop: applying form-set changes");
        FlushDeferredUpdates(GetDeferredUpdateList());
        // The mouse service's once-a-turn member (at byte offset 160); its result is ignored.
        if (state->PointerAdapter != nullptr && state->PointerAdapter->mMouseService != nullptr) {
            FIRMWARE_MOUSE_PROTOCOL* service = state->PointerAdapter->mMouseService;
            if (service->Poll != nullptr)
                (void)service->Poll(service);
        }
    } while (!state->Quit);
}

VOID RunGuiModalLoop(GUI_STATE* state) {
    state->ModalExit = 0;
    do {
        RunInputAndDrawingSteps(state);
        FlushDeferredUpdates(GetDeferredUpdateList());
        if (gGuiPumpOnce == 1)
            state->ModalExit = 1;
    } while (!state->ModalExit);
}

VOID ResetGuiState() {
    ResetGuiRuntime();
    ResetGuiInput();
    HeapFree(gGuiState);
    gGuiState = nullptr;
    gGuiPumpOnce = 0;
    gToolkitInputState = 0;
    gPageSwitchPending = 0;
    gPageSwitchScreen = gPageSwitchRecord = nullptr;
    gShowItemTree = nullptr;
    gScreenRefreshPending = 0;
    gShowAdvancedFrame = nullptr;
}

VOID ResetToolkit() {
    ResetOnScreenKeyboardBridge();
    // The scene first: its nodes tell the input and the screen manager that they go.
    ResetRootComponent();
    ResetGuiInput();
    ResetScreenManager();
    ResetGuiState();
    // The nodes are gone: the pictures they pointed at can go too.
    ReleasePictureCaches();
    ReleaseLayerCoverageCache();
}

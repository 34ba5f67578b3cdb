#include "gsetup/setup_screens.h"

#include "boot/road/post_manager.h"
#include "core/defaults_images.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/variable_cache.h"
#include "gsetup/exit_actions.h"
#include "gsetup/graphical_setup.h"
#include "system/ui_action.h"
#include "toolkit/component.h"
#include "toolkit/draw_node.h"
#include "toolkit/gui_state.h"
#include "toolkit/screen_manager.h"

namespace {

// The keys the first screen takes when no widget took them.
class CSetupScreenKeys final : public CComponent {
public:
    TOOLKIT_HEAP_OBJECT
    UINT8 OnKey(UINT32 action) override {
        if (action != UiActionCancel)
            return 0;
        // Nothing on the first screen edits a value, so leaving loses nothing.
        LeaveSetupWithoutSaving();
        return 1;
    }
};

CDrawNode* gBlankNode = nullptr;

}  // namespace

EFI_STATUS BuildBlankScreen() {
    CRootComponent* root = GetRootComponent();
    if (!root || !root->GetNode())
        return EFI_NOT_READY;
    auto* keys = new CSetupScreenKeys();
    auto* node = new CDrawNode(root->GetNode());
    if (!keys || !node) {
        if (keys)
            keys->Release();
        return EFI_OUT_OF_RESOURCES;
    }
    node->SetComponent(keys);
    keys->Release();
    node->SetWidth(INT32(gSetupScreenWidth));
    node->SetHeight(INT32(gSetupScreenHeight));
    node->SetBackgroundColor(0xFF000000);
    node->SetOpaqueLayer(1);
    node->SetHasContent(1);
    gBlankNode = node;
    GetScreenManager()->mKeyTargetNode = node;
    return EFI_SUCCESS;
}

VOID ShowBlankScreen() {
    if (gBlankNode)
        gBlankNode->BringToFront();
}

EFI_STATUS InitSetupScreens() {
    (void)PrepareSetupDisplayOnce();
    GRAPHICAL_SETUP_SESSION_RECORD& record = gGraphicalSetupSessions;
    // Each step runs on whatever the one before it gave, as the screens show whatever the
    // tables hold.
    const EFI_STATUS status = LoadFormSets();
    (void)BroadcastQuestionCallback(kCallbackFormOpen);
    (void)LoadDefaultCaches();
    (void)BuildVariableCache(&gVariableCache, nullptr);
    (void)BroadcastQuestionCallback(kCallbackRetrieve);
    gSetupScreensInitialised = 1;
    record.IntakeStatus = status;
    record.HandleCount = gFormSetCount ? gFormSetCount - 1 : 0;
    for (UINT64 i = 0; i < kRecordedSessionHandles; i++)
        record.Handles[i] = i < record.HandleCount && gFormSetHandles ? reinterpret_cast<EFI_HANDLE>(gFormSetHandles[i])
                                                                        : nullptr;
    ShowBlankScreen();
    return status;
}

VOID ReleaseSetupScreens() { gBlankNode = nullptr; }

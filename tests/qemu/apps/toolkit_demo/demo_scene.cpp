// The toolkit demo screen.
#include "tests/qemu/apps/toolkit_demo/demo_scene.h"

#include "platform/gfx/canvas.h"
#include "platform/lib/memory.h"
#include "system/ui_action.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/label.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/widget.h"

namespace {

constexpr EFI_GUID kDemoFontGuid = {0x5a0c0a1e, 0x7b44, 0x4a43, {0x9d, 0x4e, 0x31, 0x0c, 0x5b, 0x61, 0x2e, 0x90}};

const DEMO_ASSETS* gAssets = nullptr;

VOID Log(const CHAR8* what, const CHAR8* name) {
    if (gAssets == nullptr || gAssets->Log == nullptr)
        return;
    CHAR8 line[96];
    UINTN n = 0;
    const CHAR8* parts[] = {"DEMO ", what, " ", name};
    for (const CHAR8* s : parts)
        for (; *s != 0 && n + 1 < sizeof(line); s++)
            line[n++] = *s;
    line[n] = 0;
    gAssets->Log(line);
}

VOID IgnoreEvent(VOID*, UINT32*, VOID*) {}

class CDemoButton;
CDemoButton* gButtons[kDemoButtonCount] = {};

// Shows the hovered button's tooltip when its timer fires.
class CTooltipTimer final : public CTickTarget {
public:
    VOID Tick() override;
    CDemoButton* mButton = nullptr;
    TIMER_ID mTimer = kNoTimer;
};
CTooltipTimer gTooltipTimer;

class CDemoButton final : public CWidget {
public:
    CDemoButton(CDrawNode* parent, const CHAR8* name, const CHAR16* text, const CHAR16* tip)
        : CWidget(parent), mName(name), mTip(tip) {
        mShadowMargin = 4;
        mCornerRadius = 8;
        // A handler and a context make the pointer a hand over the button.
        SetEventContext(this);
        SetEventHandler(IgnoreEvent);
        CDrawNode* node = GetNode();
        node->SetDrawFill(1);
        node->SetDrawOutline(1);
        node->SetWidth(kDemoButtonWidth);
        node->SetHeight(kDemoButtonHeight);
        node->SetAcceptsPointer(1);
        node->SetEnabled(1);
        node->SetSelectable(1);
        node->SetForegroundColor(0xFFFFFFFF);
        mLabel = new CLabel(node);
        if (mLabel != nullptr) {
            mLabel->Release();
            mLabel->mFontSize = 22;
            mLabel->mHorizontalAlignment = 1;
            CDrawNode* labelNode = mLabel->GetNode();
            labelNode->SetWidth(kDemoButtonWidth);
            labelNode->SetHeight(kDemoButtonHeight);
            mLabel->SetText(text);
        }
        UpdateColours();
    }

    VOID UpdateColours() {
        mFillColor = mFocused ? 0xFFE09A28 : (mHover ? 0xFF4F7CC0 : 0xFF2F4F80);
        mBorderColor = mFocused ? 0xFFFFFFFF : 0xFF90A8D0;
        GetNode()->Invalidate();
    }

    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override {
        bool entering = !mHover;
        CWidget::OnHover(x, y, flags, hit);
        if (!entering)
            return;
        Log("hover", mName);
        UpdateColours();
        CTimerManager* timers = GetTimerManager();
        timers->StopTimer(gTooltipTimer.mTimer);
        gTooltipTimer.mButton = this;
        gTooltipTimer.mTimer = timers->AddCallbackTimer(&gTooltipTimer, kDemoTooltipTicks);
    }

    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override {
        CWidget::OnHoverLeave(x, y, flags, hit);
        Log("leave", mName);
        UpdateColours();
        if (gTooltipTimer.mButton == this) {
            GetTimerManager()->StopTimer(gTooltipTimer.mTimer);
            gTooltipTimer.mTimer = kNoTimer;
            gTooltipTimer.mButton = nullptr;
        }
        CRootComponent* root = GetRootComponent();
        if (root->mTooltip != nullptr)
            root->mTooltip->GetNode()->SetVisible(0);
    }

    VOID OnFocusGained(UINTN argument) override {
        CWidget::OnFocusGained(argument);
        Log("focus", mName);
        UpdateColours();
    }

    VOID OnFocusLost(UINTN argument) override {
        CWidget::OnFocusLost(argument);
        UpdateColours();
    }

    VOID OnClick(INT32, INT32, UINT32, CDrawNode*) override { Log("click", mName); }

    UINT8 OnKey(UINT32 action) override {
        GUI_STATE* state = GetGuiState();
        if (action == UiActionNextField || action == UiActionPreviousField || action == UiActionRight ||
            action == UiActionLeft) {
            bool forward = action == UiActionNextField || action == UiActionRight;
            CDrawNode* target = nullptr;
            FindFocusTarget(state, forward ? kFocusLater : kFocusEarlier, &target);
            if (target == nullptr)  // wrap to the other end
                FindFocusTarget(state, forward ? kFocusFirstFocusable : kFocusLastFocusable, &target);
            if (target != nullptr)
                SetFocusNode(state, target);
            return 1;
        }
        if (action == UiActionSelect) {
            Log("click", mName);
            return 1;
        }
        return 0;
    }

    const CHAR8* mName;
    const CHAR16* mTip;
    CLabel* mLabel = nullptr;
};

VOID CTooltipTimer::Tick() {
    GetTimerManager()->StopTimer(mTimer);
    mTimer = kNoTimer;
    CRootComponent* root = GetRootComponent();
    if (mButton == nullptr || root->mTooltip == nullptr)
        return;
    auto* tooltip = static_cast<CTooltip*>(root->mTooltip);
    (void)tooltip->SetText(mButton->mTip);
    CDrawNode* node = tooltip->GetNode();
    CDrawNode* button = mButton->GetNode();
    node->SetX(button->GetAbsoluteX());
    node->SetY(button->GetAbsoluteY() - node->GetHeight() - 8);
    node->SetVisible(1);
    node->BringToFront();
    Log("tooltip", mButton->mName);
}

// The content node's component quits on Esc (the key reaches it when nothing handles it).
UINT8 QuitOnEscape(UINT32 action) {
    if (action != UiActionCancel)
        return 0;
    GetGuiState()->Quit = 1;
    Log("quit", "esc");
    return 1;
}

class CDemoScreen final : public CComponent {
public:
    UINT8 OnKey(UINT32 action) override { return QuitOnEscape(action); }
};

CLabel* AddLabel(CDrawNode* parent, INT32 x, INT32 y, INT32 size, UINT32 colour, const CHAR16* text) {
    auto* label = new CLabel(parent);
    if (label == nullptr)
        return nullptr;
    label->Release();
    label->mFontSize = size;
    label->mVerticalAlignment = 0;
    CDrawNode* node = label->GetNode();
    node->SetX(x);
    node->SetY(y);
    node->SetWidth(440);
    node->SetForegroundColor(colour);
    node->SetAutoSizeHeight(1);
    label->SetText(text);
    return label;
}

CDrawNode* AddPicture(CDrawNode* parent, SkBitmap* picture, INT32 x, INT32 y, INT32 w, INT32 h) {
    auto* node = new CDrawNode(parent);
    if (node == nullptr)
        return nullptr;
    node->SetX(x);
    node->SetY(y);
    node->SetWidth(w);
    node->SetHeight(h);
    node->SetShowImage(1);
    node->SetHasContent(1);
    // A picture that did not decode leaves the node empty.
    node->SetPicture(picture != nullptr && picture->readyToDraw() ? picture : nullptr);
    return node;
}

}  // namespace

EFI_STATUS BuildDemoScene(const DEMO_ASSETS* assets, INT32 width, INT32 height, DEMO_SCENE* out) {
    gAssets = assets;
    ZeroBytes(out, sizeof(*out));
    if (assets->Typeface != nullptr) {
        EFI_STATUS status = AddGuiFont(&kDemoFontGuid, assets->Typeface);
        if (IsError(status))
            return status;
    }
    CRootComponent* rootComponent = GetRootComponent();
    if (rootComponent == nullptr)
        return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = rootComponent->BuildScene(width, height);
    if (IsError(status))
        return status;
    CDrawNode* root = rootComponent->mRootNode;
    CDrawNode* content = rootComponent->GetNode();

    // The screen: a background that takes the keys nobody else handles.
    auto* screen = new CDemoScreen();
    auto* background = new CDrawNode(content);
    if (screen == nullptr || background == nullptr)
        return EFI_OUT_OF_RESOURCES;
    background->SetComponent(screen);
    screen->Release();
    background->SetWidth(width);
    background->SetHeight(height);
    background->SetBackgroundColor(0xFF10243E);
    background->SetOpaqueLayer(1);
    background->SetHasContent(1);

    AddLabel(background, 60, 40, 34, 0xFFFFFFFF, u"Toolkit demo");
    AddLabel(background, 60, 120, 22, 0xFFD8E4F0, u"English: Boot priority");
    AddLabel(background, 60, 170, 22, 0xFFD8E4F0, u"Fran\u00e7ais : Priorit\u00e9 de d\u00e9marrage");
    AddLabel(background, 60, 220, 22, 0xFFD8E4F0, u"Deutsch: Startger\u00e4te-Reihenfolge");
    AddLabel(background, 60, 270, 22, 0xFFD8E4F0, u"Espa\u00f1ol: Prioridad de arranque");
    AddLabel(background, 60, 320, 22, 0xFFD8E4F0,
             u"\u0420\u0443\u0441\u0441\u043a\u0438\u0439: \u041f\u043e\u0440\u044f\u0434\u043e\u043a "
             u"\u0437\u0430\u0433\u0440\u0443\u0437\u043a\u0438");
    AddLabel(background, 60, 370, 22, 0xFFD8E4F0,
             u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac: \u03a3\u03b5\u03b9\u03c1\u03ac "
             u"\u03b5\u03ba\u03ba\u03af\u03bd\u03b7\u03c3\u03b7\u03c2");
    AddLabel(background, 60, 430, 18, 0xFFFF1010, u"\x1b[1;33;0mColour \x1b[1;40;0mescapes \x1b[1;45;0min a label");

    // The shadowed panel with the two pictures.
    auto* panel = new CElement(background);
    if (panel == nullptr)
        return EFI_OUT_OF_RESOURCES;
    panel->Release();
    CDrawNode* panelNode = panel->GetNode();
    panelNode->SetX(560);
    panelNode->SetY(90);
    panelNode->SetWidth(400);
    panelNode->SetHeight(300);
    panelNode->SetDrawShadow(1);
    panel->mFillColor = 0xFFF4F6FA;
    panel->mShadowMargin = 12;
    panel->mCornerRadius = 10;
    AddPicture(panelNode, assets->VolumePicture, 40, 40, 148, 92);
    AddPicture(panelNode, assets->FilePicture, 212, 40, 148, 92);
    AddLabel(panelNode, 40, 150, 18, 0xFF203040, u"From a firmware volume");
    AddLabel(panelNode, 40, 190, 18, 0xFF203040, u"and from a file");
    out->Panel = panelNode;

    // The buttons, registered for the focus in their visual order.
    static const CHAR8* const names[kDemoButtonCount] = {"Save", "Defaults", "Exit"};
    static const CHAR16* const texts[kDemoButtonCount] = {u"Save", u"Load defaults", u"Exit"};
    static const CHAR16* const tips[kDemoButtonCount] = {u"Save the changes and reset", u"Load the standard defaults",
                                                           u"Leave without saving"};
    GUI_STATE* state = GetGuiState();
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    if (state == nullptr || dispatcher == nullptr)
        return EFI_OUT_OF_RESOURCES;
    for (UINT32 i = 0; i < kDemoButtonCount; i++) {
        auto* button = new CDemoButton(background, names[i], texts[i], tips[i]);
        if (button == nullptr)
            return EFI_OUT_OF_RESOURCES;
        button->Release();
        CDrawNode* node = button->GetNode();
        node->SetX(DemoButtonX(i));
        node->SetY(kDemoButtonY);
        gButtons[i] = button;
        out->Buttons[i] = node;
        RegisterFocusableNode(state, node, 1);
    }

    // The tooltip and the cursor over everything.
    auto* tooltip = new CTooltip(root);
    if (tooltip == nullptr)
        return EFI_OUT_OF_RESOURCES;
    tooltip->Release();
    rootComponent->mTooltip = tooltip;
    CComponent* cursor = InitCursorComponent(root);
    if (cursor == nullptr)
        return EFI_OUT_OF_RESOURCES;
    cursor->Release();
    rootComponent->mCursor = cursor;
    out->Tooltip = tooltip->GetNode();
    out->Cursor = cursor->GetNode();

    CScreenManager* manager = GetScreenManager();
    RETURN_IF_ERROR(manager->BeginSession(root, out->Cursor, out->Tooltip));
    manager->mKeyTargetNode = background;
    RETURN_IF_ERROR(dispatcher->PushHitTestRoot(content));
    root->Invalidate();
    FocusFirstFocusableNode(state);
    return EFI_SUCCESS;
}

VOID ReleaseDemoScene() {
    GetTimerManager()->StopTimer(gTooltipTimer.mTimer);
    gTooltipTimer = CTooltipTimer();
    GUI_STATE* state = GetGuiState();
    if (state != nullptr) {
        ClearFocusChain(state);
        ClearPointerHover(state);
    }
    GetRootComponent()->TearDownScene();
    for (CDemoButton*& button : gButtons)
        button = nullptr;
    ReleaseGuiFonts();
    gAssets = nullptr;
}

// ---- Pointer adapter ----

CFirmwareMouseAdapter::CFirmwareMouseAdapter(FIRMWARE_MOUSE_PROTOCOL* mouse) { mMouseService = mouse; }

EFI_STATUS CFirmwareMouseAdapter::ReadPointer(POINTER_STATE* out) {
    FIRMWARE_MOUSE_PROTOCOL* mouse = mMouseService;
    if (mouse == nullptr || mouse->GetPosition == nullptr || mouse->GetButtonEvent == nullptr)
        return EFI_NOT_READY;
    INT32 x = 0, y = 0, z = 0;
    UINT32 event = kMouseButtonNone;
    if (IsError(mouse->GetPosition(mouse, &x, &y, &z)) || IsError(mouse->GetButtonEvent(mouse, &event)))
        return EFI_NOT_READY;
    POINTER_STATE now = {};
    now.X = x;
    now.Y = y;
    now.Left = event == kMouseButtonLeft;
    now.Right = event == kMouseButtonRight;
    now.Middle = event == kMouseButtonMiddle;
    now.WheelUp = event == kMouseWheelUp;
    now.WheelDown = event == kMouseWheelDown;
    bool same = !mFirst && CompareBytes(&now, &mLast, sizeof(now)) == 0;
    mFirst = false;
    mLast = now;
    *out = now;
    return same ? EFI_NOT_READY : EFI_SUCCESS;
}

// The toolkit demo screen: the widget gallery.
#include "tests/qemu/apps/toolkit_demo/demo_scene.h"

#include "platform/gfx/canvas.h"
#include "platform/lib/memory.h"
#include "platform/lib/print.h"
#include "platform/lib/strings.h"
#include "system/ui_action.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/gui_input.h"
#include "toolkit/label.h"
#include "toolkit/on_screen_keyboard.h"
#include "toolkit/screen_manager.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/page_container.h"
#include "toolkit/widgets/property_entry.h"
#include "toolkit/widgets/static_text.h"
#include "toolkit/widgets/typed_value.h"

namespace {

constexpr INT32 kPanelReportTicks = 2;

// Borrowed from the caller of BuildDemoScene and used by Log until ReleaseDemoScene clears it, so
// the assets must live that long.
const DEMO_ASSETS* gAssets = nullptr;

// Joins the words with single spaces: "panel", "at" and "10 20" give "DEMO panel at 10 20", and
// without the third word there is no trailing space. The line is a local buffer, valid during the
// call to the sink.
VOID Log(const CHAR8* what, const CHAR8* name, const CHAR8* more = nullptr) {
    if (gAssets == nullptr || gAssets->Log == nullptr)
        return;
    CHAR8 line[96];
    UINTN n = 0;
    const CHAR8* parts[] = {"DEMO ", what, " ", name, more != nullptr ? " " : "", more != nullptr ? more : ""};
    // Copying stops at 95 characters, which keeps the last byte for the terminator; a longer line
    // is cut off.
    for (const CHAR8* s : parts)
        for (; *s != 0 && n + 1 < sizeof(line); s++)
            line[n++] = *s;
    line[n] = 0;
    gAssets->Log(line);
}

// What every widget of the gallery reports through its event context.
struct GALLERY_ITEM {
    const CHAR8* Name;
    const CHAR16* Tip;  // null: no tooltip
    // Filled in by NewWidget and borrowed from the node tree; the button and language entries are
    // cleared again when the scene is released.
    CWidget* Widget;
};

constexpr UINT32 kLanguageCount = 8;
// The items are globals because the widgets hold their addresses as event context, so they must
// not move or go away while the scene exists.
GALLERY_ITEM gButtonItems[kDemoButtonCount] = {};
GALLERY_ITEM gLanguageItems[kLanguageCount] = {};
GALLERY_ITEM gBarItem = {"bar", nullptr, nullptr};
GALLERY_ITEM gPageItem = {"page", nullptr, nullptr};

// Shows the hovered button's tooltip when its timer fires.
class CTooltipTimer final : public CTickTarget {
public:
    VOID Tick() override;
    // The item under the pointer, or null when there is none. It stays set after the tooltip has
    // appeared, so that GalleryEvent can tell whose tooltip is showing.
    GALLERY_ITEM* mItem = nullptr;
    TIMER_ID mTimer = kNoTimer;
};
CTooltipTimer gTooltipTimer;

// Covers both stages at once: a tooltip still waiting for its timer is cancelled, and one already
// on the screen is hidden.
VOID HideTooltip() {
    GetTimerManager()->StopTimer(gTooltipTimer.mTimer);
    gTooltipTimer.mTimer = kNoTimer;
    gTooltipTimer.mItem = nullptr;
    CRootComponent* root = GetRootComponent();
    if (root->mTooltip != nullptr)
        root->mTooltip->GetNode()->SetVisible(0);
}

VOID CTooltipTimer::Tick() {
    // Callback timers repeat, so the first tick stops its own timer; the tooltip is shown once per
    // hover.
    GetTimerManager()->StopTimer(mTimer);
    mTimer = kNoTimer;
    CRootComponent* root = GetRootComponent();
    // The languages, the bar and the page have no tip, so a hover over them starts the timer but
    // ends here.
    if (mItem == nullptr || mItem->Tip == nullptr || root->mTooltip == nullptr)
        return;
    auto* tooltip = static_cast<CTooltip*>(root->mTooltip);
    (void)tooltip->SetText(mItem->Tip);
    CDrawNode* node = tooltip->GetNode();
    CDrawNode* button = mItem->Widget->GetNode();
    // The tooltip hangs under the root and the button inside the bar, so the button's position has
    // to be taken in absolute coordinates.
    node->SetX(button->GetAbsoluteX());
    // Places the tooltip 8 above the button, with its height read after the text was set: a button
    // at Y 600 and a tooltip 30 high give 600 - 30 - 8 = 562.
    node->SetY(button->GetAbsoluteY() - node->GetHeight() - 8);
    node->SetVisible(1);
    node->BringToFront();
    Log("tooltip", mItem->Name);
}

// Every gallery widget's event handler.
VOID GalleryEvent(VOID* context, UINT32* event, VOID* value) {
    auto* item = static_cast<GALLERY_ITEM*>(context);
    switch (event[0]) {
    case WIDGET_EVENT_ACTIVATED:
        Log("click", item->Name);
        break;
    case WIDGET_EVENT_FOCUS_GAINED:
        Log("focus", item->Name);
        break;
    case WIDGET_EVENT_POINTER_ENTERED: {
        Log("hover", item->Name);
        CTimerManager* timers = GetTimerManager();
        // The pointer can enter a second button while the first one's timer is pending. That timer
        // is stopped before its id is overwritten, or it would go on firing with nothing left to
        // stop it.
        timers->StopTimer(gTooltipTimer.mTimer);
        gTooltipTimer.mItem = item;
        gTooltipTimer.mTimer = timers->AddCallbackTimer(&gTooltipTimer, kDemoTooltipTicks);
        break;
    }
    case WIDGET_EVENT_POINTER_LEFT:
        // The leave event of one widget may come after the enter event of the next. If Defaults is
        // already the current item, a late leave from Save must not cancel its tooltip.
        if (gTooltipTimer.mItem == item || gTooltipTimer.mItem == nullptr)
            HideTooltip();
        break;
    case 32:  // a static text asks for the focus
        SetFocusNode(GetGuiState(), item->Widget->GetNode());
        Log("focus", item->Name);
        break;
    default:
        // The pages hand on the keys they do not take: left unhandled, they reach the screen.
        (void)value;
        break;
    }
}

// The languages page reports the end of its slide and of its fade.
class CGalleryPage final : public CPageContainer {
public:
    explicit CGalleryPage(CDrawNode* parent) : CPageContainer(parent) {}
    // Both flags are read before the base class runs, which may change them. A stop while nothing
    // was playing is not logged, and mFadeOut picks the word that matches the start line written
    // by CDemoScreen.
    VOID OnAnimationStop(UINT32 argument) override {
        BOOLEAN fading = mFadeOut;
        BOOLEAN sliding = mPlaying;
        CPageContainer::OnAnimationStop(argument);
        if (sliding)
            Log(fading ? "fade" : "slide", "done");
    }
};
CGalleryPage* gPage = nullptr;
CElement* gPanel = nullptr;

// Reports where the panel came to rest after a drag, and that a fling carried it.
class CPanelWatch final : public CTickTarget {
public:
    // Runs periodically. It notes a fling once while it lasts, waits until drag and fling are both
    // over, and then logs the new position, provided it differs from the one reported last.
    VOID Tick() override {
        if (gPanel == nullptr)
            return;
        CFlingTracker& fling = gPanel->mFlingTracker;
        // The flag keeps a fling that spans several ticks to a single line; it is cleared when the
        // resting place is reported.
        if (fling.mAnimation.IsRunning() && !mFlingLogged) {
            mFlingLogged = TRUE;
            Log("fling", "panel");
        }
        CDrawNode* node = gPanel->GetNode();
        if (fling.mAnimation.IsRunning() || fling.mMoveTracker.mActive ||
            (node->GetX() == mX && node->GetY() == mY))
            return;
        mX = node->GetX();
        mY = node->GetY();
        mFlingLogged = FALSE;
        // Room for two numbers of 11 characters, such as -2147483648, the space between them and
        // the terminator: 24 in total.
        CHAR8 where[24];
        FormatString(where, sizeof(where), "%d %d", mX, mY);
        Log("panel", "at", where);
    }
    // Starts at the place BuildDemoScene gives the panel, so nothing is logged until the panel has
    // really moved.
    INT32 mX = kDemoPanelX;
    INT32 mY = kDemoPanelY;
    BOOLEAN mFlingLogged = FALSE;
    TIMER_ID mTimer = kNoTimer;
};
CPanelWatch gPanelWatch;

// The screen: Esc quits, 's' slides the languages page in, 'f' fades it out (keys nobody
// else took).
class CDemoScreen final : public CComponent {
public:
    // Returns 1 for a key it has used and 0 for the rest. 'n' and 'e' hand over to the other two
    // screens, which take the first one's place.
    UINT8 OnKey(UINT32 action) override {
        GUI_STATE* state = GetGuiState();
        if (action == UiActionCancel) {
            state->Quit = 1;
            Log("quit", "esc");
            return 1;
        }
        CHAR16 c = state->Key.UnicodeChar;
        if (c == u'n') {
            ShowMoreWidgets(TRUE);
            return 1;
        }
        if (c == u'e') {
            ShowEditWidgets(TRUE);
            return 1;
        }
        if (gPage != nullptr && (c == u's' || c == u'f')) {
            // Chosen before the animation starts, as the same call plays either the slide or the
            // fade, and OnAnimationStop later reads the flag for its log line.
            gPage->mFadeOut = c == u'f';
            // Made visible first, so the animation can be seen even if the page was hidden before.
            gPage->GetNode()->SetVisible(1);
            gPage->PlayEnterAnimation();
            Log(c == u's' ? "slide" : "fade", "start");
            return 1;
        }
        return 0;
    }
};

// A pool copy of a text, given to a widget as its bound value.
VOID BindText(CWidget* widget, const CHAR16* text) {
    widget->SetValueType(VALUE_TYPE_STRING);
    widget->BindData(DuplicateWideString(text), StringSize(text));
}

// Appends pairs of attribute number and 32-bit value and stops at the first failure. Byte, 16-bit
// and GUID attributes do not fit this form, so the callers append those themselves.
EFI_STATUS AddList(PROPERTY_ENTRY** list, const UINT32 (*pairs)[2], UINTN count) {
    for (UINTN i = 0; i < count; i++)
        RETURN_IF_ERROR(AppendPropertyU32(list, pairs[i][0], pairs[i][1]));
    return EFI_SUCCESS;
}

// The widgets keep the attribute lists they were given: the gallery frees them at the end.
constexpr UINT32 kMostLists = 24;
PROPERTY_ENTRY* gLists[kMostLists] = {};
UINT32 gListCount = 0;

// Gives out the address of a slot so that the appends can set its head, or null when the slots are
// used up. ReleaseDemoScene frees the slots by count, including those of a build that failed.
PROPERTY_ENTRY** NewList() { return gListCount < kMostLists ? &gLists[gListCount++] : nullptr; }

// Makes a widget and ties it to its item. The returned pointer is borrowed: the reference from
// construction is released here, and the tree under parent keeps the widget.
template <typename Widget>
Widget* NewWidget(CDrawNode* parent, GALLERY_ITEM* item, PROPERTY_ENTRY* list) {
    auto* widget = new Widget(parent);
    if (widget == nullptr)
        return nullptr;
    widget->Release();
    widget->SetEventContext(item);
    widget->InitFromAttributes(list);
    // Attached after the attributes were read, so whatever the widget reports while initialising
    // does not reach GalleryEvent, at a time when item->Widget is not yet set.
    widget->SetEventHandler(GalleryEvent);
    item->Widget = widget;
    return widget;
}

EFI_STATUS AddLanguages(CDrawNode* page) {
    static const CHAR8* const names[kLanguageCount] = {"English", "French", "German", "Spanish",
                                                       "Russian", "Greek", "Polish", "escapes"};
    // The Russian and Greek texts are spread over two literals with no comma between them, which
    // the language joins into one. A comma there would shift the later texts against their names.
    static const CHAR16* const texts[kLanguageCount] = {
        u"English: Boot priority",
        u"Fran\u00e7ais : Priorit\u00e9 de d\u00e9marrage",
        u"Deutsch: Startger\u00e4te-Reihenfolge",
        u"Espa\u00f1ol: Prioridad de arranque",
        u"\u0420\u0443\u0441\u0441\u043a\u0438\u0439: \u041f\u043e\u0440\u044f\u0434\u043e\u043a "
        u"\u0437\u0430\u0433\u0440\u0443\u0437\u043a\u0438",
        u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac: \u03a3\u03b5\u03b9\u03c1\u03ac "
        u"\u03b5\u03ba\u03ba\u03af\u03bd\u03b7\u03c3\u03b7\u03c2",
        u"Polski: Kolejno\u015b\u0107 rozruchu",
        u"\x1b[1;33;0mColour \x1b[1;40;0mescapes \x1b[1;45;0min a label",
    };
    GUI_STATE* state = GetGuiState();
    for (UINT32 i = 0; i < kLanguageCount; i++) {
        PROPERTY_ENTRY** list = NewList();
        if (list == nullptr)
            return EFI_OUT_OF_RESOURCES;
        // Rows 40 high at steps of 50, which leaves gaps of 10: the first starts at Y 16, the
        // eighth at 16 + 350 = 366 and ends at 406.
        const UINT32 attributes[][2] = {
            {301, 20}, {302, static_cast<UINT32>(16 + 50 * static_cast<INT32>(i))}, {303, 440}, {304, 40},
            {305, 0xFFD8E4F0}, {314, 0xFF10243E}, {316, 0xFFFFFFFF}, {317, 0xFF10243E},
            {336, kDemoButtonFocused}, {337, kDemoButtonHover}, {338, kDemoButtonHoverFocused}, {310, 22},
            {322, 10}, {323, 6},
        };
        RETURN_IF_ERROR(AddList(list, attributes, sizeof(attributes) / sizeof(attributes[0])));
        RETURN_IF_ERROR(AppendPropertyByte(list, 335, 1));
        // Filled in before the widget is made, because NewWidget stores the new widget in it; the
        // other order would wipe that pointer.
        gLanguageItems[i] = {names[i], nullptr, nullptr};
        auto* text = NewWidget<CStaticText>(page, &gLanguageItems[i], *list);
        if (text == nullptr)
            return EFI_OUT_OF_RESOURCES;
        text->SetState(WIDGET_STATE_NORMAL);
        BindText(text, texts[i]);
        // Comes last, once the state and the text are set. AddButtons follows the same order.
        text->UpdateFocusRegistration();
    }
    (void)state;
    return EFI_SUCCESS;
}

// Names, texts, tips and styles are parallel tables read with the same index, so a new button
// needs an entry in each, and kDemoButtonCount has to grow with them.
EFI_STATUS AddButtons(CDrawNode* bar) {
    static const CHAR8* const names[kDemoButtonCount] = {"Save", "Defaults", "Exit", "Boot", "Flash"};
    static const CHAR16* const texts[kDemoButtonCount] = {u"Save", u"Defaults", u"Exit", u"Boot", u"Flash"};
    static const CHAR16* const tips[kDemoButtonCount] = {u"Save the changes and reset", u"Load the standard defaults",
                                                           u"Leave without saving", u"Boot the first device",
                                                           u"Not available here"};
    static const UINT8 styles[kDemoButtonCount] = {BUTTON_STYLE_TEXT, BUTTON_STYLE_ICON_BEFORE,
                                                   BUTTON_STYLE_ICON_AFTER, BUTTON_STYLE_ICON_ABOVE,
                                                   BUTTON_STYLE_TEXT};
    for (UINT32 i = 0; i < kDemoButtonCount; i++) {
        PROPERTY_ENTRY** list = NewList();
        if (list == nullptr)
            return EFI_OUT_OF_RESOURCES;
        const UINT32 attributes[][2] = {
            {301, static_cast<UINT32>(DemoButtonX(i))}, {302, 0}, {303, kDemoButtonWidth}, {304, kDemoButtonHeight},
            {351, kDemoButtonWidth}, {350, 24}, {310, 22}, {305, 0xFFFFFFFF}, {315, 0xFF9098A0},
            {1000, 0xFF90A8D0}, {1001, 0xFFFFFFFF}, {1002, 0xFF6A7280}, {1003, 0xFFB0C8F0}, {1004, 0xFFFFFFFF},
            {1005, kDemoButtonNormal}, {1006, kDemoButtonFocused}, {1007, kDemoButtonGreyed},
            {1008, kDemoButtonHover}, {1009, kDemoButtonHoverFocused},
        };
        RETURN_IF_ERROR(AddList(list, attributes, sizeof(attributes) / sizeof(attributes[0])));
        RETURN_IF_ERROR(AppendPropertyByte(list, 352, styles[i]));
        RETURN_IF_ERROR(AppendPropertyByte(list, 312, 1));  // the label centred on its picture
        RETURN_IF_ERROR(AppendPropertyByte(list, 328, 1));
        // Beside an icon the button is as wide as its icon and text.
        if (styles[i] == BUTTON_STYLE_ICON_BEFORE || styles[i] == BUTTON_STYLE_ICON_AFTER)
            RETURN_IF_ERROR(AppendPropertyByte(list, 349, 1));
        RETURN_IF_ERROR(AppendPropertyByte(list, 393, 1));
        RETURN_IF_ERROR(AppendPropertyByte(list, 394, 1));
        RETURN_IF_ERROR(AppendPropertyByte(list, 401, 1));
        if (styles[i] != BUTTON_STYLE_TEXT) {
            // The icons: the arrow, the hand while focused or hovered.
            const UINT16 icons[5] = {kCursorArrowPicture, kCursorHandPicture, kCursorHandPicture, kCursorHandPicture,
                                     kCursorArrowPicture};
            // Each of the five slots needs two entries, the resource GUID at 377 + slot and the
            // picture number at 382 + slot. With five slots the ranges 377 to 381 and 382 to 386
            // meet without overlapping.
            for (UINT32 slot = 0; slot < 5; slot++) {
                RETURN_IF_ERROR(AppendPropertyEntry(list, 377 + slot, &kGuiResourceGuid, sizeof(EFI_GUID)));
                RETURN_IF_ERROR(AppendPropertyU16(list, 382 + slot, icons[slot]));
            }
        }
        gButtonItems[i] = {names[i], tips[i], nullptr};
        auto* button = NewWidget<CButton>(bar, &gButtonItems[i], *list);
        if (button == nullptr)
            return EFI_OUT_OF_RESOURCES;
        button->mCornerRadius = 8;
        // The last button, Flash, is greyed from the start, which goes with its tip "Not available
        // here".
        button->SetState(i == kDemoButtonCount - 1 ? WIDGET_STATE_GREYED : WIDGET_STATE_NORMAL);
        BindText(button, texts[i]);
        button->UpdateFocusRegistration();
        // Repaints once the state, the corner radius and the text are in place.
        button->RepaintByState();
    }
    return EFI_SUCCESS;
}

// The width is fixed at 440 and the height is left to follow the text. Null means the allocation
// failed; the callers ignore it and just go without that label.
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

// Adds a bare node with no component, which belongs to its parent. BuildDemoScene ignores the
// result, so a node that cannot be allocated costs the picture but not the scene.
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

// The list of widgets, in the order they were built, for the bar and the page.
CPageContainer* NewPage(CDrawNode* parent, GALLERY_ITEM* item, INT32 mode, INT32 x, INT32 y, INT32 w, INT32 h) {
    PROPERTY_ENTRY** list = NewList();
    if (list == nullptr)
        return nullptr;
    const UINT32 attributes[][2] = {{301, static_cast<UINT32>(x)}, {302, static_cast<UINT32>(y)},
                                    {303, static_cast<UINT32>(w)}, {304, static_cast<UINT32>(h)}};
    if (IsError(AddList(list, attributes, 4)) || IsError(AppendPropertyByte(list, 353, static_cast<UINT8>(mode))))
        return nullptr;
    // The item's address decides the class. BuildDemoScene casts the page it made with gPageItem
    // to CGalleryPage, so that item must go on selecting this class.
    CPageContainer* page = item == &gPageItem ? NewWidget<CGalleryPage>(parent, item, *list)
                                              : NewWidget<CPageContainer>(parent, item, *list);
    if (page != nullptr)
        page->SetState(WIDGET_STATE_NORMAL);
    return page;
}

}  // namespace

// Builds the first screen, then the two hidden ones, then the tooltip and cursor, and at last
// directs keys, pointer and focus to the first screen. An error returns at once and leaves what
// was built so far for ReleaseDemoScene.
EFI_STATUS BuildDemoScene(const DEMO_ASSETS* assets, INT32 width, INT32 height, DEMO_SCENE* out) {
    gAssets = assets;
    // Cleared first, so that after a failure the nodes not reached are null.
    ZeroBytes(out, sizeof(*out));
    // The font is registered before the first label is made. Without a typeface this step is
    // skipped and the scene is still built.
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
    // The tree has two layers: the screens go under content, while the tooltip and the cursor go
    // directly under the root. Both nodes are fetched after BuildScene, which sets them up.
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
    AddLabel(background, 60, 30, 34, 0xFFFFFFFF, u"Widget gallery");

    GUI_STATE* state = GetGuiState();
    CPointerDispatcher* dispatcher = GetPointerDispatcher();
    if (state == nullptr || dispatcher == nullptr)
        return EFI_OUT_OF_RESOURCES;

    // The languages page: static texts, the arrows move among them.
    CPageContainer* page = NewPage(background, &gPageItem, 0, kDemoPageX, kDemoPageY, kDemoPageWidth, kDemoPageHeight);
    if (page == nullptr)
        return EFI_OUT_OF_RESOURCES;
    gPage = static_cast<CGalleryPage*>(page);
    page->GetNode()->SetBackgroundColor(kDemoPageColour);
    page->GetNode()->SetTrackHighlight(1);
    RETURN_IF_ERROR(AddLanguages(page->GetNode()));
    out->Page = page->GetNode();

    // The shadowed panel with the two pictures: drag it, and let it go with some speed.
    auto* panel = new CElement(background);
    if (panel == nullptr)
        return EFI_OUT_OF_RESOURCES;
    panel->Release();
    CDrawNode* panelNode = panel->GetNode();
    panelNode->SetX(kDemoPanelX);
    panelNode->SetY(kDemoPanelY);
    panelNode->SetWidth(kDemoPanelWidth);
    panelNode->SetHeight(kDemoPanelHeight);
    panelNode->SetDrawShadow(1);
    panelNode->SetAcceptsPointer(1);
    panel->mFillColor = 0xFFF4F6FA;
    panel->mShadowMargin = 12;
    panel->mCornerRadius = 10;
    panel->mFlingDragMode = 1;
    // The bounds are for the panel's top left corner, so its size is taken off: on a screen 1000
    // wide, a panel 300 wide could move from 0 to 700 and would stay wholly visible.
    panel->mFlingTracker.SetBounds(0, width - kDemoPanelWidth, 0, height - kDemoPanelHeight);
    AddPicture(panelNode, assets->VolumePicture, 40, 40, 148, 92);
    // The first picture ends at 40 + 148 = 188, so this one at 212 leaves a gap of 24 and ends at
    // 360.
    AddPicture(panelNode, assets->FilePicture, 212, 40, 148, 92);
    AddLabel(panelNode, 40, 150, 18, 0xFF203040, u"From a firmware volume");
    AddLabel(panelNode, 40, 190, 18, 0xFF203040, u"and from a file: drag me");
    out->Panel = panelNode;
    gPanel = panel;
    // Reset before the timer is added, since the assignment would wipe the timer's id. It also
    // puts the last reported position back to the panel's starting place.
    gPanelWatch = CPanelWatch();
    gPanelWatch.mTimer = GetTimerManager()->AddCallbackTimer(&gPanelWatch, kPanelReportTicks);

    // The button bar: Tab and the arrows move along it.
    CPageContainer* bar = NewPage(background, &gBarItem, 2, 0, kDemoButtonY, width, kDemoButtonHeight);
    if (bar == nullptr)
        return EFI_OUT_OF_RESOURCES;
    RETURN_IF_ERROR(AddButtons(bar->GetNode()));
    // AddButtons has returned without error, so the Widget pointer of each item is set.
    for (UINT32 i = 0; i < kDemoButtonCount; i++)
        out->Buttons[i] = gButtonItems[i].Widget->GetNode();

    // The second screen, hidden until 'n'.
    RETURN_IF_ERROR(BuildMoreWidgets(content, background, assets->Log, &out->More));

    // The edit screen, hidden until 'e'.
    CDrawNode* edit = nullptr;
    RETURN_IF_ERROR(BuildEditWidgets(content, background, assets->Log, &edit));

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
    // Keys that no widget takes go to this node and so to CDemoScreen::OnKey. ShowMoreWidgets
    // moves the target when it switches screens.
    manager->mKeyTargetNode = background;
    // The hit test starts at content, so the tooltip and the cursor, which hang under the root, do
    // not catch the pointer lying beneath them.
    RETURN_IF_ERROR(dispatcher->PushHitTestRoot(content));
    root->Invalidate();
    // The first button takes the focus (the widgets of the page follow in the chain).
    SetFocusNode(state, out->Buttons[0]);
    return EFI_SUCCESS;
}

// The order matters: timers stop and focus and hover are cleared while the nodes still exist, then
// the tree is torn down, and the attribute lists and fonts are freed last because the widgets use
// them until then.
VOID ReleaseDemoScene() {
    ReleaseEditWidgets();
    CTimerManager* timers = GetTimerManager();
    // Stopped before the reset that wipes the id. Both timers call objects that work on nodes of
    // the scene, so they must not fire once it is gone.
    timers->StopTimer(gTooltipTimer.mTimer);
    gTooltipTimer = CTooltipTimer();
    timers->StopTimer(gPanelWatch.mTimer);
    gPanelWatch = CPanelWatch();
    GUI_STATE* state = GetGuiState();
    if (state != nullptr) {
        // The focus chain and the hover refer to widgets of this scene, so they are emptied before
        // TearDownScene removes them.
        ClearFocusChain(state);
        ClearPointerHover(state);
    }
    DisconnectOnScreenKeyboard();
    GetRootComponent()->TearDownScene();
    // Comes after the teardown because the second screen's widgets keep the lists that this call
    // frees.
    ReleaseMoreWidgets();
    gPage = nullptr;
    gPanel = nullptr;
    // The items are globals and outlive the scene, so their pointers to destroyed widgets are
    // cleared.
    for (GALLERY_ITEM& item : gButtonItems)
        item.Widget = nullptr;
    for (GALLERY_ITEM& item : gLanguageItems)
        item.Widget = nullptr;
    for (UINT32 i = 0; i < gListCount; i++) {
        FreePropertyList(gLists[i]);
        gLists[i] = nullptr;
    }
    // Lets the next build start again at the first slot; the slots were set to null above, so its
    // lists begin empty.
    gListCount = 0;
    ReleaseGuiFonts();
    // Cleared at the end; from here on Log does nothing.
    gAssets = nullptr;
}

// ---- Pointer adapter ----

CFirmwareMouseAdapter::CFirmwareMouseAdapter(FIRMWARE_MOUSE_PROTOCOL* mouse) { mMouseService = mouse; }

// Gives EFI_SUCCESS when there is something new to handle. EFI_NOT_READY covers a missing service
// and a failed read, where *out is left alone, and also an unchanged reading, where *out is still
// written.
EFI_STATUS CFirmwareMouseAdapter::ReadPointer(POINTER_STATE* out) {
    FIRMWARE_MOUSE_PROTOCOL* mouse = mMouseService;
    if (mouse == nullptr || mouse->GetPosition == nullptr || mouse->GetButtonEvent == nullptr)
        return EFI_NOT_READY;
    INT32 x = 0, y = 0, z = 0;
    UINT32 event = kMouseButtonNone;
    if (IsError(mouse->GetPosition(mouse, &x, &y, &z)))
        return EFI_NOT_READY;
    // Over the on-screen keyboard the buttons are the keyboard's: the position alone.
    if (x >= 0 && y >= 0 && RoutePointerToOnScreenKeyboard(static_cast<UINT32>(x), static_cast<UINT32>(y)))
        event = kMouseButtonNone;
    else if (IsError(mouse->GetButtonEvent(mouse, &event)))
        return EFI_NOT_READY;
    // Starts from zero because the comparison below is made over the raw bytes of the whole
    // structure, including whatever is not set here.
    POINTER_STATE now = {};
    now.X = x;
    now.Y = y;
    // The service reports one event per read, so at most one of these five flags is set; a left
    // button event gives Left alone.
    now.Left = event == kMouseButtonLeft;
    now.Right = event == kMouseButtonRight;
    now.Middle = event == kMouseButtonMiddle;
    now.WheelUp = event == kMouseWheelUp;
    now.WheelDown = event == kMouseWheelDown;
    // mFirst lets the first reading through whatever mLast holds. If the pointer then rests at
    // 100, 100 without a button event, the second equal reading returns EFI_NOT_READY.
    bool same = !mFirst && CompareBytes(&now, &mLast, sizeof(now)) == 0;
    mFirst = false;
    mLast = now;
    *out = now;
    return same ? EFI_NOT_READY : EFI_SUCCESS;
}

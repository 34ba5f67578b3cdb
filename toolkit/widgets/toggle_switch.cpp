// The toggle switch: its ten pictures by case and position, the labels on its halves, and
// the flip request to its owner.
#include "toolkit/widgets/toggle_switch.h"

#include "platform/lib/memory.h"
#include "platform/lib/strings.h"
#include "toolkit/gui_fonts.h"
#include "toolkit/widgets/list_item.h"

namespace {

// Draws a two-state value as a picture with a label over each half, and turns a click or Enter
// into a request for the opposite value. The request runs from Activate through the callback to
// OnToggled, which sends an event and leaves mOn alone; BindData is where mOn is set.
// InitFromAttributes fills the tables of files, sources and ids that the case tables index, and
// RepaintByState picks a picture and a label colour from state, latch, hover and focus.
constexpr UINT32 kLabelColour = 0xFF1CECFE;
constexpr UINT32 kPointerEntered = 28;
constexpr UINT32 kPointerLeft = 29;

// Attribute index i is file 501 + i, source 539 + i and id 549 + i.
constexpr TOGGLE_CASE_PICTURES kNormalPictures = {0, 1, 0, 1, 0, 1};        // 501/502, 539/540, 549/550
constexpr TOGGLE_CASE_PICTURES kGreyedPictures = {2, 3, 2, 3, 2, 3};        // 503/504, 541/542, 551/552
constexpr TOGGLE_CASE_PICTURES kHoverPictures = {4, 5, 4, 5, 6, 7};         // 505/506, 543/544, 555/556
constexpr TOGGLE_CASE_PICTURES kFocusedPictures = {6, 7, 8, 9, 8, 9};       // 507/508, 547/548, 557/558
constexpr TOGGLE_CASE_PICTURES kHoverFocusedPictures = {8, 9, 6, 7, 4, 5};  // 509/510, 545/546, 553/554

class CToggleCallback final : public CItemCallback {
public:
    explicit CToggleCallback(CToggleSwitch* toggle) : CItemCallback(toggle) {}
    VOID Invoke(UINT32 index) override { static_cast<CToggleSwitch*>(mTarget)->OnToggled(index); }
};

// Returns a pool copy that the caller must free, or null when the entry yields no GUID or the
// allocation fails.
EFI_GUID* CopyGuid(const PROPERTY_ENTRY* entry) {
    EFI_GUID guid;
    if (!PropertyGuid(entry, &guid))
        return nullptr;
    return static_cast<EFI_GUID*>(AllocateCopyBuffer(sizeof(guid), &guid));
}

// The returned pointer carries no reference: the label lives as long as its node keeps it. The
// font size is cut to a whole number, so a vertical scale of 1.25 gives 17 from 17.5.
CLabel* NewLabel(CDrawNode* parent) {
    auto* label = new CLabel(parent);
    if (label == nullptr)
        return nullptr;
    label->Release();  // its node holds it
    label->mFontSize = static_cast<INT32>(14.0f * gScreenScaleY);
    if (CDrawNode* node = label->GetNode()) {
        node->SetForegroundColor(kLabelColour);
        node->SetAutoSize(1);
        node->SetAutoSizeHeight(1);
    }
    return label;
}

}  // namespace

CToggleSwitch::CToggleSwitch(CDrawNode* parent) : CWidget(parent) {
    mInsetX = mInsetY = 0;
    if (mInnerNode != nullptr) {
        mInnerNode->SetHorizontalMargin(0);
        mInnerNode->SetVerticalMargin(0);
        mSwitchNode = new CDrawNode(mInnerNode);
    }
    if (mSwitchNode != nullptr) {
        mSwitchNode->SetVisible(1);
        mLeftLabel = NewLabel(mSwitchNode);
        mRightLabel = NewLabel(mSwitchNode);
    }
    // Every source starts as the GUI resource GUID, so a picture can be given by its id alone. A
    // failed allocation leaves null, which ShowCase and ShowSource check for.
    for (EFI_GUID*& guid : mSourceGuids)
        guid = static_cast<EFI_GUID*>(AllocateCopyBuffer(sizeof(EFI_GUID), &kGuiResourceGuid));
    mToggleCallback = new CToggleCallback(this);
}

CToggleSwitch::~CToggleSwitch() {
    if (mToggleCallback != nullptr)
        mToggleCallback->Release();
    mToggleCallback = nullptr;
    // The labels let go of their texts while their nodes live.
    if (mNode != nullptr) {
        for (CLabel* label : Labels())
            if (label != nullptr)
                label->SetText(nullptr);
    }
    FreePoolAndClear(&mLeftText);
    FreePoolAndClear(&mRightText);
    for (UINT32 i = 0; i < kToggleSwitchPictures; i++) {
        FreePoolAndClear(&mPictureFiles[i]);
        FreePoolAndClear(&mSourceGuids[i]);
    }
}

// ---- Pictures ----

BOOLEAN CToggleSwitch::HasPicture(UINT32 fileIndex, UINT32 idIndex) const {
    return mPictureFiles[fileIndex] != nullptr || mPictureIds[idIndex] != 0;
}

// These flags are a looser test than ShowCase: a file for on and an id for off set the flag, while
// ShowCase wants both positions from the same kind and returns FALSE.
VOID CToggleSwitch::UpdatePictureFlags() {
    mHasHoverImage = HasPicture(kHoverPictures.On, kHoverPictures.OnId) &&
                     HasPicture(kHoverPictures.Off, kHoverPictures.OffId);
    mHasGreyedImage = HasPicture(kGreyedPictures.On, kGreyedPictures.OnId) &&
                      HasPicture(kGreyedPictures.Off, kGreyedPictures.OffId);
}

VOID CToggleSwitch::ShowFile(UINT32 index) {
    if (mSwitchNode == nullptr || mPictureFiles[index] == nullptr)
        return;
    mSwitchNode->SetShowImage(1);
    mSwitchNode->SetImageById(mPictureFiles[index], 0);
}

VOID CToggleSwitch::ShowSource(UINT32 sourceIndex, UINT32 idIndex) {
    if (mSwitchNode == nullptr || mSourceGuids[sourceIndex] == nullptr)
        return;
    mSwitchNode->SetShowImage(1);
    mSwitchNode->SetImageById(mSourceGuids[sourceIndex], mPictureIds[idIndex]);
}

// A source picture needs its id: id 0 would name the firmware file of the source GUID.
BOOLEAN CToggleSwitch::ShowCase(const TOGGLE_CASE_PICTURES& pictures) {
    // Both positions must be present before either is shown, so within a case a flip does not mix
    // a file with a source picture. The hover case needs files 4 and 5, and mOn picks 4.
    if (mPictureFiles[pictures.On] != nullptr && mPictureFiles[pictures.Off] != nullptr) {
        ShowFile(mOn ? pictures.On : pictures.Off);
        return TRUE;
    }
    if (mSourceGuids[pictures.OnSource] != nullptr && mSourceGuids[pictures.OffSource] != nullptr &&
        mPictureIds[pictures.OnId] != 0 && mPictureIds[pictures.OffId] != 0) {
        if (mOn)
            ShowSource(pictures.OnSource, pictures.OnId);
        else
            ShowSource(pictures.OffSource, pictures.OffId);
        return TRUE;
    }
    return FALSE;
}

VOID CToggleSwitch::RepaintByState() {
    if (mNode == nullptr || mSwitchNode == nullptr)
        return;
    UINT32 colourCode;
    // The order of the tests is the priority: greyed or latched overrides hover and focus.
    if (mState == WIDGET_STATE_GREYED || mLatched) {
        colourCode = 315;
        if (mHasGreyedImage)
            (void)ShowCase(kGreyedPictures);  // FALSE: the switch keeps its picture
    } else if (mHover) {
        colourCode = mFocused ? 317 : 316;
        // With focus and hover together the combined pictures are tried first; if that case is
        // incomplete the plain hover pictures stand in, while the label colour remains that of
        // code 317.
        BOOLEAN shown = mFocused && ShowCase(kHoverFocusedPictures);
        if (!shown && mHasHoverImage)
            (void)ShowCase(kHoverPictures);
    } else if (mFocused) {
        colourCode = 314;
        (void)ShowCase(kFocusedPictures);
    } else {
        colourCode = 305;
        const TOGGLE_CASE_PICTURES& p = kNormalPictures;
        if (mOn && mPictureFiles[p.On] != nullptr)
            ShowFile(p.On);
        else if (mPictureFiles[p.Off] != nullptr)
            ShowFile(p.Off);
        else if (mOn && mPictureIds[p.OnId] != 0)
            ShowSource(p.OnSource, p.OnId);
        else if (mPictureIds[p.OffId] != 0)
            ShowSource(p.OffSource, p.OffId);
    }
    // A kept word of 0 is taken as no colour for the case, and the labels retain the one they
    // have.
    const UINT32 colour = KeptWord(colourCode);
    CDrawNode* left = LabelNode(mLeftLabel);
    CDrawNode* right = LabelNode(mRightLabel);
    if (colour != 0 && left != nullptr && left->GetForegroundColor() != colour)
        left->SetForegroundColor(colour);
    if (colour != 0 && right != nullptr && right->GetForegroundColor() != colour)
        right->SetForegroundColor(colour);
}

// ---- Pointer, keys and focus ----

VOID CToggleSwitch::OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    (void)y, (void)flags, (void)hit;
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mNode == nullptr)
        return;
    // At width 100 half is 50: a switch that is on reacts from x 51 up, one that is off from x 49
    // down, and x 50 does nothing in either state.
    const INT32 half = mNode->GetWidth() / 2;
    if ((mOn && x > half) || (!mOn && x < half))
        Activate();
}

// The mHover test lets one entry event out per stay, however often the pointer moves over the
// switch. The event value is 0 here and 1 on leaving, and neither goes out when the node is not
// selectable.
VOID CToggleSwitch::OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN || mHover == 1)
        return;
    CWidget::OnHover(x, y, flags, hit);
    mHover = 1;
    RepaintByState();
    UINT32 value = 0;
    if (HasEventTarget() && mNode != nullptr && mNode->GetSelectable())
        SendEvent(kPointerEntered, &value);
}

VOID CToggleSwitch::OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) {
    if (mState == WIDGET_STATE_GREYED || mState == WIDGET_STATE_HIDDEN)
        return;
    CWidget::OnHoverLeave(x, y, flags, hit);
    mHover = 0;
    RepaintByState();
    UINT32 value = 1;
    if (HasEventTarget() && mNode != nullptr && mNode->GetSelectable())
        SendEvent(kPointerLeft, &value);
}

UINT8 CToggleSwitch::OnKey(UINT32 action) {
    if (action == KEY_ACTION_ENTER) {
        Activate();
        return 1;
    }
    return CWidget::OnKey(action);
}

VOID CToggleSwitch::OnFocusGained(UINTN argument) {
    CWidget::OnFocusGained(argument);
    RepaintByState();
}

VOID CToggleSwitch::OnFocusLost(UINTN argument) {
    CWidget::OnFocusLost(argument);
    RepaintByState();
}

VOID CToggleSwitch::Activate() {
    if (mToggleCallback != nullptr)
        mToggleCallback->Invoke(mOn ? 0 : 1);
}

// Leaves mOn unchanged, so until the owner binds a new value a second request asks for the same
// state again.
VOID CToggleSwitch::OnToggled(UINT32 state) {
    if (mEventHandler == nullptr || mNode == nullptr || !mNode->GetSelectable())
        return;
    SendEvent(WIDGET_EVENT_VALUE_CHANGED, &state);
}

// ---- Geometry ----

VOID CToggleSwitch::OnXChanged() {
    if (mSwitchNode == nullptr)
        return;
    mSwitchNode->SetX(0);
    if (mLabelStyle == 0)
        return;
    // The labels are centred on the quarter points. On a switch 200 wide these are 50 and 150, so
    // labels 100 wide get x 0 and 100, and labels 30 wide get 35 and 135.
    const INT32 width = mSwitchNode->GetWidth();
    if (CDrawNode* left = LabelNode(mLeftLabel))
        left->SetX(width / 4 - left->GetWidth() / 2);
    if (CDrawNode* right = LabelNode(mRightLabel))
        right->SetX(3 * width / 4 - right->GetWidth() / 2);
}

VOID CToggleSwitch::OnYChanged() {
    if (mSwitchNode == nullptr)
        return;
    mSwitchNode->SetY(0);
    if (mLabelStyle == 0)
        return;
    const INT32 height = mSwitchNode->GetHeight();
    for (CLabel* label : Labels())
        if (CDrawNode* node = LabelNode(label))
            node->SetY(height / 2 - node->GetHeight() / 2);
}

VOID CToggleSwitch::OnWidthChanged() {
    if (mNode == nullptr || mInnerNode == nullptr || mSwitchNode == nullptr)
        return;
    // The width passes down from node to inner node to switch node, so each step relies on the one
    // before. With no inset a node 200 wide gives labels of 100 each.
    mInnerNode->SetWidth(mNode->GetWidth() - 2 * mInsetX);
    mSwitchNode->SetWidth(mInnerNode->GetWidth());
    if (mLabelStyle == 0)
        return;
    for (CLabel* label : Labels())
        if (CDrawNode* node = LabelNode(label))
            node->SetWidth(mSwitchNode->GetWidth() / 2);
}

VOID CToggleSwitch::OnHeightChanged() {
    if (mNode == nullptr || mInnerNode == nullptr || mSwitchNode == nullptr)
        return;
    mInnerNode->SetHeight(mNode->GetHeight() - 2 * mInsetY);
    mSwitchNode->SetHeight(mInnerNode->GetHeight());
}

// ---- Attributes, value and state ----

VOID CToggleSwitch::MakeLabelTexts(BOOLEAN upperCase) {
    const CHAR16* left = mLabelStyle == 1 ? (upperCase ? u"ON" : u"On") : u"PWM";
    const CHAR16* right = mLabelStyle == 1 ? (upperCase ? u"OFF" : u"Off") : u"DC";
    CHAR16** texts[2] = {&mLeftText, &mRightText};
    const CHAR16* words[2] = {left, right};
    for (int i = 0; i < 2; i++) {
        // A text that exists is kept, so the first call settles both the words and their case:
        // after InitFromAttributes has made On and Off, the upper-case call from BindData changes
        // nothing.
        if (*texts[i] != nullptr)
            continue;
        *texts[i] = static_cast<CHAR16*>(AllocateZeroedBuffer(kToggleLabelTextBytes));
        if (*texts[i] != nullptr)
            (void)CopyString(*texts[i], kToggleLabelTextBytes / sizeof(CHAR16), words[i]);  // the words fit
    }
    if (mLeftLabel != nullptr)
        mLeftLabel->SetText(mLeftText);
    if (mRightLabel != nullptr)
        mRightLabel->SetText(mRightText);
}

VOID CToggleSwitch::InitFromAttributes(const PROPERTY_ENTRY* list) {
    CWidget::InitFromAttributes(list);
    FOR_EACH_PROPERTY_ENTRY(entry, list) {
        const UINT32 code = entry->Code;
        if (code == 398) {
            mLabelStyle = PropertyU32(entry);
        } else if (code >= 501 && code <= 510) {
            // The old copy is freed before the new one is made, so an entry without a readable
            // GUID empties the slot, whereas a source slot keeps its GUID. Attribute 505 lands in
            // index 4.
            FreePoolAndClear(&mPictureFiles[code - 501]);
            mPictureFiles[code - 501] = CopyGuid(entry);
        } else if (code >= 539 && code <= 548) {
            // Into the 16-byte buffer; a short value is refused and the source stays.
            if (mSourceGuids[code - 539] != nullptr)
                (void)PropertyGuid(entry, mSourceGuids[code - 539]);
        } else if (code >= 549 && code <= 558) {
            mPictureIds[code - 549] = PropertyU16(entry);
        } else {
            continue;
        }
        UpdatePictureFlags();
    }
    // Without labels there is nothing to lay out, and this path ends before the repaint; the
    // picture comes with a later one, such as that in BindData.
    if (mLabelStyle == 0) {
        for (CLabel* label : Labels())
            if (CDrawNode* node = LabelNode(label))
                node->SetVisible(0);
        return;
    }
    MakeLabelTexts(FALSE);
    RepaintByState();
    OnXChanged();
    OnYChanged();
    OnWidthChanged();
    OnHeightChanged();
}

VOID CToggleSwitch::BindData(VOID* value, UINTN size) {
    CWidget::BindData(value, size);
    // One byte is read, so a kept size of 0 for a value that was passed with a real size blocks
    // the read and mOn stays. Any non-zero byte counts as on: 5 gives 1.
    if (mValue != nullptr && (mValueSize != 0 || size == 0))
        mOn = *static_cast<const UINT8*>(mValue) != 0 ? 1 : 0;
    if (mLabelStyle != 0)
        MakeLabelTexts(TRUE);
    // The look follows the bound value.
    RepaintByState();
}

VOID CToggleSwitch::SetState(INT32 state) {
    CWidget::SetState(state);
    if (mSwitchNode == nullptr)
        return;
    // Hidden takes away the switch node and skips the repaint; every other state, greyed included,
    // shows it again.
    if (state == WIDGET_STATE_HIDDEN) {
        mSwitchNode->SetVisible(0);
        return;
    }
    mSwitchNode->SetVisible(1);
    RepaintByState();
}

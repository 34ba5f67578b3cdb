// CToggleSwitch (kind 1003): a two-state value shown as one picture (the switch on or off)
// with two labels over its halves, "On"/"Off" or "PWM"/"DC". A click on the half that is not
// the current state, or Enter, asks the owner to flip the value (event 9 with the new state);
// the switch changes its look only when the owner binds the new value.
#pragma once

#include "toolkit/label.h"
#include "toolkit/widgets/item_callback.h"
#include "toolkit/widgets/widget.h"

constexpr UINT32 kToggleSwitchPictures = 10;
constexpr INT32 kToggleLabelTextBytes = 100;

// A case's pictures: for each position the attribute index (0-9) into the file, source and
// id ranges, which follow three different orders of the cases.
struct TOGGLE_CASE_PICTURES {
    UINT8 On;  // picture file
    UINT8 Off;
    UINT8 OnSource;
    UINT8 OffSource;
    UINT8 OnId;
    UINT8 OffId;
};

class CToggleSwitch : public CWidget {
public:
    explicit CToggleSwitch(CDrawNode* parent);
    ~CToggleSwitch() override;

    VOID OnClick(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 7
    VOID OnHover(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;       // 15
    VOID OnHoverLeave(INT32 x, INT32 y, UINT32 flags, CDrawNode* hit) override;  // 16
    UINT8 OnKey(UINT32 action) override;                                          // 21
    VOID OnFocusGained(UINTN argument) override;                                  // 22
    VOID OnFocusLost(UINTN argument) override;                                    // 23
    VOID OnXChanged() override;                                                   // 24
    VOID OnYChanged() override;                                                   // 25
    VOID OnWidthChanged() override;                                               // 26
    VOID OnHeightChanged() override;                                              // 27
    VOID Activate() override;                                                     // 40
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;                 // 41
    VOID BindData(VOID* value, UINTN size) override;                              // 47
    VOID SetState(INT32 state) override;                                          // 48
    CDrawNode* GetContentNode() override { return mSwitchNode; }                  // 53
    VOID RepaintByState() override;                                               // 61

    // The toggle callback: event 9 with the new state for the owner.
    VOID OnToggled(UINT32 state);

    UINT32 mLabelStyle = 1;  // 0 none, 1 On/Off, other PWM/DC
    CLabel* mLeftLabel = nullptr;   // the node tree holds both
    CLabel* mRightLabel = nullptr;
    CHAR16* mLeftText = nullptr;    // owned, 100 bytes
    CHAR16* mRightText = nullptr;
    CDrawNode* mSwitchNode = nullptr;
    EFI_GUID* mPictureFiles[kToggleSwitchPictures] = {};    // owned; attributes 501-510
    UINT16 mPictureIds[kToggleSwitchPictures] = {};         // 549-558
    EFI_GUID* mSourceGuids[kToggleSwitchPictures] = {};     // owned 16 bytes each; 539-548
    UINT8 mOn = 0;
    CItemCallback* mToggleCallback = nullptr;  // one reference

private:
    BOOLEAN HasPicture(UINT32 fileIndex, UINT32 idIndex) const;
    VOID UpdatePictureFlags();
    // Shows the case's file pictures when both exist, else its source pictures when both
    // have an id; FALSE when neither.
    BOOLEAN ShowCase(const TOGGLE_CASE_PICTURES& pictures);
    VOID ShowFile(UINT32 index);
    VOID ShowSource(UINT32 sourceIndex, UINT32 idIndex);
    VOID MakeLabelTexts(BOOLEAN upperCase);
    struct LABEL_PAIR {
        CLabel* Labels[2];
        CLabel* const* begin() const { return Labels; }
        CLabel* const* end() const { return Labels + 2; }
    };
    LABEL_PAIR Labels() const { return {{mLeftLabel, mRightLabel}}; }
    CDrawNode* LabelNode(CLabel* label) const { return label != nullptr ? label->GetNode() : nullptr; }
};

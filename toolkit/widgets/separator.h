// CSeparator (kind 1018): a 2-pixel horizontal line across the middle of its area, in the
// widget's text colour (white without one).
#pragma once

#include "toolkit/widgets/decoration.h"
#include "toolkit/widgets/widget.h"

constexpr INT32 kSeparatorLineHeight = 2;
constexpr UINT32 kSeparatorDefaultColour = 0xFFFFFFFF;

class CSeparator : public CWidget {
public:
    explicit CSeparator(CDrawNode* parent);

    VOID OnXChanged() override;                                    // 24
    VOID OnYChanged() override;                                    // 25
    VOID OnWidthChanged() override;                                // 26
    VOID OnHeightChanged() override;                               // 27
    VOID InitFromAttributes(const PROPERTY_ENTRY* list) override;  // 41
    VOID SetState(INT32 state) override;                           // 48
    CDrawNode* GetContentNode() override;                          // 53

    CDecoration* mLine = nullptr;  // on the inner node; the node tree holds it

private:
    VOID PlaceLine();
};

/* The public header as a C host compiles it: it must build as C, and the records keep
 * the host's field order and integer widths with this platform's natural alignment
 * (pointer fields take the pointer's size). */
#include <stddef.h>

#include "inkpopup/inkpopup.h"

#define PTR sizeof(void*)

_Static_assert(offsetof(CartridgeInfo, m1) == 0, "m1");
_Static_assert(offsetof(CartridgeInfo, m2) == 1, "m2");
_Static_assert(offsetof(CartridgeInfo, m3) == 3, "m3");
_Static_assert(offsetof(CartridgeInfo, nNotyfyColor) == 4, "nNotyfyColor");
_Static_assert(offsetof(CartridgeInfo, byCondition) == 5, "byCondition");
_Static_assert(offsetof(CartridgeInfo, pszName) == (PTR > 8 ? PTR : 8), "pszName");
_Static_assert(offsetof(CartridgeInfo, dwExtra) == offsetof(CartridgeInfo, pszName) + PTR, "dwExtra");
_Static_assert(offsetof(CartridgeInfo, dwViewParam) == offsetof(CartridgeInfo, dwExtra) + 4, "dwViewParam");
_Static_assert(sizeof(((CartridgeInfo*)0)->dwExtra) == 4 && sizeof(((CartridgeInfo*)0)->dwViewParam) == 4, "widths");

_Static_assert(offsetof(PopupRequest, ViewType) == 0, "ViewType");
_Static_assert(offsetof(PopupRequest, nViewMode) == PTR, "nViewMode");
_Static_assert(offsetof(PopupRequest, nColorMax) == PTR + 4, "nColorMax");
_Static_assert(offsetof(PopupRequest, pCartridges) == (PTR + 8 + PTR - 1) / PTR * PTR, "pCartridges");
_Static_assert(sizeof(char16_t) == 2, "UTF-16 code units");

/* The sizes seen by the C compiler, compared with the C++ view by the test. */
size_t inkpopup_c_sizeof_cartridge(void) { return sizeof(CartridgeInfo); }
size_t inkpopup_c_sizeof_request(void) { return sizeof(PopupRequest); }

/* Every export's argument list as a C host sees it (checked by type, nothing is linked). */
#define SAME_TYPE(f, type) _Static_assert(__builtin_types_compatible_p(__typeof__(&f), type), #f)
typedef const char16_t* W;
typedef const char* A;
SAME_TYPE(FY07BrisvoPopupA, int32_t (*)(A, A, A, const PopupRequest*));
SAME_TYPE(FY07BrisvoPopupW, int32_t (*)(W, W, W, const PopupRequest*));
SAME_TYPE(FY09BrisvoPopupA, int32_t (*)(A, A, A, const PopupRequest*, int32_t, int32_t));
SAME_TYPE(FY09BrisvoPopupW, int32_t (*)(W, W, W, const PopupRequest*, int32_t, int32_t, W));
SAME_TYPE(FY07BrisvoClose, void (*)(void));
SAME_TYPE(FY07BrisvoCloseExA, int32_t (*)(A));
SAME_TYPE(FY07BrisvoCloseExW, int32_t (*)(W));
SAME_TYPE(FY07BrisvoDeleteCashA, int32_t (*)(A));
SAME_TYPE(FY07BrisvoDeleteCashW, int32_t (*)(W));
SAME_TYPE(FY08BrisvoIsAllowInvitationA, int32_t (*)(void));
SAME_TYPE(FY08BrisvoIsAllowInvitationW, int32_t (*)(W, W, W, W, const void*, int32_t));
SAME_TYPE(FY08BrisvoIsInvitationTimerA, int32_t (*)(void));
SAME_TYPE(FY08BrisvoIsInvitationTimerW, int32_t (*)(W, W));
SAME_TYPE(FY09BrisvoMaintenancePopUpA, int32_t (*)(void));
SAME_TYPE(FY09BrisvoMaintenancePopUpW, int32_t (*)(W, W, W, W));
SAME_TYPE(FY11BrisvoMaintenancePopUpW, int32_t (*)(W, W, W, W, W));

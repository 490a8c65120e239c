/* inkpopup: the popup module a printer status monitor loads to show ink reminders,
 * waste-pad maintenance notices and invitations.
 *
 * Every function is synchronous and answers a signed 32-bit code:
 *   -3  a required argument is null
 *   -2  another popup of the same kind is already shown for this printer
 *   -1  any other failure
 *  -10  the web browser control cannot be created
 * otherwise the dialog's result (2 cancelled, 17553 remind me later, 17554 already purchased).
 *
 * Wide strings are UTF-16 (char16_t), null-terminated. Narrow strings ("A" forms) are in
 * the machine's ANSI code page.
 */
#ifndef INKPOPUP_INKPOPUP_H
#define INKPOPUP_INKPOPUP_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t in C */
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define INKPOPUP_API __attribute__((visibility("default")))

/* One cartridge reading. Field order and integer widths are fixed; the pointer field
 * takes the platform's natural size and alignment. */
typedef struct CartridgeInfo {
    uint8_t m1;             /* first level value for the ink meter */
    uint8_t m2;             /* second level value */
    uint8_t reserved2;      /* not read */
    uint8_t m3;             /* remaining ink; 0 means empty */
    uint8_t nNotyfyColor;   /* colour code, must be non-zero */
    uint8_t byCondition;    /* 0 normal, 1 low, 2 end, 3..6 special states */
    uint8_t reserved6[2];   /* alignment gap */
    const char16_t* pszName; /* cartridge name, or two names separated by '|' */
    uint32_t dwExtra;       /* handed unchanged to the ink meter */
    uint32_t dwViewParam;   /* read from the first record only, for view mode 12 */
} CartridgeInfo;

/* The host's request for an ink popup. */
typedef struct PopupRequest {
    const char16_t* ViewType;     /* "MENU", "AUTO20", "AUTO10", "AUTO05", "AUTO00", "INVITE", "CLOSE" */
    int32_t nViewMode;            /* 0, 10, 11, 12, 20, 30 or 40 */
    int32_t nColorMax;            /* number of cartridge records, > 0 */
    const CartridgeInfo* pCartridges;
} PopupRequest;

/* Ink reminder popups. */
INKPOPUP_API int32_t FY07BrisvoPopupA(const char* lpszFriendlyName, const char* lpszBitmapResrcName,
                                      const char* lpszStringResrcName, const PopupRequest* lpRequest);
INKPOPUP_API int32_t FY07BrisvoPopupW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                                      const char16_t* lpszStringResrcName, const PopupRequest* lpRequest);
INKPOPUP_API int32_t FY09BrisvoPopupA(const char* lpszFriendlyName, const char* lpszBitmapResrcName,
                                      const char* lpszStringResrcName, const PopupRequest* lpRequest,
                                      int32_t bReadInkCodes, int32_t nReserved);
INKPOPUP_API int32_t FY09BrisvoPopupW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                                      const char16_t* lpszStringResrcName, const PopupRequest* lpRequest,
                                      int32_t bReadInkCodes, int32_t nReserved, const char16_t* lpszStringFile);

/* Closing running popups, also those of other processes. */
INKPOPUP_API void FY07BrisvoClose(void);
INKPOPUP_API int32_t FY07BrisvoCloseExA(const char* lpszFriendlyName);
INKPOPUP_API int32_t FY07BrisvoCloseExW(const char16_t* lpszFriendlyName);

/* Removing a printer's page cache; the argument is the printer driver's name. */
INKPOPUP_API int32_t FY07BrisvoDeleteCashA(const char* lpszCacheName);
INKPOPUP_API int32_t FY07BrisvoDeleteCashW(const char16_t* lpszCacheName);

/* Invitation questions. The "A" forms are not supported and answer 0. */
INKPOPUP_API int32_t FY08BrisvoIsAllowInvitationA(void);
INKPOPUP_API int32_t FY08BrisvoIsAllowInvitationW(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName,
                                                  const char16_t* lpszModelID, const char16_t* lpSerialID,
                                                  const void* lpReserved, int32_t nMode);
INKPOPUP_API int32_t FY08BrisvoIsInvitationTimerA(void);
INKPOPUP_API int32_t FY08BrisvoIsInvitationTimerW(const char16_t* lpszFriendlyName, const char16_t* lpszDriverName);

/* Waste-pad maintenance popups. The "A" form is not supported and answers -1. */
INKPOPUP_API int32_t FY09BrisvoMaintenancePopUpA(void);
INKPOPUP_API int32_t FY09BrisvoMaintenancePopUpW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                                                 const char16_t* lpszStringResrcName, const char16_t* lpszStringFile);
INKPOPUP_API int32_t FY11BrisvoMaintenancePopUpW(const char16_t* lpszFriendlyName, const char16_t* lpszBitmapResrcName,
                                                 const char16_t* lpszStringResrcName, const char16_t* lpszWPBParam,
                                                 const char16_t* lpszStringFile);

#ifdef __cplusplus
}
#endif

#endif

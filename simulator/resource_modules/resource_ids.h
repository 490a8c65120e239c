/* Resource and control numbers of the sample product resource modules: the numbers the
 * popup module looks for, shared by the resource scripts and the tests. */
#ifndef INKPOPUP_RESOURCE_IDS_H
#define INKPOPUP_RESOURCE_IDS_H

/* Ink reminder dialog and its window icon */
#define IDD_INK_REMINDER          17500
#define IDR_MAINFRAME             128
#define IDC_BANNER_PLACEHOLDER    17550
#define IDC_BUY_INK               17552
#define IDC_CLOSE_LATER           17553
#define IDC_ALREADY_PURCHASED     17554
#define IDC_REMAIN_BAR            17556
#define IDC_REMAIN_DIAL           17557
#define IDC_REMAIN_LABEL_LEFT     17558
#define IDC_REMAIN_LABEL_RIGHT    17559
#define IDC_GAUGE_FIRST           17560
#define IDC_SLOT_NAME_FIRST       17570
#define IDC_SLOT_CODE_FIRST       17580
#define IDC_MESSAGE_LINE          17591
#define IDC_LOGO                  17592
#define IDC_GROUP_CAPTION         17593
#define IDC_PRINT_LINK            17594
#define IDC_INK_CODES_CAPTION     17595
#define IDC_MOBILE_LINK           17596

/* Waste-pad maintenance dialog */
#define IDD_MAINTENANCE           17700
#define IDC_MAINTE_DESCRIPTION    17701
#define IDC_MAINTE_CLOSE          17702
#define IDC_MAINTE_NO_AGAIN       17703

/* Strings */
#define IDS_BAR_CAPTION           17508
#define IDS_DIAL_LEFT             17509
#define IDS_DIAL_RIGHT            17510
#define IDS_BANNER_TITLE          17535

/* Pages and their pictures */
#define IDH_DEFAULT_BANNER        17555
#define IDH_PROMOTION_BANNER      17660
#define IDR_INK_TANKS             17601
#define IDR_BANNER_BACKGROUND     17602
#define IDR_INK_DROP              17603

/* Gauge icon bitmaps (mask at id + 2) and the remaining-ink view's icons */
#define IDB_GAUGE_WARNING_32      15000
#define IDB_GAUGE_END_32          15001
#define IDB_GAUGE_WARNING_24      15004
#define IDB_GAUGE_END_24          15005
#define IDB_GAUGE_WARNING_16      15008
#define IDB_GAUGE_END_16          15009
#define IDB_GAUGE_WARNING_12      15012
#define IDB_GAUGE_END_12          15013
#define IDI_INK_LOW               15110
#define IDI_INK_END               15111

#endif

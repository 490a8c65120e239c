/* Window, dialog and control constants for our resource scripts.
 *
 * Written for this project from the published Win32 documentation of window styles,
 * dialog box styles, button and static control styles and language identifiers; only
 * what the scripts use. The values are the documented ones, because the templates carry
 * them to the dialog manager unchanged. */
#ifndef INKPOPUP_RC_CONSTANTS_H
#define INKPOPUP_RC_CONSTANTS_H

/* Window styles */
#define WS_OVERLAPPED     0x00000000L
#define WS_POPUP          0x80000000L
#define WS_CHILD          0x40000000L
#define WS_VISIBLE        0x10000000L
#define WS_DISABLED       0x08000000L
#define WS_CLIPSIBLINGS   0x04000000L
#define WS_CLIPCHILDREN   0x02000000L
#define WS_CAPTION        0x00C00000L
#define WS_BORDER         0x00800000L
#define WS_DLGFRAME       0x00400000L
#define WS_SYSMENU        0x00080000L
#define WS_THICKFRAME     0x00040000L
#define WS_GROUP          0x00020000L
#define WS_TABSTOP        0x00010000L
#define WS_MINIMIZEBOX    0x00020000L
#define WS_MAXIMIZEBOX    0x00010000L

/* Extended window styles */
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TRANSPARENT   0x00000020L
#define WS_EX_CLIENTEDGE    0x00000200L
#define WS_EX_RIGHT         0x00001000L
#define WS_EX_RTLREADING    0x00002000L
#define WS_EX_STATICEDGE    0x00020000L
#define WS_EX_APPWINDOW     0x00040000L

/* Dialog styles */
#define DS_SETFONT        0x0040L
#define DS_MODALFRAME     0x0080L
#define DS_NOIDLEMSG      0x0100L
#define DS_SETFOREGROUND  0x0200L
#define DS_3DLOOK         0x0004L
#define DS_FIXEDSYS       0x0008L
#define DS_CENTER         0x0800L
#define DS_SHELLFONT      (DS_SETFONT | DS_FIXEDSYS)

/* Button styles */
#define BS_PUSHBUTTON     0x00000000L
#define BS_DEFPUSHBUTTON  0x00000001L
#define BS_CHECKBOX       0x00000002L
#define BS_AUTOCHECKBOX   0x00000003L
#define BS_GROUPBOX       0x00000007L
#define BS_OWNERDRAW      0x0000000BL
#define BS_MULTILINE      0x00002000L
#define BS_NOTIFY         0x00004000L

/* Static control styles */
#define SS_LEFT           0x00000000L
#define SS_CENTER         0x00000001L
#define SS_RIGHT          0x00000002L
#define SS_BLACKFRAME     0x00000007L
#define SS_GRAYFRAME      0x00000008L
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW      0x0000000DL
#define SS_NOPREFIX       0x00000080L
#define SS_NOTIFY         0x00000100L
#define SS_CENTERIMAGE    0x00000200L

/* Dialog command identifiers */
#define IDOK              1
#define IDCANCEL          2

/* Language identifiers (primary, sub-language) */
#define LANG_NEUTRAL        0x00
#define LANG_ENGLISH        0x09
#define SUBLANG_NEUTRAL     0x00
#define SUBLANG_ENGLISH_US  0x01

#endif

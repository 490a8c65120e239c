// The drawing layer: device contexts, pens, brushes, fonts, bitmaps, regions, palettes
// and icons with the Windows GDI calling conventions, drawn with cairo and pango.
//
// The drawing code of the module was written against GDI, so the calls, records and
// numbers here are GDI's: handles are selected into a device context (the previous object
// comes back), objects selected somewhere cannot be deleted, stock objects are never
// deleted, colours are 0x00BBGGRR, device-independent bitmaps are stored bottom-up in
// blue-green-red(-alpha) order with rows padded to 4 bytes.
//
// Pixel rules (see docs/architecture/gdi.md): shapes are drawn without antialiasing. A
// pixel (x, y) is the unit square [x, x+1) x [y, y+1). A shape's bounding rectangle
// (l, t, r, b) covers the pixels l..r-1 and t..b-1 when the shape has a pen; without a pen
// (NULL_PEN) the filled area is one pixel smaller at the right and the bottom, as on
// Windows. Lines leave out their last pixel. Text is drawn with greyscale antialiasing.
//
// Threads: objects may be created on one thread and used on another; a device context is
// used by one thread at a time.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/wintypes/wintypes.h"

namespace inkpopup::win {

using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using CHAR = char;
using LPCSTR = const char*;
using ULONG_PTR = uintptr_t;

// ---------------------------------------------------------------------------------------
// Records

constexpr int LF_FACESIZE = 32;

// A logical font; LOGFONTA keeps the face name in the ANSI code page.
template <class Char>
struct LogFont {
    LONG lfHeight = 0;  // < 0: character height in pixels; > 0: cell height; 0: default
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;  // FW_*; 0 is FW_NORMAL
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    Char lfFaceName[LF_FACESIZE] = {};
};
using LOGFONTW = LogFont<WCHAR>;
using LOGFONTA = LogFont<CHAR>;

struct TEXTMETRICW {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 0;
    LONG tmDigitizedAspectY = 0;
    WCHAR tmFirstChar = 0;
    WCHAR tmLastChar = 0;
    WCHAR tmDefaultChar = 0;
    WCHAR tmBreakChar = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;  // x is the width; y unused
    COLORREF lopnColor = 0;
};

struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    ULONG_PTR lbHatch = 0;  // hatch style, or the pattern bitmap for BS_PATTERN
};

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;  // the pixels of a DIB section, else null
};

struct BITMAPINFOHEADER {
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;  // > 0: rows stored bottom-up; < 0: top-down
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

// The colour table follows the header in the caller's memory (2^bits entries for 1, 4 and
// 8 bits per pixel, unless biClrUsed says fewer); it is read through ColorTable().
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
inline RGBQUAD* ColorTable(BITMAPINFO* info) { return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + sizeof(BITMAPINFOHEADER)); }
inline const RGBQUAD* ColorTable(const BITMAPINFO* info) {
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER));
}

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3] = {};
    void* dshSection = nullptr;
    DWORD dsOffset = 0;
};

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};

// The entries follow in the caller's memory (palNumEntries of them).
struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    PALETTEENTRY palPalEntry[1];
};

struct ICONINFO {
    BOOL fIcon = TRUE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = nullptr;   // AND mask; for a monochrome icon twice the height (AND, XOR)
    HBITMAP hbmColor = nullptr;  // XOR image; may be null for a monochrome icon
};

struct DOCINFOW {
    int cbSize = sizeof(DOCINFOW);
    LPCWSTR lpszDocName = nullptr;
    LPCWSTR lpszOutput = nullptr;
    LPCWSTR lpszDatatype = nullptr;
    DWORD fwType = 0;
};

// ---------------------------------------------------------------------------------------
// Constants (Windows values)

// Stock objects
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int DEFAULT_PALETTE = 15;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Object types (GetObjectType, GetCurrentObject)
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;

// Pen styles
constexpr UINT PS_SOLID = 0;
constexpr UINT PS_DASH = 1;
constexpr UINT PS_DOT = 2;
constexpr UINT PS_DASHDOT = 3;
constexpr UINT PS_DASHDOTDOT = 4;
constexpr UINT PS_NULL = 5;
constexpr UINT PS_INSIDEFRAME = 6;
constexpr UINT PS_STYLE_MASK = 0x0000000F;

// Brush styles and hatches
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

// Font weights, character sets, qualities
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

// Mix modes (SetROP2)
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

// Raster operations (BitBlt, StretchBlt, PatBlt); every one of the 256 ternary operations works
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Background modes, polygon fill modes, stretch modes, mapping mode
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int MM_TEXT = 1;

// Text alignment (SetTextAlign)
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT TA_RTLREADING = 256;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;
// Palette-relative colours: an entry of the selected palette, or a colour matched in it (on
// a true-colour device the colour itself).
constexpr COLORREF PALETTEINDEX(WORD index) { return 0x01000000u | index; }
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) { return 0x02000000u | RGB(r, g, b); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// ExtTextOut options
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_RTLREADING = 0x0080;

// DrawText formats
constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_TABSTOP = 0x00000080;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_INTERNAL = 0x00001000;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_MODIFYSTRING = 0x00010000;
constexpr UINT DT_RTLREADING = 0x00020000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_NOFULLWIDTHCHARBREAK = 0x00080000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;
constexpr UINT DT_PREFIXONLY = 0x00200000;

// Region combination and results
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int RGN_ERROR = 0;  // ERROR in the Windows headers
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Bitmaps
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// Icons (DrawIconEx)
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_COMPAT = 0x0004;
constexpr UINT DI_DEFAULTSIZE = 0x0008;

// DrawEdge
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT BDR_OUTER = 0x0003;
constexpr UINT BDR_INNER = 0x000C;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_MIDDLE = 0x0800;
constexpr UINT BF_SOFT = 0x1000;
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT BF_FLAT = 0x4000;
constexpr UINT BF_MONO = 0x8000;

// GetDeviceCaps
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int CURVECAPS = 28;
constexpr int LINECAPS = 30;
constexpr int POLYGONALCAPS = 32;
constexpr int TEXTCAPS = 34;
constexpr int CLIPCAPS = 36;
constexpr int RASTERCAPS = 38;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int VREFRESH = 116;
constexpr int DT_PLOTTER = 0;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_GDI20_OUTPUT = 0x0010;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_FLOODFILL = 0x1000;
constexpr int RC_STRETCHDIB = 0x2000;

// System colours (GetSysColor)
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// ---------------------------------------------------------------------------------------
// Device contexts

// A device context over a caller-owned cairo image surface (ARGB32 or RGB24): how window
// and paint device contexts are made. Logical (0, 0) is the surface pixel `origin`;
// nothing outside `clip` (surface pixels) or the surface is touched. The surface must
// outlive the context. Pixels written to an ARGB32 surface are opaque. Null when the
// surface is not an image surface of those formats.
//
// A surface with a cairo device scale (a high-density window: cairo_surface_set_device_scale
// with a whole number up to kMaxSurfaceScale) is drawn at its full resolution while the
// context keeps logical coordinates: `origin`, `clip`, every position, size, clip box and
// GetDeviceCaps answer are in logical pixels, and each logical pixel covers scale x scale
// surface pixels. Text, curves and wide lines are rendered at the surface's resolution;
// bitmaps made compatible with such a context (directly or through a compatible memory
// context) carry the same scale, and copies between scales resample.
constexpr int kMaxSurfaceScale = 4;
HDC CreateSurfaceDC(cairo_surface_t* surface, POINT origin, const RECT& clip);
// The same with a clip region (surface pixels; copied, the caller keeps its region); a
// null region lets the context draw on the whole surface.
HDC CreateSurfaceDC(cairo_surface_t* surface, POINT origin, HRGN clip);
// Releases a context made by CreateSurfaceDC (DeleteDC does the same). Objects selected
// into it are deselected, not deleted.
BOOL ReleaseSurfaceDC(HDC dc);

// What a page device context reports: device units are printer dots.
struct PageCaps {
    int dpiX = 600;
    int dpiY = 600;
    int widthDots = 4960;   // printable width (HORZRES)
    int heightDots = 7016;  // printable height (VERTRES)
    int offsetXDots = 0;    // PHYSICALOFFSETX
    int offsetYDots = 0;    // PHYSICALOFFSETY
};
// A device context over a page surface of any kind (a PDF surface for printing). Drawing
// is scaled from dots to the surface's units (points for PDF: 72 / dpi; an image surface
// takes one pixel per dot). A vector page has
// no pixels to combine with: mixes and raster operations are worked out against white paper.
// StartDocW/StartPage/EndPage/EndDoc drive the surface (EndPage shows the page, EndDoc
// finishes the surface). The surface must outlive the context.
HDC CreatePageDC(cairo_surface_t* page, const PageCaps& caps);

int StartDocW(HDC dc, const DOCINFOW* info);  // > 0 on success
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

// A memory device context compatible with `dc` (or with the screen when null): a
// 1 x 1 monochrome bitmap is selected until the caller selects its own.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);                 // the new level, 0 on failure
BOOL RestoreDC(HDC dc, int level);  // level < 0: relative to the current level

// The screen that window device contexts and GetDeviceCaps describe. The window system
// sets it from its monitor settings; default 1920 x 1080 at 96 dpi.
struct ScreenCaps {
    int width = 1920;
    int height = 1080;
    int dpi = 96;
};
void SetScreenCaps(const ScreenCaps& caps);
ScreenCaps GetScreenCaps();
int GetDeviceCaps(HDC dc, int index);

// ---------------------------------------------------------------------------------------
// Objects

HGDIOBJ GetStockObject(int id);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // the previous object; null on failure
// FALSE while the object is selected into a device context (nothing is deleted) or for an
// unknown handle. Deleting a stock object answers TRUE and does nothing, as on Windows.
BOOL DeleteObject(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);  // 0 for an unknown handle
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
// Copies the object's description: LOGPEN, LOGBRUSH, LOGFONTW, BITMAP or DIBSECTION, WORD
// (palette entry count). Answers the bytes written, or the size needed when buffer is null.
int GetObjectW(HGDIOBJ object, int size, void* buffer);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// 8 x 8 pattern from the top-left of a bitmap (copied). Monochrome bitmaps draw their 0 bits
// in the text colour and their 1 bits in the background colour of the context.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH GetSysColorBrush(int index);  // a stock brush
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF GetDCBrushColor(HDC dc);
COLORREF GetDCPenColor(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);

// Fonts. Face names map to installed fonts: "MS Shell Dlg", "MS Shell Dlg 2", "MS Sans
// Serif", "Tahoma", "Segoe UI", "Microsoft Sans Serif", "System" and an empty name to
// the user-interface sans face; "Arial" and "Helvetica" to Liberation Sans; "Times New
// Roman" to Liberation Serif; "Courier New" to Liberation Mono; other names go to
// fontconfig as they are (Liberation Sans standing in for missing faces).
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName);
// The installed family a face name maps to (for tests and diagnostics).
const char* MappedFontFamily(LPCWSTR faceName);
// Average character width and height of a font as the dialog manager uses them for
// dialog units: cx = (width of "A..Za..z" / 26 + 1) / 2, cy = tmHeight.
SIZE GetFontDialogBaseUnits(HFONT font);

// Palettes: accepted and kept; on a true-colour device they change no colour.
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE CreatePalette(std::span<const PALETTEENTRY> entries);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);  // 0: nothing to map on a true-colour device
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);  // 0: no system palette

// ---------------------------------------------------------------------------------------
// Attributes and coordinates

COLORREF SetTextColor(HDC dc, COLORREF color);  // previous, CLR_INVALID on failure
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // previous, 0 on failure
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);  // previous, GDI_ERROR on failure
UINT GetTextAlign(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetMapMode(HDC dc, int mode);  // only MM_TEXT; 0 for others
int GetMapMode(HDC dc);

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* origin);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);

// ---------------------------------------------------------------------------------------
// Regions and clipping (regions are in device units)

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);

int SelectClipRgn(HDC dc, HRGN region);  // null: no extra clipping
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);  // logical units
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* box);  // logical units
int GetClipRgn(HDC dc, HRGN region);  // 1 with a region, 0 without, -1 on error
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

// ---------------------------------------------------------------------------------------
// Drawing

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT* position);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// Counter-clockwise from the rim point on the radial through (x1, y1) to the one on the
// radial through (x2, y2); the same radial twice draws the whole ellipse.
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
BOOL Chord(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);  // brush may be (HBRUSH)(COLOR_x + 1)
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL DrawFocusRect(HDC dc, const RECT* rect);  // dotted, drawn by XOR: twice erases it
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
// CLR_INVALID outside the surface or clip. On a scaled target: the colour of the logical
// pixel's first (top-left) surface pixel, which is what SetPixel wrote to all of them.
COLORREF GetPixel(HDC dc, int x, int y);

// ---------------------------------------------------------------------------------------
// Bitmaps and block transfers

// Device-dependent bitmaps of 1 bit per pixel (monochrome) or 24 and 32 (kept as 32), one
// plane; bits are top-down rows of bmWidthBytes (word-aligned, as CreateBitmap has it), or null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap of the format of the context's surface: 32 bits for the screen and surfaces,
// monochrome for a memory context that still holds its default bitmap (as on Windows).
// width and height are logical; the bitmap has the density of the context's window.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 1, 4, 8, 24 and 32 bits per pixel, BI_RGB (DIB_PAL_COLORS tables are read through the
// context's palette). *bits receives the caller-visible pixel memory, which stays current
// with everything drawn into the bitmap; null `section` only (no file mappings here).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// Rows start..start+lines-1 counted from the bottom for a bottom-up request. With bits
// null: fills in the header (biBitCount 0: the whole description) and answers the line
// count. 1, 24 and 32 bits per pixel. Answers the lines copied, 0 on failure. Rows are
// in logical pixels (the size GetObject tells): a high-density bitmap gives the mean of
// each logical pixel's surface pixels, and SetDIBits fills each logical pixel's block.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Source y is measured from the bottom row for a bottom-up image, as on Windows.
int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage);

// Colour to monochrome: pixels of the source's background colour become 1 (white), others
// 0; monochrome to colour: 0 becomes the destination's text colour, 1 its background colour.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop);
BOOL PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop);
// A (stretched) copy that leaves the destination unchanged where the source has `transparent`.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent);
BOOL GdiFlush();

// The cairo surface holding a bitmap's pixels (brought up to date for DIB sections), owned
// by the bitmap; for writing PNGs and for presenters, to read. Null for an unknown handle.
cairo_surface_t* GetBitmapSurface(HBITMAP bitmap);

// ---------------------------------------------------------------------------------------
// Text

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx);
// count -1: null-terminated. Answers the height of the text drawn (DT_CALCRECT: measured,
// rect adjusted, nothing drawn); 0 on failure. '&' marks the next character as mnemonic
// (underlined) and "&&" is one '&', unless DT_NOPREFIX.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
int GetTextFaceW(HDC dc, int count, WCHAR* face);

// The 8-bit forms, for code that keeps its texts in the ANSI code page: texts are converted
// (count in bytes) and drawn as by the wide calls; text that does not convert draws nothing
// and fails.
HFONT CreateFontIndirectA(const LOGFONTA* font);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);

// ---------------------------------------------------------------------------------------
// Icons

HICON CreateIconIndirect(const ICONINFO* info);  // the bitmaps are copied
BOOL GetIconInfo(HICON icon, ICONINFO* info);    // new bitmaps, owned by the caller
BOOL DestroyIcon(HICON icon);
SIZE GetIconSize(HICON icon);  // {0, 0} for an unknown handle
// Image combined as on Windows: dest AND mask, then XOR image; a 32-bit image whose alpha
// varies is blended with its alpha instead (a fully opaque one keeps its mask).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFree, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// ---------------------------------------------------------------------------------------
// System colours, with Windows 10's default values (table in docs/architecture/gdi.md)

DWORD GetSysColor(int index);  // 0 for an unknown index

}  // namespace inkpopup::win

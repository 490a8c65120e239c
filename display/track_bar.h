// The "VKTrackBarLIB" window class: a horizontal slider with a pointed thumb, optional
// tick marks and one marked position. Dialog templates of the product resource modules
// may place it; it takes WM_USER commands (command in wParam, value in lParam) and tells
// its parent about every move with WM_HSCROLL. Like the gauge class it uses the 8-bit
// window functions and lives for as long as the module is loaded.
//
// The arithmetic (range, pixel spreading, moves) is kept in pure functions over
// TrackState so that it can be checked without a window.
#pragma once

#include <cstdint>

#include "platform/ui/ui.h"

namespace inkpopup::display {

inline constexpr char kTrackBarClassName[] = "VKTrackBarLIB";

// The commands of the class (WM_USER, wParam).
enum TrackCommand : int {
    kTrackSetRange = 0,     // lParam: low word minimum, high word maximum (unsigned)
    kTrackSetPage = 1,
    kTrackSetPosition = 2,  // no notification
    kTrackGetPosition = 3,
    kTrackSetTicks = 4,
    kTrackSetMark = 5,      // answers 1 when the mark lies in the range
    kTrackSetTickFreq = 6,
    kTrackStep = 7,         // 0: one position down, 1: one up; notifies
    kTrackSetMaximum = 8,
    kTrackGetMaximum = 9,
    kTrackNotifyStyle = 11,
};

// Move kinds and the timer of the held arrow key.
enum TrackMove : int { kTrackPage = 0, kTrackLine = 1, kTrackEnd = 2 };
inline constexpr win::UINT_PTR kTrackRepeatTimer = 99;
inline constexpr win::UINT kTrackRepeatMs = 100;
inline constexpr win::COLORREF kTrackBackground = 0x808000;

// The state of one track bar, in the order and with the meaning the class has always
// had (148 bytes of signed 32-bit fields). The message-filter hook is a handle, wider
// than 32 bits here; the window keeps it next to the state.
struct TrackState {
    int32_t thumbX = 0;       // pixel column of the thumb's point
    int32_t trackY = 0;       // row of the channel's centre line
    int32_t rangeMax = 1;     // range length; the range starts at 0 after normalisation
    int32_t rangeMin = 0;
    int32_t pageSize = 1;
    int32_t ticksOn = 0;
    int32_t hasFocus = 0;
    int32_t dragging = 0;
    int32_t markPos = 0;      // the long-tick position, -1 when refused
    int32_t tickFreq = 1;
    int32_t rangeOffset = 0;  // the range's real minimum
    int32_t keyFlag = 0;      // 1 while an arrow key is being handled
    int32_t hookSlot = 0;     // see above: the hook itself lives beside the state
    win::RECT client{};       // taken at creation
    int32_t trackLen = 0;     // usable pixels for positions
    int32_t stepPixels = 0;   // pixels per position, or positions per pixel when compressed
    int32_t thumbInset = 0;
    int32_t topShift = 0;
    int32_t bottomShift = 0;
    int32_t rightMargin = 0;
    int32_t channelMargin = 0;
    int32_t leftMargin = 0;
    int32_t position = 0;     // 0 to rangeMax
    int32_t previous = 0;     // position before the last move
    int32_t extraEvery1 = 0;  // divisors of the pixel spreading
    int32_t enabled = 1;
    int32_t keyState = 0;     // 0 idle, 1 key down, 2 repeating, 3 second key during repeat
    int32_t keyCode = 0;
    int32_t keyCode2 = 0;
    int32_t compressed = 0;   // more positions than pixels
    int32_t shortEnd = 0;     // the channel's right end one pixel shorter
    int32_t extraEvery2 = 0;
    int32_t extraEvery3 = 0;
    int32_t notifyStyle = 0;  // WM_HSCROLL format, 0 or 1
};
static_assert(sizeof(TrackState) == 148);

// A fresh state for a client rectangle: the geometry set by the client height, range 0
// to 1, mapped, the thumb at position 0.
TrackState NewTrackState(const win::RECT& client);

// Range commands 0 and 8: offset and length from a minimum and maximum (equal ones give
// 0 to 1); the position and the thumb stay. Then RemapTrack.
void SetTrackRange(TrackState& s, int32_t minimum, int32_t maximum);
// Pixels per position (or positions per pixel) and the divisors that spread the pixels
// left over across the track.
void RemapTrack(TrackState& s);
// The pixel column of position i, plus an offset.
int32_t TrackPixel(const TrackState& s, int32_t i, int32_t offset = 0);
// The position whose pixel is nearest to a column (ties to the higher; beyond the ends,
// the ends).
int32_t TrackPositionAt(const TrackState& s, int32_t column);
// One move (kind, direction: < 0 up, > 0 down; while dragging the target column is the
// current position's pixel minus direction). Sets previous, the position and thumbX;
// true when the position changed.
bool MoveTrack(TrackState& s, int kind, int32_t direction);

// The WM_HSCROLL parameters that report the position in the state's notify style.
struct TrackNotification {
    win::WPARAM wParam = 0;
    win::LPARAM lParam = 0;
};
TrackNotification TrackNotify(const TrackState& s, win::HWND control);

// Registers / unregisters the class for a module instance. True on success.
bool RegisterTrackBarClass(win::HINSTANCE instance);
bool UnregisterTrackBarClass(win::HINSTANCE instance);

// The state of a track bar window (null for any other window); for tests and the gallery.
const TrackState* TrackBarState(win::HWND trackBar);

// Draws the state into a device context of the control's client size.
void PaintTrackBar(const TrackState& s, win::HDC dc);

}  // namespace inkpopup::display

/*
 * Turns a GDK key event into the message number, virtual key and lParam that Windows would send
 * for it. The virtual key is settled first, because both the choice of a system message and the
 * Alt bit depend on it. Keys are matched by range arithmetic, then by a table; nothing is kept
 * between calls.
 */
#include "platform/browser/gdk_keys.h"

namespace inkpopup::platform::browser {
namespace {

constexpr UINT kWmKeyDown = 0x0100;
constexpr UINT kWmKeyUp = 0x0101;
constexpr UINT kWmSysKeyDown = 0x0104;
constexpr UINT kWmSysKeyUp = 0x0105;
constexpr UINT kVkF10 = 0x79;

struct KeyPair {
    guint keyval;
    UINT vk;
};

// Several keyvals may share one code, as Return and KP_Enter do, so the table cannot be read
// backwards. Letters, digits and F1 to F24 are absent because the ranges in VirtualKeyFromKeyval
// catch them first.
constexpr KeyPair kKeys[] = {
    {GDK_KEY_BackSpace, 0x08},  {GDK_KEY_Tab, 0x09},          {GDK_KEY_ISO_Left_Tab, 0x09},
    {GDK_KEY_Clear, 0x0C},      {GDK_KEY_Return, 0x0D},       {GDK_KEY_KP_Enter, 0x0D},
    {GDK_KEY_Shift_L, 0x10},    {GDK_KEY_Shift_R, 0x10},      {GDK_KEY_Control_L, 0x11},
    {GDK_KEY_Control_R, 0x11},  {GDK_KEY_Alt_L, 0x12},        {GDK_KEY_Alt_R, 0x12},
    {GDK_KEY_Meta_L, 0x12},     {GDK_KEY_Meta_R, 0x12},       {GDK_KEY_Pause, 0x13},
    {GDK_KEY_Caps_Lock, 0x14},  {GDK_KEY_Escape, 0x1B},       {GDK_KEY_space, 0x20},
    {GDK_KEY_Page_Up, 0x21},    {GDK_KEY_Page_Down, 0x22},    {GDK_KEY_End, 0x23},
    {GDK_KEY_Home, 0x24},       {GDK_KEY_Left, 0x25},         {GDK_KEY_Up, 0x26},
    {GDK_KEY_Right, 0x27},      {GDK_KEY_Down, 0x28},         {GDK_KEY_Print, 0x2C},
    {GDK_KEY_Insert, 0x2D},     {GDK_KEY_Delete, 0x2E},       {GDK_KEY_Help, 0x2F},
    {GDK_KEY_Super_L, 0x5B},    {GDK_KEY_Super_R, 0x5C},      {GDK_KEY_Menu, 0x5D},
    {GDK_KEY_KP_Multiply, 0x6A}, {GDK_KEY_KP_Add, 0x6B},      {GDK_KEY_KP_Separator, 0x6C},
    {GDK_KEY_KP_Subtract, 0x6D}, {GDK_KEY_KP_Decimal, 0x6E},  {GDK_KEY_KP_Divide, 0x6F},
    {GDK_KEY_KP_Home, 0x24},    {GDK_KEY_KP_End, 0x23},       {GDK_KEY_KP_Left, 0x25},
    {GDK_KEY_KP_Up, 0x26},      {GDK_KEY_KP_Right, 0x27},     {GDK_KEY_KP_Down, 0x28},
    {GDK_KEY_KP_Page_Up, 0x21}, {GDK_KEY_KP_Page_Down, 0x22}, {GDK_KEY_KP_Insert, 0x2D},
    {GDK_KEY_KP_Delete, 0x2E},  {GDK_KEY_Num_Lock, 0x90},     {GDK_KEY_Scroll_Lock, 0x91},
    {GDK_KEY_semicolon, 0xBA},  {GDK_KEY_equal, 0xBB},        {GDK_KEY_comma, 0xBC},
    {GDK_KEY_minus, 0xBD},      {GDK_KEY_period, 0xBE},       {GDK_KEY_slash, 0xBF},
    {GDK_KEY_grave, 0xC0},      {GDK_KEY_bracketleft, 0xDB},  {GDK_KEY_backslash, 0xDC},
    {GDK_KEY_bracketright, 0xDD}, {GDK_KEY_apostrophe, 0xDE},
};

}  // namespace

UINT VirtualKeyFromKeyval(guint keyval) {
    // Both letter cases give the upper-case code: GDK_KEY_c is 'A' + 2, or 0x43.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + (keyval - GDK_KEY_KP_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
    for (const KeyPair& k : kKeys)
        if (k.keyval == keyval) return k.vk;
    return 0;
}

UINT VirtualKeyFromEvent(const GdkEventKey* event) {
    // Of the keyvals that have a code, only space lies below 0x21, so it alone skips the keymap.
    if (UINT direct = VirtualKeyFromKeyval(event->keyval); direct && event->keyval < 0x21) return direct;
    // The key's meaning without modifiers, so shifted punctuation maps to its key.
    guint plain = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    // Keeping the event's group keeps the active layout. On a US layout Shift+/ arrives as a
    // question mark, which has no code; without modifiers it is slash, 0xBF.
    if (keymap && gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                                      event->group, &plain, nullptr, nullptr, nullptr)) {
        if (UINT vk = VirtualKeyFromKeyval(plain)) return vk;
    }
    return VirtualKeyFromKeyval(event->keyval);
}

KeyMessage KeyMessageFromEvent(const GdkEventKey* event) {
    KeyMessage m;
    m.virtualKey = VirtualKeyFromEvent(event);
    const bool down = event->type == GDK_KEY_PRESS;
    // GDK's state is the one before the event, so pressing Alt itself lacks the bit and is
    // recognised by its code.
    const bool alt = (event->state & GDK_MOD1_MASK) != 0 || m.virtualKey == 0x12;
    // F10 alone selects a system message but leaves bit 29 clear.
    const bool sys = alt || m.virtualKey == kVkF10;
    m.message = down ? (sys ? kWmSysKeyDown : kWmKeyDown) : (sys ? kWmSysKeyUp : kWmKeyUp);
    // X keycodes lie 8 above the kernel's: 38 becomes 30 (0x1E). The mask keeps larger codes out
    // of bits 24 and up.
    const uint32_t scan = event->hardware_keycode >= 8 ? (event->hardware_keycode - 8) & 0xFF : 0;
    uint32_t lp = 1u | (scan << 16);
    if (alt) lp |= 1u << 29;
    if (!down) lp |= (1u << 30) | (1u << 31);
    // Going through int32_t sign-extends a release where LPARAM is 64 bits wide: 0xC01E0001 stays
    // negative.
    m.lParam = static_cast<LPARAM>(static_cast<int32_t>(lp));
    return m;
}

}  // namespace inkpopup::platform::browser

// The maker's logo in the popup dialogs: a PNG file in the product data folder, decoded
// into a device-independent bitmap on every paint and copied into the dialog's
// owner-drawn logo item, which takes the picture's size.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/ui/ui.h"

namespace inkpopup {

// The owner-drawn item that shows the logo, and the file the dialogs name at set-up.
inline constexpr int kLogoItemId = 17592;
inline constexpr char16_t kLogoFileName[] = u"Corporate_Logo.png";

// Screen gamma the logo is corrected for, and the file gamma assumed without a gAMA chunk.
inline constexpr double kLogoScreenGamma = 2.2;
inline constexpr double kLogoDefaultFileGamma = 0.45455;

class CDrawBitmap {
public:
    CDrawBitmap() = default;
    virtual ~CDrawBitmap() = default;
    CDrawBitmap(const CDrawBitmap&) = delete;
    CDrawBitmap& operator=(const CDrawBitmap&) = delete;

    // The logo path becomes the product data folder of the current call followed by the
    // name; an empty name keeps the previous path.
    void SetPngFile(const std::u16string& name);
    const std::u16string& PngPath() const { return m_csPngPath; }

    // Paints the logo item of the dialog: the file is decoded, the item is resized so that
    // its client area is the picture, and the picture is copied to its top-left corner.
    // A missing or undecodable file leaves the item as it is. 0 when the dialog has no
    // logo item, else 1.
    int PaintLogo(win::HWND dialog);

    // Decodes a PNG file into a bottom-up 24-bit (no alpha) or 32-bit (alpha) DIB section
    // in blue-green-red(-alpha) order, owned by the caller; null when the file is missing
    // or libpng rejects it.
    win::HBITMAP LoadPngFile(const std::u16string& path) const;

    // WM_DRAWITEM of the logo item. Draws the bitmap resource named by the bitmap number
    // when one is set; the dialogs never set one, so the logo comes from PaintLogo alone.
    void DrawItem(const win::DRAWITEMSTRUCT* drawItem, win::HWND dialog);

private:
    [[maybe_unused]] int32_t m_nReserved = 0;  // kept for the layout callers know; not used
    uint32_t m_nBitmapId = 0;
    std::u16string m_csPngPath;
};

}  // namespace inkpopup

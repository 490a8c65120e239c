#include "util/draw_bitmap.h"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "platform/text/text.h"

namespace inkpopup {

using namespace win;

namespace {

// A logo is a few hundred pixels wide; these bounds keep a damaged header from making
// the decoder allocate without limit before the image data proves it wrong.
constexpr png_uint_32 kMaxLogoSide = 16384;
constexpr size_t kMaxLogoBytes = size_t{256} << 20;

// Everything the decoding holds. It lives outside the frame that calls setjmp, so the
// error path (a longjmp out of libpng) finds every field as it was last written and can
// release what was acquired so far.
struct PngDecode {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytepp rows = nullptr;
    png_uint_32 rowsAllocated = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int channels = 0;
    size_t rowBytes = 0;
    char error[128] = {};
};

// libpng's error handler: note the reason and go back to the setjmp in ReadPng. Nothing
// here allocates, so no C++ object is left half made by the jump.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    if (auto* job = static_cast<PngDecode*>(png_get_error_ptr(png))) {
        std::snprintf(job->error, sizeof job->error, "%s", message ? message : "");
    }
    png_longjmp(png, 1);
}

// Warnings (a bad ancillary chunk, say) do not stop the decoding.
void OnPngWarning(png_structp, png_const_charp) {}

// The libpng part of the decoding. This frame holds only plain data, so the longjmp from
// OnPngError skips no destructor; every result goes into the job.
bool ReadPng(PngDecode* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;

    png_init_io(job->png, job->file);
    png_set_user_limits(job->png, kMaxLogoSide, kMaxLogoSide);
    png_read_info(job->png, job->info);

    png_set_strip_16(job->png);
    png_set_gray_to_rgb(job->png);
    png_set_expand(job->png);
    png_set_bgr(job->png);
    png_set_packing(job->png);
    double fileGamma = 0.0;
    if (!png_get_gAMA(job->png, job->info, &fileGamma)) fileGamma = kLogoDefaultFileGamma;
    png_set_gamma(job->png, kLogoScreenGamma, fileGamma);
    // Interlaced files are read whole as well: the passes are combined into full rows.
    png_set_interlace_handling(job->png);

    png_read_update_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bitDepth, &job->colourType, nullptr, nullptr,
                 nullptr);
    job->rowBytes = png_get_rowbytes(job->png, job->info);
    job->channels = png_get_channels(job->png, job->info);
    if (job->width == 0 || job->height == 0 || job->rowBytes == 0 ||
        job->rowBytes > kMaxLogoBytes / job->height) {
        png_error(job->png, "image too large for a logo");
    }

    job->rows = static_cast<png_bytepp>(png_malloc(job->png, sizeof(png_bytep) * job->height));
    std::memset(job->rows, 0, sizeof(png_bytep) * job->height);
    for (png_uint_32 y = 0; y < job->height; ++y) {
        job->rows[y] = static_cast<png_bytep>(png_malloc(job->png, job->rowBytes));
        job->rowsAllocated = y + 1;
    }
    png_read_image(job->png, job->rows);
    png_read_end(job->png, nullptr);
    return true;
}

void ReleaseDecode(PngDecode& job) {
    if (job.rows) {
        for (png_uint_32 y = 0; y < job.rowsAllocated; ++y) png_free(job.png, job.rows[y]);
        png_free(job.png, job.rows);
        job.rows = nullptr;
        job.rowsAllocated = 0;
    }
    if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    job.png = nullptr;
    job.info = nullptr;
    if (job.file) std::fclose(job.file);
    job.file = nullptr;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void CDrawBitmap::SetPngFile(const std::u16string& name) {
    DbgLog().Write(u"enter CDrawBitmap::SetPngFile.\n");
    if (!name.empty()) m_csPngPath = entry::TheApp().ProductDataFolder() + name;
    DbgLog().Write(u"CDrawBitmap::SetPngFile : path = \"%s\".\n", m_csPngPath);
    DbgLog().Write(u"exit CDrawBitmap::SetPngFile.\n");
}

HBITMAP CDrawBitmap::LoadPngFile(const std::u16string& path) const {
    DbgLog().Write(u"enter CDrawBitmap::LoadPngFile.\n");
    const std::string native = text::ToUtf8(path);
    if (!FileExists(native)) {
        DbgLog().Write(u"CDrawBitmap::LoadPngFile : no file \"%s\".\n", path);
        return nullptr;
    }
    PngDecode job;
    job.file = std::fopen(native.c_str(), "rb");
    if (!job.file) {
        DbgLog().Write(u"CDrawBitmap::LoadPngFile : cannot open \"%s\".\n", path);
        return nullptr;
    }
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info || !ReadPng(&job)) {
        DbgLog().Write(u"CDrawBitmap::LoadPngFile : libpng error \"%s\".\n", text::FromUtf8(job.error));
        ReleaseDecode(job);
        return nullptr;
    }
    // The rows are all in memory: the file is no longer needed.
    std::fclose(job.file);
    job.file = nullptr;

    const int bits = job.channels * job.bitDepth;
    HBITMAP bitmap = nullptr;
    void* pixels = nullptr;
    if (bits == 24 || bits == 32) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = 40;
        bmi.bmiHeader.biWidth = static_cast<LONG>(job.width);
        bmi.bmiHeader.biHeight = static_cast<LONG>(job.height);
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = static_cast<WORD>(bits);
        bmi.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pixels, nullptr, 0);
    }
    if (!bitmap || !pixels) {
        DbgLog().Write(u"CDrawBitmap::LoadPngFile : no bitmap for %d bits per pixel.\n", bits);
        if (bitmap) DeleteObject(bitmap);
        ReleaseDecode(job);
        return nullptr;
    }

    // Bottom-up: the last PNG row is the first bitmap row.
    const size_t stride = (static_cast<size_t>(bits) * job.width + 31) / 32 * 4;
    const size_t copy = job.rowBytes < stride ? job.rowBytes : stride;
    auto* out = static_cast<uint8_t*>(pixels);
    for (png_uint_32 i = 0; i < job.height; ++i) {
        std::memcpy(out + i * stride, job.rows[job.height - 1 - i], copy);
    }
    ReleaseDecode(job);
    DbgLog().Write(u"CDrawBitmap::LoadPngFile : %d x %d, %d bits.\n", static_cast<int>(job.width),
                   static_cast<int>(job.height), bits);
    DbgLog().Write(u"exit CDrawBitmap::LoadPngFile.\n");
    return bitmap;
}

int CDrawBitmap::PaintLogo(HWND dialog) {
    DbgLog().Write(u"enter CDrawBitmap::PaintLogo.\n");
    HWND item = GetDlgItem(dialog, kLogoItemId);
    if (!item) {
        DbgLog().Write(u"exit CDrawBitmap::PaintLogo : no item.\n");
        return 0;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(item, &ps);
    if (HBITMAP picture = LoadPngFile(m_csPngPath)) {
        BITMAP bm{};
        GetObjectW(picture, sizeof bm, &bm);
        RECT outer{};
        GetWindowRect(item, &outer);
        RECT client{};
        GetClientRect(item, &client);
        const int cx = bm.bmWidth + (outer.right - outer.left) - (client.right - client.left);
        const int cy = bm.bmHeight + (outer.bottom - outer.top) - (client.bottom - client.top);
        SetWindowPos(item, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
        // The copy goes over the item's whole client area, not only through the paint
        // context: that one clips to what was invalid in the item, which is nothing when
        // the dialog alone repaints (a capture or print renders the dialog by itself) and
        // the old size when the item has just grown. The item's own paint draws no logo,
        // so a clipped copy would leave the dialog's background where the logo belongs.
        HDC target = GetDC(item);
        if (!target) target = dc;
        if (target) {
            HDC memory = CreateCompatibleDC(target);
            HGDIOBJ previous = SelectObject(memory, picture);
            BitBlt(target, 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, previous);
            DeleteDC(memory);
            if (target != dc) ReleaseDC(item, target);
        }
        DeleteObject(picture);
        DbgLog().Write(u"CDrawBitmap::PaintLogo : %d x %d.\n", static_cast<int>(bm.bmWidth),
                       static_cast<int>(bm.bmHeight));
    }
    if (dc) EndPaint(item, &ps);
    DbgLog().Write(u"exit CDrawBitmap::PaintLogo.\n");
    return 1;
}

void CDrawBitmap::DrawItem(const DRAWITEMSTRUCT* drawItem, HWND dialog) {
    DbgLog().Write(u"enter CDrawBitmap::DrawItem.\n");
    (void)dialog;
    if (!drawItem || m_nBitmapId == 0) {
        DbgLog().Write(u"exit CDrawBitmap::DrawItem : nothing to draw.\n");
        return;
    }
    HBITMAP bitmap = LoadBitmapW(entry::CDialogFramework::ResourceHandle(),
                                 MAKEINTRESOURCEW(static_cast<uint16_t>(m_nBitmapId)));
    if (bitmap) {
        BITMAP bm{};
        GetObjectW(bitmap, sizeof bm, &bm);
        HDC memory = CreateCompatibleDC(drawItem->hDC);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(drawItem->hDC, drawItem->rcItem.left, drawItem->rcItem.top, bm.bmWidth, bm.bmHeight, memory, 0, 0,
               SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
        DeleteObject(bitmap);
    }
    DbgLog().Write(u"exit CDrawBitmap::DrawItem.\n");
}

}  // namespace inkpopup

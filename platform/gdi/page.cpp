// Page device contexts: drawing in printer dots on a cairo page surface (PDF for printing).
#include <cairo-pdf.h>

#include "platform/gdi/dc.h"
#include "platform/text/text.h"

namespace inkpopup::win {

using namespace gdi;

// The page is drawn on through this context, so a missing or failed surface, or any size or
// resolution of zero or less, yields a null handle before a context is registered.
HDC CreatePageDC(cairo_surface_t* page, const PageCaps& caps) {
    if (!page || cairo_surface_status(page) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (caps.dpiX <= 0 || caps.dpiY <= 0 || caps.widthDots <= 0 || caps.heightDots <= 0) return nullptr;
    auto dc = std::make_shared<DeviceContext>(DcType::Page);
    dc->surface = page;
    dc->page = caps;
    return RegisterDc(dc);
}

namespace {

// Narrows a handle lookup to page contexts, so the document calls below fail with 0 on every other
// kind of context.
std::shared_ptr<DeviceContext> FindPage(HDC dc) {
    auto d = FindDc(dc);
    return d && d->type == DcType::Page ? d : nullptr;
}

}  // namespace

int StartDocW(HDC dc, const DOCINFOW* info) {
    auto d = FindPage(dc);
    if (!d || d->docStarted) return 0;
    // The title goes in before any page is shown, and only on a PDF surface, as the metadata call
    // belongs to that surface type.
    if (info && info->lpszDocName && cairo_surface_get_type(d->surface) == CAIRO_SURFACE_TYPE_PDF) {
        const std::string title = text::ToUtf8(info->lpszDocName);
        cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    }
    d->docStarted = true;
    return 1;
}

int StartPage(HDC dc) {
    auto d = FindPage(dc);
    // A page needs an open document and no page already open, so starting two pages in a row fails
    // on the second.
    if (!d || !d->docStarted || d->pageStarted) return 0;
    d->pageStarted = true;
    return 1;
}

int EndPage(HDC dc) {
    auto d = FindPage(dc);
    if (!d || !d->pageStarted) return 0;
    // Emits the finished page and leaves the surface blank for the next one.
    cairo_surface_show_page(d->surface);
    d->pageStarted = false;
    return cairo_surface_status(d->surface) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

int EndDoc(HDC dc) {
    auto d = FindPage(dc);
    if (!d || !d->docStarted) return 0;
    // An open page is closed first, or its content would not be emitted as a page. EndPage's
    // result can be dropped because a cairo surface keeps its first error, which the final status
    // check reads.
    if (d->pageStarted) EndPage(dc);
    cairo_surface_finish(d->surface);
    d->docStarted = false;
    return cairo_surface_status(d->surface) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

int AbortDoc(HDC dc) {
    auto d = FindPage(dc);
    if (!d || !d->docStarted) return 0;
    // What was drawn stays on the surface; the caller decides whether to keep the file.
    d->docStarted = false;
    d->pageStarted = false;
    return 1;
}

}  // namespace inkpopup::win

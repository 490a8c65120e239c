// The print dialogs, the print target and the printer device contexts.
#include "platform/print/print.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/core/root.h"
#include "platform/print/internal.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace inkpopup::platform::print {

using namespace detail;

namespace {

// Both dialog functions reset this on entry, so a cancelled call leaves 0 and can be told from a
// failed one.
thread_local DWORD t_lastError = 0;

// Printer contexts handed out and the jobs behind them.
struct Contexts {
    // Guards `jobs`, because contexts may be made, looked up and given back on different threads.
    std::mutex mutex;
    std::map<HDC, std::unique_ptr<Job>> jobs;
};
Contexts& Open() {
    static Contexts* contexts = new Contexts;  // never destroyed: contexts may outlive statics
    return *contexts;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Runs the dialog of the target in force.
Choice Choose(HWND owner, bool wantDc) {
    const PrintTarget target = CurrentTarget();
    // A fresh Choice already says Failed, so the failing cases below only fill in the error.
    Choice choice;
    switch (target.kind) {
    case TargetKind::PdfFile: return ChoosePdfFile(target.file, wantDc);
    case TargetKind::Cancel: choice.result = Choice::Result::Cancel; return choice;
    case TargetKind::None: choice.error = PDERR_NODEFAULTPRN; return choice;
    case TargetKind::Gtk:
        if (!GtkDisplayOpen()) {
            choice.error = CDERR_INITIALIZATION;
            return choice;
        }
        return RunGtkDialog(owner, wantDc);
    case TargetKind::Auto:
        if (GtkDisplayOpen()) return RunGtkDialog(owner, wantDc);
        choice.error = PDERR_NODEFAULTPRN;
        return choice;
    }
    return choice;
}

// Makes the printer context of a chosen job and registers it.
HDC MakeContext(Choice& choice) {
    if (!choice.job) return nullptr;
    // The context draws on a surface the job owns, so the job has to outlive it; the map keeps the
    // job until DeletePrinterDC.
    HDC dc = win::CreatePageDC(choice.job->Surface(), choice.caps);
    if (!dc) {
        choice.job->Finish(false);
        return nullptr;
    }
    std::lock_guard lock(Open().mutex);
    Open().jobs[dc] = std::move(choice.job);
    return dc;
}

// A page surface is finished once EndDoc has run; cairo then refuses new contexts on it.
bool SurfaceFinished(cairo_surface_t* surface) {
    // cairo_create reports failure through the returned object's status, not a null pointer, so
    // the probe is destroyed in either case.
    cairo_t* probe = cairo_create(surface);
    const bool finished = cairo_status(probe) == CAIRO_STATUS_SURFACE_FINISHED;
    cairo_destroy(probe);
    return finished;
}

}  // namespace

// Matching is case-sensitive after trimming. " pdf:out.pdf" gives the file "out.pdf", while a bare
// "pdf:" has no file name and falls through to None, as does "GTK".
PrintTarget ParseTarget(const std::string& raw) {
    const std::string text = Trim(raw);
    PrintTarget t;
    if (text.empty() || text == "auto") return t;
    if (text == "gtk") {
        t.kind = TargetKind::Gtk;
    } else if (text == "cancel") {
        t.kind = TargetKind::Cancel;
    } else if (text.rfind("pdf:", 0) == 0 && text.size() > 4) {
        t.kind = TargetKind::PdfFile;
        t.file = text.substr(4);
    } else {
        t.kind = TargetKind::None;  // "none" and anything unreadable
    }
    return t;
}

PrintTarget CurrentTarget() {
    // An empty variable falls through to the machine setting, but one holding only blanks is
    // parsed, trims to nothing and means auto.
    if (const char* env = std::getenv("INKPOPUP_PRINT_TARGET"); env && *env) return ParseTarget(env);
    if (auto setting = MachineSetting("print_target")) return ParseTarget(*setting);
    return PrintTarget{};
}

void detail::PdfTargetPaperMm(double& widthMm, double& heightMm) {
    widthMm = 210.0;
    heightMm = 297.0;
    // Any value other than "letter", in whatever case, keeps A4.
    if (auto s = MachineSetting("print_paper"); s && text::EqualsNoCase(Trim(*s), "letter")) {
        widthMm = 8.5 * 25.4;
        heightMm = 11.0 * 25.4;
    }
}

win::PageCaps PdfTargetCaps() {
    int dpi = 600;
    if (auto s = MachineSetting("print_dpi")) {
        const std::string value = Trim(*s);
        char* end = nullptr;
        const long v = std::strtol(value.c_str(), &end, 10);
        // The whole value must be a number in range: "300dpi" stops at 'd' and leaves 600 in
        // force, and so does 50.
        if (!value.empty() && end && *end == '\0' && v >= 72 && v <= 2400) dpi = static_cast<int>(v);
    }
    double widthMm = 0, heightMm = 0;
    PdfTargetPaperMm(widthMm, heightMm);
    win::PageCaps caps;
    caps.dpiX = caps.dpiY = dpi;
    // The cast truncates, so the small addend keeps a product that lands just under a whole number
    // from losing a dot: letter at 600 dpi should give 5100, not 5099. A4 at 600 dpi gives
    // 4960.63, hence 4960.
    caps.widthDots = static_cast<int>(widthMm * dpi / 25.4 + 1e-6);
    caps.heightDots = static_cast<int>(heightMm * dpi / 25.4 + 1e-6);
    caps.offsetXDots = caps.offsetYDots = 0;
    return caps;
}

HRESULT PrintDlgExW(PRINTDLGEXW* pd) {
    t_lastError = 0;
    if (!pd) return E_INVALIDARG;
    // The size is checked before any other field is read, since a record of another size may not
    // have the fields laid out as expected.
    if (pd->lStructSize != sizeof(PRINTDLGEXW)) {
        t_lastError = CDERR_STRUCTSIZE;
        return E_INVALIDARG;
    }
    if (pd->nMaxPageRanges > 0 && !pd->lpPageRanges) return E_INVALIDARG;
    if (pd->nPageRanges > pd->nMaxPageRanges) return E_INVALIDARG;
    if (!pd->hwndOwner || !win::IsWindow(pd->hwndOwner)) return E_HANDLE;
    pd->hDC = nullptr;
    pd->hDevMode = nullptr;
    pd->hDevNames = nullptr;
    // Preset to cancel, so each later return short of success leaves no print result behind. The
    // argument checks above return with the record untouched.
    pd->dwResultAction = PD_RESULT_CANCEL;

    const bool wantDc = (pd->Flags & PD_RETURNDC) != 0;
    Choice choice = Choose(pd->hwndOwner, wantDc);
    switch (choice.result) {
    case Choice::Result::Cancel: return S_OK;
    case Choice::Result::Failed: t_lastError = choice.error; return E_FAIL;
    case Choice::Result::Print: break;
    }
    if (wantDc) {
        pd->hDC = MakeContext(choice);
        // Covers both a choice that came without a job and a page context that could not be
        // created; MakeContext has already discarded the job in the second case.
        if (!pd->hDC) {
            t_lastError = PDERR_CREATEICFAILURE;
            return E_FAIL;
        }
    }
    // Copies and collation are the printer's business (they travel with the job).
    if (pd->Flags & PD_USEDEVMODECOPIESANDCOLLATE) pd->nCopies = 1;
    pd->dwResultAction = PD_RESULT_PRINT;
    return S_OK;
}

// Follows the same path as PrintDlgExW but accepts a null owner. Cancel and failure both return
// FALSE, so a caller has to ask CommDlgExtendedError which one it was.
BOOL PrintDlgW(PRINTDLGW* pd) {
    t_lastError = 0;
    if (!pd) return FALSE;
    if (pd->lStructSize != sizeof(PRINTDLGW)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (pd->hwndOwner && !win::IsWindow(pd->hwndOwner)) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    pd->hDC = nullptr;
    pd->hDevMode = nullptr;
    pd->hDevNames = nullptr;

    const bool wantDc = (pd->Flags & PD_RETURNDC) != 0;
    Choice choice = Choose(pd->hwndOwner, wantDc);
    switch (choice.result) {
    case Choice::Result::Cancel: return FALSE;
    case Choice::Result::Failed: t_lastError = choice.error; return FALSE;
    case Choice::Result::Print: break;
    }
    if (wantDc) {
        pd->hDC = MakeContext(choice);
        if (!pd->hDC) {
            t_lastError = PDERR_CREATEICFAILURE;
            return FALSE;
        }
    }
    if (pd->Flags & PD_USEDEVMODECOPIESANDCOLLATE) pd->nCopies = 1;
    return TRUE;
}

DWORD CommDlgExtendedError() { return t_lastError; }

// Takes the job out of the map first, so a second call with the same context finds nothing and
// returns FALSE. The lock is dropped before Finish, because a GTK job waits there in a message
// loop, and a handler run by that loop may call PrinterNameOf, which takes the same mutex.
BOOL DeletePrinterDC(HDC dc) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(Open().mutex);
        auto it = Open().jobs.find(dc);
        if (it == Open().jobs.end()) return FALSE;
        job = std::move(it->second);
        Open().jobs.erase(it);
    }
    // A document still open is abandoned rather than ended by DeleteDC.
    const bool wasOpen = win::AbortDoc(dc) > 0;
    // The context goes while its surface is still alive; Finish below gives the surface up.
    win::DeleteDC(dc);
    cairo_surface_t* surface = job->Surface();
    // Delivery needs all three: no document left open, a surface finished by EndDoc, and no
    // drawing or write error on it. If no document was ever ended the surface is unfinished, so
    // the job is discarded, and a successful discard still returns TRUE.
    const bool ended = !wasOpen && SurfaceFinished(surface) && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    return job->Finish(ended) ? TRUE : FALSE;
}

std::u16string PrinterNameOf(HDC dc) {
    // Held while the name is read, so DeletePrinterDC on another thread cannot take the job away
    // in between.
    std::lock_guard lock(Open().mutex);
    auto it = Open().jobs.find(dc);
    return it == Open().jobs.end() ? std::u16string() : it->second->PrinterName();
}

}  // namespace inkpopup::platform::print

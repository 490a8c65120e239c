// The PDF file target: a printer that needs no dialog and writes one PDF file per document.
#include <cairo-pdf.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "platform/core/root.h"
#include "platform/print/internal.h"
#include "platform/text/text.h"

namespace inkpopup::platform::print::detail {

namespace {

// Streams a PDF into the part file and moves it to its final name only in Finish, so a partial
// document is not seen under that name. cairo keeps `this` as the stream closure, so the object
// must stay at one address while the surface lives.
class PdfFileJob final : public Job {
public:
    PdfFileJob(std::filesystem::path file, std::filesystem::path part, FILE* out)
        : file_(std::move(file)), part_(std::move(part)), out_(out) {
        double widthMm = 0, heightMm = 0;
        PdfTargetPaperMm(widthMm, heightMm);
        // cairo sizes PDF pages in points, 72 to the inch: 210 mm * 72 / 25.4 is about 595.3.
        const double widthPt = widthMm * 72.0 / 25.4;
        const double heightPt = heightMm * 72.0 / 25.4;
        surface_ = cairo_pdf_surface_create_for_stream(&PdfFileJob::Write, this, widthPt, heightPt);
    }
    ~PdfFileJob() override {
        // The surface goes before the file: destroying it can still write through Write, which
        // needs out_ open.
        if (surface_) cairo_surface_destroy(surface_);
        if (out_) std::fclose(out_);
        if (!finished_) {
            std::error_code ec;
            std::filesystem::remove(part_, ec);
        }
    }

    bool Ok() const { return surface_ && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    cairo_surface_t* Surface() const override { return surface_; }
    std::u16string PrinterName() const override { return u"PDF file " + text::FromUtf8(file_.string()); }

    // Runs once per job, since it closes out_. The members it clears keep the destructor from
    // releasing them again.
    bool Finish(bool ended) override {
        finished_ = true;
        cairo_surface_destroy(surface_);  // finishes the surface when EndDoc did not
        surface_ = nullptr;
        // Read only after the surface is destroyed, because cairo may write its last bytes there
        // and a failure would otherwise be missed.
        bool ok = !writeFailed_;
        if (std::fflush(out_) != 0) ok = false;
        if (std::fclose(out_) != 0) ok = false;
        out_ = nullptr;
        std::error_code ec;
        if (!ended || !ok) {
            std::filesystem::remove(part_, ec);
            return !ended;  // discarding an unfinished document is what was asked
        }
        // The part file lies in the target's own folder, so this is a plain rename that replaces
        // an existing file in one step.
        std::filesystem::rename(part_, file_, ec);
        if (ec) {
            std::filesystem::remove(part_, ec);
            return false;
        }
        return true;
    }

private:
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<PdfFileJob*>(closure);
        // A short write, as on a full disk, is remembered here so that Finish reports it even if
        // nobody looks at the surface's status.
        if (!self->out_ || std::fwrite(data, 1, length, self->out_) != length) {
            self->writeFailed_ = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    std::filesystem::path file_;
    std::filesystem::path part_;
    FILE* out_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    bool writeFailed_ = false;
    bool finished_ = false;
};

}  // namespace

Choice ChoosePdfFile(const std::filesystem::path& file, bool wantDc) {
    Choice choice;
    choice.result = Choice::Result::Print;
    // Without a context there is nothing to draw on, so no folder or file is created.
    if (!wantDc) return choice;
    std::filesystem::path target = file;
    if (target.is_relative() && !SandboxRoot().empty()) target = SandboxRoot() / target;
    if (target.has_parent_path()) EnsureFolder(target.parent_path());
    std::filesystem::path part = target;
    // Appends to the whole name rather than replacing the extension: "a.pdf" becomes "a.pdf.part".
    part += ".part";
    FILE* out = std::fopen(part.c_str(), "wb");
    if (!out) {
        choice.result = Choice::Result::Failed;
        choice.error = PDERR_PRINTERNOTFOUND;
        return choice;
    }
    choice.caps = PdfTargetCaps();
    auto job = std::make_unique<PdfFileJob>(target, part, out);
    // Returning here destroys the job, whose destructor closes and removes the part file.
    if (!job->Ok()) {
        choice.result = Choice::Result::Failed;
        choice.error = PDERR_CREATEICFAILURE;
        return choice;
    }
    choice.job = std::move(job);
    return choice;
}

}  // namespace inkpopup::platform::print::detail

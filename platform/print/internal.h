// What the print dialogs and the printer contexts share inside the print service.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/print/print.h"

namespace inkpopup::platform::print::detail {

// One document's output behind a printer device context.
class Job {
public:
    virtual ~Job() = default;
    // The page surface the context draws on (owned by the job).
    virtual cairo_surface_t* Surface() const = 0;
    // Delivers what was printed when `ended` (the document ended and the surface was
    // finished without error), else throws it away. true when delivered or discarded as
    // asked; false when delivering failed.
    virtual bool Finish(bool ended) = 0;
    virtual std::u16string PrinterName() const = 0;
};

// What a print dialog answered.
struct Choice {
    enum class Result { Print, Cancel, Failed };
    Result result = Result::Failed;
    DWORD error = 0;                // CommDlgExtendedError when Failed
    std::unique_ptr<Job> job;       // Print (null when no context was asked for)
    win::PageCaps caps;             // of the job's page
};

// The PDF file target (pdf_target.cpp) and its sheet (print_paper).
void PdfTargetPaperMm(double& widthMm, double& heightMm);
Choice ChoosePdfFile(const std::filesystem::path& file, bool wantDc);

// GTK's print dialog (gtk_dialog.cpp).
bool GtkDisplayOpen();
Choice RunGtkDialog(HWND owner, bool wantDc);

}  // namespace inkpopup::platform::print::detail

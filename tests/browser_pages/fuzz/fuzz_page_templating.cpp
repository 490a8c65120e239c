// libFuzzer target of the resource page templating: any text as an HTML resource, through
// both template passes (title and string-file texts, then module paths), with the sample
// product resource modules and English string file as the call's context.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/simple_browser.h"
#include "entry/operations.h"
#include "platform/profile/text_file.h"
#include "platform/text/text.h"
#include "tests/support/fuzz/fuzz_root.h"

namespace {

using namespace inkpopup;

std::u16string Sample(const char* name) { return text::FromUtf8(std::string(INKPOPUP_SAMPLE_RESOURCES "/") + name); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::FuzzRoot();
    testing::Require(entry::BeginPopupContext(Sample("VKPOPSTR.DLL"), Sample("VKPOPBMP.DLL"), u"Fuzz Printer",
                                              Sample("UT_English.ini")));
    // The context ends before the module table it used goes, as a popup call ends it.
    std::atexit([] { entry::EndPopupContext(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static browser::CSimpleBrowser* const page = new browser::CSimpleBrowser();
    const std::u16string html =
        platform::profile::DecodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::u16string expanded = page->ExpandResourceLines(html);
    page->MergeResourcePaths(expanded);
    page->MergeResourcePaths(html);
    return 0;
}

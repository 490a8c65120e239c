// The logo is decoded from its PNG file on every paint of the dialog: the cost of one
// decode of the sample package's logo.
#include <benchmark/benchmark.h>

#include "platform/text/text.h"
#include "util/draw_bitmap.h"

namespace {

void DecodeSampleLogo(benchmark::State& state) {
    const std::u16string path = inkpopup::text::FromUtf8(INKPOPUP_SAMPLE_LOGO);
    inkpopup::CDrawBitmap logo;
    for (auto _ : state) {
        inkpopup::win::HBITMAP bitmap = logo.LoadPngFile(path);
        if (!bitmap) {
            state.SkipWithError("the sample logo could not be decoded");
            break;
        }
        inkpopup::win::DeleteObject(bitmap);
    }
}
BENCHMARK(DecodeSampleLogo);

}  // namespace

// libFuzzer target of the page cache's readers of outside input. The input is a page
// address, a line end, an image address, a line end and the text of a saved page:
// - the image path mapping: an accepted image always lands below the cache folder;
// - the expiry reader of a saved page (from a file) and the date rules;
// - the picture header reader, on the page's text taken as a picture's first bytes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "browser/picture_header.h"
#include "browser/simple_browser.h"
#include "platform/text/text.h"
#include "tests/support/fuzz/fuzz_root.h"

namespace {

using namespace inkpopup;

std::u16string Widen(std::string_view bytes) {
    std::u16string out;
    for (unsigned char c : bytes) out.push_back(c);
    return out;
}

// A level or file name that stays where it is put.
bool StaysInPlace(const std::u16string& part) {
    return !part.empty() && part != u"." && part != u".." && part.find(u'/') == std::u16string::npos &&
           part.find(u'\\') == std::u16string::npos && part.find(u'\0') == std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::FuzzRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\n');
    const size_t second = first == std::string_view::npos ? std::string_view::npos : input.find('\n', first + 1);
    const std::u16string pageUrl = Widen(input.substr(0, first));
    const std::u16string imageUrl =
        first == std::string_view::npos ? std::u16string() : Widen(input.substr(first + 1, second - first - 1));
    const std::string_view page = second == std::string_view::npos ? input : input.substr(second + 1);

    std::vector<std::u16string> levels;
    std::u16string name;
    if (browser::CSimpleBrowser::MapImagePath(pageUrl, imageUrl, levels, name)) {
        testing::Require(StaysInPlace(name));
        for (const std::u16string& level : levels) testing::Require(StaysInPlace(level));
    }

    std::u16string year, month, day;
    const std::u16string text = Widen(page);
    if (browser::CSimpleBrowser::SplitExpiryDate(text, year, month, day) == 1)
        browser::CSimpleBrowser::IsDateExpired(year, month, day);

    static const std::string file = (testing::FuzzRoot() / "default.htm").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
    }
    browser::BOOL hasDate = 0;
    const browser::BOOL expired = browser::CSimpleBrowser::IsCachedPageExpired(text::FromUtf8(file), &hasDate);
    testing::Require(hasDate == 1 || expired == 1);  // a page without a whole date counts as expired

    const browser::DeclaredPictureSize picture = browser::ReadDeclaredPictureSize(page);
    testing::Require(picture.format != browser::PictureFormat::Unknown || !picture.readable);
    return 0;
}

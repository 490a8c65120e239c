// A second process for the download tests: downloads URL to FILE (web addresses only) and
// exits; the test kills it half way to leave what a killed popup leaves.
//   internet_download_helper URL FILE
#include "platform/internet/internet.h"
#include "platform/text/text.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    namespace internet = inkpopup::platform::internet;
    const internet::HRESULT rc = internet::DownloadToFile(inkpopup::text::FromUtf8(argv[1]), argv[2], {}, nullptr,
                                                          internet::Schemes::WebOnly);
    return rc == internet::S_OK ? 0 : 1;
}

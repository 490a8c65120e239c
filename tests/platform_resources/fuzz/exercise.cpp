/*
 * Feeds one byte buffer to the resource layer twice: as a loaded module for lookups by handle, and
 * as a parsed image whose entries are walked. Each entry's numeric type picks the decoder, and the
 * decoded results are dropped, since only reaching the end matters. The handle has to stay loaded
 * until the walk is over.
 */
#include "tests/platform_resources/fuzz/exercise.h"

#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/resources/images.h"
#include "platform/resources/resources.h"

namespace inkpopup::testing {

namespace res = platform::resources;

size_t ExerciseResourceReaders(std::span<const uint8_t> bytes) {
    win::HINSTANCE module = res::LoadDataModuleFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "fuzz");
    if (!module) return 0;
    size_t count = 0;
    auto image = res::PeResourceImage::Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    for (const res::ResourceEntry& e : image->Entries()) {
        ++count;
        if (e.type.IsName()) continue;
        switch (e.type.Number()) {
            case res::RT_DIALOG:
                (void)res::ParseDialogTemplate(e.data);
                break;
            case res::RT_BITMAP:
                (void)res::DecodeDib(e.data);
                break;
            case res::RT_ICON:
                (void)res::DecodeIconImage(e.data);
                break;
            case res::RT_GROUP_ICON:
                // A group only lists its images, so it is loaded through the module handle rather
                // than from the entry's bytes.
                if (!e.name.IsName()) (void)res::LoadIconImage(module, e.name.Number(), 16, 16);
                break;
            case res::RT_STRING:
                if (!e.name.IsName() && e.name.Number() > 0) {
                    // String block n holds ids (n - 1) * 16 onwards, so block 2 covers 16 to 31;
                    // block 0 is kept out because the subtraction would wrap.
                    uint32_t first = (e.name.Number() - 1u) * 16;
                    for (uint32_t id = first; id < first + 16; ++id) {
                        char16_t buffer[8];
                        (void)res::LoadStringW(module, id, buffer, 8);
                        (void)res::LoadString(module, id);
                    }
                }
                break;
            default:
                if (res::IsPng(e.data)) (void)res::DecodePng(e.data);
                break;
        }
    }
    res::FreeDataModule(module);
    return count;
}

}  // namespace inkpopup::testing

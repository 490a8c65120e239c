/*
 * Turns a queue's cartridge readings and a set of resource files into one blocking call of the
 * popup module. The files come from a given folder or from the driver package that matches the
 * queue. PopupRequestRecord converts the texts to UTF-16 and owns everything its request points
 * to, so it has to live until the call returns. The module's numeric answer can then be turned
 * into a text for messages.
 */
#include "monitor/popup_call.h"

#include <cstdlib>
#include <filesystem>

#include "platform/spooler/driver_packages.h"
#include "platform/text/text.h"

namespace inkpopup::monitor {

namespace fs = std::filesystem;

// The two module paths are returned whether or not the files exist; the string file is left empty
// when it is missing. The error_code form of exists reports a failed check as false instead of
// throwing.
PopupResources ResourcesIn(const std::string& folder) {
    PopupResources resources;
    const fs::path base(folder);
    resources.bitmaps = (base / "VKPOPBMP.DLL").string();
    resources.strings = (base / "VKPOPSTR.DLL").string();
    std::error_code ec;
    if (fs::exists(base / "UT_English.ini", ec)) resources.stringFile = (base / "UT_English.ini").string();
    return resources;
}

namespace {

// Hebrew, Arabic, Persian, Urdu, Yiddish: languages written right to left.
bool RightToLeftLanguage() {
    // The first variable that is set and not empty decides alone: LC_ALL=en_US with LANG=he_IL
    // gives false. Two letters are compared, so "he_IL.UTF-8" counts as "he".
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const std::string language = std::string(value).substr(0, 2);
        return language == "he" || language == "ar" || language == "fa" || language == "ur" || language == "yi";
    }
    return false;
}

}  // namespace

std::optional<PopupResources> PackageResources(const cups::PrinterStatus& queue, size_t cartridges) {
    namespace spooler = platform::spooler;
    const std::vector<spooler::DriverPackage> packages = spooler::InstalledDriverPackages();
    // The match points into `packages`, which must therefore outlive every use of `package`.
    const spooler::DriverPackage* package = spooler::MatchDriverPackage(packages, queue.deviceId, queue.makeAndModel);
    if (!package || package->popup.stringModule.empty() || package->popup.bitmapModule.empty()) return std::nullopt;
    PopupResources resources;
    // The template's cartridge places must match the printer's cartridges.
    resources.strings = package->popup.StringModuleFor(cartridges).string();
    resources.bitmaps = package->popup.bitmapModule.string();
    // Without a right-to-left file in the package, the ordinary string file serves those languages
    // too.
    resources.stringFile = (RightToLeftLanguage() && !package->popup.stringFileRightToLeft.empty()
                                ? package->popup.stringFileRightToLeft
                                : package->popup.stringFile)
                               .string();
    return resources;
}

PopupRequestRecord::PopupRequestRecord(const std::string& mode, const std::vector<cups::CartridgeReading>& cartridges)
    : mode_(text::FromUtf8(mode)) {
    // Room is reserved so that names_ does not reallocate while it is filled: a short string keeps
    // its characters inside the object, and moving it would leave the records pointing at old
    // storage.
    names_.reserve(cartridges.size());
    records_.reserve(cartridges.size());
    for (const cups::CartridgeReading& cartridge : cartridges) {
        names_.push_back(text::FromUtf8(cartridge.name));
        records_.push_back(cups::ToCartridgeInfo(cartridge, names_.back()));
    }
    request_.ViewType = mode_.c_str();
    request_.nViewMode = kViewModeColumns;
    request_.nColorMax = static_cast<int32_t>(records_.size());
    // Without cartridges the request carries a count of 0 and a null pointer.
    request_.pCartridges = records_.empty() ? nullptr : records_.data();
}

int32_t ShowPopup(const InkpopupModule& module, const std::string& queue, const std::string& mode,
                  const std::vector<cups::CartridgeReading>& cartridges, const PopupResources& resources) {
    // The record and the converted strings are locals, which is enough because the module call
    // returns only when the popup is done.
    const PopupRequestRecord request(mode, cartridges);
    const std::u16string name = text::FromUtf8(queue), bitmaps = text::FromUtf8(resources.bitmaps),
                         strings = text::FromUtf8(resources.strings),
                         stringFile = text::FromUtf8(resources.stringFile);
    // The printer's own cartridge codes are read when its driver data asks for them.
    return module.popup(name.c_str(), bitmaps.c_str(), strings.c_str(), request.get(), 1, 0, stringFile.c_str());
}

// An answer that is not listed gives an empty text, so a caller can tell that there is nothing to
// say.
std::string PopupAnswerText(int32_t answer) {
    switch (answer) {
        case 2: return "closed";
        case 17553: return "remind me later";
        case 17554: return "already purchased";
        case -1: return "the popup could not be shown";
        case -2: return "a popup for this printer is already shown; it was told of the new request";
        case -3: return "an argument was missing";
        case -10: return "the web browser control cannot be created";
        default: return "";
    }
}

}  // namespace inkpopup::monitor

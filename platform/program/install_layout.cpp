#include "platform/program/install_layout.h"

#include <system_error>

namespace inkpopup::program {

namespace fs = std::filesystem;

std::optional<InstalledFolders> InstalledLayoutOf(const fs::path& program) {
    // The relative paths from the program folder to the others, as the install rules lay
    // them out.
    const fs::path bin = program.parent_path();
    InstalledFolders folders;
    folders.libraries = (bin / INKPOPUP_BIN_TO_LIB).lexically_normal();
    folders.sampleLibraries = folders.libraries / "inkpopup" / "sample";
    folders.sampleData = (bin / INKPOPUP_BIN_TO_DATA / "inkpopup" / "sample").lexically_normal();
    folders.driverPackages = (bin / INKPOPUP_BIN_TO_DATA / "inkpopup" / "drivers").lexically_normal();
    // An installation has the sample package's data; a build tree has no such folder.
    std::error_code ec;
    if (!fs::is_directory(folders.sampleData / "driver", ec)) return std::nullopt;
    return folders;
}

std::optional<InstalledFolders> InstalledLayout() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return InstalledLayoutOf(self);
}

}  // namespace inkpopup::program

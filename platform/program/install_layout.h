// Where an installed program finds what was installed with it: the module, the sample
// driver package's data and its simulated libraries, the driver packages for CUPS queues. Found from the program's own file
// (bin/ next to lib/ and share/ under one prefix), so a staged or moved installation
// works the same as one in /usr.
#pragma once

#include <filesystem>
#include <optional>

namespace inkpopup::program {

struct InstalledFolders {
    std::filesystem::path libraries;         // the module: <libdir>
    std::filesystem::path sampleLibraries;   // <libdir>/inkpopup/sample: printer, driver-data, log libraries, e-registration
    std::filesystem::path sampleData;        // <datadir>/inkpopup/sample: driver package files, resource modules
    std::filesystem::path driverPackages;    // <datadir>/inkpopup/drivers: driver packages for CUPS queues
};

// The folders of the installation the running program belongs to; nothing when the program
// runs from the build tree (then the build tree's files are used).
std::optional<InstalledFolders> InstalledLayout();

// The same for a program file at `program` (for tests).
std::optional<InstalledFolders> InstalledLayoutOf(const std::filesystem::path& program);

}  // namespace inkpopup::program

// Driver packages for CUPS queues: which package (driver record) a queue maps to.
//
// A package is a record file "<name>.driver" in a package folder or in a subfolder of one
// (a package installed as a folder of its own), in the format of the
// file inventory's driver records (record_file.h), with a [Models] section that says
// which printers it serves:
//     [Driver]
//     Name=Acme InkJet Series          the driver name the queue gets
//     DriverPath=ACMEDRV.DLL           relative paths are taken from the record's folder
//     DataFile=ACME42.VIF              (a bare name: the module looks beside DriverPath)
//     [Models]
//     DeviceId=MFG:Acme;MDL:InkJet 42;  one line per model (IEEE 1284 device ID fields)
//     DeviceId=MFG:Acme;               every model of a maker
//     MakeAndModel=Acme InkJet 42      printer-make-and-model (also "Acme InkJet 42, ...")
//     Generic=1                        the package of queues no other package claims
//     [Popup]                          what a status monitor hands the popup exports
//     StringModule=... SingleStringModule=... BitmapModule=... StringFile=...
//     StringModule4=...                a string module for printers with that number of
//                                      cartridges (1 to 9), when StringModule's has another
//     StringFileRightToLeft=...        (relative to the record's folder)
// A queue maps to the first package, by package name, whose DeviceId names the MFG and
// MDL of the queue's printer-device-id; else whose DeviceId names its MFG alone; else
// whose MakeAndModel matches its printer-make-and-model; else the first generic package.
// Fields compare without regard to case or surrounding blanks.
//
// Package folders: the machine setting driver_packages (folders separated by ":"); else,
// in a sandbox, root/drivers; else $XDG_DATA_HOME/inkpopup/drivers followed by
// <dir>/inkpopup/drivers for each folder of $XDG_DATA_DIRS (/usr/local/share:/usr/share).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/spooler.h"

namespace inkpopup::platform::spooler {

// The product resource modules and string files of a package's popups (full paths;
// empty when the package names none).
struct PopupFiles {
    std::filesystem::path stringModule;
    std::filesystem::path singleStringModule;  // for the single-cartridge display types
    std::filesystem::path bitmapModule;
    std::filesystem::path stringFile;
    std::filesystem::path stringFileRightToLeft;
    // String modules whose gauge row has a given number of cartridge places.
    std::map<int, std::filesystem::path> stringModuleByCount;

    // The string module for a printer with `cartridges` cartridges: the one of that count,
    // else StringModule.
    const std::filesystem::path& StringModuleFor(size_t cartridges) const {
        auto it = stringModuleByCount.find(static_cast<int>(cartridges));
        return it != stringModuleByCount.end() ? it->second : stringModule;
    }
};

struct DriverPackage {
    DriverInfo3 driver;  // paths made absolute
    std::vector<std::string> deviceIds;
    std::vector<std::string> makeAndModels;
    bool generic = false;
    PopupFiles popup;
    std::filesystem::path recordFile;
};

std::vector<std::filesystem::path> DriverPackageFolders();
// Every package of every folder, sorted by driver name; a name found twice: the first folder's.
std::vector<DriverPackage> InstalledDriverPackages();

// The value of one field ("MFG", "MDL", "SN" ...) of an IEEE 1284 device ID; the long
// key names (MANUFACTURER, MODEL, SERIALNUMBER) count too. Empty when absent.
std::string DeviceIdField(std::string_view deviceId, std::string_view key);

// The package a queue maps to (see above), or nullptr.
const DriverPackage* MatchDriverPackage(const std::vector<DriverPackage>& packages, std::string_view deviceId,
                                        std::string_view makeAndModel);

}  // namespace inkpopup::platform::spooler

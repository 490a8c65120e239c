/*
 * Answers questions about a printer from two sources: spooler records read through an open CSF
 * handle, and profile files found from those records. Lookups by printer name open a handle,
 * collect the driver's name, folder and information file, close it and then read the model name.
 * The model name picks a section in the SA data file, which holds the library name, ink count,
 * banner size and CsicKind. A step that finds nothing yields an empty text, zero or the caller's
 * own value. Results are not kept here, so each question repeats the chain.
 */
#include "printer/sf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/text/text.h"
#include "printer/path_util.h"

namespace inkpopup::printer {

namespace {

std::optional<platform::spooler::PrinterInfo2> PrinterRecord(const CSF& sf) {
    if (!sf.IsOpen()) return std::nullopt;
    return sf.m_hPrinter.GetPrinter2();
}

std::optional<platform::spooler::DriverInfo3> DriverRecord(const CSF& sf) {
    if (!sf.IsOpen()) return std::nullopt;
    return sf.m_hPrinter.GetPrinterDriver3();
}

// What every lookup by friendly name starts with: the driver's name, folder and
// information file, and the model name they give.
struct PrinterDriverFiles {
    std::u16string driverName;
    std::u16string driverDirectory;
    std::u16string driverInfoFile;
    std::u16string modelName;
};

std::optional<PrinterDriverFiles> DriverFilesOf(std::u16string_view printerName) {
    if (printerName.empty()) return std::nullopt;
    CSF sf;
    if (!OpenPrinterHandle(printerName, sf)) return std::nullopt;
    PrinterDriverFiles files;
    files.driverName = GetDriverName(sf);
    // The folder has to come before the information file, whose relative name is joined to it, and
    // both need the open handle. GetModelName works on the texts alone, so the handle can be
    // closed before it.
    files.driverDirectory = GetDriverDirectory(sf);
    files.driverInfoFile = GetDriverInfoFile(sf, files.driverDirectory);
    sf.ClosePrinter();
    files.modelName = GetModelName(files.driverInfoFile, files.driverDirectory, files.driverName);
    return files;
}

// The model section of the SA data file, once both are known.
struct ModelSection {
    std::u16string driverDirectory;
    std::u16string modelName;
    std::u16string saDatFile;
};

std::optional<ModelSection> ModelSectionOf(std::u16string_view printerName) {
    auto files = DriverFilesOf(printerName);
    if (!files || files->modelName.empty()) return std::nullopt;
    // GetSADatFile runs DriverFilesOf again, so one section lookup opens the printer twice;
    // testing the model name first avoids the second opening when there is no section to read.
    std::u16string saDat = GetSADatFile(printerName);
    if (saDat.empty()) return std::nullopt;
    return ModelSection{std::move(files->driverDirectory), std::move(files->modelName), std::move(saDat)};
}

std::u16string DriverInfoPath(std::u16string_view driverInfoFile, std::u16string_view driverDirectory) {
    return InFolder(driverDirectory, driverInfoFile);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

}  // namespace

bool rightToLeftLayout = false;

std::u16string DriverNameOfPrinter(std::u16string_view printerName) {
    CSF sf;
    if (!OpenPrinterHandle(printerName, sf)) return {};
    std::u16string driver = GetDriverName(sf);
    sf.ClosePrinter();
    return driver;
}

std::u16string ModelNameOfPrinter(std::u16string_view printerName) {
    auto files = DriverFilesOf(printerName);
    return files ? std::move(files->modelName) : std::u16string();
}

bool OpenPrinterHandle(std::u16string_view printerName, CSF& sf) {
    // Closing first lets a caller reuse one CSF for several printers, and means that an empty name
    // still leaves the object closed.
    sf.ClosePrinter();
    if (printerName.empty()) return false;
    return platform::spooler::OpenPrinter(printerName, sf.m_hPrinter, platform::spooler::PRINTER_ACCESS_USE);
}

std::u16string GetDriverName(const CSF& sf) {
    const auto record = PrinterRecord(sf);
    return record ? record->driverName : std::u16string();
}

std::u16string GetPortName(const CSF& sf) {
    const auto record = PrinterRecord(sf);
    return record ? record->portName : std::u16string();
}

uint32_t GetPrinterAttributes(const CSF& sf) {
    const auto record = PrinterRecord(sf);
    return record ? record->attributes : 0;
}

std::u16string GetDriverDirectory(const CSF& sf) {
    const auto record = DriverRecord(sf);
    return record ? FolderOf(record->driverPath) : std::u16string();
}

std::u16string GetDriverInfoFile(const CSF& sf, std::u16string_view driverDirectory) {
    const auto record = DriverRecord(sf);
    if (!record) return {};
    // The search ignores case and accepts the text anywhere in the name, so "px.vif" and
    // "PX.VIF.bak" both pass.
    if (text::ToUpper(record->dataFile).find(u".VIF") == std::u16string::npos) return {};
    return DriverInfoPath(record->dataFile, driverDirectory);
}

std::u16string GetModelName(std::u16string_view driverInfoFile, std::u16string_view driverDirectory,
                            std::u16string_view driverName) {
    if (driverInfoFile.empty()) return {};
    // Joining a second time changes nothing: a path that GetDriverInfoFile already joined has a
    // separator, and InFolder returns such a path as it is.
    const std::u16string file = DriverInfoPath(driverInfoFile, driverDirectory);
    std::u16string model = ReadProfileText(kDriverInfoSection, u"ModelNameI", file, 128);
    if (model.empty()) model = ReadProfileText(kCommonDrvInfoSection, u"ModelName", file, 128);
    // As a last resort the driver name itself is the section. It is copied because the profile
    // call takes a null-terminated pointer and a view need not end in a null.
    if (model.empty() && !driverName.empty())
        model = ReadProfileText(std::u16string(driverName).c_str(), u"DeviceName", file, 128);
    return model;
}

std::u16string GetInvitationFileName(std::u16string_view driverInfoFile, std::u16string_view driverDirectory) {
    if (driverInfoFile.empty()) return {};
    return ReadProfileText(kInvitationSection, u"inv", DriverInfoPath(driverInfoFile, driverDirectory), 128);
}

std::u16string GetSADatFile(std::u16string_view printerName) {
    const auto files = DriverFilesOf(printerName);
    if (!files || files->driverInfoFile.empty()) return {};
    std::u16string value = ReadProfileText(kDriverInfoSection, u"SADatI", files->driverInfoFile, 128);
    if (value.empty()) value = ReadProfileText(kCommonDrvInfoSection, u"SADat", files->driverInfoFile, 128);
    if (value.empty()) return {};
    return JoinPath(files->driverDirectory, value);
}

std::u16string GetPrnDllPath(std::u16string_view printerName) {
    const auto section = ModelSectionOf(printerName);
    if (!section) return {};
    const std::u16string value = ReadProfileText(section->modelName.c_str(), u"PRNDLL", section->saDatFile, 260);
    if (value.empty()) return {};
    return JoinPath(section->driverDirectory, value);
}

int GetInkInitNum(std::u16string_view printerName, int defaultValue) {
    const auto section = ModelSectionOf(printerName);
    if (!section) return defaultValue;
    const std::u16string value = ReadProfileText(section->modelName.c_str(), u"InkInitNum", section->saDatFile, 128);
    // Trims by moving two indexes inward, so " 7 " leaves just the 7, and a value of blanks alone
    // ends with both equal, which selects the default.
    size_t first = 0;
    size_t last = value.size();
    while (first < last && IsBlank(value[first])) ++first;
    while (last > first && IsBlank(value[last - 1])) --last;
    if (first == last) return defaultValue;

    const std::string narrow = text::ToUtf8(std::u16string_view(value).substr(first, last - first));
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long long number = std::strtoll(narrow.c_str(), nullptr, 10);
    // A 32-bit conversion that saturates has overflowed: keep the caller's default.
    if (errno == ERANGE || number >= INT_MAX || number <= INT_MIN) return defaultValue;
    // The stored number plus one is the answer: "7" gives 8. Text without leading digits parses as
    // 0 and gives 1. The test above excludes INT_MAX, so the addition cannot overflow.
    return static_cast<int>(number) + 1;
}

void GetBannerSize(std::u16string_view printerName, int& width, int& height) {
    const auto section = ModelSectionOf(printerName);
    if (!section) return;
    // Without a section the caller's width and height stay as they were; from here on a missing
    // key sets its value to 0.
    width = ReadProfileInt(section->modelName.c_str(), u"SOBunnerWidth", 0, section->saDatFile);
    height = ReadProfileInt(section->modelName.c_str(), u"SOBunnerHeight", 0, section->saDatFile);
}

int GetCsicKind(std::u16string_view printerName) {
    const auto section = ModelSectionOf(printerName);
    if (!section) return 0;
    return ReadProfileInt(section->modelName.c_str(), u"CsicKind", 0, section->saDatFile);
}

}  // namespace inkpopup::printer

// The monitor data file: the [Install] section of a driver's SA data file, read as a
// stand-in for the registry values the status monitor installs. REGPATH lines name
// registry keys (below HKEY_LOCAL_MACHINE), REGENTER lines give values under them:
//
//   [Install]
//   REGPATH=DRV,"HKEY_LOCAL_MACHINE\Software\Vornak\QVM3\Driver\Vornak PX-100"
//   REGENTER=DRV,"InvTimer",0x3C
//   REGENTER=DRV,"InvExe",DRIVERDIR+"/inv.sh",WIN2000     ; tags: the systems it applies to
//
// Each question reads and parses the whole file again; nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inkpopup::printer {

// One REGPATH line: a short name and the key path without "HKEY_LOCAL_MACHINE\".
struct CRegPath {
    std::u16string m_csName;
    std::u16string m_csKeyPath;
};

// One REGENTER line.
struct CRegEnter {
    static constexpr int kText = 1;    // REG_SZ
    static constexpr int kNumber = 4;  // REG_DWORD

    std::u16string m_csName;
    std::u16string m_csValueName;
    int m_nType = kNumber;
    std::u16string m_csValue;
    int32_t m_nValue = 0;
};

// The system the system tags are matched against.
struct SystemTagTarget {
    bool ntFamily = true;
    uint32_t major = 10;
    uint32_t minor = 0;
    // BUILD32 or BUILD64: this build's word size (a 64-bit build matches BUILD64 only).
    bool build64 = sizeof(void*) == 8;

    // The emulated OS version record of the platform.
    static SystemTagTarget Current();
};

// True when a system tag (ALL, WIN9X, WINNT, WINNT40, WIN2000, WIN2KLATER, BUILD32,
// BUILD64; any case) names the target system.
bool MatchesSystemTag(std::u16string_view tag, const SystemTagTarget& system);

// What the parser needs besides the bytes.
struct MonitorDataContext {
    std::u16string driverFolder;  // DRIVERDIR; an empty folder gives no REGENTER entries
    std::u16string systemFolder;  // SYSTEMDIR
    SystemTagTarget system;
};

// The bytes of one file with a read position. Reading never goes past the end; every byte
// is one character.
class CDataStream {
public:
    explicit CDataStream(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    void Rewind() { m_position = 0; }
    bool AtEnd() const { return m_position >= m_bytes.size(); }
    // The next line up to and including its LF; a ";" cuts the line there (the rest of
    // the line is skipped). Empty at the end of the data.
    std::string ReadLine();
    // The next line that is not empty once trimmed, trimmed; empty when none is left.
    std::string ReadTrimmedLine();
    // Moves past the line "[name]" (name without regard to case); false at the end.
    bool FindSection(std::string_view name);
    // The value of the next "key=value" line of the current section; false at the next
    // section header or the end.
    bool FindNextKey(std::string_view key, std::string& value);

private:
    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
};

// The comma-separated fields of a REGPATH or REGENTER value ("" pairs inside a field
// become one quote; a quoted field runs to the first "," after its closing quote).
// Fields are trimmed. A quoted field without a closing quote ends the list.
std::vector<std::string> SplitFields(std::string_view value);
// Removes one pair of surrounding double quotes; text that is not quoted gives "".
std::string Unquote(std::string_view field);
// A REGENTER text value: DRIVERDIR / SYSTEMDIR (any case) alone give the folder; the
// placeholder in capitals + a quoted text gives the folder followed by the text; other
// text must be quoted. Empty when the value is not usable.
std::u16string ExpandDirValue(std::string_view raw, std::u16string_view driverFolder,
                              std::u16string_view systemFolder);

// The parsed [Install] section of one file.
class CKArrangeList {
public:
    // Parses any bytes; never fails or reads past them. True when at least one REGPATH and
    // one REGENTER entry were found (otherwise both lists are left empty).
    bool Parse(std::span<const uint8_t> bytes, const MonitorDataContext& context);
    // Reads and parses the monitor data file of a printer (friendly name) or a driver.
    bool LoadByPrinter(std::u16string_view printerName);
    bool LoadByDriver(std::u16string_view driverName);
    void Clear();

    // The entry for a value under a key (both without regard to case): the first REGPATH
    // of that key, then the first REGENTER of that REGPATH's name with that value name.
    const CRegEnter* Find(std::u16string_view keyPath, std::u16string_view valueName) const;

    const std::vector<CRegPath>& RegPaths() const { return m_regPaths; }
    const std::vector<CRegEnter>& RegEnters() const { return m_regEnters; }

private:
    bool LoadFile(const std::u16string& datFile, const std::u16string& driverFolder);
    void ReadRegPaths(CDataStream& stream);
    void ReadRegEnters(CDataStream& stream, const MonitorDataContext& context);

    std::vector<CRegPath> m_regPaths;
    std::vector<CRegEnter> m_regEnters;
};

// Parses monitor data bytes (the fuzzing entry point): the entries found, empty lists when
// the data holds no usable section.
CKArrangeList ParseMonitorData(std::span<const uint8_t> bytes, const MonitorDataContext& context);

// Answers from the monitor data file. Every text argument must be non-empty, else the
// default (empty text, -1) is the answer; a stored -1 reads like a missing value.
class CQVMDatReader {
public:
    CQVMDatReader() = default;
    virtual ~CQVMDatReader() = default;

    std::u16string GetDatString(std::u16string_view printerName, std::u16string_view keyPath,
                                std::u16string_view valueName);
    int32_t GetDatDword(std::u16string_view printerName, std::u16string_view keyPath, std::u16string_view valueName);
    std::u16string GetDatStringByDriver(std::u16string_view driverName, std::u16string_view keyPath,
                                        std::u16string_view valueName);
    int32_t GetDatDwordByDriver(std::u16string_view driverName, std::u16string_view keyPath,
                                std::u16string_view valueName);
};

// Where a driver's folder, data file and monitor data file are. Unlike the driver
// information lookups these do not require ".VIF" in the data file's name.
class CQvmProfileName {
public:
    CQvmProfileName() = default;
    virtual ~CQvmProfileName() = default;

    std::u16string GetDriverDir(std::u16string_view printerName);
    std::u16string GetDataFile(std::u16string_view printerName);
    std::u16string GetDatFile(std::u16string_view printerName);
    // The driver folder and data file of an installed driver (name compared exactly).
    std::pair<std::u16string, std::u16string> GetDriverFiles(std::u16string_view driverName);
    std::u16string GetDatFileByDriver(std::u16string_view driverName);
};

}  // namespace inkpopup::printer

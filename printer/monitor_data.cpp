/*
 * Reads a driver's monitor data file, an INI-like text whose Install section ties names to
 * registry key paths (REGPATH) and lists values under those names (REGENTER), and answers lookups
 * by key path and value name. The locator gets the driver's files from the spooler and reads the
 * monitor file's name from the driver's data file. The list then parses the file in two passes,
 * paths before values, expanding directory words and dropping lines for other systems, so a lookup
 * only compares strings. The reader caches nothing: each of its calls locates and parses the file
 * anew.
 */
#include "printer/monitor_data.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>

#include "platform/profile/profile.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "printer/path_util.h"
#include "printer/sf.h"
#include "printer/system_info.h"

namespace inkpopup::printer {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kLocalMachinePrefix = "HKEY_LOCAL_MACHINE\\";

// A text of blanks alone gives an empty view. The result points into s and must not outlive the
// text behind it.
std::string_view TrimView(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
    return UpperAscii(haystack).find(UpperAscii(needle)) != std::string::npos;
}

// Needs two characters, so a lone quote is not a quoted text here, unlike in LooksQuoted below.
bool IsQuoted(std::string_view s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }
// What makes a REGENTER value a text: it starts and ends with a quote (one quote alone does both).
bool LooksQuoted(std::string_view s) { return !s.empty() && s.front() == '"' && s.back() == '"'; }

// The file is expected to be ASCII; other bytes go through the ANSI code page.
std::u16string Widen(std::string_view bytes) { return AnsiBytesToText(bytes); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtol on a 32-bit long: an optional sign, then "0x" and hexadecimal digits or decimal
// digits; text after the digits is ignored, no digits give 0, overflow saturates.
int32_t ParseNumber(std::string_view raw) {
    size_t i = 0;
    bool negative = false;
    if (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) negative = raw[i++] == '-';
    int base = 10;
    // The prefix counts only with a hexadecimal digit behind it: 0x1F gives 31, while 0xZ is read
    // as a decimal 0 that ends at the x.
    if (i + 1 < raw.size() && raw[i] == '0' && (raw[i + 1] == 'x' || raw[i + 1] == 'X') && i + 2 < raw.size() &&
        HexDigit(raw[i + 2]) >= 0) {
        base = 16;
        i += 2;
    }
    int64_t value = 0;
    bool overflow = false;
    for (; i < raw.size(); ++i) {
        const int digit = HexDigit(raw[i]);
        if (digit < 0 || digit >= base) break;
        value = value * base + digit;
        // One past INT32_MAX is let through because it is the magnitude of INT32_MIN: -2147483648
        // is exact, while 2147483648 without a sign saturates to 2147483647. Stopping at the first
        // digit beyond it also keeps the 64-bit value from overflowing.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) {
            overflow = true;
            break;
        }
    }
    if (negative) {
        if (overflow || value > static_cast<int64_t>(INT32_MAX) + 1) return INT32_MIN;
        return static_cast<int32_t>(-value);
    }
    if (overflow || value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------- system tags

bool MatchesSystemTag(std::u16string_view tag, const SystemTagTarget& system) {
    const std::u16string t = text::ToUpper(tag);
    if (t == u"ALL") return true;
    if (t == u"WIN9X") return !system.ntFamily;
    if (t == u"WINNT") return system.ntFamily;
    if (t == u"WINNT40") return system.ntFamily && system.major == 4;
    // WIN2000 covers version 5.0 and later, while WIN2KLATER leaves out 5.0 itself: version 5.1
    // matches both. A tag not listed here matches nothing.
    if (t == u"WIN2000") return system.ntFamily && system.major > 4;
    if (t == u"WIN2KLATER") return system.ntFamily && (system.major > 5 || (system.major == 5 && system.minor != 0));
    if (t == u"BUILD32") return !system.build64;
    if (t == u"BUILD64") return system.build64;
    return false;
}

SystemTagTarget SystemTagTarget::Current() {
    const OsVersion version = CurrentOsVersion();
    SystemTagTarget target;
    target.ntFamily = version.ntFamily;
    target.major = version.major;
    target.minor = version.minor;
    return target;
}

// ---------------------------------------------------------------- stream

std::string CDataStream::ReadLine() {
    // A semicolon starts a comment anywhere, even inside quotes: the text from it to the line end
    // is replaced by one newline, so "A=1 ;x" reads as "A=1 ". The line's own newline is consumed,
    // which leaves the position at the next line.
    std::string line;
    while (m_position < m_bytes.size()) {
        const char c = static_cast<char>(m_bytes[m_position++]);
        if (c == ';') {
            while (m_position < m_bytes.size() && m_bytes[m_position++] != '\n') {
            }
            line.push_back('\n');
            break;
        }
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

// Skips blank and comment-only lines, so an empty result means that the data has ended.
std::string CDataStream::ReadTrimmedLine() {
    while (!AtEnd()) {
        std::string line = Trim(ReadLine());
        if (!line.empty()) return line;
    }
    return {};
}

bool CDataStream::FindSection(std::string_view name) {
    // Each search starts from the top, so the same section can be read twice, as Parse does. On
    // success the position is just behind the header, where FindNextKey continues.
    Rewind();
    const std::string header = "[" + std::string(name) + "]";
    while (!AtEnd()) {
        if (text::EqualsNoCase(ReadTrimmedLine(), header)) return true;
    }
    return false;
}

// Leaves the position behind the matching line, so repeated calls walk through the lines that
// share a key, such as the REGPATH lines. The next section header ends the walk and is consumed,
// so another walk has to begin with FindSection.
bool CDataStream::FindNextKey(std::string_view key, std::string& value) {
    while (!AtEnd()) {
        const std::string line = ReadTrimmedLine();
        if (line.empty()) return false;
        if (line.front() == '[' && line.back() == ']') return false;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view k = TrimView(std::string_view(line).substr(0, equals));
        const std::string_view v = TrimView(std::string_view(line).substr(equals + 1));
        if (k.empty() || v.empty()) continue;
        if (text::EqualsNoCase(k, key)) {
            value = std::string(v);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- fields

std::vector<std::string> SplitFields(std::string_view value) {
    std::vector<std::string> fields;
    size_t pos = 0;
    // Equality is allowed so that a trailing comma yields one more, empty field: "a," gives a and
    // an empty text. An empty value gives one empty field.
    while (pos <= value.size()) {
        size_t start = pos;
        // Blanks before an opening quote do not stop the field from being quoted.
        size_t first = start;
        while (first < value.size() && (value[first] == ' ' || value[first] == '\t')) ++first;
        size_t searchFrom = start;
        if (first < value.size() && value[first] == '"') {
            const size_t closing = value.find('"', first + 1);
            if (closing == std::string_view::npos) break;  // unclosed: this and later fields are empty
            // The comma search begins behind the closing quote, so "a,b",1 splits into two fields,
            // not three.
            searchFrom = closing + 1;
        }
        size_t comma = value.find(',', searchFrom);
        const size_t end = comma == std::string_view::npos ? value.size() : comma;
        std::string field;
        const std::string_view raw = value.substr(start, end - start);
        for (size_t i = 0; i < raw.size(); ++i) {
            field.push_back(raw[i]);
            // A doubled quote becomes one. The same rule turns an empty quoted text into a single
            // quote, a case LooksQuoted still counts as text.
            if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
        }
        fields.push_back(Trim(field));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return fields;
}

std::string Unquote(std::string_view field) {
    if (!IsQuoted(field)) return {};
    return std::string(field.substr(1, field.size() - 2));
}

// A directory word alone gives its folder, a word followed by + and a quoted text gives the folder
// with that text appended, and any other value is taken from between its quotes. Nothing is put
// between folder and text: with C:\drv, DRIVERDIR+"\x.dll" gives C:\drv\x.dll. A value that fits
// none of these forms gives an empty text, which ReadRegEnters skips.
std::u16string ExpandDirValue(std::string_view raw, std::u16string_view driverFolder,
                              std::u16string_view systemFolder) {
    const std::string upper = UpperAscii(raw);
    if (upper == "DRIVERDIR") return std::u16string(driverFolder);
    if (upper == "SYSTEMDIR") return std::u16string(systemFolder);

    std::u16string_view folder;
    size_t at = raw.find("DRIVERDIR");
    if (at != std::string_view::npos) {
        folder = driverFolder;
    } else if ((at = raw.find("SYSTEMDIR")) != std::string_view::npos) {
        folder = systemFolder;
    } else {
        return Widen(Unquote(raw));
    }
    // DRIVERDIR and SYSTEMDIR both have 9 letters, so one offset steps over either; a word of
    // another length would need its own.
    const std::string_view rest = raw.substr(at + 9);
    if (rest.empty() || rest.front() != '+') return {};
    const std::string remainder = Trim(Unquote(TrimView(rest.substr(1))));
    if (remainder.empty()) return {};
    return std::u16string(folder) + Widen(remainder);
}

// ---------------------------------------------------------------- list

void CKArrangeList::Clear() {
    m_regPaths.clear();
    m_regEnters.clear();
}

// REGPATH=Mon,"HKEY_LOCAL_MACHINE\SOFTWARE\X" stores the name Mon with the path SOFTWARE\X. Lines
// with another root, or without quotes round the path, are skipped.
void CKArrangeList::ReadRegPaths(CDataStream& stream) {
    if (!stream.FindSection("Install")) return;
    std::string value;
    while (stream.FindNextKey("REGPATH", value)) {
        const std::vector<std::string> fields = SplitFields(value);
        if (fields.size() < 2) continue;
        const std::string key = Unquote(fields[1]);
        const size_t at = key.find(kLocalMachinePrefix);
        if (fields[0].empty() || at == std::string::npos) continue;
        const std::string keyPath = key.substr(at + kLocalMachinePrefix.size());
        if (keyPath.empty()) continue;
        m_regPaths.push_back(CRegPath{Widen(fields[0]), Widen(keyPath)});
    }
}

void CKArrangeList::ReadRegEnters(CDataStream& stream, const MonitorDataContext& context) {
    // Without a driver folder no value is read, so Parse fails even for a file that holds only
    // numbers.
    if (context.driverFolder.empty()) return;
    if (!stream.FindSection("Install")) return;
    std::string value;
    while (stream.FindNextKey("REGENTER", value)) {
        const std::vector<std::string> fields = SplitFields(value);
        if (fields.size() < 3) continue;
        CRegEnter entry;
        const std::string valueName = Trim(Unquote(fields[1]));
        const std::string& raw = fields[2];
        if (fields[0].empty() || valueName.empty() || raw.empty()) continue;
        entry.m_csName = Widen(fields[0]);
        entry.m_csValueName = Widen(valueName);
        // Directory words and quotes make a text; anything else is a number, so an unquoted abc
        // becomes 0. An empty quoted text arrives as one quote, counts as text, expands to nothing
        // and is skipped instead of being stored as 0.
        if (ContainsNoCase(raw, "DRIVERDIR") || ContainsNoCase(raw, "SYSTEMDIR") || LooksQuoted(raw)) {
            entry.m_nType = CRegEnter::kText;
            entry.m_csValue = ExpandDirValue(raw, context.driverFolder, context.systemFolder);
            if (entry.m_csValue.empty()) continue;
        } else {
            entry.m_nType = CRegEnter::kNumber;
            entry.m_nValue = ParseNumber(raw);
        }

        // Tags run from the fourth field to the first empty one. One match is enough, and a line
        // without tags applies to every system.
        bool hadTag = false;
        bool matched = false;
        for (size_t i = 3; i < fields.size() && !fields[i].empty(); ++i) {
            hadTag = true;
            if (MatchesSystemTag(Widen(fields[i]), context.system)) matched = true;
        }
        if (hadTag && !matched) continue;

        // Consecutive lines for one value (one per system family) leave the last that applies.
        if (!m_regEnters.empty() && m_regEnters.back().m_csName == entry.m_csName &&
            m_regEnters.back().m_csValueName == entry.m_csValueName)
            m_regEnters.pop_back();
        // After A,"V",1,ALL and then A,"V",2,WINNT, an NT system keeps 2 and a Windows 9x system
        // keeps 1. Only the previous entry is compared: if the same value comes again after a
        // different one, both stay and Find returns the first.
        m_regEnters.push_back(std::move(entry));
    }
}

bool CKArrangeList::Parse(std::span<const uint8_t> bytes, const MonitorDataContext& context) {
    Clear();
    CDataStream stream(bytes);
    ReadRegPaths(stream);
    // Values refer to paths by name, so without paths they are not read. Unless both lists are
    // filled the whole list is emptied, and Find never works on half a file.
    if (!m_regPaths.empty()) ReadRegEnters(stream, context);
    if (m_regPaths.empty() || m_regEnters.empty()) {
        Clear();
        return false;
    }
    return true;
}

bool CKArrangeList::LoadFile(const std::u16string& datFile, const std::u16string& driverFolder) {
    // Cleared before any check, so a failed load never leaves the values of an earlier file.
    Clear();
    if (datFile.empty()) return false;
    std::ifstream in(platform::profile::PathFromWide(datFile), std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || in.bad()) return false;
    MonitorDataContext context;
    context.driverFolder = driverFolder;
    context.systemFolder = SystemFolder();
    context.system = SystemTagTarget::Current();
    return Parse(bytes, context);
}

bool CKArrangeList::LoadByPrinter(std::u16string_view printerName) {
    CQvmProfileName locator;
    const std::u16string datFile = locator.GetDatFile(printerName);
    if (datFile.empty()) {
        Clear();
        return false;
    }
    return LoadFile(datFile, locator.GetDriverDir(printerName));
}

bool CKArrangeList::LoadByDriver(std::u16string_view driverName) {
    CQvmProfileName locator;
    const std::u16string datFile = locator.GetDatFileByDriver(driverName);
    if (datFile.empty()) {
        Clear();
        return false;
    }
    return LoadFile(datFile, locator.GetDriverFiles(driverName).first);
}

// The key path selects the first REGPATH that carries it, and the name of that line selects the
// entries; if two names share a path, only the first name is searched. The returned pointer refers
// into the list and becomes invalid when the list is cleared or parsed again.
const CRegEnter* CKArrangeList::Find(std::u16string_view keyPath, std::u16string_view valueName) const {
    const auto path = std::find_if(m_regPaths.begin(), m_regPaths.end(),
                                   [&](const CRegPath& p) { return text::EqualsNoCase(p.m_csKeyPath, keyPath); });
    if (path == m_regPaths.end()) return nullptr;
    for (const CRegEnter& entry : m_regEnters) {
        if (!text::EqualsNoCase(entry.m_csName, path->m_csName)) continue;
        if (text::EqualsNoCase(entry.m_csValueName, valueName)) return &entry;
    }
    return nullptr;
}

CKArrangeList ParseMonitorData(std::span<const uint8_t> bytes, const MonitorDataContext& context) {
    CKArrangeList list;
    list.Parse(bytes, context);
    return list;
}

// ---------------------------------------------------------------- reader

namespace {

std::u16string StringOf(const CKArrangeList& list, std::u16string_view keyPath, std::u16string_view valueName) {
    const CRegEnter* entry = list.Find(keyPath, valueName);
    return entry && entry->m_nType == CRegEnter::kText ? entry->m_csValue : std::u16string();
}

// The answer -1 stands for a missing entry or one of the text type, so a stored number of -1 looks
// the same to the caller.
int32_t DwordOf(const CKArrangeList& list, std::u16string_view keyPath, std::u16string_view valueName) {
    const CRegEnter* entry = list.Find(keyPath, valueName);
    return entry && entry->m_nType == CRegEnter::kNumber ? entry->m_nValue : -1;
}

bool AllGiven(std::u16string_view a, std::u16string_view b, std::u16string_view c) {
    return !a.empty() && !b.empty() && !c.empty();
}

}  // namespace

std::u16string CQVMDatReader::GetDatString(std::u16string_view printerName, std::u16string_view keyPath,
                                           std::u16string_view valueName) {
    if (!AllGiven(printerName, keyPath, valueName)) return {};
    CKArrangeList list;
    if (!list.LoadByPrinter(printerName)) return {};
    return StringOf(list, keyPath, valueName);
}

int32_t CQVMDatReader::GetDatDword(std::u16string_view printerName, std::u16string_view keyPath,
                                   std::u16string_view valueName) {
    if (!AllGiven(printerName, keyPath, valueName)) return -1;
    CKArrangeList list;
    if (!list.LoadByPrinter(printerName)) return -1;
    return DwordOf(list, keyPath, valueName);
}

std::u16string CQVMDatReader::GetDatStringByDriver(std::u16string_view driverName, std::u16string_view keyPath,
                                                   std::u16string_view valueName) {
    if (!AllGiven(driverName, keyPath, valueName)) return {};
    CKArrangeList list;
    if (!list.LoadByDriver(driverName)) return {};
    return StringOf(list, keyPath, valueName);
}

int32_t CQVMDatReader::GetDatDwordByDriver(std::u16string_view driverName, std::u16string_view keyPath,
                                           std::u16string_view valueName) {
    if (!AllGiven(driverName, keyPath, valueName)) return -1;
    CKArrangeList list;
    if (!list.LoadByDriver(driverName)) return -1;
    return DwordOf(list, keyPath, valueName);
}

// ---------------------------------------------------------------- locator

namespace {

// The handle is closed before the record goes back, so callers have nothing to release. A printer
// that cannot be opened gives no record.
std::optional<platform::spooler::DriverInfo3> DriverRecordOf(std::u16string_view printerName) {
    CSF sf;
    if (!OpenPrinterHandle(printerName, sf)) return std::nullopt;
    auto record = sf.m_hPrinter.GetPrinterDriver3();
    sf.ClosePrinter();
    return record;
}

// The monitor data file named by a driver's data file.
std::u16string DatFileFrom(const std::u16string& dataFile, const std::u16string& driverDir,
                           std::u16string_view driverName) {
    if (dataFile.empty()) return {};
    std::u16string value;
    // On the NT family the name comes from SADatI, with SADat of the common section as second
    // choice. Otherwise the section is the driver's own name and only the text before the first
    // comma counts: a.dat,1 gives a.dat.
    if (CurrentOsVersion().ntFamily) {
        value = ReadProfileText(kDriverInfoSection, u"SADatI", dataFile, 64);
        if (value.empty()) value = ReadProfileText(kCommonDrvInfoSection, u"SADat", dataFile, 64);
    } else {
        value = ReadProfileText(std::u16string(driverName).c_str(), u"52", dataFile, 64);
        value = value.substr(0, value.find(u','));
    }
    if (value.empty()) return {};
    return driverDir.empty() ? value : JoinPath(driverDir, value);
}

}  // namespace

std::u16string CQvmProfileName::GetDriverDir(std::u16string_view printerName) {
    const auto record = DriverRecordOf(printerName);
    if (!record) return {};
    return FolderOrWhole(record->driverPath);
}

std::u16string CQvmProfileName::GetDataFile(std::u16string_view printerName) {
    const auto record = DriverRecordOf(printerName);
    if (!record) return {};
    // A path with a folder is used as it is; a bare name is placed in the driver's folder, for
    // which the printer is opened a second time.
    if (HasSeparator(record->dataFile)) return record->dataFile;
    const std::u16string folder = GetDriverDir(printerName);
    return folder.empty() ? record->dataFile : JoinPath(folder, record->dataFile);
}

std::u16string CQvmProfileName::GetDatFile(std::u16string_view printerName) {
    const std::u16string dataFile = GetDataFile(printerName);
    if (dataFile.empty()) return {};
    const auto record = DriverRecordOf(printerName);
    return DatFileFrom(dataFile, GetDriverDir(printerName), record ? std::u16string_view(record->name) : u"");
}

std::pair<std::u16string, std::u16string> CQvmProfileName::GetDriverFiles(std::u16string_view driverName) {
    for (const auto& driver : platform::spooler::EnumPrinterDrivers()) {
        // The name must match exactly, including case, and the first match wins. Without a match
        // both texts are empty, which makes DatFileFrom answer empty too.
        if (driver.name != driverName) continue;
        std::u16string folder = FolderOrWhole(driver.driverPath);
        std::u16string dataFile = driver.dataFile;
        if (!dataFile.empty() && !HasSeparator(dataFile) && !folder.empty()) dataFile = JoinPath(folder, dataFile);
        return {std::move(folder), std::move(dataFile)};
    }
    return {};
}

std::u16string CQvmProfileName::GetDatFileByDriver(std::u16string_view driverName) {
    const auto [folder, dataFile] = GetDriverFiles(driverName);
    return DatFileFrom(dataFile, folder, driverName);
}

}  // namespace inkpopup::printer

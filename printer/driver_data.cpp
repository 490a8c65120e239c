/*
 * Loads a driver's driver-data library, binds its functions by ordinal and reads registry-style
 * values through them. A start finds the file through the spooler's driver record, loads it and
 * fills a wide and a narrow set of entry points; a key object then calls those entries through
 * small wrappers, which answer an error status when an entry is not bound. The loaded access and
 * its active flag are process-wide, so keys work only between a start and a stop and have to be
 * closed before the stop. The usage consent check at the end runs this whole cycle once.
 */
#include "printer/driver_data.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "entry/dbglog.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "printer/loaded_library.h"
#include "printer/path_util.h"
#include "printer/sf.h"
#include "printer/system_info.h"

namespace inkpopup::printer {

namespace {

// One set of entry points (wide or narrow), bound only when every ordinal resolves.
template <size_t N>
struct EntrySet {
    const int* ordinals = nullptr;
    std::array<void*, N> entries{};
    bool bound = false;
    bool loadedLibrary = false;  // this set loaded the library and unloads it
    std::u16string libraryPath;

    // All or nothing: the loop stops at the first ordinal that does not resolve, and the entries
    // found so far are cleared, so a set never holds only part of its functions. A later start
    // looks the same ordinals up again.
    void Bind(const LoadedLibrary& library) {
        bound = library.IsLoaded();
        for (size_t i = 0; i < N && bound; ++i) {
            entries[i] = library.Ordinal(ordinals[i]);
            if (!entries[i]) bound = false;
        }
        if (!bound) entries.fill(nullptr);
    }
    // Searches by ordinal number, not by position: in the wide set ordinal 11 sits at index 4. An
    // ordinal outside the set's list gives null, as does an unbound set.
    void* Entry(int ordinal) const {
        if (!bound) return nullptr;
        for (size_t i = 0; i < N; ++i)
            if (ordinals[i] == ordinal) return entries[i];
        return nullptr;
    }
};

}  // namespace

// The one access of this process to the driver-data library.
class DriverDataAccess {
public:
    DriverDataAccess() {
        m_wide.ordinals = abi::kWideOrdinals;
        m_narrow.ordinals = abi::kNarrowOrdinals;
    }
    ~DriverDataAccess() {
        // The entries point into the library, so they are dropped before it is unloaded.
        m_wide.entries.fill(nullptr);
        m_narrow.entries.fill(nullptr);
        m_library.Unload();
    }

    bool Start(std::u16string_view name, DriverDataTarget target) {
        if (name.empty() || !IsDriverDataSystem()) return false;
        // With a library already loaded, name and target no longer choose anything: the start that
        // loaded it decides which file is used until the access ends.
        if (!m_library.IsLoaded()) {
            const std::u16string path = FindDriverDataLibrary(name, target);
            // A bare name would be searched for outside the driver's folder: not loaded.
            if (HasSeparator(path) && FileExists(path) && m_library.Load(path)) {
                m_wide.loadedLibrary = true;
                m_wide.libraryPath = path;
            }
        }
        m_wide.Bind(m_library);
        // Only the library decides success. A set that failed to bind still lets the start
        // succeed, and calls through it then answer kDriverDataNotBound.
        if (!m_library.IsLoaded()) return false;
        m_narrow.Bind(m_library);
        return true;
    }

    void* Wide(int ordinal) const { return m_wide.Entry(ordinal); }
    void* Narrow(int ordinal) const { return m_narrow.Entry(ordinal); }

private:
    LoadedLibrary m_library;
    EntrySet<std::size(abi::kWideOrdinals)> m_wide;
    EntrySet<std::size(abi::kNarrowOrdinals)> m_narrow;
};

namespace {

// Between calls this is set exactly while driverDataActive is true: a failed start and a stop
// clear both.
std::unique_ptr<DriverDataAccess> g_access;
bool driverDataActive = false;

template <class Fn>
Fn WideEntry(int ordinal) {
    return g_access ? reinterpret_cast<Fn>(g_access->Wide(ordinal)) : nullptr;
}
template <class Fn>
Fn NarrowEntry(int ordinal) {
    return g_access ? reinterpret_cast<Fn>(g_access->Narrow(ordinal)) : nullptr;
}

abi::DD_LSTATUS CreateKeyEx(const std::u16string& path, uint32_t access, abi::DD_HKEY* key, abi::DD_DWORD* disposition) {
    const auto fn = WideEntry<abi::DDRegCreateKeyExWFn>(2);
    if (!fn) return abi::kDriverDataNotBound;
    return fn(abi::DriverDataLocalMachine(), path.c_str(), 0, nullptr, 0, access, nullptr, key, disposition);
}

abi::DD_LSTATUS OpenKeyEx(const std::u16string& path, uint32_t access, abi::DD_HKEY* key) {
    const auto fn = WideEntry<abi::DDRegOpenKeyExWFn>(4);
    if (!fn) return abi::kDriverDataNotBound;
    return fn(abi::DriverDataLocalMachine(), path.c_str(), 0, access, key);
}

// A null data pointer asks only for the size. Otherwise size carries the buffer's capacity in and
// the value's byte count out. The value's type is not requested, so callers cannot check it.
abi::DD_LSTATUS QueryValueEx(abi::DD_HKEY key, const std::u16string& name, uint8_t* data, abi::DD_DWORD* size) {
    const auto fn = WideEntry<abi::DDRegQueryValueExWFn>(11);
    if (!fn) return abi::kDriverDataNotBound;
    return fn(key, name.c_str(), nullptr, nullptr, data, size);
}

abi::DD_LSTATUS SetValueEx(abi::DD_HKEY key, const std::u16string& name, uint32_t type, const uint8_t* data,
                           abi::DD_DWORD size) {
    const auto fn = WideEntry<abi::DDRegSetValueExWFn>(15);
    if (!fn) return abi::kDriverDataNotBound;
    return fn(key, name.c_str(), 0, type, data, size);
}

// Closing is ordinal 7, listed only in the narrow set, and it also serves keys opened through the
// wide entries.
abi::DD_LSTATUS CloseKeyHandle(abi::DD_HKEY key) {
    const auto fn = NarrowEntry<abi::DDRegCloseKeyFn>(7);
    if (!fn) return abi::kDriverDataNotBound;
    return fn(key);
}

// The library file named by a driver's data file, in the driver folder.
std::u16string LibraryFromDriverFiles(const std::u16string& driverPath, const std::u16string& dataFilePath) {
    // For a driver at C:\drv\a.dll with data file a.ini this reads C:\drv\a.ini, and a VKHMRT01 of
    // x.dll gives C:\drv\x.dll. Without a folder the value comes back as it is, and Start refuses
    // it when it has no separator.
    const std::u16string folder = FolderOf(driverPath);
    std::u16string dataFile = dataFilePath;
    if (!dataFile.empty() && !HasSeparator(dataFile) && !folder.empty()) dataFile = JoinPath(folder, dataFile);
    if (!dataFile.empty()) {
        const std::u16string value = ReadProfileText(kDriverInfoSection, u"VKHMRT01", dataFile, 64);
        if (!value.empty()) return folder.empty() ? value : JoinPath(folder, value);
    }
    return folder.empty() ? std::u16string(abi::kDefaultDriverDataLibrary)
                          : JoinPath(folder, abi::kDefaultDriverDataLibrary);
}

}  // namespace

std::u16string FindDriverDataLibrary(std::u16string_view name, DriverDataTarget target) {
    if (target == DriverDataTarget::Printer) {
        CSF sf;
        std::optional<platform::spooler::DriverInfo3> record;
        if (OpenPrinterHandle(name, sf)) {
            record = sf.m_hPrinter.GetPrinterDriver3();
            sf.ClosePrinter();
        }
        if (!record) return abi::kDefaultDriverDataLibrary;
        return LibraryFromDriverFiles(record->driverPath, record->dataFile);
    }
    for (const auto& driver : platform::spooler::EnumPrinterDrivers())
        if (text::EqualsNoCase(driver.name, name)) return LibraryFromDriverFiles(driver.driverPath, driver.dataFile);
    return abi::kDefaultDriverDataLibrary;
}

bool StartDriverDataAccess(std::u16string_view name, int mode) {
    // An unsupported system or a mode other than 1 and 2 changes nothing and answers the current
    // state, so mode 3 during an active access still answers true.
    if (!IsDriverDataSystem()) return driverDataActive;
    if (mode != static_cast<int>(DriverDataTarget::Printer) && mode != static_cast<int>(DriverDataTarget::Driver))
        return driverDataActive;
    if (!g_access) g_access = std::make_unique<DriverDataAccess>();
    // An empty name fails here even while a library is loaded, and the reset below then ends the
    // running access.
    driverDataActive = g_access->Start(name, static_cast<DriverDataTarget>(mode));
    // A failed start leaves nothing loaded behind (a stop would not see it).
    if (!driverDataActive) g_access.reset();
    return driverDataActive;
}

void StopDriverDataAccess() {
    if (!driverDataActive) return;
    g_access.reset();
    driverDataActive = false;
}

bool IsDriverDataActive() { return driverDataActive; }

// ---------------------------------------------------------------- key

CVKHMRTRegistry::~CVKHMRTRegistry() { CloseKey(); }

bool CVKHMRTRegistry::CreateKey(std::u16string_view path, uint32_t access) {
    if (!driverDataActive) return false;
    // Unlike OpenKey, which keeps a key that is already open, this replaces it, so a failed
    // creation leaves no key open.
    CloseKey();
    m_access = access;
    const std::u16string subKey(path);  // a terminated copy for the library
    abi::DD_HKEY key = nullptr;
    abi::DD_DWORD disposition = 0;
    if (CreateKeyEx(subKey, access, &key, &disposition) != 0) return false;
    m_hKey = key;
    return disposition == platform::registry::REG_CREATED_NEW_KEY;
}

bool CVKHMRTRegistry::OpenKey(std::u16string_view path) {
    if (!driverDataActive || m_hKey || path.empty()) return IsOpen();
    m_access = platform::registry::KEY_READ;
    const std::u16string subKey(path);
    abi::DD_HKEY key = nullptr;
    if (OpenKeyEx(subKey, m_access, &key) == 0) m_hKey = key;
    return IsOpen();
}

void CVKHMRTRegistry::CloseKey() {
    // Once the access has stopped the library is gone, and its handles with it.
    if (m_hKey && driverDataActive) CloseKeyHandle(m_hKey);
    m_hKey = nullptr;
}

uint32_t CVKHMRTRegistry::GetValueSize(std::u16string_view name) {
    if (!driverDataActive || !m_hKey) return 0;
    abi::DD_DWORD size = 0;
    return QueryValueEx(m_hKey, std::u16string(name), nullptr, &size) == 0 ? size : 0;
}

bool CVKHMRTRegistry::GetBinary(void* buffer, uint32_t capacity, std::u16string_view name, uint32_t* read) {
    // GetValueSize answers 0 for a stopped access and for a closed key, so neither needs its own
    // check here. The size is compared with capacity before the second query writes to the buffer.
    const uint32_t size = GetValueSize(name);
    if (size == 0 || !buffer || size > capacity) return false;
    abi::DD_DWORD got = size;
    if (QueryValueEx(m_hKey, std::u16string(name), static_cast<uint8_t*>(buffer), &got) != 0) return false;
    if (read) *read = got;
    return true;
}

bool CVKHMRTRegistry::SetBinary(uint32_t size, const void* data, std::u16string_view name) {
    if (!driverDataActive || !m_hKey) return false;
    return SetValueEx(m_hKey, std::u16string(name), platform::registry::REG_BINARY, static_cast<const uint8_t*>(data),
                      size) == 0;
}

uint32_t CVKHMRTRegistry::GetAcceptValue() {
    if (!driverDataActive || !m_hKey) return 0;
    uint32_t value = 0;
    // The query is offered just these 4 bytes. Since value starts at 0, a shorter stored value
    // leaves the other bytes zero.
    abi::DD_DWORD size = sizeof value;
    if (QueryValueEx(m_hKey, u"Accept", reinterpret_cast<uint8_t*>(&value), &size) != 0) return 0;
    return value;
}

bool GetUsageInformationAccept(std::u16string_view printerName) {
    if (printerName.empty()) return false;
    std::u16string driverName;
    {
        CSF sf;
        if (OpenPrinterHandle(printerName, sf)) {
            driverName = GetDriverName(sf);
            sf.ClosePrinter();
        }
    }
    // With the driver name in hand the start searches the driver list instead of opening the
    // printer again. An empty driver name fails the start, and the answer is then false.
    if (IsDriverDataSystem()) StartDriverDataAccess(driverName, static_cast<int>(DriverDataTarget::Driver));
    if (!driverDataActive) {
        StopDriverDataAccess();
        return false;
    }
    uint32_t value = 0;
    {
        // The key has its own block so that it is closed while the library is still loaded; the
        // stop below unloads it.
        CVKHMRTRegistry key;
        if (key.OpenKey(kUsageInformationKey)) {
            value = key.GetAcceptValue();
            key.CloseKey();
        }
    }
    DbgLog().Write(u"CHTMLBrowseDialogDlg::GetUsageInformationAccept : [VKHMRT] \"%s\" =%ld.\n",
                   std::u16string_view(kUsageInformationKey), static_cast<int32_t>(value));
    StopDriverDataAccess();
    return value != 0;
}

}  // namespace inkpopup::printer

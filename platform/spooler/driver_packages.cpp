/*
 * Finds driver package records on disk and picks the one that serves a print queue.
 * InstalledDriverPackages walks the folders named by DriverPackageFolders, turns each usable
 * record into a DriverPackage and sorts the result by driver name. MatchDriverPackage then
 * searches that list with the queue's device ID and make-and-model text. It takes the first hit of
 * a rule, so the order of the list settles ties. Nothing is kept between calls: a new listing
 * reads the folders again.
 */
#include "platform/spooler/driver_packages.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/root.h"
#include "platform/spooler/record_file.h"
#include "platform/text/text.h"

namespace inkpopup::platform::spooler {

namespace fs = std::filesystem;

namespace {

constexpr char kPackageExt[] = ".driver";

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // getenv returns null for an unset variable, which must not reach std::string. Unset and empty
    // therefore look alike to the callers.
    return v ? v : "";
}

// Empty parts are dropped, so "/a::/b:" gives "/a" and "/b".
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) parts.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// An empty name stays empty, since joining it to the folder would yield the folder itself and hide
// that the record names no file. With folder /p/acme, "../x.dll" becomes /p/x.dll. The path is
// tidied as text only, so the file need not exist.
std::u16string Absolute(const fs::path& folder, const std::u16string& file) {
    if (file.empty()) return file;
    fs::path p(text::ToUtf8(file));
    return p.is_absolute() ? file : text::FromUtf8((folder / p).lexically_normal().string());
}

// A record counts as a package only with a [Driver] section that has a Name.
// InstalledDriverPackages skips the others.
std::optional<DriverPackage> LoadPackage(const fs::path& file) {
    std::optional<RecordFile> record = RecordFile::Load(file);
    if (!record) return std::nullopt;
    const RecordFile::Section* d = record->Find("Driver");
    if (!d || d->Get("Name").empty()) return std::nullopt;
    const fs::path folder = file.parent_path();
    DriverPackage package;
    DriverInfo3& driver = package.driver;
    driver.version = d->GetNumber("Version", 3);
    driver.name = d->Get("Name");
    driver.environment = d->Get("Environment");
    if (driver.environment.empty()) driver.environment = u"Windows x64";
    driver.driverPath = Absolute(folder, d->Get("DriverPath"));
    driver.dataFile = d->Get("DataFile");  // a bare name stays bare: it lives beside DriverPath
    driver.configFile = Absolute(folder, d->Get("ConfigFile"));
    driver.helpFile = Absolute(folder, d->Get("HelpFile"));
    driver.dependentFiles = d->GetAll("DependentFile");
    driver.monitorName = d->Get("Monitor");
    driver.defaultDataType = d->Get("DefaultDataType");
    package.recordFile = file;
    if (const RecordFile::Section* popup = record->Find("Popup")) {
        auto path = [&](const char* key) {
            const std::u16string value = popup->Get(key);
            return value.empty() ? fs::path() : fs::path(text::ToUtf8(Absolute(folder, value)));
        };
        package.popup = {path("StringModule"), path("SingleStringModule"), path("BitmapModule"), path("StringFile"),
                         path("StringFileRightToLeft"), {}};
        // Only counts that the record names enter the map. StringModuleFor relies on a missing
        // count to fall back to the plain StringModule.
        for (int count = 1; count <= 9; ++count) {
            const std::string key = "StringModule" + std::to_string(count);
            if (fs::path module = path(key.c_str()); !module.empty()) package.popup.stringModuleByCount[count] = module;
        }
    }
    // A package without this section is still listed, but MatchDriverPackage cannot choose it: it
    // has no IDs, no model names and is not generic.
    if (const RecordFile::Section* m = record->Find("Models")) {
        for (const std::u16string& id : m->GetAll("DeviceId")) package.deviceIds.push_back(text::ToUtf8(id));
        for (const std::u16string& mm : m->GetAll("MakeAndModel")) package.makeAndModels.push_back(text::ToUtf8(mm));
        package.generic = m->GetNumber("Generic", 0) != 0;
    }
    return package;
}

// Two blank fields do not count as equal. Otherwise a record without a maker would match a queue
// without one.
bool SameField(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return !a.empty() && text::EqualsNoCase(a, b);
}

// "Acme InkJet 42" matches "acme inkjet 42" and "Acme InkJet 42, driverless 2.0", not
// "Acme InkJet 420".
bool MakeAndModelMatches(std::string_view declared, std::string_view queue) {
    declared = Trim(declared);
    queue = Trim(queue);
    if (declared.empty() || queue.size() < declared.size()) return false;
    if (!text::EqualsNoCase(queue.substr(0, declared.size()), declared)) return false;
    if (queue.size() == declared.size()) return true;
    // The index exists because the equal-length case has returned above. For a declared "Acme
    // InkJet 42" (14 characters) this reads index 14: a comma ends the model name, while the "0"
    // of "420" continues it.
    const char next = queue[declared.size()];
    return next == ' ' || next == ',' || next == '(' || next == '-';
}

}  // namespace

// The first source that applies is used alone: a setting that lists no folders gives an empty
// result and does not fall through to the sandbox or the XDG folders. The order returned matters,
// because InstalledDriverPackages lets an earlier folder win a duplicate name.
std::vector<fs::path> DriverPackageFolders() {
    if (std::optional<std::string> setting = MachineSetting("driver_packages")) {
        std::vector<fs::path> folders;
        for (const std::string& f : SplitList(*setting)) folders.emplace_back(f);
        return folders;
    }
    const fs::path root = SandboxRoot();
    if (!root.empty()) return {root / "drivers"};
    std::vector<fs::path> folders;
    std::string dataHome = Env("XDG_DATA_HOME");
    // With neither variable set, the per-user folder is left out and only the shared ones are
    // searched.
    if (dataHome.empty() && !Env("HOME").empty()) dataHome = Env("HOME") + "/.local/share";
    if (!dataHome.empty()) folders.push_back(fs::path(dataHome) / "inkpopup" / "drivers");
    std::string dataDirs = Env("XDG_DATA_DIRS");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    for (const std::string& d : SplitList(dataDirs)) folders.push_back(fs::path(d) / "inkpopup" / "drivers");
    return folders;
}

std::vector<DriverPackage> InstalledDriverPackages() {
    std::vector<DriverPackage> packages;
    for (const fs::path& folder : DriverPackageFolders()) {
        // Records in the folder itself, then in its subfolders (one folder per package).
        std::vector<fs::path> files, nested;
        // With an error code, opening a folder that does not exist gives an empty range instead of
        // an exception, so it simply adds no packages.
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            if (e.path().extension() == kPackageExt && e.is_regular_file(ec)) files.push_back(e.path());
            if (!e.is_directory(ec)) continue;
            std::error_code inner;
            for (const fs::directory_entry& f : fs::directory_iterator(e.path(), inner))
                if (f.path().extension() == kPackageExt && f.is_regular_file(inner)) nested.push_back(f.path());
        }
        // Directory iteration has no defined order. Sorting each group, with the nested records
        // after the folder's own, makes the winner of a duplicate name the same on every run.
        std::sort(files.begin(), files.end());
        std::sort(nested.begin(), nested.end());
        files.insert(files.end(), nested.begin(), nested.end());
        for (const fs::path& file : files) {
            std::optional<DriverPackage> p = LoadPackage(file);
            if (!p) continue;
            // The first record with a driver name hides later ones whose name differs only in
            // case.
            bool known = std::any_of(packages.begin(), packages.end(), [&](const DriverPackage& q) {
                return text::EqualsNoCase(q.driver.name, p->driver.name);
            });
            if (!known) packages.push_back(std::move(*p));
        }
    }
    std::stable_sort(packages.begin(), packages.end(), [](const DriverPackage& a, const DriverPackage& b) {
        return text::CompareNoCase(a.driver.name, b.driver.name) < 0;
    });
    return packages;
}

// Returns the first field with the key, even if its value is blank. The long names work one way:
// asking "MANUFACTURER:Acme;MDL:InkJet 42;" for MFG gives "Acme", but asking for MODEL does not
// find MDL.
std::string DeviceIdField(std::string_view deviceId, std::string_view key) {
    static const std::pair<const char*, const char*> longNames[] = {
        {"MFG", "MANUFACTURER"}, {"MDL", "MODEL"}, {"SN", "SERIALNUMBER"}, {"CMD", "COMMAND SET"}};
    std::string_view longKey;
    for (const auto& [shortName, longName] : longNames)
        if (text::EqualsNoCase(key, shortName)) longKey = longName;
    size_t at = 0;
    while (at < deviceId.size()) {
        size_t end = deviceId.find(';', at);
        if (end == std::string_view::npos) end = deviceId.size();
        std::string_view field = deviceId.substr(at, end - at);
        // Only the first colon separates key from value, so a value may contain colons. A field
        // without one is skipped.
        const size_t colon = field.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = Trim(field.substr(0, colon));
            // The test for an empty longKey keeps a field with a blank name from matching a key
            // that has no long form.
            if (text::EqualsNoCase(name, key) || (!longKey.empty() && text::EqualsNoCase(name, longKey)))
                return std::string(Trim(field.substr(colon + 1)));
        }
        at = end + 1;
    }
    return {};
}

// The result points into the caller's vector, so it holds only while that vector lives and is not
// changed.
const DriverPackage* MatchDriverPackage(const std::vector<DriverPackage>& packages, std::string_view deviceId,
                                        std::string_view makeAndModel) {
    const std::string maker = DeviceIdField(deviceId, "MFG");
    const std::string model = DeviceIdField(deviceId, "MDL");
    // Each rule is tried over every package before the next, weaker one.
    auto first = [&](auto matches) -> const DriverPackage* {
        for (const DriverPackage& p : packages)
            if (matches(p)) return &p;
        return nullptr;
    };
    // With wholeModel the maker and model must both agree. Without it the declared ID must name no
    // model, so "MFG:Acme;MDL:InkJet 42;" does not claim another Acme printer.
    auto byDeviceId = [&](bool wholeModel) {
        return first([&](const DriverPackage& p) {
            return std::any_of(p.deviceIds.begin(), p.deviceIds.end(), [&](const std::string& declared) {
                const std::string declaredModel = DeviceIdField(declared, "MDL");
                if (!SameField(DeviceIdField(declared, "MFG"), maker)) return false;
                return wholeModel ? SameField(declaredModel, model) : Trim(declaredModel).empty();
            });
        });
    };
    // A queue that gives its maker but no model goes straight to the maker-wide rule. Without a
    // maker, both device ID rules are passed over.
    if (!maker.empty()) {
        if (const DriverPackage* p = model.empty() ? nullptr : byDeviceId(true)) return p;
        if (const DriverPackage* p = byDeviceId(false)) return p;
    }
    if (const DriverPackage* p = first([&](const DriverPackage& p) {
            return std::any_of(p.makeAndModels.begin(), p.makeAndModels.end(),
                               [&](const std::string& declared) { return MakeAndModelMatches(declared, makeAndModel); });
        }))
        return p;
    return first([](const DriverPackage& p) { return p.generic; });
}

}  // namespace inkpopup::platform::spooler

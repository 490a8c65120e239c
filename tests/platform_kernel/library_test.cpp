/*
 * Loads a small sample library through kernel::Library and calls into it, to check how entry
 * points and library files are found and how failures are reported. The tests at the end cover the
 * emulated system version and the system folder, both of which can be changed by machine settings.
 * Each test works in a sandbox, which those version and folder tests rely on for starting from the
 * defaults.
 */
#include "platform/kernel/library.h"

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/kernel/os_version.h"
#include "tests/support/sandbox.h"

namespace kernel = inkpopup::platform::kernel;
namespace fs = std::filesystem;

namespace {

using IntFunction = int (*)(int);

class LibraryTest : public inkpopup::testing::SandboxTest {
protected:
    // A copy of the sample library under another name, as a maker's installer leaves it.
    fs::path Install(const fs::path& folder, const std::string& name) {
        // The folder must exist first, since copy_file does not create it.
        fs::create_directories(folder);
        const fs::path target = folder / name;
        fs::copy_file(SAMPLE_LIBRARY, target, fs::copy_options::overwrite_existing);
        return target;
    }
};

TEST_F(LibraryTest, FindsEntryPointsByNameAndByOrdinal) {
    std::string error;
    auto library = kernel::Library::Load(SAMPLE_LIBRARY, &error);
    ASSERT_NE(library, nullptr) << error;
    auto twice = library->FunctionByOrdinal<IntFunction>(2);
    auto plus12 = library->FunctionByOrdinal<IntFunction>(12);
    ASSERT_NE(twice, nullptr);
    ASSERT_NE(plus12, nullptr);
    EXPECT_EQ(twice(21), 42);
    EXPECT_EQ(plus12(1), 13);
    // Ordinals 3 and 0 have no entry point, and the lookup answers null rather than failing in
    // some other way. The sample's function 2 doubles its argument and function 12 adds 12.
    EXPECT_EQ(library->SymbolByOrdinal(3), nullptr);
    EXPECT_EQ(library->SymbolByOrdinal(0), nullptr);
    auto named = library->Function<int (*)()>("NamedEntry");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named(), 77);
    EXPECT_EQ(library->Symbol("NoSuchEntry"), nullptr);
    EXPECT_EQ(library->Symbol(""), nullptr);
    // An ordinal is turned into a symbol name of this form, as ELF libraries have no ordinals of
    // their own.
    EXPECT_EQ(kernel::OrdinalSymbolName(12), "ordinal_12");
}

TEST_F(LibraryTest, AFileNameFromWindowsDataMatchesWithoutRegardToCase) {
    const fs::path installed = Install(sandbox_.Path("drivers/x64"), "K_QHMRT1.DLL");
    auto library = kernel::Library::Load(sandbox_.Path("drivers/x64") / "k_qhmrt1.dll");
    ASSERT_NE(library, nullptr);
    // The path must be the name as it stands on disk, in capitals, not the lower-case spelling
    // that was asked for.
    EXPECT_EQ(library->path(), installed);
}

// A name without any folder is searched for in the system folder, again without regard to case.
TEST_F(LibraryTest, ABareNameIsLookedForInTheSystemFolder) {
    const fs::path installed = Install(kernel::SystemFolder(), "WININET.DLL");
    auto library = kernel::Library::Load("wininet.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->path(), installed);
    EXPECT_NE(library->SymbolByOrdinal(2), nullptr);
}

TEST_F(LibraryTest, AMissingOrBrokenLibraryGivesNullAndAReason) {
    std::string error;
    EXPECT_EQ(kernel::Library::Load(sandbox_.Path("none/PRN.DLL"), &error), nullptr);
    EXPECT_NE(error, "");
    // The text is cleared so that the second failure has to supply its own reason. The last call
    // passes no error string, which is allowed.
    error.clear();
    const auto notALibrary = sandbox_.WriteFile("fake.so", "MZ this is not an ELF file");
    EXPECT_EQ(kernel::Library::Load(notALibrary, &error), nullptr);
    EXPECT_NE(error, "");
    EXPECT_EQ(kernel::Library::Load(""), nullptr);
}

TEST_F(LibraryTest, ModuleFileOfNamesTheFileHoldingAnAddress) {
    auto library = kernel::Library::Load(SAMPLE_LIBRARY);
    ASSERT_NE(library, nullptr);
    auto inside = library->Function<const void* (*)()>("AddressInside");
    ASSERT_NE(inside, nullptr);
    // Both sides are made canonical, because the loader may report the same file by another path.
    EXPECT_EQ(fs::canonical(kernel::ModuleFileOf(inside())), fs::canonical(SAMPLE_LIBRARY));

    // A static variable lies in the image of the test program itself. One on the stack would
    // belong to no file.
    static const int local = 0;
    EXPECT_EQ(fs::canonical(kernel::ModuleFileOf(&local)), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(kernel::ModuleFileOf(nullptr), fs::path());
}

TEST(OsVersion, DefaultsToAnNt10Workstation) {
    inkpopup::testing::Sandbox sandbox;
    const kernel::OsVersionInfo v = kernel::GetOsVersion();
    EXPECT_EQ(v.platformId, kernel::VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(v.majorVersion, 10u);
    EXPECT_EQ(v.minorVersion, 0u);
    EXPECT_EQ(v.buildNumber, 19045u);
    EXPECT_EQ(v.productType, kernel::VER_NT_WORKSTATION);
}

// Values that can't be used bring back the default, not the last good value: the major version
// goes from 6 to 10, not back to 6. A product type of 300 must not be cut down to a byte, where it
// would become 44.
TEST(OsVersion, MachineSettingsEmulateOtherSystemsAndBadValuesKeepTheDefault) {
    inkpopup::testing::Sandbox sandbox;
    using inkpopup::platform::SetMachineSetting;
    ASSERT_TRUE(SetMachineSetting("os_product_type", "3"));
    ASSERT_TRUE(SetMachineSetting("os_major", "6"));
    ASSERT_TRUE(SetMachineSetting("os_minor", "3"));
    ASSERT_TRUE(SetMachineSetting("os_build", "9600"));
    ASSERT_TRUE(SetMachineSetting("os_platform", "1"));
    ASSERT_TRUE(SetMachineSetting("os_csd", "Service Pack 2"));
    kernel::OsVersionInfo v = kernel::GetOsVersion();
    EXPECT_EQ(v.productType, kernel::VER_NT_SERVER);
    EXPECT_EQ(v.majorVersion, 6u);
    EXPECT_EQ(v.minorVersion, 3u);
    EXPECT_EQ(v.buildNumber, 9600u);
    EXPECT_EQ(v.platformId, kernel::VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(v.csdVersion, u"Service Pack 2");

    ASSERT_TRUE(SetMachineSetting("os_product_type", "300"));  // does not fit a byte
    ASSERT_TRUE(SetMachineSetting("os_major", "ten"));
    ASSERT_TRUE(SetMachineSetting("os_build", "-1"));
    v = kernel::GetOsVersion();
    EXPECT_EQ(v.productType, kernel::VER_NT_WORKSTATION);
    EXPECT_EQ(v.majorVersion, 10u);
    EXPECT_EQ(v.buildNumber, 19045u);
}

TEST(SystemFolder, LiesBelowTheSandboxUnlessASettingNamesIt) {
    inkpopup::testing::Sandbox sandbox;
    EXPECT_EQ(kernel::SystemFolder(), sandbox.root() / "system32");
    // The folder named by the setting is returned as given; nothing here creates it.
    ASSERT_TRUE(inkpopup::platform::SetMachineSetting("system_dir", "/opt/vornak/system"));
    EXPECT_EQ(kernel::SystemFolder(), fs::path("/opt/vornak/system"));
}

}  // namespace

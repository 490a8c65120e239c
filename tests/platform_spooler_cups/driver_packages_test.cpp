/*
 * Checks how a printer finds its driver package, from reading single fields of a device ID,
 * through choosing among packages held in memory, to loading package records from folders on disk.
 * The matching test builds its packages by hand, so it depends on neither files nor settings. The
 * folder tests work in a sandbox and steer the search through the machine setting driver_packages,
 * which has to be written before the folders or packages are asked for.
 */
#include "platform/spooler/driver_packages.h"

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::spooler {
namespace {

TEST(DeviceIdFieldTest, ShortAndLongKeysWithoutRegardToCase) {
    // The long keys MANUFACTURER and model answer to the short names MFG and MDL, and the blanks
    // around " InkJet 42 " are trimmed. A key that is absent, such as DES, gives an empty string.
    const std::string id = "MANUFACTURER:Acme Corp;model: InkJet 42 ;CMD:PCL,PJL;sn:X1;";
    EXPECT_EQ(DeviceIdField(id, "MFG"), "Acme Corp");
    EXPECT_EQ(DeviceIdField(id, "MDL"), "InkJet 42");
    EXPECT_EQ(DeviceIdField(id, "SN"), "X1");
    EXPECT_EQ(DeviceIdField(id, "CMD"), "PCL,PJL");
    EXPECT_EQ(DeviceIdField(id, "DES"), "");
    EXPECT_EQ(DeviceIdField("MFG:Acme", "MFG"), "Acme") << "no closing semicolon";
    EXPECT_EQ(DeviceIdField("", "MFG"), "");
}

DriverPackage Package(const char16_t* name, std::vector<std::string> ids, std::vector<std::string> makes,
                      bool generic = false) {
    DriverPackage p;
    p.driver.name = name;
    p.deviceIds = std::move(ids);
    p.makeAndModels = std::move(makes);
    p.generic = generic;
    return p;
}

TEST(MatchDriverPackageTest, TheStrongestRuleWinsWhateverThePackageOrder) {
    // A generic package stands first on purpose: a matcher that took the first acceptable entry
    // would return it for each case below.
    const std::vector<DriverPackage> packages = {
        Package(u"A generic", {}, {}, true),
        Package(u"B every Acme", {"MFG:Acme;"}, {}),
        Package(u"C Acme 42", {"MFG:acme;MDL:inkjet 42;"}, {}),
        Package(u"D by name", {}, {"Zeta Laser 9"}),
        Package(u"E second generic", {}, {}, true),
    };
    // InkJet 7 fails the MDL of package C, so the maker-only ID of B wins, even over the exact
    // name held by D. A suffix after a comma does not spoil a name match, but "Zeta Laser 90" is
    // not "Zeta Laser 9". A model without a maker falls through to the first generic package.
    struct Case {
        const char* deviceId;
        const char* makeAndModel;
        const char16_t* expected;
    } cases[] = {
        {"MFG:Acme;MDL:InkJet 42;SN:1;", "", u"C Acme 42"},
        {"MFG:Acme;MDL:InkJet 7;", "Zeta Laser 9", u"B every Acme"},
        {"MFG:Other;MDL:InkJet 42;", "Zeta Laser 9, driverless 2.0", u"D by name"},
        {"", "zeta laser 9", u"D by name"},
        {"", "Zeta Laser 90", u"A generic"},
        {"", "Local Raw Printer", u"A generic"},
        {"MDL:InkJet 42;", "", u"A generic"},
    };
    for (const Case& c : cases) {
        const DriverPackage* p = MatchDriverPackage(packages, c.deviceId, c.makeAndModel);
        ASSERT_NE(p, nullptr) << c.deviceId << " / " << c.makeAndModel;
        EXPECT_EQ(p->driver.name, c.expected) << c.deviceId << " / " << c.makeAndModel;
    }
    EXPECT_EQ(MatchDriverPackage({packages[2]}, "", "Local Raw Printer"), nullptr) << "no generic package";
}

TEST(InstalledDriverPackagesTest, RecordsOfEveryFolderWithPathsFromTheirOwnFolder) {
    testing::Sandbox sandbox;
    sandbox.WriteFile("one/acme.driver",
                      "[Driver]\nName=Acme InkJet\nDriverPath=ACME.DRV\nDataFile=ACME.VIF\n"
                      "DependentFile=ACME.DAT\n[Models]\nDeviceId=MFG:Acme;MDL:InkJet 42;\n"
                      "MakeAndModel=Acme InkJet 42\n");
    // Without a Name the record is dropped.
    sandbox.WriteFile("one/broken.driver", "[Driver]\nDriverPath=x\n");
    sandbox.WriteFile("one/notes.txt", "[Driver]\nName=Not a package\n");
    sandbox.WriteFile("two/generic.driver",
                      "[Driver]\nName=Generic\nDriverPath=/opt/generic/GEN.DRV\n[Models]\nGeneric=1\n");
    // Differs from the name in folder one by case alone, so the earlier folder wins and
    // SHADOWED.DRV does not appear.
    sandbox.WriteFile("two/acme.driver", "[Driver]\nName=ACME INKJET\nDriverPath=SHADOWED.DRV\n");
    sandbox.WriteFile("two/zeta/zeta.driver", "[Driver]\nName=Zeta Laser\nDriverPath=ZETA.DRV\n");
    // Two levels below the listed folder, one deeper than the search goes.
    sandbox.WriteFile("two/zeta/deeper/no.driver", "[Driver]\nName=Too deep\nDriverPath=X.DRV\n");
    // The setting is a colon-separated list, and its order decides which of two equal names is
    // kept.
    ASSERT_TRUE(SetMachineSetting("driver_packages",
                                  sandbox.Path("one").string() + ":" + sandbox.Path("two").string()));

    std::vector<DriverPackage> packages = InstalledDriverPackages();
    // Six .driver files were written; the nameless, the shadowed and the too deep one fall away.
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[0].driver.name, u"Acme InkJet");
    EXPECT_EQ(packages[0].driver.driverPath, text::FromUtf8((sandbox.Path("one") / "ACME.DRV").string()));
    EXPECT_EQ(packages[0].driver.dataFile, u"ACME.VIF") << "found beside the driver path by the module";
    EXPECT_EQ(packages[0].driver.dependentFiles, std::vector<std::u16string>{u"ACME.DAT"});
    EXPECT_EQ(packages[0].deviceIds, std::vector<std::string>{"MFG:Acme;MDL:InkJet 42;"});
    EXPECT_EQ(packages[0].makeAndModels, std::vector<std::string>{"Acme InkJet 42"});
    EXPECT_FALSE(packages[0].generic);
    EXPECT_EQ(packages[1].driver.name, u"Generic");
    // An absolute driver path is kept instead of being joined to the package's folder.
    EXPECT_EQ(packages[1].driver.driverPath, u"/opt/generic/GEN.DRV");
    EXPECT_TRUE(packages[1].generic);
    EXPECT_EQ(packages[2].driver.name, u"Zeta Laser") << "a package in a folder of its own";
    EXPECT_EQ(packages[2].driver.driverPath, text::FromUtf8((sandbox.Path("two") / "zeta" / "ZETA.DRV").string()));
}

TEST(DriverPackageFoldersTest, SandboxSettingAndDataFolders) {
    testing::Sandbox sandbox;
    EXPECT_EQ(DriverPackageFolders(), std::vector<std::filesystem::path>{sandbox.root() / "drivers"});
    // The empty pieces after the last two colons must not become folders.
    ASSERT_TRUE(SetMachineSetting("driver_packages", "/a:/b::"));
    EXPECT_EQ(DriverPackageFolders(), (std::vector<std::filesystem::path>{"/a", "/b"}));
}

}  // namespace
}  // namespace inkpopup::platform::spooler

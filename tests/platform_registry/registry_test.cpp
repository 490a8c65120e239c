/*
 * Tests the registry calls end to end, from Key handles down to the hive files on disk. Most tests
 * write through a Key and then read back through the same or another handle, or look at the file
 * itself with HiveText(). Others replace or edit the file behind the library's back and expect the
 * next read or write to start from the new content, which checks the cached tree against the disk.
 * Return codes are compared exactly, as callers tell cases apart by them.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/root.h"
#include "platform/profile/text_file.h"
#include "platform/registry/hive_store.h"
#include "platform/text/text.h"
#include "tests/support/sandbox.h"

namespace inkpopup::platform::registry {
namespace {

class RegistryTest : public testing::SandboxTest {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the test goes on with the key as Create() left it.
    Key CreateKey(std::u16string_view path, REGSAM access = KEY_ALL_ACCESS) {
        Key key;
        EXPECT_EQ(Key::Create(HKEY_CURRENT_USER, path, access, key), ERROR_SUCCESS);
        return key;
    }
    // Decodes the file directly, so it shows what is on disk and not what a cached tree holds.
    std::u16string HiveText(Hive hive = HKEY_CURRENT_USER) {
        return profile::DecodeText(testing::ReadFile(HiveFile(hive)));
    }
};

TEST_F(RegistryTest, OpenAndCreateFollowTheRegistryRules) {
    Key key;
    EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", KEY_READ, key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.IsOpen());
    DWORD disposition = 0;
    ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", KEY_ALL_ACCESS, key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(key.IsOpen());
    // The same key in other letters and with a trailing backslash must be opened, not created a
    // second time. The handle passed in is still open and gets replaced.
    ASSERT_EQ(Key::Create(HKEY_CURRENT_USER, u"software\\vornak\\qvm3\\", KEY_READ, key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    struct Case {
        std::u16string_view path;
        LSTATUS expected;
    } cases[] = {
        {u"SOFTWARE\\Vornak\\qvm3", ERROR_SUCCESS},
        {u"Software\\VORNAK\\QVM3\\", ERROR_SUCCESS},
        {u"", ERROR_SUCCESS},
        {u"Software\\VORNAK\\QVM", ERROR_FILE_NOT_FOUND},
        {u"\\Software", ERROR_BAD_PATHNAME},
        {u"Software\\\\VORNAK", ERROR_BAD_PATHNAME},
    };
    // The empty path opens the hive's root. `QVM` is a mere prefix of the existing `QVM3` and must
    // not match. Malformed paths get a code of their own, apart from keys that are missing.
    for (const Case& c : cases)
        EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, c.path, KEY_READ, key), c.expected) << text::ToUtf8(c.path);
    EXPECT_EQ(Key::Open(HKEY_LOCAL_MACHINE, u"Software\\VORNAK\\QVM3", KEY_READ, key), ERROR_FILE_NOT_FOUND)
        << "the hives are separate";
    // The failed Open() just before left the handle closed, so there is nothing to close.
    EXPECT_EQ(key.Close(), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryValueAnswersSizesAndTooSmallBuffers) {
    Key key = CreateKey(u"Software\\VORNAK\\QVM3");
    ASSERT_EQ(key.WriteString(u"Name", u"XP-100"), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call reports type and size alone, which is how a caller learns how much
    // to allocate.
    EXPECT_EQ(key.QueryValue(u"name", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Sizes are in bytes: seven UTF-16 units of two bytes each make 14.
    EXPECT_EQ(size, 14u) << "six characters and the terminating null";
    char16_t small[3] = {u'#', u'#', u'#'};
    // The size goes in as the buffer's capacity and comes out as the value's size, so it is set
    // again before each call. Here 6 bytes are offered for 14.
    size = sizeof small;
    EXPECT_EQ(key.QueryValue(u"Name", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    char16_t exact[7] = {};
    size = sizeof exact;
    EXPECT_EQ(key.QueryValue(u"Name", nullptr, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(exact), u"XP-100");
    // A buffer without a size is refused, since its capacity would be unknown.
    EXPECT_EQ(key.QueryValue(u"Name", nullptr, exact, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.QueryValue(u"Other", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.QueryValue(u"", &type, nullptr, &size), ERROR_FILE_NOT_FOUND) << "no default value yet";
    // The empty name addresses the key's default value, which does not exist until it is written.
    ASSERT_EQ(key.WriteDword(u"", 7), ERROR_SUCCESS);
    EXPECT_EQ(key.ReadDword(u""), std::optional<DWORD>(7));
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWrites) {
    CreateKey(u"Software\\A\\B");
    Key key;
    ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software\\A", KEY_READ, key), ERROR_SUCCESS);
    EXPECT_EQ(key.WriteDword(u"x", 1), ERROR_ACCESS_DENIED);
    // There is no value `x` yet, and still the answer is access denied: the right is checked
    // before the name is looked up.
    EXPECT_EQ(key.DeleteValue(u"x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key.DeleteSubKey(u"B"), ERROR_ACCESS_DENIED);
    // The opposite case: the right to set values does not include reading or enumerating.
    Key writeOnly;
    ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software\\A", KEY_SET_VALUE, writeOnly), ERROR_SUCCESS);
    ASSERT_EQ(writeOnly.WriteDword(u"x", 1), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(writeOnly.QueryValue(u"x", nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    std::u16string name;
    EXPECT_EQ(writeOnly.EnumKey(0, name), ERROR_ACCESS_DENIED);
    // The read-only handle was opened before the other one wrote, and still sees the new value:
    // handles do not hold a snapshot.
    EXPECT_EQ(key.ReadDword(u"x"), std::optional<DWORD>(1));
}

TEST_F(RegistryTest, SubkeysEnumerateInCaseInsensitiveOrder) {
    Key base = CreateKey(u"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget");
    // Created out of order and in mixed case, so neither creation order nor a comparison by code
    // units gives the expected list.
    for (std::u16string_view name : {u"printer_b", u"Printer_A", u"printer_c", u"Ärger"}) {
        Key sub;
        ASSERT_EQ(base.CreateSubKey(name, KEY_ALL_ACCESS, sub), ERROR_SUCCESS);
    }
    std::vector<std::u16string> names;
    std::u16string name;
    DWORD i = 0;
    // Keeps the code that ended the loop, so the check below can tell the end of the list from
    // another failure.
    LSTATUS rc;
    while ((rc = base.EnumKey(i++, name)) == ERROR_SUCCESS) names.push_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Printer_A", u"printer_b", u"printer_c", u"Ärger"}));
    Key sub;
    EXPECT_EQ(base.OpenSubKey(u"PRINTER_B", KEY_READ, sub), ERROR_SUCCESS);
    // The path keeps the caller's spelling, not the one stored in the hive.
    EXPECT_EQ(sub.path(), u"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget\\PRINTER_B");
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
    Key base = CreateKey(u"Software\\T");
    // This handle stays open while its key is deleted through `base`, which is what the
    // deleted-key check further down needs.
    Key leaf = CreateKey(u"Software\\T\\Parent\\Child");
    ASSERT_EQ(leaf.WriteDword(u"v", 1), ERROR_SUCCESS);
    EXPECT_EQ(leaf.DeleteValue(u"V"), ERROR_SUCCESS);
    EXPECT_EQ(leaf.DeleteValue(u"V"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(base.DeleteSubKey(u"Parent"), ERROR_ACCESS_DENIED) << "it still has a subkey";
    EXPECT_EQ(base.DeleteSubKey(u"Missing"), ERROR_FILE_NOT_FOUND);
    // A path of several parts deletes just its last key, so `Parent` is still there for the next
    // steps.
    EXPECT_EQ(base.DeleteSubKey(u"Parent\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(leaf.WriteDword(u"v", 1), ERROR_KEY_DELETED) << "a handle of a deleted key";
    CreateKey(u"Software\\T\\Parent\\Child\\Grandchild");
    // Unlike DeleteSubKey(), this takes the keys below along, and it finds `Parent` in other
    // letters.
    EXPECT_EQ(base.DeleteTree(u"parent"), ERROR_SUCCESS);
    Key gone;
    EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software\\T\\Parent", KEY_READ, gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesOfEveryTypeKeepTheirBytesOnDisk) {
    Key key = CreateKey(u"Software\\Types");
    // Two strings, `a` and `b`, each with its null, and one more null that ends the list: five
    // UTF-16 units, 10 bytes.
    const std::vector<uint8_t> multi = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};
    const std::vector<uint8_t> qword = {1, 2, 3, 4, 5, 6, 7, 8};
    // Three bytes are no whole number of UTF-16 units, so this REG_SZ cannot be kept as text
    // without losing a byte.
    const std::vector<uint8_t> oddString = {'x', 0, 'y'};
    // One byte short of a dword. The stored type and the length need not agree, and both must
    // survive.
    const std::vector<uint8_t> shortDword = {1, 2, 3};
    std::vector<uint8_t> history(20);
    // The values wrap within a byte: index 15 gives 0xFF, index 16 gives 0x00, and the last one is
    // 0x03.
    for (size_t i = 0; i < history.size(); ++i) history[i] = static_cast<uint8_t>(0xF0 + i);
    ASSERT_EQ(key.SetValue(u"Multi", REG_MULTI_SZ, multi.data(), 10), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue(u"Q", REG_QWORD, qword.data(), 8), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue(u"Odd", REG_SZ, oddString.data(), 3), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue(u"Short", REG_DWORD, shortDword.data(), 3), ERROR_SUCCESS);
    // An unknown type number with no data at all: a null pointer goes with a length of zero.
    ASSERT_EQ(key.SetValue(u"Custom", 0x1234, nullptr, 0), ERROR_SUCCESS);
    ASSERT_EQ(key.WriteBinary(u"XP_100_ABC123", history), ERROR_SUCCESS);
    ASSERT_EQ(key.WriteString(u"Path", u"C:\\Vornak \"quoted\""), ERROR_SUCCESS);
    // A fresh look at the file, as another process would have it.
    std::string bytes = testing::ReadFile(HiveFile(HKEY_CURRENT_USER));
    // Appends an empty line as UTF-16LE, which changes the file but not its meaning, so the reads
    // below should come from the disk. The length 4 is given because the text contains null bytes.
    ASSERT_TRUE(profile::ReplaceFile(HiveFile(HKEY_CURRENT_USER), bytes + std::string("\r\0\n\0", 4)));
    struct Case {
        std::u16string_view name;
        DWORD type;
        std::vector<uint8_t> data;
    } cases[] = {
        {u"Multi", REG_MULTI_SZ, multi},
        {u"Q", REG_QWORD, qword},
        {u"Odd", REG_SZ, oddString},
        {u"Short", REG_DWORD, shortDword},
        {u"Custom", 0x1234, {}},
        {u"XP_100_ABC123", REG_BINARY, history},
    };
    for (const Case& c : cases) {
        DWORD type = 0;
        DWORD size = 0;
        ASSERT_EQ(key.QueryValue(c.name, &type, nullptr, &size), ERROR_SUCCESS) << text::ToUtf8(c.name);
        EXPECT_EQ(type, c.type) << text::ToUtf8(c.name);
        EXPECT_EQ(key.ReadBinary(c.name), c.data) << text::ToUtf8(c.name);
    }
    EXPECT_EQ(key.ReadString(u"Path"), std::optional<std::u16string>(u"C:\\Vornak \"quoted\""));
    // The typed readers return nothing when the stored value does not suit them: a qword is no
    // string, and three bytes are no dword.
    EXPECT_EQ(key.ReadString(u"Q"), std::nullopt);
    EXPECT_EQ(key.ReadDword(u"Short"), std::nullopt);
}

TEST_F(RegistryTest, HiveFileIsARegistryEditorExport) {
    Key key = CreateKey(u"Software\\VORNAK\\QVM3");
    ASSERT_EQ(key.WriteDword(u"log", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.WriteString(u"Dir", u"C:\\Vornak"), ERROR_SUCCESS);
    ASSERT_EQ(key.WriteBinary(u"Bin", {0x14, 0x00, 0xEA, 0x07}), ERROR_SUCCESS);
    std::string bytes = testing::ReadFile(HiveFile(HKEY_CURRENT_USER));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "UTF-16LE with a byte-order mark";
    // Each parent key gets a section of its own, even without values. Values follow in the order
    // they were written, not sorted: log, Dir, Bin.
    EXPECT_EQ(HiveText(),
              u"Windows Registry Editor Version 5.00\r\n\r\n"
              u"[HKEY_CURRENT_USER]\r\n\r\n"
              u"[HKEY_CURRENT_USER\\Software]\r\n\r\n"
              u"[HKEY_CURRENT_USER\\Software\\VORNAK]\r\n\r\n"
              u"[HKEY_CURRENT_USER\\Software\\VORNAK\\QVM3]\r\n"
              u"\"log\"=dword:00000001\r\n"
              u"\"Dir\"=\"C:\\\\Vornak\"\r\n"
              u"\"Bin\"=hex:14,00,ea,07\r\n\r\n");
    // The export must equal the file, so either can serve as a source for an import.
    EXPECT_EQ(ExportHiveText(HKEY_CURRENT_USER), HiveText());
}

TEST_F(RegistryTest, HandEditedHiveIsRead) {
    // Nothing has been written through the library yet in this test, so the folder for the file is
    // made first.
    EnsureFolder(RegistryFolder());
    // Departs from what the writer produces in several ways: plain bytes without a byte-order
    // mark, LF line ends, a comment line, spaces around the equals sign, a default value that
    // comes last and a dword of two digits. The parent keys have no sections either, yet the path
    // must resolve.
    std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; written by hand\n"
        "[HKEY_LOCAL_MACHINE\\software\\VORNAK\\XP-100 IO_URL]\n"
        "\"INK_MailURL\" = \"http://example.invalid/ink\"\n"
        "\"Blob\"=hex:00,01,02,\\\n"
        "  03,04\n"
        "@=dword:2A\n";
    ASSERT_TRUE(profile::ReplaceFile(HiveFile(HKEY_LOCAL_MACHINE), text));
    Key key;
    ASSERT_EQ(Key::Open(HKEY_LOCAL_MACHINE, u"Software\\Vornak\\XP-100 IO_URL", KEY_READ, key), ERROR_SUCCESS);
    EXPECT_EQ(key.ReadString(u"ink_mailurl"), std::optional<std::u16string>(u"http://example.invalid/ink"));
    EXPECT_EQ(key.ReadBinary(u"Blob"), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    // Dword digits are hexadecimal: 2A is 42.
    EXPECT_EQ(key.ReadDword(u""), std::optional<DWORD>(42));
}

TEST_F(RegistryTest, DamagedHiveReadsEmptyAndIsKeptAside) {
    EnsureFolder(RegistryFolder());
    // The key line is valid and just the value's digits are not, which shows that one bad line
    // makes the whole hive count as damaged.
    const std::string damaged = "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software]\r\n\"x\"=dword:zz\r\n";
    ASSERT_TRUE(profile::ReplaceFile(HiveFile(HKEY_CURRENT_USER), damaged));
    Key key;
    // The key named in the text is not found, as no part of a damaged hive is used.
    EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software", KEY_READ, key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(testing::ReadFile(HiveFile(HKEY_CURRENT_USER)), damaged) << "reading never rewrites";
    // The first write moves the damaged file aside under a new name before a fresh hive takes its
    // place, so its content can still be recovered by hand.
    key = CreateKey(u"Software\\New");
    ASSERT_EQ(key.WriteDword(u"v", 1), ERROR_SUCCESS);
    std::filesystem::path aside = HiveFile(HKEY_CURRENT_USER);
    aside += ".damaged-1";
    EXPECT_EQ(testing::ReadFile(aside), damaged);
    EXPECT_EQ(key.ReadDword(u"v"), std::optional<DWORD>(1));
    // A second damage goes to the next name; the first copy stays.
    ASSERT_TRUE(profile::ReplaceFile(HiveFile(HKEY_CURRENT_USER), "garbage"));
    CreateKey(u"Software\\Again");
    std::filesystem::path second = HiveFile(HKEY_CURRENT_USER);
    second += ".damaged-2";
    EXPECT_EQ(testing::ReadFile(second), "garbage");
    // Guards against the second copy overwriting the first.
    EXPECT_EQ(testing::ReadFile(aside), damaged);
}

TEST_F(RegistryTest, ImportMergesBothHivesAndDeletes) {
    CreateKey(u"Software\\Old\\Sub");
    Key keep = CreateKey(u"Software\\Keep");
    ASSERT_EQ(keep.WriteDword(u"gone", 1), ERROR_SUCCESS);
    ASSERT_EQ(keep.WriteDword(u"stays", 2), ERROR_SUCCESS);
    // Covers each kind of statement: a minus before the hive name deletes a key with its subkeys,
    // a minus as the data deletes one value, and other lines add or replace. `stays` is not
    // mentioned and must be left as it is. The last section belongs to the other hive, so one
    // import updates two files.
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[-HKEY_CURRENT_USER\\Software\\Old]\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Keep]\r\n"
        u"\"gone\"=-\r\n"
        u"\"new\"=\"\u05E9\u05DC\u05D5\u05DD\"\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\Software\\Vornak\\QVM3\\Driver\\XP-100]\r\n"
        u"\"HvuMonitoring\"=dword:00000001\r\n";
    auto file = sandbox_.WriteFile("seed.reg", profile::EncodeUtf16LeWithBom(text));
    ASSERT_EQ(ImportRegFile(file), ERROR_SUCCESS);
    Key key;
    EXPECT_EQ(Key::Open(HKEY_CURRENT_USER, u"Software\\Old", KEY_READ, key), ERROR_FILE_NOT_FOUND);
    // `keep` was opened before the import and sees its results without being reopened.
    EXPECT_EQ(keep.ReadDword(u"gone"), std::nullopt);
    EXPECT_EQ(keep.ReadDword(u"stays"), std::optional<DWORD>(2));
    EXPECT_EQ(keep.ReadString(u"new"), std::optional<std::u16string>(u"\u05E9\u05DC\u05D5\u05DD"));
    ASSERT_EQ(Key::Open(HKEY_LOCAL_MACHINE, u"Software\\Vornak\\QVM3\\Driver\\XP-100", KEY_READ, key), ERROR_SUCCESS);
    EXPECT_EQ(key.ReadDword(u"HvuMonitoring"), std::optional<DWORD>(1));

    // Taken before the imports that fail. In the first of them the key line is valid and precedes
    // the bad value, so applying statements while parsing would leave an `X` key behind.
    std::u16string before = HiveText();
    EXPECT_EQ(ImportRegText(u"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=bogus\r\n"),
              ERROR_INVALID_PARAMETER);
    // The text is well formed, but this root has no hive here, so it is refused like a syntax
    // error.
    EXPECT_EQ(ImportRegText(u"Windows Registry Editor Version 5.00\r\n[HKEY_CLASSES_ROOT\\X]\r\n"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ImportRegFile(sandbox_.Path("missing.reg")), ERROR_CANTREAD);
    EXPECT_EQ(HiveText(), before) << "a failed import changes nothing";
}

TEST_F(RegistryTest, HandlesMoveAndReopenIntoThemselves) {
    Key a = CreateKey(u"Software\\M");
    Key b = std::move(a);
    // A handle that was moved from is closed, and using it gives an invalid-handle error instead
    // of reaching the key.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.WriteDword(u"v", 3), ERROR_SUCCESS);
    EXPECT_EQ(a.WriteDword(u"v", 3), ERROR_INVALID_HANDLE);
    // Reopening a key into its own handle, by its own path.
    ASSERT_EQ(Key::Open(HKEY_CURRENT_USER, b.path(), KEY_READ, b), ERROR_SUCCESS);
    EXPECT_EQ(b.path(), u"Software\\M");
    // The handle took over the access of the new open: it could write before and is now read-only.
    EXPECT_EQ(b.WriteDword(u"v", 4), ERROR_ACCESS_DENIED);
    // An empty subkey path means the key itself. Rights are those asked for here, not inherited
    // from the read-only handle, so writing works again.
    ASSERT_EQ(b.OpenSubKey(u"", KEY_ALL_ACCESS, b), ERROR_SUCCESS);
    EXPECT_EQ(b.WriteDword(u"v", 4), ERROR_SUCCESS);
    EXPECT_EQ(b.ReadDword(u"V"), std::optional<DWORD>(4));
    EXPECT_EQ(b.Close(), ERROR_SUCCESS);
}

// Another process replaces the hive twice in a row with files of the same size and
// time: the second file may get the inode the cached version had, were that inode free.
TEST_F(RegistryTest, AHiveReplacedTwiceWithTheSameSizeAndTimeIsReadAfresh) {
    Key key = CreateKey(u"Software\\Cache");
    ASSERT_EQ(key.WriteDword(u"v", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.ReadDword(u"v"), std::optional<DWORD>(1));  // now cached
    const std::filesystem::path file = HiveFile(HKEY_CURRENT_USER);
    // The times of the version now cached; both replacements below are given the same ones.
    struct stat cached {};
    ASSERT_EQ(::stat(file.c_str(), &cached), 0);
    const std::u16string text = HiveText();
    auto withValue = [&](char16_t digit) {
        std::u16string changed = text;
        size_t at = changed.find(u"dword:00000001");
        EXPECT_NE(at, std::u16string::npos);
        // `dword:00000001` has 14 characters, so offset 13 is its last digit. Changing one digit
        // keeps the file size the same.
        changed[at + 13] = digit;
        return profile::EncodeUtf16LeWithBom(changed);
    };
    // The first replacement drops the old file, and the second could then be given its freed inode
    // number. Inode, size and time would all match the cached version although the content
    // differs.
    for (char16_t digit : {u'3', u'2'}) {
        const std::filesystem::path tmp = file.string() + ".other";
        {
            // The inner block closes the stream before the times are set; a later flush would
            // change the modification time again.
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            const std::string bytes = withValue(digit);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const timespec times[2] = {cached.st_atim, cached.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, tmp.c_str(), times, 0), 0);
        // Renaming puts the new file in place in one step, under an inode of its own.
        std::filesystem::rename(tmp, file);
    }
    // Must be the second file's value: 1 would come from the stale cache, 3 from the first
    // replacement.
    EXPECT_EQ(key.ReadDword(u"v"), std::optional<DWORD>(2));
}

// Another program rewrites the hive in place (same file, same size) and puts its time
// back, as a change within one tick of the file clock looks: a write of ours that follows
// starts from that program's version, not from the one read before.
TEST_F(RegistryTest, AnUpdateKeepsAChangeMadeInPlaceWithinOneTick) {
    Key key = CreateKey(u"Software\\InPlace");
    ASSERT_EQ(key.WriteDword(u"v", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.ReadDword(u"v"), std::optional<DWORD>(1));  // now cached
    const std::filesystem::path file = HiveFile(HKEY_CURRENT_USER);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::u16string text = HiveText();
    const size_t at = text.find(u"dword:00000001");
    ASSERT_NE(at, std::u16string::npos);
    text[at + 13] = u'2';
    {
        // Opened for reading and writing without truncation, so the bytes are overwritten in the
        // same file and the inode stays.
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        const std::string bytes = profile::EncodeUtf16LeWithBom(text);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Set after the stream is closed. Inode, size and modification time are now as they were when
    // the hive was cached, so these three do not reveal the change.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    // Writes another value than the one changed outside. An update built on the cached tree would
    // write `v` back as 1 and lose the other program's change without any error.
    ASSERT_EQ(key.WriteDword(u"w", 5), ERROR_SUCCESS);
    EXPECT_NE(HiveText().find(u"\"v\"=dword:00000002"), std::u16string::npos) << text::ToUtf8(HiveText());
    EXPECT_EQ(key.ReadDword(u"v"), std::optional<DWORD>(2));
    EXPECT_EQ(key.ReadDword(u"w"), std::optional<DWORD>(5));
}

// Setting a value to what it holds already writes nothing; the hive is still read afresh
// when another program replaces it afterwards.
TEST_F(RegistryTest, AValueWrittenAgainUnchangedLeavesTheFileAlone) {
    Key key = CreateKey(u"Software\\Same");
    ASSERT_EQ(key.WriteBinary(u"b", {1, 2, 3}), ERROR_SUCCESS);
    const std::filesystem::path file = HiveFile(HKEY_CURRENT_USER);
    struct stat first {};
    ASSERT_EQ(::stat(file.c_str(), &first), 0);
    // The name differs in case and still addresses the same value, so this counts as unchanged.
    ASSERT_EQ(key.WriteBinary(u"B", {1, 2, 3}), ERROR_SUCCESS);
    struct stat again {};
    ASSERT_EQ(::stat(file.c_str(), &again), 0);
    // A file swapped in by renaming would have another inode, so an equal number shows the old
    // file was left in place.
    EXPECT_EQ(again.st_ino, first.st_ino) << "the file was replaced";
    EXPECT_NE(HiveText().find(u"\"b\"=hex:01,02,03"), std::u16string::npos) << "the name keeps its case";

    // The same bytes as another type are a change.
    ASSERT_EQ(key.SetValue(u"b", REG_NONE, std::vector<uint8_t>{1, 2, 3}.data(), 3), ERROR_SUCCESS);
    EXPECT_NE(HiveText().find(u"\"b\"=hex(0):01,02,03"), std::u16string::npos) << text::ToUtf8(HiveText());

    std::u16string text = HiveText();
    // Both texts are 15 characters long, so the file keeps its size and the change has to be
    // noticed by other means.
    text.replace(text.find(u"hex(0):01,02,03"), 15, u"hex(0):01,02,09");
    ASSERT_TRUE(profile::ReplaceFile(file, profile::EncodeUtf16LeWithBom(text)));
    EXPECT_EQ(key.ReadBinary(u"b"), (std::vector<uint8_t>{1, 2, 9}));
}

// A tree someone still reads is never changed under them: an update works on a copy then,
// and later reads see the update.
TEST_F(RegistryTest, AnUpdateLeavesATreeBeingReadAsItWas) {
    Key key = CreateKey(u"Software\\Held");
    ASSERT_EQ(key.WriteDword(u"v", 1), ERROR_SUCCESS);
    // Holding this pointer makes the test a reader of the tree while the next write happens.
    std::shared_ptr<const format::KeyNode> held = HiveStore::Read(HKEY_CURRENT_USER);
    ASSERT_EQ(key.WriteDword(u"v", 2), ERROR_SUCCESS);
    const format::KeyNode* node = held->FindSubKey(u"Software")->FindSubKey(u"Held");
    ASSERT_NE(node, nullptr);
    // The held tree still has 1, stored as four little-endian bytes, although the write of 2
    // succeeded.
    EXPECT_EQ(node->FindValue(u"v")->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(key.ReadDword(u"v"), std::optional<DWORD>(2));
    // With the last outside holder gone, an update no longer needs a copy. The result must be the
    // same either way, in memory and in the file.
    held.reset();
    ASSERT_EQ(key.WriteDword(u"v", 3), ERROR_SUCCESS);  // nobody holds it now
    EXPECT_EQ(key.ReadDword(u"v"), std::optional<DWORD>(3));
    EXPECT_NE(HiveText().find(u"\"v\"=dword:00000003"), std::u16string::npos);
}

}  // namespace
}  // namespace inkpopup::platform::registry

/*
 * Makes sure that a printer has a key with its name under the current user's invitation data, and
 * looks up the driver name of a queue. Registration searches the existing keys by their Name value
 * first, so repeating it for the same queue adds nothing.
 */
#include "monitor/printer_registration.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace inkpopup::monitor {

namespace reg = platform::registry;

const char16_t kInvitationDataKey[] = u"Software\\VORNAK\\QVM3\\QVMData\\VKLTarget";

namespace {

// Folds A to Z alone; other letters, such as Ä and ä, stay different.
std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

}  // namespace

bool RegisterPrinter(const std::string& queue) {
    const std::u16string name = text::FromUtf8(queue);
    reg::Key base;
    if (reg::Key::Create(reg::HKEY_CURRENT_USER, kInvitationDataKey, reg::KEY_ALL_ACCESS, base) != reg::ERROR_SUCCESS)
        return false;
    std::u16string subkey;
    for (reg::DWORD index = 0; base.EnumKey(index, subkey) == reg::ERROR_SUCCESS; ++index) {
        reg::Key printer;
        // A key that cannot be opened, or that has no Name, is passed over and does not end the
        // search.
        if (base.OpenSubKey(subkey, reg::KEY_READ, printer) != reg::ERROR_SUCCESS) continue;
        if (auto existing = printer.ReadString(u"Name"); existing && Lower(*existing) == Lower(name)) return true;
    }
    // A key path cannot hold a backslash in one name.
    std::u16string keyName = name;
    // "a\b" would otherwise become a key b inside a key a. It is stored as "a_b", while Name keeps
    // the real spelling for the next search.
    std::replace(keyName.begin(), keyName.end(), u'\\', u'_');
    reg::Key printer;
    if (base.CreateSubKey(keyName, reg::KEY_ALL_ACCESS, printer) != reg::ERROR_SUCCESS) return false;
    return printer.WriteString(u"Name", name) == reg::ERROR_SUCCESS;
}

// Returns an empty text when the queue cannot be opened or gives no information.
std::string DriverOfQueue(const std::string& queue) {
    platform::spooler::PrinterHandle printer;
    if (!platform::spooler::OpenPrinter(text::FromUtf8(queue), printer)) return "";
    const auto info = printer.GetPrinter2();
    return info ? text::ToUtf8(info->driverName) : "";
}

}  // namespace inkpopup::monitor

/*
 * Moves one printer's history block between the registry and an INVITE_CTRL. Reads end in
 * DecodeInviteCtrl and writes start with EncodeInviteCtrl, so the byte layout is known in one
 * place. A read that fails gives no block; CreateHistoryBlock then starts a new one through
 * WriteHistoryBlock, replacing whatever the value held.
 */
#include "invitation/history_store.h"

#include "entry/dbglog.h"
#include "platform/kernel/clock.h"

namespace inkpopup::invitation {

namespace reg = platform::registry;

std::optional<INVITE_CTRL> ReadHistoryBlock(const reg::Key& key, const std::u16string& valueName,
                                            std::u16string_view operation) {
    reg::DWORD size = 0;
    // Without a buffer this query asks for the size alone, which decides whether the value is
    // decoded, deleted or just counted as missing.
    if (key.QueryValue(valueName, nullptr, nullptr, &size) != reg::ERROR_SUCCESS || size == 0) return std::nullopt;
    if (size == kInviteCtrlSize) {
        uint8_t bytes[kInviteCtrlSize] = {};
        reg::DWORD read = sizeof bytes;
        if (key.QueryValue(valueName, nullptr, bytes, &read) != reg::ERROR_SUCCESS || read != kInviteCtrlSize)
            return std::nullopt;
        return DecodeInviteCtrl(bytes);
    }
    DbgLog().Write(u"CQvm3UserControl::%s : delete oldest value. (mismatch size)\n", operation);
    reg::Key writable;
    // The caller's key may be open for reading only, so the delete needs a second handle on the
    // same path. If that fails, the value stays but still reads as missing.
    if (reg::Key::Open(reg::HKEY_CURRENT_USER, key.path(), reg::KEY_ALL_ACCESS, writable) == reg::ERROR_SUCCESS)
        writable.DeleteValue(valueName);
    return std::nullopt;
}

std::optional<INVITE_CTRL> OpenAndReadHistoryBlock(const std::u16string& keyPath, const std::u16string& valueName,
                                                   std::u16string_view operation) {
    reg::Key key;
    if (reg::Key::Open(reg::HKEY_CURRENT_USER, keyPath, reg::KEY_READ, key) != reg::ERROR_SUCCESS) return std::nullopt;
    return ReadHistoryBlock(key, valueName, operation);
}

bool WriteHistoryBlock(const std::u16string& keyPath, const std::u16string& valueName, const INVITE_CTRL& block,
                       reg::LSTATUS* openResult) {
    reg::Key key;
    reg::LSTATUS opened = reg::Key::Open(reg::HKEY_CURRENT_USER, keyPath, reg::KEY_ALL_ACCESS, key);
    // Set before the early return, so that the caller can trace why nothing was written.
    if (openResult) *openResult = opened;
    if (opened != reg::ERROR_SUCCESS) return false;
    auto bytes = EncodeInviteCtrl(block);
    return key.SetValue(valueName, reg::REG_BINARY, bytes.data(), static_cast<reg::DWORD>(bytes.size())) ==
           reg::ERROR_SUCCESS;
}

void CreateHistoryBlock(const std::u16string& keyPath, const std::u16string& valueName) {
    INVITE_CTRL block;
    block.flag = kInviteCreated;
    block.time = platform::kernel::GetLocalTime();
    reg::LSTATUS opened = reg::ERROR_SUCCESS;
    bool written = WriteHistoryBlock(keyPath, valueName, block, &opened);
    // Shows the result of opening the key, not of storing the value: after a failed SetValue it
    // still reads 0, and the second line is absent.
    DbgLog().Write(u"[HKCU] \"%s\" = %ld. <Create History Block>\n", keyPath, opened);
    if (written) DbgLog().Write(u"CQvm3UserControl::IsAllowPeriodInvitation : !!! Making INVITE_CTRL.\n");
}

}  // namespace inkpopup::invitation

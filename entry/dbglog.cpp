#include "entry/dbglog.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace inkpopup {

namespace {

namespace reg = platform::registry;

// True when HKEY_CURRENT_USER "Software\VORNAK\QVM3" value "log" holds a non-zero value of
// at most four bytes, of any type.
bool TraceSwitchOn() {
    reg::Key key;
    if (reg::Key::Open(reg::HKEY_CURRENT_USER, u"Software\\VORNAK\\QVM3", reg::KEY_READ, key) != reg::ERROR_SUCCESS)
        return false;
    uint8_t value[4] = {0, 0, 0, 0};
    reg::DWORD size = sizeof value;
    if (key.QueryValue(u"log", nullptr, value, &size) != reg::ERROR_SUCCESS) return false;
    return (value[0] | value[1] | value[2] | value[3]) != 0;
}

// Windows text mode: every "\n" is written as CR LF.
std::string ToTextMode(const std::string& narrow) {
    std::string out;
    out.reserve(narrow.size() + 8);
    for (char c : narrow) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::unique_ptr<CDbgLog>& Instance() {
    static std::unique_ptr<CDbgLog> instance;
    return instance;
}

std::once_flag& InstanceOnce() {
    static std::once_flag once;
    return once;
}

}  // namespace

CDbgLog::CDbgLog() : m_csPath(DecidePath()) {}

CDbgLog::CDbgLog(std::u16string path) : m_csPath(std::move(path)) {}

std::u16string CDbgLog::DecidePath() {
    if (!TraceSwitchOn()) return {};
    std::u16string folder;
    if (platform::shell::GetSpecialFolderPath(platform::shell::CSIDL_COMMON_APPDATA, folder, false) && !folder.empty()) {
        if (folder.back() != u'/') folder += u'/';
        folder += u"VORNAK/QVM3";
    } else {
        folder.clear();
    }
    // Where the folder is unknown, the trace goes to the temporary folder (the place of
    // last resort on this system).
    if (folder.empty()) folder = platform::shell::TempPath();
    if (folder.empty()) return {};
    if (folder.back() != u'/') folder += u'/';
    return folder + u"K_R72QP.log";
}

void CDbgLog::AppendLine(const std::u16string& text, bool withPrefix) {
    std::u16string line;
    if (withPrefix) line = text::Format(u"%08ld: ", platform::kernel::GetTickCount());
    line += text;
    // The trace is 8-bit text in the machine's code page; characters it cannot hold
    // fall back to UTF-8 rather than losing the line.
    auto narrow = text::ToAnsi(line);
    std::string bytes = ToTextMode(narrow ? *narrow : text::ToUtf8(line));
    std::FILE* f = std::fopen(text::ToUtf8(m_csPath).c_str(), "ab");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void CDbgLog::DumpBytes(const void* bytes, long count) noexcept {
    if (m_csPath.empty() || !bytes || count < 0) return;
    try {
        Dump(static_cast<const uint8_t*>(bytes), count);
    } catch (...) {
        // No memory for the work buffers: nothing more is written.
    }
}

void CDbgLog::Dump(const uint8_t* bytes, long count) {
    const uint8_t* p = bytes;
    WriteRaw(u"\n");
    WriteRaw(u"Addr     : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F : 0123456789ABCDEF\n");
    WriteRaw(u"---------+-------------------------------------------------+-----------------\n");
    for (long row = 0; row < count; row += 16) {
        std::u16string hex, chars;
        long n = count - row < 16 ? count - row : 16;
        for (long i = 0; i < n; ++i) {
            uint8_t b = p[row + i];
            hex += text::Format(u"%02X ", b);
            chars.push_back(b < 0x20 || b > 0x7E ? u'.' : static_cast<char16_t>(b));
        }
        for (long i = n; i < 16; ++i) hex += u"   ";
        WriteRaw(text::Format(u"%08X : ", static_cast<uint32_t>(row)) + hex + u": " + chars + u"\n");
    }
    WriteRaw(u"\n");
}

CDbgLog& DbgLog() {
    std::call_once(InstanceOnce(), [] {
        if (!Instance()) Instance() = std::make_unique<CDbgLog>();
    });
    return *Instance();
}

void ResetDbgLog() {
    DbgLog();
    Instance() = std::make_unique<CDbgLog>();
}

}  // namespace inkpopup

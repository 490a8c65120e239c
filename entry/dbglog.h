// The process-wide trace writer.
//
// Tracing is switched on by HKEY_CURRENT_USER "Software\VORNAK\QVM3" value "log" (a
// non-zero value of at most four bytes); the path is decided once, when the module
// loads. With tracing off every call costs one check and touches no file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/text.h"

namespace inkpopup {

class CDbgLog {
public:
    // Decides the path from the registry switch and the common application data folder.
    CDbgLog();
    // A writer with a path of the caller's choosing ("" = off); for tests.
    explicit CDbgLog(std::u16string path);
    virtual ~CDbgLog() = default;
    CDbgLog(const CDbgLog&) = delete;
    CDbgLog& operator=(const CDbgLog&) = delete;

    // One trace line: the "%08ld: " tick prefix, then the formatted text. Callers end
    // their lines with "\n" themselves; it is written as CR LF.
    // A line that cannot be formatted or written (no memory, no file) is lost silently.
    template <class... A>
    void Write(std::u16string_view format, const A&... args) noexcept {
        if (m_csPath.empty()) return;
        try {
            AppendLine(text::Format(format, args...), true);
        } catch (...) {
        }
    }
    // Raw text, no prefix.
    void WriteRaw(std::u16string_view text) noexcept {
        if (m_csPath.empty()) return;
        try {
            AppendLine(std::u16string(text), false);
        } catch (...) {
        }
    }
    // A hex dump of count bytes (nothing for null or a negative count).
    void DumpBytes(const void* bytes, long count) noexcept;

    bool IsOn() const { return !m_csPath.empty(); }
    const std::u16string& Path() const { return m_csPath; }

    // The path the module decides at load (empty when tracing is off).
    static std::u16string DecidePath();

private:
    void AppendLine(const std::u16string& text, bool withPrefix);
    void Dump(const uint8_t* bytes, long count);

    std::u16string m_csPath;
};

// The one writer of this process, created when the module loads.
CDbgLog& DbgLog();
// Tests: decide the path again (after changing the sandbox's registry).
void ResetDbgLog();

}  // namespace inkpopup

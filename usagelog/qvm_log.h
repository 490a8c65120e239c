// The usage counter log: counts what the user does in the popups and hands the counts to
// the maker's log library, which keeps them in an XML file per printer serial number.
//
// One object lives with the application object (m_CqvmLog) for the module's lifetime;
// every popup call counts into it. Other subsystems call Increment; the FY09 popup export
// calls WriteQvmLogFile at the end of each call. A failed write keeps the counts, so the
// next write tries again with them. All calls come from the popup's thread; no lock.
//
// The log library is the file the printer's driver information names ("AppLogModule"),
// loaded by path for each single call and unloaded right after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usagelog/qvm_log_kinds.h"

namespace inkpopup::usagelog {

// Results of this object's operations (the log library's own answers are passed back).
inline constexpr int32_t kQvmLogDone = 0;
inline constexpr int32_t kQvmLogSwitchOff = -97;  // the profile switch "QVM_LOG" is not 1
inline constexpr int32_t kQvmLogBadSerial = -98;  // no serial number, or one outside 0-9, A-Z
inline constexpr int32_t kQvmLogFailed = -99;     // missing name, file, library, entry point; bad
                                                  // kind or index; a second merge

// The version text handed to the log library with every write.
inline constexpr char16_t kQvmLogVersion[] = u"1.0.0.1";

class CQvmLog {
public:
    CQvmLog() = default;
    virtual ~CQvmLog() = default;
    CQvmLog(const CQvmLog&) = delete;
    CQvmLog& operator=(const CQvmLog&) = delete;

    // Counts one event of a counter for the popup's printer (friendly name). 0 when
    // counted (or, on 0 from the device query, when nothing could be counted yet);
    // negative when nothing was counted: -97 counting is switched off, -99 otherwise.
    // An index outside the kind's counters is refused with -99.
    int32_t Increment(int32_t kind, int32_t index, const char16_t* printerName);
    // Hands the counts of this lifetime to the log library. Its result is informational.
    int32_t WriteQvmLogFile();

    // The steps, in the order the two operations use them.
    int32_t PrepareLog(int32_t kind, const char16_t* printerName);
    int32_t FindLogModule(std::u16string& path);
    int32_t QueryDeviceId();
    std::u16string FindProfileFile();
    int32_t CheckLogSwitch();
    int32_t MakeLogFileName();
    int32_t MergeOldLog();

    // What the object holds (for the application object's owners and tests).
    int32_t Kind() const { return m_nKind; }
    const std::vector<int32_t>& Counters() const { return m_counters; }
    const std::u16string& LogFileName() const { return m_csLogFileName; }
    const std::u16string& SerialNumber() const { return m_csSerialNumber; }
    const std::u16string& DeviceId() const { return m_csDeviceId; }
    const std::u16string& DriverName() const { return m_csDriverName; }
    int32_t MergeCount() const { return m_nMergeCount; }
    bool LogSwitchOn() const { return m_bLogSwitchOn == 1; }

private:
    // PrepareLog's answer and whether the preparation ran to its end.
    int32_t Prepare(int32_t kind, const char16_t* printerName, bool& ready);
    int32_t CreateLogFile();
    const LogKindInfo* KindInfo() const { return FindLogKind(m_nKind); }

    int32_t m_nKind = 0;
    std::vector<int32_t> m_counters;
    std::vector<int32_t> m_readBuffer;
    std::u16string m_csVersion;
    std::u16string m_csLogFileName;
    std::u16string m_csSerialNumber;
    std::u16string m_csPrinterName;
    std::u16string m_csDriverName;
    std::u16string m_csDeviceId;
    int32_t m_nCounterCount = 0;
    int32_t m_nMergeCount = 0;
    int32_t m_bLogSwitchOn = 0;
    std::u16string m_csLogModulePath;
};

}  // namespace inkpopup::usagelog

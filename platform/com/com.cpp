/*
 * Counts initialisations in two thread-local counters, where each OLE initialisation also takes
 * one component count.
 */
#include "platform/com/com.h"

namespace inkpopup::platform::com {

namespace {
thread_local int comCount = 0;
thread_local int oleCount = 0;
}  // namespace

HRESULT CoInitialize() { return comCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (comCount > 0) --comCount;
}

HRESULT OleInitialize() {
    CoInitialize();
    return oleCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
    // An OLE release without a matching initialisation must not use up a count taken by
    // CoInitialize alone.
    if (oleCount > 0) {
        --oleCount;
        CoUninitialize();
    }
}

int ComInitCount() { return comCount; }
int OleInitCount() { return oleCount; }

}  // namespace inkpopup::platform::com

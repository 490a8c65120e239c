// The call contract of the printer maker's printer library: the C entry points the module
// resolves by name, with their argument lists. The simulated library in simulator/ is
// built against this header so both sides agree on every signature.
//
// Strings are null-terminated UTF-16. Responses handed out by "PrGetD4CommandResponse"
// come from the C heap (malloc): the module gives them back to "PrReleasePrinterStatus",
// or to free() when the library lacks it (the heap is this platform's global memory).
#pragma once

#include <cstdint>

#include "platform/wintypes/wintypes.h"

namespace inkpopup::printer::abi {

using HWND = inkpopup::win::HWND;
using HINSTANCE = inkpopup::win::HINSTANCE;

extern "C" {
using PrGetD4CommandResponseFn = int (*)(const char16_t* printerName, const uint8_t* command, int commandLength,
                                         uint8_t** response, int* responseLength);
using PrReleasePrinterStatusFn = int (*)(uint8_t* response);
using PrGetSerialID2Fn = int (*)(const char16_t* printerName, char* buffer, int* length, uint8_t* kind, int mode);
using PrGetModelIdByComminicationFn = int (*)(const char16_t* printerName, char16_t* buffer, int* length);
using PrGetGoVornakUrl2Fn = int (*)(const char16_t* printerName, const char16_t* driverName, const char16_t* portName,
                                    const char16_t* modelName, int urlCode, const char16_t* option, int* length,
                                    char16_t** url);
using PrGoVornakUrlFreeFn = int (*)(char16_t* url);
// `length` is in bytes including the terminating null; the second call passes a buffer of
// at least that many bytes and the same length.
using PrGetGoVornakUrlFn = int (*)(const char16_t* printerName, const char16_t* driverName, const char16_t* portName,
                                   const char16_t* modelName, int urlCode, const char16_t* option, int* length,
                                   char16_t* buffer);
using PrIsAcceptPromotion2Fn = int (*)(const char16_t* printerName, int mode);
using PrPrinterQueryFn = int (*)(const char16_t* printerName);  // PrIsAcceptPromotion, PrIsRetryPromotion,
                                                                // PrResetPromotionCondition, PrSetSerialData
using PrOwnedDialogFn = int (*)(HWND owner, HINSTANCE resourceModule, const char16_t* printerName);  // ...Dlg2
using PrDialogFn = int (*)(HINSTANCE resourceModule, const char16_t* printerName);
using PrOwnedDialogExFn = int (*)(HWND owner, HINSTANCE resourceModule, const char16_t* printerName, int flag);
using PrDialogExFn = int (*)(HINSTANCE resourceModule, const char16_t* printerName, int flag);
// `size` is in bytes including the terminating null.
using PrGetREGIONFn = int (*)(const char16_t* printerName, char16_t* buffer, int* size);
}

// The serial number query's expected answers (the exchange of three calls).
constexpr int kSerialProbeAnswer = -65;   // mode 1, no buffer
constexpr int kSerialLengthAnswer = -59;  // mode 0, no buffer: the length is set

}  // namespace inkpopup::printer::abi

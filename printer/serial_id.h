// The two printer questions that carry more logic than a plain library call: the
// cartridge codes (a D4 command whose reply lists the installed cartridges' product
// codes) and the serial number, with its per-printer copy in the driver-data registry
// so that the number is known when the printer cannot answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printer/bidirection.h"

namespace inkpopup::printer {

// The cartridge text of the printer's reply, from the "IA:00" marker to the reply's end,
// e.g. "IA:00;K1,C2,NAVL;": a header up to the first ";", then the codes in cartridge
// order separated by "," and ended by ";" ("NAVL": no code for that cartridge). Empty when
// the exchange fails or the reply has no marker. `bid` must be loaded.
std::u16string GetCartridgeCodes(CBidirection& bid, std::u16string_view printerName);
// The cartridge text of a reply's bytes (read as text up to a zero byte); empty without
// the marker.
std::u16string CartridgeTextOfReply(std::span<const uint8_t> reply);

// The cartridge codes of a cartridge text, in cartridge order; a "NAVL" code becomes an
// empty text. Empty when the text has no header or no closing ";".
std::vector<std::u16string> SplitCartridgeCodes(std::u16string_view cartridgeText);

// The serial number: from the printer when `bid` is loaded and answers, else from the
// cache in the driver-data registry ("SOFTWARE\VORNAK\PRINTER\<driver>\<printer>").
// `kind` is in/out: reading the cache sets it to 0 when the cached kind byte is 0; storing
// writes 1 when it is non-zero. `store` 1 writes a number the printer gave into the cache.
// Stops the driver-data access before returning (also one another step started).
std::u16string GetSerialID(CBidirection& bid, std::u16string_view printerName, std::u16string_view driverName,
                           int& kind, int store);

// The cache's byte form of a serial number: "<" and ">" switch hexadecimal pairs on and
// off, e.g. AB<0d0a>C is 41 42 0D 0A 43. Never longer than the text.
std::vector<uint8_t> EncodeSerialID(std::u16string_view serial);

// The cache key of one printer.
std::u16string SerialCacheKeyPath(std::u16string_view driverName, std::u16string_view printerName);

}  // namespace inkpopup::printer

// Where the build puts the sample product resource modules and string files.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/sandbox.h"

namespace inkpopup::testing {

inline std::filesystem::path SampleResourceFolder() { return BuildRoot() / "simulator" / "resource_modules"; }
inline std::filesystem::path SampleModule(const std::string& name) { return SampleResourceFolder() / name; }

inline constexpr const char* kStringModule = "VKPOPSTR.DLL";
inline constexpr const char* kSingleCartridgeStringModule = "VKPOPSTR1.DLL";
inline constexpr const char* kBitmapModule = "VKPOPBMP.DLL";
inline constexpr const char* kEnglishStringFile = "UT_English.ini";
inline constexpr const char* kHebrewStringFile = "UT_Hebrew.ini";

}  // namespace inkpopup::testing

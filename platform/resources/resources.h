// Resource modules: PE/COFF resource-only libraries loaded as data, looked up by handle.
//
// LoadDataModule is LoadLibraryEx with LOAD_LIBRARY_AS_DATAFILE: the file is read, its
// resource section indexed, and nothing in it is ever run. The handle stays valid, and
// the spans handed out for it point at live bytes, until FreeDataModule. Handles that
// were never loaded here (the module's own instance, null) hold no resources: every
// lookup on them is "not found". All functions are thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/resources/pe_image.h"
#include "platform/wintypes/wintypes.h"

namespace inkpopup::platform::resources {

using win::HINSTANCE;

// Loads a file as a data module. Null when the file is missing, unreadable, larger than
// PeResourceImage::kMaxFileSize, or not a well-formed PE/COFF image with a resource
// section. Loading the same file twice gives two independent handles.
HINSTANCE LoadDataModule(const std::filesystem::path& file);
HINSTANCE LoadDataModule(std::u16string_view file);
// Loads an image from bytes already in memory (tests, fuzzing); the path is only a label.
HINSTANCE LoadDataModuleFromBytes(std::vector<uint8_t> bytes, const std::filesystem::path& label);
// Frees a handle of LoadDataModule; false for a handle that is not (or no longer) loaded.
bool FreeDataModule(HINSTANCE module);
bool IsDataModule(HINSTANCE module);
// The path the module was loaded from; empty for a handle that is not loaded.
std::filesystem::path DataModulePath(HINSTANCE module);

// FindResource + LoadResource + LockResource + SizeofResource in one: the resource's
// bytes, nullopt when the module or resource is absent. A present but empty resource is
// an empty span, not nullopt.
std::optional<std::span<const uint8_t>> FindResource(HINSTANCE module, const ResourceId& type, const ResourceId& name);
// The same with an empty span for "absent".
std::span<const uint8_t> FindResourceData(HINSTANCE module, uint16_t type, uint16_t id);
// By names as the res:// protocol spells them: "#23" is the number 23, anything else a
// name (compared without regard to case).
std::span<const uint8_t> FindResourceData(HINSTANCE module, std::u16string_view type, std::u16string_view name);

// String resource `id` (RT_STRING block id / 16 + 1, entry id % 16) with its exact
// length; nullopt when the block or the entry is absent or the block is damaged. An
// entry of length 0 counts as absent, as for LoadString.
std::optional<std::u16string> FindStringResource(HINSTANCE module, uint32_t id);
// LoadStringW: copies at most size - 1 characters and a terminating null, answers the
// number copied (0 when absent, with buffer[0] = 0 when size > 0). A size of 0 answers
// the entry's length and stores nothing.
int LoadStringW(HINSTANCE module, uint32_t id, char16_t* buffer, int size);
// The string with its exact length; empty when absent.
std::u16string LoadString(HINSTANCE module, uint32_t id);

}  // namespace inkpopup::platform::resources

// Pictures of windows on the X display the host runs on: how the demo writes a PNG of
// the popup as it shows on screen (the page of the embedded browser included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace inkpopup::host {

struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
    bool operator==(const ScreenImage&) const = default;
};

// Makes the X library safe for the two threads that use it in the demo (GTK's in the
// module, the picture taker's): call before the module is loaded and anything else
// talks to X.
void PrepareScreenThreads();

// One connection to the display that DISPLAY names, used by one thread.
class ScreenCapture {
public:
    // Null when the display cannot be opened; *error says why.
    static std::unique_ptr<ScreenCapture> Open(std::string* error);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // A window on screen (viewable) whose title begins with `titlePrefix`, searched
    // through the whole window tree (a window manager puts frames around windows); 0
    // when there is none. *title gets its whole title.
    unsigned long FindWindow(const std::string& titlePrefix, std::string* title = nullptr);
    // The window's pixels as they show on screen, the part inside the screen; empty when
    // the window is gone.
    ScreenImage Capture(unsigned long window);

private:
    explicit ScreenCapture(void* display) : display_(display) {}
    void* display_;
};

// Writes the picture as PNG; false with *error when it cannot.
bool WritePng(const ScreenImage& image, const std::filesystem::path& file, std::string* error);

}  // namespace inkpopup::host

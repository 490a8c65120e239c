// What the window printing tests share: a top-level window with a caption and drawn
// content, and a small reader of the PDF files cairo writes (objects, Flate streams, the
// page count and size, the image XObjects and the page's drawing operators).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"
#include "tests/support/sandbox.h"

namespace inkpopup::testing {

// Colours of the test window's client area: four blocks and a black bar.
inline constexpr win::COLORREF kTopLeft = win::RGB(220, 30, 30);
inline constexpr win::COLORREF kTopRight = win::RGB(30, 160, 40);
inline constexpr win::COLORREF kBottomLeft = win::RGB(40, 60, 210);
inline constexpr win::COLORREF kBottomRight = win::RGB(240, 200, 20);

// A captioned top-level window whose client area shows the four blocks, with a 4-pixel
// black bar across the middle.
class PrintTestWindow {
public:
    PrintTestWindow(int clientWidth, int clientHeight, const char16_t* title = u"Ink reminder") {
        // The static initialiser runs once per process, however many windows the tests make; a
        // second RegisterClassW under the same name would fail.
        static const bool registered = [] {
            win::WNDCLASSW wc;
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"PrintTestWindow";
            // Win32 takes a system colour index plus one in place of a background brush, so that
            // index 0 cannot be mistaken for a null brush.
            wc.hbrBackground = reinterpret_cast<win::HBRUSH>(static_cast<uintptr_t>(win::COLOR_BTNFACE + 1));
            win::RegisterClassW(&wc);
            return true;
        }();
        (void)registered;
        const win::DWORD style = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU;
        win::RECT r{0, 0, clientWidth, clientHeight};
        // The rectangle grows outwards from the client area, so left and top can turn negative;
        // the outer size passed on below is therefore right - left by bottom - top.
        win::AdjustWindowRectEx(&r, style, FALSE, 0);
        hwnd_ = win::CreateWindowExW(0, u"PrintTestWindow", title, style, 100, 80, r.right - r.left, r.bottom - r.top,
                                     nullptr, nullptr, nullptr, nullptr);
        win::ShowWindow(hwnd_, win::SW_SHOW);
        // The window is painted before the constructor returns, so a test can capture it straight
        // away without running a message loop first.
        win::UpdateWindow(hwnd_);
    }
    ~PrintTestWindow() {
        if (hwnd_) win::DestroyWindow(hwnd_);
    }
    // The object owns its window; a copy would destroy the same handle a second time.
    PrintTestWindow(const PrintTestWindow&) = delete;
    PrintTestWindow& operator=(const PrintTestWindow&) = delete;

    win::HWND hwnd() const { return hwnd_; }
    // Size with caption and frame, unlike the client size given to the constructor. This is the
    // size the tests feed to ComputePrintLayout.
    win::SIZE OuterSize() const {
        win::RECT r;
        win::GetWindowRect(hwnd_, &r);
        return win::SIZE{r.right - r.left, r.bottom - r.top};
    }

private:
    static win::LRESULT Proc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
        if (msg == win::WM_PAINT) {
            win::PAINTSTRUCT ps;
            win::HDC dc = win::BeginPaint(hwnd, &ps);
            win::RECT c;
            win::GetClientRect(hwnd, &c);
            // Halves are whole pixels: a client area of 200 x 120 splits at 100 and 60. With an
            // odd size the extra column or row goes to the right or bottom block.
            const int mx = c.right / 2, my = c.bottom / 2;
            Fill(dc, win::RECT{0, 0, mx, my}, kTopLeft);
            Fill(dc, win::RECT{mx, 0, c.right, my}, kTopRight);
            Fill(dc, win::RECT{0, my, mx, c.bottom}, kBottomLeft);
            Fill(dc, win::RECT{mx, my, c.right, c.bottom}, kBottomRight);
            // Drawn last so that it covers the seam between the upper and lower blocks. The bottom
            // edge is exclusive: with my = 60 the black rows are 58 to 61.
            Fill(dc, win::RECT{0, my - 2, c.right, my + 2}, win::RGB(0, 0, 0));
            win::EndPaint(hwnd, &ps);
            return 0;
        }
        return win::DefWindowProcW(hwnd, msg, wp, lp);
    }
    // FillRect leaves out the right and bottom edges, so blocks that share an edge value neither
    // overlap nor leave a gap. The brush belongs to this call and is deleted after use, once per
    // block and paint.
    static void Fill(win::HDC dc, const win::RECT& r, win::COLORREF colour) {
        win::HBRUSH brush = win::CreateSolidBrush(colour);
        win::FillRect(dc, &r, brush);
        win::DeleteObject(brush);
    }

    win::HWND hwnd_ = nullptr;
};

// 0x00RRGGBB of a COLORREF, as WindowImage keeps pixels.
constexpr uint32_t Rgb(win::COLORREF c) {
    // A COLORREF holds red in its lowest byte, so red and blue change places and green stays.
    // RGB(240, 200, 20) is 0x14C8F0 and comes out as 0xF0C814.
    return (static_cast<uint32_t>(c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// ---------------------------------------------------------------------------------------
// PDF reading

struct PdfObject {
    std::string dict;    // the text between "obj" and "stream" (or "endobj")
    std::string stream;  // decoded stream data (empty when none)
};

// Unpacks one whole zlib stream. The result is all or nothing: damaged data or data that stops
// early gives an empty string, not the part decoded so far.
inline std::string Inflate(const std::string& data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[65536];
    int rc = Z_OK;
    // Z_OK means progress with more to come. When the input runs out before the end mark, inflate
    // can make no progress and returns Z_BUF_ERROR, which ends the loop as well.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // The last round seldom fills the buffer, so just the bytes written are taken.
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

class PdfFile {
public:
    // Finds objects by scanning the bytes for headers such as "7 0 obj" instead of following the
    // cross-reference table. The lookups below depend on the objects and their dictionaries
    // standing in the file as plain text.
    explicit PdfFile(const std::filesystem::path& path) : bytes_(ReadFile(path)) {
        static const std::regex head(R"((\d+) 0 obj\b)");
        for (auto it = std::sregex_iterator(bytes_.begin(), bytes_.end(), head); it != std::sregex_iterator(); ++it) {
            const int number = std::stoi((*it)[1].str());
            const size_t start = static_cast<size_t>(it->position() + it->length());
            const size_t end = bytes_.find("endobj", start);
            if (end == std::string::npos) break;
            const std::string body = bytes_.substr(start, end - start);
            PdfObject o;
            const size_t s = body.find("stream");
            o.dict = s == std::string::npos ? body : body.substr(0, s);
            if (s != std::string::npos) {
                // Skips the six letters of "stream" and the line end after it, which PDF does not
                // count as data; left in, it would spoil the zlib header.
                size_t dataStart = s + 6;
                if (body.compare(dataStart, 2, "\r\n") == 0)
                    dataStart += 2;
                else if (body[dataStart] == '\n')
                    ++dataStart;
                std::string raw;
                std::smatch m;
                static const std::regex length(R"(/Length (\d+)(?! 0 R))");
                if (std::regex_search(o.dict, m, length))
                    raw = body.substr(dataStart, std::stoul(m[1].str()));
                else
                    raw = body.substr(dataStart, body.rfind("endstream") - dataStart);
                // A stream without the Flate filter is kept byte for byte.
                o.stream = o.dict.find("/FlateDecode") != std::string::npos ? Inflate(raw) : raw;
            }
            // Keyed by object number so that a reference such as "7 0 R" can be looked up. If a
            // number occurs twice, the later object replaces the earlier one.
            objects_[number] = std::move(o);
        }
    }

    // rfind from position 0 can match at the very start only, so this is a prefix test. It looks
    // at the header and the end marker and does not check the structure between them.
    bool Valid() const { return bytes_.rfind("%PDF-", 0) == 0 && bytes_.find("%%EOF") != std::string::npos; }
    const std::map<int, PdfObject>& Objects() const { return objects_; }

    // The pointers lead into objects_ and hold as long as this PdfFile does. They come in order of
    // object number, which need not be the order of the pages.
    std::vector<const PdfObject*> Pages() const {
        std::vector<const PdfObject*> pages;
        // The lookahead keeps out "/Type /Pages", the node of the page tree, which would otherwise
        // count as one more page.
        static const std::regex page(R"(/Type\s*/Page(?![s\w]))");
        for (auto& [n, o] : objects_)
            if (std::regex_search(o.dict, page)) pages.push_back(&o);
        return pages;
    }
    // The page's /MediaBox width and height in points.
    static std::optional<std::pair<double, double>> MediaBox(const PdfObject& page) {
        static const std::regex box(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])");
        std::smatch m;
        if (!std::regex_search(page.dict, m, box)) return std::nullopt;
        // The box lists two corners, x0 y0 x1 y1, so the size is a difference: [0 0 612 792] gives
        // 612 by 792. A page without a box in its own dictionary gives nullopt.
        return std::make_pair(std::stod(m[3].str()) - std::stod(m[1].str()), std::stod(m[4].str()) - std::stod(m[2].str()));
    }
    // The decoded content stream of a page (its /Contents object).
    std::string Contents(const PdfObject& page) const {
        // Expects a single reference. An array of content streams does not match and gives an
        // empty string, as does a number that was not found.
        static const std::regex contents(R"(/Contents\s+(\d+) 0 R)");
        std::smatch m;
        if (!std::regex_search(page.dict, m, contents)) return {};
        auto it = objects_.find(std::stoi(m[1].str()));
        return it == objects_.end() ? std::string() : it->second.stream;
    }

    struct Image {
        int number = 0;
        int width = 0;
        int height = 0;
        int bitsPerComponent = 0;
        std::string pixels;  // decoded samples, RGB rows top first
        // Assumes three 8-bit samples a pixel and checks no bounds, so look at bitsPerComponent
        // and the size of pixels first. In an image 200 wide, (5, 2) starts at byte (2 * 200 + 5)
        // * 3 = 1215.
        uint32_t At(int x, int y) const {
            const size_t i = (static_cast<size_t>(y) * width + x) * 3;
            // char may be signed; without the cast to uint8_t a sample of 0x80 or more would turn
            // negative and set the bits of the other channels.
            return (static_cast<uint8_t>(pixels[i]) << 16) | (static_cast<uint8_t>(pixels[i + 1]) << 8) |
                   static_cast<uint8_t>(pixels[i + 2]);
        }
    };
    std::vector<Image> Images() const {
        std::vector<Image> images;
        static const std::regex w(R"(/Width (\d+))"), h(R"(/Height (\d+))"), bpc(R"(/BitsPerComponent (\d+))");
        for (auto& [n, o] : objects_) {
            if (o.dict.find("/Subtype /Image") == std::string::npos) continue;
            // Stencil masks hold coverage bits and no colours, and they would upset the tests that
            // expect exactly one picture.
            if (o.dict.find("/ImageMask true") != std::string::npos) continue;
            Image img;
            img.number = n;
            std::smatch m;
            // An entry missing from the dictionary leaves its field at 0.
            if (std::regex_search(o.dict, m, w)) img.width = std::stoi(m[1].str());
            if (std::regex_search(o.dict, m, h)) img.height = std::stoi(m[1].str());
            if (std::regex_search(o.dict, m, bpc)) img.bitsPerComponent = std::stoi(m[1].str());
            img.pixels = o.stream;
            images.push_back(std::move(img));
        }
        return images;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::map<int, PdfObject> objects_;
};

}  // namespace inkpopup::testing

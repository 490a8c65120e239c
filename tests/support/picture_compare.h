// Comparing pictures of one drawing made at two densities: a 2x picture against the 1x
// one shrunk or enlarged, and how much detail a picture has below its logical grid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace inkpopup::testing {

// 0x00RRGGBB pixels, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// The part [x0, x1) x [y0, y1) of the logical grid of a picture k times enlarged (black
// outside the picture).
inline Picture Part(const Picture& p, int k, int x0, int y0, int x1, int y1) {
    Picture out{k * (x1 - x0), k * (y1 - y0), {}};
    for (int y = k * y0; y < k * y1; ++y)
        for (int x = k * x0; x < k * x1; ++x)
            out.pixels.push_back(x >= 0 && y >= 0 && x < p.width && y < p.height ? p.At(x, y) : 0);
    return out;
}

// Each k x k block of `p` as its mean.
inline Picture Shrink(const Picture& p, int k) {
    Picture out{p.width / k, p.height / k, {}};
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            uint32_t v = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                int sum = 0;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) sum += Channel(p.At(x * k + i, y * k + j), shift);
                v |= static_cast<uint32_t>((sum + k * k / 2) / (k * k)) << shift;
            }
            out.pixels[static_cast<size_t>(y) * out.width + x] = v;
        }
    return out;
}

// Each pixel as a k x k block: what a stretched picture looks like.
inline Picture Blocks(const Picture& p, int k) {
    Picture out{p.width * k, p.height * k, {}};
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.pixels[static_cast<size_t>(y) * out.width + x] = p.At(x / k, y / k);
    return out;
}

// Enlarged k times with bilinear filtering: the best a picture made at 1x can become.
inline Picture Smoothed(const Picture& p, int k) {
    Picture out{p.width * k, p.height * k, {}};
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const double v = std::clamp((y + 0.5) / k - 0.5, 0.0, p.height - 1.0);
        const int y0 = static_cast<int>(v), y1 = std::min(y0 + 1, p.height - 1);
        for (int x = 0; x < out.width; ++x) {
            const double u = std::clamp((x + 0.5) / k - 0.5, 0.0, p.width - 1.0);
            const int x0 = static_cast<int>(u), x1 = std::min(x0 + 1, p.width - 1);
            uint32_t px = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const double top = Channel(p.At(x0, y0), shift) * (x1 == x0 ? 1 : x1 - u) +
                                   (x1 == x0 ? 0 : Channel(p.At(x1, y0), shift) * (u - x0));
                const double bottom = Channel(p.At(x0, y1), shift) * (x1 == x0 ? 1 : x1 - u) +
                                      (x1 == x0 ? 0 : Channel(p.At(x1, y1), shift) * (u - x0));
                const double c = y1 == y0 ? top : top * (y1 - v) + bottom * (v - y0);
                px |= static_cast<uint32_t>(std::lround(std::clamp(c, 0.0, 255.0))) << shift;
            }
            out.pixels[static_cast<size_t>(y) * out.width + x] = px;
        }
    }
    return out;
}

// The mean difference per channel of two pictures of one size (0 to 255).
inline double MeanDifference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift <= 16; shift += 8) sum += std::abs(Channel(a.pixels[i], shift) - Channel(b.pixels[i], shift));
    return sum / (3.0 * static_cast<double>(a.pixels.size()));
}

// Detail below the logical grid of a picture k times enlarged: how far its pixels are,
// summed over [x0, x1) x [y0, y1) of the logical grid, from the mean of their k x k block.
// A stretched picture has none; a smoothed one a little; one drawn at its own resolution
// has it wherever an edge crosses a logical pixel.
inline double FineDetail(const Picture& p, int k, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = std::max(0, y0); y < std::min(y1, p.height / k); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, p.width / k); ++x)
            for (int shift = 0; shift <= 16; shift += 8) {
                int total = 0;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) total += Channel(p.At(x * k + i, y * k + j), shift);
                const double mean = static_cast<double>(total) / (k * k);
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) sum += std::abs(Channel(p.At(x * k + i, y * k + j), shift) - mean);
            }
    return sum;
}

}  // namespace inkpopup::testing

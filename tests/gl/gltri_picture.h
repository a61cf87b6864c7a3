// What a frame of the gltri images must show, for the tests that read their
// frames back: listed points in the triangle's colour or the clear colour,
// and the triangle's pixels within 2 % of its exact area. Plain functions,
// for GoogleTest and for the command-line checker alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gltri_colours.h"

namespace gltri {

inline bool near(const uint8_t *p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1;
}

// rgb: three bytes a pixel, top row first, of a width x height picture.
// Empty when it is gltri's triangle on that size, else every fault found.
inline std::string pictureFaults(const std::vector<uint8_t> &rgb, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
        return "a picture of " + std::to_string(rgb.size()) + " bytes for " + std::to_string(width) + "x" +
               std::to_string(height);
    const struct {
        float x, y;  // -1..1, y up, as the image's corners
        bool inside;
    } cases[] = {
        {-0.2f, 0.2f, true},   {0.1f, -0.4f, true},   {-0.5f, -0.5f, true},
        {0.8f, 0.8f, false},   {-0.9f, 0.9f, false},  {0.0f, -0.9f, false},
        // Inside the triangle turned upside down, and mirrored.
        {0.3f, 0.4f, false},   {0.55f, -0.55f, false},
    };
    std::string faults;
    for (const auto &c : cases) {
        const int32_t x = static_cast<int32_t>((c.x + 1) / 2 * width);
        const int32_t y = static_cast<int32_t>((1 - c.y) / 2 * height);
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        const bool ok = c.inside ? near(p, GLTRI_FILL_R, GLTRI_FILL_G, GLTRI_FILL_B)
                                 : near(p, GLTRI_CLEAR_R, GLTRI_CLEAR_G, GLTRI_CLEAR_B);
        if (!ok) {
            faults += "point " + std::to_string(c.x) + ", " + std::to_string(c.y) + (c.inside ? " inside" : " outside") +
                      " is " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
        }
    }
    int32_t covered = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        if (near(&rgb[i], GLTRI_FILL_R, GLTRI_FILL_G, GLTRI_FILL_B)) ++covered;
    }
    // The corners in pixels; the shoelace area.
    static const float kCorners[] = {GLTRI_CORNERS};
    double px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        px[i] = (kCorners[2 * i] + 1) / 2 * width;
        py[i] = (kCorners[2 * i + 1] + 1) / 2 * height;
    }
    const double area = std::fabs(px[0] * (py[1] - py[2]) + px[1] * (py[2] - py[0]) + px[2] * (py[0] - py[1])) / 2;
    if (std::fabs(covered - area) > area * 0.02) {
        faults += std::to_string(covered) + " pixels of the triangle's colour, not " + std::to_string(area) + "\n";
    }
    return faults;
}

}  // namespace gltri

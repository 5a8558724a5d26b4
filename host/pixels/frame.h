// The text area on a monitor: scaled by a whole factor, optionally stretched
// to 4:3, framed by the border (overscan) colour.
#pragma once

#include <algorithm>

namespace host::pixels {

// The border each side of the text area, in the text area's own pixels.
constexpr int BORDER_X = 32, BORDER_Y = 24;

struct FrameLayout {
    int scale = 1;
    int width = 0, height = 0;                           // the framed picture
    int text_x = 0, text_y = 0, text_w = 0, text_h = 0;  // the text area in it
};

// The framed picture of a text area of `text_w` x `text_h` pixels at
// `scale`; with `aspect` its height is stretched to 3/4 of its width.
inline FrameLayout frame_layout(int text_w, int text_h, int scale, bool aspect) {
    FrameLayout f;
    f.scale = scale;
    f.text_w = text_w * scale;
    f.text_h = aspect ? text_w * scale * 3 / 4 : text_h * scale;
    const int border_y = aspect ? BORDER_Y * f.text_h / text_h : BORDER_Y * scale;
    f.width = f.text_w + 2 * BORDER_X * scale;
    f.height = f.text_h + 2 * border_y;
    f.text_x = BORDER_X * scale;
    f.text_y = border_y;
    return f;
}

// The largest whole factor (at least 1) whose framed picture fits in
// `room_w` x `room_h`.
inline int fitting_scale(int text_w, int text_h, bool aspect, int room_w, int room_h) {
    int scale = 1;
    while (scale < 16) {
        const FrameLayout next = frame_layout(text_w, text_h, scale + 1, aspect);
        if (next.width > room_w || next.height > room_h) break;
        ++scale;
    }
    return scale;
}

// The layout in an output of `out_w` x `out_h` (a resized window, the full
// screen): the largest factor up to `scale` that fits, centred; the rest of
// the output shows the border colour.
inline FrameLayout centred_layout(int text_w, int text_h, int scale, bool aspect, int out_w,
                                  int out_h) {
    const int fits = fitting_scale(text_w, text_h, aspect, out_w, out_h);
    FrameLayout f = frame_layout(text_w, text_h, std::min(scale, fits), aspect);
    const int dx = (out_w - f.width) / 2, dy = (out_h - f.height) / 2;
    f.text_x += std::max(dx, 0) - (f.width > out_w ? (f.width - out_w) / 2 : 0);
    f.text_y += std::max(dy, 0) - (f.height > out_h ? (f.height - out_h) / 2 : 0);
    f.width = out_w;
    f.height = out_h;
    return f;
}

}  // namespace host::pixels

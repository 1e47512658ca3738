#pragma once

// Generated edit decision lists for the EDL and hub benchmarks.
#include <cstdio>
#include <string>

namespace tovrin::bench {

inline std::string edlTimecode(long frames, int fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", frames / (3600L * fps), frames / (60L * fps) % 60,
                  frames / fps % 60, frames % fps);
    return text;
}

// A CMX-style list at 25 fps: one video cut per event, a clip name, and every
// tenth event a marker comment. `cyrillic` writes the names in CP1251 so the
// decoder has to guess the code page.
inline std::string generateEDL(int events, bool cyrillic = false) {
    const int fps = 25;
    std::string text = "TITLE: Bench\r\nFCM: NON-DROP FRAME\r\n\r\n";
    // "Клип" in CP1251.
    const std::string name = cyrillic ? std::string("\xCA\xEB\xE8\xEF") : std::string("Clip");
    long record = 3600L * fps;
    for (int i = 1; i <= events; ++i) {
        const long length = 25 + (i * 7) % 100;
        char head[64];
        std::snprintf(head, sizeof head, "%06d  AX%04d  V     C        ", i, i % 10000);
        text += head;
        text += edlTimecode(record, fps) + " " + edlTimecode(record + length, fps) + " " + edlTimecode(record, fps) +
                " " + edlTimecode(record + length, fps) + "\r\n";
        text += "* FROM CLIP NAME: " + name + " " + std::to_string(i) + "\r\n";
        if (i % 10 == 0) text += "* LOC: " + edlTimecode(record + 3, fps) + " RED     " + name + "\r\n";
        record += length;
    }
    return text;
}

}  // namespace tovrin::bench

#pragma once
// One line of the break overlay's text, measured and drawn by the text plug-in's style and layout classes:
// 16 points bold, in the drawing context's fill colour. Without the plug-in, or without the text library
// behind it, nothing is drawn and every measure is 0.
#include <QString>
#include <cstdint>

class PausenOverlayText {
public:
    static constexpr double kSize = 16.0;

    struct Metrics {
        double before = 0, after = 0, ascent = 0, descent = 0;
    };

    // The text's measures in points; all 0 for an empty text or when a call fails.
    static Metrics measure(const QString& text);
    // Draws the text into the drawing context (an id of CGContext) with its origin at x and its baseline at
    // base + the measured descent, y up; nothing for an empty text.
    static void draw(std::uint32_t context, const QString& text, double x, double base);
    // Binds the text plug-in's members; once at start-up, after the plug-ins are loaded. Without the plug-in
    // it says so once in the system log and the overlay shows no text.
    static void bind();
    // False when the plug-in's members are not there to be bound.
    static bool available();

private:
    static Metrics layOut(const QString& text, std::uint32_t context, double x, double base, bool drawing);
};

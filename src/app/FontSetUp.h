#pragma once

#include <thread>

// Reads the system's font configuration on a thread of its own. Reading it
// takes a few milliseconds, all before the first window can measure a text;
// started before the application object, it runs while the program opens its
// data instead of after.
class TFontSetUp
{
public:
    TFontSetUp();
    ~TFontSetUp() { Wait(); }
    TFontSetUp(const TFontSetUp &) = delete;
    TFontSetUp &operator=(const TFontSetUp &) = delete;

    // Called before the first font is asked for: a second reader running
    // beside this one would read the whole configuration again.
    void Wait();

private:
    std::thread m_thread;
};

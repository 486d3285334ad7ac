#pragma once

#include <atomic>
#include <thread>

// Reads the system's font configuration on a thread of its own. Reading it
// takes a few milliseconds, all before the first window can measure a text;
// started before the application object, it runs while the program opens its
// data instead of after.
class TFontSetUp
{
public:
    TFontSetUp();
    ~TFontSetUp();
    TFontSetUp(const TFontSetUp &) = delete;
    TFontSetUp &operator=(const TFontSetUp &) = delete;

    // Called before the first font is asked for: a second reader running
    // beside this one would read the whole configuration again. Returns once
    // the configuration is read; the thread itself ends on its own.
    void Wait();

private:
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

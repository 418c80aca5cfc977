// Collects every LogMessage (text and second text joined) while it lives; a capture made meanwhile
// takes the lines until it ends.
#pragma once

#include "kernel/kernel.h"

#include <string>
#include <vector>

class LogCapture {
  public:
    LogCapture() : previous_(SetLogHook(&LogCapture::Hook)), outer_(Current()) { Current() = this; }
    ~LogCapture() {
        SetLogHook(previous_);
        Current() = outer_;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<std::string> &lines() const { return lines_; }
    void clear() { lines_.clear(); }
    int count(const std::string &text) const {
        int n = 0;
        for (const std::string &line : lines_)
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool contains(const std::string &text) const { return count(text) > 0; }
    // Every line, each ended by a line feed.
    std::string all() const {
        std::string text;
        for (const std::string &line : lines_)
            text += line + "\n";
        return text;
    }

    // The log hook the capture installs, for a hook of a test's own that passes lines on.
    static int Hook(const char *text, const char *second) {
        if (Current())
            Current()->lines_.push_back(std::string(text ? text : "") + (second ? second : ""));
        return 1;
    }

  private:
    static LogCapture *&Current() {
        static LogCapture *current = nullptr;
        return current;
    }
    LogHook previous_;
    LogCapture *outer_;
    std::vector<std::string> lines_;
};

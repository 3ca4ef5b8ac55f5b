#pragma once
// Collects the lines of the process's default message channel while it lives (the console
// stays quiet meanwhile).
#include <string>
#include <vector>

#include "core/Logging.h"

class DefaultChannelLines {
public:
    DefaultChannelLines() {
        Tarvo::MessageChannel& channel = Tarvo::getMessageChannel(-1);
        channel.setConsole(0);
        channel.setCallback([](const char* line, void* self) {
            static_cast<DefaultChannelLines*>(self)->lines.emplace_back(line);
        }, this);
    }
    ~DefaultChannelLines() {
        Tarvo::MessageChannel& channel = Tarvo::getMessageChannel(-1);
        channel.clearCallback();
        channel.setConsole(1);
    }
    DefaultChannelLines(const DefaultChannelLines&) = delete;
    DefaultChannelLines& operator=(const DefaultChannelLines&) = delete;

    std::vector<std::string> lines;
};

#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace Tarvo {

using LogCallback = void (*)(const char* line, void* userData);

// One instance's log destinations: console, append-mode file, host callback.
class MessageChannel {
public:
    MessageChannel() = default;
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    void setConsole(int flag) { console_ = flag != 0; }
    void openFile(const std::string& fileName);
    void closeFile();
    void setCallback(LogCallback fn, void* userData);
    void clearCallback();

    // Level 1 fatal ("FATAL  "), 2 error ("ERR    "), 3 ordinary; above 3 is dropped.
    void write(int level, const std::string& text);

    bool console() const { return console_; }
    bool callbackOn() const { return callbackOn_; }
    const std::string& fileName() const { return fileName_; }
    // The log-file stream (null while no file was opened), the callback and its user data.
    std::ofstream* fileStream() const { return file_.get(); }
    LogCallback callback() const { return callback_; }
    void* callbackUserData() const { return userData_; }

private:
    std::unique_ptr<std::ofstream> file_;
    bool console_ = true;
    bool callbackOn_ = false;
    std::string fileName_;
    LogCallback callback_ = nullptr;
    void* userData_ = nullptr;
};

constexpr int kMaxLogChannels = 8192;

// Index of a new channel (console on, file closed, callback off), or -1 when all 8192 are used.
int allocateLogChannel();
// The channel of a slot; -1, an index outside the table or a released slot give the default
// channel, so a model that outlived its environment still logs somewhere.
MessageChannel& getMessageChannel(int index);

// The logger every object prints through: a slot index and a line count.
class SolverLogger {
public:
    SolverLogger() = default;
    SolverLogger(const SolverLogger&) = default;
    SolverLogger& operator=(const SolverLogger&) = default;
    virtual ~SolverLogger() = default;

    virtual void writeLine(const std::string& text);
    void logText(const char* text) { writeLine(text ? text : ""); }
    void writeMessage(const std::string& text) { writeLine(text); }
    void logTextWithString(const char* prefix, const std::string& text) {
        writeLine(std::string(prefix ? prefix : "") + text);
    }

    void setMuted(bool muted) { muted_ = muted ? 1 : 0; }
    bool muted() const { return muted_ != 0; }
    int linesWritten() const { return linesWritten_; }
    int channelIndex() const { return channelIndex_; }
    void setChannelIndex(int index) { channelIndex_ = index; }
    MessageChannel& channel() const { return getMessageChannel(channelIndex_); }

private:
    int32_t linesWritten_ = 0;
    int32_t muted_ = 0;
    int32_t channelIndex_ = -1;
};

// Allocates a slot for the logger and stores it there; returns the index or -1.
int attachLogChannel(SolverLogger& logger);
// Frees the logger's slot; -1 or an already free slot does nothing.
void releaseLogChannel(SolverLogger& logger);

// Writes a level-2 ("ERR    ") line on the default channel.
void logError(const std::string& text);

// A copy of the text made through a string stream with 15 digits of precision.
std::string copyThroughStream(const std::string& text);

}  // namespace Tarvo

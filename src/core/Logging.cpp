#include "core/Logging.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>

#include "core/platform/Platform.h"

namespace Tarvo {

void MessageChannel::openFile(const std::string& fileName) {
    if (file_) file_->close();
    if (!file_) file_ = std::make_unique<std::ofstream>();
    file_->clear();
    file_->open(fileName, std::ios::out | std::ios::app);
    fileName_ = fileName;
}

void MessageChannel::closeFile() {
    if (file_) file_->close();
    file_.reset();
    fileName_.clear();
}

void MessageChannel::setCallback(LogCallback fn, void* userData) {
    callback_ = fn;
    userData_ = userData;
    callbackOn_ = true;
}

void MessageChannel::clearCallback() {
    callbackOn_ = false;
    callback_ = nullptr;
    userData_ = nullptr;
}

void MessageChannel::write(int level, const std::string& text) {
    if (level > 3) return;
    if (!console_ && !file_ && !callbackOn_) return;
    std::string line;
    line.reserve(text.size() + 8);
    if (level == 1) line = "FATAL  ";
    else if (level == 2) line = "ERR    ";
    line += text;
    line += '\n';
    if (console_) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (file_ && file_->is_open()) {
        file_->write(line.data(), std::streamsize(line.size()));
        file_->flush();
    }
    if (callbackOn_ && callback_) callback_(line.c_str(), userData_);
}

namespace {

// Process-wide table of channel slots; a key of 0 marks a free slot.
// Constant-initialised in zeroed static storage: no start-up work, and only the pages of the
// slots in use are ever touched. Channels live to exit.
struct MessageChannelRegistry {
    std::array<std::atomic<uint64_t>, kMaxLogChannels> keys{};
    std::array<MessageChannel*, kMaxLogChannels> channels{};
    std::mutex mutex;
};

MessageChannelRegistry& registry() {
    constinit static MessageChannelRegistry instance;
    return instance;
}

MessageChannel& defaultChannel() {
    static MessageChannel channel;
    return channel;
}

uint64_t threadKey() {
    uint32_t id = platform::currentThreadId();
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (id >> (8 * i)) & 0xffu;
        hash *= 1099511628211ull;
    }
    return hash ? hash : 1;
}

}  // namespace

int allocateLogChannel() {
    const uint64_t key = threadKey();
    MessageChannelRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (int slot = 0; slot < kMaxLogChannels; ++slot) {
        if (reg.keys[slot].load(std::memory_order_relaxed) == 0) {
            auto* channel = new MessageChannel();
            delete reg.channels[slot];
            reg.channels[slot] = channel;
            reg.keys[slot].store(key, std::memory_order_release);
            return slot;
        }
    }
    std::fprintf(stderr, "ERROR: Tarvex cannot create more than %d instances.\n", kMaxLogChannels);
    return -1;
}

int attachLogChannel(SolverLogger& logger) {
    int index = allocateLogChannel();
    logger.setChannelIndex(index);
    return index;
}

void releaseLogChannel(SolverLogger& logger) {
    const int index = logger.channelIndex();
    if (index < 0 || index >= kMaxLogChannels) return;
    MessageChannelRegistry& reg = registry();
    if (reg.keys[index].load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (reg.keys[index].load(std::memory_order_relaxed) == 0) return;
    reg.keys[index].store(0, std::memory_order_release);
    delete reg.channels[index];
    reg.channels[index] = nullptr;
}

MessageChannel& getMessageChannel(int index) {
    if (index < 0 || index >= kMaxLogChannels) return defaultChannel();
    MessageChannelRegistry& reg = registry();
    if (reg.keys[index].load(std::memory_order_acquire) == 0 || !reg.channels[index])
        return defaultChannel();
    return *reg.channels[index];
}

void SolverLogger::writeLine(const std::string& text) {
    if (muted_) return;
    getMessageChannel(channelIndex_).write(3, text);
    ++linesWritten_;
}

void logError(const std::string& text) { getMessageChannel(-1).write(2, text); }

std::string copyThroughStream(const std::string& text) {
    std::ostringstream out;
    out.precision(15);
    out << text;
    return out.str();
}

}  // namespace Tarvo

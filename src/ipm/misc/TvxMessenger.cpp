#include "ipm/misc/TvxMessenger.h"

#include <algorithm>
#include <cstring>

#include "core/Logging.h"
#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {
namespace {

const char* const kPrefixes[kMessageCategories] = {
    "<PARAM >: ", "",           "<ERROR >: ", "        : ", "<IPS   >: ", "<START >: ",
    "<UPDATE>: ", "<REFINE>: ", "<MERIT >: ", "<STOP  >: ", "<DIRECT>: ", "<STGY  >: ",
    "<LINSYS>: ", "<LINSOL>: ", "<SYSTEM>: ", "<STAT  >: ", "<MODEL >: ", "",
    "<ITER  >: ", "<MODEL >: ", "<READER>: ", "<DRS   >: ", "",           "",
};

bool validCategory(int32_t category) { return category >= 0 && category < kMessageCategories; }

char* allocFormatBuffer() {
    char* buffer = ipsAllocArray<char>(int64_t(kMessageFormatBuffer));
    if (!buffer) TVX_IPS_FATAL(kTvxMessengerUnit, -2);
    return buffer;
}

bool isStandardStream(FILE* file) { return file == stdout || file == stderr; }

}  // namespace

const char* messagePrefix(int32_t category) { return validCategory(category) ? kPrefixes[category] : ""; }

// ---- Sinks ----------------------------------------------------------------------------

TvxMessage::TvxMessage(std::string name, int32_t level) : name_(std::move(name)) { setAllLevels(level); }

int32_t TvxMessage::setLevel(int32_t category, int32_t level) {
    if (validCategory(category)) levels_[category] = level;
    return category;
}

void TvxMessage::setAllLevels(int32_t level) { std::fill(levels_, levels_ + kMessageCategories, level); }

int TvxMessage::getLevel(int32_t category, int32_t* level) const {
    if (!validCategory(category)) return -1;
    *level = levels_[category];
    return 0;
}

int TvxMessage::getLevels(int32_t* levels) const {
    std::copy(levels_, levels_ + kMessageCategories, levels);
    return 0;
}

int TvxMessage::accepts(int32_t category, int32_t level) const {
    return validCategory(category) && levels_[category] >= level ? 1 : 0;
}

const char* TvxMessage::formatText(char* buffer, std::string& overflow, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(buffer, buffer ? kMessageFormatBuffer : 0, format, copy);
    va_end(copy);
    if (needed < 0) return "";
    if (buffer && size_t(needed) < kMessageFormatBuffer) return buffer;
    overflow.resize(size_t(needed));
    va_list again;
    va_copy(again, args);
    std::vsnprintf(overflow.data(), size_t(needed) + 1, format, again);
    va_end(again);
    return overflow.c_str();
}

TvxMessageStream::TvxMessageStream(std::string name, int32_t level)
    : TvxMessage(std::move(name), level), formatBuffer_(allocFormatBuffer()) {}

TvxMessageStream::~TvxMessageStream() { releaseBuffer(); }

void TvxMessageStream::writeText(int32_t category, int32_t, const char* text) {
    if (stream_) *stream_ << messagePrefix(category) << text;
}

void TvxMessageStream::writeFormatted(int32_t category, int32_t, const char* format, va_list args) {
    if (!stream_) return;
    std::string overflow;
    *stream_ << messagePrefix(category) << formatText(formatBuffer_, overflow, format, args);
}

void TvxMessageStream::flushOutput() {
    if (stream_) stream_->flush();
}

void TvxMessageStream::releaseBuffer() {
    ipsAlignedFree(formatBuffer_);
    formatBuffer_ = nullptr;
}

TvxMessageFile::TvxMessageFile(std::string name, int32_t level, std::string mode)
    : TvxMessage(std::move(name), level), mode_(std::move(mode)) {}

TvxMessageFile::~TvxMessageFile() { closeFile(); }

void TvxMessageFile::closeFile() {
    if (file_ && !isStandardStream(file_)) std::fclose(file_);
    file_ = nullptr;
}

int TvxMessageFile::open(const std::string& target) {
    closeFile();
    if (target == "stdout") {
        file_ = stdout;
    } else if (target == "stderr") {
        file_ = stderr;
    } else {
        file_ = std::fopen(target.c_str(), mode_.c_str());
    }
    return file_ ? 0 : -1004;
}

void TvxMessageFile::writeText(int32_t, int32_t, const char* text) {
    if (file_) std::fputs(text, file_);
}

void TvxMessageFile::writeFormatted(int32_t, int32_t, const char* format, va_list args) {
    if (!file_) return;
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(file_, format, copy);
    va_end(copy);
}

void TvxMessageFile::flushOutput() {
    if (file_) std::fflush(file_);
}

TvxMessageCallback::TvxMessageCallback(std::string name, int32_t channelIndex)
    : TvxMessage(std::move(name), 3), channelIndex_(channelIndex), formatBuffer_(allocFormatBuffer()) {}

TvxMessageCallback::~TvxMessageCallback() { releaseBuffer(); }

void TvxMessageCallback::writeText(int32_t, int32_t, const char* text) {
    pending_ += text;
    handOnLines(false);
}

void TvxMessageCallback::handOnLines(bool finishRest) {
    if (finishRest && !pending_.empty() && pending_.back() != '\n') pending_ += '\n';
    const MessageChannel& channel = getMessageChannel(channelIndex_);
    const bool on = channel.callbackOn() && channel.callback();
    size_t start = 0;
    for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
        if (on) {
            line_.assign(pending_, start, end + 1 - start);
            channel.callback()(line_.c_str(), channel.callbackUserData());
        }
        start = end + 1;
    }
    pending_.erase(0, start);
}

void TvxMessageCallback::writeFormatted(int32_t category, int32_t level, const char* format, va_list args) {
    const MessageChannel& channel = getMessageChannel(channelIndex_);
    if (!channel.callbackOn() || !channel.callback()) return;
    std::string overflow;
    writeText(category, level, formatText(formatBuffer_, overflow, format, args));
}

void TvxMessageCallback::releaseBuffer() {
    handOnLines(true);
    ipsAlignedFree(formatBuffer_);
    formatBuffer_ = nullptr;
}

int createStreamSink(TvxMessageStream** out, const std::string& name, int32_t level) {
    return createObject(out, name, level);
}

int createFileSink(TvxMessageFile** out, const std::string& name, int32_t level, const std::string& mode) {
    return createObject(out, name, level, mode);
}

int createCallbackSink(TvxMessageCallback** out, const std::string& name, int32_t channelIndex) {
    return createObject(out, name, channelIndex);
}

// ---- Messenger -------------------------------------------------------------------------

TvxMessenger::~TvxMessenger() {
    removeSinks();
    if (threadSafe_) {
#pragma omp critical(TvxMessengerLock)
        omp_destroy_nest_lock(&lock_);
        threadSafe_ = 0;
    }
}

void TvxMessenger::enableThreadSafety() {
    if (threadSafe_) return;
    omp_init_nest_lock(&lock_);
    threadSafe_ = 1;
}

void TvxMessenger::lock() {
    if (threadSafe_) omp_set_nest_lock(&lock_);
}

void TvxMessenger::unlock() {
    if (threadSafe_) omp_unset_nest_lock(&lock_);
}

int TvxMessenger::addSink(TvxMessage* sink) {
    TvxMessage* existing = nullptr;
    if (findSink(sink->getName(), &existing) == 0) return -1;
    appendSink(sink);
    return 0;
}

void TvxMessenger::appendSink(TvxMessage* sink) { sinks_.push_back(sink); }

int TvxMessenger::addStreamSink(const std::string& name, int32_t level, TvxMessageStream** out) {
    *out = nullptr;
    TvxMessageStream* sink = nullptr;
    const int status = createStreamSink(&sink, name, level);
    if (status != 0) return status;
    appendSink(sink);
    *out = sink;
    return 0;
}

int TvxMessenger::addFileSink(const std::string& name, const std::string& target, int32_t level,
                              const std::string& mode, TvxMessageFile** out) {
    *out = nullptr;
    TvxMessageFile* sink = nullptr;
    int status = createFileSink(&sink, name, level, mode);
    if (status != 0) return status;
    status = sink->open(target);
    if (status != 0) {
        destroyAndFreeObject(&sink);
        return status;
    }
    appendSink(sink);
    *out = sink;
    return 0;
}

int TvxMessenger::findSink(const std::string& name, TvxMessage** out) const {
    for (TvxMessage* sink : sinks_) {
        if (sink->getName() == name) {
            *out = sink;
            return 0;
        }
    }
    return -1;
}

void TvxMessenger::removeSinks() {
    for (TvxMessage*& sink : sinks_) destroyAndFreeObject(&sink);
    sinks_.clear();
}

void TvxMessenger::printf(int32_t category, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(category, level, format, args);
    va_end(args);
}

void TvxMessenger::printfIndented(int32_t category, int32_t level, int32_t depth, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintfIndented(category, level, depth, format, args);
    va_end(args);
}

void TvxMessenger::vprintf(int32_t category, int32_t level, const char* format, va_list args) {
    vprintfIndented(category, level, 0, format, args);
}

void TvxMessenger::vprintfIndented(int32_t category, int32_t level, int32_t depth, const char* format, va_list args) {
    for (TvxMessage* sink : sinks_) {
        if (!sink->accepts(category, level)) continue;
        lock();
        for (int32_t d = 0; d < depth; ++d) sink->print(category, level, "  ");
        va_list copy;
        va_copy(copy, args);
        sink->vprint(category, level, format, copy);
        va_end(copy);
        unlock();
    }
}

void TvxMessenger::printWrapped(int32_t category, int32_t level, int32_t indent, int32_t width, const char* text) {
    constexpr int32_t kBuffer = 1024;
    indent = std::clamp(indent, 0, kBuffer - 3);
    width = std::clamp(width, 2, kBuffer - 1 - indent);
    char buffer[kBuffer];
    const int64_t length = int64_t(std::strlen(text));
    int64_t start = 0, lastBreak = 0;
    int32_t offset = 0;
    lock();
    while (start < length) {
        int64_t i = start;
        int32_t j = offset;
        while (i < length && i - start < width) {
            buffer[j++] = text[i];
            if (text[i] == ' ') lastBreak = i + 1;
            ++i;
        }
        if (i == length) {
            buffer[j] = '\0';
            printf(category, level, "%s", buffer);
            break;
        }
        if (lastBreak == start) {  // no space in this chunk
            buffer[j] = '\0';
            if (text[i] == ' ') {
                start = lastBreak = i + 1;  // the space is dropped
            } else {
                buffer[j - 1] = '-';  // the replaced character starts the next line
                start = lastBreak = i - 1;
            }
        } else {  // end the line before the last copied space
            buffer[offset + (lastBreak - 1 - start)] = '\0';
            start = lastBreak;
        }
        printf(category, level, "%s\n", buffer);
        if (offset == 0) std::memset(buffer, ' ', size_t(indent));
        offset = indent;
    }
    unlock();
}

int TvxMessenger::accepts(int32_t category, int32_t level) const {
    for (const TvxMessage* sink : sinks_)
        if (sink->accepts(category, level)) return 1;
    return 0;
}

void TvxMessenger::flush() {
    lock();
    for (TvxMessage* sink : sinks_) sink->flush();
    unlock();
}

void TvxMessenger::releaseBuffers() {
    lock();
    for (TvxMessage* sink : sinks_) sink->release();
    unlock();
}

int createMessenger(TvxMessenger** out) { return createObject(out); }

}  // namespace Tarvo

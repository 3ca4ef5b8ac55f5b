#pragma once
// The message system of the interior-point framework. A message carries a category (which
// part of the method speaks, 0 to 23) and a level (lower is more important); the messenger
// hands it to every sink whose level for that category is at least the message's level.
// Sinks: a stream sink (output stream, category prefix), a file sink (C stdio file, no
// prefix) and a callback sink (the log callback of one message channel).
#include <omp.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace Tarvo {

inline constexpr const char* kTvxMessengerUnit = "src/Ips/Util/Misc/TvxMessenger";

constexpr int32_t kMessageCategories = 24;
enum MessageCategory : int32_t {
    kMsgParam = 0, kMsgPlain = 1, kMsgError = 2, kMsgIndent = 3, kMsgIps = 4, kMsgStart = 5,
    kMsgUpdate = 6, kMsgRefine = 7, kMsgMerit = 8, kMsgStop = 9, kMsgDirect = 10, kMsgStgy = 11,
    kMsgLinSys = 12, kMsgLinSol = 13, kMsgSystem = 14, kMsgStat = 15, kMsgModel = 16,
    kMsgPlain17 = 17, kMsgIter = 18, kMsgModel19 = 19, kMsgReader = 20, kMsgDrs = 21,
    kMsgPlain22 = 22, kMsgPlain23 = 23
};

// The prefix a stream sink writes before a message of the category ("" when none).
const char* messagePrefix(int32_t category);

// Room of the stream and callback sinks' format buffers; longer texts are formatted into
// storage of their own size.
constexpr size_t kMessageFormatBuffer = 65536;

// Abstract sink: a name and one level per category.
class TvxMessage {
public:
    TvxMessage(std::string name, int32_t level);
    virtual ~TvxMessage() = default;
    TvxMessage(const TvxMessage&) = delete;
    TvxMessage& operator=(const TvxMessage&) = delete;

    std::string getName() const { return name_; }
    // Sets one level and returns the category; a category outside 0..23 changes nothing.
    int32_t setLevel(int32_t category, int32_t level);
    void setAllLevels(int32_t level);
    // 0, or -1 for a category outside 0..23.
    int getLevel(int32_t category, int32_t* level) const;
    int getLevels(int32_t* levels) const;
    // 1 when the sink's level for the category is at least level (0 outside 0..23).
    int accepts(int32_t category, int32_t level) const;

    void print(int32_t category, int32_t level, const char* text) { writeText(category, level, text); }
    void vprint(int32_t category, int32_t level, const char* format, va_list args) {
        writeFormatted(category, level, format, args);
    }
    void flush() { flushOutput(); }
    void release() { releaseBuffer(); }

protected:
    virtual void writeText(int32_t category, int32_t level, const char* text) = 0;
    virtual void writeFormatted(int32_t category, int32_t level, const char* format, va_list args) = 0;
    virtual void flushOutput() = 0;
    virtual void releaseBuffer() = 0;

    // Formats into the sink's buffer when the text fits, else into overflow; the text.
    static const char* formatText(char* buffer, std::string& overflow, const char* format, va_list args);

private:
    std::string name_;
    int32_t levels_[kMessageCategories];
};

// Writes the category's prefix and the text to a borrowed output stream (none: dropped).
class TvxMessageStream : public TvxMessage {
public:
    TvxMessageStream(std::string name, int32_t level);
    ~TvxMessageStream() override;
    void setStream(std::ostream* stream) { stream_ = stream; }
    std::ostream* stream() const { return stream_; }

protected:
    void writeText(int32_t category, int32_t level, const char* text) override;
    void writeFormatted(int32_t category, int32_t level, const char* format, va_list args) override;
    void flushOutput() override;
    void releaseBuffer() override;

private:
    std::ostream* stream_ = nullptr;
    char* formatBuffer_ = nullptr;
};

// Writes the text without prefix to a C stdio file; "stdout" and "stderr" are never closed.
class TvxMessageFile : public TvxMessage {
public:
    TvxMessageFile(std::string name, int32_t level, std::string mode);
    ~TvxMessageFile() override;
    // Closes the current file (unless standard output or error) and opens target: "stdout",
    // "stderr" or a path opened with the sink's mode. 0, or -1004 (file then null).
    virtual int open(const std::string& target);
    FILE* file() const { return file_; }

protected:
    void writeText(int32_t category, int32_t level, const char* text) override;
    void writeFormatted(int32_t category, int32_t level, const char* format, va_list args) override;
    void flushOutput() override;
    void releaseBuffer() override {}

private:
    void closeFile();

    FILE* file_ = nullptr;
    std::string mode_;
};

// Hands the text to the log callback of one message channel, looked up at every write; a
// channel without callback drops the message. The channel is the one of the logger that
// created the sink (-1: the default channel).
// Hands the host's callback whole lines, each once and with its line end: pieces printed one
// after another (the columns of an iteration row) are joined until their line ends. A piece
// still open when the sink is released or destroyed is handed on with a line end.
class TvxMessageCallback : public TvxMessage {
public:
    TvxMessageCallback(std::string name, int32_t channelIndex);
    ~TvxMessageCallback() override;
    int32_t channelIndex() const { return channelIndex_; }

protected:
    void writeText(int32_t category, int32_t level, const char* text) override;
    void writeFormatted(int32_t category, int32_t level, const char* format, va_list args) override;
    void flushOutput() override {}
    void releaseBuffer() override;

private:
    // Hands on every finished line of the pending text; an unfinished rest stays pending, or is
    // finished with a line end and handed on too when `finishRest` is set.
    void handOnLines(bool finishRest);

    int32_t channelIndex_;
    char* formatBuffer_ = nullptr;
    std::string pending_;  // text of the line being built
    std::string line_;     // the line handed on (its capacity is kept from line to line)
};

int createStreamSink(TvxMessageStream** out, const std::string& name, int32_t level);
int createFileSink(TvxMessageFile** out, const std::string& name, int32_t level, const std::string& mode);
// All levels 3.
int createCallbackSink(TvxMessageCallback** out, const std::string& name, int32_t channelIndex);

// The message system of one run; owns its sinks.
class TvxMessenger {
public:
    TvxMessenger() = default;
    virtual ~TvxMessenger();
    TvxMessenger(const TvxMessenger&) = delete;
    TvxMessenger& operator=(const TvxMessenger&) = delete;

    // Appends the sink and takes it over: 0, or -1 (caller keeps the sink) when a sink of the
    // same name exists.
    int addSink(TvxMessage* sink);
    // Appends without the name check.
    void appendSink(TvxMessage* sink);
    // Creates and appends a stream sink (its stream still unset); out receives it.
    int addStreamSink(const std::string& name, int32_t level, TvxMessageStream** out);
    // Creates a file sink and opens target; -1004 when that fails (nothing appended).
    int addFileSink(const std::string& name, const std::string& target, int32_t level,
                    const std::string& mode, TvxMessageFile** out);
    // 0 and the first sink of that name, or -1.
    int findSink(const std::string& name, TvxMessage** out) const;
    void removeSinks();
    const std::vector<TvxMessage*>& sinks() const { return sinks_; }

    void printf(int32_t category, int32_t level, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void printfIndented(int32_t category, int32_t level, int32_t depth, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void vprintf(int32_t category, int32_t level, const char* format, va_list args);
    void vprintfIndented(int32_t category, int32_t level, int32_t depth, const char* format, va_list args);
    // Prints text in lines of at most width characters, later lines indented by indent
    // spaces, breaking at the last space of a line or hyphenating a longer word. The last
    // line has no line end. width is raised to 2 and lowered so that indent + width <= 1023.
    void printWrapped(int32_t category, int32_t level, int32_t indent, int32_t width, const char* text);
    // 1 when any sink admits the message.
    int accepts(int32_t category, int32_t level) const;
    void flush();
    void releaseBuffers();

    // Serialises writes from several threads from now on (nestable OpenMP lock).
    void enableThreadSafety();
    bool threadSafe() const { return threadSafe_ != 0; }

private:
    void lock();
    void unlock();

    std::vector<TvxMessage*> sinks_;
    int32_t threadSafe_ = 0;
    omp_nest_lock_t lock_{};
};

int createMessenger(TvxMessenger** out);

}  // namespace Tarvo

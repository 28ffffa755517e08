// Appenders: the base shared by all of them, the line header, and the
// console appender.
//
// Append may be called from any thread (logging threads for immediate
// appenders, the background writer for asynchronous ones); each appender
// serialises its output under its own recursive lock, and console appenders
// additionally under one process-wide console lock (taken after the
// appender's). Set the severity and the async flag before adding the
// appender to a sink.
#pragma once

#include <orvlog/logrecord.h>
#include <orvlog/severity.h>

#include <boost/function.hpp>

#include <string>

namespace utils {
class ThreadMutex;
}

namespace orvlog {

typedef boost::function<void(std::string&, const LogRecord&)> HeaderFunc;

class AppenderBase;

namespace details {
// Append for the core and the background writer: an exception is reported
// once per appender on standard error and goes no further, so one broken
// appender neither reaches the logging caller nor stops the writer.
void SafeAppend(AppenderBase& appender, const LogRecord& record);
}  // namespace details

// Full header: "I [2024-03-05 07:08:09.010][t:1234](utils.net):" (UTC);
// short header: "[t:1234](utils.net):".
HeaderFunc DefaultFormatHeaderFunc(bool fullHeader);

class AppenderBase {
public:
    explicit AppenderBase(bool fullHeader);
    explicit AppenderBase(const HeaderFunc& headerFunc);
    virtual ~AppenderBase();
    AppenderBase(const AppenderBase&) = delete;
    AppenderBase& operator=(const AppenderBase&) = delete;

    // Ignores records that were never pushed or carry an empty message, and
    // severities outside the mask; otherwise formats the header and calls
    // DoAppend under the appender's lock. An empty header function throws
    // boost::bad_function_call.
    void Append(const LogRecord& record);

    void SetSeverity(Severity severity);
    Severity GetSevertiy() const;
    Severity GetSeverity() const { return GetSevertiy(); }
    void SetAsync(bool async);
    bool IsAsync() const;

    // The header of the record being appended; for DoAppend.
    const std::string& Header() const;
    // The appender's lock, for derived classes' own maintenance.
    utils::ThreadMutex& Mutex() const;

protected:
    virtual void DoAppend(const LogRecord& record) = 0;

private:
    friend void details::SafeAppend(AppenderBase& appender, const LogRecord& record);
    struct Private;
    Private* d_;
};

// The lock every console appender writes under.
utils::ThreadMutex& GetGlobalStreamMutex();

// A console appender writes each record, header and line end included, in
// one write under GetGlobalStreamMutex: under a service manager standard
// output and error are one stream, read line by line, and a line another
// thread writes meanwhile must come before or after a record, not inside it.
class ConsoleAppender : public AppenderBase {
public:
    // Anything but kStdOut means standard error. The fixed underlying type
    // makes every int a valid value, so a stored number from a configuration
    // can be passed through as it is.
    enum OutStreamType : int { kStdOut = 0, kStdErr = 1 };

    explicit ConsoleAppender(OutStreamType type);
    ~ConsoleAppender() override;

protected:
    void DoAppend(const LogRecord& record) override;

private:
    struct Private;
    Private* d_;
};

// Writes text, whole lines, to standard output (kStdOut) or error as console
// appenders write their records: what the stream's buffer holds first, then
// the text in one piece, under GetGlobalStreamMutex. False when the stream
// refused it. Any thread.
bool WriteToConsole(ConsoleAppender::OutStreamType stream, const std::string& text);

// Writes nothing on this platform.
class AndroidAppender : public AppenderBase {
public:
    explicit AndroidAppender(const std::string& tag);
    ~AndroidAppender() override;

protected:
    void DoAppend(const LogRecord& record) override;

private:
    std::string tag_;
};

}  // namespace orvlog

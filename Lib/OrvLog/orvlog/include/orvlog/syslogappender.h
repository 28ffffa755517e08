// Hands every log line to the system log (facility user, with the process
// id), with the short header: the system log adds its own time stamp.
// Serialised by the appender lock; the connection to the system log is shared
// by all syslog appenders of the process under the control block's lock.
// When the system-log socket is missing this is reported once on standard
// error and the lines are dropped.
#pragma once

#include <orvlog/appender.h>

#include <string>

namespace orvlog {

// The process-wide connection to the system log.
class SyslogCtrlBlock {
public:
    // Created while the library loads; using it after exit began is a
    // programming error.
    static SyslogCtrlBlock& GetSyslogCtrlBlock();

    // The first call sets the identity (at most 32 characters; empty means
    // the program name); later calls change nothing.
    void Open(const std::string& ident);
    // Sends one entry at the priority (0..7) with facility user.
    void Send(int priority, const char* header, const char* message);

    // The system-log socket; "/dev/log" unless changed (tests point it at
    // a socket of their own). Closes the current connection.
    static void SetSocketPath(const std::string& path);
    static std::string GetSocketPath();

    static bool destroyed_;

    ~SyslogCtrlBlock();

private:
    SyslogCtrlBlock();
    SyslogCtrlBlock(const SyslogCtrlBlock&) = delete;
    SyslogCtrlBlock& operator=(const SyslogCtrlBlock&) = delete;

    struct Private;
    Private* d_;
};

// System-log priority of the record's lowest severity bit.
int SeverityToSyslogSeverity(Severity severity);

class SyslogAppender : public AppenderBase {
public:
    SyslogAppender();
    explicit SyslogAppender(const std::string& ident);
    ~SyslogAppender() override;

protected:
    void DoAppend(const LogRecord& record) override;
};

}  // namespace orvlog

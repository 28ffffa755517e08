// File and rolling-file appenders.
//
// Records are written inside Append, under the appender's lock, from logging
// threads or the background writer. Close takes the same lock; Flush, Open,
// Reopen and DoClose take none and must not run while records may arrive.
// A file that cannot be opened or written is reported once on standard
// error; the record is dropped and the next one tries again.
#pragma once

#include <orvlog/appender.h>

#include <string>

namespace orvlog {

class FileAppender : public AppenderBase {
public:
    // Only the first open truncates; later reopens append.
    enum OpenMode { kAppend = 0, kTruncate = 1 };

    // sizeLimitKiB 0: no limit (negative throws utils::Error "FileAppender neg
    // filesize"). bufferedLines above 1 gathers Trace/Debug/Info lines into
    // batches of that many (below 4096 bytes). Opens nothing yet.
    FileAppender(const std::string& path, long long sizeLimitKiB, int bufferedLines, OpenMode mode);
    ~FileAppender() override;

    bool Open(OpenMode mode);
    bool Reopen();
    void Flush();
    void Close();
    void DoClose();
    const std::string& GetFilename() const;
    void ControlFileSize();

protected:
    void DoAppend(const LogRecord& record) override;
    virtual void PreAppendControl();
    // Deletes the file and starts it again.
    virtual void OnFileLimitSizeExceed();

    // For derived appenders, under the appender lock.
    void WriteOutBuffer();
    bool OpenWith(unsigned flags);

private:
    bool DoAppendImpl(const std::string& header, const LogRecord& record);

    struct Private;
    Private* d_;
};

// Keeps up to nine numbered backups: path.1 is the newest.
class RollingFileAppender : public FileAppender {
public:
    // backups is clamped to 0..9; 0 behaves like FileAppender.
    RollingFileAppender(const std::string& path, long long sizeLimitKiB, int backups, int bufferedLines);
    ~RollingFileAppender() override;

protected:
    void OnFileLimitSizeExceed() override;

private:
    int* backups_;
};

}  // namespace orvlog

#include "report.h"

#include <orvlog/fileappender.h>

#include <utils/error.h>
#include <utils/file_ops.h>
#include <utils/mutex.h>

#include <cerrno>
#include <sys/uio.h>

namespace orvlog {

namespace {

// Log files go through the untraced file layer: logging must never log itself.
using FileAppenderFile = utils::file_ops::File;

const unsigned kOpenAppend = FileAppenderFile::kCreate | FileAppenderFile::kWrite | FileAppenderFile::kAppend;        // 45
const unsigned kOpenTruncate = FileAppenderFile::kCreate | FileAppenderFile::kWrite | FileAppenderFile::kTruncate;    // 53
const std::size_t kLineBufferSize = 4096;
const int kReopenInterval = 64;

// Header, message and newline in one system call, so a line written by
// another process into the same file cannot land inside ours.
bool FileAppenderWriteLine(int fd, const std::string& header, const char* message, std::size_t messageSize) {
    iovec parts[3];
    int count = 0;
    if (!header.empty()) parts[count++] = iovec{const_cast<char*>(header.data()), header.size()};
    if (messageSize > 0) parts[count++] = iovec{const_cast<char*>(message), messageSize};
    parts[count++] = iovec{const_cast<char*>("\n"), 1};
    iovec* next = parts;
    while (count > 0) {
        const ssize_t n = ::writev(fd, next, count);
        if (n <= 0) return false;
        std::size_t done = static_cast<std::size_t>(n);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

}  // namespace

struct FileAppender::Private {
    std::string path;
    bool firstOpenPending = true;
    OpenMode openMode = kAppend;
    long long sizeLimit = 0;  // bytes
    int bufferedLinesLimit = 0;
    int bufferedLines = 0;
    int reopenInterval = kReopenInterval;
    int recordsSinceOpen = 0;
    FileAppenderFile file;
    std::string buffer;
    bool bufferingOn = false;
    Severity unbufferedSeverities = Warning | Error | Fatal;
    internal::FailureReporter openReporter;
    internal::FailureReporter writeReporter;
};

FileAppender::FileAppender(const std::string& path, long long sizeLimitKiB, int bufferedLines, OpenMode mode)
    : AppenderBase(true), d_(nullptr) {
    if (sizeLimitKiB < 0) throw utils::Error("FileAppender neg filesize");
    d_ = new Private;
    d_->path = path;
    d_->openMode = mode == kTruncate ? kTruncate : kAppend;
    d_->sizeLimit = sizeLimitKiB * 1024;
    d_->bufferedLinesLimit = bufferedLines;
    d_->bufferingOn = bufferedLines > 1;
    if (d_->bufferingOn) d_->buffer.reserve(kLineBufferSize);
}

FileAppender::~FileAppender() {
    try {
        WriteOutBuffer();
        d_->file.Close();
    } catch (...) {
        // Nothing may leave a destructor; the lines still buffered are lost.
    }
    delete d_;
}

const std::string& FileAppender::GetFilename() const { return d_->path; }

bool FileAppender::OpenWith(unsigned flags) {
    if (!d_->file.Open(d_->path, flags)) {
        d_->openReporter.Failed("cannot open log file \"" + d_->path + "\": " + internal::ErrnoText(errno) +
                                "; its records are dropped until it opens");
        return false;
    }
    d_->openReporter.Succeeded();
    // An appending descriptor reads position 0 until its first write; the
    // size check needs the real end.
    if (flags & FileAppenderFile::kAppend) d_->file.Seek(0, FileAppenderFile::kEnd);
    return true;
}

bool FileAppender::Open(OpenMode mode) {
    if (!d_->file.IsOpen()) OpenWith(mode != kAppend ? kOpenTruncate : kOpenAppend);
    return d_->file.IsOpen();
}

bool FileAppender::Reopen() {
    d_->file.Close();
    const bool truncate = d_->firstOpenPending && d_->openMode == kTruncate;
    if (!OpenWith(truncate ? kOpenTruncate : kOpenAppend)) return false;
    d_->firstOpenPending = false;
    return true;
}

void FileAppender::WriteOutBuffer() {
    if (d_->file.IsOpen() && !d_->buffer.empty()) {
        if (d_->file.WriteAll(d_->buffer) != static_cast<int>(d_->buffer.size()))
            d_->writeReporter.Failed("cannot write log file \"" + d_->path + "\": " + internal::ErrnoText(errno));
    }
    d_->buffer.clear();
    d_->bufferedLines = 0;
}

void FileAppender::Flush() { WriteOutBuffer(); }

void FileAppender::Close() {
    utils::LockGuard<utils::ThreadMutex> guard(Mutex());
    DoClose();
}

void FileAppender::DoClose() {
    WriteOutBuffer();
    d_->file.Close();
    d_->recordsSinceOpen = 0;
}

void FileAppender::DoAppend(const LogRecord& record) {
    if (!d_->file.IsOpen()) {
        if (!Reopen()) return;
    }
    PreAppendControl();
    if (!d_->file.IsOpen()) return;
    if (DoAppendImpl(Header(), record)) {
        d_->writeReporter.Succeeded();
        if (++d_->recordsSinceOpen < d_->reopenInterval) return;
        // Closing now and then bounds how long a deleted or moved file keeps
        // receiving lines.
        DoClose();
    } else {
        d_->writeReporter.Failed("cannot write log file \"" + d_->path + "\": " + internal::ErrnoText(errno) +
                                 "; the line is dropped");
        d_->file.Close();
        d_->recordsSinceOpen = 0;
    }
}

bool FileAppender::DoAppendImpl(const std::string& header, const LogRecord& record) {
    const char* message = record.Text().data();
    const std::size_t messageSize = record.MessageSize();
    Private& d = *d_;
    if (d.bufferingOn && (record.GetSeverity() & d.unbufferedSeverities) == 0 &&
        d.buffer.size() + header.size() + messageSize + 1 < kLineBufferSize) {
        d.buffer.append(header);
        d.buffer.append(message, messageSize);
        d.buffer.push_back('\n');
        if (++d.bufferedLines < d.bufferedLinesLimit) return true;
        d.bufferedLines = 0;
        const bool ok = d.file.WriteAll(d.buffer) == static_cast<int>(d.buffer.size());
        d.buffer.clear();
        return ok;
    }
    if (d.bufferingOn) {
        const bool ok = d.file.WriteAll(d.buffer) == static_cast<int>(d.buffer.size());
        d.buffer.clear();
        d.bufferedLines = 0;
        if (!ok) return false;
    }
    return FileAppenderWriteLine(d.file.Descriptor(), header, message, messageSize);
}

void FileAppender::PreAppendControl() { ControlFileSize(); }

void FileAppender::ControlFileSize() {
    if (d_->sizeLimit <= 0) return;
    const long long position = d_->file.Tell();
    if (position < 0) {
        WriteOutBuffer();
        d_->file.Close();
        return;
    }
    if (position + static_cast<long long>(d_->buffer.size()) >= d_->sizeLimit) OnFileLimitSizeExceed();
}

void FileAppender::OnFileLimitSizeExceed() {
    WriteOutBuffer();
    d_->file.Close();
    utils::Remove(d_->path);
    OpenWith(kOpenTruncate);
}

RollingFileAppender::RollingFileAppender(const std::string& path, long long sizeLimitKiB, int backups,
                                         int bufferedLines)
    : FileAppender(path, sizeLimitKiB, bufferedLines, kAppend), backups_(new int(backups < 0 ? 0 : backups > 9 ? 9 : backups)) {}

RollingFileAppender::~RollingFileAppender() { delete backups_; }

void RollingFileAppender::OnFileLimitSizeExceed() {
    const int backups = *backups_;
    if (backups == 0) {
        FileAppender::OnFileLimitSizeExceed();
        return;
    }
    DoClose();
    const std::string& path = GetFilename();
    // A missing backup just fails to rename; the oldest one is replaced.
    for (int k = backups; k >= 2; --k)
        utils::RenameFile(path + "." + std::to_string(k - 1), path + "." + std::to_string(k));
    utils::RenameFile(path, path + ".1");
    OpenWith(kOpenTruncate);
}

}  // namespace orvlog

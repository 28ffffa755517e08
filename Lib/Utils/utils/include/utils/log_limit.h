// Log lines about what a peer sends (a bad message, a bad frame, a bad
// datagram) come as fast as the peer sends: a device that sends garbage would
// write one line per message and turn the log files over in seconds.
//
// A LogLimit passes the first line and holds back the repeats for a period
// (a minute by default); the first repeat after the period is written again
// and carries the count held back meanwhile, so a peer that keeps sending
// garbage costs one line a minute. Keep one limit per peer (connection,
// device, source) and kind of trouble, so that one peer's flood never hides
// another peer's first line (a limit that several peers share may let a few
// lines through each period instead of one):
//
//   uint64_t held = 0;
//   if (badMessages_.Allow(&held))
//       LOG(Warning) << "bad message from " << peer << utils::LogRepeats(held);
//
// Restart starts afresh (a new kind of trouble, the peer back in order) and
// gives what the period held back. Every operation may be called from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace utils {

class LogLimit {
public:
    static constexpr int64_t kDefaultPeriodMs = 60000;

    // burst: how many lines a period lets through (at least 1).
    explicit LogLimit(int64_t periodMs = kDefaultPeriodMs, uint32_t burst = 1)
        : periodMs_(periodMs), burst_(burst < 1 ? 1 : burst) {}
    LogLimit(const LogLimit&) = delete;
    LogLimit& operator=(const LogLimit&) = delete;

    // True when this line is to be written; *held (when not null) then gets
    // the number of lines held back since the last one written. Otherwise the
    // line is counted. Reads the monotonic clock.
    bool Allow(uint64_t* held = nullptr);
    // The same at a given time on the monotonic clock (milliseconds).
    bool AllowAt(int64_t nowMs, uint64_t* held = nullptr);
    // Forgets the period, so that the next line is written at once; the
    // lines held back since the last one written.
    uint64_t Restart();

private:
    const int64_t periodMs_;
    const uint32_t burst_;
    std::mutex mutex_;
    bool started_ = false;
    int64_t periodStartMs_ = 0;  // the first line written in the period
    uint32_t written_ = 0;       // in the period
    uint64_t held_ = 0;
};

// The lines of one peer's failure that comes again and again (a camera that
// stays unreachable, a device that keeps refusing the credentials), judged
// by their kind (the failure's reason): the first line of a kind is written
// at once; the repeats within the period are held back (the caller may
// still write them at debug, marked " (again)"); the first repeat after the
// period is written again with the count held back, so a failure that
// stays costs one line a minute. A line of another kind starts afresh.
//
//   uint64_t held = 0;
//   switch (failures_.Judge(reason, &held)) {
//   case utils::LogKindLimit::kHeld: LOG(Debug) << what << reason << " (again)"; break;
//   default: LOG(Warning) << what << reason << utils::LogRepeats(held);
//   }
//
// Restart when the peer is back in order. Every operation may be called
// from any thread.
class LogKindLimit {
public:
    enum Verdict {
        kFirst,   // the first line of its kind: written
        kRepeat,  // the first repeat after the period: written, with *held
        kHeld,    // a repeat within the period: held back and counted
    };

    explicit LogKindLimit(int64_t periodMs = LogLimit::kDefaultPeriodMs) : limit_(periodMs) {}
    LogKindLimit(const LogKindLimit&) = delete;
    LogKindLimit& operator=(const LogKindLimit&) = delete;

    // *held (when not null) gets the count held back for kRepeat, else 0.
    // Reads the monotonic clock.
    Verdict Judge(const std::string& kind, uint64_t* held = nullptr);
    Verdict JudgeAt(const std::string& kind, int64_t nowMs, uint64_t* held = nullptr);
    // Forgets the kind: the next line is a first one.
    void Restart();

private:
    std::mutex mutex_;
    bool started_ = false;
    std::string kind_;
    LogLimit limit_;
};

// A LogLimit for each key, for lines whose source is made anew again and
// again (a camera's stream that its watch starts again every few seconds
// gets a new source each time): the key names the peer and the kind of
// trouble, and its limit outlives every source. At most kMaxKeys keys are
// kept; a new key beyond them forgets the others (their next line is
// written at once). Every operation may be called from any thread.
class LogLimits {
public:
    static constexpr size_t kMaxKeys = 4096;

    explicit LogLimits(int64_t periodMs = LogLimit::kDefaultPeriodMs) : periodMs_(periodMs) {}
    LogLimits(const LogLimits&) = delete;
    LogLimits& operator=(const LogLimits&) = delete;

    // As LogLimit::Allow, for the key's own limit.
    bool Allow(const std::string& key, uint64_t* held = nullptr);
    bool AllowAt(const std::string& key, int64_t nowMs, uint64_t* held = nullptr);

private:
    const int64_t periodMs_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<LogLimit>> limits_;
};

// What a LogTally held back of one kind: how many lines, and the sources
// that caused the most of them with their counts, the most first.
struct LogHeld {
    uint64_t count = 0;
    std::vector<std::pair<std::string, uint64_t>> top;
};
// Streams " (and N more like it, most from A (n), B (m))", nothing for none.
std::ostream& operator<<(std::ostream& os, const LogHeld& held);

// Lines of one kind that a flood from ever-new sources (addresses) causes:
// a limit per source would let every new one through. Each kind's first
// line is written at once; its repeats within the period are counted by
// their source; the first one after the period is written with what was
// held back and the few sources that caused the most:
//
//   utils::LogHeld held;
//   if (refusals_.Allow("no login", address, &held))
//       LOG(Warning) << "connection from " << address << " closed" << held;
//
// A kind counts at most kMaxSources sources a period (the others only in
// the count), and at most kMaxKinds kinds are kept. Every operation may be
// called from any thread.
class LogTally {
public:
    static constexpr size_t kMaxSources = 1024;
    static constexpr size_t kMaxKinds = 256;
    static constexpr size_t kTop = 3;

    explicit LogTally(int64_t periodMs = LogLimit::kDefaultPeriodMs) : periodMs_(periodMs) {}
    LogTally(const LogTally&) = delete;
    LogTally& operator=(const LogTally&) = delete;

    // True when the line is to be written; *held (when not null) then gets
    // what was held back of its kind since the last one written.
    bool Allow(const std::string& kind, const std::string& source, LogHeld* held = nullptr);
    bool AllowAt(const std::string& kind, const std::string& source, int64_t nowMs, LogHeld* held = nullptr);

private:
    struct Kind {
        int64_t periodStartMs = 0;
        uint64_t held = 0;
        std::map<std::string, uint64_t> sources;
    };
    const int64_t periodMs_;
    std::mutex mutex_;
    std::map<std::string, Kind> kinds_;
};

// Streams " (and N more like it)" for a count above 0, nothing for 0.
struct LogRepeats {
    explicit LogRepeats(uint64_t count) : count(count) {}
    uint64_t count;
};
std::ostream& operator<<(std::ostream& os, const LogRepeats& repeats);

// At most maxBytes of outside text, every byte outside printable ASCII (and
// the backslash) as \xHH, and "..." when cut: what a peer sent, made safe
// and short for a log line.
std::string EscapeForLog(const std::string& text, size_t maxBytes = 64);

}  // namespace utils

#include <orvlog/syslogappender.h>

namespace orvlog {

namespace {
// LOG_DEBUG, LOG_DEBUG, LOG_INFO, LOG_WARNING, LOG_ERR, LOG_EMERG, and
// LOG_EMERG for no known bit.
const int kSeveritySyslog[] = {7, 7, 6, 4, 3, 0, 0};
}  // namespace

int SeverityToSyslogSeverity(Severity severity) {
    const std::uint32_t bits = static_cast<std::uint32_t>(severity);
    if (bits == 0) return kSeveritySyslog[6];
    const int lowest = __builtin_ctz(bits);
    return kSeveritySyslog[lowest < 6 ? lowest : 6];
}

SyslogAppender::SyslogAppender() : AppenderBase(false) { SyslogCtrlBlock::GetSyslogCtrlBlock().Open(std::string()); }

SyslogAppender::SyslogAppender(const std::string& ident) : AppenderBase(false) {
    SyslogCtrlBlock::GetSyslogCtrlBlock().Open(ident);
}

SyslogAppender::~SyslogAppender() {}

void SyslogAppender::DoAppend(const LogRecord& record) {
    SyslogCtrlBlock::GetSyslogCtrlBlock().Send(SeverityToSyslogSeverity(record.GetSeverity()), Header().c_str(),
                                               record.Text().data());
}

}  // namespace orvlog

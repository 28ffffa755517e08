#include "utils/details/scoped_logger.h"

#include "ulog.h"

namespace utils {
namespace details {

ScopedLogger::ScopedLogger(const char* cls, const char* op) : cls_(cls), op_(op) {}

ScopedLogger::~ScopedLogger() {
    ULOG_DYN(Trace, cls_) << "Leave scope `" << op_ << "' <<<";
}

void ScopedLogger::Enter(const std::string& extra) const {
    ULOG_DYN(Trace, cls_) << "Enter scope `" << op_ << "' >>>" << extra;
}

void ScopedLogger::Trace(const std::string& text) const { ULOG_DYN(Trace, cls_) << text; }

}  // namespace details
}  // namespace utils

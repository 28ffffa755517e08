// Kept apart from time.cpp: boost.date_time is heavy to compile.
#include "utils/time.h"

#include <locale>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace utils {

time_t ParseTime(const std::string& text, const std::string& format, bool utc) {
    namespace pt = boost::posix_time;
    try {
        std::istringstream in(text);
        in.imbue(std::locale(std::locale::classic(), new pt::time_input_facet(format)));
        pt::ptime value(boost::date_time::not_a_date_time);
        in >> value;
        if (value.is_not_a_date_time()) return -1;
        if (utc) {
            if (value.is_pos_infinity()) return 9223372036854;
            if (value.is_neg_infinity()) return -9223372036854;
            const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
            return static_cast<time_t>((value - epoch).total_microseconds() / 1000000);
        }
        if (value.is_special()) return -1;
        tm local = pt::to_tm(value);
        local.tm_isdst = -1;
        return mktime(&local);
    } catch (...) {
        // Any failure of the parse means "does not match".
        return -1;
    }
}

}  // namespace utils

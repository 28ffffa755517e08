#include "origin.h"

#include <utils/string_utils.h>
#include <utils/url.h>

namespace rtspfeed {

std::string Origin(const std::string& text) {
    utils::Url url;
    if (!url.Parse(text, true) || url.Host().empty()) return std::string();
    const std::string scheme = utils::ToLower(url.Scheme());
    return utils::ToLower(url.Host()) + ":" + url.Port(scheme == "rtsps" ? "322" : "554");
}

std::string RedirectNote(const std::string& from, const std::string& to) {
    return "redirected from " + Origin(from) + " to " + Origin(to) + ": followed without the credentials";
}

}  // namespace rtspfeed

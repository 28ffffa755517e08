#include "onvif_utils/onvif_request.h"

#include <ctime>
#include <stdexcept>

#include <openssl/evp.h>

#include <utils/base64.h>
#include <utils/random.h>
#include <utils/time.h>
#include <utils/url.h>

namespace onvif_utils {
namespace impl {

namespace {

const char kSoapEnvelopeNs[] = "http://www.w3.org/2003/05/soap-envelope";
const char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";
const char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";
const char kWsseNs[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char kWsuNs[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char kDigestType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char kBase64Type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

}  // namespace

std::string MakeDigest(const std::string& nonceBase64, const std::string& created, const std::string& password) {
    std::string nonce;
    utils::Base64Decode(nonceBase64, &nonce);
    const std::string input = nonce + created + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("onvif_utils::MakeDigest: SHA-1 failed");
    std::string out;
    utils::Base64Encode(digest, size, &out);
    return out;
}

namespace request {

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string TagAddTopic(const std::string& name, Topic topic) {
    if (topic == Topic::None) return name;
    return name + " " + TopicToString(topic, false);
}

std::string TagAddCustom(const std::string& name, const std::string& attributes) { return name + " " + attributes; }

std::string MakeCustomTopic(const std::string& url, const std::string& prefix) {
    if (prefix.empty()) return "xmlns=\"" + url + "\"";
    return "xmlns:" + prefix + "=\"" + url + "\"";
}

namespace {

std::string TagWithStart(const std::string& name, const std::string& start, const std::string& value) {
    if (value.empty()) return "<" + start + "/>";
    return "<" + start + ">" + value + "</" + name + ">";
}

std::string TagTopic(const std::string& name, Topic topic, const std::string& value) {
    return TagWithStart(name, TagAddTopic(name, topic), value);
}

}  // namespace

std::string Tag(const std::string& name, Topic topic, const std::string& value) { return TagTopic(name, topic, value); }

std::string TagSimple(const std::string& name, const std::string& value) { return Tag(name, Topic::None, value); }

std::string Tag(const std::string& name, const std::string& attributes, const std::string& value) {
    return TagWithStart(name, TagAddCustom(name, attributes), value);
}

std::string XMLTitle() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"; }

std::string EnvelopeBegin(unsigned int mask, const std::set<CustomTopic>& customTopics) {
    std::string out = std::string("<s:Envelope xmlns:s=\"") + kSoapEnvelopeNs + "\" " + TopicToString(mask, true);
    std::set<std::string> custom;
    for (const CustomTopic& t : customTopics)
        if ((t.topic & mask) == 0) custom.insert(MakeCustomTopic(t.url, t.prefix));
    for (const std::string& declaration : custom) out += " " + declaration;
    return out + ">";
}

std::string EnvelopeEnd() { return "</s:Envelope>"; }

std::string MakeAction(const std::string& operation, Topic topic) {
    const std::string url = TopicUrl(topic);
    if (url.empty()) return std::string();
    return url + "/" + operation;
}

std::string HeaderEventAction(const std::string& action) {
    return Tag("wsa:Action", "s:mustUnderstand=\"1\"", action);
}

std::string SecurityHeader(const std::string& user, const std::string& password, long timeDelta) {
    // The nonce must never repeat: it comes from the system's random source,
    // not from the shared C generator.
    const std::string nonce = utils::StrongRandPrintableString(24, true);
    std::string nonceBase64;
    if (!utils::Base64Encode(nonce.data(), nonce.size(), &nonceBase64)) return std::string();
    tm broken{};
    const time_t deviceNow = time(nullptr) - static_cast<time_t>(timeDelta);
    if (!utils::GmTime(deviceNow, &broken)) return std::string();
    const std::string created = utils::TmToStr(broken, "%Y-%m-%dT%H:%M:%SZ");
    const std::string digest = MakeDigest(nonceBase64, created, utils::UrlUnescape(password));
    return std::string("<Security s:mustUnderstand=\"1\" xmlns=\"") + kWsseNs + "\"><UsernameToken>" +
           TagSimple("Username", XmlEscape(utils::UrlUnescape(user))) + "<Password Type=\"" + kDigestType + "\">" +
           digest + "</Password><Nonce EncodingType=\"" + kBase64Type + "\">" + nonceBase64 +
           "</Nonce><Created xmlns=\"" + kWsuNs + "\">" + created + "</Created></UsernameToken></Security>";
}

std::string MakeSecurityHeader(const std::string& user, const std::string& password, long timeDelta) {
    if (password.empty()) return std::string();
    return SecurityHeader(user, password, timeDelta);
}

namespace {

std::string BodyAndEnd(const std::string& body) {
    return Tag("s:Body", std::string("xmlns:xsi=\"") + kXsiNs + "\" xmlns:xsd=\"" + kXsdNs + "\"", body) +
           EnvelopeEnd();
}

}  // namespace

OnvifRequest Template(const std::string& action, const std::string& body, unsigned int mask) {
    OnvifRequest r;
    r.action = action;
    r.envelope = XMLTitle() + EnvelopeBegin(mask, std::set<CustomTopic>()) + BodyAndEnd(body);
    return r;
}

OnvifRequest Template(const std::string& action, const UserData& user, const std::string& body, unsigned int mask,
                      const std::set<CustomTopic>& customTopics) {
    return TemplateExt(action, user, std::string(), body, mask, customTopics);
}

OnvifRequest TemplateExt(const std::string& action, const UserData& user, const std::string& extraHeader,
                         const std::string& body, unsigned int mask, const std::set<CustomTopic>& customTopics) {
    OnvifRequest r;
    r.action = action;
    const std::string security = MakeSecurityHeader(user.user, user.password, static_cast<long>(user.timeDelta));
    r.envelope = XMLTitle() + EnvelopeBegin(mask, customTopics) + TagSimple("s:Header", extraHeader + security) +
                 BodyAndEnd(body);
    r.isSigned = !security.empty();
    return r;
}

OnvifRequest ServiceRequest(const std::string& operation, Topic service, const UserData& user,
                            const std::string& content) {
    return Template(MakeAction(operation, service), user, Tag(operation, service, content), 0,
                    std::set<CustomTopic>());
}

}  // namespace request
}  // namespace impl
}  // namespace onvif_utils

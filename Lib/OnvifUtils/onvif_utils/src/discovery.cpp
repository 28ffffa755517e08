#include "onvif_utils/discovery.h"

#include <map>

#include <openssl/rand.h>
#include <utils/log_limit.h>
#include <utils/logging.h>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace discovery {

const char* const kMulticastGroup = "239.255.255.250";
const char* const kClientUuid = "6c2a83f0-41d5-4b7e-9a1c-0f3e8d52b7a4";

namespace {

const char kSoapNs[] = "http://www.w3.org/2003/05/soap-envelope";
const char kAddressingNs[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
const char kDiscoveryNs[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
const char kNetworkNs[] = "http://www.onvif.org/ver10/network/wsdl";
const size_t kMaxLoggedBytes = 256;

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string LastColonPart(const std::string& text) {
    const std::vector<std::string> parts = Split(text, ':');
    return parts.empty() ? std::string() : parts.back();
}

// At most kMaxLoggedBytes of a received message, bytes outside printable
// ASCII written as \xNN.
std::string ShortExcerpt(const std::string& text) {
    std::string out = utils::EscapeForLog(text, kMaxLoggedBytes);
    if (text.size() > kMaxLoggedBytes) out += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace

std::string MakeMessageUuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes for a message id");
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

namespace request {

OnvifRequest OnvifDiscoveryRequest(const std::string& messageUuid) {
    using impl::request::XmlEscape;
    OnvifRequest r;
    r.action = std::string(kDiscoveryNs) + "/Probe";
    r.envelope = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ") + "<s:Envelope xmlns:s=\"" + kSoapNs +
                 "\" xmlns:a=\"" + kAddressingNs + "\" xmlns:d=\"" + kDiscoveryNs + "\" xmlns:dn=\"" + kNetworkNs +
                 "\"><s:Header><a:MessageID>uuid:" + XmlEscape(messageUuid) +
                 "</a:MessageID><a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
                 "<a:Action s:mustUnderstand=\"1\">" +
                 r.action + "</a:Action><a:ReplyTo><a:Address>" + kAddressingNs +
                 "/role/anonymous</a:Address></a:ReplyTo></s:Header><s:Body><d:Probe><d:Types>"
                 "dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body></s:Envelope>";
    return r;
}

}  // namespace request

namespace parser {

DiscoveryData OnvifDiscoveryResponse(const std::string& text) {
    using impl::parser::Tree;
    using impl::parser::recursive_find_string;
    DiscoveryData data;
    try {
        Tree tree;
        impl::parser::ReadAnswer(text, tree, kMaxProbeMatchBytes);
        std::map<std::string, std::string> namespaces;
        if (Tree* envelope = recursive_find_string(tree, "Envelope")) {
            if (auto attrs = envelope->get_child_optional("<xmlattr>")) {
                for (const auto& a : *attrs) {
                    const std::vector<std::string> parts = Split(a.first, ':');
                    if (parts.size() == 2) namespaces.emplace(parts[1], a.second.data());
                }
            }
        }
        if (Tree* header = recursive_find_string(tree, "Header"))
            if (Tree* relates = recursive_find_string(*header, "RelatesTo"))
                data.relatesTo = LastColonPart(relates->data());
        Tree* body = recursive_find_string(tree, "Body");
        if (!body) return data;
        if (Tree* address = recursive_find_string(*body, "Address")) data.address = LastColonPart(address->data());
        if (Tree* types = recursive_find_string(*body, "Types")) {
            for (const std::string& item : Split(types->data(), ' ')) {
                const std::vector<std::string> parts = Split(item, ':');
                if (parts.size() != 2) continue;
                auto ns = namespaces.find(parts[0]);
                data.types.push_back({ns == namespaces.end() ? std::string() : ns->second, parts[1]});
            }
        }
        if (Tree* scopes = recursive_find_string(*body, "Scopes")) data.scopes = Split(scopes->data(), ' ');
        if (Tree* xaddrs = recursive_find_string(*body, "XAddrs")) data.xaddrs = Split(xaddrs->data(), ' ');
        return data;
    } catch (const std::exception& e) {
        UTILS_LOG_ERROR("onvif_utils::OnvifDiscoveryResponse()") << "Failed to parse SOAP response!=`" << e.what()
                                                                 << "'";
        UTILS_LOG_ERROR("OnvifDiscoveryResponse: ") << ShortExcerpt(text);
        return DiscoveryData();
    }
}

}  // namespace parser
}  // namespace discovery
}  // namespace onvif_utils

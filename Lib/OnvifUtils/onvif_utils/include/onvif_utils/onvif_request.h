// ONVIF requests as text: the element builders, the SOAP 1.2 envelope
// templates and the WS-Security UsernameToken digest. Requests are built as
// one string without an XML writer; Tag, TagSimple, Template and MakeAction
// insert their arguments unchanged, so builders nest elements through them.
// A value that comes from outside (a name, a token, an address) goes through
// XmlEscape first. Every function is stateless: any thread may call it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "onvif_utils/OnvifCommon.h"

namespace onvif_utils {

// One ready request: the SOAP action (empty: none) and the whole body text;
// signed when the text holds a UsernameToken.
struct OnvifRequest {
    std::string action;
    std::string envelope;
    bool isSigned = false;
};

// What signs a request. user and password may hold percent-escapes, which are
// decoded before use; an empty password sends no security header. timeDelta
// is the local clock minus the device clock, in seconds.
struct UserData {
    std::string user;
    std::string password;
    int64_t timeDelta = 0;
};

namespace impl {

// The WS-Security PasswordDigest: Base64(SHA-1(nonce + created + password)),
// nonce given as Base64 text.
std::string MakeDigest(const std::string& nonceBase64, const std::string& created, const std::string& password);

namespace request {

// Text and attribute values made safe to insert: & < > " ' become references.
std::string XmlEscape(const std::string& text);

std::string TagAddTopic(const std::string& name, Topic topic);
std::string TagAddCustom(const std::string& name, const std::string& attributes);
std::string MakeCustomTopic(const std::string& url, const std::string& prefix);
std::string Tag(const std::string& name, Topic topic, const std::string& value);
std::string TagSimple(const std::string& name, const std::string& value);
std::string Tag(const std::string& name, const std::string& attributes, const std::string& value);
std::string XMLTitle();
std::string EnvelopeBegin(unsigned int mask, const std::set<CustomTopic>& customTopics);
std::string EnvelopeEnd();
std::string MakeAction(const std::string& operation, Topic topic);
std::string HeaderEventAction(const std::string& action);
// The Security element with a fresh random nonce and the device's time.
std::string SecurityHeader(const std::string& user, const std::string& password, long timeDelta);
// SecurityHeader when password is not empty, otherwise "".
std::string MakeSecurityHeader(const std::string& user, const std::string& password, long timeDelta);

// Unsigned request without a header.
OnvifRequest Template(const std::string& action, const std::string& body, unsigned int mask);
OnvifRequest Template(const std::string& action, const UserData& user, const std::string& body, unsigned int mask,
                      const std::set<CustomTopic>& customTopics);
OnvifRequest TemplateExt(const std::string& action, const UserData& user, const std::string& extraHeader,
                         const std::string& body, unsigned int mask, const std::set<CustomTopic>& customTopics);

// The common shape of a service request: the operation element with the
// service's namespace as default namespace, signed with the user's data.
OnvifRequest ServiceRequest(const std::string& operation, Topic service, const UserData& user,
                            const std::string& content);

}  // namespace request
}  // namespace impl
}  // namespace onvif_utils

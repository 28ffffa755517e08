#include "proxy_client/ProxyLogin.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <NetworkKernel/NetworkKernel.h>

#include "pc_log.h"
#include "proxy_client/ProxyClient.h"
#include "proxy_client/ProxyClientProcessor.h"
#include "utils/log_limit.h"
#include "utils/http_auth.h"
#include "utils/http_request.h"
#include "utils/sockaddr.h"
#include "utils/time.h"
#include "utils/url.h"

namespace {

struct TypeName {
    const char* name;
    unsigned id;
    bool withId;
};
const TypeName kTypes[] = {{"server", 115, true},         {"server_union_local", 1, true},
                           {"client", 99, false},         {"client_streamer", 2, false},
                           {"client_union_local", 3, false}, {"client_union_remote", 4, false}};

bool TypeCarriesId(const std::string& type) {
    for (const TypeName& t : kTypes)
        if (type == t.name) return t.withId;
    return false;
}

template <class T>
bool ToNumber(const std::string& text, T* out) {
    if (text.empty()) return false;
    std::istringstream is(text);
    T v;
    if (!(is >> v) || !is.eof()) return false;
    *out = v;
    return true;
}

// "the cloud link to host:port is not up: " before the cause of a refused
// login.
std::string LinkNotUp(CProxyClientProcessor* owner) {
    CProxyClientBase* client = owner ? owner->Client() : nullptr;
    return (client ? client->LinkName() : std::string("the cloud link")) + " is not up: ";
}
}  // namespace

unsigned ProxyHttpLoginRequest::TypeId() const {
    for (const TypeName& t : kTypes)
        if (type_ == t.name) return t.id;
    return 0;
}

void ProxyHttpLoginRequest::SetTypeId(unsigned id) {
    for (const TypeName& t : kTypes)
        if (id == t.id) {
            type_ = t.name;
            return;
        }
    type_ = "unexpected";
}

std::string ProxyHttpLoginRequest::HostName() const { return utils::Url("http://" + host_, true).Host(); }

unsigned ProxyHttpLoginRequest::Port() const {
    utils::Url url;
    if (!url.Parse("https://" + host_, true)) return 80;
    return url.Port(80u);
}

std::string ProxyHttpLoginRequest::ToString() const {
    std::string target;
    utils::Url url;
    if (!url_.empty() && url.Parse(url_, true)) {
        target = url.Uri();
    } else {
        target = "/proxy/" + std::to_string(version_) + "/" + type_ + "/" + std::to_string(uin_);
        if (TypeCarriesId(type_)) target += "/" + std::to_string(id_);
        if (!token_.empty()) target += "?token=" + token_;
    }
    utils::HttpRequest request;
    request.SetMethod("CONNECT");
    request.SetUri(target);
    request.SetHttpVersion("HTTP/1.1");
    request.Options()->AddValue("Host", host_);
    utils::AddBasicHttpAuthentication(&request, std::to_string(uin_), password_);
    return utils::ToString(request);
}

bool ProxyHttpLoginRequest::Parse(const char* data, size_t length) {
    utils::HttpRequest request;
    if (!data || !request.Parse(data, data + length)) return false;
    request.Options()->Value("Host", &host_);
    if (!request.Options()->Value("X-Forwarded-For", &ipAddress_)) request.Options()->Value("X-Client", &ipAddress_);
    utils::Url url;
    if (!url.Parse(request.Uri(), true)) return false;
    const std::vector<std::string> segments = url.PathSegments();
    if (segments.size() < 4) return false;
    unsigned version = 0;
    long long uin = 0;
    if (!ToNumber(segments[1], &version) || !ToNumber(segments[3], &uin)) return false;
    version_ = version;
    type_ = segments[2];
    uin_ = uin;
    utils::StringPairList query;
    if (url.DissectQuery(&query)) query.Value("token", &token_, true);
    if (TypeCarriesId(type_)) {
        unsigned id = 0;
        if (segments.size() < 5 || !ToNumber(segments[4], &id)) return false;
        id_ = id;
    }
    std::string user, password;
    if (utils::ParseBasicHttpAuthentication(request, &user, &password)) password_ = password;
    return true;
}

void ProxyHttpLoginResponse::Location(std::string* location, std::string* ip4, std::string* ip6) const {
    if (location) *location = location_;
    if (ip4) *ip4 = serverIp4_;
    if (ip6) *ip6 = serverIp6_;
}

void ProxyHttpLoginResponse::SetData(const void* data, size_t size) {
    data_.assign(static_cast<const char*>(data), size);
}

void ProxyHttpLoginResponse::GetData(void* out, size_t capacity) const {
    if (!out || data_.empty()) return;
    std::memcpy(out, data_.data(), std::min(capacity, data_.size()));
}

bool ProxyHttpLoginResponse::Parse(const char* data, size_t length) {
    utils::HttpResponse response;
    const char* end = data ? response.Parse(data, data + length) : nullptr;
    if (!end) return false;
    const std::string code = response.StatusCode();
    status_ = code == "200"                   ? kOk
              : code == "401"                 ? kUnauthorized
              : code == "502"                 ? kBadGateway
              : code == "302" || code == "301" ? kRedirect
              : code == "429"                 ? kTooManyRequests
              : code == "409"                 ? kConflict
                                              : kOther;
    retryAfter_ = 0;
    if (status_ == kTooManyRequests) {
        std::string after;
        long long seconds = 0;
        if (response.Options()->Value("Retry-After", &after) && ToNumber(after, &seconds) && seconds > 0)
            retryAfter_ = static_cast<unsigned>(std::min(seconds, 86400LL));
    }
    if (status_ == kRedirect) {
        location_.clear();
        serverIp4_.clear();
        serverIp6_.clear();
        response.Options()->Value("Location", &location_);
        if (!location_.empty()) {
            std::string ip;
            if (response.Options()->Value("X-Server-IP", &ip, true) && utils::IsValidIp4Addr(ip)) serverIp4_ = ip;
            ip.clear();
            if (response.Options()->Value("X-Server-IPv6", &ip, true) && utils::IsValidIp6Addr(ip)) serverIp6_ = ip;
        }
    }
    data_.assign(end, data + length);
    std::string time;
    if (response.Options()->Value("X-Proxy-Time", &time)) {
        long long t = 0;
        if (!ToNumber(time, &t)) return false;
        proxyTime_ = t;
    }
    return true;
}

std::string ProxyHttpLoginResponse::ToString() const {
    utils::HttpResponse response;
    response.SetHttpVersion("HTTP/1.1");
    response.Options()->AddValue("Cache-Control", "no-cache");
    response.Options()->AddValue("X-UIN", std::to_string(uin_));
    response.Options()->AddValue("X-Proxy-Time", std::to_string(utils::GetLocalTimeInMs()));
    static const char* const kCodes[][2] = {{"500", "Internal Server Error"}, {"200", "OK"},
                                            {"401", "Unauthorized"},          {"502", "Bad Gateway"},
                                            {"302", "Found"},                 {"429", "Too Many Requests"},
                                            {"409", "Conflict"}};
    const unsigned s = status_ <= kConflict ? static_cast<unsigned>(status_) : 0u;
    response.SetStatusCode(kCodes[s][0]);
    response.SetStatusPhrase(kCodes[s][1]);
    if (status_ == kUnauthorized) response.Options()->AddValue("WWW-Authenticate", "Basic realm=\"Koravel Proxy\"");
    if (status_ == kTooManyRequests)
        response.Options()->AddValue("Retry-After", std::to_string(std::max(1u, retryAfter_)));
    if (status_ == kRedirect) response.Options()->AddValue("Location", location_);
    if (!data_.empty()) {
        response.Options()->AddValue("Content-Type", "application/octet-stream");
        response.Options()->AddValue("Content-Length", std::to_string(data_.size()));
    }
    std::ostringstream os;
    response.Dump(&os);
    return os.str() + data_;
}

std::string HideAuthorization(const std::string& text) {
    std::string out;
    std::istringstream is(text);
    std::string line;
    while (std::getline(is, line)) {
        const size_t colon = line.find(':');
        const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        if (strcasecmp(name.c_str(), "Authorization") == 0 || strcasecmp(name.c_str(), "Proxy-Authorization") == 0)
            line = name + ": ***" + (line.empty() || line.back() != '\r' ? "" : "\r");
        // A viewer's token rides in the request line's query.
        for (size_t at = line.find("token="); at != std::string::npos; at = line.find("token=", at)) {
            at += 6;
            const size_t end = line.find_first_of("& \r", at);
            line.replace(at, (end == std::string::npos ? line.size() : end) - at, "***");
        }
        out += line + "\n";
    }
    return out;
}

// ------------------------------------------------------------ the processor

CProxyClientProcessorHTTPLogin::CProxyClientProcessorHTTPLogin()
    : m_buffer(), m_bLoginSucceeded(0), m_lpConnection(nullptr), m_dwConnectionId(0) {}

void CProxyClientProcessorHTTPLogin::OnProxyLogin(CConnectionData* conn, PROXY_LOGIN* login, const char* host,
                                                  int port) {
    m_bLoginSucceeded = 0;
    m_lpConnection = conn;
    m_dwConnectionId = login ? login->connectionId : 0;
    m_receiver.Init(sizeof(m_buffer), m_buffer, conn, this);
    m_receiver.Reset();
    if (!RequestLoginToProxyServer(login, host, port)) {
        PC_LOG(Debug) << "CProxyClientProcessorHTTPLogin::OnProxyLogin: RequestLoginToProxyServer error!";
        if (m_lpOwner) m_lpOwner->CloseConnection();
    }
}

bool CProxyClientProcessorHTTPLogin::RequestLoginToProxyServer(PROXY_LOGIN* login, const char* host, int port) {
    if (!login || !m_lpConnection || !m_lpConnection->m_lpNetworkKernel) return false;
    ProxyHttpLoginRequest request;
    request.SetHost(std::string(host ? host : "") + ":" + std::to_string(port));
    const int type = m_lpOwner ? m_lpOwner->GetProxyClientType() & 0xFF : 115;
    request.SetTypeId(static_cast<unsigned>(type));
    request.SetUin(login->uin);
    request.SetPassword(login->password);
    request.SetUrl(login->url);
    request.SetId(login->connectionId);
    PC_LOG(Debug) << "CProxyClientProcessorHTTPLogin::RequestLoginToProxyServer: uin: " << login->uin
                  << ", connectionId = " << login->connectionId << ", type: " << static_cast<char>(type);
    const std::string text = request.ToString();
    if (text.empty()) {
        PC_LOG(Error) << LinkNotUp(m_lpOwner) << "its login request could not be made; trying again";
        return false;
    }
    if (text.size() >= sizeof(m_buffer)) {
        PC_LOG(Error) << LinkNotUp(m_lpOwner) << "its login request takes " << text.size() << " bytes, more than "
                      << sizeof(m_buffer) << " (a URL the relay gave that long?); trying again";
        return false;
    }
    std::memcpy(m_buffer, text.data(), text.size());
    PC_LOG(Trace) << HideAuthorization(text);
    if (!m_lpConnection->m_lpNetworkKernel->SendData(m_lpConnection, m_buffer, static_cast<unsigned>(text.size()))) {
        PC_LOG(Warning) << LinkNotUp(m_lpOwner) << "its login request could not be sent (the connection closed); "
                                                   "trying again";
        return false;
    }
    return true;
}

int CProxyClientProcessorHTTPLogin::OnSendOperationComplete(CConnectionData*) {
    PC_LOG(Trace) << "CProxyClientProcessorHTTPLogin: send login complete";
    return m_receiver.Recv();
}

int CProxyClientProcessorHTTPLogin::OnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int length) {
    return m_receiver.OnDataRcvd(length);
}

namespace {
// A refused login is answered alike at every attempt of the link: its line
// goes through the link's limit. A processor without a link logs each.
bool AllowLoginLine(CProxyClientProcessor* owner, const std::string& kind, uint64_t* held) {
    CProxyClientBase* client = owner ? owner->Client() : nullptr;
    return !client || client->AllowRepeatedLine("OnProcessHTTPHeader " + kind, held);
}

}  // namespace

int CProxyClientProcessorHTTPLogin::OnProcessHTTPHeader(unsigned char* data, unsigned int length,
                                                        unsigned int bHaveData, unsigned int& bRecvNext) {
    PC_LOG(Trace) << "CProxyClientProcessorHTTPLogin::OnProcessHTTPHeader():\n"
                  << std::string(reinterpret_cast<char*>(data), length);
    bRecvNext = 0;
    uint64_t held = 0;
    if (bHaveData) {
        if (AllowLoginLine(m_lpOwner, "body", &held))
            PC_LOG(Warning) << LinkNotUp(m_lpOwner) << "the relay's answer to the login carried a body; trying again"
                            << utils::LogRepeats(held);
        return 0;
    }
    ProxyHttpLoginResponse response;
    if (!response.Parse(reinterpret_cast<char*>(data), length)) {
        if (AllowLoginLine(m_lpOwner, "parse", &held))
            PC_LOG(Warning) << LinkNotUp(m_lpOwner) << "the relay's answer to the login does not parse; trying again"
                            << utils::LogRepeats(held);
        return 0;
    }
    PC_LOG(Trace) << "CProxyClientProcessor: login response. connectionId = " << m_dwConnectionId;
    switch (response.StatusCode()) {
        case ProxyHttpLoginResponse::kOk:
            PC_LOG(Trace) << "CProxyClientProcessorHTTPLogin::OnProcessHTTPHeader: Proxy login success!";
            m_bLoginSucceeded = 1;
            if (!m_lpOwner || !m_lpOwner->ConnectionSuccess(response.ProxyTime())) {
                m_bLoginSucceeded = 0;
                PC_LOG(Debug) << "CProxyClientProcessorHTTPLogin::OnProcessHTTPHeader: ConnectionSuccess error!";
                return 0;
            }
            return 1;
        case ProxyHttpLoginResponse::kUnauthorized:
            if (AllowLoginLine(m_lpOwner, "401", &held))
                PC_LOG(Error) << LinkNotUp(m_lpOwner)
                              << "the relay refused the account's login; check account.uin and account.password in "
                                 "camcored.config"
                              << utils::LogRepeats(held);
            return 0;
        case ProxyHttpLoginResponse::kTooManyRequests:
            PC_LOG(Warning) << LinkNotUp(m_lpOwner) << "too many logins wait at the relay; it asks to try again after "
                            << response.RetryAfter() << " s";
            return 0;
        case ProxyHttpLoginResponse::kConflict:
            if (CProxyClientBase* client = m_lpOwner ? m_lpOwner->Client() : nullptr)
                client->OnAccountHeld();
            return 0;
        case ProxyHttpLoginResponse::kBadGateway:
            if (AllowLoginLine(m_lpOwner, "502", &held))
                PC_LOG(Warning) << LinkNotUp(m_lpOwner) << "the relay answered 502 Bad Gateway; trying again"
                                << utils::LogRepeats(held);
            return 0;
        case ProxyHttpLoginResponse::kRedirect: {
            std::string location, ip4, ip6;
            response.Location(&location, &ip4, &ip6);
            PC_LOG(Debug) << "CProxyClientProcessorHTTPLogin::OnProcessHTTPHeader: redirect to " << location
                          << " ip4:" << ip4 << ", ip6:" << ip6;
            if (m_lpOwner) m_lpOwner->SetRedirectData(location, ip4, ip6);
            return 0;
        }
        default:
            if (AllowLoginLine(m_lpOwner, "status " + std::to_string(static_cast<unsigned>(response.StatusCode())),
                               &held))
                PC_LOG(Warning) << LinkNotUp(m_lpOwner) << "the relay answered the login with status "
                                << static_cast<unsigned>(response.StatusCode()) << "; trying again"
                                << utils::LogRepeats(held);
            return 0;
    }
}

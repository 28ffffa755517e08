// The cloud link's parsers of outside bytes: the relay's login reply, a
// login request (the relay's side), a proxy's CONNECT reply and the tunnel's
// target packet. The first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include <NetworkKernel/NetworkProxyConnect.h>
#include <proxy_client/ProxyLogin.h>
#include <proxy_client/RemoteService.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    std::string copy(text, n);
    switch (data[0] % 4) {
        case 0: {
            ProxyHttpLoginResponse r;
            if (r.Parse(copy.data(), copy.size())) {
                std::string l, a, b;
                r.Location(&l, &a, &b);
                char out[16];
                r.GetData(out, sizeof(out));
            }
            break;
        }
        case 1: {
            ProxyHttpLoginRequest r;
            if (r.Parse(copy.data(), copy.size())) {
                (void)r.HostName();
                (void)r.Port();
                (void)r.ToString();
            }
            break;
        }
        case 2:
            CHttpProxyLogin::ProxyConnectResponse(reinterpret_cast<unsigned char*>(&copy[0]),
                                                  static_cast<unsigned>(copy.size()));
            break;
        default: {
            std::string host;
            int port = 0;
            ParseTunnelTarget(reinterpret_cast<const unsigned char*>(copy.data()), static_cast<uint32_t>(copy.size()),
                              &host, &port);
            break;
        }
    }
    return 0;
}

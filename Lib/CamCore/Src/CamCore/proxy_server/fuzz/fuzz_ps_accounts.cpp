// The relay's parsers of outside text: an accounts file (then a check
// against what it held), a UIN, and the login dump that hides secrets.
#include <cstddef>
#include <cstdint>
#include <string>

#include <proxy_client/ProxyLogin.h>
#include <proxy_server/ProxyAccounts.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProxyAccounts accounts;
    std::string error;
    if (accounts.Parse(text, &error) && !accounts.Empty() && size < 512) {
        // Keep the work per input small: the file bounds iterations, not this.
        long long uin = 0;
        if (ProxyAccounts::ParseUin(text.substr(0, text.find(' ')), &uin))
            accounts.Check(uin, ProxyAccounts::kServer, "x");
    }
    long long uin = 0;
    ProxyAccounts::ParseUin(text, &uin);
    HideAuthorization(text);
    return 0;
}

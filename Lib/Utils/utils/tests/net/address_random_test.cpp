#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "utils/random.h"
#include "utils/sockaddr.h"

namespace {

TEST(SockaddrTest, FromTextGivesFamilyPortAndText) {
    utils::Sockaddr v4("192.168.1.10", 554);
    EXPECT_TRUE(v4.IsIPv4());
    bool ok = false;
    EXPECT_EQ(554, v4.GetPort(&ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ("192.168.1.10", v4.GetTextAddr());
    EXPECT_EQ(16u, v4.GetSockaddrLen());

    utils::Sockaddr v6("fe80::1", 80);
    EXPECT_TRUE(v6.IsIPv6());
    EXPECT_EQ(28u, v6.GetSockaddrLen());

    utils::Sockaddr name("camera.local", 80);
    EXPECT_TRUE(name.IsUnspec());
    EXPECT_EQ(0, name.GetPort(&ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("", name.GetTextAddr());
}

TEST(SockaddrTest, Ipv6ScopeIdTakesPartInEquality) {
    utils::Sockaddr a("fe80::1", 80), b("fe80::1", 80);
    EXPECT_TRUE(a == b);
    b.AsSockaddrIn6()->sin6_scope_id = 2;
    EXPECT_TRUE(a != b);
    a.SetAnyAddr();
    EXPECT_EQ("::", a.GetTextAddr());
}

TEST(AddressTest, NumericChecksAndModes) {
    EXPECT_TRUE(utils::IsValidIpAddr("::1"));
    EXPECT_FALSE(utils::IsValidIpAddr("[::1]"));
    EXPECT_FALSE(utils::IsValidIp4Addr("1.2.3.4:80"));
    EXPECT_FALSE(utils::IsValidIp6Addr("10.0.0.1"));
    EXPECT_EQ(utils::ModeIp6Ip4, utils::GetConnectionMode("IP6/4", utils::ModeAuto));
    EXPECT_EQ(utils::ModeAuto, utils::GetConnectionMode("", utils::ModeIp4));
    EXPECT_EQ(utils::ModeIp6, utils::GetConnectionMode("ipv4", utils::ModeIp6));
}

// Walks a sequence and returns the families in order.
std::vector<int> Families(utils::AddressInfo* info) {
    std::vector<int> out;
    while (const addrinfo* a = info->Next()) out.push_back(a->ai_family);
    return out;
}

TEST(AddressTest, OrderedSequencesSortByFamilyKeepingResolverOrder) {
    // A hand-made resolver list: IPv6 a, IPv4 b, IPv6 c, IPv4 d.
    auto make = [](int family, addrinfo* next) {
        addrinfo* e = static_cast<addrinfo*>(calloc(1, sizeof(addrinfo)));
        e->ai_family = family;
        e->ai_next = next;
        return e;
    };
    auto build = [&] { return make(AF_INET6, make(AF_INET, make(AF_INET6, make(AF_INET, nullptr)))); };
    addrinfo* list = build();
    const addrinfo* a = list;
    const addrinfo* b = a->ai_next;
    const addrinfo* c = b->ai_next;
    const addrinfo* d = c->ai_next;
    {
        // freeaddrinfo frees calloc'd nodes without names or addresses on glibc.
        utils::OrderedRemoteAddressInfo v4first(list, utils::OrderIPv4First);
        EXPECT_EQ(b, v4first.Next());
        EXPECT_EQ(d, v4first.Next());
        EXPECT_EQ(a, v4first.Next());
        EXPECT_EQ(c, v4first.Next());
        EXPECT_EQ(nullptr, v4first.Next());
        EXPECT_EQ(b, v4first.ToBegin());
        EXPECT_EQ(b, v4first.Next());
    }
    utils::OrderedRemoteAddressInfo v6first(build(), utils::OrderIPv6First);
    EXPECT_EQ((std::vector<int>{AF_INET6, AF_INET6, AF_INET, AF_INET}), Families(&v6first));
}

TEST(AddressTest, ResolvesLoopbackAndReportsUnknownHosts) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = SOCK_STREAM;
    auto info = utils::GetAddressInfo("127.0.0.1", "80", &hints, utils::OrderAsResolved, nullptr);
    ASSERT_TRUE(info);
    const addrinfo* first = info->Next();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("127.0.0.1", utils::GetTextAddr(*first->ai_addr));
    std::string error;
    EXPECT_FALSE(utils::GetAddressInfo("no-such-host.invalid", "80", &hints, utils::OrderAsResolved, &error));
    EXPECT_FALSE(error.empty());
}

TEST(AddressTest, LocalPathIsCutToTheFieldAndTerminated) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNIX;
    hints.ai_socktype = SOCK_STREAM;
    std::string longPath(300, 'p');
    auto info = utils::GetAddressInfo(longPath, "", &hints, utils::OrderAsResolved, nullptr);
    ASSERT_TRUE(info);
    const addrinfo* e = info->Next();
    ASSERT_NE(nullptr, e);
    EXPECT_TRUE(utils::CheckLocalAddress(e));
    const sockaddr_un* un = reinterpret_cast<const sockaddr_un*>(e->ai_addr);
    EXPECT_EQ(sizeof(un->sun_path) - 1, std::strlen(un->sun_path));
    EXPECT_EQ(sizeof(sockaddr_un), e->ai_addrlen);
    EXPECT_EQ(nullptr, info->Next());
    EXPECT_EQ(e, info->ToBegin());
}

TEST(RandomTest, RangesAndAlphabets) {
    EXPECT_EQ(5, utils::Rand(5, 5));
    EXPECT_EQ(3, utils::Rand(7, 3));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(0, utils::Rand(0, 1));
    EXPECT_EQ("", utils::RandPrintableString(0, true));
    EXPECT_EQ("", utils::StrongRandPrintableString(0, false));
    for (const std::string& s : {utils::RandPrintableString(64, true), utils::StrongRandPrintableString(64, true)}) {
        EXPECT_EQ(64u, s.size());
        for (char c : s) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << s;
    }
    for (char c : utils::StrongRandPrintableString(200, false)) EXPECT_TRUE(c >= 0x20 && c <= 0x7e);
    EXPECT_EQ(95, utils::kPrintableSetEnd - utils::kPrintableSet);
    EXPECT_EQ(62, utils::kAlphNumSetEnd - utils::kAlphNumSet);
}

TEST(RandomTest, FixedSeedRepeatsAndClockSeedDoesNotRestart) {
    utils::Srand(42);
    std::string a1 = utils::RandPrintableString(8, true), a2 = utils::RandPrintableString(8, true);
    utils::Srand(42);
    EXPECT_EQ(a1, utils::RandPrintableString(8, true));
    EXPECT_EQ(a2, utils::RandPrintableString(8, true));
    utils::Srand(-1);
    std::string n1 = utils::RandPrintableString(16, true);
    utils::Srand(-1);
    std::string n2 = utils::RandPrintableString(16, true);
    EXPECT_NE(n1, n2);
    // Strong strings of the same length do not repeat.
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) seen.insert(utils::StrongRandPrintableString(16, true));
    EXPECT_EQ(100u, seen.size());
}

}  // namespace

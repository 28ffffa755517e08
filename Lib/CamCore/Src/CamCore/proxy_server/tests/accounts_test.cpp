// The relay's accounts: the file, the hashes, and the session that checks
// logins off the kernel thread.
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "proxy_server/ProxyAccounts.h"
#include "proxy_server/ProxyAccountsSession.h"

namespace {

constexpr unsigned kFast = 1000;  // the least the file accepts; keeps tests quick

std::string Record(const std::string& password) {
    ProxyAccounts a;
    EXPECT_TRUE(a.Set(5, password, "", kFast));
    const std::string text = a.ToText();
    const size_t line = text.find("\n5 ");
    return text.substr(line + 3, text.find(' ', line + 3) - line - 3);
}

}  // namespace

TEST(ProxyAccounts, GivenAccountsSetAndSaved_WhenLoaded_ThenEachSecretOpensOnlyItsRole) {
    kvtest::TempDir dir;
    ProxyAccounts a;
    ASSERT_TRUE(a.Set(1000000000001, "srv-pass", "viewer-pass", kFast));
    ASSERT_TRUE(a.Set(42, "only-server", "", kFast));
    std::string error;
    ASSERT_TRUE(a.Save(dir.file("accounts"), &error)) << error;
    struct stat st{};
    ASSERT_EQ(0, ::stat(dir.file("accounts").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    std::ifstream f(dir.file("accounts"));
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, text.find("srv-pass"));
    EXPECT_EQ(std::string::npos, text.find("viewer-pass"));

    ProxyAccounts b;
    ASSERT_TRUE(b.Load(dir.file("accounts"), &error)) << error;
    EXPECT_EQ(2u, b.Size());
    struct Case {
        long long uin;
        ProxyAccounts::Role role;
        const char* secret;
        bool ok;
    } cases[] = {
        {1000000000001, ProxyAccounts::kServer, "srv-pass", true},
        {1000000000001, ProxyAccounts::kViewer, "viewer-pass", true},
        {1000000000001, ProxyAccounts::kServer, "viewer-pass", false},
        {1000000000001, ProxyAccounts::kViewer, "srv-pass", false},
        {1000000000001, ProxyAccounts::kServer, "srv-pas", false},
        {1000000000001, ProxyAccounts::kServer, "", false},
        {42, ProxyAccounts::kServer, "only-server", true},
        {42, ProxyAccounts::kViewer, "", false},
        {42, ProxyAccounts::kViewer, "only-server", false},
        {43, ProxyAccounts::kServer, "only-server", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, b.Check(c.uin, c.role, c.secret)) << c.uin << " " << c.secret;
}

TEST(ProxyAccounts, GivenBadFiles_WhenParsed_ThenTheLineIsNamedAndTheAccountsStay) {
    const std::string good = Record("pw");
    ProxyAccounts a;
    ASSERT_TRUE(a.Set(7, "seven", "", kFast));
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"12 " + good, "line 1: expected"},
        {"# c\n\n12 " + good + " - extra", "line 3: unexpected text"},
        {"abc " + good + " -", "line 1: bad UIN"},
        {"0 " + good + " -", "line 1: bad UIN"},
        {"-5 " + good + " -", "line 1: bad UIN"},
        {"99999999999999999999 " + good + " -", "line 1: bad UIN"},
        {"12 - -", "line 1: bad server password hash"},
        {"12 md5:1000:00:00 -", "line 1: bad server password hash"},
        {"12 pbkdf2-sha256:10:0011223344556677:" + std::string(64, 'a') + " -", "bad server password hash"},
        {"12 pbkdf2-sha256:99999999999:0011223344556677:" + std::string(64, 'a') + " -", "bad server password hash"},
        {"12 pbkdf2-sha256:1000:00zz223344556677:" + std::string(64, 'a') + " -", "bad server password hash"},
        {"12 pbkdf2-sha256:1000:0011223344556677:" + std::string(62, 'a') + " -", "bad server password hash"},
        {"12 pbkdf2-sha256:1000:0011223344556677:" + std::string(64, 'a') + ":x -", "bad server password hash"},
        {"12 " + good + " nope", "line 1: bad viewer secret hash"},
        {"12 " + good + " -\n12 " + good + " -", "line 2: UIN 12 given twice"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(a.Parse(c.text, &error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.text << " -> " << error;
        EXPECT_TRUE(a.Check(7, ProxyAccounts::kServer, "seven"));
    }
    std::string error;
    EXPECT_TRUE(a.Parse("# only a comment\r\n\r\n  12 " + good + " -\r\n", &error)) << error;
    EXPECT_TRUE(a.Check(12, ProxyAccounts::kServer, "pw"));
    EXPECT_FALSE(a.Check(7, ProxyAccounts::kServer, "seven"));
    EXPECT_FALSE(a.Load("/nonexistent/accounts", &error));
    EXPECT_NE(std::string::npos, error.find("cannot open accounts file /nonexistent/accounts"));
}

namespace {

struct Answers : CProxySessionCallback {
    void OnSessionProcessed(CProxySessionBase::ProxySessionResult r, int64_t retryAfterMs) override {
        std::lock_guard<std::mutex> l(m);
        results.push_back(r);
        retryAfter.push_back(retryAfterMs);
        threads.push_back(std::this_thread::get_id());
        times.push_back(std::chrono::steady_clock::now());
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return results.size();
    }
    std::mutex m;
    std::vector<int> results;
    std::vector<int64_t> retryAfter;
    std::vector<std::thread::id> threads;
    std::vector<std::chrono::steady_clock::time_point> times;
};

ProxyHttpLoginRequest Login(const char* type, long long uin, const std::string& password, const std::string& token,
                            const std::string& from = "192.0.2.1") {
    ProxyHttpLoginRequest r;
    r.SetType(type);
    r.SetUin(uin);
    r.SetPassword(password);
    std::string text = r.ToString();
    if (!token.empty()) {
        const size_t sp = text.find(' ', text.find(' ') + 1);
        text.insert(sp, (text.rfind('?', sp) == std::string::npos ? "?token=" : "&token=") + token);
    }
    ProxyHttpLoginRequest parsed;
    EXPECT_TRUE(parsed.Parse(text.data(), text.size())) << text;
    parsed.SetPeerAddress(from);
    return parsed;
}

}  // namespace

TEST(ProxyAccountsSession, GivenLogins_WhenChecked_ThenAnswersComeFromTheWorkerAndSecretsStayOutOfTheLog) {
    kvtest::LogCapture log;
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(1000000000001, "srv-pass", "view-secret", kFast));
    CProxyAccountsSession session(std::move(accounts));
    Answers answers[6];
    session.OnProcessServerConnect(Login("server", 1000000000001, "srv-pass", "", "192.0.2.1"), 0, &answers[0]);
    session.OnProcessServerConnect(Login("server", 1000000000001, "wrong-pass", "", "192.0.2.2"), 1, &answers[1]);
    session.OnProcessClientConnect(Login("client", 1000000000001, "view-secret", "", "192.0.2.3"), &answers[2]);
    session.OnProcessClientConnect(Login("client", 1000000000001, "", "view-secret", "192.0.2.4"), &answers[3]);
    session.OnProcessClientConnect(Login("client", 1000000000001, "srv-pass", "", "192.0.2.5"), &answers[4]);
    session.OnProcessServerConnect(Login("server", 1000000000002, "srv-pass", "", "192.0.2.6"), 2, &answers[5]);
    const int expected[6] = {0, 1, 0, 0, 1, 1};
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return answers[i].Count() == 1; })) << i;
        EXPECT_EQ(expected[i], answers[i].results[0]) << i;
        // The token login repeats a secret that may have passed already: it
        // may be answered at once, the others come from the worker.
        if (i != 3) {
            EXPECT_NE(std::this_thread::get_id(), answers[i].threads[0]) << i;
        }
    }
    for (const std::string& l : log.Lines()) {
        EXPECT_EQ(std::string::npos, l.find("srv-pass")) << l;
        EXPECT_EQ(std::string::npos, l.find("view-secret")) << l;
        EXPECT_EQ(std::string::npos, l.find("wrong-pass")) << l;
    }
}

TEST(ProxyAccountsSession, GivenNoAccounts_WhenLoginsCome_ThenEveryOneIsRefusedAndThatIsSaidOnce) {
    kvtest::LogCapture log;
    CProxyAccountsSession session{ProxyAccounts()};
    Answers answers;
    for (int i = 0; i < 3; ++i) {
        session.OnProcessServerConnect(Login("server", 5, "x", ""), i, &answers);
        session.OnProcessClientConnect(Login("client", 5, "x", ""), &answers);
    }
    EXPECT_EQ((std::vector<int>(6, CProxySessionBase::ProxySessionAuthFailed)), answers.results);
    int said = 0;
    for (const std::string& l : log.Lines())
        if (l.find("no accounts: every login is refused") != std::string::npos) ++said;
    EXPECT_EQ(1, said);
}

TEST(ProxyAccountsSession, GivenAFloodOfLogins_WhenTheWorkerLagsOrStops_ThenEachIsAnsweredOnce) {
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(9, "nine", "", ProxyAccounts::kDefaultIterations));
    auto session = std::make_unique<CProxyAccountsSession>(std::move(accounts));
    Answers answers;
    const size_t n = CProxyAccountsSession::kMaxPending + 50;
    for (size_t i = 0; i < n; ++i) session->OnProcessServerConnect(Login("server", 9, "nine", ""), 0, &answers);
    session.reset();  // the checks still waiting are answered at the stop
    ASSERT_EQ(n, answers.Count());
    size_t limit = 0;
    for (int r : answers.results) {
        EXPECT_TRUE(r == CProxySessionBase::ProxySessionOk || r == CProxySessionBase::ProxySessionTooManyLogins ||
                    r == CProxySessionBase::ProxySessionNotAvailable)
            << r;
        if (r == CProxySessionBase::ProxySessionTooManyLogins) ++limit;
    }
    EXPECT_GE(limit, 1u);
}

TEST(ProxyAccountsSession, GivenASecretThatPassed_WhenItComesAgain_ThenItIsAnsweredAtOnceAndOthersStillTakeTheCheck) {
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(77, "srv-pass", "view-secret", ProxyAccounts::kDefaultIterations));
    CProxyAccountsSession session(std::move(accounts));
    Answers first;
    session.OnProcessServerConnect(Login("server", 77, "srv-pass", ""), 0, &first);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return first.Count() == 1; }));
    ASSERT_EQ(CProxySessionBase::ProxySessionOk, first.results[0]);

    // More than the slow queue holds, each answered before the call returns
    // (a data connection per viewer logs in with the same password).
    Answers burst;
    const size_t n = CProxyAccountsSession::kMaxPending + 50;
    for (size_t i = 0; i < n; ++i) {
        session.OnProcessServerConnect(Login("server", 77, "srv-pass", ""), long(i), &burst);
        ASSERT_EQ(i + 1, burst.Count());
    }
    for (int r : burst.results) EXPECT_EQ(CProxySessionBase::ProxySessionOk, r);

    // Not remembered: a wrong password, the password in the viewer's role,
    // another UIN, a viewer secret never checked: each takes the slow check.
    // (Each its own answer: the unknown UIN's refusal may come last.)
    Answers others[4];
    session.OnProcessServerConnect(Login("server", 77, "srv-passX", "", "192.0.2.2"), 1, &others[0]);
    session.OnProcessClientConnect(Login("client", 77, "srv-pass", "", "192.0.2.3"), &others[1]);
    session.OnProcessServerConnect(Login("server", 78, "srv-pass", "", "192.0.2.4"), 2, &others[2]);
    session.OnProcessClientConnect(Login("client", 77, "view-secret", "", "192.0.2.5"), &others[3]);
    const int expected[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return others[i].Count() == 1; })) << i;
        EXPECT_EQ(expected[i], others[i].results[0]) << i;
        EXPECT_NE(std::this_thread::get_id(), others[i].threads[0]) << i;
    }
}

// A secret that passed elsewhere, sent from an address slowed for a failure:
// it waits for the address's next check as a wrong one would, answered from
// the worker; once it passed there, that address gets it at once again.
TEST(ProxyAccountsSession, GivenASecretThatPassed_WhenASlowedAddressSendsIt_ThenItWaitsForItsTurnLikeAnyOther) {
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(5, "five", "", kFast));
    CProxyAccountsSession session(std::move(accounts));
    Answers first, failed, right, again;
    session.OnProcessServerConnect(Login("server", 5, "five", "", "203.0.113.9"), 0, &first);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return first.Count() == 1; }));
    session.OnProcessServerConnect(Login("server", 5, "wrong", "", "198.51.100.7"), 1, &failed);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return failed.Count() == 1; }));
    ASSERT_EQ(CProxySessionBase::ProxySessionAuthFailed, failed.results[0]);

    session.OnProcessServerConnect(Login("server", 5, "five", "", "198.51.100.7"), 2, &right);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return right.Count() == 1; }));
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, right.results[0]);
    EXPECT_NE(std::this_thread::get_id(), right.threads[0]);

    session.OnProcessServerConnect(Login("server", 5, "five", "", "198.51.100.7"), 3, &again);
    ASSERT_EQ(1u, again.Count());
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, again.results[0]);
}

// Wrong passwords from one address: each failure makes its next check wait
// longer, and only a few of its logins wait at all; a login from another
// address meanwhile is checked at once.
TEST(ProxyAccountsSession, GivenFailuresFromOneAddress_ThenItIsSlowedAndCappedWhileAnotherAddressGoesFirst) {
    using std::chrono::milliseconds;
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(5, "five", "", kFast));
    auto session = std::make_unique<CProxyAccountsSession>(std::move(accounts));
    Answers hostile;
    for (size_t i = 0; i < 3; ++i) {
        session->OnProcessServerConnect(Login("server", 5, "wrong", "", "198.51.100.7"), long(i), &hostile);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return hostile.Count() == i + 1; }));
    }
    EXPECT_GE(hostile.times[1] - hostile.times[0], milliseconds(CProxyAccountsSession::kFirstBackOffMs - 5));
    EXPECT_GE(hostile.times[2] - hostile.times[1], milliseconds(2 * CProxyAccountsSession::kFirstBackOffMs - 5));

    // Its next check waits a second: the fifth of these is refused at once,
    // unchecked, with the time left of that wait; so is a right password.
    Answers waiting;
    for (size_t i = 0; i <= CProxyAccountsSession::kMaxPendingPerAddress; ++i)
        session->OnProcessServerConnect(Login("server", 5, "wrong", "", "198.51.100.7"), 10, &waiting);
    Answers right;
    session->OnProcessServerConnect(Login("server", 5, "five", "", "198.51.100.7"), 11, &right);
    ASSERT_EQ(1u, waiting.Count());
    EXPECT_EQ(CProxySessionBase::ProxySessionTooManyLogins, waiting.results[0]);
    EXPECT_GT(waiting.retryAfter[0], 0);
    EXPECT_LE(waiting.retryAfter[0], 4 * CProxyAccountsSession::kFirstBackOffMs);
    ASSERT_EQ(1u, right.Count());
    EXPECT_EQ(CProxySessionBase::ProxySessionTooManyLogins, right.results[0]);

    Answers other;
    session->OnProcessServerConnect(Login("server", 5, "five", "", "203.0.113.9"), 20, &other);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return other.Count() == 1; }));
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, other.results[0]);
    EXPECT_EQ(1u, waiting.Count());  // the slowed address still waits

    session.reset();  // what still waits is answered at the stop
    ASSERT_EQ(1 + CProxyAccountsSession::kMaxPendingPerAddress, waiting.Count());
    for (size_t i = 1; i < waiting.results.size(); ++i)
        EXPECT_EQ(CProxySessionBase::ProxySessionNotAvailable, waiting.results[i]);
}

// 200 wrong logins for one account, each from an address of its own, wait
// for their check; a right login for another account, from another address,
// is checked next: behind at most the check under way and the one whose
// turn it took. New addresses ranked alike and went in address order, and
// it waited behind all of them.
TEST(ProxyAccountsSession, GivenAFloodForOneAccountFromEverNewAddresses_WhenAnotherAccountLogsIn_ThenItIsCheckedNext) {
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(5, "five", "", kFast));
    ASSERT_TRUE(accounts.Set(6, "six", "", kFast));
    auto session = std::make_unique<CProxyAccountsSession>(std::move(accounts));
    Answers flood;
    for (int i = 0; i < 200; ++i)
        session->OnProcessServerConnect(Login("server", 5, "wrong", "", "10.0." + std::to_string(i / 250) + "." +
                                                                            std::to_string(i % 250 + 1)),
                                        i, &flood);
    Answers right;
    const auto queued = std::chrono::steady_clock::now();
    session->OnProcessServerConnect(Login("server", 6, "six", "", "203.0.113.9"), 300, &right);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return right.Count() == 1; }));
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, right.results[0]);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return flood.Count() == 200; }, std::chrono::seconds(60)));
    size_t between = 0;
    for (const auto& at : flood.times) between += at > queued && at < right.times[0];
    EXPECT_LE(between, 2u);
    for (int r : flood.results) EXPECT_EQ(CProxySessionBase::ProxySessionAuthFailed, r);
}

// A flood spread over many accounts, each with one login waiting at a time
// and logging in again once answered, each try from a new address: a right
// login for another account, queued behind the second round, is checked
// behind at most the check under way and one more. An account with nothing
// waiting was forgotten as checked, so each try looked new and the right
// login waited behind the whole round.
TEST(ProxyAccountsSession, GivenAFloodOverManyAccountsOneLoginEach_WhenAnotherAccountLogsIn_ThenItIsCheckedNext) {
    ProxyAccounts accounts;
    const int spread = 50;
    for (int i = 0; i < spread; ++i) ASSERT_TRUE(accounts.Set(100 + i, "right", "", kFast));
    ASSERT_TRUE(accounts.Set(6, "six", "", kFast));
    CProxyAccountsSession session(std::move(accounts));
    Answers rounds[2];
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < spread; ++i)
            session.OnProcessServerConnect(
                Login("server", 100 + i, "wrong", "", "10." + std::to_string(round) + ".0." + std::to_string(i + 1)),
                i, &rounds[round]);
        if (round == 0) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return rounds[0].Count() == size_t(spread); }));
        }
    }
    Answers right;
    const auto queued = std::chrono::steady_clock::now();
    session.OnProcessServerConnect(Login("server", 6, "six", "", "203.0.113.9"), 300, &right);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return right.Count() == 1; }));
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, right.results[0]);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return rounds[1].Count() == size_t(spread); }, std::chrono::seconds(60)));
    size_t between = 0;
    for (const auto& at : rounds[1].times) between += at > queued && at < right.times[0];
    EXPECT_LE(between, 2u);
}

// Wrong logins for 200 UINs without an account, each from a new address,
// queued before a right login: they take no key derivation each, and the
// right one is answered within a few derivations' time, not behind 200 of
// them (5.2 s at the default iterations). Each is still refused, after
// about the time a derivation takes.
TEST(ProxyAccountsSession, GivenLoginsForUnknownUins_WhenARightLoginComesBehindThem_ThenItWaitsForNoDerivationOfTheirs) {
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(6, "six", "", ProxyAccounts::kDefaultIterations));
    ASSERT_TRUE(accounts.Set(7, "seven", "", ProxyAccounts::kDefaultIterations));
    CProxyAccountsSession session(std::move(accounts));
    // One check first (of another account, so that the right login is not
    // one that passed already): what a derivation takes here and now.
    Answers first;
    const auto start = std::chrono::steady_clock::now();
    session.OnProcessServerConnect(Login("server", 7, "seven", "", "203.0.113.1"), 0, &first);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return first.Count() == 1; }));
    const double derivationMs = std::chrono::duration<double, std::milli>(first.times[0] - start).count();
    Answers flood, right;
    for (int i = 0; i < 200; ++i)
        session.OnProcessServerConnect(Login("server", 5000 + i, "wrong", "", "10.1." + std::to_string(i / 250) + "." +
                                                                                  std::to_string(i % 250 + 1)),
                                       i, &flood);
    const auto queued = std::chrono::steady_clock::now();
    session.OnProcessServerConnect(Login("server", 6, "six", "", "203.0.113.9"), 300, &right);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return right.Count() == 1; }));
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, right.results[0]);
    const double waitedMs = std::chrono::duration<double, std::milli>(right.times[0] - queued).count();
    std::cout << "a derivation " << derivationMs << " ms; the right login answered after " << waitedMs << " ms"
              << std::endl;
    EXPECT_LT(waitedMs, 40 * derivationMs);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return flood.Count() == 200; }));
    for (int r : flood.results) EXPECT_EQ(CProxySessionBase::ProxySessionAuthFailed, r);
}

// Logins that cannot all be checked within the longest wait: those not
// checked by then are told to come back (429 with a Retry-After of a second
// at least), not refused unchecked; every other one is checked.
TEST(ProxyAccountsSession, GivenMoreLoginsThanTheWaitLets_ThenTheLateOnesAreToldToRetry) {
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(5, "five", "", ProxyAccounts::kDefaultIterations));
    auto session = std::make_unique<CProxyAccountsSession>(std::move(accounts), 200);
    Answers answers;
    const int n = 60;
    for (int i = 0; i < n; ++i)
        session->OnProcessServerConnect(Login("server", 5, "wrong", "", "10.1.0." + std::to_string(i + 1)), i, &answers);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return answers.Count() == size_t(n); }, std::chrono::seconds(60)));
    size_t late = 0;
    for (size_t i = 0; i < answers.results.size(); ++i) {
        if (answers.results[i] == CProxySessionBase::ProxySessionTooManyLogins) {
            ++late;
            EXPECT_GE(answers.retryAfter[i], 1000);
        } else {
            EXPECT_EQ(CProxySessionBase::ProxySessionAuthFailed, answers.results[i]);
        }
    }
    EXPECT_GT(late, 0u);
    EXPECT_LT(late, size_t(n));
}

// A guesser that logs in to an account of its own (UIN 79) before each
// guess at another (UIN 78), from one address: its pass clears nothing of
// 78's, so each guess, and each of its own logins too, waits longer than
// the one before, as wrong guesses in a row would. Once it gets 78 right,
// 78's failures go, and the address is answered at once again.
TEST(ProxyAccountsSession, GivenFailuresForOneAccount_WhenTheAddressPassesForAnother_ThenItStaysSlowedForBoth) {
    using std::chrono::milliseconds;
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(78, "seventy-eight", "", kFast));
    ASSERT_TRUE(accounts.Set(79, "seventy-nine", "", kFast));
    CProxyAccountsSession session(std::move(accounts));
    const std::string from = "198.51.100.7";
    const int rounds = 4;
    Answers own, guess;
    for (int i = 0; i < rounds; ++i) {
        session.OnProcessServerConnect(Login("server", 79, "seventy-nine", "", from), 2 * i, &own);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return own.Count() == size_t(i + 1); }));
        session.OnProcessServerConnect(Login("server", 78, "guess-" + std::to_string(i), "", from), 2 * i + 1,
                                       &guess);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return guess.Count() == size_t(i + 1); }));
    }
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CProxySessionBase::ProxySessionOk, own.results[i]);
        EXPECT_EQ(CProxySessionBase::ProxySessionAuthFailed, guess.results[i]);
        if (i == 0) continue;
        // i failures for 78 so far: each check waits their back-off after
        // the one before.
        const milliseconds backOff(CProxyAccountsSession::kFirstBackOffMs << (i - 1));
        EXPECT_GE(own.times[i] - guess.times[i - 1], backOff - milliseconds(5));
        EXPECT_GE(guess.times[i] - own.times[i], backOff - milliseconds(5));
        EXPECT_NE(std::this_thread::get_id(), own.threads[i]);  // not the remembered pass
    }

    // The right password for 78 ends the address's slow-down.
    Answers right, again;
    session.OnProcessServerConnect(Login("server", 78, "seventy-eight", "", from), 20, &right);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return right.Count() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, right.results[0]);
    session.OnProcessServerConnect(Login("server", 79, "seventy-nine", "", from), 21, &again);
    ASSERT_EQ(1u, again.Count());
    EXPECT_EQ(CProxySessionBase::ProxySessionOk, again.results[0]);
}

// An address's failures outlive its wait: once the wait is over, checks of
// other addresses meanwhile leave them counted, and its next failure makes
// it wait as long as a third one in a row does.
TEST(ProxyAccountsSession, GivenAnAddressThatFailed_WhenOthersAreCheckedAfterItsWait_ThenItsFailuresStillCount) {
    using std::chrono::milliseconds;
    ProxyAccounts accounts;
    ASSERT_TRUE(accounts.Set(5, "five", "", kFast));
    CProxyAccountsSession session(std::move(accounts));
    Answers hostile, other;
    auto guess = [&](size_t n) {
        session.OnProcessServerConnect(Login("server", 5, "wrong", "", "198.51.100.7"), long(n), &hostile);
        return kvtest::WaitUntil([&] { return hostile.Count() == n; }, std::chrono::seconds(10));
    };
    ASSERT_TRUE(guess(1));
    ASSERT_TRUE(guess(2));
    // Past its wait of 500 ms, another address is checked.
    const auto waited = hostile.times[1] + milliseconds(2 * CProxyAccountsSession::kFirstBackOffMs + 100);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return std::chrono::steady_clock::now() >= waited; }));
    session.OnProcessServerConnect(Login("server", 5, "five", "", "203.0.113.9"), 10, &other);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return other.Count() == 1; }));
    ASSERT_TRUE(guess(3));
    ASSERT_TRUE(guess(4));
    EXPECT_GE(hostile.times[3] - hostile.times[2], milliseconds(4 * CProxyAccountsSession::kFirstBackOffMs - 5));
}

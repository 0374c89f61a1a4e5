// LOGIN and EXIT through the real loopback launcher: the stand-in cloud on its loopback port, the
// real OpenID Connect provider, and the stand-in browser opener (headless Chromium) on the
// launcher's search path.
#include "LauncherRun.hpp"
#include "LocalHttpServer.hpp"
#include "OidcProvider.hpp"
#include "PageTexts.hpp"
#include "StandInCloud.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nm::test::LauncherRun;
using nm::test::Login;
using nm::test::LoginFlow;
using nm::test::SyncStart;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Drives the loopback launcher executable through login and exit. It checks the page texts the
// launcher reports, the requests the cloud server receives, what the browser opener wrote to its
// log, and the provider's token counts. Each test gets a fresh fixture with a scratch folder, an
// OIDC provider and a cloud server on the fixed loopback cloud port. A test then calls Start,
// which must come before any helper that reads run. browserAction is read only by Start, so a test
// sets it first.
const std::string Exit = R"({"MessageType":"EXIT"})";
const std::string NoSelfUpdate = "Selbst-Update des Launchers wurde deaktiviert";
const std::string Waiting = "Warte darauf, dass sich eingeloggt wurde...";
const std::string AddressLine = "Rufe den Browser mit folgender URL auf:\n";
const std::string Success = "Login erfolgreich als 'alice'";

class LoginTest : public ::testing::Test {
protected:
    nm::test::TempDir scratch;
    nm::test::OidcProvider provider;
    // Bound to the fixed port the loopback launcher is built to contact, so only one run per
    // machine can hold it at a time.
    nm::test::StandInCloud cloud{NM_LOOPBACK_CLOUD_PORT};
    // Copied into NM_TEST_BROWSER_ACTION by Start; changing it after Start has no effect on that
    // run.
    std::string browserAction = "login";
    // Null until Start; WaitForTexts, Count and the tests dereference it.
    std::unique_ptr<LauncherRun> run;

    // The launcher without self-update, its browser opener the stand-in; WebFinger names the real
    // provider unless another document is given.
    void Start(const std::optional<json>& webFinger = std::nullopt)
    {
        // Set before the launcher starts, so its first WebFinger lookup already gets this
        // document; passing one points the launcher at another issuer.
        cloud.SetWebFinger(
            webFinger.value_or(nm::test::StandInCloud::WebFingerDocument(provider.Issuer(), provider.ClientId())));
        LauncherRun::Options options;
        options.Executable = NM_LOOPBACK_LAUNCHER_EXE;
        // The opener gets its action and its log path through these variables; Openings reads that
        // log back from the scratch folder.
        options.Environment = {{"PATH", nm::test::PathWithStandInBrowser()},
                               {"NM_TEST_BROWSER_ACTION", browserAction},
                               {"NM_TEST_BROWSER_LOG", (scratch / "browser.jsonl").string()}};
        run = std::make_unique<LauncherRun>(options);
        // With self-update off, the first reported text is NoSelfUpdate.
        run->Start({"--no-self-update"});
    }

    bool WaitForTexts(const std::function<bool(const std::vector<std::string>&)>& condition,
                      std::chrono::milliseconds limit)
    {
        // The predicate ignores what WaitFor hands it and re-reads MessageTexts on each poll; the
        // tests treat a false result as a timeout.
        return run->WaitFor([&](const auto&) { return condition(run->MessageTexts()); }, limit);
    }

    // Counts texts beginning with prefix, so every address line counts whatever URL follows it:
    // two logins give 2.
    std::size_t Count(const std::string& prefix)
    {
        std::size_t n = 0;
        for (const auto& text : run->MessageTexts())
            if (text.starts_with(prefix)) ++n;
        return n;
    }

    // One JSON object per opening; empty until the opener has written its log.
    std::vector<json> Openings() { return nm::test::StandInBrowserOpenings(scratch / "browser.jsonl"); }
};

TEST_F(LoginTest, LogsInThroughTheBrowserAndLogsOutOnExit)
{
    Start();
    run->Send(Login);
    // The client files follow the login; this cloud lists no spaces.
    ASSERT_TRUE(WaitForTexts([](const auto& texts) { return texts.size() > 5 && texts[5] == SyncStart; }, 120s))
        << ::testing::PrintToString(run->MessageTexts()) << run->Process().StdErr() << provider.StdErr();

    // In order: NoSelfUpdate, LoginFlow, Waiting, the address line, Success, SyncStart; the wait
    // above ensured index 5 exists.
    const auto texts = run->MessageTexts();
    EXPECT_EQ(texts[4], Success);
    EXPECT_EQ(texts[0], NoSelfUpdate);
    EXPECT_EQ(texts[1], LoginFlow);
    EXPECT_EQ(texts[2], Waiting);
    // The redirect port and the state differ per run, so only the prefix up to the loopback host
    // and the scope part are fixed.
    EXPECT_THAT(texts[3], StartsWith(AddressLine + provider.Issuer() + "/auth?response_type=code&client_id=" +
                                     provider.ClientId() + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_THAT(texts[3], HasSubstr("&scope=openid%20profile%20email&state="));

    auto webFinger = cloud.Server().Requests();
    // Keeps only well-known lookups: exactly one must happen per login, whatever else the cloud is
    // asked.
    std::erase_if(webFinger, [](const auto& request) { return !request.Target.starts_with("/.well-known/"); });
    ASSERT_EQ(webFinger.size(), 1u);
    EXPECT_EQ(webFinger[0].Target,
              "/.well-known/webfinger?resource=http%3A%2F%2F127.0.0.1%3A" + std::to_string(NM_LOOPBACK_CLOUD_PORT) +
                  "&rel=http%3A%2F%2Fopenid.net%2Fspecs%2Fconnect%2F1.0%2Fissuer&platform=desktop");
    EXPECT_EQ(webFinger[0].Header("OCS-APIREQUEST"), "true");

    // The opener's log fills independently of the message texts, so it is polled on its own.
    ASSERT_TRUE(run->WaitFor([&](const auto&) { return !Openings().empty(); }, 30s));
    const auto openings = Openings();
    ASSERT_EQ(openings.size(), 1u);
    // The browser must have opened exactly the URL shown on the page, the address line minus its
    // prefix.
    EXPECT_EQ(openings[0].at("opened"), texts[3].substr(AddressLine.size()));
    EXPECT_EQ(openings[0].at("text"), "Anmeldung abgeschlossen - dieses Fenster kann geschlossen werden.");

    std::vector<bool> topmost;
    for (const auto& op : run->Ops())
        if (op.value("op", "") == "topmost") topmost.push_back(op.at("value").get<bool>());
    // The window goes topmost and back once each, in this order.
    EXPECT_THAT(topmost, ElementsAre(true, false));
    // One live token after login; the logout on exit must bring it to zero.
    EXPECT_EQ(provider.ActiveAccessTokens(), 1);

    run->Send(Exit);
    ASSERT_EQ(run->WaitExit(30s), 0) << run->Process().StdErr();
    EXPECT_THAT(run->Process().StdOut(), HasSubstr("Logout Ergebnis: 'OK'\n"));
    EXPECT_EQ(provider.ActiveAccessTokens(), 0);
    bool notified = false;
    // Any notification op with this text counts; its position among the ops is not checked.
    for (const auto& op : run->Ops())
        notified = notified || (op.value("op", "") == "notification" && op.value("text", "") == "Logge aus");
    EXPECT_TRUE(notified);

    // The token stays in memory: neither the request log nor the log file shows it.
    const auto tokens = provider.IssuedAccessTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_THAT(run->Process().StdOut(), Not(HasSubstr(tokens[0])));
    EXPECT_THAT(run->Process().StdErr(), Not(HasSubstr(tokens[0])));
    EXPECT_THAT(run->Log(), Not(HasSubstr(tokens[0])));
}

TEST_F(LoginTest, SecondLoginWhileTheFirstWaitsOpensTheBrowserAgain)
{
    // With ignore, the first login is still waiting when the second arrives.
    browserAction = "ignore";
    Start();
    run->Send(Login);
    ASSERT_TRUE(WaitForTexts([&](const auto&) { return Count(AddressLine) == 1; }, 30s));
    // At this moment the last text is the address line itself.
    const std::string address = run->MessageTexts().back();

    run->Send(Login);
    ASSERT_TRUE(WaitForTexts([&](const auto&) { return Count(AddressLine) == 2; }, 3s))
        << ::testing::PrintToString(run->MessageTexts());
    const auto texts = run->MessageTexts();
    // The second Login repeats LoginFlow but not Waiting, and shows the same address again.
    EXPECT_EQ(Count(LoginFlow), 2u);
    EXPECT_EQ(Count(Waiting), 1u);
    EXPECT_EQ(texts.back(), address);
    ASSERT_TRUE(run->WaitFor([&](const auto&) { return Openings().size() == 2; }, 10s));
    // Both openings share one URL, so the pending flow, state included, is reused.
    EXPECT_EQ(Openings()[0].at("opened"), Openings()[1].at("opened"));
    // One cloud request in total: the second login does no new WebFinger lookup.
    EXPECT_EQ(cloud.Server().Requests().size(), 1u);

    run->Send(Exit);
    EXPECT_EQ(run->WaitExit(30s), 0) << run->Process().StdErr();
}

TEST_F(LoginTest, ExitAfterALoginWhoseRevocationAddressIsUnusableIsAFailedLogoutAndExitsNormally)
{
    // The scripted server acts as the provider, so its discovery can name a revocation endpoint
    // that is neither https nor a local http address.
    nm::test::LocalHttpServer scripted;
    const json discovery{{"issuer", scripted.Origin()},
                         {"authorization_endpoint", scripted.Url("/auth")},
                         {"token_endpoint", scripted.Url("/token")},
                         {"userinfo_endpoint", scripted.Url("/me")},
                         {"revocation_endpoint", "file:///etc/passwd"}};
    // Only discovery, token and userinfo are routed, which is all the login needs.
    scripted.SetRoutes({{.Path = "/.well-known/openid-configuration", .Body = discovery.dump()},
                        {.Method = "POST", .Path = "/token", .Body = R"({"access_token":"secret-token"})"},
                        {.Path = "/me", .Body = R"({"preferred_username":"alice"})"}});
    browserAction = "callback:code=c1&state={state}";
    // The WebFinger document names the scripted origin and client id, so the provider fixture
    // takes no part in this login.
    Start(nm::test::StandInCloud::WebFingerDocument(scripted.Origin(), "nmlauncher"));
    run->Send(Login);
    ASSERT_TRUE(WaitForTexts([&](const auto&) { return Count(Success) == 1; }, 60s))
        << ::testing::PrintToString(run->MessageTexts()) << run->Process().StdErr();

    run->Send(Exit);
    ASSERT_EQ(run->WaitExit(30s), 0) << run->Process().StdErr();
    // The unusable endpoint is reported on stderr while the exit code stays 0, and stdout gets no
    // logout result line.
    EXPECT_THAT(run->Process().StdErr(), HasSubstr("Logout fehlgeschlagen: 'The revocation endpoint "
                                                   "'file:///etc/passwd' is no https address, nor an http address "
                                                   "of this computer'\n"));
    EXPECT_THAT(run->Process().StdOut(), Not(HasSubstr("Logout Ergebnis")));
}

} // namespace

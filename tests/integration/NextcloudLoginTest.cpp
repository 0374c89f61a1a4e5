// The cloud login in-process: the stand-in cloud's WebFinger, the real OpenID Connect provider (or,
// for answers it never gives, a scripted one), the stand-in browser opener on the search path.
#include "HeadlessWindow.hpp"
#include "LocalHttpServer.hpp"
#include "OidcProvider.hpp"
#include "Platform/Http/Uri.hpp"
#include "Service/NextcloudService.hpp"
#include "StandInCloud.hpp"
#include "TempDir.hpp"

#include <algorithm>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace nm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;

const std::string Starting = "Warte darauf, dass sich eingeloggt wurde...";
const std::string AddressLine = "Rufe den Browser mit folgender URL auf:\n";
const std::string Timeout = "...TIMEOUT - bitte erneut versuchen!";

// The parameters of an address's query, undecoded, in order.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& url)
{
    std::vector<std::pair<std::string, std::string>> parameters;
    std::istringstream pieces(url.substr(url.find('?') + 1));
    for (std::string piece; std::getline(pieces, piece, '&');) {
        const auto equals = piece.find('=');
        parameters.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
    }
    return parameters;
}

class NextcloudLoginTest : public ::testing::Test {
protected:
    test::TempDir scratch;
    test::StandInCloud cloud;
    std::unique_ptr<test::HeadlessWindow> window = std::make_unique<test::HeadlessWindow>();
    std::unique_ptr<NextcloudService> service;

    NextcloudLoginTest()
    {
        setenv("PATH", test::PathWithStandInBrowser().c_str(), 1);
        setenv("NM_TEST_BROWSER_LOG", (scratch / "browser.jsonl").c_str(), 1);
        Browser("login");
    }

    static void Browser(const std::string& action) { setenv("NM_TEST_BROWSER_ACTION", action.c_str(), 1); }

    NextcloudService& Service(std::chrono::milliseconds redirectTimeLimit = 60s, std::string cloudOrigin = "")
    {
        Settings settings = Settings::FromBuild();
        settings.CloudOrigin = cloudOrigin.empty() ? cloud.Origin() : cloudOrigin;
        service = std::make_unique<NextcloudService>(settings, redirectTimeLimit);
        return *service;
    }

    std::vector<std::string> Texts() { return window->MessageTexts(); }

    std::vector<json> Openings() { return test::StandInBrowserOpenings(scratch / "browser.jsonl"); }

    bool WaitForOpenings(std::size_t count, std::chrono::milliseconds limit = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Openings().size() >= count) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

TEST_F(NextcloudLoginTest, WholeLoginWithTheRealProviderThenLogoutRevokesTheToken)
{
    test::OidcProvider provider;
    cloud.SetWebFinger(test::StandInCloud::WebFingerDocument(provider.Issuer(), provider.ClientId()));
    NextcloudService& nextcloud = Service();

    ASSERT_TRUE(nextcloud.DoLogin(window->Window())) << ::testing::PrintToString(Texts()) << provider.StdErr();
    EXPECT_EQ(nextcloud.UserName(), "alice");

    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], Starting);
    ASSERT_THAT(texts[1], StartsWith(AddressLine + provider.Issuer() + "/auth?"));
    EXPECT_EQ(texts[2], "Login erfolgreich als 'alice'");

    // The address: the eight parameters in order, three distinct 43-character tokens.
    const auto query = QueryOf(texts[1]);
    std::vector<std::string> names;
    for (const auto& [name, value] : query)
        names.push_back(name);
    EXPECT_THAT(names, ElementsAre("response_type", "client_id", "redirect_uri", "scope", "state", "nonce",
                                   "code_challenge", "code_challenge_method"));
    EXPECT_THAT(query[2].second, StartsWith("http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_EQ(query[3].second, "openid%20profile%20email");
    EXPECT_EQ(query[4].second.size(), 43u);
    EXPECT_EQ(query[5].second.size(), 43u);
    EXPECT_EQ(query[6].second.size(), 43u);
    EXPECT_NE(query[4].second, query[5].second);
    EXPECT_EQ(query[7].second, "S256");

    // WebFinger through the cloud client: its header and the escaped origin.
    const auto requests = cloud.Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Target, "/.well-known/webfinger?resource=http%3A%2F%2F127.0.0.1%3A" +
                                      std::to_string(cloud.Server().Port()) +
                                      "&rel=http%3A%2F%2Fopenid.net%2Fspecs%2Fconnect%2F1.0%2Fissuer&platform=desktop");
    EXPECT_EQ(requests[0].Header("OCS-APIREQUEST"), "true");
    EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);

    // The browser came back to the listener and got its page; the provider names itself (RFC 9207).
    ASSERT_TRUE(WaitForOpenings(1));
    const auto openings = Openings();
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_EQ(openings[0].at("text"), "Anmeldung abgeschlossen - dieses Fenster kann geschlossen werden.");
    EXPECT_THAT(openings[0].at("final").get<std::string>(), HasSubstr("&iss="));

    // Top-most on, then off.
    std::vector<bool> topmost;
    for (const auto& op : window->Ops())
        if (op.value("op", "") == "topmost") topmost.push_back(op.at("value").get<bool>());
    EXPECT_THAT(topmost, ElementsAre(true, false));

    EXPECT_EQ(provider.ActiveAccessTokens(), 1);
    ::testing::internal::CaptureStdout();
    nextcloud.Logout();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Logout Ergebnis: 'OK'\n");
    EXPECT_EQ(provider.ActiveAccessTokens(), 0);
    EXPECT_EQ(nextcloud.UserName(), std::nullopt);

    // A second logout has no token left to revoke.
    ::testing::internal::CaptureStdout();
    nextcloud.Logout();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(NextcloudLoginTest, CancelAtTheProviderIsARejectedLogin)
{
    test::OidcProvider provider;
    cloud.SetWebFinger(test::StandInCloud::WebFingerDocument(provider.Issuer(), provider.ClientId()));
    Browser("cancel");
    EXPECT_FALSE(Service().DoLogin(window->Window()));
    EXPECT_EQ(Texts().back(),
              "Der Anmeldedienst hat den Login abgelehnt: 'access_denied' - 'End-User aborted interaction'");
    EXPECT_EQ(service->UserName(), std::nullopt);
    EXPECT_TRUE(WaitForOpenings(1));
}

TEST_F(NextcloudLoginTest, SecondLoginDuringTheWaitOpensTheBrowserAgainOnTheSameAddress)
{
    test::OidcProvider provider;
    cloud.SetWebFinger(test::StandInCloud::WebFingerDocument(provider.Issuer(), provider.ClientId()));
    Browser("ignore");
    NextcloudService& nextcloud = Service(6s);
    auto first = std::async(std::launch::async, [&] { return nextcloud.DoLogin(window->Window()); });
    ASSERT_TRUE(WaitForOpenings(1, 10s));
    const std::size_t textsBefore = Texts().size();

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(nextcloud.DoLogin(window->Window()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    ASSERT_TRUE(WaitForOpenings(2, 3s));
    const auto texts = Texts();
    ASSERT_GE(texts.size(), textsBefore + 1);
    EXPECT_EQ(texts[textsBefore], texts[textsBefore - 1]);
    EXPECT_THAT(texts[textsBefore], StartsWith(AddressLine));
    const auto openings = Openings();
    EXPECT_EQ(openings[0].at("opened"), openings[1].at("opened"));

    // Nobody logs in: the time limit ends the wait.
    EXPECT_FALSE(first.get());
    EXPECT_EQ(Texts().back(), Timeout);
    EXPECT_EQ(cloud.Server().Requests().size(), 1u);
}

// A provider that answers as the test scripts it, for answers the real one never gives.
class ScriptedProviderTest : public NextcloudLoginTest {
protected:
    test::LocalHttpServer provider;

    json Discovery() const
    {
        return {
            {"issuer", provider.Origin()},
            {"authorization_endpoint", provider.Url("/auth")},
            {"token_endpoint", provider.Url("/token")},
            {"userinfo_endpoint", provider.Url("/me")},
            {"revocation_endpoint", provider.Url("/revoke")},
            {"code_challenge_methods_supported", {"S256"}},
        };
    }

    static test::HttpRoute Json(const std::string& method, const std::string& path, const json& body, int status = 200)
    {
        return test::HttpRoute{.Method = method,
                               .Path = path,
                               .Status = status,
                               .Headers = {{"Content-Type", "application/json"}},
                               .Body = body.dump()};
    }

    // WebFinger names the scripted provider; its discovery document and further routes as given.
    void Script(const json& discovery, std::vector<test::HttpRoute> routes = {})
    {
        cloud.SetWebFinger(test::StandInCloud::WebFingerDocument(provider.Origin(), "nmlauncher"));
        routes.insert(routes.begin(), Json("GET", "/.well-known/openid-configuration", discovery));
        provider.SetRoutes(routes);
    }
};

TEST_F(ScriptedProviderTest, DiscoveryFailuresEndTheLoginWithTheirText)
{
    const std::string cloudOrigin = cloud.Origin();
    const std::string issuer = provider.Origin();
    const std::string webFingerUrl = cloudOrigin + "/.well-known/webfinger?resource=" + "http%3A%2F%2F127.0.0.1%3A" +
                                     std::to_string(cloud.Server().Port()) +
                                     "&rel=http%3A%2F%2Fopenid.net%2Fspecs%2Fconnect%2F1.0%2Fissuer&platform=desktop";
    json noEndpoint = Discovery();
    noEndpoint.erase("token_endpoint");
    json otherCase = Discovery();
    otherCase["issuer"] = "HTTP://127.0.0.1:" + std::to_string(provider.Port());
    json noIssuer = Discovery();
    noIssuer.erase("issuer");
    json noIssuerLink = test::StandInCloud::WebFingerDocument(issuer, "nmlauncher");
    noIssuerLink["links"][0]["rel"] = "http://webfinger.net/rel/profile-page";
    json noClientId = test::StandInCloud::WebFingerDocument(issuer, "nmlauncher");
    noClientId["properties"].erase(NM_WEBFINGER_CLIENT_ID_KEY_TEXT);

    const struct {
        std::string name;
        std::optional<test::HttpRoute> webFinger;
        std::optional<json> discovery;
        std::vector<std::string> texts;
    } cases[] = {
        {"WebFinger 404",
         test::HttpRoute{.Status = 404},
         std::nullopt,
         {"Fehler bei der Kontaktaufnahme zu Nextcloud: GET '" + webFingerUrl + "' - 'Not Found'"}},
        {"WebFinger HTML",
         test::HttpRoute{.Body = "<html>down</html>"},
         std::nullopt,
         {"Unverständliche Antwort von '" + webFingerUrl + "' - 'OK'"}},
        {"no issuer link",
         test::HttpRoute{.Body = noIssuerLink.dump()},
         std::nullopt,
         {"Die Cloud '" + cloudOrigin + "' nennt keinen OIDC Issuer. Bitte den Serverbetreiber informieren!"}},
        {"no client id",
         test::HttpRoute{.Body = noClientId.dump()},
         std::nullopt,
         {"Die Cloud '" + cloudOrigin +
          "' nennt keine OIDC Client ID für die Plattform 'desktop'. Bitte den Serverbetreiber informieren "
          "(WEBFINGER_DESKTOP_OIDC_CLIENT_ID)!"}},
        {"discovery 404",
         std::nullopt,
         std::nullopt,
         {"Der Anmeldedienst '" + issuer + "/.well-known/openid-configuration' antwortet nicht: 'Not Found'"}},
        {"issuer in other case",
         std::nullopt,
         otherCase,
         {"Der Anmeldedienst '" + otherCase["issuer"].get<std::string>() + "' passt nicht zum erwarteten Issuer '" +
          issuer + "'. Login abgebrochen!"}},
        {"no issuer in the document",
         std::nullopt,
         noIssuer,
         {"Der Anmeldedienst '' passt nicht zum erwarteten Issuer '" + issuer + "'. Login abgebrochen!"}},
        {"no token endpoint",
         std::nullopt,
         noEndpoint,
         {"Der Anmeldedienst '" + issuer + "' nennt keinen Authorization- oder Token-Endpunkt. Login abgebrochen!"}},
    };
    for (const auto& c : cases) {
        window = std::make_unique<test::HeadlessWindow>();
        cloud.SetWebFinger(test::StandInCloud::WebFingerDocument(issuer, "nmlauncher"));
        if (c.webFinger) cloud.SetWebFingerRoute(*c.webFinger);
        provider.SetRoutes(c.discovery ? std::vector{Json("GET", "/.well-known/openid-configuration", *c.discovery)}
                                       : std::vector<test::HttpRoute>{});
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Service().DoLogin(window->Window())) << c.name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Texts(), c.texts) << c.name;
    }
}

TEST_F(ScriptedProviderTest, IssuerDifferingByATrailingSlashAndWeakPkceGoOnToTheBrowser)
{
    const struct {
        std::string name;
        std::string webFingerIssuer;
        std::string documentIssuer;
        std::optional<json> methods;
        bool warns;
    } cases[] = {
        {"slash in WebFinger", provider.Origin() + "/", provider.Origin(), json{"S256"}, false},
        {"slash in the document", provider.Origin(), provider.Origin() + "//", json{"S256"}, false},
        {"plain only", provider.Origin(), provider.Origin(), json{"plain"}, true},
        {"empty list", provider.Origin(), provider.Origin(), json::array(), true},
        {"small letters", provider.Origin(), provider.Origin(), json{"s256"}, true},
        {"no list", provider.Origin(), provider.Origin(), std::nullopt, false},
    };
    Browser("ignore");
    for (const auto& c : cases) {
        window = std::make_unique<test::HeadlessWindow>();
        json discovery = Discovery();
        discovery["issuer"] = c.documentIssuer;
        if (c.methods)
            discovery["code_challenge_methods_supported"] = *c.methods;
        else
            discovery.erase("code_challenge_methods_supported");
        provider.SetRoutes({Json("GET", "/.well-known/openid-configuration", discovery)});
        cloud.SetWebFinger(test::StandInCloud::WebFingerDocument(c.webFingerIssuer, "nmlauncher"));
        EXPECT_FALSE(Service(1500ms).DoLogin(window->Window())) << c.name;
        auto texts = Texts();
        ASSERT_GE(texts.size(), 2u) << c.name;
        const std::string warning = "Der Anmeldedienst '" + c.webFingerIssuer +
                                    "' unterstützt laut eigener Angabe kein PKCE mit S256 - der Login wird "
                                    "vermutlich fehlschlagen.";
        if (c.warns) {
            EXPECT_EQ(texts.front(), warning) << c.name;
            texts.erase(texts.begin());
        }
        EXPECT_EQ(texts.front(), Starting) << c.name;
        EXPECT_EQ(texts.back(), Timeout) << c.name;
        EXPECT_EQ(provider.Requests().back().Target, "/.well-known/openid-configuration") << c.name;
    }
}

TEST_F(ScriptedProviderTest, CallbackAndTokenFailuresEndTheLoginWithTheirText)
{
    const std::string idToken = "x.e30.y"; // claims {} carry no nonce
    const json token{{"access_token", "secret-token"}, {"token_type", "Bearer"}, {"id_token", idToken}};
    const struct {
        std::string name;
        std::string callback;
        std::vector<test::HttpRoute> routes;
        bool withUserInfo;
        std::vector<std::string> lastTexts;
    } cases[] = {
        {"rejected with description",
         "error=access_denied&error_description=nope&state={state}",
         {},
         true,
         {"Der Anmeldedienst hat den Login abgelehnt: 'access_denied' - 'nope'"}},
        {"rejected, foreign state",
         "error=access_denied&state=foreign",
         {},
         true,
         {"Der Anmeldedienst hat den Login abgelehnt: 'access_denied' - ''"}},
        {"foreign state",
         "code=c1&state=foreign",
         {},
         true,
         {"Die Antwort des Anmeldedienstes gehört nicht zu diesem Login-Versuch. Login abgebrochen!"}},
        {"no state",
         "code=c1",
         {},
         true,
         {"Die Antwort des Anmeldedienstes gehört nicht zu diesem Login-Versuch. Login abgebrochen!"}},
        {"no code",
         "state={state}",
         {},
         true,
         {"Die Antwort des Anmeldedienstes enthält keinen Authorization Code. Login abgebrochen!"}},
        {"invalid_grant",
         "code=c1&state={state}",
         {Json("POST", "/token", {{"error", "invalid_grant"}}, 400)},
         true,
         {"Der Anmeldedienst hat keinen Access Token ausgestellt: 'invalid_grant' - ''"}},
        {"token answer no JSON",
         "code=c1&state={state}",
         {test::HttpRoute{.Method = "POST", .Path = "/token", .Status = 502, .Body = "<html>bad gateway</html>"}},
         true,
         {"Unverständliche Antwort von '" + provider.Url("/token") + "' - 'Bad Gateway'",
          "Der Anmeldedienst hat keinen Access Token ausgestellt: 'Bad Gateway' - ''"}},
        {"userinfo 401",
         "code=c1&state={state}",
         {Json("POST", "/token", token), test::HttpRoute{.Method = "GET", .Path = "/me", .Status = 401}},
         true,
         {"Der Benutzername konnte nicht abgefragt werden: 'Unauthorized'"}},
        {"userinfo without name",
         "code=c1&state={state}",
         {Json("POST", "/token", token), Json("GET", "/me", {{"name", "Alice"}})},
         true,
         {"Der Anmeldedienst nennt keinen Benutzernamen. Login abgebrochen!"}},
        {"no name anywhere",
         "code=c1&state={state}",
         {Json("POST", "/token", token)},
         false,
         {"Der Anmeldedienst nennt weder einen Benutzernamen im ID Token noch einen Userinfo-Endpunkt. Login "
          "abgebrochen!"}},
    };
    for (const auto& c : cases) {
        window = std::make_unique<test::HeadlessWindow>();
        json discovery = Discovery();
        if (!c.withUserInfo) discovery.erase("userinfo_endpoint");
        Script(discovery, c.routes);
        Browser("callback:" + c.callback);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Service().DoLogin(window->Window())) << c.name;
        ::testing::internal::GetCapturedStderr();
        const auto texts = Texts();
        ASSERT_GE(texts.size(), c.lastTexts.size()) << c.name;
        EXPECT_EQ(std::vector(texts.end() - static_cast<std::ptrdiff_t>(c.lastTexts.size()), texts.end()), c.lastTexts)
            << c.name;
        EXPECT_EQ(service->UserName(), std::nullopt) << c.name;
    }
}

// Answers that once crashed the launcher: the login ends with its error text before the browser
// opens, and nothing is sent to an address the login may not use.
TEST_F(ScriptedProviderTest, UnusableProviderAddressesEndTheLoginBeforeTheBrowserOpens)
{
    const std::string refused = "' is no https address, nor an http address of this computer'";
    const auto withEndpoint = [&](const std::string& name, const std::string& address) {
        json discovery = Discovery();
        discovery[name] = address;
        return discovery;
    };
    const struct {
        std::string name;
        std::string issuer; // as WebFinger names it; empty: the provider's origin
        json discovery;
        std::size_t providerRequests; // what the provider gets in this login
        std::string text;
    } cases[] = {
        {"issuer not absolute", "not-absolute", Discovery(), 0,
         "Fehler beim Login: 'The issuer 'not-absolute" + refused},
        {"token endpoint a file", "", withEndpoint("token_endpoint", "file:///etc/passwd"), 1,
         "Fehler beim Login: 'The token endpoint 'file:///etc/passwd" + refused},
        {"token endpoint relative", "", withEndpoint("token_endpoint", "/token"), 1,
         "Fehler beim Login: 'The token endpoint '/token" + refused},
        {"token endpoint plain http elsewhere", "", withEndpoint("token_endpoint", "http://id.example.invalid/token"),
         1, "Fehler beim Login: 'The token endpoint 'http://id.example.invalid/token" + refused},
        {"user-info endpoint ftp", "", withEndpoint("userinfo_endpoint", "ftp://127.0.0.1/me"), 1,
         "Fehler beim Login: 'The user-info endpoint 'ftp://127.0.0.1/me" + refused},
    };
    for (const auto& c : cases) {
        window = std::make_unique<test::HeadlessWindow>();
        Script(c.discovery, {Json("POST", "/token", {{"access_token", "secret-token"}})});
        if (!c.issuer.empty()) cloud.SetWebFinger(test::StandInCloud::WebFingerDocument(c.issuer, "nmlauncher"));
        Browser("callback:code=c1&state={state}");
        const std::size_t requestsBefore = provider.Requests().size();
        EXPECT_FALSE(Service().DoLogin(window->Window())) << c.name;
        // The one text: no wait for the browser, no address line.
        EXPECT_EQ(Texts(), std::vector{c.text}) << c.name;
        EXPECT_EQ(provider.Requests().size() - requestsBefore, c.providerRequests) << c.name;
        EXPECT_EQ(service->UserName(), std::nullopt) << c.name;
    }
}

// However a login fails once the token answer is in, the token is forgotten and revoked.
TEST_F(ScriptedProviderTest, FailureAfterTheTokenAnswerForgetsAndRevokesTheToken)
{
    const struct {
        std::string name;
        std::string accessToken;
        test::HttpRoute userInfo;
        std::vector<std::string> providerRequests; // after discovery
        std::string lastText;                      // its beginning
    } cases[] = {
        {"user-info connection closed",
         "secret-token",
         {.Path = "/me", .CloseWithoutAnswer = true},
         {"POST /token", "GET /me", "POST /revoke"},
         "Fehler beim Login: 'The request GET '" + provider.Url("/me") + "'"},
        {"user-info 500",
         "secret-token",
         {.Path = "/me", .Status = 500},
         {"POST /token", "GET /me", "POST /revoke"},
         "Der Benutzername konnte nicht abgefragt werden: 'Internal Server Error'"},
        {"user-info broken JSON",
         "secret-token",
         {.Path = "/me", .Body = R"({"sub":)"},
         {"POST /token", "GET /me", "POST /revoke"},
         "Der Anmeldedienst nennt keinen Benutzernamen. Login abgebrochen!"},
        {"access token with a line break",
         "secret\r\nX-Injected:1",
         Json("GET", "/me", {{"sub", "s"}}),
         {"POST /token", "POST /revoke"},
         "Fehler beim Login: 'The access token from '" + provider.Url("/token") +
             "' holds a line break or a NUL character'"},
    };
    for (const auto& c : cases) {
        window = std::make_unique<test::HeadlessWindow>();
        Script(Discovery(), {Json("POST", "/token", {{"access_token", c.accessToken}}), c.userInfo,
                             Json("POST", "/revoke", json::object())});
        Browser("callback:code=c1&state={state}");
        const std::size_t discovery = provider.Requests().size();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Service().DoLogin(window->Window())) << c.name;
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Logout Ergebnis: 'OK'\n")) << c.name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(Texts().back(), StartsWith(c.lastText)) << c.name;
        EXPECT_EQ(service->UserName(), std::nullopt) << c.name;

        const auto requests = provider.Requests();
        std::vector<std::string> sent;
        for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(discovery) + 1; request != requests.end();
             ++request)
            sent.push_back(request->Method + " " + request->Target);
        // A request that a reused connection closes on is sent once more over a fresh one.
        sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
        EXPECT_EQ(sent, c.providerRequests) << c.name;
        std::optional<std::string> revoked;
        for (const auto& [name, value] : QueryOf("?" + requests.back().Body))
            if (name == "token") revoked = UnescapeDataString(value);
        EXPECT_EQ(revoked, c.accessToken) << c.name;

        // The next login's request to the cloud carries no token.
        cloud.SetWebFingerRoute(test::HttpRoute{.Status = 404});
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(service->DoLogin(window->Window())) << c.name;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(cloud.Server().Requests().back().Header("Authorization"), std::nullopt) << c.name;
    }
}

TEST_F(ScriptedProviderTest, AnswersInAnUnknownCharsetAreReadAsUtf8)
{
    const std::vector<std::pair<std::string, std::string>> bogus{
        {"Content-Type", "application/json; charset=x-bogus-42"}};
    Script(Discovery(),
           {test::HttpRoute{.Method = "POST",
                            .Path = "/token",
                            .Headers = bogus,
                            .Body = json{{"access_token", "secret-token"}, {"token_type", "Bearer"}}.dump()},
            test::HttpRoute{.Path = "/me", .Headers = bogus, .Body = "{\"preferred_username\":\"J\xC3\xB6rg\"}"}});
    Browser("callback:code=c1&state={state}");
    ASSERT_TRUE(Service().DoLogin(window->Window())) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Texts().back(), "Login erfolgreich als 'J\xC3\xB6rg'");
}

TEST_F(ScriptedProviderTest, LogoutToAnUnusableRevocationAddressIsAStandardErrorLine)
{
    for (const std::string address : {"file:///etc/passwd", "/revoke"}) {
        json discovery = Discovery();
        discovery["revocation_endpoint"] = address;
        Script(discovery, {Json("POST", "/token", {{"access_token", "secret-token"}}),
                           Json("GET", "/me", {{"sub", "s"}}), Json("POST", "/revoke", json::object())});
        Browser("callback:code=c1&state={state}");
        ASSERT_TRUE(Service().DoLogin(window->Window())) << address;
        const std::size_t requestsBefore = provider.Requests().size();

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(service->Logout()) << address;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << address;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Logout fehlgeschlagen: 'The revocation endpoint '" + address +
                      "' is no https address, nor an http address of this computer'\n")
            << address;
        EXPECT_EQ(provider.Requests().size(), requestsBefore) << address;
        EXPECT_EQ(service->UserName(), std::nullopt) << address;
    }
}

TEST_F(ScriptedProviderTest, CodeIsRedeemedWithTheVerifierAndTheUserNamedByUserInfo)
{
    const json token{{"access_token", "secret-token"}, {"token_type", "Bearer"}};
    Script(Discovery(), {Json("POST", "/token", token), Json("GET", "/me", {{"sub", "s-1"}, {"email", "bob@x"}}),
                         test::HttpRoute{.Method = "POST", .Path = "/revoke", .Status = 503}});
    Browser("callback:code=c%2B1&state={state}");
    ASSERT_TRUE(Service().DoLogin(window->Window()));
    EXPECT_EQ(service->UserName(), "bob@x");

    const auto requests = provider.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string address = Texts()[1].substr(AddressLine.size());
    std::string verifierChallenge;
    for (const auto& [name, value] : QueryOf(address))
        if (name == "code_challenge") verifierChallenge = value;
    const auto form = QueryOf("?" + requests[1].Body);
    ASSERT_EQ(form.size(), 5u);
    EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
    EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"code", "c%2B1"}));
    EXPECT_EQ(form[2].first, "redirect_uri");
    EXPECT_EQ(form[3], (std::pair<std::string, std::string>{"client_id", "nmlauncher"}));
    EXPECT_EQ(form[4].first, "code_verifier");
    EXPECT_EQ(NextcloudService::CreateCodeChallenge(form[4].second), verifierChallenge);
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(requests[1].Header("Authorization"), std::nullopt);

    // The cloud's requests now carry the token; the request log shows only its scheme.
    cloud.SetWebFingerRoute(test::HttpRoute{.Status = 404});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(service->DoLogin(window->Window()));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("  Authorization: Bearer ***\n"));
    EXPECT_THAT(printed, ::testing::Not(HasSubstr("secret-token")));
    EXPECT_EQ(cloud.Server().Requests().back().Header("Authorization"), "Bearer secret-token");

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    service->Logout();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Logout Ergebnis: 'ServiceUnavailable'\n");
    ::testing::internal::GetCapturedStderr();
    const auto revocation = QueryOf("?" + provider.Requests().back().Body);
    EXPECT_THAT(revocation, ElementsAre(std::pair<std::string, std::string>{"token", "secret-token"},
                                        std::pair<std::string, std::string>{"token_type_hint", "access_token"},
                                        std::pair<std::string, std::string>{"client_id", "nmlauncher"}));
    EXPECT_EQ(service->UserName(), std::nullopt);
}

TEST_F(NextcloudLoginTest, UnreachableCloudIsALoginErrorAndTheNextLoginStartsAnew)
{
    NextcloudService& nextcloud = Service(60s, "http://127.0.0.1:9");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(nextcloud.DoLogin(window->Window()));
    EXPECT_FALSE(nextcloud.DoLogin(window->Window()));
    ::testing::internal::GetCapturedStdout();
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    // Each login tried anew: both reached the cloud's address.
    for (const auto& text : texts)
        EXPECT_THAT(text, StartsWith("Fehler beim Login: 'The request GET 'http://127.0.0.1:9/.well-known/webfinger?"));
}

TEST(NextcloudReadJson, ReadsAnyStatusAndTellsThePageOnlyWhenThereIsNoRecord)
{
    test::HeadlessWindow window;
    test::LocalHttpServer server;
    HttpClient client;
    const std::string url = server.Url("/answer");
    const struct {
        std::string name;
        test::HttpRoute route;
        std::optional<std::string> error;
        std::string errorLine;
        std::vector<std::string> texts;
    } cases[] = {
        {"error status, JSON body", {.Status = 400, .Body = R"({"error":"invalid_grant"})"}, "invalid_grant", "", {}},
        {"HTML page",
         {.Body = "<html>down</html>"},
         std::nullopt,
         "Antwort von '" + url + "' konnte nicht gelesen werden: '",
         {"Unverständliche Antwort von '" + url + "' - 'OK'"}},
        {"null", {.Body = "null"}, std::nullopt, "", {"Unverständliche Antwort von '" + url + "' - 'OK'"}},
        {"no reason phrase",
         {.Status = 404, .Reason = "", .Body = "null"},
         std::nullopt,
         "",
         {"Unverständliche Antwort von '" + url + "' - 'Not Found'"}},
    };
    std::size_t seen = 0;
    for (auto c : cases) {
        c.route.Path = "/answer";
        server.SetRoutes({c.route});
        ::testing::internal::CaptureStderr();
        const auto token = NextcloudService::ReadJson<TokenResponse>(window.Window(), client.Get(url));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(token.has_value(), c.error.has_value()) << c.name;
        if (token) {
            EXPECT_EQ(token->Error, c.error) << c.name;
        }
        if (c.errorLine.empty())
            EXPECT_EQ(errors, "") << c.name;
        else
            EXPECT_THAT(errors, StartsWith(c.errorLine)) << c.name;
        const auto texts = window.MessageTexts();
        EXPECT_EQ(std::vector(texts.begin() + static_cast<std::ptrdiff_t>(seen), texts.end()), c.texts) << c.name;
        seen = texts.size();
    }
}

TEST_F(NextcloudLoginTest, LogoutBeforeAnyLoginSendsNothing)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Service().Logout();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(cloud.Server().Requests().empty());
}

} // namespace
} // namespace nm

/*
 * Checks how WebFingerResponse reads a WebFinger descriptor from JSON, what its OIDC helpers
 * derive from it and how it is written back. Each test builds the record through Lean, either from
 * a whole JSON text or through two helpers that place one member into an otherwise empty object.
 * OidcIssuer searches the links, while OidcClientId and OidcScopes look up the properties under a
 * key the caller supplies, and GetProperty exposes the raw property value. Reading throws
 * JsonError for a member of the wrong kind, and LeanWritten gives the text written back.
 */
#include "../Platform/Json/JsonLines.hpp"
#include "LeanReading.hpp"

using namespace nm;

namespace {

// Both helpers take their property key as an argument, so the tests pass these two keys in.
constexpr std::string_view ClientIdKey = "http://cloud.example.invalid/ns/oidc/client_id";
constexpr std::string_view ScopesKey = "http://cloud.example.invalid/ns/oidc/scopes";

// Places the given JSON text as the value of "properties" and dereferences the Lean result without
// a check, so every text passed here must read without error.
WebFingerResponse WithProperties(const std::string& properties)
{
    return *Lean<WebFingerResponse>(R"({"properties": )" + properties + "}");
}

// Works like WithProperties for the "links" member; texts such as "null" or "[]" stand for the
// whole member.
WebFingerResponse WithLinks(const std::string& links)
{
    return *Lean<WebFingerResponse>(R"({"links": )" + links + "}");
}

} // namespace

TEST(WebFingerRecord, ReadsADescriptorWithTheLowerCaseNamesOfItsStandard)
{
    const auto descriptor = Lean<WebFingerResponse>(R"({
      "subject": "acct:spieler@cloud.example.invalid",
      "aliases": ["https://cloud.example.invalid/spieler"],
      "properties": {
        "http://cloud.example.invalid/ns/oidc/client_id": "nmlauncher",
        "http://cloud.example.invalid/ns/oidc/scopes": ["openid", "profile"],
        "http://example.invalid/count": 3
      },
      "links": [
        {
          "rel": "http://openid.net/specs/connect/1.0/issuer",
          "type": "application/json",
          "href": "https://id.example.invalid/realms/nebelmoor",
          "titles": {"de": "Anmeldung", "en-us": null},
          "properties": {"http://example.invalid/x": {"nested": [1]}}
        }
      ],
      "expires": "2030-01-01T00:00:00Z"
    })");
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->Subject, "acct:spieler@cloud.example.invalid");
    // Aliases, Properties and Links are dereferenced, so an absent member can be told apart from
    // an empty one; each link entry is dereferenced again because an entry may itself be null.
    EXPECT_EQ(descriptor->Aliases->size(), 1u);
    // The count is three, not two, because the numeric property is kept as well: properties hold
    // any JSON value, and only the helpers filter by kind.
    EXPECT_EQ(descriptor->Properties->size(), 3u);
    const WebFingerResponse::Link& link = *descriptor->Links->front();
    EXPECT_EQ(link.Type, "application/json");
    EXPECT_EQ(link.Titles->at("de"), "Anmeldung");
    // A null title stays as an entry whose value is empty instead of being dropped.
    EXPECT_EQ(link.Titles->at("en-us"), std::nullopt);
    EXPECT_EQ(link.Properties->size(), 1u);

    // The issuer is the href of the link whose rel is the issuer relation, here the only link.
    EXPECT_EQ(descriptor->OidcIssuer(), "https://id.example.invalid/realms/nebelmoor");
    EXPECT_EQ(descriptor->OidcClientId(ClientIdKey), "nmlauncher");
    EXPECT_EQ(descriptor->OidcScopes(ScopesKey), (std::vector<std::string>{"openid", "profile"}));

    // The same members are also read under capitalised names, the spelling the record writes back.
    const auto capitalised = Lean<WebFingerResponse>(
        R"({"Subject": "s", "Aliases": [], "Properties": {}, "Links": [{"Rel": "r", "Href": "h"}]})");
    EXPECT_EQ(capitalised->Subject, "s");
    EXPECT_TRUE(capitalised->Aliases->empty());
    EXPECT_TRUE(capitalised->Properties->empty());
    EXPECT_EQ(capitalised->Links->front()->Href, "h");
}

TEST(WebFingerRecord, IssuerIsTheHrefOfTheFirstLinkWithTheIssuerRelation)
{
    struct Case {
        std::string name;
        std::string links;
        std::optional<std::string> issuer;
    };
    // Traced cases: the first link whose rel matches, compared without regard to letter case,
    // decides the result. If that link has no href, the result is empty even though a later
    // matching link has one. An empty href is returned as an empty string, a rel with a trailing
    // slash does not match, and null entries and links without rel are skipped.
    const Case cases[] = {
        {"after other relations",
         R"([{"rel": "self", "href": "a"}, {"rel": "http://openid.net/specs/connect/1.0/issuer", "href": "b"}])", "b"},
        {"relation in other letter case", R"([{"rel": "HTTP://OpenID.net/specs/connect/1.0/ISSUER", "href": "c"}])",
         "c"},
        {"first match without href",
         R"([{"rel": "http://openid.net/specs/connect/1.0/issuer"},
             {"rel": "http://openid.net/specs/connect/1.0/issuer", "href": "d"}])",
         std::nullopt},
        {"empty href", R"([{"rel": "http://openid.net/specs/connect/1.0/issuer", "href": ""}])", ""},
        {"null entries and absent relations are passed over",
         R"([null, {"href": "x"}, {"rel": "http://openid.net/specs/connect/1.0/issuer", "href": "e"}])", "e"},
        {"no matching relation", R"([{"rel": "http://openid.net/specs/connect/1.0/issuer/", "href": "f"}])",
         std::nullopt},
        {"no links", "[]", std::nullopt},
        {"links null", "null", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithLinks(c.links).OidcIssuer(), c.issuer) << c.name;
    // A descriptor with no links member at all gives no issuer either.
    EXPECT_EQ(Lean<WebFingerResponse>("{}")->OidcIssuer(), std::nullopt);
}

TEST(WebFingerRecord, ClientIdIsTheStringUnderTheExactKey)
{
    struct Case {
        std::string properties;
        std::optional<std::string> clientId;
    };
    // The key must match letter for letter, and the value must be a JSON string, empty allowed; a
    // number, null, an object or a boolean gives nothing. With the key repeated, the later value
    // "b" is the one returned.
    const Case cases[] = {
        {R"({"http://cloud.example.invalid/ns/oidc/client_id": "nmlauncher"})", "nmlauncher"},
        {R"({"http://cloud.example.invalid/ns/oidc/client_id": ""})", ""},
        {R"({"http://cloud.example.invalid/ns/oidc/CLIENT_ID": "nmlauncher"})", std::nullopt},
        {R"({"http://cloud.example.invalid/ns/oidc/client_id": 5})", std::nullopt},
        {R"({"http://cloud.example.invalid/ns/oidc/client_id": null})", std::nullopt},
        {R"({"http://cloud.example.invalid/ns/oidc/client_id": {"id": "x"}})", std::nullopt},
        {R"({"http://cloud.example.invalid/ns/oidc/client_id": true})", std::nullopt},
        {R"({"http://cloud.example.invalid/ns/oidc/client_id": "a", "http://cloud.example.invalid/ns/oidc/client_id": "b"})",
         "b"},
        {"{}", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithProperties(c.properties).OidcClientId(ClientIdKey), c.clientId) << c.properties;
}

TEST(WebFingerRecord, ScopesComeFromAnArrayOfStringsOrABlankSeparatedText)
{
    using Scopes = std::vector<std::string>;
    struct Case {
        std::string value;
        Scopes scopes;
    };
    // An array keeps its strings in order, with empties, duplicates and inner spaces untouched,
    // and drops every other element. A text is cut only at plain spaces; each piece then loses
    // surrounding tabs, line breaks and the escaped non-ASCII spaces, and empty pieces vanish. So
    // "openid\tprofile email" gives two scopes, with the tab staying inside the first. Any other
    // kind of value gives no scopes.
    const Case cases[] = {
        {R"(["openid", 1, "profile", null, {"a": 1}, "", "openid", " email "])",
         {"openid", "profile", "", "openid", " email "}},
        {R"([1, null, true])", {}},
        {R"("openid profile email")", {"openid", "profile", "email"}},
        {R"("  openid   profile  ")", {"openid", "profile"}},
        {R"("openid\tprofile email")", {"openid\tprofile", "email"}},
        {R"("openid \tprofile\n \u00A0 \u3000email\u2003 openid")", {"openid", "profile", "email", "openid"}},
        {R"("")", {}},
        {R"("   ")", {}},
        {"null", {}},
        {"42", {}},
        {"true", {}},
        {R"({"scope": "openid"})", {}},
    };
    for (const Case& c : cases) {
        const std::string properties = R"({"http://cloud.example.invalid/ns/oidc/scopes": )" + c.value + "}";
        EXPECT_EQ(WithProperties(properties).OidcScopes(ScopesKey), c.scopes) << c.value;
    }
    // A missing key and a missing properties member both give an empty list rather than an error.
    EXPECT_TRUE(WithProperties("{}").OidcScopes(ScopesKey).empty());
    EXPECT_TRUE(Lean<WebFingerResponse>("{}")->OidcScopes(ScopesKey).empty());
}

TEST(WebFingerRecord, GetPropertyComparesKeysExactlyAndKeepsNull)
{
    // The two keys differ only in letter case, so the lookups show that case matters.
    const WebFingerResponse descriptor = WithProperties(R"({"k": null, "K": [1, 2]})");
    // GetProperty returns a pointer: null means the key is absent, while a JSON null stored under
    // the key gives a non-null pointer to a null value.
    ASSERT_NE(descriptor.GetProperty("k"), nullptr);
    EXPECT_TRUE(descriptor.GetProperty("k")->IsNull());
    EXPECT_EQ(descriptor.GetProperty("K")->Elements().size(), 2u);
    EXPECT_EQ(descriptor.GetProperty("missing"), nullptr);
    EXPECT_EQ(Lean<WebFingerResponse>("{}")->GetProperty("k"), nullptr);
}

TEST(WebFingerRecord, RefusesStoredMembersOfTheWrongKind)
{
    // Each text puts a wrong kind into a stored member, including inside a link (a titles value,
    // rel), and reading throws rather than skipping the member. No property value appears here
    // because properties accept any kind.
    const std::string_view refused[] = {
        R"({"links": "https://id.example.invalid"})",
        R"({"links": {"rel": "x"}})",
        R"({"subject": 5})",
        R"({"aliases": "a"})",
        R"({"aliases": [1]})",
        R"({"properties": []})",
        R"({"links": [{"titles": {"de": 5}}]})",
        R"({"links": [{"rel": ["x"]}]})",
    };
    for (std::string_view json : refused)
        EXPECT_THROW(Lean<WebFingerResponse>(json), JsonError) << json;
}

TEST(WebFingerRecord, WritesStoredMembersOnlyWithPropertyValuesAsRead)
{
    // Reads lower-case names and checks the written form: names are capitalised, the absent
    // aliases are written as null, the property values come out exactly as read (1.50 keeps its
    // trailing zero), and the null link entry is kept. The helper results are not part of the
    // written text.
    const auto descriptor = Lean<WebFingerResponse>(
        R"({"subject": "s", "properties": {"p": {"n": 1.50, "l": [true, null]}}, "links": [null]})");
    EXPECT_EQ(LeanWritten(*descriptor), JsonLines({
                                            "{",
                                            R"(  "Subject": "s",)",
                                            R"(  "Aliases": null,)",
                                            R"(  "Properties": {)",
                                            R"(    "p": {)",
                                            R"(      "n": 1.50,)",
                                            R"(      "l": [)",
                                            "        true,",
                                            "        null",
                                            "      ]",
                                            "    }",
                                            "  },",
                                            R"(  "Links": [)",
                                            "    null",
                                            "  ]",
                                            "}",
                                        }));
}

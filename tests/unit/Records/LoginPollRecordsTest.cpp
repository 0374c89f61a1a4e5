/*
 * Tests of the lean records for the polling login flow: PollRequest, PollResponse, and
 * LoginResponse with its nested poll object. Reading goes through Lean<T>, and expected failures
 * are inspected through LeanError<T>. Writing goes through LeanWritten and is compared with
 * JsonLines of the expected lines.
 */
#include "../Platform/Json/JsonLines.hpp"
#include "LeanReading.hpp"

using namespace nm;

// The token property must be present but may be null. Its name matches in any letter case, and
// undeclared members such as extra are ignored, unlike in the precise context.
TEST(PollRequestRecord, RequiresTheTokenMember)
{
    EXPECT_NE(LeanError<PollRequest>("{}").find("required property 'token' of PollRequest is missing"),
              std::string::npos);
    EXPECT_THROW(Lean<PollRequest>(R"({"tokens": "t"})"), JsonError);
    EXPECT_EQ(Lean<PollRequest>(R"({"token": null})")->Token, std::nullopt);
    EXPECT_EQ(Lean<PollRequest>(R"({"token": "t"})")->Token, "t");
    EXPECT_EQ(Lean<PollRequest>(R"({"Token": "t", "extra": 1})")->Token, "t");
    EXPECT_EQ(Lean<PollRequest>(R"({"TOKEN": "t"})")->Token, "t");
    EXPECT_EQ(Lean<PollRequest>("null"), std::nullopt);
    EXPECT_THROW(Lean<PollRequest>(R"({"token": 5})"), JsonError);
}

// A default PollRequest writes its token as null rather than omitting it.
TEST(PollRequestRecord, WritesTheLowerCaseTokenName)
{
    EXPECT_EQ(LeanWritten(PollRequest{"abc"}), JsonLines({"{", R"(  "token": "abc")", "}"}));
    EXPECT_EQ(LeanWritten(PollRequest{}), JsonLines({"{", R"(  "token": null)", "}"}));
}

// The camel-case JSON names fill the members, and a missing name leaves its member absent.
TEST(PollResponseRecord, ReadsNamesInAnyLetterCase)
{
    const auto response = Lean<PollResponse>(
        R"({"server": "https://cloud.example.invalid", "loginName": "spieler", "appPassword": "pw"})");
    EXPECT_EQ(response->Server, "https://cloud.example.invalid");
    EXPECT_EQ(response->LoginName, "spieler");
    EXPECT_EQ(response->AppPassword, "pw");
    EXPECT_EQ(Lean<PollResponse>("{}")->Server, std::nullopt);
}

// A null or missing poll leaves Poll empty, while a string or an array in its place is a
// JsonError.
TEST(LoginResponseRecord, ReadsTheNestedPollObject)
{
    const auto login = Lean<LoginResponse>(
        R"({"poll": {"token": "t", "endpoint": "https://cloud.example.invalid/poll"}, "login": "https://l"})");
    ASSERT_TRUE(login->Poll);
    EXPECT_EQ(login->Poll->Token, "t");
    EXPECT_EQ(login->Poll->Endpoint, "https://cloud.example.invalid/poll");
    EXPECT_EQ(login->Login, "https://l");

    EXPECT_FALSE(Lean<LoginResponse>(R"({"Poll": null})")->Poll);
    EXPECT_FALSE(Lean<LoginResponse>(R"({"Login": "x"})")->Poll);
    EXPECT_THROW(Lean<LoginResponse>(R"({"Poll": "t"})"), JsonError);
    EXPECT_THROW(Lean<LoginResponse>(R"({"Poll": [{"token": "t"}]})"), JsonError);
}

// LoginResponse is written with capitalised names; the nested poll gets four-space indentation and
// its closing brace is followed by a comma.
TEST(LoginResponseRecord, WritesThePollAsANestedObject)
{
    LoginResponse login;
    login.Poll = LoginResponse::InternalPoll{"t", std::nullopt};
    EXPECT_EQ(LeanWritten(login), JsonLines({
                                      "{",
                                      R"(  "Poll": {)",
                                      R"(    "Token": "t",)",
                                      R"(    "Endpoint": null)",
                                      "  },",
                                      R"(  "Login": null)",
                                      "}",
                                  }));
}

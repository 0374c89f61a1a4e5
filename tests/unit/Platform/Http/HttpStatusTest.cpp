/*
 * Tests the status code table and HttpResponse::EnsureSuccessStatusCode. Each table case pairs a
 * code with its name and standard reason phrase. Codes outside the table, whether in range or not,
 * must give the number as the name and an empty phrase.
 */
#include "Platform/Http/HttpStatus.hpp"
#include "ParamName.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Http/HttpResponse.hpp"

#include <gtest/gtest.h>

namespace nm {
namespace {

struct StatusCase {
    int Code;
    const char* Name;
    const char* Phrase;
};

class HttpStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(HttpStatusTest, NameAndStandardPhrase)
{
    const auto& c = GetParam();
    EXPECT_EQ(HttpStatusName(c.Code), c.Name);
    EXPECT_EQ(HttpStandardReasonPhrase(c.Code), c.Phrase);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpStatusTest,
    testing::Values(StatusCase{200, "OK", "OK"}, StatusCase{204, "NoContent", "No Content"},
                    StatusCase{207, "MultiStatus", "Multi-Status"}, StatusCase{302, "Found", "Found"},
                    StatusCase{301, "MovedPermanently", "Moved Permanently"},
                    StatusCase{400, "BadRequest", "Bad Request"}, StatusCase{401, "Unauthorized", "Unauthorized"},
                    StatusCase{404, "NotFound", "Not Found"}, StatusCase{429, "TooManyRequests", "Too Many Requests"},
                    StatusCase{503, "ServiceUnavailable", "Service Unavailable"},
                    StatusCase{100, "Continue", "Continue"},
                    StatusCase{511, "NetworkAuthenticationRequired", "Network Authentication Required"},
                    // Codes without a name: the number, and no phrase.
                    StatusCase{299, "299", ""}, StatusCase{418, "418", ""}, StatusCase{0, "0", ""},
                    StatusCase{600, "600", ""}),
    [](const auto& info) {
        // The test name joins code and name, so an unnamed code reads like "418 418".
        return nm::test::ParamName(info.index, std::to_string(info.param.Code) + " " + info.param.Name);
    });

TEST(HttpResponseTest, EnsureSuccessStatusCodeNamesCodeAndReason)
{
    // The whole range from 200 to 299 counts as success, including 299, which has no name.
    for (int code : {200, 204, 299})
        EXPECT_NO_THROW(HttpResponse{.StatusCode = code}.EnsureSuccessStatusCode());

    HttpResponse notFound{.StatusCode = 404, .ReasonPhrase = "Not Found"};
    try {
        notFound.EnsureSuccessStatusCode();
        FAIL() << "no error";
    } catch (const HttpRequestError& e) {
        // The message gives the code and, in parentheses, the response's own reason phrase.
        EXPECT_STREQ(e.what(), "Response status code does not indicate success: 404 (Not Found).");
    }
    // A redirect and a code just below 200 both count as failure.
    EXPECT_THROW(HttpResponse{.StatusCode = 302}.EnsureSuccessStatusCode(), HttpRequestError);
    EXPECT_THROW(HttpResponse{.StatusCode = 199}.EnsureSuccessStatusCode(), HttpRequestError);
}

} // namespace
} // namespace nm

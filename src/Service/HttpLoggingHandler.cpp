#include "Service/HttpLoggingHandler.hpp"

#include <iostream>

namespace nm {

namespace {
// The Authorization value shows only its scheme; a value of one word has no scheme to show.
std::string MaskedAuthorization(const std::string& value)
{
    auto blank = value.find(' ');
    return blank == std::string::npos ? "***" : value.substr(0, blank) + " ***";
}

void AppendHeaders(std::string& out, const HttpHeaders& headers)
{
    for (const auto& entry : headers.Entries()) {
        std::string value = JoinHeaderValues(entry.Values);
        if (EqualsIgnoringAsciiCase(entry.Name, "Authorization")) value = MaskedAuthorization(value);
        out += "  " + entry.Name + ": " + value + "\n";
    }
}

// One write per piece, so concurrent requests never split a line.
void Print(const std::string& text)
{
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}
} // namespace

HttpResponse HttpLoggingHandler::Send(const HttpRequest& request, const HttpSendOptions& options)
{
    std::string description = "Request:\nMethod: " + request.Method + ", RequestUri: '" +
                              (request.Uri.empty() ? "<null>" : request.Uri) + "', Version: " + request.Version +
                              ", Content: " + (request.Content ? request.Content->KindName() : "<null>") +
                              ", Headers:\n{\n";
    AppendHeaders(description, request.Headers);
    if (request.Content) AppendHeaders(description, request.Content->Headers());
    description += "}\n";
    Print(description);
    if (request.Content) Print(request.Content->ReadAsString() + "\n");
    Print("\n");
    return Inner().Send(request, options);
}

} // namespace nm

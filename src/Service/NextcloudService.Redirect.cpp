/*
 * Answers the loopback HTTP requests that arrive while a login waits for the provider's redirect.
 * Connections are taken one at a time, and one read of each is examined. A request whose target
 * starts with the callback path gets a success page, and its decoded query is returned; any other
 * request gets a 404 page and the wait goes on. A stop request, a cancellation or a socket error
 * ends the wait with nothing returned.
 */
#include "Service/NextcloudService.hpp"
#include "Platform/Errors.hpp"
#include "Platform/Json/Utf8.hpp"
#include "Platform/Net/TcpListener.hpp"

#include <iostream>
#include <system_error>

namespace nm {

namespace {

constexpr std::string_view CallbackPrefix = "/oidc/callback?";
// Only one read of at most this many bytes is looked at, so a longer request line is cut short.
constexpr std::size_t ReadBufferSize = 8192;

// The request target: the second blank-separated piece of the first line (up to the first CR).
std::optional<std::string> RequestTarget(std::string_view request)
{
    // Example: "GET /oidc/callback?code=a HTTP/1.1\r\n…" gives "/oidc/callback?code=a". A line
    // without a blank gives nothing, and "GET /x" without a second blank gives "/x".
    const std::string_view line = request.substr(0, request.find('\r'));
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(first + 1);
    return std::string(rest.substr(0, rest.find(' ')));
}

// Gives -1 for any character that is not a hex digit, which ends a run of escapes.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" as a blank, then percent escapes decoded as UTF-8; escapes that start no valid escape or give
// no valid UTF-8 stay as written.
std::string DecodeQueryText(std::string_view text)
{
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of escapes, decoded together so that multi-byte characters come out whole.
        std::string bytes;
        std::vector<std::size_t> starts;
        std::size_t j = i;
        // Both hex digits must lie inside the text. Example: "%C3%A4" collects two bytes that
        // decode together into one character.
        while (j + 2 < text.size() && text[j] == '%' && HexValue(text[j + 1]) >= 0 && HexValue(text[j + 2]) >= 0) {
            starts.push_back(j);
            bytes += static_cast<char>(HexValue(text[j + 1]) * 16 + HexValue(text[j + 2]));
            j += 3;
        }
        if (bytes.empty()) {
            // Only a literal "+" becomes a blank; an escaped "%2B" decodes to "+".
            result += text[i] == '+' ? ' ' : text[i];
            ++i;
            continue;
        }
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t start = pos;
            if (Utf8::Decode(bytes, pos)) {
                result.append(bytes, start, pos - start);
            } else {
                // A byte that starts no valid UTF-8 keeps its three written characters, and
                // decoding retries from the next byte. "%FF" therefore stays "%FF".
                result.append(text.substr(starts[start], 3));
                pos = start + 1;
            }
        }
        i = j;
    }
    return result;
}

} // namespace

// Returns the query of the first callback request. It returns nothing when stopped between
// connections or ended by OperationCanceled or a system_error, which are logged to stderr.
std::optional<NextcloudService::QueryParameters> NextcloudService::WaitForRedirect(TcpListener& listener,
                                                                                   const std::stop_token& stop)
{
    try {
        while (!stop.stop_requested()) {
            TcpConnection connection = listener.Accept(stop);
            std::string buffer(ReadBufferSize, '\0');
            // Shrinks the buffer to the bytes actually read, so the target is searched only in
            // received data.
            buffer.resize(connection.Read(buffer.data(), buffer.size(), stop));
            // ASCII: every byte above 127 becomes "?".
            for (char& c : buffer)
                if (static_cast<unsigned char>(c) > 127) c = '?';
            const std::optional<std::string> target = RequestTarget(buffer);
            if (target && target->starts_with(CallbackPrefix)) {
                WriteRedirectPage(connection, "200 OK",
                                  "Anmeldung abgeschlossen - dieses Fenster kann geschlossen werden.", stop);
                // Returning ends the wait after the success page is written. A repeated browser
                // request then finds no listener waiting.
                return ParseQuery(std::string_view(*target).substr(CallbackPrefix.size()));
            }
            WriteRedirectPage(connection, "404 Not Found", "Diese Adresse gehört nicht zum Nebelmoor Launcher.", stop);
        }
        return std::nullopt;
    } catch (const OperationCanceled& error) {
        std::cerr << "Warten auf die Antwort des Anmeldedienstes beendet: '" + std::string(error.what()) + "'\n";
    } catch (const std::system_error& error) {
        std::cerr << "Warten auf die Antwort des Anmeldedienstes beendet: '" + std::string(error.what()) + "'\n";
    }
    return std::nullopt;
}

// Content-Length counts the body's bytes, and "Connection: close" tells the browser not to reuse
// the connection.
void NextcloudService::WriteRedirectPage(TcpConnection& connection, std::string_view status, std::string_view message,
                                         const std::stop_token& stop)
{
    const std::string body =
        "<!DOCTYPE html>\r\n"
        "<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Nebelmoor Launcher</title></head>\r\n"
        "<body style=\"font-family:sans-serif;text-align:center;padding-top:4em\"><p>" +
        std::string(message) + "</p></body></html>";
    const std::string header =
        "HTTP/1.1 " + std::string(status) +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    connection.WriteAll(header, stop);
    connection.WriteAll(body, stop);
}

// Splits at "&" and then at the first "=", decoding names and values. Example:
// "code=a%20b&&flag&code=c" gives code "c" and flag "", since empty pieces are skipped and a
// repeated name keeps its last value.
NextcloudService::QueryParameters NextcloudService::ParseQuery(std::string_view query)
{
    QueryParameters parameters;
    while (!query.empty()) {
        const std::string_view piece = query.substr(0, query.find('&'));
        // The min covers the last piece, which has no "&" after it.
        query.remove_prefix(std::min(query.size(), piece.size() + 1));
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos)
            parameters[DecodeQueryText(piece)] = "";
        else
            parameters[DecodeQueryText(piece.substr(0, equals))] = DecodeQueryText(piece.substr(equals + 1));
    }
    return parameters;
}

} // namespace nm

#pragma once

#include "Platform/Http/HttpHeaders.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nm {

// The body of a request, held in memory, with its own content headers.
class HttpContent {
public:
    // "application/x-www-form-urlencoded", the fields in order, blanks as "+".
    static HttpContent FormUrlEncoded(const std::vector<std::pair<std::string, std::string>>& fields);
    // UTF-8 text under the media type with "; charset=utf-8" ("application/json", "text/xml", ...).
    static HttpContent Text(std::string text, std::string_view mediaType = "text/plain");
    // Raw bytes without a content type; set one through Headers() when needed.
    static HttpContent Bytes(std::string bytes);

    const std::string& Data() const { return data_; }
    const HttpHeaders& Headers() const { return headers_; }
    HttpHeaders& Headers() { return headers_; }
    // A short name for the kind of body ("FormUrlEncodedContent", "StringContent", "ByteArrayContent").
    const std::string& KindName() const { return kindName_; }
    // The body as UTF-8 text, decoded by the charset of its Content-Type.
    std::string ReadAsString() const;

private:
    HttpContent(std::string kindName, std::string data) : kindName_(std::move(kindName)), data_(std::move(data)) {}

    std::string kindName_;
    std::string data_;
    HttpHeaders headers_;
};

} // namespace nm

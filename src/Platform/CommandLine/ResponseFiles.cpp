/*
 * Expands "@file" arguments into the tokens of the named file, recursively. Expand walks the
 * arguments while keeping a stack of the files currently open. Each file is read whole, split into
 * lines and tokenised, and its tokens are expanded in turn. Any failure is thrown as an
 * ArgumentError that names the file.
 */
#include "Platform/CommandLine/ResponseFiles.hpp"

#include "Platform/Errors.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nm::cli {

namespace {

bool IsBlank(char c)
{
    // '\n' is not a blank because lines are split on it earlier. '\r' counts as a blank, so CRLF
    // line endings leave no stray character.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

void TokenizeLine(std::string_view line, std::vector<std::string>& tokens)
{
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // A line is a comment only when '#' is its first non-blank character. A '#' later in the line
    // stays part of a token.
    if (i < line.size() && line[i] == '#') return;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        std::string token;
        bool quoted = false;
        // Quotes switch blank handling on and off and are dropped. For example, a"b c"d gives the
        // token "ab cd", "" gives an empty token, and an unclosed quote runs to the end of the
        // line.
        for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                token += line[i];
        }
        tokens.push_back(std::move(token));
    }
}

std::string ReadResponseFile(const std::string& name)
{
    std::error_code error;
    // The error_code overloads report failure through error instead of throwing. is_regular_file
    // follows symlinks, so a link to a file is accepted.
    if (!std::filesystem::is_regular_file(name, error)) {
        if (std::filesystem::exists(name, error))
            throw ArgumentError("Response file '" + name + "' is not a regular file.");
        throw ArgumentError("Response file not found '" + name + "'.");
    }
    std::ifstream file(name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Opening failures leave the stream in a failed state, and that is reported here.
    if (!file) throw ArgumentError("Response file '" + name + "' could not be read.");
    return text.str();
}

void Expand(const std::vector<std::string>& args, std::vector<std::string>& open, std::vector<std::string>& out)
{
    for (const std::string& arg : args) {
        if (arg.empty() || arg.front() != '@') {
            out.push_back(arg);
            continue;
        }
        // A lone "@" gives an empty name, which ReadResponseFile reports as not found. Relative
        // names, including ones inside response files, resolve against the current directory.
        std::string name = arg.substr(1);
        std::string text = ReadResponseFile(name);
        std::error_code error;
        // The canonical path makes "a.rsp" and "./a.rsp" the same key. If canonicalisation fails,
        // the name as written is used.
        std::string key = std::filesystem::canonical(name, error).string();
        if (error) key = name;
        // open holds only the files being expanded at this moment, so the same file may appear
        // twice side by side, and only a cycle is rejected. For example, if a.rsp includes @b.rsp
        // and b.rsp includes @a.rsp, open becomes [a, b] and a is found again.
        if (std::find(open.begin(), open.end(), key) != open.end())
            throw ArgumentError("Response file '" + name + "' includes itself.");
        open.push_back(key);
        Expand(TokenizeResponseText(text), open, out);
        // The file is popped only on success. After a throw, the whole expansion is abandoned.
        open.pop_back();
    }
}

} // namespace

std::vector<std::string> TokenizeResponseText(std::string_view text)
{
    std::vector<std::string> tokens;
    while (!text.empty()) {
        size_t end = text.find('\n');
        TokenizeLine(text.substr(0, end), tokens);
        // Text without a final newline still yields its last line, and text ending in '\n' adds no
        // empty line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return tokens;
}

std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args)
{
    std::vector<std::string> open;
    std::vector<std::string> out;
    Expand(args, open, out);
    return out;
}

} // namespace nm::cli

/*
 * Suggests option names for a word that matched none. The word and each candidate are reduced to a
 * bare lowercase form. The edit distance between them is then compared with a threshold that grows
 * with the name's length, and the close names are returned ordered by that distance.
 */
#include "Platform/CommandLine/SimilarNames.hpp"

#include "Platform/CommandLine/StandardOptions.hpp"
#include "Platform/CommandLine/TextCase.hpp"

#include <algorithm>
#include <utility>

namespace nm::cli {

namespace {

std::string Bare(std::string_view word)
{
    // The cut looks for '=' or ':' only after the leading dashes and slashes. For example,
    // "--Prot=80" becomes "--Prot", then "prot".
    word = word.substr(0, word.find_first_of("=:", word.find_first_not_of("-/")));
    size_t start = word.find_first_not_of("-/");
    // A word made only of dashes and slashes becomes empty, so SimilarOptionNames returns nothing
    // for it.
    return ToLowerAscii(start == std::string_view::npos ? std::string_view() : word.substr(start));
}

// Edit distance counting insertions, deletions, substitutions and swaps of neighbours as one step.
size_t Distance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapping two adjacent characters counts as one step. For example, "prot" versus
            // "port" gives 1 instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::vector<std::string> SimilarOptionNames(const RootCommand& command, std::string_view word)
{
    const std::string bareWord = Bare(word);
    if (bareWord.empty()) return {};
    std::vector<std::pair<size_t, std::string>> close;
    // Only OptionNames are candidates, so help aliases are never suggested.
    for (std::string& name : OptionNames(command)) {
        const std::string bareName = Bare(name);
        size_t distance = Distance(bareWord, bareName);
        // The threshold is one third of the bare name's length, but at least 1. For example,
        // "version" (7) allows 2, so "--verison" at distance 1 is suggested, while "port" (4)
        // allows only 1.
        if (distance <= std::max<size_t>(1, bareName.size() / 3)) close.emplace_back(distance, std::move(name));
    }
    // A stable sort keeps names with the same distance in OptionNames order.
    std::stable_sort(close.begin(), close.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(close.size());
    for (auto& entry : close)
        names.push_back(std::move(entry.second));
    return names;
}

} // namespace nm::cli

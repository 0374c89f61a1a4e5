/*
 * Converts forum dates between JSON strings of the exact form 'yyyy-MM-dd HH:mm:ss' and
 * ForumDateTime values built from local days plus the time of day. Read refuses null and
 * non-string nodes and hands the text to Parse. Write emits Format's text, which Parse reads back.
 */
#include "Service/Forum/ForumDateTimeConverter.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Json/JsonNode.hpp"
#include "Platform/Json/JsonReadContext.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include <cstdio>

namespace nm {
namespace {

// Each '0' marks a place that must hold a digit; every other character must match as written.
constexpr std::string_view Pattern = "0000-00-00 00:00:00";

// The number of the digits at [pos, pos + count).
int Digits(std::string_view text, std::size_t pos, std::size_t count)
{
    int value = 0;
    // Does no checking of its own; Parse calls it only on places already proven to be digits. For
    // example, '0912' at position 0 with count 4 gives 912.
    for (std::size_t i = pos; i < pos + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

ForumDateTime ForumDateTimeConverter::Read(const JsonNode& node, const JsonReadContext& context)
{
    if (node.IsNull()) throw FormatError("The date text at " + context.Where() + " is absent (JSON null)");
    if (node.GetKind() != JsonNode::Kind::String) context.Mismatch("a date string", node);
    return Parse(node.AsString());
}

void ForumDateTimeConverter::Write(JsonWriter& writer, ForumDateTime value)
{
    writer.String(Format(value));
}

ForumDateTime ForumDateTimeConverter::Parse(std::string_view text)
{
    using namespace std::chrono;
    const auto refuse = [&] {
        throw FormatError("The date text '" + std::string(text) + "' is not in the form yyyy-MM-dd HH:mm:ss");
    };
    if (text.size() != Pattern.size()) refuse();
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (Pattern[i] == '0' ? !digit : text[i] != Pattern[i]) refuse();
    }
    const year_month_day date{year{Digits(text, 0, 4)}, month{static_cast<unsigned>(Digits(text, 5, 2))},
                              day{static_cast<unsigned>(Digits(text, 8, 2))}};
    const int hour = Digits(text, 11, 2);
    const int minute = Digits(text, 14, 2);
    const int second = Digits(text, 17, 2);
    // date.ok() refuses month 13, day 31 in a 30-day month and February 29 outside leap years.
    // Year 0 passes ok() but fails the year check. Each time field has only two digits, so upper
    // bounds suffice.
    if (date.year() < year{1} || !date.ok() || hour > 23 || minute > 59 || second > 59) refuse();
    return ForumDateTime{local_days{date}} + hours{hour} + minutes{minute} + seconds{second};
}

std::string ForumDateTimeConverter::Format(ForumDateTime value)
{
    using namespace std::chrono;
    const auto day = floor<days>(value);
    const year_month_day date{day};
    // Takes the part of the day since midnight, split into hours, minutes and seconds; floor drops
    // any fraction of a second.
    const hh_mm_ss<seconds> time{floor<seconds>(value - day)};
    char text[64];
    // %04d pads years below 1000 to four digits, the width Parse requires.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

} // namespace nm

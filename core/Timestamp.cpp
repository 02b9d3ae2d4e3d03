#include "core/Timestamp.h"

#include <cmath>
#include <cstdio>

namespace SorrelCore {

using namespace std::chrono;

double toUnixSeconds(Timestamp time)
{
    return duration<double>(time.time_since_epoch()).count();
}

Timestamp fromUnixSeconds(double seconds)
{
    return Timestamp(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

std::string toIso8601(Timestamp time)
{
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{ms - day};
    char buffer[40];
    std::snprintf(
        buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return buffer;
}

namespace {

bool readDigits(std::string_view text, std::size_t &pos, std::size_t count, int &value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t &pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// The time `whole` seconds plus `fraction` after the epoch, or nullopt when the clock cannot
// hold it (its ticks reach only the years 1677 to 2262): a date such as 9999-12-31 must be
// refused, not wrapped around into another time.
std::optional<Timestamp> timeWithin(seconds whole, nanoseconds fraction)
{
    using Ticks = system_clock::duration;
    constexpr auto limit = duration_cast<seconds>(Ticks::max());
    if (whole > limit || whole < -limit - seconds{1})
        return std::nullopt;
    // A negative time is split as (whole + 1 s) + (fraction - 1 s), so that neither part alone
    // leaves the range at its lower end.
    const bool negative = whole < seconds{0};
    const auto base = duration_cast<Ticks>(negative ? whole + seconds{1} : whole).count();
    const auto rest = duration_cast<Ticks>(negative ? fraction - seconds{1} : fraction).count();
    Ticks::rep ticks = 0;
    if (__builtin_add_overflow(base, rest, &ticks))
        return std::nullopt;
    return Timestamp(Ticks(ticks));
}

std::optional<Timestamp> parse(std::string_view text, bool requireFraction)
{
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, d) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, s))
        return std::nullopt;

    nanoseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        std::int64_t value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9) {
                value = value * 10 + (text[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        for (std::size_t i = digits; i < 9; ++i)
            value *= 10;
        fraction = nanoseconds(value);
    } else if (requireFraction) {
        return std::nullopt;
    }

    minutes offset{0};
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!readDigits(text, pos, 2, oh))
            return std::nullopt;
        if (pos < text.size() && text[pos] == ':')
            ++pos;
        if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = minutes(sign * (oh * 60 + om));
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    const seconds whole =
        (sys_days{date} + hours{h} + minutes{mi} + seconds{s} - offset).time_since_epoch();
    return timeWithin(whole, fraction);
}

} // namespace

std::optional<Timestamp> parseIso8601(std::string_view text)
{
    return parse(text, true);
}

std::optional<Timestamp> parseIso8601Lenient(std::string_view text)
{
    return parse(text, false);
}

} // namespace SorrelCore

#include "persistence/DatabaseValue.h"

#include <chrono>

namespace SorrelPersistence {

namespace {

// Writes `value` as `width` decimal digits ending just before `end`.
void putDigits(char *end, unsigned value, int width)
{
    for (int i = 0; i < width; ++i) {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

DatabaseValue DatabaseValue::time(SorrelCore::Timestamp value)
{
    // The same text as SorrelCore::toIso8601, written digit by digit: a large scan save
    // writes three times per item, and formatting through printf was a tenth of its cost.
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(value);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999)
        return text(SorrelCore::toIso8601(value));
    const hh_mm_ss<milliseconds> clock{ms - day};

    std::string result = "0000-00-00T00:00:00.000Z";
    char *digits = result.data();
    putDigits(digits + 4, static_cast<unsigned>(year), 4);
    putDigits(digits + 7, static_cast<unsigned>(date.month()), 2);
    putDigits(digits + 10, static_cast<unsigned>(date.day()), 2);
    putDigits(digits + 13, static_cast<unsigned>(clock.hours().count()), 2);
    putDigits(digits + 16, static_cast<unsigned>(clock.minutes().count()), 2);
    putDigits(digits + 19, static_cast<unsigned>(clock.seconds().count()), 2);
    putDigits(digits + 23, static_cast<unsigned>(clock.subseconds().count()), 3);
    return text(std::move(result));
}

DatabaseValue DatabaseValue::optionalText(const std::optional<std::string> &value)
{
    return value ? text(*value) : null();
}

DatabaseValue DatabaseValue::optionalUuid(const std::optional<SorrelCore::Uuid> &value)
{
    return value ? uuid(*value) : null();
}

DatabaseValue DatabaseValue::optionalTime(const std::optional<SorrelCore::Timestamp> &value)
{
    return value ? time(*value) : null();
}

} // namespace SorrelPersistence

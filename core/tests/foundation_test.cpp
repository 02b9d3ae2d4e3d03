#include "core/Json.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace SorrelCore;

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase)
{
    const auto lower = Uuid::fromText("0f8fad5b-d9cb-469f-a165-70867728950e");
    const auto upper = Uuid::fromText("0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower->toText(), "0F8FAD5B-D9CB-469F-A165-70867728950E");

    for (const auto *text :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb469fa16570867728950e",
          "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5b-d9cb-469f-a16570867728950e-"})
        EXPECT_EQ(Uuid::fromText(text), std::nullopt) << text;

    const auto generated = Uuid::generate();
    EXPECT_EQ(Uuid::fromText(generated.toText()), generated);
    EXPECT_NE(generated, Uuid::generate());
    EXPECT_EQ(generated.toText()[14], '4');
}

// Regression: ids came from a generator seeded once, so a forked child repeated its parent's ids.
TEST(Uuid, ForkedProcessesDrawDifferentIds)
{
    Uuid::generate();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto bytes = Uuid::generate().bytes();
        const bool written = write(pipeEnds[1], bytes.data(), bytes.size()) == 16;
        _exit(written ? 0 : 1);
    }
    const Uuid parent = Uuid::generate();
    std::array<std::uint8_t, 16> childBytes{};
    ASSERT_EQ(read(pipeEnds[0], childBytes.data(), childBytes.size()), 16);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_NE(Uuid(childBytes), parent);
    EXPECT_EQ(parent.toText()[14], '4'); // version 4
}

TEST(Timestamp, WritesExactlyThreeFractionalDigits)
{
    using namespace std::chrono;
    const std::vector<std::pair<Timestamp, std::string>> cases{
        {Timestamp{}, "1970-01-01T00:00:00.000Z"},
        {Timestamp(milliseconds(1'781'668'800'123)), "2026-06-17T04:00:00.123Z"},
        {Timestamp(nanoseconds(1'781'668'800'123'987'654)), "2026-06-17T04:00:00.123Z"},
        {Timestamp(milliseconds(-1)), "1969-12-31T23:59:59.999Z"},
    };
    for (const auto &[time, text] : cases)
        EXPECT_EQ(toIso8601(time), text);
}

TEST(Timestamp, ParsesFractionalSecondsAndZones)
{
    using namespace std::chrono;
    const auto base = Timestamp(milliseconds(1'781'668'800'000));
    struct Case
    {
        const char *text;
        std::optional<Timestamp> strict;
        std::optional<Timestamp> lenient;
    };
    const std::vector<Case> cases{
        {"2026-06-17T04:00:00.000Z", base, base},
        {"2026-06-17T04:00:00.5Z", base + 500ms, base + 500ms},
        {"2026-06-17T06:00:00.000+02:00", base, base},
        {"2026-06-17T04:00:00Z", std::nullopt, base},
        {"2026-02-30T04:00:00.000Z", std::nullopt, std::nullopt},
        {"2026-06-17 04:00:00.000Z", std::nullopt, std::nullopt},
        {"2026-06-17T04:00:00.000", std::nullopt, std::nullopt},
        {"2026-06-17T04:00:00.000Zjunk", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseIso8601(c.text), c.strict) << c.text;
        EXPECT_EQ(parseIso8601Lenient(c.text), c.lenient) << c.text;
    }
}

// Regression: a date beyond the clock's range wrapped around (9999-12-31 read as 1816-03-30).
TEST(Timestamp, RefusesTimesTheClockCannotHold)
{
    struct Case
    {
        const char *text;
        std::optional<Timestamp> expected;
    };
    const std::vector<Case> cases{
        {"9999-12-31T23:59:59.999Z", std::nullopt},
        {"4001-01-01T00:00:00.000Z", std::nullopt},
        {"2262-04-12T00:00:00.000Z", std::nullopt},
        {"0001-01-01T00:00:00.000Z", std::nullopt},
        {"1600-01-01T00:00:00.000Z", std::nullopt},
        {"2262-04-11T23:47:16.854775807Z", Timestamp::max()},
        {"2262-04-11T23:47:16.854775808Z", std::nullopt},
        {"1677-09-21T00:12:43.145224192Z", Timestamp::min()},
        {"1677-09-21T00:12:43.145224191Z", std::nullopt},
        {"2262-04-12T01:00:00.000+02:00",
         Timestamp::max() -
             std::chrono::nanoseconds(854'775'807 + 47 * 60'000'000'000LL + 16'000'000'000LL)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseIso8601(c.text), c.expected) << c.text;
    for (const auto &time : {Timestamp::max(), Timestamp::min()})
        EXPECT_EQ(nlohmann::json(time).get<Timestamp>(), time) << nlohmann::json(time).dump();
}

TEST(Json, TimesRoundTripAtFullPrecision)
{
    using namespace std::chrono;
    const std::vector<Timestamp> times{Timestamp(milliseconds(1'781'668'800'123)),
                                       Timestamp(nanoseconds(1'781'668'800'123'987'654)),
                                       Timestamp(nanoseconds(-1)), now()};
    for (const auto &time : times) {
        const nlohmann::json json = time;
        EXPECT_EQ(json.get<Timestamp>(), time) << json.dump();
    }
    EXPECT_EQ(nlohmann::json(Timestamp(milliseconds(1'781'668'800'123))),
              "2026-06-17T04:00:00.123Z");
    EXPECT_ANY_THROW(nlohmann::json("yesterday").get<Timestamp>());
    EXPECT_ANY_THROW(nlohmann::json("not-a-uuid").get<Uuid>());
}

TEST(Json, InvalidUtf8IsReplacedNotThrown)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF"
         "byte",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong\xC0\xAF", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(sanitizedUtf8(input), expected) << input;

    const nlohmann::json json = {{"path", "/home/a/bad\xFF"}};
    std::string dumped;
    EXPECT_NO_THROW(dumped = dumpJson(json));
    EXPECT_EQ(nlohmann::json::parse(dumped)["path"], "/home/a/bad\xEF\xBF\xBD");
}

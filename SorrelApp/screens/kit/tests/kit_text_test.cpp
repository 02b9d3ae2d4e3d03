/*
 * Checks the texts and measurements the screens share: counts, sizes, dates, progress and failure
 * lines, shortened text, and the layout of a row with a checkbox. Nearly all of it goes through
 * plain functions, so the tests need no window and mostly run down tables of input and expected
 * result. The date tests set the time zone before they make a time, because the texts are read in
 * local time. The layout tests end by joining two steps: the wrapped lines are counted first, and
 * the counts then go into both the row height and the row geometry.
 */
#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "design-system/SRTypography.h"
#include "testing/TimeZone.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QFontMetrics>

using namespace SorrelApp;
namespace SR = SorrelDesignSystem;

// The "s" is left out beside exactly 1, so 0 and -1 take it. 1234567 shows that digits aren't
// grouped, and INT64_MAX that the count isn't squeezed through a narrower type on the way.
TEST(ScreenText, CountsArePlainDigitsAndPluralsAppendAnSOnlyBesideOne)
{
    const struct
    {
        std::int64_t count;
        QString digits;
        QString plural;
    } cases[] = {
        {0, QStringLiteral("0"), QStringLiteral("s")},
        {1, QStringLiteral("1"), QString()},
        {2, QStringLiteral("2"), QStringLiteral("s")},
        {1234567, QStringLiteral("1234567"), QStringLiteral("s")},
        {-1, QStringLiteral("-1"), QStringLiteral("s")},
        {INT64_MAX, QStringLiteral("9223372036854775807"), QStringLiteral("s")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(countText(c.count), c.digits) << c.count;
        EXPECT_EQ(pluralS(c.count), c.plural) << c.count;
    }
}

// A running scan decides first: with `scanning` set, the text is the same whether or not there is
// a result to replace.
TEST(ScreenText, ScanButtonNamesTheSearchAndWhetherItReplacesAResult)
{
    const struct
    {
        bool scanning, hasResult;
        const char *text;
    } cases[] = {{false, false, "Scan"},
                 {false, true, "Rescan"},
                 {true, false, "Scanning…"},
                 {true, true, "Scanning…"}};
    for (const auto &c : cases)
        EXPECT_EQ(scanButtonText(c.scanning, c.hasResult), QString::fromUtf8(c.text)) << c.text;
}

// Units step by 1000: 1'500'000'000 is 1.5 GB, where steps of 1024 would give about 1.4. 4096 is
// 4.096 KB and is shown as a whole number, and zero is written as a word.
TEST(ScreenText, BytesUseTheSharedByteText)
{
    EXPECT_EQ(byteText(0), QStringLiteral("Zero KB"));
    EXPECT_EQ(byteText(4096), QStringLiteral("4 KB"));
    EXPECT_EQ(byteText(1'500'000'000), QStringLiteral("1.5 GB"));
}

// The order and the separators stay the locale's own. Quoted literals such as 'de' have to keep
// their quotes, or their letters would be read as date fields, and dropping the weekday must leave
// no stray comma at the front.
TEST(ScreenText, AbbreviatedDatePatternDropsTheWeekdayAndShortensTheMonth)
{
    const struct
    {
        const char *locale;
        const char *pattern;
    } cases[] = {
        {"en_US", "MMM d, yyyy"},          {"de_DE", "d. MMM yyyy"},  {"en_GB", "d MMM yyyy"},
        {"ja_JP", "yyyy年M月d日"},         {"hu_HU", "yyyy. MMM d."}, {"ru_RU", "d MMM yyyy 'г'."},
        {"es_ES", "d 'de' MMM 'de' yyyy"}, {"ar_EG", "d MMM yyyy"},   {"C", "d MMM yyyy"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(abbreviatedDateFormat(QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.pattern))
            << c.locale;
}

// Every date read "17 Dec 2026, 15:39" whatever the user's locale.
TEST(ScreenText, DatesFollowTheLocaleInItsOrderAndClock)
{
    // The zone has to be in place before the times are made and for as long as they are formatted.
    // Otherwise 15:39 would depend on the machine.
    const SorrelTesting::ScopedTimeZone zone(SorrelTesting::berlinTimeZone);
    const auto afternoon = SorrelTesting::localTime(2026, 12, 17, 15, 39);
    const auto morning = SorrelTesting::localTime(2027, 3, 5, 9, 5);
    // The afternoon tells a 12-hour clock from a 24-hour one, and the morning shows the padding:
    // day 5 and hour 9 come out as "5. März 2027, 09:05" in the German text but as "05.03.27" in
    // the numeric date, while en_US pads neither.
    const struct
    {
        const char *name;
        const char *locale;
        SorrelCore::Timestamp time;
        const char *date;
        const char *dateTime;
        const char *numeric; // how a report file writes it
    } cases[] = {
        {"en_US afternoon", "en_US", afternoon, "Dec 17, 2026", "Dec 17, 2026, 3:39 PM",
         "12/17/26, 3:39 PM"},
        {"en_US morning", "en_US", morning, "Mar 5, 2027", "Mar 5, 2027, 9:05 AM",
         "3/5/27, 9:05 AM"},
        {"de_DE afternoon", "de_DE", afternoon, "17. Dez. 2026", "17. Dez. 2026, 15:39",
         "17.12.26, 15:39"},
        {"de_DE morning", "de_DE", morning, "5. März 2027", "5. März 2027, 09:05",
         "05.03.27, 09:05"},
        {"C (no language set)", "C", afternoon, "17 Dec 2026", "17 Dec 2026, 15:39",
         "17 Dec 2026, 15:39"},
    };
    for (const auto &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(dateText(c.time, locale), QString::fromUtf8(c.date)) << c.name;
        EXPECT_EQ(dateTimeText(c.time, locale), QString::fromUtf8(c.dateTime)) << c.name;
        // The engines write what the screens would (a Large & Old reason), and report files
        // the numeric date.
        EXPECT_EQ(abbreviatedDateFormatter(locale)(c.time), c.date) << c.name;
        // The result is compared with the literal's own bytes, without a QString in between, so
        // the formatter has to write UTF-8.
        EXPECT_EQ(numericDateTimeFormatter(locale)(c.time), c.numeric) << c.name;
    }
    // Screens pass no locale: the user's own decides.
    EXPECT_EQ(dateTimeText(afternoon), dateTimeText(afternoon, QLocale::system()));
}

// The scan's walking threads call one formatter at once.
TEST(ScreenText, OneEngineDateFormatterServesSeveralThreadsAtOnce)
{
    const SorrelTesting::ScopedTimeZone zone(SorrelTesting::berlinTimeZone);
    const auto afternoon = SorrelTesting::localTime(2026, 12, 17, 15, 39);
    // Made once and outside the threads, so that they share one object and whatever it holds
    // inside.
    const SorrelCore::DateFormatter shared =
        abbreviatedDateFormatter(QLocale(QStringLiteral("de_DE")));
    // The vector has its full size before a thread starts, and each thread writes to its own
    // element. The formatter is therefore the one thing they share, and the results need no lock.
    std::vector<std::string> written(8);
    {
        // The inner scope is what waits: a jthread joins when it is destroyed, so by the closing
        // brace the texts are complete and can be read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < written.size(); ++i)
            threads.emplace_back([&, i] {
                // The repeats make it likely that calls overlap. Each round overwrites the last,
                // so one text per thread is left to compare.
                for (int round = 0; round < 200; ++round)
                    written[i] = shared(afternoon);
            });
    }
    for (const std::string &text : written)
        EXPECT_EQ(text, "17. Dez. 2026");
}

// A fraction needs a total above zero, so a missing total and a total of 0 give no value instead
// of a division by zero. 12 of 10 is held at 1.0. The status doesn't depend on the fraction: a
// label is used as it stands even without a total, and the caller's text fills in when there is
// none.
TEST(ScreenText, OperationFractionAndStatusFollowTheProgressValue)
{
    using SorrelCore::OperationProgress;
    const struct
    {
        const char *name;
        std::optional<OperationProgress> progress;
        std::optional<double> fraction;
        QString status;
    } cases[] = {
        {"no progress", std::nullopt, std::nullopt, QStringLiteral("Scanning…")},
        {"no total", OperationProgress{.unitsCompleted = 5}, std::nullopt,
         QStringLiteral("Scanning…")},
        {"total of zero", OperationProgress{.unitsCompleted = 5, .totalUnits = 0}, std::nullopt,
         QStringLiteral("Scanning…")},
        {"half", OperationProgress{.unitsCompleted = 5, .totalUnits = 10}, 0.5,
         QStringLiteral("Scanning…")},
        {"beyond the total",
         OperationProgress{.unitsCompleted = 12, .totalUnits = 10, .currentItemLabel = "a.txt"},
         1.0, QStringLiteral("a.txt")},
        {"label without total", OperationProgress{.currentItemLabel = "<b>x</b>"}, std::nullopt,
         QStringLiteral("<b>x</b>")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(operationFraction(c.progress), c.fraction) << c.name;
        EXPECT_EQ(operationStatusText(c.progress, QStringLiteral("Scanning…")), c.status) << c.name;
    }
}

// Items are joined by a line feed with none at the end, and an empty list gives an empty text, so
// a caller can test the result for emptiness. The reason is passed through untranslated.
TEST(ScreenText, FailureLinesNameEachItemAndReasonInOrder)
{
    const auto failure = [](const char *name, const char *reason) {
        return SorrelCore::QuarantineFailure{.item = {.displayName = name}, .reason = reason};
    };
    EXPECT_EQ(failureLines({}), QString());
    EXPECT_EQ(failureLines({failure("b.log", "protectedPath")}),
              QStringLiteral("b.log: protectedPath"));
    EXPECT_EQ(failureLines({failure("b.log", "protectedPath"), failure("a — ü", "gone")}),
              QStringLiteral("b.log: protectedPath\na — ü: gone"));
}

TEST(ElideText, ShortensByModeAndLineLimit)
{
    const QFont font = SR::SRTypography::body();
    const QFontMetrics metrics(font);
    const QString longText = QStringLiteral("/home/user/Library/Caches/com.example.app/data.bin");
    // Half the measured width, so each mode has to cut, whatever font the machine provides.
    const int narrow = metrics.horizontalAdvance(longText) / 2;
    const QChar dots(0x2026);

    // The mode says where text is lost: the middle keeps both ends, the left keeps the file name,
    // and the right keeps the start of the path.
    const QString middle = elideText(longText, font, Qt::ElideMiddle, narrow);
    EXPECT_TRUE(middle.startsWith(QStringLiteral("/home"))) << middle.toStdString();
    EXPECT_TRUE(middle.endsWith(QStringLiteral("bin"))) << middle.toStdString();
    EXPECT_TRUE(middle.contains(dots));
    const QString head = elideText(longText, font, Qt::ElideLeft, narrow);
    EXPECT_TRUE(head.startsWith(dots) && head.endsWith(QStringLiteral("data.bin")));
    const QString tail = elideText(longText, font, Qt::ElideRight, narrow);
    EXPECT_TRUE(tail.startsWith(QStringLiteral("/home")) && tail.endsWith(dots));
    // The ellipsis counts towards the width, so the shortened text has to fit with it included.
    for (const QString &shown : {middle, head, tail})
        EXPECT_LE(metrics.horizontalAdvance(shown), narrow) << shown.toStdString();

    // Fits: unchanged; one line turns line feeds into spaces.
    EXPECT_EQ(elideText(QStringLiteral("a\nb"), font, Qt::ElideMiddle, 1000),
              QStringLiteral("a b"));
    // With no room at all the result is empty, not a lone ellipsis that would stick out.
    EXPECT_EQ(elideText(longText, font, Qt::ElideRight, 0), QString());
}

TEST(ElideText, WrapsOntoAtMostTheGivenLinesAndShortensTheLast)
{
    const QFont font = SR::SRTypography::body();
    const QFontMetrics metrics(font);
    const QString words = QStringLiteral("one two three four five six seven eight nine ten");
    // Three of the ten words set the width, so the text can't fit on two lines and the second has
    // to be shortened.
    const int width = metrics.horizontalAdvance(QStringLiteral("three four five"));
    const QString two = elideText(words, font, Qt::ElideRight, width, 2);
    const QStringList lines = two.split(QLatin1Char('\n'));
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(lines.size(), 2) << two.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("one two")));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << two.toStdString();
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();

    EXPECT_EQ(elideText(QStringLiteral("short"), font, Qt::ElideRight, width, 2),
              QStringLiteral("short"));
    // With two lines allowed a line feed is kept as a break, unlike in the one-line form, which
    // turns it into a space.
    EXPECT_EQ(elideText(QStringLiteral("first\nsecond"), font, Qt::ElideRight, 1000, 2),
              QStringLiteral("first\nsecond"));
}

TEST(CheckableRowLayout, PlacesCheckboxTextLinesAndTrailingText)
{
    const CheckableLineHeights heights{.headline = 20, .mono = 16, .caption = 14, .checkbox = 16};
    // The height is 0 on purpose: the geometry needs just the left, top and width, and the height
    // comes from its own function.
    const QRect row(0, 100, 600, 0);
    // The box takes 16 to 32, and 12 px later the text starts at 44. The trailing text starts at
    // 600 - 16 - 108 = 476, so the text column is 476 - 12 - 44 = 420 wide. Downwards each line
    // starts 4 px below the one before: 104, 104 + 20 + 4 = 128, 128 + 16 + 4 = 148. A checkbox
    // height of 0 means no box, and the text then starts at the margin: 476 - 12 - 16 = 448.
    const struct
    {
        const char *name;
        bool hasPath;
        bool hasDetail;
        CheckableLineHeights heights;
        int height;
        CheckableRowGeometry geometry;
    } cases[] = {
        {"name, path and detail",
         true,
         true,
         heights,
         4 + 20 + 4 + 16 + 4 + 14 + 4,
         {.checkbox = QRect(16, 104, 16, 16),
          .title = QRect(44, 104, 420, 20),
          .path = QRect(44, 128, 420, 16),
          .detail = QRect(44, 148, 420, 14),
          .trailing = QRect(476, 104, 108, 20)}},
        {"name only",
         false,
         false,
         heights,
         28,
         {.checkbox = QRect(16, 104, 16, 16),
          .title = QRect(44, 104, 420, 20),
          .trailing = QRect(476, 104, 108, 20)}},
        {"section heading without a checkbox",
         false,
         true,
         {.headline = 20, .mono = 16, .caption = 14, .checkbox = 0},
         4 + 20 + 4 + 14 + 4,
         {.title = QRect(16, 104, 448, 20),
          .detail = QRect(16, 128, 448, 14),
          .trailing = QRect(476, 104, 108, 20)}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(checkableRowHeight(c.heights, c.hasPath, c.hasDetail), c.height) << c.name;
        const CheckableRowGeometry geometry =
            checkableRowGeometry(row, c.heights, c.hasPath, c.hasDetail, 108);
        EXPECT_EQ(geometry, c.geometry) << c.name;
    }
}

TEST(CheckableRowLayout, PutsANoteLineUnderTheDetailLine)
{
    const CheckableLineHeights heights{.headline = 20, .mono = 16, .caption = 14, .checkbox = 16};
    const QRect row(0, 100, 600, 0);
    // A trailing width of 0 gives its gap back too, so the lines are 600 - 16 - 44 = 540 wide. The
    // note follows the last line there is: 148 + 14 + 4 = 166 under a detail, and 148 in the
    // detail's place without one.
    const struct
    {
        const char *name;
        bool hasDetail;
        int height;
        QRect note;
    } cases[] = {
        {"detail and note", true, 4 + 20 + 4 + 16 + 4 + 14 + 4 + 14 + 4, QRect(44, 166, 540, 14)},
        {"note alone", false, 4 + 20 + 4 + 16 + 4 + 14 + 4, QRect(44, 148, 540, 14)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(checkableRowHeight(heights, true, c.hasDetail, true), c.height) << c.name;
        const CheckableRowGeometry geometry =
            checkableRowGeometry(row, heights, true, c.hasDetail, 0, true);
        EXPECT_EQ(geometry.note, c.note) << c.name;
        EXPECT_EQ(geometry.path, QRect(44, 128, 540, 16)) << c.name;
    }
}

TEST(CheckableRowLayout, WrappedDetailAndNoteTakeTheLinesTheyNeedAndKeepEveryCharacter)
{
    const QFont font = SR::SRTypography::caption();
    const QFontMetrics metrics(font);
    const CheckableLineHeights heights{.headline = 20, .mono = 16, .caption = 14, .checkbox = 16};
    const QString evidence = QStringLiteral(
        "Launch agent runs /Users/ana/Library/Application Support/.helper/agent every ten minutes "
        "from a hidden folder that no installed application owns");
    // 81 characters without a space: the line has to break inside the word, since there is nowhere
    // else to do it.
    const QString word = QStringLiteral("/Users/ana/Downloads/") + QString(60, QLatin1Char('x'));
    const QString advice = QStringLiteral("Remove it unless you installed it yourself.");
    const int evidenceWidth = metrics.horizontalAdvance(evidence);
    // The order of the cases matters, because a case can ask to be taller than the one above it.
    // The line counts are ranges, since where a line breaks depends on the font.
    const struct
    {
        const char *name;
        QString detail;
        QString note;
        int width;
        bool wraps;
        int minDetailLines, maxDetailLines;
        bool tallerThanBefore; // than the case above
    } cases[] = {
        {"fits on one line", evidence, advice, evidenceWidth + 1, true, 1, 1, true},
        {"half the width", evidence, advice, evidenceWidth / 2, true, 2, 3, true},
        {"a fifth of the width", evidence, advice, evidenceWidth / 5, true, 5, 8, true},
        {"a word wider than the line", word, advice, metrics.horizontalAdvance(word) / 4, true, 4,
         6, false},
        {"not wrapping keeps one line", evidence, advice, evidenceWidth / 5, false, 1, 1, false},
        {"no detail", QString(), advice, evidenceWidth / 5, true, 0, 0, false},
    };
    int previousHeight = 0;
    for (const auto &c : cases) {
        // Widths are measured here, and what follows needs just the number of lines, so this call
        // has to come before the height and the geometry.
        const CheckableRowLines lines = checkableRowLines(c.detail, c.note, font, c.width, c.wraps);
        const auto detailLines = static_cast<int>(lines.detail.size());
        const auto noteLines = static_cast<int>(lines.note.size());
        EXPECT_GE(detailLines, c.minDetailLines) << c.name;
        EXPECT_LE(detailLines, c.maxDetailLines) << c.name;
        EXPECT_GE(noteLines, 1) << c.name;
        // Nothing is cut: the lines hold every character, and wrapped ones fit the width.
        for (const auto &[text, shown] :
             {std::pair{c.detail, lines.detail}, {c.note, lines.note}}) {
            // Spaces are taken out on both sides of the comparison, because a break may swallow
            // the space it falls on. Any other character that is lost still shows.
            QString joined = shown.join(QString());
            joined.remove(QLatin1Char(' '));
            EXPECT_EQ(joined, QString(text).remove(QLatin1Char(' '))) << c.name;
            for (const QString &line : shown) {
                EXPECT_FALSE(line.contains(QChar(0x2026))) << c.name;
                // An unwrapped text comes back whole on one line and may be wider than the column,
                // so the width is checked for wrapped text alone.
                if (c.wraps) {
                    EXPECT_LE(metrics.horizontalAdvance(line), c.width)
                        << c.name << ": " << line.toStdString();
                }
            }
        }

        // The row grows by a caption line per wrapped line; the note sits under the detail.
        const int height = checkableRowHeight(heights, true, detailLines, noteLines);
        // Without a detail its 4 px gap goes as well. With one line of detail and one of note the
        // row is 4 + 20 + 4 + 16 + 18 + 4 + 14 + 4 = 84 high.
        const int detailPart = detailLines > 0 ? 4 + 14 * detailLines : 0;
        EXPECT_EQ(height, 4 + 20 + 4 + 16 + detailPart + 4 + 14 * noteLines + 4) << c.name;
        const CheckableRowGeometry geometry = checkableRowGeometry(
            QRect(0, 0, 600, height), heights, true, detailLines, 0, noteLines);
        EXPECT_EQ(geometry.detail.height(), 14 * detailLines) << c.name;
        // QRect's bottom() is the last row of pixels inside the rectangle, so a gap of 4 px puts
        // the next top at bottom() + 5.
        EXPECT_EQ(geometry.note.top(),
                  (detailLines > 0 ? geometry.detail : geometry.path).bottom() + 5)
            << c.name;
        // For the same reason the last pixel above the 4 px bottom padding is height - 5: 79 in a
        // row of 84. This ties the geometry to the height function.
        EXPECT_EQ(geometry.note.bottom(), height - 5) << c.name;
        if (c.tallerThanBefore) {
            EXPECT_GT(height, previousHeight) << c.name;
        }
        previousHeight = height;
    }
}

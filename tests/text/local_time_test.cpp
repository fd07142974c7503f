// Local times as epoch seconds and ISO 8601 text, under zones given as POSIX TZ rules so the
// test needs no time-zone database.
#include "text/local_time.h"

#include <gtest/gtest.h>

#include <string>

#include "support/zone_scope.h"

namespace korvane {
namespace {

TEST(LocalTime, IsoTextCarriesTheLocalOffset) {
    const struct {
        const char* tz;
        DateTime when;
        const char* iso;
        int64_t epoch;
    } cases[] = {
        {"CST-8", {2026, 12, 12, 14, 5, 0}, "2026-12-12T14:05:00+08:00", 1797055500},
        {"UTC0", {2026, 12, 12, 6, 5, 0}, "2026-12-12T06:05:00+00:00", 1797055500},
        {"EST5", {2026, 12, 12, 1, 5, 0}, "2026-12-12T01:05:00-05:00", 1797055500},
        {"IST-5:30", {2026, 12, 12, 11, 35, 0}, "2026-12-12T11:35:00+05:30", 1797055500},
        {"NST3:30", {2026, 12, 12, 2, 35, 0}, "2026-12-12T02:35:00-03:30", 1797055500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        test::ZoneScope zone(c.tz);
        EXPECT_EQ(epoch_from_local(c.when), c.epoch);
        EXPECT_EQ(iso8601_local(c.when), c.iso);
        EXPECT_EQ(iso8601_from_epoch(c.epoch), c.iso);
        Iso8601Cache cache;
        EXPECT_EQ(cache.local(c.when), c.iso);
        const DateTime back = local_from_epoch(c.epoch);
        EXPECT_EQ(text_from_datetime(back), text_from_datetime(c.when));
    }
}

// The cache keeps one offset per local hour: across a daylight-saving change each side of it
// has its own.
TEST(LocalTime, TheCacheFollowsAnOffsetChange) {
    test::ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    Iso8601Cache cache;
    const struct {
        DateTime when;
        const char* iso;
    } times[] = {
        {{2026, 3, 29, 1, 30, 0}, "2026-03-29T01:30:00+01:00"},
        {{2026, 3, 29, 1, 59, 59}, "2026-03-29T01:59:59+01:00"},
        {{2026, 3, 29, 3, 0, 0}, "2026-03-29T03:00:00+02:00"},
        {{2026, 3, 29, 4, 10, 0}, "2026-03-29T04:10:00+02:00"},
        {{2026, 3, 29, 1, 45, 0}, "2026-03-29T01:45:00+01:00"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(cache.local(t.when), t.iso);
        EXPECT_EQ(iso8601_local(t.when), t.iso);
    }
}

}  // namespace
}  // namespace korvane

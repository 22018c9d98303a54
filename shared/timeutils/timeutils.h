// Calendar arithmetic: dates and times as seconds since 1970-01-01 00:00:00 and back, in
// the proleptic Gregorian calendar with no time zone.
#pragma once

#include <stdint.h>

typedef struct _timeutils_struct_time_t {
    uint16_t tm_year; // e.g. 2016
    uint8_t tm_mon;   // 1-12
    uint8_t tm_mday;  // 1-31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;  // 0 = Monday
    uint16_t tm_yday; // 1 = January 1
} timeutils_struct_time_t;

bool timeutils_is_leap_year(uint32_t year);
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);
int64_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                     uint32_t second);
void timeutils_seconds_since_1970_to_struct_time(int64_t seconds, timeutils_struct_time_t *tm);
// Seconds since 1970 of a date whose fields may lie outside their ranges: seconds carry into
// minutes, minutes into hours, hours into days and months into years (floor division), then
// whole months move across the day of the month until it lies within its month.
int64_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                              int32_t seconds);

// Days since 1970-01-01 and dates of the proleptic Gregorian calendar, both
// ways, and the division that splits a count into days; shared by the time
// stamp and the wall-clock text.
#pragma once

#include <cstdint>

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// Days since 1970-01-01 of a date (eras of 400 years starting on March 1st,
// so that the leap day ends a year).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
CivilDate CivilFromDays(std::int64_t days);

// value / divisor rounded toward negative infinity (divisor > 0), so that a
// moment before 1970 falls on the day it belongs to.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor);

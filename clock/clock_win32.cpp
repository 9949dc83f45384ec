// The local clock read as a calendar reading, which holds past 2038.
#include "clock/timestamp.h"

#include <windows.h>

DateTime CurrentDateTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DateTimeFromCivil({now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond});
}

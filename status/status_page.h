// GET /: the status as a page for a person, in Chinese and English: the
// line, the running task, the recent tasks, the counts.
#pragma once

#include "clock/wall_time.h"
#include "line/line_lookup.h"
#include "status/status_snapshot.h"

#include <functional>
#include <string>
#include <vector>

// The page's own fetches are refused by the browser: it needs nothing but
// its inline style.
inline constexpr const char* kStatusPagePolicy = "default-src 'none'; style-src 'unsafe-inline'";
// A person leaves the page open; it asks again this often.
inline constexpr int kStatusPageRefreshSeconds = 5;

// The finished tasks the page lists, newest first: those /status lists.
std::vector<std::reference_wrapper<const TaskView>> RecentTasks(const StatusSnapshot& snapshot);

// The whole page, UTF-8 HTML with every text of the snapshot escaped; no
// script, nothing fetched. now is the time the page says it was made, and
// what the tasks' "ago" counts from.
std::string StatusPage(const StatusSnapshot& snapshot, const LineState& line, const WallTime& now);

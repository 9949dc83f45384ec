// What reading a status request's head costs when it arrives one byte per
// receive, against the same head read whole, measured side by side: a
// curl-sized head and one just under the 8 KiB bound.
#include "bench/bench_report.h"
#include "status/request_head.h"
#include "status/status_connection.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUps = 20;
constexpr int kRounds = 200;

// A path that is answered 404: the cheapest answer, so that the figures are
// the head's.
const LookUp kNoLook = [] { return StatusLook{}; };

// Microseconds for one connection to take the head in pieces of piece bytes
// and make its answer.
double HeadUs(const std::string& head, std::size_t piece)
{
    const Stopwatch stopwatch;
    StatusConnection connection(0);
    for (std::size_t at = 0; at < head.size(); at += piece) {
        connection.Received(std::string_view(head).substr(at, piece), kNoLook, 0);
    }
    const double us = stopwatch.ElapsedMs() * 1000;
    if (connection.State() != StatusConnection::Phase::Sending) std::printf("the head was not answered\n");
    return us;
}

void Measure(const char* name, const std::string& head)
{
    for (int i = 0; i < kWarmUps; ++i) {
        HeadUs(head, head.size());
        HeadUs(head, 1);
    }
    // Interleaved, so that the machine's state weighs on both alike.
    std::vector<double> whole;
    std::vector<double> byByte;
    for (int i = 0; i < kRounds; ++i) {
        whole.push_back(HeadUs(head, head.size()));
        byByte.push_back(HeadUs(head, 1));
    }
    const double ratio = MedianOf(byByte) / MedianOf(whole);
    std::printf("%s (%zu bytes), median of %d: whole %.2f us, one byte per receive %.2f us, %.1fx\n", name, head.size(),
                kRounds, MedianOf(whole), MedianOf(byByte), ratio);
    SummaryRow(std::string("status head of ") + name + " one byte per receive / whole",
               Fixed(MedianOf(byByte), 1) + " / " + Fixed(MedianOf(whole), 1) + " us (" + Fixed(ratio, 1) + "x)",
               "grows with the bytes, <= 20x whole");
}

}  // namespace

int main()
{
    const std::string curl =
        "GET /x HTTP/1.1\r\nHost: 192.168.1.5:19731\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n";
    const std::string start = "GET /x HTTP/1.1\r\nX: ";
    const std::string large = start + std::string(kMaxRequestHeadBytes - start.size() - 4, 'a') + "\r\n\r\n";
    Measure("curl", curl);
    Measure("8 KiB", large);
    return 0;
}

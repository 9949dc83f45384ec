// The system's own adapter list: the loopback adapter, found by its name as
// an entry field would give it, is up at 127.0.0.1.
#include "line/line_adapters_win32.h"
#include "process/process_values.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(LineAdapters, TheLoopbackAdapterIsFoundUpByItsName)
{
    TextCodePage = kChineseCodePage;
    const std::vector<AdapterView> adapters = ReadAdapters();
    const auto loopback = std::ranges::find_if(adapters, [](const AdapterView& adapter) {
        return std::ranges::find(adapter.addresses, AddressV4{0x7F000001}) != adapter.addresses.end();
    });
    ASSERT_NE(loopback, adapters.end()) << adapters.size() << " adapters, none with 127.0.0.1";
    ASSERT_FALSE(loopback->name.empty());
    ASSERT_TRUE(std::ranges::all_of(loopback->name, [](char16_t c) { return c < 0x80; }));

    AnsiText entry(loopback->name.begin(), loopback->name.end());
    entry.insert(entry.begin(), '"');
    entry.push_back('"');
    const LineState line = ReadLineState(entry);
    EXPECT_TRUE(line.found);
    EXPECT_TRUE(line.up);
    EXPECT_EQ(Ipv4Text(line.address), "127.0.0.1");

    EXPECT_EQ(ReadLineState("\"no adapter is called this\""), LineState{});
}

}  // namespace

// Which options make a copy dial by itself, and what a refused copy says.
#include "app/second_copy.h"

#include "app/form_layout.h"
#include "text/text_conversions.h"

#include <algorithm>

namespace {

// The row order is the order DialingOptionsGiven returns and the refusal box lists. Each predicate
// only reads the parsed options.
constexpr DialingOption kDialingOptions[] = {
    {u"--connect", [](const StartOptions& options) { return options.connect; }},
    {u"--keep-up", [](const StartOptions& options) { return options.keepUpSeconds.has_value(); }},
    {u"--new-address", [](const StartOptions& options) { return options.newAddressTries.has_value(); }},
};

// Each digit is put in front of the ones before it; do-while makes 0 give "0". For example, 407
// gives "7", then "07", then "407".
std::u16string Decimal(std::uint32_t value)
{
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

// The separator goes only between names, and an empty span gives the empty text.
std::u16string Joined(std::span<const std::u16string_view> names, std::u16string_view separator)
{
    std::u16string joined;
    for (const std::u16string_view name : names) {
        if (!joined.empty()) joined += separator;
        joined += name;
    }
    return joined;
}

}  // namespace

std::span<const DialingOption> DialingOptions()
{
    return kDialingOptions;
}

std::vector<std::u16string_view> DialingOptionsGiven(const StartOptions& options)
{
    std::vector<std::u16string_view> given;
    for (const DialingOption& option : kDialingOptions) {
        if (option.given(options)) given.push_back(option.name);
    }
    return given;
}

AnsiText EntryAtStart(const StartOptions& options)
{
    // Looks for an entry text given on the command line or in the options file. When none was
    // given, the window's own start text is converted to the code page, and a text that cannot be
    // converted gives the empty entry.
    const auto given =
        std::ranges::find(options.startTexts, FormField::EntryName, &std::pair<FormField, AnsiText>::first);
    if (given != options.startTexts.end()) return given->second;
    return WideToText(LayoutRowOf(FormItem::EntryName).startText).value_or(AnsiText());
}

std::u16string SecondCopyText(std::u16string_view adapterName, std::uint32_t holderProcessId,
                              std::span<const std::u16string_view> optionsGiven)
{
    // The process id and line are built once and used in both languages; the Chinese half joins
    // the option names with "、", the English half with ", ".
    const std::u16string id = Decimal(holderProcessId);
    const std::u16string line(adapterName);
    return u"拨号服务端已经在运行（进程号 " + id + u"），拨的是同一条线路“" + line + u"”。这一份带 " +
           Joined(optionsGiven, u"、") + u" 启动，两份会互相断开对方的拨号，所以这一份不启动。\n" + u"请先关闭进程 " +
           id + u"，或者不带这些选项启动这一份。\n\n" + u"DialServer is already running (process id " + id +
           u") for the same line \"" + line + u"\". This copy was started with " + Joined(optionsGiven, u", ") +
           u", and two copies would dial one line against each other, so this one does not start.\n" +
           u"Close process " + id + u" first, or start this copy without these options.";
}

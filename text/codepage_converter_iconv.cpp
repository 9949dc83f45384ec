// The code-page converters away from Windows: iconv, with Windows' own
// answers wherever iconv refuses a sequence or a character of code page 936.
#include "text/codepage_converter.h"

#include "text/codepage_converter_cp936.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr std::int32_t kCodePage936 = 936;

// Owns one iconv handle and closes it once; copying is deleted, so two objects cannot close the
// same handle.
class IconvDescriptor {
public:
    IconvDescriptor(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvDescriptor()
    {
        if (Valid()) iconv_close(handle_);
    }
    IconvDescriptor(const IconvDescriptor&) = delete;
    IconvDescriptor& operator=(const IconvDescriptor&) = delete;

    // iconv_open reports failure as (iconv_t)-1, and the destructor must not close that value.
    bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return handle_; }

private:
    iconv_t handle_;
};

// What stands for a sequence that iconv refuses, and how many bytes it takes.
WindowsCp936Char ReplaceRefused(const char* at, std::int32_t codePage)
{
    // Only code page 936 gets Windows' own reading; every other page puts one '?' for one refused
    // byte.
    if (codePage == kCodePage936) return ReadWindowsCp936Char(reinterpret_cast<const unsigned char*>(at));
    return {u'?', 1};
}

void AppendUnit(ByteBuffer& wide, char16_t unit)
{
    wide.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    wide.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

ByteBuffer CodePageToWide(const char* run, std::int32_t codePage)
{
    // The iconv name is built from the number, e.g. 936 gives "CP936"; a name iconv does not know
    // leaves the descriptor invalid and the result empty.
    const IconvDescriptor descriptor("UTF-16LE", ("CP" + std::to_string(codePage)).c_str());
    if (!descriptor.Valid()) return {};

    // The terminator goes through the converter too, as it does on Windows.
    char* in = const_cast<char*>(run);
    std::size_t inLeft = std::strlen(run) + 1;
    ByteBuffer wide;
    std::size_t used = 0;
    // Starts at two output bytes per input byte; E2BIG doubles the buffer and the loop goes on
    // from where it stopped.
    wide.resize(inLeft * 2);
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(wide.data() + used);
        std::size_t outLeft = wide.size() - used;
        const std::size_t result = iconv(descriptor.Get(), &in, &inLeft, &out, &outLeft);
        // errno is read at once, before anything else can change it.
        const int error = errno;
        // iconv advances out even when it fails, so used counts what was written before the stop.
        used = wide.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) {
            wide.resize(wide.size() * 2);
        } else if (error == EILSEQ || error == EINVAL) {
            const WindowsCp936Char replaced = ReplaceRefused(in, codePage);
            // Trimming to used puts the replacement right after the converted text; space for the
            // bytes still left is then reserved again.
            wide.resize(used);
            AppendUnit(wide, replaced.unit);
            used = wide.size();
            wide.resize(used + inLeft * 2);
            in += replaced.length;
            inLeft -= replaced.length;
        } else {
            // Any other error drops the whole conversion and returns an empty buffer, as a refused
            // code page does.
            return {};
        }
    }
    wide.resize(used);
    return wide;
}

std::optional<AnsiText> WideToCodePage(std::u16string_view text, std::int32_t codePage)
{
    const IconvDescriptor descriptor(("CP" + std::to_string(codePage)).c_str(), "UTF-16LE");
    if (!descriptor.Valid()) return std::nullopt;

    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    // Two bytes per code unit; unlike the reading direction, no terminator is converted.
    std::size_t inLeft = text.size() * 2;
    AnsiText bytes(inLeft + 2, '\0');
    std::size_t used = 0;
    while (inLeft > 0) {
        char* out = bytes.data() + used;
        std::size_t outLeft = bytes.size() - used;
        const std::size_t result = iconv(descriptor.Get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        used = bytes.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) {
            bytes.resize(bytes.size() * 2);
            continue;
        }
        // A lone surrogate, or a character iconv lacks: only Windows' own
        // additions to code page 936 have bytes.
        const auto* at = reinterpret_cast<const unsigned char*>(in);
        // Rebuilds the little-endian code unit that iconv stopped on.
        const auto unit = static_cast<char16_t>(at[0] | at[1] << 8);
        const std::optional<WindowsCp936Bytes> own =
            codePage == kCodePage936 && error == EILSEQ ? WriteWindowsCp936Char(unit) : std::nullopt;
        if (!own) return std::nullopt;
        bytes.resize(used);
        bytes.append(reinterpret_cast<const char*>(own->bytes), own->length);
        used = bytes.size();
        bytes.resize(used + inLeft + 2);
        in += 2;
        inLeft -= 2;
    }
    bytes.resize(used);
    return bytes;
}
